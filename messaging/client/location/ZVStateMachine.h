#pragma once
// A small hierarchical state machine (the real-time location session's). States are
// records of three callbacks; a callback that answers false hands the step on to the
// direct super state, one level only. The machine owns a serial work queue: `start` and
// `onEvent` run their callbacks there, one at a time, in call order. `switchTo`,
// `deferEvent` and the substate operations run on the caller's thread and are meant for
// the callbacks themselves (that is, the work queue). Events deferred before a switch
// are posted again, in order, right after it.
//
// A state without a callback is skipped. Queued work holds the machine weakly: once
// the machine is gone its queued events are dropped.

#include "platform/foundation/SerialQueue.h"

#include <QString>

#include <any>
#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

class ZVStateMachine;

class ZVState : public std::enable_shared_from_this<ZVState> {
public:
    using StepBlock = std::function<bool(ZVStateMachine&)>;
    using EventBlock =
        std::function<bool(ZVStateMachine&, qint64 event, const std::any& object, const std::any& extra)>;

    static std::shared_ptr<ZVState> stateWithName(const QString& name, StepBlock enter, EventBlock eventHandler,
                                                  StepBlock leave);

    // Makes this state the super state of `subState`, unless that would close a cycle
    // (then only the error is logged: a cycle of strong links would never be freed).
    void addSubState(const std::shared_ptr<ZVState>& subState);

    QString name;
    StepBlock enterBlock;
    EventBlock eventHandlerBlock;
    StepBlock leaveBlock;
    std::shared_ptr<ZVState> superState;
    std::weak_ptr<ZVStateMachine> stateMachine;
};

class ZVStateMachine : public std::enable_shared_from_this<ZVStateMachine> {
public:
    struct ZVFSMEvent {
        qint64 event = 0;
        std::any object;
        std::any extra;
    };

    // `object` is the owner, kept weakly and never read. The work queue is labelled
    // with the name.
    ZVStateMachine(std::weak_ptr<void> object, const QString& name);
    ~ZVStateMachine();

    // False (and no change) when a state of that name is registered already; the first
    // registered state becomes the current one (its enter callback does not run).
    bool registerState(const std::shared_ptr<ZVState>& state);
    void setInitialState(const std::shared_ptr<ZVState>& state);
    // Queued: the current state's enter callback (and its parent's when it answers false).
    void start();
    // Queued: the current state's handler, then its direct parent's when it answers false.
    void onEvent(qint64 event, std::any object = {}, std::any extra = {});
    void deferEvent(qint64 event, std::any object = {}, std::any extra = {});
    // Leave the current state, enter `next`, post the deferred events. A state that is
    // not registered is refused (logged). Switching to the current state leaves and
    // enters it again.
    void switchTo(const std::shared_ptr<ZVState>& next);
    // Enters a direct substate of the current state without leaving the current one.
    bool pushToSubstate(const std::shared_ptr<ZVState>& state);
    // Back to the super state (whose enter callback does not run again); false at a root.
    bool popSubstate();
    // Up to `count` pops; true for a count of 0 or less; false when a root stopped it
    // (the pops done stay done).
    bool popSubstate(int count);

    std::shared_ptr<ZVState> currentState() const;
    std::shared_ptr<ZVState> state(const QString& name) const;
    const QString& name() const { return name_; }
    std::weak_ptr<void> object() const { return object_; }
    std::deque<ZVFSMEvent> deferedEvents() const;
    pf::SerialQueue& workQueue() { return queue_; }
    // Work posted by start/onEvent that has not finished yet.
    int pendingWork() const { return pending_.load(); }
    // Waits until queued work ran (tests).
    void flush()
    {
        queue_.sync([] {});
    }

private:
    void run(std::function<void(ZVStateMachine&)> step);
    void dispatch(const ZVFSMEvent& e);

    const QString name_;
    std::weak_ptr<void> object_;
    // Guards the fields below; callbacks run without it.
    mutable std::mutex mutex_;
    std::map<QString, std::shared_ptr<ZVState>> states_;
    std::shared_ptr<ZVState> current_;
    std::deque<ZVFSMEvent> deferred_;
    std::atomic<int> pending_{0};
    pf::SerialQueue queue_;
};
