// The tag page and its news list against the fake main API: nothing before the topic,
// the failures, the header, the pages and the ask button, and the subscribe toggle.

#include "common/Paging.h"
#include "features/news/DingYueXiangQingViewController.h"
#include "features/news/ReDianCell.h"
#include "features/news/WenZhangXiangqingController.h"
#include "features/news/ZiXunFlagTableViewController.h"
#include "features/questions/QuestionViewController.h"
#include "features/questions/WenDaFlagTableViewController.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/HTTPSessionManager.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/RefreshControls.h"
#include "platform/ui/Snapshot.h"
#include "tests/features/news/NewsFixture.h"
#include "tests/support/QtTestMain.h"

#include <QDir>

namespace newstest {
namespace {

// Exercises DingYueXiangQingViewController, the tag page, pushed over a plain root screen while
// the fake server answers the Zhuanti, News and Question actions. The page first asks tagdetailjk
// for its topic and shows only the header band until that reply arrives. A good reply fills the
// header and builds home with a news page and a question page, both keyed by the topic's ncrid.
// The fixture counts kFocusChangedNotification posts, and topicReply gives topic 9031 with a
// chosen follow state and follower count. Tests cover topic failures, header layout, the ask
// button that follows the question list's scrolling, the follow toggle, and the news list's cursor
// paging, failures and size bound.
QJsonObject topicReply(bool focus, const QString& countFocus = "0")
{
    return QJsonObject{{"message", "ok"},
                       {"topic", QJsonObject{{"ncrid", "9031"},
                                             {"name", "小麦"},
                                             {"image", ""},
                                             {"isFocus", focus},
                                             {"countFocus", countFocus},
                                             {"countNews", "12"},
                                             {"countQuestion", "3"}}}};
}

// Counts delegate callbacks. The toggle test expects one per successful change and none otherwise.
struct Delegate : DingYueXiangQingViewControllerDelegate {
    int calls = 0;
    void dingYueXiangQingViewController() override { ++calls; }
};

class TagPageTest : public NewsScreenTest {
protected:
    void SetUp() override
    {
        NewsScreenTest::SetUp();
        ui::ProgressHUD::reset();
        // A three-row news page and an empty question timeline, so both lists of a built page load
        // without errors.
        server_.setReply("News", "newsTagjk", StubReply::json(feedPage(500, 3, "1765000000", 0)));
        server_.setReply("Question", "questionTagjk", StubReply::json(QJsonObject{{"timeline", QJsonArray{}}}));
        // Counts every focus-change post. Tests reset the count before the action they check.
        posted_ = pf::NotificationCenter::defaultCenter().addObserver(
            this, DingYueXiangQingViewController::kFocusChangedNotification,
            [this](const pf::Notification&) { ++notifications_; });
    }
    void TearDown() override
    {
        // The observer's block captures this, so it must be removed before the fixture goes away.
        pf::NotificationCenter::defaultCenter().removeObserver(posted_);
        page_.reset();
        nav_.reset();
        NewsScreenTest::TearDown();
    }
    // Opens the page for tag "31"; waits for the topic when `wait`.
    void open(bool wait = true, RightModelPtr rightM = nullptr, std::shared_ptr<Delegate> delegate = nullptr)
    {
        page_ = std::make_shared<DingYueXiangQingViewController>();
        page_->setID("31");
        page_->setName("小麦");
        // A null rightM stands for a page opened without a catalogue record, as from an article.
        page_->setRightM(rightM);
        if (delegate)
            page_->setDelegate(std::weak_ptr<DingYueXiangQingViewControllerDelegate>(delegate));
        // A plain root screen under the page lets tests push onto the page and pop back to it.
        nav_ = showInNavigation(std::make_shared<ui::ViewController>());
        nav_->pushViewController(page_, false);
        uitest::settle();
        if (wait) {
            // home appears only once a topic reply has been handled.
            ASSERT_TRUE(uitest::waitFor([&] { return page_->home() != nullptr; }));
        }
    }

    std::shared_ptr<DingYueXiangQingViewController> page_;
    std::shared_ptr<ui::NavigationController> nav_;
    pf::ObserverId posted_ = 0;
    int notifications_ = 0;
};

TEST_F(TagPageTest, NothingButTheBandBeforeTheTopicThenTheWholePage)
{
    // Held replies let the page be checked in its state before the topic arrives.
    server_.holdReplies();
    server_.setReply("Zhuanti", "tagdetailjk", StubReply::json(topicReply(false, "0")));
    open(false);
    ASSERT_TRUE(uitest::waitFor([&] { return !server_.requestsFor("Zhuanti", "tagdetailjk").empty(); }));
    EXPECT_EQ(page_->navigationItem()->title(), "小麦");
    ProductDetailView* header = page_->productView();
    // The band sits at 64 and is 12% of the view's height, for example 72 for a 600-high view. The
    // subscribe button has zero size until the topic lands.
    EXPECT_EQ(header->frame(), ui::Rect(0, 64, 375, page_->view()->height() * 0.12));
    EXPECT_EQ(header->guanZhuBtn()->frame().size(), ui::Size(0, 0));
    // Neither the paging home nor the ask button exists before the topic.
    EXPECT_EQ(page_->home(), nullptr);
    EXPECT_EQ(page_->questionBtn(), nullptr);
    const LoggedRequest sent = server_.requestsFor("Zhuanti", "tagdetailjk")[0];
    EXPECT_EQ(sent.method, "POST");
    // The uid holds "&": each value is encoded, so the query keeps its shape.
    EXPECT_EQ(sent.queryValue("tagid"), "31");
    EXPECT_EQ(sent.queryValue("uid"), kUid);
    EXPECT_EQ(sent.queryValue("act"), "tagdetailjk");
    server_.releaseReplies();
    ASSERT_TRUE(uitest::waitFor([&] { return page_->home() != nullptr; }));

    // Header: counts as sent (a follower count of 0 shows 0), the button right-aligned.
    const double h = page_->view()->height() * 0.12;
    EXPECT_EQ(header->iconImage()->frame(), ui::Rect(10, 10, h * 0.7, h * 0.7));
    EXPECT_EQ(header->guanZhu()->text(), "0人关注");
    EXPECT_EQ(header->ziXun()->text(), "12条资讯");
    EXPECT_EQ(header->wenTi()->text(), "3个问题");
    EXPECT_EQ(header->guanZhu()->x(), 10 + h * 0.7 + 10);
    EXPECT_EQ(header->guanZhu()->y(), 20);
    EXPECT_EQ(header->line()->frame().size(), ui::Size(1, 10));
    // The news count starts 9 points past the separator's left edge: the separator's 1-point width
    // plus 8.
    EXPECT_EQ(header->ziXun()->x(), header->line()->x() + 1 + 8);
    EXPECT_EQ(header->wenTi()->x(), header->guanZhu()->x());
    EXPECT_EQ(header->guanZhuBtn()->title(), "＋订阅");
    // The button's right edge is 20 in from the 375-wide screen, at 355.
    EXPECT_EQ(header->guanZhuBtn()->x() + header->guanZhuBtn()->width(), 375 - 20);

    // The strip under the header, the two pages by the topic's id, the news list loaded.
    EXPECT_EQ(page_->home()->titleView()->y(), 64 + h);
    EXPECT_EQ(page_->home()->titleButton(0)->title(), "资讯");
    EXPECT_EQ(page_->home()->titleButton(1)->title(), "问答");
    auto news = page_->newsPage();
    ASSERT_TRUE(news);
    // Both pages are keyed by the topic's ncrid 9031, not by the page id 31 the page was opened
    // with.
    EXPECT_EQ(news->ncrid(), "9031");
    EXPECT_EQ(page_->questionPage()->ncrid(), "9031");
    ASSERT_TRUE(uitest::waitFor([&] { return news->dataArray().size() == 3; }));
    // The news table's top inset stacks 64, the band and a further 35; with h = 72 that is 171.
    EXPECT_EQ(news->tableView()->contentInset().top, 64 + h + 35);
    // The question list loads too, on its own time.
    EXPECT_TRUE(uitest::waitFor([&] { return server_.requestsFor("Question", "questionTagjk").size() == 1u; }));

    // Snapshots go to FARMLINK_TEST_SNAPSHOTS when it is set, otherwise to snapshots under the
    // test home. The folder is created if missing.
    QString dir = qEnvironmentVariable("FARMLINK_TEST_SNAPSHOTS");
    if (dir.isEmpty())
        dir = QString::fromLocal8Bit(farmlink::test::testHomePath()) + "/snapshots";
    QDir().mkpath(dir);
    EXPECT_TRUE(ui::snapshot(window(), dir + "/tag-page.png"));
}

TEST_F(TagPageTest, AFailedTopicSaysSoAndBuildsNothing)
{
    const struct {
        const char* name;
        StubReply reply;
    } cases[] = {
        {"server error", StubReply::json(QJsonObject{{"message", "fail"}}, 500)},
        {"connection dropped", StubReply::dropped()},
        {"no topic", StubReply::json(QJsonObject{{"message", "ok"}})},
        {"topic not an object", StubReply::json(QJsonObject{{"topic", "小麦"}})},
        {"not JSON", StubReply::raw("<html>", "text/html")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ui::ProgressHUD::reset();
        server_.setReply("Zhuanti", "tagdetailjk", c.reply);
        // Each case opens a new page and waits for the topic load to finish, since home never
        // appears.
        open(false);
        ASSERT_TRUE(uitest::waitFor([&] { return !page_->isLoadingTopic(); }));
        EXPECT_EQ(ui::ProgressHUD::lastKind(), ui::HUDKind::Error);
        EXPECT_EQ(ui::ProgressHUD::lastText(), "获取失败");
        EXPECT_EQ(page_->home(), nullptr);
        EXPECT_EQ(page_->questionBtn(), nullptr);
    }
}

TEST_F(TagPageTest, AskButtonShowsOnTheQuestionsAndSlidesWithTheList)
{
    server_.setReply("Zhuanti", "tagdetailjk", StubReply::json(topicReply(false)));
    open();
    ui::Button* ask = page_->questionBtn();
    ASSERT_NE(ask, nullptr);
    const double H = page_->view()->height();
    // A 50-point square 70 in from the right and from the bottom: x 305, y H - 70.
    EXPECT_EQ(ask->frame(), ui::Rect(375 - 70, H - 70, 50, 50));
    // The ask button is hidden on the news page and shown while the question page (index 1) is
    // selected.
    EXPECT_TRUE(ask->isHidden());
    page_->home()->selectPage(1);
    uitest::settle();
    EXPECT_FALSE(ask->isHidden());
    ui::ScrollView* table = page_->questionPage()->tableView();
    // The list's first page ends its header (and moves its inset) before the steps.
    ASSERT_TRUE(uitest::waitFor([&] { return !table->refreshHeader() || !table->refreshHeader()->isRefreshing(); }));
    uitest::settle();
    // th, the table's height, is the upper bound of the remembered offset.
    const double th = table->height();
    // The page's first load ends before the list is moved (its end moves the list too).
    ASSERT_TRUE(uitest::waitFor([&] { return !table->refreshHeader() || !table->refreshHeader()->isRefreshing(); }));
    uitest::settle();

    const struct {
        double offset;
        double buttonY;
        double remembered;
    } steps[] = {
        {3, H - 70, 3},          // under the threshold
        {20, H, 20},             // down: out of sight
        {10, H - 76, 10},        // up: back, a little higher
        {-30, H - 76, 0},        // above the top: only remembered as 0
        {th + 100, H - 76, th},  // past the table's height: pinned to it
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.offset);
        table->setContentOffset({0, s.offset});
        uitest::settle();
        EXPECT_EQ(ask->y(), s.buttonY);
        EXPECT_EQ(page_->askButton()->rememberedOffset(), s.remembered);
    }

    // The ask screen gets the page's id, not the topic's.
    ask->setY(H - 70);
    ASSERT_TRUE(uitest::tap(ask));
    uitest::settle();
    auto* asking = dynamic_cast<QuestionViewController*>(nav_->topViewController().get());
    ASSERT_NE(asking, nullptr);
    // The ask screen opens for a company with cid 31, the page's id, while the topic is 9031.
    EXPECT_EQ(asking->cid(), "31");
    EXPECT_TRUE(asking->isCompany());
    EXPECT_FALSE(asking->isProuduct());
    nav_->popViewControllerAnimated(false);
    uitest::settle();
    // Back on the news page, the button hides again.
    page_->home()->selectPage(0);
    uitest::settle();
    EXPECT_TRUE(ask->isHidden());
}

TEST_F(TagPageTest, TheToggleFollowsAnyOkAndTellsEveryoneOnce)
{
    const struct {
        const char* name;
        StubReply reply;
        bool focusBefore;
        bool withDelegate;
        bool withRecord;
        bool changed;
    } cases[] = {
        {"OK subscribes", StubReply::json(QJsonObject{{"message", "OK"}}), false, true, true, true},
        {"ok unsubscribes", StubReply::json(QJsonObject{{"message", "ok"}}), true, true, true, true},
        {"Ok from an article: no delegate, no record", StubReply::json(QJsonObject{{"message", "Ok"}}), false, false,
         false, true},
        {"refused", StubReply::json(QJsonObject{{"message", "fail"}}), false, true, true, false},
        {"no message", StubReply::json(QJsonObject{}), true, true, false, false},
        {"request failed", StubReply::json(QJsonObject{{"message", "OK"}}, 500), false, true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server_.setReply("Zhuanti", "tagdetailjk", StubReply::json(topicReply(c.focusBefore, "41")));
        server_.setReply("Zhuanti", "focusjk", c.reply);
        // The record starts with the topic's own follow state, so its flip can be checked.
        auto record = c.withRecord ? std::make_shared<RightModel>() : nullptr;
        if (record)
            record->followed = c.focusBefore;
        auto delegate = c.withDelegate ? std::make_shared<Delegate>() : nullptr;
        notifications_ = 0;
        ui::ProgressHUD::reset();
        open(true, record, delegate);
        server_.clearLog();
        ProductDetailView* header = page_->productView();
        // Width before the tap: the button keeps its width when its title changes.
        const double width = header->guanZhuBtn()->width();
        ASSERT_TRUE(uitest::tap(header->guanZhuBtn()));
        ASSERT_TRUE(uitest::waitFor([&] { return !page_->isTogglingFocus(); }));

        const auto sent = server_.requestsFor("Zhuanti", "focusjk");
        ASSERT_EQ(sent.size(), 1u);
        // The request carries the state from before the tap, for example isFocus false for a
        // subscribe.
        EXPECT_EQ(sent[0].json.toObject(), (QJsonObject{{"uid", kUid}, {"cid", "9031"}, {"isFocus", c.focusBefore}}));
        // The expected state after the tap, flipped only when the reply counts as a change; with a
        // count of 41, a subscribe shows 42 and an unsubscribe shows 40.
        const bool now = c.changed ? !c.focusBefore : c.focusBefore;
        EXPECT_EQ(page_->dingYueTopicM()->isFocus, now);
        EXPECT_EQ(header->guanZhuBtn()->title(), now ? "取消订阅" : "＋订阅");
        EXPECT_EQ(header->guanZhuBtn()->width(), width);
        // The follower count follows the change.
        const char* followers = !c.changed ? "41人关注" : (c.focusBefore ? "40人关注" : "42人关注");
        EXPECT_EQ(header->guanZhu()->text(), followers);
        if (record) {
            EXPECT_EQ(record->followed, now);
        }
        if (delegate) {
            EXPECT_EQ(delegate->calls, c.changed ? 1 : 0);
        }
        // One post per successful change, even with no delegate or record attached.
        EXPECT_EQ(notifications_, c.changed ? 1 : 0);
        // A refusal or a failure is told, not passed over.
        EXPECT_EQ(ui::ProgressHUD::lastText() == "操作失败！", !c.changed);
    }
}

TEST_F(TagPageTest, TheNewsListPagesByItsCursorWithEncodedValues)
{
    // The topic's ncrid 9&x=1 holds & and =, so the news requests show whether the tag id is
    // encoded.
    server_.setReply("Zhuanti", "tagdetailjk",
                     StubReply::json(QJsonObject{{"topic", QJsonObject{{"ncrid", "9&x=1"}, {"name", "小麦"}}}}));
    server_.clearReplies();
    server_.setReply("Zhuanti", "tagdetailjk",
                     StubReply::json(QJsonObject{{"topic", QJsonObject{{"ncrid", "9&x=1"}, {"name", "小麦"}}}}));
    server_.setReply("Question", "questionTagjk", StubReply::json(QJsonObject{{"timeline", QJsonArray{}}}));
    // The queued replies answer the news requests in order: cursors 170, 160 and 150 with hasMore
    // false, 1 and 2, then a reply with no rows for the pull-down.
    server_.queueReply("News", "newsTagjk", StubReply::json(feedPage(500, 10, "170", false)));
    server_.queueReply("News", "newsTagjk", StubReply::json(feedPage(490, 10, "160", 1)));
    server_.queueReply("News", "newsTagjk", StubReply::json(feedPage(480, 2, "150", 2)));
    server_.queueReply("News", "newsTagjk", StubReply::json(QJsonObject{{"message", "ok"}}));
    open();
    auto news = page_->newsPage();
    ASSERT_TRUE(news);
    // Idle here means neither a first-page nor a next-page load is running.
    auto idle = [&] {
        return uitest::waitFor(
            [&] { return !news->pager()->isLoadingFirstPage() && !news->pager()->isLoadingNextPage(); });
    };
    ASSERT_TRUE(uitest::waitFor([&] { return news->dataArray().size() == 10; }));
    // The first reply's no-more flag is kept, but it does not disable the footer.
    EXPECT_FALSE(news->firstPageHasMore());
    EXPECT_TRUE(news->promptLabel()->isHidden());
    // A first page that says no more still lets the user pull up.
    ASSERT_TRUE(uitest::scrollToEnd(news->tableView()));
    ASSERT_TRUE(idle());
    EXPECT_EQ(news->dataArray().size(), 20u);
    EXPECT_NE(news->tableView()->loadMoreFooter()->state(), ui::RefreshState::NoMoreData);
    // "hasMore" 2 is not 1: no more.
    ASSERT_TRUE(uitest::scrollToEnd(news->tableView()));
    ASSERT_TRUE(idle());
    EXPECT_EQ(news->dataArray().size(), 22u);
    EXPECT_EQ(news->tableView()->loadMoreFooter()->state(), ui::RefreshState::NoMoreData);

    const auto sent = server_.requestsFor("News", "newsTagjk");
    ASSERT_EQ(sent.size(), 3u);
    // Each request pages from the previous reply's cursor: 0 first, then 170, then 160.
    const char* cursors[] = {"0", "170", "160"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(sent[i].method, "POST");
        // All paging values go in the query, and the POST body stays empty.
        EXPECT_TRUE(sent[i].body.isEmpty());
        EXPECT_EQ(sent[i].queryValue("tagid"), "9&x=1");
        // No stray x item shows that the & in 9&x=1 was escaped.
        EXPECT_FALSE(sent[i].hasQueryItem("x"));
        EXPECT_EQ(sent[i].queryValue("limit"), "10");
        EXPECT_EQ(sent[i].queryValue("created"), cursors[i]);
    }

    // A pull-down resets the footer; an empty reply shows the prompt at the list's top.
    ASSERT_TRUE(uitest::pullToRefresh(news->tableView()));
    ASSERT_TRUE(idle());
    EXPECT_TRUE(news->dataArray().empty());
    EXPECT_FALSE(news->promptLabel()->isHidden());
    EXPECT_EQ(news->promptLabel()->text(), "暂无数据！");
    EXPECT_EQ(news->promptLabel()->y(), 0);
    // The pull-down starts again from cursor 0.
    EXPECT_EQ(server_.requestsFor("News", "newsTagjk").back().queryValue("created"), "0");

    // A row opens its article.
    server_.setReply("News", "newsTagjk", StubReply::json(feedPage(500, 2)));
    ASSERT_TRUE(uitest::pullToRefresh(news->tableView()));
    ASSERT_TRUE(idle());
    ASSERT_TRUE(uitest::tapRow(news->tableView(), {0, 1}));
    uitest::settle();
    auto* article = dynamic_cast<WenZhangXiangqingController*>(nav_->topViewController().get());
    ASSERT_NE(article, nullptr);
    EXPECT_EQ(article->ID(), "499");
}

// A later page that fails says "获取失败" as a failed first page does; the rows stay.
TEST_F(TagPageTest, AFailedLaterPageSaysSoAndKeepsTheRows)
{
    // Failure kinds built from a good later page of 10 rows. Cases marked serverDown stop the
    // server.
    const auto failures = listFailureKinds(StubReply::json(feedPage(400, 10, "150", 1)));
    server_.setReply("Zhuanti", "tagdetailjk", StubReply::json(topicReply(false)));
    server_.setReply("News", "newsTagjk", StubReply::json(feedPage(500, 10, "170", 1)));
    open();
    auto news = page_->newsPage();
    ASSERT_TRUE(news);
    ASSERT_TRUE(uitest::waitFor([&] { return news->dataArray().size() == 10; }));
    for (const auto& f : failures) {
        SCOPED_TRACE(f.name);
        server_.setReply("News", "newsTagjk", f.reply);
        if (f.serverDown) {
            server_.stop();
            // Dropping idle connections means the next request cannot reuse a connection opened
            // while the server was up.
            pf::HTTPSessionManager::closeIdleConnections();
        }
        ui::ProgressHUD::reset();
        uitest::scrollTo(news->tableView(), ui::Point(0, 0));  // the footer loads on reaching the end
        ASSERT_TRUE(uitest::scrollToEnd(news->tableView()));
        // The longer 5000 timeout gives the server-down cases time to fail.
        ASSERT_TRUE(uitest::waitFor([] { return !ui::ProgressHUD::lastText().isEmpty(); }, 5000));
        EXPECT_EQ(ui::ProgressHUD::lastKind(), ui::HUDKind::Error);
        EXPECT_EQ(ui::ProgressHUD::lastText(), "获取失败");
        EXPECT_TRUE(uitest::waitFor([&] { return !news->pager()->isLoadingNextPage(); }));
        // The ten rows from the first page survive each failure.
        EXPECT_EQ(news->dataArray().size(), 10u);
    }
}

// A page of a million rows: the feed keeps the first rows up to the bound, builds cells
// for the rows in sight only, and a row still opens its article.
TEST_F(TagPageTest, AMillionRowPageKeepsTheBoundAndAnswersTaps)
{
    server_.setReply("Zhuanti", "tagdetailjk", StubReply::json(topicReply(false)));
    // A reply whose timeline holds a million rows, with hasMore 0.
    server_.setReply("News", "newsTagjk",
                     farmlink::test::hugeListReply("timeline", 1000000, {{"message", "ok"}, {"hasMore", 0}}));
    open();
    auto news = page_->newsPage();
    ASSERT_TRUE(news);
    ASSERT_TRUE(uitest::waitFor([&] { return !news->dataArray().empty(); }));
    // The feed keeps exactly kMaxArrayElements rows.
    EXPECT_EQ(news->dataArray().size(), size_t(pf::HTTPSessionManager::kMaxArrayElements));
    // Its rows name no time to page on from: the list says it shows only part.
    EXPECT_EQ(ui::ProgressHUD::lastText(), "只显示前10000条！");
    uitest::settle();
    // Only the cells in sight are built, at most 20.
    EXPECT_LE(news->tableView()->visibleCells().size(), 20);
    ASSERT_TRUE(uitest::tapRow(news->tableView(), {0, 0}));
    uitest::settle();
    EXPECT_NE(dynamic_cast<WenZhangXiangqingController*>(nav_->topViewController().get()), nullptr);
}

}  // namespace
}  // namespace newstest
