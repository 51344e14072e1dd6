// The location proxy's state machine (one-level hand-on, deferred events, no cycles) and
// the hand-out of a conversation's location object.
#include "messaging/client/facade/ZVRealTimeLocationService.h"
#include "messaging/client/location/ZVRealTimeLocation.h"
#include "messaging/client/location/ZVRealTimeLocationManager.h"
#include "messaging/client/location/ZVStateMachine.h"
#include "messaging/client/log/ZVLogger.h"

#include <gtest/gtest.h>

#include <mutex>

namespace {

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
    return ZVState::stateWithName(
        QString::fromStdString(name),
        [&t, name, handles](ZVStateMachine&) {
            t.add("enter " + name);
            return handles;
        },
        [&t, name, handles](ZVStateMachine&, int event, const QVariant&, const QVariant&) {
            t.add(name + " event " + std::to_string(event));
            return handles;
        },
        [&t, name, handles](ZVStateMachine&) {
            t.add("leave " + name);
            return handles;
        });
}

TEST(LocationStatesTest, StepsHandOnOneLevelOnly)
{
    struct Row {
        const char* name;
        bool childHandles;
        std::vector<std::string> expected;
    };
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
        auto m = std::make_shared<ZVStateMachine>();
        for (const auto& s : {grand, parent, child, other})
            m->addState(s);
        m->start(child);
        m->sendEvent(7);
        m->transitionTo(other);
        m->flush();
        EXPECT_EQ(t.take(), row.expected);
        EXPECT_EQ(m->currentState(), other);
    }
}

TEST(LocationStatesTest, StatesWithoutCallbacksAreSkippedAndDeferredEventsReplayAfterASwitch)
{
    Trail t;
    auto bare = ZVState::stateWithName("bare", {}, {}, {});
    auto parent = noting(t, "parent", true);
    parent->addSubState(bare);
    auto waiting = ZVState::stateWithName(
        "waiting", {},
        [&t](ZVStateMachine& m, int event, const QVariant& object, const QVariant&) {
            t.add("defer " + std::to_string(event));
            m.deferEvent(event, object);
            return true;
        },
        {});
    auto ready = noting(t, "ready", true);
    auto m = std::make_shared<ZVStateMachine>();
    m->start(bare);
    m->sendEvent(1);
    m->transitionTo(waiting);
    m->sendEvent(2);
    m->sendEvent(3);
    m->transitionTo(ready);
    m->flush();
    m->flush();
    std::vector<std::string> expected{"enter parent", "parent event 1", "leave parent", "defer 2",
                                      "defer 3",      "enter ready",    "ready event 2", "ready event 3"};
    EXPECT_EQ(t.take(), expected);
}

TEST(LocationStatesTest, ACycleIsRefusedAndLoggedOnce)
{
    auto a = ZVState::stateWithName("a", {}, {}, {});
    auto b = ZVState::stateWithName("b", {}, {}, {});
    a->addSubState(b);
    b->addSubState(a);  // would close a cycle
    a->addSubState(a);
    EXPECT_EQ(b->superState, a);
    EXPECT_FALSE(a->superState) << "no strong cycle: both can be freed";
    std::weak_ptr<ZVState> weakA = a, weakB = b;
    a.reset();
    b.reset();
    EXPECT_TRUE(weakA.expired());
    EXPECT_TRUE(weakB.expired());
}

TEST(LocationStatesTest, TheProxyStartsIdleWithTheEndStateBelowIt)
{
    ZVRealTimeLocation proxy(1, "peer");
    proxy.stateMachine().flush();
    EXPECT_EQ(proxy.stateMachine().currentState(), proxy.state("idleState"));
    EXPECT_EQ(proxy.state("endState")->superState, proxy.state("idleState"));
    for (const char* name : {"incommingState", "onGoingState", "connectedState"})
        EXPECT_TRUE(proxy.state(name)) << name;
}

TEST(LocationStatesTest, HandOutCodes)
{
    struct Row {
        const char* name;
        bool configured;
        int maxParticipants;
        int type;
        bool discussionReadable;
        std::string expected;
    };
    const Row rows[] = {
        {"not configured", false, 5, 1, true, "error:0"},
        {"type not shared", true, 5, 3, true, "error:1"},
        {"no participants", true, 0, 1, true, "error:2"},
        {"private at once", true, 5, 1, true, "proxy:1/t"},
        {"discussion read first", true, 5, 2, true, "read d;proxy:2/t"},
        {"discussion unreadable", true, 5, 2, false, "read d;error:3"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto service = std::make_shared<ZVRealTimeLocationService>(ZVRealTimeLocationService::Registrar());
        if (row.configured)
            service->configure(true, {1, 2}, row.maxParticipants, 5, 50);
        std::string heard;
        service->setDiscussionReader([&](const QString&, ZVDiscussionBlock ok, ZVErrorBlock error) {
            heard += "read d;";
            if (row.discussionReadable)
                ok(std::make_shared<ZVDiscussion>());
            else
                error(30003);
        });
        ZVRealTimeLocationManager manager([service] { return service; });
        manager.getRealTimeLocationProxy(
            row.type, "t",
            [&](const std::shared_ptr<ZVRealTimeLocation>& p) {
                heard += "proxy:" + std::to_string(p->conversationType()) + "/" + p->targetId().toStdString();
            },
            [&](int code) { heard += "error:" + std::to_string(code); });
        EXPECT_EQ(heard, row.expected);
    }
    // No error callback: an error is skipped.
    auto service = std::make_shared<ZVRealTimeLocationService>(ZVRealTimeLocationService::Registrar());
    ZVRealTimeLocationManager([service] { return service; }).getRealTimeLocationProxy(1, "t", {}, {});
}

TEST(LocationStatesTest, OneProxyPerConversation)
{
    auto service = std::make_shared<ZVRealTimeLocationService>(ZVRealTimeLocationService::Registrar());
    service->configureDefaults();
    std::shared_ptr<ZVRealTimeLocation> first, second, other;
    service->getRealTimeLocation(1, "a", [&](const auto& p) { first = p; }, {});
    service->getRealTimeLocation(1, "a", [&](const auto& p) { second = p; }, {});
    service->getRealTimeLocation(1, "b", [&](const auto& p) { other = p; }, {});
    EXPECT_EQ(first, second);
    EXPECT_NE(first, other);
}

}  // namespace
