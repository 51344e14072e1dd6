#pragma once
// A text laid out once and shared: a row measures its height from it and hands it to
// the label that draws it, so the drawn lines are the measured ones and the text is
// not laid out a second time.

#include "platform/ui/Font.h"
#include "platform/ui/TextRender.h"

#include <QString>

#include <memory>

namespace ui {

class TextLayout {
public:
    // `text` in `font` wrapped at `maxWidth`, at most `maxLines` lines (0 = any), as
    // sizeOfText lays it out. Taken from a small cache shared by every caller (any
    // thread), so a row measured again, or drawn after it was measured, reuses it.
    static std::shared_ptr<const TextLayout> make(const QString& text, const Font& font, double maxWidth = kUnbounded,
                                                  int maxLines = 0);

    const QString& text() const { return text_; }
    const Font& font() const { return font_; }
    double maxWidth() const { return maxWidth_; }
    int maxLines() const { return maxLines_; }
    Size size() const { return lines_.size; }  // not rounded
    const detail::TextLines& lines() const { return lines_; }

    // Whether a box `width` wide shows these lines: the width laid out at, or any width
    // from the widest line up to it (every line fits, none could be longer). Laying the
    // text out again at the widest line's width may break it elsewhere (a glyph that
    // overhangs its advance): the lines measured are the ones to draw.
    bool serves(double width) const;

    // Layouts the shared cache keeps at most (older ones go first).
    static constexpr int kCacheLimit = 1024;

    TextLayout(const QString& text, const Font& font, double maxWidth, int maxLines);

private:
    QString text_;
    Font font_;
    double maxWidth_;
    int maxLines_;
    detail::TextLines lines_;
};

using TextLayoutPtr = std::shared_ptr<const TextLayout>;

}  // namespace ui
