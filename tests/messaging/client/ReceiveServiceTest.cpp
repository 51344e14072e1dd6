// The receive service on the fake core, without a facade: messages come in through the
// receive bridge, each step of the chain is a stand-in that logs what it saw (customer
// service, typing, read receipts, the store of local messages) and the chain ends at the
// service's delegate. The facade's own tests run the same chain with the real steps.
#include "messaging/client/content/ZVCommandMessages.h"
#include "messaging/client/content/ZVMessageMapper.h"
#include "messaging/client/content/ZVNotificationMessages.h"
#include "messaging/client/content/ZVTextMessage.h"
#include "messaging/client/content/ZVTypingStatusMessage.h"
#include "messaging/client/ext/ZuvoIMLibExtensionManager.h"
#include "messaging/client/ext/ZuvoIMLibExtensionModule.h"
#include "messaging/client/facade/ZVBridges.h"
#include "messaging/client/facade/ZVReceiveService.h"
#include "messaging/client/records/ZVMessage.h"
#include "messaging/client/records/ZVRecords.h"
#include "messaging/client/records/ZVStatus.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/messaging/client/FacadeSurroundings.h"
#include "tests/messaging/client/FakeCore.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <mutex>

namespace {

// The delegate at the end of the chain. It records each delivered object name with its left count
// and each recalled id, under a mutex that the test also takes when reading them.
struct ChainHeard : ZVIMClientReceiveMessageDelegate {
    std::mutex mutex;
    std::vector<std::pair<QString, int>> messages;  // object name, left
    std::vector<qint64> recalled;
    void onReceived(const std::shared_ptr<ZVMessage>& m, int left, const std::any&) override
    {
        std::lock_guard lock(mutex);
        messages.emplace_back(m->objectName.value_or(QString()), left);
    }
    void onMessageRecalled(qint64 id) override
    {
        std::lock_guard lock(mutex);
        recalled.push_back(id);
    }
};

// Takes the messages of one object name for itself, as location sharing does.
struct ChainHook : ZVRealTimeLocationReceiveMessageDelegate {
    // Returning true takes the message; the chain rows show that no later step runs for it,
    // customer service included.
    QString takes;
    bool onReceived(const std::shared_ptr<ZVMessage>& m) override { return m->objectName == takes; }
};

// An extension module that holds "ZV:Held".
struct HoldingModule : ZuvoIMLibExtensionModule {
    // Holding returns true only for ZV:Held, and the chain rows show that such a message goes no
    // further once customer service has passed it.
    bool didHoldReceivedMessage(const std::shared_ptr<ZVMessage>& m, bool) override
    {
        return m->objectName == QString("ZV:Held");
    }
};

// Builds the receive service with StandIn in its four roles and points the bridge at it. Each test
// then drives messages through the bridge and reads back the steps noted and the messages
// delivered.
class ReceiveServiceTest : public ::testing::Test {
protected:
    FacadeSurroundings around;
    FakeCore core;
    // Registers one module factory under the name "ZVLogManager"; loadAllExtensionModules in SetUp
    // creates the HoldingModule from it.
    ZuvoIMLibExtensionManager extensions{{{"ZVLogManager", [] { return std::make_shared<HoldingModule>(); }}}};
    ZVReceiveMessageListener bridge;
    pf::SerialQueue discussions{"test.discussions"};
    std::shared_ptr<ChainHeard> heard = std::make_shared<ChainHeard>();
    std::mutex stepsMutex;
    std::vector<std::string> steps;  // what the stand-in steps saw, in order
    // Customer service, typing, read receipts and the store, noting what they are handed.
    struct StandIn : ZVLocalMessageStore, ZVCustomerServiceReceiver, ZVTypingStatusReceiver, ZVReadReceiptReceiver {
        explicit StandIn(ReceiveServiceTest& t) : test(t) { }
        ReceiveServiceTest& test;
        // Takes only ZV:CS messages, which is how the table tells a message customer service keeps
        // from one it passes on.
        bool onCustomerServiceMessageReceived(const std::shared_ptr<ZVMessage>& m) override
        {
            test.note("customer service " + name(m));
            return m->objectName == QString("ZV:CS");
        }
        void insertOrUpdateTypingStatus(const std::shared_ptr<ZVMessage>& m) override
        {
            test.note("typing status " + name(m));
        }
        void updateForReceiveMessage(const std::shared_ptr<ZVMessage>& m) override
        {
            test.note("typing ended " + name(m));
        }
        void setConversationHasRead(const std::shared_ptr<ZVMessage>& m) override { test.note("receipt " + name(m)); }
        void sendHadReadNotification() override { test.note("announce"); }
        // Builds the stored message with id 42, the same number SaveMessage answers with in SetUp,
        // and keeps the sender and received status it is given.
        std::shared_ptr<ZVMessage> insertIncomingMessage(int type, const QString& targetId, const QString& senderUserId,
                                                         int receivedStatus, std::shared_ptr<ZVMessageContent> content,
                                                         qint64) override
        {
            auto stored = std::make_shared<ZVMessage>(type, targetId, ZVMessage::Receive, 42, std::move(content));
            stored->senderUserId = senderUserId;
            stored->receivedStatus = receivedStatus;
            test.note("store " + name(stored));
            return stored;
        }
        // The sent status is written into the note so a test can check which status the service
        // chose.
        std::shared_ptr<ZVMessage> insertOutgoingMessage(int type, const QString& targetId, int sentStatus,
                                                         std::shared_ptr<ZVMessageContent> content, qint64) override
        {
            auto stored = std::make_shared<ZVMessage>(type, targetId, ZVMessage::Send, 43, std::move(content));
            stored->sentStatus = sentStatus;
            test.note("store mine " + name(stored) + " " + std::to_string(sentStatus));
            return stored;
        }
    };
    std::shared_ptr<StandIn> standIn = std::make_shared<StandIn>(*this);
    std::shared_ptr<ZVReceiveService> service;

    // Registers the content kinds the chain decodes, loads the module, makes the core report
    // itself initialised with SaveMessage answering 42, then builds the service and connects the
    // bridge to it last.
    void SetUp() override
    {
        // The kinds the chain looks at, as the facade registers them.
        auto& mapper = ZVMessageMapper::sharedMapper();
        mapper.registerMessageType<ZVTextMessage>();
        mapper.registerMessageType<ZVReadReceiptMessage>();
        mapper.registerMessageType<ZVTypingStatusMessage>();
        mapper.registerMessageType<ZVRecallCommandMessage>();
        mapper.registerMessageType<ZVRecallNotificationMessage>();
        mapper.registerMessageType<ZVDiscussionNotificationMessage>();
        extensions.loadAllExtensionModules();
        core.setInitialised(true);
        core.setNumberAnswer("SaveMessage", 42);
        ZVReceiveService::Steps s;
        s.core = &core;
        s.configuration = &around.config;
        s.extensions = &extensions;
        s.discussions = discussions.executor();
        service = std::make_shared<ZVReceiveService>(std::move(s), standIn, standIn, standIn, standIn);
        service->setDelegate(heard, {});
        bridge.setReceiveService(service);
    }
    // The service goes first; then the discussions queue is drained so any queued discussion work
    // has run, and only then is the core shut down.
    void TearDown() override
    {
        service.reset();
        discussions.sync([] {});
        core.shutdown();
    }
    static std::string name(const std::shared_ptr<ZVMessage>& m) { return m->objectName.value_or("-").toStdString(); }
    void note(const std::string& s)
    {
        std::lock_guard lock(stepsMutex);
        steps.push_back(s);
    }
    std::vector<std::string> takeSteps()
    {
        std::lock_guard lock(stepsMutex);
        return std::exchange(steps, {});
    }
    std::vector<std::pair<QString, int>> takeDelivered()
    {
        std::lock_guard lock(heard->mutex);
        return std::exchange(heard->messages, {});
    }
    // A received record from "peer", sent at 1700000000000 ms, unless the caller gives other
    // values.
    static Zuvonet::MessageRecord record(const std::string& objectName, const std::string& content,
                                         const std::string& from = "peer", int64_t sentTime = 1700000000000)
    {
        return receivedRecord(objectName, content, from, sentTime);
    }
    // Hands each record with its left count to the bridge on the core's network thread, then waits
    // for the service's queue to empty so all steps are done before the checks. Without a service
    // there is no queue to wait on.
    void receive(const std::vector<std::pair<Zuvonet::MessageRecord, int>>& batch)
    {
        core.onNetworkThread([&] {
            for (const auto& [r, left] : batch)
                bridge.OnReceived(r, left, false, false);
        });
        if (service)
            service->queue().sync([] {});
    }
};

// Each row sends a batch and checks the steps noted, the messages delivered, and the count of sent
// messages marked read. In the first row both texts pass customer service and the end of typing,
// but announce is noted once, after the message with left 0, and both are delivered with left
// counts 1 and 0. A receipt of type 1 is noted and marks sent messages read once; a receipt of
// type 0 does neither.
TEST_F(ReceiveServiceTest, EachStepTakesWhatIsItsOwnInTurn)
{
    auto hook = std::make_shared<ChainHook>();
    hook->takes = "ZV:Hooked";
    bridge.setReceiveHook(hook);
    const std::string text = R"({"content":"一"})";
    struct Row {
        const char* name;
        std::vector<std::pair<Zuvonet::MessageRecord, int>> batch;
        std::vector<std::string> steps;
        std::vector<std::pair<QString, int>> delivered;
        int marks;  // sent messages marked read
    };
    const Row rows[] = {
        {"a text goes all the way, read after the last of the burst",
         {{record("ZV:TxtMsg", text), 1}, {record("ZV:TxtMsg", text), 0}},
         {"customer service ZV:TxtMsg", "typing ended ZV:TxtMsg", "customer service ZV:TxtMsg",
          "typing ended ZV:TxtMsg", "announce"},
         {{"ZV:TxtMsg", 1}, {"ZV:TxtMsg", 0}},
         0},
        {"the hook takes it before customer service", {{record("ZV:Hooked", "{}"), 0}}, {}, {}, 0},
        {"customer service takes it", {{record("ZV:CS", "{}"), 0}}, {"customer service ZV:CS"}, {}, 0},
        {"a module holds it after customer service",
         {{record("ZV:Held", "{}"), 0}},
         {"customer service ZV:Held"},
         {},
         0},
        {"a typing status ends the chain",
         {{record("ZV:TypSts", R"({"typingContentType":"ZV:TxtMsg"})"), 0}},
         {"customer service ZV:TypSts", "typing status ZV:TypSts"},
         {},
         0},
        {"a peer's receipt is kept, never delivered",
         {{record("ZV:ReadNtf", R"({"type":1,"lastMessageSendTime":1700000000500})"), 0}},
         {"customer service ZV:ReadNtf", "typing ended ZV:ReadNtf", "receipt ZV:ReadNtf", "announce"},
         {},
         1},
        {"a receipt of another type is not kept",
         {{record("ZV:ReadNtf", R"({"type":0,"lastMessageSendTime":1700000000500})"), 0}},
         {"customer service ZV:ReadNtf", "typing ended ZV:ReadNtf", "announce"},
         {},
         0},
        {"a recall command ends the chain first", {{record("ZV:RcCmd", R"({"messageUId":"none"})"), 0}}, {}, {}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Clears the core's call log so the mark count covers only this row.
        core.clearLog();
        receive(row.batch);
        EXPECT_EQ(takeSteps(), row.steps);
        EXPECT_EQ(takeDelivered(), row.delivered);
        EXPECT_EQ(core.count("MarkSentMessagesRead"), row.marks);
    }
}

// The stored text comes from "peer" with row 77 and uid uid-77. A recall command naming that uid
// changes the row only when it also comes from "peer".
TEST_F(ReceiveServiceTest, RecallReplacesOnlyTheSendersOwnMessage)
{
    Zuvonet::MessageRecord original = record("ZV:TxtMsg", R"({"content":"发错了"})");
    original.rowId = 77;
    original.uid = "uid-77";
    core.addStoredMessage(original);
    core.setBoolAnswer("SetMessageContent", true);

    // Another user (or the same id in another conversation) cannot recall it.
    auto forged = record("ZV:RcCmd", R"({"messageUId":"uid-77"})", "stranger");
    receive({{forged, 0}});
    EXPECT_EQ(core.count("SetMessageContent"), 0);

    // The replacement is a recall notice written into row 77, with operatorId set to the recaller
    // and recallTime taken from the command's sent time, 1700000005000.
    receive({{record("ZV:RcCmd", R"({"messageUId":"uid-77"})", "peer", 1700000005000), 0}});
    auto set = core.lastCall("SetMessageContent");
    ASSERT_TRUE(set);
    EXPECT_EQ(set->args.at(0), "77") << "the same row";
    EXPECT_EQ(set->args.at(2), "ZV:RcNtf");
    const QJsonObject notice = QJsonDocument::fromJson(QByteArray::fromStdString(set->args.at(1))).object();
    EXPECT_EQ(notice.value("operatorId").toString(), "peer");
    EXPECT_EQ(notice.value("originalObjectName").toString(), "ZV:TxtMsg");
    EXPECT_EQ(notice.value("recallTime").toVariant().toLongLong(), 1700000005000);
    std::lock_guard lock(heard->mutex);
    EXPECT_EQ(heard->recalled, std::vector<qint64>{77});
    EXPECT_TRUE(heard->messages.empty()) << "a recall command ends the chain";
}

// Every notice type asks the server for the discussion once and changes nothing stored. When the
// server answers, the discussion built from its answer is posted under
// needReloadDiscussionListNotification; when the request fails, nothing is posted.
TEST_F(ReceiveServiceTest, DiscussionNoticeRefreshesTheDiscussionAndAnnouncesTheAnswer)
{
    core.setCurrentUserId("me");
    std::vector<std::shared_ptr<ZVDiscussion>> announced;
    std::mutex announcedMutex;
    pf::NotificationCenter::defaultCenter().addObserver(
        &announced, ZVReceiveService::needReloadDiscussionListNotification(), [&](const pf::Notification& n) {
            std::lock_guard lock(announcedMutex);
            announced.push_back(qvariant_cast<std::shared_ptr<ZVDiscussion>>(n.object));
        });
    const struct {
        const char* name;
        qint64 type;
        const char* operatorId;
        const char* storeCall;  // what the stored row hears, "" for nothing
        const char* storeArg;
        bool answered;  // the server answers, else fails
    } rows[] = {
        // A notice alone changes nothing stored: name and members come from the server's answer.
        {"renamed", 3, "peer", "", "新名字", true},
        {"members removed by another", 4, "peer", "", "u7\nu8", true},
        {"members removed by me", 4, "me", "", "", true},
        {"someone joined, refresh fails", 1, "peer", "", "", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        core.clearLog();
        {
            std::lock_guard lock(announcedMutex);
            announced.clear();
        }
        // The notice is built from the row and encoded, and an encode that fails gives an empty
        // body.
        auto notice = ZVDiscussionNotificationMessage::notificationWithType(row.type, QString(row.operatorId),
                                                                            QString::fromUtf8(row.storeArg));
        // disc-1 is passed as the record's sender, and the test expects it back as the discussion
        // id the service asks for.
        auto r = record("ZV:DizNtf", notice->encode().value_or(QByteArray()).toStdString(), "disc-1");
        r.conversationType = 2;
        receive({{r, 0}});
        // The refresh is posted to the discussions queue, so that queue is drained before
        // GetDiscussionInfo is counted.
        discussions.sync([] {});
        ASSERT_EQ(core.count("GetDiscussionInfo"), 1);
        EXPECT_EQ(core.lastCall("GetDiscussionInfo")->args.at(0), "disc-1");
        const int stored = core.count("RenameStoredDiscussion") + core.count("RemoveStoredDiscussionMembers");
        EXPECT_EQ(stored, *row.storeCall ? 1 : 0);
        if (*row.storeCall) {
            ASSERT_TRUE(core.lastCall(row.storeCall));
            EXPECT_EQ(core.lastCall(row.storeCall)->args, (std::vector<std::string>{"disc-1", row.storeArg}));
        }
        // The listener handed over with GetDiscussionInfo is answered on the network thread,
        // either with a discussion whose members are "me" and "peer" joined by a newline, which
        // the announcement must split into a list, or with error 30003.
        auto* l = core.listener<Zuvonet::DiscussionInfoListener>("GetDiscussionInfo");
        ASSERT_TRUE(l);
        Zuvonet::DiscussionRecord d;
        d.discussionId = "disc-1";
        d.name = "新名字";
        d.memberIds = "me\npeer";
        core.onNetworkThread([&] {
            if (row.answered)
                l->OnDiscussionInfo(d, 1);
            else
                l->OnError(30003);
        });
        std::lock_guard lock(announcedMutex);
        ASSERT_EQ(announced.size(), row.answered ? 1u : 0u) << "the chat screens hear of the server's answer";
        if (row.answered) {
            ASSERT_TRUE(announced[0]);
            EXPECT_EQ(announced[0]->discussionName, "新名字");
            EXPECT_EQ(announced[0]->memberIdList, (QStringList{"me", "peer"}));
        }
    }
    // Removed before the locals the observer captures go out of scope.
    pf::NotificationCenter::defaultCenter().removeObserver(&announced);
    std::lock_guard lock(heard->mutex);
    EXPECT_EQ(heard->messages.size(), 4u) << "the notices themselves reach the app";
}

// A local message in the Send direction is stored as outgoing with status Sent, passes no other
// step, and is delivered with left 0.
TEST_F(ReceiveServiceTest, TheUsersOwnLocalMessageIsStoredAsSent)
{
    auto own = std::make_shared<ZVMessage>(1, QString("peer"), ZVMessage::Send, 0,
                                           ZVTextMessage::messageWithContent(QString("我的")));
    bridge.DeliverLocalMessage(own, true);
    service->queue().sync([] {});
    EXPECT_EQ(takeSteps(), std::vector<std::string>{"store mine ZV:TxtMsg " + std::to_string(ZVSentStatus::Sent)})
        << "it counts as read";
    EXPECT_EQ(takeDelivered(), (std::vector<std::pair<QString, int>>{{"ZV:TxtMsg", 0}}));
}

// A local message skips the hook, even though the hook takes ZV:TxtMsg here, and every other step;
// it is stored only when save is true and is delivered either way.
TEST_F(ReceiveServiceTest, LocalMessagesSkipTheChainAndNothingRunsWithoutTheService)
{
    auto hook = std::make_shared<ChainHook>();
    hook->takes = "ZV:TxtMsg";
    bridge.setReceiveHook(hook);
    for (bool save : {true, false}) {
        SCOPED_TRACE(save);
        auto local = std::make_shared<ZVMessage>(1, QString("peer"), ZVMessage::Receive, 0,
                                                 ZVTextMessage::messageWithContent(QString("本机")));
        bridge.DeliverLocalMessage(local, save);
        service->queue().sync([] {});
        EXPECT_EQ(takeSteps(), save ? std::vector<std::string>{"store ZV:TxtMsg"} : std::vector<std::string>{});
        EXPECT_EQ(takeDelivered(), (std::vector<std::pair<QString, int>>{{"ZV:TxtMsg", 0}})) << "the hook never saw it";
    }

    // The service gone: what the core still hands over, and local messages, are dropped.
    service.reset();
    // receive skips the queue wait here because service is now null.
    receive({{record("ZV:TxtMsg", R"({"content":"晚了"})"), 0}});
    bridge.DeliverLocalMessage(std::make_shared<ZVMessage>(1, QString("peer"), ZVMessage::Receive, 0,
                                                           ZVTextMessage::messageWithContent(QString("晚了"))),
                               true);
    EXPECT_TRUE(takeSteps().empty());
    EXPECT_TRUE(takeDelivered().empty());
}

}  // namespace
