#include "features/tools/marketButton.h"

#include "platform/ui/Font.h"
#include "platform/ui/Label.h"

marketButton::marketButton(QWidget* parent) : ui::Button(ui::ButtonType::Custom, parent)
{
    titleLabel()->setFont(ui::Font::systemFont(14));
    titleLabel()->setNumberOfLines(0);
    titleLabel()->setTextAlignment(ui::TextAlignment::Center);
    setTitleColor(ui::Color::whiteColor(), ui::ControlStateNormal);
}

void marketButton::setMarketGM(MarketGroupModelPtr entry)
{
    marketGM_ = std::move(entry);
    const MarketGroupModel m = marketGM_ ? *marketGM_ : MarketGroupModel();
    setBackgroundColor(m.isdrop ? kFellColor : kRoseColor);
    setTitle(QStringLiteral("%1%2元/公斤%3").arg(m.cropname, m.price, m.market), ui::ControlStateNormal);
}

void marketButton::layoutSubviews()
{
    ui::Button::layoutSubviews();
    // From 10 points down, as tall as its lines: crop and price stay in sight when a
    // long market name runs past the tile.
    const double h = titleLabel()->sizeThatFits(ui::Size(width(), ui::kUnbounded)).height;
    titleLabel()->setFrame(ui::Rect(0, 10, width(), h));
}
