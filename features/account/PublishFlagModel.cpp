/*
 * Turns the tag list reply into shared models. Each object's tid, tname and timage are read
 * through pf::json::string. Entries that are not objects are dropped, so the result can be shorter
 * than the array.
 */
#include "features/account/PublishFlagModel.h"

#include "platform/foundation/Json.h"

std::shared_ptr<PublishFlagModel> PublishFlagModel::fromJson(const QJsonObject& o)
{
    auto m = std::make_shared<PublishFlagModel>();
    m->tid = pf::json::string(o, "tid");
    m->tname = pf::json::string(o, "tname");
    m->timage = pf::json::string(o, "timage");
    return m;
}

std::vector<std::shared_ptr<PublishFlagModel>> PublishFlagModel::listFromJson(const QJsonArray& a)
{
    std::vector<std::shared_ptr<PublishFlagModel>> out;
    for (const QJsonValue& v : a)
        if (v.isObject())
            out.push_back(fromJson(v.toObject()));
    return out;
}
