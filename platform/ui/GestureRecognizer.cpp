/*
 * Recognisers filter every event of the application and keep the mouse presses, moves and releases
 * aimed at their view or a widget inside it, turning them into touches in window coordinates. The
 * base class tracks whether a touch is down and keeps a shared list of recognisers holding one. It
 * tells ScrollView when a press lifts, so subclasses only decide state in began, moved and ended.
 * setState runs the actions from a copy, guarded by a QPointer, so an action may add targets or
 * destroy the recogniser. Taps are counted against the shared clock, a long press arms a one-shot
 * timer, and a swipe is judged from its displacement at release.
 */
#include "platform/ui/GestureRecognizer.h"

#include "platform/foundation/MainQueue.h"
#include "platform/ui/ScrollView.h"

#include <QApplication>
#include <QMouseEvent>

#include <cmath>

namespace ui {

namespace {
// Compared with the straight-line distance from where the touch started (std::hypot).
constexpr double kTapSlop = 10;         // points a tap may wander
// Counted from the previous release to the next press.
constexpr long long kMultiTapMs = 350;  // between the taps of a double tap
constexpr double kSwipeDistance = 30;   // points a swipe must travel

// The recognisers a touch is down on now.
QList<GestureRecognizer*>& held()
{
    // Entries are added on press and removed on release, cancel, disable or destruction.
    static QList<GestureRecognizer*> list;
    return list;
}
}  // namespace

GestureRecognizer::GestureRecognizer(Action action)
{
    if (action)
        actions_.push_back(std::move(action));
}

GestureRecognizer::~GestureRecognizer()
{
    // Only a recogniser that was holding a touch announces a lift when it is destroyed.
    if (held().removeAll(this) > 0)
        ScrollView::pressLifted();
    if (qApp)
        qApp->removeEventFilter(this);
}

void GestureRecognizer::addTarget(Action action)
{
    if (action)
        actions_.push_back(std::move(action));
}

void GestureRecognizer::setEnabled(bool on)
{
    enabled_ = on;
    // Actions see an in-progress gesture end as Cancelled, then reset returns it to Possible for
    // the next touch.
    if (!on && (state_ == GestureRecognizerState::Began || state_ == GestureRecognizerState::Changed))
        setState(GestureRecognizerState::Cancelled);
    if (!on) {
        down_ = false;
        held().removeAll(this);
        ScrollView::pressLifted();
        reset();
    }
}

Point GestureRecognizer::locationInView(const View* v) const
{
    return v ? v->convertPointFrom(location_, nullptr) : location_;
}

void GestureRecognizer::setState(GestureRecognizerState s)
{
    state_ = s;
    // Possible and Failed change the state silently.
    if (s == GestureRecognizerState::Began || s == GestureRecognizerState::Changed ||
        s == GestureRecognizerState::Ended || s == GestureRecognizerState::Cancelled) {
        QPointer<GestureRecognizer> self(this);
        // The copy keeps the loop valid if an action adds a target; the QPointer stops it if an
        // action deletes the recogniser.
        const auto actions = actions_;
        for (const auto& a : actions) {
            if (!self)
                return;
            a(this);
        }
    }
}

void GestureRecognizer::cancelTouchesInView()
{
    // The touch is taken at most once between a press and its release.
    if (touchTaken_ || !cancelsTouches_)
        return;
    touchTaken_ = true;
    Touch t;
    t.windowLocation = location_;
    // Walks up from the pressed widget, so every enclosing View gets touchesCancelled, each with
    // the point in its own coordinates.
    for (QWidget* w = pressTarget_; w; w = w->parentWidget()) {
        if (auto* v = dynamic_cast<View*>(w)) {
            t.location = v->convertPointFrom(location_, nullptr);
            v->touchesCancelled(t);
        }
    }
}

void GestureRecognizer::touchBegan(Point p)
{
    if (!enabled_ || !view_)
        return;
    down_ = true;
    if (!held().contains(this))
        held().append(this);
    touchTaken_ = false;
    location_ = p;
    beganAt_ = p;
    // A gesture left Ended, Cancelled or Failed starts over at Possible, while one still Began or
    // Changed is kept.
    if (state_ != GestureRecognizerState::Possible && state_ != GestureRecognizerState::Began &&
        state_ != GestureRecognizerState::Changed)
        reset();
    began(p);
}

void GestureRecognizer::touchMoved(Point p)
{
    if (!enabled_ || !down_)
        return;
    location_ = p;
    moved(p);
}

void GestureRecognizer::touchEnded(Point p)
{
    if (!enabled_ || !down_)
        return;
    down_ = false;
    // The touch is dropped from the list before ended, so an action that asks touchHeldWithin
    // already sees it lifted.
    held().removeAll(this);
    ScrollView::pressLifted();
    location_ = p;
    ended(p);
}

void GestureRecognizer::cancelTouch()
{
    if (!down_)
        return;
    down_ = false;
    held().removeAll(this);
    ScrollView::pressLifted();
    QPointer<GestureRecognizer> self(this);
    cancelled();
    if (state_ == GestureRecognizerState::Began || state_ == GestureRecognizerState::Changed)
        setState(GestureRecognizerState::Cancelled);
    // An action run by setState may have destroyed the recogniser.
    if (self)
        reset();
}

void GestureRecognizer::cancelTouchesWithin(const View* v)
{
    if (!v || held().isEmpty())
        return;
    // Collected first as QPointers, because cancelTouch edits held() and its actions may destroy
    // other recognisers.
    QList<QPointer<GestureRecognizer>> within;
    for (GestureRecognizer* g : held())
        if (View* on = g->view_; on && (on == v || on->isDescendantOf(v)))
            within << g;
    for (const auto& g : within)
        if (g)
            g->cancelTouch();
}

bool GestureRecognizer::touchHeldWithin(const View* v)
{
    for (GestureRecognizer* g : held())
        if (View* on = g->view_; v && on && (on == v || on->isDescendantOf(v)))
            return true;
    return false;
}

Point GestureRecognizer::beganLocationInView(const View* v) const
{
    return v ? v->convertPointFrom(beganAt_, nullptr) : beganAt_;
}

bool GestureRecognizer::eventFilter(QObject* watched, QEvent* event)
{
    auto type = event->type();
    // A second press soon after the first at the same place comes as a double click: a press all the same.
    if (type == QEvent::MouseButtonDblClick)
        type = QEvent::MouseButtonPress;
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
        return false;
    if (!view_ || !watched->isWidgetType())
        return false;
    auto* w = static_cast<QWidget*>(watched);
    // The filter sees the events of every widget, so only those on the view or inside it count.
    if (w != view_ && !view_->isAncestorOf(w))
        return false;
    auto* me = static_cast<QMouseEvent*>(event);
    // A mouse event that climbs to the parents passes here once per widget.
    if (event == lastEvent_ && int(type) == lastType_ && me->timestamp() == lastStamp_)
        return touchTaken_;
    lastEvent_ = event;
    lastType_ = int(type);
    lastStamp_ = me->timestamp();
    if (view_->isHidden() || !view_->isUserInteractionEnabled())
        return false;
    const QPointF local = view_->mapFromGlobal(me->globalPosition());
    // Shifts by the bounds origin into the view's own space: a bounds origin of (0, 120) and a
    // local point of (10, 5) give (10, 125), which is then converted to the window.
    const Point inView{local.x() + view_->bounds().x, local.y() + view_->bounds().y};
    const Point p = view_->convertPoint(inView, nullptr);
    if (type == QEvent::MouseButtonPress) {
        pressTarget_ = w;
        touchBegan(p);
        // A press is never swallowed: the views under it get it as well.
        return false;
    }
    // A taken touch goes on to this recogniser only.
    const bool taken = touchTaken_;
    if (type == QEvent::MouseMove)
        touchMoved(p);
    else
        touchEnded(p);
    if (type == QEvent::MouseButtonRelease)
        touchTaken_ = false;
    return taken;
}

void addGestureRecognizer(View* view, GestureRecognizer* g)
{
    if (!view || !g)
        return;
    // The view owns and deletes the recogniser. The filter sits on the application, not on the
    // view, so presses on child widgets reach it too.
    g->setParent(view);
    g->view_ = view;
    if (qApp) {
        qApp->removeEventFilter(g);
        qApp->installEventFilter(g);
    }
}

void removeGestureRecognizer(View* view, GestureRecognizer* g)
{
    if (!g || g->view_ != view)
        return;
    if (qApp)
        qApp->removeEventFilter(g);
    g->view_ = nullptr;
    // Deleted later, because this may run inside one of its own actions while setState is still
    // looping.
    g->deleteLater();
}

QList<GestureRecognizer*> gestureRecognizers(const View* view)
{
    QList<GestureRecognizer*> out;
    if (!view)
        return out;
    // Only direct children that still point at this view count.
    for (QObject* o : view->children())
        if (auto* g = dynamic_cast<GestureRecognizer*>(o); g && g->view() == view)
            out.append(g);
    return out;
}

// ---- tap

void TapGestureRecognizer::began(Point p)
{
    const long long now = pf::currentClock()->nowMs();
    // A press keeps the count only within kMultiTapMs of the last release and near the first tap.
    // For example, after a release at 1000 ms, a press at 1300 ms keeps counting and one at 1400
    // ms starts over.
    if (count_ > 0 && (now - lastUpMs_ > kMultiTapMs || std::hypot(p.x - start_.x, p.y - start_.y) > kTapSlop))
        count_ = 0;
    if (count_ == 0)
        start_ = p;
    moved_ = false;
}

void TapGestureRecognizer::moved(Point p)
{
    if (std::hypot(p.x - start_.x, p.y - start_.y) > kTapSlop) {
        // Moving past the slop drops the whole series, not just this tap.
        moved_ = true;
        count_ = 0;
    }
}

void TapGestureRecognizer::ended(Point p)
{
    if (moved_ || std::hypot(p.x - start_.x, p.y - start_.y) > kTapSlop) {
        count_ = 0;
        reset();
        return;
    }
    lastUpMs_ = pf::currentClock()->nowMs();
    // No Began is sent. With taps_ 2, the first release only counts to 1 and the second reports
    // Ended.
    if (++count_ >= taps_) {
        count_ = 0;
        setState(GestureRecognizerState::Ended);
        reset();
    }
}

// ---- long press

LongPressGestureRecognizer::LongPressGestureRecognizer(Action action) : GestureRecognizer(std::move(action))
{
    setCancelsTouchesInView(true);
}

LongPressGestureRecognizer::~LongPressGestureRecognizer() { cancelTimer(); }

void LongPressGestureRecognizer::cancelTimer()
{
    if (timer_)
        timer_->cancel();
    timer_.reset();
}

void LongPressGestureRecognizer::began(Point p)
{
    start_ = p;
    cancelTimer();
    QPointer<LongPressGestureRecognizer> self(this);
    // The capture holds a QPointer because the recogniser may be gone when the timer fires.
    timer_ = pf::after(pressMs_, [self] {
        if (!self)
            return;
        self->timer_.reset();
        // Only a touch still Possible, neither reset by moving nor lifted, is recognised.
        if (self->state() != GestureRecognizerState::Possible)
            return;
        // The views under the touch lose the press before the actions see Began.
        self->cancelTouchesInView();
        self->setState(GestureRecognizerState::Began);
    });
}

void LongPressGestureRecognizer::moved(Point p)
{
    // Once recognised, the finger may move any distance and each move reports Changed. Before
    // that, moving past the slop abandons the press.
    if (state() == GestureRecognizerState::Began || state() == GestureRecognizerState::Changed) {
        setState(GestureRecognizerState::Changed);
    } else if (std::hypot(p.x - start_.x, p.y - start_.y) > kTapSlop) {
        cancelTimer();
        reset();
    }
}

void LongPressGestureRecognizer::ended(Point)
{
    cancelTimer();
    // A press lifted before the timer fires reports nothing.
    if (state() == GestureRecognizerState::Began || state() == GestureRecognizerState::Changed)
        setState(GestureRecognizerState::Ended);
    reset();
}

// ---- swipe

void SwipeGestureRecognizer::began(Point p) { start_ = p; }

void SwipeGestureRecognizer::ended(Point p)
{
    const double dx = p.x - start_.x, dy = p.y - start_.y;
    unsigned dir = 0;
    // One axis must reach kSwipeDistance and exceed twice the other: dx 40, dy 15 is a right
    // swipe, while dx 40, dy 25 is no swipe.
    if (std::abs(dx) >= kSwipeDistance && std::abs(dx) > 2 * std::abs(dy))
        dir = dx > 0 ? SwipeDirectionRight : SwipeDirectionLeft;
    else if (std::abs(dy) >= kSwipeDistance && std::abs(dy) > 2 * std::abs(dx))
        dir = dy > 0 ? SwipeDirectionDown : SwipeDirectionUp;
    // direction_ is a bit mask, so one recogniser may accept several directions.
    if (dir & direction_)
        setState(GestureRecognizerState::Ended);
    reset();
}

}  // namespace ui
