#pragma once
// A collected disease, 80 points high: its picture, its name and two lines of description.

#include "platform/foundation/Json.h"
#include "platform/ui/TableView.h"

#include <QJsonObject>

#include <memory>

namespace ui {
class ImageView;
class Label;
}  // namespace ui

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

class BingHaiCollectionCell : public ui::TableViewCell {
public:
    explicit BingHaiCollectionCell(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default,
                                   const QString& reuseIdentifier = {});

    const BingHaiCollectionModelPtr& bingHaiCollectionM() const { return model_; }
    void setBingHaiCollectionM(BingHaiCollectionModelPtr model);
    ui::ImageView* ZDImageView() const { return imageView_; }
    ui::Label* nameLabel() const { return nameLabel_; }
    ui::Label* detailLab() const { return detailLab_; }

    void layoutSubviews() override;

private:
    BingHaiCollectionModelPtr model_;
    ui::ImageView* imageView_;
    ui::Label* nameLabel_;
    ui::Label* detailLab_;
};
