/*
 * Builds and reads the typing-status body, with its two text fields mapped to JSON keys by one
 * shared table so that encode and decode stay in step.
 */
#include "messaging/client/content/ZVTypingStatusMessage.h"

std::shared_ptr<ZVTypingStatusMessage> ZVTypingStatusMessage::messageWithType(const ZVText& typingContentType)
{
    auto m = std::make_shared<ZVTypingStatusMessage>();
    m->typingContentType = typingContentType;
    return m;
}

namespace {
// Adding a field here adds it to both the written and the read body.
const ZVTextFields<ZVTypingStatusMessage> kFields = {{"data", &ZVTypingStatusMessage::data},
                                                     {"typingContentType", &ZVTypingStatusMessage::typingContentType}};
}  // namespace

std::optional<QByteArray> ZVTypingStatusMessage::encode() const
{
    QJsonObject body;
    putTexts(body, *this, kFields);
    putSender(body);
    return toData(body);
}

void ZVTypingStatusMessage::decodeWithData(const std::optional<QByteArray>& body)
{
    if (const auto d = dictionaryKeepingRaw(body)) {
        readTexts(*d, *this, kFields);
        decodeUserInfo(d->objectForKey(QStringLiteral("user")));
    }
}
