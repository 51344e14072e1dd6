// Scroll views: offsets, limits, paging, and the delegate calls of drags, wheels and
// animated scrolls.
#include "platform/ui/ScrollView.h"

#include "tests/support/ui/ListTestHelpers.h"
#include "tests/support/ui/ScreenTest.h"

#include <QApplication>
#include <QTest>
#include <QWheelEvent>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

using ui::Point;

// Records the delegate calls in order as strings, so a test can compare the whole sequence in one
// expectation.
struct CallLog : ui::ScrollViewDelegate {
    QStringList calls;
    void scrollViewDidScroll(ui::ScrollView*) override
    {
        if (calls.isEmpty() || calls.last() != "scroll")
            calls << "scroll";  // runs of scrolls count once
    }
    void scrollViewWillBeginDragging(ui::ScrollView*) override { calls << "willBeginDragging"; }
    // Keeps the decelerate flag in the text: bounce-backs report true and plain drags false in the
    // expected sequences.
    void scrollViewDidEndDragging(ui::ScrollView*, bool decelerate) override
    {
        calls << (decelerate ? "didEndDragging(decelerate)" : "didEndDragging");
    }
    void scrollViewWillBeginDecelerating(ui::ScrollView*) override { calls << "willBeginDecelerating"; }
    void scrollViewDidEndDecelerating(ui::ScrollView*) override { calls << "didEndDecelerating"; }
    void scrollViewDidEndScrollingAnimation(ui::ScrollView*) override { calls << "didEndScrollingAnimation"; }
};

class ScrollViewTest : public uitest::ScreenTest {
protected:
    // A 600-point-high view over 2000 points of content, so the largest vertical offset is 2000 −
    // 600 = 1400, where the drag cases below come to rest.
    void SetUp() override
    {
        ScreenTest::SetUp();
        vc = show(std::make_shared<ui::ViewController>());
        sv = new ui::ScrollView(ui::Rect(0, 0, 375, 600));
        vc->view()->addSubview(sv);
        sv->setContentSize({375, 2000});
        log = std::make_shared<CallLog>();
        sv->setDelegate(log);
    }
    std::shared_ptr<ui::ViewController> vc;
    ui::ScrollView* sv = nullptr;
    std::shared_ptr<CallLog> log;
};

// The bar shows only over what scrolls: a form given the screen's size, with the keyboard's
// room added below, holds nothing out of sight until a field lies under the keyboard; a
// part of a point to move is nothing either. A list counts all its rows.
TEST_F(ScrollViewTest, TheBarShowsOnlyWhileSomethingLiesOutOfSight)
{
    // Each row builds a fresh form, sets its content height, fields, keyboard room and offset,
    // then checks whether the vertical indicator has any area.
    const struct {
        const char* what;
        double contentHeight;
        double lastFieldEnd;  // where the form's last view ends; 0: it holds none
        double bottomInset;   // the keyboard's room
        double offset;
        bool bar;
    } rows[] = {
        {"a form of the view's size, no keyboard", 600, 406, 0, 0, false},
        {"the keyboard's room below a form that fits above it", 600, 350, 216, 0, false},
        {"the keyboard covers the form's last field", 600, 406, 216, 0, true},
        {"the form scrolled up, its first views above sight", 600, 350, 216, 100, true},
        {"a long form", 1400, 1380, 0, 0, true},
        {"content past the view by less than a point", 600.4, 0, 0, 0, false},
        {"content of its own past the view", 900, 0, 0, 0, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        auto* form = new ui::ScrollView(ui::Rect(0, 0, 375, 600));
        vc->view()->addSubview(form);
        form->setContentSize({375, r.contentHeight});
        // Adds a view spanning 84 to 234 and a field ending at lastFieldEnd. With 216 points of
        // keyboard room only 600 − 216 = 384 points show, so a field ending at 406 lies under the
        // keyboard and one ending at 350 does not.
        if (r.lastFieldEnd > 0) {
            form->addSubview(new ui::View(ui::Rect(0, 84, 375, 150)));
            form->addSubview(new ui::View(ui::Rect(20, r.lastFieldEnd - 30, 140, 30)));
        }
        form->setContentInset({0, 0, r.bottomInset, 0});
        // An offset of 100 pushes the view at y 84 above the top, so it counts as out of sight.
        form->setContentOffset({0, r.offset});
        uitest::settle();
        EXPECT_EQ(!form->verticalIndicatorRect().isEmpty(), r.bar);
        // Deleted so each row is measured on a fresh view, unaffected by the previous row's
        // insets.
        delete form;
    }
}

TEST_F(ScrollViewTest, DragsGiveTheCallsOfAFinger)
{
    struct Case {
        const char* name;
        bool bounces;
        Point from, to;
        Point rest;
        QStringList calls;
    };
    // Each case drags from `from` to `to`, and the 2000-point content clamps the offset at 1400.
    // Without bounce, the drag from 0 to -80 never changes the offset, so no scroll call appears
    // at all.
    const std::vector<Case> cases = {
        {"inside the content", true, {0, 0}, {0, 300}, {0, 300}, {"willBeginDragging", "scroll", "didEndDragging"}},
        {"past the top bounces back",
         true,
         {0, 0},
         {0, -80},
         {0, 0},
         {"willBeginDragging", "scroll", "didEndDragging(decelerate)", "willBeginDecelerating", "scroll",
          "didEndDecelerating"}},
        {"past the end bounces back",
         true,
         {0, 1000},
         {0, 1500},
         {0, 1400},
         {"willBeginDragging", "scroll", "didEndDragging(decelerate)", "willBeginDecelerating", "scroll",
          "didEndDecelerating"}},
        {"without bounce stops at the edge", false, {0, 0}, {0, -80}, {0, 0}, {"willBeginDragging", "didEndDragging"}},
        {"without bounce stops at the end",
         false,
         {0, 1300},
         {0, 1700},
         {0, 1400},
         {"willBeginDragging", "scroll", "didEndDragging"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sv->setBounces(c.bounces);
        sv->setContentOffset(c.from);
        log->calls.clear();
        EXPECT_EQ(uitest::scrollTo(sv, c.to), c.rest);
        EXPECT_EQ(sv->contentOffset(), c.rest);
        EXPECT_EQ(log->calls, c.calls);
        EXPECT_FALSE(sv->isDragging());
        EXPECT_FALSE(sv->isDecelerating());
    }
}

TEST_F(ScrollViewTest, PagingSnapsToTheNearestPage)
{
    // Four 375-point pages: the last starts at 3 × 375 = 1125, and half a page is 187.5. A drag of
    // 100 falls back, 200 goes on, and 375 → 600 moves 225, so it goes on to 750.
    sv->setContentSize({375 * 4, 600});
    sv->setPagingEnabled(true);
    struct Case {
        double from, to, rest;
    };
    const std::vector<Case> cases = {
        {0, 100, 0},                            // less than half a page: back
        {0, 200, 375},                          // more than half: next page
        {375, 600, 750},    {750, 1400, 1125},  // the last page
        {1125, 1300, 1125},                     // past the end: stays on the last page
        {375, -50, 0},                          // past the start
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        sv->setContentOffset({c.from, 0});
        log->calls.clear();
        EXPECT_EQ(uitest::scrollTo(sv, {c.to, 0}), Point(c.rest, 0));
        ASSERT_FALSE(log->calls.isEmpty());
        // A page change ends with the deceleration call the pagers listen for.
        EXPECT_EQ(log->calls.last(), "didEndDecelerating");
    }
}

TEST_F(ScrollViewTest, AnimatedOffsetEndsWithScrollingAnimationAndIsObservable)
{
    QList<QPair<Point, Point>> seen;
    // While the token is held, each offset change reaches the observer. Resetting it below stops
    // further calls, which the unchanged count then checks.
    pf::KVOToken token = sv->observeContentOffset([&](const Point& o, const Point& n) { seen.append({o, n}); });
    sv->setContentOffset({0, 250}, true);
    EXPECT_EQ(log->calls, QStringList({"scroll", "didEndScrollingAnimation"}));
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_EQ(seen.first().first, Point(0, 0));
    EXPECT_EQ(seen.last().second, Point(0, 250));
    log->calls.clear();
    // A non-animated set reports only a scroll, with no end-of-animation call.
    sv->setContentOffset({0, 400});
    EXPECT_EQ(log->calls, QStringList({"scroll"}));
    token.reset();
    const int n = seen.size();
    sv->setContentOffset({0, 10});
    EXPECT_EQ(seen.size(), n);
}

TEST_F(ScrollViewTest, InsetsSetTheLimitsAndTheRestingTop)
{
    // A system top inset of 64 moves the resting offset to -64.
    sv->setSystemTopInset(64);
    EXPECT_EQ(sv->contentOffset(), Point(0, -64));  // at rest under the bar
    sv->setContentInset({30, 0, 10, 0});
    EXPECT_EQ(sv->contentInset(), ui::EdgeInsets(30, 0, 10, 0));
    // The adjusted top adds the system 64 and the content 30, giving 94, which is also the minimum
    // offset. The maximum is content 2000 plus bottom 10 minus the 600-point view: 1410.
    EXPECT_EQ(sv->adjustedContentInset().top, 94);
    EXPECT_EQ(sv->contentOffset(), Point(0, -94));
    EXPECT_EQ(sv->minimumContentOffset(), Point(0, -94));
    EXPECT_EQ(sv->maximumContentOffset(), Point(0, 2000 + 10 - 600));
    EXPECT_EQ(uitest::scrollTo(sv, {0, 5000}), Point(0, 1410));
    sv->setSystemTopInset(0);  // the controller turned automatic insets off
    // Without the system inset, only the content inset's 30 remains.
    EXPECT_EQ(sv->minimumContentOffset(), Point(0, -30));
}

TEST_F(ScrollViewTest, ShortContentScrollsOnlyWhenAlwaysBouncing)
{
    sv->setContentSize({375, 300});
    // Content of 300 fits inside the 600-point view, so a drag moves nothing and gives no scroll
    // call.
    EXPECT_EQ(uitest::scrollTo(sv, {0, 100}), Point(0, 0));
    EXPECT_EQ(log->calls, QStringList({"willBeginDragging", "didEndDragging"}));
    sv->setAlwaysBounceVertical(true);
    log->calls.clear();
    sv->beginDrag();
    // With always-bounce on, the 60-point drag moves the offset, and the release springs it back
    // to 0.
    sv->dragBy(0, 60);
    EXPECT_EQ(sv->contentOffset(), Point(0, 60));
    sv->endDrag();
    EXPECT_EQ(sv->contentOffset(), Point(0, 0));
    EXPECT_EQ(log->calls.last(), "didEndDecelerating");
}

TEST_F(ScrollViewTest, MouseDragAndWheelScrollLikeAFinger)
{
    QWindow* handle = vc->view()->window()->windowHandle();
    ASSERT_NE(handle, nullptr);
    const QPoint start = sv->mapTo(sv->window(), QPoint(100, 400));
    QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, start);
    for (int dy = 20; dy <= 200; dy += 20)
        QTest::mouseMove(handle, start - QPoint(0, dy));
    QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, start - QPoint(0, 200));
    uitest::settle();
    // The tolerance of 4 covers the few points a press must move before a drag begins.
    EXPECT_NEAR(sv->contentOffset().y, 200 - 3, 4);  // less the few points before a drag starts
    EXPECT_EQ(log->calls.first(), "willBeginDragging");
    EXPECT_EQ(log->calls.last(), "didEndDragging");

    const double before = sv->contentOffset().y;
    const QPointF pos(100, 300);
    // An angle delta of -120 is one wheel notch toward the user, which scrolls the content down.
    QWheelEvent wheel(pos, sv->mapToGlobal(pos), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(sv, &wheel);
    EXPECT_GT(sv->contentOffset().y, before);
    EXPECT_LE(sv->contentOffset().y, sv->maximumContentOffset().y);
}

TEST_F(ScrollViewTest, SidewaysDragOnAListMovesTheEnclosingPager)
{
    // Pages side by side, a vertical list on the first: as on the question tab.
    auto* pager = new ui::ScrollView(ui::Rect(0, 0, 375, 600));
    vc->view()->addSubview(pager);
    pager->setContentSize({375 * 2, 600});
    pager->setPagingEnabled(true);
    auto pagerLog = std::make_shared<CallLog>();
    pager->setDelegate(pagerLog);
    auto* list = new ui::ScrollView(ui::Rect(0, 0, 375, 600));
    pager->addSubview(list);
    list->setContentSize({375, 3000});
    list->setDelegate(log);

    QWindow* handle = vc->view()->window()->windowHandle();
    // Presses, moves in eight equal steps and releases, then settles so that snapping and
    // deceleration finish before the checks.
    auto drag = [&](QPoint from, QPoint by) {
        QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, from);
        for (int i = 1; i <= 8; ++i)
            QTest::mouseMove(handle, from + by * i / 8);
        QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, from + by);
        uitest::settle();
    };
    const QPoint mid = list->mapTo(list->window(), QPoint(300, 300));
    // Moving 250 left and only 10 down is mostly sideways, so the pager takes it. Since 250
    // exceeds half a page (187.5), the pager snaps to 375, and the list gets no delegate calls.
    drag(mid, QPoint(-250, 10));
    EXPECT_EQ(pager->contentOffset(), Point(375, 0));  // snapped to the second page
    EXPECT_EQ(list->contentOffset(), Point(0, 0));
    EXPECT_EQ(pagerLog->calls.last(), "didEndDecelerating");
    EXPECT_TRUE(log->calls.isEmpty());
    // Up and down still scroll the list.
    pager->setContentOffset({0, 0});
    drag(mid, QPoint(5, -200));
    // The 200-point upward move scrolls the list by most of its length while the pager stays on
    // its first page.
    EXPECT_GT(list->contentOffset().y, 150);
    EXPECT_EQ(pager->contentOffset(), Point(0, 0));
}

}  // namespace
