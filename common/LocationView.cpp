/*
 * Builds the location panel: three 16-point labels and a switch whose starting state comes from
 * the stored "swithCity" flag, and each tap writes the flag back. setCity only changes the text of
 * the second label and asks for layout. layoutSubviews measures the texts to place the second
 * label beside the first and the switch at the right of the lower line.
 */
#include "common/LocationView.h"

#include "common/CityModels.h"
#include "common/Extensions.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Label.h"
#include "platform/ui/Switch.h"

namespace {

ui::Label* panelLabel(const QString& text)
{
    auto* l = new ui::Label;
    l->setFont(ui::Font::systemFont(16));
    l->setText(text);
    return l;
}

}  // namespace

LocationView::LocationView(const ui::Rect& frame, QWidget* parent) : ui::View(frame, parent)
{
    label1_ = panelLabel(QStringLiteral("当前定位城市为:"));
    label2_ = panelLabel(QString());
    label3_ = panelLabel(QStringLiteral("关闭定位 自选城市"));
    addSubview(label1_);
    addSubview(label2_);
    addSubview(label3_);

    // Read once here. From then on swithCity_ changes only when locationDefaultCity runs, so it
    // always matches the switch's last tapped state.
    swithCity_ = pf::UserDefaults::standardUserDefaults().boolForKey(QLatin1String(CitySettings::kSwithCity));
    swit_ = new ui::Switch;
    swit_->setOn(swithCity_);
    // The static_cast holds because this target is added only to swit_.
    swit_->addTarget([this](ui::Control* c) { locationDefaultCity(static_cast<ui::Switch*>(c)); },
                     ui::ControlEvent::TouchUpInside);
    addSubview(swit_);
}

void LocationView::setCity(const QString& city)
{
    city_ = city;
    if (label2_)
        label2_->setText(city.isEmpty() ? QStringLiteral("已关闭定位") : city);
    setNeedsLayout();
}

void LocationView::locationDefaultCity(ui::Switch* sender)
{
    if (!sender)
        return;
    swithCity_ = sender->isOn();
    auto& defaults = pf::UserDefaults::standardUserDefaults();
    defaults.setBool(swithCity_, QLatin1String(CitySettings::kSwithCity));
    // synchronize follows setBool so the flag is written at once, not at some later save.
    defaults.synchronize();
}

void LocationView::layoutSubviews()
{
    ui::View::layoutSubviews();
    const ui::Font font = ui::Font::systemFont(16);
    label1_->setFrame({10, 0, StringExtension::sizeWithFont(label1_->text(), font).width, 40});
    // label2 takes label1's width rather than its own text's. A city name wider than "当前定位城市为:" in
    // 16 points gets only that width.
    label2_->setFrame({label1_->frame().maxX() + 10, label1_->y(), label1_->width(), label1_->height()});
    const double w3 = StringExtension::sizeWithFont(label3_->text(), font).width;
    // With label1 40 high this gives y 80 − 40 = 40, so the lower line sits right under the upper
    // one.
    label3_->setFrame({label1_->x(), 80 - label1_->height(), w3, label1_->height()});
    swit_->setCenterY(label3_->centerY());
    // The switch's right edge is 30 points in from the panel's current width, so a resized panel
    // moves it at the next layout.
    swit_->setX(width() - swit_->width() - 30);
}
