#include "features/questions/RelativeTime.h"

#include "common/Extensions.h"
#include "platform/foundation/Clock.h"

#include <QDateTime>

#include <cmath>

namespace questions {

QString relativeTimeText(const QString& seconds)
{
    const QDateTime d = DateExtension::fromSecondsText(seconds);
    if (!d.isValid())
        return QString();
    const double value = seconds.trimmed().toDouble();
    if (!DateExtension::isThisYear(d))
        return d.toString(QStringLiteral("yy-MM-dd"));
    if (DateExtension::isToday(d)) {
        // Within one day the hour and minute parts of the difference are its whole hours
        // and the minutes past them; a moment still to come reads as now.
        const qint64 diff = qint64(std::floor(pf::Clock::shared().timeIntervalSince1970() - value));
        if (diff >= 3600)
            return QStringLiteral("%1小时前").arg(diff / 3600);
        if (diff >= 60)
            return QStringLiteral("%1分钟前").arg((diff % 3600) / 60);
        return QStringLiteral("刚刚");
    }
    if (DateExtension::isYesterday(d))
        return d.toString(QStringLiteral("昨天 HH:mm"));
    return d.toString(QStringLiteral("MM-dd"));
}

}  // namespace questions
