#pragma once
// A product's header record (the reply's "product"); keys equal the property names.

#include <QJsonObject>
#include <QString>

#include <memory>

class ChanPinInfoModel {
public:
    QString product_headimg;         // the header's picture
    QString product_titlebar_title;  // name: header title, share title and text
    QString procuct_level;           // not shown
    QString product_role;            // beside the icon
    QString product_fans;            // "粉丝 %@"
    QString tid;
    QString uid;
    QString uname;
    bool isFocus = false;  // the signed-in user follows the product

    static std::shared_ptr<ChanPinInfoModel> fromJson(const QJsonObject& o);
};

using ChanPinInfoModelPtr = std::shared_ptr<ChanPinInfoModel>;
