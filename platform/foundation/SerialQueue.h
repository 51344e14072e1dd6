#pragma once
// A serial queue: one worker thread, tasks run one at a time in FIFO order.

#include "platform/foundation/Executor.h"

#include <memory>
#include <string>

namespace pf {

class SerialQueue {
public:
    explicit SerialQueue(std::string label = "pf.serial");
    // Runs every task already queued, then stops the worker. Safe to destroy from
    // one of its own tasks (the worker then finishes on its own).
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void async(Task task);
    // Waits until `task` ran on the worker; inline when called from the worker.
    // Also a way for tests to wait until everything queued before has run.
    void sync(Task task);
    bool isCurrent() const;
    const std::string& label() const;

    // The queue as an executor for timers. Outlives the queue safely: once the queue
    // is destroyed, work sent to it is dropped.
    ExecutorPtr executor() const;

private:
    class Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace pf
