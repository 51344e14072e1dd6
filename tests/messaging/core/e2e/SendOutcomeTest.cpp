// What texts in flight end as when the app itself ends the connection: "sent",
// with the server's id on the row, for every one the server acknowledges after
// the DISCONNECT; "failed" only for one it leaves unanswered past the bound.
// After a logout closed the store, an acknowledgement is never "sent": no row
// can say so any more.

#include "messaging/core/api/ResultCodes.h"
#include "messaging/core/client/ClientCore.h"
#include "messaging/core/net/Channel.h"
#include "messaging/core/net/ZvSocket.h"
#include "messaging/core/store/MessageStore.h"
#include "messaging/core/store/StoreVfs.h"
#include "tests/messaging/core/e2e/E2eSupport.h"
#include "tests/messaging/core/store/StoreRefusals.h"

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sqlite3.h>
#include <thread>
#include <vector>

namespace e2e {
namespace {

using namespace Zuvonet;

// A row as the file on the disk has it, read on a connection of its own (the
// store may have closed).
std::pair<int, std::string> RowOnFile(const std::string& path, int64_t rowId)
{
    std::pair<int, std::string> row{-1, "none"};
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT send_status, extra_column5 FROM ZVT_MESSAGE WHERE id=?", -1, &statement,
                               nullptr) == SQLITE_OK) {
            sqlite3_bind_int64(statement, 1, rowId);
            if (sqlite3_step(statement) == SQLITE_ROW) {
                const auto* uid = reinterpret_cast<const char*>(sqlite3_column_text(statement, 1));
                row = {sqlite3_column_int(statement, 0), uid ? uid : ""};
            }
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return row;
}

// Takes the held answer ("held", final status later) and keeps what each text
// was told, by the server's id.
class HeldSends : public PublishAckListener {
public:
    void OnPublishAck(int32_t status, const std::string& uid, int64_t) override { Tell(uid, std::to_string(status)); }
    bool OnPublishAckHeld(const std::string& uid, int64_t) override
    {
        Tell(uid, "held");
        return true;
    }
    bool WaitTold(size_t count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, fakemsg::kEventWait, [&] { return m_count >= count; });
    }
    size_t Told()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_count;
    }
    std::vector<std::string> Of(const std::string& uid)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_told[uid];
    }

private:
    void Tell(const std::string& uid, std::string what)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_told[uid].push_back(std::move(what));
        ++m_count;
        m_changed.notify_all();
    }
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<std::string, std::vector<std::string>> m_told;
    size_t m_count = 0;
};

class SendOutcomeTest : public E2eTest {
protected:
    static constexpr int kInFlight = 64;

    // Connected, the first pull over, then `count` texts published and left
    // unanswered: their rows by the publish's message id.
    std::map<uint16_t, int64_t> TextsInFlight(int count = kInFlight, PublishAckListener* listener = nullptr)
    {
        std::map<uint16_t, int64_t> rows;
        const size_t pulls = service->syncRequests().size();
        EXPECT_EQ(ConnectAndWait(), 0);
        EXPECT_TRUE(WaitUntil([&] { return service->syncRequests().size() > pulls && !CurrentClient()->Syncing(); }));
        service->SetAnswerPublishes(false);
        const size_t published = server->packetsOfType(fakemsg::kPublish).size();
        std::vector<int64_t> saved;
        for (int i = 0; i < count; ++i) {
            const std::string text = "{\"content\":\"text " + std::to_string(++m_texts) + "\"}";
            const int64_t row = SaveMessage("peer-1", 1, "ZV:TxtMsg", "user-1", text.c_str(), false, 1, 10, 0);
            EXPECT_GT(row, 0);
            saved.push_back(row);
            SendMessage("peer-1", 1, 3, "ZV:TxtMsg", text.c_str(), "", "", row, listener ? listener : &recorder, false);
        }
        EXPECT_TRUE(server->WaitForCount(fakemsg::kPublish, int(published) + count));
        const auto publishes = server->packetsOfType(fakemsg::kPublish);
        if (published < publishes.size())
            textsConnection = publishes[published].connection;
        for (size_t i = 0; i < saved.size() && published + i < publishes.size(); ++i)
            rows[publishes[published + i].messageId] = saved[i];
        return rows;
    }
    static std::string ServerUid(uint16_t messageId) { return "srv-" + std::to_string(messageId); }

    int m_texts = 0;
    int textsConnection = 0;  // the connection the texts went out on
    HeldSends held;           // outlives the network threads
};

TEST_F(SendOutcomeTest, TextsAcknowledgedAfterTheAppsOwnDisconnectEndSent)
{
    struct Case {
        const char* name;
        std::function<void()> disconnect;
        int acknowledged;                         // the first ones, at once; the server never answers the rest
        std::function<void()> afterAnswers = {};  // ends a connection the case made
        // Then, 2.9 s after the DISCONNECT, this many more: the bound is 3 s.
        int answeredLate = 0;
        // Before 2.9 s.
        std::function<void()> meanwhile = {};
        // After the late answers, before the bound: the rest fail then.
        bool serverCloses = false;
    };
    // Made 2.5 s before the grace period ended, resumed 0.6 s after it: past the reuse window.
    auto resumeAfterGracePeriod = [this] {
        clock.Advance(2500);
        NotifyEnvironmentChanged(107);
        clock.Advance(600);
        EXPECT_EQ(ConnectAndWait(), 0);
    };
    auto connectPastReuseWindow = [this] {
        clock.Advance((CChannel::kReuseWindowSeconds + 1) * 1000);
        EXPECT_EQ(ConnectAndWait(), 0);
    };
    const auto unansweredPing = [this] {
        server->SetAnswerPings(false);
        const int pings = server->countOfType(fakemsg::kPingReq);
        NotifyEnvironmentChanged(103);
        ASSERT_TRUE(server->WaitFor([&] { return server->countOfType(fakemsg::kPingReq) > pings; }));
        Disconnect(2);
    };
    const Case cases[] = {
        {"the app disconnects keeping push", [] { Disconnect(2); }, kInFlight},
        {"the background grace period ends", [] { NotifyEnvironmentChanged(107); }, kInFlight},
        {"four are never answered", [] { Disconnect(2); }, kInFlight - 4},
        {"a resume past the reuse window after the grace period ended", resumeAfterGracePeriod, kInFlight,
         [] { Disconnect(2); }},
        {"a connect past the reuse window replaces the live connection", connectPastReuseWindow, kInFlight,
         [] { Disconnect(2); }},
        {"two answered just inside the bound", [] { Disconnect(2); }, kInFlight - 4, {}, 2},
        // A ping's answer would go unread: none is asked.
        {"the network comes back during the wait",
         [] { Disconnect(2); },
         kInFlight - 4,
         {},
         2,
         [] { NotifyEnvironmentChanged(103); }},
        // Its answer no longer matters: the connection is not closed for want of it.
        {"a ping is unanswered when the app disconnects", unansweredPing, kInFlight - 4, {}, 2},
        // The end the app asked for is no news to it.
        {"the server closes during the wait", [] { Disconnect(2); }, kInFlight - 4, {}, 2, {}, true},
    };
    Init();
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        const size_t told = recorder.publishAcks().size();
        const size_t exceptions = recorder.exceptions().size();
        const int disconnects = server->countOfType(fakemsg::kDisconnect);
        const std::map<uint16_t, int64_t> rows = TextsInFlight();
        ASSERT_EQ(rows.size(), size_t(kInFlight));
        tc.disconnect();
        const int64_t disconnectedAt = clock.NowMilliseconds();
        ASSERT_TRUE(server->WaitFor([&] { return server->countOfType(fakemsg::kDisconnect) > disconnects; }));
        const int pings = server->countOfType(fakemsg::kPingReq);
        // Every acknowledgement goes out after the DISCONNECT arrived.
        int sent = 0;
        std::vector<uint16_t> late;
        std::set<uint16_t> unanswered;
        for (const auto& [id, row] : rows) {
            if (sent++ < tc.acknowledged)
                ASSERT_TRUE(server->SendPubAckTo(textsConnection, id, 0, 1700000200, 7, ServerUid(id)));
            else if (late.size() < size_t(tc.answeredLate))
                late.push_back(id);
            else
                unanswered.insert(id);
        }
        const size_t answered = size_t(tc.acknowledged) + late.size();
        ASSERT_TRUE(WaitUntil([&] { return recorder.publishAcks().size() >= told + tc.acknowledged; }));
        if (tc.meanwhile)
            tc.meanwhile();
        if (answered < size_t(kInFlight)) {
            clock.SetNow(disconnectedAt + 2900);
            for (uint16_t id : late)
                ASSERT_TRUE(server->SendPubAckTo(textsConnection, id, 0, 1700000200, 7, ServerUid(id)));
            ASSERT_TRUE(WaitUntil([&] { return recorder.publishAcks().size() >= told + answered; }));
            EXPECT_EQ(recorder.publishAcks().size(), told + answered) << "failed before the bound";
            if (tc.serverCloses)
                server->CloseClient(false);
            else
                clock.SetNow(disconnectedAt + 3000);  // the bound: those left unanswered fail
        }
        if (tc.afterAnswers)
            tc.afterAnswers();
        ASSERT_TRUE(WaitUntil([] { return LiveChannelThreads() == 0; }, 10s)) << "the connection did not end";
        // Whatever the app sent before it closed has arrived.
        if (!tc.serverCloses) {
            EXPECT_TRUE(server->WaitFor([&] { return server->clientClosed(); }));
        }
        const auto acks = recorder.publishAcks();
        ASSERT_EQ(acks.size(), told + kInFlight);
        for (size_t i = told; i < acks.size(); ++i) {
            const bool wasAnswered = i < told + answered;
            EXPECT_EQ(acks[i].status, wasAnswered ? 0 : kErrResponseTimeout) << acks[i].text;
            EXPECT_EQ(acks[i].text.rfind("srv-", 0) == 0, wasAnswered) << acks[i].text;
        }
        const std::string path = GetMessageStore().DatabasePath();
        for (const auto& [id, row] : rows) {
            const bool wasAnswered = unanswered.count(id) == 0;
            EXPECT_EQ(RowOnFile(path, row), wasAnswered ? std::make_pair(int(kSentSent), ServerUid(id))
                                                        : std::make_pair(int(kSentFailed), std::string()))
                << "message " << id;
        }
        // Only the answers were read meanwhile: nothing asked, nothing told.
        EXPECT_EQ(server->countOfType(fakemsg::kPingReq), pings) << "a ping after the DISCONNECT";
        const auto heard = recorder.exceptions();
        for (size_t i = exceptions; i < heard.size(); ++i)
            ADD_FAILURE() << "told " << heard[i].status << " " << heard[i].text;
        service->SetAnswerPublishes(true);
        server->SetAnswerPings(true);
    }
}

TEST_F(SendOutcomeTest, TextsAcknowledgedAfterTheLogoutClosedTheStoreAreNotToldSent)
{
    Init();
    const std::map<uint16_t, int64_t> rows = TextsInFlight();
    ASSERT_EQ(rows.size(), size_t(kInFlight));
    const std::string path = GetMessageStore().DatabasePath();
    Disconnect(kDisconnectLogout);
    ASSERT_FALSE(GetMessageStore().IsStoreOpen());
    ASSERT_TRUE(server->WaitFor([&] { return server->countOfType(fakemsg::kDisconnect) > 0; }));
    for (const auto& [id, row] : rows)
        ASSERT_TRUE(server->SendPubAck(id, 0, 1700000200, 7, ServerUid(id)));
    ASSERT_TRUE(WaitUntil([&] { return recorder.publishAcks().size() >= size_t(kInFlight); }));
    ASSERT_TRUE(WaitUntil([] { return LiveChannelThreads() == 0; }, 10s)) << "the connection did not end";
    // The server has them, and no row will ever say so.
    for (const auto& ack : recorder.publishAcks())
        EXPECT_EQ(ack.status, kErrStoreOpenFailed) << ack.text;
    for (const auto& [id, row] : rows) {
        const auto [status, uid] = RowOnFile(path, row);
        EXPECT_NE(status, int(kSentSent)) << "message " << id;
        EXPECT_EQ(uid, "") << "message " << id;
    }
}

// Another connection holds the store's write lock for a long while (60 s on
// the fake clock): the connection is read on, each acknowledged text is told
// "held" at once and "sent" once its row is written, and nothing the app asks
// waits for the lock longer than a frame or two.
constexpr int kLockedTexts = 20;

TEST_F(SendOutcomeTest, TextsAcknowledgedWhileAnotherConnectionHoldsTheStoreAreHeldThenSentOnce)
{
    Init();
    const int publishes = server->countOfType(fakemsg::kPublish);
    const std::map<uint16_t, int64_t> rows = TextsInFlight(kLockedTexts, &held);
    ASSERT_EQ(rows.size(), size_t(kLockedTexts));
    const std::string path = GetMessageStore().DatabasePath();
    {
        Zuvonet::testing::HeldWriter writer(path);
        for (const auto& [id, row] : rows)
            ASSERT_TRUE(server->SendPubAckTo(textsConnection, id, 0, 1700000200, 7, ServerUid(id)));
        // Every acknowledgement is read while the lock stays.
        ASSERT_TRUE(held.WaitTold(kLockedTexts));
        // Past the waiting list's bound: no read acknowledgement is left to expire.
        clock.Advance(60000);
        Flush();
        EXPECT_EQ(held.Told(), size_t(kLockedTexts));
    }
    ASSERT_TRUE(held.WaitTold(2 * kLockedTexts));
    for (const auto& [id, row] : rows) {
        EXPECT_EQ(held.Of(ServerUid(id)), (std::vector<std::string>{"held", "0"})) << "message " << id;
        EXPECT_EQ(RowOnFile(path, row), std::make_pair(int(kSentSent), ServerUid(id))) << "message " << id;
    }
    EXPECT_EQ(held.Told(), size_t(2 * kLockedTexts));
    // Each went out once: none was failed and sent again.
    EXPECT_EQ(server->countOfType(fakemsg::kPublish), publishes + kLockedTexts);
}

TEST_F(SendOutcomeTest, WhatTheAppAsksWhileAnotherConnectionHoldsTheStoreIsAnsweredAtOnce)
{
    // The longest the app's thread may wait for a lock it cannot have: two frames.
    constexpr long long kTwoFramesUs = 33000;
    Init();
    const std::map<uint16_t, int64_t> rows = TextsInFlight(kLockedTexts, &held);
    ASSERT_EQ(rows.size(), size_t(kLockedTexts));
    Zuvonet::testing::HeldWriter writer(GetMessageStore().DatabasePath());
    for (const auto& [id, row] : rows)
        ASSERT_TRUE(server->SendPubAckTo(textsConnection, id, 0, 1700000200, 7, ServerUid(id)));
    EXPECT_TRUE(held.WaitTold(kLockedTexts));
    struct Ask {
        const char* name;
        std::function<void()> ask;
    };
    const Ask asks[] = {
        {"a history read",
         [] {
             std::vector<MessageRecord> records;
             EXPECT_TRUE(GetHistoryMessages("peer-1", 1, "", -1, kLockedTexts, records, true));
             EXPECT_EQ(records.size(), size_t(kLockedTexts));
         }},
        {"the conversation list",
         [] {
             const int32_t types[] = {1};
             std::vector<ConversationRecord> conversations;
             EXPECT_TRUE(GetConversationList(types, 1, conversations));
             EXPECT_EQ(conversations.size(), 1u);
         }},
        // Refused at once: the next mark covers it.
        {"marking the conversation read", [] { EXPECT_FALSE(ClearUnreadStatus("peer-1", 1)); }},
        {"a logout",
         [] {
             Disconnect(kDisconnectLogout);
             EXPECT_FALSE(GetMessageStore().IsStoreOpen());
         }},
    };
    for (const Ask& tc : asks) {
        SCOPED_TRACE(tc.name);
        const long long slept = StoreSleptMicroseconds();
        tc.ask();
        // Answered with the lock still held, without waiting for it.
        EXPECT_LE(StoreSleptMicroseconds() - slept, kTwoFramesUs);
    }
    // The logout ended the store first: the held texts end failed, once.
    ASSERT_TRUE(held.WaitTold(2 * kLockedTexts));
    for (const auto& [id, row] : rows)
        EXPECT_EQ(held.Of(ServerUid(id)), (std::vector<std::string>{"held", "33002"})) << "message " << id;
}

// The first statement to meet another connection's lock, with no refusal before it to
// lean on, waits for it a frame at most: the time it waited is the bound itself.
TEST_F(SendOutcomeTest, AnAskMeetingAnotherConnectionsLockFirstWaitsAFrameAtMost)
{
    constexpr long long kTwoFramesUs = 33000;
    Init();
    EXPECT_EQ(ConnectAndWait(), 0);
    const std::string folder = GetMessageStore().DatabasePath().substr(0, GetMessageStore().DatabasePath().size() -
                                                                              std::string(kStoreFileName).size());
    const std::string user = GetMessageStore().CurrentUserId();
    struct Ask {
        const char* name;
        std::function<void()> ask;
    };
    const Ask asks[] = {
        {"marking the conversation read", [] { EXPECT_FALSE(ClearUnreadStatus("peer-1", 1)); }},
        {"pinning the conversation", [] { EXPECT_FALSE(SetConversationToTop("peer-1", 1, true)); }},
        {"one try of a text",
         [] {
             EXPECT_EQ(SaveMessageWhile({}, "peer-1", 1, "ZV:TxtMsg", "user-1", "{}", false, 1, 10, 0),
                       kSaveLockRefused);
         }},
        {"one try of a draft", [] { EXPECT_EQ(SaveTextMessageDraftWhile({}, "peer-1", 1, "d"), kDraftLockRefused); }},
    };
    for (const Ask& tc : asks) {
        SCOPED_TRACE(tc.name);
        // Opened afresh: no refusal of this file's lock is remembered.
        GetMessageStore().CloseMessageStore();
        ASSERT_TRUE(GetMessageStore().OpenMessageStore(folder, user));
        Zuvonet::testing::HeldWriter writer(GetMessageStore().DatabasePath());
        const long long before = StoreSleptMicroseconds();
        tc.ask();
        const long long waited = StoreSleptMicroseconds() - before;
        // It met the lock and waited for it, a frame and no more.
        EXPECT_GT(waited, 0);
        EXPECT_LE(waited, kTwoFramesUs);
    }
}

TEST_F(SendOutcomeTest, WhatTheUserWroteKeepsBeingSavedWhileTheConnectionIsReadOn)
{
    Init();
    const std::map<uint16_t, int64_t> rows = TextsInFlight(kLockedTexts, &held);
    ASSERT_EQ(rows.size(), size_t(kLockedTexts));
    Zuvonet::testing::HeldWriter writer(GetMessageStore().DatabasePath());
    bool saved = false;
    std::thread saver([&] { saved = SaveTextMessageDraft("peer-1", 1, "written while locked"); });
    for (const auto& [id, row] : rows)
        EXPECT_TRUE(server->SendPubAckTo(textsConnection, id, 0, 1700000200, 7, ServerUid(id)));
    // The save tries again and again, never holding the store from the network thread.
    EXPECT_TRUE(held.WaitTold(kLockedTexts));
    writer.Release();
    saver.join();
    EXPECT_TRUE(saved);
    std::string draft;
    EXPECT_TRUE(GetTextMessageDraft("peer-1", 1, draft));
    EXPECT_EQ(draft, "written while locked");
}

}  // namespace
}  // namespace e2e
