// The chat tab: connecting and embedding the list, the strip, the badge, the user-info
// source, pin and delete, the contact notice, portraits, the friend-list request.

#include "chatkit/ChatViewsKitConversationSettings.h"
#include "common/Paging.h"
#include "features/chat/AddFriendViewController.h"
#include "features/chat/GeRenZhuYeViewController.h"
#include "features/chat/HaoYouTableController.h"
#include "features/chat/VLConversationViewController.h"
#include "features/companies/QiYeZhuYeViewController.h"
#include "messaging/client/content/ZVNotificationMessages.h"
#include "messaging/client/facade/ZVIMClient.h"
#include "messaging/client/records/ZVRecords.h"
#include "platform/net/HTTPSessionManager.h"
#include "platform/ui/Alert.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Snapshot.h"
#include "tests/features/chat/ChatFixture.h"
#include "tests/support/OwnFiles.h"
#include "tests/support/ui/ListTestHelpers.h"

#include <QDir>
#include <QImage>
#include <QPixmap>

namespace chattest {
namespace {

using ChatTabTest = ChatTest;

// A raw pointer into the shared page; it stays valid only while the chat controller holds that
// page.
HuiHuaViewController* page(LiaoTianViewController& chat) { return chat.conversationPage().get(); }

// The titles of the conversations the list shows, top first.
QStringList titlesListed(ChatListViewController& list)
{
    // Only visible cells are read, so the titles are the rows on screen; cells of any other kind
    // are skipped.
    QStringList titles;
    for (auto* c : list.conversationListTableView()->visibleCells())
        if (auto* cell = dynamic_cast<ChatViewsKitConversationCell*>(c))
            titles << cell->titleLabel()->text();
    return titles;
}

TEST_F(ChatTabTest, TheListShowsOnceConnectedWhenEverThatIs)
{
    enum Outcome { Success, Error, Rejected, Already, Later };
    // Each outcome is paired with whether a list should show: success, "already connected" and an
    // error followed later by Connected do; a plain error and a rejection do not.
    const std::pair<Outcome, bool> rows[] = {
        {Success, true}, {Error, false}, {Rejected, false}, {Already, true}, {Later, true}};
    for (const auto& [outcome, listed] : rows) {
        // Each row shows a fresh tab, so each outcome starts from a page that is not yet
        // connected.
        auto chat = showChatTab();
        // connectSuccess is set only once the page has asked the engine to connect.
        ASSERT_TRUE(engine->connectSuccess) << "the page connects when it loads";
        EXPECT_FALSE(page(*chat)->chatList()) << "no list before the engine answers";
        if (outcome == Success)
            engine->connectSuccess("10000001");
        if (outcome == Error)
            engine->connectError(30008);
        if (outcome == Rejected)
            engine->connectRejected();
        if (outcome == Already)
            engine->connectError(HuiHuaViewController::kAlreadyConnected);
        // A failed connect followed by the status changing to Connected must still bring the list.
        if (outcome == Later) {
            engine->connectError(30008);
            kit->onConnectionStatusChanged(ZVConnectionStatus::Connected);
        }
        uitest::settle();
        EXPECT_EQ(bool(page(*chat)->chatList()), listed) << outcome;
        if (auto list = page(*chat)->chatList()) {
            // The list fills the space below y 163 and above the bottom 49 points: 667 − 163 − 49
            // = 455 points high.
            EXPECT_EQ(list->view()->frame(), ui::Rect(0, 163, 375, 667 - 163 - 49));
            // With no conversations, the list shows its empty notice.
            EXPECT_TRUE(uitest::findLabel(list->view(), "暂无聊天消息！"));
        }
        // Cleared so that the next row's assertion proves the new page asked to connect again.
        engine->connectSuccess = nullptr;
        // Showing a blank controller drops the previous tab before the next row.
        show(std::make_shared<ui::ViewController>());
    }
}

// Started while the network answers nothing (the main API and the engine's connect both
// hold): the engine has the store of the user signing in open already, so the list shows with
// the page, with the names the engine stored, before any answer.
TEST_F(ChatTabTest, TheStoredListShowsWithThePageWhileTheConnectIsUnanswered)
{
    // Replies are held, so neither the friend list nor anything else from the main API arrives
    // during the check.
    server.holdReplies();
    // The store is open already, so the page can list from it without waiting for the connect.
    engine->storeOpen = true;
    engine->users["10000002"] = std::make_shared<ZVUserInfo>("10000002", "玉米种植户老李", "");
    conversation(1, "10000002", 1000, 2);
    auto chat = showChatTab();
    ASSERT_TRUE(engine->connectSuccess) << "the page connects when it loads";
    auto list = page(*chat)->chatList();
    ASSERT_TRUE(list) << "listed before any answer";
    uitest::settle();
    EXPECT_EQ(titlesListed(*list), QStringList{"玉米种植户老李"});
    // The badge shows the stored conversation's 2 unread before any answer.
    EXPECT_EQ(badge(), "2");
    // Released so the held requests finish before TearDown stops the server.
    server.releaseReplies();
}

// The store opens off the window's thread as the connect begins: a page shown before it has
// opened lists it once the engine says it has, the connect still unanswered.
TEST_F(ChatTabTest, TheStoredListShowsOnceTheStoreOpensWhileTheConnectIsUnanswered)
{
    server.holdReplies();
    engine->users["10000002"] = std::make_shared<ZVUserInfo>("10000002", "玉米种植户老李", "");
    conversation(1, "10000002", 1000, 2);
    auto chat = showChatTab();
    ASSERT_TRUE(engine->connectSuccess) << "the page connects when it loads";
    uitest::settle();
    // With the store closed and the connect unanswered, there is nothing yet to build a list from.
    EXPECT_FALSE(page(*chat)->chatList()) << "nothing to list before the store opens";
    engine->storeOpen = true;
    // The engine's "store opened" notice is posted by hand, with no object or user info, as the
    // engine would post it.
    pf::NotificationCenter::defaultCenter().postNotificationName(ZVIMClient::storeOpenedNotification(), {}, {});
    ASSERT_TRUE(uitest::waitFor([&] { return bool(page(*chat)->chatList()); })) << "listed once it opened";
    uitest::settle();
    EXPECT_EQ(titlesListed(*page(*chat)->chatList()), QStringList{"玉米种植户老李"});
    EXPECT_EQ(badge(), "2");
    server.releaseReplies();
}

TEST_F(ChatTabTest, StripTapsAndSwipesSelectTheirPage)
{
    auto chat = showChatTab();
    EXPECT_EQ(uitest::textOf(chat->selectedBtn()), "会话");
    ASSERT_TRUE(uitest::tapButton("好友", chat->titleView()));
    EXPECT_EQ(uitest::textOf(chat->selectedBtn()), "好友");
    EXPECT_DOUBLE_EQ(chat->indicatorView()->centerX(), chat->selectedBtn()->centerX());
    // Two strip buttons on a 375-point-wide screen, so the indicator is 187.5 wide.
    EXPECT_DOUBLE_EQ(chat->indicatorView()->width(), 375 / 2.0);
    // A swipe back to the first page, ending where a finger leaves it.
    chat->scrollView()->setContentOffset(ui::Point(0, 0));
    chat->tabs()->scrollViewDidEndDecelerating(chat->scrollView());
    uitest::settle();
    EXPECT_EQ(uitest::textOf(chat->selectedBtn()), "会话");
    EXPECT_EQ(chat->tabs()->selectedIndex(), 0);
}

// The friends page's pull hint lies under the translucent 会话/好友 strip: nobody pulling,
// nothing of it shows through the strip; pulled, it shows.
TEST_F(ChatTabTest, TheFriendsPullHintShowsThroughTheStripOnlyWhenPulled)
{
    auto chat = showChatTab();
    ASSERT_TRUE(uitest::tapButton("好友", chat->titleView()));
    uitest::settle();
    ui::TableView* friends = chat->friendsPage()->tableView();
    ASSERT_TRUE(uitest::waitFor([&] { return !chat->friendsPage()->dataSoure().empty(); }));
    uitest::settle();
    ui::View* hint = friends->refreshHeader();
    ASSERT_TRUE(hint);
    ui::View* strip = chat->titleView();
    // Converting to a null view gives window coordinates, which is what the grab below is cropped
    // in.
    const ui::Rect stripRect = strip->convertRect(strip->bounds(), nullptr);
    ASSERT_TRUE(hint->convertRect(hint->bounds(), nullptr).intersects(stripRect)) << "the hint lies under the strip";
    // Grabs the whole window and crops it to the strip's rectangle.
    auto stripPixels = [&] {
        return static_cast<QWidget*>(window())->grab().toImage().copy(
            QRect(int(stripRect.x), int(stripRect.y), int(stripRect.width), int(stripRect.height)));
    };
    // If the strip's pixels are the same with the hint shown and hidden, nothing of the hint shows
    // through the strip.
    const QImage shown = stripPixels();
    hint->setHidden(true);
    const QImage without = stripPixels();
    hint->setHidden(false);
    EXPECT_TRUE(shown == without) << "the strip shows nothing of the hint at rest";

    // Dragging the table by 40 points pulls the hint into view, so its alpha is 1.
    friends->beginDrag();
    friends->dragBy(0, -40);
    EXPECT_EQ(hint->alpha(), 1) << "pulled, the hint shows";
    friends->endDrag();
}

TEST_F(ChatTabTest, TheBadgeCountsTheTypesTheListShows)
{
    // Each row gives (conversation type, unread) pairs and the badge expected: type 6 counts but
    // type 4 does not, types 3 and 2 both count, and no unread gives an empty badge.
    const std::vector<std::tuple<const char*, std::vector<std::pair<int, int>>, QString>> rows = {
        {"none", {}, ""},
        {"seven private", {{1, 7}}, "7"},
        {"system counts, chat room does not", {{6, 2}, {4, 5}}, "2"},
        {"group and discussion", {{3, 1}, {2, 1}}, "2"},
    };
    for (const auto& [name, unread, expected] : rows) {
        // The engine's list is emptied so each row counts only its own conversations.
        engine->list.clear();
        int t = 0;
        for (const auto& [type, count] : unread)
            conversation(type, QString::number(10000100 + ++t), 1000, count);
        auto chat = showChatTab();
        engine->connectSuccess("10000001");
        uitest::settle();
        // Checked once when the list first shows, then again after an explicit refresh, and both
        // must give the same value.
        EXPECT_EQ(badge(), expected) << name << ": as soon as the list shows";
        page(*chat)->chatList()->refreshBadgeValue();
        uitest::settle();
        EXPECT_EQ(badge(), expected) << name;
    }
}

TEST_F(ChatTabTest, TheSourceNamesSelfAndFriendsAndNobodyElse)
{
    // The friend list is held until the first question is asked: a loopback reply that came
    // back within the settle would otherwise answer it.
    server.holdReplies();
    auto chat = showChatTab();
    engine->connectSuccess("10000001");
    uitest::settle();
    auto list = page(*chat)->chatList();
    // got stays "(none)" unless the callback runs before getUserInfoWithUserId returns; so
    // "(none)" means no answer was given right away.
    auto ask = [&](const QString& id) {
        QString got = "(none)";
        list->getUserInfoWithUserId(id, [&](std::shared_ptr<ZVUserInfo> u) {
            // Absent name or portrait read as empty strings, so an answer with neither is "|".
            got = u->storedName().value_or("") + "|" + u->portraitUri().value_or("");
        });
        return got;
    };
    // While the friend list is held, even a friend gets no answer.
    EXPECT_EQ(ask("10000002"), "(none)") << "before the friend list came";
    server.releaseReplies();
    ASSERT_TRUE(uitest::waitFor([&] { return list->dataSoure().size() == 1; }));
    const std::pair<const char*, const char*> rows[] = {
        {"", "|"}, {"10000001", "演示农户|"}, {"10000002", "玉米种植户老李|"}, {"10000003", "(none)"}};
    for (const auto& [id, answer] : rows)
        EXPECT_EQ(ask(id), answer) << id;
    // The token goes encoded into the query.
    const auto requests = server.requestsFor("Zhuanti", "getfriendlistjk");
    // Exactly one friend-list request is expected across the whole test.
    ASSERT_EQ(requests.size(), 1u);
    // The server decodes the value back to the raw token, and the raw query shows it encoded as
    // %20, %26 and %3D.
    EXPECT_EQ(requests[0].queryValue("token"), "api token&x=1");
    EXPECT_TRUE(requests[0].rawQuery.contains("token=api%20token%26x%3D1")) << requests[0].rawQuery.toStdString();
}

// A discussion's member picker offers the friends as the app loaded them, one never
// written to included.
TEST_F(ChatTabTest, TheMemberPickerOffersTheFriendList)
{
    conversation(1, "10000009", 1000);  // a private chat with someone who is no friend
    auto chat = showChatTab();
    engine->connectSuccess("10000001");
    uitest::settle();
    auto list = page(*chat)->chatList();
    ASSERT_TRUE(uitest::waitFor([&] { return list->dataSoure().size() == 1; }));
    // The tab at index 3 is the navigation controller that wraps the chat controller, so pushes
    // land on the chat tab's stack.
    auto* nav = dynamic_cast<ui::NavigationController*>(tabs->viewControllers()[3].get());
    nav->pushViewController(std::make_shared<ChatViewsKitConversationSettings>(kit, 1, "10000009"), false);
    uitest::settle();
    ASSERT_TRUE(uitest::tapButton("发起讨论组"));
    auto* picker = dynamic_cast<ChatViewsKitMemberPicker*>(uitest::topController(nav));
    ASSERT_TRUE(picker);
    // The private chat's peer comes first, then the friend list's one friend.
    EXPECT_EQ(picker->candidates(), (QStringList{"10000009", "10000002"})) << "the peer (in already) and the friend";
    ASSERT_EQ(picker->rows().size(), 2);
    EXPECT_EQ(picker->rows().at(1).name->text(), "玉米种植户老李");
}

// The settings of a private chat (发起讨论组) or of a discussion (添加成员), pushed on the
// chat tab's stack, and the member picker its button opens.
struct PickerWay {
    int type;
    const char* target;
    const char* button;
    QStringList offered;  // before the friends come: the private chat's peer, in already
};
// The private chat already has its peer in it, so the peer is offered before any friends; a
// discussion offers nobody until the friends come.
const PickerWay kPickerWays[] = {{1, "10000009", "发起讨论组", {"10000009"}}, {2, "diz-1", "添加成员", {}}};

ChatViewsKitMemberPicker* openPicker(ui::NavigationController* nav, const std::shared_ptr<ChatViewsKit>& kit,
                                     const PickerWay& way)
{
    // Back to the root first, so each opening starts from the chat list with no earlier settings
    // or picker on the stack.
    nav->popToRootViewControllerAnimated(false);
    nav->pushViewController(std::make_shared<ChatViewsKitConversationSettings>(kit, way.type, way.target), false);
    uitest::settle();
    // Without the button, no picker is opened and null is returned.
    if (!uitest::tapButton(way.button))
        return nullptr;
    return dynamic_cast<ChatViewsKitMemberPicker*>(uitest::topController(nav));
}

// The friend list could not be had when the chat tab loaded (the server answered 500):
// the picker asks for it itself, says "获取失败" when that fails too, and, pulled once the
// server answers again, offers the friends; the conversation list keeps them.
TEST_F(ChatTabTest, AMemberPickerWithoutFriendsAsksForThemAndSaysWhenThatFails)
{
    conversation(1, "10000009", 1000);  // a private chat with someone who is no friend
    // A discussion of self and the stranger, so the "添加成员" way has a discussion to add members to.
    engine->discussions["diz-1"] =
        std::make_shared<ZVDiscussion>("diz-1", "周末看地", "10000001", 2, QStringList{"10000001", "10000009"}, 0, 0);
    // A 500 reply with an HTML body, so the friend-list request fails.
    const StubReply failing = StubReply::raw("oops", "text/html", 500);
    const StubReply friends = StubReply::json(
        QJsonObject{{"message", "ok"}, {"result", QJsonArray{friendRow("10000002", "玉米种植户老李")}}});
    for (const PickerWay& way : kPickerWays) {
        SCOPED_TRACE(way.button);
        server.setReply("Zhuanti", "getfriendlistjk", failing);
        // The chat tab's own ask is answered first: its failure, told late, would be the
        // last word in place of the picker's.
        server.clearLog();
        auto chat = showChatTab();
        engine->connectSuccess("10000001");
        // Waits for the tab's own request and for its reply to be handled before the picker opens.
        ASSERT_TRUE(uitest::waitFor([&] { return server.requestCount() >= 1; }));
        ASSERT_TRUE(uitest::waitForRepliesHandled());
        auto list = page(*chat)->chatList();
        ASSERT_TRUE(list);
        // The failure left the conversation list with no friends.
        ASSERT_TRUE(list->dataSoure().isEmpty());
        // The log is cleared so that the request counts below count only the picker's requests.
        server.clearLog();
        // The HUD is reset so that the text checked later can only come from the picker.
        ui::ProgressHUD::reset();
        auto* nav = dynamic_cast<ui::NavigationController*>(tabs->viewControllers()[3].get());
        auto* picker = openPicker(nav, kit, way);
        ASSERT_TRUE(picker);
        ASSERT_TRUE(uitest::waitFor([&] { return server.requestCount() >= 1; })) << "the picker asks for the friends";
        ASSERT_TRUE(uitest::waitForRepliesHandled());
        EXPECT_EQ(ui::ProgressHUD::lastText(), "获取失败");
        EXPECT_EQ(ui::ProgressHUD::lastKind(), ui::HUDKind::Error);
        EXPECT_TRUE(uitest::findLabel(picker->view(), "获取失败")) << "the picker says why it offers nobody";
        // The snapshot file name carries the conversation type, so each way writes its own file.
        EXPECT_TRUE(ui::snapshot(
            window(), farmlink::test::ownFilePath(QStringLiteral("chat_picker_failed_%1.png").arg(way.type))));
        EXPECT_EQ(picker->candidates(), way.offered);

        server.setReply("Zhuanti", "getfriendlistjk", friends);
        // Pulling the picker makes the second request since the log was cleared, now answered with
        // the friend.
        ASSERT_TRUE(uitest::pullToRefresh(picker->tableView()));
        ASSERT_TRUE(uitest::waitFor([&] { return server.requestCount() >= 2; }));
        ASSERT_TRUE(uitest::waitForRepliesHandled());
        EXPECT_EQ(picker->candidates(), way.offered + QStringList{"10000002"});
        EXPECT_FALSE(uitest::findLabel(picker->view(), "获取失败"));
        // One row more than the ways offered before the friends came, with the friend last.
        ASSERT_EQ(picker->rows().size(), way.offered.size() + 1);
        const auto row = picker->rows().last();
        EXPECT_EQ(row.name->text(), "玉米种植户老李");
        ASSERT_TRUE(uitest::tap(row.cell));
        EXPECT_EQ(picker->chosen(), QStringList{"10000002"});
        // The friends the picker fetched also reach the conversation list.
        EXPECT_EQ(list->dataSoure().size(), 1) << "the list keeps the friends that came";
        // Pops the picker and settings and shows a blank controller so the next way starts from a
        // fresh tab.
        nav->popToRootViewControllerAnimated(false);
        show(std::make_shared<ui::ViewController>());
    }
}

// A picker opened while the chat tab's friend list is still on its way asks for it too,
// and offers the friends once they come.
TEST_F(ChatTabTest, AMemberPickerOpenedBeforeTheFriendListCameOffersItOnceItComes)
{
    conversation(1, "10000009", 1000);
    // Held so that the tab's friend-list request is still open when the picker opens.
    server.holdReplies();
    auto chat = showChatTab();
    engine->connectSuccess("10000001");
    // The first request is the tab's; the second one awaited below is the picker's.
    ASSERT_TRUE(uitest::waitFor([&] { return server.requestCount() >= 1; }));
    auto* nav = dynamic_cast<ui::NavigationController*>(tabs->viewControllers()[3].get());
    auto* picker = openPicker(nav, kit, kPickerWays[0]);
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->candidates(), QStringList{"10000009"});
    ASSERT_TRUE(uitest::waitFor([&] { return server.requestCount() >= 2; })) << "the picker asks for the friends";
    server.releaseReplies();
    // After the release both replies are handled, and the picker offers the peer and the friend.
    ASSERT_TRUE(uitest::waitForRepliesHandled());
    EXPECT_EQ(picker->candidates(), (QStringList{"10000009", "10000002"}));
    EXPECT_FALSE(uitest::findLabel(picker->view(), "没有可以选择的联系人"));
}

// More friends than a reply keeps: the picker that offers them says only the first
// 10,000 are there, in the app's words for a cut list; the conversation list, which
// shows none of them, says nothing.
TEST_F(ChatTabTest, AMemberPickerOfACutFriendListSaysSo)
{
    QJsonArray many;
    // 10,005 friends, five more than the list keeps.
    for (int i = 0; i < 10005; ++i)
        many.append(friendRow(QString::number(20000000 + i), QStringLiteral("农户%1").arg(i)));
    server.setReply("Zhuanti", "getfriendlistjk", StubReply::json(QJsonObject{{"message", "ok"}, {"result", many}}));
    conversation(1, "10000009", 1000);
    ui::ProgressHUD::reset();
    auto chat = showChatTab();
    engine->connectSuccess("10000001");
    uitest::settle();
    auto list = page(*chat)->chatList();
    ASSERT_TRUE(list);
    // The conversation list keeps only the first 10,000.
    ASSERT_TRUE(uitest::waitFor([&] { return list->dataSoure().size() == 10000; }));
    uitest::settle();
    // The cut notice must not show while the conversations are on screen.
    EXPECT_NE(ui::ProgressHUD::lastText(), cutNoticeText()) << "not over the conversations";
    auto* nav = dynamic_cast<ui::NavigationController*>(tabs->viewControllers()[3].get());
    // Requests made so far, so that a new one from the picker would be noticed.
    const int asked = int(server.requestsFor("Zhuanti", "getfriendlistjk").size());
    auto* picker = openPicker(nav, kit, kPickerWays[0]);
    ASSERT_TRUE(picker);
    uitest::settle();
    // 10,001 = the private chat's peer plus the 10,000 friends kept.
    EXPECT_EQ(picker->candidates().size(), 10001);
    EXPECT_EQ(ui::ProgressHUD::lastText(), cutNoticeText());
    EXPECT_EQ(ui::ProgressHUD::lastText(), QStringLiteral("只显示前10000条！"));
    // The picker uses the list the tab already has and does not ask again.
    EXPECT_EQ(int(server.requestsFor("Zhuanti", "getfriendlistjk").size()), asked) << "nothing asked again";
}

// A failed request says so and keeps the friends; a reply without friends empties them.
TEST_F(ChatTabTest, FriendListFailuresKeepOrEmptyTheList)
{
    struct Row {
        const char* name;
        StubReply reply;
        int friends;
        const char* hud;
        bool serverDown;
    };
    const Row rows[] = {
        {"server error keeps", StubReply::raw("oops", "text/html", 500), 1, "获取失败！", false},
        {"bad JSON keeps", StubReply::raw("{not json", "text/html"), 1, "获取失败！", false},
        {"dropped keeps", StubReply::dropped(), 1, "获取失败！", false},
        {"no result empties", StubReply::json(QJsonObject{{"message", "ok"}}), 0, "", false},
        {"nothing keeps", StubReply::json(QJsonObject{}), 1, "获取失败！", false},
        {"wrong types are skipped", StubReply::json(QJsonObject{{"result", QJsonArray{1, "x", QJsonArray{}}}}), 0, "",
         false},
        {"result not a list empties", StubReply::json(QJsonObject{{"result", "none"}}), 0, "", false},
        {"server down keeps", StubReply::json(QJsonObject{{"result", QJsonArray{}}}), 1, "获取失败！", true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        auto chat = showChatTab();
        engine->connectSuccess("10000001");
        uitest::settle();
        auto list = page(*chat)->chatList();
        ASSERT_TRUE(list);
        // Each row starts from the one friend that SetUp's stub, or the previous row's stub,
        // gives.
        ASSERT_TRUE(uitest::waitFor([&] { return list->dataSoure().size() == 1; }));
        server.setReply("Zhuanti", "getfriendlistjk", r.reply);
        if (r.serverDown) {
            // Idle connections are closed too, so the request cannot go over a connection that is
            // still open and has to fail.
            server.stop();
            pf::HTTPSessionManager::closeIdleConnections();
        }
        uitest::settle();
        ui::ProgressHUD::reset();
        const int before = int(server.requestsFor("Zhuanti", "getfriendlistjk").size());
        list->getFriendsInfo();
        // With the server down, no request reaches its log, so there is nothing to wait for.
        if (!r.serverDown) {
            ASSERT_TRUE(
                uitest::waitFor([&] { return int(server.requestsFor("Zhuanti", "getfriendlistjk").size()) > before; }));
        }
        if (*r.hud) {
            // Failures are awaited through the HUD, with a longer wait for the stopped server.
            ASSERT_TRUE(uitest::waitFor([&] { return !ui::ProgressHUD::lastText().isEmpty(); }, 5000));
            EXPECT_EQ(ui::ProgressHUD::lastKind(), ui::HUDKind::Error);
        } else {
            // Without a HUD, the expected friend count itself is what is awaited.
            ASSERT_TRUE(uitest::waitFor([&] { return int(list->dataSoure().size()) == r.friends; }));
        }
        EXPECT_EQ(ui::ProgressHUD::lastText(), r.hud);
        EXPECT_EQ(list->dataSoure().size(), r.friends);
        // Puts back a one-friend reply so the next row again starts with one friend.
        server.setReply("Zhuanti", "getfriendlistjk",
                        StubReply::json(QJsonObject{{"result", QJsonArray{friendRow("10000002", "老李")}}}));
    }
}

TEST_F(ChatTabTest, PinAndDeleteActOnThePressedConversationFoundAgain)
{
    conversation(1, "10000002", 3000);
    conversation(3, "g1", 2000);
    conversation(1, "10000003", 1000);
    auto chat = showChatTab();
    engine->connectSuccess("10000001");
    uitest::settle();
    auto list = page(*chat)->chatList();
    auto* table = list->conversationListTableView();
    // The second row, g1, which sits between the sent times 3000 and 1000.
    auto* cell = dynamic_cast<ChatViewsKitConversationCell*>(table->cellForRowAtIndexPath(ui::IndexPath(0, 1)));
    ASSERT_TRUE(cell);
    VLLongPressGestureRecognizer* press = nullptr;
    // The first long-press recognizer on the cell is kept and any later ones are ignored.
    for (auto* g : ui::gestureRecognizers(cell))
        press = press ? press : dynamic_cast<VLLongPressGestureRecognizer*>(g);
    ASSERT_TRUE(press);
    EXPECT_EQ(press->targetId, "g1");
    EXPECT_EQ(press->conversationType, 3);

    // Pin the group row: its own type, moved to the top.
    list->alertClicked(3, "g1", 1);
    EXPECT_EQ(engine->logged("top"), QStringList{"top 3/g1"});
    EXPECT_EQ(list->conversationListDataSource().first()->targetId, "g1");
    // After a reload that moved rows, delete still names the pressed conversation.
    engine->list.removeFirst();
    list->refreshConversationTableViewIfNeeded();
    list->alertClicked(1, "10000003", 2);
    EXPECT_EQ(engine->logged("remove"), QStringList{"remove 1/10000003"});
    for (const auto& m : list->conversationListDataSource())
        EXPECT_NE(m->targetId, "10000003");
    // Gone in between: nothing.
    list->alertClicked(1, "10000009", 2);
    EXPECT_EQ(engine->logged("remove").size(), 1);
}

TEST_F(ChatTabTest, AReusedCellNamesTheRowItShowsNow)
{
    for (int i = 0; i < 30; ++i)
        conversation(1, QString::number(10000100 + i), 100000 - i);
    auto chat = showChatTab();
    engine->connectSuccess("10000001");
    uitest::settle();
    auto* table = page(*chat)->chatList()->conversationListTableView();
    // Scrolling 1200 points makes the table reuse cells, so each recognizer must have been moved
    // to its cell's new row.
    uitest::scrollBy(table, 1200);
    uitest::settle();
    for (auto* c : table->visibleCells()) {
        auto* cell = dynamic_cast<ChatViewsKitConversationCell*>(c);
        VLLongPressGestureRecognizer* press = nullptr;
        for (auto* g : ui::gestureRecognizers(cell))
            press = press ? press : dynamic_cast<VLLongPressGestureRecognizer*>(g);
        ASSERT_TRUE(press);
        EXPECT_EQ(press->targetId, cell->model()->targetId);
    }
}

TEST_F(ChatTabTest, AContactNoticeInAPrivateChatReloadsBothFriendLists)
{
    auto chat = showChatTab();
    engine->connectSuccess("10000001");
    uitest::settle();
    // Waits for the tab's first friend-list request, so a later request is known to be the reload.
    ASSERT_TRUE(server.waitForRequestCount(1));
    int reloads = 0;
    pf::NotificationCenter::defaultCenter().addObserver(this, ChatListViewController::kRefreshFriendsNotification,
                                                        [&](const pf::Notification&) { ++reloads; });
    // A subclass of the contact notice, which is expected not to trigger the reload.
    struct Sub : ZVContactNotificationMessage { };
    // Only a contact notice of exactly that type, in a private chat (type 1), is expected to post
    // one reload.
    const std::tuple<const char*, int, std::shared_ptr<ZVMessageContent>, int> rows[] = {
        {"contact notice, private", 1, std::make_shared<ZVContactNotificationMessage>(), 1},
        {"contact notice, group", 3, std::make_shared<ZVContactNotificationMessage>(), 0},
        {"text, private", 1, ZVTextMessage::messageWithContent("hi"), 0},
        {"a subclass, private", 1, std::make_shared<Sub>(), 0},
    };
    for (const auto& [name, type, content, expected] : rows) {
        reloads = 0;
        // A received message from 10000002 with the given conversation type and content.
        auto m = std::make_shared<ZVMessage>(type, QString("10000002"), ZVMessage::Receive, 7, content);
        kit->onReceived(m, 0, {});
        uitest::settle();
        EXPECT_EQ(reloads, expected) << name;
    }
    pf::NotificationCenter::defaultCenter().removeObserver(this);
    // The reload makes the server see a second friend-list request.
    EXPECT_TRUE(server.waitForRequestCount(2)) << "the friend list is asked again";
}

// The friend list's first load hands its 2,000 friends over to the chats as one change:
// the conversation list (the chats' name source, loaded beside it) takes it once, its
// rows named by the friend list.
TEST_F(ChatTabTest, TheFriendListHandsItsFriendsToTheChatsInOneChange)
{
    QJsonArray friends;
    for (int i = 0; i < 2000; ++i)
        friends.append(friendRow(QString::number(20000000 + i), QStringLiteral("农户%1").arg(i)));
    server.setReply("Zhuanti", "getfriendlistjk", StubReply::json(QJsonObject{{"message", "ok"}, {"result", friends}}));
    // The ids of friends 7 and 1999, so both rows can be named from the friend list, as 农户7 and
    // 农户1999.
    conversation(1, "20000007", 2000);
    conversation(1, "20001999", 1000);
    auto chat = showChatTab();
    engine->connectSuccess("10000001");
    uitest::settle();
    auto list = page(*chat)->chatList();
    ASSERT_TRUE(list);
    ASSERT_TRUE(uitest::waitFor([&] { return list->dataSoure().size() == 2000; }));
    // The conversation list names its rows from its own copy of the friend list before the friends
    // page loads.
    ASSERT_TRUE(uitest::waitFor(
        [&] { return uitest::visibleRowTexts(list->conversationListTableView()).join("/").contains("农户1999"); }));
    // Each user-info notice adds the list of ids it names.
    QList<QStringList> told;
    pf::NotificationCenter::defaultCenter().addObserver(
        this, ChatViewsKit::kUserInfoNotification,
        [&](const pf::Notification& n) { told << ChatViewsKit::userIdsOf(n); });
    ASSERT_TRUE(uitest::tapButton("好友", chat->titleView()));
    ASSERT_TRUE(uitest::waitFor([&] { return chat->friendsPage()->dataSoure().size() == 2000; }));
    ASSERT_TRUE(uitest::waitForRepliesHandled());
    pf::NotificationCenter::defaultCenter().removeObserver(this);
    // The friends page's load brings one notice, not one per friend.
    ASSERT_EQ(told.size(), 1) << "one change for the friends new to the chats";
    // 2000 friends minus the two conversations already named by the conversation list = 1998.
    EXPECT_EQ(told[0].size(), 1998) << "the two named already did not change";
    const QStringList rows = uitest::visibleRowTexts(list->conversationListTableView());
    ASSERT_EQ(rows.size(), 2);
    // Rows run by sent time, so 20000007 (2000) comes before 20001999 (1000).
    EXPECT_TRUE(rows[0].startsWith("农户7|")) << rows[0].toStdString();
    EXPECT_TRUE(rows[1].startsWith("农户1999|")) << rows[1].toStdString();
}

TEST_F(ChatTabTest, APortraitOpensAPersonAboveTenMillionElseACompany)
{
    VLConversationViewController::setCompanyPageMaker([](const QString& cid, const QString& uid) {
        // The company page takes the shared kit, the one SetUp made shared.
        auto page = std::make_shared<QiYeZhuYeViewController>(ChatViewsKit::shared().shared_from_this());
        page->setCid(cid);
        page->setUid(uid);
        return page;
    });
    // Only an id above 10000000 opens a person's page: 10000000 itself, "8" and "abc" open a
    // company page.
    const std::pair<const char*, bool> rows[] = {{"10000001", true}, {"10000000", false}, {"8", false}, {"abc", false}};
    for (const auto& [id, person] : rows) {
        auto page = VLConversationViewController::homePageFor(kit, id, "10000001");
        if (person) {
            auto* p = dynamic_cast<GeRenZhuYeViewController*>(page.get());
            ASSERT_TRUE(p) << id;
            EXPECT_EQ(p->taid(), id);
            EXPECT_EQ(p->uid(), "10000001");
        } else {
            auto* c = dynamic_cast<QiYeZhuYeViewController*>(page.get());
            ASSERT_TRUE(c) << id;
            EXPECT_EQ(c->cid(), id);
        }
    }
    // Without a company page maker, a company id opens nothing.
    VLConversationViewController::setCompanyPageMaker(nullptr);
    EXPECT_FALSE(VLConversationViewController::homePageFor(kit, "8", "10000001")) << "no company page without the app";
}

TEST_F(ChatTabTest, ARowOpensItsConversationAndTheChatTabLooksRight)
{
    conversation(1, "10000002", 3000, 2);
    auto chat = showChatTab();
    engine->connectSuccess("10000001");
    uitest::settle();
    auto list = page(*chat)->chatList();
    ASSERT_TRUE(list);
    ASSERT_TRUE(uitest::waitFor([&] { return list->dataSoure().size() == 1; }));
    uitest::settle();
    // The directory comes from a build-time macro and is made first so the snapshot can be
    // written.
    QDir().mkpath(QStringLiteral(FARMLINK_SNAPSHOT_DIR));
    ui::snapshot(window(), QStringLiteral(FARMLINK_SNAPSHOT_DIR "/chat-tab.png"));
    ASSERT_TRUE(uitest::tapRow(list->conversationListTableView(), ui::IndexPath(0, 0)));
    uitest::settle();
    auto* screen = uitest::visibleControllerAs<VLConversationViewController>(window());
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->targetId(), "10000002");
    // The title is the name from SetUp's friend-list stub.
    EXPECT_EQ(screen->title(), "玉米种植户老李");
}

// The one who accepts a request gets no contact notice; the conversation the request
// started must still take the new friend's name, as the friends page does.
TEST_F(ChatTabTest, AcceptingARequestNamesTheNewFriendInTheConversationList)
{
    conversation(1, "10000007", 3000);
    auto chat = showChatTab();
    engine->connectSuccess("10000001");
    uitest::settle();
    auto list = page(*chat)->chatList();
    ASSERT_TRUE(uitest::waitFor([&] { return list->dataSoure().size() == 1; }));
    uitest::settle();
    auto rowTitle = [&] {
        auto* cell = dynamic_cast<ChatViewsKitConversationCell*>(
            list->conversationListTableView()->cellForRowAtIndexPath(ui::IndexPath(0, 0)));
        return cell ? cell->titleLabel()->text() : QString();
    };
    // Someone not in the friend list is shown by his id.
    EXPECT_EQ(rowTitle(), "10000007") << "a stranger keeps the id";

    // Stubs the pending request from 10000007, the accept call, and a friend list that now
    // includes him.
    server.setReply("Zhuanti", "myVerifyListjk",
                    StubReply::json(QJsonObject{{"meg", QJsonArray{QJsonObject{{"uid", "10000007"},
                                                                               {"uname", "测试农户"},
                                                                               {"uimage", ""},
                                                                               {"vmeg", "加我"},
                                                                               {"isaccept", false}}}}}));
    server.setReply("Zhuanti", "addFriedndjk", StubReply::json(QJsonObject{{"message", "ok"}}));
    server.setReply("Zhuanti", "getfriendlistjk",
                    StubReply::json(QJsonObject{{"message", "ok"},
                                                {"result", QJsonArray{friendRow("10000002", "玉米种植户老李"),
                                                                      friendRow("10000007", "测试农户")}}}));
    auto add = std::make_shared<AddFriendViewController>();
    chat->navigationController()->pushViewController(add, false);
    // Waits until the request page has loaded the one pending request.
    ASSERT_TRUE(uitest::waitFor([&] { return add->friendArr().size() == 1; }));
    uitest::settle();
    auto* cell = dynamic_cast<friendNewCell*>(add->tableView()->cellForRowAtIndexPath(ui::IndexPath(0, 0)));
    ASSERT_TRUE(cell);
    ASSERT_TRUE(uitest::tap(cell->addButton()));
    // The button's title changes once the accept reply has come.
    ASSERT_TRUE(uitest::waitFor([&] { return cell->addButton()->title() == "已添加"; }));
    chat->navigationController()->popViewControllerAnimated(false);
    // Two friends listed means the friend list was asked again after the accept.
    EXPECT_TRUE(uitest::waitFor([&] { return list->dataSoure().size() == 2; })) << "the friend list is asked again";
    uitest::settle();
    EXPECT_EQ(rowTitle(), "测试农户");
}

// 删除该会话 takes the row only when the store deleted the conversation; a kept one stays and
// the person is told.
TEST_F(ChatTabTest, DeletingAConversationTheStoreKeptLeavesItsRow)
{
    for (const bool refused : {true, false}) {
        SCOPED_TRACE(refused ? "kept" : "deleted");
        engine->list.clear();
        engine->log.clear();
        // The engine either refuses or carries out the removal; both cases must ask for it once.
        engine->refuseRemove = refused;
        ui::ProgressHUD::reset();
        conversation(1, "10000002", 2000);
        conversation(1, "10000003", 1000);
        auto chat = showChatTab();
        engine->connectSuccess("10000001");
        uitest::settle();
        auto list = page(*chat)->chatList();
        list->alertClicked(1, "10000003", 2);
        EXPECT_EQ(engine->logged("remove"), QStringList{"remove 1/10000003"});
        QStringList shown;
        for (const auto& m : list->conversationListDataSource())
            shown << m->targetId;
        // A refused removal keeps both rows and shows "删除失败"; a done one drops 10000003 and shows
        // nothing.
        EXPECT_EQ(shown, refused ? QStringList({"10000002", "10000003"}) : QStringList{"10000002"});
        EXPECT_EQ(ui::ProgressHUD::lastText(), refused ? QStringLiteral("删除失败") : QString());
    }
}

}  // namespace
}  // namespace chattest
