#include "platform/ui/RaisedBy.h"

#include "platform/foundation/ActingFor.h"
#include "platform/ui/Alert.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

#include <QVariant>

#include <functional>
#include <memory>
#include <utility>

namespace ui {

namespace {

// On a screen's root view while it is out of its stack or presentation: the act that
// took it out.
constexpr char kLeftInAct[] = "ui_screenLeftInAct";

RaisedBy*& innermost()
{
    static RaisedBy* scope = nullptr;
    return scope;
}

RaisedBy::Trace*& activeTrace()
{
    static RaisedBy::Trace* trace = nullptr;
    return trace;
}

// One act: everything that runs inside one outermost scope (a tap, a reply to a screen).
quint64& act()
{
    static quint64 a = 0;
    return a;
}

quint64& lastAct()
{
    static quint64 a = 0;
    return a;
}

// An alert's own views speak for no screen: the alert answers for the one that asked.
View* viewOf(const QObject* o)
{
    for (; o; o = o->parent())
        if (auto* v = dynamic_cast<const View*>(o)) {
            for (const View* a = v; a; a = a->superview())
                if (dynamic_cast<const AlertBase*>(a))
                    return nullptr;
            return const_cast<View*>(v);
        }
    return nullptr;
}

// The innermost screen `v` lies in (its own view included), null when none.
View* screenOf(View* v)
{
    for (; v; v = v->superview())
        if (v->isScreenView())
            return v;
    return nullptr;
}

// What a request or a timer keeps of the scope it was started in: its view, and the
// screen it lay in, so that the answer still knows its screen when the view (a row) went,
// and acts for nothing once the screen itself went. QPointers: the record outlives both.
struct Kept {
    QPointer<View> view;
    QPointer<View> screen;
    bool inScreen = false;  // started for a screen (which may since have gone)
};

// Requests and timers started inside a scope keep its view, and their answers act for it.
void carryScopes()
{
    static bool installed = false;
    if (std::exchange(installed, true))
        return;
    pf::ActingFor::install(
        []() -> std::shared_ptr<const void> {
            if (RaisedBy::forGoneScreen())
                return std::make_shared<const Kept>(Kept{{}, {}, true});
            View* v = RaisedBy::current();
            if (!v)
                return nullptr;
            View* screen = screenOf(v);
            return std::make_shared<const Kept>(Kept{v, screen, screen != nullptr});
        },
        [](const std::shared_ptr<const void>& who, const std::function<void()>& fn) {
            const auto* kept = static_cast<const Kept*>(who.get());
            if (View* v = kept->view ? kept->view.data() : kept->screen.data()) {
                RaisedBy scope(static_cast<const QObject*>(v));
                fn();
            } else if (kept->inScreen) {
                RaisedBy scope(RaisedBy::Gone::Screen);  // its screen went: nobody is there
                fn();
            } else {
                fn();
            }
        });
}

}  // namespace

RaisedBy::RaisedBy(const QObject* owner) : outer_(innermost()) { enter(viewOf(owner)); }

RaisedBy::RaisedBy(const ViewController* owner) : outer_(innermost())
{
    enter(owner ? owner->viewIfLoaded() : nullptr);
}

RaisedBy::RaisedBy(Gone) : outer_(innermost())
{
    enter(nullptr);
    view_ = nullptr;
    gone_ = true;
}

void RaisedBy::enter(View* v)
{
    carryScopes();
    // A scope that knows no view leaves the outer one in force.
    view_ = v ? v : (outer_ ? outer_->view_.data() : nullptr);
    gone_ = !v && outer_ && outer_->gone_;
    if (!outer_)
        act() = ++lastAct();
    innermost() = this;
    if (Trace* t = activeTrace(); t && !t->seen_ && v) {
        t->seen_ = true;
        t->view_ = v;
    }
}

RaisedBy::~RaisedBy()
{
    innermost() = outer_;
    if (!outer_)
        act() = 0;
}

View* RaisedBy::current() { return innermost() ? innermost()->view_.data() : nullptr; }

bool RaisedBy::forGoneScreen() { return innermost() && innermost()->gone_; }

RaisedBy::Trace::Trace() : outer_(activeTrace()) { activeTrace() = this; }

RaisedBy::Trace::~Trace() { activeTrace() = outer_; }

namespace detail {

quint64 currentAct() { return act(); }

bool pastAct(quint64 a) { return a == 0 || a != act(); }

bool isWithin(const View* v, const View* screen)
{
    for (; v; v = v->superview())
        if (v == screen)
            return true;
    return false;
}

View* raisingView()
{
    if (View* v = RaisedBy::current())
        return v;
    Window* w = Window::keyWindow();
    ViewController* vc = w ? w->topPresentedController() : nullptr;
    // Down to the innermost screen that shows: a stack's top, a tab's screen.
    while (vc) {
        ViewController* shown = nullptr;
        const auto children = vc->childViewControllers();
        for (auto it = children.rbegin(); it != children.rend() && !shown; ++it)
            if ((*it)->isVisible() && isWithin((*it)->viewIfLoaded(), vc->viewIfLoaded()))
                shown = it->get();
        if (!shown)
            break;
        vc = shown;
    }
    return vc ? vc->viewIfLoaded() : nullptr;
}

bool amongWindowScreens(const ViewController* vc)
{
    // Up through the stacks and tabs that hold it and the screens that present it, to a
    // window's root; a presentation on its way out holds nothing any more.
    while (vc) {
        if (vc->isBeingDismissed())
            return false;
        if (ViewController* parent = vc->parentViewController()) {
            vc = parent;
            continue;
        }
        if (ViewController* host = vc->presentingViewController()) {
            if (host->presentedViewController().get() != vc)
                return false;
            vc = host;
            continue;
        }
        // The window's root (also while it is being put in), or a screen a view of the
        // window's own holds (a side panel): in the window now, and not left inside a
        // screen that no longer holds it.
        if (const Window* key = Window::keyWindow(); key && key->rootViewController().get() == vc)
            return true;
        for (const View* up = vc->viewIfLoaded() ? vc->viewIfLoaded()->superview() : nullptr; up;
             up = up->superview()) {
            if (up->isScreenView())
                return false;
            if (dynamic_cast<const Window*>(up))
                return true;
        }
        return false;
    }
    return false;
}

bool screenLeft(const View* v)
{
    const View* screen = v;
    while (screen && !screen->isScreenView())
        screen = screen->superview();
    // A view in no screen leaves with none.
    if (!screen || amongWindowScreens(screen->screenController()))
        return false;
    // What the act that took the screen out says still shows: it is its outcome.
    for (; v; v = v->superview()) {
        const QVariant left = v->property(kLeftInAct);
        if (left.isValid() && !pastAct(left.toULongLong()))
            return false;
    }
    return true;
}

bool mayRaise(const View* raiser) { return !RaisedBy::forGoneScreen() && !(raiser && screenLeft(raiser)); }

void screenLeaving(ViewController* vc)
{
    View* v = vc ? vc->viewIfLoaded() : nullptr;
    if (!v)
        return;
    v->setProperty(kLeftInAct, QVariant::fromValue<qulonglong>(act()));
    dismissHUDRaisedWithin(v);
    closeAlertsRaisedWithin(v);
}

void screenReturning(ViewController* vc)
{
    if (View* v = vc ? vc->viewIfLoaded() : nullptr)
        v->setProperty(kLeftInAct, QVariant());
}

}  // namespace detail

}  // namespace ui
