/*
 * Turns JSON objects from the topic replies into the shared record types declared alongside. Each
 * fromJson fills a fresh record key by key through the pf::json readers, and objectsOf builds the
 * lists for the catalogue and subscribed-topic arrays.
 */
#include "features/news/TopicRecords.h"

#include "platform/foundation/Json.h"

using pf::json::boolean;
using pf::json::string;

namespace {

// Builds one record per array element that is an object and skips every other element. So
// [{"name":"A"}, 3, null] gives a one-element list, and an empty array gives an empty list.
template <class T> std::vector<std::shared_ptr<T>> objectsOf(const QJsonArray& a)
{
    std::vector<std::shared_ptr<T>> out;
    for (const QJsonValue& v : a)
        if (v.isObject())
            out.push_back(T::fromJson(v.toObject()));
    return out;
}

}  // namespace

std::shared_ptr<DingYueTopicModel> DingYueTopicModel::fromJson(const QJsonObject& o)
{
    auto m = std::make_shared<DingYueTopicModel>();
    m->ncrid = string(o, QStringLiteral("ncrid"));
    m->name = string(o, QStringLiteral("name"));
    m->image = string(o, QStringLiteral("image"));
    m->nclid = string(o, QStringLiteral("nclid"));
    m->isFocus = boolean(o, QStringLiteral("isFocus"));
    m->countFocus = string(o, QStringLiteral("countFocus"));
    m->countNews = string(o, QStringLiteral("countNews"));
    m->countQuestion = string(o, QStringLiteral("countQuestion"));
    m->topic_type = string(o, QStringLiteral("topic_type"));
    m->product_id = string(o, QStringLiteral("product_id"));
    return m;
}

std::shared_ptr<RightModel> RightModel::fromJson(const QJsonObject& o)
{
    auto m = std::make_shared<RightModel>();
    m->ID = string(o, QStringLiteral("id"));
    m->name = string(o, QStringLiteral("name"));
    m->image = string(o, QStringLiteral("image"));
    m->countFocus = string(o, QStringLiteral("countFocus"));
    m->countNews = string(o, QStringLiteral("countNews"));
    // Here countQuestion is read as a number, while the other records keep it as text.
    m->countQuestion = pf::json::integer(o, QStringLiteral("countQuestion"));
    m->followed = boolean(o, QStringLiteral("followed"));
    return m;
}

std::shared_ptr<LeftModel> LeftModel::fromJson(const QJsonObject& o)
{
    auto m = std::make_shared<LeftModel>();
    m->name = string(o, QStringLiteral("name"));
    // Each category's topics follow the same skipping rule, so a category whose "items" is missing
    // or empty has no topics.
    m->items = objectsOf<RightModel>(pf::json::array(o, QStringLiteral("items")));
    return m;
}

std::vector<std::shared_ptr<LeftModel>> LeftModel::listFromJson(const QJsonArray& a) { return objectsOf<LeftModel>(a); }

std::shared_ptr<MineTopicModel> MineTopicModel::fromJson(const QJsonObject& o)
{
    auto m = std::make_shared<MineTopicModel>();
    m->ncrid = string(o, QStringLiteral("ncrid"));
    m->name = string(o, QStringLiteral("name"));
    m->image = string(o, QStringLiteral("image"));
    m->nclid = string(o, QStringLiteral("nclid"));
    m->isFocus = boolean(o, QStringLiteral("isFocus"));
    m->countFocus = string(o, QStringLiteral("countFocus"));
    m->countNews = string(o, QStringLiteral("countNews"));
    m->countQuestion = string(o, QStringLiteral("countQuestion"));
    return m;
}

std::vector<std::shared_ptr<MineTopicModel>> MineTopicModel::listFromJson(const QJsonArray& a)
{
    return objectsOf<MineTopicModel>(a);
}
