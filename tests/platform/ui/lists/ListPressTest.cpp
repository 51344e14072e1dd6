// A press in any list or grid acts only for the item it went down on, and only while that
// same item lies under it at the release: whatever moves under a held press (a reload, items
// in or out, the wheel, a key, a drag, a code scroll) gives nothing to another item. A reload
// that leaves the same item where it was keeps the press.
#include "platform/foundation/Clock.h"
#include "platform/ui/Button.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "tests/support/ui/ScreenTest.h"

#include <QApplication>
#include <QPointingDevice>
#include <QSet>
#include <QTest>
#include <QWheelEvent>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using ui::IndexPath;

// What acted, as "tap:name", "button:name" or "long:name".
using Log = QStringList;

// Builds the prefix followed by each index from 0 up to count minus one: names("A", 3) gives A0,
// A1 and A2, and a count of zero gives an empty list. The indices make every name in one list
// distinct, which the tests rely on when names double as keys and as what the log records.
QStringList names(const QString& prefix, int count)
{
    QStringList out;
    for (int i = 0; i < count; ++i)
        out << QStringLiteral("%1%2").arg(prefix).arg(i);
    return out;
}

// A table row: the name and a button acting for the name the row shows when it fires.
class NamedRow : public ui::TableViewCell {
public:
    // The button's target reads `name` when it fires, not when it is pressed. A cell reused for
    // another row therefore logs the name it shows at the release, which is how an action taken
    // for the wrong row would show up in the log.
    NamedRow(ui::TableViewCellStyle style, const QString& id) : TableViewCell(style, id)
    {
        button = new ui::Button(ui::Rect(250, 7, 100, 30));
        button->setTitle(QStringLiteral("关注"));
        contentView()->addSubview(button);
        button->addTarget([this] {
            if (log)
                log->append(QStringLiteral("button:") + name);
        });
    }
    // Set by the data source on every dequeue. `log` is not owned: it points at the log of the
    // list kind or data source that filled the cell, and a null log makes the button log nothing.
    ui::Button* button;
    QString name;
    Log* log = nullptr;
};

// A grid item alike.
class NamedItem : public ui::CollectionViewCell {
public:
    // Inside an 80 by 80 item, the 32 by 32 button at (44, 44) fills the lower right corner. The
    // point (20, 20) used for taps and long presses lies in the label, clear of the button.
    explicit NamedItem(const QString& id) : CollectionViewCell(id)
    {
        label = new ui::Label();
        label->setFrame(ui::Rect(0, 0, 80, 30));
        contentView()->addSubview(label);
        button = new ui::Button(ui::Rect(44, 44, 32, 32));
        button->setTitle(QStringLiteral("买"));
        contentView()->addSubview(button);
        button->addTarget([this] {
            if (log)
                log->append(QStringLiteral("button:") + name);
        });
    }
    ui::Label* label;
    ui::Button* button;
    QString name;
    Log* log = nullptr;
};

// Each Press maps to the log prefix the test expects: Tap to "tap", Button to "button" and Long to
// "long".
enum class Press { Tap, Button, Long };
enum class Hand { Mouse, Finger };

// One kind of list with its items. The pressed item lies below the first items, so an item
// added or removed above moves it.
class ListKind {
public:
    // Kinds are kept as shared_ptr<ListKind> and destroyed through the base, so the destructor is
    // virtual.
    virtual ~ListKind() = default;
    virtual QString name() const = 0;
    // The list the moves act on (the outer one for a grid in a row).
    virtual ui::ScrollView* list() const = 0;
    // Only GridKind sets this. The moves read it to pick the axis they scroll along, and the End
    // key case reads it as its expectation.
    bool horizontal = false;
    // Fresh items, reloaded, scrolled to the start.
    virtual void reset() = 0;
    // The item pressed, and where a press of each kind goes on it (window points).
    virtual QString pressedName() const = 0;
    // Returns (-1, -1) when the pressed item's cell is not on screen; the test asserts a
    // non-negative y before pressing.
    virtual QPoint pointFor(Press p) const = 0;
    // What shows at a window point (the long press asks it where the press went down).
    virtual QString nameAt(ui::Point windowPoint) const = 0;
    // "Above" means before the pressed item in its own section or list, so every one of these data
    // changes except a plain reload shifts the pressed item's index by one.
    virtual void reload() = 0;
    virtual void addAboveAndReload() = 0;
    virtual void removeAboveAndReload() = 0;
    virtual void insertAbove() = 0;
    virtual void deleteAbove() = 0;
    // Written by cell buttons, by the select callbacks and by the long press. The test clears it
    // before each case.
    Log log;

protected:
    // A long press recognised on the list itself, acting for what lay under it when it began.
    void watchLongPress(ui::View* on)
    {
        // Only the Began state logs. nameAt asks what shows at the down point when the recogniser
        // begins, not when the press went down, so content shifted under the press would name
        // another item; the test's empty expectation for those moves catches that.
        ui::addGestureRecognizer(on, new ui::LongPressGestureRecognizer([this](ui::GestureRecognizer* g) {
                                     if (g->state() == ui::GestureRecognizerState::Began)
                                         log << QStringLiteral("long:") + nameAt(g->beganLocationInView(nullptr));
                                 }));
    }
    // Converts to window coordinates, the space the test sends events in, truncating each
    // coordinate toward zero: (12.7, 30.2) becomes (12, 30).
    static QPoint windowPoint(const ui::View* v, ui::Point p)
    {
        const ui::Point w = v->convertPoint(p, nullptr);
        return QPoint(int(w.x), int(w.y));
    }
};

// A table of one section, or of sections with headers and footers.
class TableKind : public ListKind, public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    // The data source and delegate are not set here, because they must be a shared_ptr to this
    // object and one does not exist until after construction; see attach.
    TableKind(ui::View* root, bool sectioned) : sectioned_(sectioned)
    {
        table_ = new ui::TableView(ui::Rect(0, 0, 375, 600));
        root->addSubview(table_);
        table_->registerClass<NamedRow>("Row");
        watchLongPress(table_);
    }
    // Must be called right after make_shared and before any reload; until then the table has no
    // data source.
    void attach(const std::shared_ptr<TableKind>& self)
    {
        table_->setDataSource(self);
        table_->setDelegate(self);
    }
    QString name() const override { return sectioned_ ? "sections with headers" : "table"; }
    ui::ScrollView* list() const override { return table_; }
    // The sectioned table gets three sections of five rows and the plain one a single section of
    // 40. Scrolling back to offset zero after the reload puts the pressed row on screen for
    // pointFor.
    void reset() override
    {
        sections_.clear();
        if (sectioned_)
            for (int s = 0; s < 3; ++s)
                sections_ << names(QStringLiteral("S%1-").arg(s), 5);
        else
            sections_ << names(QStringLiteral("种植户"), 40);
        table_->reloadData();
        table_->setContentOffset({0, 0});
    }
    // Section 1, row 2 and section 0, row 5 both come after row 0 of their section. An item added
    // or removed at row 0 therefore moves the pressed name off this index path.
    IndexPath pressed() const { return sectioned_ ? IndexPath(1, 2) : IndexPath(0, 5); }
    QString pressedName() const override { return sections_[pressed().section][pressed().row]; }
    // (50, 15) is the centre of the 100 by 30 button. (100, 22) lies in the cell left of the
    // button, which starts at x 250, so a tap there selects the row and a long press starts on it.
    QPoint pointFor(Press p) const override
    {
        auto* cell = static_cast<NamedRow*>(table_->cellForRowAtIndexPath(pressed()));
        if (!cell)
            return {-1, -1};
        if (p == Press::Button)
            return windowPoint(cell->button, {50, 15});
        return windowPoint(cell, {100, 22});
    }
    // Converts the window point into table coordinates first; a point over no row gives an empty
    // string.
    QString nameAt(ui::Point w) const override
    {
        const auto ip = table_->indexPathForRowAtPoint(table_->convertPointFrom(w, nullptr));
        return ip ? sections_[ip->section][ip->row] : QString();
    }
    void reload() override { table_->reloadData(); }
    // Worked case for the sectioned table: section 1 holds S1-0 to S1-4 and the pressed name is
    // S1-2. After the prepend, index path (1, 2) holds S1-1 and S1-2 has moved to row 3.
    void addAboveAndReload() override
    {
        sections_[pressed().section].prepend(QStringLiteral("新来的"));
        table_->reloadData();
    }
    void removeAboveAndReload() override
    {
        sections_[pressed().section].removeFirst();
        table_->reloadData();
    }
    // The model changes before the table is told, so the row count the data source reports (5
    // becomes 6 in the sectioned table) agrees with the insertion.
    void insertAbove() override
    {
        sections_[pressed().section].prepend(QStringLiteral("新来的"));
        table_->insertRowsAtIndexPaths({IndexPath(pressed().section, 0)});
    }
    void deleteAbove() override
    {
        sections_[pressed().section].removeFirst();
        table_->deleteRowsAtIndexPaths({IndexPath(pressed().section, 0)});
    }

    int numberOfSectionsInTableView(ui::TableView*) override { return int(sections_.size()); }
    int numberOfRowsInSection(ui::TableView*, int s) override { return int(sections_[s].size()); }
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView* tv, const IndexPath& ip) override
    {
        auto* c = tv->dequeueReusableCell<NamedRow>("Row", ip);
        c->name = sections_[ip.section][ip.row];
        c->textLabel()->setText(c->name);
        c->log = &log;
        return c;
    }
    // The name serves as the row's key. A reload with the same items gives the same key at every
    // index path, while adding or removing above changes the key at the pressed path.
    QString keyForRowAtIndexPath(ui::TableView*, const IndexPath& ip) override { return sections_[ip.section][ip.row]; }
    QString titleForHeaderInSection(ui::TableView*, int s) override
    {
        return sectioned_ ? QStringLiteral("第%1组").arg(s) : QString();
    }
    QString titleForFooterInSection(ui::TableView*, int s) override
    {
        // The footer title carries the section's current row count, so it changes whenever rows
        // are added or removed.
        return sectioned_ ? QStringLiteral("共%1人").arg(sections_[s].size()) : QString();
    }
    // Logs the name at the selected index path as the model holds it at selection time.
    void didSelectRowAtIndexPath(ui::TableView*, const IndexPath& ip) override
    {
        log << QStringLiteral("tap:") + sections_[ip.section][ip.row];
    }

private:
    bool sectioned_;
    ui::TableView* table_;
    QList<QStringList> sections_;
};

// A grid, or a row of items scrolled sideways.
class GridKind : public ListKind, public ui::CollectionViewDataSource, public ui::CollectionViewDelegate {
public:
    // The sideways grid, 100 points tall, has room for one line of 80-point items and scrolls
    // horizontally; the vertical grid is 600 tall. Only this kind sets `horizontal`.
    GridKind(ui::View* root, bool sideways)
    {
        horizontal = sideways;
        auto* layout = new ui::CollectionViewFlowLayout;
        layout->setItemSize({80, 80});
        layout->setScrollDirection(sideways ? ui::ScrollDirection::Horizontal : ui::ScrollDirection::Vertical);
        grid_ = new ui::CollectionView(sideways ? ui::Rect(0, 0, 375, 100) : ui::Rect(0, 0, 375, 600), layout);
        root->addSubview(grid_);
        grid_->registerClass<NamedItem>("Item");
        watchLongPress(grid_);
    }
    void attach(const std::shared_ptr<GridKind>& self)
    {
        grid_->setDataSource(self);
        grid_->setDelegate(self);
    }
    QString name() const override { return horizontal ? "horizontal scroller" : "grid"; }
    ui::ScrollView* list() const override { return grid_; }
    void reset() override
    {
        items_ = names(QStringLiteral("苹果"), 60);
        grid_->reloadData();
        grid_->setContentOffset({0, 0});
    }
    // Item 2 for the sideways grid and item 5 for the vertical one; either way item 0 comes before
    // it, so a change at index 0 shifts it.
    int pressed() const { return horizontal ? 2 : 5; }
    QString pressedName() const override { return items_[pressed()]; }
    // (16, 16) is the centre of the 32 by 32 button; (20, 20) falls in the label area, away from
    // the button.
    QPoint pointFor(Press p) const override
    {
        auto* cell = static_cast<NamedItem*>(grid_->cellForItemAtIndexPath(IndexPath(0, pressed())));
        if (!cell)
            return {-1, -1};
        return p == Press::Button ? windowPoint(cell->button, {16, 16}) : windowPoint(cell, {20, 20});
    }
    QString nameAt(ui::Point w) const override
    {
        const auto ip = grid_->indexPathForItemAtPoint(grid_->convertPointFrom(w, nullptr));
        // The grid has a single section, so only the row of the index path picks the name.
        return ip ? items_[ip->row] : QString();
    }
    void reload() override { grid_->reloadData(); }
    void addAboveAndReload() override
    {
        items_.prepend(QStringLiteral("新果"));
        grid_->reloadData();
    }
    void removeAboveAndReload() override
    {
        items_.removeFirst();
        grid_->reloadData();
    }
    void insertAbove() override
    {
        items_.prepend(QStringLiteral("新果"));
        grid_->insertItemsAtIndexPaths({IndexPath(0, 0)});
    }
    void deleteAbove() override
    {
        items_.removeFirst();
        grid_->deleteItemsAtIndexPaths({IndexPath(0, 0)});
    }

    int numberOfItemsInSection(ui::CollectionView*, int) override { return int(items_.size()); }
    ui::CollectionViewCell* cellForItemAtIndexPath(ui::CollectionView* cv, const IndexPath& ip) override
    {
        auto* c = cv->dequeueReusableCell<NamedItem>("Item", ip);
        c->name = items_[ip.row];
        c->label->setText(c->name);
        c->log = &log;
        return c;
    }
    QString keyForItemAtIndexPath(ui::CollectionView*, const IndexPath& ip) override { return items_[ip.row]; }
    void didSelectItemAtIndexPath(ui::CollectionView*, const IndexPath& ip) override
    {
        log << QStringLiteral("tap:") + items_[ip.row];
    }

private:
    ui::CollectionView* grid_;
    QStringList items_;
};

// A table whose rows (shops) each hold a grid of the shop's goods.
struct Goods : ui::CollectionViewDataSource, ui::CollectionViewDelegate {
    // Each shop row owns one of these. show() replaces the items and the log pointer whenever the
    // row is filled for a shop.
    QStringList items;
    Log* log = nullptr;
    int numberOfItemsInSection(ui::CollectionView*, int) override { return int(items.size()); }
    ui::CollectionViewCell* cellForItemAtIndexPath(ui::CollectionView* cv, const IndexPath& ip) override
    {
        auto* c = cv->dequeueReusableCell<NamedItem>("Item", ip);
        c->name = items[ip.row];
        c->label->setText(c->name);
        c->log = log;
        return c;
    }
    QString keyForItemAtIndexPath(ui::CollectionView*, const IndexPath& ip) override { return items[ip.row]; }
    void didSelectItemAtIndexPath(ui::CollectionView*, const IndexPath& ip) override
    {
        if (log)
            log->append(QStringLiteral("tap:") + items[ip.row]);
    }
};

// A row holding a grid of its shop's goods: the 80-tall grid at y 10 sits inside a 100-tall row,
// leaving a 10-point strip above and below that belongs to no item.
class ShopRow : public ui::TableViewCell {
public:
    ShopRow(ui::TableViewCellStyle style, const QString& id) : TableViewCell(style, id)
    {
        auto* layout = new ui::CollectionViewFlowLayout;
        layout->setItemSize({80, 80});
        grid = new ui::CollectionView(ui::Rect(0, 10, 375, 80), layout);
        // With the inner grid unable to scroll, a drag or wheel over a good has only the outer
        // table to move.
        grid->setScrollEnabled(false);
        grid->registerClass<NamedItem>("Item");
        // `goods` is a default member initializer, so it already points at its Goods when the
        // constructor body runs.
        grid->setDataSource(goods);
        grid->setDelegate(goods);
        contentView()->addSubview(grid);
    }
    // The grid lays its items out again once the row has its size.
    void layoutSubviews() override
    {
        TableViewCell::layoutSubviews();
        // The base layout runs first so the row has its size before the grid is marked for layout.
        grid->setNeedsLayout();
    }
    // Called from cellForRowAtIndexPath on every dequeue, so a reused row drops the goods of the
    // shop it showed before and reloads with the new shop's goods.
    void show(const QStringList& items, Log* to)
    {
        goods->items = items;
        goods->log = to;
        grid->reloadData();
    }
    ui::CollectionView* grid;
    std::shared_ptr<Goods> goods = std::make_shared<Goods>();
};

class NestedKind : public ListKind, public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    explicit NestedKind(ui::View* root)
    {
        table_ = new ui::TableView(ui::Rect(0, 0, 375, 600));
        table_->setRowHeight(100);
        root->addSubview(table_);
        table_->registerClass<ShopRow>("Shop");
        watchLongPress(table_);
    }
    void attach(const std::shared_ptr<NestedKind>& self)
    {
        table_->setDataSource(self);
        table_->setDelegate(self);
    }
    QString name() const override { return "grid in a row"; }
    ui::ScrollView* list() const override { return table_; }
    void reset() override
    {
        shops_ = names(QStringLiteral("店"), 20);
        table_->reloadData();
        table_->setContentOffset({0, 0});
    }
    // After reset the pressed good is good 1 of shops_[3]. Because pressedName reads shops_
    // afresh, the name it returns depends on which shop sits at index 3, and the test reads it
    // before any move.
    static constexpr int kShop = 3;
    static constexpr int kGood = 1;
    QString goodOf(const QString& shop, int i) const { return QStringLiteral("%1的货%2").arg(shop).arg(i); }
    QString pressedName() const override { return goodOf(shops_[kShop], kGood); }
    QPoint pointFor(Press p) const override
    {
        // A two-level lookup: the result is null, and the point (-1, -1), when either the shop's
        // row or the good's item is off screen.
        auto* row = static_cast<ShopRow*>(table_->cellForRowAtIndexPath(IndexPath(0, kShop)));
        auto* cell = row ? static_cast<NamedItem*>(row->grid->cellForItemAtIndexPath(IndexPath(0, kGood))) : nullptr;
        if (!cell)
            return {-1, -1};
        return p == Press::Button ? windowPoint(cell->button, {16, 16}) : windowPoint(cell, {20, 20});
    }
    // The point is resolved first to a row, then to an item within that row's grid. It gives an
    // empty string over no row, and also over the strips of the row above and below the grid.
    QString nameAt(ui::Point w) const override
    {
        const auto ip = table_->indexPathForRowAtPoint(table_->convertPointFrom(w, nullptr));
        auto* row = ip ? static_cast<ShopRow*>(table_->cellForRowAtIndexPath(*ip)) : nullptr;
        if (!row)
            return {};
        const auto item = row->grid->indexPathForItemAtPoint(row->grid->convertPointFrom(w, nullptr));
        return item ? row->goods->items[item->row] : QString();
    }
    void reload() override { table_->reloadData(); }
    void addAboveAndReload() override
    {
        shops_.prepend(QStringLiteral("新店"));
        table_->reloadData();
    }
    void removeAboveAndReload() override
    {
        shops_.removeFirst();
        table_->reloadData();
    }
    void insertAbove() override
    {
        shops_.prepend(QStringLiteral("新店"));
        table_->insertRowsAtIndexPaths({IndexPath(0, 0)});
    }
    void deleteAbove() override
    {
        shops_.removeFirst();
        table_->deleteRowsAtIndexPaths({IndexPath(0, 0)});
    }

    int numberOfRowsInSection(ui::TableView*, int) override { return int(shops_.size()); }
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView* tv, const IndexPath& ip) override
    {
        auto* row = tv->dequeueReusableCell<ShopRow>("Shop", ip);
        QStringList goods;
        // Every shop gets four goods, numbered 0 to 3, so kGood 1 always exists.
        for (int i = 0; i < 4; ++i)
            goods << goodOf(shops_[ip.row], i);
        row->show(goods, &log);
        return row;
    }
    // Shop names are the outer keys; the goods carry their own keys through Goods.
    QString keyForRowAtIndexPath(ui::TableView*, const IndexPath& ip) override { return shops_[ip.row]; }

private:
    ui::TableView* table_;
    QStringList shops_;
};

class ListPressTest : public uitest::ScreenTest {
public:
    void SetUp() override
    {
        ScreenTest::SetUp();
        // Each test then adds its lists under vc->view(); nothing else is shown.
        vc = show(std::make_shared<ui::ViewController>());
    }
    QWindow* handle() const { return window()->windowHandle(); }
    // Phase 0 presses, phase 1 moves, and any other value releases. The touch device is created
    // once, on the first call, and every touch uses point id 0, so press, move and release form a
    // single touch.
    void send(Hand by, int phase, QPoint p)
    {
        static QPointingDevice* const screen = QTest::createTouchDevice();
        if (by == Hand::Mouse) {
            if (phase == 0)
                QTest::mousePress(handle(), Qt::LeftButton, Qt::NoModifier, p);
            else if (phase == 1)
                QTest::mouseMove(handle(), p);
            else
                QTest::mouseRelease(handle(), Qt::LeftButton, Qt::NoModifier, p);
        } else if (phase == 0) {
            QTest::touchEvent(handle(), screen).press(0, p, handle());
        } else if (phase == 1) {
            QTest::touchEvent(handle(), screen).move(0, p, handle());
        } else {
            QTest::touchEvent(handle(), screen).release(0, p, handle());
        }
    }
    // The wheel turned three notches on `sv` at the window point `p`, the press held.
    void wheel(ui::ScrollView* sv, QPoint p)
    {
        // An angle delta of -360 on both axes is three notches of 120 each, so vertical and
        // sideways lists both get a turn. Qt::LeftButton is passed as the held button, and the
        // event goes straight to the scroll view, synchronously.
        const QPointF local = sv->mapFrom(window(), QPointF(p));
        QWheelEvent e(local, sv->mapToGlobal(local), QPoint(), QPoint(-360, -360), Qt::LeftButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(sv, &e);
    }
    std::shared_ptr<ui::ViewController> vc;
};

struct Move {
    // `run` receives the test, the list kind and the press point.
    const char* what;
    std::function<void(ListPressTest&, ListKind&, QPoint)> run;
    // Whether the pressed item still lies under the press afterwards (else nothing acts).
    std::function<bool(const ListKind&)> keeps;
};

// Plain functions that convert to the std::function in Move.
bool always(const ListKind&) { return true; }
bool never(const ListKind&) { return false; }

// Every kind of list × every move under a held press × a tap, a button and a long press ×
// the mouse and a finger: what acts is the pressed item's, or nothing.
TEST_F(ListPressTest, APressActsOnlyForTheItemItWentDownOnInEveryList)
{
    // Time stands still until the test advances it, so only the long press case, which advances it
    // before releasing, lets a press be held long enough.
    pf::ScopedFakeClock clock;
    // Five kinds in all: the plain and sectioned tables, the vertical and sideways grids, and the
    // grid nested in rows. Each is attached right after make_shared.
    std::vector<std::shared_ptr<ListKind>> kinds;
    for (bool sectioned : {false, true}) {
        auto k = std::make_shared<TableKind>(vc->view(), sectioned);
        k->attach(k);
        kinds.push_back(k);
    }
    for (bool sideways : {false, true}) {
        auto k = std::make_shared<GridKind>(vc->view(), sideways);
        k->attach(k);
        kinds.push_back(k);
    }
    {
        auto k = std::make_shared<NestedKind>(vc->view());
        k->attach(k);
        kinds.push_back(k);
    }
    const Move moves[] = {
        {"nothing moves", [](ListPressTest&, ListKind&, QPoint) {}, always},
        {"a reload with the same items", [](ListPressTest&, ListKind& k, QPoint) { k.reload(); }, always},
        {"a reload with an item added above", [](ListPressTest&, ListKind& k, QPoint) { k.addAboveAndReload(); },
         never},
        {"a reload with the item above gone", [](ListPressTest&, ListKind& k, QPoint) { k.removeAboveAndReload(); },
         never},
        {"an item inserted above", [](ListPressTest&, ListKind& k, QPoint) { k.insertAbove(); }, never},
        {"the item above deleted", [](ListPressTest&, ListKind& k, QPoint) { k.deleteAbove(); }, never},
        {"the wheel", [](ListPressTest& t, ListKind& k, QPoint p) { t.wheel(k.list(), p); }, never},
        // A list that scrolls only sideways has no key to its end: nothing moves.
        {"the End key", [](ListPressTest&, ListKind& k, QPoint) { k.list()->scrollForKey(Qt::Key_End, {}); },
         [](const ListKind& k) { return k.horizontal; }},
        {"a drag of the list",
         [](ListPressTest&, ListKind& k, QPoint) {
             // Moves 120 points along the list's own scroll axis.
             const ui::Point at = k.list()->contentOffset();
             k.list()->dragToOffset(k.horizontal ? ui::Point{at.x + 120, at.y} : ui::Point{at.x, at.y + 120});
         },
         never},
        {"a code scroll",
         [](ListPressTest&, ListKind& k, QPoint) {
             const ui::Point at = k.list()->contentOffset();
             k.list()->setContentOffset(k.horizontal ? ui::Point{at.x + 300, at.y} : ui::Point{at.x, at.y + 300});
         },
         never},
    };
    // Counts the cases run; the final check proves every combination was reached.
    int walked = 0;
    for (const auto& kind : kinds) {
        // All five lists sit at the root's origin and overlap, so every list but the current one
        // is hidden and events land only on it.
        for (const auto& other : kinds)
            other->list()->setHidden(other != kind);
        for (Hand by : {Hand::Mouse, Hand::Finger}) {
            for (Press press : {Press::Tap, Press::Button, Press::Long}) {
                for (const Move& m : moves) {
                    const char* pressName = press == Press::Tap ? "tap" : press == Press::Button ? "button" : "long";
                    SCOPED_TRACE(QStringLiteral("%1, %2, %3, %4")
                                     .arg(kind->name(), by == Hand::Mouse ? "mouse" : "finger", pressName, m.what)
                                     .toStdString());
                    kind->reset();
                    kind->log.clear();
                    uitest::settle();
                    // Read before the move, since most moves change which name sits at the pressed
                    // index.
                    const QString pressed = kind->pressedName();
                    const QPoint at = kind->pointFor(press);
                    ASSERT_GE(at.y(), 0);
                    send(by, 0, at);
                    m.run(*this, *kind, at);
                    uitest::settle();
                    // Advances 600 after the move, so the long press can begin with the list
                    // already moved under it.
                    if (press == Press::Long)
                        clock->advance(600);
                    send(by, 2, at);
                    uitest::settle();
                    // Asked after the release: for the End key it is true only for the sideways
                    // grid, which has no key to its end.
                    const bool keeps = m.keeps(*kind);
                    // Exactly one entry when the item stays, for example "button:" followed by row
                    // 5's name for the plain table's button; otherwise nothing at all.
                    EXPECT_EQ(kind->log, keeps ? Log{QStringLiteral("%1:%2").arg(pressName, pressed)} : Log());
                    // Checked after every case, so a press that was cancelled must also have been
                    // let go.
                    EXPECT_FALSE(ui::ScrollView::pressHeldWithin(vc->view())) << "a press stays held";
                    ++walked;
                }
            }
        }
    }
    EXPECT_EQ(walked, 5 * 2 * 3 * 10);
}

// A section header with a button of its own.
class ButtonHeader : public ui::TableViewHeaderFooterView {
public:
    // The 36-tall button at y 2 fits inside the 40-point header height that TallRows gives.
    explicit ButtonHeader(const QString& id) : TableViewHeaderFooterView(id)
    {
        button = new ui::Button(ui::Rect(250, 2, 100, 36));
        button->setTitle(QStringLiteral("全部"));
        contentView()->addSubview(button);
        button->addTarget([this] {
            if (log)
                log->append(QStringLiteral("button:") + name);
        });
    }
    ui::Button* button;
    QString name;
    Log* log = nullptr;
};

// Rows 200 points tall in sections with button headers.
struct TallRows : ui::TableViewDataSource, ui::TableViewDelegate {
    // Heights give section 0 a 40-point header, then rows 200 tall each, so row 1 starts 240 below
    // the top of the content. A 40-point key scroll keeps that row under a press on its button.
    QList<QStringList> sections{names("A", 6), names("B", 6)};
    Log log;
    int numberOfSectionsInTableView(ui::TableView*) override { return int(sections.size()); }
    int numberOfRowsInSection(ui::TableView*, int s) override { return int(sections[s].size()); }
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView* tv, const IndexPath& ip) override
    {
        auto* c = tv->dequeueReusableCell<NamedRow>("Row", ip);
        c->name = sections[ip.section][ip.row];
        c->log = &log;
        return c;
    }
    QString keyForRowAtIndexPath(ui::TableView*, const IndexPath& ip) override { return sections[ip.section][ip.row]; }
    double heightForRowAtIndexPath(ui::TableView*, const IndexPath&) override { return 200; }
    double heightForHeaderInSection(ui::TableView*, int) override { return 40; }
    ui::View* viewForHeaderInSection(ui::TableView* tv, int s) override
    {
        // The cast holds only because "Header" is registered with ButtonHeader.
        auto* h = static_cast<ButtonHeader*>(tv->dequeueReusableHeaderFooterViewWithIdentifier("Header"));
        h->name = QStringLiteral("第%1组").arg(s);
        h->log = &log;
        return h;
    }
};

// Items whose cell kind may change (a picture still loading shows another cell).
struct Fruit : ui::CollectionViewDataSource, ui::CollectionViewDelegate {
    // An index in `loading` switches its cell to the "Loading" identifier. Both identifiers
    // register NamedItem, so the class is the same but the cell comes from another pool.
    QStringList items = names("梨", 30);
    QSet<int> loading;
    Log log;
    int numberOfItemsInSection(ui::CollectionView*, int) override { return int(items.size()); }
    ui::CollectionViewCell* cellForItemAtIndexPath(ui::CollectionView* cv, const IndexPath& ip) override
    {
        auto* c = cv->dequeueReusableCell<NamedItem>(loading.contains(ip.row) ? "Loading" : "Item", ip);
        c->name = items[ip.row];
        c->log = &log;
        return c;
    }
    QString keyForItemAtIndexPath(ui::CollectionView*, const IndexPath& ip) override { return items[ip.row]; }
};

// A press held in a view that goes back to its pool (a grid's cell whose item now shows in
// a cell of another kind, a section header laid out anew), or under a key that scrolls the
// list a little, ends there: no view in a pool keeps it, and its release does nothing.
TEST_F(ListPressTest, AViewGoingToItsPoolOrAKeyScrollLetsAHeldPressGo)
{
    // Both lists share one 600-tall frame under the root; each case hides the one it does not use.
    auto rows = std::make_shared<TallRows>();
    auto* table = new ui::TableView(ui::Rect(0, 0, 375, 600));
    table->registerClass<NamedRow>("Row");
    table->registerHeaderFooterClass<ButtonHeader>("Header");
    table->setDataSource(rows);
    table->setDelegate(rows);
    vc->view()->addSubview(table);
    auto fruit = std::make_shared<Fruit>();
    auto* layout = new ui::CollectionViewFlowLayout;
    layout->setItemSize({80, 80});
    auto* grid = new ui::CollectionView(ui::Rect(0, 0, 375, 600), layout);
    grid->registerClass<NamedItem>("Item");
    grid->registerClass<NamedItem>("Loading");
    grid->setDataSource(fruit);
    grid->setDelegate(fruit);
    vc->view()->addSubview(grid);

    // Button centre in window coordinates, computed after the lists are reset.
    auto buttonAt = [this](ui::Button* b) { return b->mapTo(window(), b->rect().center()); };
    const struct {
        const char* what;
        ui::ScrollView* list;
        std::function<ui::Button*()> pressed;
        std::function<void()> move;
    } rowsOfCase[] = {
        {"a grid's cell to its pool, its item in a cell of another kind", grid,
         [&] { return static_cast<NamedItem*>(grid->cellForItemAtIndexPath(IndexPath(0, 5)))->button; },
         [&] {
             // Item 5 now needs a "Loading" cell, so the "Item" cell holding the press goes back
             // to its pool.
             fruit->loading = {5};
             grid->reloadItemsAtIndexPaths({IndexPath(0, 5), IndexPath(0, 9)});
         }},
        {"a section header to its pool as rows come above", table,
         [&] { return static_cast<ButtonHeader*>(table->headerViewForSection(0))->button; },
         [&] {
             // A row enters section 0 in the model before the table is told, matching the new row
             // count.
             rows->sections[0].prepend(QStringLiteral("新"));
             table->insertRowsAtIndexPaths({IndexPath(0, 0)});
         }},
        {"a key scrolls the list, the row still under the press", table,
         [&] { return static_cast<NamedRow*>(table->cellForRowAtIndexPath(IndexPath(0, 1)))->button; },
         [&] {
             // 40 points: the row, 200 tall, still lies under the press.
             EXPECT_TRUE(table->scrollForKey(Qt::Key_Down, {}));
         }},
    };
    for (Hand by : {Hand::Mouse, Hand::Finger}) {
        for (const auto& c : rowsOfCase) {
            SCOPED_TRACE(QStringLiteral("%1, %2").arg(by == Hand::Mouse ? "mouse" : "finger", c.what).toStdString());
            // Only the case's own list stays visible.
            table->setHidden(c.list != table);
            grid->setHidden(c.list != grid);
            // Model, scroll offset and logs are restored before every case, so each case starts
            // from the same layout.
            rows->sections = {names("A", 6), names("B", 6)};
            fruit->items = names("梨", 30);
            fruit->loading.clear();
            table->reloadData();
            grid->reloadData();
            c.list->setContentOffset({0, 0});
            uitest::settle();
            rows->log.clear();
            fruit->log.clear();
            // Fetched after the reset, since reloads may hand the item another cell.
            ui::Button* button = c.pressed();
            const QPoint at = buttonAt(button);
            send(by, 0, at);
            // Proves the press reached the button before anything moves.
            ASSERT_TRUE(button->isHighlighted());
            c.move();
            uitest::settle();
            // The highlight must be gone once the view leaves: the press ended with it.
            EXPECT_FALSE(button->isHighlighted()) << "the press went with its view";
            EXPECT_FALSE(ui::ScrollView::pressHeldWithin(c.list));
            send(by, 2, at);
            uitest::settle();
            // Both logs must stay empty, whichever list the case used.
            EXPECT_EQ(rows->log, Log());
            EXPECT_EQ(fruit->log, Log());
        }
    }
}

// A row holding a text field, as a form laid in a list does.
class FieldRow : public ui::TableViewCell {
public:
    // The label spans x 10 to 90 and the field x 100 to 360, so the two drag starts differ only in
    // which view is hit.
    FieldRow(ui::TableViewCellStyle style, const QString& id) : TableViewCell(style, id)
    {
        label = new ui::Label();
        label->setFrame(ui::Rect(10, 7, 80, 30));
        label->setText(QStringLiteral("姓名"));
        contentView()->addSubview(label);
        field = new ui::TextField(ui::Rect(100, 7, 260, 30));
        field->setPlaceholder(QStringLiteral("请输入"));
        contentView()->addSubview(field);
    }
    ui::Label* label;
    ui::TextField* field;
};

// Every row is alike and no delegate is set, so a tap selects nothing.
struct Form : ui::TableViewDataSource {
    int numberOfRowsInSection(ui::TableView*, int) override { return 40; }
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView* tv, const IndexPath& ip) override
    {
        return tv->dequeueReusableCell<FieldRow>("Field", ip);
    }
};

// A drag that starts on a text field inside a list scrolls the list, as one from the label
// beside it does; a press that stays on the field gives it the keyboard.
TEST_F(ListPressTest, ADragStartingOnATextFieldScrollsTheList)
{
    auto form = std::make_shared<Form>();
    auto* table = new ui::TableView(ui::Rect(0, 0, 375, 600));
    table->registerClass<FieldRow>("Field");
    table->setDataSource(form);
    vc->view()->addSubview(table);
    table->reloadData();
    uitest::settle();
    for (Hand by : {Hand::Mouse, Hand::Finger}) {
        for (bool onField : {false, true}) {
            SCOPED_TRACE(QStringLiteral("%1, from the %2")
                             .arg(by == Hand::Mouse ? "mouse" : "finger", onField ? "field" : "label")
                             .toStdString());
            table->setContentOffset({0, 0});
            uitest::settle();
            auto* row = static_cast<FieldRow*>(table->cellForRowAtIndexPath(IndexPath(0, 8)));
            // Both drags start on row 8, from the field or from the label beside it.
            ui::View* from = onField ? static_cast<ui::View*>(row->field) : row->label;
            const QPoint at = from->mapTo(window(), from->rect().center());
            send(by, 0, at);
            // Six moves of 25 points upward make 150, and the release lands at the same 150, so a
            // list that followed the drag ends at offset 150.
            for (int step = 1; step <= 6; ++step)
                send(by, 1, at - QPoint(0, 25 * step));
            send(by, 2, at - QPoint(0, 150));
            uitest::settle();
            EXPECT_NEAR(table->contentOffset().y, 150, 1) << "the list followed the drag";
            EXPECT_FALSE(table->isDragging());
        }
    }
    // Pressed and let go where it went down, the field takes the keyboard.
    table->setContentOffset({0, 0});
    uitest::settle();
    auto* row = static_cast<FieldRow*>(table->cellForRowAtIndexPath(IndexPath(0, 2)));
    const QPoint at = row->field->mapTo(window(), row->field->rect().center());
    send(Hand::Mouse, 0, at);
    send(Hand::Mouse, 2, at);
    uitest::settle();
    EXPECT_TRUE(row->field->isFirstResponder());
    // The press gave focus without scrolling: the offset stays exactly zero.
    EXPECT_EQ(table->contentOffset().y, 0);
}

}  // namespace
