#pragma once
// Time and timers. Everything that waits reads pf::Clock::shared(), which tests replace
// with a FakeClock and move forward by hand.

#include "platform/foundation/Executor.h"

#include <QDateTime>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace pf {

// A one-shot or repeating timer. The clock keeps it alive until it finished or was
// cancelled, so the handle may be dropped.
class Timer {
public:
    // From any thread. After cancel() returns the callback never runs again; if it is
    // running on another thread, cancel() waits for it to finish. Called from inside
    // its own callback it just stops further runs. Releases the callback (and what it
    // captured). Do not cancel while holding a lock the callback takes.
    void cancel();
    bool isCancelled() const { return cancelled_.load(); }
    // A one-shot timer that already ran, or any cancelled timer.
    bool isFinished() const { return cancelled_.load() || finished_.load(); }
    bool isRepeating() const { return intervalMs_ > 0; }
    // Times the callback ran.
    int fireCount() const { return fires_.load(); }

    Timer(ExecutorPtr executor, long long intervalMs, Task fn);

private:
    friend class SystemClock;
    friend class FakeClock;
    // Runs the callback on the calling thread unless cancelled.
    void fire();

    ExecutorPtr executor_;
    long long intervalMs_;
    std::recursive_mutex runMutex_;
    Task fn_;
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> finished_{false};
    std::atomic<int> fires_{0};
};

using TimerPtr = std::shared_ptr<Timer>;

class Clock {
public:
    virtual ~Clock() = default;
    // Monotonic milliseconds (for intervals and time-outs).
    virtual long long nowMs() const = 0;
    // Wall-clock date and time (for time labels and stamps).
    virtual QDateTime currentDateTime() const = 0;
    // Milliseconds since 1970 of currentDateTime().
    virtual qint64 currentMSecsSinceEpoch() const;
    // Seconds since 1970 of currentDateTime().
    double timeIntervalSince1970() const;

    // The current clock (a SystemClock unless a test installed another), e.g.
    // pf::Clock::shared().currentDateTime().
    static Clock& shared();

    // Runs `fn` on `on` after `delayMs`, then (when `intervalMs` > 0) every
    // `intervalMs`. A negative delay counts as 0.
    virtual TimerPtr schedule(ExecutorPtr on, long long delayMs, long long intervalMs, Task fn) = 0;
};

// The real clock: a steady clock and one scheduler thread that hands due timers to
// their executors.
class SystemClock : public Clock {
public:
    SystemClock();
    ~SystemClock() override;
    long long nowMs() const override;
    QDateTime currentDateTime() const override;
    qint64 currentMSecsSinceEpoch() const override;
    TimerPtr schedule(ExecutorPtr on, long long delayMs, long long intervalMs, Task fn) override;

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

// A clock that moves only when told. advance() fires what falls due, in due order
// (ties in scheduling order); each callback runs on its executor (inline when the
// caller is on it, else advance() waits for it) and sees nowMs() equal to its due
// time. Call advance() from the main thread, never from inside a serial-queue task
// while a timer targets another thread that waits on that queue.
class FakeClock : public Clock {
public:
    // Starts at monotonic 0 and the given wall time (default 2026-01-01 08:00 local).
    explicit FakeClock(QDateTime start = {});
    long long nowMs() const override;
    QDateTime currentDateTime() const override;
    TimerPtr schedule(ExecutorPtr on, long long delayMs, long long intervalMs, Task fn) override;

    // Moves time forward by `ms`, running due timers. Timers scheduled by callbacks
    // also run when they fall due within the same advance.
    void advance(long long ms);
    // Sets the wall time without moving the monotonic time or firing timers.
    void setCurrentDateTime(const QDateTime& dt);
    // Scheduled timers that are neither cancelled nor finished.
    int pendingTimerCount() const;

private:
    mutable std::mutex mutex_;
    long long now_ = 0;
    QDateTime wallStart_;
    long long seq_ = 0;
    std::multimap<std::pair<long long, long long>, TimerPtr> timers_;  // (due, seq)
};

// The current clock, shareable.
std::shared_ptr<Clock> currentClock();
// Installs `c` as the current clock; nullptr restores the system clock.
void setClock(std::shared_ptr<Clock> c);

// Installs a FakeClock for the life of this object (tests).
class ScopedFakeClock {
public:
    explicit ScopedFakeClock(QDateTime start = {});
    ~ScopedFakeClock();
    FakeClock& operator*() { return *fake_; }
    FakeClock* operator->() { return fake_.get(); }
    FakeClock& get() { return *fake_; }

private:
    std::shared_ptr<FakeClock> fake_;
    std::shared_ptr<Clock> previous_;
};

// Timer shortcuts on the current clock.
TimerPtr startTimer(ExecutorPtr on, long long delayMs, Task fn);
TimerPtr startRepeatingTimer(ExecutorPtr on, long long intervalMs, Task fn);

}  // namespace pf
