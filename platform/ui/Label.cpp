#include "platform/ui/Label.h"

#include "platform/ui/TextRender.h"

#include <cmath>

namespace ui {

Label::Label(QWidget* parent) : View(parent) { setUserInteractionEnabled(false); }

Label::Label(const Rect& frame, QWidget* parent) : Label(parent) { setFrame(frame); }

void Label::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    update();
}

void Label::setFont(const Font& font) { font_ = font; update(); }
void Label::setTextColor(const Color& color) { textColor_ = color; update(); }
void Label::setTextAlignment(TextAlignment a) { alignment_ = a; update(); }
void Label::setNumberOfLines(int lines) { lines_ = std::max(0, lines); update(); }

Size Label::sizeThatFits(Size size) const {
    const double maxW = (lines_ == 1 || size.width <= 0) ? kUnbounded : size.width;
    const Size s = sizeOfText(text_, font_, maxW, lines_);
    return {std::ceil(s.width), std::ceil(s.height)};
}

void Label::draw(QPainter& p, const Rect& rect) {
    Qt::Alignment a = Qt::AlignLeft;
    if (alignment_ == TextAlignment::Center) a = Qt::AlignHCenter;
    else if (alignment_ == TextAlignment::Right) a = Qt::AlignRight;
    detail::drawText(p, rect, text_, font_, textColor_, a, lines_);
}

} // namespace ui
