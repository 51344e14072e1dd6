/*
 * Builds a company record from one JSON object, one key per field.
 */
#include "features/companies/QiYeZhuYeModel.h"

#include "platform/foundation/Json.h"

std::shared_ptr<QiYeZhuYeModel> QiYeZhuYeModel::fromJson(const QJsonObject& o)
{
    using pf::json::string;
    auto m = std::make_shared<QiYeZhuYeModel>();
    m->name = string(o, QStringLiteral("name"));
    m->level = string(o, QStringLiteral("level"));
    m->location = string(o, QStringLiteral("location"));
    m->image = string(o, QStringLiteral("image"));
    m->role = string(o, QStringLiteral("role"));
    m->fans = string(o, QStringLiteral("fans"));
    m->points = string(o, QStringLiteral("points"));
    m->intro = string(o, QStringLiteral("intro"));
    m->tel = string(o, QStringLiteral("tel"));
    // `isfocus` is the only non-string field. The controller flips it in place after a successful
    // follow request, so it must be filled here from the reply.
    m->isfocus = pf::json::boolean(o, QStringLiteral("isfocus"));
    return m;
}
