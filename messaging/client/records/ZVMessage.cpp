#include "messaging/client/records/ZVMessage.h"

#include "messaging/client/content/ZVMessageMapper.h"
#include "platform/foundation/Clock.h"

#include <QJsonDocument>
#include <QStringDecoder>

std::optional<QString> zvUtf8Text(const std::string& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

namespace {
// Ids and names of records: lossy UTF-8 is fine for them.
QString text(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
}  // namespace

ZVMessage::ZVMessage(qint32 type, ZVText target, Direction direction, qint64 id, std::shared_ptr<ZVMessageContent> c)
    : conversationType(type),
      targetId(std::move(target)),
      messageId(id),
      messageDirection(direction),
      content(std::move(c))
{
    if (content) {
        const QString name = ZVMessageMapper::sharedMapper().messageTypeIdentifierForContent(*content);
        if (!name.isEmpty())
            objectName = name;
    }
    sentTime = pf::Clock::shared().currentDateTime().toMSecsSinceEpoch();
}

std::shared_ptr<ZVMessage> ZVMessage::fromRecord(const Zuvonet::MessageRecord& r, const ZVMessageMapper& mapper)
{
    const auto body = zvUtf8Text(r.content);
    if (!body)
        return nullptr;
    auto m = std::make_shared<ZVMessage>();
    m->targetId = text(r.targetId);
    m->conversationType = r.conversationType;
    m->messageDirection = r.received ? Receive : Send;
    m->senderUserId = text(r.senderId);
    m->receivedStatus = r.receivedStatus;
    m->sentStatus = r.sentStatus;
    m->messageId = r.rowId;
    m->receivedTime = r.receivedTime;
    m->sentTime = r.sentTime;
    m->objectName = text(r.objectName);
    m->extra = text(r.extra);
    m->content = mapper.messageContentWithTypeIdentifier(*m->objectName, body->toUtf8());
    m->messageUId = text(r.uid);
    return m;
}

std::shared_ptr<ZVConversation> ZVConversation::fromRecord(const Zuvonet::ConversationRecord& r,
                                                           const ZVMessageMapper& mapper)
{
    auto c = std::make_shared<ZVConversation>();
    c->targetId = text(r.targetId);
    c->conversationTitle = text(r.title);
    c->conversationType = r.conversationType;
    c->isTop = r.top != 0;
    c->unreadMessageCount = quint32(r.unreadCount);
    c->draft = text(r.draft);
    c->senderUserId = text(r.senderId);
    c->receivedStatus = r.receivedStatus;
    c->sentStatus = r.sentStatus;
    c->lastestMessageId = r.latestMessageId;
    c->receivedTime = r.receivedTime;
    c->sentTime = r.sentTime;
    c->objectName = text(r.objectName);
    if (const auto body = zvUtf8Text(r.content)) {
        const QJsonDocument doc = QJsonDocument::fromJson(body->toUtf8());
        if (doc.isObject())
            c->jsonDict = doc.object();
        c->lastestMessage = mapper.messageContentWithTypeIdentifier(*c->objectName, body->toUtf8());
    }
    c->hasUnreadMentioned = r.hasUnreadMention;
    c->lastestMessageUId = text(r.uid);
    return c;
}
