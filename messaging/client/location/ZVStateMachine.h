#pragma once
// A hierarchical state machine for the real-time location proxy. States are plain
// records of three callbacks; a callback that answers false hands the step on to the
// direct super state (one level only). The machine runs every callback on its own work
// queue; events a handler defers are replayed after the next switch.

#include <QString>
#include <QVariant>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "platform/foundation/SerialQueue.h"

class ZVStateMachine;

class ZVState : public std::enable_shared_from_this<ZVState> {
public:
    using StepBlock = std::function<bool(ZVStateMachine&)>;
    using EventBlock = std::function<bool(ZVStateMachine&, int event, const QVariant& object, const QVariant& extra)>;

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
    explicit ZVStateMachine(std::string queueLabel = "com.zuvonet.stateMachineQueue");
    ~ZVStateMachine();

    // Before start.
    void addState(const std::shared_ptr<ZVState>& state);
    // Enters `initial` on the work queue.
    void start(const std::shared_ptr<ZVState>& initial);
    // Leaves the current state, enters `state`, replays deferred events.
    void transitionTo(const std::shared_ptr<ZVState>& state);
    void sendEvent(int event, const QVariant& object = {}, const QVariant& extra = {});
    // From a handler: keeps the event for after the next switch.
    void deferEvent(int event, const QVariant& object = {}, const QVariant& extra = {});

    // On the work queue (or after flush()).
    std::shared_ptr<ZVState> currentState() const { return current_; }
    // Waits until queued work ran (tests).
    void flush() { queue_.sync([] { }); }

private:
    struct Event {
        int event;
        QVariant object, extra;
    };
    void run(std::function<void(ZVStateMachine&)> step);
    // The state's step, else its direct super state's when the state's answers false.
    void enter(const std::shared_ptr<ZVState>& state);
    void leave(const std::shared_ptr<ZVState>& state);
    void handle(const Event& e);
    void switchTo(const std::shared_ptr<ZVState>& state);

    std::vector<std::shared_ptr<ZVState>> states_;
    std::shared_ptr<ZVState> current_;  // on the queue
    std::deque<Event> deferred_;        // on the queue
    pf::SerialQueue queue_;
};
