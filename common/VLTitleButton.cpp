#include "common/VLTitleButton.h"

VLTitleButton::VLTitleButton(QWidget* parent) : ui::Button(ui::ButtonType::Custom, parent)
{
    titleLabel()->setFont(ui::Font::boldSystemFont(16));
    ui::Button::setTitleColor(ui::Color::whiteColor(), ui::ControlStateNormal);
    setImage(ui::Image::named(QStringLiteral("nav_arrow")), ui::ControlStateNormal);
}

void VLTitleButton::setTitle(const QString& title, unsigned state)
{
    ui::Button::setTitle(title, state);
    sizeToFit();
}

void VLTitleButton::setImage(const ui::Image& image, unsigned state)
{
    ui::Button::setImage(image, state);
    sizeToFit();
}

void VLTitleButton::layoutSubviews()
{
    ui::Button::layoutSubviews();
    titleLabel()->setX(0);
    imageView()->setX(titleLabel()->frame().maxX() + 5);
}
