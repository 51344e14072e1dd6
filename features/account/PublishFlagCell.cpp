/*
 * A tag grid cell with a round picture, a centred name below it and a 22-point chosen mark in the
 * top-right corner. layoutSubviews places all three from the cell's width. setPublishM fills the
 * picture and name from the model, and setChecked swaps the mark's image and records the state.
 */
#include "features/account/PublishFlagCell.h"

#include <QUrl>

PublishFlagCell::PublishFlagCell(const QString& reuseIdentifier, QWidget* parent)
    : ui::CollectionViewCell(reuseIdentifier, parent)
{
    iconImage_ = new ui::ImageView();
    iconImage_->setContentMode(ui::ContentMode::ScaleAspectFill);
    contentView()->addSubview(iconImage_);
    nameLabel_ = new ui::Label();
    nameLabel_->setFont(ui::Font::systemFont(13));
    nameLabel_->setTextColor(ui::Color::darkGrayColor());
    nameLabel_->setTextAlignment(ui::TextAlignment::Center);
    contentView()->addSubview(nameLabel_);
    flagImage_ = new ui::ImageView();
    contentView()->addSubview(flagImage_);
    // setChecked also sets the mark's image, so a new cell shows the unchecked image rather than
    // an empty view.
    setChecked(false);
}

void PublishFlagCell::layoutSubviews()
{
    ui::CollectionViewCell::layoutSubviews();
    const double w = width();
    // The picture is a w-by-w square on top and the label takes the remaining height. For example,
    // a 70x95 cell gives a 70x70 picture and a 25-high label.
    iconImage_->setFrame(ui::Rect(0, 0, w, w));
    // A radius of half the side makes the square picture a circle.
    iconImage_->setCornerRadius(w / 2);
    nameLabel_->setFrame(ui::Rect(0, w, w, height() - w));
    flagImage_->setFrame(ui::Rect(w - 22, 0, 22, 22));
}

void PublishFlagCell::setPublishM(PublishFlagModelPtr model)
{
    publishM_ = std::move(model);
    // A null model leaves the previous picture and name on screen.
    if (!publishM_)
        return;
    // Addresses may hold Chinese text: QUrl escapes it as UTF-8.
    iconImage_->setImageWithURL(QUrl(publishM_->timage), ui::Image::named(QStringLiteral("placehoderImage")));
    nameLabel_->setText(publishM_->tname);
    // This radius uses the width at the time of the call; layoutSubviews sets it again from the
    // laid-out width.
    iconImage_->setCornerRadius(width() / 2);
    iconImage_->setClipsToBounds(true);
}

void PublishFlagCell::setChecked(bool checked)
{
    flagImage_->setImage(ui::Image::named(checked ? QStringLiteral("new_feature_share_true")
                                                  : QStringLiteral("new_feature_share_false")));
    isChecked_ = checked;
}
