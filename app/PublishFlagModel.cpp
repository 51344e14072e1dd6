/*
 * Builds PublishFlagModel objects from JSON, keeping tid, tname and timage as text.
 */
#include "app/PublishFlagModel.h"

#include <QJsonValue>
#include <QVariant>

namespace {

// Numbers and booleans become their text, e.g. 12 gives "12" and true gives "true". A missing key,
// null, array or object gives empty text.
QString text(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isString())
        return v.toString();
    if (v.isDouble() || v.isBool())
        return v.toVariant().toString();
    return QString();
}

} // namespace

std::shared_ptr<PublishFlagModel> PublishFlagModel::fromJson(const QJsonObject& o)
{
    auto m = std::make_shared<PublishFlagModel>();
    m->tid = text(o, "tid");
    m->tname = text(o, "tname");
    m->timage = text(o, "timage");
    return m;
}

std::vector<std::shared_ptr<PublishFlagModel>> PublishFlagModel::listFromJson(const QJsonArray& a)
{
    std::vector<std::shared_ptr<PublishFlagModel>> out;
    // Elements that are not objects are skipped, so the result can be shorter than the array.
    for (const QJsonValue& v : a)
        if (v.isObject())
            out.push_back(fromJson(v.toObject()));
    return out;
}
