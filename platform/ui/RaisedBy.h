#pragma once
// Which screen the code running now acts for, so that a HUD or an alert it shows goes
// with that screen: taken down when the screen is popped or dismissed from elsewhere
// (the back item, another screen), and shown only while the screen is among the window's
// screens (in a stack, a tab or a presentation up to the window's root): not when a reply
// reaches a popped screen a turn after its pop, again once it is shown anew.
//
//   ui::RaisedBy scope(listView);        // a view, or a QObject inside one
//   ui::ProgressHUD::showInfo(text);     // goes with listView's screen
//
// ui::guard enters a scope for its owner, a touch for the view it reaches, and a screen
// for itself as it loads and appears. A request or a timer (pf::after) started inside a
// scope keeps its view and the view's screen: the answer acts for it, guarded or not, and
// shows nothing once that screen left or went. Without a scope, what shows belongs to the
// key window's front screen.

#include <QPointer>

namespace ui {

class View;
class ViewController;

class RaisedBy {
public:
    explicit RaisedBy(const QObject* owner);
    explicit RaisedBy(const ViewController* owner);
    // A scope for a screen that went (deleted): nothing raised inside it shows.
    enum class Gone { Screen };
    explicit RaisedBy(Gone);
    ~RaisedBy();
    RaisedBy(const RaisedBy&) = delete;
    RaisedBy& operator=(const RaisedBy&) = delete;

    // The view of the innermost scope (null when none, or when its view went).
    static View* current();
    // Whether the innermost scope acts for a screen that went.
    static bool forGoneScreen();

    // Notes the view of the first scope entered while it lives: a wrapper learns which
    // screen the callback it wraps acted for, and speaks for that screen after it.
    class Trace {
    public:
        Trace();
        ~Trace();
        Trace(const Trace&) = delete;
        Trace& operator=(const Trace&) = delete;
        View* view() const { return seen_ ? view_.data() : nullptr; }

    private:
        friend class RaisedBy;
        Trace* outer_;
        bool seen_ = false;
        QPointer<View> view_;
    };

private:
    void enter(View* v);
    RaisedBy* outer_;
    QPointer<View> view_;
    bool gone_ = false;
};

namespace detail {

// The view a HUD or an alert shown now is raised by: the current scope's, else the key
// window's front screen's.
View* raisingView();
// Whether `vc` is among the window's screens now: held by a stack, tabs or a screen up to
// a window's root (or to a screen a view of the window's own holds), or presented over
// one and not being dismissed.
bool amongWindowScreens(const ViewController* vc);
// True when `v` lies in a screen that is not among the window's screens now, save one the
// act running now took out (what that act says is its outcome).
bool screenLeft(const View* v);
// Whether a HUD or an alert raised now by `raiser` (raisingView()) may show: not when the
// scope acts for a screen that went, nor when `raiser`'s screen left.
bool mayRaise(const View* raiser);
// `vc` leaves its stack or presentation: what it raised goes, save what the act taking it
// out said (its outcome, for the screen it returns to); the act is noted on its view.
void screenLeaving(ViewController* vc);
// `vc` is put in a stack, a presentation or a window again.
void screenReturning(ViewController* vc);
// True when `v` is `screen` or lies inside it.
bool isWithin(const View* v, const View* screen);
// The act running now: everything inside one outermost scope (0 outside any).
quint64 currentAct();
// True unless `act` is the act running now (0, outside any act, never is): what the act
// running now said stays, it is its outcome.
bool pastAct(quint64 act);
// The HUD and the alerts raised inside `screen` go (save the current act's).
void dismissHUDRaisedWithin(const View* screen);
void closeAlertsRaisedWithin(const View* screen);

}  // namespace detail

}  // namespace ui
