#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>

namespace uitest {

// The longest the window's thread goes without a turn from this object's making, read on a
// 5 ms tick: a ping, a tap or a frame made then waits that long.
class LongestTurn {
public:
    LongestTurn()
    {
        ticker_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&ticker_, &QTimer::timeout, [this] {
            longest_ = std::max(longest_, double(sinceTick_.nsecsElapsed()) / 1e6);
            sinceTick_.restart();
        });
        sinceTick_.start();
        ticker_.start(5);
    }
    // A turn still going counts too.
    double ms() const { return std::max(longest_, double(sinceTick_.nsecsElapsed()) / 1e6); }

private:
    QTimer ticker_;
    QElapsedTimer sinceTick_;
    double longest_ = 0;
};

}  // namespace uitest
