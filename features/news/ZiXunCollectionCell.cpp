/*
 * Builds and lays out one article row: picture on the left, a two-line title above, and the source
 * and time along the bottom on the right. The constructor makes the four views once inside the
 * content view, layoutSubviews places them with fixed constants from the content width, and
 * setZiXunCollectionM only fills them.
 */
#include "features/news/ZiXunCollectionCell.h"

#include "common/Extensions.h"

#include <algorithm>

namespace {
constexpr double kZiXunCellMargin = 10;
constexpr double kZiXunCellImageW = 110;
constexpr double kZiXunCellImageH = 80;
constexpr double kZiXunCellSmallH = 16;

// Makes a label inside the parent with the given system font size and colour.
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
    // Aspect fill with clipping fills the 110 by 80 box with the picture and cuts off what spills
    // over.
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
    imageV_->setFrame(ui::Rect(kZiXunCellMargin, kZiXunCellMargin, kZiXunCellImageW, kZiXunCellImageH));
    // The text column starts after the margin, the picture and a second margin: 10 + 110 + 10 =
    // 130.
    const double textX = kZiXunCellMargin * 2 + kZiXunCellImageW;
    // Clamped at 0 so a narrow cell never gets a negative width; a 320-wide content view gives 320
    // - 130 - 10 = 180.
    const double textW = std::max(0.0, w - textX - kZiXunCellMargin);
    titleLab_->setFrame(ui::Rect(textX, kZiXunCellMargin, textW, 44));
    // Lines the small labels up with the picture's bottom edge: 10 + 80 - 16 = 74.
    const double bottomY = kZiXunCellMargin + kZiXunCellImageH - kZiXunCellSmallH;
    timeLab_->setFrame(ui::Rect(textX + textW - 80, bottomY, 80, kZiXunCellSmallH));
    // The source gets the column minus the time's 80 and a 4 gap; with textW 180 it is 96 wide and
    // the time starts at x 230.
    fromLab_->setFrame(ui::Rect(textX, bottomY, std::max(0.0, textW - 84), kZiXunCellSmallH));
}

void ZiXunCollectionCell::setZiXunCollectionM(ZiXunCollectionModelPtr model)
{
    model_ = std::move(model);
    // A null model shows an empty default model, so a reused cell never keeps the previous row's
    // text.
    const ZiXunCollectionModel empty;
    const ZiXunCollectionModel& m = model_ ? *model_ : empty;
    titleLab_->setText(m.title);
    fromLab_->setText(m.from);
    timeLab_->setText(m.created());
    imageV_->setImageWithURL(PictureAddress::url(m.image), ui::Image::named(QStringLiteral("placeholderImage")));
}
