/*
 * The two process-wide counters and their one-second timer. start stores the callbacks and starts
 * a timer only when none is running. fire counts down and reports each value, and at zero it stops
 * the timer, resets to 60 and calls done. cancel resets without calling anything.
 */
#include "features/account/SMSCountdown.h"

#include "platform/foundation/MainQueue.h"

SMSCountdown& SMSCountdown::registration()
{
    static SMSCountdown counter;
    return counter;
}

SMSCountdown& SMSCountdown::recovery()
{
    static SMSCountdown counter;
    return counter;
}

bool SMSCountdown::start(Step step, Done done)
{
    // The callbacks are replaced before the running check, so a second start hands the live count
    // to the newest screen.
    step_ = std::move(step);
    done_ = std::move(done);
    if (isRunning())
        return false;
    timer_ = pf::startRepeatingTimer(pf::mainExecutor(), 1000, [this] { fire(); });
    return true;
}

void SMSCountdown::cancel()
{
    if (timer_)
        timer_->cancel();
    timer_.reset();
    step_ = nullptr;
    done_ = nullptr;
    counter_ = kSeconds;
}

void SMSCountdown::fire()
{
    if (counter_ > 0)
        --counter_;
    // Copies: a callback may start or cancel this countdown.
    Step step = step_;
    if (step)
        step(counter_);
    if (counter_ > 0)
        return;
    if (timer_)
        timer_->cancel();
    timer_.reset();
    counter_ = kSeconds;
    // done is moved out and both callbacks are cleared before it runs, so a done that calls start
    // begins a fresh countdown.
    Done done = std::move(done_);
    step_ = nullptr;
    done_ = nullptr;
    if (done)
        done();
}
