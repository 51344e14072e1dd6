/*
 * Colours and titles a market watch tile from its entry, and fits the title's font to the tile at
 * each layout.
 */
#include "features/tools/marketButton.h"

#include "platform/ui/Font.h"
#include "platform/ui/Label.h"

#include <algorithm>

marketButton::marketButton(QWidget* parent) : ui::Button(ui::ButtonType::Custom, parent)
{
    titleLabel()->setFont(ui::Font::systemFont(kFontSize));
    titleLabel()->setNumberOfLines(0);
    titleLabel()->setTextAlignment(ui::TextAlignment::Center);
    setTitleColor(ui::Color::whiteColor(), ui::ControlStateNormal);
}

void marketButton::setMarketGM(MarketGroupModelPtr entry)
{
    marketGM_ = std::move(entry);
    // A null entry is shown as a default-constructed MarketGroupModel.
    const MarketGroupModel m = marketGM_ ? *marketGM_ : MarketGroupModel();
    setBackgroundColor(m.isdrop ? kFellColor : kRoseColor);
    // Crop, price and market run together: 白菜, 1.2 and M give 白菜1.2元/公斤M.
    setTitle(QStringLiteral("%1%2元/公斤%3").arg(m.cropname, m.price, m.market), ui::ControlStateNormal);
}

void marketButton::layoutSubviews()
{
    ui::Button::layoutSubviews();
    ui::Label* label = titleLabel();
    if (width() <= 0 || height() <= 0)
        return;
    // The whole text inside the tile: the largest font step it fits in, down to the
    // smallest; there the lines that fit, the last one cut with "…".
    auto textHeight = [&] { return label->sizeThatFits(ui::Size(width(), ui::kUnbounded)).height; };
    // Reset to unlimited lines and the full size each time, so a tile that grew gets the large
    // font back.
    label->setNumberOfLines(0);
    double size = kFontSize;
    label->setFont(ui::Font::systemFont(size));
    while (textHeight() > height() && size > kSmallestFontSize)
        label->setFont(ui::Font::systemFont(--size));
    if (textHeight() > height())
        label->setNumberOfLines(std::max(1, int(height() / label->font().lineHeight())));
    label->setFrame(bounds());
}
