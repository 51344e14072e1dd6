#pragma once
// The initial letter by which names are grouped (friends, contacts, cities): Mandarin to
// Latin, tone marks stripped, the first letter upper case; "#" for a blank name or a
// first character that is not A to Z. First characters that names read otherwise than
// the transliterator's first reading (place names such as 长春, 厦门; surnames such as 曾,
// 单, 解, 仇) go by that reading. Only the first few characters are read.

#include <QString>

namespace initials {

inline constexpr const char* kNoLetter = "#";

QString letterOf(const QString& name);
// Builds the transliterator now (about a tenth of a second), on the calling thread: the
// app calls it from a worker at start, so the first list of names does not wait on it.
void prepare();
// The transliteration's first character, upper case, whatever it is (cities keep it).
QString firstLatinCharacter(const QString& name);

}  // namespace initials
