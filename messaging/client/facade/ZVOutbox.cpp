/*
 * Keeps the outbox as one JSON array in a file. The constructor loads that file, and every later
 * change goes through the mutex. A change copies the list, alters the copy, writes the whole copy
 * through save() and only then adopts it, so the list in memory never runs ahead of the file when
 * a write fails. Ids count down from kFirstId and continue below the lowest id loaded at start.
 */
#include "messaging/client/facade/ZVOutbox.h"

#include "messaging/client/log/ZVLogger.h"
#include "platform/foundation/AppHome.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace {

QJsonObject toJson(const ZVOutbox::Text& t)
{
    // Ids and times are written as JSON numbers, which are doubles and hold every integer up to
    // 2^53 exactly.
    return QJsonObject{{"id", double(t.id)},
                       {"type", t.type},
                       {"targetId", t.targetId},
                       {"objectName", t.objectName},
                       {"senderId", t.senderId},
                       {"storedBody", QString::fromUtf8(t.storedBody)},
                       {"sentBody", QString::fromUtf8(t.sentBody)},
                       {"time", double(t.time)},
                       {"failed", t.failed}};
}

std::optional<ZVOutbox::Text> fromJson(const QJsonValue& value)
{
    const QJsonObject o = value.toObject();
    ZVOutbox::Text t;
    t.id = qint64(o.value("id").toDouble());
    t.type = o.value("type").toInt();
    t.targetId = o.value("targetId").toString();
    t.objectName = o.value("objectName").toString();
    t.senderId = o.value("senderId").toString();
    t.storedBody = o.value("storedBody").toString().toUtf8();
    t.sentBody = o.value("sentBody").toString().toUtf8();
    t.time = qint64(o.value("time").toDouble());
    t.failed = o.value("failed").toBool();
    // Missing fields read as 0 or empty. An entry is dropped rather than loaded when its id is not
    // a kept id (for example -5, which is above kFirstId), or when it has no target, no object
    // name or no positive type.
    if (!ZVOutbox::isKeptId(t.id) || t.targetId.isEmpty() || t.objectName.isEmpty() || t.type <= 0)
        return std::nullopt;
    return t;
}

}  // namespace

ZVOutbox::ZVOutbox(QString path) : path_(std::move(path))
{
    QFile file(path_);
    if (!file.exists())
        return;
    // A file that cannot be opened gives a null document, so it is set aside just like one that
    // does not parse.
    const QJsonDocument doc =
        file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()) : QJsonDocument();
    if (!doc.isArray()) {
        // Kept aside rather than written over: what it held is the user's.
        zvLog(QStringLiteral("kept texts unreadable, set aside"), 4, true);
        file.close();
        QFile::rename(path_, path_ + ".unreadable");
        // The outbox then starts with no texts, and ids start again from kFirstId.
        return;
    }
    for (const QJsonValue& value : doc.array()) {
        if (auto t = fromJson(value)) {
            texts_.push_back(*t);
            // Ids continue below the lowest one loaded: after -1000000 and -1000003 the next is
            // -1000004.
            nextId_ = std::min(nextId_, t->id - 1);
        }
    }
}

bool ZVOutbox::save(const std::vector<Text>& texts) const
{
    // With nothing to keep and no file yet, no empty file is created.
    if (texts.empty() && !QFileInfo::exists(path_))
        return true;
    pf::AppHome::makeFolder(QFileInfo(path_).absolutePath());
    QJsonArray array;
    for (const Text& t : texts)
        array.append(toJson(t));
    // QSaveFile writes to a temporary file and replaces the old one only on commit, so a failed
    // write leaves the previous list on disk.
    QSaveFile file(path_);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QJsonDocument(array).toJson(QJsonDocument::Compact));
    return file.commit();
}

std::optional<qint64> ZVOutbox::keep(Text text)
{
    std::lock_guard lock(mutex_);
    // nextId_ moves on only after the write succeeds, so a failed keep leaves the id free for the
    // next call.
    text.id = nextId_;
    // The text is added to a copy and adopted only once written, so memory never holds a text the
    // file lacks.
    auto next = texts_;
    next.push_back(text);
    if (!save(next)) {
        zvLog(QStringLiteral("a text could not be kept"), 4, true);
        return std::nullopt;
    }
    texts_ = std::move(next);
    --nextId_;
    return text.id;
}

std::vector<qint64> ZVOutbox::failAll()
{
    std::lock_guard lock(mutex_);
    std::vector<qint64> failed;
    auto next = texts_;
    // Texts already failed are neither changed nor returned, so a second call with nothing new
    // returns an empty list and writes nothing.
    for (Text& t : next)
        if (!t.failed) {
            t.failed = true;
            failed.push_back(t.id);
        }
    // Not written: they are still kept, as sending (the next start may send them).
    if (!failed.empty() && save(next))
        texts_ = std::move(next);
    return failed;
}

bool ZVOutbox::remove(qint64 id)
{
    std::lock_guard lock(mutex_);
    auto next = texts_;
    const auto erased = std::erase_if(next, [id](const Text& t) { return t.id == id; });
    // Nothing erased means the id is not kept, so nothing is written.
    if (erased == 0)
        return false;
    if (!save(next))
        return false;
    texts_ = std::move(next);
    return true;
}

std::vector<ZVOutbox::Text> ZVOutbox::texts() const
{
    std::lock_guard lock(mutex_);
    return texts_;
}

std::vector<ZVOutbox::Text> ZVOutbox::textsOf(int type, const QString& targetId) const
{
    std::lock_guard lock(mutex_);
    std::vector<Text> out;
    // texts_ keeps the order of keep(), so the result is oldest first.
    for (const Text& t : texts_)
        if (t.type == type && t.targetId == targetId)
            out.push_back(t);
    return out;
}

std::optional<ZVOutbox::Text> ZVOutbox::text(qint64 id) const
{
    std::lock_guard lock(mutex_);
    for (const Text& t : texts_)
        if (t.id == id)
            return t;
    return std::nullopt;
}
