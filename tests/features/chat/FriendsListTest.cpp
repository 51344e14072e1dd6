// The friends page: grouping by initial letter, the side index, long press and delete.

#include "common/Initials.h"
#include "features/chat/GeRenZhuYeViewController.h"
#include "features/chat/HaoYouTableController.h"
#include "features/chat/SearchViewController.h"
#include "platform/net/HTTPSessionManager.h"
#include "platform/ui/Alert.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Snapshot.h"
#include "tests/features/chat/ChatFixture.h"
#include "tests/support/ui/ListTestHelpers.h"

#include <QDir>

namespace chattest {
namespace {

using FriendsListTest = ChatTest;

// Each row pairs a UTF-8 name with the index letter initials::letterOf must give it, and the name
// goes into the failure message so a failing row can be found. The rows cover plain Latin, Chinese
// surnames whose expected letter differs from the character's usual reading, digits, empty and
// blank names, an accented Latin letter folded to its base, a Greek letter and a character outside
// the Basic Multilingual Plane. Every result is either one of A–Z or "#".
TEST(InitialsTest, LettersOfNames)
{
    const std::pair<const char*, const char*> rows[] = {
        {"张三", "Z"},
        {"Anna", "A"},
        {"李四", "L"},
        {"8号", "#"},
        {"曾国藩", "Z"},
        {"单田芳", "S"},
        {"解缙", "X"},
        {"仇英", "Q"},
        {"区寄", "O"},
        {"朴树", "P"},
        {"查良镛", "Z"},
        {"翟志刚", "Z"},
        {"bob", "B"},
        {"", "#"},
        {"   ", "#"},
        {"é", "E"},
        {"Ωmega", "#"},
        {"长春", "C"},
        {"厦门", "X"},
        // Read by the characters after them, then alone.
        {"藏文", "Z"},
        {"藏", "C"},
        {"秘鲁", "B"},
        {"秘 鲁", "B"},
        {"秘书", "M"},
        {"𠀀", "H"},
    };
    for (const auto& [name, letter] : rows)
        EXPECT_EQ(initials::letterOf(QString::fromUtf8(name)), QString::fromUtf8(letter)) << name;
}

// Names of megabytes get their letter from their first characters (the speed is in
// the friends bench).
TEST(InitialsTest, HugeNamesAreReadByTheirFirstCharacters)
{
    // The tail is 5 × 1024 × 1024 copies of 农, so each name runs past five million UTF-16 units. 长
    // followed by 农 must still give C, so the rule that reads a character together with the one
    // after it is kept. The row of five million spaces before 张三 shows that leading blanks are
    // skipped however long they run.
    const QString tail(5 * 1024 * 1024, QChar(u'农'));
    const std::pair<QString, const char*> rows[] = {
        {QStringLiteral("李") + tail, "L"},
        {QStringLiteral("长") + tail, "C"},
        {QString(5 * 1024 * 1024, QLatin1Char(' ')) + QStringLiteral("张三"), "Z"},
        {QStringLiteral("8") + tail, "#"},
    };
    // Only the first three characters go into the failure message, since the whole name would be
    // megabytes long.
    for (const auto& [name, letter] : rows)
        EXPECT_EQ(initials::letterOf(name), QString::fromUtf8(letter)) << name.left(3).toStdString();
}

TEST(InitialsTest, GroupsAToZThenHash)
{
    QList<std::shared_ptr<UserInfoModel>> friends;
    // The empty name is added on purpose. It must land in "#" next to the digit name.
    for (const char* name : {"张三", "Anna", "李四", "8号", "曾", "bob", ""}) {
        auto f = std::make_shared<UserInfoModel>();
        f->ID = QString::fromUtf8(name);
        f->username = QString::fromUtf8(name);
        friends << f;
    }
    QStringList shown;
    // groupFriends returns groups that each have a groupName and a friendArray. Flattening them to
    // "letter:names" checks the order of the groups and the order of the members in one
    // comparison.
    for (const auto& g : groupFriends(friends)) {
        QStringList names;
        for (const auto& f : g->friendArray)
            names << f->username;
        shown << g->groupName + ":" + names.join(",");
    }
    // The letters run A–Z and "#" comes last. Inside a group, the members keep the order given
    // above, so 张三 comes before 曾. The empty name leaves the trailing comma after "8号".
    EXPECT_EQ(shown, (QStringList{"A:Anna", "B:bob", "L:李四", "Z:张三,曾", "#:8号,"}));
}

TEST_F(FriendsListTest, ListsByLetterWithAnIndexAndDeletesTheFriendFoundAgain)
{
    // Four friends fall under three letters: Anna under A, 李四 under L, and 张三 and 赵六 under Z.
    server.setReply("Zhuanti", "getfriendlistjk",
                    StubReply::json(QJsonObject{
                        {"result", QJsonArray{friendRow("10000002", "李四"), friendRow("10000003", "Anna"),
                                              friendRow("10000004", "张三"), friendRow("10000005", "赵六")}}}));
    auto friends = std::make_shared<HaoYouTableController>(kit);
    showInNavigation(friends);
    // Waiting on dataSoure() reaching 4 means the reply has been parsed before anything is
    // checked.
    ASSERT_TRUE(uitest::waitFor([&] { return friends->dataSoure().size() == 4; }));
    auto* table = friends->tableView();
    uitest::settle();
    // FARMLINK_SNAPSHOT_DIR is created first because ui::snapshot writes into it, and settle()
    // runs before the picture so the shown rows are in it.
    QDir().mkpath(QStringLiteral(FARMLINK_SNAPSHOT_DIR));
    ui::snapshot(window(), QStringLiteral(FARMLINK_SNAPSHOT_DIR "/friends-list.png"));
    // There are four sections for three letters because section 0 holds a fixed row. The index
    // therefore lists only A, L and Z, and the letter L at index 1 maps to section 2, one past its
    // index.
    EXPECT_EQ(table->numberOfSections(), 4);
    EXPECT_EQ(friends->sectionIndexTitlesForTableView(table), (QStringList{"A", "L", "Z"}));
    EXPECT_EQ(friends->sectionForSectionIndexTitle(table, "L", 1), 2);

    // Row (0, 0) is the fixed row, so asking to delete it raises no question.
    friends->askToDelete(ui::IndexPath(0, 0));
    EXPECT_FALSE(ui::AlertBase::topAlert()) << "no question for a fixed row";

    // The question names 张三; a reload before the answer moves rows; 张三 goes all the same.
    friends->askToDelete(ui::IndexPath(3, 0));
    ASSERT_TRUE(ui::AlertBase::topAlert());
    EXPECT_EQ(ui::AlertBase::topAlert()->title(), "删除好友“张三”？");
    // The reload has a different order and a different count, so the row the open question pointed
    // at now holds someone else. The delete below goes by the id 10000004, not by the row.
    server.setReply("Zhuanti", "getfriendlistjk",
                    StubReply::json(QJsonObject{
                        {"result", QJsonArray{friendRow("10000005", "赵六"), friendRow("10000004", "张三")}}}));
    friends->loadFriendList();
    ASSERT_TRUE(uitest::waitFor([&] { return friends->dataSoure().size() == 2; }));
    // The rows run in this order because only "ok" removes the friend. The three failures before
    // it must each leave both friends, and the last row then leaves one.
    const struct {
        const char* name;
        StubReply reply;
        const char* hud;
        int left;
    } answers[] = {
        {"refused", StubReply::json(QJsonObject{{"message", "error"}}), "删除失败", 2},
        {"server error", StubReply::raw("oops", "text/html", 500), "删除失败", 2},
        {"dropped", StubReply::dropped(), "删除失败", 2},
        {"ok", StubReply::json(QJsonObject{{"message", "ok"}}), "删除成功", 1},
    };
    for (const auto& a : answers) {
        // The HUD is reset so that lastText shows only this attempt's outcome.
        ui::ProgressHUD::reset();
        server.setReply("Zhuanti", "deleteFriendjk", a.reply);
        // The request count is taken before the call, so the wait below ends on this attempt's
        // request and not on an earlier one.
        const int before = int(server.requestsFor("Zhuanti", "deleteFriendjk").size());
        friends->deleteFriend("10000004");
        ASSERT_TRUE(
            uitest::waitFor([&] { return int(server.requestsFor("Zhuanti", "deleteFriendjk").size()) > before; }));
        ASSERT_TRUE(uitest::waitFor([&] { return !ui::ProgressHUD::lastText().isEmpty(); })) << a.name;
        EXPECT_EQ(ui::ProgressHUD::lastText(), a.hud) << a.name;
        // The count sums the members of every letter group, so it does not depend on how many
        // groups are left.
        int left = 0;
        for (const auto& g : friends->groupArray())
            left += g->friendArray.size();
        EXPECT_EQ(left, a.left) << a.name;
    }
    // The last logged request belongs to the successful attempt. It must carry uid 10000001 and
    // fid equal to the id passed to deleteFriend.
    const auto request = server.requestsFor("Zhuanti", "deleteFriendjk").back();
    EXPECT_EQ(request.queryValue("uid"), "10000001");
    EXPECT_EQ(request.queryValue("fid"), "10000004");
    // Only 赵六 is left, so a single letter group remains. groupArray holds no entry for the fixed
    // section.
    EXPECT_EQ(friends->groupArray().size(), 1);
    // The question raised at the start is still open; pressing 取消 closes it so it does not carry
    // over into later tests.
    ui::AlertBase::topAlert()->pressButton("取消");
}

// A cut friend list's notice goes with the list: popped at once after its notice, or
// popped before its reply came, the screen below shows none.
TEST_F(FriendsListTest, APoppedCutListTakesItsNoticeAlong)
{
    const QString cut = QStringLiteral("只显示前10000条！");
    // Twelve thousand rows is more than the list keeps, so the reply triggers the cut notice held
    // in the constant cut.
    server.setReply("Zhuanti", "getfriendlistjk", farmlink::test::hugeListReply("result", 12000));
    auto nav = showInNavigation(std::make_shared<ui::ViewController>());
    auto friends = std::make_shared<HaoYouTableController>(kit);
    nav->pushViewController(friends, false);
    ASSERT_TRUE(uitest::waitFor([] { return ui::ProgressHUD::text() == "只显示前10000条！"; }));
    // The list is popped as soon as its notice shows. The notice must then be gone from the screen
    // below.
    nav->popViewControllerAnimated(false);
    uitest::settle();
    EXPECT_FALSE(ui::ProgressHUD::isVisible()) << ui::ProgressHUD::text().toStdString();

    // The reply reaches the list a turn after its pop, while the list is still kept.
    ui::ProgressHUD::reset();
    // Held replies let the pop below happen after the request is sent but before its answer
    // arrives.
    server.holdReplies();
    // The late controller stays alive through this shared_ptr after the pop, so its reply is still
    // handled.
    auto late = std::make_shared<HaoYouTableController>(kit);
    const size_t before = server.requestsFor("Zhuanti", "getfriendlistjk").size();
    nav->pushViewController(late, false);
    // Waiting for a new request proves the load started before the pop.
    ASSERT_TRUE(uitest::waitFor([&] { return server.requestsFor("Zhuanti", "getfriendlistjk").size() > before; }));
    nav->popViewControllerAnimated(false);
    uitest::settle();
    // Once the held replies are released and handled, the notice must neither be visible nor be
    // the last text shown.
    server.releaseReplies();
    ASSERT_TRUE(uitest::waitForRepliesHandled());
    EXPECT_FALSE(ui::ProgressHUD::isVisible()) << ui::ProgressHUD::text().toStdString();
    EXPECT_NE(ui::ProgressHUD::lastText(), cut);
}

TEST_F(FriendsListTest, TheContactNoticeReloads)
{
    auto friends = std::make_shared<HaoYouTableController>(kit);
    showInNavigation(friends);
    // The fixture's default reply gives one friend.
    ASSERT_TRUE(uitest::waitFor([&] { return friends->dataSoure().size() == 1; }));
    const int before = int(server.requestsFor("Zhuanti", "getfriendlistjk").size());
    // Posting kRefreshNotification must cause another friend-list request beyond the count taken
    // above.
    pf::NotificationCenter::defaultCenter().postNotificationName(HaoYouTableController::kRefreshNotification);
    EXPECT_TRUE(uitest::waitFor([&] { return int(server.requestsFor("Zhuanti", "getfriendlistjk").size()) > before; }));
}

// A friend's new name and portrait reach the chats once the friends list is fetched
// again: the kit's names are refreshed, not kept for the run.
TEST_F(FriendsListTest, AFriendsNewNameAndPortraitReachTheChatsWhenFetchedAgain)
{
    auto list = ChatListViewController::create(kit);
    showInNavigation(list);
    // The chat list's own fetch fills the kit with the fixture's name for 10000002.
    ASSERT_TRUE(uitest::waitFor([&] { return kit->userInfo("10000002")->name() == "玉米种植户老李"; }));

    // The new reply changes both the name and the portrait. Opening the friends list must carry
    // both into the kit.
    server.setReply(
        "Zhuanti", "getfriendlistjk",
        StubReply::json(QJsonObject{{"message", "ok"},
                                    {"result", QJsonArray{friendRow("10000002", "李师傅", "http://x/new.png")}}}));
    auto friends = std::make_shared<HaoYouTableController>(kit);
    showInNavigation(friends);
    ASSERT_TRUE(uitest::waitFor([&] { return kit->userInfo("10000002")->name() == "李师傅"; }))
        << kit->userInfo("10000002")->name().value_or("").toStdString();
    EXPECT_EQ(kit->userInfo("10000002")->portraitUri(), "http://x/new.png");

    // The conversation list's own fetch asks the names again too.
    server.setReply("Zhuanti", "getfriendlistjk",
                    StubReply::json(QJsonObject{
                        {"message", "ok"}, {"result", QJsonArray{friendRow("10000002", "老李头", "http://x/3.png")}}}));
    // getFriendsInfo on the chat list asks again, and its third name must replace the second.
    list->getFriendsInfo();
    ASSERT_TRUE(uitest::waitFor([&] { return kit->userInfo("10000002")->name() == "老李头"; }));
}

// Every answer that names a person (the friend list, a search, a home page) hands the
// name and portrait to the kit: its conversation list and bubbles show them from then on.
TEST_F(FriendsListTest, EveryAnswerNamingAPersonReachesTheKit)
{
    // Each row gives the module and action to stub, a factory for the screen that asks, and an act
    // step that triggers the request on screens that do not ask on their own.
    const QString name = QStringLiteral("李师傅"), portrait = QStringLiteral("http://x/new.png");
    const struct {
        const char* place;
        const char* module;
        const char* action;
        QJsonObject reply;
        std::function<ui::ViewControllerPtr(const std::shared_ptr<ChatViewsKit>&)> open;
        std::function<void(ui::ViewController*)> act;
    } rows[] = {
        {"friend list", "Zhuanti", "getfriendlistjk",
         QJsonObject{{"message", "ok"}, {"result", QJsonArray{friendRow("10000002", name, portrait)}}},
         [](const auto& kit) { return std::make_shared<HaoYouTableController>(kit); }, [](ui::ViewController*) {}},
        {"search", "Zhuanti", "searchFriedndjk",
         QJsonObject{
             {"userinfo", QJsonObject{{"uid", "10000002"}, {"uname", name}, {"uimage", portrait}, {"isfriend", true}}}},
         [](const auto& kit) { return std::make_shared<SearchViewController>(kit); },
         [](ui::ViewController* vc) {
             // Typing the query into the search field is what sends the search request.
             uitest::type(static_cast<SearchViewController*>(vc)->searchBar()->textField(), "13800000001");
         }},
        {"home page", "Profile", "homepagejk",
         QJsonObject{
             {"tainfo", QJsonObject{{"id", "10000002"}, {"name", name}, {"image", portrait}, {"isfriend", true}}}},
         [](const auto& kit) {
             // The page gets both ids before it is pushed. The kit entry checked is the one for
             // 10000002, the id passed to setTaid.
             auto page = std::make_shared<GeRenZhuYeViewController>(kit);
             page->setUid("10000001");
             page->setTaid("10000002");
             return page;
         },
         [](ui::ViewController*) {}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.place);
        // The kit is reset to the old name and portrait before each row, so every row has to prove
        // its own update.
        kit->refreshUserInfoCache(std::make_shared<ZVUserInfo>("10000002", "玉米种植户老李", "http://x/old.png"),
                                  "10000002");
        server.setReply(r.module, r.action, StubReply::json(r.reply));
        auto nav = showInNavigation(std::make_shared<ui::ViewController>());
        auto screen = r.open(kit);
        nav->pushViewController(screen, false);
        uitest::settle();
        r.act(screen.get());
        // The wait is on the portrait, and the name is compared only once the portrait has
        // arrived.
        EXPECT_TRUE(uitest::waitFor([&] { return kit->userInfo("10000002")->portraitUri() == portrait; }))
            << kit->userInfo("10000002")->portraitUri().value_or("").toStdString();
        EXPECT_EQ(kit->userInfo("10000002")->name(), name);
    }
}

// A portrait the chats learn later (a home page opened, a search) shows in the friend's
// row too, without pulling the list; another friend's row keeps its own.
TEST_F(FriendsListTest, AFriendsRowShowsThePortraitTheChatsLearnLater)
{
    const QString portrait = QStringLiteral("http://x/new.png");
    const struct {
        const char* place;
        const char* module;
        const char* action;
        QJsonObject reply;
        std::function<ui::ViewControllerPtr(const std::shared_ptr<ChatViewsKit>&)> open;
        std::function<void(ui::ViewController*)> act;
    } rows[] = {
        {"home page", "Profile", "homepagejk",
         QJsonObject{{"tainfo", QJsonObject{{"id", "10000002"},
                                            {"name", QStringLiteral("玉米种植户老李")},
                                            {"image", portrait},
                                            {"isfriend", true}}}},
         [](const auto& kit) {
             auto page = std::make_shared<GeRenZhuYeViewController>(kit);
             page->setUid("10000001");
             page->setTaid("10000002");
             return page;
         },
         [](ui::ViewController*) {}},
        {"search", "Zhuanti", "searchFriedndjk",
         QJsonObject{{"userinfo", QJsonObject{{"uid", "10000002"},
                                              {"uname", QStringLiteral("玉米种植户老李")},
                                              {"uimage", portrait},
                                              {"isfriend", true}}}},
         [](const auto& kit) { return std::make_shared<SearchViewController>(kit); },
         [](ui::ViewController* vc) {
             uitest::type(static_cast<SearchViewController*>(vc)->searchBar()->textField(), "13800000001");
         }},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.place);
        // Each row starts with a new list of two friends. The second friend, with a portrait of
        // its own, checks that an update for 10000002 changes no other row.
        server.setReply("Zhuanti", "getfriendlistjk",
                        StubReply::json(QJsonObject{
                            {"message", "ok"},
                            {"result", QJsonArray{friendRow("10000002", "玉米种植户老李", "http://x/old.png"),
                                                  friendRow("10000003", "果园主小王", "http://x/wang.png")}}}));
        auto friends = std::make_shared<HaoYouTableController>(kit);
        auto nav = showInNavigation(friends);
        ASSERT_TRUE(uitest::waitFor([&] { return friends->dataSoure().size() == 2; }));
        // iconOf finds the visible FriendCell whose name label matches and returns its icon URL.
        // It returns "<no row>" when no such cell is visible.
        const auto iconOf = [&](const char* name) {
            for (auto* c : friends->tableView()->visibleCells())
                if (auto* cell = dynamic_cast<FriendCell*>(c); cell && cell->nameLabel()->text() == name)
                    return cell->icon()->imageURL().toString();
            return QStringLiteral("<no row>");
        };
        ASSERT_EQ(iconOf("玉米种植户老李"), "http://x/old.png");
        server.setReply(r.module, r.action, StubReply::json(r.reply));
        auto screen = r.open(kit);
        nav->pushViewController(screen, false);
        uitest::settle();
        r.act(screen.get());
        // The kit must hold the new portrait before the page is popped back to the list.
        ASSERT_TRUE(uitest::waitFor([&] { return kit->userInfo("10000002")->portraitUri() == portrait; }));
        nav->popViewControllerAnimated(false);
        uitest::settle();
        // The friend's row now shows the new portrait, but the request log still shows a single
        // friend-list request, so the row was updated from the kit without a new fetch.
        EXPECT_EQ(iconOf("玉米种植户老李"), portrait);
        EXPECT_EQ(iconOf("果园主小王"), "http://x/wang.png");
        EXPECT_EQ(server.requestsFor("Zhuanti", "getfriendlistjk").size(), 1u) << "the list was not pulled";
        // The log is cleared and the pushed screen is dropped, and a blank controller replaces the
        // navigation, so the next row starts with a request count of zero and nothing shown.
        server.clearLog();
        screen.reset();
        show(std::make_shared<ui::ViewController>());
    }
}

// Pulling the friend list down loads it again: a portrait changed since shows in the
// list and reaches the kit; a failed reload says so; the spinner stops either way.
TEST_F(FriendsListTest, PullingDownLoadsTheFriendsAgain)
{
    auto friends = std::make_shared<HaoYouTableController>(kit);
    showInNavigation(friends);
    ASSERT_TRUE(uitest::waitFor([&] { return friends->dataSoure().size() == 1; }));
    const auto loads = [&] { return server.requestsFor("Zhuanti", "getfriendlistjk").size(); };
    ASSERT_EQ(loads(), 1u);
    // The table must have a refresh header, or the pulls below would have nothing to start.
    ui::RefreshHeader* header = friends->tableView()->refreshHeader();
    ASSERT_TRUE(header);

    server.setReply(
        "Zhuanti", "getfriendlistjk",
        StubReply::json(QJsonObject{
            {"message", "ok"}, {"result", QJsonArray{friendRow("10000002", "玉米种植户老李", "http://x/2.png")}}}));
    // The pull must both finish its spinner and send a second request. Only then are the list and
    // the kit checked for the new portrait.
    ASSERT_TRUE(uitest::pullToRefresh(friends->tableView()));
    ASSERT_TRUE(uitest::waitFor([&] { return !header->isRefreshing(); }));
    EXPECT_EQ(loads(), 2u);
    ASSERT_EQ(friends->dataSoure().size(), 1);
    EXPECT_EQ(friends->dataSoure()[0]->portrait, "http://x/2.png");
    EXPECT_EQ(kit->userInfo("10000002")->portraitUri(), "http://x/2.png");

    // An HTTP 500 on the next pull must stop the spinner, show 获取失败！ and keep the one friend
    // already shown.
    server.setReply("Zhuanti", "getfriendlistjk", StubReply::raw("down", "text/plain", 500));
    ui::ProgressHUD::reset();
    ASSERT_TRUE(uitest::pullToRefresh(friends->tableView()));
    ASSERT_TRUE(uitest::waitFor([&] { return !header->isRefreshing(); }));
    EXPECT_EQ(ui::ProgressHUD::lastText(), "获取失败！");
    EXPECT_EQ(friends->dataSoure().size(), 1) << "the friends shown stay";
}

// A load that fails says so; the friends already shown stay.
TEST_F(FriendsListTest, AFailedLoadSaysSoAndKeepsTheFriends)
{
    // listFailureKinds builds the failure cases from an empty-result reply. Each case has a name,
    // a reply and a flag for stopping the server.
    const auto rows = listFailureKinds(StubReply::json(QJsonObject{{"result", QJsonArray{}}}));
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        server.setReply("Zhuanti", "getfriendlistjk",
                        StubReply::json(QJsonObject{{"result", QJsonArray{friendRow("10000002", "李四")}}}));
        auto friends = std::make_shared<HaoYouTableController>(kit);
        showInNavigation(friends);
        ASSERT_TRUE(uitest::waitFor([&] { return friends->dataSoure().size() == 1; }));
        server.setReply("Zhuanti", "getfriendlistjk", r.reply);
        // When the server is stopped, idle connections are closed as well, so the reload cannot
        // reuse a connection that is still open.
        if (r.serverDown) {
            server.stop();
            pf::HTTPSessionManager::closeIdleConnections();
        }
        ui::ProgressHUD::reset();
        friends->loadFriendList();
        // The wait gets 5000 for this step, since a refused connection can take longer to report
        // than a stubbed reply.
        ASSERT_TRUE(uitest::waitFor([&] { return !ui::ProgressHUD::lastText().isEmpty(); }, 5000));
        EXPECT_EQ(ui::ProgressHUD::lastKind(), ui::HUDKind::Error);
        EXPECT_EQ(ui::ProgressHUD::lastText(), "获取失败！");
        uitest::settle();
        EXPECT_EQ(friends->dataSoure().size(), 1);
        // Two sections remain: the fixed section and L for 李四.
        EXPECT_EQ(friends->tableView()->numberOfSections(), 2);
    }
}

// A reply of a million friends: the list keeps the first of them up to the bound, builds
// cells for the rows in sight only, and a tap on a row still opens its screen.
TEST_F(FriendsListTest, AMillionRowReplyKeepsTheBoundAndAnswersTaps)
{
    // The reply has a million rows, and its message is "ok".
    server.setReply("Zhuanti", "getfriendlistjk",
                    farmlink::test::hugeListReply("result", 1000000, {{"message", "ok"}}));
    auto friends = std::make_shared<HaoYouTableController>(kit);
    showInNavigation(friends);
    ASSERT_TRUE(uitest::waitFor([&] { return !friends->dataSoure().isEmpty(); }));
    // The list keeps exactly kMaxArrayElements friends, the bound applied when the reply is read.
    EXPECT_EQ(friends->dataSoure().size(), pf::HTTPSessionManager::kMaxArrayElements);
    uitest::settle();
    // No more than 20 cells exist, so only the rows in sight are built despite the long list.
    EXPECT_LE(friends->tableView()->visibleCells().size(), 20);
    // Row (0, 0) is the fixed row, and tapping it must push a new screen above the list.
    ASSERT_TRUE(uitest::tapRow(friends->tableView(), {0, 0}));
    uitest::settle();
    EXPECT_NE(friends->navigationController()->topViewController().get(), friends.get()) << "新的朋友 opens";
}

}  // namespace
}  // namespace chattest
