#pragma once
// Tables: sections of rows from a data source, only the visible rows built, cells
// reused by identifier.
//
//   table = new ui::TableView(view()->bounds(), ui::TableViewStyle::Plain, view());
//   table->registerClass<StateCell>("StateCell");
//   table->setDataSource(self); table->setDelegate(self);    // weak
//   ... cellForRowAtIndexPath: auto* c = tv->dequeueReusableCell<StateCell>("StateCell", ip);
#include "platform/ui/IndexPath.h"
#include "platform/ui/ReusePool.h"
#include "platform/ui/ScrollView.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace ui {

class Label;
class ImageView;
class TableView;

enum class TableViewStyle { Plain, Grouped };
enum class TableViewCellStyle { Default, Value1, Value2, Subtitle };
enum class TableViewCellSelectionStyle { None, Blue, Gray, Default };
enum class TableViewCellAccessoryType { None, DisclosureIndicator, DetailDisclosureButton, Checkmark, DetailButton };
enum class TableViewCellSeparatorStyle { None, SingleLine };
enum class TableViewScrollPosition { None, Top, Middle, Bottom };
enum class TableViewRowAnimation { Fade, Right, Left, Top, Bottom, None, Middle, Automatic };

class TableViewCell : public View {
public:
    explicit TableViewCell(TableViewCellStyle style = TableViewCellStyle::Default, const QString& reuseIdentifier = {},
                           QWidget* parent = nullptr);
    ~TableViewCell() override;

    QString reuseIdentifier() const { return reuseIdentifier_; }
    TableViewCellStyle cellStyle() const { return style_; }
    // Subviews of a cell go into its content view.
    View* contentView() const { return contentView_; }
    // Made on first use.
    ImageView* imageView();
    Label* textLabel();
    // Null for the default style, as it shows no detail.
    Label* detailTextLabel();

    TableViewCellAccessoryType accessoryType() const { return accessoryType_; }
    void setAccessoryType(TableViewCellAccessoryType t);
    View* accessoryView() const { return accessoryView_; }
    void setAccessoryView(View* v);  // the cell takes it
    TableViewCellSelectionStyle selectionStyle() const { return selectionStyle_; }
    void setSelectionStyle(TableViewCellSelectionStyle s)
    {
        selectionStyle_ = s;
        update();
    }
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected, bool animated = false);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted, bool animated = false);
    EdgeInsets separatorInset() const { return separatorInset_; }
    void setSeparatorInset(const EdgeInsets& e)
    {
        separatorInset_ = e;
        update();
    }

    // Before the table hands the cell out again.
    virtual void prepareForReuse() { }

    void layoutSubviews() override;
    void draw(QPainter& p, const Rect& rect) override;

private:
    friend class TableView;
    TableViewCellStyle style_;
    QString reuseIdentifier_;
    View* contentView_ = nullptr;
    ImageView* imageView_ = nullptr;
    Label* textLabel_ = nullptr;
    Label* detailLabel_ = nullptr;
    View* accessoryView_ = nullptr;
    TableViewCellAccessoryType accessoryType_ = TableViewCellAccessoryType::None;
    TableViewCellSelectionStyle selectionStyle_ = TableViewCellSelectionStyle::Default;
    EdgeInsets separatorInset_{0, 15, 0, 0};
    bool selected_ = false;
    bool highlighted_ = false;
    bool drawSeparator_ = false;
    Color separatorColor_;
};

// Section header and footer views that can be reused.
class TableViewHeaderFooterView : public View {
public:
    explicit TableViewHeaderFooterView(const QString& reuseIdentifier = {}, QWidget* parent = nullptr);
    QString reuseIdentifier() const { return reuseIdentifier_; }
    View* contentView() const { return contentView_; }
    Label* textLabel();
    virtual void prepareForReuse() { }
    void layoutSubviews() override;

private:
    QString reuseIdentifier_;
    View* contentView_ = nullptr;
    Label* textLabel_ = nullptr;
};

class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    virtual int numberOfSectionsInTableView(TableView*) { return 1; }
    virtual int numberOfRowsInSection(TableView*, int section) = 0;
    virtual TableViewCell* cellForRowAtIndexPath(TableView*, const IndexPath& ip) = 0;
    virtual QString titleForHeaderInSection(TableView*, int) { return {}; }
    virtual QString titleForFooterInSection(TableView*, int) { return {}; }
    // Letters of the side index; empty for none.
    virtual QStringList sectionIndexTitlesForTableView(TableView*) { return {}; }
    virtual int sectionForSectionIndexTitle(TableView*, const QString&, int index) { return index; }
    // What a row shows, by a name no other row has (a person's id, a message's): a press
    // held on a row stays through a reload that leaves that same item under it. Empty: the
    // row is not named, and a reload lets a press held on it go.
    virtual QString keyForRowAtIndexPath(TableView*, const IndexPath&) { return {}; }
};

class TableViewDelegate : public ScrollViewDelegate {
public:
    // A negative height means the table's own (rowHeight(), sectionHeaderHeight(), ...).
    virtual double heightForRowAtIndexPath(TableView*, const IndexPath&) { return -1; }
    virtual double heightForHeaderInSection(TableView*, int) { return -1; }
    virtual double heightForFooterInSection(TableView*, int) { return -1; }
    // A custom header or footer view; null for the title or nothing. Reusable ones are
    // dequeued TableViewHeaderFooterViews; any other view becomes the table's child and
    // stays (hidden) while off screen, so hand out the same view again rather than a
    // new one each time.
    virtual View* viewForHeaderInSection(TableView*, int) { return nullptr; }
    virtual View* viewForFooterInSection(TableView*, int) { return nullptr; }
    virtual void willDisplayCell(TableView*, TableViewCell*, const IndexPath&) { }
    virtual void didSelectRowAtIndexPath(TableView*, const IndexPath&) { }
    virtual void didDeselectRowAtIndexPath(TableView*, const IndexPath&) { }
};

class SectionIndexView;

class TableView : public ScrollView {
public:
    using CellFactory = std::function<TableViewCell*(const QString& reuseIdentifier)>;
    using HeaderFooterFactory = std::function<TableViewHeaderFooterView*(const QString& reuseIdentifier)>;

    explicit TableView(const Rect& frame = {}, TableViewStyle style = TableViewStyle::Plain, QWidget* parent = nullptr);
    ~TableView() override;

    TableViewStyle style() const { return style_; }
    void setDataSource(WeakDelegate<TableViewDataSource> ds) { dataSource_ = std::move(ds); }
    void setDelegate(WeakDelegate<TableViewDelegate> d);

    double rowHeight() const { return rowHeight_; }
    void setRowHeight(double h) { rowHeight_ = h; }
    // Zero: every row's height is asked on each reload. Positive: a row's height is asked
    // when the row comes within a screen of the visible part, from whichever side; rows
    // not yet asked count as this height. A jump (to the end, to a row) asks only the rows
    // around where it lands (an animated one also those it passes, and still ends on its
    // row); what shows stays in place on the screen while rows above it are measured and
    // while pages arrive, so the offset and the bar settle as the rest comes near. A row
    // is never drawn at the estimate.
    double estimatedRowHeight() const { return estimatedRowHeight_; }
    void setEstimatedRowHeight(double h) { estimatedRowHeight_ = h > 0 ? h : 0; }
    // Negative: the style's default (a title needs room, grouped sections keep a gap).
    double sectionHeaderHeight() const { return sectionHeaderHeight_; }
    void setSectionHeaderHeight(double h) { sectionHeaderHeight_ = h; }
    double sectionFooterHeight() const { return sectionFooterHeight_; }
    void setSectionFooterHeight(double h) { sectionFooterHeight_ = h; }

    TableViewCellSeparatorStyle separatorStyle() const { return separatorStyle_; }
    void setSeparatorStyle(TableViewCellSeparatorStyle s);
    Color separatorColor() const { return separatorColor_; }
    void setSeparatorColor(const Color& c);

    // Above the first and below the last section; the table takes them. An empty
    // footer view also ends the separator lines a plain table draws below its rows.
    View* tableHeaderView() const { return tableHeaderView_; }
    void setTableHeaderView(View* v);
    View* tableFooterView() const { return tableFooterView_; }
    void setTableFooterView(View* v);

    Color sectionIndexColor() const { return indexColor_; }
    void setSectionIndexColor(const Color& c);
    Color sectionIndexBackgroundColor() const { return indexBackground_; }
    void setSectionIndexBackgroundColor(const Color& c);
    // The side index (null while the data source gives no titles).
    SectionIndexView* sectionIndexView() const { return indexView_; }

    // ---- cells
    void registerClass(const QString& identifier, CellFactory factory);
    template <class Cell> void registerClass(const QString& identifier)
    {
        registerClass(identifier,
                      [](const QString& id) -> TableViewCell* { return new Cell(TableViewCellStyle::Default, id); });
    }
    // A reused cell, else a new one of the registered class, else null.
    TableViewCell* dequeueReusableCellWithIdentifier(const QString& identifier);
    // Never null: a registered identifier is expected (else a plain cell).
    TableViewCell* dequeueReusableCellWithIdentifier(const QString& identifier, const IndexPath& ip);
    template <class Cell> Cell* dequeueReusableCell(const QString& identifier, const IndexPath& ip)
    {
        return dynamic_cast<Cell*>(dequeueReusableCellWithIdentifier(identifier, ip));
    }
    void registerHeaderFooterClass(const QString& identifier, HeaderFooterFactory factory);
    template <class HF> void registerHeaderFooterClass(const QString& identifier)
    {
        registerHeaderFooterClass(identifier,
                                  [](const QString& id) -> TableViewHeaderFooterView* { return new HF(id); });
    }
    TableViewHeaderFooterView* dequeueReusableHeaderFooterViewWithIdentifier(const QString& identifier);

    // ---- data
    void reloadData();
    void reloadSections(const QList<int>& sections, TableViewRowAnimation animation = TableViewRowAnimation::Automatic);
    void reloadRowsAtIndexPaths(const QList<IndexPath>& rows,
                                TableViewRowAnimation animation = TableViewRowAnimation::Automatic);
    void insertRowsAtIndexPaths(const QList<IndexPath>& rows,
                                TableViewRowAnimation animation = TableViewRowAnimation::Automatic);
    void deleteRowsAtIndexPaths(const QList<IndexPath>& rows,
                                TableViewRowAnimation animation = TableViewRowAnimation::Automatic);
    int numberOfSections() const { return int(sections_.size()); }
    int numberOfRowsInSection(int section) const;

    // ---- geometry (content coordinates)
    Rect rectForSection(int section) const;
    Rect rectForHeaderInSection(int section) const;
    Rect rectForFooterInSection(int section) const;
    Rect rectForRowAtIndexPath(const IndexPath& ip) const;
    std::optional<IndexPath> indexPathForRowAtPoint(Point p) const;
    std::optional<IndexPath> indexPathForCell(const TableViewCell* cell) const;
    // The cell on screen for a row, else null.
    TableViewCell* cellForRowAtIndexPath(const IndexPath& ip) const;
    QList<TableViewCell*> visibleCells() const;
    QList<IndexPath> indexPathsForVisibleRows() const;
    View* headerViewForSection(int section) const;
    View* footerViewForSection(int section) const;
    void scrollToRowAtIndexPath(const IndexPath& ip, TableViewScrollPosition position, bool animated);
    // Cells alive: on screen plus those waiting for reuse.
    int liveCellCount() const;

    // ---- selection
    bool allowsSelection() const { return allowsSelection_; }
    void setAllowsSelection(bool on) { allowsSelection_ = on; }
    std::optional<IndexPath> indexPathForSelectedRow() const { return selected_; }
    void selectRowAtIndexPath(const IndexPath& ip, bool animated, TableViewScrollPosition position);
    void deselectRowAtIndexPath(const IndexPath& ip, bool animated);
    // A finger tap on a row: highlight, select, tell the delegate.
    void tapRowAtIndexPath(const IndexPath& ip);

    // Side index: jump to the section of the title at `index`.
    void selectSectionIndex(int index);

protected:
    void layoutSubviews() override;
    void boundsDidChange() override;
    // Every row counts, built or not.
    std::pair<double, double> filledContent() const override { return {0, contentSize().height}; }
    void contentOffsetDidChange() override;
    void tapped(Point p) override;
    PressedItem itemAtPoint(Point p) const override;
    void draw(QPainter& p, const Rect& rect) override;
    // The side index takes the presses at the right edge; the bar goes beside it.
    double indicatorSideClearance() const override;

private:
    struct Section {
        double headerY = 0, headerH = 0;
        double footerY = 0, footerH = 0;
        std::vector<double> rowY;  // row tops; one more entry: the end of the last row
        std::vector<double> rowH;
        std::vector<char> measured;  // per row: its height was asked (else estimated)
    };
    // A row and how far a point lies below its top.
    struct RowAnchor {
        IndexPath row;
        double below = 0;
    };
    double defaultHeaderHeight(int section) const;
    double defaultFooterHeight(int section) const;
    void rebuildGeometry();
    // Asks the heights of the rows not yet measured that lie (as measured so far) between
    // `from` and `to`; true when a height was asked. placeRows() puts them in place.
    bool measureBetween(double from, double to);
    // Measures around `rect()` (content coordinates, worked out anew after each round)
    // until the rows a screen above and below it are all measured.
    template <class RectOf> void measureAround(const RectOf& rect);
    // The first row that reaches below `y`; none past the last row.
    std::optional<RowAnchor> rowAt(double y) const;
    // Rows near the screen measured; the row at the top keeps its place on the screen, and
    // a list shown at its end stays there.
    void settleNearRows();
    // Row, header and footer positions from the heights; sets the content size.
    void placeRows();
    void recycleAllViews();
    // Around a change of the rows: the cell a press is held in waits aside, and goes back to
    // its row if the row is named as before, else to the pool, its press let go.
    void beginChange();
    void endChange();
    void recycleCell(TableViewCell* c);
    void recycleSupplementary(View* v);
    void layoutVisible();
    View* makeSupplementary(int section, bool header);
    void placeIndex();
    void updateIndex();
    bool validIndexPath(const IndexPath& ip) const;

    TableViewStyle style_;
    WeakDelegate<TableViewDataSource> dataSource_;
    WeakDelegate<TableViewDelegate> delegate_;
    double rowHeight_ = 44;
    double estimatedRowHeight_ = 0;
    // Rows whose height is still the estimate.
    int unmeasured_ = 0;
    double sectionHeaderHeight_ = -1;
    double sectionFooterHeight_ = -1;
    TableViewCellSeparatorStyle separatorStyle_ = TableViewCellSeparatorStyle::SingleLine;
    Color separatorColor_ = Color::rgb(200, 199, 204);
    View* tableHeaderView_ = nullptr;
    View* tableFooterView_ = nullptr;
    Color indexColor_ = Color::systemTintColor();
    Color indexBackground_ = Color::clearColor();
    SectionIndexView* indexView_ = nullptr;

    QHash<QString, CellFactory> cellFactories_;
    QHash<QString, HeaderFooterFactory> headerFactories_;
    detail::ReusePool<TableViewCell> cellPool_;
    detail::ReusePool<TableViewHeaderFooterView> headerPool_;
    std::map<IndexPath, TableViewCell*> visible_;
    std::map<int, View*> headers_;
    std::map<int, View*> footers_;
    std::vector<Section> sections_;
    double sectionsTop_ = 0;
    double sectionsBottom_ = 0;
    int totalRows_ = 0;
    bool loaded_ = false;
    bool laying_ = false;
    bool allowsSelection_ = true;
    std::optional<IndexPath> selected_;
    int changing_ = 0;
    QPointer<TableViewCell> aside_;
};

// The letters down the right edge of an indexed table.
class SectionIndexView : public View {
public:
    explicit SectionIndexView(TableView* table);
    QStringList titles() const { return titles_; }
    void setTitles(const QStringList& titles);
    Color color() const { return color_; }
    void setColor(const Color& c)
    {
        color_ = c;
        update();
    }
    // The title index at a point of this view, -1 outside.
    int indexAtPoint(Point p) const;
    void touchesBegan(const Touch& t) override;
    void touchesMoved(const Touch& t) override;
    void touchesEnded(const Touch& t) override;
    void draw(QPainter& p, const Rect& rect) override;

private:
    TableView* table_;
    QStringList titles_;
    Color color_;
};

}  // namespace ui
