/*
 * Parses product groups and their products from JSON, and sizes a group's product grid. Both list
 * parsers skip any array entry that is not an object, so the result can be shorter than the input
 * array.
 */
#include "features/companies/ChanPinModels.h"

#include "platform/foundation/Json.h"

#include <cmath>

std::shared_ptr<QiYeChanPinListModel> QiYeChanPinListModel::fromJson(const QJsonObject& o)
{
    using pf::json::string;
    auto m = std::make_shared<QiYeChanPinListModel>();
    m->title = string(o, QStringLiteral("title"));
    m->image = string(o, QStringLiteral("image"));
    m->imageraw = string(o, QStringLiteral("imageraw"));
    m->ID = string(o, QStringLiteral("id"));
    m->detail = string(o, QStringLiteral("detail"));
    m->past = pf::json::boolean(o, QStringLiteral("past"));
    return m;
}

std::vector<QiYeChanPinListModelPtr> QiYeChanPinListModel::listFromJson(const QJsonArray& a)
{
    std::vector<QiYeChanPinListModelPtr> out;
    for (const QJsonValue& v : a)
        if (v.isObject())
            out.push_back(fromJson(v.toObject()));
    return out;
}

double QiYeChanPinModel::cellHeight(double screenWidth) const
{
    // For 4 products on a 375-wide screen: rows = ceil(4/3) = 2, and height = 2 × 335/3 × 0.8 +
    // (2×2+2) × 5 ≈ 178.7 + 30 = 208.7.
    const double rows = std::ceil(double(list.size()) / 3);
    // With an empty list the grid takes no height, so the row is just the strip.
    if (rows == 0)
        return 0;
    return rows * (screenWidth - 40) / 3 * 0.8 + (2 * rows + 2) * 5;
}

std::shared_ptr<QiYeChanPinModel> QiYeChanPinModel::fromJson(const QJsonObject& o)
{
    using pf::json::string;
    auto m = std::make_shared<QiYeChanPinModel>();
    m->gid = string(o, QStringLiteral("gid"));
    m->name = string(o, QStringLiteral("name"));
    m->num = string(o, QStringLiteral("num"));
    m->ctime = string(o, QStringLiteral("ctime"));
    // A missing or non-array "list" becomes an empty array, so the group gets no products.
    m->list = QiYeChanPinListModel::listFromJson(o.value(QStringLiteral("list")).toArray());
    return m;
}

std::vector<QiYeChanPinModelPtr> QiYeChanPinModel::listFromJson(const QJsonArray& a)
{
    std::vector<QiYeChanPinModelPtr> out;
    for (const QJsonValue& v : a)
        if (v.isObject())
            out.push_back(fromJson(v.toObject()));
    return out;
}
