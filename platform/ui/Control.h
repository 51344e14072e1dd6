#pragma once
// Base of the touch controls (Button, TextField, Switch): enabled, selected and
// highlighted states and target/action callbacks per event.
//
//   button->addTarget([this] { login(); });                      // touch-up-inside
//   field->addTarget([this](ui::Control*) { textChanged(); }, ui::ControlEvent::EditingChanged);

#include "platform/ui/View.h"

#include <QPointer>

#include <functional>
#include <vector>

namespace ui {

// States, combinable: Selected | Highlighted.
enum ControlState : unsigned {
    ControlStateNormal = 0,
    ControlStateHighlighted = 1 << 0,
    ControlStateDisabled = 1 << 1,
    ControlStateSelected = 1 << 2,
};

enum class ControlEvent : unsigned {
    TouchDown = 1 << 0,
    TouchUpInside = 1 << 6,
    TouchUpOutside = 1 << 7,
    ValueChanged = 1 << 12,
    EditingDidBegin = 1 << 16,
    EditingChanged = 1 << 17,
    EditingDidEnd = 1 << 18,
};
constexpr ControlEvent operator|(ControlEvent a, ControlEvent b) { return ControlEvent(unsigned(a) | unsigned(b)); }
constexpr bool operator&(ControlEvent a, ControlEvent b) { return (unsigned(a) & unsigned(b)) != 0; }

class Control : public View {
public:
    using Action = std::function<void()>;
    using SenderAction = std::function<void(Control* sender)>;

    explicit Control(QWidget* parent = nullptr);

    // Disabled controls take touches but do nothing with them.
    bool isEnabled() const { return enabled_; }
    virtual void setEnabled(bool enabled);
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected);
    // True while a finger is down inside. Override to change the pressed look.
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted);
    // Disabled, else Selected and/or Highlighted, else Normal.
    unsigned state() const;

    // Actions run in the order they were added.
    void addTarget(Action action, ControlEvent events = ControlEvent::TouchUpInside);
    void addTarget(SenderAction action, ControlEvent events = ControlEvent::TouchUpInside);
    void removeAllTargets();
    int targetCount() const { return int(targets_.size()); }
    // Runs the actions registered for any of `events` (also when disabled).
    void sendActionsForControlEvents(ControlEvent events);

    void touchesBegan(const Touch& t) override;
    void touchesMoved(const Touch& t) override;
    void touchesEnded(const Touch& t) override;
    void touchesCancelled(const Touch& t) override;

    // What a held press on a control inside `v` (or `v` itself) stood for is gone: a list
    // handed the cell to another row or reloaded, or the person scrolled it. The press
    // ends there and its release does nothing.
    static void cancelPressWithin(const View* v);
    // Whether a press is held now on a control inside `v` (or `v` itself).
    static bool pressHeldWithin(const View* v);

protected:
    // Called when the state changed (refresh the look).
    virtual void stateDidChange() { }

private:
    struct Target {
        ControlEvent events;
        SenderAction action;
    };
    std::vector<Target> targets_;
    bool enabled_ = true;
    bool selected_ = false;
    bool highlighted_ = false;
    bool tracking_ = false;
    bool down_ = false;  // a finger is down on the control, enabled or not
    // Where the control stood in its window when the finger went down: a control moved
    // under a finger held still (its list scrolled by the keyboard's coming) is still
    // what the finger pressed.
    Point pressedOrigin_;
    // Where the press went down, in the window: a finger dragged from there inside a list
    // drags the list.
    Point pressedAt_;
    // The list the drag went to; it gets the rest of the touch.
    QPointer<View> dragTo_;
    // Whether `t` lies on the control as it stands now or as it stood at the press.
    bool onPressed(const Touch& t) const;
    void cancelPress();
};

}  // namespace ui
