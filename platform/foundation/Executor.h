#pragma once
// A place where work runs: the main queue or a serial queue. Timers target one.

#include <functional>
#include <memory>

namespace pf {

using Task = std::function<void()>;

class Executor {
public:
    virtual ~Executor() = default;
    // Runs `task` later on this executor. Never runs it inline. Dropped when the
    // executor has shut down.
    virtual void async(Task task) = 0;
    // Runs `task` on this executor and waits for it. Runs inline when called from
    // the executor itself (so a nested sync cannot deadlock).
    virtual void sync(Task task) = 0;
    // True when the calling thread is this executor's thread.
    virtual bool isCurrent() const = 0;
};

using ExecutorPtr = std::shared_ptr<Executor>;

}  // namespace pf
