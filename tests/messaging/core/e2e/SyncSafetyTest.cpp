// No received message is lost to the sync time, a stalled sync, a refused
// commit or another connection's lock; stored rows equal what was delivered.

#include "messaging/core/base/Clock.h"
#include "messaging/core/client/ClientCore.h"
#include "messaging/core/store/MessageStore.h"
#include "tests/messaging/core/e2e/E2eSupport.h"
#include "tests/messaging/core/store/StoreRefusals.h"

#include <atomic>
#include <functional>
#include <memory>
#include <sqlite3.h>
#include <string>
#include <vector>

namespace e2e {
namespace {

using namespace Zuvonet;
using fakemsg::DownMessage;
using Zuvonet::testing::HeldWriter;
using Zuvonet::testing::RefusedCommits;
using Zuvonet::testing::StoreConnection;

int64_t SafetyStoredSyncTime()
{
    int64_t time = 0;
    GetMessageStore().GetSyncTime(time);
    return time;
}

bool Stored(const std::string& uid)
{
    MessageRecord record;
    return GetMessageByUId(uid.c_str(), record);
}

size_t Delivered(Recorder& recorder, const std::string& uid)
{
    size_t count = 0;
    for (const auto& r : recorder.received())
        count += r.record.uid == uid ? 1 : 0;
    return count;
}

// Whether nothing is left open on the store's connection.
bool NoTransactionOpen() { return sqlite3_get_autocommit(StoreConnection()) != 0; }

// Gives up the store connection's first wait for a lock (so its BEGIN is
// refused) and releases the other writer right then, as if it had finished
// just after the busy timeout.
class WriterReleasedAfterTheFirstWait {
public:
    explicit WriterReleasedAfterTheFirstWait(HeldWriter& writer) : m_writer(writer)
    {
        m_db = StoreConnection();
        sqlite3_busy_handler(m_db, &WriterReleasedAfterTheFirstWait::OnBusy, this);
    }
    ~WriterReleasedAfterTheFirstWait() { GetMessageStore().SetBusyTimeout(kStoreBusyTimeoutMs); }
    int waits() const { return m_waits; }

private:
    static int OnBusy(void* self, int)
    {
        auto* me = static_cast<WriterReleasedAfterTheFirstWait*>(self);
        ++me->m_waits;
        me->m_writer.Release();
        return 0;
    }
    HeldWriter& m_writer;
    sqlite3* m_db = nullptr;
    std::atomic<int> m_waits{0};
};

// The store connection's file may not grow past the pages it has.
class FullFile {
public:
    FullFile()
    {
        m_db = StoreConnection();
        // Never set below the pages in use: the current count is the limit.
        EXPECT_EQ(sqlite3_exec(m_db, "PRAGMA max_page_count=1", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    ~FullFile() { sqlite3_exec(m_db, "PRAGMA max_page_count=1073741823", nullptr, nullptr, nullptr); }

private:
    sqlite3* m_db = nullptr;
};

// What makes the store refuse writes while it lives: a full file, or another
// connection holding the write lock past the busy time-out.
struct Refusal {
    std::unique_ptr<FullFile> full;
    std::unique_ptr<HeldWriter> writer;
};

class SyncSafetyTest : public E2eTest {
protected:
    void ConnectIdle()
    {
        const size_t pulls = service->syncRequests().size();
        ASSERT_EQ(ConnectAndWait(), 0);
        ASSERT_TRUE(WaitUntil([&] { return service->syncRequests().size() > pulls && !CurrentClient()->Syncing(); }));
    }
    void Notify(int64_t time)
    {
        ASSERT_TRUE(
            server->SendPublish("s_ntf", "", static_cast<uint16_t>(++m_ids), fakemsg::EncodeNotify(1, time), 0));
    }
    void NotifyRoom(int64_t time)
    {
        ASSERT_TRUE(server->SendPublish("s_ntf", "", static_cast<uint16_t>(++m_ids),
                                        fakemsg::EncodeNotify(2, time, "room-1"), 0));
    }
    void Push(const DownMessage& message)
    {
        ASSERT_TRUE(
            server->SendPublish("s_msg", "", static_cast<uint16_t>(++m_ids), fakemsg::EncodeDownStream(message), 1));
    }
    // Pushes `message` with QoS 1; returns its packet id.
    uint16_t PushWithId(const DownMessage& message)
    {
        const auto id = static_cast<uint16_t>(++m_ids);
        EXPECT_TRUE(server->SendPublish("s_msg", "", id, fakemsg::EncodeDownStream(message), 1));
        return id;
    }
    bool Acknowledged(uint16_t id) const
    {
        for (const auto& ack : server->packetsOfType(fakemsg::kPubAck))
            if (ack.messageId == id)
                return true;
        return false;
    }
    // Returns once the client has acknowledged a push sent after everything
    // before this call: acknowledgements go out in order, so any owed for an
    // earlier push has arrived by then.
    void AckBarrier()
    {
        DownMessage marker;
        marker.from = "barrier";
        marker.className = "Test:Barrier";  // not stored: held at once
        marker.content = "{}";
        const uint16_t id = PushWithId(marker);
        ASSERT_TRUE(WaitUntil([&] { return Acknowledged(id); })) << "the barrier push was not acknowledged";
    }
    std::string StorePath() const { return AppFolder() + "/user-1/storage"; }
    // The room pulls the server has answered (or held), in order.
    std::vector<fakemsg::ChatroomPullFields> RoomPulls() const
    {
        std::vector<fakemsg::ChatroomPullFields> pulls;
        for (const auto& packet : server->packetsOfType(fakemsg::kQuery)) {
            if (packet.topic != "chrmPull")
                continue;
            fakemsg::ChatroomPullFields fields;
            EXPECT_TRUE(fakemsg::DecodeChatroomPull(packet.payload, fields));
            pulls.push_back(fields);
        }
        return pulls;
    }

    struct RefusalCase {
        const char* name;
        std::function<void(Refusal&)> refuse;
    };
    std::vector<RefusalCase> Refusals()
    {
        return {
            {"the file is full", [](Refusal& r) { r.full = std::make_unique<FullFile>(); }},
            {"another connection holds the write lock past the busy time-out",
             [this](Refusal& r) {
                 r.writer = std::make_unique<HeldWriter>(StorePath());
                 GetMessageStore().SetBusyTimeout(1);
             }},
        };
    }
    // Moves the fake clock on and returns once the timer has ticked at the new
    // time and any sync that tick sent has ended.
    void Tick(int64_t milliseconds)
    {
        clock.Advance(milliseconds);
        const int64_t now = NowMilliseconds();
        ASSERT_TRUE(WaitUntil([&] { return CurrentClient()->LastTickTime() >= now && !CurrentClient()->Syncing(); }));
    }

    int m_ids = 1000;
};

TEST_F(SyncSafetyTest, ALivePushDuringANotificationSyncDoesNotSkipThatSyncsMessages)
{
    Init();
    ConnectIdle();
    service->AddOffline({PeerText("m1", 1000), PeerText("m2", 1001)});
    service->SetAnswerSyncs(false);
    Notify(1001);
    ASSERT_TRUE(WaitUntil([&] { return service->syncRequests().size() == 2; }));
    // Pushed while the answer is on its way; the server keeps it for sync too.
    service->AddOffline({PeerText("m3", 2000)});
    Push(PeerText("m3", 2000));
    Flush();
    EXPECT_EQ(Delivered(recorder, "m3"), 1u);
    EXPECT_EQ(SafetyStoredSyncTime(), 0) << "the push passed messages not yet fetched";

    server->CloseClient(true);
    ASSERT_TRUE(WaitUntil([&] { return !CurrentClient()->Connected(); }));
    StopNetwork();
    service->SetAnswerSyncs(true);
    ConnectIdle();
    EXPECT_EQ(service->syncRequests().back().syncTime, 0);
    EXPECT_TRUE(Stored("m1"));
    EXPECT_TRUE(Stored("m2"));
    EXPECT_EQ(GetMessageCount("peer-1", 1), 3) << "m3, fetched again, is stored once";
    EXPECT_EQ(Delivered(recorder, "m3"), 1u);
    EXPECT_EQ(SafetyStoredSyncTime(), 2000);
}

TEST_F(SyncSafetyTest, APushBeforeTheConnAckDoesNotSkipOfflineMessages)
{
    Init();
    ConnectIdle();  // records the session: the next connect opens the store at once
    Disconnect(2);
    StopNetwork();
    service->AddOffline({PeerText("o1", 1000), PeerText("o2", 1001), PeerText("o3", 2000)});
    server->SetConnAckSilent(true);
    Connect("token-1", "127.0.0.1", server->port(), &spare[0], false);
    ASSERT_TRUE(server->WaitForCount(fakemsg::kConnect, 2));
    Push(PeerText("o3", 2000));
    ASSERT_TRUE(WaitUntil([&] { return Stored("o3"); }));
    EXPECT_EQ(SafetyStoredSyncTime(), 0);

    const size_t pulls = service->syncRequests().size();
    ASSERT_TRUE(server->SendConnAck(0, "user-1"));
    ASSERT_TRUE(spare[0].WaitConnectAck());
    ASSERT_TRUE(WaitUntil([&] { return service->syncRequests().size() > pulls && !CurrentClient()->Syncing(); }));
    EXPECT_EQ(service->syncRequests().back().isPull, 1);
    EXPECT_EQ(service->syncRequests().back().syncTime, 0);
    EXPECT_TRUE(Stored("o1"));
    EXPECT_TRUE(Stored("o2"));
    EXPECT_EQ(GetMessageCount("peer-1", 1), 3);
    EXPECT_EQ(SafetyStoredSyncTime(), 2000);
}

// A sync that did not store its answer leaves a sync owed: a live push then
// keeps the sync time, and the next sync asks from the last stored answer.
TEST_F(SyncSafetyTest, AfterASyncThatStoredNothingALivePushKeepsTheSyncTime)
{
    using Step = std::function<void()>;
    const Step reconnect = [this] {
        server->CloseClient(true);
        ASSERT_TRUE(WaitUntil([&] { return !CurrentClient()->Connected(); }));
        StopNetwork();
        ConnectIdle();
    };
    const Step forcedSync = [this] {
        const size_t syncs = service->syncRequests().size();
        clock.Advance(181 * 1000);
        ASSERT_TRUE(WaitUntil([&] { return service->syncRequests().size() > syncs && !CurrentClient()->Syncing(); }));
    };
    struct Case {
        const char* name;
        std::vector<DownMessage> offline;
        // Puts `offline` on the service and leaves the client connected after a
        // sync that stored none of it.
        std::function<void(const std::vector<DownMessage>& offline)> failSync;
        Step recover;
    };
    const std::vector<Case> cases = {
        {"the connect's pull is refused",
         {PeerText("o1", 1000), PeerText("o2", 1001)},
         [this](const std::vector<DownMessage>& offline) {
             service->AddOffline(offline);
             service->SetSyncStatus(1);
             ConnectIdle();
             service->SetSyncStatus(0);
         },
         reconnect},
        {"a notification's sync times out",
         {PeerText("t1", 1000)},
         [this](const std::vector<DownMessage>& offline) {
             ConnectIdle();
             service->AddOffline(offline);
             service->SetAnswerSyncs(false);
             Notify(1000);
             ASSERT_TRUE(WaitUntil([&] { return service->syncRequests().size() == 2; }));
             clock.Advance(32 * 1000);
             ASSERT_TRUE(WaitUntil([&] { return !CurrentClient()->Syncing(); }));
             service->SetAnswerSyncs(true);
         },
         forcedSync},
        {"a notification's sync is answered with bytes that do not parse",
         {PeerText("u1", 1000), PeerText("u2", 1001)},
         [this](const std::vector<DownMessage>& offline) {
             ConnectIdle();
             service->AddOffline(offline);
             service->SetSyncUnreadable(true);
             Notify(1001);
             ASSERT_TRUE(WaitUntil([&] { return service->syncRequests().size() == 2 && !CurrentClient()->Syncing(); }));
             service->SetSyncUnreadable(false);
         },
         reconnect},
        {"a notification's page is not committed",
         {PeerText("p1", 1000), PeerText("p2", 1001)},
         [this](const std::vector<DownMessage>& offline) {
             ConnectIdle();
             service->AddOffline(offline);
             RefusedCommits refused;
             Notify(1001);
             ASSERT_TRUE(WaitUntil([&] { return service->syncRequests().size() == 2 && !CurrentClient()->Syncing(); }));
         },
         reconnect},
    };
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh server and store for each; the recorder keeps every row's.
        TearDown();
        SetUp();
        Init();
        const std::string live = "live-" + std::to_string(++row);
        c.failSync(c.offline);
        ASSERT_TRUE(CurrentClient()->Connected());
        ASSERT_EQ(SafetyStoredSyncTime(), 0);

        service->AddOffline({PeerText(live, 3001)});
        Push(PeerText(live, 3001));
        Flush();
        EXPECT_EQ(Delivered(recorder, live), 1u);
        EXPECT_EQ(SafetyStoredSyncTime(), 0) << "the push moved the sync time past unfetched messages";

        c.recover();
        EXPECT_EQ(service->syncRequests().back().syncTime, 0) << "not asked from the last stored answer";
        for (const DownMessage& m : c.offline)
            EXPECT_TRUE(Stored(m.msgId)) << m.msgId;
        EXPECT_EQ(GetMessageCount("peer-1", 1), static_cast<int64_t>(c.offline.size() + 1));
        EXPECT_EQ(Delivered(recorder, live), 1u);
        EXPECT_EQ(SafetyStoredSyncTime(), 3001);
    }
}

// A room pull that stored no answer leaves the room pulling; the timer asks
// again from where that pull asked, so nothing it was to fetch is skipped,
// even with no pull time and no stored message to start from.
TEST_F(SyncSafetyTest, ARoomPullThatStoredNothingIsAskedAgainFromWhereItAsked)
{
    using Fault = fakemsg::ScriptedService::RoomPullFault;
    auto room = [](const std::string& uid, int64_t time) {
        DownMessage m = PeerText(uid, time);
        m.status = 0;
        m.type = 4;
        m.groupId = "room-1";
        return m;
    };
    struct Case {
        const char* name;
        Fault fault;
        bool noticeWhilePulling;  // the later notice comes before the failed answer
    };
    const Case cases[] = {
        {"an answer that does not parse, then a notice", Fault::kUnreadable, false},
        {"a refused pull, then a notice", Fault::kRefused, false},
        {"an answer that does not parse behind a waiting notice", Fault::kUnreadable, true},
    };
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        Init();
        ConnectIdle();
        const std::string first = "r" + std::to_string(++row) + "-1";
        const std::string second = "r" + std::to_string(row) + "-2";
        service->AddRoomMessages("room-1", {room(first, 1000)});
        service->FailRoomPulls({c.fault});
        server->SetHoldReplies(c.noticeWhilePulling);
        NotifyRoom(1000);
        ASSERT_TRUE(WaitUntil([&] { return RoomPulls().size() == 1; }));
        if (!c.noticeWhilePulling)
            Flush();  // the failed answer is in
        service->AddRoomMessages("room-1", {room(second, 2000)});
        NotifyRoom(2000);
        if (c.noticeWhilePulling) {
            Flush();
            server->ReleaseHeld();
        }
        Flush();
        EXPECT_TRUE(CurrentClient()->ChatroomPulling("room-1"));
        EXPECT_EQ(RoomPulls().size(), 1u) << "a notice while the room is still pulling sends none";

        clock.Advance(4000);  // the room looks stalled to the timer
        ASSERT_TRUE(
            WaitUntil([&] { return Stored(first) && Stored(second) && !CurrentClient()->ChatroomPulling("room-1"); }));
        // The service logs a pull on its own thread: the count is waited for, not read at once.
        ASSERT_TRUE(WaitUntil([&] { return RoomPulls().size() >= 2; }));
        const auto pulls = RoomPulls();
        ASSERT_EQ(pulls.size(), 2u);
        EXPECT_EQ(pulls[1].syncTime, 1000) << "not asked from where the failed pull asked";
        Flush();
        EXPECT_EQ(GetMessageCount("room-1", 4), 2);
        EXPECT_EQ(Delivered(recorder, first), 1u);
        EXPECT_EQ(Delivered(recorder, second), 1u);
        EXPECT_EQ(CurrentClient()->GetChatroomPullTime("room-1"), 2000);
    }
}

// A live push the store refuses is not acknowledged, so the server keeps it,
// and nothing is told of it; a later push stored meanwhile leaves the sync
// time where it was, and once the store takes writes again the owed sync
// brings the refused one, once.
TEST_F(SyncSafetyTest, ALivePushTheStoreRefusesIsLeftWithTheServerAndArrivesOnceTheStoreTakesWrites)
{
    int row = 0;
    for (const RefusalCase& c : Refusals()) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        Init();
        ConnectIdle();
        ++row;
        DownMessage refused = PeerText("refused-" + std::to_string(row), 3000);
        // Larger than a page: it needs pages the file does not have.
        refused.content = "{\"content\":\"" + std::string(20000, 'x') + "\"}";
        const DownMessage later = PeerText("later-" + std::to_string(row), 4000);
        service->AddOffline({refused, later});  // kept by the server until a sync asks past them

        uint16_t refusedId = 0;
        {
            Refusal refusal;
            c.refuse(refusal);
            refusedId = PushWithId(refused);
            AckBarrier();
            GetMessageStore().SetBusyTimeout(kStoreBusyTimeoutMs);
        }
        EXPECT_FALSE(Acknowledged(refusedId)) << "acknowledged but not stored";
        EXPECT_FALSE(Stored(refused.msgId));
        EXPECT_EQ(Delivered(recorder, refused.msgId), 0u) << "told of but not stored";

        const uint16_t laterId = PushWithId(later);
        Flush();
        EXPECT_TRUE(Stored(later.msgId));
        EXPECT_EQ(Delivered(recorder, later.msgId), 1u);
        EXPECT_TRUE(WaitUntil([&] { return Acknowledged(laterId); }));
        EXPECT_EQ(SafetyStoredSyncTime(), 0) << "a later push moved the sync time past the refused one";

        clock.Advance(181 * 1000);  // the owed sync, forced by the timer
        ASSERT_TRUE(WaitUntil([&] { return Stored(refused.msgId) && !CurrentClient()->Syncing(); }));
        Flush();
        EXPECT_EQ(Delivered(recorder, refused.msgId), 1u);
        EXPECT_EQ(Delivered(recorder, later.msgId), 1u) << "the later one, fetched again, is told of once";
        EXPECT_EQ(GetMessageCount("peer-1", 1), 2);
        EXPECT_EQ(SafetyStoredSyncTime(), 4000);
        EXPECT_FALSE(Acknowledged(refusedId));
    }
}

// The other pushes the store should hold take the same road when it refuses
// them: a copy of the user's own send from another device, and a message
// without the server's id (a failed insert there is no duplicate).
TEST_F(SyncSafetyTest, AnOwnCopyOrAMessageWithoutAnIdTheStoreRefusesIsLeftWithTheServer)
{
    struct Kind {
        const char* name;
        std::string target;
        // Pushes the message with `content` live; returns its packet id.
        std::function<uint16_t(const std::string& content)> push;
        // The same message as a sync gives it.
        std::function<DownMessage(const std::string& content)> synced;
    };
    const std::vector<Kind> kinds = {
        {"a copy of an own send from another device", "peer-7",
         [this](const std::string& content) {
             const auto id = static_cast<uint16_t>(++m_ids);
             EXPECT_TRUE(
                 server->SendPublish("ppMsgP", "peer-7", id, fakemsg::EncodeUpStream("ZV:TxtMsg", 0, content), 1));
             return id;
         },
         [](const std::string& content) {
             DownMessage m = PeerText("own-copy", 3000);
             m.from = "peer-7";
             m.direction = 1;
             m.content = content;
             return m;
         }},
        {"a copy of an own send that waits for its acknowledgement", "peer-8",
         [this](const std::string& content) {
             const auto id = static_cast<uint16_t>(++m_ids);
             EXPECT_TRUE(server->SendPublish("ppMsgP", "peer-8", id, fakemsg::EncodeUpStream("ZV:TxtMsg", 0, content),
                                             1, true));
             EXPECT_TRUE(server->SendPubAck(id, 0, 1700000300, 5, std::string("own-acked"), true));
             return id;
         },
         [](const std::string& content) {
             DownMessage m = PeerText("own-acked", 3000);
             m.from = "peer-8";
             m.direction = 1;
             m.content = content;
             return m;
         }},
        {"a message without the server's id", "peer-2",
         [this](const std::string& content) {
             DownMessage m = PeerText("", 3000);
             m.from = "peer-2";
             m.content = content;
             return PushWithId(m);
         },
         [](const std::string& content) {
             DownMessage m = PeerText("", 3000);
             m.from = "peer-2";
             m.content = content;
             return m;
         }},
    };
    auto deliveredWith = [this](const std::string& content) {
        size_t count = 0;
        for (const auto& r : recorder.received())
            count += r.record.content == content ? 1 : 0;
        return count;
    };
    int row = 0;
    for (const Kind& kind : kinds) {
        for (const RefusalCase& c : Refusals()) {
            SCOPED_TRACE(std::string(kind.name) + ", " + c.name);
            TearDown();
            SetUp();
            Init();
            ConnectIdle();
            ++row;
            // Larger than a page: it needs pages the file does not have.
            const std::string content = "{\"content\":\"" + std::to_string(row) + std::string(20000, 'x') + "\"}";
            const DownMessage later = PeerText("later-" + std::to_string(row), 4000);
            service->AddOffline({kind.synced(content), later});

            uint16_t refusedId = 0;
            {
                Refusal refusal;
                c.refuse(refusal);
                refusedId = kind.push(content);
                AckBarrier();
                GetMessageStore().SetBusyTimeout(kStoreBusyTimeoutMs);
            }
            EXPECT_FALSE(Acknowledged(refusedId)) << "acknowledged but not stored";
            EXPECT_EQ(GetMessageCount(kind.target.c_str(), 1), 0);
            EXPECT_EQ(deliveredWith(content), 0u) << "told of but not stored";

            const uint16_t laterId = PushWithId(later);
            Flush();
            EXPECT_TRUE(WaitUntil([&] { return Acknowledged(laterId); }));
            EXPECT_EQ(SafetyStoredSyncTime(), 0) << "a later push moved the sync time past the refused one";

            clock.Advance(181 * 1000);  // the owed sync, forced by the timer
            ASSERT_TRUE(
                WaitUntil([&] { return GetMessageCount(kind.target.c_str(), 1) == 1 && !CurrentClient()->Syncing(); }));
            Flush();
            EXPECT_EQ(deliveredWith(content), 1u);
            EXPECT_EQ(Delivered(recorder, later.msgId), 1u);
            EXPECT_EQ(SafetyStoredSyncTime(), 4000);
            EXPECT_FALSE(Acknowledged(refusedId));
        }
    }
}

// Without the server's id a message fetched again is refused as a duplicate
// by its fields: that is held, so the page settles the sync and moves the
// sync time past it.
TEST_F(SyncSafetyTest, AMessageWithoutAnIdFetchedAgainSettlesItsSync)
{
    Init();
    ConnectIdle();
    DownMessage noId = PeerText("", 1000);
    noId.content = "{\"content\":\"no id\"}";
    noId.status = 0;  // leaves the sync time alone
    Push(noId);
    Flush();
    ASSERT_EQ(GetMessageCount("peer-1", 1), 1);

    noId.status = 1;
    service->AddOffline({noId, PeerText("g2", 2000)});
    Notify(2000);
    ASSERT_TRUE(WaitUntil([&] { return Stored("g2") && !CurrentClient()->Syncing(); }));
    EXPECT_EQ(SafetyStoredSyncTime(), 2000) << "the duplicate counted as refused";
    EXPECT_FALSE(CurrentClient()->SyncOwed());
    EXPECT_EQ(GetMessageCount("peer-1", 1), 2);
}

// The store connection's inserts of one message fail on their own while it
// lives; the transaction around them goes on.
class RefusedInsert {
public:
    explicit RefusedInsert(const std::string& uid)
    {
        m_db = StoreConnection();
        const std::string sql = "CREATE TEMP TRIGGER refused_insert BEFORE INSERT ON ZVT_MESSAGE WHEN "
                                "NEW.extra_column5='" +
                                uid + "' BEGIN SELECT RAISE(ABORT,'refused'); END";
        EXPECT_EQ(sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    }
    ~RefusedInsert() { sqlite3_exec(m_db, "DROP TRIGGER IF EXISTS temp.refused_insert", nullptr, nullptr, nullptr); }

private:
    sqlite3* m_db = nullptr;
};

// A sync page with a message the store refuses leaves a sync owed, as a
// refused push does: a live push after it keeps the sync time short of the
// refused message. Nothing of the page is written alone behind its back, so
// the owed sync tells of each message once.
TEST_F(SyncSafetyTest, ASyncPageWithARefusedMessageLeavesASyncOwed)
{
    struct Case {
        const char* name;
        std::function<std::shared_ptr<void>(const std::string& uid)> refuse;
    };
    const std::vector<Case> cases = {
        {"the file is full: the page's transaction is rolled back",
         [](const std::string&) { return std::make_shared<FullFile>(); }},
        {"one insert fails alone: the page commits without it",
         [](const std::string& uid) { return std::make_shared<RefusedInsert>(uid); }},
    };
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        Init();
        ConnectIdle();
        const std::string tag = std::to_string(++row);
        DownMessage big = PeerText("part-big-" + tag, 1000);
        big.content = "{\"content\":\"" + std::string(20000, 'x') + "\"}";
        const DownMessage small = PeerText("part-small-" + tag, 1001);
        const DownMessage later = PeerText("part-later-" + tag, 4000);
        service->AddOffline({big, small});
        {
            const std::shared_ptr<void> refusal = c.refuse(big.msgId);
            Notify(1001);
            ASSERT_TRUE(WaitUntil([&] { return service->syncRequests().size() == 2 && !CurrentClient()->Syncing(); }));
        }
        ASSERT_FALSE(Stored(big.msgId));
        EXPECT_TRUE(CurrentClient()->SyncOwed());

        service->AddOffline({later});
        Push(later);
        Flush();
        ASSERT_TRUE(Stored(later.msgId));
        EXPECT_LT(SafetyStoredSyncTime(), big.dataTime) << "a later push moved the sync time past the refused one";

        clock.Advance(181 * 1000);  // the owed sync, forced by the timer
        ASSERT_TRUE(WaitUntil([&] { return Stored(big.msgId) && !CurrentClient()->Syncing(); }));
        Flush();
        for (const DownMessage& m : {big, small, later})
            EXPECT_EQ(Delivered(recorder, m.msgId), 1u) << m.msgId;
        EXPECT_EQ(GetMessageCount("peer-1", 1), 3);
        EXPECT_EQ(SafetyStoredSyncTime(), 4000);
    }
}

// Room comes back seconds after a push was refused: the owed sync is asked
// again within seconds, not at the forced sync three minutes on.
TEST_F(SyncSafetyTest, ARefusedPushArrivesWithinSecondsOnceTheStoreTakesWritesAgain)
{
    int row = 0;
    for (const RefusalCase& c : Refusals()) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        Init();
        ConnectIdle();
        DownMessage refused = PeerText("soon-" + std::to_string(++row), 3000);
        refused.content = "{\"content\":\"" + std::string(20000, 'x') + "\"}";
        service->AddOffline({refused});
        {
            Refusal refusal;
            c.refuse(refusal);
            Push(refused);
            AckBarrier();
            GetMessageStore().SetBusyTimeout(kStoreBusyTimeoutMs);
        }
        ASSERT_FALSE(Stored(refused.msgId));
        int seconds = 0;
        while (!Stored(refused.msgId) && seconds < 30) {
            Tick(1000);
            ++seconds;
        }
        EXPECT_TRUE(Stored(refused.msgId));
        EXPECT_LE(seconds, 5) << "not asked again within a few seconds";
        Flush();
        EXPECT_EQ(Delivered(recorder, refused.msgId), 1u);
        EXPECT_EQ(SafetyStoredSyncTime(), 3000);
    }
}

// While the store keeps refusing, the owed sync is asked again less and less
// often; the retry after room comes back brings the message, and once a sync
// has stored it none follows.
TEST_F(SyncSafetyTest, AnOwedSyncIsAskedAgainOnAGrowingBackOffUntilItStores)
{
    Init();
    ConnectIdle();
    DownMessage refused = PeerText("backoff", 3000);
    refused.content = "{\"content\":\"" + std::string(20000, 'x') + "\"}";
    service->AddOffline({refused});
    const size_t before = service->syncRequests().size();
    auto full = std::make_unique<FullFile>();
    Push(refused);
    AckBarrier();

    std::vector<int> askedAt;  // s after the refusal
    for (int second = 1; second <= 60; ++second) {
        Tick(1000);
        while (askedAt.size() < service->syncRequests().size() - before)
            askedAt.push_back(second);
    }
    ASSERT_GE(askedAt.size(), 3u) << "the owed sync was not asked again";
    EXPECT_LE(askedAt[0], 5) << "the first retry waited more than a few seconds";
    for (size_t i = 2; i < askedAt.size(); ++i)
        EXPECT_GT(askedAt[i] - askedAt[i - 1], askedAt[i - 1] - askedAt[i - 2]) << "the wait did not grow at " << i;
    EXPECT_FALSE(Stored(refused.msgId));

    full.reset();
    const size_t asked = service->syncRequests().size();
    int seconds = 0;
    while (!Stored(refused.msgId) && seconds < 120) {
        Tick(1000);
        ++seconds;
    }
    ASSERT_TRUE(Stored(refused.msgId));
    EXPECT_EQ(service->syncRequests().size(), asked + 1) << "brought by the next retry";
    Flush();
    EXPECT_EQ(Delivered(recorder, refused.msgId), 1u);
    EXPECT_FALSE(CurrentClient()->SyncOwed());

    for (int second = 0; second < 30; ++second)
        Tick(1000);
    EXPECT_EQ(service->syncRequests().size(), asked + 1) << "asked again after the sync stored it";
}

// A new connection starts the back-off afresh: a debt it inherits, or owes
// again at once, is asked for again within seconds, not after the long wait
// the last connection had grown to.
TEST_F(SyncSafetyTest, ANewConnectionAsksAnOwedSyncAgainWithinSeconds)
{
    Init();
    ConnectIdle();
    DownMessage refused = PeerText("afresh", 3000);
    refused.content = "{\"content\":\"" + std::string(20000, 'x') + "\"}";
    service->AddOffline({refused});
    FullFile full;
    Push(refused);
    AckBarrier();
    for (int second = 1; second <= 60; ++second)
        Tick(1000);  // the wait has grown past twenty seconds by now

    server->CloseClient(true);
    ASSERT_TRUE(WaitUntil([&] { return !CurrentClient()->Connected(); }));
    StopNetwork();
    ConnectIdle();  // its pull is refused too: owed again
    ASSERT_TRUE(CurrentClient()->SyncOwed());
    const size_t asked = service->syncRequests().size();
    int seconds = 0;
    while (service->syncRequests().size() == asked && seconds < 60) {
        Tick(1000);
        ++seconds;
    }
    EXPECT_LE(seconds, 5) << "the new connection kept the old connection's back-off";
}

TEST_F(SyncSafetyTest, ASyncPageWhoseTransactionDidNotBeginIsNotWritten)
{
    Init();
    ConnectIdle();
    service->AddOffline({PeerText("b1", 1000), PeerText("b2", 1001)});
    {
        HeldWriter writer(StorePath());
        WriterReleasedAfterTheFirstWait released(writer);
        Notify(1001);
        ASSERT_TRUE(WaitUntil([&] { return service->syncRequests().size() == 2 && !CurrentClient()->Syncing(); }));
        EXPECT_GE(released.waits(), 1);
    }
    Flush();
    EXPECT_FALSE(Stored("b1")) << "written row by row outside the page's transaction";
    EXPECT_FALSE(Stored("b2"));
    EXPECT_EQ(SafetyStoredSyncTime(), 0);
    EXPECT_EQ(Delivered(recorder, "b1") + Delivered(recorder, "b2"), 0u);

    Notify(1001);
    ASSERT_TRUE(WaitUntil([&] { return SafetyStoredSyncTime() == 1001 && !CurrentClient()->Syncing(); }));
    Flush();
    EXPECT_EQ(Delivered(recorder, "b1"), 1u);
    EXPECT_EQ(Delivered(recorder, "b2"), 1u);
}

TEST_F(SyncSafetyTest, ATimedOutSyncEndsSoTheNextNotificationAsksAgain)
{
    Init();
    ConnectIdle();
    service->AddOffline({PeerText("a", 1000)});
    service->SetAnswerSyncs(false);
    Notify(1000);
    ASSERT_TRUE(WaitUntil([&] { return service->syncRequests().size() == 2; }));
    clock.Advance(32 * 1000);
    ASSERT_TRUE(WaitUntil([&] { return !CurrentClient()->Syncing(); })) << "the timed-out sync still counts as running";
    EXPECT_TRUE(CurrentClient()->Connected());

    service->SetAnswerSyncs(true);
    Notify(1000);
    ASSERT_TRUE(WaitUntil([&] { return Stored("a"); }));
    ASSERT_TRUE(WaitUntil([&] { return !CurrentClient()->Syncing(); }));
    EXPECT_EQ(service->syncRequests().size(), 3u);

    // The forced sync counts from the last sync that succeeded: live pushes
    // do not put it off.
    const int pings = server->countOfType(fakemsg::kPingReq);
    for (int i = 0; i < 2; ++i) {
        clock.Advance(60 * 1000);
        Push(PeerText("live-" + std::to_string(i), 3000 + i));
        Flush();
    }
    clock.Advance(50 * 1000);
    // 180 s since the connect: the keep-alive pings. Its answer must be in
    // before the clock jumps again, or the jump reads as a lost answer and
    // ends the connection.
    ASSERT_TRUE(server->WaitForCount(fakemsg::kPingReq, pings + 1));
    Flush();
    EXPECT_EQ(service->syncRequests().size(), 3u);
    clock.Advance(11 * 1000);
    ASSERT_TRUE(WaitUntil([&] { return service->syncRequests().size() == 4; }));
    EXPECT_EQ(service->syncRequests()[3].isPull, 0);
}

TEST_F(SyncSafetyTest, ARefusedCommitDeliversNothingAndTheNextSyncFetchesThePageAgain)
{
    Init();
    ConnectIdle();
    service->AddOffline({PeerText("c1", 1000), PeerText("c2", 1001)});
    {
        RefusedCommits refused;
        Notify(1001);
        ASSERT_TRUE(WaitUntil([&] { return service->syncRequests().size() == 2 && !CurrentClient()->Syncing(); }));
    }
    Flush();
    EXPECT_EQ(Delivered(recorder, "c1") + Delivered(recorder, "c2"), 0u) << "delivered but not stored";
    EXPECT_EQ(SafetyStoredSyncTime(), 0);
    EXPECT_FALSE(Stored("c1"));
    EXPECT_TRUE(NoTransactionOpen()) << "the failed page left its transaction open";

    Notify(1001);
    ASSERT_TRUE(WaitUntil([&] { return SafetyStoredSyncTime() == 1001 && !CurrentClient()->Syncing(); }));
    Flush();
    EXPECT_EQ(Delivered(recorder, "c1"), 1u);
    EXPECT_EQ(Delivered(recorder, "c2"), 1u);
    EXPECT_EQ(GetMessageCount("peer-1", 1), 2);
}

// Every sync request asks from the sync time the store holds: a server drops
// what a request says is stored. The next page is asked for only once the page
// before it is stored; a page whose commit fails is asked for again.
TEST_F(SyncSafetyTest, EachPageIsAskedFromTheStoredSyncTimeOnceThePageBeforeIsStored)
{
    Init();
    ConnectIdle();
    std::vector<DownMessage> offline;
    for (int i = 1; i <= 850; ++i)
        offline.push_back(PeerText(std::string("f").append(std::to_string(i)), 10000 + i));
    service->AddOffline(offline);
    const size_t before = service->syncRequests().size();
    {
        RefusedCommits refused(1);
        Notify(10850);
        ASSERT_TRUE(WaitUntil([&] { return SafetyStoredSyncTime() == 10850 && !CurrentClient()->Syncing(); }));
    }
    Flush();
    const auto requests = service->syncRequests();
    std::vector<int64_t> asked;
    for (size_t i = before; i < requests.size(); ++i)
        asked.push_back(requests[i].syncTime);
    EXPECT_EQ(asked, (std::vector<int64_t>{0, 0, 10200, 10400, 10600, 10800}))
        << "the failed page, asked again, then each page from the one stored before it";
    for (const DownMessage& m : offline) {
        ASSERT_TRUE(Stored(m.msgId)) << m.msgId;
        ASSERT_EQ(Delivered(recorder, m.msgId), 1u) << m.msgId;
    }
    EXPECT_EQ(GetMessageCount("peer-1", 1), 850);
}

// A full page is stored and delivered with its own answer; when the answer
// after it fails, the stored page stays and the next sync asks from its time.
TEST_F(SyncSafetyTest, AFullPageIsKeptWhenTheAnswerAfterItFails)
{
    Init();
    ConnectIdle();
    std::vector<DownMessage> offline;
    for (int i = 1; i <= 450; ++i)
        offline.push_back(PeerText(std::string("w").append(std::to_string(i)), 10000 + i));
    service->AddOffline(offline);
    const size_t before = service->syncRequests().size();
    service->RefuseSyncsAfter(1, 1);
    Notify(10450);
    ASSERT_TRUE(WaitUntil([&] { return service->syncRequests().size() == before + 2 && !CurrentClient()->Syncing(); }));
    Flush();
    EXPECT_EQ(SafetyStoredSyncTime(), 10200);
    EXPECT_TRUE(Stored("w200"));
    EXPECT_FALSE(Stored("w201"));
    EXPECT_EQ(Delivered(recorder, "w1") + Delivered(recorder, "w200"), 2u);
    EXPECT_EQ(Delivered(recorder, "w201"), 0u) << "delivered but not stored";
    EXPECT_TRUE(NoTransactionOpen());

    service->RefuseSyncsAfter(-1, 0);
    Notify(10450);
    ASSERT_TRUE(WaitUntil([&] { return SafetyStoredSyncTime() == 10450 && !CurrentClient()->Syncing(); }));
    Flush();
    const auto requests = service->syncRequests();
    EXPECT_EQ(requests[before + 2].syncTime, 10200);
    for (const DownMessage& m : offline) {
        ASSERT_TRUE(Stored(m.msgId)) << m.msgId;
        ASSERT_EQ(Delivered(recorder, m.msgId), 1u) << m.msgId;
    }
    EXPECT_EQ(GetMessageCount("peer-1", 1), 450);
}

TEST_F(SyncSafetyTest, AnAppWriteWaitsForABriefWriterOnAnotherConnection)
{
    Init();
    ConnectIdle();
    HeldWriter writer(StorePath());
    std::thread release([&] {
        std::this_thread::sleep_for(100ms);
        writer.Release();
    });
    const int64_t row = SaveMessage("peer-1", 1, "ZV:TxtMsg", "user-1", "{}", false, 1, 30, 0);
    release.join();
    EXPECT_GT(row, 0) << "refused while another connection wrote";
}

TEST_F(SyncSafetyTest, ARelayedOwnMessagesAcknowledgementIdIsStoredWhole)
{
    using namespace std::string_literals;
    Init();
    ConnectIdle();
    ASSERT_TRUE(server->SendPublish("ppMsgP", "peer-7", 81, fakemsg::EncodeUpStream("ZV:TxtMsg", 0, "{}"), 1, true));
    Flush();
    ASSERT_TRUE(server->SendPubAck(81, 0, 1700000300, 5, "own\0tail"s, true));
    Flush();
    std::vector<MessageRecord> got;
    for (const auto& r : recorder.received())
        if (r.record.targetId == "peer-7")
            got.push_back(r.record);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].uid, "own\0tail"s);
    MessageRecord stored;
    ASSERT_TRUE(GetMessage(got[0].rowId, stored));
    EXPECT_EQ(stored.uid, got[0].uid);
}

TEST_F(SyncSafetyTest, ARelayedOwnMessageDeletedBeforeItsAcknowledgementIsNotDelivered)
{
    Init();
    ConnectIdle();
    ASSERT_TRUE(server->SendPublish("ppMsgP", "peer-8", 82, fakemsg::EncodeUpStream("ZV:TxtMsg", 0, "{}"), 1, true));
    Flush();
    std::vector<MessageRecord> page;
    ASSERT_TRUE(GetHistoryMessages("peer-8", 1, "", -1, 10, page, true));
    ASSERT_EQ(page.size(), 1u) << "stored while it waits";
    ASSERT_TRUE(DeleteMessages(&page[0].rowId, 1));

    ASSERT_TRUE(server->SendPubAck(82, 0, 1700000300, 5, std::string("own-8"), true));
    Flush();
    for (const auto& r : recorder.received())
        EXPECT_NE(r.record.targetId, "peer-8") << "row " << r.record.rowId;
    MessageRecord stored;
    EXPECT_FALSE(GetMessage(page[0].rowId, stored));
}

TEST_F(SyncSafetyTest, TextsAndIdsWithNulBytesAreStoredAsDelivered)
{
    using namespace std::string_literals;
    struct Case {
        const char* name;
        DownMessage message;
    };
    auto make = [](std::string from, int32_t type, std::string group, std::string content, std::string uid) {
        DownMessage m;
        m.from = std::move(from);
        m.type = type;
        m.groupId = std::move(group);
        m.content = std::move(content);
        m.msgId = std::move(uid);
        m.dataTime = 5000;
        return m;
    };
    const std::vector<Case> cases = {
        {"private", make("pe\0er"s, 1, "", "{\"a\":\"x\0y\"}"s, "u\0one"s)},
        {"group", make("peer-2", 3, "gr\0oup"s, "{\"b\":1}", "u\0two"s)},
        {"bytes after the last brace", make("peer-3", 1, "", "{\"c\":2}\0tail"s, "u-three")},
    };
    Init();
    ConnectIdle();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Push(c.message);
        Push(c.message);  // again: refused by its whole uid
        Flush();
        std::vector<MessageRecord> got;
        for (const auto& r : recorder.received())
            if (r.record.uid == c.message.msgId)
                got.push_back(r.record);
        ASSERT_EQ(got.size(), 1u);
        MessageRecord stored;
        ASSERT_TRUE(GetMessage(got[0].rowId, stored));
        EXPECT_EQ(stored.uid, got[0].uid);
        EXPECT_EQ(stored.targetId, got[0].targetId);
        EXPECT_EQ(stored.senderId, got[0].senderId);
        EXPECT_EQ(stored.content, got[0].content);
        EXPECT_EQ(stored.objectName, got[0].objectName);
        EXPECT_EQ(got[0].senderId, c.message.from);
    }
}

}  // namespace
}  // namespace e2e
