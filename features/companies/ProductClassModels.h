#pragma once
// A merchant's product class (a group of the merchant's products) and a product kind,
// as "gpListjk" lists them; keys equal the names.

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <memory>
#include <vector>

class ProductClassModel {
public:
    QString pfid;  // the class's id: the group id of its product list
    QString pfname;
    QString pfimage;
    QString imageCount;  // number of pictures, as text

    static std::shared_ptr<ProductClassModel> fromJson(const QJsonObject& o);
    static std::vector<std::shared_ptr<ProductClassModel>> listFromJson(const QJsonArray& a);
};
using ProductClassModelPtr = std::shared_ptr<ProductClassModel>;

class ProductKindModel {
public:
    QString bid;
    QString bname;

    static std::shared_ptr<ProductKindModel> fromJson(const QJsonObject& o);
    static std::vector<std::shared_ptr<ProductKindModel>> listFromJson(const QJsonArray& a);
};
using ProductKindModelPtr = std::shared_ptr<ProductKindModel>;
