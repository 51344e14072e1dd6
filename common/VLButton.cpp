/*
 * Sets a custom button up as a crop tile with a black, 15-point, centred title. On each layout it
 * places a round picture over the title, sized from the button's own frame.
 */
#include "common/VLButton.h"

#include "common/Extensions.h"

VLButton::VLButton(QWidget* parent) : ui::Button(ui::ButtonType::Custom, parent) { setUp(); }

VLButton::VLButton(const ui::Rect& frame, QWidget* parent) : ui::Button(frame, ui::ButtonType::Custom, parent)
{
    setUp();
}

void VLButton::setUp()
{
    setTitleColor(ui::Color::blackColor(), ui::ControlStateNormal);
    titleLabel()->setFont(ui::Font::systemFont(15));
    titleLabel()->setTextAlignment(ui::TextAlignment::Center);
    // The picture fills its round frame, whatever size it comes in.
    imageView()->setContentMode(ui::ContentMode::ScaleAspectFill);
}

void VLButton::setZuoWuXuanZeM(std::shared_ptr<ZuoWuXuanZeModel> crop)
{
    crop_ = std::move(crop);
    // A null crop is kept, but the picture and title stay as they were.
    if (!crop_)
        return;
    setImageWithURL(PictureAddress::url(crop_->cropimage), ui::ControlStateNormal,
                    ui::Image::named(QStringLiteral("placehoderImage")));
    setTitle(crop_->cropname, ui::ControlStateNormal);
}

void VLButton::layoutSubviews()
{
    ui::Button::layoutSubviews();
    const double W = width();
    const double H = height();
    ui::ImageView* picture = imageView();
    ui::Label* title = titleLabel();
    // Example: an 80 by 100 button gets a 48-point picture at y 10, centred at x 40 with radius
    // 24, and a title from y 60 filling the last 40 points.
    picture->setY(0.1 * H);
    picture->setWidth(0.6 * W);
    picture->setHeight(picture->width());
    picture->setCenterX(0.5 * W);
    picture->setCornerRadius(picture->width() / 2);
    picture->setClipsToBounds(true);
    title->setX(0);
    title->setY(picture->frame().maxY() + 2);
    title->setWidth(W);
    title->setHeight(H - title->y());
}
