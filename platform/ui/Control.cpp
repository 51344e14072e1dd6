#include "platform/ui/Control.h"

#include <QPointer>

namespace ui {

Control::Control(QWidget* parent) : View(parent) { }

void Control::setEnabled(bool enabled)
{
    if (enabled_ == enabled)
        return;
    enabled_ = enabled;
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
    QPointer<Control> self(this);
    for (const auto& t : targets) {
        if (!(t.events & events))
            continue;
        t.action(this);
        if (!self)
            return;
    }
}

void Control::touchesBegan(const Touch&)
{
    if (!enabled_)
        return;  // kept, but nothing happens
    tracking_ = true;
    pressedOrigin_ = convertPoint(Point{0, 0}, nullptr);
    setHighlighted(true);
    sendActionsForControlEvents(ControlEvent::TouchDown);
}

void Control::touchesMoved(const Touch& t)
{
    if (!tracking_)
        return;
    setHighlighted(onPressed(t));
}

bool Control::onPressed(const Touch& t) const
{
    if (pointInside(t.location))
        return true;
    const Point now = convertPoint(Point{0, 0}, nullptr);
    return pointInside(Point{t.location.x + now.x - pressedOrigin_.x, t.location.y + now.y - pressedOrigin_.y});
}

void Control::touchesEnded(const Touch& t)
{
    if (!tracking_)
        return;
    tracking_ = false;
    const bool inside = onPressed(t);
    QPointer<Control> self(this);
    setHighlighted(false);
    sendActionsForControlEvents(inside ? ControlEvent::TouchUpInside : ControlEvent::TouchUpOutside);
    if (!self)
        return;
}

void Control::touchesCancelled(const Touch&)
{
    tracking_ = false;
    setHighlighted(false);
}

}  // namespace ui
