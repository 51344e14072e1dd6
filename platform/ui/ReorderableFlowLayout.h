#pragma once
// A flow layout whose items can be picked up with a long press and dragged onto
// another place; the data source hears each move and updates its model.
//
//   auto* layout = new ui::ReorderableFlowLayout;    // the data source adopts
//   cv = new ui::CollectionView(frame, layout, view());  // ReorderableCollectionViewDataSource
#include "platform/foundation/Clock.h"
#include "platform/ui/CollectionView.h"

namespace ui {

class ReorderableCollectionViewDataSource : public CollectionViewDataSource {
public:
    virtual bool canMoveItemAtIndexPath(CollectionView*, const IndexPath&) { return true; }
    virtual bool canMoveItemToIndexPath(CollectionView*, const IndexPath& /*from*/, const IndexPath& /*to*/)
    {
        return true;
    }
    virtual void itemWillMoveToIndexPath(CollectionView*, const IndexPath& /*from*/, const IndexPath& /*to*/) { }
    virtual void itemDidMoveToIndexPath(CollectionView*, const IndexPath& /*from*/, const IndexPath& /*to*/) { }
};

class ReorderableFlowLayout : public CollectionViewFlowLayout {
public:
    ~ReorderableFlowLayout() override;
    // How long a finger rests on an item before it lifts (milliseconds of pf::Clock::shared()).
    long long minimumPressDuration() const { return pressMs_; }
    void setMinimumPressDuration(long long ms) { pressMs_ = ms; }
    // The item being carried, if any.
    std::optional<IndexPath> draggedItem() const { return dragged_; }

    // The finger's part, in content coordinates; also what tests call.
    bool beginDragAtPoint(Point p);
    void dragToPoint(Point p);
    void endDrag();

    bool touchBegan(Point p) override;
    bool touchMoved(Point p) override;
    bool touchEnded(Point p) override;

private:
    ReorderableCollectionViewDataSource* source() const;
    void cancelHold();

    long long pressMs_ = 500;
    std::optional<IndexPath> dragged_;
    pf::TimerPtr hold_;
    Point pressPoint_;
    bool pressing_ = false;
};

}  // namespace ui
