#pragma once
// One disease a diagnosis found, with how well it matches the ticked symptoms.

#include "platform/foundation/Json.h"

#include <QJsonObject>
#include <QString>

#include <memory>

class ZhenDuanModel {
public:
    QString name;
    QString image;  // picture address
    long long ID = 0;
    long long Similarity = 0;  // percent
    QString detail;

    void setKeyValues(const QJsonObject& o)
    {
        name = pf::json::string(o, "name");
        image = pf::json::string(o, "image");
        ID = pf::json::integer(o, "id");
        Similarity = pf::json::integer(o, "Similarity");
        detail = pf::json::string(o, "detail");
    }
};

using ZhenDuanModelPtr = std::shared_ptr<ZhenDuanModel>;
