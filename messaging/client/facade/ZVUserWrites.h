#pragma once
// What the user wrote (a text, a draft) reaches the store in the order it was written, and
// the caller's thread never waits for another connection's lock on the store: while nothing
// of the user's waits, a write is tried once at once (a statement waits a frame at most);
// a write the lock refuses, and every one after it, is kept in order on the writer's queue
// and written there once the lock frees.

#include "platform/foundation/Executor.h"

#include <functional>
#include <memory>

class ZVUserWrites {
public:
    // Answers whether a refused write should be tried again.
    using KeepTrying = std::function<bool()>;
    using Write = std::function<void(const KeepTrying&)>;

    // Writes later ones on `queue` (a serial queue).
    explicit ZVUserWrites(pf::ExecutorPtr queue);

    // True while nothing of the user's waits on the queue: a new write may be tried at once.
    bool idle() const;
    // Runs `write` on the queue after every earlier one; its KeepTrying answers true until
    // stop().
    void keep(Write write);
    // The owner goes: a write still trying gives up after its current try.
    void stop();

private:
    struct State;
    pf::ExecutorPtr queue_;
    std::shared_ptr<State> state_;
};
