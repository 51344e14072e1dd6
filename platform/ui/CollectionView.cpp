/*
 * CollectionView scrolls cells for items supplied by a data source and placed by a layout it owns;
 * CollectionViewFlowLayout, the default, packs items into lines. reloadData, reloadItems and batch
 * updates recount items through the data source, have the layout prepare frames, set the content
 * size and call layoutVisible. layoutVisible diffs the index paths wanted in the visible rect
 * against visible_, recycling cells that leave and asking the data source for cells that enter.
 * Recycled cells wait in pool_ by reuse identifier until dequeued. beginChange/endChange bracket
 * changes so one cell for which showsPressedItem holds can stay set aside until the outermost
 * change ends. Touches reach the layout first and the scroll view only when the layout does not
 * claim them.
 */
#include "platform/ui/CollectionView.h"

#include "platform/ui/Animation.h"
#include "platform/ui/RefreshControls.h"
#include "platform/ui/Window.h"

#include <QDebug>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace ui {

namespace {
// Duration of batch-update animations and of animated moves in layoutVisible.
constexpr double kBatchSeconds = 0.25;
}

// ---- CollectionViewCell

CollectionViewCell::CollectionViewCell(const QString& reuseIdentifier, QWidget* parent)
    : View(parent), reuseIdentifier_(reuseIdentifier)
{
    contentView_ = new View(this);
}

void CollectionViewCell::layoutSubviews()
{
    View::layoutSubviews();
    // The content view fills the cell at every layout.
    contentView_->setFrame({0, 0, width(), height()});
}

// ---- CollectionViewFlowLayout

void CollectionViewFlowLayout::prepareLayout()
{
    // Frames and content size are rebuilt from scratch; without a collection view both stay empty.
    frames_.clear();
    contentSize_ = {};
    CollectionView* cv = collectionView();
    if (!cv)
        return;
    auto dl = cv->delegate().lock();
    auto* flowDelegate = dynamic_cast<CollectionViewDelegateFlowLayout*>(dl.get());
    const bool vertical = direction_ == ScrollDirection::Vertical;
    const EdgeInsets ci = cv->contentInset();
    // Along a line ("across") and from line to line ("down"), whatever the direction.
    const double extent = vertical ? cv->width() - ci.left - ci.right : cv->height() - ci.top - ci.bottom;
    double down = 0;
    const int sections = cv->numberOfSections();
    frames_.resize(sections);
    for (int s = 0; s < sections; ++s) {
        EdgeInsets in = sectionInset_;
        if (flowDelegate)
            if (auto e = flowDelegate->insetForSectionAtIndex(cv, this, s))
                in = *e;
        const double startA = vertical ? in.left : in.top, endA = vertical ? in.right : in.bottom;
        const double startD = vertical ? in.top : in.left, endD = vertical ? in.bottom : in.right;
        const double avail = extent - startA - endA;
        const int n = cv->numberOfItemsInSection(s);
        std::vector<Size> sizes(n, itemSize_);
        if (flowDelegate) {
            for (int i = 0; i < n; ++i) {
                const Size sz = flowDelegate->sizeForItemAtIndexPath(cv, this, {s, i});
                // A negative size from the delegate keeps the itemSize_ default for that item.
                if (sz.width >= 0 && sz.height >= 0)
                    sizes[i] = sz;
            }
        }
        auto across = [&](const Size& sz) { return vertical ? sz.width : sz.height; };
        auto along = [&](const Size& sz) { return vertical ? sz.height : sz.width; };
        down += startD;
        std::vector<Rect>& out = frames_[s];
        out.resize(n);
        double lastSpacing = -1;
        int i = 0;
        bool firstLine = true;
        while (i < n) {
            // Fill a line greedily.
            int j = i;
            double used = 0;
            while (j < n) {
                // The first item of a line is always taken, even if wider than `avail`, so an
                // oversized item gets a line of its own rather than stalling the loop; 1e-9
                // absorbs rounding.
                const double add = across(sizes[j]) + (j > i ? interitemSpacing_ : 0);
                if (j > i && used + add > avail + 1e-9)
                    break;
                used += add;
                ++j;
            }
            const int count = j - i;
            double sum = 0, lineH = 0;
            for (int k = i; k < j; ++k) {
                sum += across(sizes[k]);
                lineH = std::max(lineH, along(sizes[k]));
            }
            // A line followed by more items spreads its gaps so that it ends flush: avail 320 with
            // three 100-point items gives (320-300)/2 = 10. The last line reuses the latest full
            // line's spacing so its items stay in those columns; with no earlier full line it uses
            // interitemSpacing_.
            double spacing = interitemSpacing_;
            const bool full = j < n;
            if (count > 1 && full)
                spacing = (avail - sum) / (count - 1);
            else if (count > 1 && lastSpacing >= 0)
                spacing = lastSpacing;  // keep the columns of full lines
            if (full && count > 1)
                lastSpacing = spacing;
            if (!firstLine)
                down += lineSpacing_;
            firstLine = false;
            double a = startA;
            for (int k = i; k < j; ++k) {
                // Items shorter than their line are centred in it: a line of 50 and an item of 30
                // place the item 10 down.
                const double d = down + (lineH - along(sizes[k])) / 2;
                out[k] = vertical ? Rect(a, d, sizes[k].width, sizes[k].height)
                                  : Rect(d, a, sizes[k].width, sizes[k].height);
                a += across(sizes[k]) + spacing;
            }
            down += lineH;
            i = j;
        }
        down += endD;
    }
    contentSize_ = vertical ? Size(extent, down) : Size(down, extent);
}

std::vector<LayoutAttributes> CollectionViewFlowLayout::layoutAttributesForElementsInRect(const Rect& rect) const
{
    std::vector<LayoutAttributes> out;
    for (int s = 0; s < int(frames_.size()); ++s)
        for (int i = 0; i < int(frames_[s].size()); ++i)
            if (frames_[s][i].intersects(rect))
                out.push_back({{s, i}, frames_[s][i]});
    return out;
}

std::optional<Rect> CollectionViewFlowLayout::frameForItemAtIndexPath(const IndexPath& ip) const
{
    if (ip.section < 0 || ip.section >= int(frames_.size()))
        return std::nullopt;
    if (ip.row < 0 || ip.row >= int(frames_[ip.section].size()))
        return std::nullopt;
    return frames_[ip.section][ip.row];
}

// ---- CollectionView

CollectionView::CollectionView(const Rect& frame, CollectionViewLayout* layout, QWidget* parent) : ScrollView(parent)
{
    setBackgroundColor(Color::blackColor());
    // A null layout falls back to a new flow layout, since setCollectionViewLayout ignores null.
    setCollectionViewLayout(layout ? layout : new CollectionViewFlowLayout);
    setFrame(frame);
}

CollectionView::~CollectionView()
{
    // Clears the layout's back pointer to this view.
    if (layout_)
        layout_->collectionView_ = nullptr;
}

void CollectionView::setCollectionViewLayout(CollectionViewLayout* layout)
{
    // A null or identical layout is ignored. The old layout is detached before reset releases it,
    // and data is reloaded only if it was already loaded; otherwise the first layoutSubviews loads
    // it.
    if (!layout || layout == layout_.get())
        return;
    if (layout_)
        layout_->collectionView_ = nullptr;
    layout_.reset(layout);
    layout_->collectionView_ = this;
    if (loaded_)
        reloadData();
}

void CollectionView::setDelegate(WeakDelegate<CollectionViewDelegate> d)
{
    delegate_ = d;
    // The same object also serves as the scroll view delegate.
    ScrollView::setDelegate(WeakDelegate<ScrollViewDelegate>(d));
}

void CollectionView::registerClass(const QString& identifier, CellFactory factory)
{
    factories_[identifier] = std::move(factory);
}

CollectionViewCell* CollectionView::dequeueReusableCellWithReuseIdentifier(const QString& identifier,
                                                                           const IndexPath& ip)
{
    // Lookup order: a cell offered by takeAsideFor (matched with the data source's key for `ip`),
    // then the pool, then the registered factory.
    if (CollectionViewCell* c = takeAsideFor(aside_, identifier, [&] {
            auto ds = dataSource_.lock();
            return ds ? ds->keyForItemAtIndexPath(this, ip) : QString();
        }))
        return c;
    if (CollectionViewCell* c = pool_.take(identifier)) {
        // Pooled cells drop their selection and highlight before prepareForReuse, so they start
        // like fresh cells.
        c->setSelected(false);
        c->setHighlighted(false);
        c->prepareForReuse();
        return c;
    }
    CollectionViewCell* c = nullptr;
    auto f = factories_.find(identifier);
    if (f != factories_.end())
        c = (*f)(identifier);
    // An unregistered identifier still yields a cell carrying that identifier, so it can be pooled
    // later.
    if (!c) {
        qWarning() << "CollectionView: no cell class registered for" << identifier;
        c = new CollectionViewCell(identifier);
    }
    // New cells start hidden; layoutVisible shows them once they are framed.
    c->setHidden(true);
    addSubview(c);
    return c;
}

void CollectionView::recount()
{
    auto ds = dataSource_.lock();
    counts_.clear();
    // Negative counts clamp to zero, and no data source means no sections.
    const int n = ds ? std::max(0, ds->numberOfSectionsInCollectionView(this)) : 0;
    for (int s = 0; s < n; ++s)
        counts_.push_back(std::max(0, ds->numberOfItemsInSection(this, s)));
}

int CollectionView::numberOfItemsInSection(int section) const
{
    return section >= 0 && section < int(counts_.size()) ? counts_[section] : 0;
}

bool CollectionView::validIndexPath(const IndexPath& ip) const
{
    return ip.section >= 0 && ip.section < numberOfSections() && ip.row >= 0 && ip.row < counts_[ip.section];
}

void CollectionView::recycle(CollectionViewCell* c)
{
    // During a change, at most one cell with a reuse identifier whose press is shown stays aside
    // untouched; endChange recycles it.
    if (changing_ > 0 && !aside_ && !c->reuseIdentifier().isEmpty() && showsPressedItem(c)) {
        aside_ = c;  // shown as it is until the change ends
        return;
    }
    // The cell goes to another item (or none): a press held in it was for this one.
    cancelHeldTouchesWithin(c);
    c->setHidden(true);
    c->setAlpha(1);
    // Cells without a reuse identifier are deleted rather than pooled.
    if (c->reuseIdentifier().isEmpty()) {
        c->deleteLater();
        return;
    }
    pool_.put(c->reuseIdentifier(), c);
}

void CollectionView::endChange()
{
    // Nested changes finish only when the outermost one ends.
    if (--changing_ > 0)
        return;
    if (CollectionViewCell* c = aside_) {
        aside_ = nullptr;
        recycle(c);
    }
    checkHeldPress();
}

void CollectionView::reloadData()
{
    // Every visible cell is recycled inside the change, so a pressed one can be set aside. recount
    // must precede prepareLayout because the flow layout reads the counts. Selection is pruned of
    // paths that no longer exist, and preparedSize_ lets boundsDidChange skip re-preparing at the
    // same size.
    pressedItemRenamed();
    beginChange();
    for (auto& [ip, c] : visible_)
        recycle(c);
    visible_.clear();
    recount();
    preparedSize_ = size();
    layout_->prepareLayout();
    loaded_ = true;
    selected_.erase(
        std::remove_if(selected_.begin(), selected_.end(), [this](const IndexPath& ip) { return !validIndexPath(ip); }),
        selected_.end());
    setContentSize(layout_->collectionViewContentSize());
    layoutVisible();
    endChange();
    // A row reloads its grid before the table puts the row in place: once it is there, the
    // items near the window are laid out again.
    if (follower_.hostScrollView())
        setNeedsLayout();
    int total = 0;
    for (int n : counts_)
        total += n;
    if (auto* f = loadMoreFooter())
        f->listDidReload(total);
}

void CollectionView::reloadItemsAtIndexPaths(const QList<IndexPath>& items)
{
    // Only listed cells that are on screen are recycled; because they are then missing from
    // visible_, layoutVisible requests fresh cells for them. Selection is not pruned here.
    if (pressedItem().kind == PressedItem::Kind::Item && items.contains(pressedItem().indexPath))
        pressedItemRenamed();
    beginChange();
    for (const IndexPath& ip : items) {
        auto it = visible_.find(ip);
        if (it != visible_.end()) {
            recycle(it->second);
            visible_.erase(it);
        }
    }
    recount();
    layout_->prepareLayout();
    setContentSize(layout_->collectionViewContentSize());
    layoutVisible();
    endChange();
}

void CollectionView::invalidateLayout()
{
    // Does nothing before the first load.
    if (!loaded_)
        return;
    layout_->prepareLayout();
    setContentSize(layout_->collectionViewContentSize());
    layoutVisible();
    checkHeldPress();
}

void CollectionView::layoutSubviews()
{
    ScrollView::layoutSubviews();
    // The first layout pass loads the data.
    if (!loaded_)
        reloadData();
    else if (follower_.hostScrollView())
        layoutVisible();  // the row holding it may have moved since
}

void CollectionView::boundsDidChange()
{
    if (!loaded_)
        return;
    // Scrolling changes only the bounds origin and reuses the frames; only a size change
    // re-prepares the flow.
    if (size() != preparedSize_) {
        // The flow depends on the width (or height); lay it out again.
        preparedSize_ = size();
        layout_->prepareLayout();
        setContentSize(layout_->collectionViewContentSize());
    }
    layoutVisible();
}

void CollectionView::setCellCenterOverride(const std::optional<IndexPath>& ip, Point center)
{
    // The item keeps its layout size but is centred on `center` and raised above the others;
    // nullopt clears the override.
    overrideItem_ = ip;
    overrideCenter_ = center;
    layoutVisible();
}

void CollectionView::layoutVisible(bool animated)
{
    // Calls made while laying out (from cell creation or delegate callbacks) return at once.
    if (laying_ || !loaded_)
        return;
    laying_ = true;
    follower_.follow(this);
    // Inside another list, measured against the window too, not only this view's own bounds
    // (the band lies within them): a grid in a row may be as tall as all its items.
    const Rect visibleRect =
        follower_.hostScrollView() ? nearSightBand(this, Window::mainScreenBounds().height) : bounds();
    std::map<IndexPath, Rect> want;
    for (const auto& a : layout_->layoutAttributesForElementsInRect(visibleRect))
        if (validIndexPath(a.indexPath))
            want[a.indexPath] = a.frame;
    if (overrideItem_ && validIndexPath(*overrideItem_)) {
        if (auto f = layout_->frameForItemAtIndexPath(*overrideItem_))
            want[*overrideItem_] =
                Rect(overrideCenter_.x - f->width / 2, overrideCenter_.y - f->height / 2, f->width, f->height);
    }
    // Leaving cells are recycled before entering cells are requested, so the data source can
    // dequeue them straight away.
    for (auto it = visible_.begin(); it != visible_.end();) {
        if (!want.count(it->first)) {
            recycle(it->second);
            it = visible_.erase(it);
        } else {
            ++it;
        }
    }
    auto ds = dataSource_.lock();
    auto dl = delegate_.lock();
    std::vector<std::pair<CollectionViewCell*, Rect>> moves;
    for (const auto& [ip, frame] : want) {
        auto found = visible_.find(ip);
        if (found != visible_.end()) {
            // Existing cells are collected to move together, animated if asked; new cells take
            // their frame at once.
            moves.push_back({found->second, frame});
            continue;
        }
        CollectionViewCell* c = ds ? ds->cellForItemAtIndexPath(this, ip) : nullptr;
        if (!c) {
            qWarning() << "CollectionView: the data source gave no cell for item" << ip.row << "of section"
                       << ip.section;
            // A missing cell is replaced by a plain cell and a warning instead of leaving a gap.
            c = new CollectionViewCell;
        }
        if (c->superview() != this)
            addSubview(c);
        visible_[ip] = c;
        c->setFrame(frame);
        c->setSelected(selected_.contains(ip));
        c->setHidden(false);
        c->layoutIfNeeded();
        if (dl)
            dl->willDisplayCell(this, c, ip);
    }
    if (animated && !moves.empty()) {
        animateWithDuration(kBatchSeconds, [&] {
            for (auto& [c, f] : moves)
                c->setFrame(f);
        });
    } else {
        for (auto& [c, f] : moves)
            c->setFrame(f);
    }
    if (overrideItem_)
        if (auto* c = cellForItemAtIndexPath(*overrideItem_))
            c->raise();
    laying_ = false;
}

void CollectionView::deleteItemsAtIndexPaths(const QList<IndexPath>& items)
{
    // Inside a batch, paths are queued; outside one, the call wraps itself in performBatchUpdates
    // and re-enters at depth 1 to queue them.
    if (batchDepth_ > 0) {
        pendingDeletes_.append(items);
        return;
    }
    performBatchUpdates([&] { deleteItemsAtIndexPaths(items); });
}

void CollectionView::insertItemsAtIndexPaths(const QList<IndexPath>& items)
{
    if (batchDepth_ > 0) {
        pendingInserts_.append(items);
        return;
    }
    performBatchUpdates([&] { insertItemsAtIndexPaths(items); });
}

void CollectionView::performBatchUpdates(const std::function<void()>& updates, std::function<void(bool)> completion)
{
    ++batchDepth_;
    if (updates)
        updates();
    // Only the outermost batch applies the queued changes.
    if (--batchDepth_ > 0)
        return;

    QList<IndexPath> deletes = std::exchange(pendingDeletes_, {});
    QList<IndexPath> inserts = std::exchange(pendingInserts_, {});
    std::sort(inserts.begin(), inserts.end());
    // Deletes count against old rows and inserts against new rows, and sorting makes earlier
    // inserts shift the row before later ones are compared. Example: deletes {(0,1)}, inserts
    // {(0,0)}: row 3 drops to 2 and then rises back to 3.
    auto remap = [&](IndexPath ip) -> std::optional<IndexPath> {
        if (deletes.contains(ip))
            return std::nullopt;
        int r = ip.row;
        for (const IndexPath& d : deletes)
            if (d.section == ip.section && d.row < ip.row)
                --r;
        for (const IndexPath& in : inserts)
            if (in.section == ip.section && in.row <= r)
                ++r;
        return IndexPath{ip.section, r};
    };
    movePressedItem(remap);
    std::map<IndexPath, CollectionViewCell*> kept;
    // QPointer lets cells deleted during the animation be skipped.
    QList<QPointer<CollectionViewCell>> removed;
    for (auto& [ip, c] : visible_) {
        if (auto n = remap(ip))
            kept[*n] = c;
        else
            removed.append(c);
    }
    visible_ = std::move(kept);
    QList<IndexPath> sel;
    for (const IndexPath& ip : selected_)
        if (auto n = remap(ip))
            sel.append(*n);
    selected_ = sel;

    recount();
    layout_->prepareLayout();
    setContentSize(layout_->collectionViewContentSize());
    // Items that go fade out while the others move into place.
    QPointer<CollectionView> self(this);
    // Removed cells fade to alpha 0 while layoutVisible sets the new frames inside the animation
    // block; when it completes, the removed cells are recycled only if the view still exists, and
    // recycle restores their alpha to 1.
    animateWithDuration(
        kBatchSeconds,
        [&] {
            for (auto& c : removed)
                if (c)
                    c->setAlpha(0);
            layoutVisible(false);
        },
        [self, removed, completion](bool finished) {
            if (self)
                for (auto& c : removed)
                    if (c)
                        self->recycle(c);
            if (completion)
                completion(finished);
        });
    checkHeldPress();
    int total = 0;
    for (int n : counts_)
        total += n;
    if (auto* f = loadMoreFooter())
        f->listDidReload(total);
}

std::optional<IndexPath> CollectionView::indexPathForItemAtPoint(Point p) const
{
    // Queries a 1×1 rect and returns the first valid item whose frame contains the point.
    for (const auto& a : layout_->layoutAttributesForElementsInRect(Rect(p.x, p.y, 1, 1)))
        if (a.frame.contains(p) && validIndexPath(a.indexPath))
            return a.indexPath;
    return std::nullopt;
}

std::optional<IndexPath> CollectionView::indexPathForCell(const CollectionViewCell* cell) const
{
    // Only on-screen cells are found.
    for (const auto& [ip, c] : visible_)
        if (c == cell)
            return ip;
    return std::nullopt;
}

CollectionViewCell* CollectionView::cellForItemAtIndexPath(const IndexPath& ip) const
{
    auto it = visible_.find(ip);
    return it == visible_.end() ? nullptr : it->second;
}

QList<CollectionViewCell*> CollectionView::visibleCells() const
{
    QList<CollectionViewCell*> out;
    for (const auto& [ip, c] : visible_)
        out.append(c);
    return out;
}

QList<IndexPath> CollectionView::indexPathsForVisibleItems() const
{
    QList<IndexPath> out;
    for (const auto& [ip, c] : visible_)
        out.append(ip);
    return out;
}

std::optional<Rect> CollectionView::frameForItemAtIndexPath(const IndexPath& ip) const
{
    return layout_->frameForItemAtIndexPath(ip);
}

// Counts visible and pooled cells, not the one set aside.
int CollectionView::liveCellCount() const { return int(visible_.size()) + pool_.count(); }

QList<IndexPath> CollectionView::indexPathsForSelectedItems() const { return selected_; }

void CollectionView::selectItemAtIndexPath(const IndexPath& ip, bool)
{
    if (!validIndexPath(ip))
        return;
    // Selection is single: every other selected cell is cleared. The animated flag is ignored.
    for (const IndexPath& old : selected_)
        if (auto* c = cellForItemAtIndexPath(old))
            c->setSelected(false);
    selected_ = {ip};
    if (auto* c = cellForItemAtIndexPath(ip))
        c->setSelected(true);
}

void CollectionView::deselectItemAtIndexPath(const IndexPath& ip, bool)
{
    selected_.removeAll(ip);
    if (auto* c = cellForItemAtIndexPath(ip))
        c->setSelected(false);
}

void CollectionView::tapItemAtIndexPath(const IndexPath& ip)
{
    if (!allowsSelection_ || !validIndexPath(ip))
        return;
    // The item is selected before the delegate is told, so the delegate sees it selected.
    selectItemAtIndexPath(ip, false);
    if (auto dl = delegate_.lock())
        dl->didSelectItemAtIndexPath(this, ip);
}

ScrollView::PressedItem CollectionView::itemAtPoint(Point p) const
{
    if (auto ip = indexPathForItemAtPoint(p)) {
        PressedItem out;
        out.kind = PressedItem::Kind::Item;
        out.indexPath = *ip;
        // The data source's key lets a held press follow its item when rows move.
        if (auto ds = dataSource_.lock())
            out.key = ds->keyForItemAtIndexPath(const_cast<CollectionView*>(this), *ip);
        return out;
    }
    return ScrollView::itemAtPoint(p);
}

void CollectionView::tapped(Point p)
{
    if (auto ip = indexPathForItemAtPoint(p))
        tapItemAtIndexPath(*ip);
}

void CollectionView::touchesBegan(const Touch& t)
{
    // When the layout claims a touch, the scroll view never sees its start.
    layoutTouch_ = layout_->touchBegan(t.location);
    if (!layoutTouch_)
        ScrollView::touchesBegan(t);
}

void CollectionView::touchesMoved(const Touch& t)
{
    // Once the layout claims a move, later moves stay with it for the rest of the touch.
    if (layout_->touchMoved(t.location)) {
        layoutTouch_ = true;
        return;
    }
    if (!layoutTouch_)
        ScrollView::touchesMoved(t);
}

void CollectionView::touchesEnded(const Touch& t)
{
    const bool kept = layout_->touchEnded(t.location);
    // The scroll view receives a normal end only if the layout never claimed the touch; otherwise
    // it gets a cancel, so no tap or press completes.
    if (!kept && !layoutTouch_)
        ScrollView::touchesEnded(t);
    else
        ScrollView::touchesCancelled(t);
    layoutTouch_ = false;
}

}  // namespace ui
