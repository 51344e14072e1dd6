// Sending and inserting through the facade on the fake core: flags decide storing and
// the transfer type, the acknowledgement updates the message on the main queue, a file's
// local path stays on the device.
#include "messaging/client/config/ZVLocalConfiguration.h"
#include "messaging/client/content/ZVCommandMessages.h"
#include "messaging/client/content/ZVCustomerServiceMessages.h"
#include "messaging/client/content/ZVLocationFileMessages.h"
#include "messaging/client/content/ZVNotificationMessages.h"
#include "messaging/client/content/ZVRealTimeLocationMessages.h"
#include "messaging/client/content/ZVRichContentMessages.h"
#include "messaging/client/content/ZVTextMessage.h"
#include "messaging/client/content/ZVTypingStatusMessage.h"
#include "messaging/client/ext/ZuvoIMLibExtensionManager.h"
#include "messaging/client/facade/ZVBridges.h"
#include "messaging/client/facade/ZVIMClient.h"
#include "messaging/client/facade/ZVIMInternalClient.h"
#include "messaging/client/facade/ZVRealTimeLocationService.h"
#include "messaging/client/facade/ZVTypingStatusService.h"
#include "messaging/client/facade/ZVUserWrites.h"
#include "messaging/client/location/ZVRealTimeLocation.h"
#include "messaging/client/log/ZVLogger.h"
#include "messaging/client/navi/ZVNaviDataManager.h"
#include "messaging/client/records/ZVMessage.h"
#include "messaging/client/records/ZVRecords.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/Reachability.h"
#include "tests/messaging/client/FacadeSurroundings.h"
#include "tests/messaging/client/FakeCore.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <mutex>

namespace {

// Builds a client on the fake core and a fake clock, signed in as "me", with every save answered
// 42. The helpers wait on the send and main queues so that checks see settled state.
class SendTest : public ::testing::Test {
protected:
    FacadeSurroundings around;
    // Alias to the surroundings' temporary directory, where cases write their files.
    QTemporaryDir& dir = around.dir;
    FakeCore core;
    // A fake clock lets the typing cases move time forward in milliseconds without waiting.
    std::shared_ptr<pf::FakeClock> clock = std::make_shared<pf::FakeClock>();
    std::shared_ptr<ZVIMClient> client;

    void SetUp() override
    {
        client = ZVIMClient::create(around.environment(&core, clock));
        client->initIMClientWithAppKey("key1");
        // The kept file opened before the case writes (a write meanwhile is kept).
        client->userWrites()->waitForKeeping();
        client->setCurrentUserId(QString("me"));
        core.setNumberAnswer("SaveMessage", 42);
    }
    void TearDown() override
    {
        // Settling before the client is reset lets queued sends and their main-queue tasks run
        // while the client still exists.
        settle();
        client.reset();
        // What the test left unanswered is dropped while the fixture's members still exist.
        core.shutdown();
        pf::drainMainQueue();
    }
    // The empty sync returns once every task queued earlier on the send queue has run. Draining
    // the main queue afterwards runs what those tasks posted there; draining first would miss
    // those posts.
    void settle()
    {
        client->sendQueue().sync([] {});
        pf::drainMainQueue();
    }
    // Answers the latest send: the listener passed with the last SendMessage is called on the fake
    // network thread with the given status, uid and time. The main queue is then drained, so
    // callbacks the client posted there have run before the case checks.
    void acknowledge(int status, const std::string& uid = "uid-9", int64_t time = 1700000000123)
    {
        auto* l = core.listener<Zuvonet::PublishAckListener>("SendMessage");
        ASSERT_TRUE(l);
        // The answer comes from the network thread, as the core's would, so the client's hop back
        // to the main queue is exercised.
        core.onNetworkThread([&] { l->OnPublishAck(status, uid, time); });
        pf::drainMainQueue();
    }
};

TEST_F(SendTest, FlagsDecideStoringAndTransferType)
{
    struct Row {
        const char* name;
        std::shared_ptr<ZVMessageContent> content;
        bool stored;
        const char* transfer;
    };
    // Each name carries its content's flag value in parentheses. Text (3) and the group notice (1)
    // are stored and go as 3. The command (0) is not stored but still goes as 3. Only the status
    // content (0x10) goes as 1.
    const Row rows[] = {
        {"text (3)", ZVTextMessage::messageWithContent(QString("你好")), true, "3"},
        {"group notice (1)", std::make_shared<ZVGroupNotificationMessage>(), true, "3"},
        {"command (0)", ZVCommandMessage::messageWithName(QString("n"), QString("d")), false, "3"},
        {"status (0x10)", std::make_shared<ZVRealTimeLocationJoinMessage>(), false, "1"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        core.clearLog();
        qint64 heard = -1;
        // The capture by reference records which id the success callback hears.
        auto m =
            client->sendMessage(1, "peer", row.content, std::nullopt, std::nullopt, [&](qint64 id) { heard = id; }, {});
        settle();
        EXPECT_EQ(core.count("SaveMessage"), row.stored ? 1 : 0);
        // Only a saved message takes id 42; an unsaved one keeps 0, and the success callback then
        // hears 0.
        EXPECT_EQ(m->messageId, row.stored ? 42 : 0);
        EXPECT_EQ(m->sentStatus, ZVSentStatus::Sending);
        EXPECT_EQ(m->senderUserId, "me");
        auto send = core.lastCall("SendMessage");
        ASSERT_TRUE(send);
        EXPECT_EQ(send->args.at(2), row.transfer);
        EXPECT_EQ(send->args.at(3), row.content->objectName().toStdString());
        // Argument 5 is the push text, which the fake prints as "<null>" when absent; argument 6
        // is the push data.
        EXPECT_EQ(send->args.at(5), "<null>") << "no push text stays none";
        EXPECT_EQ(send->args.at(6), "") << "no push data becomes empty";
        acknowledge(0);
        EXPECT_EQ(heard, m->messageId);
    }
}

TEST_F(SendTest, AcknowledgementUpdatesTheMessageOnTheMainQueue)
{
    bool onMain = false;
    qint64 okId = -1;
    // The callback records its id and whether it ran on the main queue, so the check below proves
    // the hop from the network thread.
    auto m = client->sendMessage(1, "peer", ZVTextMessage::messageWithContent(QString("a")), QString("push"),
                                 QString("data"),
                                 [&](qint64 id) {
                                     okId = id;
                                     onMain = pf::mainQueue().isCurrent();
                                 },
                                 {});
    settle();
    // A zero status makes the message Sent and copies the uid and time from the acknowledgement
    // into it.
    acknowledge(0, "uid-1", 1700000000500);
    EXPECT_TRUE(onMain);
    EXPECT_EQ(okId, 42);
    EXPECT_EQ(m->sentStatus, ZVSentStatus::Sent);
    EXPECT_EQ(m->messageUId, "uid-1");
    EXPECT_EQ(m->sentTime, 1700000000500);

    int failedCode = 0;
    // Only an error callback is given; it receives the failure code and the stored id 42.
    auto f = client->sendMessage(1, "peer", ZVTextMessage::messageWithContent(QString("b")), std::nullopt, std::nullopt,
                                 {}, [&](int code, qint64 id) {
                                     failedCode = code;
                                     EXPECT_EQ(id, 42);
                                 });
    settle();
    // A non-zero status marks the message Failed and leaves its uid unset.
    acknowledge(30003);
    EXPECT_EQ(failedCode, 30003);
    EXPECT_EQ(f->sentStatus, ZVSentStatus::Failed);
    EXPECT_FALSE(f->messageUId);
}

TEST_F(SendTest, AcknowledgementsInABurstRideOneTurnInTheOrderTheirThreadPostedThem)
{
    QStringList ran;
    std::vector<Zuvonet::PublishAckListener*> acks;
    // Four sends, each listener collected after settling, so that their acknowledgements can later
    // be fired in chosen groups.
    for (int i = 0; i < 4; ++i) {
        client->sendMessage(1, "peer", ZVTextMessage::messageWithContent(QString::number(i)), std::nullopt,
                            std::nullopt, [&ran, i](qint64) { ran << QString("ack %1").arg(i); }, {});
        settle();
        acks.push_back(core.listener<Zuvonet::PublishAckListener>("SendMessage"));
        ASSERT_TRUE(acks.back());
    }
    // The pending count before the burst is the baseline for counting how many main-queue turns
    // the acknowledgements add.
    const int before = pf::mainQueue().pendingCount();
    // Three acknowledgements from one network-thread run add a single main-queue task.
    core.onNetworkThread([&] {
        for (int i = 0; i < 3; ++i)
            acks[size_t(i)]->OnPublishAck(0, "uid", 1000 + i);
    });
    EXPECT_EQ(pf::mainQueue().pendingCount(), before + 1) << "three acknowledgements, one turn";
    // A task the network thread posts between acknowledgements splits the batch: the task and the
    // fourth acknowledgement each take a turn, two more in all.
    core.onNetworkThread([&] {
        pf::mainQueue().async([&ran] { ran << "task"; });
        acks[3]->OnPublishAck(0, "uid", 1003);
    });
    EXPECT_EQ(pf::mainQueue().pendingCount(), before + 3) << "one behind another task takes a turn of its own";
    pf::drainMainQueue();
    // Draining runs the batch in posting order, then the interleaved task, then the last
    // acknowledgement.
    EXPECT_EQ(ran, QStringList({"ack 0", "ack 1", "ack 2", "task", "ack 3"}));
}

TEST_F(SendTest, AFailedSendRestartsTheRetryOnlyOnAReachableNetwork)
{
    // Reachability is a shared instance, so the case saves its status and restores it at the end.
    auto& reachability = pf::Reachability::sharedManager();
    const auto before = reachability.networkReachabilityStatus();
    struct Row {
        bool messageVariant;
        pf::Reachability::Status network;
        bool retry;
    };
    // Both callback variants behave alike: a failed acknowledgement starts the retry timer on
    // Wi-Fi or WWAN but not when the network is unreachable.
    const Row rows[] = {{false, pf::Reachability::Status::ReachableViaWiFi, true},
                        {true, pf::Reachability::Status::ReachableViaWWAN, true},
                        {false, pf::Reachability::Status::NotReachable, false},
                        {true, pf::Reachability::Status::NotReachable, false}};
    for (const Row& row : rows) {
        // The trace packs the status, times ten, and the variant flag into one number, naming the
        // row on failure.
        SCOPED_TRACE(int(row.network) * 10 + row.messageVariant);
        reachability.setStatus(row.network);
        // Draining lets any main-queue work posted by the status change run before the send.
        pf::drainMainQueue();
        // With a token set and any running retry stopped, each row starts with no reconnect timer,
        // so hasReconnectTimer shows only what this failure started.
        client->setCurrentToken(QString("tok"));
        client->stopRetry();
        auto text = ZVTextMessage::messageWithContent(QString("x"));
        if (row.messageVariant)
            client->sendMessage(1, "peer", text, std::nullopt, std::nullopt, ZVIMClient::MessageSuccess(),
                                ZVIMClient::MessageError());
        else
            client->sendMessage(1, "peer", text, std::nullopt, std::nullopt, ZVIMClient::SendSuccess(),
                                ZVIMClient::SendError());
        settle();
        acknowledge(30003);
        EXPECT_EQ(client->hasReconnectTimer(), row.retry);
        // Clearing the token and stopping the retry leaves nothing running into the next row.
        client->setCurrentToken(std::nullopt);
        client->stopRetry();
    }
    reachability.setStatus(before);
    pf::drainMainQueue();
}

TEST_F(SendTest, AFilesLocalPathIsStoredButNotSent)
{
    // A real file with a non-ASCII name in the temporary directory; its name must pass through
    // into the sent body.
    QFile sheet(dir.filePath("收成.xlsx"));
    ASSERT_TRUE(sheet.open(QIODevice::WriteOnly));
    sheet.write("yield");
    sheet.close();
    auto file = ZVFileMessage::messageWithFile(sheet.fileName());
    client->sendMessage(1, "peer", file, std::nullopt, std::nullopt, ZVIMClient::SendSuccess(),
                        ZVIMClient::SendError());
    settle();
    // Argument 4 of both calls is the encoded body: the stored one keeps localPath, the sent one
    // drops it but keeps the name.
    const auto stored = QJsonDocument::fromJson(QByteArray::fromStdString(core.lastCall("SaveMessage")->args.at(4)));
    const auto sent = QJsonDocument::fromJson(QByteArray::fromStdString(core.lastCall("SendMessage")->args.at(4)));
    EXPECT_TRUE(stored.object().contains("localPath"));
    EXPECT_FALSE(sent.object().contains("localPath"));
    EXPECT_EQ(sent.object().value("name").toString(), "收成.xlsx");
    // The path is dropped from the sent body only; the content object still holds it.
    EXPECT_EQ(file->localPath(), dir.filePath("收成.xlsx")) << "the content itself is unchanged";
}

TEST_F(SendTest, MessageCallbackVariant)
{
    // An empty target is refused at once, and even after settling nothing reaches the core.
    EXPECT_FALSE(client->sendMessage(1, "", ZVTextMessage::messageWithContent(QString("x")), std::nullopt, std::nullopt,
                                     ZVIMClient::MessageSuccess(), ZVIMClient::MessageError()));
    settle();
    EXPECT_EQ(core.count("SendMessage"), 0);

    client->setCurrentUserInfo(std::make_shared<ZVUserInfo>(QString("me"), QString("我"), std::nullopt));
    std::shared_ptr<ZVMessage> failed;
    // Through the message variant the failure callback receives the message object itself, here
    // compared with the one returned.
    auto m = client->sendMessage(1, "peer", std::make_shared<ZVRealTimeLocationJoinMessage>(), std::nullopt,
                                 std::nullopt, ZVIMClient::MessageSuccess(),
                                 [&](int, const std::shared_ptr<ZVMessage>& msg) { failed = msg; });
    settle();
    EXPECT_EQ(core.lastCall("SendMessage")->args.at(2), "3") << "always transfer type 3";
    acknowledge(30003);
    ASSERT_EQ(failed, m);
    // The same object returned by sendMessage is marked Failed.
    EXPECT_EQ(m->sentStatus, ZVSentStatus::Failed) << "failed reads as the store has it";
}

TEST_F(SendTest, InsertsAndFakeIncomingMessages)
{
    // Argument 8 of the save is the sent time given, 1234. The incoming insert below passes none
    // and is saved with 0.
    auto out = client->insertOutgoingMessage(1, "peer", ZVSentStatus::Sent,
                                             ZVTextMessage::messageWithContent(QString("a")), 1234);
    auto save = core.lastCall("SaveMessage");
    EXPECT_EQ(save->args.at(5), "false");
    EXPECT_EQ(save->args.at(7), std::to_string(ZVSentStatus::Sent));
    EXPECT_EQ(save->args.at(8), "1234");
    EXPECT_EQ(out->messageId, 42);
    // An incoming insert is saved with the sender id as argument 3, received flag true and status
    // Sending.
    auto in = client->insertIncomingMessage(1, "peer", "peer", 1, ZVTextMessage::messageWithContent(QString("b")));
    save = core.lastCall("SaveMessage");
    EXPECT_EQ(save->args.at(3), "peer");
    EXPECT_EQ(save->args.at(5), "true");
    EXPECT_EQ(save->args.at(7), std::to_string(ZVSentStatus::Sending));
    EXPECT_EQ(save->args.at(8), "0");
    EXPECT_EQ(in->messageDirection, ZVMessage::Receive);
    client->receiveFakeMessage(in);  // no delegate: nothing
}

// ---- the receive chain ----------------------------------------------------------------

struct SendHeard : ZVIMClientReceiveMessageDelegate {
    // The delegate is called from the receiving side while the test reads on its own thread, so
    // both lock this mutex.
    std::mutex mutex;
    std::vector<std::pair<QString, int>> messages;  // object name, left
    std::vector<qint64> recalled;
    void onReceived(const std::shared_ptr<ZVMessage>& m, int left, const std::any&) override
    {
        std::lock_guard lock(mutex);
        // A message with no object name is recorded under an empty name.
        messages.emplace_back(m->objectName.value_or(QString()), left);
    }
    void onMessageRecalled(qint64 id) override
    {
        std::lock_guard lock(mutex);
        recalled.push_back(id);
    }
};

// Adds a receive delegate and a read-receipt notification observer to the send fixture, and feeds
// batches of records to the core's message listener.
class ReceiveChainTest : public SendTest {
protected:
    std::shared_ptr<SendHeard> heard = std::make_shared<SendHeard>();
    std::vector<QVariantMap> receipts;

    void SetUp() override
    {
        SendTest::SetUp();
        client->setReceiveMessageDelegate(heard);
        // Receipts are collected under the delegate's mutex because notifications may be posted
        // from another thread.
        pf::NotificationCenter::defaultCenter().addObserver(this, ZVIMInternalClient::readReceiptNotification(),
                                                            [this](const pf::Notification& n) {
                                                                std::lock_guard lock(heard->mutex);
                                                                receipts.push_back(n.userInfo);
                                                            });
    }
    void TearDown() override
    {
        // Removing the observer before the base teardown keeps notifications from reaching a
        // fixture being destroyed.
        pf::NotificationCenter::defaultCenter().removeObserver(this);
        SendTest::TearDown();
    }
    static Zuvonet::MessageRecord record(const std::string& objectName, const std::string& content,
                                         const std::string& from = "peer", int64_t sentTime = 1700000000000)
    {
        return receivedRecord(objectName, content, from, sentTime);
    }
    // Hands each record, with its count of messages left, to the listener in one network-thread
    // run, then waits on the receive queue and flushes the internal client, so that read notices
    // held for the batch are posted.
    void receive(const std::vector<std::pair<Zuvonet::MessageRecord, int>>& batch)
    {
        core.onNetworkThread([&] {
            for (const auto& [r, left] : batch)
                core.messageListener()->OnReceived(r, left, false, false);
        });
        client->receiveQueue().sync([] {});
        client->internalClient().flush();
    }
};

TEST_F(ReceiveChainTest, ABatchWithAReceiptGivesOneNoticeAndNeverReachesTheDelegate)
{
    const auto receipt = record("ZV:ReadNtf", R"({"type":1,"lastMessageSendTime":1700000000999})");
    const auto older = record("ZV:ReadNtf", R"({"type":1,"lastMessageSendTime":1700000000500})");
    // The left counts run from 3 down to 0, with both receipts in the middle of the batch.
    receive({{record("ZV:TxtMsg", R"({"content":"一"})"), 3},
             {older, 2},
             {receipt, 1},
             {record("ZV:TxtMsg", R"({"content":"二"})"), 0}});
    std::lock_guard lock(heard->mutex);
    // The receipts are consumed, so only the two texts reach the delegate, with their left counts.
    EXPECT_EQ(heard->messages, (std::vector<std::pair<QString, int>>{{"ZV:TxtMsg", 3}, {"ZV:TxtMsg", 0}}));
    ASSERT_EQ(receipts.size(), 1u) << "one notice per conversation and batch";
    EXPECT_EQ(receipts[0].value("messageTime").toLongLong(), 1700000000999) << "the newest receipt";
    EXPECT_EQ(receipts[0].value("tId").toString(), "peer");
    EXPECT_EQ(receipts[0].value("fId").toString(), "peer");
    auto mark = core.lastCall("MarkSentMessagesRead");
    ASSERT_TRUE(mark);
    EXPECT_EQ(mark->args.at(2), "1700000000999");
    // Each receipt marks sent messages read, so there are two calls; the last carries the newest
    // time.
    EXPECT_EQ(core.count("MarkSentMessagesRead"), 2);
}

TEST_F(ReceiveChainTest, LocationSharingTakesItsContentsAndKeepsTheEndAsTheUsersOwn)
{
    // A profile with id "me" makes the locally stored end below name this user as sender.
    client->setCurrentUserInfo(std::make_shared<ZVUserInfo>(QString("me"), std::nullopt, std::nullopt));
    // The join and the quit are taken by location sharing; only the end is passed on.
    receive({{record("ZV:RLJoin", "{}"), 2}, {record("ZV:RLQuit", "{}"), 1}, {record("ZV:RLEnd", "{}"), 0}});
    {
        std::lock_guard lock(heard->mutex);
        EXPECT_EQ(heard->messages, (std::vector<std::pair<QString, int>>{{"ZV:RLEnd", 0}}))
            << "the peer's end reaches the app; the join and quit do not";
        heard->messages.clear();
    }
    // The peer joined and quit: the sharing ended here too, with the user's own end.
    client->realTimeLocationService()->getRealTimeLocation(1, "peer")->stateMachine().flush();
    pf::drainMainQueue();
    client->receiveQueue().sync([] {});
    auto save = core.lastCall("SaveMessage");
    ASSERT_TRUE(save);
    // The stored record is an RLEnd sent by "me" with status Sent.
    EXPECT_EQ(save->args.at(2), "ZV:RLEnd");
    EXPECT_EQ(save->args.at(3), "me");
    EXPECT_EQ(save->args.at(5), "false") << "stored as sent, so never counted unread";
    EXPECT_EQ(save->args.at(7), std::to_string(ZVSentStatus::Sent));
    std::lock_guard lock(heard->mutex);
    // The delegate still holds only the received end: the locally stored one is not delivered to
    // it.
    EXPECT_EQ(heard->messages, (std::vector<std::pair<QString, int>>{{"ZV:RLEnd", 0}}));
}

// Takes the messages of one object name for itself, as location sharing does.
struct Hook : ZVRealTimeLocationReceiveMessageDelegate {
    std::mutex mutex;
    QString takes;
    QStringList saw;
    // Logs each message it is offered and claims those whose name equals takes; a claimed message
    // goes no further down the chain.
    bool onReceived(const std::shared_ptr<ZVMessage>& m) override
    {
        std::lock_guard lock(mutex);
        saw.push_back(m->objectName.value_or(QString()));
        return m->objectName == takes;
    }
};

TEST_F(ReceiveChainTest, WhatEachStepDoesWithABatchAsATable)
{
    // The hook claims RLJoin, and SetMessageContent answers true so that a recall can rewrite a
    // stored row.
    auto hook = std::make_shared<Hook>();
    hook->takes = "ZV:RLJoin";
    client->zvListener()->setReceiveHook(hook);
    core.setBoolAnswer("SetMessageContent", true);
    using Batch = std::vector<std::pair<Zuvonet::MessageRecord, int>>;
    const auto text = [](const char* body) {
        return record("ZV:TxtMsg", std::string(R"({"content":")") + body + "\"}");
    };
    const auto receipt = [](int type, int64_t time) {
        return record("ZV:ReadNtf",
                      R"({"type":)" + std::to_string(type) + R"(,"lastMessageSendTime":)" + std::to_string(time) + "}");
    };
    const auto recall = [](const std::string& uid) { return record("ZV:RcCmd", R"({"messageUId":")" + uid + "\"}"); };
    // The same uid arriving from a group conversation, to check that a recall from another
    // conversation leaves the stored message alone.
    const auto recallInGroup = [&](const std::string& uid) {
        auto r = recall(uid);
        r.targetId = "g1";
        r.conversationType = 3;
        return r;
    };
    struct Row {
        const char* name;
        const char* storedName;  // the stored message the recall names ("" for none)
        Batch batch;
        std::vector<std::pair<QString, int>> delivered;
        size_t notices;  // read notices posted
        int marks;       // sent messages marked read
        int rewrites;    // stored contents replaced
        std::vector<qint64> recalled;
    };
    // A type 0 receipt and a typing status are consumed without delivery. The first recall
    // rewrites stored row 77 once and reports it. A second recall finds the row already a recall
    // notice and does nothing, as do an unknown uid and a recall from another conversation.
    const Row rows[] = {
        // Read once, after the last of the batch: a notice per message would post twice.
        {"batch of three",
         "",
         {{receipt(1, 1700000000500), 2}, {text("一"), 1}, {receipt(1, 1700000000900), 0}},
         {{"ZV:TxtMsg", 1}},
         1,
         2,
         0,
         {}},
        {"typing status", "", {{record("ZV:TypSts", R"({"typingContentType":"ZV:TxtMsg"})"), 0}}, {}, 0, 0, 0, {}},
        {"receipt of another type", "", {{receipt(0, 1700000000500), 0}}, {}, 0, 0, 0, {}},
        {"first recall", "ZV:TxtMsg", {{recall("uid-first recall"), 0}}, {}, 0, 0, 1, {77}},
        {"second recall", "ZV:RcNtf", {{recall("uid-second recall"), 0}}, {}, 0, 0, 0, {}},
        {"recall of nothing stored", "", {{recall("uid-unknown"), 0}}, {}, 0, 0, 0, {}},
        {"recall by the sender from another conversation",
         "ZV:TxtMsg",
         {{recallInGroup("uid-recall by the sender from another conversation"), 0}},
         {},
         0,
         0,
         0,
         {}},
        {"taken by the hook", "", {{record("ZV:RLJoin", "{}"), 0}, {text("二"), 0}}, {{"ZV:TxtMsg", 0}}, 0, 0, 0, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        core.clearLog();
        {
            std::lock_guard lock(heard->mutex);
            heard->messages.clear();
            heard->recalled.clear();
            receipts.clear();
        }
        // A non-empty storedName puts a record with row id 77 and uid "uid-" plus the row name in
        // the fake store; the recall rows build their uid the same way, so they match it.
        if (*row.storedName) {
            Zuvonet::MessageRecord stored = record(row.storedName, "{}");
            stored.rowId = 77;
            stored.uid = std::string("uid-") + row.name;
            core.addStoredMessage(stored);
        }
        receive(row.batch);
        std::lock_guard lock(heard->mutex);
        EXPECT_EQ(heard->messages, row.delivered);
        EXPECT_EQ(receipts.size(), row.notices);
        EXPECT_EQ(core.count("MarkSentMessagesRead"), row.marks);
        EXPECT_EQ(core.count("SetMessageContent"), row.rewrites);
        EXPECT_EQ(heard->recalled, row.recalled);
    }
    std::lock_guard lock(hook->mutex);
    // Over all rows the hook saw seven messages and no recall command. The RLJoin it claimed still
    // appears in its log because it logs before claiming.
    EXPECT_EQ(hook->saw.join(" ").toStdString(),
              "ZV:ReadNtf ZV:TxtMsg ZV:ReadNtf ZV:TypSts ZV:ReadNtf ZV:RLJoin ZV:TxtMsg")
        << "the hook comes before typing and receipts, after recalls";
}

TEST_F(ReceiveChainTest, UnreadableKindsStillReachTheAppAndLocalMessagesSkipTheChain)
{
    // Keeps the message objects themselves, not just names, so content and id can be checked.
    struct Captured : ZVIMClientReceiveMessageDelegate {
        std::mutex mutex;
        std::vector<std::shared_ptr<ZVMessage>> messages;
        std::vector<int> lefts;
        void onReceived(const std::shared_ptr<ZVMessage>& m, int left, const std::any&) override
        {
            std::lock_guard lock(mutex);
            messages.push_back(m);
            lefts.push_back(left);
        }
    };
    auto captured = std::make_shared<Captured>();
    client->setReceiveMessageDelegate(captured);
    // Two records: an object name no content is registered for, and a name that is not valid text,
    // each with a JSON body.
    receive({{record("ZV:Unknown", R"({"a":1})"), 1}, {record("\xff\xfeZV", R"({"b":2})"), 0}});
    {
        std::lock_guard lock(captured->mutex);
        ASSERT_EQ(captured->messages.size(), 2u);
        EXPECT_EQ(captured->messages[0]->objectName, "ZV:Unknown");
        EXPECT_FALSE(captured->messages[0]->content) << "an unregistered kind has no content";
        EXPECT_FALSE(captured->messages[1]->objectName) << "a name that is not text is absent";
        ASSERT_TRUE(captured->messages[1]->content);
        EXPECT_EQ(captured->messages[1]->content->rawJSONData, QByteArray(R"({"b":2})")) << "the body is kept";
        captured->messages.clear();
        captured->lefts.clear();
    }

    // Made here: only the wait and the delegate, stored first when asked.
    auto hook = std::make_shared<Hook>();
    hook->takes = "ZV:TxtMsg";
    client->zvListener()->setReceiveHook(hook);
    for (bool save : {true, false}) {
        SCOPED_TRACE(save);
        core.clearLog();
        auto local = std::make_shared<ZVMessage>(1, QString("peer"), ZVMessage::Receive, 0,
                                                 ZVTextMessage::messageWithContent(QString("本机")));
        local->senderUserId = QString("peer");
        // With save true the message is stored first and the saved record, id 42, is what the
        // delegate receives. With false the object goes as built, with id 0. Either way left is 0.
        client->zvListener()->DeliverLocalMessage(local, save);
        client->receiveQueue().sync([] {});
        EXPECT_EQ(core.count("SaveMessage"), save ? 1 : 0);
        std::lock_guard lock(captured->mutex);
        ASSERT_EQ(captured->messages.size(), 1u);
        EXPECT_EQ(captured->messages[0]->messageId, save ? 42 : 0) << "the saved record takes its place";
        EXPECT_EQ(captured->lefts[0], 0);
        captured->messages.clear();
        captured->lefts.clear();
    }
    std::lock_guard lock(hook->mutex);
    EXPECT_TRUE(hook->saw.empty());
}

// ---- typing ---------------------------------------------------------------------------

struct TypingRecorder : ZVTypingStatusDelegate {
    std::vector<QStringList> reports;  // user ids per report; empty for none
    // Each report becomes a list of "user:contentType" strings; an absent status list gives an
    // empty report, meaning typing has ended.
    void onTypingStatusChanged(int, const QString&, const std::optional<QList<ZVUserTypingStatus>>& status) override
    {
        QStringList users;
        if (status)
            for (const auto& s : *status)
                users << s.userId.value_or(QString()) + ":" + s.contentType.value_or(QString());
        reports.push_back(users);
    }
};

// Signs in with profile "me", so the client can tell its own typing echo from a peer's.
class TypingTest : public ReceiveChainTest {
protected:
    std::shared_ptr<TypingRecorder> typing = std::make_shared<TypingRecorder>();
    void SetUp() override
    {
        ReceiveChainTest::SetUp();
        client->setCurrentUserInfo(std::make_shared<ZVUserInfo>(QString("me"), std::nullopt, std::nullopt));
        client->setZVTypingStatusDelegate(typing);
    }
    // Typing work moves between the typing service, the main queue and the send queue. Each is
    // flushed or drained in that order, with a final drain for what the send queue posted back.
    void settleTyping()
    {
        client->typingStatusService().flush();
        pf::drainMainQueue();
        client->sendQueue().sync([] {});
        pf::drainMainQueue();
    }
    // Counts every typing status sent over the whole call log.
    int statusesSent()
    {
        int n = 0;
        for (const auto& c : core.callsTo("SendMessage"))
            n += c.args.at(3) == "ZV:TypSts";
        return n;
    }
    void typingFrom(const std::string& user, int type = 1, const std::string& kind = "ZV:TxtMsg")
    {
        // The record's sender is the given user; the conversation type decides which conversation
        // it belongs to.
        auto r = record("ZV:TypSts", R"({"typingContentType":")" + kind + R"("})", user);
        r.conversationType = type;
        receive({{r, 0}});
        settleTyping();
    }
};

TEST_F(TypingTest, SendingHoldsSixSecondsUnlessARealMessageWentOut)
{
    // A typing status goes out as a status content, transfer kind 1.
    client->sendTypingStatus(1, "peer", "ZV:TxtMsg");
    settleTyping();
    auto sent = core.lastCall("SendMessage");
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->args.at(2), "1") << "a status content";
    // At 5000 ms the next status falls inside the six-second hold and is not sent; at 7000 ms it
    // is.
    clock->advance(5000);
    client->sendTypingStatus(1, "peer", "ZV:TxtMsg");
    settleTyping();
    EXPECT_EQ(statusesSent(), 1);
    clock->advance(2000);
    client->sendTypingStatus(1, "peer", "ZV:TxtMsg");
    settleTyping();
    EXPECT_EQ(statusesSent(), 2);

    // A real text clears the hold, so the next status goes out at once.
    client->sendMessage(1, "peer", ZVTextMessage::messageWithContent(QString("好")), std::nullopt, std::nullopt,
                        ZVIMClient::SendSuccess(), ZVIMClient::SendError());
    settleTyping();
    client->sendTypingStatus(1, "peer", "ZV:TxtMsg");
    settleTyping();
    EXPECT_EQ(statusesSent(), 3) << "free again after a text";

    // Conversation type 3 sends no typing status at all.
    client->sendTypingStatus(3, "group", "ZV:TxtMsg");
    settleTyping();
    EXPECT_EQ(statusesSent(), 3) << "groups have no typing";
}

TEST_F(TypingTest, ReceivedTypingEndsAfterSixSecondsOrWithARealMessage)
{
    // The first status from the peer is reported to the typing delegate and goes no further.
    typingFrom("peer");
    ASSERT_EQ(typing->reports.size(), 1u);
    EXPECT_EQ(typing->reports[0], QStringList{"peer:ZV:TxtMsg"});
    EXPECT_TRUE(heard->messages.empty()) << "typing ends the chain";

    // A status at 5000 ms restarts the six-second timer. Five more seconds leave one second to
    // run, and only after 1000 ms more does the empty report come.
    clock->advance(5000);
    typingFrom("peer");  // restarts the timer, nothing to report
    EXPECT_EQ(typing->reports.size(), 1u);
    clock->advance(5000);
    settleTyping();
    EXPECT_EQ(typing->reports.size(), 1u) << "the restarted timer has a second to go";
    clock->advance(1000);
    settleTyping();
    ASSERT_EQ(typing->reports.size(), 2u);
    EXPECT_TRUE(typing->reports[1].isEmpty());

    // The peer gives report 3 and "other" report 4 in its own conversation. Our own echo and the
    // type 3 status are ignored, so four reports.
    typingFrom("peer");
    typingFrom("other");  // another conversation (target = sender)
    typingFrom("me");     // our own echo
    typingFrom("peer", 3);
    EXPECT_EQ(typing->reports.size(), 4u);
    // A real message from the peer ends its typing at once, giving an empty fifth report, while
    // "other" is still typing.
    receive({{record("ZV:TxtMsg", R"({"content":"到了"})", "peer"), 0}});
    settleTyping();
    ASSERT_EQ(typing->reports.size(), 5u);
    EXPECT_TRUE(typing->reports[4].isEmpty()) << "a real message ends it at once";
    EXPECT_TRUE(client->getCurrentTypingStatus(1, "other"));

    // Logging out clears every peer's typing state.
    client->logout();
    settleTyping();
    EXPECT_FALSE(client->getCurrentTypingStatus(1, "other")) << "sign-out forgets the peers";
}

// Nothing is settled between the status and the message: the message must
// still find the status its own thread has not kept yet.
TEST_F(TypingTest, AMessageRightBehindATypingStatusStillEndsIt)
{
    // Status, text, status with no settling in between: the text is handled after the first status
    // and frees the conversation, so the second status is sent.
    client->sendTypingStatus(1, "peer", "ZV:TxtMsg");
    client->sendMessage(1, "peer", ZVTextMessage::messageWithContent(QString("好")), std::nullopt, std::nullopt,
                        ZVIMClient::SendSuccess(), ZVIMClient::SendError());
    client->sendTypingStatus(1, "peer", "ZV:TxtMsg");
    settleTyping();
    EXPECT_EQ(statusesSent(), 2) << "the text freed the conversation";

    auto status = record("ZV:TypSts", R"({"typingContentType":"ZV:TxtMsg"})", "peer");
    // A received status and then a text, in separate receives but settled only once: the text
    // still finds the status and ends it.
    receive({{status, 0}});
    receive({{record("ZV:TxtMsg", R"({"content":"到了"})", "peer"), 0}});
    settleTyping();
    ASSERT_EQ(typing->reports.size(), 2u);
    EXPECT_TRUE(typing->reports[1].isEmpty());
    EXPECT_FALSE(client->getCurrentTypingStatus(1, "peer"));
}

TEST(TypingStatusMessageTest, BodyRoundTripAndRawKeeping)
{
    auto m = ZVTypingStatusMessage::messageWithType(QString("ZV:TxtMsg"));
    // Encoding a typing status always yields a body, so value() is read directly.
    const QByteArray body = m->encode().value();
    EXPECT_EQ(body, QByteArray(R"({"typingContentType":"ZV:TxtMsg"})"));
    ZVTypingStatusMessage back;
    back.decodeWithData(body);
    EXPECT_EQ(back.typingContentType, "ZV:TxtMsg");
    EXPECT_FALSE(back.data);
    ZVTypingStatusMessage raw;
    // A non-object body leaves the field unset but keeps the raw bytes.
    raw.decodeWithData(QByteArray("[1]"));
    EXPECT_EQ(raw.rawJSONData, QByteArray("[1]"));
    EXPECT_FALSE(raw.typingContentType);
}

TEST_F(SendTest, RecallReplacesTheStoredRowOnceTheCommandIsSent)
{
    client->setCurrentUserInfo(std::make_shared<ZVUserInfo>(QString("me"), std::nullopt, std::nullopt));
    auto original = client->sendMessage(1, "peer", ZVTextMessage::messageWithContent(QString("发错了")), std::nullopt,
                                        std::nullopt, ZVIMClient::SendSuccess(), ZVIMClient::SendError());
    settle();
    acknowledge(0, "uid-1");
    ASSERT_EQ(original->messageId, 42);

    qint64 recalled = -1;
    // The recall sends an RcCmd naming the original's uid; nothing stored changes until its
    // acknowledgement.
    client->recallMessage(original, [&](qint64 id) { recalled = id; }, {});
    settle();
    auto command = core.lastCall("SendMessage");
    EXPECT_EQ(command->args.at(3), "ZV:RcCmd");
    EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(command->args.at(4))).object().value("messageUId"),
              "uid-1");
    // On success, stored row 42 is rewritten as an RcNtf naming the operator and the original
    // name, with the acknowledgement's time as recallTime; the success callback hears 42.
    acknowledge(0, "uid-2", 1700000009000);
    EXPECT_EQ(recalled, 42);
    auto set = core.lastCall("SetMessageContent");
    ASSERT_TRUE(set);
    EXPECT_EQ(set->args.at(0), "42");
    EXPECT_EQ(set->args.at(2), "ZV:RcNtf");
    const QJsonObject notice = QJsonDocument::fromJson(QByteArray::fromStdString(set->args.at(1))).object();
    EXPECT_EQ(notice.value("operatorId").toString(), "me");
    EXPECT_EQ(notice.value("originalObjectName").toString(), "ZV:TxtMsg");
    EXPECT_EQ(notice.value("recallTime").toVariant().toLongLong(), 1700000009000);

    int failed = 0;
    // A failed recall reports its code and leaves the stored row untouched.
    client->recallMessage(
        original, [&](qint64) { ADD_FAILURE() << "not sent"; }, [&](int code) { failed = code; });
    settle();
    acknowledge(30003);
    EXPECT_EQ(failed, 30003);
    EXPECT_EQ(core.count("SetMessageContent"), 1) << "the stored row stays";
}

TEST_F(SendTest, ReadReceipts)
{
    // Conversation types 4, 5 and 6 send no receipt.
    for (int type : {4, 5, 6})
        client->sendReadReceiptMessage(type, "room", 1000);
    settle();
    EXPECT_EQ(core.count("SendMessage"), 0) << "only private, discussion and group conversations";

    client->sendReadReceiptMessage(1, "peer", 1700000000777);
    settle();
    auto send = core.lastCall("SendMessage");
    ASSERT_TRUE(send);
    EXPECT_EQ(send->args.at(3), "ZV:ReadNtf");
    const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(send->args.at(4))).object();
    EXPECT_EQ(body.value("lastMessageSendTime").toVariant().toLongLong(), 1700000000777);
    acknowledge(0);
    EXPECT_EQ(core.count("MarkSentMessagesRead"), 0) << "our own receipt marks none of our messages read";

    client->sendReadReceiptMessage(1, "peer", 1700000000888);
    settle();
    // When the receipt's send fails, the client keeps the receipt details for the conversation in
    // the store: target, type and time, then a final "1".
    acknowledge(30002);
    auto mark = core.lastCall("SetConversationReceiptInfo");
    ASSERT_TRUE(mark);
    EXPECT_EQ(mark->args, (std::vector<std::string>{"peer", "1", "1700000000888", "1"}));

    EXPECT_FALSE(client->getConversationMessageReceiptStatus(1)) << "off by default";
}

// ---- customer service ---------------------------------------------------------------

class CustomerServiceTest : public ReceiveChainTest {
protected:
    std::vector<QString> events;  // what the app's blocks heard, in order

    void start(const QString& id = "kefu")
    {
        // Each block appends a line to events, so one list shows what the app heard and in what
        // order.
        ZVIMClient::CustomerServiceBlocks blocks;
        blocks.success = [this](const ZVCustomerServiceConfig& c) {
            events.push_back("success " + c.companyName.value_or(QString()));
        };
        blocks.error = [this](int code, const QString& t) {
            events.push_back(QString("error %1 %2").arg(code).arg(t));
        };
        blocks.modeType = [this](int mode) { events.push_back(QString("mode %1").arg(mode)); };
        blocks.pullEvaluation = [this](const QString& id) { events.push_back("evaluate " + id); };
        blocks.selectGroup = [this](const QList<ZVCustomerServiceGroupItem>& g) {
            events.push_back(QString("groups %1").arg(g.size()));
        };
        blocks.quit = [this](const QString& t) { events.push_back("quit " + t); };
        client->startCustomerService(id, std::make_shared<ZVCustomerServiceInfo>(), blocks);
        settle();
    }
    // Delivers one customer-service record (conversation type 5). It then waits on the send, main
    // and receive queues and the send queue again, so work each step queues on another has run.
    void signal(const std::string& objectName, const std::string& body, const std::string& from = "kefu")
    {
        auto r = record(objectName, body, from);
        r.conversationType = 5;
        receive({{r, 0}});
        client->sendQueue().sync([] {});
        pf::drainMainQueue();
        client->receiveQueue().sync([] {});
        client->sendQueue().sync([] {});
    }
    // A positive answer with session ids s1, u1 and p1 and the given service type; extra is
    // spliced into the data object.
    static std::string handShake(int type, const std::string& extra = "")
    {
        return R"({"status":1,"data":{"sid":"s1","uid":"u1","pid":"p1","companyName":"丰收农资","serviceType":)" +
               std::to_string(type) +
               R"(,"robotName":"小丰","robotIcon":"http://x/r.png","robotWelcome":"您好，我是小丰")" + extra + "}}";
    }
    QStringList delivered()
    {
        std::lock_guard lock(heard->mutex);
        QStringList out;
        for (const auto& [name, left] : heard->messages)
            out << name;
        return out;
    }
    int sentOf(const std::string& objectName)
    {
        int n = 0;
        for (const auto& c : core.callsTo("SendMessage"))
            n += c.args.at(3) == objectName;
        return n;
    }
};

TEST_F(CustomerServiceTest, PositiveHandShakeStoresTheSessionGreetsAndReportsTheMode)
{
    // A handshake answer before any start is swallowed.
    signal("ZV:CsHsR", handShake(3));
    EXPECT_TRUE(events.empty()) << "never started: swallowed";

    start();
    EXPECT_EQ(sentOf("ZV:CsHs"), 1);
    core.clearLog();
    signal("ZV:CsHsR", handShake(3));
    // The answer reports success with the company name, then mode 3 taken from the service type,
    // and the session keeps its ids.
    EXPECT_EQ(events, (std::vector<QString>{"success 丰收农资", "mode 3"}));
    auto session = client->customerServiceSession("kefu");
    ASSERT_TRUE(session);
    EXPECT_EQ(session->cid, "s1");
    EXPECT_EQ(session->type, 3);
    // The robot's greeting is stored as a received message from "kefu", under the robot's name as
    // user.
    auto saved = core.lastCall("SaveMessage");
    ASSERT_TRUE(saved) << "the greeting is stored";
    EXPECT_EQ(saved->args.at(3), "kefu");
    EXPECT_EQ(saved->args.at(5), "true");
    EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(saved->args.at(4)))
                  .object()
                  .value("user")
                  .toObject()
                  .value("name")
                  .toString(),
              "小丰");
    EXPECT_EQ(delivered(), QStringList{"ZV:TxtMsg"}) << "the answer itself never reaches the app";
}

TEST_F(CustomerServiceTest, RefusedHandShakes)
{
    start();
    // A status 0 answer reports error 0, and a blacklisted one reports error 1, each with its own
    // text.
    signal("ZV:CsHsR", R"({"status":0})");
    signal("ZV:CsHsR", R"({"status":1,"data":{"isblack":1}})");
    EXPECT_EQ(events, (std::vector<QString>{"error 0 连接客服失败!", "error 1 你已被加入黑名单"}));
}

TEST_F(CustomerServiceTest, SignalsOfAnActiveSession)
{
    struct Row {
        int type;  // of the session
        std::string objectName, body;
        std::vector<QString> heard;
        bool greeting;
    };
    // Each row shakes hands afresh with an empty welcome, but sets the session's hello word. A
    // change answer with code 1 and status 1 reports mode 2. Code 0 reports mode 3 and a greeting
    // in a type 4 session, mode 0 in a type 2 one. Updates report mode 0 or 3, a pull reports the
    // evaluation id, and an end for another session reports nothing.
    const Row rows[] = {
        {2, "ZV:CsChaR", R"({"code":1,"data":{"status":1}})", {"mode 2"}, false},
        {4, "ZV:CsChaR", R"({"code":0})", {"mode 3"}, true},
        {2, "ZV:CsChaR", R"({"code":0})", {"mode 0"}, false},
        {2, "ZV:CsUpdate", R"({"serviceStatus":3})", {"mode 0"}, false},
        {3, "ZV:CsUpdate", R"({"serviceStatus":1})", {"mode 3"}, false},
        {2, "ZV:CsPullEva", R"({"msgId":"e9"})", {"evaluate e9"}, false},
        {2, "ZV:CsEnd", R"({"code":1,"sid":"other"})", {}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.body);
        start();
        signal("ZV:CsHsR", handShake(row.type, R"(,"robotWelcome":"")"));
        client->customerServiceSession("kefu")->robotHelloWord = QString("欢迎回来");
        events.clear();
        {
            std::lock_guard lock(heard->mutex);
            heard->messages.clear();
        }
        signal(row.objectName, row.body);
        EXPECT_EQ(events, row.heard);
        const QStringList reached = delivered();
        const bool greeted = reached.contains("ZV:TxtMsg");
        EXPECT_EQ(greeted, row.greeting);
        EXPECT_EQ(reached.contains("ZV:CsPullEva"), row.objectName == "ZV:CsPullEva")
            << "only the pull reaches the app";
    }
}

TEST_F(CustomerServiceTest, EndAndStop)
{
    // Stopping an id with no session sends nothing.
    client->stopCustomerService("nobody");
    settle();
    EXPECT_EQ(core.count("SendMessage"), 0) << "no session: nothing";

    start();
    signal("ZV:CsHsR", handShake(2));
    events.clear();
    signal("ZV:CsEnd", R"({"code":0,"msg":"not ours","sid":"another"})");
    EXPECT_TRUE(events.empty()) << "an end for another session changes nothing";
    EXPECT_EQ(sentOf("ZV:CsSp"), 0);
    EXPECT_EQ(delivered().count("ZV:InfoNtf"), 0);
    EXPECT_FALSE(client->customerServiceSession("kefu")->isQuited);
    // The matching end reports quit, sends one suspend, marks the session quit and delivers the
    // end's text as a notice.
    signal("ZV:CsEnd", R"({"code":0,"msg":"本次服务已结束","sid":"s1"})");
    EXPECT_EQ(events, (std::vector<QString>{"quit 本次服务已结束"}));
    EXPECT_EQ(sentOf("ZV:CsSp"), 1);
    EXPECT_TRUE(client->customerServiceSession("kefu")->isQuited);
    EXPECT_EQ(delivered().count("ZV:InfoNtf"), 1) << "the end's text as a notice";
    // A second end is swallowed, since the session has already quit.
    signal("ZV:CsEnd", R"({"code":0,"msg":"again"})");
    EXPECT_EQ(events.size(), 1u) << "a second end is swallowed";
    EXPECT_EQ(delivered().count("ZV:InfoNtf"), 1) << "and leaves no notice";

    // A hand-shake that cannot be sent: the error, and no suspend without ids.
    start("kefu2");
    auto* l = core.listener<Zuvonet::PublishAckListener>("SendMessage");
    // The handshake's own send fails. Settling twice lets work posted during the first round also
    // run before the checks.
    core.onNetworkThread([&] { l->OnPublishAck(30002, "", 0); });
    settle();
    settle();
    EXPECT_EQ(events.back(), "error 30002 连接客服失败!");
    // The suspend count stays at 1: a session that never got ids sends no suspend.
    EXPECT_EQ(sentOf("ZV:CsSp"), 1);
    EXPECT_TRUE(client->customerServiceSession("kefu2")->isQuited);
}

TEST_F(CustomerServiceTest, ASecondStartReusesTheSessionAndStopCanLeaveWithoutSuspending)
{
    // A function-local static lives until the program ends, so it outlives the client whose
    // environment holds its address.
    static const ZVLocalConfiguration quiet(QVariantMap{{"CustomerService", QVariantMap{{"SuspendWhenLeave", false}}}});
    settle();
    // Rebuilds the client with suspending turned off, repeating the fixture's setup steps.
    client.reset();
    auto env = around.environment(&core, clock);
    env.configuration = &quiet;
    client = ZVIMClient::create(env);
    client->initIMClientWithAppKey("key1");
    // The kept file opened before the case writes (a write meanwhile is kept).
    client->userWrites()->waitForKeeping();
    client->setCurrentUserId(QString("me"));
    client->setReceiveMessageDelegate(heard);

    start();
    auto first = client->customerServiceSession("kefu");
    ASSERT_TRUE(first);
    signal("ZV:CsHsR", handShake(2));
    std::vector<QString> second;
    ZVIMClient::CustomerServiceBlocks blocks;
    blocks.modeType = [&second](int mode) { second.push_back(QString("mode %1").arg(mode)); };
    // A second start for the same id gives only a mode block.
    client->startCustomerService("kefu", std::make_shared<ZVCustomerServiceInfo>(), blocks);
    settle();
    EXPECT_EQ(client->customerServiceSession("kefu"), first) << "the same session object";
    EXPECT_EQ(first->cid, "s1") << "its ids kept";
    events.clear();
    // The change answer reaches only the second start's block.
    signal("ZV:CsChaR", R"({"code":1,"data":{"status":1}})");
    EXPECT_TRUE(events.empty()) << "the first start's callbacks are gone";
    EXPECT_EQ(second, (std::vector<QString>{"mode 2"}));

    // With suspending off, stop sends no suspend, yet marks the session quit and clears its mode
    // block.
    client->stopCustomerService("kefu");
    settle();
    EXPECT_EQ(sentOf("ZV:CsSp"), 0) << "suspending is off";
    EXPECT_TRUE(first->isQuited);
    EXPECT_FALSE(first->modeTypeBlock);
}

TEST_F(CustomerServiceTest, HumanModeGroupChoiceAndEvaluations)
{
    start();
    // With notAutoCha and a group list, the groups are reported before the mode, and no change is
    // sent until a group is chosen.
    signal("ZV:CsHsR",
           handShake(2, R"(,"notAutoCha":1,"groups":[{"id":"g1","name":"农技"},{"id":"g2","name":"售后"}])"));
    EXPECT_EQ(events, (std::vector<QString>{"success 丰收农资", "groups 2", "mode 2"}));
    EXPECT_EQ(sentOf("ZV:CSCha"), 0) << "nothing until the user picks a group";
    // Choosing a group sends a change carrying the group id and the session's sid.
    client->selectCustomerServiceGroup("kefu", QString("g2"));
    settle();
    auto change = core.lastCall("SendMessage");
    const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(change->args.at(4))).object();
    EXPECT_EQ(body.value("groupid").toString(), "g2");
    EXPECT_EQ(body.value("sid").toString(), "s1");

    // With no id given, the evaluation carries the source 5 and the session's uid.
    client->evaluateCustomerService("kefu", std::nullopt, 5, QString("很好"));
    settle();
    const QJsonObject evaluation =
        QJsonDocument::fromJson(QByteArray::fromStdString(core.lastCall("SendMessage")->args.at(4))).object();
    EXPECT_EQ(evaluation.value("source").toInt(), 5);
    EXPECT_EQ(evaluation.value("uid").toString(), "u1");
    // With an id given, the evaluation uses it as sid and carries no uid.
    client->evaluateCustomerService("kefu", QString("k7"), true, QString());
    settle();
    const QJsonObject robot =
        QJsonDocument::fromJson(QByteArray::fromStdString(core.lastCall("SendMessage")->args.at(4))).object();
    EXPECT_EQ(robot.value("sid").toString(), "k7");
    EXPECT_FALSE(robot.contains("uid"));
}

TEST_F(ReceiveChainTest, InternalClientKeepsReceiptsPerConversationAndForwards)
{
    auto& internal = client->internalClient();
    // With no receipt kept, nothing is posted.
    internal.sendHadReadNotification();
    internal.flush();
    EXPECT_TRUE(receipts.empty()) << "nothing kept, nothing posted";

    // Three receipts for targets a, b and a are kept one per conversation, so two notices are
    // posted.
    for (const char* target : {"a", "b", "a"}) {
        auto m = std::make_shared<ZVMessage>(1, QString(target), ZVMessage::Receive, 0,
                                             ZVReadReceiptMessage::notificationWithLastMessageSendTime(7));
        internal.setConversationHasRead(m);
    }
    internal.sendHadReadNotification();
    internal.flush();
    EXPECT_EQ(receipts.size(), 2u) << "one per conversation";

    // Menu items are built from variant maps: one group with two children.
    const auto items = ZVIMInternalClient::generatePublicServiceMenuItems({QVariantMap{
        {"id", "1"},
        {"name", "农资"},
        {"type", 0},
        {"children", QVariantList{QVariantMap{{"id", "2"}, {"type", 1}}, QVariantMap{{"id", "3"}, {"type", 2}}}}}});
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0]->subMenuItems.size(), 2);

    // The forwarded insert is stored as received, with id 42.
    auto stored = internal.insertIncomingMessage(1, "peer", "peer", 0, ZVTextMessage::messageWithContent(QString("x")));
    EXPECT_EQ(stored->messageId, 42);
    EXPECT_EQ(core.lastCall("SaveMessage")->args.at(5), "true");

    // The send forward: the facade's send, its answer handed back with the message.
    std::shared_ptr<ZVMessage> sentBack;
    // The forwarded send hands back, through its success callback, the same message object it
    // returned, now carrying the acknowledgement's uid.
    auto sent = internal.sendMessage(
        1, "peer", ZVTextMessage::messageWithContent(QString("转发")), std::nullopt, std::nullopt,
        [&](const std::shared_ptr<ZVMessage>& m) { sentBack = m; },
        [](int, const std::shared_ptr<ZVMessage>&) { ADD_FAILURE(); });
    ASSERT_TRUE(sent);
    settle();
    acknowledge(0, "uid-fwd");
    ASSERT_TRUE(sentBack);
    EXPECT_EQ(sentBack, sent);
    EXPECT_EQ(sentBack->messageUId, "uid-fwd");

    // The plain forwards of server lookups reach the facade's request and hear its answer.
    struct Forward {
        const char* entry;
        std::function<void(std::function<void(const QString&)> success)> call;
        std::vector<std::string> args;
    };
    // Each row calls a forward, checks that the named core entry got these arguments, then answers
    // through that entry's TokenListener and expects the answer text back.
    const Forward forwards[] = {
        {"GetVoIPMediaChannelInfo",
         [&](auto success) {
             internal.getVoIPMediaChannelInfo(2, "channel-1", "extra", std::move(success), [](int) { ADD_FAILURE(); });
         },
         {"2", "channel-1", "extra"}},
        {"UploadUserInfo",
         [&](auto success) {
             internal.uploadUserInfoWithName("老李", "{\"a\":1}", std::move(success),
                                             [](int, const QString&) { ADD_FAILURE(); });
         },
         {"老李", "{\"a\":1}", "1"}},
    };
    for (const Forward& f : forwards) {
        SCOPED_TRACE(f.entry);
        std::optional<QString> heard;
        f.call([&](const QString& text) { heard = text; });
        const auto call = core.lastCall(f.entry);
        ASSERT_TRUE(call);
        EXPECT_EQ(call->args, f.args);
        auto* l = core.listener<Zuvonet::TokenListener>(f.entry);
        ASSERT_TRUE(l);
        // The answer comes from the network thread; settling lets the forward's callback run.
        core.onNetworkThread([&] { l->OnToken(0, "answer-1"); });
        settle();
        EXPECT_EQ(heard, QString("answer-1"));
    }
}

TEST_F(SendTest, SendLogsCarryLengthsNotBodies)
{
    auto& logger = ZVLogger::sharedLogger();
    // The logger is shared, so its level is saved and restored around the case.
    const quint64 level = logger.consoleLogLevel();
    std::mutex mutex;
    QStringList lines;
    logger.setConsoleLogLevel(2);
    logger.setConsoleSink([&](const QString& l) {
        std::lock_guard lock(mutex);
        lines << l;
    });
    client->sendMessage(1, "peer", ZVTextMessage::messageWithContent(QString("银行卡密码123456")), std::nullopt,
                        std::nullopt, ZVIMClient::SendSuccess(), ZVIMClient::SendError());
    settle();
    logger.setConsoleSink(nullptr);
    logger.setConsoleLogLevel(level);
    std::lock_guard lock(mutex);
    // The send's log line marks the payload length, and no line contains the digits from the
    // message body.
    EXPECT_TRUE(lines.join('\n').contains("SendMessage before > szPayload >"));
    for (const QString& l : lines)
        EXPECT_FALSE(l.contains("123456")) << l.toStdString();
}

}  // namespace
