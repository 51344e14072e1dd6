#include "tools/sandbox/handlers/MessagingHandler.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>
#include <QUrlQuery>

namespace sandbox {

namespace {
// The ids of the seeded waiting messages: this prefix and their place in waiting.json.
constexpr char kSeedPrefix[] = "seed-";
}  // namespace

MessagingHandler::MessagingHandler(State& state) : state_(state) { }

MessagingHandler::~MessagingHandler() = default;

void MessagingHandler::start()
{
    int previousPort = 0;
    {
        std::lock_guard lock(state_.mutex);
        previousPort = state_.messagingPort;
    }
    // The last start's port where it is free: the navigation answer an app keeps stays true.
    relay_ = std::make_unique<MessagingRelay>(
        [this](const QString& token) {
            std::lock_guard lock(state_.mutex);
            return state_.userOfMessagingToken(token);
        },
        [this](const QString& line) { state_.log(line); }, previousPort);
    {
        std::lock_guard lock(state_.mutex);
        state_.messagingPort = relay_->port();
    }
    relay_->setDelivered([this](const QString&, const std::string& messageId) {
        // A seed its recipient's app has is not served by a later start (the state file keeps it).
        const QString id = QString::fromStdString(messageId);
        if (!id.startsWith(QLatin1String(kSeedPrefix)))
            return;
        std::lock_guard lock(state_.mutex);
        if (state_.deliveredSeeds.insert(id).second)
            state_.save();
    });
    relay_->setUploads(
        [this](const QString& user) {
            std::lock_guard lock(state_.mutex);
            return state_.uploadTokenOf(user);
        },
        state_.baseUrl(Host::Upload));
    relay_->setUserLookup([this](const QString& userId) -> std::optional<std::pair<QString, QString>> {
        std::lock_guard lock(state_.mutex);
        // The picture the main API answers for the user, as it is now.
        if (const State::Account* account = state_.accountOfUid(userId))
            return std::make_pair(account->name, state_.portraitOf(userId));
        return std::nullopt;
    });
    loadWaitingMessages();
}

void MessagingHandler::stop() { relay_.reset(); }

void MessagingHandler::notify(const QString& from, const QString& to, const std::string& className,
                              const std::string& content)
{
    if (relay_)
        relay_->notify(from, to, className, content);
}

StubReply MessagingHandler::serve(const LoggedRequest& r)
{
    if (r.method == QLatin1String("POST") && r.path == QLatin1String("/")) {
        // A log upload: only its size is noted (it carries the user's token).
        qint64 size = r.body.size();
        if (const auto* part = r.part(QStringLiteral("fileLog")))
            size = part->content.size();
        state_.log(QStringLiteral("  log upload of %1 bytes").arg(size));
        return StubReply::raw("ok", "text/plain; charset=utf-8");
    }
    if (r.path == QLatin1String("/navi.xml"))
        return navigation(r);
    return state_.fixture(Host::Navigation, r);
}

StubReply MessagingHandler::navigation(const LoggedRequest& r)
{
    const QString token =
        QUrlQuery(QString::fromUtf8(r.body)).queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
    bool valid = false;
    {
        std::lock_guard lock(state_.mutex);
        valid = state_.userOfMessagingToken(token).has_value();
    }
    if (!valid) {
        state_.log(QStringLiteral("  navigation refused: token not issued here"));
        return StubReply::raw("<?xml version=\"1.0\" encoding=\"UTF-8\"?><navi><code>403</code></navi>",
                              "text/xml; charset=utf-8", 401);
    }
    StubReply reply = state_.fixture(Host::Navigation, r);
    reply.body.replace("{{messaging}}", QStringLiteral("127.0.0.1:%1").arg(port()).toUtf8());
    // The engine's upload server as "host:port".
    const QString uploadBase = state_.baseUrl(Host::Upload);
    const QUrl upload(uploadBase);
    // (The fixture reader may already have put the full address there: the engine wants
    // no scheme.)
    const QByteArray hostPort = QStringLiteral("%1:%2").arg(upload.host()).arg(upload.port()).toUtf8();
    reply.body.replace("{{upload}}", hostPort);
    reply.body.replace("<uploadServer>" + uploadBase.toUtf8() + "</uploadServer>",
                       "<uploadServer>" + hostPort + "</uploadServer>");
    return reply;
}

// A waiting message's kind and body: a text, a picture of the upload host's pictures
// (its thumbnail in the body, the picture's address beside it) or a recorded voice
// (AMR made by the engine's converter from a tone, kept in the messaging data).
bool MessagingHandler::seedBody(const QJsonObject& o, fakemsg::DownMessage& m) const
{
    auto body = [](const QJsonObject& b) { return QJsonDocument(b).toJson(QJsonDocument::Compact).toStdString(); };
    const QString picture = o.value(QLatin1String("picture")).toString();
    const QString voice = o.value(QLatin1String("voice")).toString();
    const QDir data(state_.dataDir());
    if (!picture.isEmpty()) {
        if (!safeComponent(picture))
            return false;
        const QImage image(data.filePath(QStringLiteral("upload/pictures/") + picture));
        if (image.isNull())
            return false;
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        image.scaled(240, 240, Qt::KeepAspectRatio, Qt::SmoothTransformation).save(&buffer, "JPEG", 30);
        m.className = "ZV:ImgMsg";
        m.content = body({{"content", QString::fromLatin1(jpeg.toBase64())},
                          {"imageUri", state_.baseUrl(Host::Upload) + QStringLiteral("pictures/") + picture}});
        return true;
    }
    if (!voice.isEmpty()) {
        QFile f(data.filePath(QStringLiteral("messaging/") + voice));
        if (!safeComponent(voice) || !f.open(QIODevice::ReadOnly))
            return false;
        m.className = "ZV:VcMsg";
        m.content = body({{"content", QString::fromLatin1(f.readAll().toBase64())},
                          {"duration", o.value(QLatin1String("duration")).toInt()}});
        return true;
    }
    m.className = "ZV:TxtMsg";
    m.content = body({{"content", o.value(QLatin1String("content")).toString()}});
    return true;
}

void MessagingHandler::loadWaitingMessages()
{
    const QDir data(state_.dataDir());
    QFile groups(data.filePath(QStringLiteral("messaging/groups.json")));
    if (groups.open(QIODevice::ReadOnly))
        for (const QJsonValue& v : QJsonDocument::fromJson(groups.readAll()).array()) {
            const QJsonObject o = v.toObject();
            QStringList members;
            for (const QJsonValue& m : o.value(QLatin1String("members")).toArray())
                members << m.toString();
            relay_->addGroup(o.value(QLatin1String("id")).toString(), o.value(QLatin1String("name")).toString(),
                             members);
        }
    QFile f(data.filePath(QStringLiteral("messaging/waiting.json")));
    if (!f.open(QIODevice::ReadOnly))
        return;
    const QJsonArray list = QJsonDocument::fromJson(f.readAll()).array();
    // Sent over the last hour, oldest first.
    qint64 time = QDateTime::currentMSecsSinceEpoch() - 3600 * 1000;
    int index = 0;
    for (const QJsonValue& v : list) {
        const QJsonObject o = v.toObject();
        fakemsg::DownMessage m;
        m.from = o.value(QLatin1String("from")).toString().toStdString();
        // A group's message names the group; it waits for each member named in "to".
        m.groupId = o.value(QLatin1String("group")).toString().toStdString();
        m.type = m.groupId.empty() ? 1 : 3;
        if (!seedBody(o, m))
            continue;
        time += 60 * 1000;
        m.dataTime = time;
        // The same id every run: an app home that already holds a seeded message drops it
        // again, and one an app had from an earlier start stays delivered.
        m.msgId = kSeedPrefix + std::to_string(++index);
        {
            std::lock_guard lock(state_.mutex);
            if (state_.deliveredSeeds.count(QString::fromStdString(m.msgId)))
                continue;
        }
        relay_->keep(o.value(QLatin1String("to")).toString(), m);
    }
}

}  // namespace sandbox
