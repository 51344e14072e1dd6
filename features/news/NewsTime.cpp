#include "features/news/NewsTime.h"

#include "common/Extensions.h"
#include "platform/foundation/Clock.h"

#include <QRegularExpression>

namespace {

// The leading number of a text, as a C library reads a double ("12abc" -> 12, "x" -> 0).
double leadingNumber(const QString& text)
{
    static const QRegularExpression number(QStringLiteral(R"(^\s*[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?)"));
    const auto m = number.match(text);
    return m.hasMatch() ? m.captured(0).trimmed().toDouble() : 0.0;
}

}  // namespace

QDateTime NewsTime::fromSeconds(const QString& seconds)
{
    const double secs = leadingNumber(seconds);
    // Out of QDateTime's range counts as no time.
    const qint64 ms = (secs > -8.0e15 && secs < 8.0e15) ? static_cast<qint64>(secs * 1000.0) : 0;
    return QDateTime::fromMSecsSinceEpoch(ms, DateExtension::timeZone());
}

QString NewsTime::displayTime(const QString& seconds)
{
    return fromSeconds(seconds).toString(QStringLiteral("MM-dd HH:mm"));
}

QString NewsTime::relativeTime(const QString& seconds)
{
    const QDateTime t = fromSeconds(seconds);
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
