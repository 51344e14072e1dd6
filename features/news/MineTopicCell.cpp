/*
 * Builds the row's picture, name and unsubscribe button once, refills picture and name on each
 * setMineTopicM, and places all three on every layout pass. A button tap hands the cell and its
 * current model to the delegate.
 */
#include "features/news/MineTopicCell.h"

#include "common/Extensions.h"

namespace {
constexpr double kMineTopicIcon = 40;
constexpr double kMineTopicButtonWidth = 76;
constexpr double kMineTopicButtonHeight = 30;
}  // namespace

MineTopicCell::MineTopicCell(ui::TableViewCellStyle style, const QString& reuseIdentifier, QWidget* parent)
    : ui::TableViewCell(style, reuseIdentifier, parent)
{
    icon_ = new ui::ImageView(contentView());
    // Radius 20 is half the 40-point icon side, which makes the picture a circle.
    icon_->setCornerRadius(20);
    icon_->setClipsToBounds(true);
    title_ = new ui::Label(contentView());
    title_->setFont(ui::Font::systemFont(16));
    cancel_ = new ui::Button(ui::ButtonType::Custom, contentView());
    cancel_->setTitle(QStringLiteral("取消订阅"));
    cancel_->titleLabel()->setFont(ui::Font::systemFont(14));
    cancel_->setBackgroundColor(ui::Color::rgb(240, 240, 240));
    cancel_->setTitleColor(ui::Color::lightGrayColor());
    cancel_->setCornerRadius(4);
    // The tap reads model_ when it happens, so a reused cell reports the row it shows now.
    cancel_->addTarget([this] { CancelButton(); });
}

void MineTopicCell::setMineTopicM(const MineTopicModelPtr& m)
{
    model_ = m;
    // A null model gives an empty name and an empty picture address.
    icon_->setImageWithURL(PictureAddress::url(m ? m->image : QString()),
                           ui::Image::named(QStringLiteral("placehoderImage")));
    title_->setText(m ? m->name : QString());
}

void MineTopicCell::layoutSubviews()
{
    ui::TableViewCell::layoutSubviews();
    const double w = contentView()->width();
    const double h = contentView()->height();
    // Icon and button are centred vertically: in a 60-high row the icon sits at y 10 and the
    // button at y 15.
    icon_->setFrame({10, (h - kMineTopicIcon) / 2, kMineTopicIcon, kMineTopicIcon});
    cancel_->setFrame({w - kMineTopicButtonWidth - 10, (h - kMineTopicButtonHeight) / 2, kMineTopicButtonWidth,
                       kMineTopicButtonHeight});
    // The title fills the gap between icon and button: on a 375-wide row the button starts at 289,
    // so the title runs from x 60 with width 219.
    const double x = icon_->x() + kMineTopicIcon + 10;
    title_->setFrame({x, 0, cancel_->x() - 10 - x, h});
}

void MineTopicCell::CancelButton()
{
    // Taps after the delegate is gone do nothing; the model passed may be null if none was set.
    if (auto d = delegate_.lock())
        d->mineTopic(this, model_);
}
