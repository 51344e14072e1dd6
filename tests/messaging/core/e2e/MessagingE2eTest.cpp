// Connect, send, receive, sync and disconnect through the core's entry points
// against the fake server on loopback, with real store files.

#include "messaging/core/api/ResultCodes.h"
#include "messaging/core/base/FileUtil.h"
#include "messaging/core/base/Md5.h"
#include "messaging/core/client/ClientCore.h"
#include "messaging/core/command/MessageCommands.h"
#include "messaging/core/net/Channel.h"
#include "messaging/core/store/MessageStore.h"
#include "messaging/core/store/UserLookup.h"
#include "tests/messaging/core/e2e/E2eSupport.h"

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <sys/stat.h>

namespace e2e {
namespace {

using namespace Zuvonet;
using fakemsg::DownMessage;

// Copies the server's logged client packets that match the topic. The caller gets a stable
// snapshot it can index while more packets arrive.
std::vector<fakemsg::ClientPacket> Packets(fakemsg::FakeMessagingServer& server, const std::string& topic)
{
    std::vector<fakemsg::ClientPacket> out;
    for (auto& p : server.packets())
        if (p.topic == topic)
            out.push_back(p);
    return out;
}

// Returns 0 when GetSyncTime leaves the value untouched, so "no sync yet" and "synced at 0" read
// the same here.
int64_t StoredSyncTime()
{
    int64_t time = 0;
    GetMessageStore().GetSyncTime(time);
    return time;
}

// The uid goes into both the content and msgId, so a stored message can be found by
// GetMessageByUId. The default status 1 is what lets a qos 1 publish move the sync time. The
// history test passes 0.
DownMessage Text(const std::string& from, int64_t time, const std::string& uid, int32_t status = 1)
{
    DownMessage m;
    m.from = from;
    m.content = "{\"content\":\"" + uid + "\"}";
    m.dataTime = time;
    m.status = status;
    m.msgId = uid;
    return m;
}

TEST_F(E2eTest, ConnectOpensTheUserStoreInAPrivateFolderAndPullsOfflineMessages)
{
    Init();
    server->SetConnAck(0, "user-1");
    ASSERT_EQ(ConnectAndWait("token-1"), 0);
    EXPECT_EQ(connectRecorder.connectAcks().back().text, "user-1");
    std::string userId;
    EXPECT_TRUE(GetCurrentUserId(userId));
    EXPECT_EQ(userId, "user-1");
    EXPECT_TRUE(CurrentClient()->Connected());

    // Masking with 0777 keeps only the permission bits, dropping the file-type bits of st_mode.
    struct stat st { };
    ASSERT_EQ(stat((AppFolder() + "/user-1").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // The store and the protocol log are the owner's alone too.
    for (const std::string& file : {AppFolder() + "/user-1/storage", logs + "/zvprotocol.log"}) {
        ASSERT_EQ(stat(file.c_str(), &st), 0) << file;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << file;
    }

    // The pull right after connect asks from the stored sync time.
    ASSERT_TRUE(WaitUntil([&] { return !service->syncRequests().empty(); }));
    EXPECT_EQ(service->syncRequests()[0].isPull, 1);
    EXPECT_EQ(service->syncRequests()[0].syncTime, 0);

    // The session is recorded: the next connect with this token finds the user
    // before the server answers.
    EXPECT_EQ(FindUserBySession(AppFolder(), CMd5(std::string("token-1")).HexDigest()), "user-1");
    EXPECT_EQ(FindUserBySession(AppFolder(), CMd5(std::string("token-2")).HexDigest()), "");

    const int64_t row = SaveMessage("peer-1", 1, "ZV:TxtMsg", "user-1", "{}", false, 1, 30, 0);
    ASSERT_GT(row, 0);
    // The store is closed by hand after the network stops. If GetMessage succeeds below, the
    // second connect must have reopened it.
    Disconnect(2);
    StopNetwork();
    GetMessageStore().CloseMessageStore();
    // With the ConnAck withheld, the server never answers. The store can only have been opened
    // from the recorded session, which is why spare[0] hears nothing.
    server->SetConnAckSilent(true);
    Connect("token-1", "127.0.0.1", server->port(), &spare[0], false);
    MessageRecord stored;
    EXPECT_TRUE(GetMessage(row, stored)) << "the known session opened the store before any answer";
    EXPECT_TRUE(spare[0].connectAcks().empty());
}

// Each bad id fails with kErrStoreOpenFailed, and the id is still reported as the answer's text.
TEST_F(E2eTest, UserIdsThatAreNotOnePathComponentNeverBecomeFolders)
{
    Init();
    for (const std::string bad : {"../evil", "a/b", "..", "."}) {
        SCOPED_TRACE(bad);
        server->SetConnAck(0, bad);
        ASSERT_EQ(ConnectAndWait(), kErrStoreOpenFailed);
        EXPECT_EQ(connectRecorder.connectAcks().back().text, bad);
        EXPECT_FALSE(CurrentClient()->Connected());
        StopNetwork();
    }
    // The app folder is storage plus the key (see the other-key path below). "../evil" would
    // therefore land directly under storage.
    EXPECT_FALSE(FileExists(storage + "/evil"));
    EXPECT_FALSE(FileExists(AppFolder() + "/a"));
    // An acknowledgement without a user id is a refused token, also after an
    // earlier connect gave one: it must not open that user's store.
    server->SetConnAck(0, "user-1");
    ASSERT_EQ(ConnectAndWait(), 0);
    StopNetwork();
    // An empty user id gives kErrTokenIncorrect even though user-1 connected just before.
    server->SetConnAck(0, "");
    EXPECT_EQ(ConnectAndWait("token-of-someone-else"), kErrTokenIncorrect);
    EXPECT_FALSE(CurrentClient()->Connected());
}

TEST_F(E2eTest, ASentMessageIsStoredAsSendingThenSentWithTheServersUid)
{
    Init();
    ASSERT_EQ(ConnectAndWait(), 0);
    const int64_t row = SaveMessage("peer-1", 1, "ZV:TxtMsg", "user-1", "{\"content\":\"hi\"}", false, 1, 10, 0);
    ASSERT_GT(row, 0);
    MessageRecord stored;
    ASSERT_TRUE(GetMessage(row, stored));
    EXPECT_EQ(stored.sentStatus, kSentSending);

    // Replies are held so the row can be seen still sending while its publish is on the server.
    server->SetHoldReplies(true);
    // The answer's time joins seconds and milliseconds: 1700000123 × 1000 + 456 = 1700000123456.
    // That value is checked both in the answer and as the stored sentTime.
    service->SetPublishTime(1700000123, 456);
    SendMessage("peer-1", 1, 3, "ZV:TxtMsg", "{\"content\":\"hi\"}", "push", "data", row, &recorder, true);
    ASSERT_TRUE(WaitUntil([&] { return Packets(*server, "ppMsgP").size() == 1; }));
    const auto publish = Packets(*server, "ppMsgP")[0];
    EXPECT_EQ(publish.targetId, "peer-1");
    EXPECT_EQ(publish.qos, 1);
    fakemsg::UpStreamFields fields;
    ASSERT_TRUE(fakemsg::DecodeUpStream(publish.payload, fields));
    EXPECT_EQ(fields.className, "ZV:TxtMsg");
    // With 3 | 4 the encoded flags are 7.
    EXPECT_EQ(fields.sessionId, 3 | 4);  // registered flags plus the mention bit
    EXPECT_EQ(fields.content, "{\"content\":\"hi\"}");
    EXPECT_EQ(fields.pushText, "push");
    EXPECT_EQ(fields.appData, "data");
    ASSERT_TRUE(GetMessage(row, stored));
    EXPECT_EQ(stored.sentStatus, kSentSending) << "still on its way";

    server->ReleaseHeld();
    server->SetHoldReplies(false);
    ASSERT_TRUE(recorder.WaitPublishAck());
    const auto ack = recorder.publishAcks()[0];
    EXPECT_EQ(ack.status, 0);
    EXPECT_EQ(ack.text, "uid-1");
    EXPECT_EQ(ack.time, 1700000123456);
    ASSERT_TRUE(GetMessage(row, stored));
    EXPECT_EQ(stored.sentStatus, kSentSent);
    EXPECT_EQ(stored.uid, "uid-1");
    EXPECT_EQ(stored.sentTime, 1700000123456);
}

TEST_F(E2eTest, ARefusedPublishMarksTheRowFailedAndReportsItsStoredTime)
{
    Init();
    ASSERT_EQ(ConnectAndWait(), 0);
    // The saved send time 1650000000000 is what the refused answer reports, since the server gave
    // no time.
    const int64_t row = SaveMessage("group-1", 3, "ZV:TxtMsg", "user-1", "{}", false, 1, 10, 1650000000000);
    service->SetPublishStatus(405);
    SendMessage("group-1", 3, 3, "ZV:TxtMsg", "{}", nullptr, nullptr, row, &recorder, false);
    ASSERT_TRUE(recorder.WaitPublishAck());
    EXPECT_EQ(recorder.publishAcks()[0].status, 405);
    EXPECT_EQ(recorder.publishAcks()[0].time, 1650000000000);
    MessageRecord stored;
    ASSERT_TRUE(GetMessage(row, stored));
    EXPECT_EQ(stored.sentStatus, kSentFailed);
    // The server logs a packet after answering it.
    EXPECT_TRUE(WaitUntil([&] { return Packets(*server, "pgMsgP").size() == 1u; }));

    // Not stored (row 0): published, nothing in the store changes, still answered.
    service->SetPublishStatus(0);
    // Row 0 means no stored row is involved. Type 3 with kind 1 maps to pgMsgS at QoS 0, yet the
    // listener is still answered with 0.
    SendMessage("group-1", 3, 1, "ZV:TypSts", "{}", nullptr, nullptr, 0, &recorder, false);
    ASSERT_TRUE(WaitUntil([&] { return recorder.publishAcks().size() == 2; }));
    EXPECT_EQ(recorder.publishAcks()[1].status, 0);
    ASSERT_TRUE(WaitUntil([&] { return Packets(*server, "pgMsgS").size() == 1u; }));
    EXPECT_EQ(Packets(*server, "pgMsgS")[0].qos, 0);
}

TEST_F(E2eTest, AReceivedMessageIsStoredBeforeItIsAcknowledgedAndDeliveredOnce)
{
    Init();
    ASSERT_EQ(ConnectAndWait(), 0);
    const DownMessage message = Text("peer-2", 1700000500000, "srv-1");
    // Sent twice: the second time as a redelivery of an unacknowledged one.
    ASSERT_TRUE(server->SendPublish("s_msg", "", 501, fakemsg::EncodeDownStream(message), 1));
    // The PUBACK for id 501 is awaited first. The store lookup after it shows the message was
    // already saved when the acknowledgement left.
    ASSERT_TRUE(WaitUntil([&] {
        for (const auto& p : server->packetsOfType(fakemsg::kPubAck))
            if (p.messageId == 501)
                return true;
        return false;
    }));
    // The acknowledgement went out only after the store held the message.
    MessageRecord stored;
    ASSERT_TRUE(GetMessageByUId("srv-1", stored));
    EXPECT_EQ(stored.targetId, "peer-2");
    EXPECT_TRUE(stored.received);
    EXPECT_EQ(stored.receivedStatus, kReceivedUnread);

    // The same message goes out under a new packet id, 502. Its msgId "srv-1" is unchanged, so it
    // is recognised as already stored.
    ASSERT_TRUE(server->SendPublish("s_msg", "", 502, fakemsg::EncodeDownStream(message), 1));
    // Flush adds a marker record to the recorder, so only ZV:TxtMsg records are counted as
    // messages.
    Flush();
    std::vector<Recorder::Received> got;
    for (const auto& r : recorder.received())
        if (r.record.objectName == "ZV:TxtMsg")
            got.push_back(r);
    ASSERT_EQ(got.size(), 1u) << "a redelivered message is delivered once";
    EXPECT_EQ(got[0].record.rowId, stored.rowId);
    EXPECT_EQ(got[0].record.senderId, "peer-2");
    EXPECT_EQ(got[0].record.sentTime, 1700000500000);
    // A live push has left 0 and is not flagged offline.
    EXPECT_EQ(got[0].left, 0);
    EXPECT_FALSE(got[0].offline);
    std::vector<MessageRecord> page;
    ASSERT_TRUE(GetHistoryMessages("peer-2", 1, "", -1, 10, page, true));
    EXPECT_EQ(page.size(), 1u);
    // Status bit 0 on a qos 1 publish moves the sync time to the message's time.
    EXPECT_EQ(StoredSyncTime(), 1700000500000);

    // An older notification asks for nothing.
    const size_t syncs = service->syncRequests().size();
    // The notification's time equals the stored sync time, 1700000500000, so it is not newer and
    // no sync request follows.
    ASSERT_TRUE(server->SendPublish("s_ntf", "", 503, fakemsg::EncodeNotify(1, 1700000500000), 0));
    Flush();
    EXPECT_EQ(service->syncRequests().size(), syncs);
}

TEST_F(E2eTest, AMessageTheStoreCannotTakeIsNotCountedAsSynced)
{
    Init();
    ASSERT_EQ(ConnectAndWait(), 0);
    // The connect's pull must finish first so its answer cannot race the blocker set up below.
    ASSERT_TRUE(WaitUntil([&] { return !CurrentClient()->Syncing(); }));
    // The message with uid "bad" breaks a unique index, so the store refuses
    // it (not a trigger: a sync page's inserts run without triggers).
    ASSERT_TRUE(GetMessageStore().ExecuteSql(
        "INSERT INTO ZVT_MESSAGE(target_id,category_id,extra_column1,extra_column5) VALUES('x',1,1,'blocker');"
        "CREATE UNIQUE INDEX refuse ON ZVT_MESSAGE(category_id) WHERE extra_column5 IN('bad','blocker')"));

    // A pushed message that fails to store is not delivered and moves nothing.
    ASSERT_TRUE(server->SendPublish("s_msg", "", 601, fakemsg::EncodeDownStream(Text("p", 1000, "bad")), 1));
    Flush();
    // Nothing but the flush marker arrived, and the sync time stays 0.
    EXPECT_EQ(recorder.received().size(), 1u) << "only the flush marker";
    EXPECT_EQ(StoredSyncTime(), 0);

    // In a sync page the sync time stops before the first message that failed.
    service->AddOffline({Text("p", 2000, "ok-1"), Text("p", 3000, "bad"), Text("p", 4000, "ok-2")});
    ASSERT_TRUE(server->SendPublish("s_ntf", "", 602, fakemsg::EncodeNotify(1, 4000), 0));
    ASSERT_TRUE(WaitUntil([&] { return recorder.received().size() == 3; }));
    const auto got = recorder.received();
    EXPECT_EQ(got[1].record.uid, "ok-1");
    EXPECT_EQ(got[1].left, 1);
    EXPECT_EQ(got[2].record.uid, "ok-2");
    EXPECT_EQ(got[2].left, 0);
    ASSERT_TRUE(WaitUntil([&] { return !CurrentClient()->Syncing(); }));
    EXPECT_EQ(StoredSyncTime(), 2999);

    // Once the store takes it, the next sync brings it and moves past it.
    ASSERT_TRUE(GetMessageStore().ExecuteSql("DROP INDEX refuse"));
    // The next notification syncs from 2999, so "bad" is fetched again, stored and passed: the
    // sync time reaches 4000.
    ASSERT_TRUE(server->SendPublish("s_ntf", "", 603, fakemsg::EncodeNotify(1, 4000), 0));
    ASSERT_TRUE(WaitUntil([&] { return StoredSyncTime() == 4000; }));
    MessageRecord stored;
    EXPECT_TRUE(GetMessageByUId("bad", stored));
}

// The 450 messages arrive in pages of 200, 200 and 50. At i = 199, left is 0. At i = 200, page 1
// begins with left 199. At i = 449, page 2 ends with left 0. "more" is true only on the first two
// pages.
TEST_F(E2eTest, ANotificationLeadsToASyncOfSeveralPagesDeliveredWithTheirLeftCounts)
{
    Init();
    ASSERT_EQ(ConnectAndWait(), 0);
    ASSERT_TRUE(WaitUntil([&] { return service->syncRequests().size() == 1 && !CurrentClient()->Syncing(); }));

    std::vector<DownMessage> offline;
    for (int i = 1; i <= 450; ++i) {
        // Senders cycle through peer-0 to peer-6, and the times run from 10001 to 10450.
        offline.push_back(Text(std::string("peer-").append(std::to_string(i % 7)), 10000 + i,
                               std::string("o").append(std::to_string(i))));
    }
    service->AddOffline(offline);
    ASSERT_TRUE(server->SendPublish("s_ntf", "", 700, fakemsg::EncodeNotify(1, 10450), 0));
    ASSERT_TRUE(recorder.WaitReceived(450, 10s));

    const auto got = recorder.received();
    ASSERT_EQ(got.size(), 450u);
    for (size_t i = 0; i < got.size(); ++i) {
        const size_t page = i / 200, inPage = i % 200;
        const size_t pageSize = page < 2 ? 200 : 50;
        ASSERT_EQ(got[i].record.uid, std::string("o").append(std::to_string(i + 1))) << i;
        ASSERT_EQ(got[i].left, static_cast<int32_t>(pageSize - 1 - inPage)) << i;
        ASSERT_EQ(got[i].more, page < 2) << i;
        ASSERT_FALSE(got[i].offline) << i;
        ASSERT_GT(got[i].record.rowId, 0) << i;
    }
    const auto requests = service->syncRequests();
    // Request 0 is the connect's pull and request 1 is the notification's sync from 0. Requests 2
    // and 3 start at the last time of each full page: 10000 + 200 and 10000 + 400.
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[1].syncTime, 0);
    EXPECT_EQ(requests[2].syncTime, 10200);
    EXPECT_EQ(requests[3].syncTime, 10400);
    EXPECT_EQ(requests[3].isPull, 0);
    ASSERT_TRUE(WaitUntil([&] { return StoredSyncTime() == 10450; }));
}

// Messages already waiting at connect arrive through the pull as one page, so each is offline with
// no more to come. The first has left 1.
TEST_F(E2eTest, OfflineMessagesOfTheConnectPullAreFlaggedOffline)
{
    Init();
    service->AddOffline({Text("peer-1", 500, "a"), Text("peer-1", 600, "b")});
    ASSERT_EQ(ConnectAndWait(), 0);
    ASSERT_TRUE(recorder.WaitReceived(2));
    for (const auto& r : recorder.received()) {
        EXPECT_TRUE(r.offline);
        EXPECT_FALSE(r.more);
    }
    EXPECT_EQ(recorder.received()[0].left, 1);
}

// Each case has a name, a way for the server to cut the connection, and the exception code the
// client must report.
struct LossCase {
    const char* name;
    std::function<void(fakemsg::FakeMessagingServer&)> cut;
    int32_t code;
};

// One row has a publish in flight and the other was only saved as sending. Both must end failed
// after a kick or an abrupt close.
TEST_F(E2eTest, KickAndAbruptCloseTurnSendingRowsFailed)
{
    const std::vector<LossCase> cases = {
        {"kick", [](fakemsg::FakeMessagingServer& s) { s.SendDisconnect(1); }, kErrServerKick},
        {"abrupt close", [](fakemsg::FakeMessagingServer& s) { s.CloseClient(true); }, kErrSocketDisconnect},
    };
    Init();
    int n = 0;
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        // Each case uses its own spare recorder, so the publish answer from the first case cannot
        // satisfy the second.
        Recorder& publish = spare[n++];
        ASSERT_EQ(ConnectAndWait(), 0);
        // With publishes unanswered, the first row is still in flight when the connection is cut.
        service->SetAnswerPublishes(false);
        const int64_t waiting = SaveMessage("peer-1", 1, "ZV:TxtMsg", "user-1", tc.name, false, 1, 10, 0);
        const int64_t unsent = SaveMessage("peer-2", 1, "ZV:TxtMsg", "user-1", tc.name, false, 1, 10, 0);
        ASSERT_GT(waiting, 0);
        ASSERT_GT(unsent, 0);
        SendMessage("peer-1", 1, 3, "ZV:TxtMsg", "{}", "", "", waiting, &publish, false);
        ASSERT_TRUE(WaitUntil([&] { return service->publishCount() > 0; }));

        tc.cut(*server);
        ASSERT_TRUE(recorder.WaitException(tc.code));
        ASSERT_TRUE(WaitUntil([&] { return !CurrentClient()->Connected(); }));
        for (int64_t row : {waiting, unsent}) {
            MessageRecord stored;
            ASSERT_TRUE(GetMessage(row, stored));
            EXPECT_EQ(stored.sentStatus, kSentFailed) << row;
        }
        // Offline, a message saved as sending is stored as failed.
        const int64_t offline = SaveMessage("peer-3", 1, "ZV:TxtMsg", "user-1", tc.name, false, 1, 10, 0);
        MessageRecord stored;
        ASSERT_TRUE(GetMessage(offline, stored));
        EXPECT_EQ(stored.sentStatus, kSentFailed);

        // The waiting publish fails once the socket is gone.
        StopNetwork();
        ASSERT_TRUE(publish.WaitPublishAck());
        EXPECT_NE(publish.publishAcks()[0].status, 0);
        service->SetAnswerPublishes(true);
    }
}

// Holds the network thread inside its acknowledgement until the test has
// ended the connection from the app's side.
class HeldInItsAcknowledgement : public PublishAckListener {
public:
    // Records the status and wakes WaitHeard. It then keeps the calling thread inside the
    // acknowledgement until Go, or until kEventWait passes, so a broken test cannot hang forever.
    void OnPublishAck(int32_t status, const std::string&, int64_t) override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_status = status;
        m_changed.notify_all();
        m_changed.wait_for(lock, fakemsg::kEventWait, [&] { return m_go; });
    }
    // Returns true once OnPublishAck has run at least once.
    bool WaitHeard()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, fakemsg::kEventWait, [&] { return m_status.has_value(); });
    }
    void Go()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_go = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    // Being optional, it tells "not heard yet" apart from a status of 0.
    std::optional<int32_t> m_status;
    bool m_go = false;
};

// The second publish's acknowledgement is read while the first one's listener holds the network
// thread, and then the connection ends. The second must still end sent with its uid rather than
// being failed by the disconnect.
TEST_F(E2eTest, AnAcknowledgementThatArrivedBeforeTheConnectionEndedEndsSent)
{
    using Ids = std::vector<uint16_t>;
    struct Case {
        const char* name;
        // Sends the acknowledgements of the two publishes.
        std::function<void(const Ids&)> acknowledge;
        // Ends the connection while the first one's listener holds the network thread.
        std::function<void(const Ids&)> cut;
    };
    const Case cases[] = {
        {"the app ends it; the second was read with the first",
         [&](const Ids& ids) {
             // One read: the first, a packet that has it stored, flushed and
             // told at once, the second.
             fakemsg::Bytes read = server->BuildPubAck(ids[0], 0, 1700000100, 1, "uid-first");
             // kPingResp << 4 places the packet type in the upper four bits of the fixed header
             // byte. The body is empty.
             const fakemsg::Bytes pong = fakemsg::EncodeFrame(fakemsg::kPingResp << 4, {});
             const fakemsg::Bytes second = server->BuildPubAck(ids[1], 0, 1700000100, 2, "uid-second");
             read.insert(read.end(), pong.begin(), pong.end());
             read.insert(read.end(), second.begin(), second.end());
             ASSERT_TRUE(server->SendRaw(read));
         },
         [&](const Ids&) { Disconnect(2); }},
        {"the server resets it after the second; a send finds it broken",
         [&](const Ids& ids) { ASSERT_TRUE(server->SendPubAck(ids[0], 0, 1700000100, 1, "uid-first")); },
         [&](const Ids& ids) {
             // After the second acknowledgement, the server resets the socket and waits until it
             // sees the client gone.
             ASSERT_TRUE(server->SendPubAck(ids[1], 0, 1700000100, 2, "uid-second"));
             server->CloseClient(true);
             ASSERT_TRUE(server->WaitFor([&] { return server->clientClosed(); }));
             int n = 0;
             // Saves and sends until a send reports kErrSendFailed. That shows the client has
             // found the socket broken while the first listener is still held. Each try's content
             // is numbered so every row is distinct.
             ASSERT_TRUE(WaitUntil([&] {
                 const std::string text = "{\"content\":\"after " + std::to_string(++n) + "\"}";
                 const int64_t row = SaveMessage("peer-1", 1, "ZV:TxtMsg", "user-1", text.c_str(), false, 1, 10, 0);
                 SendMessage("peer-1", 1, 3, "ZV:TxtMsg", text.c_str(), "", "", row, &spare[0], false);
                 for (const auto& exception : recorder.exceptions())
                     if (exception.status == kErrSendFailed)
                         return true;
                 return false;
             }));
         }},
    };
    Init();
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        ASSERT_EQ(ConnectAndWait(), 0);
        service->SetAnswerPublishes(false);
        // Both counts are baselines, since the recorder and the server's log still hold the
        // previous case's entries.
        const size_t told = recorder.publishAcks().size();
        const size_t published = Packets(*server, "ppMsgP").size();
        HeldInItsAcknowledgement first;
        int64_t rows[2];
        // The first publish answers to the blocking listener and the second to the recorder.
        PublishAckListener* const listeners[] = {&first, &recorder};
        for (int i = 0; i < 2; ++i) {
            const std::string text = std::string("{\"content\":\"") + tc.name + std::to_string(i) + "\"}";
            rows[i] = SaveMessage("peer-1", 1, "ZV:TxtMsg", "user-1", text.c_str(), false, 1, 10, 0);
            ASSERT_GT(rows[i], 0);
            SendMessage("peer-1", 1, 3, "ZV:TxtMsg", text.c_str(), "", "", rows[i], listeners[i], false);
        }
        ASSERT_TRUE(WaitUntil([&] { return Packets(*server, "ppMsgP").size() == published + 2; }));
        const auto publishes = Packets(*server, "ppMsgP");
        // The packet ids are read from the server's log so the acknowledgements can name exactly
        // these two publishes.
        const Ids ids = {publishes[published].messageId, publishes[published + 1].messageId};

        tc.acknowledge(ids);
        // The cut must come only once the first listener is running on the network thread.
        ASSERT_TRUE(first.WaitHeard());
        tc.cut(ids);
        // Releasing the network thread lets it reach the second acknowledgement it has already
        // read.
        first.Go();
        ASSERT_TRUE(WaitUntil([&] { return recorder.publishAcks().size() > told; }));
        EXPECT_EQ(recorder.publishAcks()[told].status, 0);
        EXPECT_EQ(recorder.publishAcks()[told].text, "uid-second");
        MessageRecord stored;
        ASSERT_TRUE(GetMessage(rows[1], stored));
        EXPECT_EQ(stored.sentStatus, kSentSent);
        EXPECT_EQ(stored.uid, "uid-second");
        // The network stops and answers resume so the next case starts from a fresh connection.
        StopNetwork();
        service->SetAnswerPublishes(true);
    }
}

// Codes 4 and 2 are each sent to the server in a DISCONNECT packet carrying that code.
TEST_F(E2eTest, DisconnectSendsItsCodeToTheServer)
{
    Init();
    for (int32_t code : {4, 2}) {
        SCOPED_TRACE(code);
        ASSERT_EQ(ConnectAndWait(), 0);
        Disconnect(code);
        ASSERT_TRUE(server->WaitFor([&] {
            for (const auto& p : server->packetsOfType(fakemsg::kDisconnect))
                if (p.code == code)
                    return true;
            return false;
        }));
        EXPECT_FALSE(CurrentClient()->Connected());
        StopNetwork();
    }
}

TEST_F(E2eTest, AnOwnMessageRelayedFromElsewhereIsStoredAndDeliveredOnItsAcknowledgement)
{
    Init();
    ASSERT_EQ(ConnectAndWait(), 0);
    // Relayed with the duplicate flag: it waits for the server's acknowledgement.
    ASSERT_TRUE(
        server->SendPublish("pgMsgP", "group-1", 77, fakemsg::EncodeUpStream("ZV:TxtMsg", 0, "{\"a\":1}"), 1, true));
    Flush();
    EXPECT_EQ(recorder.received().size(), 1u) << "only the flush marker";
    // The acknowledgement's time is 1700000200 × 1000 + 250 = 1700000200250. That becomes the
    // relayed message's sentTime, alongside the uid own-1.
    ASSERT_TRUE(server->SendPubAck(77, 0, 1700000200, 250, std::string("own-1"), true));
    ASSERT_TRUE(recorder.WaitReceived(2));
    const auto own = recorder.received()[1].record;
    EXPECT_EQ(own.conversationType, 3);
    EXPECT_EQ(own.targetId, "group-1");
    EXPECT_EQ(own.senderId, "user-1");
    EXPECT_FALSE(own.received);
    EXPECT_EQ(own.uid, "own-1");
    EXPECT_EQ(own.sentTime, 1700000200250);
    MessageRecord stored;
    ASSERT_TRUE(GetMessage(own.rowId, stored));
    EXPECT_EQ(stored.sentStatus, kSentSent);
    EXPECT_EQ(stored.uid, "own-1");

    // Acknowledged without a server time: removed and never delivered.
    ASSERT_TRUE(server->SendPublish("ppMsgP", "peer-9", 78, fakemsg::EncodeUpStream("ZV:TxtMsg", 0, "{}"), 1, true));
    Flush();
    std::vector<MessageRecord> page;
    ASSERT_TRUE(GetHistoryMessages("peer-9", 1, "", -1, 10, page, true));
    EXPECT_EQ(page.size(), 1u) << "stored while it waits";
    ASSERT_TRUE(server->SendPubAck(78, 0, 0, 0, std::nullopt, true));
    Flush();
    page.clear();
    GetHistoryMessages("peer-9", 1, "", -1, 10, page, true);
    EXPECT_TRUE(page.empty());
    for (const auto& r : recorder.received())
        EXPECT_NE(r.record.targetId, "peer-9");

    // Unregistered class: stored by bit 0 of the sender's flags; no duplicate
    // flag: delivered at once.
    ASSERT_TRUE(server->SendPublish("pmcMsgN", "acct-1", 79, fakemsg::EncodeUpStream("App:Custom", 1, "{}"), 1));
    Flush();
    const auto all = recorder.received();
    // The last record is the flush marker, so the custom message is second to last.
    const auto& custom = all[all.size() - 2].record;
    EXPECT_EQ(custom.objectName, "App:Custom");
    EXPECT_EQ(custom.conversationType, 7);
    EXPECT_GT(custom.rowId, 0);
}

TEST_F(E2eTest, AChatRoomNotificationPullsTheRoom)
{
    Init();
    ASSERT_EQ(ConnectAndWait(), 0);
    DownMessage roomMessage = Text("peer-3", 9000, "room-msg");
    roomMessage.type = 4;
    roomMessage.groupId = "room-1";
    fakemsg::Reply reply;
    reply.payload = fakemsg::EncodeHistoryAnswer(9000, {roomMessage});
    server->SetReply("chrmPull", reply);
    // A notification of kind 2 names the room. The pull it starts carries 8000, matching the
    // notification's time.
    ASSERT_TRUE(server->SendPublish("s_ntf", "", 801, fakemsg::EncodeNotify(2, 8000, "room-1"), 0));
    ASSERT_TRUE(recorder.WaitReceived(1));
    ASSERT_TRUE(WaitUntil([&] { return Packets(*server, "chrmPull").size() == 1u; }));
    const auto pulls = Packets(*server, "chrmPull");
    ASSERT_EQ(pulls.size(), 1u);
    EXPECT_EQ(pulls[0].targetId, "room-1");
    fakemsg::ChatroomPullFields fields;
    ASSERT_TRUE(fakemsg::DecodeChatroomPull(pulls[0].payload, fields));
    EXPECT_EQ(fields.syncTime, 8000);
    EXPECT_EQ(recorder.received()[0].record.targetId, "room-1");
    // Messages pulled from a room are stored as read.
    EXPECT_EQ(recorder.received()[0].record.receivedStatus, kReceivedRead);
    // The answer's time, 9000, becomes the room's pull time, and the room stops pulling.
    ASSERT_TRUE(WaitUntil([&] { return CurrentClient()->GetChatroomPullTime("room-1") == 9000; }));
    EXPECT_FALSE(CurrentClient()->ChatroomPulling("room-1"));

    // A quit room ignores its notifications.
    CurrentClient()->SetChatroomQuit("room-1", true);
    ASSERT_TRUE(server->SendPublish("s_ntf", "", 802, fakemsg::EncodeNotify(2, 99000, "room-1"), 0));
    Flush();
    EXPECT_EQ(Packets(*server, "chrmPull").size(), 1u);
}

TEST_F(E2eTest, TheTimerForcesASyncAfterThreeMinutesWithoutOne)
{
    Init();
    ASSERT_EQ(ConnectAndWait(), 0);
    // Counted from the end of the connect's pull.
    ASSERT_TRUE(WaitUntil([&] { return service->syncRequests().size() == 1 && !CurrentClient()->Syncing(); }));
    // At 170 s no sync is due. Another 11 s reaches 181 s, past three minutes, and the forced sync
    // is not a pull.
    clock.Advance(170 * 1000);
    Flush();
    EXPECT_EQ(service->syncRequests().size(), 1u);
    clock.Advance(11 * 1000);
    ASSERT_TRUE(WaitUntil([&] { return service->syncRequests().size() == 2; }));
    EXPECT_EQ(service->syncRequests()[1].isPull, 0);
}

// A fake clock that holds the first thread other than the test's to read it
// until released, as a loaded machine may run a new thread only much later.
class HeldFirstReaderClock : public FakeClock {
public:
    // While holding, the first thread other than the owner to read the clock becomes the held one
    // and blocks until Release. Other threads pass. The held thread is stopped again if it reads
    // the clock a second time before release.
    int64_t NowMilliseconds() override
    {
        {
            std::unique_lock<std::mutex> lock(m_holdMutex);
            const std::thread::id me = std::this_thread::get_id();
            if (m_holding && me != m_owner && (m_held == std::thread::id() || m_held == me)) {
                m_held = me;
                m_holdChanged.notify_all();
                m_holdChanged.wait(lock, [&] { return !m_holding; });
            }
        }
        return FakeClock::NowMilliseconds();
    }
    // The caller becomes the owner, so the test thread's own clock reads never block.
    void Hold()
    {
        std::lock_guard<std::mutex> lock(m_holdMutex);
        m_owner = std::this_thread::get_id();
        m_holding = true;
    }
    // Returns true once some thread is blocked inside NowMilliseconds.
    bool WaitHeld()
    {
        std::unique_lock<std::mutex> lock(m_holdMutex);
        return m_holdChanged.wait_for(lock, fakemsg::kEventWait, [&] { return m_held != std::thread::id(); });
    }
    void Release()
    {
        std::lock_guard<std::mutex> lock(m_holdMutex);
        m_holding = false;
        m_holdChanged.notify_all();
    }

private:
    std::mutex m_holdMutex;
    std::condition_variable m_holdChanged;
    bool m_holding = false;
    std::thread::id m_owner, m_held;
};

class LateTimerThreadTest : public E2eTest {
protected:
    void SetUp() override
    {
        E2eTest::SetUp();
        held.SetAutoAdvance(true);
        // The old ScopedClock is destroyed before the new one is made, so the two never exist at
        // once.
        scopedClock.reset();
        scopedClock = std::make_unique<ScopedClock>(held);
    }
    void TearDown() override
    {
        // Releasing first lets a held thread run, so the base TearDown can stop it.
        held.Release();
        E2eTest::TearDown();
    }
    HeldFirstReaderClock held;
};

// The timer's seconds count from its start: a timer thread that first runs
// after the clock has passed three minutes still forces the sync at once.
TEST_F(LateTimerThreadTest, TheTimerCountsFromItsStartHoweverLateItsThreadFirstRuns)
{
    // Holding starts before Init, so the first other thread to read the clock is caught. The
    // assertion message names it as the timer thread.
    held.Hold();
    Init();
    ASSERT_TRUE(held.WaitHeld()) << "the timer thread never looked at the clock";
    ASSERT_EQ(ConnectAndWait(), 0);
    ASSERT_TRUE(WaitUntil([&] { return service->syncRequests().size() == 1 && !CurrentClient()->Syncing(); }));
    Flush();  // the pull's time is recorded
    // The clock moves 181 s while that thread is still held. Only then is it released, so it first
    // runs long after it was started.
    held.Advance(181 * 1000);
    held.Release();
    ASSERT_TRUE(WaitUntil([&] { return service->syncRequests().size() == 2; }))
        << "the timer thread waits a second from its first look instead of from its start";
    EXPECT_EQ(service->syncRequests()[1].isPull, 0);
}

// A disconnect with code 2 keeps the store open. kDisconnectLogout closes it.
TEST_F(E2eTest, LogoutClosesTheUserStoreAndTheNextConnectOpensItAgain)
{
    Init();
    server->SetConnAck(0, "user-1");
    ASSERT_EQ(ConnectAndWait(), 0);
    ASSERT_TRUE(GetMessageStore().IsStoreOpen());
    // A plain disconnect keeps the store for the same user's reconnect.
    Disconnect(2);
    EXPECT_TRUE(GetMessageStore().IsStoreOpen());
    ASSERT_EQ(ConnectAndWait(), 0);
    Disconnect(kDisconnectLogout);
    EXPECT_FALSE(GetMessageStore().IsStoreOpen());
    // The app deletes the folder after a logout; the same user signs in again.
    std::error_code ec;
    // With the folder deleted, the next connect must create a new storage file rather than reuse
    // the closed one.
    std::filesystem::remove_all(AppFolder() + "/user-1", ec);
    ASSERT_FALSE(ec);
    ASSERT_EQ(ConnectAndWait(), 0);
    EXPECT_TRUE(GetMessageStore().IsStoreOpen());
    struct stat st { };
    EXPECT_EQ(stat((AppFolder() + "/user-1/storage").c_str(), &st), 0) << "a fresh file, not the deleted one";
}

// Level 2 writes the deviceId line. Still, the device id given to InitClient, the device token and
// the connect token must never appear in the log.
TEST_F(E2eTest, NoTokenOrDeviceTokenReachesTheProtocolLog)
{
    ASSERT_NE(InitClient("app-key", "farmlink", "device-secret-777", storage.c_str(), logs.c_str()), nullptr);
    SetLogLevel(2);
    SetDeviceToken("device-secret-888");
    ASSERT_EQ(ConnectAndWait("token-secret-999"), 0);
    Disconnect(4);
    StopNetwork();
    const std::string log = ReadLog();
    EXPECT_NE(log.find("deviceId:["), std::string::npos) << "the log was written";
    for (const char* secret : {"device-secret-777", "device-secret-888", "token-secret-999"}) {
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    }
}

TEST_F(E2eTest, ResetStopsTheChannelAndTheTimerThreadAndReinitKeepsOneTimer)
{
    CClientCore* first = Init();
    // A second Init with the same key returns the same client and leaves one timer thread.
    EXPECT_EQ(Init(), first) << "same key: same handle";
    EXPECT_EQ(CClientCore::LiveTimerThreads(), 1);
    ASSERT_EQ(ConnectAndWait(), 0);
    const int64_t firstRow = SaveMessage("peer-1", 1, "ZV:TxtMsg", "user-1", "{}", false, 1, 30, 0);
    ASSERT_GT(firstRow, 0);

    // Another key resets the client first: the channel goes, one timer stays.
    EXPECT_NE(InitClient("other-key", "farmlink", "device-1", storage.c_str(), logs.c_str()), nullptr);
    EXPECT_EQ(CClientCore::LiveTimerThreads(), 1);
    ASSERT_TRUE(
        server->WaitFor([&] { return server->clientClosed() || server->countOfType(fakemsg::kDisconnect) > 0; }));
    ASSERT_TRUE(WaitUntil([] { return LiveChannelThreads() == 0; }, 10s));

    // The same user under the other key has a store file of its own.
    SetMessageListener(&recorder);
    ASSERT_EQ(ConnectAndWait(), 0);
    // The store path includes the key, so the same user under another key has a separate file. The
    // first key's row is not found in it.
    EXPECT_TRUE(FileExists(storage + "/other-key/user-1/storage"));
    MessageRecord stored;
    EXPECT_FALSE(GetMessage(firstRow, stored));
    StopNetwork();

    // Resetting the client removes it and its timer thread.
    ResetCurrentClient();
    EXPECT_EQ(CClientCore::LiveTimerThreads(), 0);
    EXPECT_EQ(CurrentClient(), nullptr);
}

TEST_F(E2eTest, ASecondConnectWhileTheFirstWaitsHearsReconnectTooSoon)
{
    Init();
    server->SetConnAckSilent(true);
    Connect("token-1", "127.0.0.1", server->port(), &connectRecorder, false);
    ASSERT_TRUE(server->WaitForCount(fakemsg::kConnect, 1));
    Recorder second;
    // While the first connect still waits for its ConnAck, the second one is refused at once with
    // kErrReconnectTooSoon and empty text. The first connect is unaffected and later succeeds.
    Connect("token-1", "127.0.0.1", server->port(), &second, false);
    ASSERT_EQ(second.connectAcks().size(), 1u);
    EXPECT_EQ(second.connectAcks()[0].status, kErrReconnectTooSoon);
    EXPECT_EQ(second.connectAcks()[0].text, "");
    EXPECT_TRUE(connectRecorder.connectAcks().empty());
    ASSERT_TRUE(server->SendConnAck(0, "user-1"));
    ASSERT_TRUE(connectRecorder.WaitConnectAck());
    EXPECT_EQ(connectRecorder.connectAcks()[0].status, 0);
}

// Asked again moments after it connected, the core makes no new connection and the one
// standing stays as it was: asked with its token the request is met, with another it is
// "too soon".
TEST_F(E2eTest, AConnectAskedAgainMomentsAfterItConnectedLeavesTheConnectionAsItWas)
{
    Init();
    ASSERT_EQ(ConnectAndWait(), 0);
    // The standing connection's token is accepted with 0 and another token gets
    // kErrReconnectTooSoon. In both cases the same user stays connected, and the server sees only
    // one CONNECT.
    for (const std::string token : {"token-1", "token-2"}) {
        SCOPED_TRACE(token);
        Recorder again;
        Connect(token.c_str(), "127.0.0.1", server->port(), &again, false);
        ASSERT_EQ(again.connectAcks().size(), 1u);
        EXPECT_EQ(again.connectAcks()[0].status, token == "token-1" ? 0 : kErrReconnectTooSoon);
        EXPECT_TRUE(CurrentClient()->Connected());
        std::string userId;
        EXPECT_TRUE(GetCurrentUserId(userId));
        EXPECT_EQ(userId, "user-1");
    }
    EXPECT_EQ(server->countOfType(fakemsg::kConnect), 1);
}

TEST_F(E2eTest, NotificationsDuringASyncLeadToOneMoreSyncAtMost)
{
    Init();
    ASSERT_EQ(ConnectAndWait(), 0);
    ASSERT_TRUE(WaitUntil([&] { return service->syncRequests().size() == 1 && !CurrentClient()->Syncing(); }));
    service->AddOffline({Text("p", 200, "a"), Text("p", 250, "b")});
    // Holding replies keeps the second sync outstanding while the notifications below arrive.
    server->SetHoldReplies(true);
    ASSERT_TRUE(server->SendPublish("s_ntf", "", 901, fakemsg::EncodeNotify(1, 250), 0));
    ASSERT_TRUE(WaitUntil([&] { return service->syncRequests().size() == 2; }));
    // Newer messages arrive on the server while the answer is on its way.
    service->AddOffline({Text("p", 300, "c"), Text("p", 400, "d")});
    for (int64_t time : {300, 350, 400}) {
        // The packet ids are 906, 907 and 908, from 900 + 300/50, 350/50 and 400/50.
        ASSERT_TRUE(server->SendPublish("s_ntf", "", static_cast<uint16_t>(900 + time / 50),
                                        fakemsg::EncodeNotify(1, time), 0));
    }
    Flush();
    EXPECT_EQ(service->syncRequests().size(), 2u) << "no second sync while one is outstanding";
    server->SetHoldReplies(false);
    server->ReleaseHeld();
    ASSERT_TRUE(WaitUntil([&] { return StoredSyncTime() == 400 && !CurrentClient()->Syncing(); }));
    Flush();
    const auto requests = service->syncRequests();
    // The three notifications lead to a single further sync. It starts at 250, the last time of
    // the first answer, and brings c and d, so the sync time ends at 400.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[2].syncTime, 250);
    EXPECT_EQ(recorder.received().size(), 4u + 2u) << "four messages and two flush markers";
}

TEST_F(E2eTest, RemoteHistoryIsStoredAsReadAndHandedToItsListener)
{
    Init();
    ASSERT_EQ(ConnectAndWait(), 0);
    CClientCore* client = CurrentClient();

    // Types without a history topic fail at once, without a request.
    for (int32_t type : {4, 7, 8}) {
        Recorder listener;
        auto* command = new CHistoryCommand("room", type, 0, 10, &listener);
        command->Attach(client);
        command->SendRequest();
        ASSERT_EQ(listener.errors().size(), 1u) << type;
        EXPECT_EQ(listener.errors()[0], kErrParameterInvalid);
    }

    DownMessage older = Text("peer-5", 100, "h1", 0);
    DownMessage mine = Text("peer-5", 200, "h2", 0);
    // Direction 1 marks the message as the user's own. It comes back with received false and
    // user-1 as sender.
    mine.direction = 1;
    fakemsg::Reply reply;
    reply.payload = fakemsg::EncodeHistoryAnswer(0, {older, mine});
    server->SetReply("qryPMsg", reply);
    Recorder& listener = spare[0];
    auto* command = new CHistoryCommand("peer-5", 1, 5000, 20, &listener);
    command->Attach(client);
    command->SendRequest();
    ASSERT_TRUE(WaitUntil([&] { return listener.history().size() == 2; }));
    const auto got = listener.history();
    // History is stored as read. A received message keeps its sender's conversation, peer-5.
    EXPECT_EQ(got[0].targetId, "peer-5");
    EXPECT_EQ(got[0].receivedStatus, kReceivedRead);
    EXPECT_TRUE(got[0].received);
    EXPECT_FALSE(got[1].received);
    EXPECT_EQ(got[1].senderId, "user-1");
    EXPECT_EQ(got[1].targetId, "peer-5") << "the target comes from the request";
    MessageRecord stored;
    ASSERT_TRUE(GetMessageByUId("h1", stored));
    EXPECT_EQ(stored.receivedStatus, kReceivedRead);
    EXPECT_TRUE(listener.errors().empty());

    // Server status 1 becomes 33007.
    fakemsg::Reply refused;
    // A reply status of 1 reaches the listener as kErrHistoryNotAvailable.
    refused.status = 1;
    server->SetReply("qryGMsg", refused);
    Recorder& failing = spare[1];
    command = new CHistoryCommand("group-1", 3, 5000, 20, &failing);
    command->Attach(client);
    command->SendRequest();
    ASSERT_TRUE(WaitUntil([&] { return !failing.errors().empty(); }));
    EXPECT_EQ(failing.errors()[0], kErrHistoryNotAvailable);
}

}  // namespace
}  // namespace e2e
