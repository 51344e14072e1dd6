/*
 * Sends a new question to the server, first uploading any photos to the object store. `start`
 * creates the submission under a shared_ptr. With no photos it posts the body at once. Otherwise
 * it encodes each photo as JPEG, gives it a key, and for each one fetches an upload token and then
 * puts the data. Each finished upload fills its slot in `addresses_` and counts up `done_`; the
 * last one joins the slots with commas and calls `send`. Any failure goes through `fail`, and
 * `finish` sets `over_` so that `finished_` runs at most once and later callbacks do nothing.
 */
#include "features/questions/QuestionSubmission.h"

#include "platform/foundation/Clock.h"
#include "platform/net/APIURL.h"
#include "platform/services/ObjectStoreUpload.h"
#include "platform/ui/Guard.h"

#include <QBuffer>
#include <QDebug>
#include <QRandomGenerator>

namespace {
// 64 bits from the system generator, written in hex and left-padded with zeros to 16 digits, so
// every key's random part has the same width; for example 0xabc becomes "0000000000000abc".
QString randomPart()
{
    return QString::number(QRandomGenerator::system()->generate64(), 16).rightJustified(16, QLatin1Char('0'));
}

// Only letters and digits of the uid go into a key (keys become store names).
QString keySafe(const QString& s)
{
    // Keeps only ASCII letters and digits, so "ab_12é" gives "ab12". When nothing is left it
    // returns "0", so the key's first field is never empty.
    QString out;
    for (QChar c : s)
        if (c.isLetterOrNumber() && c.unicode() < 0x80)
            out += c;
    return out.isEmpty() ? QStringLiteral("0") : out;
}

// Writes the image as JPEG at quality 100 into an in-memory byte array, through a QBuffer opened
// for writing.
QByteArray jpeg(const QImage& image)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 100);
    return data;
}
}  // namespace

// The constructor is private and only `start` calls it, so every instance is owned by a
// shared_ptr, which `shared_from_this` in `finish` needs.
QuestionSubmission::QuestionSubmission(Question question, Finished finished)
    : question_(std::move(question)), finished_(std::move(finished))
{ }

// Defined here, where ObjectStoreUploadManager is a complete type, because unique_ptr can only
// destroy a forward-declared type where it is complete.
QuestionSubmission::~QuestionSubmission() = default;

// For example, uid "u 7", seconds 1000, random "000000000000001f" and index 2 give
// "/u7-1000-000000000000001f-2".
QString QuestionSubmission::uploadKey(const QString& uid, qint64 seconds, const QString& random, int index)
{
    return QStringLiteral("/%1-%2-%3-%4").arg(keySafe(uid)).arg(seconds).arg(random).arg(index);
}

// uid, detail and title are always present; topic and addr only when set. "image" is added only
// for a non-empty list, so a question without photos carries no "image" key.
QJsonObject QuestionSubmission::body(const Question& q, const QString& imageList)
{
    QJsonObject o{{"uid", q.uid}, {"detail", q.detail}, {"title", q.title}};
    if (q.topic)
        o.insert(QStringLiteral("topic"), *q.topic);
    if (!imageList.isEmpty())
        o.insert(QStringLiteral("image"), imageList);
    if (q.addr)
        o.insert(QStringLiteral("addr"), *q.addr);
    return o;
}

std::shared_ptr<QuestionSubmission> QuestionSubmission::start(Question question, const std::vector<QImage>& photos,
                                                              Finished finished)
{
    // Built with `new` rather than make_shared because the constructor is private.
    std::shared_ptr<QuestionSubmission> s(new QuestionSubmission(std::move(question), std::move(finished)));
    if (photos.empty()) {
        // With no photos there is nothing to upload; the question is posted with an empty image
        // list.
        s->send({});
        return s;
    }
    // `uploads_` exists only when there are photos, which is why `fail` checks it for null.
    s->uploads_ = std::make_unique<pf::ObjectStoreUploadManager>();
    // One empty slot per photo. Addresses are stored by index, so the joined list follows photo
    // order, not the order in which uploads finish.
    s->addresses_.assign(photos.size(), QString());
    // One timestamp for every photo of this submission; the random part and the index tell the
    // photos' keys apart.
    const qint64 seconds = qint64(pf::Clock::shared().timeIntervalSince1970());
    for (int i = 0; i < int(photos.size()); ++i)
        s->uploadPhoto(i, jpeg(photos[i]), uploadKey(s->question_.uid, seconds, randomPart(), i));
    return s;
}

void QuestionSubmission::uploadPhoto(int index, const QByteArray& data, const QString& key)
{
    // Step one fetches "uptoken" and "bucketDomain". Step two puts the JPEG under the key with
    // that token. The photo's address is the domain, a '/' and the key the put reports.
    requests_->GET(pf::mainApiURL(QStringLiteral("Question"), QStringLiteral("mobileUplodejk")), {},
                   ui::guard(this,
                             [index, data, key](QuestionSubmission* self, const QJsonValue& reply) {
                                 const QJsonObject o = reply.toObject();
                                 const QString token = o.value(QLatin1String("uptoken")).toString();
                                 const QString domain = o.value(QLatin1String("bucketDomain")).toString();
                                 // A reply missing either value cannot be used for the upload, so
                                 // the whole submission fails.
                                 if (token.isEmpty() || domain.isEmpty()) {
                                     qDebug() << "upload token reply without token or domain";
                                     self->fail();
                                     return;
                                 }
                                 self->uploads_->putData(
                                     data, key, token,
                                     ui::guard(self, [index, domain](QuestionSubmission* self, const QString& key,
                                                                     const std::optional<QJsonObject>& response) {
                                         // An empty response means the put failed.
                                         if (!response)
                                             self->fail();
                                         else
                                             self->uploaded(index, domain + QLatin1Char('/') + key);
                                     }));
                             }),
                   ui::guard(this, [](QuestionSubmission* self, const pf::HTTPError&) { self->fail(); }));
}

void QuestionSubmission::uploaded(int index, const QString& address)
{
    // Uploads that finish after a failure or after the send are ignored.
    if (over_)
        return;
    addresses_[index] = address;
    // Only the last upload to arrive goes on. For example, with three photos finishing as 2, 0, 1,
    // the third call joins slots 0, 1 and 2 in that order.
    if (++done_ < int(addresses_.size()))
        return;
    QStringList list;
    for (const QString& a : addresses_)
        list << a;
    send(list.join(QLatin1Char(',')));
}

void QuestionSubmission::send(const QString& imageList)
{
    // The question is sent only after every photo has an address, or at once when there are none.
    requests_->POST(pf::mainApiURL(QStringLiteral("Question"), QStringLiteral("addQuestionjk")),
                    body(question_, imageList),
                    ui::guard(this,
                              [](QuestionSubmission* self, const QJsonValue& reply) {
                                  const QString message = reply.toObject().value(QLatin1String("message")).toString();
                                  // Success means a "message" equal to "ok" in any letter case;
                                  // any other reply, or an HTTP error, reports failure.
                                  self->finish(message.compare(QLatin1String("ok"), Qt::CaseInsensitive) == 0);
                              }),
                    ui::guard(this, [](QuestionSubmission* self, const pf::HTTPError&) { self->finish(false); }));
}

void QuestionSubmission::fail()
{
    // Checked first, so repeated failures cancel and report only once.
    if (over_)
        return;
    // Nothing half-done goes out: the other uploads stop and the question is not sent.
    requests_.cancelAll();
    if (uploads_)
        uploads_->cancelAll();
    finish(false);
}

void QuestionSubmission::finish(bool ok)
{
    if (over_)
        return;
    // Set before the callback, so a call into this object from within `finished_` returns early.
    over_ = true;
    // Holds a strong reference while the callback runs, so the object survives even if `finished_`
    // drops the owner's last shared_ptr.
    auto keep = shared_from_this();
    if (finished_)
        finished_(ok);
}
