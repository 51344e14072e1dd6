// A conversation's location sharing on the fake clock: its states' answers to every
// event, the refresh timer, participant time-outs and the delayed notices.
#include "messaging/client/content/ZVRealTimeLocationMessages.h"
#include "messaging/client/facade/ZVBridges.h"
#include "messaging/client/facade/ZVRealTimeLocationService.h"
#include "messaging/client/location/ZVRealTimeLocation.h"
#include "messaging/client/records/ZVMessage.h"
#include "platform/foundation/MainQueue.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <mutex>

namespace {

// Joins the parts with ";" and no leading separator, so {"a", "b"} gives "a;b" and an empty list
// gives "".
std::string joined(const std::vector<std::string>& parts)
{
    std::string out;
    for (const auto& p : parts)
        out += (out.empty() ? "" : ";") + p;
    return out;
}

// Records each observer callback as a short string under a mutex, so the test can compare the
// order of callbacks as one string.
struct ShareHeard : ZVRealTimeLocationObserver {
    std::mutex mutex;
    std::vector<std::string> calls;
    // Another observer's trail this one writes into, with its tag (to see the order).
    ShareHeard* into = nullptr;
    std::string tag;
    void add(std::string s)
    {
        // When `into` is set, the tagged call is written into the other observer's trail. Two
        // observers then show their interleaving in one list.
        if (into)
            return into->add(tag + s);
        std::lock_guard lock(mutex);
        calls.push_back(std::move(s));
    }
    std::string take()
    {
        std::lock_guard lock(mutex);
        // Returns the trail and empties it, so each check sees only what happened since the last
        // take.
        return joined(std::exchange(calls, {}));
    }
    void onRealTimeLocationStatusChange(int status) override { add("status:" + std::to_string(status)); }
    void onParticipantsJoin(const QString& id) override { add("join:" + id.toStdString()); }
    void onParticipantsQuit(const QString& id) override { add("quit:" + id.toStdString()); }
    void onReceiveLocation(const pf::Location& l, const QString& id) override
    {
        // QString::number prints 31 as "31" and 31.82 as "31.82", which the expected strings
        // depend on.
        add("place:" + id.toStdString() + "@" + QString::number(l.latitude).toStdString());
    }
    void onUpdateLocationFailed(const QString& d) override { add("locfail:" + d.toStdString()); }
    void onStartRealTimeLocationFailed(qint64 id) override { add("failed:" + std::to_string(id)); }
};

// A service whose client is a recorder: sends, deletions and posts are noted; a start
// send fails when asked.
struct Sharing {
    // Declared first, so the fake clock exists before the service and session are made. It is also
    // destroyed after them.
    pf::ScopedFakeClock clock;
    std::mutex mutex;
    std::vector<std::string> sent, deleted, posted;
    // Read when a send is made. The lambda below captures it then, so changing it later affects
    // only later sends.
    bool failSends = false;
    // A bridge without a facade: the client below stands for its delivery.
    ZVReceiveMessageListener listener;
    // The send service, store and receive bridge the service uses.
    struct Client : ZVMessageSender, ZVMessageStore, ZVLocalMessageDelivery {
        explicit Client(Sharing& s) : sharing(s) { }
        Sharing& sharing;
        std::shared_ptr<ZVMessage> sendMessage(int, const QString&, std::shared_ptr<ZVMessageContent> content,
                                               const std::optional<QString>& push, const std::optional<QString>&,
                                               SendSuccess ok, SendError error) override
        {
            // The sent line is the content's object name, plus " push <text>" when a push text is
            // given, plus " @<latitude>" for status contents.
            std::string line = content->objectName().toStdString();
            if (push)
                line += " push " + push->toStdString();
            if (auto* at = dynamic_cast<ZVRealTimeLocationStatusMessage*>(content.get()))
                line += " @" + QString::number(at->location->latitude).toStdString();
            {
                std::lock_guard lock(sharing.mutex);
                sharing.sent.push_back(line);
            }
            // Id 41 is the id the answer callbacks carry, which is why a failed start is heard as
            // "failed:41".
            auto m = std::make_shared<ZVMessage>(1, QString("peer"), ZVMessage::Send, 41, content);
            // The server's answer comes later, as the facade's does.
            pf::mainQueue().async([fail = sharing.failSends, ok, error] {
                if (fail && error)
                    error(30003, 41);
                else if (!fail && ok)
                    ok(41);
            });
            return m;
        }
        bool deleteMessages(const QVariantList& ids) override
        {
            std::lock_guard lock(sharing.mutex);
            for (const QVariant& id : ids)
                sharing.deleted.push_back(std::to_string(id.toLongLong()));
            return true;
        }
        void DeliverLocalMessage(std::shared_ptr<ZVMessage> m, bool save) override
        {
            std::lock_guard lock(sharing.mutex);
            // Adds " saved" when the post asks to store, " mine" for Send direction and " sent"
            // for Sent status.
            sharing.posted.push_back(m->content->objectName().toStdString() + (save ? " saved" : "") +
                                     (m->messageDirection == ZVMessage::Send ? " mine" : "") +
                                     (m->sentStatus == ZVSentStatus::Sent ? " sent" : ""));
        }
        // Not used by the sharing.
        std::shared_ptr<ZVMessage> insertOutgoingMessage(int, const QString&, int, std::shared_ptr<ZVMessageContent>,
                                                         qint64) override
        {
            return nullptr;
        }
        std::shared_ptr<ZVMessage> sendSavedMessage(std::shared_ptr<ZVMessage>, const std::optional<QString>&,
                                                    const std::optional<QString>&, const std::optional<QString>&,
                                                    SendSuccess, SendError) override
        {
            return nullptr;
        }
        std::shared_ptr<ZVMessage> getMessage(qint64) override { return nullptr; }
        bool setMessageSentStatus(qint64, int) override { return false; }
    };
    std::shared_ptr<Client> client = std::make_shared<Client>(*this);
    std::shared_ptr<ZVRealTimeLocationService> service;
    std::shared_ptr<ZVRealTimeLocation> session;
    std::shared_ptr<ShareHeard> heard = std::make_shared<ShareHeard>();

    // `refresh` becomes the refresh interval. The client serves as sender, store and delivery, and
    // the listener lets posts reach it. After the first settle, the 500 ms advance and the next
    // settle let setup notices fall due, and `forget` clears them.
    explicit Sharing(double refresh = 5.0)
    {
        // No position unless a test gives one.
        pf::LocationDevice::shared().configure(QJsonObject{{"authorization", "denied"}});
        service = std::make_shared<ZVRealTimeLocationService>(
            ZVRealTimeLocationService::Hooks(), std::weak_ptr<ZVDiscussionReader>(), client, client, client.get());
        service->initWithReceiveMessageListener(&listener);
        service->configure(true, {1, 2}, 5, refresh, 50);
        service->setCurrentUserId("me");
        session = service->getRealTimeLocation(1, "peer");
        session->addRealTimeLocationObserver(heard);
        settle();
        clock->advance(500);
        settle();
        forget();
    }
    ~Sharing()
    {
        // Removes the observer and settles so queued work finishes while the members it touches
        // still exist.
        session->removeRealTimeLocationObserver(heard);
        settle();
    }

    // Lets the machine, the observers' queue and the main queue run dry.
    void settle()
    {
        // Each pass can put work on a queue already flushed earlier in that pass (machine to
        // observers to main queue and back), so the passes repeat.
        for (int i = 0; i < 4; ++i) {
            session->stateMachine().flush();
            service->flush();
            pf::drainMainQueue();
        }
    }
    // Settles, then lets the delayed notices fall due.
    void settleNotices()
    {
        settle();
        // 500 ms covers both notice delays in the notices test: 200 ms for a start failure and 500
        // ms for a status change.
        clock->advance(500);
        settle();
    }
    void forget()
    {
        heard->take();
        std::lock_guard lock(mutex);
        sent.clear();
        deleted.clear();
        posted.clear();
    }
    std::string take(std::vector<std::string>& list)
    {
        std::lock_guard lock(mutex);
        return joined(std::exchange(list, {}));
    }

    std::shared_ptr<ZVMessage> message(std::shared_ptr<ZVMessageContent> content, const QString& from)
    {
        // A received message in conversation type 1 with "peer", id 9, from the given sender.
        auto m = std::make_shared<ZVMessage>(1, QString("peer"), ZVMessage::Receive, 9, std::move(content));
        m->senderUserId = from;
        return m;
    }
    void receive(const std::string& kind, const QString& from, double latitude = 30)
    {
        std::shared_ptr<ZVMessageContent> c;
        if (kind == "rstart")
            c = ZVRealTimeLocationStartMessage::messageWithExtra(std::nullopt);
        else if (kind == "rjoin")
            c = ZVRealTimeLocationJoinMessage::messageWithExtra(std::nullopt);
        else if (kind == "rquit")
            c = ZVRealTimeLocationQuitMessage::messageWithExtra(std::nullopt);
        else
            c = ZVRealTimeLocationStatusMessage::messageWithLocation(pf::Location{latitude, 120});
        service->onReceived(message(c, from));
    }
    void input(const std::string& kind, const QString& from)
    {
        // "start", "join" and "quit" go through the session's API. "place", "failed" (id 77),
        // "timer" and "locfail" are fed straight to the state machine. Anything else counts as
        // received from `from`.
        auto& m = session->stateMachine();
        if (kind == "start")
            session->startRealTimeLocation();
        else if (kind == "join")
            session->joinRealTimeLocation();
        else if (kind == "quit")
            session->quitRealTimeLocation();
        else if (kind == "place")
            m.onEvent(ZVRealTimeLocation::kLocationUpdated, pf::Location{31, 117});
        else if (kind == "failed")
            m.onEvent(ZVRealTimeLocation::kStartFailed, qint64(77));
        else if (kind == "timer")
            m.onEvent(ZVRealTimeLocation::kRefreshTimer);
        else if (kind == "locfail")
            m.onEvent(ZVRealTimeLocation::kLocationFailed, QString("boom"));
        else
            receive(kind, from);
    }
    // Reaches a state by the road a user would take.
    void reach(const std::string& state)
    {
        // "incoming" is a peer's join, "outgoing" the user's start, "connected" a start then a
        // peer's join, and "end" a start then a quit. "idle" does nothing. Delayed notices are
        // settled and all trails cleared, so rows see only their own input.
        if (state == "incoming") {
            receive("rjoin", "u2");
        } else if (state == "outgoing") {
            input("start", {});
        } else if (state == "connected") {
            input("start", {});
            receive("rjoin", "u2");
        } else if (state == "end") {
            input("start", {});
            input("quit", {});
        }
        settleNotices();
        forget();
    }
};

TEST(LocationSessionTest, EveryStateAnswersEveryEvent)
{
    struct Row {
        const char* from;
        const char* input;
        const char* sender;
        const char* sent;
        const char* posted;
        const char* heard;
        int status;
        const char* participants;
    };
    // Reaching incoming leaves status 1, outgoing 2 and connected 3, while idle and end read 0.
    // Local inputs have an empty sender.
    const Row rows[] = {
        // idle
        {"idle", "start", "", "ZV:RLStart push 你收到一条位置共享消息", "ZV:RLStart mine sent", "join:me;status:2", 2,
         "me"},
        {"idle", "join", "", "ZV:RLStart push 你收到一条位置共享消息", "ZV:RLStart mine sent", "join:me;status:2", 2,
         "me"},
        {"idle", "quit", "", "", "", "", 0, ""},
        {"idle", "rstart", "u2", "", "ZV:RLStart", "join:u2;status:1", 1, "u2"},
        {"idle", "rjoin", "u2", "", "", "join:u2;status:1", 1, "u2"},
        {"idle", "rstatus", "u2", "", "", "join:u2;status:1", 1, "u2"},
        {"idle", "rquit", "u2", "", "", "", 0, ""},
        {"idle", "place", "", "", "", "", 0, ""},
        {"idle", "failed", "", "", "", "failed:77", 0, ""},
        {"idle", "timer", "", "", "", "", 0, ""},
        {"idle", "locfail", "", "", "", "", 0, ""},
        // end behaves as idle
        {"end", "rjoin", "u2", "", "", "join:u2;status:1", 1, "u2"},
        {"end", "start", "", "ZV:RLStart push 你收到一条位置共享消息", "ZV:RLStart mine sent", "join:me;status:2", 2,
         "me"},
        // outgoing
        {"outgoing", "start", "", "", "", "", 2, "me"},
        {"outgoing", "join", "", "", "", "", 2, "me"},
        {"outgoing", "quit", "", "ZV:RLQuit", "ZV:RLEnd saved mine", "quit:me;status:0", 0, ""},
        {"outgoing", "rstart", "u2", "", "", "join:u2;status:3", 3, "me,u2"},
        {"outgoing", "rjoin", "u2", "", "", "join:u2;status:3", 3, "me,u2"},
        {"outgoing", "rstatus", "u2", "", "", "join:u2;place:u2@30;status:3", 3, "me,u2"},
        {"outgoing", "rquit", "u2", "", "", "", 2, "me"},
        {"outgoing", "place", "", "", "", "place:me@31", 2, "me"},
        {"outgoing", "failed", "", "", "ZV:RLEnd saved mine", "failed:77;status:0", 0, ""},
        {"outgoing", "timer", "", "", "", "", 2, "me"},
        {"outgoing", "locfail", "", "", "", "locfail:boom", 2, "me"},
        // connected (with u2)
        {"connected", "start", "", "", "", "", 3, "me,u2"},
        {"connected", "join", "", "", "", "", 3, "me,u2"},
        {"connected", "quit", "", "ZV:RLQuit", "", "quit:me;status:1", 1, "u2"},
        {"connected", "rstart", "u3", "", "", "join:u3", 3, "me,u2,u3"},
        {"connected", "rjoin", "u3", "", "", "join:u3", 3, "me,u2,u3"},
        {"connected", "rquit", "u2", "", "", "quit:u2;status:2", 2, "me"},
        {"connected", "rquit", "u3", "", "", "quit:u3", 3, "me,u2"},
        {"connected", "rstatus", "u3", "", "", "join:u3;place:u3@30", 3, "me,u2,u3"},
        {"connected", "rstatus", "u2", "", "", "place:u2@30", 3, "me,u2"},
        {"connected", "place", "", "", "", "place:me@31", 3, "me,u2"},
        {"connected", "failed", "", "", "", "quit:me;failed:77;status:1", 1, "u2"},
        {"connected", "timer", "", "", "", "", 3, "me,u2"},
        {"connected", "locfail", "", "", "", "locfail:boom", 3, "me,u2"},
        // incoming (u2 shares)
        {"incoming", "start", "", "ZV:RLJoin", "", "join:me;status:3", 3, "u2,me"},
        {"incoming", "join", "", "ZV:RLJoin", "", "join:me;status:3", 3, "u2,me"},
        {"incoming", "quit", "", "", "", "", 1, "u2"},
        {"incoming", "rstart", "u3", "", "", "join:u3", 1, "u2,u3"},
        {"incoming", "rjoin", "u3", "", "", "join:u3", 1, "u2,u3"},
        {"incoming", "rquit", "u2", "", "ZV:RLEnd saved mine", "quit:u2;status:0", 0, ""},
        {"incoming", "rstatus", "u3", "", "", "join:u3", 1, "u2,u3"},
        {"incoming", "place", "", "", "", "", 1, "u2"},
        {"incoming", "failed", "", "", "", "failed:77", 1, "u2"},
        {"incoming", "timer", "", "", "", "", 1, "u2"},
        {"incoming", "locfail", "", "", "", "", 1, "u2"},
    };
    // A fresh Sharing per row, so clocks, trails and participants never carry over.
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.from) + " + " + row.input + " " + row.sender);
        Sharing s;
        s.reach(row.from);
        s.input(row.input, row.sender);
        s.settleNotices();
        EXPECT_EQ(s.take(s.sent), row.sent);
        EXPECT_EQ(s.take(s.posted), row.posted);
        EXPECT_EQ(s.heard->take(), row.heard);
        EXPECT_EQ(s.session->getStatus(), row.status);
        EXPECT_EQ(s.session->getParticipants().join(",").toStdString(), row.participants);
    }
}

// What the table does not show: deleted start messages, stored places, the own place.
TEST(LocationSessionTest, StartMessagesAreDeletedOnceASharingIsKnownAndPlacesAreKept)
{
    const struct {
        const char* from;
        const char* deleted;
    } rows[] = {{"idle", ""}, {"incoming", "9"}, {"outgoing", "9"}, {"connected", "9"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.from);
        Sharing s;
        s.reach(row.from);
        s.receive("rstart", "u3");
        s.settle();
        EXPECT_EQ(s.take(s.deleted), row.deleted);
    }

    Sharing s;
    s.reach("incoming");
    // A status from u3 while only watching: u3's place is stored at latitude 33, though the table
    // shows no place is announced in this state.
    s.receive("rstatus", "u3", 33);
    s.input("place", {});
    s.settle();
    ASSERT_TRUE(s.session->getLocation("u3"));
    EXPECT_EQ(s.session->getLocation("u3")->latitude, 33) << "kept while only watching, not announced";
    // The stored time is the fake clock's current time, not anything carried in the content.
    EXPECT_EQ(s.session->getLocation("u3")->timestamp, s.clock->timeIntervalSince1970()) << "stamped on arrival";
    ASSERT_TRUE(s.session->getLocation("me"));
    s.receive("rquit", "u3");
    s.settle();
    EXPECT_FALSE(s.session->getLocation("u3")) << "a participant's place goes with them";
}

TEST(LocationSessionTest, TheOwnPlaceGoesOutOnEnteringConnectedAndEveryRefresh)
{
    Sharing s;
    s.reach("outgoing");
    // In outgoing with no own place yet, a refresh tick sends nothing.
    s.input("timer", {});
    s.settle();
    EXPECT_EQ(s.take(s.sent), "") << "nothing while the own place is unknown";
    s.input("place", {});
    s.receive("rjoin", "u2");
    s.settle();
    EXPECT_EQ(s.take(s.sent), "ZV:RL @31") << "on entering connected";
    // 5000 ms is one 5 s refresh period, giving exactly one more send.
    s.clock->advance(5000);
    s.settle();
    EXPECT_EQ(s.take(s.sent), "ZV:RL @31") << "every refresh";
    // The join from u3 sends once and the status from newly seen u4 sends once. The status from
    // u3, already joined, adds nothing, giving two sends.
    s.receive("rjoin", "u3");
    s.receive("rstatus", "u3");
    s.receive("rstatus", "u4");
    s.settle();
    EXPECT_EQ(s.take(s.sent), "ZV:RL @31;ZV:RL @31") << "a join and a newly seen participant";
}

TEST(LocationSessionTest, ParticipantsTimeOutAfterMoreThanFifteenSecondsButNeverTheUser)
{
    Sharing s;
    s.receive("rstatus", "u2");  // at 0 s: incoming, the timer ticks every 5 s
    s.settle();
    // At 15 s u2 is still there because a time-out needs more than 15 s. The next 5 s tick, at 20
    // s, removes u2.
    s.clock->advance(15000);
    s.settle();
    EXPECT_EQ(s.session->getParticipants(), QStringList{"u2"}) << "exactly 15 s is no time-out";
    s.clock->advance(5000);
    s.settleNotices();
    EXPECT_EQ(s.session->getStatus(), 0);
    EXPECT_EQ(s.take(s.posted), "ZV:RLEnd saved mine") << "one finished message";
    EXPECT_EQ(s.heard->take(), "join:u2;status:1;quit:u2;status:0");
    // The refresh timer stops with the sharing, leaving no pending timer.
    EXPECT_EQ(s.clock->pendingTimerCount(), 0) << "the refresh timer stopped with the sharing";

    Sharing mine;
    mine.reach("connected");
    // The own place is stamped at clock time 0, so after 60 s it is far older than 15 s and still
    // does not time the user out.
    mine.input("place", {});  // stamped 0: ancient
    mine.receive("rstatus", "u2");
    mine.settle();
    mine.clock->advance(60000);
    mine.settleNotices();
    EXPECT_EQ(mine.session->getParticipants(), QStringList{"me"}) << "the user never times out";
    // u2 times out and the user remains alone, so the session is back in outgoing (2).
    EXPECT_EQ(mine.session->getStatus(), 2);
}

TEST(LocationSessionTest, NoticesWaitHalfASecondAndAFifthAndNoTimerRunsBelowOneSecond)
{
    Sharing s;
    // The join notice is immediate. The failure notice is due at 200 ms: nothing at 199, heard at
    // 200. The status notice is due at 500 ms: nothing at 499, heard at 500.
    s.session->stateMachine().onEvent(ZVRealTimeLocation::kStartFailed, qint64(5));
    s.receive("rjoin", "u2");
    s.settle();
    EXPECT_EQ(s.heard->take(), "join:u2");
    s.clock->advance(199);
    s.settle();
    EXPECT_EQ(s.heard->take(), "");
    s.clock->advance(1);
    s.settle();
    EXPECT_EQ(s.heard->take(), "failed:5");
    s.clock->advance(299);
    s.settle();
    EXPECT_EQ(s.heard->take(), "");
    s.clock->advance(1);
    s.settle();
    EXPECT_EQ(s.heard->take(), "status:1");
    EXPECT_EQ(s.clock->pendingTimerCount(), 1) << "the refresh timer";

    // With a 0.5 s refresh no timer is started, so no participant is ever checked for a time-out,
    // even after 60 s.
    Sharing fast(0.5);
    fast.receive("rstatus", "u2");
    fast.settleNotices();
    EXPECT_EQ(fast.clock->pendingTimerCount(), 0) << "no timer below 1.0 s";
    fast.clock->advance(60000);
    fast.settle();
    EXPECT_EQ(fast.session->getParticipants(), QStringList{"u2"}) << "so nobody times out";
}

TEST(LocationSessionTest, ASecondSharingEndsAfterTheFirstFailedToStart)
{
    Sharing s;
    // The start send is answered with an error for id 41. The start was already posted as sent and
    // mine, then the sharing ends with a stored end message.
    s.failSends = true;
    s.input("start", {});
    s.settleNotices();
    EXPECT_EQ(s.heard->take(), "join:me;failed:41;status:2;status:0");
    EXPECT_EQ(s.take(s.posted), "ZV:RLStart mine sent;ZV:RLEnd saved mine");
    EXPECT_TRUE(s.session->getParticipants().isEmpty()) << "the ended sharing leaves nobody behind";
    s.failSends = false;
    // A join then a quit from u2 must end the next sharing. That needs the failed round to have
    // left no participant behind.
    s.receive("rjoin", "u2");
    s.receive("rquit", "u2");
    s.settleNotices();
    EXPECT_EQ(s.session->getStatus(), 0) << "the next sharing sees nobody left and ends";
    EXPECT_EQ(s.take(s.posted), "ZV:RLEnd saved mine");
}

TEST(LocationSessionTest, ObserversAreKeptOnceInOrderAndOwnPlacesComeFromTheDevice)
{
    Sharing s;
    auto second = std::make_shared<ShareHeard>();
    second->into = s.heard.get();
    second->tag = "B:";
    s.session->addRealTimeLocationObserver(second);
    // Adding an observer that is already present moves it to the end, so "B:" is heard first.
    // Removing `second` leaves only the original.
    s.session->addRealTimeLocationObserver(s.heard);  // again: moved to the end
    s.receive("rjoin", "u2");
    s.settle();
    EXPECT_EQ(s.heard->take(), "B:join:u2;join:u2");
    s.session->removeRealTimeLocationObserver(second);
    s.receive("rjoin", "u3");
    s.settle();
    EXPECT_EQ(s.heard->take(), "join:u3");

    // An authorised device: the position arrives as the delegate callback and is shared.
    pf::LocationDevice::shared().configure(
        QJsonObject{{"authorization", "whenInUse"}, {"latitude", 31.82}, {"longitude", 117.23}});
    s.input("join", {});
    s.settleNotices();
    ASSERT_TRUE(s.session->getLocation("me"));
    EXPECT_EQ(s.session->getLocation("me")->latitude, 31.82);
    EXPECT_NE(s.heard->take().find("place:me@31.82"), std::string::npos);
    s.clock->advance(5000);
    s.settle();
    EXPECT_NE(s.take(s.sent).find("ZV:RL @31.82"), std::string::npos);
}

}  // namespace
