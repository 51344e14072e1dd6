/*
 * Moves a count held as text by a step, clamping at zero and returning unparsable text unchanged.
 */
#include "features/news/FocusToggle.h"

#include <algorithm>

namespace news {

QString stepCount(const QString& count, int by)
{
    bool ok = false;
    const qint64 n = count.trimmed().toLongLong(&ok);
    if (!ok)
        return count;
    return QString::number(std::max<qint64>(0, n + by));
}

}  // namespace news
