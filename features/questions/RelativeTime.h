#pragma once
// When something was written, as answers, replies and comments show it: "刚刚",
// "%ld分钟前" and "%ld小时前" today, "昨天 HH:mm" yesterday, "MM-dd" earlier this year,
// "yy-MM-dd" before. Read against pf::Clock in the device's time zone.

#include <QString>

namespace questions {

// `seconds`: Unix seconds as text (a fraction allowed). Empty when it is not a number.
QString relativeTimeText(const QString& seconds);

}  // namespace questions
