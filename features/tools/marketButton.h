#pragma once
// A watch tile: crop, price per kilogram and market in white on green (the price fell)
// or red.

#include "features/tools/PriceModels.h"
#include "platform/ui/Button.h"

class marketButton : public ui::Button {
public:
    static constexpr ui::Color kFellColor = ui::Color::rgb(161, 189, 40);
    static constexpr ui::Color kRoseColor = ui::Color::rgb(233, 101, 102);
    static constexpr double kFontSize = 14;
    // A long market name steps the font down to this size; what still does not fit ends
    // in "…" (the price detail the tile opens names the market whole).
    static constexpr double kSmallestFontSize = 11;

    explicit marketButton(QWidget* parent = nullptr);

    const MarketGroupModelPtr& marketGM() const { return marketGM_; }
    void setMarketGM(MarketGroupModelPtr entry);

    void layoutSubviews() override;

private:
    MarketGroupModelPtr marketGM_;
};
