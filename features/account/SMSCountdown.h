#pragma once
// The SMS code countdown: one counter per kind of screen for the whole process
// (sign-up, password recovery), 60 steps of one second on pf::Clock, then back to 60.
// One timer per counter: starting again while it runs only hands the steps to the new
// screen, so a second tap never makes the counter run twice as fast.
//
//   SMSCountdown::registration().start(
//       [weak](int left) { ... show left, e.g. "59s" ... },
//       [weak] { ... show the code button again ... });

#include "platform/foundation/Clock.h"

#include <functional>

class SMSCountdown {
public:
    static constexpr int kSeconds = 60;

    using Step = std::function<void(int remaining)>;
    using Done = std::function<void()>;

    // The sign-up screens' counter and the recovery screens' counter.
    static SMSCountdown& registration();
    static SMSCountdown& recovery();

    int counter() const { return counter_; }
    bool isRunning() const { return timer_ && !timer_->isFinished(); }

    // Starts the one-second steps. `step` runs after each decrement with the new
    // value (59 down to 0), `done` when 0 was reached (the counter is 60 again then).
    // Returns false when it was already running: the counter goes on where it is and
    // only the callbacks are replaced.
    bool start(Step step, Done done);
    // Stops at once and sets the counter back to 60; no callback runs.
    void cancel();

    // One step, as the timer does it (also for a screen's timerFireMethod).
    void fire();

private:
    SMSCountdown() = default;

    int counter_ = kSeconds;
    pf::TimerPtr timer_;
    Step step_;
    Done done_;
};
