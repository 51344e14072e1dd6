/*
 * Builds the topic row's subviews once in the constructor, fills them for each model in setRightM,
 * places them in layoutSubviews, and forwards button taps to the weak delegate. The tap passes the
 * model set most recently, so a reused cell reports its current topic.
 */
#include "features/news/DingYueCell.h"

#include "common/Extensions.h"

namespace {
constexpr double kIcon = 40;
constexpr double kButtonWidth = 72;
constexpr double kButtonHeight = 28;
}  // namespace

DingYueCell::DingYueCell(ui::TableViewCellStyle style, const QString& reuseIdentifier, QWidget* parent)
    : ui::TableViewCell(style, reuseIdentifier, parent)
{
    icon_ = new ui::ImageView(contentView());
    icon_->setCornerRadius(20);
    icon_->setClipsToBounds(true);
    name_ = new ui::Label(contentView());
    name_->setFont(ui::Font::systemFont(15));
    button_ = new ui::Button(ui::ButtonType::Custom, contentView());
    button_->titleLabel()->setFont(ui::Font::systemFont(14));
    button_->setBackgroundColor(ui::Color::rgb(240, 240, 240));
    button_->setCornerRadius(4);
    button_->addTarget([this] { DingYueButton(); });
}

void DingYueCell::setRightM(const RightModelPtr& m)
{
    model_ = m;
    icon_->setImageWithURL(PictureAddress::url(m ? m->image : QString()),
                           ui::Image::named(QStringLiteral("placehoderImage")));
    name_->setText(m ? m->name : QString());
    // A null model clears the name and shows the unfollowed red "＋订阅".
    const bool followed = m && m->followed;
    button_->setTitle(followed ? QStringLiteral("取消订阅") : QStringLiteral("＋订阅"));
    button_->setTitleColor(followed ? ui::Color::lightGrayColor() : ui::Color::redColor());
}

void DingYueCell::layoutSubviews()
{
    ui::TableViewCell::layoutSubviews();
    const double w = contentView()->width();
    const double h = contentView()->height();
    // Icon and button are centred vertically; in a 60-high row the icon sits at y 10 and the
    // button at y 16.
    icon_->setFrame({10, (h - kIcon) / 2, kIcon, kIcon});
    button_->setFrame({w - kButtonWidth - 10, (h - kButtonHeight) / 2, kButtonWidth, kButtonHeight});
    const double x = icon_->x() + kIcon + 10;
    // The name fills the gap from 60 to 8 points before the button, never negative. At width 375
    // the button is at 293, so the name is 225 wide.
    name_->setFrame({x, 0, std::max(0.0, button_->x() - 8 - x), h});
}

void DingYueCell::DingYueButton()
{
    // If the delegate is gone, the tap does nothing.
    if (auto d = delegate_.lock())
        d->dingYueCell(this, button_, model_);
}
