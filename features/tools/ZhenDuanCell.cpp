#include "features/tools/ZhenDuanCell.h"

#include "common/Extensions.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

ZhenDuanCell::ZhenDuanCell(ui::TableViewCellStyle style, const QString& reuseIdentifier)
    : ui::TableViewCell(style, reuseIdentifier),
      similarityLabel_(new ui::Label),
      imageView_(new ui::ImageView),
      nameLabel_(new ui::Label),
      detailLab_(new ui::Label)
{
    similarityLabel_->setNumberOfLines(0);
    similarityLabel_->setTextAlignment(ui::TextAlignment::Center);
    similarityLabel_->setFont(ui::Font::systemFont(14));
    similarityLabel_->setTextColor(ui::Color::orangeColor());
    imageView_->setContentMode(ui::ContentMode::ScaleAspectFill);
    imageView_->setClipsToBounds(true);
    nameLabel_->setFont(ui::Font::boldSystemFont(16));
    detailLab_->setNumberOfLines(2);
    detailLab_->setFont(ui::Font::systemFont(13));
    detailLab_->setTextColor(ui::Color::grayColor());
    for (ui::View* v : {static_cast<ui::View*>(imageView_), static_cast<ui::View*>(nameLabel_),
                        static_cast<ui::View*>(detailLab_), static_cast<ui::View*>(similarityLabel_)})
        contentView()->addSubview(v);
    setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
}

void ZhenDuanCell::setZhenDuanM(ZhenDuanModelPtr result)
{
    zhenDuanM_ = std::move(result);
    if (!zhenDuanM_)
        return;
    similarityLabel_->setText(QStringLiteral("相似度%1%").arg(zhenDuanM_->Similarity));
    nameLabel_->setText(zhenDuanM_->name);
    detailLab_->setText(zhenDuanM_->detail);
    imageView_->setImageWithURL(PictureAddress::url(zhenDuanM_->image),
                                ui::Image::named(QStringLiteral("placehoderImage")));
}

void ZhenDuanCell::layoutSubviews()
{
    ui::TableViewCell::layoutSubviews();
    const ui::Rect b = contentView()->bounds();
    const double similarityW = 70;
    imageView_->setFrame(ui::Rect(10, 10, 60, 60));
    const double textX = 80;
    const double textW = std::max(0.0, b.width - textX - similarityW - 5);
    nameLabel_->setFrame(ui::Rect(textX, 10, textW, 20));
    detailLab_->setFrame(ui::Rect(textX, 34, textW, 36));
    similarityLabel_->setFrame(ui::Rect(b.width - similarityW, 0, similarityW, b.height));
}
