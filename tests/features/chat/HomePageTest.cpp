// A person's home page (header, counts, follow, chat, add) and the lists of that
// person's questions and answers it opens, over a fake main API.

#include "chatkit/ChatViewsKit.h"
#include "chatkit/ChatViewsKitConversationScreen.h"
#include "common/Extensions.h"
#include "features/chat/FaSongMessageViewController.h"
#include "features/chat/GeRenZhuYeViewController.h"
#include "features/mine/TaDeLists.h"
#include "features/questions/WenDaXiangQingViewController.h"
#include "platform/foundation/Config.h"
#include "platform/net/HTTPSessionManager.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/RefreshControls.h"
#include "platform/ui/Snapshot.h"
#include "tests/support/FakeApiServer.h"
#include "tests/support/ui/ListTestHelpers.h"
#include "tests/support/ui/ScreenTest.h"

#include <QDir>
#include <QJsonArray>
#include <QUrlQuery>

#include <algorithm>

using farmlink::test::StubReply;

namespace {

// Builds the tainfo object a home-page reply carries, with counts as strings and the three
// relation flags as booleans. The id matches openHome's default taid. The counts 4, 7, 9 and 860
// feed the header's strip, and 12 and 3 feed the question and answer labels.
QJsonObject person(bool isfocus, bool isfans, bool isfriend, const QString& sign = {})
{
    return QJsonObject{{"id", "10000002"},   {"name", "玉米种植户老李"}, {"image", ""},          {"role", "农户"},
                       {"vNum", "5"},        {"qianming", sign},         {"dingyue_count", "4"}, {"focus_count", "7"},
                       {"fans_count", "9"},  {"points", "860"},          {"ask_count", "12"},    {"answer_count", "3"},
                       {"isfocus", isfocus}, {"isfans", isfans},         {"isfriend", isfriend}};
}

// Fixture that starts a fake API server, points the main API host at it and installs list makers,
// so a home page's question and answer buttons build real list controllers carrying the ID and uid
// they are given. TearDown undoes each step and puts back the saved host.
class HomePageTest : public uitest::ScreenTest {
protected:
    void SetUp() override
    {
        uitest::ScreenTest::SetUp();
        // ASSERT inside SetUp stops the test at once if the server cannot listen, before any page
        // tries to reach it.
        ASSERT_TRUE(server.start());
        // Kept so TearDown can restore the host, and later tests in the same process do not aim at
        // this fixture's stopped server.
        previousHost_ = pf::Config::shared().mainApiHost();
        pf::Config::shared().setHost(pf::Config::kMainApi, server.baseUrl());
        // These makers are static hooks on the page class. The snapshot test opens the answers
        // list through one of them and finds ID 10000002 and uid 10000001, the page's taid and
        // uid.
        GeRenZhuYeViewController::setQuestionListMaker([](const QString& ID, const QString& uid) {
            auto l = std::make_shared<TaDeTiWenTableController>();
            l->setID(ID);
            l->setUid(uid);
            return l;
        });
        GeRenZhuYeViewController::setAnswerListMaker([](const QString& ID, const QString& uid) {
            auto l = std::make_shared<TaDeHuiDaTableController>();
            l->setID(ID);
            l->setUid(uid);
            return l;
        });
    }
    void TearDown() override
    {
        // Releases the navigation stack, and with it the pushed page and lists, before the makers,
        // server and host they were built on are torn down.
        nav.reset();
        uitest::ScreenTest::TearDown();
        // Passing nullptr clears the static hooks, so this fixture's lambdas do not carry over
        // into other tests.
        GeRenZhuYeViewController::setQuestionListMaker(nullptr);
        GeRenZhuYeViewController::setAnswerListMaker(nullptr);
        server.stop();
        pf::Config::shared().setHost(pf::Config::kMainApi, previousHost_);
    }
    // Stubs the load reply, pushes a page for uid and taid onto a fresh stack, then waits until
    // the follow button exists. That button only appears once a reply with tainfo has been applied
    // (see NoRecordNoControls).
    std::shared_ptr<GeRenZhuYeViewController> openHome(const QJsonObject& info, const QString& uid = "10000001",
                                                       const QString& taid = "10000002")
    {
        // setReply replaces any earlier stub for this action, so each call inside a loop serves
        // its own info.
        server.setReply("Profile", "homepagejk", StubReply::json(QJsonObject{{"tainfo", info}}));
        auto page = std::make_shared<GeRenZhuYeViewController>(ChatViewsKit::shared().shared_from_this());
        page->setUid(uid);
        page->setTaid(taid);
        // The root is a blank controller, so the page sits second on the stack. Tests compare
        // topController with the page to see whether anything was pushed over it or whether it was
        // popped.
        nav = showInNavigation(std::make_shared<ui::ViewController>());
        nav->pushViewController(page, false);
        uitest::settle();
        // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
        // returning void. On a timeout the page is still returned and the test goes on.
        EXPECT_TRUE(uitest::waitFor([&] { return page->guanZhuButton() != nullptr; })) << "no controls";
        return page;
    }
    // Same stack setup as openHome, but it does not wait for data; each caller waits for the rows
    // or prompt it expects.
    template <class T> std::shared_ptr<T> openList(const QString& ID, const QString& uid)
    {
        auto list = std::make_shared<T>();
        list->setID(ID);
        list->setUid(uid);
        nav = showInNavigation(std::make_shared<ui::ViewController>());
        nav->pushViewController(list, false);
        uitest::settle();
        return list;
    }

    farmlink::test::FakeApiServer server;
    std::shared_ptr<ui::NavigationController> nav;

private:
    QString previousHost_;
};

TEST_F(HomePageTest, HeaderPlacesNameSignatureAvatarAndFourCounts)
{
    const QString longSign = QString("种了二十年玉米，").repeated(8);
    struct Row {
        const char* name;
        QString sign, image, shownSign;
    } rows[] = {
        {"no signature", "", "", "主人还没有留下签名哦！"},
        {"long signature wraps", longSign, "", longSign},
        {"no avatar stays round", "短签名", "", "短签名"},
    };
    for (const auto& r : rows) {
        // The header is 375 wide and 133.4 high, and every expected frame below is derived from
        // these two numbers.
        PersonalView header(ui::Rect(0, 64, 375, 133.4));
        QJsonObject o = person(false, false, false, r.sign);
        // Every row sets an empty image, so the "no avatar" row checks that an empty image still
        // gives a circular icon.
        o["image"] = r.image;
        header.setPersonalM(PersonalModel::fromJson(o));
        EXPECT_EQ(header.signLabel()->text(), r.shownSign) << r.name;
        const ui::Rect icon = header.iconImage()->frame();
        // The icon is half the header's height (66.7), square, and its corner radius is half its
        // side (33.35), which makes it a circle.
        EXPECT_DOUBLE_EQ(icon.height, 133.4 * 0.5) << r.name;
        EXPECT_DOUBLE_EQ(icon.width, icon.height) << r.name;
        EXPECT_DOUBLE_EQ(header.iconImage()->cornerRadius(), icon.height / 2) << r.name;
        const ui::Rect name = header.nameLabel()->frame();
        EXPECT_DOUBLE_EQ(name.x, icon.maxX() + 10) << r.name;
        const ui::Rect sign = header.signLabel()->frame();
        EXPECT_DOUBLE_EQ(sign.x, name.x) << r.name;
        EXPECT_DOUBLE_EQ(sign.y, name.maxY() + 5) << r.name;
        // The signature wraps in the width left right of the name, less a 10-point margin, using a
        // 14-point system font. That is the same measurement the header must use for heights to
        // match exactly.
        const ui::Size want = StringExtension::sizeWithFont(r.shownSign, ui::Font::systemFont(14), 375 - name.x - 10);
        EXPECT_DOUBLE_EQ(sign.height, want.height) << r.name;
        EXPECT_LE(sign.width, 375 - name.x - 10) << r.name;
        // The level and V labels share a bottom edge.
        EXPECT_DOUBLE_EQ(header.levelLabel()->frame().maxY(), header.VLabel()->frame().maxY()) << r.name;
        // The strip at the header's bottom, under the whole signature: the header grows
        // below when the signature needs more room than a fifth of the page.
        const double stripH = 133.4 * 0.3;
        // Example: if the signature ends at y 80, then 80 + 5 + 40.02 = 125.02, so the height
        // stays 133.4; a signature ending at 100 gives 145.02.
        EXPECT_DOUBLE_EQ(header.height(), std::max(133.4, sign.maxY() + 5 + stripH)) << r.name;
        EXPECT_DOUBLE_EQ(header.scoreView()->frame().height, stripH) << r.name;
        EXPECT_DOUBLE_EQ(header.scoreView()->frame().maxY(), header.height()) << r.name;
        EXPECT_GE(header.scoreView()->frame().y, sign.maxY()) << r.name;
        // Each count label is value, newline, caption, taken from dingyue_count, focus_count,
        // fans_count and points in that order.
        const QStringList counts{"4\n话题", "7\n关注", "9\n粉丝", "860\n积分"};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(header.labelArr()[i]->text(), counts[i]) << r.name;
            // Four equal quarters of 375, so the labels start at x 0, 93.75, 187.5 and 281.25.
            EXPECT_DOUBLE_EQ(header.labelArr()[i]->frame().x, 375 * 0.25 * i) << r.name;
        }
        for (int i = 0; i < 3; ++i)
            EXPECT_DOUBLE_EQ(header.dividersArr()[i]->frame().x, 375 * 0.25 * (i + 1)) << r.name;
        // lowContrastTexts lists texts whose colour fails against their background, so an empty
        // list is expected.
        EXPECT_EQ(uitest::lowContrastTexts(&header), QStringList()) << r.name << ": every text reads on the header";
    }
    // Reuses one header to show that setPersonalM recomputes the layout both ways: it grows for a
    // long signature and shrinks back for a short one.
    PersonalView header(ui::Rect(0, 64, 375, 133.4));
    header.setPersonalM(PersonalModel::fromJson(person(false, false, false, longSign)));
    EXPECT_GT(header.signLabel()->frame().height, 20) << "a long signature takes more than one line";
    EXPECT_GT(header.height(), 133.4);
    header.setPersonalM(PersonalModel::fromJson(person(false, false, false, "短签名")));
    EXPECT_DOUBLE_EQ(header.height(), 133.4) << "a short signature gives the room back";
    EXPECT_DOUBLE_EQ(header.scoreView()->frame().maxY(), 133.4);
}

TEST_F(HomePageTest, LoadSendsIdsAndShowsCountsAndButtonsForFriendAndStranger)
{
    struct Row {
        const char* name;
        bool friendOf;
        QString chat;
        bool addShown;
    } rows[] = {{"friend", true, "聊天", false}, {"stranger", false, "打招呼", true}};
    for (const auto& r : rows) {
        // Clearing the log makes requestsFor below see only this row's load.
        server.clearLog();
        auto page = openHome(person(false, false, r.friendOf));
        const auto sent = server.requestsFor("Profile", "homepagejk");
        ASSERT_EQ(sent.size(), 1u) << r.name;
        // The body must be exactly uid and taid; any extra key fails the comparison.
        EXPECT_EQ(sent[0].json.toObject(), (QJsonObject{{"uid", "10000001"}, {"taid", "10000002"}})) << r.name;
        // Built from ask_count 12 and answer_count 3 in person().
        EXPECT_EQ(page->questionLabel()->text(), "Ta的提问：12") << r.name;
        EXPECT_EQ(page->answerLabel()->text(), "Ta的回答：3") << r.name;
        EXPECT_EQ(page->zhaoHuButton()->title(), r.chat) << r.name;
        // Only strangers get the add button; for a friend it is absent, not just hidden.
        EXPECT_EQ(page->tianJiaButton() != nullptr, r.addShown) << r.name;
        // The follow button sits 20 below the answer label, and 0.6 × 375 = 225 wide.
        EXPECT_DOUBLE_EQ(page->guanZhuButton()->frame().y, page->answerLabel()->frame().maxY() + 20) << r.name;
        EXPECT_DOUBLE_EQ(page->guanZhuButton()->frame().width, 375 * 0.6) << r.name;
    }
}

// isfocus and isfans choose the first title: both give mutual, focus alone gives followed, and no
// focus gives the follow prompt whatever isfans is. Each tap flips focus, and the fans count moves
// from 9 to 8 on unfollow or to 10 on follow, then back to 9 on the second tap.
TEST_F(HomePageTest, FollowButtonFollowsFlagsAndToggles)
{
    struct Row {
        bool isfocus, isfans;
        QString first, afterOne, hudOne, afterTwo, hudTwo;
        QString fansOne, fansTwo;  // the header's count after each toggle (9 before)
    } rows[] = {
        {true, true, "已互相关注", "关注Ta", "取消关注！", "已互相关注", "关注成功！", "8\n粉丝", "9\n粉丝"},
        {true, false, "已关注", "关注Ta", "取消关注！", "已关注", "关注成功！", "8\n粉丝", "9\n粉丝"},
        {false, true, "关注Ta", "已互相关注", "关注成功！", "关注Ta", "取消关注！", "10\n粉丝", "9\n粉丝"},
        {false, false, "关注Ta", "已关注", "关注成功！", "关注Ta", "取消关注！", "10\n粉丝", "9\n粉丝"},
    };
    // Follow and unfollow both post to the same action, so one "ok" stub serves both taps in every
    // row.
    server.setReply("Public", "dofollowjk", StubReply::json(QJsonObject{{"message", "ok"}}));
    for (const auto& r : rows) {
        const QString name = r.first + (r.isfans ? " fans" : "");
        auto page = openHome(person(r.isfocus, r.isfans, false));
        ui::Button* b = page->guanZhuButton();
        EXPECT_EQ(b->title(), r.first) << name.toStdString();
        server.clearLog();
        // Holding replies keeps the first request pending, so the button's disabled state can be
        // observed before any answer arrives.
        server.holdReplies();
        ASSERT_TRUE(uitest::tap(b));
        EXPECT_FALSE(b->isEnabled()) << "waits for its reply";
        // Passes if the tap is refused or if no second request reaches the server; clearLog above
        // makes the count start at this row's taps.
        EXPECT_FALSE(uitest::tap(b) && server.requestCount() > 1) << "a second tap sends nothing";
        server.releaseReplies();
        ASSERT_TRUE(uitest::waitFor([&] { return b->isEnabled(); }));
        EXPECT_EQ(b->title(), r.afterOne) << name.toStdString();
        EXPECT_EQ(ui::ProgressHUD::lastText(), r.hudOne) << name.toStdString();
        EXPECT_EQ(page->topView()->labelArr().at(2)->text(), r.fansOne) << name.toStdString();
        ASSERT_TRUE(uitest::tap(b));
        ASSERT_TRUE(uitest::waitFor([&] { return b->isEnabled(); }));
        EXPECT_EQ(b->title(), r.afterTwo) << name.toStdString();
        EXPECT_EQ(ui::ProgressHUD::lastText(), r.hudTwo) << name.toStdString();
        EXPECT_EQ(page->topView()->labelArr().at(2)->text(), r.fansTwo) << name.toStdString();
        const auto sent = server.requestsFor("Public", "dofollowjk");
        ASSERT_EQ(sent.size(), 2u);
        // Only the first body is compared. Its keys are myid and taid, unlike the load's uid and
        // taid.
        EXPECT_EQ(sent[0].json.toObject(), (QJsonObject{{"myid", "10000001"}, {"taid", "10000002"}}));
    }
}

TEST_F(HomePageTest, FollowRefusedOrFailingLeavesTheButton)
{
    struct Row {
        const char* name;
        StubReply reply;
        QString hud;
    } rows[] = {
        {"refused", StubReply::json(QJsonObject{{"message", "error"}}), ""},
        {"network", StubReply::dropped(), "操作失败！"},
        {"server error", StubReply::json(QJsonObject{}, 500), "操作失败！"},
    };
    for (const auto& r : rows) {
        server.setReply("Public", "dofollowjk", r.reply);
        auto page = openHome(person(false, false, false));
        // Reset after the page has loaded, so lastText reflects only the follow tap. For the
        // refused row, an empty text shows that no HUD was raised.
        ui::ProgressHUD::reset();
        ui::Button* b = page->guanZhuButton();
        ASSERT_TRUE(uitest::tap(b));
        // Waiting for the button to be enabled again marks that the failed reply was handled; the
        // title and count must not change.
        ASSERT_TRUE(uitest::waitFor([&] { return b->isEnabled(); })) << r.name;
        EXPECT_EQ(b->title(), "关注Ta") << r.name;
        EXPECT_EQ(page->topView()->labelArr().at(2)->text(), "9\n粉丝") << r.name;
        EXPECT_EQ(ui::ProgressHUD::lastText(), r.hud) << r.name;
        if (!r.hud.isEmpty()) {
            EXPECT_EQ(ui::ProgressHUD::lastKind(), ui::HUDKind::Error) << r.name;
        }
    }
}

TEST_F(HomePageTest, OwnPageRefusesFollowAndAddWithoutARequestButOpensChat)
{
    // uid equals taid, so the page is the user's own.
    auto page = openHome(person(false, false, false), "10000002", "10000002");
    // Cleared after the load so the zero count covers only the taps.
    server.clearLog();
    ASSERT_TRUE(uitest::tap(page->guanZhuButton()));
    EXPECT_EQ(ui::ProgressHUD::lastText(), "不能关注自己！");
    ASSERT_TRUE(uitest::tap(page->tianJiaButton()));
    EXPECT_EQ(ui::ProgressHUD::lastText(), "不能添加自己到通讯录！");
    // Settling gives any request set off by the taps time to reach the server before the count is
    // read.
    uitest::settle();
    EXPECT_EQ(server.requestCount(), 0);
    ASSERT_TRUE(uitest::tap(page->zhaoHuButton()));
    uitest::settle();
    // Chat is not refused on the own page; it pushes a conversation titled with the person's name.
    auto* chat = dynamic_cast<ChatViewsKitConversationScreen*>(uitest::topController(nav.get()));
    ASSERT_TRUE(chat);
    EXPECT_EQ(chat->title(), "玉米种植户老李");
}

TEST_F(HomePageTest, AddOpensTheFriendRequestFormForAStranger)
{
    auto page = openHome(person(false, false, false));
    ASSERT_TRUE(uitest::tap(page->tianJiaButton()));
    uitest::settle();
    auto* form = dynamic_cast<FaSongMessageViewController*>(uitest::topController(nav.get()));
    ASSERT_TRUE(form);
    // The form gets the taid as ID and the person's name as uname.
    EXPECT_EQ(form->ID(), "10000002");
    EXPECT_EQ(form->uname(), "玉米种植户老李");

    // Sent: back on the page the button says so and opens no second form.
    server.setReply("Zhuanti", "sendRequestjk", StubReply::json(QJsonObject{{"message", "ok"}}));
    // The stub is set after the form opens but before sending, so the page load never consumed it.
    ASSERT_TRUE(uitest::tapButton("发送"));
    // A successful send pops the form back to the page.
    ASSERT_TRUE(uitest::waitFor([&] { return uitest::topController(nav.get()) == page.get(); }));
    uitest::settle();
    EXPECT_EQ(page->tianJiaButton()->title(), "已发送好友请求");
    // The tap's result is ignored, since the button may refuse it. The checks that follow are the
    // point: no form is pushed and still one request was sent.
    uitest::tap(page->tianJiaButton());
    uitest::settle();
    EXPECT_EQ(uitest::topController(nav.get()), page.get());
    EXPECT_EQ(server.requestsFor("Zhuanti", "sendRequestjk").size(), 1u);
}

TEST_F(HomePageTest, NoRecordNoControls)
{
    // A reply with no tainfo at all.
    server.setReply("Profile", "homepagejk", StubReply::json(QJsonObject{{"message", "ok"}}));
    auto page = std::make_shared<GeRenZhuYeViewController>(ChatViewsKit::shared().shared_from_this());
    page->setUid("10000001");
    page->setTaid("10000002");
    // Here the page is the stack's root rather than pushed.
    nav = showInNavigation(page);
    ASSERT_TRUE(uitest::waitFor([&] { return server.requestCount() == 1; }));
    // Waiting until the reply is handled keeps a missing button from meaning only "not loaded
    // yet".
    ASSERT_TRUE(uitest::waitForRepliesHandled());
    EXPECT_FALSE(page->guanZhuButton());
}

// A page that fails to load says so; it stays as it was, without controls.
TEST_F(HomePageTest, AFailedLoadSaysSoAndKeepsThePage)
{
    // listFailureKinds derives failure rows from a good reply. Each row has a name, a reply, and
    // whether the server should be down.
    const auto rows = listFailureKinds(StubReply::json(QJsonObject{{"tainfo", person(false, false, false)}}));
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        server.setReply("Profile", "homepagejk", r.reply);
        if (r.serverDown) {
            // Closing idle connections keeps the client from reusing a kept-alive connection to
            // the stopped server, so the request really fails to connect.
            server.stop();
            pf::HTTPSessionManager::closeIdleConnections();
        }
        ui::ProgressHUD::reset();
        auto page = std::make_shared<GeRenZhuYeViewController>(ChatViewsKit::shared().shared_from_this());
        page->setUid("10000001");
        page->setTaid("10000002");
        nav = showInNavigation(std::make_shared<ui::ViewController>());
        nav->pushViewController(page, false);
        // Passes a longer timeout for failures that must wait on the network.
        ASSERT_TRUE(uitest::waitFor([&] { return !ui::ProgressHUD::lastText().isEmpty(); }, 5000));
        EXPECT_EQ(ui::ProgressHUD::lastKind(), ui::HUDKind::Error);
        EXPECT_EQ(ui::ProgressHUD::lastText(), "获取失败！");
        uitest::settle();
        // The failed page is neither popped nor replaced, and no controls are created.
        EXPECT_EQ(uitest::topController(nav.get()), page.get());
        EXPECT_FALSE(page->guanZhuButton());
    }
}

// One table over the two lists: action, methods per page, limit, cursor, rows, heights.
TEST_F(HomePageTest, ListsPageByTheirCursorsAndOpenQuestions)
{
    const QString longAnswer = QString("霜霉病要控湿，棚里早上放风排湿。").repeated(6);
    struct Row {
        const char* name;
        const char* module;
        const char* action;
        const char* cursorKey;
        const char* arrayKey;
        QJsonObject row;
        bool answers;
    } rows[] = {
        {"questions", "Question", "myAskjk", "created", "myask",
         QJsonObject{{"qid", "5100"},
                     {"qtitle", "玉米叶片发黄？"},
                     {"focused_count", "3"},
                     {"answer_count", "1"},
                     {"qtime", "0"}},
         false},
        {"answers", "Profile", "answerjk", "time", "list",
         QJsonObject{{"qid", "5100"}, {"qtitle", "玉米叶片发黄？"}, {"answer", longAnswer}, {"answer_time", "0"}},
         true},
    };
    // At UTC+8 the epoch time "0" reads 1970-01-01 08:00, which shows as "01-01 08:00" in the
    // cells.
    DateExtension::setTimeZone(QTimeZone(8 * 3600));
    for (const auto& r : rows) {
        QJsonArray page1;
        for (int i = 0; i < 8; ++i)
            page1.append(r.row);
        server.clearReplies();
        server.clearLog();
        // Queued replies are served in order: a full page of 8 with a cursor and hasmore true,
        // then one more row with hasmore false.
        server.queueReply(r.module, r.action,
                          StubReply::json(QJsonObject{{r.arrayKey, page1}, {"time", "17 9&x"}, {"hasmore", true}}));
        // qid 5101 differs from the first page's 5100, so a ninth row proves the second page was
        // appended.
        QJsonObject next = r.row;  // a question not shown yet
        next.insert("qid", "5101");
        server.queueReply(
            r.module, r.action,
            StubReply::json(QJsonObject{{r.arrayKey, QJsonArray{next}}, {"time", "5"}, {"hasmore", false}}));
        std::shared_ptr<TaDeListController> list;
        if (r.answers)
            list = openList<TaDeHuiDaTableController>("10000002", "10000001");
        else
            list = openList<TaDeTiWenTableController>("10000002", "10000001");
        ASSERT_TRUE(uitest::waitFor([&] { return list->tableView()->numberOfRowsInSection(0) == 8; })) << r.name;
        EXPECT_EQ(list->navigationItem()->title(), r.answers ? "Ta的回答" : "Ta的提问") << r.name;
        // A full first page with hasmore true shows the load-more footer.
        EXPECT_FALSE(list->tableView()->loadMoreFooter()->isHidden()) << r.name;
        list->loadMoreData();
        ASSERT_TRUE(uitest::waitFor([&] { return list->tableView()->numberOfRowsInSection(0) == 9; })) << r.name;
        const auto sent = server.requestsFor(r.module, r.action);
        ASSERT_EQ(sent.size(), 2u) << r.name;
        // The first load is a POST with an empty body, and every parameter travels in the query;
        // load-more is a GET.
        EXPECT_EQ(sent[0].method, "POST") << r.name;
        EXPECT_TRUE(sent[0].body.isEmpty()) << r.name;
        EXPECT_EQ(sent[1].method, "GET") << r.name;
        EXPECT_EQ(sent[0].queryValue("uid"), "10000002") << r.name;
        EXPECT_EQ(sent[0].queryValue("limit"), "8") << r.name;
        // The first request's cursor is "0". The next one sends the reply's time value back
        // unchanged.
        EXPECT_EQ(sent[0].queryValue(r.cursorKey), "0") << r.name;
        EXPECT_EQ(sent[1].queryValue(r.cursorKey), "17 9&x") << r.name;
        EXPECT_EQ(sent[1].queryValue("limit"), "8") << r.name;
        // The space and ampersand arrive as %20 and %26, so the cursor is not split into a second
        // query parameter.
        EXPECT_TRUE(sent[1].rawQuery.contains("17%209%26x"))
            << r.name << " cursor encoded: " << sent[1].rawQuery.toStdString();
        // After a last page with hasmore false, the footer still stays shown.
        EXPECT_FALSE(list->tableView()->loadMoreFooter()->isHidden()) << "no more, still shown: " << r.name;
        const double h = list->heightForRowAtIndexPath(list->tableView(), ui::IndexPath(0, 0));
        if (r.answers) {
            // An answer row is its wrapped answer height at width 355 (375 less 20) plus 145; a
            // question row is a fixed 145.
            const double text = StringExtension::sizeWithFont(longAnswer, ui::Font::systemFont(14), 375 - 20).height;
            EXPECT_DOUBLE_EQ(h, text + 145) << r.name;
            auto* cell = dynamic_cast<TaDeHuiDaCell*>(list->tableView()->cellForRowAtIndexPath(ui::IndexPath(0, 0)));
            ASSERT_TRUE(cell);
            EXPECT_EQ(cell->indicateLabel()->text(), "Ta回答的问题:");
            EXPECT_EQ(cell->timeLabel()->text(), "01-01 08:00");
        } else {
            EXPECT_DOUBLE_EQ(h, 145) << r.name;
            auto* cell = dynamic_cast<TaDeTiWenCell*>(list->tableView()->cellForRowAtIndexPath(ui::IndexPath(0, 0)));
            ASSERT_TRUE(cell);
            // Built from focused_count 3 and answer_count 1.
            EXPECT_EQ(cell->answerCountLabel()->text(), "3人关注,1人回答");
            EXPECT_EQ(cell->qtimeLabel()->text(), "01-01 08:00");
        }
        // Selecting a row opens the question detail for that row's qid, 5100.
        list->didSelectRowAtIndexPath(list->tableView(), ui::IndexPath(0, 0));
        uitest::settle();
        auto* detail = dynamic_cast<WenDaXiangQingViewController*>(uitest::topController(nav.get()));
        ASSERT_TRUE(detail) << r.name;
        EXPECT_EQ(detail->question_id(), "5100") << r.name;
    }
    // Resets the time zone for later tests.
    DateExtension::setTimeZone(QTimeZone());
}

// Of thousands of answers, one far from sight is measured only once it is scrolled to.
TEST_F(HomePageTest, ThousandsOfAnswersAreMeasuredAsTheyComeNear)
{
    constexpr int kAnswers = 2000;
    QJsonArray answers;
    for (int i = 0; i < kAnswers; ++i)
        answers.append(QJsonObject{{"qid", QString::number(5100 + i)},
                                   {"qtitle", "玉米叶片发黄？"},
                                   {"answer", QStringLiteral("先看看是不是缺氮，叶尖发黄干枯多半是根系出了问题，"
                                                             "建议控水晒田几天再追肥，第%1条。")
                                                  .arg(i)},
                                   {"answer_time", "0"}});
    // One reply with all 2000 rows and hasmore false. Each answer text ends in its index, so row
    // heights may differ.
    server.setReply("Profile", "answerjk", StubReply::json(QJsonObject{{"list", answers}, {"hasmore", false}}));
    auto list = openList<TaDeHuiDaTableController>("10000002", "10000001");
    ASSERT_TRUE(uitest::waitFor([&] { return list->dataArray().size() == size_t(kAnswers); }));
    uitest::settle();
    ui::TableView* table = list->tableView();
    const ui::IndexPath last{0, kAnswers - 1};
    const double own = list->heightForRowAtIndexPath(table, last);
    // Before scrolling, the table's rect for the last row differs from the height the controller
    // computes, so that row has not been measured yet.
    EXPECT_NE(table->rectForRowAtIndexPath(last).height, own);
    // Scrolls to the row and checks it is laid out at the controller's height.
    uitest::expectRowShownAtItsHeight(table, last, own);
}

TEST_F(HomePageTest, ListTitlesPromptsAndFailures)
{
    // Own lists take "我的…"; an empty first page shows the prompt and no footer.
    server.setReply("Question", "myAskjk", StubReply::json(QJsonObject{{"myask", QJsonArray{}}, {"time", "1"}}));
    // ID equal to uid selects the own title.
    auto own = openList<TaDeTiWenTableController>("10000001", "10000001");
    ASSERT_TRUE(uitest::waitFor([&] { return own->promptLabel() && !own->promptLabel()->isHidden(); }));
    EXPECT_EQ(own->navigationItem()->title(), "我的提问");
    EXPECT_EQ(own->promptLabel()->text(), "暂无数据！");
    EXPECT_TRUE(own->tableView()->loadMoreFooter()->isHidden());

    // A reply without time or hasmore still gives an empty list with the prompt.
    server.setReply("Profile", "answerjk", StubReply::json(QJsonObject{{"list", QJsonArray{}}}));
    auto ownAnswers = openList<TaDeHuiDaTableController>("10000001", "10000001");
    ASSERT_TRUE(uitest::waitFor([&] { return ownAnswers->promptLabel() && !ownAnswers->promptLabel()->isHidden(); }));
    EXPECT_EQ(ownAnswers->navigationItem()->title(), "我的回答");

    // Failures and odd replies: no crash, the header stops, nothing is shown twice.
    struct Row {
        const char* name;
        StubReply reply;
    } failures[] = {
        {"500", StubReply::json(QJsonObject{}, 500)},
        {"bad JSON", StubReply::raw("{not json", "text/html")},
        {"rows not an array", StubReply::json(QJsonObject{{"list", "x"}, {"time", 3}})},
        {"rows of the wrong type", StubReply::json(QJsonObject{{"list", QJsonArray{1, "a", QJsonValue()}}})},
    };
    for (const auto& f : failures) {
        server.setReply("Profile", "answerjk", f.reply);
        auto list = openList<TaDeHuiDaTableController>("10000002", "10000001");
        ASSERT_TRUE(uitest::waitFor([&] { return !list->tableView()->refreshHeader()->isRefreshing(); })) << f.name;
        EXPECT_EQ(list->tableView()->numberOfRowsInSection(0), 0) << f.name;
    }
}

// A load-more out when a refresh starts: only the refresh's rows and cursor hold.
TEST_F(HomePageTest, RefreshOverridesALoadMoreOnItsWay)
{
    const QJsonObject row{{"qid", "1"}, {"qtitle", "t"}, {"qtime", "0"}};
    QJsonArray page1;
    for (int i = 0; i < 8; ++i)
        page1.append(row);
    server.queueReply("Question", "myAskjk",
                      StubReply::json(QJsonObject{{"myask", page1}, {"time", "A"}, {"hasmore", true}}));
    auto list = openList<TaDeTiWenTableController>("10000002", "10000001");
    ASSERT_TRUE(uitest::waitFor([&] { return list->dataArray().size() == 8; }));
    // From here replies wait. Queue order matches request order: load-more gets the 2-row "OLD"
    // page and the refresh gets 8 rows with "B".
    server.holdReplies();
    server.queueReply(
        "Question", "myAskjk",
        StubReply::json(QJsonObject{{"myask", QJsonArray{row, row}}, {"time", "OLD"}, {"hasmore", true}}));
    server.queueReply("Question", "myAskjk",
                      StubReply::json(QJsonObject{{"myask", page1}, {"time", "B"}, {"hasmore", true}}));
    list->loadMoreData();
    // The count includes the first load, so 2 means load-more has been sent.
    ASSERT_TRUE(uitest::waitFor([&] { return server.requestCount() == 2; }));
    list->loadNewData();
    ASSERT_TRUE(uitest::waitFor([&] { return server.requestCount() == 3; }));
    server.releaseReplies();
    ASSERT_TRUE(uitest::waitFor([&] { return !list->tableView()->refreshHeader()->isRefreshing(); }));
    ASSERT_TRUE(uitest::waitForRepliesHandled());
    // 8 rows, not 10, and cursor "B": the load-more's rows and cursor are discarded once the
    // refresh has started.
    EXPECT_EQ(list->dataArray().size(), 8u);
    EXPECT_EQ(list->leastTimestamp(), "B");
}

TEST_F(HomePageTest, SnapshotsOfAHomePageAndTheAnswersList)
{
    auto page = openHome(person(true, true, false, "老李种玉米，亩产一千二，有问题尽管问！"));
    // FARMLINK_SNAPSHOT_DIR is a build-time macro, and the directory is created in case it is
    // missing.
    QDir().mkpath(QStringLiteral(FARMLINK_SNAPSHOT_DIR));
    EXPECT_TRUE(ui::snapshot(window(), QStringLiteral(FARMLINK_SNAPSHOT_DIR "/home-page.png")));
    QJsonArray rows;
    for (int i = 0; i < 4; ++i)
        rows.append(QJsonObject{{"qid", "1"},
                                {"qtitle", "大棚黄瓜霜霉病怎么防？"},
                                {"answer", QString("棚里早上放风排湿，发病初期用烯酰吗啉，七天一次。").repeated(i + 1)},
                                {"answer_time", "1797037200"}});
    server.setReply("Profile", "answerjk",
                    StubReply::json(QJsonObject{{"list", rows}, {"time", "1"}, {"hasmore", false}}));
    // The answers list is reached through the page's own button and the maker installed in SetUp.
    ASSERT_TRUE(uitest::tap(page->answerButton()));
    uitest::settle();
    auto* list = dynamic_cast<TaDeHuiDaTableController*>(uitest::topController(nav.get()));
    ASSERT_TRUE(list);
    EXPECT_EQ(list->ID(), "10000002");
    EXPECT_EQ(list->uid(), "10000001");
    ASSERT_TRUE(uitest::waitFor([&] { return list->dataArray().size() == 4; }));
    uitest::settle();
    EXPECT_TRUE(ui::snapshot(window(), QStringLiteral(FARMLINK_SNAPSHOT_DIR "/answers-list.png")));
}

}  // namespace
