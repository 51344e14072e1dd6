// What texts in flight end as when the app itself ends the connection: "sent",
// with the server's id on the row, for every one the server acknowledges after
// the DISCONNECT; "failed" only for one it leaves unanswered past the bound.
// After a logout closed the store, an acknowledgement is never "sent": no row
// can say so any more.

#include "messaging/core/api/ResultCodes.h"
#include "messaging/core/client/ClientCore.h"
#include "messaging/core/net/ZvSocket.h"
#include "messaging/core/store/MessageStore.h"
#include "tests/messaging/core/e2e/E2eSupport.h"

#include <functional>
#include <map>
#include <set>
#include <sqlite3.h>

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

class SendOutcomeTest : public E2eTest {
protected:
    static constexpr int kInFlight = 64;

    // Connected, the first pull over, then kInFlight texts published and left
    // unanswered: their rows by the publish's message id.
    std::map<uint16_t, int64_t> TextsInFlight()
    {
        std::map<uint16_t, int64_t> rows;
        const size_t pulls = service->syncRequests().size();
        EXPECT_EQ(ConnectAndWait(), 0);
        EXPECT_TRUE(WaitUntil([&] { return service->syncRequests().size() > pulls && !CurrentClient()->Syncing(); }));
        service->SetAnswerPublishes(false);
        const size_t published = server->packetsOfType(fakemsg::kPublish).size();
        std::vector<int64_t> saved;
        for (int i = 0; i < kInFlight; ++i) {
            const std::string text = "{\"content\":\"text " + std::to_string(++m_texts) + "\"}";
            const int64_t row = SaveMessage("peer-1", 1, "ZV:TxtMsg", "user-1", text.c_str(), false, 1, 10, 0);
            EXPECT_GT(row, 0);
            saved.push_back(row);
            SendMessage("peer-1", 1, 3, "ZV:TxtMsg", text.c_str(), "", "", row, &recorder, false);
        }
        EXPECT_TRUE(server->WaitForCount(fakemsg::kPublish, int(published) + kInFlight));
        const auto publishes = server->packetsOfType(fakemsg::kPublish);
        for (size_t i = 0; i < saved.size() && published + i < publishes.size(); ++i)
            rows[publishes[published + i].messageId] = saved[i];
        return rows;
    }
    static std::string ServerUid(uint16_t messageId) { return "srv-" + std::to_string(messageId); }

    int m_texts = 0;
};

TEST_F(SendOutcomeTest, TextsAcknowledgedAfterTheAppsOwnDisconnectEndSent)
{
    struct Case {
        const char* name;
        std::function<void()> disconnect;
        int acknowledged;  // the first ones, at once; the server never answers the rest
        // Then, 2.9 s after the DISCONNECT, this many more: the bound is 3 s.
        int answeredLate = 0;
        // Before 2.9 s.
        std::function<void()> meanwhile = {};
        // After the late answers, before the bound: the rest fail then.
        bool serverCloses = false;
        // Nothing after the DISCONNECT is read: every one fails at once.
        bool endsAtOnce = false;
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
        {"two answered just inside the bound", [] { Disconnect(2); }, kInFlight - 4, 2},
        // A ping's answer would go unread: none is asked.
        {"the network comes back during the wait", [] { Disconnect(2); }, kInFlight - 4, 2,
         [] { NotifyEnvironmentChanged(103); }},
        // Its answer no longer matters: the connection is not closed for want of it.
        {"a ping is unanswered when the app disconnects", unansweredPing, kInFlight - 4, 2},
        // The end the app asked for is no news to it.
        {"the server closes during the wait", [] { Disconnect(2); }, kInFlight - 4, 2, {}, true},
        // A new connection replaced it: the server answers there.
        {"a new connection replaces it", [] { DestroyChannel(3); }, 0, 0, {}, false, true},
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
        if (tc.endsAtOnce) {
            ASSERT_TRUE(WaitUntil([] { return LiveChannelThreads() == 0; }, 10s)) << "the connection waited";
        }
        // Every acknowledgement goes out after the DISCONNECT arrived.
        int sent = 0;
        std::vector<uint16_t> late;
        std::set<uint16_t> unanswered;
        for (const auto& [id, row] : rows) {
            if (sent++ < tc.acknowledged)
                ASSERT_TRUE(server->SendPubAck(id, 0, 1700000200, 7, ServerUid(id)));
            else if (late.size() < size_t(tc.answeredLate))
                late.push_back(id);
            else
                unanswered.insert(id);
        }
        const size_t answered = size_t(tc.acknowledged) + late.size();
        ASSERT_TRUE(WaitUntil([&] { return recorder.publishAcks().size() >= told + tc.acknowledged; }));
        if (tc.meanwhile)
            tc.meanwhile();
        if (!tc.endsAtOnce && answered < size_t(kInFlight)) {
            clock.SetNow(disconnectedAt + 2900);
            for (uint16_t id : late)
                ASSERT_TRUE(server->SendPubAck(id, 0, 1700000200, 7, ServerUid(id)));
            ASSERT_TRUE(WaitUntil([&] { return recorder.publishAcks().size() >= told + answered; }));
            EXPECT_EQ(recorder.publishAcks().size(), told + answered) << "failed before the bound";
            if (tc.serverCloses)
                server->CloseClient(false);
            else
                clock.SetNow(disconnectedAt + 3000);  // the bound: those left unanswered fail
        }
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
            const bool wasAnswered = unanswered.count(id) == 0 && !tc.endsAtOnce;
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

}  // namespace
}  // namespace e2e
