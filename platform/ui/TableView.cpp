/*
 * Implements a scrolling table: styled cells, title header/footer views, a right-edge section
 * index strip, and the TableView that places and recycles them. rebuildGeometry asks the data
 * source and delegate for counts and heights into per-section arrays, placeRows turns them into y
 * positions and the content size, and layoutVisible shows cells only for rows meeting the visible
 * band, returning the others to pools keyed by reuse identifier. With an estimated row height,
 * rows keep the estimate until measureBetween asks the delegate for the rows near what shows.
 * Every reload, insert and delete runs between beginChange and endChange, so a pressed cell can be
 * held aside until the change ends. The selection is one stored IndexPath, shifted when rows are
 * inserted or deleted.
 */
#include "platform/ui/TableView.h"

#include "platform/ui/Font.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/RefreshControls.h"

#include <QDebug>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <ostream>

namespace ui {

// Prints section then row, so {2, 5} prints as "[2, 5]".
std::ostream& operator<<(std::ostream& os, const IndexPath& ip)
{
    return os << "[" << ip.section << ", " << ip.row << "]";
}

namespace {
// Thickness of the separator line; when a cell draws one, this much is taken off its content
// height.
constexpr double kSeparator = 0.5;
// Width of the section index strip at the right edge, also used for the scroll indicator's
// clearance.
constexpr double kIndexWidth = 15;
// Reuse identifier under which makeSupplementary registers and dequeues the built-in title header
// and footer views.
const QString kTitleHeaderId = QStringLiteral("\x01title");

// True only for a header/footer view with a non-empty reuse identifier, which is then written to
// `id`; plain Views from the delegate give false and are never pooled.
bool isReusable(View* v, QString* id = nullptr)
{
    auto* hf = dynamic_cast<TableViewHeaderFooterView*>(v);
    if (!hf || hf->reuseIdentifier().isEmpty())
        return false;
    if (id)
        *id = hf->reuseIdentifier();
    return true;
}
}  // namespace

// ---- TableViewCell

TableViewCell::TableViewCell(TableViewCellStyle style, const QString& reuseIdentifier, QWidget* parent)
    : View(parent), style_(style), reuseIdentifier_(reuseIdentifier)
{
    setBackgroundColor(Color::whiteColor());
    contentView_ = new View(this);
    contentView_->setBackgroundColor(Color::clearColor());
}

TableViewCell::~TableViewCell() = default;

// Created on first access and inserted at index 0, below any labels; layout is requested because
// the text column starts after a non-empty image.
ImageView* TableViewCell::imageView()
{
    if (!imageView_) {
        imageView_ = new ImageView;
        contentView_->insertSubview(imageView_, 0);
        setNeedsLayout();
    }
    return imageView_;
}

Label* TableViewCell::textLabel()
{
    if (!textLabel_) {
        textLabel_ = new Label;
        // Value2 uses a 12-point right-aligned title that ends at a fixed column; every other
        // style uses 17 points.
        textLabel_->setFont(Font::systemFont(style_ == TableViewCellStyle::Value2 ? 12 : 17));
        if (style_ == TableViewCellStyle::Value2)
            textLabel_->setTextAlignment(TextAlignment::Right);
        contentView_->addSubview(textLabel_);
        setNeedsLayout();
    }
    return textLabel_;
}

Label* TableViewCell::detailTextLabel()
{
    // A Default cell has no detail label, so callers get nullptr and must check for it.
    if (style_ == TableViewCellStyle::Default)
        return nullptr;
    if (!detailLabel_) {
        detailLabel_ = new Label;
        // Subtitle uses 12 points, Value1 17-point grey right-aligned text, and Value2 (the
        // remaining case) 15 points.
        switch (style_) {
        case TableViewCellStyle::Subtitle:
            detailLabel_->setFont(Font::systemFont(12));
            break;
        case TableViewCellStyle::Value1:
            detailLabel_->setFont(Font::systemFont(17));
            detailLabel_->setTextColor(Color::rgb(142, 142, 147));
            detailLabel_->setTextAlignment(TextAlignment::Right);
            break;
        default:
            detailLabel_->setFont(Font::systemFont(15));
            break;
        }
        contentView_->addSubview(detailLabel_);
        setNeedsLayout();
    }
    return detailLabel_;
}

void TableViewCell::setAccessoryType(TableViewCellAccessoryType t)
{
    accessoryType_ = t;
    setNeedsLayout();
    update();
}

// The previous accessory view is passed to deleteLater. The early return keeps a view set twice
// from being deleted while in use.
void TableViewCell::setAccessoryView(View* v)
{
    if (accessoryView_ == v)
        return;
    if (accessoryView_)
        accessoryView_->deleteLater();
    accessoryView_ = v;
    if (v)
        addSubview(v);
    setNeedsLayout();
}

// The animated flag is ignored; only the stored state and a redraw change.
void TableViewCell::setSelected(bool selected, bool)
{
    selected_ = selected;
    update();
}

void TableViewCell::setHighlighted(bool highlighted, bool)
{
    highlighted_ = highlighted;
    update();
}

// Reserves the right side first. Example at width 320: a 24-point accessory view goes at x = 281
// and contentW = 320 − 15 − 24 − 5 = 276. An accessory type with no view reserves 33 points,
// giving contentW = 287, which is where draw puts the chevron or checkmark.
void TableViewCell::layoutSubviews()
{
    View::layoutSubviews();
    const double w = width(), h = height();
    double contentW = w;
    if (accessoryView_) {
        const Size s = accessoryView_->size();
        accessoryView_->setFrame({w - 15 - s.width, (h - s.height) / 2, s.width, s.height});
        contentW = w - 15 - s.width - 5;
    } else if (accessoryType_ != TableViewCellAccessoryType::None) {
        contentW = w - 33;
    }
    // The content view stops above the separator so labels never cover the line.
    contentView_->setFrame({0, 0, contentW, h - (drawSeparator_ ? kSeparator : 0)});
    const double ch = contentView_->height();

    double x = 15;
    // The image is fitted within a square as tall as the content view. For example, with ch = 44
    // and an image 30 wide, the image sits at x 15 and text starts at 15 + 30 + 15 = 60.
    if (imageView_ && !imageView_->image().isNull()) {
        const Size s = imageView_->sizeThatFits({ch, ch});
        const double iw = std::min(s.width, ch), ih = std::min(s.height, ch);
        imageView_->setFrame({15, (ch - ih) / 2, iw, ih});
        x = 15 + iw + 15;
    } else if (imageView_) {
        imageView_->setFrame({15, ch / 2, 0, 0});
    }
    const double right = contentW - 15;
    switch (style_) {
    case TableViewCellStyle::Default:
        if (textLabel_)
            textLabel_->setFrame({x, 0, std::max(0.0, right - x), ch});
        break;
    case TableViewCellStyle::Subtitle: {
        // The two labels are stacked and centred as a pair. Example: ch 44, title 20 high, detail
        // 14 high gives top = 5, with the detail at y 25.
        const double th = textLabel_ ? textLabel_->sizeThatFits({right - x, ch}).height : 0;
        const double dh = detailLabel_ ? detailLabel_->sizeThatFits({right - x, ch}).height : 0;
        const double top = (ch - th - dh) / 2;
        if (textLabel_)
            textLabel_->setFrame({x, top, std::max(0.0, right - x), th});
        if (detailLabel_)
            detailLabel_->setFrame({x, top + th, std::max(0.0, right - x), dh});
        break;
    }
    case TableViewCellStyle::Value1: {
        // The title keeps its whole width; the value takes what is left and is cut with
        // "…" (a long value would otherwise push the title out of the row).
        constexpr double gap = 10;
        // Example: room 200 and a 120-point title leave detailRoom = 200 − 130 = 70; a 100-point
        // value is cut to 70 and placed at right − 70. The title width is max(120, 200 − 70 − 10)
        // = 120.
        const double room = std::max(0.0, right - x);
        const double tw = textLabel_ ? std::min(textLabel_->sizeThatFits({0, ch}).width, room) : 0;
        const double detailRoom = std::max(0.0, room - (tw > 0 ? tw + gap : 0));
        const double dw = detailLabel_ ? std::min(detailLabel_->sizeThatFits({0, ch}).width, detailRoom) : 0;
        if (detailLabel_)
            detailLabel_->setFrame({right - dw, 0, dw, ch});
        if (textLabel_)
            textLabel_->setFrame({x, 0, std::max(tw, room - dw - gap), ch});
        break;
    }
    case TableViewCellStyle::Value2:
        // The title ends at x 91 and the detail starts at x 97, whatever the text widths.
        if (textLabel_)
            textLabel_->setFrame({x, 0, 91 - x, ch});
        if (detailLabel_)
            detailLabel_->setFrame({97, 0, std::max(0.0, right - 97), ch});
        break;
    }
}

void TableViewCell::draw(QPainter& p, const Rect& rect)
{
    View::draw(p, rect);
    // The grey fill covers the whole dirty rect, under the accessory glyphs and separator drawn
    // after it.
    if ((selected_ || highlighted_) && selectionStyle_ != TableViewCellSelectionStyle::None)
        p.fillRect(rect.toQRectF(), QColor(217, 217, 217));
    p.setRenderHint(QPainter::Antialiasing);
    // Glyphs are centred in the content area, above the separator, to match the content view in
    // layoutSubviews.
    const double midY = (height() - (drawSeparator_ ? kSeparator : 0)) / 2;
    const QColor grey(199, 199, 204);
    // Drawn glyphs appear only when no accessory view is set; the chevron stays grey, while the
    // checkmark takes the cell's tint colour.
    if (!accessoryView_) {
        if (accessoryType_ == TableViewCellAccessoryType::DisclosureIndicator ||
            accessoryType_ == TableViewCellAccessoryType::DetailDisclosureButton) {
            QPainterPath chevron;
            chevron.moveTo(width() - 21, midY - 6.5);
            chevron.lineTo(width() - 15, midY);
            chevron.lineTo(width() - 21, midY + 6.5);
            p.setPen(QPen(grey, 2));
            p.drawPath(chevron);
        } else if (accessoryType_ == TableViewCellAccessoryType::Checkmark) {
            QPainterPath check;
            check.moveTo(width() - 28, midY);
            check.lineTo(width() - 23, midY + 5);
            check.lineTo(width() - 14, midY - 6);
            p.setPen(QPen(tintColor().toQColor(), 2));
            p.drawPath(check);
        }
    }
    if (drawSeparator_) {
        const double y = height() - kSeparator;
        // The separator runs along the bottom edge, shortened by the left and right insets.
        p.fillRect(QRectF(separatorInset_.left, y, width() - separatorInset_.left - separatorInset_.right, kSeparator),
                   separatorColor_.toQColor());
    }
}

// ---- TableViewHeaderFooterView

TableViewHeaderFooterView::TableViewHeaderFooterView(const QString& reuseIdentifier, QWidget* parent)
    : View(parent), reuseIdentifier_(reuseIdentifier)
{
    contentView_ = new View(this);
}

Label* TableViewHeaderFooterView::textLabel()
{
    if (!textLabel_) {
        textLabel_ = new Label;
        textLabel_->setFont(Font::systemFont(14));
        textLabel_->setTextColor(Color::rgb(109, 109, 114));
        contentView_->addSubview(textLabel_);
        setNeedsLayout();
    }
    return textLabel_;
}

// The content view fills the bounds at the origin. The title is bottom-aligned 6 points above the
// lower edge, with 15-point side margins, and is pinned to y 0 when it is taller than the view.
void TableViewHeaderFooterView::layoutSubviews()
{
    View::layoutSubviews();
    contentView_->setFrame(bounds().offsetBy(-bounds().x, -bounds().y));
    if (textLabel_) {
        const double th = textLabel_->sizeThatFits({width() - 30, height()}).height;
        textLabel_->setFrame({15, std::max(0.0, height() - th - 6), width() - 30, th});
    }
}

// ---- SectionIndexView

SectionIndexView::SectionIndexView(TableView* table) : View(static_cast<QWidget*>(nullptr)), table_(table) { }

void SectionIndexView::setTitles(const QStringList& titles)
{
    titles_ = titles;
    update();
}

// Title rows are at most 14 points tall and centred as a block. Example: height 500 with 10 titles
// gives row 14 and top 180, so y 200 maps to index 1. A point above the block gives 0, and one
// below it is clamped to the last title.
int SectionIndexView::indexAtPoint(Point p) const
{
    if (titles_.isEmpty() || height() <= 0)
        return -1;
    const double row = std::min(14.0, height() / titles_.size());
    const double top = (height() - row * titles_.size()) / 2;
    const int i = int((p.y - top) / row);
    if (p.y < top)
        return 0;
    return std::clamp(i, 0, int(titles_.size()) - 1);
}

// Each hit index asks the table to jump to that section; touchesMoved repeats this, so dragging
// along the strip scrolls through sections.
void SectionIndexView::touchesBegan(const Touch& t)
{
    const int i = indexAtPoint(t.location);
    if (i >= 0)
        table_->selectSectionIndex(i);
}

void SectionIndexView::touchesMoved(const Touch& t) { touchesBegan(t); }
void SectionIndexView::touchesEnded(const Touch&) { }

void SectionIndexView::draw(QPainter& p, const Rect& rect)
{
    View::draw(p, rect);
    if (titles_.isEmpty())
        return;
    // Same row and top computation as indexAtPoint, so each drawn title lies over its own hit
    // area.
    const double row = std::min(14.0, height() / titles_.size());
    const double top = (height() - row * titles_.size()) / 2;
    QFont f = Font::boldSystemFont(11).toQFont();
    p.setFont(f);
    p.setPen(color_.toQColor());
    for (int i = 0; i < titles_.size(); ++i)
        p.drawText(QRectF(0, top + i * row, width(), row), Qt::AlignCenter, titles_[i]);
}

// ---- TableView

TableView::TableView(const Rect& frame, TableViewStyle style, QWidget* parent) : ScrollView(parent), style_(style)
{
    // Grouped tables get a light grey background, plain ones white.
    setBackgroundColor(style == TableViewStyle::Grouped ? Color::rgb(239, 239, 244) : Color::whiteColor());
    setFrame(frame);
}

TableView::~TableView() = default;

// The one delegate object is stored weakly for table callbacks and also installed as the scroll
// view's delegate.
void TableView::setDelegate(WeakDelegate<TableViewDelegate> d)
{
    delegate_ = d;
    // The same object hears the scrolling.
    ScrollView::setDelegate(WeakDelegate<ScrollViewDelegate>(d));
}

// Cells on screen take the new style now; cells shown later get it in layoutVisible, which sets
// drawSeparator_ on every pass.
void TableView::setSeparatorStyle(TableViewCellSeparatorStyle s)
{
    separatorStyle_ = s;
    for (auto& [ip, c] : visible_) {
        c->drawSeparator_ = s == TableViewCellSeparatorStyle::SingleLine;
        c->setNeedsLayout();
        c->update();
    }
    update();
}

void TableView::setSeparatorColor(const Color& c)
{
    separatorColor_ = c;
    for (auto& [ip, cell] : visible_) {
        cell->separatorColor_ = c;
        cell->update();
    }
    update();
}

// The old view goes to deleteLater. Geometry is rebuilt only once data has loaded; before that,
// the first layoutSubviews loads the data and places the view.
void TableView::setTableHeaderView(View* v)
{
    if (tableHeaderView_ == v)
        return;
    if (tableHeaderView_)
        tableHeaderView_->deleteLater();
    tableHeaderView_ = v;
    if (v)
        addSubview(v);
    if (loaded_) {
        rebuildGeometry();
        layoutVisible();
    }
}

void TableView::setTableFooterView(View* v)
{
    if (tableFooterView_ == v)
        return;
    if (tableFooterView_)
        tableFooterView_->deleteLater();
    tableFooterView_ = v;
    if (v)
        addSubview(v);
    if (loaded_) {
        rebuildGeometry();
        layoutVisible();
    }
    update();
}

void TableView::setSectionIndexColor(const Color& c)
{
    indexColor_ = c;
    if (indexView_)
        indexView_->setColor(c);
}

void TableView::setSectionIndexBackgroundColor(const Color& c)
{
    indexBackground_ = c;
    if (indexView_)
        indexView_->setBackgroundColor(c);
}

// Registering an identifier again replaces its factory.
void TableView::registerClass(const QString& identifier, CellFactory factory)
{
    cellFactories_[identifier] = std::move(factory);
}

void TableView::registerHeaderFooterClass(const QString& identifier, HeaderFooterFactory factory)
{
    headerFactories_[identifier] = std::move(factory);
}

// Pooled cells come first, cleared of selection and highlight before prepareForReuse. Otherwise
// the registered factory builds one, added as a hidden subview until layoutVisible shows it.
// Returns nullptr when the identifier has no factory.
TableViewCell* TableView::dequeueReusableCellWithIdentifier(const QString& identifier)
{
    if (TableViewCell* c = cellPool_.take(identifier)) {
        c->setSelected(false);
        c->setHighlighted(false);
        c->prepareForReuse();
        return c;
    }
    auto f = cellFactories_.find(identifier);
    if (f == cellFactories_.end())
        return nullptr;
    TableViewCell* c = (*f)(identifier);
    if (c) {
        c->setHidden(true);
        addSubview(c);
    }
    return c;
}

TableViewCell* TableView::dequeueReusableCellWithIdentifier(const QString& identifier, const IndexPath& ip)
{
    // The cell held aside during a change is matched first, using the data source key for `ip`;
    // the key is computed only through the lambda handed to takeAsideFor.
    if (TableViewCell* c = takeAsideFor(aside_, identifier, [&] {
            auto ds = dataSource_.lock();
            return ds ? ds->keyForRowAtIndexPath(this, ip) : QString();
        }))
        return c;
    TableViewCell* c = dequeueReusableCellWithIdentifier(identifier);
    // This overload never returns null: an unregistered identifier gets a Default-style cell and a
    // warning.
    if (!c) {
        qWarning() << "TableView: no cell class registered for" << identifier;
        c = new TableViewCell(TableViewCellStyle::Default, identifier);
        c->setHidden(true);
        addSubview(c);
    }
    return c;
}

// Same order as for cells: the pool, then the factory, otherwise nullptr.
TableViewHeaderFooterView* TableView::dequeueReusableHeaderFooterViewWithIdentifier(const QString& identifier)
{
    if (TableViewHeaderFooterView* v = headerPool_.take(identifier)) {
        v->prepareForReuse();
        return v;
    }
    auto f = headerFactories_.find(identifier);
    if (f == headerFactories_.end())
        return nullptr;
    TableViewHeaderFooterView* v = (*f)(identifier);
    if (v) {
        v->setHidden(true);
        addSubview(v);
    }
    return v;
}

int TableView::numberOfRowsInSection(int section) const
{
    if (section < 0 || section >= int(sections_.size()))
        return 0;
    // rowY holds one boundary more than there are rows, so a section with 3 rows has 4 entries. A
    // section out of range counts 0 rows.
    return int(sections_[section].rowY.size()) - 1;
}

// A set sectionHeaderHeight_ (≥ 0) wins. Otherwise a plain table gives 22 for a titled header and
// 0 for an untitled one. A grouped table gives 38 when titled, 35 for an untitled section 0, and
// 18 otherwise.
double TableView::defaultHeaderHeight(int section) const
{
    if (sectionHeaderHeight_ >= 0)
        return sectionHeaderHeight_;
    auto ds = dataSource_.lock();
    const bool titled = ds && !ds->titleForHeaderInSection(const_cast<TableView*>(this), section).isEmpty();
    if (style_ == TableViewStyle::Plain)
        return titled ? 22 : 0;
    return titled ? 38 : (section == 0 ? 35 : 18);
}

// Like the header height, except that a grouped table uses 18 for every untitled footer, section 0
// included.
double TableView::defaultFooterHeight(int section) const
{
    if (sectionFooterHeight_ >= 0)
        return sectionFooterHeight_;
    auto ds = dataSource_.lock();
    const bool titled = ds && !ds->titleForFooterInSection(const_cast<TableView*>(this), section).isEmpty();
    if (style_ == TableViewStyle::Plain)
        return titled ? 22 : 0;
    return titled ? 38 : 18;
}

// Rebuilds every section's heights from the data source and delegate, then places them. Negative
// counts become 0. A delegate height of −1, or no delegate, falls back to the defaults or to
// rowHeight_. With estimates on, all rows start at estimatedRowHeight_, and only rows near what
// shows are measured before returning.
void TableView::rebuildGeometry()
{
    auto ds = dataSource_.lock();
    auto dl = delegate_.lock();
    const bool estimating = estimatedRowHeight_ > 0;
    // With estimates, the row at the top stays where it shows: the rows above it are not
    // all measured again for it.
    std::optional<RowAnchor> keep;
    // An anchor is recorded only when scrolled past the top; it names the row at the offset and
    // how far into it the offset lies.
    if (loaded_ && estimating && contentOffset().y > minimumContentOffset().y)
        keep = rowAt(contentOffset().y);
    sections_.clear();
    totalRows_ = 0;
    const int n = ds ? std::max(0, ds->numberOfSectionsInTableView(this)) : 0;
    sections_.resize(n);
    for (int s = 0; s < n; ++s) {
        Section& sec = sections_[s];
        const int rows = std::max(0, ds->numberOfRowsInSection(this, s));
        double hh = dl ? dl->heightForHeaderInSection(this, s) : -1;
        if (!(hh >= 0))
            hh = defaultHeaderHeight(s);  // negative or NaN
        sec.headerH = hh;
        sec.rowY.resize(rows + 1);
        sec.rowH.resize(rows);
        // Without estimates every row is marked measured, so measureBetween never asks for them
        // again.
        sec.measured.assign(rows, estimating ? 0 : 1);
        for (int r = 0; r < rows; ++r) {
            double h = estimating ? estimatedRowHeight_ : (dl ? dl->heightForRowAtIndexPath(this, {s, r}) : -1);
            if (!(h >= 0))
                h = rowHeight_;
            sec.rowH[r] = h;
        }
        totalRows_ += rows;
        double fh = dl ? dl->heightForFooterInSection(this, s) : -1;
        if (!(fh >= 0))
            fh = defaultFooterHeight(s);
        sec.footerH = fh;
    }
    // unmeasured_ counts the rows still at the estimate; at 0, measureBetween returns at once.
    unmeasured_ = estimating ? totalRows_ : 0;
    loaded_ = true;
    // Rows are placed before anchoring so rectForRowAtIndexPath reads the new positions.
    placeRows();
    if (!estimating)
        return;
    if (keep && validIndexPath(keep->row)) {
        const IndexPath row = keep->row;
        const double below = keep->below;
        // From the row's own top: a row taller than the screen is measured before the
        // point of it that showed is found again.
        measureAround([this, row, below] {
            const double y = rectForRowAtIndexPath(row).y;
            return Rect(0, y, width(), below + height());
        });
        // Example: the anchor showed 12 points into its row, and measuring the rows above moved
        // that row from 880 to 940, so the offset becomes 952, clamped to the scroll range.
        const double y =
            std::clamp(rectForRowAtIndexPath(row).y + below, minimumContentOffset().y, maximumContentOffset().y);
        applyOffset({contentOffset().x, y});
    } else if (measureBetween(contentOffset().y - height() / 2, contentOffset().y + 2 * height())) {
        placeRows();
    }
}

// Asks the delegate for unmeasured rows whose top falls before `to`, starting at the row that
// holds `from`. rowY is not updated here: `shift` adds up how far each measurement moves the rows
// below. Example: an estimate of 44 measured as 60 adds 16, so every later top is read as rowY +
// 16. Returns whether any row was asked.
bool TableView::measureBetween(double from, double to)
{
    if (unmeasured_ == 0 || !(to > from))
        return false;
    auto dl = delegate_.lock();
    bool asked = false;
    double shift = 0;  // how far the rows measured so far moved the ones below them
    for (int s = 0; s < int(sections_.size()); ++s) {
        Section& sec = sections_[s];
        const int rows = int(sec.rowH.size());
        // Sections ending at or above the band are skipped, and the loop stops at the first
        // section starting below it.
        if (rows == 0 || sec.rowY[rows] + shift <= from)
            continue;
        if (sec.rowY[0] + shift >= to)
            break;
        int r = 0;
        // The binary search runs only while rowY is still exact. After a shift, later sections are
        // walked from row 0, skipping rows already measured.
        if (shift == 0) {
            // From the row that starts at or before `from` (it may reach into the band).
            auto it = std::upper_bound(sec.rowY.begin(), sec.rowY.end() - 1, from);
            // Example: rowY {0, 44, 88, 132} and from 50: upper_bound finds 88 at index 2, so r =
            // 1, the row starting at 44.
            r = std::max(0, int(it - sec.rowY.begin()) - 1);
        }
        for (; r < rows; ++r) {
            if (sec.rowY[r] + shift >= to)
                return asked;
            if (sec.measured[r])
                continue;
            double h = dl ? dl->heightForRowAtIndexPath(this, {s, r}) : -1;
            if (!(h >= 0))
                h = rowHeight_;
            shift += h - sec.rowH[r];
            sec.rowH[r] = h;
            sec.measured[r] = 1;
            --unmeasured_;
            asked = true;
        }
    }
    return asked;
}

// `rect` is called again each round because placeRows moves the target. The band reaches one
// screen height beyond it on both sides.
template <class RectOf> void TableView::measureAround(const RectOf& rect)
{
    // Each round may move rows into the band (measured rows shorter than estimated); each
    // one asks at least one row, so it ends.
    for (;;) {
        const Rect r = rect();
        if (!measureBetween(r.y - height(), r.maxY() + height()))
            return;
        placeRows();
    }
}

// Finds the first section whose rows end below y, and the row holding y. If y lies in that
// section's header, r becomes 0 and `below` is negative. Example: rowY {100, 144} and y 90 give
// row 0 with below −10. y past every row gives nullopt.
std::optional<TableView::RowAnchor> TableView::rowAt(double y) const
{
    for (int s = 0; s < int(sections_.size()); ++s) {
        const Section& sec = sections_[s];
        const int rows = int(sec.rowH.size());
        if (rows == 0 || sec.rowY[rows] <= y)
            continue;
        auto it = std::upper_bound(sec.rowY.begin(), sec.rowY.end(), y);
        const int r = std::max(0, int(it - sec.rowY.begin()) - 1);
        return RowAnchor{{s, r}, y - sec.rowY[r]};
    }
    return std::nullopt;
}

void TableView::settleNearRows()
{
    // Until the rows around what shows are all measured: none is drawn at its estimate.
    // Each round asks at least one row, so it ends.
    while (unmeasured_ > 0) {
        const double top = contentOffset().y;
        // At the end means scrolled off the top and within half a point of the largest offset.
        // Such a view is kept pinned to the bottom as heights change.
        const bool atEnd = top > minimumContentOffset().y && top >= maximumContentOffset().y - 0.5;
        const std::optional<RowAnchor> anchor = rowAt(top);
        if (!measureBetween(top - height() / 2, top + 2 * height()))
            return;
        placeRows();
        // The offset follows the anchor row, so the content that showed at the top stays there
        // while rows above it change height.
        double y = anchor ? rectForRowAtIndexPath(anchor->row).y + anchor->below : top;
        // While dragging, the offset is not pulled back to the bottom, so the finger keeps its
        // place.
        if (!isDragging()) {
            const double maxY = maximumContentOffset().y;
            if (atEnd || y > maxY)
                y = maxY;
        }
        if (y == top)
            return;
        shiftContentOffset({0, y - top});
    }
}

// Stacks everything top-down: the table header view, then each section's header, rows and footer,
// then the table footer view. Example: a 100-point header view, a 22-point section header and
// three 44-point rows give rowY {122, 166, 210, 254} and footerY 254. The total becomes the
// content height.
void TableView::placeRows()
{
    double y = 0;
    if (tableHeaderView_) {
        tableHeaderView_->setFrame({0, 0, width(), tableHeaderView_->height()});
        y = tableHeaderView_->height();
    }
    sectionsTop_ = y;
    for (Section& sec : sections_) {
        sec.headerY = y;
        y += sec.headerH;
        const int rows = int(sec.rowH.size());
        for (int r = 0; r < rows; ++r) {
            sec.rowY[r] = y;
            y += sec.rowH[r];
        }
        sec.rowY[rows] = y;
        sec.footerY = y;
        y += sec.footerH;
    }
    sectionsBottom_ = y;
    if (tableFooterView_) {
        tableFooterView_->setFrame({0, y, width(), tableFooterView_->height()});
        y += tableFooterView_->height();
    }
    setContentSize({width(), y});
}

// During a change, the first cell with an identifier that shows the pressed item is kept as aside_
// instead of being pooled; only one cell is held. Otherwise the cell is hidden and unhighlighted.
// Cells with no identifier are deleted, and the others go to the pool.
void TableView::recycleCell(TableViewCell* c)
{
    if (changing_ > 0 && !aside_ && !c->reuseIdentifier().isEmpty() && showsPressedItem(c)) {
        aside_ = c;  // shown as it is until the change ends
        return;
    }
    // The cell goes to another row (or none): a press held in it was for this one.
    cancelHeldTouchesWithin(c);
    c->setHidden(true);
    c->setHighlighted(false);
    if (c->reuseIdentifier().isEmpty()) {
        c->deleteLater();  // nothing can dequeue it again
        return;
    }
    cellPool_.put(c->reuseIdentifier(), c);
}

// Views that are not reusable are hidden but kept as subviews, neither pooled nor deleted.
void TableView::recycleSupplementary(View* v)
{
    QString id;
    cancelHeldTouchesWithin(v);
    v->setHidden(true);
    if (!isReusable(v, &id))
        return;  // the table keeps it hidden; the delegate may hand it out again
    headerPool_.put(id, static_cast<TableViewHeaderFooterView*>(v));
}

// Changes nest; only the outermost endChange releases the held cell and checks the held press.
void TableView::beginChange() { ++changing_; }

void TableView::endChange()
{
    if (--changing_ > 0)
        return;
    // aside_ is cleared first, so recycleCell, now outside any change, pools the cell instead of
    // holding it again.
    if (TableViewCell* c = aside_) {
        aside_ = nullptr;
        recycleCell(c);
    }
    checkHeldPress();
}

// Empties the visible maps for cells, headers and footers; geometry is left alone.
void TableView::recycleAllViews()
{
    for (auto& [ip, c] : visible_)
        recycleCell(c);
    visible_.clear();
    for (auto& [s, v] : headers_)
        recycleSupplementary(v);
    for (auto& [s, v] : footers_)
        recycleSupplementary(v);
    headers_.clear();
    footers_.clear();
}

// The delegate's view comes first. Otherwise a non-empty data source title gets a built-in view,
// whose factory is registered on first use. Grouped headers are upper-cased; plain tables give the
// view a light grey background so pinned headers cover rows. An empty title means no view.
View* TableView::makeSupplementary(int section, bool header)
{
    auto dl = delegate_.lock();
    View* v =
        dl ? (header ? dl->viewForHeaderInSection(this, section) : dl->viewForFooterInSection(this, section)) : nullptr;
    if (!v) {
        auto ds = dataSource_.lock();
        const QString title =
            ds ? (header ? ds->titleForHeaderInSection(this, section) : ds->titleForFooterInSection(this, section))
               : QString();
        if (title.isEmpty())
            return nullptr;
        if (!headerFactories_.contains(kTitleHeaderId))
            registerHeaderFooterClass(kTitleHeaderId,
                                      [](const QString& id) { return new TableViewHeaderFooterView(id); });
        auto* hf = dequeueReusableHeaderFooterViewWithIdentifier(kTitleHeaderId);
        hf->textLabel()->setText(style_ == TableViewStyle::Grouped && header ? title.toUpper() : title);
        hf->setBackgroundColor(style_ == TableViewStyle::Plain ? Color::rgb(247, 247, 247) : Color::clearColor());
        v = hf;
    }
    if (v->superview() != this)
        addSubview(v);
    return v;
}

void TableView::layoutSubviews()
{
    ScrollView::layoutSubviews();
    // The first layout loads the data when nobody asked yet.
    if (!loaded_)
        reloadData();
}

// Scrolling or resizing changes the bounds, so the visible cells are laid out again.
void TableView::boundsDidChange()
{
    if (loaded_)
        layoutVisible();
}

void TableView::layoutVisible()
{
    // laying_ stops re-entry: settleNearRows and the frame changes below can move the bounds and
    // come back here through boundsDidChange.
    if (laying_ || !loaded_)
        return;
    laying_ = true;
    settleNearRows();
    auto ds = dataSource_.lock();
    auto dl = delegate_.lock();
    // The band is the raw bounds, offset to offset + height, without the content insets.
    const double top = contentOffset().y, bottom = top + height();
    const double w = width();

    // Rows whose rectangle meets the visible band.
    std::map<IndexPath, std::pair<double, double>> want;
    std::map<int, bool> wantHeader, wantFooter;
    for (int s = 0; s < int(sections_.size()); ++s) {
        const Section& sec = sections_[s];
        if (sec.footerY + sec.footerH <= top)
            continue;
        if (sec.headerY >= bottom)
            break;
        // A plain table keeps the header of the section at the top on screen.
        const bool headerShows = style_ == TableViewStyle::Plain || sec.headerY + sec.headerH > top;
        if (sec.headerH > 0 && headerShows)
            wantHeader[s] = true;
        if (sec.footerH > 0 && sec.footerY < bottom && sec.footerY + sec.footerH > top)
            wantFooter[s] = true;
        const int rows = int(sec.rowY.size()) - 1;
        // From the row that starts before the top (it may reach into view).
        auto it = std::lower_bound(sec.rowY.begin(), sec.rowY.end() - 1, top);
        int r = std::max(0, int(it - sec.rowY.begin()) - 1);
        for (; r < rows && sec.rowY[r] < bottom; ++r) {
            const double y0 = sec.rowY[r], y1 = sec.rowY[r + 1];
            // A row of no height inside the band still gets its cell (it may size itself).
            if (y1 == y0 ? y0 < top : y1 <= top)
                continue;
            want[{s, r}] = {y0, y1 - y0};
        }
    }

    // Rows that left the screen go back to the pool first so they can be reused now.
    for (auto it = visible_.begin(); it != visible_.end();) {
        if (!want.count(it->first)) {
            recycleCell(it->second);
            it = visible_.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = headers_.begin(); it != headers_.end();) {
        if (!wantHeader.count(it->first)) {
            recycleSupplementary(it->second);
            it = headers_.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = footers_.begin(); it != footers_.end();) {
        if (!wantFooter.count(it->first)) {
            recycleSupplementary(it->second);
            it = footers_.erase(it);
        } else {
            ++it;
        }
    }

    const bool separators = separatorStyle_ == TableViewCellSeparatorStyle::SingleLine;
    // Rows already shown keep their cell and get only a new frame. New rows get a cell from the
    // data source (or a blank cell with a warning), their selection state, a layout pass and the
    // willDisplayCell call.
    for (const auto& [ip, geo] : want) {
        TableViewCell* c = nullptr;
        auto found = visible_.find(ip);
        const bool fresh = found == visible_.end();
        if (!fresh) {
            c = found->second;
        } else {
            c = ds ? ds->cellForRowAtIndexPath(this, ip) : nullptr;
            if (!c) {
                qWarning() << "TableView: the data source gave no cell for row" << ip.row << "of section" << ip.section;
                c = new TableViewCell;
            }
            if (c->superview() != this)
                addSubview(c);
            visible_[ip] = c;
        }
        c->drawSeparator_ = separators;
        c->separatorColor_ = separatorColor_;
        c->setFrame({0, geo.first, w, geo.second});
        if (fresh) {
            c->setSelected(selected_ && *selected_ == ip);
            c->setHidden(false);
            c->layoutIfNeeded();
            if (dl)
                dl->willDisplayCell(this, c, ip);
        }
    }
    for (const auto& [s, on] : wantHeader) {
        // operator[] inserts an empty slot, which is erased when no view exists for the section.
        View*& v = headers_[s];
        if (!v)
            v = makeSupplementary(s, true);
        if (!v) {
            headers_.erase(s);
            continue;
        }
        const Section& sec = sections_[s];
        double y = sec.headerY;
        // Plain headers are pinned under the top inset but never leave their section. Example:
        // header at 200, height 22, section ending at 600, top 300: y = max(200, min(300, 578)) =
        // 300. If the section ends at 310, y = 288, so the header is pushed up.
        if (style_ == TableViewStyle::Plain) {
            const double pinned = top + adjustedContentInset().top;
            y = std::max(sec.headerY, std::min(pinned, sec.footerY + sec.footerH - sec.headerH));
        }
        v->setFrame({0, y, w, sec.headerH});
        v->setHidden(false);
        // Raised so a pinned header covers the rows scrolling under it.
        v->raise();
    }
    for (const auto& [s, on] : wantFooter) {
        View*& v = footers_[s];
        if (!v)
            v = makeSupplementary(s, false);
        if (!v) {
            footers_.erase(s);
            continue;
        }
        v->setFrame({0, sections_[s].footerY, w, sections_[s].footerH});
        v->setHidden(false);
    }
    if (tableHeaderView_)
        tableHeaderView_->setWidth(w);
    if (tableFooterView_)
        tableFooterView_->setWidth(w);
    // The index strip is placed again on every pass, since its frame follows the offset.
    placeIndex();
    laying_ = false;
}

// The strip is created once, with the stored colours, and hidden when the data source gives no
// titles. The scroll indicator is placed again either way, because its clearance depends on the
// strip.
void TableView::updateIndex()
{
    auto ds = dataSource_.lock();
    const QStringList titles = ds ? ds->sectionIndexTitlesForTableView(this) : QStringList();
    if (titles.isEmpty()) {
        if (indexView_)
            indexView_->setHidden(true);
        placeIndicator();
        return;
    }
    if (!indexView_) {
        indexView_ = new SectionIndexView(this);
        addSubview(indexView_);
        indexView_->setColor(indexColor_);
        indexView_->setBackgroundColor(indexBackground_);
    }
    indexView_->setTitles(titles);
    indexView_->setHidden(false);
    placeIndex();
    placeIndicator();
}

// While the strip shows, the scroll indicator keeps 15 + 2 = 17 points from the side.
double TableView::indicatorSideClearance() const { return indexView_ && !indexView_->isHidden() ? kIndexWidth + 2 : 0; }

// The frame is in content coordinates at offset + top inset, so the strip stays fixed on screen
// and spans the height between the insets.
void TableView::placeIndex()
{
    if (!indexView_ || indexView_->isHidden())
        return;
    const EdgeInsets in = adjustedContentInset();
    indexView_->setFrame(
        {width() - kIndexWidth, contentOffset().y + in.top, kIndexWidth, height() - in.top - in.bottom});
    indexView_->raise();
}

void TableView::contentOffsetDidChange() { placeIndex(); }

// Order matters: the pressed item is marked renamed before any view is recycled, then geometry is
// rebuilt, a selection past the new rows is dropped, and the offset is clamped (not while
// dragging). Only then are cells laid out, and the held cell is released by endChange. The
// load-more footer hears the new row count last.
void TableView::reloadData()
{
    pressedItemRenamed();
    beginChange();
    recycleAllViews();
    rebuildGeometry();
    if (selected_ && !validIndexPath(*selected_))
        selected_.reset();
    // Keep the offset within the new content.
    const Point clamped{std::clamp(contentOffset().x, minimumContentOffset().x, maximumContentOffset().x),
                        std::clamp(contentOffset().y, minimumContentOffset().y, maximumContentOffset().y)};
    if (!isDragging() && clamped != contentOffset())
        applyOffset(clamped);
    updateIndex();
    layoutVisible();
    endChange();
    if (auto* f = loadMoreFooter())
        f->listDidReload(totalRows_);
    update();
}

// Only the listed sections' visible cells and views are recycled; other rows keep their cells.
// Geometry is still rebuilt for every section, and the animation is ignored.
void TableView::reloadSections(const QList<int>& sections, TableViewRowAnimation)
{
    if (sections.contains(pressedItem().indexPath.section))
        pressedItemRenamed();
    beginChange();
    for (auto it = visible_.begin(); it != visible_.end();) {
        if (sections.contains(it->first.section)) {
            recycleCell(it->second);
            it = visible_.erase(it);
        } else {
            ++it;
        }
    }
    for (int s : sections) {
        if (headers_.count(s)) {
            recycleSupplementary(headers_[s]);
            headers_.erase(s);
        }
        if (footers_.count(s)) {
            recycleSupplementary(footers_[s]);
            footers_.erase(s);
        }
    }
    rebuildGeometry();
    layoutVisible();
    endChange();
    if (auto* f = loadMoreFooter())
        f->listDidReload(totalRows_);
}

// Only the listed rows' visible cells are recycled, so the data source hands out new cells for
// them in layoutVisible.
void TableView::reloadRowsAtIndexPaths(const QList<IndexPath>& rows, TableViewRowAnimation)
{
    if (pressedItem().kind == PressedItem::Kind::Item && rows.contains(pressedItem().indexPath))
        pressedItemRenamed();
    beginChange();
    for (const IndexPath& ip : rows) {
        auto it = visible_.find(ip);
        if (it != visible_.end()) {
            recycleCell(it->second);
            visible_.erase(it);
        }
    }
    rebuildGeometry();
    layoutVisible();
    endChange();
}

void TableView::insertRowsAtIndexPaths(const QList<IndexPath>& rows, TableViewRowAnimation animation)
{
    std::vector<int> before;
    for (int s = 0; s < numberOfSections(); ++s)
        before.push_back(numberOfRowsInSection(s));
    // Every inserted row at or before the selection pushes it down, and the bar rises with each
    // one. Example: selected [0, 5] with inserts [0, 2] and [0, 6]: [0, 2] gives shift 1, then 6 ≤
    // 6 gives shift 2, so the selection becomes [0, 7].
    if (selected_) {
        int shift = 0;
        for (const IndexPath& ip : rows)
            if (ip.section == selected_->section && ip.row <= selected_->row + shift)
                ++shift;
        selected_->row += shift;
    }
    movePressedItem([&rows](IndexPath ip) -> std::optional<IndexPath> {
        QList<IndexPath> sorted = rows;
        std::sort(sorted.begin(), sorted.end());
        for (const IndexPath& in : sorted)
            if (in.section == ip.section && in.row <= ip.row)
                ++ip.row;
        return ip;
    });
    beginChange();
    recycleAllViews();
    rebuildGeometry();
    // Counts are only checked against before + inserted, with a warning; nothing is undone.
    for (int s = 0; s < numberOfSections() && s < int(before.size()); ++s) {
        const int added =
            int(std::count_if(rows.begin(), rows.end(), [s](const IndexPath& ip) { return ip.section == s; }));
        if (numberOfRowsInSection(s) != before[s] + added)
            qWarning() << "TableView: section" << s << "has" << numberOfRowsInSection(s) << "rows after inserting"
                       << added << "into" << before[s];
    }
    Q_UNUSED(animation);
    if (selected_ && !validIndexPath(*selected_))
        selected_.reset();
    layoutVisible();
    endChange();
    if (auto* f = loadMoreFooter())
        f->listDidReload(totalRows_);
}

void TableView::deleteRowsAtIndexPaths(const QList<IndexPath>& rows, TableViewRowAnimation animation)
{
    std::vector<int> before;
    for (int s = 0; s < numberOfSections(); ++s)
        before.push_back(numberOfRowsInSection(s));
    // A deleted selection is cleared; otherwise it moves up once for each deleted row above it in
    // its section. Example: selected [1, 6] with deletions [1, 2], [1, 4] and [0, 1] becomes [1,
    // 4].
    if (selected_) {
        if (rows.contains(*selected_)) {
            selected_.reset();
        } else {
            int shift = 0;
            for (const IndexPath& ip : rows)
                if (ip.section == selected_->section && ip.row < selected_->row)
                    ++shift;
            selected_->row -= shift;
        }
    }
    movePressedItem([&rows](IndexPath ip) -> std::optional<IndexPath> {
        if (rows.contains(ip))
            return std::nullopt;
        const int above = int(std::count_if(
            rows.begin(), rows.end(), [ip](const IndexPath& d) { return d.section == ip.section && d.row < ip.row; }));
        return IndexPath{ip.section, ip.row - above};
    });
    beginChange();
    recycleAllViews();
    rebuildGeometry();
    for (int s = 0; s < numberOfSections() && s < int(before.size()); ++s) {
        const int removed =
            int(std::count_if(rows.begin(), rows.end(), [s](const IndexPath& ip) { return ip.section == s; }));
        if (numberOfRowsInSection(s) != before[s] - removed)
            qWarning() << "TableView: section" << s << "has" << numberOfRowsInSection(s) << "rows after deleting"
                       << removed << "of" << before[s];
    }
    Q_UNUSED(animation);
    if (selected_ && !validIndexPath(*selected_))
        selected_.reset();
    // Only the vertical offset is clamped, since deleting rows can shrink the content below the
    // current offset.
    const Point clamped{contentOffset().x,
                        std::clamp(contentOffset().y, minimumContentOffset().y, maximumContentOffset().y)};
    if (!isDragging() && clamped != contentOffset())
        applyOffset(clamped);
    layoutVisible();
    endChange();
    if (auto* f = loadMoreFooter())
        f->listDidReload(totalRows_);
}

bool TableView::validIndexPath(const IndexPath& ip) const
{
    return ip.section >= 0 && ip.section < numberOfSections() && ip.row >= 0 &&
           ip.row < numberOfRowsInSection(ip.section);
}

// Spans from the section header's top to the footer's bottom; a section out of range gives an
// empty rect.
Rect TableView::rectForSection(int section) const
{
    if (section < 0 || section >= numberOfSections())
        return {};
    const Section& s = sections_[section];
    return {0, s.headerY, width(), s.footerY + s.footerH - s.headerY};
}

Rect TableView::rectForHeaderInSection(int section) const
{
    if (section < 0 || section >= numberOfSections())
        return {};
    return {0, sections_[section].headerY, width(), sections_[section].headerH};
}

Rect TableView::rectForFooterInSection(int section) const
{
    if (section < 0 || section >= numberOfSections())
        return {};
    return {0, sections_[section].footerY, width(), sections_[section].footerH};
}

Rect TableView::rectForRowAtIndexPath(const IndexPath& ip) const
{
    if (!validIndexPath(ip))
        return {};
    const Section& s = sections_[ip.section];
    return {0, s.rowY[ip.row], width(), s.rowY[ip.row + 1] - s.rowY[ip.row]};
}

// Only rows are hit. Points in headers or footers, or outside the width, give nullopt. Example:
// rowY {22, 66, 110} and y 70: upper_bound finds index 2, giving row 1.
std::optional<IndexPath> TableView::indexPathForRowAtPoint(Point p) const
{
    if (p.x < 0 || p.x >= width())
        return std::nullopt;
    for (int s = 0; s < numberOfSections(); ++s) {
        const Section& sec = sections_[s];
        const int rows = int(sec.rowY.size()) - 1;
        if (rows == 0 || p.y < sec.rowY[0] || p.y >= sec.rowY[rows])
            continue;
        auto it = std::upper_bound(sec.rowY.begin(), sec.rowY.end(), p.y);
        return IndexPath{s, int(it - sec.rowY.begin()) - 1};
    }
    return std::nullopt;
}

// Linear search over the visible cells only, so a cell off screen gives nullopt.
std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell* cell) const
{
    for (const auto& [ip, c] : visible_)
        if (c == cell)
            return ip;
    return std::nullopt;
}

TableViewCell* TableView::cellForRowAtIndexPath(const IndexPath& ip) const
{
    auto it = visible_.find(ip);
    return it == visible_.end() ? nullptr : it->second;
}

QList<TableViewCell*> TableView::visibleCells() const
{
    QList<TableViewCell*> out;
    for (const auto& [ip, c] : visible_)
        out.append(c);
    return out;
}

QList<IndexPath> TableView::indexPathsForVisibleRows() const
{
    QList<IndexPath> out;
    for (const auto& [ip, c] : visible_)
        out.append(ip);
    return out;
}

View* TableView::headerViewForSection(int section) const
{
    auto it = headers_.find(section);
    return it == headers_.end() ? nullptr : it->second;
}

View* TableView::footerViewForSection(int section) const
{
    auto it = footers_.find(section);
    return it == footers_.end() ? nullptr : it->second;
}

// Counts the visible and pooled cells.
int TableView::liveCellCount() const { return int(visible_.size()) + cellPool_.count(); }

// A row out of range in a valid section scrolls to that section's header. Before the offset is
// worked out, only the rows about one screen around the target are measured.
void TableView::scrollToRowAtIndexPath(const IndexPath& ip, TableViewScrollPosition position, bool animated)
{
    const bool isRow = validIndexPath(ip);
    if (!isRow && !(ip.section >= 0 && ip.section < numberOfSections()))
        return;
    const auto target = [this, ip, isRow] {
        return isRow ? rectForRowAtIndexPath(ip) : rectForHeaderInSection(ip.section);
    };
    // Only the rows a screen around the target are measured before it is worked out.
    measureAround(target);
    if (position == TableViewScrollPosition::None) {
        // The nearer edge, or no move while it shows whole.
        const Rect r = target();
        const EdgeInsets in = adjustedContentInset();
        const double y = contentOffset().y;
        if (r.y < y + in.top)
            position = TableViewScrollPosition::Top;
        else if (r.maxY() > y + height() - in.bottom)
            position = TableViewScrollPosition::Bottom;
        else
            return setContentOffset(contentOffset(), animated);
    }
    // Example: a row at 500, 44 high, height 600, insets 64 top and 0 bottom, so visibleH = 536.
    // Top gives 436; Middle gives 522 − 64 − 268 = 190; Bottom gives 544 − 64 − 536 = −56, then
    // clamped to the scroll range.
    const auto offsetFor = [this, target, position] {
        const Rect r = target();
        const EdgeInsets in = adjustedContentInset();
        const double visibleH = height() - in.top - in.bottom;
        double y = r.y - in.top;
        if (position == TableViewScrollPosition::Middle)
            y = r.midY() - in.top - visibleH / 2;
        else if (position == TableViewScrollPosition::Bottom)
            y = r.maxY() - in.top - visibleH;
        return std::clamp(y, minimumContentOffset().y, maximumContentOffset().y);
    };
    if (!animated)
        return setContentOffset({contentOffset().x, offsetFor()}, false);
    // The rows passed on the way are measured and move the row: the target follows it.
    animateFollowing([this, offsetFor] { return Point{contentOffset().x, offsetFor()}; });
}

// Single selection: the old cell is deselected only if it is on screen. selected_ is kept even for
// a row off screen, so layoutVisible marks its cell when it appears. The delegate is not told.
void TableView::selectRowAtIndexPath(const IndexPath& ip, bool animated, TableViewScrollPosition position)
{
    if (!validIndexPath(ip))
        return;
    if (selected_ && *selected_ != ip)
        if (auto* old = cellForRowAtIndexPath(*selected_))
            old->setSelected(false, animated);
    selected_ = ip;
    if (auto* c = cellForRowAtIndexPath(ip))
        c->setSelected(true, animated);
    if (position != TableViewScrollPosition::None)
        scrollToRowAtIndexPath(ip, position, animated);
}

void TableView::deselectRowAtIndexPath(const IndexPath& ip, bool animated)
{
    if (auto* c = cellForRowAtIndexPath(ip))
        c->setSelected(false, animated);
    if (selected_ && *selected_ == ip)
        selected_.reset();
}

// The delegate hears the deselection of the old row before the new one is selected. Tapping the
// selected row again skips the deselect but still calls didSelectRowAtIndexPath.
void TableView::tapRowAtIndexPath(const IndexPath& ip)
{
    if (!allowsSelection_ || !validIndexPath(ip))
        return;
    auto dl = delegate_.lock();
    if (selected_ && *selected_ != ip) {
        const IndexPath old = *selected_;
        deselectRowAtIndexPath(old, false);
        if (dl)
            dl->didDeselectRowAtIndexPath(this, old);
    }
    selectRowAtIndexPath(ip, false, TableViewScrollPosition::None);
    if (dl)
        dl->didSelectRowAtIndexPath(this, ip);
}

// Headers and footers are tested before rows because pinned headers lie over them; a header hit
// reports (section, 0). A row hit carries the data source key, so the press can be found again
// after a reload.
ScrollView::PressedItem TableView::itemAtPoint(Point p) const
{
    PressedItem out;
    // Headers lie over the rows they pin above.
    for (const auto* views : {&headers_, &footers_})
        for (const auto& [section, v] : *views)
            if (v && !v->isHidden() && v->frame().contains(p)) {
                out.kind = views == &headers_ ? PressedItem::Kind::Header : PressedItem::Kind::Footer;
                out.indexPath = IndexPath(section, 0);
                return out;
            }
    if (auto ip = indexPathForRowAtPoint(p)) {
        out.kind = PressedItem::Kind::Item;
        out.indexPath = *ip;
        if (auto ds = dataSource_.lock())
            out.key = ds->keyForRowAtIndexPath(const_cast<TableView*>(this), *ip);
        return out;
    }
    return ScrollView::itemAtPoint(p);
}

void TableView::tapped(Point p)
{
    if (auto ip = indexPathForRowAtPoint(p))
        tapRowAtIndexPath(*ip);
}

// The data source maps the tapped title to a section; out-of-range answers are ignored. Rows near
// that header are measured first, so the jump lands on the header's final position under the top
// inset, without animation.
void TableView::selectSectionIndex(int index)
{
    auto ds = dataSource_.lock();
    if (!ds || !indexView_)
        return;
    const QStringList titles = indexView_->titles();
    if (index < 0 || index >= titles.size())
        return;
    const int section = ds->sectionForSectionIndexTitle(this, titles[index], index);
    if (section < 0 || section >= numberOfSections())
        return;
    measureAround([this, section] { return rectForHeaderInSection(section); });
    const EdgeInsets in = adjustedContentInset();
    const double y =
        std::clamp(sections_[section].headerY - in.top, minimumContentOffset().y, maximumContentOffset().y);
    setContentOffset({contentOffset().x, y}, false);
}

// Separator lines continue every rowHeight_ below the last section, in view coordinates. Example:
// sectionsBottom_ 300, rowHeight_ 44, offset 0, height 480: lines just above 344, 388, 432 and
// 476.
void TableView::draw(QPainter& p, const Rect& rect)
{
    ScrollView::draw(p, rect);
    // A plain table rules the empty space below its rows until a footer view ends it.
    if (style_ != TableViewStyle::Plain || separatorStyle_ != TableViewCellSeparatorStyle::SingleLine ||
        tableFooterView_ || rowHeight_ <= 0)
        return;
    const double oy = contentOffset().y;
    const QColor c = separatorColor_.toQColor();
    for (double y = sectionsBottom_ + rowHeight_; y - oy < height(); y += rowHeight_) {
        if (y - oy < 0)
            continue;
        p.fillRect(QRectF(15, y - oy - kSeparator, width() - 15, kSeparator), c);
    }
}

}  // namespace ui
