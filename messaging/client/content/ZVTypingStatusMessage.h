#pragma once
// "Typing": the object name of the content a user is typing (and an optional data
// text). A status content: sent, never stored.

#include "messaging/client/content/ZVMessageContent.h"

class ZVTypingStatusMessage : public ZVStatusMessage {
    ZV_MESSAGE_CONTENT("ZV:TypSts", 0x10)

public:
    static std::shared_ptr<ZVTypingStatusMessage> messageWithType(const ZVText& typingContentType);

    ZVText typingContentType;
    ZVText data;

    std::optional<QByteArray> encode() const override;
    // A body that is not a JSON object is kept whole in rawJSONData.
    void decodeWithData(const std::optional<QByteArray>& body) override;
};
