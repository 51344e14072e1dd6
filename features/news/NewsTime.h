#pragma once
// Time texts of news rows, articles and comments, in the device's time zone. Stored
// times are seconds since 1970 as text; one that is not a number shows nothing.

#include <QDateTime>
#include <QString>

namespace NewsTime {

// Invalid when the text is not a number.
QDateTime fromSeconds(const QString& seconds);
// "MM-dd HH:mm".
QString displayTime(const QString& seconds);
// Against now (pf::Clock): "刚刚", "N分钟前" and "N小时前" today, "昨天 HH:mm",
// "MM-dd" earlier this year, "yy-MM-dd" before this year.
QString relativeTime(const QString& seconds);

}  // namespace NewsTime
