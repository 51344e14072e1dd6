/*
 * Lets a person reorder collection items by press and hold, then drag. touchBegan arms a timer on
 * an item, and if the finger stays within kHoldSlop until it fires, beginDragAtPoint lifts that
 * item. touchMoved then drives dragToPoint, which asks the data source to move the item to the
 * place under the finger, and touchEnded drops it through endDrag. The lifted cell follows the
 * finger through the collection view's cell-center override, and dragged_ holds the item's current
 * index path.
 */
#include "platform/ui/ReorderableFlowLayout.h"

#include "platform/foundation/MainQueue.h"

#include <cmath>

namespace ui {

namespace {
constexpr double kHoldSlop = 10;  // a finger that moves further is scrolling
}

// The pending hold timer captures this, so it is cancelled before the layout goes.
ReorderableFlowLayout::~ReorderableFlowLayout() { cancelHold(); }

ReorderableCollectionViewDataSource* ReorderableFlowLayout::source() const
{
    CollectionView* cv = collectionView();
    if (!cv)
        return nullptr;
    auto lock = cv->dataSource().lock();
    return dynamic_cast<ReorderableCollectionViewDataSource*>(lock.get());
}

void ReorderableFlowLayout::cancelHold()
{
    if (hold_)
        hold_->cancel();
    hold_.reset();
}

bool ReorderableFlowLayout::beginDragAtPoint(Point p)
{
    CollectionView* cv = collectionView();
    auto* src = source();
    if (!cv || !src)
        return false;
    auto ip = cv->indexPathForItemAtPoint(p);
    if (!ip || !src->canMoveItemAtIndexPath(cv, *ip))
        return false;
    dragged_ = ip;
    cv->setCellCenterOverride(dragged_, p);
    return true;
}

void ReorderableFlowLayout::dragToPoint(Point p)
{
    CollectionView* cv = collectionView();
    if (!dragged_ || !cv)
        return;
    auto* src = source();
    auto target = cv->indexPathForItemAtPoint(p);
    // The carried cell itself lies under the finger: look at the layout's places.
    if (target && *target == *dragged_)
        target.reset();
    if (!target) {
        // Frames are scanned in section and item order, so the first one holding the point, other
        // than the carried item, wins.
        for (int s = 0; s < cv->numberOfSections() && !target; ++s)
            for (int i = 0; i < cv->numberOfItemsInSection(s); ++i)
                if (auto f = frameForItemAtIndexPath({s, i}); f && f->contains(p) && IndexPath(s, i) != *dragged_) {
                    target = IndexPath(s, i);
                    break;
                }
    }
    if (src && target && src->canMoveItemToIndexPath(cv, *dragged_, *target)) {
        const IndexPath from = *dragged_;
        src->itemWillMoveToIndexPath(cv, from, *target);
        // dragged_ takes the new path between the two callbacks, so the next move starts from
        // where the item now lies.
        dragged_ = target;
        src->itemDidMoveToIndexPath(cv, from, *target);
    }
    if (collectionView())
        collectionView()->setCellCenterOverride(dragged_, p);
}

void ReorderableFlowLayout::endDrag()
{
    dragged_.reset();
    if (CollectionView* cv = collectionView()) {
        // Clearing the override and invalidating lets the dropped cell settle into its layout
        // place.
        cv->setCellCenterOverride(std::nullopt, {});
        cv->invalidateLayout();
    }
}

bool ReorderableFlowLayout::touchBegan(Point p)
{
    cancelHold();
    CollectionView* cv = collectionView();
    if (!cv || !cv->indexPathForItemAtPoint(p))
        return false;
    pressPoint_ = p;
    pressing_ = true;
    // The lift happens only if no wide move or touch end cleared pressing_ first. The timer
    // forgets its own handle before lifting.
    hold_ = pf::after(pressMs_, [this] {
        hold_.reset();
        if (pressing_)
            beginDragAtPoint(pressPoint_);
    });
    return false;  // the scroll view tracks too until the item lifts
}

bool ReorderableFlowLayout::touchMoved(Point p)
{
    if (dragged_) {
        dragToPoint(p);
        return true;
    }
    // For example, a move of (6, 8) from the press point is exactly 10 and keeps the hold, while
    // (6, 9) drops it.
    if (pressing_ && std::hypot(p.x - pressPoint_.x, p.y - pressPoint_.y) > kHoldSlop) {
        pressing_ = false;
        cancelHold();
    }
    return false;
}

bool ReorderableFlowLayout::touchEnded(Point)
{
    pressing_ = false;
    cancelHold();
    if (!dragged_)
        return false;
    endDrag();
    return true;
}

}  // namespace ui
