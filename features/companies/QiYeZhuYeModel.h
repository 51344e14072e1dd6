#pragma once
// A company's record as the company page shows it (the reply's "aa"); keys equal the
// property names.

#include <QJsonObject>
#include <QString>

#include <memory>

class QiYeZhuYeModel {
public:
    QString name;      // header, chat, share title and text
    QString level;     // after the "V" mark
    QString location;  // address of the header
    QString image;     // picture address of the round icon
    QString role;      // first line of the header
    QString fans;      // "粉丝 %@"
    QString points;    // "积分 %@"
    QString intro;     // kept, not shown
    QString tel;       // the phone button's number
    bool isfocus = false;

    static std::shared_ptr<QiYeZhuYeModel> fromJson(const QJsonObject& o);
};

using QiYeZhuYeModelPtr = std::shared_ptr<QiYeZhuYeModel>;
