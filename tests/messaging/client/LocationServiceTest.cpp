// The location sharing service: what its receive hook takes, which sessions it keeps,
// configuration over existing sessions, and the table under concurrent use.
#include "messaging/client/content/ZVRealTimeLocationMessages.h"
#include "messaging/client/content/ZVTextMessage.h"
#include "messaging/client/facade/ZVBridges.h"
#include "messaging/client/facade/ZVRealTimeLocationService.h"
#include "messaging/client/facade/ZVReceiveService.h"
#include "messaging/client/location/ZVRealTimeLocation.h"
#include "messaging/client/records/ZVMessage.h"
#include "platform/foundation/MainQueue.h"

#include <QJsonObject>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace {

// Derived from a sharing content: not one of them.
class LookalikeStatus : public ZVRealTimeLocationStatusMessage { };

// Builds an incoming message (Receive direction, id 3) with the given conversation type, target
// and content. The sender defaults to "u2".
std::shared_ptr<ZVMessage> received(int type, const QString& target, std::shared_ptr<ZVMessageContent> content,
                                    const QString& from = "u2")
{
    auto m = std::make_shared<ZVMessage>(type, target, ZVMessage::Receive, 3, std::move(content));
    m->senderUserId = from;
    return m;
}

// A sharing status content at latitude 30, longitude 120, used as the ordinary "place" a peer
// sends.
std::shared_ptr<ZVMessageContent> place() { return ZVRealTimeLocationStatusMessage::messageWithLocation({30, 120}); }

// Counts calls to the registrar hook and local deliveries in atomics, since the service may reach
// them from its own queues.
struct Counted {
    std::atomic<int> registered{0}, posted{0};
    // The send service (sending nothing) and the receive bridge, counting what is posted.
    struct Client : ZVMessageSender, ZVLocalMessageDelivery {
        explicit Client(Counted& c) : counted(c) { }
        Counted& counted;
        void DeliverLocalMessage(std::shared_ptr<ZVMessage>, bool) override { ++counted.posted; }
        std::shared_ptr<ZVMessage> insertOutgoingMessage(int, const QString&, int, std::shared_ptr<ZVMessageContent>,
                                                         qint64) override
        {
            return nullptr;
        }
        std::shared_ptr<ZVMessage> sendMessage(int, const QString&, std::shared_ptr<ZVMessageContent>,
                                               const std::optional<QString>&, const std::optional<QString>&,
                                               SendSuccess, SendError) override
        {
            return nullptr;
        }
        std::shared_ptr<ZVMessage> sendSavedMessage(std::shared_ptr<ZVMessage>, const std::optional<QString>&,
                                                    const std::optional<QString>&, const std::optional<QString>&,
                                                    SendSuccess, SendError) override
        {
            return nullptr;
        }
    };
    // The client holds a reference back to this Counted, so it must not outlive it.
    std::shared_ptr<Client> client = std::make_shared<Client>(*this);
    // Builds a service whose registrar increments `registered`, with empty discussion-reader and
    // store pointers. The client is passed twice: as the shared sender and as the raw delivery
    // pointer. That raw pointer stays valid only while this Counted keeps `client`.
    std::shared_ptr<ZVRealTimeLocationService> service()
    {
        ZVRealTimeLocationService::Hooks h;
        h.registrar = [this] { ++registered; };
        return std::make_shared<ZVRealTimeLocationService>(std::move(h), std::weak_ptr<ZVDiscussionReader>(), client,
                                                           std::weak_ptr<ZVMessageStore>(), client.get());
    }
};

// Holds the session only weakly, so this helper does not keep it alive for later session counts.
// It flushes the session's state machine, then the service, then the main queue.
void settleSession(const std::shared_ptr<ZVRealTimeLocationService>& service, const QString& target)
{
    std::weak_ptr<ZVRealTimeLocation> weak = service->getRealTimeLocation(1, target);
    if (auto s = weak.lock())
        s->stateMachine().flush();
    service->flush();
    pf::drainMainQueue();
}

TEST(LocationServiceTest, TheHookTakesTheFourContentsAndMakesSessionsOnlyWhereSharingMayHappen)
{
    pf::ScopedFakeClock clock;  // the sessions' notices wait on it, not on the process's timers
    struct Row {
        const char* name;
        bool enabled;
        int type;
        std::shared_ptr<ZVMessageContent> content;
        bool consumed;
        int sessions;
    };
    // `consumed` is the hook's return value. The end content and the derived lookalike are not
    // taken, so the hook matches these exact types and not their subclasses. Type 3 is outside the
    // configured {1, 2}, and sharing can be off: in both cases the content is taken but no session
    // is made.
    const Row rows[] = {
        {"a place in a private chat", true, 1, place(), true, 1},
        {"a start in a discussion", true, 2, ZVRealTimeLocationStartMessage::messageWithExtra(std::nullopt), true, 1},
        {"a join", true, 1, ZVRealTimeLocationJoinMessage::messageWithExtra(std::nullopt), true, 1},
        {"a quit", true, 1, ZVRealTimeLocationQuitMessage::messageWithExtra(std::nullopt), true, 1},
        {"the end reaches the app", true, 1, ZVRealTimeLocationEndMessage::messageWithExtra(std::nullopt), false, 0},
        {"a text", true, 1, ZVTextMessage::messageWithContent("hi"), false, 0},
        {"a derived kind", true, 1, std::make_shared<LookalikeStatus>(), false, 0},
        {"a group may not share: taken, no session", true, 3, place(), true, 0},
        {"sharing off: taken, no session", false, 1, place(), true, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets a fresh service so session counts cannot carry over from an earlier row.
        auto service = std::make_shared<ZVRealTimeLocationService>();
        service->configure(row.enabled, {1, 2}, 5, 5, 50);
        EXPECT_EQ(service->onReceived(received(row.type, "t", row.content)), row.consumed);
        EXPECT_EQ(service->sessionCount(), row.sessions);
    }
}

TEST(LocationServiceTest, ConfiguringTwiceKeepsOneSessionAndUpdatesItsPeriodAndFilter)
{
    pf::ScopedFakeClock clock;  // the sessions' notices wait on it, not on the process's timers
    Counted counted;
    auto service = counted.service();
    // Defaults give a 5 s refresh, a 50 distance filter and a 15 s participant time-out, as the
    // next lines assert.
    service->configureDefaults();
    auto session = service->getRealTimeLocation(1, "a");
    EXPECT_EQ(session->refreshTimeInterval(), 5.0);
    EXPECT_EQ(session->distanceFilter(), 50.0);
    EXPECT_EQ(session->participantTimeroutSec(), 15);
    // The fourth argument becomes the refresh interval and the fifth the distance filter. They are
    // applied to the existing session in place, not by replacing it.
    service->configure(true, {1}, 3, 7.0, 80.0);
    EXPECT_EQ(service->getRealTimeLocation(1, "a"), session);
    EXPECT_EQ(service->sessionCount(), 1);
    EXPECT_EQ(session->refreshTimeInterval(), 7.0);
    EXPECT_EQ(session->distanceFilter(), 80.0);
    // The count is 2 because both `configureDefaults` and `configure` call the registrar.
    EXPECT_EQ(counted.registered.load(), 2) << "the contents are registered with every configuration";
    // A navigation refresh with no data restores the fixed settings. That undoes the 7 s refresh
    // and the {1} type list set just above.
    service->OnNaviDataRefresh(nullptr);
    EXPECT_EQ(session->refreshTimeInterval(), 5.0) << "a navigation answer brings the fixed values back";
    EXPECT_EQ(service->settings().conversationTypes, (std::vector<int>{1, 2}));
}

TEST(LocationServiceTest, ASessionBackAtRestWithNobodyListeningIsLetGo)
{
    pf::ScopedFakeClock clock;  // the sessions' notices wait on it, not on the process's timers
    auto service = std::make_shared<ZVRealTimeLocationService>();
    service->configureDefaults();
    // The peer's join makes session "a", and settling lets its state machine take it in before "b"
    // gets a place.
    service->onReceived(received(1, "a", ZVRealTimeLocationJoinMessage::messageWithExtra(std::nullopt)));
    settleSession(service, "a");
    service->onReceived(received(1, "b", place()));
    EXPECT_EQ(service->sessionCount(), 2) << "a sharing is under way in both";
    // The peer's quit ends the sharing in "a". Only the next received content, on "b", lets the
    // ended session go.
    service->onReceived(received(1, "a", ZVRealTimeLocationQuitMessage::messageWithExtra(std::nullopt)));
    settleSession(service, "a");
    service->onReceived(received(1, "b", place()));
    EXPECT_EQ(service->sessionCount(), 1) << "the ended one is gone";

    // Kept while someone holds it or listens to it.
    auto held = service->getRealTimeLocation(1, "held");
    auto listened = service->getRealTimeLocation(1, "listened");
    listened->addRealTimeLocationObserver(std::make_shared<ZVRealTimeLocationObserver>());
    listened->stateMachine().flush();
    held->stateMachine().flush();
    service->flush();
    // Only the observer now keeps "listened". The count of 3 is "b", "held" and "listened".
    listened.reset();
    service->onReceived(received(1, "b", place()));
    EXPECT_EQ(service->sessionCount(), 3);
}

// An observer counts from the moment it is added, not from when the work queue gets to
// it: a content arriving in between must not let the session go, and the observer with it.
TEST(LocationServiceTest, AnObserverStillQueuedKeepsItsSessionAndHearsTheNextContent)
{
    pf::ScopedFakeClock clock;  // the sessions' notices wait on it, not on the process's timers
    auto service = std::make_shared<ZVRealTimeLocationService>();
    service->configureDefaults();
    // Holds the service's work queue, as a busy or slow machine would.
    struct Gate : ZVRealTimeLocationObserver {
        std::promise<void> entered;
        std::shared_future<void> open;
        void onParticipantsJoin(const QString&) override
        {
            entered.set_value();
            open.wait();
        }
    };
    struct Joins : ZVRealTimeLocationObserver {
        std::atomic<int> heard{0};
        void onParticipantsJoin(const QString&) override { ++heard; }
    };
    std::promise<void> release;
    auto gate = std::make_shared<Gate>();
    gate->open = release.get_future().share();
    auto entered = gate->entered.get_future();
    auto busy = service->getRealTimeLocation(1, "busy");
    busy->addRealTimeLocationObserver(gate);
    // The join to "busy" makes the queue call the gate. The 30 s wait turns a hang into a failure
    // rather than a stuck test.
    service->onReceived(received(1, "busy", ZVRealTimeLocationJoinMessage::messageWithExtra(std::nullopt)));
    ASSERT_EQ(entered.wait_for(std::chrono::seconds(30)), std::future_status::ready);

    auto joins = std::make_shared<Joins>();
    {
        // Nobody keeps the session; its add waits behind the gate.
        auto late = service->getRealTimeLocation(1, "late");
        // The observer add is queued behind the gate. The session's only strong reference ends at
        // the closing brace.
        late->addRealTimeLocationObserver(joins);
        late->stateMachine().flush();
    }
    service->onReceived(received(1, "late", ZVRealTimeLocationJoinMessage::messageWithExtra(std::nullopt)));
    // Opens the gate only after the join to "late" has arrived. The queued add must still run
    // before that join is delivered.
    release.set_value();
    settleSession(service, "late");
    EXPECT_EQ(joins->heard.load(), 1) << "the join reached the observer added before it";
    EXPECT_EQ(service->getRealTimeLocation(1, "late")->getParticipants(), QStringList{"u2"});
}

TEST(LocationServiceTest, PostingNeedsAReceiveListener)
{
    pf::ScopedFakeClock clock;  // the sessions' notices wait on it, not on the process's timers
    Counted counted;
    auto service = counted.service();
    // An end content in Send direction with id 0. Posting it needs a receive listener to be set.
    auto end = std::make_shared<ZVMessage>(1, QString("a"), ZVMessage::Send, 0,
                                           ZVRealTimeLocationEndMessage::messageWithExtra(std::nullopt));
    service->postReceivedMessage(end, true);
    EXPECT_EQ(counted.posted.load(), 0) << "dropped without a listener";
    // The listener is given a receive service built from default steps and empty dependencies.
    // Initialising the sharing service with it installs the service as the listener's hook.
    ZVReceiveMessageListener listener;
    // The bridge keeps the hook in its receive service.
    auto receiver = std::make_shared<ZVReceiveService>(ZVReceiveService::Steps(), std::weak_ptr<ZVLocalMessageStore>(),
                                                       std::weak_ptr<ZVCustomerServiceReceiver>(), nullptr,
                                                       std::weak_ptr<ZVReadReceiptReceiver>());
    listener.setReceiveService(receiver);
    service->initWithReceiveMessageListener(&listener);
    EXPECT_EQ(listener.receiveHook().get(), service.get()) << "the service is the bridge's hook";
    service->postReceivedMessage(end, true);
    // The post now reaches the client's `DeliverLocalMessage`.
    EXPECT_EQ(counted.posted.load(), 1);
}

// The receive queue feeds the hook while the navigation thread configures and callers
// read participants: nothing may meet a table or list that changes under it.
TEST(LocationServiceTest, TheHookConfigurationAndReadersRunTogether)
{
    pf::ScopedFakeClock clock;  // the sessions' notices wait on it, not on the process's timers
    // A denied device means no own position arrives during the run.
    pf::LocationDevice::shared().configure(QJsonObject{{"authorization", "denied"}});
    auto service = std::make_shared<ZVRealTimeLocationService>();
    service->configureDefaults();
    std::atomic<bool> done{false};
    // Keeps restoring the defaults, and so rewriting the settings, while the hook runs.
    std::thread configuring([&] {
        while (!done.load())
            service->OnNaviDataRefresh(nullptr);
    });
    // Keeps creating or fetching "t0" and reading its participants, a place and its status at the
    // same time.
    std::thread reading([&] {
        while (!done.load()) {
            auto s = service->getRealTimeLocation(1, "t0");
            (void)s->getParticipants();
            (void)s->getLocation("u1");
            (void)s->getStatus();
        }
    });
    // Spreads 300 contents over seven targets (t0 to t6) and three senders, alternating private
    // (1) and discussion (2) types. Every fifth one (i % 5 == 0) is a quit; the rest are places.
    for (int i = 0; i < 300; ++i) {
        const QString target = "t" + QString::number(i % 7);
        const QString from = "u" + QString::number(i % 3);
        service->onReceived(received(i % 2 ? 1 : 2, target,
                                     i % 5 ? place() : ZVRealTimeLocationQuitMessage::messageWithExtra(std::nullopt),
                                     from));
    }
    done = true;
    configuring.join();
    reading.join();
    for (int i = 0; i < 7; ++i)
        settleSession(service, "t" + QString::number(i));
    // There can be at most 2 types × 7 targets = 14 distinct sessions. The settle calls only fetch
    // type 1 sessions, which are among these keys.
    EXPECT_LE(service->sessionCount(), 14);
}

}  // namespace
