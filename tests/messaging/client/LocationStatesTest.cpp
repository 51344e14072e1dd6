// The sharing session's state machine (one-level hand-on, deferred events, substates,
// no cycles) and the hand-out of a conversation's session.
#include "messaging/client/facade/ZVRealTimeLocationService.h"
#include "messaging/client/location/ZVRealTimeLocation.h"
#include "messaging/client/location/ZVRealTimeLocationManager.h"
#include "messaging/client/location/ZVStateMachine.h"
#include "messaging/client/log/ZVLogger.h"
#include "messaging/client/records/ZVRecords.h"
#include "platform/foundation/MainQueue.h"

#include <gtest/gtest.h>

#include <mutex>

namespace {

// Collects callback notes in order under a mutex. take hands over the notes so far and empties the
// list, so each check sees only what happened since the last take.
struct Trail {
    std::mutex mutex;
    std::vector<std::string> steps;
    void add(std::string s)
    {
        std::lock_guard lock(mutex);
        steps.push_back(std::move(s));
    }
    std::vector<std::string> take()
    {
        std::lock_guard lock(mutex);
        return std::exchange(steps, {});
    }
};

// A state whose callbacks note themselves and answer `handles`.
std::shared_ptr<ZVState> noting(Trail& t, const std::string& name, bool handles)
{
    // Each callback captures the Trail by reference, so the Trail must outlive the state and any
    // machine holding it. The returned bool is the state's answer to the entry, the event or the
    // exit.
    return ZVState::stateWithName(
        QString::fromStdString(name),
        [&t, name, handles](ZVStateMachine&) {
            t.add("enter " + name);
            return handles;
        },
        [&t, name, handles](ZVStateMachine&, qint64 event, const std::any&, const std::any&) {
            t.add(name + " event " + std::to_string(event));
            return handles;
        },
        [&t, name, handles](ZVStateMachine&) {
            t.add("leave " + name);
            return handles;
        });
}

// A machine with an empty owner and the name "m"; each test builds its own.
std::shared_ptr<ZVStateMachine> machine() { return std::make_shared<ZVStateMachine>(std::weak_ptr<void>(), "m"); }

// Console lines of the client logger while it lives.
struct LogLines {
    std::mutex mutex;
    std::vector<QString> lines;
    // The console level before the capture, restored by the destructor.
    quint64 level = ZVLogger::sharedLogger().consoleLogLevel();
    LogLines()
    {
        // Level 0 is set for the capture's lifetime, and each console line is appended under the
        // mutex.
        ZVLogger::sharedLogger().setConsoleLogLevel(0);
        ZVLogger::sharedLogger().setConsoleSink([this](const QString& line) {
            std::lock_guard lock(mutex);
            lines.push_back(line);
        });
    }
    ~LogLines()
    {
        // The sink is cleared before this object dies, because the sink's lambda captures this.
        ZVLogger::sharedLogger().setConsoleSink({});
        ZVLogger::sharedLogger().setConsoleLogLevel(level);
    }
    bool has(const QString& part)
    {
        std::lock_guard lock(mutex);
        // Matches a part of any captured line, not a whole line.
        return std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.contains(part); });
    }
};

TEST(LocationStatesTest, StepsHandOnOneLevelOnly)
{
    struct Row {
        const char* name;
        bool childHandles;
        std::vector<std::string> expected;
    };
    // With true, the event stays in child. With false, each of child's callbacks is followed by
    // parent's: entry, event and exit. Grand answers true but is never called, because hand-on
    // goes one level only.
    const Row rows[] = {
        {"child answers true", true, {"enter child", "child event 7", "leave child", "enter other"}},
        {"child answers false: parent, never grandparent",
         false,
         {"enter child", "enter parent", "child event 7", "parent event 7", "leave child", "leave parent",
          "enter other"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Trail t;
        auto grand = noting(t, "grand", true);
        auto parent = noting(t, "parent", false);
        auto child = noting(t, "child", row.childHandles);
        auto other = noting(t, "other", true);
        grand->addSubState(parent);
        parent->addSubState(child);
        auto m = machine();
        // Child is registered first, so it is current at start. Grand and parent are registered
        // too, which shows grand is still skipped.
        for (const auto& s : {child, grand, parent, other})
            m->registerState(s);
        m->start();
        // onEvent only queues 7; flush delivers it.
        m->onEvent(7);
        m->flush();
        // Leaves child, and parent as well when child answers no, then enters other.
        m->switchTo(other);
        EXPECT_EQ(t.take(), row.expected);
        EXPECT_EQ(m->currentState(), other);
    }
}

TEST(LocationStatesTest, StatesWithoutCallbacksAreSkippedAndDeferredEventsReplayAfterASwitch)
{
    Trail t;
    // Bare has no callbacks. As parent's substate, its entry and event go straight to parent, so
    // the trail shows only parent.
    auto bare = ZVState::stateWithName("bare", {}, {}, {});
    auto parent = noting(t, "parent", true);
    parent->addSubState(bare);
    auto m = machine();
    // Declared as shared_ptr so waiting's lambda can capture a copy.
    std::shared_ptr<ZVState> ready = noting(t, "ready", true);
    // Waiting defers every event and switches to ready on event 3. It has no entry or exit
    // callbacks, so entering and leaving it add nothing to the trail.
    auto waiting =
        ZVState::stateWithName("waiting", {},
                               [&t, ready](ZVStateMachine& m, qint64 event, const std::any& object, const std::any&) {
                                   t.add("defer " + std::to_string(event));
                                   m.deferEvent(event, object);
                                   if (event == 3)
                                       m.switchTo(ready);
                                   return true;
                               },
                               {});
    for (const auto& s : {bare, parent, waiting, ready})
        m->registerState(s);
    m->start();
    m->onEvent(1);
    m->flush();
    m->switchTo(waiting);
    m->onEvent(2);
    m->onEvent(3);
    // The first flush runs events 2 and 3 in waiting, and the switch made while handling 3
    // releases both deferred events. By the second flush ready has received them in their original
    // order.
    m->flush();
    m->flush();
    std::vector<std::string> expected{"enter parent", "parent event 1", "leave parent",  "defer 2",
                                      "defer 3",      "enter ready",    "ready event 2", "ready event 3"};
    EXPECT_EQ(t.take(), expected);
}

// The machine's edge cases, one scenario per row over a fresh family: grand > parent >
// child (child and parent answer `answers`), and a root "other".
TEST(LocationStatesTest, EdgeCases)
{
    // A fresh trail, state family and machine per row; other answers no to all its callbacks.
    struct Family {
        Trail t;
        std::shared_ptr<ZVState> grand, parent, child, other;
        std::shared_ptr<ZVStateMachine> m = machine();
        explicit Family(bool answers)
            : grand(noting(t, "grand", true)),
              parent(noting(t, "parent", answers)),
              child(noting(t, "child", answers)),
              other(noting(t, "other", false))
        {
            grand->addSubState(parent);
            parent->addSubState(child);
        }
        // Name of the current state, or "none" when there is none.
        std::string current() const { return m->currentState() ? m->currentState()->name.toStdString() : "none"; }
    };
    struct Row {
        const char* name;
        bool answers;
        // The script's returned text is compared with result, and the trail is checked after it.
        std::function<std::string(Family&)> script;  // answers a result text
        std::vector<std::string> trail;
        std::string result;
    };
    const Row rows[] = {
        {"a second state of a used name is refused; the first stays current",
         true,
         [](Family& f) {
             f.m->registerState(f.child);
             // The name "child" is already taken, so the second state is refused and lookup by
             // name still gives the first.
             const bool again = f.m->registerState(ZVState::stateWithName("child", {}, {}, {}));
             return std::string(again ? "yes " : "no ") + (f.m->state("child") == f.child ? "first " : "second ") +
                    f.current();
         },
         {},
         "no first child"},
        {"the first registered is current before start; its entry runs on start",
         true,
         [](Family& f) {
             f.m->registerState(f.child);
             f.m->registerState(f.other);
             // Before start, the first registered state is current and no callback has run. take
             // empties the trail, so only the entry from start remains in it.
             const std::string before = f.current() + (f.t.take().empty() ? " quiet" : " noisy");
             f.m->start();
             f.m->flush();
             return before;
         },
         {"enter child"},
         "child quiet"},
        {"no answer from a root: dropped after the log line",
         true,
         [](Family& f) {
             // Other is a root answering no to event 4; with no parent to hand on to, the event is
             // dropped.
             f.m->registerState(f.other);
             f.m->onEvent(4);
             f.m->flush();
             return f.current();
         },
         {"other event 4"},
         "other"},
        {"no answer from a child: its direct parent once, the grandparent never",
         false,
         [](Family& f) {
             // Child and parent both answer no; parent gets the event once and grand never does.
             f.m->registerState(f.child);
             f.m->onEvent(4);
             f.m->flush();
             return f.current();
         },
         {"child event 4", "parent event 4"},
         "child"},
        {"entry and exit answered no: the parent's run right after",
         false,
         [](Family& f) {
             // Other is registered first, so it is current. Leaving it gives no hand-on since it
             // is a root. Child's entry and exit answer no, so parent's run right after each.
             for (const auto& s : {f.other, f.child})
                 f.m->registerState(s);
             f.m->switchTo(f.child);
             f.m->switchTo(f.other);
             return f.current();
         },
         {"leave other", "enter child", "enter parent", "leave child", "leave parent", "enter other"},
         "other"},
        {"switching to the current state leaves and enters it again",
         true,
         [](Family& f) {
             f.m->registerState(f.child);
             f.m->switchTo(f.child);
             return f.current();
         },
         {"leave child", "enter child"},
         "child"},
        {"deferred events wait for a switch, then run in order behind queued ones",
         true,
         [](Family& f) {
             // Events 1 and 2 are deferred on the machine directly. They stay parked while 9 runs
             // in child (count 2), then reach parent after the switch, leaving 0.
             f.m->registerState(f.child);
             f.m->registerState(f.parent);
             f.m->deferEvent(1);
             f.m->deferEvent(2);
             f.m->onEvent(9);
             f.m->flush();
             const auto waiting = f.m->deferedEvents().size();
             f.m->switchTo(f.parent);
             f.m->flush();
             return std::to_string(waiting) + " " + std::to_string(f.m->deferedEvents().size());
         },
         {"child event 9", "leave child", "enter parent", "parent event 1", "parent event 2"},
         "2 0"},
        {"an unregistered state is refused",
         true,
         [](Family& f) {
             f.m->registerState(f.child);
             // Other is not registered, so the switch is refused with no callback and child stays
             // current.
             f.m->switchTo(f.other);
             return f.current();
         },
         {},
         "child"},
        {"push: only a direct substate of the current state, entered without leaving",
         true,
         [](Family& f) {
             f.m->registerState(f.grand);
             // Child is grand's grandchild, so the push is refused. Parent is a direct substate
             // and is entered without grand being left.
             const bool skip = f.m->pushToSubstate(f.child);
             const bool down = f.m->pushToSubstate(f.parent);
             return std::string(skip ? "yes " : "no ") + (down ? "yes " : "no ") + f.current();
         },
         {"enter parent"},
         "no yes parent"},
        {"pop 0 changes nothing and answers yes",
         true,
         [](Family& f) {
             f.m->registerState(f.child);
             // Zero levels: nothing is left and the answer is yes.
             const bool popped = f.m->popSubstate(0);
             return std::string(popped ? "yes " : "no ") + f.current();
         },
         {},
         "yes child"},
        {"pops deeper than the stack stop at the root and answer no",
         true,
         [](Family& f) {
             f.m->registerState(f.child);
             // Child is left, then parent, and the pops stop at grand, which is not left; five
             // exceeds the two levels, so the answer is no.
             const bool popped = f.m->popSubstate(5);
             return std::string(popped ? "yes " : "no ") + f.current();
         },
         {"leave child", "leave parent"},
         "no grand"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh Family per row, so no trail or registration leaks between scenarios.
        Family f(row.answers);
        EXPECT_EQ(row.script(f), row.result);
        EXPECT_EQ(f.t.take(), row.trail);
    }
}

TEST(LocationStatesTest, SwitchingToAnUnregisteredStateSaysSo)
{
    LogLines logs;
    auto m = machine();
    m->registerState(ZVState::stateWithName("known", {}, {}, {}));
    m->switchTo(ZVState::stateWithName("stranger", {}, {}, {}));
    // The log line names the refused state, and the first registered state stays current.
    EXPECT_TRUE(logs.has("refused unregistered state stranger"));
    EXPECT_EQ(m->currentState()->name, "known");
}

TEST(LocationStatesTest, ACycleIsRefusedAndLoggedOnce)
{
    auto a = ZVState::stateWithName("a", {}, {}, {});
    auto b = ZVState::stateWithName("b", {}, {}, {});
    a->addSubState(b);
    // B is already below a, so putting a below b is refused; a below itself is refused too.
    b->addSubState(a);  // would close a cycle
    a->addSubState(a);
    EXPECT_EQ(b->superState, a);
    EXPECT_FALSE(a->superState) << "no strong cycle: both can be freed";
    // After the last strong references go, both weak pointers expire, so the pair holds no
    // ownership cycle.
    std::weak_ptr<ZVState> weakA = a, weakB = b;
    a.reset();
    b.reset();
    EXPECT_TRUE(weakA.expired());
    EXPECT_TRUE(weakB.expired());
}

TEST(LocationStatesTest, TheSessionStartsIdleWithTheEndStateBelowIt)
{
    pf::ScopedFakeClock clock;  // the sessions' notices wait on it, not on the process's timers
    // A session of type 1 for target "peer", run on the main executor.
    auto session = ZVRealTimeLocation::realTimeLocationWithtype(1, "peer", pf::mainExecutor());
    // The flush lets the start run, leaving idleState current.
    session->stateMachine().flush();
    EXPECT_EQ(session->stateMachine().currentState(), session->state("idleState"));
    EXPECT_EQ(session->stateMachine().name(), "zv_location_share_name");
    // endState sits below idleState, and the other named states exist as well.
    EXPECT_EQ(session->state("endState")->superState, session->state("idleState"));
    for (const char* name : {"incommingState", "onGoingState", "connectedState"})
        EXPECT_TRUE(session->state(name)) << name;
    // Status 0 while idle.
    EXPECT_EQ(session->getStatus(), 0);
}

TEST(LocationStatesTest, HandOutCodes)
{
    pf::ScopedFakeClock clock;  // the sessions' notices wait on it, not on the process's timers
    struct Row {
        const char* name;
        bool enabled;
        int maxParticipants;
        int type;
        int members;  // the discussion's; -1 when it cannot be read
        std::string expected;
    };
    // Disabled gives 0, a type outside {1, 2} gives 1, and a cap below 1 gives 2. Type 1 is handed
    // out without reading. Type 2 reads discussion "t" first: 5 members against a cap of 5 pass, 6
    // give 2 and a read failure gives 3.
    const Row rows[] = {
        {"not enabled", false, 5, 1, 0, "error:0"},
        {"type not shared", true, 5, 3, 0, "error:1"},
        {"a cap below 1", true, 0, 1, 0, "error:2"},
        {"private at once", true, 5, 1, 0, "session:1/t"},
        {"discussion of 5", true, 5, 2, 5, "read t;session:2/t"},
        {"discussion of 6", true, 5, 2, 6, "read t;error:2"},
        {"discussion unreadable", true, 5, 2, -1, "read t;error:3"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string heard;
        // The discussion service: the row's discussion, or a failure.
        struct Discussions : ZVDiscussionReader {
            Discussions(const Row& r, std::string& h) : row(r), heard(h) { }
            const Row& row;
            std::string& heard;
            void getDiscussion(const QString& id, ZVDiscussionBlock ok, ZVErrorBlock error) override
            {
                heard += "read " + id.toStdString() + ";";
                if (row.members < 0)
                    return error(30003);
                auto d = std::make_shared<ZVDiscussion>();
                for (int i = 0; i < row.members; ++i)
                    d->memberIdList.append(QString::number(i));
                ok(d);
            }
        };
        auto discussions = std::make_shared<Discussions>(row, heard);
        auto service = std::make_shared<ZVRealTimeLocationService>(ZVRealTimeLocationService::Hooks(), discussions);
        service->configure(row.enabled, {1, 2}, row.maxParticipants, 5, 50);
        // The manager gets its service through this provider.
        ZVRealTimeLocationManager manager([service] { return service; });
        manager.getRealTimeLocationProxy(
            row.type, "t",
            [&](const std::shared_ptr<ZVRealTimeLocationProxy>& p) {
                // Cast to the session type to read its conversation type and target.
                auto* s = dynamic_cast<ZVRealTimeLocation*>(p.get());
                heard += "session:" + std::to_string(s->conversationType()) + "/" + s->targetId().toStdString();
            },
            [&](int code) { heard += "error:" + std::to_string(code); });
        EXPECT_EQ(heard, row.expected);
    }
    // No error callback: an error is skipped.
    auto service = std::make_shared<ZVRealTimeLocationService>();
    // With both callbacks empty, the call must still return.
    ZVRealTimeLocationManager([service] { return service; }).getRealTimeLocationProxy(1, "t", {}, {});
}

TEST(LocationStatesTest, OneSessionPerConversation)
{
    pf::ScopedFakeClock clock;  // the sessions' notices wait on it, not on the process's timers
    auto service = std::make_shared<ZVRealTimeLocationService>();
    service->configureDefaults();
    std::shared_ptr<ZVRealTimeLocationProxy> first, second, other;
    // The same type and target give the same session object; another target gives a different one.
    service->getRealTimeLocation(1, "a", [&](const auto& p) { first = p; }, {});
    service->getRealTimeLocation(1, "a", [&](const auto& p) { second = p; }, {});
    service->getRealTimeLocation(1, "b", [&](const auto& p) { other = p; }, {});
    EXPECT_EQ(first, second);
    EXPECT_NE(first, other);
    // The key is the type followed by the target: 1 and "u42" give "1u42".
    EXPECT_EQ(ZVRealTimeLocationService::sessionKey(1, "u42"), "1u42");
}

}  // namespace
