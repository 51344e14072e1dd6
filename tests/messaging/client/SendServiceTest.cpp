// Inserting and sending on their own, against the fake core: what the service reads of
// the facade's state, what it stores and hands to the core, and whom it tells.
#include "messaging/client/content/ZVRealTimeLocationMessages.h"
#include "messaging/client/content/ZVTextMessage.h"
#include "messaging/client/facade/ZVClientState.h"
#include "messaging/client/facade/ZVIMClientDelegates.h"
#include "messaging/client/facade/ZVSendService.h"
#include "messaging/client/records/ZVMessage.h"
#include "messaging/client/records/ZVUserInfo.h"
#include "platform/foundation/MainQueue.h"
#include "tests/messaging/client/FakeCore.h"

#include <gtest/gtest.h>

namespace {

// Stands for a send bridge: the test keeps it, the core only answers it.
struct HeldBridge : Zuvonet::PublishAckListener {
    // Every answer is ignored; the test only needs an object whose address the core holds.
    void OnPublishAck(int32_t, const std::string&, int64_t) override { }
};

// Stands for the send bridges: what it makes stays with the test.
struct HeldBridges : ZVSendBridgeMaker {
    // Owns each bridge it hands out, so the pointers given to the core stay valid while the maker
    // lives.
    std::vector<std::unique_ptr<HeldBridge>> made;
    Zuvonet::PublishAckListener* idBridge(std::shared_ptr<ZVMessage>, SendSuccess, SendError,
                                          std::optional<QString>) override
    {
        // Both factory entries return a fresh bridge, letting the test check which one the core
        // was given for a send.
        return make();
    }
    Zuvonet::PublishAckListener* messageBridge(std::shared_ptr<ZVMessage>, MessageSuccess, MessageError) override
    {
        return make();
    }
    Zuvonet::PublishAckListener* make()
    {
        made.push_back(std::make_unique<HeldBridge>());
        return made.back().get();
    }
};

// Stands for typing: the object names of what went out, in order.
struct SentOutNames : ZVSendOutObserver {
    std::vector<QString> names;
    void updateForSendOutMessage(int, const QString&, const ZVMessageContent* content) override
    {
        // A null content is recorded as an empty name, so each notification still adds exactly one
        // entry.
        names.push_back(content ? content->objectName() : QString());
    }
};

struct SendWatch : ZVWatchKitStatusDelegate {
    QList<qint64> sent;
    // Records, in order, the id of each message the service reports to the watch delegate.
    void notifyWatchKitSendMessage(const std::shared_ptr<ZVMessage>& m) override { sent << m->messageId; }
};

class SendServiceTest : public ::testing::Test {
protected:
    // Members are destroyed in reverse order of declaration, so this maker, declared first, is
    // destroyed after the core.
    std::shared_ptr<HeldBridges> made = std::make_shared<HeldBridges>();  // outlive the core's last answers
    // An alias into the maker's vector, valid as long as made is.
    std::vector<std::unique_ptr<HeldBridge>>& bridges = made->made;
    FakeCore core;
    std::shared_ptr<ZVClientState> state = std::make_shared<ZVClientState>();
    std::shared_ptr<SendWatch> watch = std::make_shared<SendWatch>();
    std::shared_ptr<SentOutNames> sentOut = std::make_shared<SentOutNames>();
    std::vector<QString>& wentOut = sentOut->names;  // object names, in order
    std::unique_ptr<ZVSendService> service;

    void SetUp() override
    {
        core.setInitialised(true);  // else every send is refused at once (33001)
        // Every SaveMessage answers 42, so a stored message gets id 42 and one that is not stored
        // keeps 0.
        core.setNumberAnswer("SaveMessage", 42);
        state->setCurrentUserId(QString("me"));
        state->setWatch(watch);
        service = std::make_unique<ZVSendService>(core, state, made,
                                                  std::make_shared<ZVUserWrites>(core, pf::mainExecutor()));
        // The typing observer is told of each content the service sends out.
        service->setTyping(sentOut);
    }
    void TearDown() override { core.shutdown(); }
};

TEST_F(SendServiceTest, InsertingStoresByKindWithTheSenderTheReaderGives)
{
    struct Row {
        const char* name;
        std::shared_ptr<ZVMessageContent> content;
        bool incoming;
        // These are the SaveMessage arguments at positions 3, 5, 6 and 7.
        std::vector<std::string> saved;  // sender, received flag, received status, sent status
        qint64 messageId;
    };
    // An outgoing row is stored with the status it was given. An incoming row is stored with
    // received flag true and status Sending, though the returned message reports sentStatus 0. The
    // status-content row expects no save and so keeps id 0.
    const Row rows[] = {
        {"outgoing text",
         ZVTextMessage::messageWithContent(QString("a")),
         false,
         {"me", "false", "0", std::to_string(ZVSentStatus::Sent)},
         42},
        {"incoming text",
         ZVTextMessage::messageWithContent(QString("b")),
         true,
         {"peer", "true", "1", std::to_string(ZVSentStatus::Sending)},
         42},
        {"a status content is never stored", std::make_shared<ZVRealTimeLocationJoinMessage>(), false, {}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Clearing the log per row lets lastCall see only this row's save.
        core.clearLog();
        auto m = row.incoming ? service->insertIncomingMessage(1, "peer", "peer", 1, row.content, 1234)
                              : service->insertOutgoingMessage(1, "peer", ZVSentStatus::Sent, row.content, 1234);
        ASSERT_TRUE(m);
        EXPECT_EQ(m->messageId, row.messageId);
        EXPECT_EQ(m->messageDirection, row.incoming ? ZVMessage::Receive : ZVMessage::Send);
        EXPECT_EQ(m->sentStatus, row.incoming ? 0 : int(ZVSentStatus::Sent));
        auto save = core.lastCall("SaveMessage");
        // Tying the presence of a save to a non-empty expectation makes the status row prove that
        // nothing was stored.
        ASSERT_EQ(bool(save), !row.saved.empty());
        if (save) {
            EXPECT_EQ(
                (std::vector<std::string>{save->args.at(3), save->args.at(5), save->args.at(6), save->args.at(7)}),
                row.saved);
        }
    }
    EXPECT_TRUE(core.callsTo("SendMessage").empty()) << "inserting sends nothing";
    EXPECT_TRUE(wentOut.empty());
}

TEST_F(SendServiceTest, ASendGoesToTheCoreWithTheBridgeMadeForItAndIsToldAround)
{
    // The SendSuccess and SendError pair picks the id-callback variant, which asks the maker for
    // an idBridge.
    auto m = service->sendMessage(1, "peer", ZVTextMessage::messageWithContent(QString("你好")), std::nullopt,
                                  std::nullopt, ZVSendService::SendSuccess(), ZVSendService::SendError());
    ASSERT_TRUE(m);
    EXPECT_EQ(m->messageId, 42);
    EXPECT_EQ(m->sentStatus, ZVSentStatus::Sending);
    auto save = core.lastCall("SaveMessage");
    ASSERT_TRUE(save);
    // Before any acknowledgement the message is stored with status Sending.
    EXPECT_EQ(save->args.at(7), std::to_string(ZVSentStatus::Sending));
    auto send = core.lastCall("SendMessage");
    ASSERT_TRUE(send) << "handed to the core on the caller's thread";
    // Argument 2 is the transfer kind and argument 7 the stored id: a stored text goes as kind 3
    // with id 42.
    EXPECT_EQ(send->args.at(2), "3");
    EXPECT_EQ(send->args.at(7), "42");
    ASSERT_EQ(bridges.size(), 1u);
    // The listener the core holds for this send is the very bridge the maker produced, so the
    // core's answer reaches it.
    EXPECT_EQ(core.listener<Zuvonet::PublishAckListener>("SendMessage"), bridges[0].get());
    // The watch and the typing observer are told during the send call, before any acknowledgement.
    EXPECT_EQ(watch->sent, QList<qint64>{42});
    EXPECT_EQ(wentOut, std::vector<QString>{"ZV:TxtMsg"});

    // A status content: not stored, transfer kind 1, still told around.
    service->sendMessage(1, "peer", std::make_shared<ZVRealTimeLocationJoinMessage>(), std::nullopt, std::nullopt,
                         ZVSendService::SendSuccess(), ZVSendService::SendError());
    // The save count stays at 1 because the status content was not stored.
    EXPECT_EQ(core.count("SaveMessage"), 1);
    EXPECT_EQ(core.lastCall("SendMessage")->args.at(2), "1");
    EXPECT_EQ(wentOut.size(), 2u);
    // A null message returns null at once; the send count below shows the core was not called.
    EXPECT_EQ(service->sendSavedMessage(nullptr, std::nullopt, std::nullopt, std::nullopt, {}, {}), nullptr);
    EXPECT_EQ(core.count("SendMessage"), 2) << "no message: nothing";
}

TEST_F(SendServiceTest, TheMessageVariantSendsAsTheProfileAndNeedsATargetAndAContent)
{
    // An empty target or a null content is refused before any bridge is made or the core is
    // called.
    EXPECT_FALSE(service->sendMessage(1, "", ZVTextMessage::messageWithContent(QString("x")), std::nullopt,
                                      std::nullopt, ZVSendService::MessageSuccess(), ZVSendService::MessageError()));
    EXPECT_FALSE(service->sendMessage(1, "peer", nullptr, std::nullopt, std::nullopt, ZVSendService::MessageSuccess(),
                                      ZVSendService::MessageError()));
    EXPECT_EQ(core.count("SendMessage"), 0);
    EXPECT_TRUE(bridges.empty());

    // With a profile set, the message variant takes the sender id from the profile rather than
    // from the current user id.
    state->setCurrentUserInfo(std::make_shared<ZVUserInfo>(QString("me-profile"), QString("我"), std::nullopt));
    auto m = service->sendMessage(1, "peer", std::make_shared<ZVRealTimeLocationJoinMessage>(), std::nullopt,
                                  std::nullopt, ZVSendService::MessageSuccess(), ZVSendService::MessageError());
    ASSERT_TRUE(m);
    EXPECT_EQ(m->senderUserId, "me-profile") << "the profile, not the id reader";
    // Even a status content goes as kind 3 here, while the id variant above sent it as kind 1.
    EXPECT_EQ(core.lastCall("SendMessage")->args.at(2), "3") << "always transfer kind 3";
    EXPECT_EQ(core.listener<Zuvonet::PublishAckListener>("SendMessage"), bridges.at(0).get());
    EXPECT_EQ(wentOut.size(), 1u);
}

}  // namespace
