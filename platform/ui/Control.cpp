/*
 * Runs a control through a press. The finger going down highlights it and fires TouchDown, each
 * move re-highlights by whether the finger is still on the control, and the lift fires
 * TouchUpInside or TouchUpOutside. A function-local pointer records the one control holding a
 * press, so lists can query or cancel it through pressHeldWithin and cancelPressWithin. Once the
 * finger moves kTapSlop or more inside a list that scrolls that way, the press is cancelled and
 * the rest of the touch goes to the list. A control disabled at the press records the touch but
 * neither tracks it nor fires.
 */
#include "platform/ui/Control.h"

#include "platform/ui/ScrollView.h"

#include <QPointer>

#include <cmath>

namespace ui {

namespace {
// How far a finger may wander on a control and still tap it; further, inside a list that
// scrolls that way, it drags the list.
constexpr double kTapSlop = 10;

// The one press held now (the mouse, or the finger the platform turns into it).
QPointer<Control>& heldPress()
{
    // A QPointer, so it reads null if the holding control is destroyed mid-press.
    static QPointer<Control> held;
    return held;
}

// Copies the touch with its location recomputed in v's coordinates from the window location, for
// handing the touch to another view.
Touch touchIn(const View* v, const Touch& t)
{
    Touch out = t;
    out.location = v->convertPointFrom(t.windowLocation, nullptr);
    return out;
}
}  // namespace

Control::Control(QWidget* parent) : View(parent) { }

void Control::setEnabled(bool enabled)
{
    if (enabled_ == enabled)
        return;
    enabled_ = enabled;
    // Dropping the highlight keeps a disabled control from looking pressed.
    if (!enabled)
        highlighted_ = false;
    stateDidChange();
    update();
}

void Control::setSelected(bool selected)
{
    if (selected_ == selected)
        return;
    selected_ = selected;
    stateDidChange();
    update();
}

void Control::setHighlighted(bool highlighted)
{
    if (highlighted_ == highlighted)
        return;
    highlighted_ = highlighted;
    stateDidChange();
    update();
}

unsigned Control::state() const
{
    // Disabled hides highlighted but keeps selected: a disabled, selected control gives 2 | 4 = 6.
    if (!enabled_)
        return ControlStateDisabled | (selected_ ? ControlStateSelected : 0u);
    unsigned s = ControlStateNormal;
    if (selected_)
        s |= ControlStateSelected;
    if (highlighted_)
        s |= ControlStateHighlighted;
    return s;
}

void Control::addTarget(Action action, ControlEvent events)
{
    if (!action)
        return;
    // Wraps the argument-less action as a SenderAction, so both kinds share one list and keep
    // their order.
    targets_.push_back({events, [a = std::move(action)](Control*) { a(); }});
}

void Control::addTarget(SenderAction action, ControlEvent events)
{
    if (!action)
        return;
    targets_.push_back({events, std::move(action)});
}

void Control::removeAllTargets() { targets_.clear(); }

void Control::sendActionsForControlEvents(ControlEvent events)
{
    // Copy: an action may add or remove targets, or tear the screen down.
    const auto targets = targets_;
    // Goes null if an action destroyed this control; the loop stops then instead of reading freed
    // members.
    QPointer<Control> self(this);
    for (const auto& t : targets) {
        // The registered events form a mask: a target added for TouchDown | TouchUpInside runs on
        // either.
        if (!(t.events & events))
            continue;
        t.action(this);
        if (!self)
            return;
    }
}

void Control::touchesBegan(const Touch& t)
{
    dragTo_ = nullptr;
    down_ = true;
    pressedAt_ = t.windowLocation;
    if (!enabled_)
        return;  // kept, but nothing happens
    tracking_ = true;
    heldPress() = this;
    // The control's window position at the press, which onPressed uses if the control moves under
    // the finger.
    pressedOrigin_ = convertPoint(Point{0, 0}, nullptr);
    setHighlighted(true);
    sendActionsForControlEvents(ControlEvent::TouchDown);
}

void Control::touchesMoved(const Touch& t)
{
    if (dragTo_) {
        dragTo_->touchesMoved(touchIn(dragTo_, t));
        return;
    }
    if (!down_)
        return;
    const double mx = t.windowLocation.x - pressedAt_.x, my = t.windowLocation.y - pressedAt_.y;
    // Straight-line distance from the press point: a move of 6 across and 8 down is exactly 10 and
    // already leaves tap range.
    if (std::hypot(mx, my) >= kTapSlop) {
        // A drag that starts on a control inside a list is the list's: the press ends.
        if (ScrollView* list = ScrollView::enclosingScrollingAlong(this, std::abs(mx) > std::abs(my))) {
            cancelPress();
            down_ = false;
            dragTo_ = list;
            // The list starts at the original press point, so its drag covers the whole distance
            // the finger has already moved.
            Touch start = t;
            start.windowLocation = pressedAt_;
            list->touchesBegan(touchIn(list, start));
            if (dragTo_)
                dragTo_->touchesMoved(touchIn(dragTo_, t));
            return;
        }
    }
    if (tracking_)
        setHighlighted(onPressed(t));
}

bool Control::onPressed(const Touch& t) const
{
    if (pointInside(t.location))
        return true;
    const Point now = convertPoint(Point{0, 0}, nullptr);
    // Shifts the point by how far the control moved since the press: pressed at window y 200, now
    // at 150 with the finger still at 210, local y 60 is tested as 10, where it was at the press.
    return pointInside(Point{t.location.x + now.x - pressedOrigin_.x, t.location.y + now.y - pressedOrigin_.y});
}

void Control::touchesEnded(const Touch& t)
{
    if (dragTo_) {
        View* list = dragTo_;
        dragTo_ = nullptr;
        list->touchesEnded(touchIn(list, t));
        return;
    }
    down_ = false;
    if (!tracking_)
        return;
    tracking_ = false;
    // Only clears the shared holder if it is still this control, leaving a newer press elsewhere
    // alone.
    if (heldPress() == this)
        heldPress() = nullptr;
    ScrollView::pressLifted();
    const bool inside = onPressed(t);
    QPointer<Control> self(this);
    setHighlighted(false);
    sendActionsForControlEvents(inside ? ControlEvent::TouchUpInside : ControlEvent::TouchUpOutside);
    if (!self)
        return;
}

void Control::touchesCancelled(const Touch& t)
{
    if (dragTo_) {
        View* list = dragTo_;
        dragTo_ = nullptr;
        list->touchesCancelled(touchIn(list, t));
    }
    down_ = false;
    cancelPress();
}

void Control::cancelPress()
{
    tracking_ = false;
    // Only the holder clears the shared pointer, so cancelling a control that never tracked does
    // not end another control's press.
    if (heldPress() == this) {
        heldPress() = nullptr;
        ScrollView::pressLifted();
    }
    setHighlighted(false);
}

bool Control::pressHeldWithin(const View* v)
{
    const Control* held = heldPress();
    return held && v && (held == v || held->isDescendantOf(v));
}

void Control::cancelPressWithin(const View* v)
{
    Control* held = heldPress();
    if (held && v && (held == v || held->isDescendantOf(v)))
        held->cancelPress();
}

}  // namespace ui
