/*
 * Reads friend records from JSON and passes people's names and portraits to the chat kit. fromJson
 * reads each field through a helper that accepts both strings and numbers, and listFromReply keeps
 * only records that have an id. tellKit wraps each person in a ZVUserInfo and hands it to the kit,
 * together with the time the request was sent.
 */
#include "features/chat/UserInfoModel.h"

#include "chatkit/ChatViewsKit.h"

#include <QJsonArray>

namespace {

// Text of a string or number value; anything else is empty.
QString userInfoText(const QJsonValue& v)
{
    if (v.isString())
        return v.toString();
    if (v.isDouble())
        return QString::number(qint64(v.toDouble()));
    return {};
}

}  // namespace

std::shared_ptr<UserInfoModel> UserInfoModel::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return nullptr;
    const QJsonObject o = value.toObject();
    auto m = std::make_shared<UserInfoModel>();
    const QJsonValue status = o.value(QLatin1String("status"));
    // True for a boolean true, the string "1" or the number 1; the string "true" gives "true", not
    // "1", so it reads as false.
    m->status = status.isBool() ? status.toBool() : userInfoText(status) == QLatin1String("1");
    m->ID = userInfoText(o.value(QLatin1String("id")));
    m->mobile = userInfoText(o.value(QLatin1String("mobile")));
    m->username = userInfoText(o.value(QLatin1String("username")));
    m->portrait = userInfoText(o.value(QLatin1String("portrait")));
    return m;
}

QList<std::shared_ptr<UserInfoModel>> UserInfoModel::listFromReply(const QJsonValue& reply)
{
    QList<std::shared_ptr<UserInfoModel>> out;
    for (const QJsonValue& v : reply.toObject().value(QLatin1String("result")).toArray())
        if (auto m = fromJson(v); m && !m->ID.isEmpty())
            out << m;
    return out;
}

namespace chat {

void tellKit(ChatViewsKit& kit, const QString& userId, const QString& name, const QString& portrait,
             long long askedAtMs)
{
    // Without an id there is nothing for the kit to key the person by, so nothing is sent.
    if (userId.isEmpty())
        return;
    kit.refreshUserInfoCache(std::make_shared<ZVUserInfo>(userId, name, portrait), userId, askedAtMs);
}

void tellKit(ChatViewsKit& kit, const QList<std::shared_ptr<UserInfoModel>>& friends, long long askedAtMs)
{
    for (const auto& f : friends)
        tellKit(kit, f->ID, f->username, f->portrait, askedAtMs);
}

}  // namespace chat
