/*
 * Turns a text message into a JSON body for sending and back, and separately into a coder archive
 * that holds only content and extra. The JSON path adds sender and mention data on encode and
 * reads user and mentionedInfo on decode; the coder path leaves both out.
 */
#include "messaging/client/content/ZVTextMessage.h"

#include "messaging/client/base/CoderText.h"
std::shared_ptr<ZVTextMessage> ZVTextMessage::messageWithContent(const ZVText& content)
{
    auto m = std::make_shared<ZVTextMessage>();
    m->content = content;
    return m;
}

std::optional<QByteArray> ZVTextMessage::encode() const
{
    QJsonObject body;
    body.insert(QLatin1String("content"), content.value_or(QString()));
    putText(body, "extra", extra);
    putSender(body);
    putMentioned(body);
    return toData(body);
}

void ZVTextMessage::decodeWithData(const std::optional<QByteArray>& body)
{
    const auto d = dictionary(body);
    // A body that yields no dictionary leaves every field as it was.
    if (!d)
        return;
    content = d->stringObjectForKey(QStringLiteral("content"));
    extra = d->stringObjectForKey(QStringLiteral("extra"));
    decodeMentionedInfo(d->objectForKey(QStringLiteral("mentionedInfo")));
    decodeUserInfo(d->objectForKey(QStringLiteral("user")));
}

void ZVTextMessage::encodeWithCoder(pf::Coder& coder) const
{
    zvEncodeText(coder, content, "content");
    zvEncodeText(coder, extra, "extra");
}

void ZVTextMessage::initWithCoder(const pf::Coder& coder)
{
    content = zvDecodeText(coder, "content");
    extra = zvDecodeText(coder, "extra");
}
