/*
 * Reads the leading signed number and the leading-character boolean of a text.
 */
#include "messaging/client/base/TextReading.h"

namespace zvtext {

qint64 integerOf(const QString& text)
{
    const QString s = text.trimmed();
    int end = 0;
    if (end < s.size() && (s[end] == QLatin1Char('-') || s[end] == QLatin1Char('+')))
        ++end;
    while (end < s.size() && s[end].isDigit())
        ++end;
    // "-12px" reads -12; a lone sign or an overflowing number reads 0.
    return s.left(end).toLongLong();  // 0 when no digits
}

bool boolOf(const QString& text)
{
    QString s = text.trimmed();
    // "-0y" is true, while "000" and "0.5" are false.
    while (s.startsWith(QLatin1Char('+')) || s.startsWith(QLatin1Char('-')) || s.startsWith(QLatin1Char('0')))
        s.remove(0, 1);
    return !s.isEmpty() && QStringLiteral("YyTt123456789").contains(s[0]);
}

}  // namespace zvtext
