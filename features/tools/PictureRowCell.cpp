/*
 * Lays out a disease-list row from fixed frames. The picture is a 60-point square at (10,10), and
 * the name and the two-line description sit to its right from x = 80. Subclasses reserve room on
 * the right through trailingWidth.
 */
#include "features/tools/PictureRowCell.h"

#include "common/Extensions.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

#include <algorithm>

PictureRowCell::PictureRowCell(ui::TableViewCellStyle style, const QString& reuseIdentifier)
    : ui::TableViewCell(style, reuseIdentifier),
      imageView_(new ui::ImageView),
      nameLabel_(new ui::Label),
      detailLab_(new ui::Label)
{
    imageView_->setContentMode(ui::ContentMode::ScaleAspectFill);
    // Aspect fill can draw past the 60-point square, so the picture is clipped to it.
    imageView_->setClipsToBounds(true);
    nameLabel_->setFont(ui::Font::boldSystemFont(16));
    detailLab_->setNumberOfLines(2);
    detailLab_->setFont(ui::Font::systemFont(13));
    detailLab_->setTextColor(ui::Color::grayColor());
    for (ui::View* v : std::initializer_list<ui::View*>{imageView_, nameLabel_, detailLab_})
        contentView()->addSubview(v);
    setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
}

void PictureRowCell::show(const QString& image, const QString& placeholder, const QString& name, const QString& detail)
{
    nameLabel_->setText(name);
    detailLab_->setText(detail);
    // The image address is made into a URL, and the named placeholder shows until the picture
    // arrives.
    imageView_->setImageWithURL(PictureAddress::url(image), ui::Image::named(placeholder));
}

void PictureRowCell::layoutSubviews()
{
    ui::TableViewCell::layoutSubviews();
    const ui::Rect b = contentView()->bounds();
    imageView_->setFrame(ui::Rect(10, 10, 60, 60));
    // With a 320-point content width and trailingWidth 40, the texts get 320 − 80 − 40 − 5 = 195
    // points. The clamp stops a narrow row from giving a negative width.
    const double textW = std::max(0.0, b.width - 80 - trailingWidth() - 5);
    nameLabel_->setFrame(ui::Rect(80, 10, textW, 20));
    detailLab_->setFrame(ui::Rect(80, 34, textW, 36));
}
