#pragma once
// A place where work runs: the main queue or a serial queue. Timers target one.

#include <functional>
#include <memory>
#include <utility>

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

// Runs `task` at once when called on `executor`, else posts it there, so work
// already on the right thread keeps its order with what it does next.
inline void runOrPost(Executor& executor, Task task)
{
    if (executor.isCurrent())
        task();
    else
        executor.async(std::move(task));
}

// The same for work on an object that may go away meanwhile: runs `fn(owner)` at
// once when called on `executor`; a posted call holds `owner` weakly and is
// dropped when the owner is gone by the time it would run.
template <class Owner, class Fn> void runOrPost(Executor& executor, Owner& owner, Fn fn)
{
    if (executor.isCurrent()) {
        fn(owner);
        return;
    }
    executor.async([weak = owner.weak_from_this(), fn = std::move(fn)]() mutable {
        if (auto o = weak.lock())
            fn(*o);
    });
}

}  // namespace pf
