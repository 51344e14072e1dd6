#pragma once
// The avatar row of the personal data screen: "头像" on the left, the round picture on
// the right.

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"

class GeRenDataCell : public ui::TableViewCell {
public:
    explicit GeRenDataCell(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default,
                           const QString& reuseIdentifier = {});
    ui::Label* nameLabel() const { return nameLabel_; }
    ui::ImageView* iconImage() const { return iconImage_; }
    const QString& imageUrl() const { return imageUrl_; }
    void setImageUrl(const QString& url);
    void layoutSubviews() override;

private:
    ui::Label* nameLabel_;
    ui::ImageView* iconImage_;
    QString imageUrl_;
};
