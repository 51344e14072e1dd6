#pragma once
// Qt's animation clock moved by hand: a running animation stands still until advanceBy().
//   HandAnimationClock clock;
//   ui::Animation::setInstant(false);
//   nav->pushViewController(next, true);
//   clock.advanceBy(100);  // 0.1 s into the push

#include <QAnimationDriver>

namespace uitest {

class HandAnimationClock : public QAnimationDriver {
public:
    HandAnimationClock() { install(); }
    ~HandAnimationClock() override { uninstall(); }
    void advanceBy(qint64 ms)
    {
        now_ += ms;
        advance();
    }
    qint64 elapsed() const override { return now_; }

private:
    qint64 now_ = 0;
};

}  // namespace uitest
