#pragma once
// Grids of items laid out by a layout object (a flow layout by default), cells
// reused by identifier as in tables. Only the items near sight have cells: those in the
// view's visible part and, for a grid inside another list's row (as tall as all its items),
// only those the window shows or a short scroll of that list brings.
//
//   auto* layout = new ui::CollectionViewFlowLayout;
//   layout->setItemSize({80, 80});
//   cv = new ui::CollectionView(frame, layout, view());      // the view takes the layout
//   cv->registerClass<PhotoCell>("PhotoCell");
#include "platform/ui/IndexPath.h"
#include "platform/ui/NearSight.h"
#include "platform/ui/ReusePool.h"
#include "platform/ui/ScrollView.h"

#include <QHash>
#include <QList>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace ui {

class CollectionView;

class CollectionViewCell : public View {
public:
    explicit CollectionViewCell(const QString& reuseIdentifier = {}, QWidget* parent = nullptr);
    QString reuseIdentifier() const { return reuseIdentifier_; }
    View* contentView() const { return contentView_; }
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected) { selected_ = selected; }
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted) { highlighted_ = highlighted; }
    virtual void prepareForReuse() { }
    void layoutSubviews() override;

private:
    QString reuseIdentifier_;
    View* contentView_ = nullptr;
    bool selected_ = false;
    bool highlighted_ = false;
};

struct LayoutAttributes {
    IndexPath indexPath;
    Rect frame;
};

class CollectionViewLayout {
public:
    virtual ~CollectionViewLayout() = default;
    CollectionView* collectionView() const { return collectionView_; }
    // Recomputes from the data source (after reloads and size changes).
    virtual void prepareLayout() { }
    virtual Size collectionViewContentSize() const = 0;
    virtual std::vector<LayoutAttributes> layoutAttributesForElementsInRect(const Rect& rect) const = 0;
    virtual std::optional<Rect> frameForItemAtIndexPath(const IndexPath& ip) const = 0;
    // Layouts that take touches (reordering) answer true for the ones they keep.
    virtual bool touchBegan(Point) { return false; }
    virtual bool touchMoved(Point) { return false; }
    virtual bool touchEnded(Point) { return false; }

private:
    friend class CollectionView;
    CollectionView* collectionView_ = nullptr;
};

enum class ScrollDirection { Vertical, Horizontal };

class CollectionViewFlowLayout : public CollectionViewLayout {
public:
    Size itemSize() const { return itemSize_; }
    void setItemSize(Size s) { itemSize_ = s; }
    double minimumLineSpacing() const { return lineSpacing_; }
    void setMinimumLineSpacing(double v) { lineSpacing_ = v; }
    double minimumInteritemSpacing() const { return interitemSpacing_; }
    void setMinimumInteritemSpacing(double v) { interitemSpacing_ = v; }
    EdgeInsets sectionInset() const { return sectionInset_; }
    void setSectionInset(const EdgeInsets& e) { sectionInset_ = e; }
    ScrollDirection scrollDirection() const { return direction_; }
    void setScrollDirection(ScrollDirection d) { direction_ = d; }

    void prepareLayout() override;
    Size collectionViewContentSize() const override { return contentSize_; }
    std::vector<LayoutAttributes> layoutAttributesForElementsInRect(const Rect& rect) const override;
    std::optional<Rect> frameForItemAtIndexPath(const IndexPath& ip) const override;

private:
    Size itemSize_{50, 50};
    double lineSpacing_ = 10;
    double interitemSpacing_ = 10;
    EdgeInsets sectionInset_;
    ScrollDirection direction_ = ScrollDirection::Vertical;
    std::vector<std::vector<Rect>> frames_;
    Size contentSize_;
};

class CollectionViewDataSource {
public:
    virtual ~CollectionViewDataSource() = default;
    virtual int numberOfSectionsInCollectionView(CollectionView*) { return 1; }
    virtual int numberOfItemsInSection(CollectionView*, int section) = 0;
    virtual CollectionViewCell* cellForItemAtIndexPath(CollectionView*, const IndexPath& ip) = 0;
    // What an item shows, by a name no other item has: a press held on an item stays through
    // a reload that leaves that same item under it. Empty: a reload lets it go.
    virtual QString keyForItemAtIndexPath(CollectionView*, const IndexPath&) { return {}; }
};

class CollectionViewDelegate : public ScrollViewDelegate {
public:
    virtual void didSelectItemAtIndexPath(CollectionView*, const IndexPath&) { }
    virtual void didDeselectItemAtIndexPath(CollectionView*, const IndexPath&) { }
    virtual void willDisplayCell(CollectionView*, CollectionViewCell*, const IndexPath&) { }
};

// Per-item sizes and per-section insets for a flow layout; negative or missing
// values fall back to the layout's own.
class CollectionViewDelegateFlowLayout : public CollectionViewDelegate {
public:
    virtual Size sizeForItemAtIndexPath(CollectionView*, CollectionViewFlowLayout*, const IndexPath&)
    {
        return {-1, -1};
    }
    virtual std::optional<EdgeInsets> insetForSectionAtIndex(CollectionView*, CollectionViewFlowLayout*, int)
    {
        return {};
    }
};

class CollectionView : public ScrollView {
public:
    using CellFactory = std::function<CollectionViewCell*(const QString& reuseIdentifier)>;

    // The view takes the layout.
    CollectionView(const Rect& frame, CollectionViewLayout* layout, QWidget* parent = nullptr);
    ~CollectionView() override;

    CollectionViewLayout* collectionViewLayout() const { return layout_.get(); }
    void setCollectionViewLayout(CollectionViewLayout* layout);
    void setDataSource(WeakDelegate<CollectionViewDataSource> ds) { dataSource_ = std::move(ds); }
    WeakDelegate<CollectionViewDataSource> dataSource() const { return dataSource_; }
    void setDelegate(WeakDelegate<CollectionViewDelegate> d);
    WeakDelegate<CollectionViewDelegate> delegate() const { return delegate_; }

    void registerClass(const QString& identifier, CellFactory factory);
    template <class Cell> void registerClass(const QString& identifier)
    {
        registerClass(identifier, [](const QString& id) -> CollectionViewCell* { return new Cell(id); });
    }
    // Never null: a registered identifier is expected (else a plain cell).
    CollectionViewCell* dequeueReusableCellWithReuseIdentifier(const QString& identifier, const IndexPath& ip);
    template <class Cell> Cell* dequeueReusableCell(const QString& identifier, const IndexPath& ip)
    {
        return dynamic_cast<Cell*>(dequeueReusableCellWithReuseIdentifier(identifier, ip));
    }

    void reloadData();
    void reloadItemsAtIndexPaths(const QList<IndexPath>& items);
    // Inside performBatchUpdates the changes move the cells together, animated, and
    // the completion runs when they are in place (at once in tests).
    void performBatchUpdates(const std::function<void()>& updates, std::function<void(bool finished)> completion = {});
    void deleteItemsAtIndexPaths(const QList<IndexPath>& items);
    void insertItemsAtIndexPaths(const QList<IndexPath>& items);

    int numberOfSections() const { return int(counts_.size()); }
    int numberOfItemsInSection(int section) const;
    std::optional<IndexPath> indexPathForItemAtPoint(Point p) const;
    std::optional<IndexPath> indexPathForCell(const CollectionViewCell* cell) const;
    CollectionViewCell* cellForItemAtIndexPath(const IndexPath& ip) const;
    QList<CollectionViewCell*> visibleCells() const;
    QList<IndexPath> indexPathsForVisibleItems() const;
    std::optional<Rect> frameForItemAtIndexPath(const IndexPath& ip) const;
    int liveCellCount() const;

    bool allowsSelection() const { return allowsSelection_; }
    void setAllowsSelection(bool on) { allowsSelection_ = on; }
    QList<IndexPath> indexPathsForSelectedItems() const;
    void selectItemAtIndexPath(const IndexPath& ip, bool animated);
    void deselectItemAtIndexPath(const IndexPath& ip, bool animated);
    // A finger tap on an item: select it and tell the delegate.
    void tapItemAtIndexPath(const IndexPath& ip);

    void touchesBegan(const Touch& t) override;
    void touchesMoved(const Touch& t) override;
    void touchesEnded(const Touch& t) override;

    // For layouts: lays the visible cells out again (a dragged item moved).
    void invalidateLayout();
    // Moves a visible cell away from its place (a dragged item follows the finger).
    void setCellCenterOverride(const std::optional<IndexPath>& ip, Point center);

protected:
    void layoutSubviews() override;
    void boundsDidChange() override;
    // Every item counts, built or not.
    std::pair<double, double> filledContent() const override { return {0, contentSize().height}; }
    void tapped(Point p) override;
    PressedItem itemAtPoint(Point p) const override;

private:
    // Around a change of the items: the cell a press is held in waits aside, and goes back
    // to its item if that is named as before, else to the pool, its press let go.
    void beginChange() { ++changing_; }
    void endChange();
    void recount();
    void recycle(CollectionViewCell* c);
    void layoutVisible(bool animated = false);
    bool validIndexPath(const IndexPath& ip) const;

    std::unique_ptr<CollectionViewLayout> layout_;
    WeakDelegate<CollectionViewDataSource> dataSource_;
    WeakDelegate<CollectionViewDelegate> delegate_;
    QHash<QString, CellFactory> factories_;
    detail::ReusePool<CollectionViewCell> pool_;
    std::map<IndexPath, CollectionViewCell*> visible_;
    std::vector<int> counts_;
    QList<IndexPath> selected_;
    bool allowsSelection_ = true;
    bool loaded_ = false;
    bool laying_ = false;
    bool layoutTouch_ = false;
    Size preparedSize_;
    // Batch updates in progress.
    int batchDepth_ = 0;
    QList<IndexPath> pendingDeletes_;
    QList<IndexPath> pendingInserts_;
    int changing_ = 0;
    QPointer<CollectionViewCell> aside_;
    std::optional<IndexPath> overrideItem_;
    Point overrideCenter_;
    // Inside another list (a grid in a row), the items near the window are laid out again
    // as that list scrolls.
    ScrollFollower follower_{[this] { layoutVisible(); }};
};

}  // namespace ui
