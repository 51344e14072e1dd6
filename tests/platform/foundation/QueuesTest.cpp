/*
 * Tests two task queues and the runOrPost helper. mainQueue() hands work to the GUI thread, and
 * that work runs only when the test pumps it with drainMainQueue or runMainQueueUntil, so each
 * test posts, then pumps, then checks. SerialQueue runs its tasks on a worker thread of its own.
 * The tests use an empty q.sync as a barrier: FIFO order means every earlier async task has
 * finished when it returns. Executor handles and runOrPost cover two cases: running inline when
 * the caller is already on the target thread, and dropping work whose queue or owner no longer
 * exists.
 */
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/SerialQueue.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace pf;

TEST(MainQueue, AsyncRunsLaterOnTheGuiThreadInOrder)
{
    // These are captured by reference with no lock because the posted tasks run on this same
    // thread while drainMainQueue pumps.
    std::vector<int> order;
    QThread* ranOn = nullptr;
    for (int i = 0; i < 5; ++i)
        mainQueue().async([&, i] {
            order.push_back(i);
            ranOn = QThread::currentThread();
        });
    // This is checked before pumping: async only enqueues, so nothing may have run yet.
    EXPECT_TRUE(order.empty()) << "async must not run inline";
    // Runs the queued tasks here; they must come out 0 to 4, the order they were posted.
    EXPECT_TRUE(drainMainQueue());
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    // qApp->thread() is the thread that owns the application object, which is the GUI thread.
    EXPECT_EQ(ranOn, qApp->thread());
}

TEST(MainQueue, WorkPostedFromAnotherThreadArrivesOnTheGuiThread)
{
    std::atomic<bool> done{false};
    // The posted task writes this and the test reads it after runMainQueueUntil, both on this
    // thread, so it is a plain bool.
    bool onMain = false;
    std::thread t([&] {
        // A std::thread is never the main queue's thread.
        EXPECT_FALSE(mainQueue().isCurrent());
        mainQueue().async([&] {
            onMain = mainQueue().isCurrent();
            done = true;
        });
    });
    // Joining first ensures the task is already queued; the pump loop then runs until done flips.
    t.join();
    EXPECT_TRUE(runMainQueueUntil([&] { return done.load(); }));
    EXPECT_TRUE(onMain);
}

TEST(MainQueue, SyncFromAWorkerWaitsForTheMainThread)
{
    std::atomic<bool> workerDone{false};
    int value = 0;
    std::thread t([&] {
        mainQueue().sync([&] { value = 42; });
        EXPECT_EQ(value, 42);
        workerDone = true;
    });
    EXPECT_TRUE(runMainQueueUntil([&] { return workerDone.load(); }));
    t.join();
    // And inline on the main thread itself.
    mainQueue().sync([&] { value = 7; });
    EXPECT_EQ(value, 7);
}

TEST(MainQueue, DrainRunsTasksPostedByTasks)
{
    int depth = 0;
    // step reposts itself while depth stays below 10: call 1 posts call 2, and so on, until call
    // 10 posts nothing. The drain must therefore keep running tasks that are added while it
    // drains.
    std::function<void()> step = [&] {
        if (++depth < 10)
            mainQueue().async(step);
    };
    mainQueue().async(step);
    EXPECT_TRUE(drainMainQueue());
    EXPECT_EQ(depth, 10);
    EXPECT_EQ(mainQueue().pendingCount(), 0);
}

TEST(MainQueue, RunUntilGivesUpAfterTheTimeout)
{
    // The predicate never holds, so the call gives up once the timeout of 30 passes and returns
    // false.
    EXPECT_FALSE(runMainQueueUntil([] { return false; }, 30));
}

TEST(SerialQueue, RunsTasksOneAtATimeInFifoOrderOnItsOwnThread)
{
    SerialQueue q("test.fifo");
    std::vector<int> order;
    // running counts the tasks inside the body; a fetch_add that returns nonzero means another
    // task was still running.
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    // Holds the first task's thread id; any later task on a different thread marks overlapped.
    std::thread::id worker;
    std::mutex idMutex;
    for (int i = 0; i < 200; ++i)
        q.async([&, i] {
            if (running.fetch_add(1) != 0)
                overlapped = true;
            order.push_back(i);
            {
                std::lock_guard<std::mutex> l(idMutex);
                if (worker == std::thread::id())
                    worker = std::this_thread::get_id();
                else if (worker != std::this_thread::get_id())
                    overlapped = true;
            }
            running.fetch_sub(1);
        });
    // An empty task works as a barrier: FIFO order means all 200 earlier tasks have run when sync
    // returns, so order can be read without a lock.
    q.sync([] {});
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(order[i], i);
    EXPECT_FALSE(overlapped);
    EXPECT_NE(worker, std::this_thread::get_id());
}

TEST(SerialQueue, OrderPerProducerHoldsWithManyProducers)
{
    SerialQueue q;
    std::vector<std::pair<int, int>> seen;  // (producer, seq), touched only on the queue
    std::vector<std::thread> producers;
    // Four producers post 100 tasks each at the same time. Their tasks may interleave, but each
    // producer's i values must come out ascending.
    for (int p = 0; p < 4; ++p)
        producers.emplace_back([&, p] {
            for (int i = 0; i < 100; ++i)
                q.async([&, p, i] { seen.emplace_back(p, i); });
        });
    for (auto& t : producers)
        t.join();
    q.sync([] {});
    ASSERT_EQ(seen.size(), 400u);
    // next[p] is the sequence number expected next from producer p; after seeing (2,0) and (2,1),
    // next[2] is 2.
    int next[4] = {0, 0, 0, 0};
    for (auto [p, i] : seen)
        EXPECT_EQ(i, next[p]++) << "producer " << p;
}

TEST(SerialQueue, NestedSyncOnTheWorkerRunsInlineInsteadOfDeadlocking)
{
    SerialQueue q;
    std::vector<int> order;
    q.sync([&] {
        order.push_back(1);
        EXPECT_TRUE(q.isCurrent());
        // This sync is issued from a task on the same queue. Waiting would block the only worker,
        // so the task runs inline and the order comes out 1, 2, 3.
        q.sync([&] { order.push_back(2); });
        order.push_back(3);
    });
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(q.isCurrent());
}

TEST(SerialQueue, DestructionRunsWhatWasQueuedThenStops)
{
    std::atomic<int> count{0};
    {
        // Leaving the scope destroys q with tasks still queued; the destructor runs all 50 before
        // stopping.
        SerialQueue q;
        for (int i = 0; i < 50; ++i)
            q.async([&] { ++count; });
    }
    EXPECT_EQ(count.load(), 50);
}

TEST(SerialQueue, ExecutorOutlivingItsQueueDropsWork)
{
    // The executor handle is shared and outlives the SerialQueue it came from.
    ExecutorPtr ex;
    {
        SerialQueue q;
        ex = q.executor();
    }
    bool ran = false;
    // After the queue is gone both calls return without running the task; sync does not wait for a
    // worker that no longer exists.
    ex->async([&] { ran = true; });
    ex->sync([&] { ran = true; });  // must not hang either
    EXPECT_FALSE(ran);
}

TEST(SerialQueue, CanBeDestroyedFromOneOfItsOwnTasks)
{
    // The queue is on the heap so that one of its own tasks can delete it.
    auto* q = new SerialQueue();
    std::atomic<bool> after{false};
    std::atomic<bool> destroyed{false};
    // Queued first, so FIFO runs it before the task that deletes the queue.
    q->async([&] { after = true; });
    q->async([&, q] {
        delete q;  // the worker detaches instead of joining itself
        destroyed = true;
    });
    // Pumping the main queue serves only as a bounded wait here; the flag is set on q's worker.
    EXPECT_TRUE(runMainQueueUntil([&] { return destroyed.load(); }));
    EXPECT_TRUE(after);
}

namespace {

// Owners are created through make_shared, which enable_shared_from_this needs. The test then
// checks that a posted call is skipped once the last shared_ptr is gone.
struct Owner : std::enable_shared_from_this<Owner> {
    std::vector<std::string> calls;
};

}  // namespace

TEST(RunOrPost, RunsAtOnceOnItsExecutorAndPostsFromElsewhere)
{
    bool ran = false;
    // Called on the main thread, so the task runs before runOrPost returns.
    runOrPost(mainQueue(), [&] { ran = true; });
    EXPECT_TRUE(ran) << "on the main thread the task runs before runOrPost returns";

    SerialQueue q;
    std::atomic<bool> inlineFromWorker{false};
    std::atomic<bool> posted{false};
    // Inside q.sync the code runs on q's worker. runOrPost on q's own executor therefore runs
    // inline, while runOrPost to the main queue has to post.
    q.sync([&] {
        bool done = false;
        runOrPost(*q.executor(), [&] { done = true; });
        inlineFromWorker = done;
        runOrPost(mainQueue(), [&] { posted = mainQueue().isCurrent(); });
        // The test thread is blocked in q.sync and is not pumping, so the posted task cannot have
        // run yet.
        EXPECT_FALSE(posted.load()) << "from another thread the task waits for its executor";
    });
    EXPECT_TRUE(inlineFromWorker);
    // posted records isCurrent(), which is true only if the task ran on the main thread.
    EXPECT_TRUE(runMainQueueUntil([&] { return posted.load(); }));
}

TEST(RunOrPost, APostedCallOnAnOwnerIsDroppedOnceTheOwnerIsGone)
{
    auto owner = std::make_shared<Owner>();
    runOrPost(mainQueue(), *owner, [](Owner& o) { o.calls.push_back("inline"); });
    EXPECT_EQ(owner->calls, (std::vector<std::string>{"inline"}));

    SerialQueue q;
    std::weak_ptr<Owner> weak = owner;
    auto kept = std::make_shared<Owner>();
    std::atomic<int> ran{0};
    q.sync([&] {
        // Both calls are posted from q's worker, so neither runs until the main queue is drained.
        runOrPost(mainQueue(), *owner, [&](Owner&) { ++ran; });
        runOrPost(mainQueue(), *kept, [&](Owner& o) {
            o.calls.push_back("posted");
            ++ran;
        });
    });
    // Dropping the only shared_ptr destroys owner before its posted call runs. The drain must skip
    // that call, leaving ran at 1.
    owner.reset();
    EXPECT_TRUE(weak.expired());
    EXPECT_TRUE(drainMainQueue());
    EXPECT_EQ(ran.load(), 1) << "only the call whose owner is alive runs";
    EXPECT_EQ(kept->calls, (std::vector<std::string>{"posted"}));
}
