#pragma once
// The app's bar colours. The orange of the bars and headers is deep enough for white
// text to read on it at 4.5:1 or better; texts in other colours sit on pills that do.

#include "platform/ui/Color.h"
#include "platform/ui/Label.h"

namespace AppColors {

// Navigation bars, profile headers, search headers.
constexpr ui::Color barOrange() { return ui::Color::rgb(196, 78, 0); }
// The count strips at a header's foot: the bar's orange, a shade darker.
constexpr ui::Color barShade() { return ui::Color::rgb(0, 0, 0, 0.2); }
// Pills for a role (white, in the role's dark red or blue) and a level (dark, yellow).
constexpr ui::Color rolePill() { return ui::Color::whiteColor(); }
constexpr ui::Color roleRed() { return ui::Color::rgb(200, 0, 0); }
constexpr ui::Color levelPill() { return ui::Color::rgb(90, 40, 0); }

// Lays a label's text on a small rounded ground of `ground`.
inline void setOnPill(ui::Label* label, const ui::Color& ground)
{
    label->setBackgroundColor(ground);
    label->setCornerRadius(3);
    label->setClipsToBounds(true);
}

}  // namespace AppColors
