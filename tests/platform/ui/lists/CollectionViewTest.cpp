// Collections: flow layout frames, reuse, taps, animated deletes and reordering, and a
// grid inside a table row that builds only what the window can show.
#include "platform/ui/CollectionView.h"

#include "platform/foundation/Clock.h"
#include "platform/ui/ReorderableFlowLayout.h"
#include "platform/ui/TableView.h"
#include "tests/support/ui/ListTestHelpers.h"
#include "tests/support/ui/ScreenTest.h"

#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

using ui::IndexPath;
using ui::Rect;

// One object acts as data source and flow delegate for every grid in the file. It records
// selections, moves and cell requests for the assertions, and items sets the item count.
struct Grid : ui::ReorderableCollectionViewDataSource, ui::CollectionViewDelegateFlowLayout {
    QStringList items;
    QList<IndexPath> selected;
    QStringList moves;
    // Counts cellForItemAtIndexPath calls, which shows whether cells were rebuilt or only moved.
    int cellCalls = 0;
    // When false, moves are only logged and items keep their order.
    bool swapOnMove = true;
    int numberOfItemsInSection(ui::CollectionView*, int) override { return int(items.size()); }
    ui::CollectionViewCell* cellForItemAtIndexPath(ui::CollectionView* cv, const IndexPath& ip) override
    {
        ++cellCalls;
        auto* c = cv->dequeueReusableCellWithReuseIdentifier("Cell", ip);
        // The tag records which item the cell was last set up for.
        c->setTag(ip.item());
        return c;
    }
    void didSelectItemAtIndexPath(ui::CollectionView*, const IndexPath& ip) override { selected << ip; }
    // The item titled add can never be picked up for dragging.
    bool canMoveItemAtIndexPath(ui::CollectionView*, const IndexPath& ip) override { return items[ip.item()] != "add"; }
    void itemDidMoveToIndexPath(ui::CollectionView* cv, const IndexPath& from, const IndexPath& to) override
    {
        moves << QStringLiteral("%1->%2").arg(from.item()).arg(to.item());
        // A move onto the add item is logged but items are left as they are, so add keeps the last
        // place. Otherwise the two items swap and the grid reloads to match.
        if (swapOnMove && items[to.item()] != "add") {
            items.swapItemsAt(from.item(), to.item());
            cv->reloadData();
        }
    }
};

class CollectionViewTest : public uitest::ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        vc = show(std::make_shared<ui::ViewController>());
        grid = std::make_shared<Grid>();
    }
    // Every grid here uses 80-point items, 4-point spacing and a 10-point inset, and the tests'
    // expected frames are computed from these. The grid joins the controller's view, and
    // reloadData runs only after the data source and delegate are set.
    ui::CollectionView* makeGrid(ui::CollectionViewFlowLayout* layout, Rect frame = Rect(0, 0, 375, 667))
    {
        layout->setItemSize({80, 80});
        layout->setMinimumLineSpacing(4);
        layout->setMinimumInteritemSpacing(4);
        layout->setSectionInset({10, 10, 10, 10});
        auto* cv = new ui::CollectionView(frame, layout);
        vc->view()->addSubview(cv);
        cv->registerClass<ui::CollectionViewCell>("Cell");
        cv->setDataSource(grid);
        cv->setDelegate(grid);
        cv->reloadData();
        return cv;
    }
    std::shared_ptr<ui::ViewController> vc;
    std::shared_ptr<Grid> grid;
};

TEST_F(CollectionViewTest, FlowLayoutPlacesItemsInJustifiedLines)
{
    for (int i = 0; i < 10; ++i)
        grid->items << QString::number(i);
    auto* cv = makeGrid(new ui::CollectionViewFlowLayout);
    // 355 points of line: four 80-point items, the spare room shared between them.
    const double gap = (355 - 4 * 80) / 3.0;
    struct Case {
        int item;
        Rect frame;
    };
    for (const Case& c : {Case{0, {10, 10, 80, 80}}, Case{1, {10 + 80 + gap, 10, 80, 80}}, Case{3, {285, 10, 80, 80}},
                          Case{4, {10, 94, 80, 80}}, Case{9, {10 + 80 + gap, 178, 80, 80}}}) {
        SCOPED_TRACE(c.item);
        EXPECT_EQ(cv->frameForItemAtIndexPath({0, c.item}), c.frame);
        ASSERT_NE(cv->cellForItemAtIndexPath({0, c.item}), nullptr);
        EXPECT_EQ(cv->cellForItemAtIndexPath({0, c.item})->frame(), c.frame);
    }
    // Ten items make three lines: 10 + 240 + 8 + 10 = 268 tall, and the width matches the grid's
    // 375.
    EXPECT_EQ(cv->contentSize(), ui::Size(375, 10 + 3 * 80 + 2 * 4 + 10));
    EXPECT_EQ(cv->indexPathForItemAtPoint({300, 100}), IndexPath(0, 7));
    EXPECT_FALSE(cv->indexPathForItemAtPoint({5, 5}));

    // Sideways, items fill columns.
    auto* side = new ui::CollectionViewFlowLayout;
    side->setScrollDirection(ui::ScrollDirection::Horizontal);
    // In the 200-point strip each column holds two items inside the 10-point insets, so item 1
    // ends at the bottom inset: y = 200 - 10 - 80 = 110. Item 2 starts the next column at x 10 +
    // 80 + 4 = 94.
    auto* strip = makeGrid(side, Rect(0, 0, 375, 200));
    EXPECT_EQ(strip->frameForItemAtIndexPath({0, 1})->y, 200 - 10 - 80);
    EXPECT_EQ(strip->frameForItemAtIndexPath({0, 2})->x, 10 + 80 + 4);
}

TEST_F(CollectionViewTest, CellsAreReusedAndTapsSelect)
{
    for (int i = 0; i < 400; ++i)
        grid->items << QString::number(i);
    auto* cv = makeGrid(new ui::CollectionViewFlowLayout);
    // A 667-point screen shows at most nine 84-point lines of four, hence the bound of 36.
    const int onScreen = cv->visibleCells().size();
    EXPECT_LE(onScreen, 4 * 9);
    // Steps through all 100 lines, 250 points at a time. Cells that leave the screen must be
    // reused, so the live count stays within two extra lines (8 cells) of the on-screen count.
    for (double y = 0; y < cv->contentSize().height; y += 250)
        uitest::scrollTo(cv, {0, y});
    EXPECT_LE(cv->liveCellCount(), onScreen + 8);
    ASSERT_TRUE(uitest::tapItem(cv, {0, 2}));
    ASSERT_TRUE(uitest::tapItem(cv, {0, 399}));
    // The delegate hears both taps, but the grid keeps only the latest one selected.
    EXPECT_EQ(grid->selected, QList<IndexPath>({{0, 2}, {0, 399}}));
    EXPECT_EQ(cv->indexPathsForSelectedItems(), QList<IndexPath>({{0, 399}}));
}

TEST_F(CollectionViewTest, AnimatedDeleteMovesTheRestAndCompletes)
{
    grid->items = {"a", "b", "c", "d", "e", "f"};
    auto* cv = makeGrid(new ui::CollectionViewFlowLayout);
    // Kept to show that the batch moves existing cells instead of making new ones.
    ui::CollectionViewCell* cellE = cv->cellForItemAtIndexPath({0, 4});
    bool done = false;
    // The model loses "b" inside the update block, before the delete call, so the grid reads five
    // items afterwards.
    cv->performBatchUpdates(
        [&] {
            grid->items.removeAt(1);
            cv->deleteItemsAtIndexPaths({{0, 1}});
        },
        [&](bool finished) {
            done = finished;
            // The deleted cell is gone by now and the others sit at their new places.
            EXPECT_EQ(cv->visibleCells().size(), 5);
        });
    // done is already set when performBatchUpdates returns, so the completion ran before the call
    // returned.
    EXPECT_TRUE(done);
    EXPECT_EQ(cv->numberOfItemsInSection(0), 5);
    EXPECT_EQ(cv->cellForItemAtIndexPath({0, 3}), cellE);  // "e" kept its cell, one place back
    EXPECT_EQ(cellE->frame(), *cv->frameForItemAtIndexPath({0, 3}));
    EXPECT_EQ(grid->cellCalls, 6);  // nothing was rebuilt
}

TEST_F(CollectionViewTest, DraggingAnItemReportsTheMove)
{
    // The fake clock lets the hold that starts a drag be stepped instead of waited for.
    pf::ScopedFakeClock clock;
    grid->items = {"p0", "p1", "p2", "add"};
    auto* layout = new ui::ReorderableFlowLayout;
    auto* cv = makeGrid(layout);
    // Item centres come from the layout's frames, in the grid's coordinates.
    auto centre = [&](int i) { return cv->frameForItemAtIndexPath({0, i})->center(); };

    // Through the layout's own calls.
    ASSERT_TRUE(layout->beginDragAtPoint(centre(0)));
    layout->dragToPoint(centre(2));
    layout->endDrag();
    EXPECT_EQ(grid->moves, QStringList({"0->2"}));
    // Dropping item 0 on item 2 swaps them through itemDidMoveToIndexPath: the log reads 0->2, and
    // p0 and p2 trade places.
    EXPECT_EQ(grid->items, QStringList({"p2", "p1", "p0", "add"}));
    EXPECT_FALSE(layout->draggedItem());
    EXPECT_FALSE(layout->beginDragAtPoint(centre(3)));  // the add item stays put

    // With a finger: press, hold, move, release.
    QWindow* handle = cv->window()->windowHandle();
    // Maps an item centre from grid coordinates to the window, where the synthetic mouse events
    // are sent.
    auto at = [&](int i) { return cv->mapTo(cv->window(), centre(i).toQPointF().toPoint()); };
    QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, at(1));
    // 600 ms of hold without movement starts the drag on the pressed item.
    clock->advance(600);
    EXPECT_EQ(layout->draggedItem(), IndexPath(0, 1));
    QTest::mouseMove(handle, at(0));
    QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, at(0));
    uitest::settle();
    EXPECT_EQ(grid->moves.last(), "1->0");
    // Item 1 (p1) dropped on item 0 (p2) swaps the first two, giving p1, p2, p0, add.
    EXPECT_EQ(grid->items, QStringList({"p1", "p2", "p0", "add"}));
    EXPECT_EQ(cv->contentOffset(), ui::Point(0, 0));  // the drag did not scroll
    EXPECT_TRUE(grid->selected.isEmpty());            // nor tap
    // A quick tap is a tap, not a drag.
    ASSERT_TRUE(uitest::tapItem(cv, {0, 2}));
    // No move is logged for the tap, so the count stays at the two drags.
    EXPECT_EQ(grid->moves.size(), 2);
}

// A table row holding a grid as tall as all its items, as a product group's row does.
class GridRow : public ui::TableViewCell {
public:
    // The grid starts 0 points tall and gets no data here; the table's data source sets its height
    // and data after dequeuing the row.
    GridRow(ui::TableViewCellStyle style, const QString& id) : ui::TableViewCell(style, id)
    {
        auto* layout = new ui::CollectionViewFlowLayout;
        layout->setItemSize({80, 80});
        layout->setMinimumLineSpacing(4);
        layout->setMinimumInteritemSpacing(4);
        layout->setSectionInset({10, 10, 10, 10});
        grid = new ui::CollectionView(Rect(0, 0, 375, 0), layout);
        grid->registerClass<ui::CollectionViewCell>("Cell");
        contentView()->addSubview(grid);
    }
    // The grid is a subview of the row's content view, and the row keeps this pointer to reach it.
    ui::CollectionView* grid;
};

// Three rows of a table: 100 points, the grid's row, 100 points.
struct RowsWithGrid : ui::TableViewDataSource, ui::TableViewDelegate {
    std::shared_ptr<Grid> items;
    double gridHeight = 0;
    int numberOfRowsInSection(ui::TableView*, int) override { return 3; }
    double heightForRowAtIndexPath(ui::TableView*, const IndexPath& ip) override
    {
        // Row 1 is as tall as the grid's whole content, so which items are near the window depends
        // on the table's scroll position.
        return ip.row == 1 ? gridHeight : 100;
    }
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView* tv, const IndexPath& ip) override
    {
        if (ip.row != 1)
            return tv->dequeueReusableCellWithIdentifier("Plain", ip);
        auto* row = tv->dequeueReusableCell<GridRow>("GridRow", ip);
        row->grid->setDataSource(items);
        row->grid->setDelegate(items);
        // Makes the grid as tall as its content, matching the row height given above.
        row->grid->setHeight(gridHeight);
        row->grid->reloadData();
        return row;
    }
};

TEST_F(CollectionViewTest, AGridInsideARowBuildsOnlyTheItemsNearTheWindow)
{
    // 12,000 items, four to a line 84 points apart: the grid is 3,000 lines tall. The table
    // shows in the window, or as a pager's page beside the one shown.
    for (int i = 0; i < 12000; ++i)
        grid->items << QString::number(i);
    // 10 + 3000 * 84 - 4 + 10 = 252,016, because the last line has no line spacing after it.
    const double gridHeight = 10 + 3000 * 84 - 4 + 10;
    // The same checks run twice: with the table in the window, and with it as the pager's second
    // page at x 375, off screen.
    for (const bool beside : {false, true}) {
        SCOPED_TRACE(beside ? "a page beside" : "in the window");
        grid->cellCalls = 0;
        auto rows = std::make_shared<RowsWithGrid>();
        rows->items = grid;
        rows->gridHeight = gridHeight;
        ui::View* holder = vc->view();
        ui::ScrollView* pager = nullptr;
        if (beside) {
            pager = new ui::ScrollView(Rect(0, 0, 375, 667));
            pager->setContentSize({2 * 375, 667});
            pager->setPagingEnabled(true);
            vc->view()->addSubview(pager);
            holder = pager;
        }
        auto* table = new ui::TableView(Rect(beside ? 375 : 0, 0, 375, 667));
        table->registerClass<GridRow>("GridRow");
        table->registerClass<ui::TableViewCell>("Plain");
        table->setDataSource(rows);
        table->setDelegate(rows);
        holder->addSubview(table);
        table->reloadData();
        uitest::settle();
        auto* row = dynamic_cast<GridRow*>(table->cellForRowAtIndexPath({0, 1}));
        ASSERT_NE(row, nullptr);
        ui::CollectionView* cv = row->grid;
        // ASSERT, because the rest relies on the layout having computed the full height.
        ASSERT_EQ(cv->contentSize().height, gridHeight);

        // Lines within a screen above and below the table's visible part, no more.
        const int nearLines = int(3 * 667 / 84) + 2;
        auto expectNear = [&](double tableTop) {
            EXPECT_LE(cv->liveCellCount(), 4 * nearLines + 8);
            EXPECT_LE(grid->cellCalls, 4 * nearLines * 5);  // a drag passes a few places
            for (ui::CollectionViewCell* c : cv->visibleCells()) {
                // Row 0 is 100 points tall, so the grid starts at y 100 in the table's content.
                const double y = 100 + c->frame().y;  // in the table's content
                // Each cell must overlap the band from one screen above the visible part to one
                // screen below it.
                EXPECT_GT(y + 80, tableTop - 667);
                EXPECT_LT(y, tableTop + 2 * 667);
            }
            // Every item the table shows of the grid has its cell.
            for (int line : {0, 3})
                for (int k = 0; k < 4; ++k) {
                    const int item = int((std::max(0.0, tableTop - 100) + line * 84) / 84) * 4 + k;
                    EXPECT_NE(cv->cellForItemAtIndexPath({0, item}), nullptr) << item;
                }
        };
        expectNear(0);
        EXPECT_EQ(cv->cellForItemAtIndexPath({0, 4 * 40}), nullptr);

        // The table scrolled far down: the cells follow, the first ones go.
        grid->cellCalls = 0;
        // The grid builds cells near the new offset and drops the ones for the top lines, so item
        // 0 has no cell afterwards.
        uitest::scrollTo(table, {0, 100000});
        expectNear(table->contentOffset().y);
        EXPECT_EQ(cv->cellForItemAtIndexPath({0, 0}), nullptr);
        grid->cellCalls = 0;
        table->setContentOffset({0, 0});
        uitest::settle();
        expectNear(0);
        // Taps are tried only in the window case, because the pager's second page is off screen.
        if (!beside) {
            ASSERT_TRUE(uitest::tapItem(cv, {0, 5}));
            EXPECT_EQ(grid->selected.last(), IndexPath(0, 5));
        }

        // Deletes the outermost view this pass added, so the next pass builds its own table.
        delete (beside ? static_cast<ui::View*>(pager) : table);
        uitest::settle();
    }
}

}  // namespace
