/*
 * Reads the filter groups and options from JSON, writes an option back as JSON, and gives each
 * group's row height.
 */
#include "features/tools/ShaiXuanModels.h"

using pf::json::string;

void ShaiXuanListModel::setKeyValues(const QJsonObject& o)
{
    sid = string(o, "sid");
    sname = string(o, "sname");
    ssname = string(o, "ssname");
    scid = string(o, "scid");
    scname = string(o, "scname");
}

QJsonObject ShaiXuanListModel::keyValues() const
{
    QJsonObject o;
    const std::pair<const char*, const QString*> fields[] = {
        {"sid", &sid}, {"sname", &sname}, {"ssname", &ssname}, {"scid", &scid}, {"scname", &scname}};
    for (const auto& [key, value] : fields)
        if (!value->isEmpty())
            o.insert(QLatin1String(key), *value);
    return o;
}

void ShaiXuanModel::setKeyValues(const QJsonObject& o)
{
    sid = string(o, "sid");
    sname = string(o, "sname");
    ssname = string(o, "ssname");
    list = pf::json::modelsFromArray<ShaiXuanListModel>(pf::json::array(o, "list"));
    // Reading new options clears the cached height.
    cellHeight_ = 0;
}

double ShaiXuanModel::heightFor(int options)
{
    // Three buttons per row. Four options need (4+2)/3 = 2 rows: 2·44 + 3·5 = 103. Zero to three
    // options give 54.
    const int rows = options < 4 ? 1 : (options + 2) / 3;
    return rows * 44 + (rows + 1) * 5;
}

double ShaiXuanModel::cellHeight()
{
    if (cellHeight_ == 0)
        cellHeight_ = heightFor(int(list.size()));
    return cellHeight_;
}
