#include "common/PlaceholderViewController.h"

#include "platform/ui/Label.h"

void PlaceholderViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    view()->setBackgroundColor(ui::Color::whiteColor());
    auto* label = new ui::Label(ui::Rect(0, 300, view()->width(), 30));
    label->setText(name_);
    label->setTextAlignment(ui::TextAlignment::Center);
    label->setTextColor(ui::Color::lightGrayColor());
    label->setFont(ui::Font::systemFont(14));
    view()->addSubview(label);
}
