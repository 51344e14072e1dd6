#include "features/companies/HeaderTitle.h"

#include "common/Extensions.h"

#include <algorithm>

namespace companies {

void placeHeaderTitle(ui::Label* title, const QString& text, const ui::View* back, double screenWidth)
{
    const double W = screenWidth;
    title->setText(text);
    title->setNumberOfLines(2);
    const ui::Font font = title->font();
    const ui::Size size = StringExtension::sizeWithFont(text, font, W - 2 * (back->frame().maxX() + 5));
    const double height = std::min(size.height, 2 * font.lineHeight());
    title->setFrame(ui::Rect((W - size.width) / 2, 0, size.width, height));
    title->setCenterY(back->centerY());
}

}  // namespace companies
