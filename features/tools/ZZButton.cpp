/*
 * Fills an option button from either a symptom or a filter option, titling it with the option's
 * name, black normally and white when selected, and can let a long title wrap across the button's
 * width less 2 points on each side.
 */
#include "features/tools/ZZButton.h"

ZZButton::ZZButton(QWidget* parent) : ui::Button(ui::ButtonType::Custom, parent) { }

void ZZButton::setZhengzhuangM(zhengzhuagnModelPtr option)
{
    // A null option clears the title; the tap count and selected state are not touched.
    zhengzhuangM_ = std::move(option);
    setTitle(zhengzhuangM_ ? zhengzhuangM_->name : QString(), ui::ControlStateNormal);
    setTitleColor(ui::Color::blackColor(), ui::ControlStateNormal);
    setTitleColor(ui::Color::whiteColor(), ui::ControlStateSelected);
}

void ZZButton::setShaiXuanListM(ShaiXuanListModelPtr option)
{
    ShaiXuanListM_ = std::move(option);
    setTitle(ShaiXuanListM_ ? ShaiXuanListM_->scname : QString(), ui::ControlStateNormal);
    setTitleColor(ui::Color::blackColor(), ui::ControlStateNormal);
    setTitleColor(ui::Color::whiteColor(), ui::ControlStateSelected);
}

void ZZButton::setWrapsTitle(bool wraps)
{
    wraps_ = wraps;
    // Zero lines lets the label use as many lines as the title needs.
    titleLabel()->setNumberOfLines(wraps ? 0 : 1);
    setNeedsLayout();
}

void ZZButton::layoutSubviews()
{
    ui::Button::layoutSubviews();
    // Set after the base layout so that this frame replaces the one the base gave.
    if (wraps_)
        titleLabel()->setFrame(bounds().insetBy(2, 0));
}
