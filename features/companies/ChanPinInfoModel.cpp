/*
 * Builds a fresh shared header model from the reply's product object: every text field is read
 * with pf::json::string under the key of the same name, and isFocus is read with
 * pf::json::boolean.
 */
#include "features/companies/ChanPinInfoModel.h"

#include "platform/foundation/Json.h"

std::shared_ptr<ChanPinInfoModel> ChanPinInfoModel::fromJson(const QJsonObject& o)
{
    using pf::json::string;
    auto m = std::make_shared<ChanPinInfoModel>();
    m->product_headimg = string(o, QStringLiteral("product_headimg"));
    m->product_titlebar_title = string(o, QStringLiteral("product_titlebar_title"));
    m->procuct_level = string(o, QStringLiteral("procuct_level"));
    m->product_role = string(o, QStringLiteral("product_role"));
    m->product_fans = string(o, QStringLiteral("product_fans"));
    m->tid = string(o, QStringLiteral("tid"));
    m->uid = string(o, QStringLiteral("uid"));
    m->uname = string(o, QStringLiteral("uname"));
    m->isFocus = pf::json::boolean(o, QStringLiteral("isFocus"));
    return m;
}
