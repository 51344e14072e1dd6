#pragma once
// Characters as a reader sees them (grapheme clusters), by ICU's rules: a flag is the
// two regional indicators that pair from the start of their run, an emoji keeps its
// skin tone, its joined parts and its marks, a letter its accents.

#include <QList>
#include <QStringView>

namespace ui::detail {

// Where the graphemes of `text` start, and its end: 0 first, text.size() last (only 0
// for an empty text).
QList<qsizetype> graphemeBoundaries(QStringView text);

// How many units of `text`, at most `count`, end on a grapheme's edge when `text`
// follows `before` (which starts at an edge): an emoji or an accented letter is kept
// whole or not at all.
qsizetype wholeGraphemes(QStringView before, QStringView text, qsizetype count);

}  // namespace ui::detail
