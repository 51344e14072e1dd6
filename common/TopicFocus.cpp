/*
 * Posts the subscribe toggle to the main API's Zhuanti/focusjk and turns the reply into one
 * yes-or-no callback. A failed request counts the same as a refusal.
 */
#include "common/TopicFocus.h"

#include "platform/foundation/Json.h"
#include "platform/net/APIURL.h"

namespace topics {

bool focusSucceeded(const QJsonValue& reply)
{
    return pf::json::string(reply.toObject(), QStringLiteral("message"))
               .compare(QLatin1String("ok"), Qt::CaseInsensitive) == 0;
}

void sendFocus(pf::RequestOwner& requests, const QString& uid, const QString& cid, bool isFocus,
               std::function<void(bool changed)> done)
{
    const QJsonObject body{
        {QStringLiteral("uid"), uid}, {QStringLiteral("cid"), cid}, {QStringLiteral("isFocus"), isFocus}};
    // The shared pointer lets both the success handler and the failure handler reach the one
    // moved-in callback without copying it.
    auto shared = std::make_shared<std::function<void(bool)>>(std::move(done));
    requests->POST(
        pf::mainApiURL(QStringLiteral("Zhuanti"), QStringLiteral("focusjk")), body,
        [shared](const QJsonValue& reply) { (*shared)(focusSucceeded(reply)); },
        [shared](const pf::HTTPError&) { (*shared)(false); });
}

}  // namespace topics
