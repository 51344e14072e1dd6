/*
 * Turns the core's message and conversation records into ZVMessage and ZVConversation, and
 * archives both through pf::Coder. Id and name bytes are decoded leniently, but content bytes must
 * be valid UTF-8 (zvUtf8Text) before the ZVMessageMapper turns an object name and JSON body into a
 * content object. Archiving writes optional texts only when present and nests self-archiving
 * content as a map. Unarchiving asks the shared mapper for an empty instance of the archived
 * object name and restores it, so objectName must be decoded before the content. The server's
 * unique id is reset, not restored, on decode and on copy.
 */
#include "messaging/client/records/ZVMessage.h"

#include "messaging/client/content/ZVMessageMapper.h"
#include "platform/foundation/Clock.h"

#include <QJsonDocument>
#include <QStringDecoder>

#include <algorithm>

std::optional<QString> zvUtf8Text(const std::string& bytes)
{
    // Stateless keeps nothing between calls, so a truncated multi-byte sequence at the end is an
    // error rather than held back; empty input gives an empty text, not none.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

namespace {
// Ids and names of records: lossy UTF-8 is fine for them.
QString messageText(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
}  // namespace

ZVMessage::ZVMessage(qint32 type, ZVText target, Direction direction, qint64 id, std::shared_ptr<ZVMessageContent> c)
    : conversationType(type),
      targetId(std::move(target)),
      messageId(id),
      messageDirection(direction),
      content(std::move(c))
{
    // With no content, or a content the mapper has no name for, objectName stays none.
    if (content) {
        const QString name = ZVMessageMapper::sharedMapper().messageTypeIdentifierForContent(*content);
        if (!name.isEmpty())
            objectName = name;
    }
    // Milliseconds since 1970; receivedTime stays 0.
    sentTime = pf::Clock::shared().currentMSecsSinceEpoch();
}

std::shared_ptr<ZVMessage> ZVMessage::fromRecord(const Zuvonet::MessageRecord& r, const ZVMessageMapper& mapper)
{
    // Invalid content drops the whole message, whereas ZVConversation::fromRecord only skips its
    // content parts.
    const auto body = zvUtf8Text(r.content);
    if (!body)
        return nullptr;
    auto m = std::make_shared<ZVMessage>();
    m->targetId = messageText(r.targetId);
    m->conversationType = r.conversationType;
    // Any nonzero flag gives Receive (2), zero gives Send (1).
    m->messageDirection = r.received ? Receive : Send;
    m->senderUserId = messageText(r.senderId);
    m->receivedStatus = r.receivedStatus;
    m->sentStatus = r.sentStatus;
    m->messageId = r.rowId;
    m->receivedTime = r.receivedTime;
    m->sentTime = r.sentTime;
    m->objectName = messageText(r.objectName);
    m->extra = messageText(r.extra);
    // objectName was set just above, so dereferencing it here is valid; the body goes back to
    // UTF-8 bytes for the mapper.
    m->content = mapper.messageContentWithTypeIdentifier(*m->objectName, body->toUtf8());
    m->messageUId = messageText(r.uid);
    return m;
}

std::shared_ptr<ZVConversation> ZVConversation::fromRecord(const Zuvonet::ConversationRecord& r,
                                                           const ZVMessageMapper& mapper)
{
    auto c = std::make_shared<ZVConversation>();
    c->targetId = messageText(r.targetId);
    c->conversationTitle = messageText(r.title);
    c->conversationType = r.conversationType;
    // Any nonzero value counts as pinned.
    c->isTop = r.top != 0;
    c->unreadMessageCount = quint32(r.unreadCount);
    c->draft = messageText(r.draft);
    c->senderUserId = messageText(r.senderId);
    c->receivedStatus = r.receivedStatus;
    c->sentStatus = r.sentStatus;
    c->lastestMessageId = r.latestMessageId;
    c->receivedTime = r.receivedTime;
    c->sentTime = r.sentTime;
    c->objectName = messageText(r.objectName);
    // jsonDict is kept only when the text parses to a JSON object; an array or invalid JSON leaves
    // it none, but the mapper is still asked for the content.
    if (const auto body = zvUtf8Text(r.content)) {
        const QJsonDocument doc = QJsonDocument::fromJson(body->toUtf8());
        if (doc.isObject())
            c->jsonDict = doc.object();
        c->lastestMessage = mapper.messageContentWithTypeIdentifier(*c->objectName, body->toUtf8());
    }
    c->hasUnreadMentioned = r.hasUnreadMention;
    c->lastestMessageUId = messageText(r.uid);
    return c;
}

namespace {
void putText(pf::Coder& coder, const char* key, const ZVText& v)
{
    // A none value writes no key, so readText gives none back; an empty string is archived and
    // returns as an empty string.
    if (v)
        coder.encodeObject(*v, QString::fromLatin1(key));
}
ZVText readText(const pf::Coder& coder, const char* key)
{
    const QVariant v = coder.decodeObjectForKey(QString::fromLatin1(key));
    // A missing key or a non-string value, such as a number, reads as none.
    return v.typeId() == QMetaType::QString ? ZVText(v.toString()) : std::nullopt;
}
// A content that archives itself, as a nested map.
void putContent(pf::Coder& coder, const char* key, const std::shared_ptr<ZVMessageContent>& content)
{
    // Content that does not derive from pf::Coding, and null content, leaves the key out of the
    // archive.
    const auto* coding = dynamic_cast<const pf::Coding*>(content.get());
    if (!coding)
        return;
    pf::Coder nested;
    coding->encodeWithCoder(nested);
    // The nested values go in as one object; readContent accepts them back only as a QVariantMap.
    coder.encodeObject(nested.values(), QString::fromLatin1(key));
}
std::shared_ptr<ZVMessageContent> readContent(const pf::Coder& coder, const char* key, const ZVText& objectName)
{
    const QVariant v = coder.decodeObjectForKey(QString::fromLatin1(key));
    if (v.typeId() != QMetaType::QVariantMap || !objectName)
        return nullptr;
    // Asks for an instance with no body, then fills it from the nested map; a mapper result that
    // is not pf::Coding is returned unfilled.
    auto content = ZVMessageMapper::sharedMapper().messageContentWithTypeIdentifier(*objectName, std::nullopt);
    if (auto* coding = dynamic_cast<pf::Coding*>(content.get())) {
        pf::Coder nested;
        nested.setValues(v.toMap());
        coding->initWithCoder(nested);
    }
    return content;
}
}  // namespace

std::shared_ptr<ZVMessage> ZVMessage::copy() const
{
    auto m = std::make_shared<ZVMessage>(*this);
    // The copy shares content and texts; only the server's id is cleared.
    m->messageUId.reset();
    return m;
}

void ZVMessage::encodeWithCoder(pf::Coder& coder) const
{
    coder.encodeInteger(conversationType, QStringLiteral("conversationType"));
    putText(coder, "targetId", targetId);
    coder.encodeInteger(messageId, QStringLiteral("messageId"));
    coder.encodeInteger(messageDirection, QStringLiteral("messageDirection"));
    putText(coder, "senderUserId", senderUserId);
    coder.encodeInteger(receivedStatus, QStringLiteral("receivedStatus"));
    coder.encodeInteger(sentStatus, QStringLiteral("sentStatus"));
    coder.encodeInteger(receivedTime, QStringLiteral("receivedTime"));
    coder.encodeInteger(sentTime, QStringLiteral("sentTime"));
    putText(coder, "objectName", objectName);
    putContent(coder, "content", content);
    putText(coder, "extra", extra);
}

void ZVMessage::initWithCoder(const pf::Coder& coder)
{
    conversationType = qint32(coder.decodeIntegerForKey(QStringLiteral("conversationType")));
    targetId = readText(coder, "targetId");
    messageId = coder.decodeIntegerForKey(QStringLiteral("messageId"));
    messageDirection = qint32(coder.decodeIntegerForKey(QStringLiteral("messageDirection")));
    senderUserId = readText(coder, "senderUserId");
    receivedStatus = qint32(coder.decodeIntegerForKey(QStringLiteral("receivedStatus")));
    sentStatus = qint32(coder.decodeIntegerForKey(QStringLiteral("sentStatus")));
    receivedTime = coder.decodeIntegerForKey(QStringLiteral("receivedTime"));
    sentTime = coder.decodeIntegerForKey(QStringLiteral("sentTime"));
    // Must come before the next line, which needs the object name to rebuild the content.
    objectName = readText(coder, "objectName");
    content = readContent(coder, "content", objectName);
    extra = readText(coder, "extra");
    // Not archived, so cleared rather than left over from any earlier state of this object.
    messageUId.reset();
}

void ZVConversation::encodeWithCoder(pf::Coder& coder) const
{
    coder.encodeInteger(conversationType, QStringLiteral("conversationType"));
    putText(coder, "targetId", targetId);
    putText(coder, "conversationTitle", conversationTitle);
    coder.encodeInteger(qint32(unreadMessageCount), QStringLiteral("unreadMsgCount"));
    coder.encodeBool(isTop, QStringLiteral("isTop"));
    coder.encodeInteger(receivedStatus, QStringLiteral("receivedStatus"));
    coder.encodeInteger(sentStatus, QStringLiteral("sentStatus"));
    coder.encodeInteger(receivedTime, QStringLiteral("receivedTime"));
    coder.encodeInteger(sentTime, QStringLiteral("sentTime"));
    putText(coder, "draft", draft);
    putText(coder, "objectName", objectName);
    putText(coder, "senderId", senderUserId);
    putText(coder, "senderName", senderUserName);
    coder.encodeInteger(lastestMessageId, QStringLiteral("lastestMsgId"));
    putContent(coder, "lastestMsg", lastestMessage);
    // Stored as a variant map; no key when none.
    if (jsonDict)
        coder.encodeObject(jsonDict->toVariantMap(), QStringLiteral("jsonDict"));
}

void ZVConversation::initWithCoder(const pf::Coder& coder)
{
    conversationType = qint32(coder.decodeIntegerForKey(QStringLiteral("conversationType")));
    targetId = readText(coder, "targetId");
    conversationTitle = readText(coder, "conversationTitle");
    // Negative archived values are clamped, e.g. -5 reads back as 0.
    unreadMessageCount = quint32(std::max<qint64>(0, coder.decodeIntegerForKey(QStringLiteral("unreadMsgCount"))));
    isTop = coder.decodeBoolForKey(QStringLiteral("isTop"));
    receivedStatus = qint32(coder.decodeIntegerForKey(QStringLiteral("receivedStatus")));
    sentStatus = qint32(coder.decodeIntegerForKey(QStringLiteral("sentStatus")));
    receivedTime = coder.decodeIntegerForKey(QStringLiteral("receivedTime"));
    sentTime = coder.decodeIntegerForKey(QStringLiteral("sentTime"));
    draft = readText(coder, "draft");
    objectName = readText(coder, "objectName");
    senderUserId = readText(coder, "senderId");
    senderUserName = readText(coder, "senderName");
    lastestMessageId = coder.decodeIntegerForKey(QStringLiteral("lastestMsgId"));
    lastestMessage = readContent(coder, "lastestMsg", objectName);
    const QVariant json = coder.decodeObjectForKey(QStringLiteral("jsonDict"));
    // Only a map restores jsonDict; anything else, or no key, gives none.
    jsonDict = json.typeId() == QMetaType::QVariantMap
                   ? std::optional<QJsonObject>(QJsonObject::fromVariantMap(json.toMap()))
                   : std::nullopt;
    lastestMessageUId.reset();
    // Not archived, so always false after decoding.
    hasUnreadMentioned = false;
}

QString ZVConversation::description() const
{
    QJsonObject o;
    // value_or makes a none field appear as "" in the log text, the same as an empty one.
    o.insert(QLatin1String("conversationTitle"), conversationTitle.value_or(QString()));
    o.insert(QLatin1String("targetId"), targetId.value_or(QString()));
    o.insert(QLatin1String("unreadMessageCount"), qint64(unreadMessageCount));
    o.insert(QLatin1String("receivedTime"), receivedTime);
    o.insert(QLatin1String("sentTime"), sentTime);
    o.insert(QLatin1String("lastestMessageId"), lastestMessageId);
    o.insert(QLatin1String("objectName"), objectName.value_or(QString()));
    o.insert(QLatin1String("senderUserId"), senderUserId.value_or(QString()));
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}
