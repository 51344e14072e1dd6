#pragma once
// The title of a company's or a product's home page header.

#include "platform/ui/Label.h"
#include "platform/ui/View.h"

#include <QString>

namespace companies {

// Shows the whole of `text` in `title`, centred on a screen `screenWidth` wide between
// `back` and its mirror, on as many lines as it needs: level with `back` while it fits
// beside it, else from the top of `back` down. Returns where the header's content below
// it starts.
double placeHeaderTitle(ui::Label* title, const QString& text, const ui::View* back, double screenWidth);

}  // namespace companies
