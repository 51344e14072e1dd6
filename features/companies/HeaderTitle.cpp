/*
 * Wraps the title to the room between the back button and its mirror and returns the lower of the
 * two bottoms.
 */
#include "features/companies/HeaderTitle.h"

#include "common/Extensions.h"

#include <algorithm>

namespace companies {

double placeHeaderTitle(ui::Label* title, const QString& text, const ui::View* back, double screenWidth)
{
    const double W = screenWidth;
    title->setText(text);
    title->setNumberOfLines(0);
    // The width allowed is the screen minus the back button's right edge plus 5, on each side. For
    // example, W 375 and back maxX 59 give 375 - 128 = 247.
    const ui::Size size = StringExtension::sizeWithFont(text, title->font(), W - 2 * (back->frame().maxX() + 5));
    title->setFrame(ui::Rect((W - size.width) / 2, 0, size.width, size.height));
    if (size.height <= back->height())
        title->setCenterY(back->centerY());
    else
        title->setY(back->y());
    return std::max(back->frame().maxY(), title->frame().maxY());
}

}  // namespace companies
