/*
 * Holds timers, a real clock with one scheduler thread, a hand-driven FakeClock, and the
 * process-wide current clock. Both clocks keep timers in a multimap keyed by (due, sequence), so
 * ties run in scheduling order. Each due timer is removed, put back at its next due time if it
 * repeats, and then its fire() goes to its executor: posted by SystemClock, run and waited for by
 * FakeClock. Timer::fire() is the one place callbacks run, under a recursive mutex that cancel()
 * also takes, so cancel() waits out a run in progress. currentClock() returns the installed clock
 * or the system one, and ScopedFakeClock installs a fake and later restores what was there.
 */
#include "platform/foundation/Clock.h"

#include <chrono>
#include <condition_variable>
#include <thread>

namespace pf {

Timer::Timer(ExecutorPtr executor, long long intervalMs, Task fn)
    : executor_(std::move(executor)), intervalMs_(intervalMs), fn_(std::move(fn))
{ }

void Timer::cancel()
{
    // Set before taking the lock, so a fire() already waiting on the lock sees it and returns
    // without running.
    cancelled_ = true;
    // Waits for a run in progress on another thread; recursive for self-cancel.
    std::lock_guard<std::recursive_mutex> lock(runMutex_);
    // Releases what the callback captured; fire() also refuses to run a cleared callback.
    fn_ = nullptr;
}

void Timer::fire()
{
    std::lock_guard<std::recursive_mutex> lock(runMutex_);
    // A timer handed to its executor may be cancelled before this runs; this check, under the
    // lock, decides.
    if (cancelled_ || finished_ || !fn_)
        return;
    // Marked before the callback runs, so isFinished() is already true inside it and a second
    // fire() of the same one-shot returns early.
    if (!isRepeating())
        finished_ = true;
    // A copy: the callback may cancel its own timer, which clears fn_.
    Task f = fn_;
    ++fires_;
    f();
    // A one-shot drops its callback after running, while a repeating timer keeps it for the next
    // run.
    if (!isRepeating())
        fn_ = nullptr;
}

qint64 Clock::currentMSecsSinceEpoch() const { return currentDateTime().toMSecsSinceEpoch(); }

double Clock::timeIntervalSince1970() const { return currentMSecsSinceEpoch() / 1000.0; }

// ---- SystemClock ------------------------------------------------------------------

class SystemClock::Impl {
public:
    // thread_ is declared last, so mutex_, cv_ and timers_ are built before run() starts on the
    // new thread.
    Impl() : thread_([this] { run(); }) { }
    ~Impl()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Set under the mutex, so the scheduler cannot miss it between checking stop_ and
            // starting to wait.
            stop_ = true;
        }
        cv_.notify_all();
        // run() leaves its loop once it sees stop_; timers still queued are dropped without
        // running.
        thread_.join();
    }

    static long long now()
    {
        using namespace std::chrono;
        // Steady-clock milliseconds are unaffected by changes to the wall clock, and only
        // differences between them mean anything.
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }

    void add(long long due, TimerPtr t)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            timers_.emplace(std::make_pair(due, seq_++), std::move(t));
        }
        // Wakes the scheduler so a timer due earlier than the one it is sleeping for is seen.
        cv_.notify_all();
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!stop_) {
            if (timers_.empty()) {
                // Any wake-up loops back to check stop_ and the earliest timer again.
                cv_.wait(lock);
                continue;
            }
            auto it = timers_.begin();
            long long due = it->first.first;
            long long n = now();
            if (due > n) {
                // This may return early on add() or on stop; the loop then reads the earliest
                // timer again.
                cv_.wait_for(lock, std::chrono::milliseconds(due - n));
                continue;
            }
            TimerPtr t = it->second;
            timers_.erase(it);
            // A cancelled timer is dropped here, when it comes due, not when cancel() is called.
            if (t->isFinished())
                continue;
            if (t->isRepeating()) {
                // Next run counts from this due time; a late run does not pile up catch-ups.
                long long next = std::max(due + t->intervalMs_, n);
                timers_.emplace(std::make_pair(next, seq_++), t);
            }
            ExecutorPtr ex = t->executor_;
            // Unlocked while posting, so the executor's async() never runs under the scheduler
            // mutex and schedule() on other threads is not held up.
            lock.unlock();
            if (ex)
                ex->async([t] { t->fire(); });
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    bool stop_ = false;
    long long seq_ = 0;
    std::multimap<std::pair<long long, long long>, TimerPtr> timers_;
    std::thread thread_;
};

SystemClock::SystemClock() : impl_(std::make_unique<Impl>()) { }
SystemClock::~SystemClock() = default;

long long SystemClock::nowMs() const { return Impl::now(); }

QDateTime SystemClock::currentDateTime() const { return QDateTime::currentDateTime(); }

// Without the local time's zone lookup, which reads the zone file's status on every call.
qint64 SystemClock::currentMSecsSinceEpoch() const { return QDateTime::currentMSecsSinceEpoch(); }

TimerPtr SystemClock::schedule(ExecutorPtr on, long long delayMs, long long intervalMs, Task fn)
{
    // A negative interval becomes 0, which makes the timer one-shot.
    auto t = std::make_shared<Timer>(std::move(on), std::max(0LL, intervalMs), std::move(fn));
    // The due time is an absolute steady-clock millisecond.
    impl_->add(Impl::now() + std::max(0LL, delayMs), t);
    return t;
}

// ---- FakeClock --------------------------------------------------------------------

FakeClock::FakeClock(QDateTime start) : wallStart_(start.isValid() ? start : QDateTime(QDate(2026, 1, 1), QTime(8, 0)))
{ }

long long FakeClock::nowMs() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return now_;
}

QDateTime FakeClock::currentDateTime() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Wall time is wallStart_ plus the monotonic time, so advance() moves both.
    return wallStart_.addMSecs(now_);
}

void FakeClock::setCurrentDateTime(const QDateTime& dt)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Keeps wallStart_ + now_ equal to dt; e.g. with now_ at 5000, wallStart_ becomes dt minus 5
    // seconds.
    wallStart_ = dt.addMSecs(-now_);
}

TimerPtr FakeClock::schedule(ExecutorPtr on, long long delayMs, long long intervalMs, Task fn)
{
    auto t = std::make_shared<Timer>(std::move(on), std::max(0LL, intervalMs), std::move(fn));
    std::lock_guard<std::mutex> lock(mutex_);
    timers_.emplace(std::make_pair(now_ + std::max(0LL, delayMs), seq_++), t);
    return t;
}

void FakeClock::advance(long long ms)
{
    long long target;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A negative `ms` leaves the target at the current time, so only timers already due run.
        target = now_ + std::max(0LL, ms);
    }
    // One timer per pass, taken under the lock and fired outside it, so callbacks can schedule or
    // cancel timers; new ones due by the target run in this same call.
    for (;;) {
        TimerPtr t;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto it = timers_.begin();
            if (it == timers_.end() || it->first.first > target)
                break;
            long long due = it->first.first;
            t = it->second;
            timers_.erase(it);
            if (t->isFinished())
                continue;
            // Time jumps to each timer's due time before its callback, so nowMs() there equals
            // that due time.
            now_ = due;
            if (t->isRepeating())
                timers_.emplace(std::make_pair(due + t->intervalMs_, seq_++), t);
        }
        if (t->executor_)
            t->executor_->sync([t] { t->fire(); });
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // Time ends on the target even when the last timer was due earlier.
    now_ = target;
}

int FakeClock::pendingTimerCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    int n = 0;
    // Cancelled and finished timers stay in the map until they come due, so they are left out of
    // the count here.
    for (const auto& [key, t] : timers_)
        if (!t->isFinished())
            ++n;
    return n;
}

// ---- current clock ----------------------------------------------------------------

namespace {
// Heap-allocated and never freed, so it can still be locked during static destruction.
std::mutex& g_clockMutex = *new std::mutex;  // never destroyed, as the clocks below
std::shared_ptr<Clock>& systemClock()
{
    // Never destroyed: timers may still be scheduled from other statics at exit.
    static auto* c = new std::shared_ptr<Clock>(std::make_shared<SystemClock>());
    return *c;
}
std::shared_ptr<Clock>& installedClock()
{
    static auto* c = new std::shared_ptr<Clock>();
    return *c;
}
}  // namespace

std::shared_ptr<Clock> currentClock()
{
    std::lock_guard<std::mutex> lock(g_clockMutex);
    auto& c = installedClock();
    // With no installed clock (or nullptr installed), the system clock is used.
    return c ? c : systemClock();
}

Clock& Clock::shared() { return *currentClock(); }

void setClock(std::shared_ptr<Clock> c)
{
    std::lock_guard<std::mutex> lock(g_clockMutex);
    installedClock() = std::move(c);
}

ScopedFakeClock::ScopedFakeClock(QDateTime start) : fake_(std::make_shared<FakeClock>(std::move(start)))
{
    {
        std::lock_guard<std::mutex> lock(g_clockMutex);
        // Nested ScopedFakeClocks each restore the clock they replaced, so they unwind correctly
        // when destroyed in reverse order.
        previous_ = installedClock();
    }
    setClock(fake_);
}

ScopedFakeClock::~ScopedFakeClock() { setClock(previous_); }

TimerPtr startTimer(ExecutorPtr on, long long delayMs, Task fn)
{
    // An interval of 0 makes the timer one-shot.
    return Clock::shared().schedule(std::move(on), delayMs, 0, std::move(fn));
}

TimerPtr startRepeatingTimer(ExecutorPtr on, long long intervalMs, Task fn)
{
    // The first run comes after one interval, not at once.
    return Clock::shared().schedule(std::move(on), intervalMs, intervalMs, std::move(fn));
}

}  // namespace pf
