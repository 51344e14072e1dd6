#include "messaging/client/location/ZVStateMachine.h"

#include "messaging/client/log/ZVLogger.h"

namespace {
void log(const QString& text, quint64 level) { ZVLogger::sharedLogger().log(text, level, false); }
}  // namespace

std::shared_ptr<ZVState> ZVState::stateWithName(const QString& name, StepBlock enter, EventBlock eventHandler,
                                                StepBlock leave)
{
    auto s = std::make_shared<ZVState>();
    s->name = name;
    s->enterBlock = std::move(enter);
    s->eventHandlerBlock = std::move(eventHandler);
    s->leaveBlock = std::move(leave);
    return s;
}

void ZVState::addSubState(const std::shared_ptr<ZVState>& subState)
{
    if (!subState)
        return;
    for (const ZVState* s = this; s; s = s->superState.get())
        if (s == subState.get()) {
            log(QStringLiteral("state machine error, cycle sbuState"), 7);
            return;
        }
    subState->superState = shared_from_this();
}

ZVStateMachine::ZVStateMachine(std::string queueLabel) : queue_(std::move(queueLabel)) { }

ZVStateMachine::~ZVStateMachine() = default;

void ZVStateMachine::addState(const std::shared_ptr<ZVState>& state)
{
    if (!state)
        return;
    state->stateMachine = weak_from_this();
    states_.push_back(state);
}

void ZVStateMachine::run(std::function<void(ZVStateMachine&)> step)
{
    std::weak_ptr<ZVStateMachine> weak = weak_from_this();
    queue_.async([weak, step = std::move(step)] {
        if (auto m = weak.lock())
            step(*m);
    });
}

void ZVStateMachine::start(const std::shared_ptr<ZVState>& initial)
{
    run([initial](ZVStateMachine& m) { m.switchTo(initial); });
}

void ZVStateMachine::transitionTo(const std::shared_ptr<ZVState>& state)
{
    run([state](ZVStateMachine& m) { m.switchTo(state); });
}

void ZVStateMachine::sendEvent(int event, const QVariant& object, const QVariant& extra)
{
    run([e = Event{event, object, extra}](ZVStateMachine& m) { m.handle(e); });
}

void ZVStateMachine::deferEvent(int event, const QVariant& object, const QVariant& extra)
{
    // From a handler: kept before anything queued behind the event runs.
    if (queue_.isCurrent()) {
        deferred_.push_back(Event{event, object, extra});
        return;
    }
    run([e = Event{event, object, extra}](ZVStateMachine& m) { m.deferred_.push_back(e); });
}

void ZVStateMachine::enter(const std::shared_ptr<ZVState>& state)
{
    if (state->enterBlock && state->enterBlock(*this))
        return;
    if (auto up = state->superState; up && up->enterBlock)
        up->enterBlock(*this);
}

void ZVStateMachine::leave(const std::shared_ptr<ZVState>& state)
{
    if (state->leaveBlock && state->leaveBlock(*this))
        return;
    if (auto up = state->superState; up && up->leaveBlock)
        up->leaveBlock(*this);
}

void ZVStateMachine::handle(const Event& e)
{
    if (!current_)
        return;
    auto state = current_;
    log(QStringLiteral("state %1 handle event %2").arg(state->name).arg(e.event), 2);
    if (state->eventHandlerBlock && state->eventHandlerBlock(*this, e.event, e.object, e.extra))
        return;
    if (auto up = state->superState; up && up->eventHandlerBlock)
        up->eventHandlerBlock(*this, e.event, e.object, e.extra);
}

void ZVStateMachine::switchTo(const std::shared_ptr<ZVState>& state)
{
    if (!state)
        return;
    if (current_) {
        log(QStringLiteral("leave state %1 ").arg(current_->name), 2);
        leave(current_);
    }
    current_ = state;
    log(QStringLiteral("to state %1 ").arg(state->name), 2);
    enter(state);
    // Deferred events are queued again behind the switch, in order.
    std::deque<Event> replay;
    replay.swap(deferred_);
    for (const Event& e : replay)
        sendEvent(e.event, e.object, e.extra);
}
