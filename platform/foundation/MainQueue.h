#pragma once
// The main queue: work on Qt's GUI thread, run by the application's event loop.

#include "platform/foundation/Clock.h"
#include "platform/foundation/Executor.h"

#include <functional>
#include <memory>

namespace pf {

class MainQueue : public Executor {
public:
    // Posts `task` to the GUI thread's event loop. Needs a QCoreApplication; without
    // one the task is dropped (with a warning).
    void async(Task task) override;
    // Inline on the main thread; otherwise blocks until the main thread ran it.
    void sync(Task task) override;
    bool isCurrent() const override;

    // Tasks posted with async() that have not run yet.
    int pendingCount() const;
};

// The process-wide main queue.
MainQueue& mainQueue();
// The same queue as a shareable executor (for timers and APIs that keep one).
ExecutorPtr mainExecutor();

// Runs `fn` on the main queue after `ms` milliseconds of pf::Clock::shared() time, acting
// for whom the caller acts for (pf::ActingFor). Keeping the returned timer is optional;
// cancel() it to stop the call.
std::shared_ptr<Timer> after(long long ms, Task fn);

// ---- for tests ----------------------------------------------------------------
// Runs the event loop until `pred` holds or `timeoutMs` of real time passed.
// Returns the last value of pred(). Call on the main thread.
bool runMainQueueUntil(const std::function<bool()>& pred, int timeoutMs = 5000);
// Runs the event loop until every task posted to the main queue (including those
// the tasks themselves post) has run, bounded by `timeoutMs`. Returns true when empty.
bool drainMainQueue(int timeoutMs = 5000);

}  // namespace pf
