// The three question feeds against a FakeApiServer: requests and cursors, the footer's
// states, replies that race, row and tag taps.

#include "common/Paging.h"
#include "common/PlaceholderViewController.h"
#include "common/ShellScreens.h"
#include "features/questions/WenDaBaseTableController.h"
#include "features/questions/WenDaXiangQingViewController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/RefreshControls.h"
#include "tests/features/questions/QuestionFixture.h"

namespace questiontest {
namespace {

class QuestionFeedTest : public QuestionScreenTest {
protected:
    // Drops the navigation stack, and the feed with it, before the base TearDown stops the fake
    // server, restores the host and removes the stored account.
    void TearDown() override
    {
        nav_.reset();
        QuestionScreenTest::TearDown();
    }
    // Opens a feed of the given type as the root of a fresh navigation stack kept in nav_, then
    // waits for its first page before handing the feed back.
    std::shared_ptr<WenDaBaseTableController> showFeed(const QString& type)
    {
        auto feed = std::make_shared<WenDaBaseTableController>(type);
        nav_ = shell::makeStack(feed);
        show(nav_);
        settle(feed);
        return feed;
    }
    // Lets the replies on their way arrive and be shown.
    static bool settle(const std::shared_ptr<WenDaBaseTableController>& feed)
    {
        // True once the feed has a pager and neither the first page nor a next page is loading;
        // before the pager exists, nothing counts as settled.
        return uitest::waitFor([&] {
            return feed->pager() && !feed->pager()->isLoadingFirstPage() && !feed->pager()->isLoadingNextPage();
        });
    }
    // Rows of section 0, the only section these tests read.
    static int rows(const std::shared_ptr<WenDaBaseTableController>& feed)
    {
        return feed->tableView()->numberOfRowsInSection(0);
    }
    static ui::LoadMoreFooter* footer(const std::shared_ptr<WenDaBaseTableController>& feed)
    {
        return feed->tableView()->loadMoreFooter();
    }
    // Held so that the pushed detail and tag screens can be found on top of it and popped again;
    // reset in TearDown.
    std::shared_ptr<ui::NavigationController> nav_;
};

TEST_F(QuestionFeedTest, FirstAndNextPageOfEachFeed)
{
    // cursorKey is the query parameter that carries the paging cursor, and nextCursor is the value
    // the second request must send in it.
    const struct {
        const char* type;
        const char* cursorKey;
        const char* nextCursor;
        QJsonValue least;  // the first reply's "leastTimestamp"; undefined: none
    } feeds[] = {
        {"new", "created", "1700000015", "1700000015"},
        {"hot", "hot_id", "h14", "1700000015"},           // the last row's, not the reply's timestamp
        {"hot", "hot_id", "h14", QJsonValue::Undefined},  // no time in the reply: still pages on
        {"solved", "created", "1700000015", "1700000015"},
    };
    // In each case the first page holds rows q0..q14 and says more, and the second holds q15..q29
    // and says no more. The first request must be a GET with cursor "0", the second a POST with
    // nextCursor: the first reply's leastTimestamp for new and solved, the hot id of row 14 for
    // hot.
    for (const auto& f : feeds) {
        SCOPED_TRACE(f.type);
        SCOPED_TRACE(f.least.isUndefined() ? "no leastTimestamp" : "leastTimestamp");
        // Clears the log so that feedRequests() holds only this case's two requests.
        server.clearLog();
        server.queueReply("Question", "questionListjk", StubReply::json(page(0, 15, true, f.least)));
        server.queueReply("Question", "questionListjk", StubReply::json(page(15, 15, false, "1700000030")));
        auto feed = showFeed(QString::fromLatin1(f.type));
        ASSERT_EQ(rows(feed), 15);

        // scrollToEnd reports whether reaching the end started a load, as the cases further down
        // that expect false show.
        ASSERT_TRUE(uitest::scrollToEnd(feed->tableView()));
        ASSERT_TRUE(settle(feed));
        EXPECT_EQ(rows(feed), 30);

        const auto requests = feedRequests();
        ASSERT_EQ(requests.size(), 2u);
        const struct {
            const char* method;
            const char* cursor;
        } expected[] = {{"GET", "0"}, {"POST", f.nextCursor}};
        for (int i = 0; i < 2; ++i) {
            const LoggedRequest& r = requests[i];
            EXPECT_EQ(r.method, expected[i].method);
            EXPECT_EQ(r.path, "/index.php");
            // Compared as an ordered list, so the parameters must come in this order and each only
            // once; the POST, too, carries everything in its query and nothing in its body.
            const QList<QPair<QString, QString>> query = {
                {"app", "wap"},
                {"mod", "Question"},
                {"act", "questionListjk"},
                {"uid", "42"},
                {"limit", "15"},
                {QString::fromLatin1(f.cursorKey), QString::fromLatin1(expected[i].cursor)},
                {"type", QString::fromLatin1(f.type)}};
            EXPECT_EQ(r.queryItems, query);
            EXPECT_TRUE(r.body.isEmpty());
        }
        // hot_id() is expected to read "h14", the cursor sent for the second page, even though
        // that page's rows end at h29.
        if (QByteArray(f.type) == "hot") {
            EXPECT_EQ(feed->hot_id(), "h14");
        }
    }
}

// Each feed pages to its end once per page, whether its cursor is the reply's time or
// its last row's hot id; a page whose cursor follows the rows is not taken for a
// standing one.
TEST_F(QuestionFeedTest, EveryFeedPagesToItsEndOncePerPage)
{
    const struct {
        const char* type;
        const char* cursorKey;
    } feeds[] = {{"new", "created"}, {"hot", "hot_id"}};
    for (const auto& f : feeds) {
        SCOPED_TRACE(f.type);
        server.clearLog();
        // Five pages of 15 rows, where only the last says no more; each leastTimestamp is 100
        // below the one before, from 1700000000 down to 1699999600.
        for (int p = 0; p < 5; ++p)
            server.queueReply("Question", "questionListjk",
                              StubReply::json(page(p * 15, 15, p < 4, QString::number(1700000000 - p * 100))));
        auto feed = showFeed(QString::fromLatin1(f.type));
        ASSERT_EQ(rows(feed), 15);
        // Loads pages 2 to 5 with one end-of-list each; an extra request for any page would push
        // the count past 5.
        for (int p = 1; p < 5; ++p) {
            SCOPED_TRACE(p);
            ASSERT_TRUE(uitest::scrollToEnd(feed->tableView()));
            ASSERT_TRUE(settle(feed));
        }
        EXPECT_FALSE(uitest::scrollToEnd(feed->tableView()));  // the end says no more
        EXPECT_EQ(rows(feed), 75);
        EXPECT_EQ(footer(feed)->state(), ui::RefreshState::NoMoreData);
        const auto requests = feedRequests();
        ASSERT_EQ(requests.size(), 5u);
        const bool byRow = QByteArray(f.type) == "hot";
        for (int p = 1; p < 5; ++p) {
            // Request p must carry the previous page's cursor. For hot that is the last row's id:
            // h14 for p = 1 and h59 for p = 4. For new it is the previous reply's leastTimestamp:
            // 1700000000 for p = 1 and 1699999700 for p = 4.
            const QString expected =
                byRow ? QStringLiteral("h%1").arg(p * 15 - 1) : QString::number(1700000000 - (p - 1) * 100);
            EXPECT_EQ(requests[p].queryValue(QString::fromLatin1(f.cursorKey)), expected) << p;
        }
    }
}

TEST_F(QuestionFeedTest, ValuesInTheAddressAreEncodedAndJsonRepliesAccepted)
{
    // A uid that holds a space, an ampersand and an equals sign; it must reach the server as one
    // value.
    storeAccount(QStringLiteral("4 2&type=hot"));
    // The content type carries a charset parameter next to application/json.
    server.setReply("Question", "questionListjk",
                    StubReply::json(page(0, 2, false), 200, "application/json; charset=utf-8"));
    auto feed = showFeed("new");
    EXPECT_EQ(rows(feed), 2);  // a correct JSON reply is not refused for its label
    const auto requests = feedRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].queryValue("uid"), "4 2&type=hot");
    // The "&type=hot" inside uid did not become a second type parameter.
    EXPECT_EQ(requests[0].queryValue("type"), "new");
    // In the raw query the space, the ampersand and the equals sign are percent-encoded.
    EXPECT_TRUE(requests[0].rawQuery.contains("uid=4%202%26type%3Dhot")) << requests[0].rawQuery.constData();
}

TEST_F(QuestionFeedTest, FooterFollowsTheReplies)
{
    // A first page that says no more: no footer, and the end loads nothing.
    server.queueReply("Question", "questionListjk", StubReply::json(page(0, 15, false)));
    auto feed = showFeed("new");
    EXPECT_EQ(rows(feed), 15);
    EXPECT_TRUE(footer(feed)->isHidden());
    EXPECT_FALSE(uitest::scrollToEnd(feed->tableView()));
    EXPECT_EQ(feedRequests().size(), 1u);

    // A pull replaces the rows and a load more appends to them: 15, then 19 (15 + 4), then 3, then
    // 5. A reply with no hasMore ends paging. The overlapping page q410..q419 after q400..q414
    // adds only q415..q419, giving 20. The same page again adds nothing and ends paging even
    // though it says more. With no rows key the list is empty and the footer hidden.
    struct Step {
        const char* name;
        bool pull;  // else load more
        QJsonObject reply;
        int rows;
        bool footerHidden;
        ui::RefreshState footerState;
    } steps[] = {
        {"refresh with more", true, page(100, 15, true), 15, false, ui::RefreshState::Idle},
        {"last page", false, page(115, 4, false), 19, false, ui::RefreshState::NoMoreData},
        {"refresh pages again", true, page(200, 3, true), 3, false, ui::RefreshState::Idle},
        {"more, the flag missing", false, QJsonObject{{"timeQA", page(300, 2, true)["timeQA"]}}, 5, false,
         ui::RefreshState::NoMoreData},
        {"refresh again", true, page(400, 15, true, "1700000400"), 15, false, ui::RefreshState::Idle},
        {"an overlapping page adds only its new rows", false, page(410, 10, true, "1700000500"), 20, false,
         ui::RefreshState::Idle},
        {"the same page, its cursor standing still", false, page(410, 10, true, "1700000500"), 20, false,
         ui::RefreshState::NoMoreData},
        {"refresh without rows key", true, QJsonObject{{"hasMore", true}}, 0, true, ui::RefreshState::Idle},
    };
    // All steps share the one feed, so each expected count builds on the step before it.
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        server.queueReply("Question", "questionListjk", StubReply::json(s.reply));
        ASSERT_TRUE(s.pull ? uitest::pullToRefresh(feed->tableView()) : uitest::scrollToEnd(feed->tableView()));
        ASSERT_TRUE(settle(feed));
        EXPECT_EQ(rows(feed), s.rows);
        EXPECT_EQ(footer(feed)->isHidden(), s.footerHidden);
        // A hidden footer's state is not checked.
        if (!s.footerHidden) {
            EXPECT_EQ(footer(feed)->state(), s.footerState);
        }
        // Neither a refresh nor a load more leaves the header spinning.
        EXPECT_FALSE(feed->tableView()->refreshHeader()->isRefreshing());
    }
}

TEST_F(QuestionFeedTest, FailuresOnlyStopTheSpinner)
{
    server.queueReply("Question", "questionListjk", StubReply::json(page(0, 15, true)));
    auto feed = showFeed("new");
    // A server error, a dropped connection, an HTML body, and a JSON array where an object is
    // expected.
    const StubReply failures[] = {StubReply::raw("oops", "text/html", 500), StubReply::dropped(),
                                  StubReply::raw("<html>", "text/html"), StubReply::json(QJsonArray{1, 2})};
    for (const StubReply& failure : failures) {
        // Clears the HUD record so that lastKind and lastText come from this attempt only.
        ui::ProgressHUD::reset();
        server.queueReply("Question", "questionListjk", failure);
        ASSERT_TRUE(uitest::pullToRefresh(feed->tableView()));
        ASSERT_TRUE(settle(feed));
        // A failed refresh keeps the 15 rows the feed already had.
        EXPECT_EQ(rows(feed), 15);
        EXPECT_FALSE(feed->tableView()->refreshHeader()->isRefreshing());
        EXPECT_EQ(ui::ProgressHUD::lastKind(), ui::HUDKind::Error);
        EXPECT_EQ(ui::ProgressHUD::lastText(), "加载失败！");
        ui::ProgressHUD::reset();
        server.queueReply("Question", "questionListjk", failure);
        ASSERT_TRUE(uitest::scrollToEnd(feed->tableView()));
        ASSERT_TRUE(settle(feed));
        EXPECT_EQ(rows(feed), 15);
        // A failed load more leaves the footer Idle rather than NoMoreData, so reaching the end
        // can ask again.
        EXPECT_EQ(footer(feed)->state(), ui::RefreshState::Idle);
        EXPECT_EQ(ui::ProgressHUD::lastText(), "加载失败！");
    }
}

TEST_F(QuestionFeedTest, LoadMoreOvertakenByARefreshAppendsNothing)
{
    server.queueReply("Question", "questionListjk", StubReply::json(page(0, 15, true)));
    auto feed = showFeed("hot");
    // Later pages are POSTs, first pages GETs: each gets its own rows, and the later
    // page's answer comes after the refresh's.
    server.setFallback([](const LoggedRequest& r) -> std::optional<StubReply> {
        // The load more's POST answers with rows q15..q29 after a delay of 300; every GET, the
        // refresh included, answers with q100..q114.
        if (r.method == "POST")
            return StubReply::json(page(15, 15, true)).withDelay(300);
        return StubReply::json(page(100, 15, true));
    });
    // The load more starts first, and the refresh overtakes it before its reply comes back.
    ASSERT_TRUE(uitest::scrollToEnd(feed->tableView()));
    ASSERT_TRUE(uitest::pullToRefresh(feed->tableView()));
    // Two GETs in the log: the first page and the refresh.
    ASSERT_TRUE(uitest::waitFor([&] {
        const auto all = feedRequests();
        return std::count_if(all.begin(), all.end(), [](const LoggedRequest& r) { return r.method == "GET"; }) == 2;
    }));
    ASSERT_TRUE(settle(feed));
    ASSERT_TRUE(uitest::waitForRepliesHandled());  // the later page's answer too, unless dropped
    // Only the refresh's 15 rows remain, q100 first and q114 last: the late page neither appended
    // to them nor replaced them.
    ASSERT_EQ(rows(feed), 15);
    EXPECT_EQ(feed->dataArray().front()->stateM()->question_id, "q100");
    EXPECT_EQ(feed->dataArray().back()->stateM()->question_id, "q114");
}

TEST_F(QuestionFeedTest, EmptyHotFeedAsksForNoSecondFirstPage)
{
    // An empty first page that still says more.
    server.queueReply("Question", "questionListjk", StubReply::json(page(0, 0, true)));
    auto feed = showFeed("hot");
    EXPECT_EQ(rows(feed), 0);
    // With no rows the footer stays hidden, whatever hasMore says.
    EXPECT_TRUE(footer(feed)->isHidden());
    // Even asked directly: with no last row the next page would be the first one again.
    feed->loadMoreData();
    // settle holds at once when nothing is loading, so it is the request count that shows no load
    // started.
    ASSERT_TRUE(settle(feed));
    EXPECT_EQ(feedRequests().size(), 1u);
    // A pull-down starts over and pages on from its rows.
    server.queueReply("Question", "questionListjk", StubReply::json(page(0, 3, true)));
    ASSERT_TRUE(uitest::pullToRefresh(feed->tableView()));
    ASSERT_TRUE(settle(feed));
    EXPECT_EQ(rows(feed), 3);
    server.queueReply("Question", "questionListjk", StubReply::json(page(3, 2, false)));
    feed->loadMoreData();
    ASSERT_TRUE(settle(feed));
    // Three requests: the empty first page, the refresh with hot_id "0", and the next page with
    // hot_id "h2", the last of rows q0..q2.
    ASSERT_EQ(feedRequests().size(), 3u);
    EXPECT_EQ(feedRequests()[1].queryValue("hot_id"), "0");
    EXPECT_EQ(feedRequests()[2].queryValue("hot_id"), "h2");
    EXPECT_EQ(rows(feed), 5);
}

TEST_F(QuestionFeedTest, RowOpensTheQuestionAndTagOpensItsPage)
{
    server.queueReply("Question", "questionListjk", StubReply::json(page(0, 5, false)));
    auto feed = showFeed("new");
    // Row 3 of rows q0..q4 holds question q3.
    ASSERT_TRUE(uitest::tapRow(feed->tableView(), {0, 3}));
    uitest::settle();
    auto* detail = dynamic_cast<WenDaXiangQingViewController*>(uitest::topController(nav_.get()));
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->question_id(), "q3");
    // The detail screen hides the tab bar while it is pushed.
    EXPECT_TRUE(detail->hidesBottomBarWhenPushed());
    // Popped without animation, so the feed is on top again before the tag is tapped.
    nav_->popViewControllerAnimated(false);
    uitest::settle();

    auto* cell = dynamic_cast<StateCell*>(feed->tableView()->cellForRowAtIndexPath({0, 2}));
    ASSERT_TRUE(cell);
    // The tag button of row 2; every row from page() has topic_name 小麦, which becomes the title of
    // the screen it opens.
    ASSERT_TRUE(uitest::tap(cell->flagButton()));
    uitest::settle();
    auto* topic = dynamic_cast<PlaceholderViewController*>(uitest::topController(nav_.get()));
    ASSERT_TRUE(topic);
    // The tag opens a placeholder for the named screen, titled with the tag.
    EXPECT_EQ(topic->placeholderName(), "DingYueXiangQingViewController");
    EXPECT_EQ(topic->title(), "小麦");
}

}  // namespace
}  // namespace questiontest
