#pragma once
// Contents without media: an app command, the recall of a sent message and the notice
// stored in its place, and a group notification. A body that is not a JSON object is
// kept whole in rawJSONData.

#include "messaging/client/content/ZVMessageContent.h"

class ZVCommandMessage : public ZVMessageContent {
    ZV_MESSAGE_CONTENT("ZV:CmdMsg", 0)

public:
    static std::shared_ptr<ZVCommandMessage> messageWithName(const ZVText& name, const ZVText& data);
    ZVText name, data;

    std::optional<QByteArray> encode() const override;
    void decodeWithData(const std::optional<QByteArray>& body) override;
};

// "messageUId" is read only when it is a text.
class ZVRecallCommandMessage : public ZVMessageContent {
    ZV_MESSAGE_CONTENT("ZV:RcCmd", 0)

public:
    ZVText messageUId, extra;

    std::optional<QByteArray> encode() const override;
    void decodeWithData(const std::optional<QByteArray>& body) override;
};

// "operatorId" and "originalObjectName" are read only when they are texts; "recallTime"
// (ms) from a number or a text holding one.
class ZVRecallNotificationMessage : public ZVMessageContent {
    ZV_MESSAGE_CONTENT("ZV:RcNtf", 1)

public:
    ZVText operatorId;
    qint64 recallTime = 0;
    ZVText originalObjectName;

    std::optional<QByteArray> encode() const override;
    void decodeWithData(const std::optional<QByteArray>& body) override;
};

class ZVGroupNotificationMessage : public ZVMessageContent {
    ZV_MESSAGE_CONTENT("ZV:GrpNtf", 1)

public:
    static std::shared_ptr<ZVGroupNotificationMessage>
    notificationWithOperation(const ZVText& operation, const ZVText& operatorUserId, const ZVText& data,
                              const ZVText& message, const ZVText& extra);
    ZVText operation, operatorUserId, data, message, extra;

    std::optional<QByteArray> encode() const override;
    void decodeWithData(const std::optional<QByteArray>& body) override;
};
