#pragma once
// One crop of the crop chooser: filled from the crop list reply by key.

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
        auto text = [&o](const char* key) {
            const QJsonValue v = o.value(QLatin1String(key));
            return v.isString() ? v.toString() : (v.isDouble() ? v.toVariant().toString() : QString());
        };
        return ZuoWuXuanZeModel{text("cropid"), text("zid"), text("cropname"), text("cropimage")};
    }
};
