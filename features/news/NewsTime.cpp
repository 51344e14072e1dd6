#include "features/news/NewsTime.h"

#include "common/Extensions.h"
#include "platform/foundation/Clock.h"

#include <QTimeZone>

#include <limits>

namespace {

// Whole seconds written as plain digits, as the service sends them; anything else
// (sign, fraction, spaces, exponent, too long) takes the general reader.
bool plainSeconds(const QString& text, qint64* out)
{
    const qsizetype n = text.size();
    if (n == 0 || n > 11)
        return false;
    qint64 v = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        v = v * 10 + (c.unicode() - '0');
    }
    *out = v;
    return true;
}

// The zone's offset over one UTC day, kept while rows of the same day are shown (a
// feed is in time order). A day in which the offset changes is not kept.
struct DayOffset {
    QTimeZone zone;
    qint64 day = std::numeric_limits<qint64>::min();
    int offset = 0;
};

bool offsetOfDay(const QTimeZone& zone, qint64 day, int* offset)
{
    thread_local DayOffset kept;
    if (kept.day == day && kept.zone == zone) {
        *offset = kept.offset;
        return true;
    }
    const qint64 start = day * 86400;
    const int first = zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(start, QTimeZone::utc()));
    const int last = zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(start + 86399, QTimeZone::utc()));
    if (first != last)
        return false;
    kept = {zone, day, first};
    *offset = first;
    return true;
}

void putTwo(QChar* at, int v)
{
    at[0] = QLatin1Char(char('0' + v / 10));
    at[1] = QLatin1Char(char('0' + v % 10));
}

}  // namespace

QDateTime NewsTime::fromSeconds(const QString& seconds) { return DateExtension::fromSecondsText(seconds); }

QString NewsTime::displayTime(const QString& seconds)
{
    // Every row bound shows one of these: the common form is computed directly, since
    // the date reader and the format parser cost more than the rest of the row.
    qint64 secs = 0;
    int offset = 0;
    if (!plainSeconds(seconds, &secs) || !offsetOfDay(DateExtension::timeZone(), secs / 86400, &offset))
        return fromSeconds(seconds).toString(QStringLiteral("MM-dd HH:mm"));
    const qint64 local = secs + offset;
    qint64 days = local / 86400;
    qint64 rest = local % 86400;
    if (rest < 0) {  // before 1970 in a zone west of UTC
        rest += 86400;
        --days;
    }
    // Civil date of a day count (proleptic Gregorian, eras of 400 years).
    const qint64 z = days + 719468;
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const qint64 doe = z - era * 146097;
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    const int day = int(doy - (153 * mp + 2) / 5 + 1);
    const int month = int(mp < 10 ? mp + 3 : mp - 9);
    QString text(11, QLatin1Char(' '));
    QChar* out = text.data();
    putTwo(out, month);
    out[2] = QLatin1Char('-');
    putTwo(out + 3, day);
    putTwo(out + 6, int(rest / 3600));
    out[8] = QLatin1Char(':');
    putTwo(out + 9, int(rest % 3600 / 60));
    return text;
}

QString NewsTime::relativeTime(const QString& seconds)
{
    const QDateTime t = fromSeconds(seconds);
    if (!t.isValid())
        return QString();
    if (!DateExtension::isThisYear(t))
        return t.toString(QStringLiteral("yy-MM-dd"));
    if (DateExtension::isToday(t)) {
        const qint64 ago = t.secsTo(pf::Clock::shared().currentDateTime());
        if (ago >= 3600)
            return QStringLiteral("%1小时前").arg(ago / 3600);
        if (ago >= 60)
            return QStringLiteral("%1分钟前").arg(ago / 60);
        return QStringLiteral("刚刚");
    }
    if (DateExtension::isYesterday(t))
        return t.toString(QStringLiteral("昨天 HH:mm"));
    return t.toString(QStringLiteral("MM-dd"));
}
