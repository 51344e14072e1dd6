#pragma once
// A text message: "content" (always written; an empty text when there is none),
// "extra", "user", "mentionedInfo". Its digest is its text.

#include "messaging/client/content/ZVMessageContent.h"

class ZVTextMessage : public ZVMessageContent, public pf::Coding {
    ZV_MESSAGE_CONTENT("ZV:TxtMsg", 3)

public:
    static std::shared_ptr<ZVTextMessage> messageWithContent(const ZVText& content);

    ZVText content;
    ZVText extra;

    std::optional<QByteArray> encode() const override;
    void decodeWithData(const std::optional<QByteArray>& body) override;
    ZVText conversationDigest() const override { return content; }

    // "content" and "extra" only.
    void encodeWithCoder(pf::Coder& coder) const override;
    void initWithCoder(const pf::Coder& coder) override;
};
