#pragma once
// How the engine reads numbers and booleans out of texts, as the phone platform does:
// the leading number ("12 px" is 12, "abc" is 0), and a boolean true when the text
// starts (after blanks, signs and zeros) with Y, y, T, t or a digit 1 to 9.

#include <QString>

namespace zvtext {

qint64 integerOf(const QString& text);
bool boolOf(const QString& text);

}  // namespace zvtext
