/*
 * Draws a label's text from lines laid out for a given width. The lines come from a layout passed
 * to setTextLayout when it serves that width, or else from two layouts the label remembers, each
 * keyed by width. Changing the text, font or line limit drops every remembered layout, including
 * the given one, before repainting. Colour and alignment only repaint, because they play no part
 * in line breaking.
 */
#include "platform/ui/Label.h"

#include "platform/ui/TextRender.h"

#include <cmath>

namespace ui {

Label::Label(QWidget* parent) : View(parent) { setUserInteractionEnabled(false); }

Label::Label(const Rect& frame, QWidget* parent) : Label(parent) { setFrame(frame); }

void Label::setText(const QString& text)
{
    if (text == text_)
        return;
    text_ = text;
    forgetLayouts();
    update();
}

void Label::setFont(const Font& font)
{
    if (font == font_)
        return;
    font_ = font;
    forgetLayouts();
    update();
}
void Label::setTextColor(const Color& color)
{
    textColor_ = color;
    update();
}
void Label::setTextAlignment(TextAlignment a)
{
    alignment_ = a;
    update();
}
void Label::setNumberOfLines(int lines)
{
    // A negative count is clamped to 0, the any-number setting.
    lines = std::max(0, lines);
    if (lines == lines_)
        return;
    lines_ = lines;
    forgetLayouts();
    update();
}

void Label::setTextLayout(const TextLayoutPtr& layout)
{
    if (!layout)
        return;
    if (layout == given_)
        return;
    // forgetLayouts must run before given_ is set, because it also clears given_.
    forgetLayouts();
    text_ = layout->text();
    font_ = layout->font();
    lines_ = layout->maxLines();
    given_ = layout;
    update();
}

void Label::forgetLayouts()
{
    // Slots are reset rather than removed, so the array keeps its two entries.
    for (auto& c : layouts_)
        c.reset();
    given_.reset();
}

const detail::TextLines& Label::layoutFor(double width) const
{
    // The given layout wins whenever it serves this width, so measuring and drawing use its very
    // lines.
    if (given_ && given_->serves(width))
        return given_->lines();
    // Size queries and paints alternate between two widths at most (unbounded and the
    // bounds), so two remembered layouts spare the work on every repaint.
    for (const auto& c : layouts_)
        if (c && c->width == width)
            return c->lines;
    auto& slot = layouts_[nextSlot_];
    // Slots are replaced in turn: with both full, a third width overwrites the one filled earlier.
    nextSlot_ = (nextSlot_ + 1) % layouts_.size();
    slot = CachedLayout{width, detail::layoutText(text_, font_, width, lines_)};
    return slot->lines;
}

Size Label::sizeThatFits(Size size) const
{
    // A single-line label is measured unbounded, so it reports its full one-line width and leaves
    // any cutting to draw().
    const double maxW = (lines_ == 1 || size.width <= 0) ? kUnbounded : size.width;
    const Size s = layoutFor(maxW).size;
    return {std::ceil(s.width), std::ceil(s.height)};
}

void Label::draw(QPainter& p, const Rect& rect)
{
    Qt::Alignment a = Qt::AlignLeft;
    if (alignment_ == TextAlignment::Center)
        a = Qt::AlignHCenter;
    else if (alignment_ == TextAlignment::Right)
        a = Qt::AlignRight;
    // Drawing lays out at the bounds' width, which sizeThatFits also asks for when given those
    // bounds, so the remembered layout is reused.
    detail::drawLines(p, rect, layoutFor(rect.width), font_, textColor_, a);
}

}  // namespace ui
