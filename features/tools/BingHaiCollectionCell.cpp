/*
 * Builds a table row with a cropped picture, a bold name and a gray two-line description, fills
 * them from a collected-disease model and places them at fixed offsets. The constructor adds the
 * three views once, the setter only changes their content, and layoutSubviews sets the frames on
 * every layout pass, so the setter may run before or after the row is laid out.
 */
#include "features/tools/BingHaiCollectionCell.h"

#include "common/Extensions.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

BingHaiCollectionCell::BingHaiCollectionCell(ui::TableViewCellStyle style, const QString& reuseIdentifier)
    : ui::TableViewCell(style, reuseIdentifier),
      imageView_(new ui::ImageView),
      nameLabel_(new ui::Label),
      detailLab_(new ui::Label)
{
    // Aspect fill with clipping crops the picture to its 60 by 60 square instead of letting it
    // spill into the text column.
    imageView_->setContentMode(ui::ContentMode::ScaleAspectFill);
    imageView_->setClipsToBounds(true);
    nameLabel_->setFont(ui::Font::boldSystemFont(16));
    detailLab_->setNumberOfLines(2);
    detailLab_->setFont(ui::Font::systemFont(13));
    detailLab_->setTextColor(ui::Color::grayColor());
    for (ui::View* v : std::initializer_list<ui::View*>{imageView_, nameLabel_, detailLab_})
        contentView()->addSubview(v);
}

void BingHaiCollectionCell::setBingHaiCollectionM(BingHaiCollectionModelPtr model)
{
    model_ = std::move(model);
    // A null model is stored, but the labels and picture keep whatever the reused row showed
    // before.
    if (!model_)
        return;
    nameLabel_->setText(model_->name);
    detailLab_->setText(model_->detail);
    imageView_->setImageWithURL(PictureAddress::url(model_->image),
                                ui::Image::named(QStringLiteral("placeholderImage")));
}

void BingHaiCollectionCell::layoutSubviews()
{
    ui::TableViewCell::layoutSubviews();
    const ui::Rect b = contentView()->bounds();
    imageView_->setFrame(ui::Rect(10, 10, 60, 60));
    // Text starts at x 80 and leaves 10 on the right, so a 320 wide content view gives labels 230
    // wide; the clamp keeps the width at zero when the view is narrower than 90.
    nameLabel_->setFrame(ui::Rect(80, 10, std::max(0.0, b.width - 90), 20));
    // Starting at 34 with height 36 holds two 13-point lines and ends at 70, level with the
    // picture's bottom edge.
    detailLab_->setFrame(ui::Rect(80, 34, std::max(0.0, b.width - 90), 36));
}
