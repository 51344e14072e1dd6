#pragma once
// Fonts and text measuring. Every font is of one family, Noto Sans CJK SC (Debian's
// fonts-noto-cjk), unhinted, so a text measures the same on every machine and in
// every rendered screen.

#include "platform/ui/Geometry.h"

#include <QFont>
#include <QString>

#include <limits>

namespace ui {

inline constexpr const char* kFontFamily = "Noto Sans CJK SC";
// What our family lacks and the emoji font has (Debian's Noto colour emoji).
inline constexpr const char* kEmojiFontFamily = "Noto Color Emoji";

// The width or height that means "no limit" (the largest finite float).
inline constexpr double kUnbounded = std::numeric_limits<float>::max();

class Font {
public:
    // The system font of `size` points (size 17 by default, like body text).
    static Font systemFont(double size);
    static Font boldSystemFont(double size);

    Font() : Font(17, false) { }

    double pointSize() const { return size_; }
    bool isBold() const { return bold_; }
    Font withSize(double size) const { return Font(size, bold_); }

    // Height of one line of text (ascent + descent) in points.
    double lineHeight() const;
    double ascender() const;

    // The Qt font: our family, pixel size = point size (a fraction is rounded to a
    // whole point), no hinting.
    QFont toQFont() const;

    friend bool operator==(const Font&, const Font&) = default;

private:
    Font(double size, bool bold) : size_(size), bold_(bold) { }
    double size_;
    bool bold_;
};

// Size of the bounding box of `text` laid out in `font`, wrapped at `maxWidth` (at
// word boundaries, or anywhere when one word is wider), honouring line breaks
// ("\n"), with no height limit. Not rounded. An empty text measures 0 x 0.
// The width is that of the widest line; the height is lines x lineHeight.
Size sizeOfText(const QString& text, const Font& font, double maxWidth = kUnbounded);

// The same with at most `maxLines` lines (0 = any number).
Size sizeOfText(const QString& text, const Font& font, double maxWidth, int maxLines);

}  // namespace ui
