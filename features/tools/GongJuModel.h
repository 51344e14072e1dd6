#pragma once
// One crop kind of the crop chooser, and the crops of its latest crop list reply.

#include "common/ZuoWuXuanZeModel.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <memory>
#include <vector>

using ZuoWuXuanZeModelPtr = std::shared_ptr<ZuoWuXuanZeModel>;

class GongJuModel {
public:
    QString cropkindsid;    // fills the crop list address
    QString cropkindsname;  // shown in the kind column

    std::vector<ZuoWuXuanZeModelPtr>& rightArr() { return rightArr_; }

    void setKeyValues(const QJsonObject& o)
    {
        cropkindsid = pf::json::string(o, "cropkindsid");
        cropkindsname = pf::json::string(o, "cropkindsname");
    }

    // The crops of a crop list reply's array; what is not an object is skipped.
    static std::vector<ZuoWuXuanZeModelPtr> cropsFromArray(const QJsonArray& a)
    {
        std::vector<ZuoWuXuanZeModelPtr> out;
        for (const QJsonValue& v : a)
            if (v.isObject())
                out.push_back(std::make_shared<ZuoWuXuanZeModel>(ZuoWuXuanZeModel::fromJson(v.toObject())));
        return out;
    }

private:
    std::vector<ZuoWuXuanZeModelPtr> rightArr_;
};

using GongJuModelPtr = std::shared_ptr<GongJuModel>;
