/*
 * Checks clocks and timers. While a ScopedFakeClock lives, time moves only on advance. Each
 * advance fires due timers in due order, ties in scheduling order, with Clock::shared() reporting
 * each timer's due time. Wall time moves by the same amount. Repeating timers, cancel releasing
 * captures, callbacks that cancel or schedule within one advance, and timers on a SerialQueue are
 * covered. With the real SystemClock, after runs on the main queue, and cancel both drops fires
 * already handed to an executor and waits for a callback in progress.
 */
#include "platform/foundation/Clock.h"

#include "platform/foundation/MainQueue.h"
#include "platform/foundation/SerialQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

using namespace pf;

TEST(FakeClock, AdvanceFiresDueTimersInDueOrderWithTheirDueTime)
{
    // While fake is in scope Clock::shared() reads its time, so each callback records the time it
    // fired at.
    ScopedFakeClock fake;
    struct Fired {
        int id;
        long long at;
        bool operator==(const Fired&) const = default;
    };
    std::vector<Fired> fired;
    // Scheduled out of order, with a tie (ids 2 and 3 at 200 ms: scheduling order wins).
    const std::vector<std::pair<int, long long>> timers = {{1, 300}, {2, 200}, {3, 200}, {4, 50}, {5, 1000}};
    // The returned timers are dropped, yet all five fire below: letting go of the handle does not
    // cancel.
    for (auto [id, ms] : timers)
        after(ms, [&, id = id] { fired.push_back({id, Clock::shared().nowMs()}); });

    // At 199 only id 4, due at 50, has come; ids 2 and 3 are due one millisecond later.
    fake->advance(199);
    EXPECT_EQ(fired, (std::vector<Fired>{{4, 50}}));
    // 199 + 101 = 300 reaches ids 2 and 3 at 200 and id 1 exactly at 300, so a due time equal to
    // now fires; id 5 at 1000 stays pending.
    fake->advance(101);
    EXPECT_EQ(fired, (std::vector<Fired>{{4, 50}, {2, 200}, {3, 200}, {1, 300}}));
    EXPECT_EQ(fake->nowMs(), 300);
    EXPECT_EQ(fake->pendingTimerCount(), 1);
    fake->advance(700);
    EXPECT_EQ(fired.size(), 5u);
    EXPECT_EQ(fake->pendingTimerCount(), 0);
}

TEST(FakeClock, RepeatingTimerFiresOncePerIntervalUntilCancelled)
{
    ScopedFakeClock fake;
    std::vector<long long> at;
    TimerPtr t = startRepeatingTimer(mainExecutor(), 100, [&] { at.push_back(Clock::shared().nowMs()); });
    // At 350 the fires due at 100, 200 and 300 have come; the one at 400 has not.
    fake->advance(350);
    EXPECT_EQ(at, (std::vector<long long>{100, 200, 300}));
    t->cancel();
    fake->advance(1000);
    EXPECT_EQ(at.size(), 3u);
    EXPECT_EQ(t->fireCount(), 3);
}

TEST(FakeClock, CancelStopsATimerAndReleasesWhatItCaptured)
{
    ScopedFakeClock fake;
    auto captured = std::make_shared<int>(1);
    std::weak_ptr<int> weak = captured;
    bool ran = false;
    // The copy of captured inside the callback keeps the int alive after the local reset, so weak
    // expires only when cancel destroys the callback.
    TimerPtr t = after(100, [&ran, captured] { ran = true; });
    captured.reset();
    EXPECT_FALSE(weak.expired());
    t->cancel();
    EXPECT_TRUE(weak.expired());
    fake->advance(200);
    EXPECT_FALSE(ran);
}

TEST(FakeClock, ACallbackMayCancelItselfOrScheduleMoreWithinOneAdvance)
{
    ScopedFakeClock fake;
    std::vector<std::string> log;
    TimerPtr self;
    // self is assigned before any fire, since time moves only at advance, so the callback may read
    // it.
    self = startRepeatingTimer(mainExecutor(), 10, [&] {
        log.push_back("tick");
        if (self->fireCount() == 2)
            self->cancel();
    });
    after(15, [&] {
        log.push_back("outer");
        after(5, [&] { log.push_back("inner@" + std::to_string(Clock::shared().nowMs())); });
    });
    // Trace: tick at 10; outer at 15 schedules inner for 20; at 20 the tick, rescheduled at 10,
    // came before inner, scheduled at 15, so it runs first, reaches two fires and cancels; then
    // inner runs at 20.
    fake->advance(100);
    EXPECT_EQ(log, (std::vector<std::string>{"tick", "outer", "tick", "inner@20"}));
}

TEST(FakeClock, TimersOnASerialQueueRunThereDuringAdvance)
{
    ScopedFakeClock fake;
    SerialQueue q;
    std::thread::id ranOn;
    int count = 0;
    startTimer(q.executor(), 30, [&] {
        ranOn = std::this_thread::get_id();
        ++count;
    });
    fake->advance(30);  // waits for the queue to run it
    EXPECT_EQ(count, 1);
    // The callback ran on the queue's own thread, not on the one that called advance.
    EXPECT_NE(ranOn, std::this_thread::get_id());
}

TEST(FakeClock, WallTimeMovesWithTheClock)
{
    ScopedFakeClock fake(QDateTime(QDate(2026, 3, 1), QTime(23, 59, 0)));
    // One minute before midnight plus two minutes crosses into the next day at 00:01.
    fake->advance(2 * 60 * 1000);
    EXPECT_EQ(Clock::shared().currentDateTime(), QDateTime(QDate(2026, 3, 2), QTime(0, 1, 0)));
    fake->setCurrentDateTime(QDateTime(QDate(2025, 1, 1), QTime(0, 0)));
    EXPECT_EQ(Clock::shared().currentDateTime().date(), QDate(2025, 1, 1));
    EXPECT_EQ(Clock::shared().currentMSecsSinceEpoch(), QDateTime(QDate(2025, 1, 1), QTime(0, 0)).toMSecsSinceEpoch());
    // Setting the wall time leaves the monotonic time where two minutes of advance put it.
    EXPECT_EQ(fake->nowMs(), 120000);
}

TEST(SystemClock, MillisecondsSince1970AreThoseOfTheWallTime)
{
    SystemClock clock;
    const qint64 before = clock.currentDateTime().toMSecsSinceEpoch();
    const qint64 ms = clock.currentMSecsSinceEpoch();
    const qint64 after = clock.currentDateTime().toMSecsSinceEpoch();
    EXPECT_LE(before, ms);
    EXPECT_LE(ms, after);
}

TEST(SystemClock, AfterRunsOnTheMainQueue)
{
    bool ran = false;
    bool onMain = false;
    after(1, [&] {
        ran = true;
        onMain = mainQueue().isCurrent();
    });
    // With no fake clock, the one-millisecond delay passes in real time while the main queue is
    // driven.
    EXPECT_TRUE(runMainQueueUntil([&] { return ran; }));
    EXPECT_TRUE(onMain);
}

namespace {
// An executor that only collects what is posted, so a test decides when it runs.
class HeldExecutor : public Executor {
public:
    // Stores the task and wakes waitForHeld.
    void async(Task t) override
    {
        std::lock_guard<std::mutex> l(m);
        held.push_back(std::move(t));
        cv.notify_all();
    }
    void sync(Task t) override { t(); }
    bool isCurrent() const override { return false; }
    bool waitForHeld(size_t n)
    {
        std::unique_lock<std::mutex> l(m);
        // Gives false if fewer than n tasks arrive within five seconds.
        return cv.wait_for(l, std::chrono::seconds(5), [&] { return held.size() >= n; });
    }
    void runHeld()
    {
        std::vector<Task> tasks;
        {
            std::lock_guard<std::mutex> l(m);
            // Tasks are taken under the lock and run outside it, so a task that posts again
            // through async does not block on m.
            tasks.swap(held);
        }
        for (auto& t : tasks)
            t();
    }
    std::mutex m;
    std::condition_variable cv;
    std::vector<Task> held;
};
}  // namespace

// Fires already handed to the executor when cancel() returns must not run the callback.
TEST(SystemClock, NoCallbackRunsAfterCancelReturns)
{
    auto ex = std::make_shared<HeldExecutor>();
    int fires = 0;
    // Each one-millisecond fire is posted to ex and held there, so none has run yet.
    TimerPtr t = startRepeatingTimer(ex, 1, [&] { ++fires; });
    // At least three fires are already queued before cancel.
    ASSERT_TRUE(ex->waitForHeld(3));
    t->cancel();
    ex->runHeld();
    // The held fires ran after cancel returned and did nothing, and none of them counts as a fire.
    EXPECT_EQ(fires, 0);
    EXPECT_EQ(t->fireCount(), 0);
}

// cancel() from another thread waits for a run in progress to finish.
TEST(SystemClock, CancelWaitsForARunningCallback)
{
    SerialQueue q;
    std::mutex m;
    std::condition_variable cv;
    bool inside = false, release = false, finished = false;
    TimerPtr t = startTimer(q.executor(), 0, [&] {
        std::unique_lock<std::mutex> l(m);
        inside = true;
        cv.notify_all();
        cv.wait(l, [&] { return release; });
        finished = true;
    });
    {
        std::unique_lock<std::mutex> l(m);
        // cancel must begin only while the callback is blocked inside its run.
        ASSERT_TRUE(cv.wait_for(l, std::chrono::seconds(5), [&] { return inside; }));
    }
    bool finishedWhenCancelReturned = false;
    std::thread canceller([&] {
        t->cancel();
        std::lock_guard<std::mutex> l(m);
        // finished is read under m straight after cancel returns; true shows that cancel waited
        // for the run to end.
        finishedWhenCancelReturned = finished;
    });
    {
        std::lock_guard<std::mutex> l(m);
        // Lets the blocked callback end while the other thread is in or about to enter cancel.
        release = true;
    }
    cv.notify_all();
    canceller.join();
    EXPECT_TRUE(finishedWhenCancelReturned);
}
