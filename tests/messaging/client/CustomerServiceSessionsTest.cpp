// Customer-service sessions on their own: what they send and deliver through the sender
// and the delivery they are given, on the executor they answer on, without a facade.
#include "messaging/client/content/ZVCustomerServiceMessages.h"
#include "messaging/client/content/ZVNotificationMessages.h"
#include "messaging/client/content/ZVTextMessage.h"
#include "messaging/client/facade/ZVCustomerServiceSessions.h"
#include "messaging/client/records/ZVMessage.h"
#include "platform/foundation/MainQueue.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace {

// Builds a sessions object on the main executor with a recording sender and delivery, so each test
// reads what went out in sent, what reached the app in delivered, and which blocks fired in
// events.
class CustomerServiceSessionsTest : public ::testing::Test {
protected:
    // One recorded send: its target, its content, and a one-argument failure hook a test can fire
    // to act as a failed send.
    struct Sent {
        QString target;
        std::shared_ptr<ZVMessageContent> content;
        std::function<void(int)> error;
    };
    std::vector<Sent> sent;
    std::vector<std::pair<std::shared_ptr<ZVMessage>, bool>> delivered;
    std::vector<QString> events;  // what the app's blocks heard, in order
    std::shared_ptr<ZVCustomerServiceSessions> sessions;

    // Records what the sessions send, as the send service would take it.
    struct Sender : ZVMessageSender {
        std::vector<Sent>& sent;
        explicit Sender(std::vector<Sent>& s) : sent(s) { }
        // Outgoing insertion is not used by these tests, so nothing is recorded and null is
        // returned.
        std::shared_ptr<ZVMessage> insertOutgoingMessage(int, const QString&, int, std::shared_ptr<ZVMessageContent>,
                                                         qint64) override
        {
            return nullptr;
        }
        // Wraps the two-argument SendError so a test fires it with a code alone, the second
        // argument being 0; with no error hook the stored function stays empty, which a test
        // checks before calling it.
        std::shared_ptr<ZVMessage> sendMessage(int, const QString& target, std::shared_ptr<ZVMessageContent> content,
                                               const std::optional<QString>&, const std::optional<QString>&,
                                               SendSuccess, SendError error) override
        {
            std::function<void(int)> failed;
            if (error)
                failed = [error](int code) { error(code, 0); };
            sent.push_back({target, std::move(content), std::move(failed)});
            return nullptr;
        }
        // Sends of saved messages are not used here, so nothing is recorded.
        std::shared_ptr<ZVMessage> sendSavedMessage(std::shared_ptr<ZVMessage>, const std::optional<QString>&,
                                                    const std::optional<QString>&, const std::optional<QString>&,
                                                    SendSuccess, SendError) override
        {
            return nullptr;
        }
    };
    // Records what the sessions hand to the app, as the receive bridge would take it.
    struct Delivery : ZVLocalMessageDelivery {
        std::vector<std::pair<std::shared_ptr<ZVMessage>, bool>>& delivered;
        explicit Delivery(std::vector<std::pair<std::shared_ptr<ZVMessage>, bool>>& d) : delivered(d) { }
        // Keeps each delivered message together with the save flag it came with, in arrival order.
        void DeliverLocalMessage(std::shared_ptr<ZVMessage> message, bool save) override
        {
            delivered.emplace_back(std::move(message), save);
        }
    };
    // The sender is shared with the sessions, while the delivery is handed over by address only.
    std::shared_ptr<Sender> sender = std::make_shared<Sender>(sent);
    Delivery delivery{delivered};

    // Replaces the sessions object; the stop test calls it once per row to change
    // suspendWhenLeave, dropping the previous one.
    void make(bool suspendWhenLeave = true)
    {
        sessions = std::make_shared<ZVCustomerServiceSessions>(pf::mainExecutor(), suspendWhenLeave, sender, &delivery);
    }
    void SetUp() override { make(); }
    // Draining in TearDown runs work still queued on the main executor while the recording vectors
    // of this fixture still exist.
    void TearDown() override { pf::drainMainQueue(); }

    void start(const QString& id = "kefu")
    {
        // Each block appends one line to events, so a test can compare the exact order of
        // callbacks with a vector of strings.
        ZVCustomerServiceSessions::Blocks blocks;
        blocks.success = [this](const ZVCustomerServiceConfig& c) {
            events.push_back("success " + c.companyName.value_or(QString()));
        };
        blocks.error = [this](int code, const QString& t) {
            events.push_back(QString("error %1 %2").arg(code).arg(t));
        };
        blocks.modeType = [this](int mode) { events.push_back(QString("mode %1").arg(mode)); };
        blocks.quit = [this](const QString& t) { events.push_back("quit " + t); };
        // Starting sends one hand-shake to id through the sender, as the first test checks.
        sessions->startCustomerService(id, std::make_shared<ZVCustomerServiceInfo>(), blocks);
    }
    // A signal from the service, as the receive chain hands it over (off the executor).
    bool signal(std::shared_ptr<ZVMessageContent> content, int type = 5, const QString& from = "kefu")
    {
        // The message is built as received from from, with the given conversation type and
        // content.
        auto message = std::make_shared<ZVMessage>(type, from, ZVMessage::Receive, 0, std::move(content));
        bool taken = false;
        // The receive hook runs on a separate, joined thread, and the main queue is then drained,
        // so any work the sessions posted to the executor has run before the result is returned.
        std::thread([&] { taken = sessions->onCustomerServiceMessageReceived(message); }).join();
        pf::drainMainQueue();
        return taken;
    }
    // A successful hand-shake answer with ids u1, s1 and p1, the given service type, and a robot
    // name and greeting that the later checks compare against.
    static std::shared_ptr<ZVCSHandShakeResponseMessage> answer(int type)
    {
        auto hand = std::make_shared<ZVCSHandShakeResponseMessage>();
        hand->code = 1;
        hand->uid = QString("u1");
        hand->cid = QString("s1");
        hand->pid = QString("p1");
        hand->companyName = QString("丰收农资");
        hand->type = type;
        hand->robotName = QString("小丰");
        hand->robotHelloWord = QString("您好，我是小丰");
        return hand;
    }
    // Counts recorded sends whose content has dynamic type T.
    template <class T> int sentOf() const
    {
        int n = 0;
        for (const auto& s : sent)
            n += dynamic_cast<T*>(s.content.get()) != nullptr;
        return n;
    }
};

TEST_F(CustomerServiceSessionsTest, SignallingIsTakenFromTheChainAndHandledOnTheExecutor)
{
    start();
    // Starting alone is expected to send exactly one hand-shake, addressed to the service id.
    ASSERT_EQ(sentOf<ZVCSHandShakeMessage>(), 1);
    EXPECT_EQ(sent[0].target, "kefu");

    struct Row {
        const char* name;
        std::function<std::shared_ptr<ZVMessageContent>()> content;
        int type;
        bool taken;
    };
    // Plain text, a hand-shake answer in conversation type 1 instead of the default, and the
    // evaluation pull are expected to be left for the app; an update, a terminate with code 1 and
    // a mode answer are expected to be taken.
    const Row rows[] = {
        {"a text is the app's", [] { return ZVTextMessage::messageWithContent(QString("x")); }, 5, false},
        {"an answer elsewhere is the app's", [] { return answer(1); }, 1, false},
        {"the pull for an evaluation reaches the app too", [] { return std::make_shared<ZVCSPullEvaluateMessage>(); },
         5, false},
        {"an update", [] { return std::make_shared<ZVCSUpdateMessage>(); }, 5, true},
        {"an end that only changes the mode",
         [] {
             auto end = std::make_shared<ZVCSTerminateMessage>();
             end->code = 1;
             return end;
         },
         5, true},
        {"a mode answer", [] { return std::make_shared<ZVCSChangeModeResponseMessage>(); }, 5, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(signal(row.content(), row.type), row.taken);
    }
    // A message with null content and a null message pointer are both expected to be declined.
    EXPECT_EQ(signal(nullptr), false) << "no content";
    EXPECT_FALSE(sessions->onCustomerServiceMessageReceived(nullptr)) << "no message";

    // The hand-shake answer, heard off the executor, changes the session there.
    events.clear();
    // The answer with type 3 is expected to fire success before mode, and to leave its cid on the
    // session.
    EXPECT_TRUE(signal(answer(3)));
    EXPECT_EQ(events, (std::vector<QString>{"success 丰收农资", "mode 3"}));
    auto session = sessions->customerServiceSession("kefu");
    ASSERT_TRUE(session);
    EXPECT_EQ(session->cid, "s1");
    // The robot's greeting is delivered once, as a stored text message sent under the robot's name
    // in the sessions' own conversation type.
    ASSERT_EQ(delivered.size(), 1u) << "the robot's greeting";
    EXPECT_TRUE(delivered[0].second) << "stored";
    const auto* greeting = dynamic_cast<ZVTextMessage*>(delivered[0].first->content.get());
    ASSERT_TRUE(greeting);
    EXPECT_EQ(greeting->content, "您好，我是小丰");
    EXPECT_EQ(greeting->senderUserInfo->name(), "小丰");
    EXPECT_EQ(delivered[0].first->conversationType, ZVCustomerServiceSessions::kConversationType);
}

TEST_F(CustomerServiceSessionsTest, AHandShakeThatCannotBeSentReportsAndQuitsWithoutASuspend)
{
    start();
    pf::drainMainQueue();
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_TRUE(sent[0].error);
    // Fires the send failure from another thread; the check after it shows nothing is reported
    // until the main queue is drained.
    std::thread([&] { sent[0].error(30002); }).join();
    EXPECT_TRUE(events.empty()) << "reported on the executor";
    pf::drainMainQueue();
    // After draining, the error block gets the code with a fixed text and the session is marked as
    // quit.
    EXPECT_EQ(events, (std::vector<QString>{"error 30002 连接客服失败!"}));
    EXPECT_TRUE(sessions->customerServiceSession("kefu")->isQuited);
    EXPECT_EQ(sentOf<ZVCSSuspendMessage>(), 0) << "no ids to suspend";
}

TEST_F(CustomerServiceSessionsTest, StopSuspendsOnlyAnAnsweredSessionAndOnlyWhenAsked)
{
    struct Row {
        bool suspendWhenLeave;
        bool answered;
        int suspends;
    };
    // Each row gives suspendWhenLeave, whether an answer arrived, and the suspends expected: only
    // when both are true does stopping send a suspend.
    for (const Row& row : {Row{true, true, 1}, Row{true, false, 0}, Row{false, true, 0}}) {
        SCOPED_TRACE(testing::Message() << row.suspendWhenLeave << row.answered);
        sent.clear();
        make(row.suspendWhenLeave);
        start();
        if (row.answered)
            signal(answer(2));
        sessions->stopCustomerService("kefu");
        EXPECT_EQ(sentOf<ZVCSSuspendMessage>(), row.suspends);
        EXPECT_TRUE(sessions->customerServiceSession("kefu")->isQuited);
        // After stopping, the session is still found but is marked quit and its mode block is
        // cleared.
        EXPECT_FALSE(sessions->customerServiceSession("kefu")->modeTypeBlock) << "the blocks are let go";
    }
    sent.clear();
    // Stopping an id that has no session is expected to send nothing.
    sessions->stopCustomerService("nobody");
    EXPECT_TRUE(sent.empty()) << "no session: nothing";
}

TEST_F(CustomerServiceSessionsTest, EvaluationsCarryTheGivenIdElseTheSessionsIds)
{
    start();
    signal(answer(2));
    sent.clear();
    // The two calls differ in the id and the third argument: the first, with no id and 5, is
    // expected as a human evaluation with source 5 and the cid and uid from the answer; the
    // second, with k7 and true, as a robot one with cid k7 and no uid.
    sessions->evaluateCustomerService("kefu", std::nullopt, 5, QString("很好"));
    sessions->evaluateCustomerService("kefu", QString("k7"), true, QString());
    ASSERT_EQ(sent.size(), 2u);
    const auto* human = dynamic_cast<ZVCSEvaluateMessage*>(sent[0].content.get());
    ASSERT_TRUE(human);
    EXPECT_EQ(human->type, 1);
    EXPECT_EQ(human->source, 5);
    EXPECT_EQ(human->cid, "s1");
    EXPECT_EQ(human->uid, "u1");
    const auto* robot = dynamic_cast<ZVCSEvaluateMessage*>(sent[1].content.get());
    ASSERT_TRUE(robot);
    EXPECT_EQ(robot->type, 0);
    EXPECT_TRUE(robot->isRobotResolved);
    EXPECT_EQ(robot->cid, "k7");
    EXPECT_FALSE(robot->uid) << "a given id stands alone";
}

TEST_F(CustomerServiceSessionsTest, ANoticeIsAReadIncomingInformationMessage)
{
    // A notice needs no started session: it is delivered at once as a received information
    // notification with receivedStatus 1, and with the save flag as passed.
    sessions->notifyCustomerService("kefu", QString("你已被拉黑"), false);
    ASSERT_EQ(delivered.size(), 1u);
    const auto& [message, save] = delivered[0];
    EXPECT_FALSE(save);
    EXPECT_EQ(message->messageDirection, ZVMessage::Receive);
    EXPECT_EQ(message->receivedStatus, 1);
    const auto* notice = dynamic_cast<ZVInformationNotificationMessage*>(message->content.get());
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->message, "你已被拉黑");
}

}  // namespace
