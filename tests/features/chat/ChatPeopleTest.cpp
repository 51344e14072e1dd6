// The chat tab's people over time: a friend learned anew (his list pulled, his home page)
// shows so in every row, also after the kit forgot him and asked the friend list again;
// a friend's row never takes a record older than its own, nor the placeholder.

#include "features/chat/GeRenZhuYeViewController.h"
#include "features/chat/HaoYouTableController.h"
#include "tests/features/chat/ChatFixture.h"
#include "tests/support/ui/ListTestHelpers.h"

namespace chattest {
namespace {

using ChatPeopleTest = ChatTest;

const QString kLi = QStringLiteral("10000002");

HuiHuaViewController* conversationsPage(LiaoTianViewController& chat) { return chat.conversationPage().get(); }

QJsonObject friendsReply(const QJsonArray& rows) { return QJsonObject{{"message", "ok"}, {"result", rows}}; }

// Sees `count` people the test has not met yet (the members of big discussions), so the
// kit forgets the least recently used.
void seeOthers(ChatViewsKit& kit, int count)
{
    for (int i = 0; i < count; ++i)
        kit.userInfo(QString::number(30000000 + i));
    uitest::settle();
}

// The friend row of `id` on the friends page: its name, its portrait, its letter group.
struct FriendRow {
    QString name, portrait, group;
};
FriendRow friendRowOf(HaoYouTableController& page, const QString& id)
{
    for (auto* c : page.tableView()->visibleCells())
        if (auto* cell = dynamic_cast<FriendCell*>(c); cell && cell->userInfoM() && cell->userInfoM()->ID == id) {
            QString group;
            for (const auto& g : page.groupArray())
                for (const auto& f : g->friendArray)
                    if (f->ID == id)
                        group = g->groupName;
            return {cell->nameLabel()->text(), cell->icon()->imageURL().toString(), group};
        }
    return {"<no row>", {}, {}};
}

// A friend changed his name and portrait, the friends page was pulled, then 600 other
// people were seen (two big discussions of people who are no friends): once the kit asks
// the friend list again, his conversation row and his friend row show him as pulled.
TEST_F(ChatPeopleTest, AFriendPulledAnewStaysNewOnceTheKitForgotHim)
{
    server.setReply("Zhuanti", "getfriendlistjk",
                    StubReply::json(friendsReply({friendRow(kLi, "玉米种植户老李", "http://x/old.png")})));
    conversation(1, kLi, 3000);
    auto chat = showChatTab();
    engine->connectSuccess("10000001");
    uitest::settle();
    auto list = conversationsPage(*chat)->chatList();
    ASSERT_TRUE(list);
    ASSERT_TRUE(uitest::waitFor([&] { return list->dataSoure().size() == 1; }));
    auto conversationRow = [&] {
        auto* cell = dynamic_cast<ChatViewsKitConversationCell*>(
            list->conversationListTableView()->cellForRowAtIndexPath(ui::IndexPath(0, 0)));
        return cell ? cell->titleLabel()->text() + "|" + cell->portraitView()->imageURL().toString() : "<no row>";
    };
    ASSERT_TRUE(uitest::waitFor([&] { return conversationRow() == "玉米种植户老李|http://x/old.png"; }))
        << conversationRow().toStdString();

    ASSERT_TRUE(uitest::tapButton("好友", chat->titleView()));
    auto friends = chat->friendsPage();
    ASSERT_TRUE(uitest::waitFor([&] { return friendRowOf(*friends, kLi).name == "玉米种植户老李"; }));
    server.setReply("Zhuanti", "getfriendlistjk",
                    StubReply::json(friendsReply({friendRow(kLi, "李师傅", "http://x/new.png")})));
    ASSERT_TRUE(uitest::pullToRefresh(friends->tableView()));
    ASSERT_TRUE(uitest::waitFor([&] { return friendRowOf(*friends, kLi).portrait == "http://x/new.png"; }));

    seeOthers(*kit, 600);
    ASSERT_TRUE(uitest::tapButton("会话", chat->titleView()));
    list->refreshConversationTableViewIfNeeded();
    uitest::settle();
    EXPECT_EQ(conversationRow(), "李师傅|http://x/new.png");
    EXPECT_EQ(kit->userInfo(kLi)->name(), "李师傅");
    EXPECT_EQ(kit->userInfo(kLi)->portraitUri(), "http://x/new.png");
    const FriendRow row = friendRowOf(*friends, kLi);
    EXPECT_EQ(row.name, "李师傅");
    EXPECT_EQ(row.portrait, "http://x/new.png");
}

// After his home page, a friend's row shows his new portrait under his new name, in the
// letter group it had; the next load of the list groups him by the name it brings.
TEST_F(ChatPeopleTest, AfterHisHomePageAFriendsRowTakesHisNameInItsGroup)
{
    server.setReply("Zhuanti", "getfriendlistjk",
                    StubReply::json(friendsReply({friendRow(kLi, "玉米种植户老李", "http://x/old.png"),
                                                  friendRow("10000003", "果园主小王", "http://x/wang.png")})));
    auto friends = std::make_shared<HaoYouTableController>(kit);
    auto nav = showInNavigation(friends);
    ASSERT_TRUE(uitest::waitFor([&] { return friends->dataSoure().size() == 2; }));
    ASSERT_EQ(friendRowOf(*friends, kLi).group, "Y");
    server.setReply("Profile", "homepagejk",
                    StubReply::json(QJsonObject{{"tainfo", QJsonObject{{"id", kLi},
                                                                       {"name", QStringLiteral("李师傅")},
                                                                       {"image", "http://x/new.png"},
                                                                       {"isfriend", true}}}}));
    auto home = std::make_shared<GeRenZhuYeViewController>(kit);
    home->setUid("10000001");
    home->setTaid(kLi);
    nav->pushViewController(home, false);
    ASSERT_TRUE(uitest::waitFor([&] { return kit->userInfo(kLi)->name() == "李师傅"; }));
    nav->popViewControllerAnimated(false);
    uitest::settle();
    FriendRow row = friendRowOf(*friends, kLi);
    EXPECT_EQ(row.name, "李师傅");
    EXPECT_EQ(row.portrait, "http://x/new.png");
    EXPECT_EQ(row.group, "Y") << "kept in its group until the list is next loaded";
    EXPECT_EQ(friendRowOf(*friends, "10000003").name, "果园主小王");

    server.setReply("Zhuanti", "getfriendlistjk",
                    StubReply::json(friendsReply({friendRow(kLi, "李师傅", "http://x/new.png"),
                                                  friendRow("10000003", "果园主小王", "http://x/wang.png")})));
    friends->loadFriendList();
    ASSERT_TRUE(uitest::waitFor([&] { return friendRowOf(*friends, kLi).group == "L"; }));
    EXPECT_EQ(friendRowOf(*friends, kLi).name, "李师傅");
}

// A friend's row keeps the portrait its list brought when the kit, having forgotten him,
// shows the placeholder or a record only the engine gave.
TEST_F(ChatPeopleTest, AFriendsRowKeepsItsPortraitOverThePlaceholderAndTheEnginesStandIn)
{
    const struct {
        const char* name;
        QString enginePortrait;
    } rows[] = {
        {"the engine knows no portrait: the placeholder", ""},
        {"the engine's own portrait", "http://x/engine.png"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        kit = ChatViewsKit::create(engine);
        engine->users.clear();
        server.setReply("Zhuanti", "getfriendlistjk",
                        StubReply::json(friendsReply({friendRow(kLi, "玉米种植户老李", "http://x/old.png")})));
        auto friends = std::make_shared<HaoYouTableController>(kit);
        auto nav = showInNavigation(friends);
        ASSERT_TRUE(uitest::waitFor([&] { return friendRowOf(*friends, kLi).portrait == "http://x/old.png"; }));
        seeOthers(*kit, 600);
        ASSERT_FALSE(kit->shownUserInfo(kLi));
        engine->users[kLi] = std::make_shared<ZVUserInfo>(kLi, "老李", r.enginePortrait);
        kit->userInfo(kLi);
        ASSERT_TRUE(uitest::waitFor([&] { return kit->userInfo(kLi)->name() == "老李"; }));
        uitest::settle();
        const FriendRow row = friendRowOf(*friends, kLi);
        EXPECT_EQ(row.portrait, "http://x/old.png");
        EXPECT_EQ(row.name, "玉米种植户老李");
    }
}

}  // namespace
}  // namespace chattest
