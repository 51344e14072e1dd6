/*
 * Drives lists and scroll views as a user would: scrolling by dragging to an offset, pulling to
 * refresh, scrolling to the end to load more, tapping rows and items, reading visible row texts,
 * and dragging the vertical scroll indicator with mouse or touch. Each gesture ends with settle()
 * so layout and animation are done before the caller looks. The indicator drags report whether the
 * press landed on a direct child widget of the scroll view that is not a ui::View, that is,
 * whether the indicator took the pointer.
 */
#include "tests/support/ui/ListTestHelpers.h"

#include "platform/ui/Label.h"
#include "tests/support/ui/ScreenTest.h"

#include <QPointingDevice>
#include <QTest>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <utility>

namespace uitest {

ui::Point scrollTo(ui::ScrollView* sv, ui::Point offset)
{
    if (!sv)
        return {};
    // The offset the drag reports, taken before settling.
    const ui::Point p = sv->dragToOffset(offset);
    settle();
    return p;
}

ui::Point scrollBy(ui::ScrollView* sv, double dy)
{
    if (!sv)
        return {};
    const ui::Point cur = sv->contentOffset();
    // Only y moves: offset 100 with dy 50 aims at 150.
    return scrollTo(sv, {cur.x, cur.y + dy});
}

bool pullToRefresh(ui::ScrollView* sv)
{
    if (!sv || !sv->refreshHeader())
        return false;
    ui::RefreshHeader* h = sv->refreshHeader();
    // A header already refreshing would not count again, so this is reported as no refresh.
    if (h->isRefreshing())
        return false;
    const int before = h->refreshCount();
    const double top = sv->minimumContentOffset().y;
    // Pulled 20 past the header's height above the top offset; with a top of 0 and a 60-high
    // header the target is -80. Success is judged only by the refresh count rising.
    scrollTo(sv, {sv->contentOffset().x, top - ui::RefreshHeader::kHeight - 20});
    return h->refreshCount() > before;
}

bool scrollToEnd(ui::ScrollView* sv)
{
    if (!sv)
        return false;
    ui::LoadMoreFooter* f = sv->loadMoreFooter();
    const int before = f ? f->refreshCount() : 0;
    // Layout first, so the maximum offset counts the current rows.
    sv->layoutIfNeeded();
    ui::Point end = sv->maximumContentOffset();
    end.x = sv->contentOffset().x;
    // A short list loads on an upward pull; a long one when its end shows.
    if (end.y <= sv->minimumContentOffset().y)
        end.y = sv->minimumContentOffset().y + 40;
    scrollTo(sv, end);
    // Without a footer this is false even though the list scrolled.
    return f && f->refreshCount() > before;
}

void expectRowShownAtItsHeight(ui::TableView* table, const ui::IndexPath& row, double height)
{
    table->scrollToRowAtIndexPath(row, ui::TableViewScrollPosition::Bottom, false);
    settle();
    const ui::Rect shown = table->rectForRowAtIndexPath(row);
    // The row must keep the given positive height and lie wholly inside the band from the offset
    // down one table height.
    EXPECT_EQ(shown.height, height);
    EXPECT_GT(height, 0);
    EXPECT_LE(shown.maxY(), table->contentOffset().y + table->height());
    EXPECT_GE(shown.y, table->contentOffset().y);
    EXPECT_TRUE(table->cellForRowAtIndexPath(row));
}

bool tapRow(ui::TableView* table, const ui::IndexPath& ip)
{
    if (!table)
        return false;
    table->layoutIfNeeded();
    // A row out of range gives false before anything scrolls.
    if (ip.section >= table->numberOfSections() || ip.row >= table->numberOfRowsInSection(ip.section))
        return false;
    // Scrolled into view without animation, then looked up; no cell or a failed tap gives false.
    table->scrollToRowAtIndexPath(ip, ui::TableViewScrollPosition::None, false);
    ui::TableViewCell* cell = table->cellForRowAtIndexPath(ip);
    return cell && tap(cell);
}

bool tapItem(ui::CollectionView* cv, const ui::IndexPath& ip)
{
    if (!cv)
        return false;
    cv->layoutIfNeeded();
    auto frame = cv->frameForItemAtIndexPath(ip);
    if (!frame)
        return false;
    cv->scrollRectToVisible(*frame, false);
    ui::CollectionViewCell* cell = cv->cellForItemAtIndexPath(ip);
    return cell && tap(cell);
}

QStringList visibleRowTexts(ui::TableView* table)
{
    QStringList out;
    if (!table)
        return out;
    table->layoutIfNeeded();
    QList<ui::TableViewCell*> cells = table->visibleCells();
    // Sorted by y, so rows read top to bottom whatever order the table gives.
    std::sort(cells.begin(), cells.end(), [](auto* a, auto* b) { return a->y() < b->y(); });
    for (ui::TableViewCell* c : cells) {
        QStringList parts;
        for (ui::Label* l : findSubviews<ui::Label>(c))
            if (!l->text().isEmpty())
                parts << l->text();
        // One string per row, its non-empty label texts joined by '|'; a row with no text gives an
        // empty string.
        out << parts.join('|');
    }
    return out;
}

// With no indicator inset and a system top inset of 20 the track starts at 22.
double trackTop(const ui::ScrollView* sv) { return sv->scrollIndicatorInsets().top + sv->systemTopInset() + 2; }

double trackEnd(const ui::ScrollView* sv)
{
    // Height 600 with a bottom system inset of 34 ends the track at 564.
    return sv->height() - sv->scrollIndicatorInsets().bottom - sv->systemBottomInset() - 2;
}

HeldScrollBar::HeldScrollBar(ui::ScrollView* sv, Pointer by) : sv_(sv), by_(by)
{
    const ui::Rect bar = sv ? sv->verticalIndicatorRect() : ui::Rect();
    QWidget* win = sv ? sv->window() : nullptr;
    // Left unheld, so moves and release do nothing.
    if (bar.isEmpty() || !win || !win->windowHandle())
        return;
    x_ = int(bar.x + bar.width / 2);
    y_ = int(bar.y + bar.height / 2);
    send(Step::Press);
    held_ = true;
    const QWidget* under = win->childAt(sv->mapTo(win, QPoint(x_, y_)));
    taken_ = under && under->parentWidget() == sv && !dynamic_cast<const ui::View*>(under);
}

HeldScrollBar::~HeldScrollBar() { release(); }

void HeldScrollBar::moveTo(TrackEnd end)
{
    if (!held_)
        return;
    QWidget* win = sv_->window();
    const int winY = sv_->mapTo(win, QPoint(0, 0)).y();
    // Aims 20 past the track's end, kept inside the window: track end 564, view at window y 100,
    // window 800 high gives min(584, 699) = 584.
    const int to = end == TrackEnd::Bottom ? std::min(int(trackEnd(sv_)) + 20, win->height() - 1 - winY)
                                           : std::max(int(trackTop(sv_)) - 20, -winY);
    constexpr int kMoves = 12;
    const int from = y_;
    for (int i = 1; i <= kMoves; ++i) {
        // Integer steps: from 300 to 584 the first lands at 323, the twelfth exactly at 584.
        y_ = from + (to - from) * i / kMoves;
        send(Step::Move);
    }
    settle();
}

void HeldScrollBar::moveBy(int dy)
{
    if (!held_)
        return;
    y_ += dy;
    send(Step::Move);
    settle();
}

void HeldScrollBar::release()
{
    // Releases at most once, so an explicit release and the destructor's do not both send.
    if (!std::exchange(held_, false))
        return;
    send(Step::Release);
    settle();
}

void HeldScrollBar::send(Step step)
{
    QWidget* win = sv_->window();
    QWindow* handle = win ? win->windowHandle() : nullptr;
    if (!handle)
        return;
    const QPoint p = sv_->mapTo(win, QPoint(x_, y_));
    static QPointingDevice* const screen = QTest::createTouchDevice();
    if (by_ == Pointer::Mouse) {
        if (step == Step::Press)
            QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, p);
        else if (step == Step::Move)
            QTest::mouseMove(handle, p);
        else
            QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, p);
    } else if (step == Step::Press) {
        // Touch point 0 throughout, so press, moves and release are one finger.
        QTest::touchEvent(handle, screen).press(0, p, handle);
    } else if (step == Step::Move) {
        QTest::touchEvent(handle, screen).move(0, p, handle);
    } else {
        QTest::touchEvent(handle, screen).release(0, p, handle);
    }
}

bool dragScrollBar(ui::ScrollView* sv, TrackEnd end, BarDrag how, Pointer by)
{
    const ui::Rect bar = sv ? sv->verticalIndicatorRect() : ui::Rect();
    QWidget* win = sv ? sv->window() : nullptr;
    QWindow* handle = win ? win->windowHandle() : nullptr;
    if (bar.isEmpty() || !handle)
        return false;
    const int x = int(bar.x + bar.width / 2);
    const auto at = [sv, win, x](int y) { return sv->mapTo(win, QPoint(x, y)); };
    // One finger, on a touch screen of its own.
    static QPointingDevice* const screen = QTest::createTouchDevice();
    const auto press = [&](QPoint p) {
        if (by == Pointer::Mouse)
            QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, p);
        else
            QTest::touchEvent(handle, screen).press(0, p, handle);
    };
    const auto move = [&](QPoint p) {
        if (by == Pointer::Mouse)
            QTest::mouseMove(handle, p);
        else
            QTest::touchEvent(handle, screen).move(0, p, handle);
    };
    const auto release = [&](QPoint p) {
        if (by == Pointer::Mouse)
            QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, p);
        else
            QTest::touchEvent(handle, screen).release(0, p, handle);
    };
    // How far the bar as it shows is from the track's end, in the pointer's direction.
    const bool down = end == TrackEnd::Bottom;
    // Re-reads the indicator each call, so it follows a bar whose length changed.
    const auto left = [sv, down] {
        const ui::Rect b = sv->verticalIndicatorRect();
        return down ? trackEnd(sv) - b.maxY() : b.y - trackTop(sv);
    };
    int y = int(bar.y + bar.height / 2);
    press(at(y));
    const QWidget* under = win->childAt(at(y));
    const bool taken = under && under->parentWidget() == sv && !dynamic_cast<const ui::View*>(under);
    // The centre moves by the whole pixels left: bar bottom 500, track end 564, centre 450 gives
    // 514.
    int to = y + int(down ? std::floor(left()) : -std::floor(left()));
    if (how == BarDrag::Past) {
        // On past the end, within the window.
        const int winY = sv->mapTo(win, QPoint(0, 0)).y();
        // Between 1 and 40 pixels past, the window permitting: to 514 in an 800-high window at y
        // 100 gives max(515, min(554, 699)) = 554.
        to = down ? std::max(to + 1, std::min(to + 40, win->height() - 1 - winY))
                  : std::min(to - 1, std::max(to - 40, -winY));
    }
    constexpr int kMoves = 12;
    const int from = y;
    for (int i = 1; i <= kMoves; ++i) {
        y = from + (to - from) * i / kMoves;
        move(at(y));
    }
    // Rows measured on the way change the bar's length: follow it, as the eye does.
    for (int i = 0; how == BarDrag::JustToIt && i < 50 && left() >= 1; ++i) {
        y += int(down ? std::floor(left()) : -std::floor(left()));
        move(at(y));
    }
    release(at(y));
    settle();
    // Reports whether the indicator took the press, not whether the bar reached the end.
    return taken;
}

}  // namespace uitest
