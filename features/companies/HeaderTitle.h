#pragma once
// The title of a company's or a product's home page header.

#include "platform/ui/Label.h"
#include "platform/ui/View.h"

#include <QString>

namespace companies {

// Shows `text` in `title` centred on a screen `screenWidth` wide, between `back` and its
// mirror and level with it, on two lines when it needs them.
void placeHeaderTitle(ui::Label* title, const QString& text, const ui::View* back, double screenWidth);

}  // namespace companies
