/*
 * Sets up a button with a 10-point centred title and lays out its picture above its title, both
 * sized from the button's frame.
 */
#include "common/VerticalButton.h"

VerticalButton::VerticalButton(QWidget* parent) : ui::Button(ui::ButtonType::Custom, parent) { setUp(); }

VerticalButton::VerticalButton(const ui::Rect& frame, QWidget* parent)
    : ui::Button(frame, ui::ButtonType::Custom, parent)
{
    setUp();
}

void VerticalButton::setUp()
{
    titleLabel()->setFont(ui::Font::systemFont(10));
    titleLabel()->setTextAlignment(ui::TextAlignment::Center);
}

void VerticalButton::setHighlighted(bool) { }

void VerticalButton::layoutSubviews()
{
    ui::Button::layoutSubviews();
    const double W = width();
    const double H = height();
    ui::ImageView* picture = imageView();
    ui::Label* title = titleLabel();
    picture->setY(0.1 * H);
    picture->setWidth(0.6 * W);
    // Example: a 100 by 100 button gets a 60 by 48 picture at y 10 spanning x 40 to 100, with the
    // title starting at y 58.
    picture->setHeight(0.8 * picture->width());
    picture->setCenterX(0.7 * W);
    title->setY(picture->frame().maxY());
    title->setWidth(W);
    title->setHeight(H - title->y());
    title->setCenterX(0.7 * W);
}
