#pragma once
// Screen-test helpers for lists: scroll, pull to refresh, reach the end, tap a row
// or a collection item. Scrolling goes through the same calls a finger gives
// (will-begin-dragging, did-scroll..., did-end-dragging, deceleration).
//
//   ASSERT_TRUE(uitest::pullToRefresh(table));            // the header's action ran
//   server.reply(...); uitest::waitFor([&] { return table->numberOfRowsInSection(0) == 15; });
//   ASSERT_TRUE(uitest::scrollToEnd(table));              // the footer started loading
//   ASSERT_TRUE(uitest::tapRow(table, {0, 3}));
#include "platform/ui/CollectionView.h"
#include "platform/ui/RefreshControls.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableView.h"

#include <QStringList>

namespace uitest {

// Drags the content to `offset` and lets go; returns where it came to rest.
ui::Point scrollTo(ui::ScrollView* sv, ui::Point offset);
// Scrolls vertically by `dy` points (positive: further down the list).
ui::Point scrollBy(ui::ScrollView* sv, double dy);
// Pulls the list down past its refresh header and lets go. True when the header
// started refreshing (its action ran).
bool pullToRefresh(ui::ScrollView* sv);
// Drags to the end of the content. True when the load-more footer started loading.
bool scrollToEnd(ui::ScrollView* sv);
// Scrolls the row into view and taps its cell as a finger would. False when the
// row does not exist or the tap did not reach the cell.
bool tapRow(ui::TableView* table, const ui::IndexPath& ip);
bool tapItem(ui::CollectionView* cv, const ui::IndexPath& ip);
// Scrolls `row` to the bottom of the table and checks, as test expectations, that
// it is shown whole at `height` (its own, measured once it came near) with a cell.
void expectRowShownAtItsHeight(ui::TableView* table, const ui::IndexPath& row, double height);
// The ends of the scroll bar's track.
enum class TrackEnd { Top, Bottom };
// How far the pointer takes the bar: past the track's end, or just to it (the bar's end
// brought within a point of the track's end as the bar shows, never past, as a person
// looking at it stops).
enum class BarDrag { Past, JustToIt };
// What holds the bar: the mouse, or a finger on a touch screen.
enum class Pointer { Mouse, Touch };
// Presses the scroll bar where it shows, through the window as `by` does, moves it to
// `end` of its track and lets go. False when no bar shows or a press on it did not take it.
bool dragScrollBar(ui::ScrollView* sv, TrackEnd end, BarDrag how, Pointer by = Pointer::Mouse);
// The scroll bar pressed where it shows by `by` and held: moved a step at a time, let go
// by release() or when it goes.
class HeldScrollBar {
public:
    explicit HeldScrollBar(ui::ScrollView* sv, Pointer by = Pointer::Mouse);
    ~HeldScrollBar();
    HeldScrollBar(const HeldScrollBar&) = delete;
    HeldScrollBar& operator=(const HeldScrollBar&) = delete;
    // Whether the press took the bar.
    bool taken() const { return taken_; }
    // On, in a dozen moves, a little past `end` of the track (within the window).
    void moveTo(TrackEnd end);
    // One move of `dy` points (down when positive).
    void moveBy(int dy);
    void release();

private:
    enum class Step { Press, Move, Release };
    void send(Step step);
    ui::ScrollView* sv_;
    Pointer by_;
    int x_ = 0, y_ = 0;  // the pointer in the view
    bool held_ = false, taken_ = false;
};
// Where the bar's track begins and ends in the view (its insets and the bars' it lies under).
double trackTop(const ui::ScrollView* sv);
double trackEnd(const ui::ScrollView* sv);
// Texts of the labels inside the visible cells, top to bottom (one entry per cell,
// its labels joined by "|").
QStringList visibleRowTexts(ui::TableView* table);

}  // namespace uitest
