// Tables: data source and delegate traffic, cell reuse, headers and footers, the
// side index, selection and row updates.
#include "platform/ui/TableView.h"

#include "platform/foundation/Clock.h"
#include "platform/ui/Animation.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/RefreshControls.h"
#include "platform/ui/Snapshot.h"
#include "platform/ui/TableViewController.h"
#include "tests/support/ui/HandAnimationClock.h"
#include "tests/support/ui/ListTestHelpers.h"
#include "tests/support/ui/ScreenTest.h"

#include <QApplication>
#include <QImage>
#include <QTest>
#include <QWheelEvent>
#include <QWindow>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numeric>
#include <random>

namespace {

using ui::IndexPath;

class CountingCell : public ui::TableViewCell {
public:
    CountingCell(ui::TableViewCellStyle style, const QString& id) : TableViewCell(style, id) { ++made; }
    ~CountingCell() override { --made; }
    void prepareForReuse() override { ++reused; }
    static inline int made = 0;
    static inline int reused = 0;
};

// A model of sections of rows with per-row heights, logging what the table asks.
struct Model : ui::TableViewDataSource, ui::TableViewDelegate {
    std::vector<std::vector<double>> heights;  // per section, per row
    QStringList headerTitles, footerTitles, index;
    std::map<int, double> headerHeights;
    bool customHeaders = false;
    QStringList log;
    std::map<QString, int> counts;
    QList<IndexPath> selected, deselected;

    int numberOfSectionsInTableView(ui::TableView*) override
    {
        ++counts["sections"];
        return int(heights.size());
    }
    int numberOfRowsInSection(ui::TableView*, int s) override
    {
        ++counts["rows"];
        return int(heights[s].size());
    }
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView* tv, const IndexPath& ip) override
    {
        ++counts["cell"];
        log << QStringLiteral("cell %1.%2").arg(ip.section).arg(ip.row);
        auto* c = tv->dequeueReusableCell<CountingCell>("Row", ip);
        c->textLabel()->setText(QStringLiteral("row %1.%2").arg(ip.section).arg(ip.row));
        return c;
    }
    double heightForRowAtIndexPath(ui::TableView*, const IndexPath& ip) override
    {
        ++counts["height"];
        ++asks[ip];
        return heights[ip.section][ip.row];
    }
    // How often each row's height was asked.
    std::map<IndexPath, int> asks;
    double heightForHeaderInSection(ui::TableView*, int s) override
    {
        auto it = headerHeights.find(s);
        return it == headerHeights.end() ? -1 : it->second;
    }
    QString titleForHeaderInSection(ui::TableView*, int s) override
    {
        return s < headerTitles.size() ? headerTitles[s] : QString();
    }
    QString titleForFooterInSection(ui::TableView*, int s) override
    {
        return s < footerTitles.size() ? footerTitles[s] : QString();
    }
    ui::View* viewForHeaderInSection(ui::TableView* tv, int s) override
    {
        if (!customHeaders)
            return nullptr;
        ++counts["headerView"];
        auto* h = tv->dequeueReusableHeaderFooterViewWithIdentifier("Header");
        h->textLabel()->setText(QStringLiteral("custom %1").arg(s));
        return h;
    }
    QStringList sectionIndexTitlesForTableView(ui::TableView*) override { return index; }
    void didSelectRowAtIndexPath(ui::TableView*, const IndexPath& ip) override { selected << ip; }
    void didDeselectRowAtIndexPath(ui::TableView*, const IndexPath& ip) override { deselected << ip; }
    void scrollViewDidEndScrollingAnimation(ui::ScrollView*) override { ++counts["animationEnded"]; }
};

QString headerText(ui::View* v)
{
    auto* h = dynamic_cast<ui::TableViewHeaderFooterView*>(v);
    return h ? h->textLabel()->text() : QString();
}

class TableViewTest : public uitest::ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        CountingCell::made = CountingCell::reused = 0;
        vc = show(std::make_shared<ui::ViewController>());
        model = std::make_shared<Model>();
    }
    ui::TableView* makeTable(ui::TableViewStyle style = ui::TableViewStyle::Plain)
    {
        auto* t = new ui::TableView(ui::Rect(0, 0, 375, 667), style);
        vc->view()->addSubview(t);
        t->registerClass<CountingCell>("Row");
        t->registerHeaderFooterClass<ui::TableViewHeaderFooterView>("Header");
        t->setDataSource(model);
        t->setDelegate(model);
        return t;
    }
    std::shared_ptr<ui::ViewController> vc;
    std::shared_ptr<Model> model;
};

TEST_F(TableViewTest, ReloadAsksCountsAndHeightsThenOnlyVisibleCells)
{
    model->heights = {std::vector<double>(30, 50), std::vector<double>(5, 80)};
    auto* table = makeTable();
    table->reloadData();
    EXPECT_EQ(model->counts["sections"], 1);
    EXPECT_EQ(model->counts["rows"], 2);
    EXPECT_EQ(model->counts["height"], 35);  // every row's height, once
    // 667 / 50 -> rows 0..13 of section 0, top to bottom.
    ASSERT_EQ(model->counts["cell"], 14);
    EXPECT_EQ(model->log.first(), "cell 0.0");
    EXPECT_EQ(model->log.last(), "cell 0.13");
    EXPECT_EQ(table->contentSize().height, 30 * 50 + 5 * 80);
    EXPECT_EQ(table->rectForRowAtIndexPath({1, 2}), ui::Rect(0, 1500 + 160, 375, 80));
    EXPECT_EQ(table->indexPathForRowAtPoint({10, 1500 + 85}), IndexPath(1, 1));
    EXPECT_EQ(uitest::visibleRowTexts(table).first(), "row 0.0");

    // Scrolling asks for the rows that come into view, in order, and nothing else.
    model->log.clear();
    model->counts.clear();
    uitest::scrollTo(table, {0, 100});
    EXPECT_EQ(model->log, QStringList({"cell 0.14", "cell 0.15"}));
    EXPECT_EQ(model->counts["height"], 0);
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 0}), nullptr);  // scrolled off
    ASSERT_NE(table->cellForRowAtIndexPath({0, 15}), nullptr);
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 15})->frame(), ui::Rect(0, 750, 375, 50));
}

TEST_F(TableViewTest, RowsOfNoHeightInViewStillGetACell)
{
    // A row that sizes itself from its own content starts at height 0.
    model->heights = {{0, 50, 0}, std::vector<double>(20, 50)};
    auto* table = makeTable();
    table->reloadData();
    EXPECT_EQ(model->log.mid(0, 4), QStringList({"cell 0.0", "cell 0.1", "cell 0.2", "cell 1.0"}));
    ASSERT_NE(table->cellForRowAtIndexPath({0, 0}), nullptr);
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 0})->frame(), ui::Rect(0, 0, 375, 0));
    // Out of view it has none, like any row.
    uitest::scrollTo(table, {0, 200});
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 0}), nullptr);
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 2}), nullptr);
}

TEST_F(TableViewTest, ThousandsOfRowsReuseAScreenfulOfCells)
{
    model->heights = {std::vector<double>(5000, 44)};
    for (int i = 0; i < 5000; i += 3)
        model->heights[0][i] = 90;  // varied heights
    auto* table = makeTable();
    table->reloadData();
    const int visible = table->visibleCells().size();
    EXPECT_LE(visible, 667 / 44 + 2);
    for (double y = 0; y < 20000; y += 300)
        uitest::scrollTo(table, {0, y});
    uitest::scrollTo(table, {0, table->maximumContentOffset().y});
    EXPECT_LE(CountingCell::made, 667 / 44 + 4);
    EXPECT_EQ(CountingCell::made, table->liveCellCount());
    EXPECT_GT(CountingCell::reused, 100);
    // The last row is on screen, where the heights put it.
    ASSERT_NE(table->cellForRowAtIndexPath({0, 4999}), nullptr);
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 4999})->frame().maxY(), table->contentSize().height);
}

TEST_F(TableViewTest, HeadersFootersAndTheirHeights)
{
    model->heights = {std::vector<double>(2, 44), std::vector<double>(3, 44), std::vector<double>(1, 44)};
    model->headerTitles = {"", "3个评论", ""};
    model->footerTitles = {"", "", "end"};
    model->headerHeights = {{0, 0.0}};
    auto* table = makeTable(ui::TableViewStyle::Grouped);
    table->setSectionFooterHeight(0);
    table->reloadData();
    struct Case {
        int section;
        double headerH;
        QString headerText;
    };
    for (const Case& c : {Case{0, 0, ""}, Case{1, 38, "3个评论"}, Case{2, 18, ""}}) {
        SCOPED_TRACE(c.section);
        EXPECT_EQ(table->rectForHeaderInSection(c.section).height, c.headerH);
        ui::View* h = table->headerViewForSection(c.section);
        EXPECT_EQ(headerText(h), c.headerText);
    }
    EXPECT_EQ(table->rectForFooterInSection(2).height, 0);  // the table's fixed footer height wins
    EXPECT_EQ(table->rectForRowAtIndexPath({1, 0}).y, 88 + 38);

    // Custom header views come from the delegate and are reused by identifier.
    model->customHeaders = true;
    model->heights = {};
    for (int s = 0; s < 40; ++s)
        model->heights.push_back(std::vector<double>(2, 44));
    model->headerTitles.clear();
    model->footerTitles.clear();
    model->headerHeights.clear();
    table->setSectionHeaderHeight(30);
    table->reloadData();
    EXPECT_EQ(headerText(table->headerViewForSection(0)), "custom 0");
    uitest::scrollTo(table, {0, 118 * 20});
    uitest::scrollTo(table, {0, table->maximumContentOffset().y});
    EXPECT_EQ(headerText(table->headerViewForSection(39)), "custom 39");
    int headerViews = 0;
    for (ui::View* v : table->subviews())
        if (dynamic_cast<ui::TableViewHeaderFooterView*>(v))
            ++headerViews;
    EXPECT_LE(headerViews, 667 / 118 + 3);
}

TEST_F(TableViewTest, PlainHeadersStayAtTheTopOfTheirSection)
{
    model->heights = {std::vector<double>(20, 44), std::vector<double>(20, 44)};
    model->headerTitles = {"A", "B"};
    auto* table = makeTable();
    table->reloadData();
    const double sectionB = table->rectForHeaderInSection(1).y;  // 22 + 880
    struct Case {
        double offset;
        double headerAY;  // -1: not on screen
        double headerBY;
    };
    const std::vector<Case> cases = {
        {0, 0, -1},
        {300, 300, sectionB},                      // pinned while its rows scroll by
        {sectionB - 10, sectionB - 22, sectionB},  // pushed up by the next section
        {sectionB + 100, -1, sectionB + 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        table->setContentOffset({0, c.offset});
        ui::View* a = table->headerViewForSection(0);
        ui::View* b = table->headerViewForSection(1);
        EXPECT_EQ(a ? a->y() : -1, c.headerAY);
        EXPECT_EQ(b ? b->y() : -1, c.headerBY);
    }
}

TEST_F(TableViewTest, SideIndexJumpsToItsSection)
{
    model->heights = {std::vector<double>(20, 44), std::vector<double>(20, 44), std::vector<double>(20, 44)};
    model->headerTitles = {"A", "B", "C"};
    model->index = {"A", "B", "C"};
    auto* table = makeTable();
    table->setSectionIndexColor(ui::Color::darkGrayColor());
    table->setSectionIndexBackgroundColor(ui::Color::clearColor());
    table->reloadData();
    ui::SectionIndexView* index = table->sectionIndexView();
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(index->titles(), model->index);
    EXPECT_EQ(index->color(), ui::Color::darkGrayColor());
    ASSERT_TRUE(uitest::isShown(index));
    // A tap on the letter C, where the index draws it.
    const double row = std::min(14.0, index->height() / 3);
    const double top = (index->height() - 3 * row) / 2;
    index->touchesBegan(ui::Touch{{7, top + 2.5 * row}, {}});
    EXPECT_EQ(table->contentOffset().y, table->rectForHeaderInSection(2).y);
    EXPECT_EQ(index->frame().y, table->contentOffset().y);  // the index stays on screen
    table->selectSectionIndex(0);
    EXPECT_EQ(table->contentOffset().y, 0);
    // No titles, no index.
    model->index.clear();
    table->reloadData();
    EXPECT_FALSE(uitest::isShown(table->sectionIndexView()));
}

TEST_F(TableViewTest, TappingSelectsAndDeselectAnimatedClears)
{
    model->heights = {std::vector<double>(40, 60)};
    auto* table = makeTable();
    table->reloadData();
    ASSERT_TRUE(uitest::tapRow(table, {0, 2}));
    EXPECT_EQ(model->selected, QList<IndexPath>({{0, 2}}));
    EXPECT_TRUE(table->cellForRowAtIndexPath({0, 2})->isSelected());
    ASSERT_TRUE(uitest::tapRow(table, {0, 30}));  // scrolled into view first
    EXPECT_EQ(model->selected.last(), IndexPath(0, 30));
    EXPECT_EQ(model->deselected, QList<IndexPath>({{0, 2}}));
    table->deselectRowAtIndexPath({0, 30}, true);
    EXPECT_FALSE(table->indexPathForSelectedRow());
    EXPECT_FALSE(table->cellForRowAtIndexPath({0, 30})->isSelected());
    // A reused cell never shows the old selection.
    table->selectRowAtIndexPath({0, 30}, false, ui::TableViewScrollPosition::None);
    uitest::scrollTo(table, {0, 0});
    for (ui::TableViewCell* c : table->visibleCells())
        EXPECT_FALSE(c->isSelected());
    table->setAllowsSelection(false);
    model->selected.clear();
    uitest::tapRow(table, {0, 1});
    EXPECT_TRUE(model->selected.isEmpty());
}

TEST_F(TableViewTest, LongPressOnARowFindsItWithoutSelectingIt)
{
    pf::ScopedFakeClock clock;
    model->heights = {std::vector<double>(40, 60)};
    auto* table = makeTable();
    table->reloadData();
    std::optional<IndexPath> pressed;
    ui::addGestureRecognizer(table, new ui::LongPressGestureRecognizer([&](ui::GestureRecognizer* g) {
                                 if (g->state() == ui::GestureRecognizerState::Began)
                                     pressed = table->indexPathForRowAtPoint(g->locationInView(table));
                             }));
    QWindow* handle = table->window()->windowHandle();
    const QPoint p = table->mapTo(table->window(), QPoint(100, 2 * 60 + 30));
    QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, p);
    clock->advance(600);
    QTest::mouseMove(handle, p - QPoint(0, 100));  // the list does not scroll under a held press
    QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, p - QPoint(0, 100));
    uitest::settle();
    EXPECT_EQ(pressed, IndexPath(0, 2));
    EXPECT_TRUE(model->selected.isEmpty());
    EXPECT_EQ(table->contentOffset().y, 0);
    // A short press is still a tap.
    ASSERT_TRUE(uitest::tapRow(table, {0, 1}));
    EXPECT_EQ(model->selected, QList<IndexPath>({{0, 1}}));
}

TEST_F(TableViewTest, InsertDeleteAndReloadRows)
{
    model->heights = {std::vector<double>(5, 44)};
    auto* table = makeTable();
    table->reloadData();
    table->selectRowAtIndexPath({0, 3}, false, ui::TableViewScrollPosition::None);

    model->heights[0].insert(model->heights[0].begin(), 2, 44.0);
    table->insertRowsAtIndexPaths({{0, 0}, {0, 1}});
    EXPECT_EQ(table->numberOfRowsInSection(0), 7);
    EXPECT_EQ(table->indexPathForSelectedRow(), IndexPath(0, 5));  // the selection moved with its row

    model->heights[0].erase(model->heights[0].begin() + 5);
    table->deleteRowsAtIndexPaths({{0, 5}});
    EXPECT_EQ(table->numberOfRowsInSection(0), 6);
    EXPECT_FALSE(table->indexPathForSelectedRow());
    EXPECT_EQ(table->visibleCells().size(), 6);

    model->log.clear();
    model->heights[0][1] = 100;
    table->reloadRowsAtIndexPaths({{0, 1}});
    EXPECT_EQ(model->log, QStringList({"cell 0.1"}));
    EXPECT_EQ(table->rectForRowAtIndexPath({0, 2}).y, 44 + 100);
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 2})->frame().y, 144);

    // Bad heights fall back to the table's row height.
    model->heights[0][0] = std::nan("");
    model->heights[0][1] = -5;
    table->reloadData();
    EXPECT_EQ(table->rectForRowAtIndexPath({0, 2}).y, 88);

    // A data source that disagrees with the update still gets a consistent table.
    model->heights[0].resize(2);
    table->deleteRowsAtIndexPaths({{0, 0}});
    EXPECT_EQ(table->numberOfRowsInSection(0), 2);
    EXPECT_EQ(table->visibleCells().size(), 2);
}

TEST_F(TableViewTest, DefaultCellStylesAndSeparators)
{
    struct Case {
        ui::TableViewCellStyle style;
        bool hasDetail;
    };
    for (const Case& c : {Case{ui::TableViewCellStyle::Default, false}, Case{ui::TableViewCellStyle::Subtitle, true},
                          Case{ui::TableViewCellStyle::Value1, true}, Case{ui::TableViewCellStyle::Value2, true}}) {
        ui::TableViewCell cell(c.style, "x");
        cell.setFrame({0, 0, 375, 44});
        cell.textLabel()->setText("标题");
        EXPECT_EQ(cell.detailTextLabel() != nullptr, c.hasDetail);
        if (cell.detailTextLabel())
            cell.detailTextLabel()->setText("detail");
        cell.setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
        cell.layoutIfNeeded();
        EXPECT_EQ(cell.contentView()->width(), 375 - 33);
        EXPECT_GE(cell.textLabel()->x(), 15);
        EXPECT_LE(cell.textLabel()->frame().maxX(), 375 - 33);
        if (cell.detailTextLabel()) {
            EXPECT_LE(cell.detailTextLabel()->frame().maxX(), 375 - 33);
        }
    }
    model->heights = {std::vector<double>(3, 44)};
    auto* table = makeTable();
    table->reloadData();
    // Rows draw a separator unless turned off; an empty footer view ends the lines below.
    const QImage withLines = table->grab().toImage();
    table->setTableFooterView(new ui::View);
    const QImage withoutLines = table->grab().toImage();
    const int y = 44 * 3 + 44 * 2 - 1;  // where the second empty line would be
    EXPECT_NE(withLines.pixelColor(200, y), withoutLines.pixelColor(200, y));
    EXPECT_EQ(table->tableFooterView()->y(), 132);
    table->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
    EXPECT_EQ(table->contentSize().height, 132);
}

// A row with a value on its right: the title is never squeezed out by a long value;
// the value takes what is left and is cut.
TEST_F(TableViewTest, AValueRowKeepsItsTitleWholeAndCutsTheValue)
{
    const QString longValue = QString("种植玉米二十年，欢迎交流。").repeated(8);
    struct Case {
        const char* name;
        QString title, value;
        bool valueCut;
    };
    const Case cases[] = {
        {"short value", "昵称", "老李", false},
        {"long value", "简介", longValue, true},
        {"long value, long title", "常用地址和联系方式", longValue, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui::TableViewCell cell(ui::TableViewCellStyle::Value1, "x");
        cell.setFrame({0, 0, 375, 44});
        cell.setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
        cell.textLabel()->setText(c.title);
        cell.detailTextLabel()->setText(c.value);
        cell.layoutIfNeeded();
        const ui::Rect title = cell.textLabel()->frame(), value = cell.detailTextLabel()->frame();
        const double right = cell.contentView()->width() - 15;
        EXPECT_EQ(title.x, 15);
        EXPECT_GE(title.width, cell.textLabel()->sizeThatFits({0, 0}).width) << "the title is cut";
        EXPECT_GE(value.x, 15 + cell.textLabel()->sizeThatFits({0, 0}).width + 10) << "the value covers the title";
        EXPECT_DOUBLE_EQ(value.maxX(), right);
        EXPECT_GT(value.width, 0);
        EXPECT_EQ(value.width < cell.detailTextLabel()->sizeThatFits({0, 0}).width, c.valueCut);

        // What a person sees: the title's characters are drawn (dark pixels where it lies).
        const QImage picture = ui::renderImage(&cell);
        const QRect titleArea(15, 0, int(cell.textLabel()->sizeThatFits({0, 0}).width), 44);
        int ink = 0;
        for (int y = titleArea.top(); y <= titleArea.bottom(); ++y)
            for (int x = titleArea.left(); x <= titleArea.right(); ++x)
                ink += qGray(picture.pixel(x, y)) < 128;
        EXPECT_GT(ink, 20) << "no title drawn";
    }
}

// A row the data source makes anew every time, never dequeuing it.
struct FreshCells : ui::TableViewDataSource {
    int numberOfRowsInSection(ui::TableView*, int) override { return 3; }
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView*, const IndexPath&) override
    {
        return new CountingCell(ui::TableViewCellStyle::Default, "History");
    }
};

TEST_F(TableViewTest, CellsMadeAnewEachTimeDoNotPileUp)
{
    auto fresh = std::make_shared<FreshCells>();
    auto* table = makeTable();
    table->setDataSource(fresh);
    table->setDelegate(nullptr);
    for (int i = 0; i < 200; ++i)
        table->reloadData();
    uitest::settle();  // cells beyond the pool are deleted from the event loop
    EXPECT_LE(CountingCell::made, 3 + 32);
    EXPECT_EQ(table->visibleCells().size(), 3);
}

class SelectionList : public ui::TableViewController {
public:
    int numberOfRowsInSection(ui::TableView*, int) override { return 20; }
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView* tv, const IndexPath&) override
    {
        auto* c = tv->dequeueReusableCellWithIdentifier("c");
        return c ? c : new ui::TableViewCell(ui::TableViewCellStyle::Default, "c");
    }
    void didSelectRowAtIndexPath(ui::TableView*, const IndexPath&) override
    {
        navigationController()->pushViewController(std::make_shared<ui::ViewController>(), true);
    }
};

TEST_F(TableViewTest, TableControllerClearsSelectionWhenItReappears)
{
    auto list = std::make_shared<SelectionList>();
    auto nav = showInNavigation(list);
    ui::TableView* table = list->tableView();
    ASSERT_TRUE(uitest::tapRow(table, {0, 4}));
    EXPECT_EQ(nav->viewControllers().size(), 2u);
    EXPECT_EQ(table->indexPathForSelectedRow(), IndexPath(0, 4));
    nav->popViewControllerAnimated(true);
    uitest::settle();
    EXPECT_FALSE(table->indexPathForSelectedRow());
}

}  // namespace

namespace {

// Rows of varied heights (60 to 199 points) behind an estimate of 100.
std::vector<double> variedHeights(int rows)
{
    std::vector<double> h(rows);
    for (int i = 0; i < rows; ++i)
        h[i] = 60 + (i * 37) % 140;
    return h;
}

double sum(const std::vector<double>& v, size_t n) { return std::accumulate(v.begin(), v.begin() + long(n), 0.0); }

TEST_F(TableViewTest, EstimatedHeightsAskRowsAsTheyComeNearAndNeverMoveRowsAbove)
{
    model->heights = {variedHeights(2000)};
    const auto& h = model->heights[0];
    auto* table = makeTable();
    table->setEstimatedRowHeight(100);
    table->reloadData();
    // Two screens' worth asked, the rest estimated; what shows is where the heights put it.
    EXPECT_GT(model->counts["height"], 0);
    EXPECT_LE(model->counts["height"], 2 * 667 / 60 + 2);
    ASSERT_NE(table->cellForRowAtIndexPath({0, 3}), nullptr);
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 3})->frame(), ui::Rect(0, sum(h, 3), 375, h[3]));

    // A row measured keeps its place while rows below it are measured.
    uitest::scrollTo(table, {0, 3000});
    const IndexPath first = table->indexPathsForVisibleRows().first();
    const ui::Rect before = table->rectForRowAtIndexPath(first);
    EXPECT_EQ(before.y, sum(h, size_t(first.row)));
    for (double y = 3000; y < 20000; y += 400)
        uitest::scrollTo(table, {0, y});
    EXPECT_EQ(table->rectForRowAtIndexPath(first), before);
    EXPECT_EQ(table->contentOffset().y, 19800);

    // Scrolling to a row far below puts that row exactly at the top of the screen, asking
    // only the rows a screen around it.
    const int asked = model->counts["height"];
    table->scrollToRowAtIndexPath({0, 1500}, ui::TableViewScrollPosition::Top, false);
    const ui::Rect target = table->rectForRowAtIndexPath({0, 1500});
    EXPECT_EQ(target.height, h[1500]);
    EXPECT_EQ(table->contentOffset().y, target.y);
    ASSERT_NE(table->cellForRowAtIndexPath({0, 1500}), nullptr);
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 1500})->frame(), target);
    EXPECT_GT(model->counts["height"], asked);
    EXPECT_LE(model->counts["height"] - asked, 3 * 667 / 60 + 3);
    for (const auto& [row, times] : model->asks)
        EXPECT_EQ(times, 1) << row.row;
}

// One wheel step up or down by `dy` points, as a mouse with fine steps gives.
void wheel(ui::TableView* table, double dy)
{
    const QPointF pos(100, 300);
    QWheelEvent e(pos, table->mapToGlobal(pos), QPoint(0, int(-dy)), QPoint(0, int(-dy * 3)), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(table, &e);
}

// The scroll bar as a picture of the window shows it (bars over the view cover it): the
// longest run of dark, opaque pixels down the column `in` points in from the view's right
// edge, as (top in the view, length).
std::pair<int, int> shownBar(ui::View* v, int in = 4)
{
    QWidget* win = v->window();
    const QImage img = ui::renderImage(win);
    const QPoint origin = v->mapTo(win, QPoint(0, 0));
    const int x = origin.x() + int(v->width()) - in;
    int best = 0, bestTop = -1, run = 0;
    for (int y = 0; y < int(v->height()); ++y) {
        const int wy = origin.y() + y;
        if (wy < 0 || wy >= img.height()) {
            run = 0;
            continue;
        }
        const QRgb px = img.pixel(x, wy);
        run = (qAlpha(px) == 255 && qGray(px) < 185) ? run + 1 : 0;
        if (run > best) {
            best = run;
            bestTop = y - run + 1;
        }
    }
    return {bestTop, best};
}

// Presses the bar where it shows, moves the pointer by `dy` in `steps` moves, lets go.
bool dragShownBar(ui::ScrollView* view, int dy, int steps)
{
    const auto [top, length] = shownBar(view);
    QWindow* handle = view->window()->windowHandle();
    if (length < 10 || !handle)
        return false;
    const QPoint from = view->mapTo(view->window(), QPoint(int(view->width()) - 4, top + length / 2));
    QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, from);
    for (int i = 1; i <= steps; ++i)
        QTest::mouseMove(handle, from + QPoint(0, dy * i / steps));
    QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, from + QPoint(0, dy));
    return true;
}

// The bar shows above the rows wherever the list stands (rows are opaque and touch).
TEST_F(TableViewTest, TheScrollBarShowsAboveTheRows)
{
    model->heights = {std::vector<double>(300, 44)};
    auto* table = makeTable();
    table->reloadData();
    const double range = table->maximumContentOffset().y;
    for (double f : {0.0, 0.5, 1.0}) {
        SCOPED_TRACE(f);
        table->setContentOffset({0, range * f});
        uitest::settle();
        // Rows newly built for the offset lie under the bar too.
        const ui::Rect bar = table->verticalIndicatorRect();
        ASSERT_FALSE(bar.isEmpty());
        const auto [top, length] = shownBar(table);
        EXPECT_GE(length, int(bar.height) - 2);
        EXPECT_NEAR(top, bar.y, 1.5);
        EXPECT_NEAR(bar.y, 2 + (667 - 4 - bar.height) * f, 1);
    }
    // Content short of the view: no bar.
    model->heights = {std::vector<double>(5, 44)};
    table->reloadData();
    uitest::settle();
    EXPECT_TRUE(table->verticalIndicatorRect().isEmpty());
    EXPECT_LT(shownBar(table).second, 10);
}

// The bar dragged by the pointer moves the list as a jump does: to its end and back to
// its top, a row pressed under the bar's side stays a row press elsewhere; with a side
// index the bar shows beside it and takes a press there, and the index takes its own.
TEST_F(TableViewTest, DraggingTheScrollBarJumpsThroughTheList)
{
    model->heights = {std::vector<double>(300, 44)};
    auto* table = makeTable();
    table->reloadData();
    uitest::settle();
    const double length = table->verticalIndicatorRect().height;
    ASSERT_TRUE(dragShownBar(table, 330, 6));
    uitest::settle();
    // The bar followed the pointer, and the list stands where the bar says.
    EXPECT_NEAR(table->verticalIndicatorRect().y, 2 + 330, 0.5);
    EXPECT_NEAR(table->contentOffset().y, table->maximumContentOffset().y * 330 / (667 - 4 - length), 1);
    EXPECT_FALSE(table->isDragging());
    ASSERT_TRUE(dragShownBar(table, 667, 3));
    uitest::settle();
    EXPECT_EQ(table->contentOffset().y, table->maximumContentOffset().y);
    ASSERT_TRUE(dragShownBar(table, -667, 1));
    uitest::settle();
    EXPECT_EQ(table->contentOffset().y, 0);
    EXPECT_TRUE(model->selected.isEmpty()) << "a press on the bar selects no row";

    model->index = {"A"};
    table->reloadData();
    uitest::settle();
    ASSERT_NE(table->sectionIndexView(), nullptr);
    const ui::Rect bar = table->verticalIndicatorRect();
    EXPECT_LE(bar.maxX(), table->sectionIndexView()->frame().x - 2) << "the bar lies beside the index";
    const int column = int(table->width() - bar.x - 1);
    EXPECT_GE(shownBar(table, column).second, 18) << "the bar still shows";
    const QPoint onIndex = table->mapTo(table->window(), QPoint(371, shownBar(table, column).first + 5));
    EXPECT_EQ(table->window()->childAt(onIndex), table->sectionIndexView()) << "the index takes its press";
    const QPoint onBar = table->mapTo(table->window(), QPoint(int(bar.midX()), int(bar.midY())));
    const QWidget* under = table->window()->childAt(onBar);
    EXPECT_TRUE(under && under->parentWidget() == table && under != table->sectionIndexView())
        << "the bar takes its press";
}

// A screen whose list lies under the navigation bar, its first view.
class ListScreen : public ui::ViewController {
public:
    explicit ListScreen(std::shared_ptr<Model> model) : model_(std::move(model)) { }
    void viewDidLoad() override
    {
        ui::ViewController::viewDidLoad();
        table = new ui::TableView(ui::Rect(0, 0, 375, 667));
        view()->addSubview(table);
        table->registerClass<CountingCell>("Row");
        table->setDataSource(model_);
        table->setDelegate(model_);
    }
    ui::TableView* table = nullptr;

private:
    std::shared_ptr<Model> model_;
};

// Under a navigation bar the bar's track starts below it: at the top the bar shows whole
// and a press on it takes it; its end is the list's end.
TEST_F(TableViewTest, TheScrollBarUnderANavigationBarShowsAndIsTakenAtTheTop)
{
    model->heights = {std::vector<double>(300, 44)};
    auto screen = std::make_shared<ListScreen>(model);
    showInNavigation(screen);
    ui::TableView* table = screen->table;
    table->reloadData();
    uitest::settle();
    ASSERT_EQ(table->adjustedContentInset().top, ui::NavigationBar::kHeight);
    ASSERT_EQ(table->contentOffset().y, -ui::NavigationBar::kHeight);

    const ui::Rect bar = table->verticalIndicatorRect();
    ASSERT_FALSE(bar.isEmpty());
    EXPECT_NEAR(bar.y, ui::NavigationBar::kHeight + 2, 0.5);
    const auto [top, length] = shownBar(table);
    EXPECT_NEAR(top, bar.y, 1.5);
    EXPECT_GE(length, int(bar.height) - 2);
    const QPoint onBar = table->mapTo(table->window(), QPoint(371, int(bar.y + bar.height / 2)));
    const QWidget* under = table->window()->childAt(onBar);
    EXPECT_TRUE(under && under->parentWidget() == table) << "the bar takes the press";

    ASSERT_TRUE(dragShownBar(table, 200, 4));
    uitest::settle();
    EXPECT_NEAR(table->verticalIndicatorRect().y, bar.y + 200, 0.5);
    EXPECT_GT(table->contentOffset().y, 0);
    ASSERT_TRUE(dragShownBar(table, 667, 2));
    uitest::settle();
    EXPECT_EQ(table->contentOffset().y, table->maximumContentOffset().y);
    EXPECT_NEAR(table->verticalIndicatorRect().maxY(), 667 - 2, 0.5);
    ASSERT_TRUE(dragShownBar(table, -667, 2));
    uitest::settle();
    EXPECT_EQ(table->contentOffset().y, -ui::NavigationBar::kHeight);
    EXPECT_TRUE(model->selected.isEmpty());
}

// The bar brought in one move just to the end of its track, held at its middle: the rows
// measured at the list's end make the content taller and the bar shorter, yet the list
// stays at its end (the end once reached is kept), held and let go, mouse and finger.
TEST_F(TableViewTest, TheScrollBarBroughtJustToItsTrackEndKeepsTheListAtItsEnd)
{
    for (const uitest::Pointer by : {uitest::Pointer::Mouse, uitest::Pointer::Touch}) {
        SCOPED_TRACE(by == uitest::Pointer::Mouse ? "mouse" : "finger");
        model = std::make_shared<Model>();
        model->heights = {std::vector<double>(400)};
        for (int i = 0; i < 400; ++i)
            model->heights[0][size_t(i)] = 700.0 + (i * 53) % 800;
        auto* table = makeTable();
        table->setEstimatedRowHeight(44);
        table->reloadData();
        uitest::settle();
        const ui::Rect bar = table->verticalIndicatorRect();
        ASSERT_FALSE(bar.isEmpty());
        const double before = table->contentSize().height;
        {
            uitest::HeldScrollBar held(table, by);
            ASSERT_TRUE(held.taken());
            held.moveBy(int(std::floor(uitest::trackEnd(table) - bar.maxY())));
            EXPECT_GT(table->contentSize().height, before) << "rows measured at the end";
            EXPECT_EQ(table->contentOffset().y, table->maximumContentOffset().y) << "held";
            EXPECT_NEAR(table->verticalIndicatorRect().maxY(), uitest::trackEnd(table), 0.5);
        }
        EXPECT_EQ(table->contentOffset().y, table->maximumContentOffset().y) << "let go";
        const ui::TableViewCell* last = table->cellForRowAtIndexPath({0, 399});
        ASSERT_NE(last, nullptr);
        EXPECT_EQ(last->frame().maxY(), table->contentSize().height);
        table->deleteLater();
        uitest::settle();
    }
}

// Dragged by the pointer, the bar stays under it while the rows it passes are measured,
// and let go at the end of its track it shows the list's last row at its end, whatever
// the rows' heights and their estimate.
TEST_F(TableViewTest, TheDraggedScrollBarStaysUnderThePointerAndItsTrackEndIsTheListEnd)
{
    const struct {
        const char* name;
        double (*height)(int row);
    } patterns[] = {
        {"rows of 44", [](int) { return 44.0; }},
        {"rows of 20", [](int) { return 20.0; }},
        {"rows of 60 to 199", [](int i) { return 60.0 + (i * 37) % 140; }},
        {"rows of 700 to 1,500", [](int i) { return 700.0 + (i * 53) % 800; }},
        {"rows of 50, every 40th 2,000", [](int i) { return i % 40 == 39 ? 2000.0 : 50.0; }},
    };
    for (double estimate : {0.0, 44.0, 100.0}) {
        for (const auto& pattern : patterns) {
            SCOPED_TRACE(QStringLiteral("%1, estimate %2").arg(pattern.name).arg(estimate).toStdString());
            model = std::make_shared<Model>();
            model->heights = {std::vector<double>(400)};
            for (int i = 0; i < 400; ++i)
                model->heights[0][size_t(i)] = pattern.height(i);
            auto* table = makeTable();
            table->setEstimatedRowHeight(estimate);
            table->reloadData();
            uitest::settle();

            const ui::Rect bar = table->verticalIndicatorRect();
            ASSERT_FALSE(bar.isEmpty());
            const double trackEnd = table->height() - 2;
            const double pressY = bar.y + bar.height / 2;
            QWindow* handle = table->window()->windowHandle();
            ASSERT_NE(handle, nullptr);
            const auto at = [table](double y) { return table->mapTo(table->window(), QPoint(371, int(y))); };
            QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, at(pressY));
            constexpr int kMoves = 12;
            for (int i = 1; i <= kMoves; ++i) {
                const int y = int(pressY + (trackEnd - pressY) * i / kMoves);
                QTest::mouseMove(handle, at(y));
                const ui::Rect now = table->verticalIndicatorRect();
                EXPECT_GE(y, now.y - 0.5) << "move " << i;
                EXPECT_LE(y, now.maxY() + 0.5) << "move " << i;
            }
            QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, at(trackEnd));
            uitest::settle();

            EXPECT_EQ(table->contentOffset().y, table->maximumContentOffset().y);
            EXPECT_NEAR(table->verticalIndicatorRect().maxY(), trackEnd, 0.5);
            const ui::TableViewCell* last = table->cellForRowAtIndexPath({0, 399});
            ASSERT_NE(last, nullptr);
            EXPECT_EQ(last->frame().maxY(), table->contentSize().height);
            EXPECT_EQ(last->frame().height, pattern.height(399));
            table->deleteLater();
        }
    }
}

// A grid of numbered items for the scroll bar's ends.
struct Items : ui::CollectionViewDataSource {
    int count = 0;
    int numberOfItemsInSection(ui::CollectionView*, int) override { return count; }
    ui::CollectionViewCell* cellForItemAtIndexPath(ui::CollectionView* cv, const IndexPath& ip) override
    {
        return cv->dequeueReusableCellWithReuseIdentifier("Item", ip);
    }
};

// Dragged by the mouse or a finger to either end of its track, past it or just to it, the
// scroll bar takes every kind of list to that end: the last row whole at the bottom of what shows,
// the first row (or header) at the top below whatever lies over the list, whatever its
// headers, insets, side index and estimated heights.
TEST_F(TableViewTest, TheScrollBarsTrackEndsAreTheListsEnds)
{
    enum Kind { Table, Grid, Plain };
    const struct Row {
        const char* name;
        Kind kind = Table;
        double estimate = 0;
        double (*height)(int row) = [](int) { return 44.0; };
        double headerView = 0;                   // the table's header view
        bool titledSections = false;             // sections of 100 rows with titled headers and footers
        ui::EdgeInsets insets{};                 // content and bar insets, as a strip and a tab bar make
        double systemTop = 0, systemBottom = 0;  // a navigation bar and a tab bar over it
        bool index = false;                      // a side index
        int count = 400;                         // rows or items
    } rows[] = {
        {"rows of 44"},
        {"rows of 60 to 199, a header view", Table, 0, [](int i) { return 60.0 + (i * 37) % 140; }, 150},
        {"titled section headers and footers", Table, 0, [](int i) { return 50.0 + i % 3; }, 0, true},
        {"under a strip and a tab bar", Table, 0, [](int) { return 50.0; }, 0, false, {99, 0, 49, 0}},
        {"under a navigation bar and a tab bar", Table, 0, [](int) { return 50.0; }, 0, false, {}, 64, 49},
        {"the friends' list: sections, a side index, under a strip and a tab bar",
         Table,
         0,
         [](int) { return 50.0; },
         0,
         true,
         {99, 0, 49, 0},
         0,
         0,
         true},
        {"estimate 44, rows of 60 to 199", Table, 44, [](int i) { return 60.0 + (i * 37) % 140; }},
        {"estimate 44, rows of 700 to 1,500", Table, 44, [](int i) { return 700.0 + (i * 53) % 800; }},
        {"estimate 100, rows of 50, every 40th 2,000", Table, 100, [](int i) { return i % 40 == 39 ? 2000.0 : 50.0; }},
        {"estimate 100, rows of 30 to 89", Table, 100, [](int i) { return 30.0 + (i * 13) % 60; }},
        {"estimate 44, 200 rows of 30 to 89",
         Table,
         44,
         [](int i) { return 30.0 + (i * 13) % 60; },
         0,
         false,
         {},
         0,
         0,
         false,
         200},
        {"estimate 100, 150 rows of 60 to 199, under a strip and a tab bar",
         Table,
         100,
         [](int i) { return 60.0 + (i * 37) % 140; },
         0,
         false,
         {99, 0, 49, 0},
         0,
         0,
         false,
         150},
        {"estimate 44, 120 rows of 60 to 199, titled sections, a header view",
         Table,
         44,
         [](int i) { return 60.0 + (i * 37) % 140; },
         150,
         true,
         {},
         0,
         0,
         false,
         120},
        {"estimate 44, rows of 700 to 1,500, a header view, under a strip and a tab bar",
         Table,
         44,
         [](int i) { return 700.0 + (i * 53) % 800; },
         150,
         false,
         {99, 0, 49, 0}},
        {"estimate 100, rows of 60 to 199, titled sections, under a navigation bar and a tab bar",
         Table,
         100,
         [](int i) { return 60.0 + (i * 37) % 140; },
         0,
         true,
         {},
         64,
         49},
        {"estimate 44, rows of 60 to 199, sections, a side index, under a strip and a tab bar",
         Table,
         44,
         [](int i) { return 60.0 + (i * 37) % 140; },
         0,
         true,
         {99, 0, 49, 0},
         0,
         0,
         true},
        {"a grid", Grid},
        {"a grid under a strip and a tab bar", Grid, 0, nullptr, 0, false, {99, 0, 49, 0}},
        {"a scroll view of stacked views", Plain, 0, [](int i) { return 60.0 + (i * 37) % 140; }},
        {"a scroll view of stacked views under a navigation bar and a tab bar",
         Plain,
         0,
         [](int i) { return 60.0 + (i * 37) % 140; },
         0,
         false,
         {},
         64,
         49},
    };
    for (const uitest::Pointer by : {uitest::Pointer::Mouse, uitest::Pointer::Touch}) {
        for (const Row& row : rows) {
            const int kRows = row.count;
            model = std::make_shared<Model>();
            auto items = std::make_shared<Items>();
            ui::ScrollView* list = nullptr;
            ui::TableView* table = nullptr;
            std::vector<ui::View*> stacked;
            // Four sections, each with its own title, as the friends' list shows its letters.
            const int sections = row.titledSections ? 4 : 1;
            if (row.kind == Table) {
                model->heights.assign(size_t(sections), {});
                for (int i = 0; i < kRows; ++i)
                    model->heights[size_t(i * sections / kRows)].push_back(row.height(i));
                for (int s = 0; row.titledSections && s < sections; ++s) {
                    model->headerTitles << QString(QChar('A' + s));
                    model->footerTitles << QStringLiteral("footer %1").arg(s);
                }
                if (row.index)
                    model->index = model->headerTitles;
                table = makeTable();
                if (row.headerView > 0)
                    table->setTableHeaderView(new ui::View(ui::Rect(0, 0, 375, row.headerView)));
                table->setEstimatedRowHeight(row.estimate);
                list = table;
            } else if (row.kind == Grid) {
                items->count = kRows;
                auto* layout = new ui::CollectionViewFlowLayout;
                layout->setItemSize({80, 80});
                layout->setMinimumLineSpacing(4);
                layout->setSectionInset({10, 10, 10, 10});
                auto* grid = new ui::CollectionView(ui::Rect(0, 0, 375, 667), layout);
                vc->view()->addSubview(grid);
                grid->registerClass<ui::CollectionViewCell>("Item");
                grid->setDataSource(items);
                list = grid;
            } else {
                list = new ui::ScrollView(ui::Rect(0, 0, 375, 667));
                vc->view()->addSubview(list);
                double y = 0;
                for (int i = 0; i < 60; ++i) {
                    stacked.push_back(new ui::View(ui::Rect(0, y, 375, row.height(i))));
                    list->addSubview(stacked.back());
                    y += row.height(i);
                }
                list->setContentSize({375, y});
            }
            list->setContentInset(row.insets);
            list->setScrollIndicatorInsets(row.insets);
            list->setSystemTopInset(row.systemTop);
            list->setSystemBottomInset(row.systemBottom);
            if (table)
                table->reloadData();
            else if (auto* grid = dynamic_cast<ui::CollectionView*>(list))
                grid->reloadData();
            uitest::settle();

            // The first and the last thing the list shows, with their own heights.
            const auto first = [&]() -> std::pair<ui::View*, double> {
                if (table && row.headerView > 0)
                    return {table->tableHeaderView(), row.headerView};
                if (table && row.titledSections)
                    return {table->headerViewForSection(0), table->rectForHeaderInSection(0).height};
                if (table)
                    return {table->cellForRowAtIndexPath({0, 0}), row.height(0)};
                if (row.kind == Grid)
                    return {static_cast<ui::CollectionView*>(list)->cellForItemAtIndexPath({0, 0}), 80};
                return {stacked.front(), row.height(0)};
            };
            const auto last = [&]() -> std::pair<ui::View*, double> {
                if (table)
                    return {
                        table->cellForRowAtIndexPath({sections - 1, table->numberOfRowsInSection(sections - 1) - 1}),
                        row.height(kRows - 1)};
                if (row.kind == Grid)
                    return {static_cast<ui::CollectionView*>(list)->cellForItemAtIndexPath({0, kRows - 1}), 80};
                return {stacked.back(), row.height(int(stacked.size()) - 1)};
            };
            for (const uitest::TrackEnd end : {uitest::TrackEnd::Bottom, uitest::TrackEnd::Top}) {
                for (const uitest::BarDrag how : {uitest::BarDrag::Past, uitest::BarDrag::JustToIt}) {
                    const bool bottom = end == uitest::TrackEnd::Bottom;
                    // From the other end.
                    list->setContentOffset(bottom ? list->minimumContentOffset() : list->maximumContentOffset());
                    uitest::settle();
                    SCOPED_TRACE(QStringLiteral("%1, %2, to the %3, %4")
                                     .arg(by == uitest::Pointer::Mouse ? "the mouse" : "a finger", row.name,
                                          bottom ? "bottom" : "top",
                                          how == uitest::BarDrag::Past ? "past the end" : "just to the end")
                                     .toStdString());
                    if (!uitest::dragScrollBar(list, end, how, by)) {
                        ADD_FAILURE() << "the bar does not take the press";
                        continue;
                    }
                    const ui::EdgeInsets in = list->adjustedContentInset();
                    const double top = list->contentOffset().y + in.top;
                    const double shownEnd = list->contentOffset().y + list->height() - in.bottom;
                    const auto [view, height] = bottom ? last() : first();
                    if (!view) {
                        ADD_FAILURE() << "the row does not show";
                        continue;
                    }
                    EXPECT_FALSE(view->isHidden());
                    EXPECT_EQ(view->frame().height, height);
                    // Whole, or for one taller than what shows, its end (its top) at the edge.
                    const bool whole = height <= shownEnd - top;
                    if (bottom) {
                        EXPECT_EQ(list->contentOffset().y, list->maximumContentOffset().y);
                        EXPECT_EQ(list->contentSize().height, shownEnd) << "the list's end at the end of what shows";
                        EXPECT_LE(view->frame().maxY(), shownEnd) << "the last row shows to its end";
                        if (whole) {
                            EXPECT_GE(view->frame().y, top) << "the last row shows whole";
                        } else {
                            EXPECT_EQ(view->frame().maxY(), shownEnd);
                        }
                        EXPECT_NEAR(list->verticalIndicatorRect().maxY(), uitest::trackEnd(list), 0.5);
                    } else {
                        EXPECT_EQ(list->contentOffset().y, list->minimumContentOffset().y);
                        EXPECT_EQ(list->contentOffset().y, -in.top) << "the list's top right below the insets";
                        EXPECT_GE(view->frame().y, top) << "the first row shows from its top";
                        if (whole) {
                            EXPECT_LE(view->frame().maxY(), shownEnd) << "the first row shows whole";
                        }
                        EXPECT_NEAR(list->verticalIndicatorRect().y, uitest::trackTop(list), 0.5);
                    }
                }
            }
            list->deleteLater();
        }
    }
}

// Held anywhere along its track, the bar puts the list where it shows the bar, however
// many rows that place measures: let go, it stays where it was (it does not jump).
TEST_F(TableViewTest, TheScrollBarLetGoAnywhereStaysWhereItShowed)
{
    const struct {
        const char* name;
        double (*height)(int row);
    } patterns[] = {
        {"rows of 700 to 1,500", [](int i) { return 700.0 + (i * 53) % 800; }},
        {"rows of 60 to 199, the last 40 of 660 to 1,320",
         [](int i) { return i % 400 >= 360 ? 660.0 + (i * 97) % 661 : 60.0 + (i * 37) % 140; }},
    };
    for (double estimate : {44.0, 100.0}) {
        for (const auto& pattern : patterns) {
            for (int count : {60, 400, 2000}) {
                SCOPED_TRACE(
                    QStringLiteral("%1 of %2, estimate %3").arg(count).arg(pattern.name).arg(estimate).toStdString());
                model = std::make_shared<Model>();
                model->heights = {std::vector<double>(size_t(count))};
                for (int i = 0; i < count; ++i)
                    model->heights[0][size_t(i)] = pattern.height(i);
                auto* table = makeTable();
                table->setEstimatedRowHeight(estimate);
                table->reloadData();
                uitest::settle();
                QWindow* handle = table->window()->windowHandle();
                ASSERT_NE(handle, nullptr);
                const auto at = [table](int y) {
                    return table->mapTo(table->window(), QPoint(int(table->verticalIndicatorRect().midX()), y));
                };
                for (int to : {100, 250, 420, 600, 640, 655, 662}) {
                    const int press = int(table->verticalIndicatorRect().midY());
                    QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, at(press));
                    QTest::mouseMove(handle, at(to));
                    const ui::Rect held = table->verticalIndicatorRect();
                    QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, at(to));
                    uitest::settle();
                    EXPECT_NEAR(table->verticalIndicatorRect().y, held.y, 0.01) << "let go at " << to;
                }
                table->deleteLater();
            }
        }
    }
}

// Rows of 60 to 199 points but the last 40, 15 to 30 times an estimate of 44.
std::vector<double> tallLastRows(int rows)
{
    std::vector<double> h = variedHeights(rows);
    for (int i = std::max(0, rows - 40); i < rows; ++i)
        h[size_t(i)] = 660 + (i * 97) % 661;
    return h;
}

TEST_F(TableViewTest, AJumpMeasuresAroundWhereItLandsAndTheRestSettlesAsItComesNear)
{
    // Jumps through 2,000 rows behind an estimate: to the end, or a row to the top.
    const auto animatedTo = [this](int row, ui::TableViewScrollPosition position) {
        return [this, row, position](ui::TableView* t) {
            uitest::HandAnimationClock clock;
            ui::Animation::setInstant(false);
            const int ended = model->counts["animationEnded"];
            t->scrollToRowAtIndexPath({0, row}, position, true);
            for (int frame = 0; frame < 100 && model->counts["animationEnded"] == ended; ++frame) {
                uitest::settle();  // the animation starts on the event loop
                clock.advanceBy(16);
            }
            ui::Animation::setInstant(true);
            ASSERT_EQ(model->counts["animationEnded"], ended + 1);
        };
    };
    const auto endKey = [](ui::TableView* t) { QTest::keyClick(t, Qt::Key_End); };
    struct Case {
        const char* name;
        std::function<void(ui::TableView*)> jump;
        int toTop = -1;  // the row it puts at the top; -1: the list's end
        double estimate = 100;
        std::vector<double> (*heights)(int) = variedHeights;
        bool passesRows = false;  // an animation measures the rows it passes too
    } cases[] = {
        {"end key", endKey},
        {"offset set", [](ui::TableView* t) { t->setContentOffset(t->maximumContentOffset()); }},
        {"to the last row",
         [](ui::TableView* t) {
             t->scrollToRowAtIndexPath({0, 1999}, ui::TableViewScrollPosition::Bottom, false);
         }},
        {"scroll bar dragged to the bottom", [](ui::TableView* t) { ASSERT_TRUE(dragShownBar(t, 667, 1)); }},
        {"end key, last rows 15 to 30 times the estimate", endKey, -1, 44, tallLastRows},
        {"offset set, last rows 15 to 30 times the estimate",
         [](ui::TableView* t) { t->setContentOffset(t->maximumContentOffset()); }, -1, 44, tallLastRows},
        {"animated, a row to the top", animatedTo(1500, ui::TableViewScrollPosition::Top), 1500, 100, variedHeights,
         true},
        {"animated, a row to the top, rows up to 4.5 times the estimate",
         animatedTo(1500, ui::TableViewScrollPosition::Top), 1500, 44, variedHeights, true},
        {"animated, a row to the top, last rows 15 to 30 times the estimate",
         animatedTo(1990, ui::TableViewScrollPosition::Top), 1990, 44, tallLastRows, true},
        {"animated, the last row to the bottom", animatedTo(1999, ui::TableViewScrollPosition::Bottom), -1, 44,
         tallLastRows, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model = std::make_shared<Model>();
        model->heights = {c.heights(2000)};
        const auto& h = model->heights[0];
        auto* table = makeTable();
        table->setEstimatedRowHeight(c.estimate);
        table->reloadData();
        const int asked = model->counts["height"];
        c.jump(table);
        uitest::settle();

        // Only rows about a screen from where it lands were asked.
        if (!c.passesRows) {
            EXPECT_LE(model->counts["height"] - asked, 2 * 667 / 60 + 2);
        }
        if (c.toTop < 0) {
            // The last row shows at the very end.
            ASSERT_NE(table->cellForRowAtIndexPath({0, 1999}), nullptr);
            EXPECT_EQ(table->contentOffset().y, table->maximumContentOffset().y);
            EXPECT_EQ(table->cellForRowAtIndexPath({0, 1999})->frame().maxY(), table->contentSize().height);
            EXPECT_EQ(table->cellForRowAtIndexPath({0, 1999})->frame().height, h[1999]);
        } else {
            // The row shows at the very top, as an instant jump puts it.
            const ui::Rect row = table->rectForRowAtIndexPath({0, c.toTop});
            EXPECT_EQ(table->contentOffset().y, row.y);
            ASSERT_NE(table->cellForRowAtIndexPath({0, c.toTop}), nullptr);
            EXPECT_EQ(table->cellForRowAtIndexPath({0, c.toTop})->frame(), row);
            EXPECT_EQ(row.height, h[size_t(c.toTop)]);
        }
        // Shown rows lie one under the other at their own heights.
        const QList<IndexPath> shown = table->indexPathsForVisibleRows();
        for (int i = 1; i < shown.size(); ++i)
            EXPECT_EQ(table->rectForRowAtIndexPath(shown[i]).y, table->rectForRowAtIndexPath(shown[i - 1]).maxY());
        for (const IndexPath& row : shown)
            EXPECT_EQ(table->cellForRowAtIndexPath(row)->frame().height, h[size_t(row.row)]) << "row " << row.row;

        // Back to the top by the wheel: what shows moves exactly as far as each step, while
        // the rows above it are measured.
        int steps = 0;
        while (table->contentOffset().y > table->minimumContentOffset().y && steps < 2000) {
            const IndexPath first = table->indexPathsForVisibleRows().first();
            const double onScreen = table->rectForRowAtIndexPath(first).y - table->contentOffset().y;
            const double step = std::min(300.0, table->contentOffset().y - table->minimumContentOffset().y);
            wheel(table, -step);
            ++steps;
            ASSERT_EQ(table->rectForRowAtIndexPath(first).y - table->contentOffset().y, onScreen + step)
                << "step " << steps << " at row " << first.row;
        }
        // Settled: every row asked once, each where the heights above it put it, the end exact
        // (down to the row it landed on, when it did not go to the end).
        EXPECT_EQ(table->contentOffset().y, 0);
        for (const auto& [row, times] : model->asks)
            EXPECT_EQ(times, 1) << row.row;
        if (c.toTop < 0) {
            EXPECT_EQ(model->counts["height"], 2000);
            EXPECT_EQ(table->contentSize().height, sum(h, 2000));
        }
        for (int row : {0, 1, 700, 1999, c.toTop}) {
            if (row < 0 || (c.toTop >= 0 && row > c.toTop))
                continue;
            EXPECT_EQ(table->rectForRowAtIndexPath({0, row}), ui::Rect(0, sum(h, size_t(row)), 375, h[row])) << row;
        }
        table->deleteLater();
    }
}

TEST_F(TableViewTest, EstimatedHeightsStillReachTheLastRowAndAnExactEnd)
{
    // Rows taller and shorter than the estimate, reached by the End key and by the wheel.
    struct Case {
        const char* name;
        double estimate;
        bool wheel;
    } cases[] = {{"end key, rows taller", 40, false},
                 {"end key, rows shorter", 400, false},
                 {"wheel, rows taller", 40, true},
                 {"wheel, rows shorter", 400, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model = std::make_shared<Model>();
        model->heights = {variedHeights(300)};
        auto* table = makeTable();
        int loads = 0;
        table->setLoadMoreFooter(ui::LoadMoreFooter::footerWithAction([&loads] { ++loads; }));
        table->setEstimatedRowHeight(c.estimate);
        table->reloadData();
        for (int i = 0; i < 2000; ++i) {  // until it moves no further
            const double was = table->contentOffset().y;
            if (c.wheel) {
                const QPointF pos(100, 300);
                QWheelEvent wheel(pos, table->mapToGlobal(pos), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                                  Qt::NoScrollPhase, false);
                QApplication::sendEvent(table, &wheel);
            } else {
                QTest::keyClick(table, Qt::Key_End);
            }
            if (table->contentOffset().y == was)
                break;
        }
        ASSERT_NE(table->cellForRowAtIndexPath({0, 299}), nullptr);
        // The content is the rows asked at their heights and the others at the estimate
        // (the key jumps past most of them, the wheel passes every one).
        double content = 0;
        for (int r = 0; r < 300; ++r)
            content += model->asks.count({0, r}) ? model->heights[0][size_t(r)] : c.estimate;
        EXPECT_EQ(table->contentSize().height, content);
        EXPECT_EQ(table->contentOffset().y, table->maximumContentOffset().y);
        EXPECT_EQ(table->cellForRowAtIndexPath({0, 299})->frame().maxY(), table->contentSize().height);
        for (const auto& [row, times] : model->asks)
            EXPECT_EQ(times, 1) << row.row;  // each row asked once
        if (c.wheel) {
            EXPECT_EQ(model->counts["height"], 300);
            EXPECT_EQ(table->contentSize().height, sum(model->heights[0], 300));
            EXPECT_EQ(loads, 1);  // the footer fired at the end
        } else {
            EXPECT_LE(model->counts["height"], 4 * 667 / 60 + 4);  // the first screens and the last
        }
        table->deleteLater();
    }
}

// A list showing its end, its top row shown taller than the screen (a long last answer):
// the next page comes and is measured, and what shows stays where it is.
TEST_F(TableViewTest, AListAtItsEndKeepsWhatItShowsWhenTheNextPageComes)
{
    for (double estimate : {44.0, 100.0}) {
        for (unsigned seed = 1; seed <= 20; ++seed) {
            SCOPED_TRACE(QStringLiteral("estimate %1, seed %2").arg(estimate).arg(seed).toStdString());
            std::mt19937 random(seed);
            std::uniform_int_distribution<int> height(30, 400);
            model = std::make_shared<Model>();
            model->heights = {std::vector<double>(20)};
            auto& h = model->heights[0];
            for (double& row : h)
                row = height(random);
            h.back() = 1500;
            auto* table = makeTable();
            auto loads = std::make_shared<int>(0);
            auto* footer = ui::LoadMoreFooter::footerWithAction([loads] { ++*loads; });
            table->setLoadMoreFooter(footer);
            table->setEstimatedRowHeight(estimate);
            table->reloadData();
            for (int i = 0; i < 100; ++i) {
                const double was = table->contentOffset().y;
                QTest::keyClick(table, Qt::Key_End);
                if (table->contentOffset().y == was)
                    break;
            }
            uitest::settle();
            ASSERT_EQ(*loads, 1);
            const IndexPath first = table->indexPathsForVisibleRows().first();
            ASSERT_EQ(first.row, 19);
            const double onScreen = table->rectForRowAtIndexPath(first).y - table->contentOffset().y;

            for (int i = 0; i < 500; ++i)
                h.push_back(height(random));
            table->reloadData();
            footer->endRefreshing();
            uitest::settle();
            EXPECT_EQ(table->rectForRowAtIndexPath(first).y - table->contentOffset().y, onScreen);
            EXPECT_EQ(table->rectForRowAtIndexPath(first).height, 1500);
            for (const IndexPath& row : table->indexPathsForVisibleRows())
                EXPECT_EQ(table->cellForRowAtIndexPath(row)->frame().height, h[size_t(row.row)]) << "row " << row.row;
            table->deleteLater();
        }
    }
}

}  // namespace
