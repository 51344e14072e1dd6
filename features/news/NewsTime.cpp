#include "features/news/NewsTime.h"

#include "common/Extensions.h"
#include "platform/foundation/Clock.h"


QDateTime NewsTime::fromSeconds(const QString& seconds) { return DateExtension::fromSecondsText(seconds); }

QString NewsTime::displayTime(const QString& seconds)
{
    return fromSeconds(seconds).toString(QStringLiteral("MM-dd HH:mm"));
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
