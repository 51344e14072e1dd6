// The facade's store operations over the real core and a real store file: argument
// checks, record conversion, history directions, mentions by type, drafts, clearing.
#include "messaging/client/config/ZVLocalConfiguration.h"
#include "messaging/client/content/ZVTextMessage.h"
#include "messaging/client/ext/ZuvoIMLibExtensionManager.h"
#include "messaging/client/facade/ZVIMClient.h"
#include "messaging/client/facade/ZVUserWrites.h"
#include "messaging/client/navi/ZVNaviDataManager.h"
#include "messaging/client/records/ZVMessage.h"
#include "messaging/core/client/ClientCore.h"
#include "messaging/core/net/Channel.h"
#include "messaging/core/store/MessageStore.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/messaging/client/FacadeSurroundings.h"
#include "tests/support/ScopedObserver.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class StoreFacadeTest : public ::testing::Test {
protected:
    FacadeSurroundings around;
    // Binds to the member declared just above it, so `around` must stay declared first or this
    // reference would name a folder not yet built.
    QTemporaryDir& dir = around.dir;
    std::shared_ptr<ZVIMClient> client;

    void SetUp() override
    {
        // The client gets a fake clock, so timestamps come only from values the cases pass in.
        client = ZVIMClient::create(around.environment(nullptr, std::make_shared<pf::FakeClock>()));
        client->initIMClientWithAppKey("store-key");
        // The kept file opened before the case writes (a write meanwhile is kept).
        client->userWrites()->waitForKeeping();
        client->setCurrentUserId(QString("me"));
        // The store is opened in the surroundings' temporary folder, with a trailing separator,
        // for the same user "me" set just above; a failure here stops the case before its body
        // runs.
        ASSERT_TRUE(Zuvonet::GetMessageStore().OpenMessageStore(dir.path().toStdString() + "/", "me"));
    }
    void TearDown() override
    {
        // Waiting on an empty task on the send queue lets any queued send or clear finish before
        // the channel and store are taken down beneath it.
        client->sendQueue().sync([] {});
        pf::drainMainQueue();
        Zuvonet::DestroyChannel(2);
        Zuvonet::ResetCurrentClient();
        Zuvonet::GetMessageStore().CloseMessageStore();
        client.reset();
        // A second drain runs the main-queue work posted while the client was being destroyed.
        pf::drainMainQueue();
    }
    // Stored messages of "peer" sent at 1000, 2000, ... ms.
    std::vector<qint64> seed(int n)
    {
        std::vector<qint64> ids;
        for (int i = 1; i <= n; ++i) {
            auto content = ZVTextMessage::messageWithContent(QString("第%1条").arg(i));
            // Odd numbers are incoming and even ones are outgoing and already sent, so seed(5)
            // stores 1, 3 and 5 as received and 2 and 4 as sent, at 1000 to 5000 ms; ids[k] is
            // message k+1.
            auto m = i % 2 ? client->insertIncomingMessage(1, "peer", "peer", 0, content, i * 1000)
                           : client->insertOutgoingMessage(1, "peer", ZVSentStatus::Sent, content, i * 1000);
            ids.push_back(m->messageId);
        }
        return ids;
    }
    static QStringList texts(const ZVIMClient::Messages& list)
    {
        QStringList out;
        // A failed query (an empty optional) reads as an empty list, so a comparison against it
        // fails cleanly instead of dereferencing nothing.
        for (const auto& m : list.value_or(QList<std::shared_ptr<ZVMessage>>()))
            out << static_cast<const ZVTextMessage*>(m->content.get())->content.value_or(QString());
        return out;
    }
};

TEST_F(StoreFacadeTest, ArgumentChecksGiveTheFailureResultWithoutTheStore)
{
    seed(1);
    QVariantList tooMany;
    // The loop runs kMaxTypes + 1 times, one entry more than the type table allows.
    for (int i = 0; i <= ZVIMClient::kMaxTypes; ++i)
        tooMany << 1;
    EXPECT_FALSE(client->getConversation(1, ""));
    EXPECT_FALSE(client->removeConversation(1, ""));
    EXPECT_FALSE(client->setConversationToTop(1, "", true));
    EXPECT_EQ(client->getUnreadCount(1, ""), 0);
    EXPECT_FALSE(client->getConversationList({}));
    EXPECT_FALSE(client->getConversationList({1, QString("2")}));
    EXPECT_FALSE(client->getConversationList(tooMany)) << "longer than the type table";
    EXPECT_EQ(client->getUnreadCount(tooMany), 0);
    EXPECT_FALSE(client->clearConversations(tooMany));
    EXPECT_FALSE(client->getHistoryMessages(1, "peer", -2, 10));
    EXPECT_FALSE(client->getHistoryMessages(1, "peer", -1, 0));
    EXPECT_FALSE(client->getLatestMessages(1, "", 5));
    EXPECT_FALSE(client->getUnreadMentionedMessages(1, "peer")) << "private conversations have no mentions";
    EXPECT_TRUE(client->clearMessagesUnreadStatus(4, "")) << "chat rooms: nothing to clear";
    EXPECT_FALSE(client->setMessageExtra(1, ""));
    EXPECT_FALSE(client->setMessageReceivedStatus(0, 1));
    EXPECT_FALSE(client->deleteMessages(QVariantList{}));
    EXPECT_FALSE(client->deleteMessages(QVariantList{QString("1")}));
    EXPECT_FALSE(client->getMessage(999999));
    int refused = 0;
    // The empty target is refused through the failure callback with its code; the success callback
    // must never run.
    client->deleteMessages(
        1, "", [] { ADD_FAILURE(); }, [&](int code) { refused = code; });
    EXPECT_EQ(refused, 33003);
}

TEST_F(StoreFacadeTest, HistoryDirectionsConversionAndDrafts)
{
    const auto ids = seed(5);
    // The latest messages come newest first: of 1 to 5, the two newest are 5 then 4.
    EXPECT_EQ(texts(client->getLatestMessages(1, "peer", 2)), (QStringList{"第5条", "第4条"}));
    // ids[3] is message 4; going back from it, two older messages come newest first, giving 3 then
    // 2.
    EXPECT_EQ(texts(client->getHistoryMessages(1, "peer", ids[3], 2)), (QStringList{"第3条", "第2条"}));
    // With `false` the direction reverses: after ids[1] (message 2) come 3 and 4, oldest first.
    EXPECT_EQ(texts(client->getHistoryMessages(1, "peer", QString(), ids[1], false, 2)),
              (QStringList{"第3条", "第4条"}));
    // Filtering by an object name that nothing seeded carries gives no messages.
    EXPECT_TRUE(texts(client->getHistoryMessages(1, "peer", "ZV:ImgMsg", -1, 5)).isEmpty());

    auto first = client->getMessage(ids[0]);
    ASSERT_TRUE(first);
    // ids[0] is message 1, odd, so it was stored as incoming from "peer".
    EXPECT_EQ(first->messageDirection, ZVMessage::Receive);
    EXPECT_EQ(first->senderUserId, "peer");
    EXPECT_EQ(first->objectName, "ZV:TxtMsg");
    auto second = client->getMessage(ids[1]);
    EXPECT_EQ(second->messageDirection, ZVMessage::Send);
    EXPECT_EQ(second->sentStatus, ZVSentStatus::Sent);
    EXPECT_TRUE(client->setMessageExtra(ids[1], "备注"));
    EXPECT_EQ(client->getMessage(ids[1])->extra, "备注");

    // Only the private conversation with "peer" exists, so asking for three types still gives one
    // entry.
    auto conversations = client->getConversationList({1, 2, 3});
    ASSERT_TRUE(conversations);
    ASSERT_EQ(conversations->size(), 1);
    EXPECT_EQ(conversations->at(0)->targetId, "peer");
    ASSERT_TRUE(conversations->at(0)->lastestMessage);
    EXPECT_EQ(client->getUnreadCount(1, "peer"), int(conversations->at(0)->unreadMessageCount));
    EXPECT_TRUE(client->clearMessagesUnreadStatus(1, "peer"));
    EXPECT_EQ(client->getUnreadCount(QVariantList{1}), 0);

    // Unlike the private case refused in the argument checks, a group conversation may be asked
    // for mentions; an unseen group gives an empty list, not a failure.
    auto mentions = client->getUnreadMentionedMessages(3, "group-1");
    ASSERT_TRUE(mentions);
    EXPECT_TRUE(mentions->isEmpty());

    EXPECT_TRUE(client->saveTextMessageDraft(1, "peer", QString("草稿")));
    EXPECT_EQ(client->getTextMessageDraft(1, "peer"), "草稿");
    EXPECT_TRUE(client->saveTextMessageDraft(1, "peer", std::nullopt));
    EXPECT_FALSE(client->getTextMessageDraft(1, "peer")) << "an empty draft reads as none";
}

TEST_F(StoreFacadeTest, ClearingWaitsForEarlierSendsAndAnnouncesItself)
{
    seed(3);
    QVariantMap announced;
    const farmlink::test::ScopedObserver observer(ZVIMClient::clearConversationMessagesNotification(),
                                                  [&](const pf::Notification& n) { announced = n.userInfo; });
    // The send's answer may come after this body has returned (the tear-down drains the
    // main queue): it counts into what outlives the body.
    auto sentAnswers = std::make_shared<int>(0);
    // The failure callback captures the shared counter by value, so a late answer after the body
    // has returned still has a live int to count into.
    client->sendMessage(1, "peer", ZVTextMessage::messageWithContent(QString("最后一条")), std::nullopt, std::nullopt,
                        ZVIMClient::SendSuccess(), [sentAnswers](int, qint64) { ++*sentAnswers; });
    bool cleared = false;
    int countAtClear = -1;
    // The success callback captures locals by reference; the check below relies on it having run
    // before the sync returns.
    client->deleteMessages(1, "peer",
                           [&] {
                               cleared = true;
                               countAtClear = client->getMessageCount(1, "peer");
                           },
                           {});
    // The clear was queued behind the send; waiting on an empty task lets both finish before the
    // results are checked.
    client->sendQueue().sync([] {});
    EXPECT_TRUE(cleared);
    EXPECT_EQ(countAtClear, 0) << "the send stored before it is cleared too";
    EXPECT_EQ(announced.value("targetId").toString(), "peer");
    EXPECT_EQ(announced.value("conversationType").toInt(), 1);
}

}  // namespace
