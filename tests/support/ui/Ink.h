#pragma once
// How much of a text the app's font draws: its dark pixels as a label draws it, with room
// left on each side for what a mark draws beside its base.

#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/TextRender.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QString>

namespace uitest {

inline int inkOf(const QString& text)
{
    const ui::Font font = ui::Font::systemFont(17);
    const ui::detail::TextLines lines = ui::detail::layoutText(text, font, ui::kUnbounded, 1);
    QImage image(160, 60, QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        QPainter p(&image);
        ui::detail::drawLines(p, {40, 10, 80, 40}, lines, font, ui::Color::blackColor(), Qt::AlignLeft);
    }
    int dark = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            dark += QColor(image.pixel(x, y)).lightness() < 160;
    return dark;
}

}  // namespace uitest
