/*
 * Builds the diagnosis row on PictureRowCell: it adds a wrapping, centred, orange similarity label
 * and places it in the trailing strip, while the base cell shows the picture, name and
 * description.
 */
#include "features/tools/ZhenDuanCell.h"

#include "platform/ui/Label.h"

ZhenDuanCell::ZhenDuanCell(ui::TableViewCellStyle style, const QString& reuseIdentifier)
    : PictureRowCell(style, reuseIdentifier), similarityLabel_(new ui::Label)
{
    similarityLabel_->setNumberOfLines(0);
    similarityLabel_->setTextAlignment(ui::TextAlignment::Center);
    similarityLabel_->setFont(ui::Font::systemFont(14));
    similarityLabel_->setTextColor(ui::Color::orangeColor());
    contentView()->addSubview(similarityLabel_);
}

void ZhenDuanCell::setZhenDuanM(ZhenDuanModelPtr result)
{
    zhenDuanM_ = std::move(result);
    if (!zhenDuanM_)
        return;
    // A Similarity of 85 reads "相似度85%".
    similarityLabel_->setText(QStringLiteral("相似度%1%").arg(zhenDuanM_->Similarity));
    show(zhenDuanM_->image, QStringLiteral("placehoderImage"), zhenDuanM_->name, zhenDuanM_->detail);
}

void ZhenDuanCell::layoutSubviews()
{
    PictureRowCell::layoutSubviews();
    const ui::Rect b = contentView()->bounds();
    // With trailingWidth() 70 and a 375-wide content view, the label spans x 305 to 375 at full
    // height.
    similarityLabel_->setFrame(ui::Rect(b.width - trailingWidth(), 0, trailingWidth(), b.height));
}
