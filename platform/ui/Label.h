#pragma once
// A text label. Text is centred vertically in the bounds, wrapped at the width when
// numberOfLines is 0 or above 1, and cut with "…" when it does not fit.
// Labels take no touches by default (setUserInteractionEnabled(true) to change).

#include "platform/ui/Font.h"
#include "platform/ui/TextLayout.h"
#include "platform/ui/TextRender.h"
#include "platform/ui/View.h"

#include <array>
#include <optional>

namespace ui {

enum class TextAlignment { Left, Center, Right };

class Label : public View {
public:
    explicit Label(QWidget* parent = nullptr);
    explicit Label(const Rect& frame, QWidget* parent = nullptr);

    QString text() const { return text_; }
    virtual void setText(const QString& text);
    Font font() const { return font_; }
    virtual void setFont(const Font& font);  // default: system 17
    Color textColor() const { return textColor_; }
    void setTextColor(const Color& color);  // default: black
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment a);  // default: left
    int numberOfLines() const { return lines_; }
    void setNumberOfLines(int lines);  // default 1; 0 = any number

    // Shows a text laid out before (its text, font and line limit become the label's)
    // and draws those very lines at every width the layout serves, so what measured a
    // row and what the row draws cannot wrap differently. Another text, font or line
    // limit set later drops it. A null layout changes nothing.
    void setTextLayout(const TextLayoutPtr& layout);
    const TextLayoutPtr& textLayout() const { return given_; }

    // The text's size (rounded up), wrapped at size.width when the label has more
    // than one line (size.width <= 0: unbounded); 0 x 0 for an empty text.
    Size sizeThatFits(Size size) const override;
    void draw(QPainter& p, const Rect& rect) override;

private:
    struct CachedLayout {
        double width;
        detail::TextLines lines;
    };
    const detail::TextLines& layoutFor(double width) const;
    void forgetLayouts();

    TextLayoutPtr given_;
    mutable std::array<std::optional<CachedLayout>, 2> layouts_;
    mutable std::size_t nextSlot_ = 0;
    QString text_;
    Font font_ = Font::systemFont(17);
    Color textColor_ = Color::blackColor();
    TextAlignment alignment_ = TextAlignment::Left;
    int lines_ = 1;
};

}  // namespace ui
