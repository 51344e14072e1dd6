// The follow, fan and new-fan lists: paging by "time" (13 then 10), rows routed by id,
// unfollow and the fan toggle waiting for their replies, over a fake main API.

#include "chatkit/ChatViewsKit.h"
#include "common/AccountModel.h"
#include "features/chat/FollowLists.h"
#include "features/chat/GeRenZhuYeViewController.h"
#include "features/chat/VLConversationViewController.h"
#include "features/companies/QiYeZhuYeViewController.h"
#include "features/mine/MineFollowAndFavourites.h"
#include "platform/foundation/Config.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/RefreshControls.h"
#include "platform/ui/Snapshot.h"
#include "tests/support/FakeApiServer.h"
#include "tests/support/ui/ScreenTest.h"

#include <QDir>
#include <QJsonArray>
#include <QPointingDevice>
#include <QTest>
#include <QWindow>

#include <condition_variable>
#include <mutex>

using farmlink::test::StubReply;

namespace {

// Tests the follow, fan and new-fan lists, plus the followed-questions list, against a
// FakeApiServer set up as the main API host. The fixture starts the server, points the shared
// config at it, stores account uid 10000001 and puts everything back in TearDown. open<T>() pushes
// a list over a blank root controller and lets its first page request go out. Tests script answers
// three ways: queueReply for one-off answers in order, setReply for a repeated answer, and
// setFallback for computed ones. holdReplies/releaseReplies or a Gate decide when each answer
// lands relative to taps, presses, refreshes and load-mores.
QJsonObject user(const QString& uid, bool isfocus = false)
{
    return QJsonObject{{"uid", uid},   {"uname", "种植户" + uid}, {"uimage", ""},
                       {"ctime", "1"}, {"isfocus", isfocus},      {"ismyfans", true}};
}

// Makes n users with consecutive uids from `from`: users(2, 10000200) gives 10000200 and 10000201.
QJsonArray users(int n, int from = 10000100)
{
    QJsonArray a;
    for (int i = 0; i < n; ++i)
        a.append(user(QString::number(from + i)));
    return a;
}

class FollowListTest : public uitest::ScreenTest {
public:
    void SetUp() override
    {
        uitest::ScreenTest::SetUp();
        ASSERT_TRUE(server.start());
        // Saves the shared main API host so TearDown can point it back once the fake server stops.
        previousHost_ = pf::Config::shared().mainApiHost();
        pf::Config::shared().setHost(pf::Config::kMainApi, server.baseUrl());
        auto account = AccountModel::sharedAccountModel();
        // This uid is what every request sends as uid or myid.
        account->setUid("10000001");
        account->store();
        // Starts the HUD empty, since tests read lastText to tell whether an answer arrived.
        ui::ProgressHUD::reset();
    }
    void TearDown() override
    {
        nav.reset();
        uitest::ScreenTest::TearDown();
        server.stop();
        pf::Config::shared().setHost(pf::Config::kMainApi, previousHost_);
        AccountModel::removeStored();
    }
    template <class T> std::shared_ptr<T> open()
    {
        auto list = std::make_shared<T>(ChatViewsKit::shared().shared_from_this());
        // The list is pushed over a blank root controller, so pages opened from rows go on top of
        // it in nav.
        nav = showInNavigation(std::make_shared<ui::ViewController>());
        nav->pushViewController(list, false);
        // Lets the first page request go out before the test scripts anything more.
        uitest::settle();
        return list;
    }

    farmlink::test::FakeApiServer server;
    std::shared_ptr<ui::NavigationController> nav;

private:
    QString previousHost_;
};

TEST_F(FollowListTest, ThreeListsPageByTime)
{
    struct Row {
        const char* action;
        QString title;
        std::function<std::shared_ptr<FollowListController>(FollowListTest*)> open;
    } rows[] = {
        {"myFollowingjk", "我关注的人", [](FollowListTest* t) { return t->open<GuanZhuTableController>(); }},
        {"myFollowerjk", "我的粉丝", [](FollowListTest* t) { return t->open<FansTableController>(); }},
        {"myNewFollowerjk", "新的粉丝", [](FollowListTest* t) { return t->open<XinFansTableController>(); }},
    };
    for (const auto& r : rows) {
        server.clearReplies();
        server.clearLog();
        // First page: 13 rows with cursor "a&b" and more to come. The queued second page carries 2
        // more rows.
        server.queueReply("Public", r.action,
                          StubReply::json(QJsonObject{{"myfocusper", users(13)}, {"time", "a&b"}, {"hasmore", true}}));
        server.queueReply(
            "Public", r.action,
            StubReply::json(QJsonObject{{"myfocusper", users(2, 10000200)}, {"time", "c"}, {"hasmore", false}}));
        auto list = r.open(this);
        ASSERT_TRUE(uitest::waitFor([&] { return list->dataArray().size() == 13; })) << r.action;
        EXPECT_EQ(list->navigationItem()->title(), r.title);
        list->loadMoreData();
        ASSERT_TRUE(uitest::waitFor([&] { return list->dataArray().size() == 15; })) << r.action;
        const auto sent = server.requestsFor("Public", r.action);
        ASSERT_EQ(sent.size(), 2u) << r.action;
        for (const auto& s : sent) {
            EXPECT_EQ(s.method, "POST") << r.action;
            // All parameters travel in the query of a POST with an empty body.
            EXPECT_TRUE(s.body.isEmpty()) << r.action;
            EXPECT_EQ(s.queryValue("uid"), "10000001") << r.action;
        }
        // The first request asks for 13 rows from time "0". The load-more asks for 10 from the
        // previous reply's "time", and the "&" in "a&b" must arrive intact as one query value.
        EXPECT_EQ(sent[0].queryValue("limit"), "13") << r.action;
        EXPECT_EQ(sent[0].queryValue("time"), "0") << r.action;
        EXPECT_EQ(sent[1].queryValue("limit"), "10") << r.action;
        EXPECT_EQ(sent[1].queryValue("time"), "a&b") << r.action;
        EXPECT_FALSE(list->tableView()->loadMoreFooter()->isHidden()) << r.action;
        EXPECT_DOUBLE_EQ(list->heightForRowAtIndexPath(list->tableView(), ui::IndexPath(0, 0)), 50);
    }
}

TEST_F(FollowListTest, AShortOrEmptyFirstPageHasNoFooter)
{
    // A first page of 0 or 4 rows hides the load-more footer.
    for (int n : {0, 4}) {
        server.setReply("Public", "myFollowingjk",
                        StubReply::json(QJsonObject{{"myfocusper", users(n)}, {"time", "1"}, {"hasmore", false}}));
        auto list = open<GuanZhuTableController>();
        // Waits for the refresh to end rather than on a count, since zero rows changes no count.
        ASSERT_TRUE(uitest::waitFor([&] { return !list->tableView()->refreshHeader()->isRefreshing(); })) << n;
        EXPECT_EQ(int(list->dataArray().size()), n);
        EXPECT_TRUE(list->tableView()->loadMoreFooter()->isHidden()) << n;
    }
}

TEST_F(FollowListTest, RowsOpenAPersonOrACompany)
{
    // Installs the factory VLConversationViewController uses for company pages, so the company row
    // can be checked.
    VLConversationViewController::setCompanyPageMaker([](const QString& cid, const QString& uid) {
        auto page = std::make_shared<QiYeZhuYeViewController>(ChatViewsKit::shared().shared_from_this());
        page->setCid(cid);
        page->setUid(uid);
        return page;
    });
    server.setReply(
        "Public", "myFollowerjk",
        StubReply::json(QJsonObject{{"myfocusper", QJsonArray{user("10000000"), user("10000001")}}, {"time", "1"}}));
    // Reopens the list for each row, because the first selection pushed a page over it.
    for (int row : {0, 1}) {
        auto list = open<FansTableController>();
        ASSERT_TRUE(uitest::waitFor([&] { return list->dataArray().size() == 2; }));
        list->didSelectRowAtIndexPath(list->tableView(), ui::IndexPath(0, row));
        uitest::settle();
        ui::ViewController* top = uitest::topController(nav.get());
        // Row 0 (uid 10000000) opens a company page with cid 10000000 and the account uid. Row 1
        // opens a person page with that row's uid as taid.
        if (row == 0) {
            auto* company = dynamic_cast<QiYeZhuYeViewController*>(top);
            ASSERT_TRUE(company);
            EXPECT_EQ(company->cid(), "10000000");
            EXPECT_EQ(company->uid(), "10000001");
        } else {
            auto* person = dynamic_cast<GeRenZhuYeViewController*>(top);
            ASSERT_TRUE(person);
            EXPECT_EQ(person->taid(), "10000001");
            EXPECT_EQ(person->uid(), "10000001");
        }
    }
    VLConversationViewController::setCompanyPageMaker(nullptr);
}

TEST_F(FollowListTest, UnfollowDropsTheRowUnlessARefreshDroppedItFirst)
{
    // Initial page 10000100–10000102; the refresh page lacks 10000100 and keeps 10000101–10000102.
    server.queueReply("Public", "myFollowingjk", StubReply::json(QJsonObject{{"myfocusper", users(3)}, {"time", "1"}}));
    server.queueReply("Public", "myFollowingjk",
                      StubReply::json(QJsonObject{{"myfocusper", users(2, 10000101)}, {"time", "1"}}));
    auto list = open<GuanZhuTableController>();
    ASSERT_TRUE(uitest::waitFor([&] { return list->dataArray().size() == 3; }));
    server.holdReplies();
    server.setReply("Public", "dofollowjk", StubReply::json(QJsonObject{{"message", "ok"}}));
    auto* cell = dynamic_cast<GuanZhuCell*>(list->tableView()->cellForRowAtIndexPath(ui::IndexPath(0, 0)));
    ASSERT_TRUE(cell);
    // Unfollows row 0 (10000100) while replies are held, so the row is marked waiting.
    ASSERT_TRUE(uitest::tap(cell->focusBtn()));
    EXPECT_TRUE(list->isWaiting("10000100"));
    list->loadNewData();
    // Three requests: the first page, the held unfollow and the held refresh.
    ASSERT_TRUE(uitest::waitFor([&] { return server.requestCount() == 3; }));
    server.releaseReplies();
    ASSERT_TRUE(
        uitest::waitFor([&] { return !list->isWaiting("10000100") && ui::ProgressHUD::lastText() == "取消成功！"; }));
    uitest::waitFor(
        [&] { return list->dataArray().size() == 2 && !list->tableView()->refreshHeader()->isRefreshing(); });
    // The refresh already dropped 10000100, so the unfollow's answer must not remove a second row.
    ASSERT_EQ(list->dataArray().size(), 2u) << "the refresh dropped the user; nothing else goes";
    EXPECT_EQ(list->dataArray()[0]->uid, "10000101");

    // Only a lower-case "ok" counts as success: "OK" shows "取消失败！" as an error and leaves the list
    // as it is. The call passes no cell, only the uid.
    server.setReply("Public", "dofollowjk", StubReply::json(QJsonObject{{"message", "OK"}}));
    list->guanZhuCell(nullptr, "10000101");
    ASSERT_TRUE(uitest::waitFor([&] { return ui::ProgressHUD::lastText() == "取消失败！"; }));
    EXPECT_EQ(ui::ProgressHUD::lastKind(), ui::HUDKind::Error);
    EXPECT_EQ(list->dataArray().size(), 2u);
}

TEST_F(FollowListTest, FanToggleFlipsTwiceAndFailsInTheErrorStyle)
{
    server.setReply("Public", "myNewFollowerjk",
                    StubReply::json(QJsonObject{{"myfocusper", QJsonArray{user("10000002")}}, {"time", "1"}}));
    server.setReply("Public", "dofollowjk", StubReply::json(QJsonObject{{"message", "ok"}}));
    auto list = open<XinFansTableController>();
    ASSERT_TRUE(uitest::waitFor([&] { return list->dataArray().size() == 1; }));
    auto button = [&] {
        return dynamic_cast<FansCell*>(list->tableView()->cellForRowAtIndexPath(ui::IndexPath(0, 0)))->focusBtn();
    };
    struct Step {
        QString hud, title;
        ui::Color color;
    } steps[] = {{"关注成功！", "已关注", ui::Color::rgb(240, 240, 240)},
                 {"取消关注！", "＋关注", ui::Color::rgb(255, 163, 175)}};
    EXPECT_EQ(button()->title(), "＋关注");
    // Creates the snapshot folder before writing new-fans.png.
    QDir().mkpath(QStringLiteral(FARMLINK_SNAPSHOT_DIR));
    EXPECT_TRUE(ui::snapshot(window(), QStringLiteral(FARMLINK_SNAPSHOT_DIR "/new-fans.png")));
    for (const auto& s : steps) {
        server.holdReplies();
        ASSERT_TRUE(uitest::tap(button()));
        // The button stays disabled while its reply is held.
        EXPECT_FALSE(button()->isEnabled()) << "waits for its reply";
        server.releaseReplies();
        ASSERT_TRUE(uitest::waitFor([&] { return button()->isEnabled(); }));
        EXPECT_EQ(ui::ProgressHUD::lastText(), s.hud);
        EXPECT_EQ(ui::ProgressHUD::lastKind(), ui::HUDKind::Success);
        EXPECT_EQ(button()->title(), s.title);
        EXPECT_EQ(button()->backgroundColor(), s.color);
    }
    EXPECT_EQ(server.requestsFor("Public", "dofollowjk").size(), 2u);
    // The toggle posts a JSON body with the account as myid and the row's user as taid.
    EXPECT_EQ(server.requestsFor("Public", "dofollowjk")[0].json.toObject(),
              (QJsonObject{{"myid", "10000001"}, {"taid", "10000002"}}));

    struct Failure {
        const char* name;
        StubReply reply;
    } failures[] = {{"upper case", StubReply::json(QJsonObject{{"message", "OK"}})},
                    {"500", StubReply::json(QJsonObject{}, 500)}};
    for (const auto& f : failures) {
        server.setReply("Public", "dofollowjk", f.reply);
        ui::ProgressHUD::reset();
        ASSERT_TRUE(uitest::tap(button()));
        // The HUD was reset, so any text means the answer has been handled.
        ASSERT_TRUE(uitest::waitFor([&] { return !ui::ProgressHUD::lastText().isEmpty(); })) << f.name;
        EXPECT_EQ(ui::ProgressHUD::lastText(), "关注失败！") << f.name;
        EXPECT_EQ(ui::ProgressHUD::lastKind(), ui::HUDKind::Error) << f.name;
        EXPECT_EQ(button()->title(), "＋关注") << f.name;
    }
}

// A button held on a row while the list is reloaded under it (a refresh lands, the answer to
// an earlier tap drops a row) was that row's: letting go does nothing, for no other row
// either. What was pressed before the reload still acts once.
TEST_F(FollowListTest, AButtonHeldWhileTheListReloadsActsForNoOtherRow)
{
    struct Case {
        const char* what;
        bool fans;          // 我的粉丝, else 我关注的人
        int tappedFirst;    // a row tapped before the press, whose answer reloads the list; -1 none
        int pressed;        // the row whose button is held
        bool refreshLands;  // a refresh with the rows shifted lands under the press
        QStringList sent;   // whom the follow toggles went for
    } cases[] = {
        {"取消关注 held while a refresh lands", false, -1, 3, true, {}},
        {"取消关注 held while an earlier unfollow's answer drops a row", false, 1, 5, false, {"10000101"}},
        {"＋关注 held while a refresh lands", true, -1, 2, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server.clearReplies();
        server.clearLog();
        ui::ProgressHUD::reset();
        const char* action = c.fans ? "myFollowerjk" : "myFollowingjk";
        server.queueReply("Public", action,
                          StubReply::json(QJsonObject{{"myfocusper", users(13)}, {"time", "1"}, {"hasmore", true}}));
        // The refresh page starts at 10000097, pushing each earlier row three places down; row 3
        // now holds 10000100 instead of 10000103.
        server.queueReply(
            "Public", action,
            StubReply::json(QJsonObject{{"myfocusper", users(13, 10000097)}, {"time", "1"}, {"hasmore", true}}));
        server.setReply("Public", "dofollowjk", StubReply::json(QJsonObject{{"message", "ok"}}));
        std::shared_ptr<FollowListController> list;
        if (c.fans)
            list = open<FansTableController>();
        else
            list = open<GuanZhuTableController>();
        ASSERT_TRUE(uitest::waitFor([&] { return list->dataArray().size() == 13; }));
        ui::TableView* table = list->tableView();
        auto buttonOf = [&](int row) {
            auto* cell = dynamic_cast<FollowRowCell*>(table->cellForRowAtIndexPath(ui::IndexPath(0, row)));
            return cell ? cell->focusBtn() : nullptr;
        };
        // Holds replies so the earlier tap's answer and the refresh land only while the button is
        // pressed.
        server.holdReplies();
        if (c.tappedFirst >= 0) {
            ASSERT_TRUE(uitest::tap(buttonOf(c.tappedFirst)));
            // Two requests: the first page and the earlier tap's toggle.
            ASSERT_TRUE(uitest::waitFor([&] { return server.requestCount() == 2; }));
        }
        if (c.refreshLands) {
            list->loadNewData();
            ASSERT_TRUE(uitest::waitFor([&] { return server.requestCount() == 2; }));
        }
        ui::Button* held = buttonOf(c.pressed);
        ASSERT_TRUE(held);
        // QTest needs the button's centre in window coordinates.
        const QPoint at = held->mapTo(window(), held->rect().center());
        QWindow* handle = window()->windowHandle();
        QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, at);
        // The highlight shows the press landed on the held button.
        ASSERT_TRUE(held->isHighlighted());
        server.releaseReplies();
        // Waits until the reload has reached the table before letting go: the shifted page, or 12
        // rows once the unfollowed 10000101 is dropped.
        if (c.refreshLands)
            ASSERT_TRUE(uitest::waitFor([&] { return list->dataArray().front()->uid == "10000097"; }));
        else
            ASSERT_TRUE(uitest::waitFor([&] { return list->dataArray().size() == 12; }));
        QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, at);
        // Waits until any request the release sent has been answered and handled.
        ASSERT_TRUE(uitest::waitForRepliesHandled());
        QStringList sent;
        for (const auto& r : server.requestsFor("Public", "dofollowjk"))
            sent << r.json.toObject().value("taid").toString();
        EXPECT_EQ(sent, c.sent);
        // The only expected notice is "取消成功！" from the earlier unfollow; the release adds none.
        EXPECT_EQ(ui::ProgressHUD::lastText(), c.sent.isEmpty() ? QString() : QStringLiteral("取消成功！"));
    }
}

// A request the server takes in and answers only once the test lets it: the order in which
// answers land is the case's own.
class Gate {
public:
    // On the server's thread.
    void pass()
    {
        // Runs on the server's thread: marks the request as arrived, then blocks that thread until
        // open() is called.
        std::unique_lock lock(mutex_);
        reached_ = true;
        // Notifies before waiting, so the test thread polling reached() sees the arrival while the
        // server is still blocked.
        changed_.notify_all();
        // The predicate guards against spurious wakeups; once open_ is set, every later pass()
        // goes straight through.
        changed_.wait(lock, [this] { return open_; });
    }
    bool reached() const
    {
        // Called from the test thread while pass() may hold the lock on the server's thread; the
        // mutex is mutable so this const read can lock it.
        std::lock_guard lock(mutex_);
        return reached_;
    }
    void open()
    {
        std::lock_guard lock(mutex_);
        // Opening more than once is harmless, which letGo relies on.
        open_ = true;
        changed_.notify_all();
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool reached_ = false;
    bool open_ = false;
};

// A row's toggle pressed while a refresh is on its way whose page was made before the
// toggle reached the service, in every list with a follow toggle (我的粉丝, 新的粉丝, 我关注的人,
// 我关注的问题): whichever answer lands first, the row of that person or question says what
// the service holds (an unfollowed one goes from a list of the followed), the notice says
// what was done, and the next press does the opposite and says so.
TEST_F(FollowListTest, AToggleAnswerShowsOnItsRowWhateverRefreshLandsAroundIt)
{
    enum class List { Fans, NewFans, Following, Questions };
    const struct {
        const char* name;
        List list;
        bool pageFirst;  // the refresh's page lands before the toggle's answer
    } cases[] = {
        {"我的粉丝, the refresh lands first", List::Fans, true},
        {"我的粉丝, the follow's answer lands first", List::Fans, false},
        {"新的粉丝, the refresh lands first", List::NewFans, true},
        {"新的粉丝, the follow's answer lands first", List::NewFans, false},
        {"我关注的人, the refresh lands first", List::Following, true},
        {"我关注的人, the unfollow's answer lands first", List::Following, false},
        {"我关注的问题, the refresh lands first", List::Questions, true},
        {"我关注的问题, the unfollow's answer lands first", List::Questions, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.clearReplies();
        server.clearLog();
        ui::ProgressHUD::reset();
        const bool questions = c.list == List::Questions;
        // A list of the followed: an unfollowed row goes. The fan lists toggle in place.
        const bool ofFollowed = questions || c.list == List::Following;
        const QString module = questions ? "Question" : "Public";
        const QString action = questions                 ? "myFocusQAjk"
                               : c.list == List::Fans    ? "myFollowerjk"
                               : c.list == List::NewFans ? "myNewFollowerjk"
                                                         : "myFollowingjk";
        const QString toggleAction = questions ? "collectjk" : "dofollowjk";
        // The pressed row is the middle one: question "2" or user 10000101. other is the first
        // row, checked to stay unchanged.
        const QString pressed = questions ? QStringLiteral("2") : QStringLiteral("10000101");
        const QString other = questions ? QStringLiteral("1") : QStringLiteral("10000100");
        // Three rows; the refresh's page is the same, made before the toggle reached the service.
        QJsonArray rows;
        for (int i = 0; i < 3; ++i) {
            if (questions)
                rows.append(QJsonObject{{"qid", QString::number(i + 1)},
                                        {"qtitle", "玉米叶片发黄？"},
                                        {"focused_count", "3"},
                                        {"answer_count", "1"},
                                        {"qtime", "0"}});
            else
                rows.append(user(QString::number(10000100 + i), ofFollowed));
        }
        const auto page = StubReply::json(QJsonObject{{questions ? "myask" : "myfocusper", rows}, {"time", "1"}});
        const auto done = questions ? StubReply::json(QJsonObject{{"iscollect", false}})
                                    : StubReply::json(QJsonObject{{"message", "ok"}});
        // The queued page serves the first load. Once it is used, the fallback answers the refresh
        // and the toggle, each held behind its gate.
        server.queueReply(module, action, page);
        // The gates live in a shared_ptr because the fallback runs on the server's thread and may
        // outlive this loop pass.
        auto gates = std::make_shared<std::pair<Gate, Gate>>();  // the page's, the toggle's
        Gate& pageGate = gates->first;
        Gate& toggleGate = gates->second;
        // Whatever ends the case, nothing stays held.
        const std::shared_ptr<void> letGo(nullptr, [gates](void*) {
            gates->first.open();
            gates->second.open();
        });
        server.setFallback([=](const farmlink::test::LoggedRequest& r) -> std::optional<StubReply> {
            if (r.action() == action) {
                gates->first.pass();
                return page;
            }
            if (r.action() == toggleAction) {
                gates->second.pass();
                return done;
            }
            return std::nullopt;
        });
        std::shared_ptr<ui::TableViewController> list;
        std::function<QStringList()> ids;
        std::function<void()> refresh;
        if (questions) {
            // The questions list is not a FollowListController, so it is built and pushed here
            // rather than through open<T>().
            auto q = std::make_shared<WoGuanZhuQuestionTableController>();
            nav = showInNavigation(std::make_shared<ui::ViewController>());
            nav->pushViewController(q, false);
            uitest::settle();
            ids = [q] {
                QStringList out;
                for (const auto& m : q->dataArray())
                    out << m->qid;
                return out;
            };
            refresh = [q] { q->loadNewData(); };
            list = q;
        } else {
            std::shared_ptr<FollowListController> f;
            if (c.list == List::Fans)
                f = open<FansTableController>();
            else if (c.list == List::NewFans)
                f = open<XinFansTableController>();
            else
                f = open<GuanZhuTableController>();
            ids = [f] {
                QStringList out;
                for (const auto& m : f->dataArray())
                    out << m->uid;
                return out;
            };
            refresh = [f] { f->loadNewData(); };
            list = f;
        }
        ASSERT_TRUE(uitest::waitFor([&] { return ids().size() == 3; }));
        ui::TableView* table = list->tableView();
        // Finds a row by id, since rows can move or go; returns null when the id is no longer
        // listed.
        auto buttonOf = [&](const QString& id) -> ui::Button* {
            const int row = int(ids().indexOf(id));
            ui::TableViewCell* cell = row < 0 ? nullptr : table->cellForRowAtIndexPath(ui::IndexPath(0, row));
            if (auto* person = dynamic_cast<FollowRowCell*>(cell))
                return person->focusBtn();
            if (auto* question = dynamic_cast<WoGuanZhuCell*>(cell))
                return question->cancelButton();
            return nullptr;
        };

        // The refresh reaches the service and blocks first; only then is the toggle pressed, so
        // the refresh's page predates the toggle.
        refresh();
        ASSERT_TRUE(uitest::waitFor([&] { return pageGate.reached(); }));
        ASSERT_TRUE(uitest::tap(buttonOf(pressed)));
        ASSERT_TRUE(uitest::waitFor([&] { return toggleGate.reached(); }));
        const auto pageLanded = [&] { return !table->refreshHeader()->isRefreshing(); };
        const auto toggleAnswered = [&] { return !ui::ProgressHUD::lastText().isEmpty(); };
        (c.pageFirst ? pageGate : toggleGate).open();
        ASSERT_TRUE(uitest::waitFor(c.pageFirst ? std::function<bool()>(pageLanded) : toggleAnswered));
        (c.pageFirst ? toggleGate : pageGate).open();
        ASSERT_TRUE(uitest::waitFor([&] { return pageLanded() && toggleAnswered(); }));
        ASSERT_TRUE(uitest::waitForRepliesHandled());

        if (ofFollowed) {
            EXPECT_EQ(ui::ProgressHUD::lastText(), "取消成功！");
            // The row goes whichever answer lands first, even though the refresh's page still
            // lists it.
            EXPECT_FALSE(ids().contains(pressed)) << "a row no longer followed shows again";
            EXPECT_EQ(ids().size(), 2);
            // A later refresh, asked for after the answer, is the service's word again.
            server.setFallback(nullptr);
            server.setReply(module, action, page);
            refresh();
            ASSERT_TRUE(uitest::waitFor([&] { return pageLanded() && ids().size() == 3; }));
            continue;
        }
        // The fan lists keep the row and flip its button in place.
        EXPECT_EQ(ui::ProgressHUD::lastText(), "关注成功！");
        ASSERT_TRUE(buttonOf(pressed));
        EXPECT_EQ(buttonOf(pressed)->title(), "已关注") << "the row says what the service holds";
        EXPECT_EQ(buttonOf(other)->title(), "＋关注") << "no other row changed";

        // The next press undoes the follow and says so.
        ui::ProgressHUD::reset();
        ASSERT_TRUE(uitest::tap(buttonOf(pressed)));
        ASSERT_TRUE(uitest::waitFor(toggleAnswered));
        EXPECT_EQ(ui::ProgressHUD::lastText(), "取消关注！");
        EXPECT_EQ(buttonOf(pressed)->title(), "＋关注");
        QStringList sent;
        for (const auto& r : server.requestsFor("Public", "dofollowjk"))
            sent << r.json.toObject().value("taid").toString();
        // Two toggle requests, both for the pressed user: the follow and its undo.
        EXPECT_EQ(sent, QStringList({pressed, pressed}));
        // Clears the fallback before the next case installs its own gates.
        server.setFallback(nullptr);
    }
}

// A load-more out when a refresh starts: only the refresh's rows and cursor hold.
TEST_F(FollowListTest, RefreshOverridesALoadMoreOnItsWay)
{
    // First page of 13 rows with cursor "A".
    server.queueReply("Public", "myFollowerjk",
                      StubReply::json(QJsonObject{{"myfocusper", users(13)}, {"time", "A"}, {"hasmore", true}}));
    auto list = open<FansTableController>();
    ASSERT_TRUE(uitest::waitFor([&] { return list->dataArray().size() == 13; }));
    server.holdReplies();
    server.queueReply(
        "Public", "myFollowerjk",
        StubReply::json(QJsonObject{{"myfocusper", users(2, 10000300)}, {"time", "OLD"}, {"hasmore", true}}));
    server.queueReply("Public", "myFollowerjk",
                      StubReply::json(QJsonObject{{"myfocusper", users(13)}, {"time", "B"}, {"hasmore", true}}));
    list->loadMoreData();
    // Two requests: the first page and the held load-more, whose reply carries 2 rows and cursor
    // "OLD".
    ASSERT_TRUE(uitest::waitFor([&] { return server.requestCount() == 2; }));
    list->loadNewData();
    // The refresh goes out while the load-more is still held.
    ASSERT_TRUE(uitest::waitFor([&] { return server.requestCount() == 3; }));
    server.releaseReplies();
    ASSERT_TRUE(uitest::waitFor([&] { return !list->tableView()->refreshHeader()->isRefreshing(); }));
    ASSERT_TRUE(uitest::waitForRepliesHandled());
    // 13 rows rather than 15, and cursor "B" rather than "OLD": the load-more's late answer is
    // dropped.
    EXPECT_EQ(list->dataArray().size(), 13u);
    EXPECT_EQ(list->leastTimestamp(), "B");
}

// A row of 我关注的人 pressed (its page opens on release) while an earlier 取消关注's answer
// drops a row, or a refresh lands: the row's page opens only while that person still lies
// under the press; nobody else's ever does.
TEST_F(FollowListTest, ARowPressedWhileTheListReloadsOpensOnlyItsOwnPage)
{
    struct Case {
        const char* what;
        int unfollowed;  // the row whose 取消关注 was tapped before the press; -1 none
        // 10000100 repeats the first page; 10000099 shifts every row one place down.
        int firstAfter;  // a refresh with the rows from this id lands under the press; 0 none
        bool opens;
    } cases[] = {
        {"an unfollow above answered", 1, 0, false},
        {"an unfollow below answered", 8, 0, true},
        {"a refresh with the same rows", -1, 10000100, true},
        {"a refresh with a row more above", -1, 10000099, false},
    };
    // Created once and kept for the whole run; each case is played by mouse and by touch.
    static QPointingDevice* const finger = QTest::createTouchDevice();
    for (bool byFinger : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(QStringLiteral("%1, %2").arg(byFinger ? "finger" : "mouse", c.what).toStdString());
            server.clearReplies();
            server.clearLog();
            server.queueReply(
                "Public", "myFollowingjk",
                StubReply::json(QJsonObject{{"myfocusper", users(13)}, {"time", "1"}, {"hasmore", true}}));
            // A firstAfter of 0 queues no second page.
            if (c.firstAfter)
                server.queueReply("Public", "myFollowingjk",
                                  StubReply::json(QJsonObject{
                                      {"myfocusper", users(13, c.firstAfter)}, {"time", "1"}, {"hasmore", true}}));
            server.setReply("Public", "dofollowjk", StubReply::json(QJsonObject{{"message", "ok"}}));
            auto list = open<GuanZhuTableController>();
            ASSERT_TRUE(uitest::waitFor([&] { return list->dataArray().size() == 13; }));
            ui::TableView* table = list->tableView();
            server.holdReplies();
            if (c.unfollowed >= 0) {
                auto* cell = dynamic_cast<FollowRowCell*>(table->cellForRowAtIndexPath(ui::IndexPath(0, c.unfollowed)));
                ASSERT_TRUE(cell && uitest::tap(cell->focusBtn()));
                // Two requests: the first page and the held unfollow or refresh.
                ASSERT_TRUE(uitest::waitFor([&] { return server.requestCount() == 2; }));
            } else {
                list->loadNewData();
                ASSERT_TRUE(uitest::waitFor([&] { return server.requestCount() == 2; }));
            }
            uitest::settle();
            // The press point is x 80 at the middle of row 5, converted out of the table's
            // coordinates for the QTest events.
            const ui::Point p =
                table->convertPoint({80, table->rectForRowAtIndexPath(ui::IndexPath(0, 5)).midY()}, nullptr);
            const QPoint at(int(p.x), int(p.y));
            QWindow* handle = window()->windowHandle();
            if (byFinger)
                QTest::touchEvent(handle, finger).press(0, at, handle);
            else
                QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, at);
            // Answers are released while the row is pressed, so the reload lands before the
            // release.
            server.releaseReplies();
            ASSERT_TRUE(uitest::waitForRepliesHandled());
            uitest::settle();
            if (byFinger)
                QTest::touchEvent(handle, finger).release(0, at, handle);
            else
                QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, at);
            uitest::settle();
            auto* page = uitest::visibleControllerAs<GeRenZhuYeViewController>(window());
            if (c.opens) {
                ASSERT_TRUE(page);
                // Only 10000105's own page may open.
                EXPECT_EQ(page->taid(), "10000105");
            } else {
                EXPECT_FALSE(page) << "opened " << (page ? page->taid().toStdString() : std::string());
            }
        }
    }
}

}  // namespace
