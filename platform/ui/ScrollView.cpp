#include "platform/ui/ScrollView.h"

#include "platform/foundation/MainQueue.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Control.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/RefreshControls.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace ui {

namespace {
// The lists whose own tap is held now.
QList<ScrollView*>& heldTaps()
{
    static QList<ScrollView*> list;
    return list;
}

// The lists waiting for a press held inside to lift.
QList<QPointer<ScrollView>>& waitingForLift()
{
    static QList<QPointer<ScrollView>> list;
    return list;
}
bool liftPosted = false;

constexpr double kDragSlop = 3;  // points a finger moves before it drags
constexpr int kAnimationMs = 300;
constexpr double kIndicatorWidth = 2.5;
constexpr double kIndicatorGrab = 4;  // points around the bar a pointer may press it at
}  // namespace

// The vertical indicator. A widget of its own: the content's rows are widgets too, and
// a widget paints below its children, so a bar painted by the scroll view itself would
// show only between rows.
class ScrollIndicator : public QWidget {
public:
    explicit ScrollIndicator(ScrollView* host) : QWidget(host), host_(host)
    {
        setAttribute(Qt::WA_NoSystemBackground);
        setCursor(Qt::ArrowCursor);
        hide();
    }
    Rect bar;  // in the host's widget coordinates

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 90));
        const QRectF r(bar.x - geometry().x(), bar.y - geometry().y(), bar.width, bar.height);
        p.drawRoundedRect(r, bar.width / 2, bar.width / 2);
    }
    void mousePressEvent(QMouseEvent* e) override
    {
        if (e->button() != Qt::LeftButton) {
            e->ignore();
            return;
        }
        grabbing_ = true;
        host_->holdIndicatorAt(hostY(e), bar.height > 0 ? std::clamp((hostY(e) - bar.y) / bar.height, 0.0, 1.0) : 0.5);
        e->accept();
    }
    void mouseMoveEvent(QMouseEvent* e) override
    {
        if (!grabbing_)
            return;
        host_->holdIndicatorAt(hostY(e), host_->heldGrip_);
        e->accept();
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        if (grabbing_) {
            host_->holdIndicatorAt(hostY(e), host_->heldGrip_);
            host_->releaseIndicator();
        }
        grabbing_ = false;
        e->accept();
    }
    void hideEvent(QHideEvent*) override
    {
        // No release comes to a hidden bar.
        if (grabbing_)
            host_->releaseIndicator();
        grabbing_ = false;
    }

private:
    // The pointer in the host's coordinates: this widget moves with the bar meanwhile.
    double hostY(QMouseEvent* e) const { return host_->mapFromGlobal(e->globalPosition()).y(); }

    ScrollView* host_;
    bool grabbing_ = false;
};

ScrollCompanion::~ScrollCompanion()
{
    if (host_)
        host_->removeCompanion(this);
}

ScrollView::ScrollView(QWidget* parent) : View(parent), indicator_(new ScrollIndicator(this))
{
    setClipsToBounds(true);
}

ScrollView::ScrollView(const Rect& frame, QWidget* parent) : ScrollView(parent) { setFrame(frame); }

ScrollView::~ScrollView()
{
    heldTaps().removeAll(this);
    stopAnimation();
    for (ScrollCompanion* c : companions_)
        c->host_ = nullptr;
    companions_.clear();
}

void ScrollView::addCompanion(ScrollCompanion* c)
{
    if (!c || companions_.contains(c))
        return;
    companions_.append(c);
    c->host_ = this;
}

void ScrollView::removeCompanion(ScrollCompanion* c)
{
    companions_.removeAll(c);
    if (c->host_ == this)
        c->host_ = nullptr;
    if (static_cast<ScrollCompanion*>(header_) == c)
        header_ = nullptr;
    if (static_cast<ScrollCompanion*>(footer_) == c)
        footer_ = nullptr;
}

void ScrollView::setFrame(const Rect& frame)
{
    const bool resized = frame.width != width() || frame.height != height();
    View::setFrame(frame);
    if (resized) {
        boundsDidChange();
        placeIndicator();
    }
    checkHeldPress();
}

void ScrollView::setContentSize(Size s)
{
    if (s == contentSize_)
        return;
    contentSize_ = s;
    ++contentChanges_;
    const auto list = companions_;
    for (ScrollCompanion* c : list)
        c->scrollViewContentSizeDidChange(this);
    boundsDidChange();
    placeIndicator();
    update();
}

EdgeInsets ScrollView::adjustedContentInset() const
{
    EdgeInsets e = contentInset_;
    e.top += systemTop_ + extraTop_;
    e.bottom += systemBottom_ + extraBottom_;
    return e;
}

void ScrollView::insetsChanged(const EdgeInsets& oldAdjusted)
{
    // Content resting at the top stays at the top of the new inset; content left above
    // the top (a refresh header closing while the release still moves) goes to it.
    // A release still moving is settled by its animation, which follows the new top.
    if (!dragging_ && !animation_ &&
        (contentOffset().y == -oldAdjusted.top || contentOffset().y < -adjustedContentInset().top)) {
        Point p = contentOffset();
        p.y = -adjustedContentInset().top;
        applyOffset(p);
    }
    placeIndicator();
}

void ScrollView::setContentInset(const EdgeInsets& e)
{
    const EdgeInsets old = adjustedContentInset();
    contentInset_ = e;
    insetsChanged(old);
}

void ScrollView::setSystemTopInset(double top)
{
    const EdgeInsets old = adjustedContentInset();
    systemTop_ = top;
    insetsChanged(old);
}

void ScrollView::setSystemBottomInset(double bottom)
{
    const EdgeInsets old = adjustedContentInset();
    systemBottom_ = bottom;
    insetsChanged(old);
}

void ScrollView::setExtraInsets(double top, double bottom)
{
    const EdgeInsets old = adjustedContentInset();
    extraTop_ = top;
    extraBottom_ = bottom;
    insetsChanged(old);
}

Point ScrollView::minimumContentOffset() const
{
    const EdgeInsets e = adjustedContentInset();
    return {-e.left, -e.top};
}

Point ScrollView::maximumContentOffset() const
{
    const EdgeInsets e = adjustedContentInset();
    const Point lo = minimumContentOffset();
    return {std::max(lo.x, contentSize_.width + e.right - width()),
            std::max(lo.y, contentSize_.height + e.bottom - height())};
}

Point ScrollView::clamp(Point p) const
{
    const Point lo = minimumContentOffset(), hi = maximumContentOffset();
    return {std::clamp(p.x, lo.x, hi.x), std::clamp(p.y, lo.y, hi.y)};
}

bool ScrollView::canScrollVertically() const
{
    return alwaysBounceVertical_ || maximumContentOffset().y > minimumContentOffset().y;
}

bool ScrollView::canScrollHorizontally() const
{
    return alwaysBounceHorizontal_ || maximumContentOffset().x > minimumContentOffset().x;
}

Point ScrollView::dragLimit(Point p) const
{
    Point cur = contentOffset();
    if (!canScrollHorizontally())
        p.x = cur.x;
    if (!canScrollVertically())
        p.y = cur.y;
    if (!bounces_) {
        const Point lo = minimumContentOffset(), hi = maximumContentOffset();
        p.x = std::clamp(p.x, std::min(lo.x, cur.x), std::max(hi.x, cur.x));
        p.y = std::clamp(p.y, std::min(lo.y, cur.y), std::max(hi.y, cur.y));
    }
    return p;
}

void ScrollView::applyOffset(Point p)
{
    if (p == contentOffset())
        return;
    setBounds(Rect(p, size()));
    offset_.set(p);
    contentOffsetDidChange();
    boundsDidChange();
    const auto list = companions_;
    for (ScrollCompanion* c : list)
        c->scrollViewDidScroll(this);
    if (auto d = scrollDelegate_.lock())
        d->scrollViewDidScroll(this);
    placeIndicator();
    update();
    checkHeldPress();
}

void ScrollView::stopAnimation()
{
    follow_ = nullptr;
    if (animation_) {
        QVariantAnimation* a = animation_;
        animation_ = nullptr;
        a->stop();
        a->deleteLater();
    }
}

void ScrollView::animateTo(Point target, bool decelerating)
{
    stopAnimation();
    auto finish = [this, decelerating] {
        if (decelerating) {
            decelerating_ = false;
            if (auto d = scrollDelegate_.lock())
                d->scrollViewDidEndDecelerating(this);
        } else if (auto d = scrollDelegate_.lock()) {
            d->scrollViewDidEndScrollingAnimation(this);
        }
    };
    if (decelerating) {
        decelerating_ = true;
        if (auto d = scrollDelegate_.lock())
            d->scrollViewWillBeginDecelerating(this);
    }
    if (Animation::isInstant()) {
        applyOffset(target);
        finish();
        return;
    }
    auto* a = new QVariantAnimation(this);
    animation_ = a;
    animationFrom_ = contentOffset();
    animationTarget_ = target;
    a->setStartValue(0.0);
    a->setEndValue(1.0);
    a->setDuration(kAnimationMs);
    a->setEasingCurve(QEasingCurve::OutCubic);
    // A release comes to rest within the insets as they are when it arrives (a refresh
    // header may close meanwhile); a move asked by code goes where it was asked.
    auto end = [this, decelerating] {
        Point p = follow_ ? follow_() : animationTarget_;
        if (decelerating)
            p.y = std::max(p.y, minimumContentOffset().y);
        return p;
    };
    QObject::connect(a, &QVariantAnimation::valueChanged, this, [this, end](const QVariant& v) {
        const double t = v.toDouble();
        const Point from = animationFrom_, to = end();
        applyOffset({from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t});
    });
    QObject::connect(a, &QVariantAnimation::finished, this, [this, a, end, finish] {
        if (animation_ != a)
            return;
        animation_ = nullptr;
        a->deleteLater();
        // Arriving may measure rows near the target and move it again.
        settleOn(end);
        follow_ = nullptr;
        finish();
    });
    a->start();
}

void ScrollView::animateFollowing(std::function<Point()> target)
{
    animateTo(target(), false);
    if (animation_)
        follow_ = std::move(target);
}

void ScrollView::settleOn(const std::function<Point()>& target)
{
    // Each move may measure what it brings near and so move the target; a move that
    // measured nothing leaves it where it is. Content is measured once, so it ends.
    for (;;) {
        const Point p = target();
        if (p == contentOffset())
            return;
        const quint64 changes = contentChanges_;
        applyOffset(p);
        if (changes == contentChanges_)
            return;
    }
}

void ScrollView::shiftContentOffset(Point d)
{
    ++contentChanges_;
    if (animation_) {
        animationFrom_ = {animationFrom_.x + d.x, animationFrom_.y + d.y};
        animationTarget_ = {animationTarget_.x + d.x, animationTarget_.y + d.y};
    }
    applyOffset({contentOffset().x + d.x, contentOffset().y + d.y});
}

void ScrollView::setContentOffset(Point p, bool animated)
{
    stopAnimation();
    barHeld_ = false;
    if (!animated) {
        applyOffset(p);
        return;
    }
    animateTo(p, false);
}

void ScrollView::scrollRectToVisible(const Rect& r, bool animated)
{
    Point p = contentOffset();
    if (r.y < p.y)
        p.y = r.y;
    else if (r.maxY() > p.y + height())
        p.y = r.maxY() - height();
    if (r.x < p.x)
        p.x = r.x;
    else if (r.maxX() > p.x + width())
        p.x = r.maxX() - width();
    setContentOffset(clamp(p), animated);
}

// ---- dragging

void ScrollView::cancelHeldTouchesWithin(const View* v)
{
    Control::cancelPressWithin(v);
    GestureRecognizer::cancelTouchesWithin(v);
    if (!v)
        return;
    const auto taps = heldTaps();
    for (ScrollView* sv : taps)
        if (sv == v || sv->isDescendantOf(v))
            sv->holdTap(false);
}

bool ScrollView::pressHeldWithin(const View* v)
{
    if (!v)
        return false;
    if (Control::pressHeldWithin(v) || GestureRecognizer::touchHeldWithin(v))
        return true;
    for (const ScrollView* sv : heldTaps())
        if (sv == v || sv->isDescendantOf(v))
            return true;
    return false;
}

void ScrollView::holdTap(bool on)
{
    const bool lifted = tapHeld_ && !on;
    tapHeld_ = on;
    heldTaps().removeAll(this);
    if (on)
        heldTaps().append(this);
    if (lifted)
        pressLifted();
}

void ScrollView::afterPressesLift(std::function<void()> then)
{
    if (!then)
        return;
    if (!pressHeldWithin(this)) {
        then();
        return;
    }
    afterLift_.push_back(std::move(then));
    if (!waitingForLift().contains(this))
        waitingForLift().append(this);
}

void ScrollView::pressLifted()
{
    if (waitingForLift().isEmpty() || liftPosted)
        return;
    liftPosted = true;
    // After the release has acted: what it opened comes first.
    pf::mainQueue().async([] {
        liftPosted = false;
        const auto lists = waitingForLift();
        for (const QPointer<ScrollView>& list : lists) {
            if (list && pressHeldWithin(list))
                continue;
            waitingForLift().removeAll(list);
            if (!list)
                continue;
            const auto then = std::exchange(list->afterLift_, {});
            for (const auto& f : then)
                f();
        }
    });
}

bool ScrollView::sameItem(const PressedItem& a, const PressedItem& b)
{
    using Kind = PressedItem::Kind;
    if (a.kind == Kind::None || a.kind != b.kind)
        return false;
    if (a.kind == Kind::View)
        return a.view == b.view;
    // Named rows are the same row by name wherever they are; others by their place.
    if (a.kind == Kind::Item && !(a.key.isEmpty() && b.key.isEmpty()))
        return a.key == b.key;
    return a.indexPath == b.indexPath;
}

ScrollView::PressedItem ScrollView::itemAtPoint(Point p) const
{
    // Between the views, the content itself (a view of null).
    PressedItem out;
    out.kind = PressedItem::Kind::View;
    const auto views = subviews();
    for (auto it = views.crbegin(); it != views.crend(); ++it) {
        const View* v = *it;
        if (v->isHidden() || !v->frame().contains(p) || v == static_cast<const View*>(header_) ||
            v == static_cast<const View*>(footer_))
            continue;
        out.view = v;
        break;
    }
    return out;
}

void ScrollView::pressWentDownInside(Point windowPoint)
{
    pressOn_ = true;
    pressedAt_ = windowPoint;
    pressed_ = itemAtPoint(convertPointFrom(windowPoint, nullptr));
}

void ScrollView::checkHeldPress()
{
    if (!pressOn_)
        return;
    if (!pressHeldWithin(this)) {
        pressOn_ = false;
        return;
    }
    const PressedItem now = itemAtPoint(convertPointFrom(pressedAt_, nullptr));
    if (sameItem(pressed_, now)) {
        pressed_ = now;
        return;
    }
    // Another item (or none) lies under the press now: whatever it would do was for the one gone.
    pressOn_ = false;
    cancelHeldTouchesWithin(this);
}

bool ScrollView::showsPressedItem(const View* cell) const
{
    if (!pressOn_ || pressed_.key.isEmpty() || !cell || !pressHeldWithin(this))
        return false;
    return pressHeldWithin(cell) || cell->frame().contains(convertPointFrom(pressedAt_, nullptr));
}

void ScrollView::pressedItemRenamed()
{
    if (pressOn_ && pressed_.key.isEmpty() && pressed_.kind != PressedItem::Kind::View)
        pressed_.kind = PressedItem::Kind::None;
}

void ScrollView::movePressedItem(const std::function<std::optional<IndexPath>(IndexPath)>& map)
{
    if (!pressOn_ || pressed_.kind != PressedItem::Kind::Item)
        return;
    if (auto to = map(pressed_.indexPath))
        pressed_.indexPath = *to;
    else
        pressed_.kind = PressedItem::Kind::None;
}

void ScrollView::personScrolls() { cancelHeldTouchesWithin(this); }

void ScrollView::askedPastEnd()
{
    if (!canScrollVertically() || contentOffset().y < maximumContentOffset().y - 0.5)
        return;
    const auto list = companions_;
    for (ScrollCompanion* c : list)
        c->scrollViewAskedPastEnd(this);
}

void ScrollView::beginDrag()
{
    personScrolls();
    stopAnimation();
    barHeld_ = false;
    decelerating_ = false;
    tracking_ = true;
    dragging_ = true;
    if (auto d = scrollDelegate_.lock())
        d->scrollViewWillBeginDragging(this);
}

void ScrollView::dragBy(double dx, double dy)
{
    if (!dragging_)
        return;
    const Point cur = contentOffset();
    applyOffset(dragLimit({cur.x + dx, cur.y + dy}));
}

void ScrollView::endDrag()
{
    if (!dragging_)
        return;
    finishDrag();
}

void ScrollView::finishDrag()
{
    dragging_ = false;
    tracking_ = false;
    // The header may start refreshing here, which moves the resting place.
    const auto list = companions_;
    for (ScrollCompanion* c : list)
        c->scrollViewDidEndDragging(this);
    Point target = clamp(contentOffset());
    if (paging_) {
        const Point lo = minimumContentOffset(), hi = maximumContentOffset();
        if (width() > 0)
            target.x = std::clamp(std::round(contentOffset().x / width()) * width(), lo.x, hi.x);
        if (height() > 0)
            target.y = std::clamp(std::round(contentOffset().y / height()) * height(), lo.y, hi.y);
    }
    const bool decelerate = target != contentOffset();
    if (auto d = scrollDelegate_.lock())
        d->scrollViewDidEndDragging(this, decelerate);
    if (decelerate)
        animateTo(target, true);
}

Point ScrollView::dragToOffset(Point offset)
{
    beginDrag();
    // A few steps, as a finger reports several moves.
    const Point from = contentOffset();
    constexpr int kSteps = 4;
    for (int i = 1; i <= kSteps; ++i) {
        const Point want{from.x + (offset.x - from.x) * i / kSteps, from.y + (offset.y - from.y) * i / kSteps};
        const Point cur = contentOffset();
        dragBy(want.x - cur.x, want.y - cur.y);
    }
    endDrag();
    return contentOffset();
}

ScrollView* ScrollView::enclosingScrollingAlong(const View* from, bool horizontal)
{
    for (View* v = from ? from->superview() : nullptr; v; v = v->superview())
        if (auto* sv = dynamic_cast<ScrollView*>(v); sv && sv->isScrollEnabled())
            if (horizontal ? sv->canScrollHorizontally() : sv->canScrollVertically())
                return sv;
    return nullptr;
}

static Touch touchFor(const View* v, const Touch& t)
{
    Touch out = t;
    out.location = v->convertPointFrom(t.windowLocation, nullptr);
    return out;
}

void ScrollView::touchesBegan(const Touch& t)
{
    forwardTo_ = nullptr;
    stopAnimation();
    pressWentDownInside(t.windowLocation);
    holdTap(true);
    touchStart_ = t.windowLocation;
    touchLast_ = t.windowLocation;
    touchMoved_ = false;
    tracking_ = true;
}

void ScrollView::touchesMoved(const Touch& t)
{
    if (forwardTo_) {
        forwardTo_->touchesMoved(touchFor(forwardTo_, t));
        return;
    }
    if (!tracking_ || !scrollEnabled_)
        return;
    const double dx = t.windowLocation.x - touchLast_.x, dy = t.windowLocation.y - touchLast_.y;
    if (!touchMoved_) {
        const double mx = t.windowLocation.x - touchStart_.x, my = t.windowLocation.y - touchStart_.y;
        if (std::hypot(mx, my) < kDragSlop)
            return;
        // A drag this view cannot follow goes to an enclosing one that can (a table
        // inside a pager of pages).
        const bool horizontal = std::abs(mx) > std::abs(my);
        if (!(horizontal ? canScrollHorizontally() : canScrollVertically())) {
            if (ScrollView* outer = enclosingScrollingAlong(this, horizontal)) {
                tracking_ = false;
                holdTap(false);
                forwardTo_ = outer;
                Touch start = t;
                start.windowLocation = touchStart_;
                outer->touchesBegan(touchFor(outer, start));
                outer->touchesMoved(touchFor(outer, t));
                return;
            }
        }
        touchMoved_ = true;
        beginDrag();
    }
    touchLast_ = t.windowLocation;
    dragBy(-dx, -dy);
}

void ScrollView::touchesEnded(const Touch& t)
{
    if (forwardTo_) {
        ScrollView* outer = forwardTo_;
        forwardTo_ = nullptr;
        outer->touchesEnded(touchFor(outer, t));
        return;
    }
    const bool held = tapHeld_;
    holdTap(false);
    if (touchMoved_) {
        endDrag();
    } else {
        tracking_ = false;
        // Only for what the press went down on, and only while that lies under the release.
        if (held && pressOn_ && sameItem(pressed_, itemAtPoint(t.location)))
            tapped(t.location);
    }
    touchMoved_ = false;
}

void ScrollView::touchesCancelled(const Touch& t)
{
    if (forwardTo_) {
        ScrollView* outer = forwardTo_;
        forwardTo_ = nullptr;
        outer->touchesCancelled(touchFor(outer, t));
    }
    if (touchMoved_)
        endDrag();
    holdTap(false);
    tracking_ = false;
    touchMoved_ = false;
}

void ScrollView::wheelEvent(QWheelEvent* e)
{
    if (!scrollEnabled_) {
        View::wheelEvent(e);
        return;
    }
    QPointF delta = e->pixelDelta();
    if (delta.isNull())
        delta = QPointF(e->angleDelta()) / 8.0 * (40.0 / 15.0);  // 40 points a notch
    Point p = contentOffset();
    if (canScrollVertically())
        p.y -= delta.y();
    if (canScrollHorizontally())
        p.x -= delta.x();
    const Point target = clamp(p);
    if (target == contentOffset()) {
        if (canScrollVertically() && delta.y() < 0)
            askedPastEnd();
        e->ignore();
        return;
    }
    personScrolls();
    applyOffset(target);
    e->accept();
}

void ScrollView::keyPressEvent(QKeyEvent* e)
{
    if (scrollForKey(e->key(), e->modifiers()))
        e->accept();
    else
        View::keyPressEvent(e);
}

bool ScrollView::scrollForKey(int key, Qt::KeyboardModifiers modifiers)
{
    if (!scrollEnabled_ || !canScrollVertically() || (modifiers & ~Qt::KeypadModifier & ~Qt::ShiftModifier))
        return false;
    const EdgeInsets in = adjustedContentInset();
    const double page = std::max(40.0, height() - in.top - in.bottom - 40);
    Point p = contentOffset();
    switch (key) {
    case Qt::Key_Up:
        p.y -= 40;
        break;
    case Qt::Key_Down:
        p.y += 40;
        break;
    case Qt::Key_PageUp:
        p.y -= page;
        break;
    case Qt::Key_PageDown:
        p.y += page;
        break;
    case Qt::Key_Space:
        p.y += (modifiers & Qt::ShiftModifier) ? -page : page;
        break;
    case Qt::Key_Home:
        p.y = minimumContentOffset().y;
        break;
    case Qt::Key_End:
        p.y = maximumContentOffset().y;
        break;
    default:
        return false;
    }
    const Point target = clamp(p);
    if (target == contentOffset()) {
        if (p.y > target.y || key == Qt::Key_End)
            askedPastEnd();
        return false;
    }
    personScrolls();
    applyOffset(target);
    return true;
}

void ScrollView::paintEvent(QPaintEvent* e)
{
    // Content added or raised since the bar was placed would cover it.
    if (indicator_ && indicator_->isVisible() && children().last() != indicator_)
        indicator_->raise();
    View::paintEvent(e);
}

EdgeInsets ScrollView::indicatorTrackInsets() const
{
    EdgeInsets e = indicatorInsets_;
    e.top += systemTop_;
    e.bottom += systemBottom_;
    e.right += indicatorSideClearance();
    return e;
}

std::pair<double, double> ScrollView::filledContent() const
{
    double top = contentSize_.height, end = 0;
    bool any = false;
    for (const View* v : subviews()) {
        if (v->isHidden() || v == static_cast<const View*>(header_) || v == static_cast<const View*>(footer_))
            continue;
        top = std::min(top, v->frame().y);
        end = std::max(end, v->frame().maxY());
        any = true;
    }
    if (!any)
        return {0, contentSize_.height};
    return {std::max(0.0, top), std::min(end, contentSize_.height)};
}

void ScrollView::layoutSubviews()
{
    View::layoutSubviews();
    // The content's views may have come or moved since the bar was placed.
    placeIndicator();
}

Rect ScrollView::verticalIndicatorRect() const
{
    const Point lo = minimumContentOffset(), hi = maximumContentOffset();
    // Less than a point to move is nothing to scroll.
    if (!showsVertical_ || height() <= 0 || !(hi.y - lo.y >= 1))
        return {};
    const EdgeInsets ci = adjustedContentInset();
    // Nor is room past what the content holds (a keyboard's under a short form): the bar
    // shows only while something lies out of sight.
    if (!barHeld_) {
        const auto [filledTop, filledEnd] = filledContent();
        const double shownTop = contentOffset().y + ci.top, shownEnd = contentOffset().y + height() - ci.bottom;
        if (filledTop >= shownTop - 0.5 && filledEnd <= shownEnd + 0.5)
            return {};
    }
    const EdgeInsets in = indicatorTrackInsets();
    const double track = height() - in.top - in.bottom - 4;
    const double total = contentSize_.height + ci.top + ci.bottom;
    if (!(track > 0) || !(total > 0))
        return {};
    const double len = std::min(track, std::max(20.0, track * height() / total));
    const double top = in.top + 2;
    // Held, the bar stays under the pointer while the rows it passes are measured (they
    // change its length and what the offset stands for).
    if (barHeld_)
        return {width() - 5 - in.right, std::clamp(heldAt_ - heldGrip_ * len, top, top + track - len), kIndicatorWidth,
                len};
    const double f = std::clamp((contentOffset().y - lo.y) / (hi.y - lo.y), 0.0, 1.0);
    return {width() - 5 - in.right, top + (track - len) * f, kIndicatorWidth, len};
}

double ScrollView::indicatorSideClearance() const { return 0; }

void ScrollView::placeIndicator()
{
    if (!indicator_)
        return;
    const Rect bar = verticalIndicatorRect();
    if (bar.isEmpty()) {
        indicator_->hide();
        return;
    }
    indicator_->bar = bar;
    const QRectF area(bar.x - kIndicatorGrab, bar.y, bar.width + 2 * kIndicatorGrab, bar.height);
    indicator_->setGeometry(area.toAlignedRect());
    if (children().last() != indicator_)
        indicator_->raise();
    indicator_->show();
    indicator_->update();
}

double ScrollView::offsetForIndicatorAt(double pointerY, double grip) const
{
    const Rect bar = verticalIndicatorRect();
    const EdgeInsets in = indicatorTrackInsets();
    const double top = pointerY - grip * bar.height - in.top - 2;  // below the top of the bar's track
    const double room = height() - in.top - in.bottom - 4 - bar.height;
    const Point lo = minimumContentOffset(), hi = maximumContentOffset();
    // A pointer stands on whole points, so a bar less than one from an end of its track
    // is at that end: the list's end (or top) exactly, whatever its length.
    const double edge = std::min(1.0, room / 2);
    if (!(room > 0) || top <= edge)
        return lo.y;
    if (top >= room - edge)
        return hi.y;
    return lo.y + (hi.y - lo.y) * top / room;
}

void ScrollView::holdIndicatorAt(double pointerY, double grip)
{
    if (verticalIndicatorRect().isEmpty() || !scrollEnabled_)
        return;
    personScrolls();
    stopAnimation();
    if (!barHeld_)
        ++barHolds_;
    barHeld_ = true;
    heldAt_ = pointerY;
    heldGrip_ = grip;
    // Rows measured on the way change the content's height and what the bar stands for:
    // the offset follows until it stands where the bar shows, so that letting go leaves
    // the bar where it is. An end once reached stays, though the rows measured there
    // change the bar's length.
    enum { Between, Top, End } at = Between;
    settleOn([this, pointerY, &at] {
        if (at == Between) {
            const double y = offsetForIndicatorAt(pointerY, heldGrip_);
            at = y >= maximumContentOffset().y ? End : y <= minimumContentOffset().y ? Top : Between;
            if (at == Between)
                return Point{contentOffset().x, y};
        }
        return Point{contentOffset().x, at == End ? maximumContentOffset().y : minimumContentOffset().y};
    });
    // At an end the bar shows at it, the pointer at the same place along it as drawn; the
    // next move goes on from there.
    const Rect bar = verticalIndicatorRect();
    if (at != Between && bar.height > 0) {
        const EdgeInsets in = indicatorTrackInsets();
        const double barTop = at == Top ? in.top + 2 : height() - in.bottom - 2 - bar.height;
        if (at == Top ? bar.y > barTop : bar.y < barTop)
            heldGrip_ = std::clamp((pointerY - barTop) / bar.height, 0.0, 1.0);
    }
    placeIndicator();
    // Held at the end the list already rests at, the bar still asks for what lies past it.
    if (at == End)
        askedPastEnd();
}

void ScrollView::releaseIndicator()
{
    barHeld_ = false;
    placeIndicator();
}

void ScrollView::setRefreshHeader(RefreshHeader* header)
{
    if (header_ == header)
        return;
    if (header_)
        delete header_;
    header_ = header;
    if (!header)
        return;
    addSubview(header);
    addCompanion(header);
    setAlwaysBounceVertical(true);
    static_cast<RefreshComponent*>(header)->attached();
}

void ScrollView::setLoadMoreFooter(LoadMoreFooter* footer)
{
    if (footer_ == footer)
        return;
    if (footer_)
        delete footer_;
    footer_ = footer;
    if (!footer)
        return;
    addSubview(footer);
    addCompanion(footer);
    static_cast<RefreshComponent*>(footer)->attached();
}

}  // namespace ui
