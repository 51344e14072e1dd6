#pragma once
// One pest: of a crop's pest grid, and a row of the collected pests.

#include "platform/foundation/Json.h"

#include <QJsonObject>
#include <QString>

#include <memory>

class ChonHaiModel {
public:
    QString name;
    QString image;  // picture address
    QString ID;     // a decimal number in text

    void setKeyValues(const QJsonObject& o)
    {
        name = pf::json::string(o, "name");
        image = pf::json::string(o, "image");
        ID = pf::json::string(o, "id");
    }
};

using ChonHaiModelPtr = std::shared_ptr<ChonHaiModel>;
