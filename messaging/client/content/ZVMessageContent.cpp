/*
 * Shared helpers for all contents. They read the "user" and "mentionedInfo" objects from decoded
 * bodies, write them back in encode, and turn bodies into JSON and back. Subclasses call putSender
 * and putMentioned while encoding, and decodeUserInfo and decodeMentionedInfo while decoding.
 */
#include "messaging/client/content/ZVMessageContent.h"

#include <QJsonArray>
#include <QJsonDocument>

void ZVMessageContent::decodeUserInfo(const QJsonValue& value)
{
    const auto d = ZVDictionary::initWithDictionary(value);
    if (!d)
        return;
    ZVText portrait = d->stringObjectForKey(QStringLiteral("portrait"));
    // The "icon" fallback applies only when "portrait" is missing. A non-string "portrait" gives
    // no picture.
    if (!d->object().contains(QLatin1String("portrait")))
        portrait = d->stringObjectForKey(QStringLiteral("icon"));
    // Any object replaces the sender, even one whose id and name read as none.
    senderUserInfo = std::make_shared<ZVUserInfo>(d->stringObjectForKey(QStringLiteral("id")),
                                                  d->stringObjectForKey(QStringLiteral("name")), portrait);
}

void ZVMessageContent::decodeMentionedInfo(const QJsonValue& value)
{
    const auto d = ZVDictionary::initWithDictionary(value);
    if (!d)
        return;
    auto info = std::make_shared<ZVMentionedInfo>();
    info->type = quint32(d->integerForKey(QStringLiteral("type")));
    // The list is read only for type 2, and non-string ids are skipped. Other types keep an empty
    // list.
    if (info->type == ZVMentionedInfo::Users)
        for (const QJsonValue& id : d->objectForKey(QStringLiteral("userIdList")).toArray())
            if (id.isString())
                info->userIdList << id.toString();
    info->mentionedContent = d->stringObjectForKey(QStringLiteral("mentionedContent"));
    mentionedInfo = info;
}

void ZVMessageContent::putSender(QJsonObject& body) const
{
    if (!senderUserInfo)
        return;
    QJsonObject user;
    putText(user, "name", senderUserInfo->name());
    // The picture is written as "icon". decodeUserInfo accepts both keys.
    putText(user, "icon", senderUserInfo->portraitUri());
    putText(user, "id", senderUserInfo->userId());
    body.insert(QLatin1String("user"), user);
}

void ZVMessageContent::putMentioned(QJsonObject& body) const
{
    if (!mentionedInfo)
        return;
    QJsonObject m;
    // type is always written, and the id list only for mentions of listed users.
    m.insert(QLatin1String("type"), qint64(mentionedInfo->type));
    if (mentionedInfo->type == ZVMentionedInfo::Users)
        m.insert(QLatin1String("userIdList"), QJsonArray::fromStringList(mentionedInfo->userIdList));
    putText(m, "mentionedContent", mentionedInfo->mentionedContent);
    body.insert(QLatin1String("mentionedInfo"), m);
}

void ZVMessageContent::putText(QJsonObject& body, const char* key, const ZVText& value)
{
    // None omits the key, so decoding that body gives none again.
    if (value)
        body.insert(QLatin1String(key), *value);
}

QByteArray ZVMessageContent::toData(const QJsonObject& body)
{
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

std::optional<ZVDictionary> ZVMessageContent::dictionary(const std::optional<QByteArray>& body)
{
    if (!body)
        return std::nullopt;
    return ZVDictionary::fromData(*body);
}

std::optional<ZVDictionary> ZVMessageContent::dictionaryKeepingRaw(const std::optional<QByteArray>& body)
{
    if (!body)
        return std::nullopt;
    auto d = ZVDictionary::fromData(*body);
    // rawJSONData changes only on a parse failure. A successful parse leaves the previous value.
    if (!d)
        rawJSONData = body;
    return d;
}
