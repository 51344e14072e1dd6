/*
 * Builds a picture view and a name label once in the cell's content view. setChonHaiM fills them
 * from a pest, and layoutSubviews gives the picture everything above a fixed name strip at the
 * bottom.
 */
#include "features/tools/ChonHaiCollectionCell.h"

#include "common/Extensions.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

ChonHaiCollectionCell::ChonHaiCollectionCell(const QString& reuseIdentifier, QWidget* parent)
    : ui::CollectionViewCell(reuseIdentifier, parent), bgImageView_(new ui::ImageView), nameLabel_(new ui::Label)
{
    bgImageView_->setContentMode(ui::ContentMode::ScaleAspectFill);
    bgImageView_->setClipsToBounds(true);
    nameLabel_->setFont(ui::Font::systemFont(14));
    nameLabel_->setTextAlignment(ui::TextAlignment::Center);
    contentView()->addSubview(bgImageView_);
    contentView()->addSubview(nameLabel_);
}

void ChonHaiCollectionCell::setChonHaiM(ChonHaiModelPtr pest)
{
    chonHaiM_ = std::move(pest);
    // A null pest gives an empty name and an empty picture address. The placeholder image is
    // passed either way.
    nameLabel_->setText(chonHaiM_ ? chonHaiM_->name : QString());
    bgImageView_->setImageWithURL(PictureAddress::url(chonHaiM_ ? chonHaiM_->image : QString()),
                                  ui::Image::named(QStringLiteral("placehoderImage")));
}

void ChonHaiCollectionCell::layoutSubviews()
{
    ui::CollectionViewCell::layoutSubviews();
    const ui::Rect b = contentView()->bounds();
    // A 100×120 cell gets a 100×100 picture and a 20-point name strip below it.
    bgImageView_->setFrame(ui::Rect(0, 0, b.width, b.height - kNameHeight));
    nameLabel_->setFrame(ui::Rect(0, b.height - kNameHeight, b.width, kNameHeight));
}
