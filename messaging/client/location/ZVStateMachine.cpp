/*
 * Implements the hierarchical state machine. States are shared records linked upward through
 * superState, and the machine keeps them by name under one mutex, together with the current state
 * and the deferred events. start and onEvent hand their work to run, which posts it to the serial
 * queue, and stepWithParent or dispatch then call a state's callback and fall back to its direct
 * parent. switchTo, pushToSubstate and popSubstate change current_ at once. They call the leave
 * and enter callbacks outside the lock, so those callbacks can call back into the machine.
 */
#include "messaging/client/location/ZVStateMachine.h"

#include "messaging/client/log/ZVLogger.h"

namespace {

// The state's step; its direct parent's when the state has none or answers false.
template <class Pick, class... Args>
void stepWithParent(const std::shared_ptr<ZVState>& state, Pick pick, Args&&... args)
{
    // pick chooses which callback (enter or leave) is read. The parent's callback is tried when
    // the state has none or returns false, and the parent's own result is ignored, so the fallback
    // never climbs past one level.
    const auto& own = pick(*state);
    if (own && own(args...))
        return;
    if (auto up = state->superState) {
        const auto& parent = pick(*up);
        if (parent)
            parent(args...);
    }
}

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
    // Walks up from this state through its ancestors. If subState is among them, linking it would
    // form a loop of strong superState pointers. Example: A has sub B; B.addSubState(A) finds A on
    // B's chain and refuses.
    for (const ZVState* s = this; s; s = s->superState.get())
        if (s == subState.get()) {
            zvLog(QStringLiteral("state machine error, cycle sbuState"), 7);
            return;
        }
    subState->superState = shared_from_this();
}

ZVStateMachine::ZVStateMachine(std::weak_ptr<void> object, const QString& name)
    : name_(name), object_(std::move(object)), queue_(name.toStdString())
{ }

ZVStateMachine::~ZVStateMachine() = default;

bool ZVStateMachine::registerState(const std::shared_ptr<ZVState>& state)
{
    if (!state)
        return false;
    std::lock_guard lock(mutex_);
    if (states_.count(state->name))
        return false;
    states_[state->name] = state;
    if (states_.size() == 1)
        current_ = state;
    return true;
}

void ZVStateMachine::setInitialState(const std::shared_ptr<ZVState>& state)
{
    std::lock_guard lock(mutex_);
    current_ = state;
}

std::shared_ptr<ZVState> ZVStateMachine::currentState() const
{
    std::lock_guard lock(mutex_);
    return current_;
}

std::shared_ptr<ZVState> ZVStateMachine::state(const QString& name) const
{
    std::lock_guard lock(mutex_);
    auto it = states_.find(name);
    return it == states_.end() ? nullptr : it->second;
}

std::deque<ZVStateMachine::ZVFSMEvent> ZVStateMachine::deferedEvents() const
{
    std::lock_guard lock(mutex_);
    return deferred_;
}

void ZVStateMachine::run(std::function<void(ZVStateMachine&)> step)
{
    // The queued job holds only a weak pointer. If the machine is destroyed before the job runs,
    // or was never owned by a shared_ptr (then the weak pointer is empty), the step is skipped.
    std::weak_ptr<ZVStateMachine> weak = weak_from_this();
    ++pending_;
    queue_.async([weak, step = std::move(step)] {
        if (auto m = weak.lock()) {
            step(*m);
            --m->pending_;
        }
    });
}

void ZVStateMachine::start()
{
    run([](ZVStateMachine& m) {
        if (auto state = m.currentState())
            stepWithParent(
                state, [](const ZVState& s) -> const ZVState::StepBlock& { return s.enterBlock; }, m);
    });
}

void ZVStateMachine::onEvent(qint64 event, std::any object, std::any extra)
{
    run([e = ZVFSMEvent{event, std::move(object), std::move(extra)}](ZVStateMachine& m) { m.dispatch(e); });
}

void ZVStateMachine::dispatch(const ZVFSMEvent& e)
{
    auto state = currentState();
    if (!state)
        return;
    zvLog(QStringLiteral("state %1 handle event %2").arg(state->name).arg(e.event), 2);
    if (state->eventHandlerBlock && state->eventHandlerBlock(*this, e.event, e.object, e.extra))
        return;
    // The handler may have switched: the parent is the one of the state now current.
    auto now = currentState();
    if (auto up = now ? now->superState : nullptr; up && up->eventHandlerBlock)
        up->eventHandlerBlock(*this, e.event, e.object, e.extra);
}

void ZVStateMachine::deferEvent(qint64 event, std::any object, std::any extra)
{
    std::lock_guard lock(mutex_);
    deferred_.push_back(ZVFSMEvent{event, std::move(object), std::move(extra)});
}

void ZVStateMachine::switchTo(const std::shared_ptr<ZVState>& next)
{
    // Comparing the registered pointer, not just the name, also refuses a different object that
    // merely carries a registered name.
    if (!next || state(next->name) != next) {
        zvLog(
            QStringLiteral("state machine %1 refused unregistered state %2").arg(name_, next ? next->name : QString()),
            5);
        return;
    }
    if (auto from = currentState()) {
        zvLog(QStringLiteral("leave state %1 ").arg(from->name), 2);
        stepWithParent(
            from, [](const ZVState& s) -> const ZVState::StepBlock& { return s.leaveBlock; }, *this);
    }
    {
        // The lock covers only the assignment. Callbacks run unlocked because they may call
        // currentState, deferEvent or switchTo, which take this same non-recursive mutex.
        std::lock_guard lock(mutex_);
        current_ = next;
    }
    zvLog(QStringLiteral("to state %1 ").arg(next->name), 2);
    stepWithParent(
        next, [](const ZVState& s) -> const ZVState::StepBlock& { return s.enterBlock; }, *this);
    // Those deferred by the enter callbacks too, behind whatever is queued already.
    std::deque<ZVFSMEvent> replay;
    {
        std::lock_guard lock(mutex_);
        // The swap empties deferred_ in one step. Each replayed event is posted again through
        // onEvent, so it runs after the work already queued and keeps its original order.
        replay.swap(deferred_);
    }
    for (ZVFSMEvent& e : replay)
        onEvent(e.event, std::move(e.object), std::move(e.extra));
}

bool ZVStateMachine::pushToSubstate(const std::shared_ptr<ZVState>& state)
{
    // Only a direct child of the current state can be pushed. Its enter callback runs before
    // current_ changes, and no parent fallback applies.
    if (!state || !state->superState || state->superState != currentState())
        return false;
    if (state->enterBlock)
        state->enterBlock(*this);
    std::lock_guard lock(mutex_);
    current_ = state;
    return true;
}

bool ZVStateMachine::popSubstate()
{
    auto state = currentState();
    if (!state || !state->superState)
        return false;
    if (state->leaveBlock)
        state->leaveBlock(*this);
    std::lock_guard lock(mutex_);
    current_ = state->superState;
    return true;
}

bool ZVStateMachine::popSubstate(int count)
{
    // Stops at the first failed pop and keeps the pops already done. Example: from a grandchild,
    // popSubstate(5) pops twice, fails at the root and returns false.
    for (int i = 0; i < count; ++i)
        if (!popSubstate())
            return false;
    return true;
}
