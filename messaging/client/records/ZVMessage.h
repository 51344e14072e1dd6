#pragma once
// The client's message and conversation objects, and how they are made from the core's
// records.

#include "messaging/client/base/ZVText.h"
#include "messaging/client/content/ZVMessageContent.h"
#include "messaging/client/records/ZVStatus.h"
#include "messaging/core/api/Records.h"
#include "platform/foundation/KeyedArchiver.h"

#include <QJsonObject>

#include <memory>
#include <optional>

class ZVMessageMapper;

class ZVMessage : public pf::Coding {
public:
    enum Direction : qint32 { Send = 1, Receive = 2 };

    ZVMessage() = default;
    // Sets the five fields, the object name the registry knows the content's class by
    // and the sent time to now (ms since 1970).
    ZVMessage(qint32 conversationType, ZVText targetId, Direction direction, qint64 messageId,
              std::shared_ptr<ZVMessageContent> content);

    // None when the record's content is not valid UTF-8; the content is decoded through
    // `mapper` (none when its name is not registered).
    static std::shared_ptr<ZVMessage> fromRecord(const Zuvonet::MessageRecord& record, const ZVMessageMapper& mapper);

    // Every field but the server's unique id; content and texts shared.
    std::shared_ptr<ZVMessage> copy() const;
    // Twelve keys ("conversationType" ... "extra"); the unique id is not archived. The
    // content goes under "content" when it archives itself and comes back by its
    // object name through the shared registry.
    void encodeWithCoder(pf::Coder& coder) const override;
    void initWithCoder(const pf::Coder& coder) override;

    qint32 conversationType = 0;
    ZVText targetId;
    qint64 messageId = 0;
    qint32 messageDirection = Send;
    ZVText senderUserId;
    qint32 receivedStatus = 0;
    qint32 sentStatus = 0;
    qint64 receivedTime = 0;
    qint64 sentTime = 0;
    ZVText objectName;
    std::shared_ptr<ZVMessageContent> content;
    ZVText extra;
    ZVText messageUId;
};

class ZVConversation : public pf::Coding {
public:
    // The latest content and its parsed JSON are none when the content is not valid
    // UTF-8 (or, for jsonDict, not a JSON object).
    static std::shared_ptr<ZVConversation> fromRecord(const Zuvonet::ConversationRecord& record,
                                                      const ZVMessageMapper& mapper);

    // Sixteen keys; the latest unique id and the unread-mention flag are not archived.
    void encodeWithCoder(pf::Coder& coder) const override;
    void initWithCoder(const pf::Coder& coder) override;
    // A JSON text of the main fields, for logs.
    QString description() const;

    ZVText targetId;
    ZVText conversationTitle;
    qint32 conversationType = 0;
    bool isTop = false;
    quint32 unreadMessageCount = 0;
    ZVText draft;
    ZVText senderUserId;
    // Never filled by the engine; kept by archiving.
    ZVText senderUserName;
    qint32 receivedStatus = 0;
    qint32 sentStatus = 0;
    qint64 lastestMessageId = 0;
    qint64 receivedTime = 0;
    qint64 sentTime = 0;
    ZVText objectName;
    std::optional<QJsonObject> jsonDict;
    std::shared_ptr<ZVMessageContent> lastestMessage;
    bool hasUnreadMentioned = false;
    ZVText lastestMessageUId;
};

// The record's text when it is valid UTF-8.
std::optional<QString> zvUtf8Text(const std::string& bytes);
