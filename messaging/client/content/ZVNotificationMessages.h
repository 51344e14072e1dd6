#pragma once
// Notification contents (stored, not counted as unread) and the read receipt (neither).
// A body that is not a JSON object is kept whole in rawJSONData and sets nothing else.

#include "messaging/client/content/ZVMessageContent.h"

class ZVInformationNotificationMessage : public ZVMessageContent {
    ZV_MESSAGE_CONTENT("ZV:InfoNtf", 1)

public:
    static std::shared_ptr<ZVInformationNotificationMessage> notificationWithMessage(const ZVText& message,
                                                                                     const ZVText& extra);
    ZVText message, extra;

    std::optional<QByteArray> encode() const override;
    void decodeWithData(const std::optional<QByteArray>& body) override;
    ZVText conversationDigest() const override { return message; }
};

class ZVContactNotificationMessage : public ZVMessageContent, public pf::Coding {
    ZV_MESSAGE_CONTENT("ZV:ContactNtf", 1)

public:
    static std::shared_ptr<ZVContactNotificationMessage>
    notificationWithOperation(const ZVText& operation, const ZVText& sourceUserId, const ZVText& targetUserId,
                              const ZVText& message, const ZVText& extra);
    ZVText operation, sourceUserId, targetUserId, message, extra;

    std::optional<QByteArray> encode() const override;
    void decodeWithData(const std::optional<QByteArray>& body) override;
    void encodeWithCoder(pf::Coder& coder) const override;
    void initWithCoder(const pf::Coder& coder) override;
};

// Writes no "user"; reads one.
class ZVProfileNotificationMessage : public ZVMessageContent {
    ZV_MESSAGE_CONTENT("ZV:ProfileNtf", 1)

public:
    static std::shared_ptr<ZVProfileNotificationMessage>
    notificationWithOperation(const ZVText& operation, const ZVText& data, const ZVText& extra);
    ZVText operation, data, extra;

    std::optional<QByteArray> encode() const override;
    void decodeWithData(const std::optional<QByteArray>& body) override;
};

class ZVCommandNotificationMessage : public ZVMessageContent {
    ZV_MESSAGE_CONTENT("ZV:CmdNtf", 1)

public:
    static std::shared_ptr<ZVCommandNotificationMessage> notificationWithName(const ZVText& name, const ZVText& data);
    ZVText name, data;

    std::optional<QByteArray> encode() const override;
    void decodeWithData(const std::optional<QByteArray>& body) override;
};

// "type", "operator", "extension" are written as one list that ends at the first absent
// value.
class ZVDiscussionNotificationMessage : public ZVMessageContent, public pf::Coding {
    ZV_MESSAGE_CONTENT("ZV:DizNtf", 1)

public:
    // An absent operator or extension becomes an empty text.
    static std::shared_ptr<ZVDiscussionNotificationMessage> notificationWithType(qint64 type, const ZVText& operatorId,
                                                                                 const ZVText& extension);
    qint64 type = 0;
    ZVText operatorId, extension;

    std::optional<QByteArray> encode() const override;
    void decodeWithData(const std::optional<QByteArray>& body) override;
    void encodeWithCoder(pf::Coder& coder) const override;
    void initWithCoder(const pf::Coder& coder) override;
};

// Type 1: the sender has read the receiver's messages up to lastMessageSendTime (ms).
class ZVReadReceiptMessage : public ZVMessageContent {
    ZV_MESSAGE_CONTENT("ZV:ReadNtf", 0)

public:
    static std::shared_ptr<ZVReadReceiptMessage> notificationWithLastMessageSendTime(qint64 time);
    qint64 lastMessageSendTime = 0;
    quint32 type = 0;
    ZVText messageUId;

    std::optional<QByteArray> encode() const override;
    // "lastMessageSendTime" and "type" from numbers or texts holding a number; any
    // other value reads 0.
    void decodeWithData(const std::optional<QByteArray>& body) override;
};
