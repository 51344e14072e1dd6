// Pull-to-refresh header and load-more footer: the paging lists' state machine.
#include "platform/ui/RefreshControls.h"

#include "platform/ui/Animation.h"
#include "platform/ui/TableView.h"
#include "tests/support/ui/ListTestHelpers.h"
#include "tests/support/ui/ScreenTest.h"

#include <QApplication>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace {

using ui::RefreshState;

// A feed as the screens build it: the header replaces the rows, the footer appends.
struct Feed : ui::TableViewDataSource, ui::TableViewDelegate {
    int rows = 0;
    int refreshes = 0, loads = 0;
    int numberOfRowsInSection(ui::TableView*, int) override { return rows; }
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip) override
    {
        return tv->dequeueReusableCellWithIdentifier("c", ip);
    }
};

class RefreshTest : public uitest::ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        vc = show(std::make_shared<ui::ViewController>());
        feed = std::make_shared<Feed>();
        table = new ui::TableView(ui::Rect(0, 0, 375, 667));
        vc->view()->addSubview(table);
        table->registerClass<ui::TableViewCell>("c");
        table->setDataSource(feed);
        table->setDelegate(feed);
        table->setRefreshHeader(ui::RefreshHeader::headerWithAction([this] { ++feed->refreshes; }));
        table->setLoadMoreFooter(ui::LoadMoreFooter::footerWithAction([this] { ++feed->loads; }));
        header = table->refreshHeader();
        footer = table->loadMoreFooter();
    }
    // A page arrives: rows change, the table reloads.
    void page(int rows)
    {
        feed->rows = rows;
        table->reloadData();
    }
    std::shared_ptr<ui::ViewController> vc;
    std::shared_ptr<Feed> feed;
    ui::TableView* table = nullptr;
    ui::RefreshHeader* header = nullptr;
    ui::LoadMoreFooter* footer = nullptr;
};

TEST_F(RefreshTest, BeginRefreshingFromCodeRunsTheActionOnce)
{
    header->setAutomaticallyChangeAlpha(true);
    header->beginRefreshing();
    EXPECT_EQ(feed->refreshes, 1);
    EXPECT_EQ(header->state(), RefreshState::Refreshing);
    EXPECT_EQ(header->alpha(), 1);
    EXPECT_EQ(table->contentOffset().y, -ui::RefreshHeader::kHeight);  // the spinner shows
    header->beginRefreshing();
    EXPECT_EQ(feed->refreshes, 1);
    page(20);
    header->endRefreshing();
    EXPECT_EQ(header->state(), RefreshState::Idle);
    EXPECT_EQ(table->contentOffset().y, 0);
    EXPECT_EQ(table->adjustedContentInset().top, 0);
}

TEST_F(RefreshTest, PullingPastTheHeaderRefreshesAShortPullDoesNot)
{
    header->setAutomaticallyChangeAlpha(true);
    page(3);
    uitest::scrollTo(table, {0, -30});
    EXPECT_EQ(feed->refreshes, 0);
    EXPECT_EQ(table->contentOffset().y, 0);
    // Half way out, the header is half opaque.
    table->beginDrag();
    table->dragBy(0, -27);
    EXPECT_NEAR(header->alpha(), 0.5, 1e-9);
    EXPECT_EQ(header->state(), RefreshState::Idle);
    table->dragBy(0, -60);
    EXPECT_EQ(header->state(), RefreshState::Pulling);
    table->endDrag();
    EXPECT_EQ(feed->refreshes, 1);
    EXPECT_EQ(table->contentOffset().y, -ui::RefreshHeader::kHeight);  // rests showing the spinner
    EXPECT_FALSE(uitest::pullToRefresh(table));                        // already refreshing
    header->endRefreshing();
    EXPECT_TRUE(uitest::pullToRefresh(table));
    EXPECT_EQ(feed->refreshes, 2);
}

// A list whose top lies under a translucent bar or strip (its top inset): the header at
// rest sits there, and shows only once pulled, with or without fading in.
TEST_F(RefreshTest, AHeaderAtRestUnderTheTopInsetShowsNothing)
{
    page(20);
    table->setContentInset(ui::EdgeInsets(99, 0, 0, 0));
    table->setContentOffset({0, -99});
    for (const bool fades : {false, true}) {
        SCOPED_TRACE(fades ? "fading in" : "shown whole");
        header->setAutomaticallyChangeAlpha(fades);
        EXPECT_EQ(header->alpha(), 0) << "at rest";
        table->beginDrag();
        table->dragBy(0, -27);
        EXPECT_EQ(header->alpha(), fades ? 0.5 : 1) << "half pulled out";
        table->dragBy(0, -60);
        table->endDrag();
        EXPECT_EQ(header->alpha(), 1) << "refreshing";
        page(20);
        header->endRefreshing();
        EXPECT_EQ(table->contentOffset().y, -99);
        EXPECT_EQ(header->alpha(), 0) << "back at rest";
    }
}

// However the pull ended, the header closes with the refresh, also when the reply comes
// while the release still moves (a loopback reply is faster than the animation).
TEST_F(RefreshTest, HeaderClosesWhenTheRefreshEnds)
{
    const struct {
        const char* name;
        bool endWhileSettling;
    } rows[] = {{"reply after the release settled", false}, {"reply while the release moves", true}};
    page(20);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ui::Animation::setInstant(false);
        table->beginDrag();
        table->dragBy(0, -150);
        table->endDrag();
        ASSERT_EQ(header->state(), RefreshState::Refreshing);
        if (!row.endWhileSettling) {
            ASSERT_TRUE(uitest::waitFor([&] { return !table->isDecelerating(); }));
        }
        page(20);
        header->endRefreshing();
        ASSERT_TRUE(uitest::waitFor([&] { return !table->isDecelerating(); }));
        ui::Animation::setInstant(true);
        EXPECT_EQ(table->contentOffset().y, 0);
        EXPECT_EQ(table->adjustedContentInset().top, 0);
    }
}

TEST_F(RefreshTest, FooterLoadsAtTheEndUntilThereIsNoMore)
{
    page(30);  // 30 x 44 > one screen
    EXPECT_FALSE(footer->isHidden());
    EXPECT_EQ(footer->y(), 30 * 44);
    uitest::scrollTo(table, {0, 200});
    EXPECT_EQ(feed->loads, 0);
    EXPECT_TRUE(uitest::scrollToEnd(table));
    EXPECT_EQ(footer->state(), RefreshState::Refreshing);
    EXPECT_FALSE(uitest::scrollToEnd(table));  // one load at a time
    page(45);
    footer->endRefreshing();
    EXPECT_EQ(footer->y(), 45 * 44);
    EXPECT_TRUE(uitest::scrollToEnd(table));
    page(50);
    footer->endRefreshingWithNoMoreData();
    EXPECT_EQ(footer->state(), RefreshState::NoMoreData);
    EXPECT_FALSE(uitest::scrollToEnd(table));
    EXPECT_EQ(feed->loads, 2);
    EXPECT_FALSE(footer->stateText().isEmpty());
    footer->resetNoMoreData();
    uitest::scrollBy(table, -100);
    EXPECT_TRUE(uitest::scrollToEnd(table));
    EXPECT_EQ(feed->loads, 3);
}

TEST_F(RefreshTest, RefreshWhileLoadingMoreAndTheFooterAfterReloads)
{
    page(30);
    ASSERT_TRUE(uitest::scrollToEnd(table));
    // A refresh starts while the load-more is in flight; both run.
    uitest::scrollTo(table, {0, 0});
    ASSERT_TRUE(uitest::pullToRefresh(table));
    EXPECT_TRUE(header->isRefreshing());
    EXPECT_TRUE(footer->isRefreshing());
    // The first page says there is no more: the list ends the footer and hides it.
    page(10);
    header->endRefreshing();
    footer->endRefreshingWithNoMoreData();
    footer->setHidden(true);
    EXPECT_EQ(table->adjustedContentInset(), ui::EdgeInsets());
    EXPECT_FALSE(uitest::scrollToEnd(table));
    // The late load-more reply appends its page; still nothing loads.
    page(25);
    EXPECT_FALSE(uitest::scrollToEnd(table));
    // A refresh with rows and more pages shows it again, idle.
    ASSERT_TRUE(uitest::pullToRefresh(table));
    page(30);
    header->endRefreshing();
    footer->endRefreshing();
    EXPECT_FALSE(footer->isHidden());
    EXPECT_EQ(footer->state(), RefreshState::Idle);
    EXPECT_TRUE(uitest::scrollToEnd(table));
    // An empty reply hides the footer by itself.
    page(0);
    EXPECT_TRUE(footer->isHidden());
}

TEST_F(RefreshTest, UnderATabBarTheFooterMustClearTheBar)
{
    table->setSystemBottomInset(49);
    page(30);
    // The footer's last 30 points would still lie under the bar.
    uitest::scrollTo(table, {0, table->maximumContentOffset().y - 30});
    EXPECT_EQ(feed->loads, 0);
    EXPECT_EQ(table->maximumContentOffset().y, 30 * 44 + 44 + 49 - 667);
    EXPECT_TRUE(uitest::scrollToEnd(table));
}

TEST_F(RefreshTest, ShortListLoadsMoreOnAnUpwardPull)
{
    page(3);
    EXPECT_FALSE(footer->isHidden());
    uitest::scrollTo(table, {0, -20});
    EXPECT_EQ(feed->loads, 0);
    EXPECT_TRUE(uitest::scrollToEnd(table));
}

}  // namespace

// The scroll bar held at the end of a paged list asks for one more page, however the held
// pointer moves on there (five moves of a point, mouse and finger), while the list follows
// the bar to its new end; let go and taken to the end again, it asks for the next.
TEST_F(RefreshTest, AHeldScrollBarAtTheEndAsksForOneMorePageUntilItIsLetGo)
{
    for (const uitest::Pointer by : {uitest::Pointer::Mouse, uitest::Pointer::Touch}) {
        SCOPED_TRACE(by == uitest::Pointer::Mouse ? "mouse" : "finger");
        table->setContentOffset({0, 0});
        page(32);
        footer->endRefreshing();
        uitest::settle();
        feed->loads = 0;
        // The page asked for arrives before the pointer moves again.
        const auto answer = [this] {
            if (footer->isRefreshing()) {
                page(feed->rows + 32);
                footer->endRefreshing();
                uitest::settle();
            }
        };
        {
            uitest::HeldScrollBar bar(table, by);
            ASSERT_TRUE(bar.taken());
            bar.moveTo(uitest::TrackEnd::Bottom);
            EXPECT_EQ(feed->loads, 1);
            answer();
            for (int move = 0; move < 5; ++move) {
                bar.moveBy(1);
                answer();
            }
            EXPECT_EQ(feed->loads, 1) << "pages asked by one hold";
            EXPECT_EQ(feed->rows, 64);
            EXPECT_EQ(table->contentOffset().y, table->maximumContentOffset().y) << "the list at the bar's end";
        }
        uitest::HeldScrollBar again(table, by);
        ASSERT_TRUE(again.taken());
        again.moveBy(-100);
        again.moveTo(uitest::TrackEnd::Bottom);
        EXPECT_EQ(feed->loads, 2) << "taken to the end again";
        answer();
        again.release();
    }
}

// Held at the end, the bar asks for one page, which comes while it is held; let go, the
// list rests at its new end. Any way the person then goes on at that end asks for the
// next page: the wheel, the keys that go down, the bar held there again.
TEST_F(RefreshTest, LetGoAfterTheHeldBarsPageTheEndAsksAgainByAnyWay)
{
    const struct {
        const char* way;
        std::function<void(ui::TableView*)> go;
    } ways[] = {
        {"the wheel",
         [](ui::TableView* table) {
             const QPointF at(100, 300);
             QWheelEvent wheel(at, table->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                               Qt::NoScrollPhase, false);
             QApplication::sendEvent(table, &wheel);
         }},
        {"End", [](ui::TableView* table) { table->scrollForKey(Qt::Key_End, Qt::NoModifier); }},
        {"Page Down", [](ui::TableView* table) { table->scrollForKey(Qt::Key_PageDown, Qt::NoModifier); }},
        {"the bar held again",
         [](ui::TableView* table) {
             uitest::HeldScrollBar again(table);
             EXPECT_TRUE(again.taken());
         }},
    };
    for (const uitest::Pointer by : {uitest::Pointer::Mouse, uitest::Pointer::Touch}) {
        for (const auto& w : ways) {
            SCOPED_TRACE(std::string(by == uitest::Pointer::Mouse ? "mouse, " : "finger, ") + w.way);
            table->setContentOffset({0, 0});
            page(32);
            footer->endRefreshing();
            uitest::settle();
            feed->loads = 0;
            {
                uitest::HeldScrollBar bar(table, by);
                ASSERT_TRUE(bar.taken());
                bar.moveTo(uitest::TrackEnd::Bottom);
                ASSERT_EQ(feed->loads, 1);
                page(64);
                footer->endRefreshing();
                uitest::settle();
                bar.moveBy(1);
            }
            uitest::settle();
            ASSERT_EQ(table->contentOffset().y, table->maximumContentOffset().y) << "let go at the new end";
            ASSERT_EQ(feed->loads, 1);
            w.go(table);
            uitest::settle();
            EXPECT_EQ(feed->loads, 2);
            footer->endRefreshing();
        }
    }
}
