/*
 * Drives a real BaseViewController feed list on a navigation stack against the fake API server
 * from NewsFixture. Each reply is queued for the News/newsjk action before the first appearance,
 * pull-down or load-more that sends the request. Helpers then wait until the server has logged the
 * request and the header or footer spinner has stopped. Tests check request parameters and body,
 * the paging cursor, the new-item banner, footer state, error HUDs, the reply size bound and
 * presses made while a refresh lands. CachedFeedTest adds VLTopicTool's store: once refreshData is
 * called, the header and footer load through the cache and fetch from the server what it lacks.
 */
#include "features/news/BaseViewController.h"
#include "features/news/VLTopicTool.h"
#include "features/news/WenZhangXiangqingController.h"
#include "platform/net/Reachability.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/RefreshControls.h"
#include "tests/features/news/NewsFixture.h"

#include <QJsonDocument>
#include <QPointingDevice>
#include <QTest>
#include <QWindow>

namespace newstest {
namespace {

class NewsFeedTest : public NewsScreenTest {
protected:
    void TearDown() override
    {
        // Releases the stack and its feed before the base fixture stops the server and removes the
        // stored account.
        nav_.reset();
        NewsScreenTest::TearDown();
    }
    // A hot feed page on a stack, its first page answered with `first`.
    std::shared_ptr<BaseViewController> showFeed(const QJsonObject& first)
    {
        // Queued before the controller appears, because showing it sends the first request.
        server_.queueReply("News", "newsjk", StubReply::json(first));
        auto feed = std::make_shared<BaseViewController>();
        feed->setTitle(QStringLiteral("热点"));
        feed->setType(BaseViewController::kHot);
        feed->setLocationCity(QStringLiteral("合肥"));
        nav_ = showInNavigation(feed);
        // These are EXPECTs, so a missed request or a stuck spinner is reported but the feed is
        // still returned for the test to continue.
        EXPECT_TRUE(waitForFeedRequests(1));
        EXPECT_TRUE(uitest::waitFor([&] { return !feed->tableView()->refreshHeader()->isRefreshing(); }));
        return feed;
    }
    bool pullDown(BaseViewController* feed, const StubReply& reply)
    {
        // Counting from the current log size keeps earlier requests from satisfying the wait. The
        // helper returns false if the gesture fails, no new request arrives, or the spinner does
        // not stop.
        const size_t before = feedRequests().size();
        server_.queueReply("News", "newsjk", reply);
        if (!uitest::pullToRefresh(feed->tableView()) || !waitForFeedRequests(before + 1))
            return false;
        return uitest::waitFor([&] { return !feed->tableView()->refreshHeader()->isRefreshing(); });
    }
    bool loadMore(BaseViewController* feed, const StubReply& reply)
    {
        const size_t before = feedRequests().size();
        server_.queueReply("News", "newsjk", reply);
        if (!uitest::scrollToEnd(feed->tableView()) || !waitForFeedRequests(before + 1))
            return false;
        // Same pattern as pullDown, waiting on the footer spinner instead of the header.
        return uitest::waitFor([&] { return !feed->tableView()->loadMoreFooter()->isRefreshing(); });
    }
    QString bannerText(BaseViewController* feed)
    {
        auto* banner = feed->newInformationLabel();
        // Returns "(none)" when there is no banner, so a missing banner fails as a text mismatch
        // rather than a null dereference.
        return banner ? banner->text() : QStringLiteral("(none)");
    }

    std::shared_ptr<ui::NavigationController> nav_;
};

TEST_F(NewsFeedTest, FirstAndLaterPagesCarryTheirCursorAndTheListsCity)
{
    auto feed = showFeed(feedPage(100, 15, "1765000000"));
    ASSERT_EQ(feed->dataArray().size(), 15u);

    const LoggedRequest first = feedRequests().at(0);
    EXPECT_EQ(first.method, "POST");
    EXPECT_EQ(first.queryValue("app"), "wap");
    // kUid contains "&act=x". The check passes only when act stays newsjk and uid reads back as
    // the whole string, which shows the uid is encoded as one value.
    EXPECT_EQ(first.queryValue("act"), "newsjk");  // the uid cannot add or replace a parameter
    EXPECT_EQ(first.queryValue("uid"), kUid);
    EXPECT_EQ(first.queryValue("limit"), "15");
    // A first page carries the cursor 0 and the page size 15.
    EXPECT_EQ(first.queryValue("created"), "0");
    EXPECT_EQ(first.queryValue("type"), "23");
    EXPECT_EQ(first.json.toObject(), (QJsonObject{{"city", "合肥"}}));

    // The user picks another city: the list already shown keeps its own.
    pf::UserDefaults::standardUserDefaults().setObject(QStringLiteral("安庆"), CitySettings::kChangeCity);
    ASSERT_TRUE(loadMore(feed.get(), StubReply::json(feedPage(85, 15, "1764000000"))));
    ASSERT_EQ(feed->dataArray().size(), 30u);
    const LoggedRequest later = feedRequests().back();
    // The load-more sends the previous reply's leastTimestamp as created, and its body keeps the
    // city the list started with.
    EXPECT_EQ(later.queryValue("created"), "1765000000");
    EXPECT_EQ(later.queryValue("uid"), kUid);
    EXPECT_EQ(later.json.toObject(), (QJsonObject{{"city", "合肥"}}));

    // The next pull-down starts a list of the new city, and its later pages follow it.
    ASSERT_TRUE(pullDown(feed.get(), StubReply::json(feedPage(100, 15, "1765000000"))));
    // A pull-down resets the cursor to 0 and picks up the currently stored city.
    EXPECT_EQ(feedRequests().back().queryValue("created"), "0");
    EXPECT_EQ(feedRequests().back().json.toObject(), (QJsonObject{{"city", "安庆"}}));
    ASSERT_TRUE(loadMore(feed.get(), StubReply::json(feedPage(85, 15, "1764000000"))));
    EXPECT_EQ(feedRequests().back().json.toObject(), (QJsonObject{{"city", "安庆"}}));

    // No stored city: no key at all.
    pf::UserDefaults::standardUserDefaults().removeObjectForKey(CitySettings::kChangeCity);
    ASSERT_TRUE(pullDown(feed.get(), StubReply::json(feedPage(100, 15))));
    EXPECT_TRUE(feedRequests().back().json.toObject().isEmpty());
}

TEST_F(NewsFeedTest, BannerCountsTheItemsNotShownBefore)
{
    // Turns animations back on for this test; the fixture's TearDown makes them instant again.
    ui::Animation::setInstant(false);
    auto feed = showFeed(feedPage(100, 15));
    // On the first page, all 15 rows count as new.
    EXPECT_EQ(bannerText(feed.get()), "共有15条新的资讯数据");
    ASSERT_TRUE(feed->newInformationLabel());
    // Under the bar, in the stack's view.
    QWidget* shelf = feed->newInformationLabel()->parentWidget();
    EXPECT_EQ(shelf->parentWidget(), nav_->view());
    // The shelf sits at y 64, 375 wide and 35 high, as a child of the stack's view rather than of
    // the table.
    EXPECT_EQ(shelf->geometry(), QRect(0, 64, 375, 35));

    // Each pull-down is compared with the rows already shown. The same ids give 0 new rows. A page
    // from 103 brings 103, 102 and 101, so 3. A reply without timeline empties the list and counts
    // none.
    const struct {
        QJsonObject reply;
        const char* banner;
    } pulls[] = {
        {feedPage(100, 15), "没有新的资讯数据，稍后再试"},
        {feedPage(103, 15), "共有3条新的资讯数据"},
        {QJsonObject{{"message", "ok"}}, "没有新的资讯数据，稍后再试"},  // no "timeline": the list empties
    };
    for (const auto& p : pulls) {
        ASSERT_TRUE(pullDown(feed.get(), StubReply::json(p.reply)));
        EXPECT_EQ(bannerText(feed.get()), QString::fromUtf8(p.banner));
    }
    EXPECT_TRUE(feed->dataArray().empty());
}

TEST_F(NewsFeedTest, LaterPageFlagSetsTheFooterAndAPullDownReadiesIt)
{
    // Among these values, only 1, as a number or a string, keeps the footer Idle. The values 0 and
    // 2 and a missing flag all end paging.
    const struct {
        const char* name;
        QJsonValue hasMore;
        ui::RefreshState footer;
    } cases[] = {
        {"1", 1, ui::RefreshState::Idle},
        {"\"1\"", "1", ui::RefreshState::Idle},
        {"0", 0, ui::RefreshState::NoMoreData},
        {"2", 2, ui::RefreshState::NoMoreData},
        {"missing", QJsonValue(QJsonValue::Undefined), ui::RefreshState::NoMoreData},
    };
    // A first page without more keeps the footer ready.
    auto feed = showFeed(feedPage(100, 15, "1765000000", 0));
    auto* footer = feed->tableView()->loadMoreFooter();
    EXPECT_EQ(footer->state(), ui::RefreshState::Idle);
    // Each round pulls down first, which must return the footer to Idle even after the previous
    // round's NoMoreData. It then loads a later page carrying the flag under test.
    for (const auto& c : cases) {
        ASSERT_TRUE(pullDown(feed.get(), StubReply::json(feedPage(100, 15, "1765000000", 1)))) << c.name;
        EXPECT_EQ(footer->state(), ui::RefreshState::Idle) << c.name;
        ASSERT_TRUE(loadMore(feed.get(), StubReply::json(feedPage(85, 15, "1764000000", c.hasMore)))) << c.name;
        EXPECT_EQ(footer->state(), c.footer) << c.name;
        // 15 rows from the pull-down plus ids 85..71 from the later page make 30, since the two
        // ranges do not overlap.
        EXPECT_EQ(feed->dataArray().size(), 30u) << c.name;
    }
}

TEST_F(NewsFeedTest, RepeatedRowsAndAStandingCursorEndThePaging)
{
    auto feed = showFeed(feedPage(100, 15, "1765000000"));
    // Ids 90..76 overlap the shown 100..86 in 90..86, so 10 rows are added for 25 in total and the
    // footer stays Idle. The same page again adds nothing and repeats the cursor, which sets
    // NoMoreData.
    const struct {
        const char* name;
        QJsonObject reply;
        size_t rows;
        ui::RefreshState footer;
    } pages[] = {
        {"overlapping page", feedPage(90, 15, "1764000000"), 25, ui::RefreshState::Idle},
        {"the same page again", feedPage(90, 15, "1764000000"), 25, ui::RefreshState::NoMoreData},
    };
    for (const auto& p : pages) {
        ASSERT_TRUE(loadMore(feed.get(), StubReply::json(p.reply))) << p.name;
        EXPECT_EQ(feed->dataArray().size(), p.rows) << p.name;
        EXPECT_EQ(feed->tableView()->loadMoreFooter()->state(), p.footer) << p.name;
    }
    // Once the footer is at NoMoreData, scrolling to the end must send no request.
    const size_t sent = feedRequests().size();
    uitest::scrollToEnd(feed->tableView());
    EXPECT_EQ(feedRequests().size(), sent);
}

// A page that failed, could not be read or came empty where an object belongs says
// "获取失败", the pull-down and the load-more alike; the rows shown stay.
TEST_F(NewsFeedTest, AFailedPageSaysSoAndKeepsTheRows)
{
    // Each failure runs as a pull-down and then as a load-more. ProgressHUD::reset clears the last
    // kind and text before each run, so a HUD left by the previous step cannot pass the check.
    const struct {
        const char* name;
        StubReply reply;
    } failures[] = {
        {"HTTP 500", StubReply::json(QJsonObject{{"message", "error"}}, 500)},
        {"malformed JSON", StubReply::raw("{\"timeline\": [", "text/html")},
        {"invalid UTF-8 only", StubReply::raw("\xFF\xFE", "text/html")},
        {"an empty 200", StubReply::raw("", "text/html")},
        {"an array", StubReply::json(QJsonArray{1, 2})},
        {"dropped", StubReply::dropped()},
    };
    auto feed = showFeed(feedPage(100, 15));
    for (const auto& f : failures) {
        SCOPED_TRACE(f.name);
        ui::ProgressHUD::reset();
        ASSERT_TRUE(pullDown(feed.get(), f.reply));
        EXPECT_EQ(ui::ProgressHUD::lastKind(), ui::HUDKind::Error);
        EXPECT_EQ(ui::ProgressHUD::lastText(), "获取失败");
        EXPECT_EQ(feed->dataArray().size(), 15u);
        ui::ProgressHUD::reset();
        ASSERT_TRUE(loadMore(feed.get(), f.reply));
        EXPECT_EQ(ui::ProgressHUD::lastKind(), ui::HUDKind::Error);
        EXPECT_EQ(ui::ProgressHUD::lastText(), "获取失败");
        EXPECT_EQ(feed->dataArray().size(), 15u);
    }
    // The server gone: nothing answers on its port.
    server_.stop();
    // Closes idle connections so the next request must open a new connection to the stopped server
    // instead of using one already open.
    pf::HTTPSessionManager::closeIdleConnections();
    for (const bool later : {false, true}) {
        SCOPED_TRACE(later ? "load-more, server down" : "pull-down, server down");
        ui::ProgressHUD::reset();
        ASSERT_TRUE(later ? uitest::scrollToEnd(feed->tableView()) : uitest::pullToRefresh(feed->tableView()));
        // No request reaches the log with the server down, so the wait is for the HUD text
        // instead.
        ASSERT_TRUE(uitest::waitFor([] { return !ui::ProgressHUD::lastText().isEmpty(); }));
        EXPECT_EQ(ui::ProgressHUD::lastKind(), ui::HUDKind::Error);
        EXPECT_EQ(ui::ProgressHUD::lastText(), "获取失败");
        EXPECT_EQ(feed->dataArray().size(), 15u);
        // Both spinners must come to rest, whichever gesture started the request.
        EXPECT_TRUE(uitest::waitFor([&] {
            return !feed->tableView()->refreshHeader()->isRefreshing() &&
                   !feed->tableView()->loadMoreFooter()->isRefreshing();
        }));
    }
}

TEST_F(NewsFeedTest, FailedRequestsOnlyStopTheirSpinner)
{
    const struct {
        const char* name;
        StubReply reply;
    } failures[] = {
        {"HTTP 500", StubReply::json(QJsonObject{{"message", "error"}}, 500)},
        {"malformed JSON", StubReply::raw("{\"timeline\": [", "text/html")},
        {"an array", StubReply::json(QJsonArray{1, 2})},
        {"unaccepted type", StubReply::raw("<xml/>", "application/xml")},
        {"dropped", StubReply::dropped()},
    };
    auto feed = showFeed(feedPage(100, 15));
    for (const auto& f : failures) {
        ASSERT_TRUE(pullDown(feed.get(), f.reply)) << f.name;
        EXPECT_EQ(feed->dataArray().size(), 15u) << f.name;
        ASSERT_TRUE(loadMore(feed.get(), f.reply)) << f.name;
        EXPECT_EQ(feed->dataArray().size(), 15u) << f.name;
        // The footer is back at Idle rather than NoMoreData, and the cursor stays at the first
        // page's value, so a failure neither ends paging nor moves it.
        EXPECT_EQ(feed->tableView()->loadMoreFooter()->state(), ui::RefreshState::Idle) << f.name;
        EXPECT_EQ(feed->leastTimestamp(), "1765000000") << f.name;
    }
    // Items of the wrong type are skipped; texts of other types read as text.
    QJsonObject odd = feedPage(100, 2);
    QJsonArray items = odd.value("timeline").toArray();
    // The bare number 7 is dropped. The object with a numeric id and an array title is kept, with
    // its id read as "55" and its title as empty.
    items.append(7);
    items.append(QJsonObject{{"news_id", 55}, {"news_title", QJsonArray{}}});
    odd.insert("timeline", items);
    ASSERT_TRUE(pullDown(feed.get(), StubReply::json(odd)));
    // The pull-down replaces the 15 rows with the 2 regular rows plus the odd object, which comes
    // last.
    ASSERT_EQ(feed->dataArray().size(), 3u);
    EXPECT_EQ(feed->dataArray()[2]->news_id(), "55");
    EXPECT_EQ(feed->dataArray()[2]->news_title(), "");
}

// A feed page of `count` rows from id `firstId` down, each a minute older than the one
// before it, as a page past the reply bound comes.
QJsonObject timedFeedPage(int firstId, int count, const QString& least)
{
    QJsonObject page = feedPage(firstId, count, least);
    QJsonArray items = page.value("timeline").toArray();
    for (int i = 0; i < items.size(); ++i) {
        QJsonObject row = items[i].toObject();
        // Row i gets 1765500000 - 60 * i. With a bound of 10,000, the last kept row, i = 9999, has
        // 1765500000 - 599940 = 1764900060.
        row["created"] = QString::number(1765500000 - 60 * i);
        items[i] = row;
    }
    page["timeline"] = items;
    return page;
}

// A page of 12,000 rows keeps the first 10,000, and the next page starts after the
// 10,000th row, not after the reply's own cursor (which would skip 2,000 for good).
TEST_F(NewsFeedTest, APageCutAtTheReplyBoundGoesOnAfterItsLastKeptRow)
{
    const int bound = int(pf::HTTPSessionManager::kMaxArrayElements);
    // The reply's own leastTimestamp, 1764000000, is older than every kept row; the test expects
    // it to be passed over.
    auto feed = showFeed(timedFeedPage(20000, 12000, "1764000000"));
    ASSERT_EQ(feed->dataArray().size(), size_t(bound));
    const QString lastKept = QString::number(1765500000 - 60 * (bound - 1));
    EXPECT_EQ(feed->dataArray().back()->createdSeconds(), lastKept);
    // The list's cursor becomes the created time of the last kept row.
    EXPECT_EQ(feed->leastTimestamp(), lastKept);
    // The next page starts at id 20000 - bound, so ids continue without overlap, and its hasMore
    // of 0 ends paging.
    ASSERT_TRUE(loadMore(feed.get(), StubReply::json(feedPage(20000 - bound, 15, "1764000000", 0))));
    EXPECT_EQ(feedRequests().back().queryValue("created"), lastKept);
    EXPECT_EQ(feed->dataArray().size(), size_t(bound + 15));
}

TEST_F(NewsFeedTest, RowTapOpensItsArticle)
{
    auto feed = showFeed(feedPage(100, 15));
    // Row {0, 2} is the third row, id 98 in a page counted down from 100.
    ASSERT_TRUE(uitest::tapRow(feed->tableView(), {0, 2}));
    uitest::settle();
    auto* article = dynamic_cast<WenZhangXiangqingController*>(nav_->topViewController().get());
    ASSERT_TRUE(article);
    EXPECT_EQ(article->ID(), "98");
}

// An article pressed while a refresh lands (five new ones above, or the same ones): the rows
// move under the press as the refresh ends, and no other article opens, by the mouse or a
// finger. One pressed on a list at rest opens.
TEST_F(NewsFeedTest, AnArticlePressedWhileARefreshLandsOpensNoOther)
{
    // Created once and reused across every loop iteration; QTest touch events need a registered
    // touch device.
    static QPointingDevice* const finger = QTest::createTouchDevice();
    for (bool byFinger : {false, true}) {
        // 105 puts five new rows above the pressed one and moves it down; 100 brings back the same
        // rows.
        for (int firstAfter : {105, 100}) {
            SCOPED_TRACE(QStringLiteral("%1, a refresh from %2")
                             .arg(byFinger ? "finger" : "mouse")
                             .arg(firstAfter)
                             .toStdString());
            auto feed = showFeed(feedPage(100, 15));
            ui::TableView* table = feed->tableView();
            uitest::settle();
            // Holding replies keeps the refresh in flight, so the press lands before its reply
            // does.
            server_.holdReplies();
            server_.queueReply("News", "newsjk", StubReply::json(feedPage(firstAfter, 15)));
            const size_t before = feedRequests().size();
            table->refreshHeader()->beginRefreshing();
            ASSERT_TRUE(waitForFeedRequests(before + 1));
            uitest::settle();
            // The window point at the centre of the third row; it is checked to hit the table
            // before pressing.
            const ui::Point p =
                table->convertPoint(table->rectForRowAtIndexPath(ui::IndexPath(0, 2)).center(), nullptr);
            const QPoint at(int(p.x), int(p.y));
            ASSERT_TRUE(table->isAncestorOf(window()->childAt(at)));
            QWindow* handle = window()->windowHandle();
            if (byFinger)
                QTest::touchEvent(handle, finger).press(0, at, handle);
            else
                QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, at);
            // Releasing the reply lets the refresh finish while the press is still down; the
            // release comes only after the spinner stops.
            server_.releaseReplies();
            ASSERT_TRUE(uitest::waitFor([&] { return !table->refreshHeader()->isRefreshing(); }));
            uitest::settle();
            if (byFinger)
                QTest::touchEvent(handle, finger).release(0, at, handle);
            else
                QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, at);
            uitest::settle();
            auto* article = dynamic_cast<WenZhangXiangqingController*>(nav_->topViewController().get());
            // After the release, no article may have opened, whichever row now lies under the
            // point.
            EXPECT_FALSE(article) << "opened " << (article ? article->ID().toStdString() : std::string());
        }
    }
}

// Starts and ends each test with no store, so every cached row comes from pages the test itself
// loaded.
class CachedFeedTest : public NewsFeedTest {
protected:
    void SetUp() override
    {
        NewsFeedTest::SetUp();
        ASSERT_TRUE(VLTopicTool::removeStore());
    }
    void TearDown() override
    {
        NewsFeedTest::TearDown();
        VLTopicTool::removeStore();
    }
    // Runs the header or footer of the cache-backed loading and waits for it to rest.
    static bool run(ui::RefreshComponent* control)
    {
        // Starts loading without a gesture. The result is whether the control came to rest within
        // waitFor's limit.
        control->beginRefreshing();
        return uitest::waitFor([&] { return !control->isRefreshing(); });
    }
    // Returns ids as text so they compare directly with news_id values.
    static std::vector<QString> ids(const std::vector<ReDianModelPtr>& items)
    {
        std::vector<QString> out;
        for (const auto& m : items)
            out.push_back(m->news_id());
        return out;
    }
    static std::vector<QString> range(int high, int low)
    {
        std::vector<QString> out;
        for (int id = high; id >= low; --id)
            out.push_back(QString::number(id));
        return out;
    }
};

TEST_F(CachedFeedTest, ServerPagesFillTheCacheWhichThenServesTheList)
{
    auto feed = showFeed(feedPage(100, 15));
    // Called after the first page has shown; the header and footer refreshes that follow go
    // through the cache.
    feed->refreshData();
    auto* table = feed->tableView();

    // Nothing newer in the cache: the first page comes from the server, by GET, and
    // replaces the cache because its first item is not the one shown.
    server_.queueReply("News", "newsjk", StubReply::json(feedPage(110, 15, "1765100000")));
    ASSERT_TRUE(run(table->refreshHeader()));
    LoggedRequest first = feedRequests().back();
    // Unlike the plain feed's POST with a city body, the cache-backed load goes by GET with an
    // empty body.
    EXPECT_EQ(first.method, "GET");
    EXPECT_EQ(first.queryValue("created"), "0");
    EXPECT_EQ(first.queryValue("uid"), kUid);
    EXPECT_TRUE(first.body.isEmpty());
    EXPECT_EQ(ids(feed->dataArray()), range(110, 96));
    // The reply's leastTimestamp is kept on the first item as its leastTime.
    EXPECT_EQ(feed->dataArray().front()->leastTime(), "1765100000");
    EXPECT_EQ(ids(VLTopicTool::topicWithParams()), range(110, 96));

    // The next page: not in the cache, so from the server, then stored.
    server_.queueReply("News", "newsjk", StubReply::json(feedPage(95, 15, "1764100000", 0)));
    ASSERT_TRUE(run(table->loadMoreFooter()));
    EXPECT_EQ(feedRequests().back().queryValue("created"), "1765100000");
    EXPECT_EQ(feed->dataArray().size(), 30u);
    EXPECT_EQ(table->loadMoreFooter()->state(), ui::RefreshState::NoMoreData);
    // max_id 95 reads back the stored second page, ids 95 down to 81.
    EXPECT_EQ(ids(VLTopicTool::topicWithParams({{"max_id", "95"}})), range(95, 81));

    // A page with no rows yet is served by the cache alone.
    nav_.reset();
    const size_t requests = feedRequests().size();
    auto cached = std::make_shared<BaseViewController>();
    cached->setType(BaseViewController::kHot);
    // A fresh controller whose first server page has no rows, so its list starts empty.
    server_.queueReply("News", "newsjk", StubReply::json(feedPage(110, 0)));
    nav_ = showInNavigation(cached);
    ASSERT_TRUE(waitForFeedRequests(requests + 1));
    ASSERT_TRUE(uitest::waitFor([&] { return !cached->tableView()->refreshHeader()->isRefreshing(); }));
    ASSERT_TRUE(cached->dataArray().empty());
    cached->refreshData();
    // Clears the log, so requestCount counts only the cache-backed loads that follow, which must
    // make none.
    server_.clearLog();
    ASSERT_TRUE(run(cached->tableView()->refreshHeader()));
    EXPECT_EQ(ids(cached->dataArray()), range(110, 96));
    EXPECT_EQ(cached->leastTimestamp(), "1765100000");
    ASSERT_TRUE(run(cached->tableView()->loadMoreFooter()));
    // The footer adds the stored 95..81 after 110..96, again from the store alone.
    EXPECT_EQ(ids(cached->dataArray()), range(110, 81));
    EXPECT_EQ(server_.requestCount(), 0);
}

// A cut page is stored as the rows kept, with the cursor after the last of them, so
// the list and a later reading of the store go on where the rows end.
TEST_F(CachedFeedTest, ACutPageIsStoredWithTheCursorAfterItsLastKeptRow)
{
    const int bound = int(pf::HTTPSessionManager::kMaxArrayElements);
    const QString lastKept = QString::number(1765500000 - 60 * (bound - 1));
    auto feed = showFeed(feedPage(100, 15));
    feed->refreshData();
    auto* table = feed->tableView();
    server_.queueReply("News", "newsjk", StubReply::json(timedFeedPage(20000, 12000, "1764000000")));
    ASSERT_TRUE(run(table->refreshHeader()));
    ASSERT_EQ(feed->dataArray().size(), size_t(bound));
    // The list still expects more after the cut page.
    EXPECT_TRUE(feed->hasMore());
    const auto stored = VLTopicTool::topicWithParams();
    ASSERT_FALSE(stored.empty());
    // The last stored row carries the last kept row's time as its cursor, so a later read of the
    // store goes on from there.
    EXPECT_EQ(stored.back()->leastTime(), lastKept);
    EXPECT_EQ(feed->leastTimestamp(), lastKept);

    server_.queueReply("News", "newsjk", StubReply::json(feedPage(20000 - bound, 15, "1764000000", 0)));
    ASSERT_TRUE(run(table->loadMoreFooter()));
    EXPECT_EQ(feedRequests().back().queryValue("created"), lastKept);
    EXPECT_EQ(feed->dataArray().size(), size_t(bound + 15));
}

// A page that failed, or came without its list, changes neither the rows nor the store.
TEST_F(CachedFeedTest, AFailedServerPageKeepsTheRows)
{
    auto feed = showFeed(feedPage(100, 15));
    feed->refreshData();
    // One reply is a 500 and the other a 200 without timeline. The store stays empty: the 15 rows
    // from showFeed were loaded before refreshData and are not in it.
    for (const StubReply& failed : {StubReply::json(QJsonObject{}, 500), StubReply::json(QJsonObject{})}) {
        server_.queueReply("News", "newsjk", failed);
        ASSERT_TRUE(run(feed->tableView()->refreshHeader()));
        EXPECT_EQ(feed->dataArray().size(), 15u);
        EXPECT_TRUE(VLTopicTool::topicWithParams().empty());
    }
}

TEST_F(CachedFeedTest, OfflineBannerAndInsets)
{
    auto feed = showFeed(feedPage(100, 15));
    auto& reach = pf::Reachability::sharedManager();
    // checkNetworkStates attaches the feed to the shared reachability manager; setting
    // NotReachable then shows the banner at the table's width and sets the table's top inset to
    // 134.
    feed->checkNetworkStates();
    reach.setStatus(pf::Reachability::Status::NotReachable);
    ASSERT_TRUE(feed->networkBanner());
    EXPECT_EQ(feed->networkBanner()->text(), "当前网络不可用，请检查你的网络设置!");
    EXPECT_EQ(feed->networkBanner()->width(), feed->tableView()->width());
    EXPECT_EQ(feed->tableView()->contentInset().top, 134);
    reach.setStatus(pf::Reachability::Status::ReachableViaWiFi);
    // Back on Wi-Fi, the separators return to single lines.
    EXPECT_EQ(feed->tableView()->separatorStyle(), ui::TableViewCellSeparatorStyle::SingleLine);
    // Clears the change block and stops monitoring on the shared manager, so later tests get no
    // callbacks into this feed.
    reach.setReachabilityStatusChangeBlock({});
    reach.stopMonitoring();
}

}  // namespace
}  // namespace newstest
