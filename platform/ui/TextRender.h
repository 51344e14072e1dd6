#pragma once
// Internal: the one text layout that both measuring and drawing use, so a label
// draws exactly the lines sizeOfText() measured.

#include "platform/ui/Color.h"
#include "platform/ui/Font.h"

#include <QGlyphRun>
#include <QList>
#include <QString>

#include <atomic>
#include <vector>

class QPainter;

namespace ui::detail {

struct TextLines {
    struct Line {
        int start = 0;
        int length = 0;
        double width = 0;
        double height = 0;
        QString text;
        // The line's glyphs as shaped by the layout (baseline at `ascent` below the
        // line's top), painted as they are: shaping again on every paint costs as much
        // as the layout (a colour emoji's metrics are read from its picture). Empty
        // when the line is drawn from `text` (an elided line, or laid out away from
        // the GUI thread).
        QList<QGlyphRun> runs;
        double ascent = 0;
    };
    std::vector<Line> lines;
    Size size;
    bool truncated = false;  // lines or characters were left out; the last line ends in "…"
    int laidOut = 0;         // characters handed to the layout
};

// No label lays out more than this many characters of its text.
constexpr int kMaxLaidOutCharacters = 4096;

// Texts laid out so far (every call of layoutText), for tests that count them.
extern std::atomic<int> textLayoutCount;

// Wraps at word boundaries (anywhere for over-long words) within maxWidth; line
// breaks are honoured; maxLines 0 = any. The last kept line is elided with "…".
// Stops one line past maxLines, and lays out at most kMaxLaidOutCharacters.
TextLines layoutText(const QString& text, const Font& font, double maxWidth, int maxLines);

// Draws lines laid out before (see drawText).
void drawLines(QPainter& p, const Rect& rect, const TextLines& lines, const Font& font, const Color& color,
               Qt::Alignment hAlign);

// Draws the lines centred vertically in `rect`, aligned left, centre or right.
void drawText(QPainter& p, const Rect& rect, const QString& text, const Font& font, const Color& color,
              Qt::Alignment hAlign, int maxLines);

}  // namespace ui::detail
