#pragma once
// What the topic screens show of a subscribe toggle (the request itself is
// topics::sendFocus).

#include <QString>

namespace news {

// A count as the service sends it, one up or down; text that is not a count stays.
QString stepCount(const QString& count, int by);

}  // namespace news
