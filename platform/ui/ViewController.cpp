/*
 * Implements the screen controller: the root view is made lazily by view(), children are held
 * strongly with a raw back link to the parent, and appearance calls pass from each controller to
 * the children whose views lie inside its own. Modal presentation hangs from the top of the parent
 * chain: presented_ holds the shown controller strongly and presenting_ points back. Dismissal
 * walks the presented_ chain and animates only its top view. Controllers removed from a parent or
 * a presentation are held by batch until the main queue's next turn, so they outlive the call that
 * removed them.
 */
#include "platform/ui/ViewController.h"

#include "platform/foundation/MainQueue.h"
#include "platform/ui/Animation.h"
#include "platform/ui/EditorFocus.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/RaisedBy.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/TransitionShield.h"
#include "platform/ui/Window.h"

#include <QDebug>
#include <QtGlobal>

#include <algorithm>
#include <map>

namespace ui {

namespace {
// Controllers kept for a turn, by batch. Never destroyed: whatever is still held when the
// process ends stays, rather than ending after the application object.
std::map<quint64, std::vector<ViewControllerPtr>>& briefHolds()
{
    static auto* holds = new std::map<quint64, std::vector<ViewControllerPtr>>;
    return *holds;
}

void releaseBriefHold(quint64 id)
{
    // Finding nothing is normal: releaseBriefHolds may already have emptied the map before the
    // queued task runs.
    auto it = briefHolds().find(id);
    if (it == briefHolds().end())
        return;
    std::vector<ViewControllerPtr> batch = std::move(it->second);
    briefHolds().erase(it);
    batch.clear();  // out of the map first: a controller's destructor may keep others
}
}  // namespace

namespace detail {
// Keeps controllers alive until the event loop runs again, so a controller whose
// own button started its removal is not destroyed under that button's feet.
void keepAliveBriefly(std::vector<ViewControllerPtr> vcs)
{
    if (vcs.empty())
        return;
    static quint64 lastBatch = 0;
    // Ids only grow from 1, so each queued task finds its own batch and never a later one.
    const quint64 id = ++lastBatch;
    briefHolds().emplace(id, std::move(vcs));
    pf::mainQueue().async([id] { releaseBriefHold(id); });
}

// This re-reads begin() on every pass because releasing a batch can run destructors that add new
// batches; those are drained too before the loop ends.
void releaseBriefHolds()
{
    while (!briefHolds().empty())
        releaseBriefHold(briefHolds().begin()->first);
}

bool& viewsStayInPlace()
{
    static bool stay = false;
    return stay;
}
}  // namespace detail

ViewController::ViewController() = default;

ViewController::~ViewController()
{
    // Once the application object is going, views stay where they are: moving or hiding
    // one then reaches parts of the toolkit (a web page's) that are already gone.
    const bool closing = detail::viewsStayInPlace();
    // Each child loses its raw link to this controller, which is about to go. A child's view is
    // detached only if it still lies inside this view.
    for (auto& c : children_) {
        c->parentRaw_ = nullptr;
        if (!closing && c->view_ && view_ && c->view_->isDescendantOf(view_)) {
            c->view_->removeFromSuperview();
            c->view_->setParent(nullptr);
        }
    }
    // presented_ may outlive this controller through other owners, so its back link is cleared
    // here.
    if (presented_)
        presented_->presenting_ = nullptr;
    if (view_) {
        view_->afterLayout_ = nullptr;
        view_->screen_ = nullptr;
        if (closing)
            return;
        view_->removeFromSuperview();
        view_->hide();
        view_->setParent(nullptr);
        // The view is deleted on a later turn of the event loop, not at once.
        view_->deleteLater();
    }
}

View* ViewController::view()
{
    // loadingView_ stops re-entry: a loadView that calls view() gets the current view_, which is
    // null or the one just set, instead of recursing.
    if (!view_ && !loadingView_) {
        loadingView_ = true;
        loadView();
        // An overridden loadView that installs nothing still leaves a full-screen view.
        if (!view_)
            setView(new View(Window::mainScreenBounds()));
        loadingView_ = false;
        // viewDidLoad runs after loadingView_ is cleared, so view() inside it returns the loaded
        // view.
        RaisedBy scope(this);  // what the screen starts as it loads acts for it
        viewDidLoad();
    }
    return view_.data();
}

void ViewController::setView(View* v)
{
    if (view_ == v)
        return;
    if (view_) {
        view_->afterLayout_ = nullptr;
        view_->screen_ = nullptr;
    }
    view_ = v;
    if (v) {
        // The lambda holds a raw this. The destructor and the next setView clear afterLayout_, so
        // the view never calls back into a controller that is gone.
        v->afterLayout_ = [this] { viewDidLayoutSubviews(); };
        v->screen_ = this;
    }
}

void ViewController::loadView() { setView(new View(Window::mainScreenBounds())); }

void ViewController::setTitle(const QString& title)
{
    title_ = title;
    navItem_.setTitle(title);
    tabItem_.setTitle(title);
}

// ---- containment -----------------------------------------------------------------

ViewController* ViewController::parentViewController() const { return parentRaw_; }

// Null and self are ignored, and adopting an existing child does nothing. A child that has another
// parent is first removed from it, which holds that child for a turn.
void ViewController::adoptChild(const ViewControllerPtr& child)
{
    if (!child || child.get() == this)
        return;
    if (child->parentRaw_ && child->parentRaw_ != this)
        child->removeFromParentViewController();
    if (child->parentRaw_ == this)
        return;
    child->parentRaw_ = this;
    children_.push_back(child);
}

void ViewController::releaseChild(ViewController* child)
{
    auto it = std::find_if(children_.begin(), children_.end(), [&](const auto& c) { return c.get() == child; });
    if (it == children_.end())
        return;
    // The child is held for a turn before it leaves children_. If this was its last owner, it is
    // not destroyed while its own code may still be running.
    detail::keepAliveBriefly({*it});
    child->parentRaw_ = nullptr;
    children_.erase(it);
}

void ViewController::addChildViewController(ViewControllerPtr child) { adoptChild(child); }

void ViewController::removeFromParentViewController()
{
    if (parentRaw_)
        parentRaw_->releaseChild(this);
}

NavigationController* ViewController::navigationController() const
{
    // The first match wins, so a screen in a stack inside a tab gets the stack.
    for (ViewController* p = parentRaw_; p; p = p->parentRaw_)
        if (auto* nav = dynamic_cast<NavigationController*>(p))
            return nav;
    return nullptr;
}

TabBarController* ViewController::tabBarController() const
{
    for (ViewController* p = parentRaw_; p; p = p->parentRaw_)
        if (auto* tab = dynamic_cast<TabBarController*>(p))
            return tab;
    return nullptr;
}

std::vector<ViewController*> ViewController::visibleChildren()
{
    std::vector<ViewController*> out;
    for (auto& c : children_)
        if (c->view_ && view_ && c->view_->isDescendantOf(view_))
            out.push_back(c.get());
    return out;
}

// ---- appearance ----------------------------------------------------------------------

void ViewController::beginAppearanceTransition(bool appearing, bool animated)
{
    // The isVisible guard keeps the calls paired: a second appear without a disappear in between
    // is dropped, children included.
    if (appearing) {
        if (isVisible())
            return;
        // The view is loaded first, so viewWillAppear always sees it.
        view();
        appearance_ = Appearance::Appearing;
        RaisedBy scope(this);
        viewWillAppear(animated);
    } else {
        if (!isVisible())
            return;
        appearance_ = Appearance::Disappearing;
        RaisedBy scope(this);  // what the screen starts as it goes still acts for it
        // What the screen keeps as it goes (a draft) holds the word still being composed.
        detail::commitCompositionsWithin(view_.data());
        viewWillDisappear(animated);
    }
    // Remembered so the did-call passes the same flag.
    transitionAnimated_ = animated;
    for (ViewController* c : visibleChildren())
        c->beginAppearanceTransition(appearing, animated);
}

void ViewController::endAppearanceTransition()
{
    // An end with no begin in progress, whether the state is Appeared or Disappeared, returns
    // without touching children.
    if (appearance_ == Appearance::Appearing) {
        appearance_ = Appearance::Appeared;
        RaisedBy scope(this);
        viewDidAppear(transitionAnimated_);
    } else if (appearance_ == Appearance::Disappearing) {
        appearance_ = Appearance::Disappeared;
        RaisedBy scope(this);
        viewDidDisappear(transitionAnimated_);
    } else {
        return;
    }
    for (ViewController* c : visibleChildren())
        c->endAppearanceTransition();
}

// ---- presentation ----------------------------------------------------------------------

namespace {
// Only a slide that takes time can be tapped into; a window that shows nothing takes no taps.
bool slides(Window* window, bool animated) { return window && animated && !Animation::isInstant(); }
}  // namespace

ViewController* ViewController::presentationRoot()
{
    // Presentations always hang from the topmost parent, such as the stack a pushed screen is in.
    ViewController* p = this;
    while (p->parentRaw_)
        p = p->parentRaw_;
    return p;
}

ViewController* ViewController::presentingViewController() const
{
    // presenting_ is set only on the controller that was presented, so a screen inside a presented
    // stack finds its presenter by walking up.
    for (const ViewController* p = this; p; p = p->parentRaw_)
        if (p->presenting_)
            return p->presenting_;
    return nullptr;
}

ViewControllerPtr ViewController::presentedViewController() const
{
    // A screen in a stack presents nothing itself, so it reports what its root presents.
    if (presented_)
        return presented_;
    ViewController* p = const_cast<ViewController*>(this)->presentationRoot();
    return p->presented_;
}

void ViewController::presentViewController(ViewControllerPtr vc, bool animated, std::function<void()> completion)
{
    // The root presents on behalf of any screen inside it.
    ViewController* host = presentationRoot();
    if (!vc || vc.get() == host)
        return;
    if (host->presented_) {
        qWarning() << "ui::ViewController: already presenting; presentation ignored";
        return;
    }
    // A controller already presented or contained elsewhere is refused, and its completion never
    // runs.
    if (vc->presenting_ || vc->parentRaw_) {
        qWarning() << "ui::ViewController: the controller is already shown elsewhere";
        return;
    }
    Window* window = host->view_ ? host->view_->hostWindow() : nullptr;
    if (!window || !window->isVisible()) {
        // A screen that is not on screen any more (popped, or never shown) presents
        // over what the key window shows, rather than into nowhere.
        window = Window::keyWindow();
        ViewController* top = window ? window->topPresentedController() : nullptr;
        if (top && top != host) {
            qWarning() << "ui::ViewController: presenting from a controller that is not shown;"
                          " presenting over the key window instead";
            host = top;
            // When the key window's top screen already presents, this returns quietly and the
            // completion is not run.
            if (host->presented_)
                return;
        }
    }
    // The links are set before vc's view loads, so viewDidLoad already sees
    // presentingViewController.
    host->presented_ = vc;
    vc->presenting_ = host;
    vc->dismissing_ = false;
    detail::screenReturning(vc.get());
    View* v = vc->view();
    if (window)
        window->attachPresented(vc.get());
    // The presenter disappears if it showed; the presented screen appears when its
    // window shows.
    const bool hostShown = host->isVisible();
    // Without a window, vc appears only if its presenter was shown.
    const bool willShow = window ? window->isVisible() : hostShown;
    if (hostShown)
        host->beginAppearanceTransition(false, animated);
    if (willShow)
        vc->beginAppearanceTransition(true, animated);
    const Rect full = window ? window->bounds() : Window::mainScreenBounds();
    // When animated, the view starts one full height down and slides up: for bounds 667 tall it
    // starts at y 667 and ends at 0.
    v->setFrame(full.offsetBy(0, animated ? full.height : 0));
    ViewController* hostRaw = host;
    QPointer<View> shield(slides(window, animated) ? window->beginShieldedTransition() : nullptr);
    animateWithDuration(
        animated ? 0.3 : 0, [v, full] { v->setFrame(full); },
        [vc, hostRaw, hostShown, willShow, completion, shield](bool) {
            detail::endShieldedTransition(shield);
            // The presenter's end call is skipped if vc was dismissed from it before this
            // completion ran.
            if (hostShown && vc->presenting_ == hostRaw)
                hostRaw->endAppearanceTransition();
            if (willShow)
                vc->endAppearanceTransition();
            if (completion)
                completion();
        });
}

void ViewController::dismissViewControllerAnimated(bool animated, std::function<void()> completion)
{
    // Target choice: this controller if it presents; else its root if that presents; else the
    // controller that presented the root, so a presented screen dismisses itself.
    ViewController* root = presentationRoot();
    ViewController* target = nullptr;
    if (presented_)
        target = this;
    else if (root->presented_)
        target = root;
    else if (root->presenting_)
        target = root->presenting_;
    if (!target) {
        if (completion)
            completion();
        return;
    }
    target->dismissPresented(animated, std::move(completion));
}

void ViewController::dismissPresented(bool animated, std::function<void()> completion)
{
    std::vector<ViewControllerPtr> chain;
    // The chain runs from the first presented controller up to the topmost presentation above it.
    for (ViewControllerPtr p = presented_; p; p = p->presented_)
        chain.push_back(p);
    if (chain.empty()) {
        if (completion)
            completion();
        return;
    }
    ViewControllerPtr top = chain.back();
    Window* window = top->view_ ? top->view_->hostWindow() : nullptr;
    const bool topShown = top->isVisible();
    const bool willShow = window ? window->isVisible() : topShown;
    // Only the top screen and this presenter get appearance calls. The controllers in between get
    // none.
    if (topShown)
        top->beginAppearanceTransition(false, animated);
    if (willShow)
        beginAppearanceTransition(true, animated);
    View* v = top->view_.data();
    // The end frame is the top view shifted down by its own height: y 0, height 667 ends at y 667.
    const Rect end = v ? v->frame().offsetBy(0, v->height()) : Rect();
    for (auto& p : chain) {
        p->dismissing_ = true;
        detail::screenLeaving(p.get());
    }
    // The completion lambda also captures chain, so these controllers live at least until the
    // slide ends.
    detail::keepAliveBriefly(chain);
    QPointer<View> shield(slides(window, animated) ? window->beginShieldedTransition() : nullptr);
    animateWithDuration(
        animated ? 0.3 : 0,
        [v, end] {
            if (v)
                v->setFrame(end);
        },
        [this, self = weak_from_this(), owned = !weak_from_this().expired(), chain, top, window, topShown, willShow,
         completion, shield](bool) {
            detail::endShieldedTransition(shield);
            if (owned && self.expired())
                return;  // the presenter went away meanwhile
            for (auto& p : chain) {
                if (window)
                    window->detachPresented(p.get());
                p->presenting_ = nullptr;
                p->presented_ = nullptr;
                p->dismissing_ = false;
            }
            // Cleared after the chain's links are gone; this drops the presenter's own strong hold
            // on the first presented controller.
            presented_ = nullptr;
            if (topShown)
                top->endAppearanceTransition();
            if (willShow)
                endAppearanceTransition();
            if (completion)
                completion();
        });
}

}  // namespace ui
