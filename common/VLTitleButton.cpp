/*
 * Lays out a bold white title with the arrow picture after it, 5 points apart. The button refits
 * its size whenever the title or the picture changes.
 */
#include "common/VLTitleButton.h"

#include <algorithm>

namespace {
constexpr double kArrowGap = 5;
}

VLTitleButton::VLTitleButton(QWidget* parent) : ui::Button(ui::ButtonType::Custom, parent)
{
    titleLabel()->setFont(ui::Font::boldSystemFont(16));
    ui::Button::setTitleColor(ui::Color::whiteColor(), ui::ControlStateNormal);
    setTitle(defaultTitle());
    setImage(ui::Image::named(QStringLiteral("nav_arrow")), ui::ControlStateNormal);
}

QString VLTitleButton::defaultTitle() { return QStringLiteral("选择城市"); }

void VLTitleButton::setTitle(const QString& title, unsigned state)
{
    // Only an empty normal-state title falls back to the default; other states keep an empty
    // title.
    ui::Button::setTitle(title.isEmpty() && state == ui::ControlStateNormal ? defaultTitle() : title, state);
    sizeToFit();
}

void VLTitleButton::setImage(const ui::Image& image, unsigned state)
{
    ui::Button::setImage(image, state);
    sizeToFit();
}

ui::Size VLTitleButton::sizeThatFits(ui::Size size) const
{
    ui::Size s = ui::Button::sizeThatFits(size);
    // With no picture, the base's size is returned unchanged.
    if (!imageView()->image().isNull())
        s.width += kArrowGap;
    return s;
}

void VLTitleButton::layoutSubviews()
{
    ui::Button::layoutSubviews();
    titleLabel()->setX(0);
    // The base gives the title what the picture leaves; the gap is the button's own.
    titleLabel()->setWidth(std::max(0.0, width() - kArrowGap - imageView()->width()));
    // Example: a 100-point button with a 12-point arrow puts the title at 0 to 83 and the arrow
    // from 88.
    imageView()->setX(titleLabel()->frame().maxX() + kArrowGap);
}
