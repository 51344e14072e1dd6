#pragma once
// A view whose bounds origin is the content offset. Content subviews are added to
// the scroll view itself and move with the offset.
//
//   auto* sv = new ui::ScrollView(ui::Rect(0, 0, 375, 667), root);
//   sv->setContentSize({375 * 4, 667});
//   sv->setPagingEnabled(true);
//   sv->setDelegate(controller);  // weak
//
// Tests drive it as a finger would with dragToOffset(); the mouse (press, move,
// release) and the wheel give the same calls.
//
// The vertical indicator shows above the content while the content is taller than the
// view, on a track within the indicator insets and clear of the bars the view lies under
// (the system insets). On a desktop display it is the pointer's way through a long list:
// dragging it moves the content as a jump does (setContentOffset), not as a finger drag;
// the bar stays under the pointer, and the track's end is the content's end.
#include "platform/foundation/KeyValueObserving.h"
#include "platform/ui/IndexPath.h"
#include "platform/ui/View.h"
#include "platform/ui/WeakDelegate.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QVariantAnimation;

namespace ui {

class ScrollView;
class ScrollIndicator;
class RefreshHeader;
class LoadMoreFooter;

class ScrollViewDelegate {
public:
    virtual ~ScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(ScrollView*) { }
    virtual void scrollViewWillBeginDragging(ScrollView*) { }
    virtual void scrollViewDidEndDragging(ScrollView*, bool /*willDecelerate*/) { }
    virtual void scrollViewWillBeginDecelerating(ScrollView*) { }
    virtual void scrollViewDidEndDecelerating(ScrollView*) { }
    virtual void scrollViewDidEndScrollingAnimation(ScrollView*) { }
};

// Views that follow the scrolling (refresh header, load-more footer, side index).
class ScrollCompanion {
public:
    virtual ~ScrollCompanion();
    virtual void scrollViewDidScroll(ScrollView*) { }
    virtual void scrollViewDidEndDragging(ScrollView*) { }
    virtual void scrollViewContentSizeDidChange(ScrollView*) { }
    // The person asks to go on past the content's end (the wheel, a key, the bar held
    // there) while it rests there: no offset moves, so no did-scroll comes.
    virtual void scrollViewAskedPastEnd(ScrollView*) { }
    ScrollView* hostScrollView() const { return host_; }

private:
    friend class ScrollView;
    ScrollView* host_ = nullptr;  // cleared by the scroll view when it goes first
};

class ScrollView : public View {
public:
    explicit ScrollView(QWidget* parent = nullptr);
    explicit ScrollView(const Rect& frame, QWidget* parent = nullptr);
    ~ScrollView() override;

    void setDelegate(WeakDelegate<ScrollViewDelegate> d) { scrollDelegate_ = std::move(d); }

    Size contentSize() const { return contentSize_; }
    void setContentSize(Size s);

    Point contentOffset() const { return offset_.get(); }
    void setContentOffset(Point p) { setContentOffset(p, false); }
    // Animated: did-scroll calls, then did-end-scrolling-animation (at once in tests).
    void setContentOffset(Point p, bool animated);
    // The "contentOffset" key path; handlers get (old, new) on every change.
    [[nodiscard]] pf::KVOToken observeContentOffset(pf::ObservableProperty<Point>::Handler h)
    {
        return offset_.observe(std::move(h));
    }

    EdgeInsets contentInset() const { return contentInset_; }
    void setContentInset(const EdgeInsets& e);
    EdgeInsets scrollIndicatorInsets() const { return indicatorInsets_; }
    void setScrollIndicatorInsets(const EdgeInsets& e)
    {
        indicatorInsets_ = e;
        placeIndicator();
    }
    // What a navigation bar above covers: added to the top inset while the owning
    // controller adjusts insets automatically (64 under a navigation bar).
    double systemTopInset() const { return systemTop_; }
    void setSystemTopInset(double top);
    // The same below, for a tab bar the view lies under.
    double systemBottomInset() const { return systemBottom_; }
    void setSystemBottomInset(double bottom);
    // The inset used for scrolling limits: contentInset + the system insets + what a
    // refreshing header or a shown load-more footer add.
    EdgeInsets adjustedContentInset() const;

    bool isPagingEnabled() const { return paging_; }
    void setPagingEnabled(bool on) { paging_ = on; }
    bool bounces() const { return bounces_; }
    void setBounces(bool on) { bounces_ = on; }
    bool alwaysBounceVertical() const { return alwaysBounceVertical_; }
    void setAlwaysBounceVertical(bool on) { alwaysBounceVertical_ = on; }
    bool alwaysBounceHorizontal() const { return alwaysBounceHorizontal_; }
    void setAlwaysBounceHorizontal(bool on) { alwaysBounceHorizontal_ = on; }
    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool on) { scrollEnabled_ = on; }
    bool showsVerticalScrollIndicator() const { return showsVertical_; }
    void setShowsVerticalScrollIndicator(bool on)
    {
        showsVertical_ = on;
        placeIndicator();
    }
    bool showsHorizontalScrollIndicator() const { return showsHorizontal_; }
    void setShowsHorizontalScrollIndicator(bool on)
    {
        showsHorizontal_ = on;
        update();
    }
    bool scrollsToTop() const { return scrollsToTop_; }
    void setScrollsToTop(bool on) { scrollsToTop_ = on; }

    bool isDragging() const { return dragging_; }
    bool isTracking() const { return tracking_; }
    bool isDecelerating() const { return decelerating_; }

    // Offsets the content can rest at (with the adjusted insets).
    Point minimumContentOffset() const;
    Point maximumContentOffset() const;
    // Scrolls the least needed so that `rect` (content coordinates) is visible.
    void scrollRectToVisible(const Rect& rect, bool animated);

    // A finger drag that ends with the content at `offset` (limits apply as for a
    // finger: without bounce it stops at the edges), then the release, paging snap or
    // bounce back included. Returns the resting offset.
    Point dragToOffset(Point offset);
    // A finger drag in steps, for tests that need the calls in between.
    void beginDrag();
    void dragBy(double dx, double dy);
    void endDrag();

    // Pull-to-refresh header and load-more footer; the scroll view owns them.
    RefreshHeader* refreshHeader() const { return header_; }
    void setRefreshHeader(RefreshHeader* header);
    LoadMoreFooter* loadMoreFooter() const { return footer_; }
    void setLoadMoreFooter(LoadMoreFooter* footer);

    // Up/Down, PageUp/PageDown (and Space), Home/End move the content as on a desktop.
    // False when the key is none of these or the content cannot move that way.
    bool scrollForKey(int key, Qt::KeyboardModifiers modifiers);

    // The vertical indicator's bar in the view's own widget (not content) coordinates;
    // empty while none shows.
    Rect verticalIndicatorRect() const;

    // What a press or touch held inside `v` stood for is gone (its cell went to another row,
    // the list moved under it): controls, recognisers and lists' own taps there let it go
    // without acting.
    static void cancelHeldTouchesWithin(const View* v);
    // Whether a press (a control's, a recogniser's, a list's own tap) is held inside `v`.
    static bool pressHeldWithin(const View* v);
    // Runs `then` once no press is held inside the view, at once while none is: a list about
    // to reorder its items waits for a finger on them to lift.
    void afterPressesLift(std::function<void()> then);
    // A held press ended (acted or let go): lists waiting for theirs look again, at the next turn.
    static void pressLifted();

    // What lies under a point of the content, for a press held there: a list's row (or item),
    // known by the key its data source gives it, a section's header or footer, else a view
    // the scroll view holds. A press acts only for what lay under it when it went down, and
    // only while that same item still lies there.
    struct PressedItem {
        enum class Kind { None, Item, Header, Footer, View };
        Kind kind = Kind::None;
        IndexPath indexPath;
        QString key;                 // empty: the data source names none
        const View* view = nullptr;  // Kind::View: the view, null for none (only compared)
    };
    static bool sameItem(const PressedItem& a, const PressedItem& b);
    // What the press held inside lies on; Kind::None while none is held or it was let go.
    PressedItem pressedItem() const { return pressOn_ ? pressed_ : PressedItem(); }
    void pressWentDownInside(Point windowPoint) override;

    // The nearest scroll view holding `v` that scrolls that way (a drag it takes), else null.
    static ScrollView* enclosingScrollingAlong(const View* v, bool horizontal);

    void addCompanion(ScrollCompanion* c);
    void removeCompanion(ScrollCompanion* c);

    void setFrame(const Rect& frame) override;
    void touchesBegan(const Touch& t) override;
    void touchesMoved(const Touch& t) override;
    void touchesEnded(const Touch& t) override;
    void touchesCancelled(const Touch& t) override;

protected:
    void wheelEvent(QWheelEvent* e) override;
    // A key the content cannot follow is ignored, so it goes on to the enclosing view.
    void keyPressEvent(QKeyEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    // The part of the content that holds something, top and end in content coordinates: the
    // bar shows only while some of it lies out of sight. A plain scroll view's content is
    // what its views cover (a form may be sized past its last field); lists hold all their
    // rows, built or not, and override this with their whole content.
    virtual std::pair<double, double> filledContent() const;
    void layoutSubviews() override;
    // How much of the right edge something of the view's own takes (a table's side
    // index): the bar goes beside it, where a press takes the bar.
    virtual double indicatorSideClearance() const;
    // Moves the indicator's widget to the bar and keeps it above the content.
    void placeIndicator();
    // The offset changed (after bounds moved, before the delegate hears of it).
    virtual void contentOffsetDidChange() { }
    // Subclasses that reuse views (tables, collections) lay out the visible part here.
    virtual void boundsDidChange() { }
    // A tap that did not turn into a drag, in content coordinates. It comes only when what
    // lies under the release is what the press went down on.
    virtual void tapped(Point) { }
    // The item at a point of the content (see PressedItem); here the view holding it.
    virtual PressedItem itemAtPoint(Point p) const;
    // The items changed or moved without the person scrolling (a reload, items in or out, a
    // code scroll, a layout): a press held inside lets go unless the item it went down on
    // still lies under it.
    void checkHeldPress();
    // For a change the list cannot follow by index (a reload, the item reloaded): an item
    // without a key is another one now.
    void pressedItemRenamed();
    // Whether `cell` shows the named item a press held inside went down on (the press lies in
    // it, or on it): a change keeps it aside for that item, shown, so no finger is let go.
    bool showsPressedItem(const View* cell) const;
    // The cell kept aside for the pressed item, handed back when `keyAt()` (the key of the item
    // asking for a cell) names that item: the press in it stays. Null otherwise.
    template <class Cell, class KeyAt>
    Cell* takeAsideFor(QPointer<Cell>& aside, const QString& identifier, KeyAt keyAt) const
    {
        if (!aside || aside->reuseIdentifier() != identifier)
            return nullptr;
        const PressedItem held = pressedItem();
        if (held.kind != PressedItem::Kind::Item || held.key.isEmpty() || keyAt() != held.key)
            return nullptr;
        Cell* c = aside;
        aside = nullptr;
        c->setSelected(false);
        c->setHighlighted(false);
        c->prepareForReuse();
        return c;
    }
    // Lists move the pressed item's index with the rows inserted or deleted (none: deleted).
    void movePressedItem(const std::function<std::optional<IndexPath>(IndexPath)>& map);
    void applyOffset(Point p);
    // Moves the offset by `d` as content above what shows grew or shrank: what shows stays
    // in place, and a scroll under way ends as far off its target as it meant to.
    void shiftContentOffset(Point d);
    // Moves to `target()` again and again while each move measures content near where it
    // lands (the content's size changes, or what shows is kept in place).
    void settleOn(const std::function<Point()>& target);
    // An animated move to a target worked out anew at each step (a row whose place changes
    // as the rows passed on the way are measured).
    void animateFollowing(std::function<Point()> target);

private:
    friend class RefreshHeader;
    friend class LoadMoreFooter;
    friend class ScrollIndicator;
    // The bar held by the pointer at `pointerY` (the view's widget coordinates), `grip`
    // along it (0 its top, 1 its end): the content goes where the bar then stands.
    void holdIndicatorAt(double pointerY, double grip);
    void releaseIndicator();
    double offsetForIndicatorAt(double pointerY, double grip) const;
    // The indicator insets and what the bars above and below cover.
    EdgeInsets indicatorTrackInsets() const;
    void setExtraInsets(double top, double bottom);
    void insetsChanged(const EdgeInsets& oldAdjusted);
    Point clamp(Point p) const;
    Point dragLimit(Point p) const;
    bool canScrollVertically() const;
    bool canScrollHorizontally() const;
    void finishDrag();
    // The person moves the content (a drag, the wheel, a key, the bar): a press held on a
    // control inside no longer stands on what it pressed.
    void personScrolls();
    // The person asked to go further down while the content rests at its end.
    void askedPastEnd();
    void animateTo(Point target, bool decelerating);
    void stopAnimation();

    WeakDelegate<ScrollViewDelegate> scrollDelegate_;
    pf::ObservableProperty<Point> offset_{QStringLiteral("contentOffset")};
    Size contentSize_;
    EdgeInsets contentInset_;
    EdgeInsets indicatorInsets_;
    double systemTop_ = 0;
    double systemBottom_ = 0;
    double extraTop_ = 0;
    double extraBottom_ = 0;
    bool paging_ = false;
    bool bounces_ = true;
    bool alwaysBounceVertical_ = false;
    bool alwaysBounceHorizontal_ = false;
    bool scrollEnabled_ = true;
    bool showsVertical_ = true;
    bool showsHorizontal_ = true;
    bool scrollsToTop_ = true;
    bool dragging_ = false;
    bool tracking_ = false;
    bool decelerating_ = false;
    bool touchMoved_ = false;
    Point touchStart_;
    Point touchLast_;
    QPointer<QVariantAnimation> animation_;
    Point animationFrom_;
    Point animationTarget_;
    std::function<Point()> follow_;  // the target of the animation under way, when it moves
    bool barHeld_ = false;           // the pointer holds the bar
    quint64 barHolds_ = 0;           // holds of the bar so far, the one under way included
    double heldAt_ = 0;
    double heldGrip_ = 0.5;           // where along the bar the pointer holds it, 0 its top to 1 its end
    quint64 contentChanges_ = 0;      // content sizes set and offsets shifted for it
    QPointer<ScrollView> forwardTo_;  // the enclosing view that took this drag
    // The press held inside: where it went down (window) and what lay there.
    bool pressOn_ = false;
    Point pressedAt_;
    PressedItem pressed_;
    bool tapHeld_ = false;  // the view's own tap is under way (no drag, not let go)
    std::vector<std::function<void()>> afterLift_;
    void holdTap(bool on);
    RefreshHeader* header_ = nullptr;
    LoadMoreFooter* footer_ = nullptr;
    QList<ScrollCompanion*> companions_;
    ScrollIndicator* indicator_ = nullptr;  // a child widget; Qt deletes it with the view
};

}  // namespace ui
