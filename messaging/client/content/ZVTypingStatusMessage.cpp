#include "messaging/client/content/ZVTypingStatusMessage.h"

std::shared_ptr<ZVTypingStatusMessage> ZVTypingStatusMessage::messageWithType(const ZVText& typingContentType)
{
    auto m = std::make_shared<ZVTypingStatusMessage>();
    m->typingContentType = typingContentType;
    return m;
}

std::optional<QByteArray> ZVTypingStatusMessage::encode() const
{
    QJsonObject body;
    putText(body, "data", data);
    putText(body, "typingContentType", typingContentType);
    putSender(body);
    return toData(body);
}

void ZVTypingStatusMessage::decodeWithData(const std::optional<QByteArray>& body)
{
    const auto d = dictionaryKeepingRaw(body);
    if (!d)
        return;
    data = d->stringObjectForKey(QStringLiteral("data"));
    typingContentType = d->stringObjectForKey(QStringLiteral("typingContentType"));
    decodeUserInfo(d->objectForKey(QStringLiteral("user")));
}
