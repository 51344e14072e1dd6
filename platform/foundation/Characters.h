#pragma once
// Characters as a reader sees them (grapheme clusters), by ICU's rules: a flag is the
// two regional indicators that pair from the start of their run, an emoji keeps its
// skin tone, its joined parts and its marks, a letter its accents. Every cut of a text a
// person typed or a peer sent goes through here, so that none keeps half a character.

#include <QList>
#include <QString>
#include <QStringView>

namespace pf {

// Where the characters of `text` start, and its end: 0 first, text.size() last (only 0
// for an empty text).
QList<qsizetype> characterEdges(QStringView text);

// The edge of a character of `text` at `position` or the nearest before (after) it;
// positions are clamped to the text.
qsizetype characterEdgeAtOrBefore(QStringView text, qsizetype position);
qsizetype characterEdgeAtOrAfter(QStringView text, qsizetype position);

// How many units of `text`, at most `count`, end on a character's edge when `text`
// follows `before` (which starts at an edge): an emoji or an accented letter is kept
// whole or not at all.
qsizetype wholeCharacters(QStringView before, QStringView text, qsizetype count);

// The longest start of `text` of at most `maxUnits` UTF-16 units that ends between
// characters; the text itself when it fits.
QString cutToCharacters(QStringView text, qsizetype maxUnits);
// The longest end of `text` of at most `maxUnits` units that starts between characters.
QString lastCharacters(QStringView text, qsizetype maxUnits);

// Whether `text` shows nothing to a reader, judged by what its characters are, not by a
// list: it is empty, or holds only control and format characters (a joiner, a direction
// mark, an interlinear annotation), separators and blanks, characters drawn as nothing (a
// Hangul filler, a variation selector), the object replacement character, the braille
// blank, and non-spacing marks with nothing before them to sit on. What draws shows: a
// spacing or an enclosing mark (alone too), a mark after any base (a blank included), and
// the format characters drawn as signs of their own (an Arabic number sign, an ayah's end).
bool showsNothing(QStringView text);

}  // namespace pf
