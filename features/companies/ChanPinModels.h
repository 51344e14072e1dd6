#pragma once
// A company's product group and one of its products, as the product groups and a
// group's product list show them.

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <memory>
#include <vector>

// One product ("id" is `ID`, other keys equal the names).
class QiYeChanPinListModel {
public:
    QString title;     // name under the picture
    QString image;     // picture address
    QString imageraw;  // full-size picture address
    QString ID;
    QString detail;     // description of the picture page
    bool past = false;  // has a product home page; else a tap shows the picture page

    static std::shared_ptr<QiYeChanPinListModel> fromJson(const QJsonObject& o);
    static std::vector<std::shared_ptr<QiYeChanPinListModel>> listFromJson(const QJsonArray& a);
};
using QiYeChanPinListModelPtr = std::shared_ptr<QiYeChanPinListModel>;

// One product group with its first products.
class QiYeChanPinModel {
public:
    QString gid;
    QString name;
    QString num;    // number of products in the group
    QString ctime;  // not shown
    std::vector<QiYeChanPinListModelPtr> list;

    // Height of the group's grid for a screen `screenWidth` wide: three items a row,
    // each (W − 40) / 3 × 0.8 high, 10 around and between rows; 0 without products.
    double cellHeight(double screenWidth) const;

    static std::shared_ptr<QiYeChanPinModel> fromJson(const QJsonObject& o);
    static std::vector<std::shared_ptr<QiYeChanPinModel>> listFromJson(const QJsonArray& a);
};
using QiYeChanPinModelPtr = std::shared_ptr<QiYeChanPinModel>;
