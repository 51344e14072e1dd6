/*
 * Gives the build's version string and decides whether a store version is newer than the app's,
 * comparing dot-separated parts as numbers.
 */
#include "features/news/AppVersion.h"

#include <QStringList>

#include <algorithm>

namespace {

// Leading digits as a number, like reading an integer from text ("3b" -> 3, "b" -> 0).
qint64 partValue(const QString& part)
{
    qint64 value = 0;
    const QString t = part.trimmed();
    for (const QChar c : t) {
        if (c.unicode() < '0' || c.unicode() > '9')
            break;
        // Capped at 10^12 so a long run of digits cannot overflow qint64.
        value = std::min<qint64>(value * 10 + (c.unicode() - '0'), 1'000'000'000'000LL);
    }
    return value;
}

}  // namespace

QString AppVersion::shortVersionString() { return QStringLiteral(FARMLINK_APP_VERSION); }

bool AppVersion::compareVersionsFormAppStore(const QString& store, const QString& app)
{
    QStringList s = store.split(QLatin1Char('.'));
    QStringList a = app.split(QLatin1Char('.'));
    // The shorter list is padded with 0 parts. So 2.0 against 2 compares equal and returns false,
    // while 1.10 against 1.9 returns true because 10 > 9.
    while (s.size() < a.size())
        s << QStringLiteral("0");
    while (a.size() < s.size())
        a << QStringLiteral("0");
    for (qsizetype i = 0; i < s.size(); ++i) {
        const qint64 sv = partValue(s[i]);
        const qint64 av = partValue(a[i]);
        if (sv != av)
            return sv > av;
    }
    return false;
}
