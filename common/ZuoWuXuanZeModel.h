#pragma once
// One crop of the crop chooser: filled from the crop list reply by key.

#include "platform/foundation/Json.h"

#include <QJsonObject>
#include <QString>

class ZuoWuXuanZeModel {
public:
    QString cropid;
    QString zid;
    QString cropname;
    QString cropimage;  // picture address

    static ZuoWuXuanZeModel fromJson(const QJsonObject& o)
    {
        using pf::json::string;
        return ZuoWuXuanZeModel{string(o, "cropid"), string(o, "zid"), string(o, "cropname"), string(o, "cropimage")};
    }
};
