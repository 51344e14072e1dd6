/*
 * A table cell with a 17-point name label, a round picture loaded from an address, and a
 * disclosure indicator. setImageUrl also sets the label to "头像" on every call.
 */
#include "features/mine/GeRenDataCell.h"

#include "common/Extensions.h"

GeRenDataCell::GeRenDataCell(ui::TableViewCellStyle style, const QString& reuseIdentifier)
    : ui::TableViewCell(style, reuseIdentifier)
{
    nameLabel_ = new ui::Label(this);
    nameLabel_->setFont(ui::Font::systemFont(17));
    iconImage_ = new ui::ImageView(this);
    iconImage_->setClipsToBounds(true);
    setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
}

void GeRenDataCell::setImageUrl(const QString& url)
{
    imageUrl_ = url;
    nameLabel_->setText(QStringLiteral("头像"));
    iconImage_->setImageWithURL(PictureAddress::url(url), ui::Image::named(QStringLiteral("placehoderImage")));
}

void GeRenDataCell::layoutSubviews()
{
    ui::TableViewCell::layoutSubviews();
    nameLabel_->setFrame(ui::Rect(15, 0, 100, height()));
    const double side = 60;
    // The picture is a 60-point square, 40 points from the right edge and centred vertically. In a
    // cell 375 wide its x is 375 - 40 - 60 = 275. Radius 30 with clipping makes it round.
    iconImage_->setFrame(ui::Rect(width() - 40 - side, (height() - side) / 2, side, side));
    iconImage_->setCornerRadius(side / 2);
}
