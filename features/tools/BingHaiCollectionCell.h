/*
 * Holds one collected disease read from a JSON object and shows it in an inherited picture row.
 * setKeyValues copies four text fields by key; the cell keeps the shared model and passes its
 * picture address, name and description to show, with a placeholder until the picture loads.
 */
#pragma once
// A collected disease: its picture, its name and two lines of description.

#include "features/tools/PictureRowCell.h"
#include "platform/foundation/Json.h"

#include <QJsonObject>

#include <memory>

class BingHaiCollectionModel {
public:
    QString ID;
    QString name;
    QString detail;
    QString image;  // picture address

    void setKeyValues(const QJsonObject& o)
    {
        ID = pf::json::string(o, "id");
        name = pf::json::string(o, "name");
        detail = pf::json::string(o, "detail");
        image = pf::json::string(o, "image");
    }
};

using BingHaiCollectionModelPtr = std::shared_ptr<BingHaiCollectionModel>;

class BingHaiCollectionCell : public PictureRowCell {
public:
    using PictureRowCell::PictureRowCell;

    const BingHaiCollectionModelPtr& bingHaiCollectionM() const { return model_; }
    // A null model is stored, but show is not called, so the row keeps its earlier content.
    void setBingHaiCollectionM(BingHaiCollectionModelPtr model)
    {
        model_ = std::move(model);
        if (model_)
            show(model_->image, QStringLiteral("placeholderImage"), model_->name, model_->detail);
    }

private:
    BingHaiCollectionModelPtr model_;
};
