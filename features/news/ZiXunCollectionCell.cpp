#include "features/news/ZiXunCollectionCell.h"

#include "common/Extensions.h"

#include <algorithm>

namespace {
constexpr double kMargin = 10;
constexpr double kImageW = 110;
constexpr double kImageH = 80;
constexpr double kSmallH = 16;

ui::Label* label(ui::View* parent, double size, const ui::Color& color)
{
    auto* l = new ui::Label(parent);
    l->setFont(ui::Font::systemFont(size));
    l->setTextColor(color);
    return l;
}
}  // namespace

ZiXunCollectionCell::ZiXunCollectionCell(const QString& reuseIdentifier, QWidget* parent)
    : ui::TableViewCell(ui::TableViewCellStyle::Default, reuseIdentifier, parent)
{
    imageV_ = new ui::ImageView(contentView());
    imageV_->setContentMode(ui::ContentMode::ScaleAspectFill);
    imageV_->setClipsToBounds(true);
    titleLab_ = label(contentView(), 16, ui::Color::rgb(51, 51, 51));
    titleLab_->setNumberOfLines(2);
    fromLab_ = label(contentView(), 12, ui::Color::rgb(153, 153, 153));
    timeLab_ = label(contentView(), 12, ui::Color::rgb(153, 153, 153));
    timeLab_->setTextAlignment(ui::TextAlignment::Right);
}

void ZiXunCollectionCell::layoutSubviews()
{
    ui::TableViewCell::layoutSubviews();
    const double w = contentView()->width();
    imageV_->setFrame(ui::Rect(kMargin, kMargin, kImageW, kImageH));
    const double textX = kMargin * 2 + kImageW;
    const double textW = std::max(0.0, w - textX - kMargin);
    titleLab_->setFrame(ui::Rect(textX, kMargin, textW, 44));
    const double bottomY = kMargin + kImageH - kSmallH;
    timeLab_->setFrame(ui::Rect(textX + textW - 80, bottomY, 80, kSmallH));
    fromLab_->setFrame(ui::Rect(textX, bottomY, std::max(0.0, textW - 84), kSmallH));
}

void ZiXunCollectionCell::setZiXunCollectionM(ZiXunCollectionModelPtr model)
{
    model_ = std::move(model);
    const ZiXunCollectionModel empty;
    const ZiXunCollectionModel& m = model_ ? *model_ : empty;
    titleLab_->setText(m.title);
    fromLab_->setText(m.from);
    timeLab_->setText(m.created());
    imageV_->setImageWithURL(PictureAddress::url(m.image), ui::Image::named(QStringLiteral("placeholderImage")));
}
