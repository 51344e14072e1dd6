// The kit's conversation list: order, row texts and badges, the empty view, reloads.

#include "chatkit/ChatViewsKitConversationList.h"
#include "chatkit/ChatViewsKitText.h"
#include "messaging/client/content/ZVNotificationMessages.h"
#include "messaging/client/records/ZVMessage.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Label.h"
#include "tests/chatkit/KitFixture.h"
#include "tests/support/ui/ListTestHelpers.h"

namespace {

using KitListTest = KitTest;

ChatViewsKitConversationCell* cellAt(ChatViewsKitConversationList& list, int row)
{
    return dynamic_cast<ChatViewsKitConversationCell*>(
        list.conversationListTableView()->cellForRowAtIndexPath(ui::IndexPath(0, row)));
}

TEST_F(KitListTest, PinnedFirstThenNewestWithBadges)
{
    conversation(1, "10000002", 3000, 0);
    conversation(1, "10000003", 5000, 7);
    conversation(3, "g1", 1000, 100, /*top*/ true);
    conversation(2, "d1", 4000, 1);
    auto list = show(std::make_shared<ChatViewsKitConversationList>(kit));
    list->setDisplayConversationTypes({1, 3, 2, 6});
    uitest::settle();
    QStringList order;
    for (const auto& m : list->conversationListDataSource())
        order << m->targetId;
    EXPECT_EQ(order, (QStringList{"g1", "10000003", "d1", "10000002"}));
    EXPECT_EQ(cellAt(*list, 0)->badgeView()->text(), "99+");
    EXPECT_EQ(cellAt(*list, 1)->badgeView()->text(), "7");
    EXPECT_TRUE(cellAt(*list, 3)->badgeView()->isHidden());
    EXPECT_EQ(cellAt(*list, 1)->digestLabel()->text(), "消息10000003");
    EXPECT_EQ(cellAt(*list, 1)->titleLabel()->text(), "10000003") << "the id until the source names it";
    EXPECT_EQ(cellAt(*list, 0)->titleLabel()->text(), "g1");
}

// A message kept on the server until now shows the time it was sent, as its conversation
// does, not the time it arrived; rows order by that time too.
TEST_F(KitListTest, ARowShowsWhenItsLastMessageWasSent)
{
    const QDateTime now = pf::Clock::shared().currentDateTime();
    const qint64 nowMs = now.toMSecsSinceEpoch();
    auto kept = conversation(1, "10000002", nowMs - 3 * 24 * 3600 * 1000LL);
    kept->receivedTime = nowMs - 60 * 1000;
    auto fresh = conversation(1, "10000003", nowMs - 3600 * 1000);
    fresh->receivedTime = nowMs - 3600 * 1000 + 500;
    auto list = show(std::make_shared<ChatViewsKitConversationList>(kit));
    list->setDisplayConversationTypes({1});
    uitest::settle();
    ASSERT_EQ(list->conversationListDataSource().size(), 2);
    EXPECT_EQ(list->conversationListDataSource().at(0)->targetId, "10000003");
    EXPECT_EQ(cellAt(*list, 1)->timeLabel()->text(), chatkit::timeText(kept->sentTime, now));
    EXPECT_NE(cellAt(*list, 1)->timeLabel()->text(), chatkit::timeText(kept->receivedTime, now));
}

// A discussion whose last message is one of its notices tells that notice in its row.
TEST_F(KitListTest, ADiscussionNoticeIsTheRowsDigest)
{
    auto d = conversation(2, "d1", 4000);
    d->objectName = ZVDiscussionNotificationMessage::getObjectName();
    d->lastestMessage = ZVDiscussionNotificationMessage::notificationWithType(3, QStringLiteral("10000001"),
                                                                              QStringLiteral("种植交流"));
    auto list = show(std::make_shared<ChatViewsKitConversationList>(kit));
    list->setDisplayConversationTypes({1, 3, 2, 6});
    uitest::settle();
    EXPECT_EQ(cellAt(*list, 0)->digestLabel()->text(), "10000001 修改讨论组名称为“种植交流”");
}

// A contact notice reads in its row as in the conversation, never as an empty line, and
// a new one shows in the list as soon as it arrives.
TEST_F(KitListTest, AContactNoticeIsTheRowsDigestTheMomentItArrives)
{
    auto list = show(std::make_shared<ChatViewsKitConversationList>(kit));
    list->setDisplayConversationTypes({1, 3, 2, 6});
    uitest::settle();
    ASSERT_TRUE(list->conversationListDataSource().isEmpty());

    auto c = conversation(1, "10000003", 4000);
    c->objectName = ZVContactNotificationMessage::getObjectName();
    c->lastestMessage = ZVContactNotificationMessage::notificationWithOperation(
        QStringLiteral("Request"), QStringLiteral("10000003"), QStringLiteral("10000001"),
        QStringLiteral("我是小王，想请教种菜"), std::nullopt);
    auto m = std::make_shared<ZVMessage>(1, QString("10000003"), ZVMessage::Receive, 9, c->lastestMessage);
    m->objectName = c->objectName;
    kit->onReceived(m, 0, {});
    ASSERT_TRUE(uitest::waitFor([&] { return list->conversationListDataSource().size() == 1; }));
    EXPECT_EQ(cellAt(*list, 0)->digestLabel()->text(), "10000003 请求添加你为好友：我是小王，想请教种菜");
}

TEST_F(KitListTest, TypesNotShownAreLeftOutAndTheEmptyViewShowsWithoutRows)
{
    conversation(4, "room", 1000, 2);
    auto list = show(std::make_shared<ChatViewsKitConversationList>(kit));
    auto* empty = new ui::Label();
    empty->setText("暂无聊天消息！");
    list->setEmptyConversationView(empty);
    EXPECT_TRUE(list->conversationListDataSource().isEmpty());
    EXPECT_TRUE(uitest::isShown(empty));

    conversation(1, "10000002", 2000);
    auto message = engine->store(1, "10000002", "新消息", true, 2000);
    pf::NotificationCenter::defaultCenter().postNotificationName(ChatViewsKit::kMessageNotification,
                                                                 QVariant::fromValue(message));
    uitest::settle();
    EXPECT_EQ(list->conversationListDataSource().size(), 1) << "a received message reloads the rows";
    EXPECT_FALSE(uitest::isShown(empty));
}

// A row whose cell is reused for another row shows that row, and taps name it.
struct TapList : ChatViewsKitConversationList {
    using ChatViewsKitConversationList::ChatViewsKitConversationList;
    QStringList taps;
    void onSelectedTableRow(int type, const Model& m, const ui::IndexPath&) override
    {
        taps << QStringLiteral("%1/%2").arg(type).arg(m->targetId);
    }
};

// A name or a discussion's title learned late changes no row's place: the rows on the
// screen take it, and the store is not read again for it (a list of thousands of
// conversations would be read and rebuilt for every name answered).
TEST_F(KitListTest, ALateNameOrTitleRefillsTheShownRowsWithoutReadingTheStoreAgain)
{
    conversation(2, "d1", 200000);
    for (int i = 0; i < 30; ++i)
        conversation(1, QString::number(20000000 + i), 100000 - i);
    auto list = show(std::make_shared<ChatViewsKitConversationList>(kit));
    list->setDisplayConversationTypes({1, 2});
    uitest::settle();
    ASSERT_EQ(list->conversationListDataSource().size(), 31);
    const auto shown = list->conversationListDataSource();
    conversation(1, "20009999", 300000);  // in the store since, not read yet
    const struct {
        const char* name;
        std::function<void()> learn;
        int row;
        QString title;
    } rows[] = {
        {"a person's name",
         [&] { kit->refreshUserInfoCache(std::make_shared<ZVUserInfo>("20000000", "老李", ""), "20000000"); }, 1,
         "老李"},
        {"a discussion's title", [&] { kit->discussionRenamed("d1", "秋收互助"); }, 0, "秋收互助"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        row.learn();
        uitest::settle();
        EXPECT_EQ(cellAt(*list, row.row)->titleLabel()->text(), row.title);
        EXPECT_EQ(list->conversationListDataSource().size(), shown.size()) << "the store is not read again";
        EXPECT_TRUE(list->conversationListDataSource() == shown) << "the rows as they were read";
    }
}

TEST_F(KitListTest, RowTapsNameTheirConversation)
{
    for (int i = 0; i < 30; ++i)
        conversation(1, QString::number(10000100 + i), 1000 + i);
    auto list = show(std::make_shared<TapList>(kit));
    ASSERT_TRUE(uitest::tapRow(list->conversationListTableView(), ui::IndexPath(0, 25)));
    EXPECT_EQ(list->taps, QStringList{"1/10000104"});
}

}  // namespace
