/*
 * Reads every field with pf::json::string under a key equal to its name. The list parsers skip
 * entries that are not objects and keep the order of the rest, so an empty array, or one with no
 * objects, gives an empty vector. Each model is a new shared object.
 */
#include "features/companies/ProductClassModels.h"

#include "platform/foundation/Json.h"

std::shared_ptr<ProductClassModel> ProductClassModel::fromJson(const QJsonObject& o)
{
    using pf::json::string;
    auto m = std::make_shared<ProductClassModel>();
    m->pfid = string(o, QStringLiteral("pfid"));
    m->pfname = string(o, QStringLiteral("pfname"));
    m->pfimage = string(o, QStringLiteral("pfimage"));
    // Kept as text, as the model declares it.
    m->imageCount = string(o, QStringLiteral("imageCount"));
    return m;
}

std::vector<ProductClassModelPtr> ProductClassModel::listFromJson(const QJsonArray& a)
{
    std::vector<ProductClassModelPtr> out;
    // Non-object entries are skipped, not turned into empty models.
    for (const QJsonValue& v : a)
        if (v.isObject())
            out.push_back(fromJson(v.toObject()));
    return out;
}

std::shared_ptr<ProductKindModel> ProductKindModel::fromJson(const QJsonObject& o)
{
    auto m = std::make_shared<ProductKindModel>();
    m->bid = pf::json::string(o, QStringLiteral("bid"));
    m->bname = pf::json::string(o, QStringLiteral("bname"));
    return m;
}

std::vector<ProductKindModelPtr> ProductKindModel::listFromJson(const QJsonArray& a)
{
    std::vector<ProductKindModelPtr> out;
    for (const QJsonValue& v : a)
        if (v.isObject())
            out.push_back(fromJson(v.toObject()));
    return out;
}
