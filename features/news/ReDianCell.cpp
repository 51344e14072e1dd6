/*
 * Builds a news row's picture and three labels once, sets their texts and picture from the model
 * in setRedianM, and places them against fixed margins on every layout pass.
 */
#include "features/news/ReDianCell.h"

#include <QUrl>

#include <algorithm>

namespace {
constexpr double kMargin = 10;
constexpr double kImageW = 110;
constexpr double kImageH = 80;
constexpr double kSmallH = 16;
}  // namespace

ReDianCell::ReDianCell(const QString& reuseIdentifier, QWidget* parent)
    : ui::TableViewCell(ui::TableViewCellStyle::Default, reuseIdentifier, parent)
{
    imageV_ = new ui::ImageView();
    imageV_->setContentMode(ui::ContentMode::ScaleAspectFill);
    imageV_->setClipsToBounds(true);
    contentView()->addSubview(imageV_);

    titleLab_ = new ui::Label();
    titleLab_->setFont(ui::Font::systemFont(16));
    titleLab_->setTextColor(ui::Color::rgb(51, 51, 51));
    titleLab_->setNumberOfLines(2);
    contentView()->addSubview(titleLab_);

    fromLab_ = new ui::Label();
    fromLab_->setFont(ui::Font::systemFont(12));
    fromLab_->setTextColor(ui::Color::rgb(153, 153, 153));
    contentView()->addSubview(fromLab_);

    timeLab_ = new ui::Label();
    timeLab_->setFont(ui::Font::systemFont(12));
    timeLab_->setTextColor(ui::Color::rgb(153, 153, 153));
    timeLab_->setTextAlignment(ui::TextAlignment::Right);
    contentView()->addSubview(timeLab_);
}

void ReDianCell::layoutSubviews()
{
    ui::TableViewCell::layoutSubviews();
    const double w = contentView()->width();
    imageV_->setFrame(ui::Rect(kMargin, kMargin, kImageW, kImageH));
    const double textX = kMargin * 2 + kImageW;
    // The text column starts at 130, two margins plus the picture width; on a 375-wide row it is
    // 235 wide, and narrow rows clamp it to 0.
    const double textW = std::max(0.0, w - textX - kMargin);
    titleLab_->setFrame(ui::Rect(textX, kMargin, textW, 44));
    // Source and time sit on the picture's bottom line: y = 10 + 80 - 16 = 74.
    const double bottomY = kMargin + kImageH - kSmallH;
    // Time takes the rightmost 80 points; the source gets the rest minus a 4-point gap, so the two
    // never overlap.
    timeLab_->setFrame(ui::Rect(textX + textW - 80, bottomY, 80, kSmallH));
    fromLab_->setFrame(ui::Rect(textX, bottomY, std::max(0.0, textW - 84), kSmallH));
}

void ReDianCell::setRedianM(ReDianModelPtr model)
{
    redianM_ = std::move(model);
    // With a null model the labels take a default model's texts instead of keeping the previous
    // row's.
    const ReDianModel empty;
    const ReDianModel& m = redianM_ ? *redianM_ : empty;
    titleLab_->setText(m.news_title());
    fromLab_->setText(m.from());
    timeLab_->setText(m.created());
    // The address goes to the loader as given; an empty or invalid one shows the placeholder.
    imageV_->setImageWithURL(m.image(), ui::Image::named(QStringLiteral("placeholderImage")));
}
