/*
 * Implements the navigation bar and the stack controller that drives it. The controller owns an
 * ordered stack of child screens. Every push, pop or replacement edits the stack and marks screens
 * as leaving or returning, then calls showTop. showTop puts the new top's view under the bar,
 * gives the bar the top's item and a back action, sets scroll insets, and animates the two views.
 * The completion ends the appearance transitions. The bar shows one navigation item at a time and
 * registers a change handler on it, so any edit to the item rebuilds the bar's subviews.
 */
#include "platform/ui/NavigationController.h"

#include "platform/ui/Animation.h"
#include "platform/ui/Button.h"
#include "platform/ui/RaisedBy.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/TransitionShield.h"
#include "platform/ui/Window.h"

#include <QPainter>

#include <algorithm>

namespace ui {

namespace detail {
void keepAliveBriefly(std::vector<ViewControllerPtr> vcs);
}

// ---- NavigationBar -------------------------------------------------------------------

namespace {
// Shared by every bar; a bar reads it only in its constructor, so setAppearance affects only bars
// built afterwards.
NavigationBar::Appearance& barAppearance()
{
    static NavigationBar::Appearance a;
    return a;
}
}  // namespace

void NavigationBar::setAppearance(const Appearance& appearance) { barAppearance() = appearance; }

NavigationBar::Appearance NavigationBar::appearance() { return barAppearance(); }

NavigationBar::NavigationBar(QWidget* parent) : View(parent), titleLabel_(new Label(this))
{
    setFrame({0, 0, Window::mainScreenBounds().width, kHeight});
    titleLabel_->setTextAlignment(TextAlignment::Center);
    titleLabel_->setFont(Font::boldSystemFont(17));
    const Appearance& a = barAppearance();
    if (a.barTint)
        barTint_ = *a.barTint;
    if (a.tint)
        setTintColor(*a.tint);
    if (a.title)
        setTitleTextAttributes(*a.title);
}

// The handler captures this bar, so it is cleared to keep the item from calling rebuild on a
// destroyed bar.
NavigationBar::~NavigationBar()
{
    if (item_)
        item_->setChangeHandler({});
}

void NavigationBar::setBarTintColor(const Color& c)
{
    barTint_ = c;
    update();
}

void NavigationBar::setTitleTextAttributes(const TextAttributes& attrs)
{
    titleAttrs_ = attrs;
    titleLabel_->setFont(attrs.font.value_or(Font::boldSystemFont(17)));
    titleLabel_->setTextColor(attrs.color.value_or(Color::blackColor()));
    setNeedsLayout();
}

void NavigationBar::setBackgroundImage(const Image& image)
{
    background_ = image;
    update();
}

void NavigationBar::detachItemViews()
{
    // Unparenting keeps the item views from being deleted along with the bar.
    for (auto& v : shown_) {
        if (!v)
            continue;
        v->setShowsOverhang(false);
        v->removeFromSuperview();
        v->setParent(nullptr);
    }
    shown_.clear();
}

void NavigationBar::showItem(NavigationItem* item, std::function<void()> backAction)
{
    // Only a different previous item loses its handler; showing the same item again just installs
    // a fresh handler below.
    if (item_ && item_ != item)
        item_->setChangeHandler({});
    item_ = item;
    backAction_ = std::move(backAction);
    if (item_)
        item_->setChangeHandler([this] { rebuild(); });
    rebuild();
}

void NavigationBar::rebuild()
{
    detachItemViews();
    backView_ = nullptr;
    // With no item, only an emptied title label remains, because every item view is already
    // detached.
    if (!item_) {
        titleLabel_->setText({});
        return;
    }
    auto show = [this](View* v) {
        if (!v)
            return;
        addSubview(v);
        v->setHidden(false);
        // Items draw their picture and title past their frame, as on the phone.
        v->setShowsOverhang(true);
        shown_.push_back(v);
    };
    if (item_->titleView()) {
        titleLabel_->setHidden(true);
        show(item_->titleView());
    } else {
        titleLabel_->setHidden(false);
        titleLabel_->setText(item_->title());
    }
    if (auto left = item_->leftBarButtonItem()) {
        show(left->view());
    } else if (backAction_ && !item_->hidesBackButton()) {
        // The back button is built once per bar and reused; its action reads backAction_ when
        // tapped, so a later showItem with a new action needs no new button.
        if (!backItem_) {
            backItem_ = BarButtonItem::withTitle(QStringLiteral("‹ 返回"), [this] {
                if (backAction_)
                    backAction_();
            });
        }
        backView_ = backItem_->view();
        show(backView_);
    }
    // Inner items first: an outer item stays above an inner one's overhang, for touches.
    const auto rights = item_->rightBarButtonItems();
    // Index 0 is the outermost item, placed at the right edge by layoutSubviews, so it is added
    // last and ends up on top.
    for (auto it = rights.crbegin(); it != rights.crend(); ++it)
        if (*it)
            show((*it)->view());
    setNeedsLayout();
    // Lays out at once so the new views have frames before the next paint.
    layoutIfNeeded();
}

void NavigationBar::layoutSubviews()
{
    View::layoutSubviews();
    // The top kStatusBarHeight of the bar is status-bar space; items are centred vertically in the
    // rest.
    const double top = kStatusBarHeight, barH = height() - kStatusBarHeight, w = width();
    constexpr double margin = 8;
    double leftEdge = margin, rightEdge = w - margin;
    if (item_) {
        // The back button takes the left slot only when the item has no left button, matching
        // rebuild.
        View* left = item_->leftBarButtonItem() ? item_->leftBarButtonItem()->view() : backView_;
        if (left) {
            left->setOrigin({margin, top + (barH - left->height()) / 2});
            leftEdge = left->frame().maxX() + margin;
        }
        for (const auto& r : item_->rightBarButtonItems()) {
            if (!r)
                continue;
            View* v = r->view();
            v->setOrigin({rightEdge - v->width(), top + (barH - v->height()) / 2});
            rightEdge = v->x() - margin;
        }
        // side is the wider of the two margins the items take, so a plain title that keeps that
        // much clear on both sides stays centred on the bar.
        const double side = std::max(leftEdge, w - rightEdge);
        if (View* tv = item_->titleView()) {
            // Centred on the bar where it fits, else moved (or narrowed) to keep clear of
            // the items beside it.
            const double room = std::max(0.0, rightEdge - leftEdge);
            const double tw = std::min(tv->width(), room);
            // Example: w = 320, leftEdge = 80, rightEdge = 200, tw = 100: the centred x of 110 is
            // clamped to [80, 100], giving 100, flush with the right items.
            const double x = std::clamp((w - tw) / 2, leftEdge, std::max(leftEdge, rightEdge - tw));
            tv->setFrame({x, top + (barH - tv->height()) / 2, tw, tv->height()});
        } else {
            const Size s = titleLabel_->sizeThatFits({0, 0});
            // Example: w = 320, side = 90: the title gets at most 140 points and sits at x = 90
            // when it needs all of them.
            const double tw = std::min(s.width, std::max(0.0, w - 2 * side));
            titleLabel_->setFrame({(w - tw) / 2, top + (barH - s.height) / 2, tw, s.height});
        }
    }
}

void NavigationBar::draw(QPainter& p, const Rect& rect)
{
    if (!background_.isNull())
        drawImage(p, background_, rect, ContentMode::ScaleToFill);
    else
        p.fillRect(rect.toQRectF(), barTint_.toQColor());
    // A half-point line of black at about 30% opacity is drawn along the bottom edge over either
    // background.
    p.fillRect(QRectF(0, rect.height - 0.5, rect.width, 0.5), QColor(0, 0, 0, 76));
}

// ---- NavigationController ----------------------------------------------------------------

NavigationController::NavigationController() = default;

NavigationController::NavigationController(ViewControllerPtr root)
{
    if (root) {
        adoptChild(root);
        stack_.push_back(root);
    }
}

NavigationController::~NavigationController()
{
    // The bar is deleted here only when no widget parents it; once it is in the loaded view, its
    // parent widget owns it.
    if (!bar_)
        return;
    bar_->showItem(nullptr, {});  // the screens' items may outlive the bar, and the bar this stack
    if (!bar_->parentWidget())
        delete bar_.data();
}

NavigationBar* NavigationController::navigationBar()
{
    // Created lazily, so the bar can be asked for before the view loads; loadView later adds this
    // same bar.
    if (!bar_)
        bar_ = new NavigationBar();
    return bar_;
}

void NavigationController::loadView()
{
    auto* v = new View(Window::mainScreenBounds());
    setView(v);
    v->addSubview(navigationBar());
    navigationBar()->setFrame({0, 0, v->width(), NavigationBar::kHeight});
    navigationBar()->setHidden(barHidden_);
    installTop();
    refreshBar();
}

void NavigationController::installTop()
{
    if (!isViewLoaded() || stack_.empty())
        return;
    View* top = stack_.back()->view();
    // The top view goes directly below the bar, so the bar is always drawn over it.
    viewIfLoaded()->insertSubviewBelow(top, navigationBar());
    top->setHidden(false);
    top->setFrame(viewIfLoaded()->bounds());
    applyInsets(stack_.back().get());
}

void NavigationController::applyInsets(ViewController* vc)
{
    // The screen's view, or else its first subview, when it scrolls, keeps its content
    // clear of the bars it lies under.
    if (!vc || !vc->automaticallyAdjustsScrollViewInsets() || !vc->viewIfLoaded())
        return;
    View* root = vc->viewIfLoaded();
    auto* scroll = dynamic_cast<ScrollView*>(root);
    if (!scroll && !root->subviews().isEmpty())
        scroll = dynamic_cast<ScrollView*>(root->subviews().first());
    if (!scroll)
        return;
    // With the bar hidden, only the status bar's height is kept clear; a tab bar adds its height
    // at the bottom only while it is shown.
    scroll->setSystemTopInset(barHidden_ ? NavigationBar::kStatusBarHeight : NavigationBar::kHeight);
    double bottom = 0;
    if (auto* tabs = tabBarController(); tabs && !tabs->tabBar()->isHidden())
        bottom = TabBar::kHeight;
    scroll->setSystemBottomInset(bottom);
}

std::vector<ViewController*> NavigationController::visibleChildren()
{
    if (stack_.empty())
        return {};
    return {stack_.back().get()};
}

ViewControllerPtr NavigationController::visibleViewController() const
{
    auto top = topViewController();
    // A screen presented over the top one counts as visible in its place.
    if (top && top->presentedViewController())
        return top->presentedViewController();
    return top;
}

void NavigationController::refreshBar()
{
    if (stack_.empty()) {
        navigationBar()->showItem(nullptr, {});
        return;
    }
    std::function<void()> back;
    // The root gets no back action, so the bar shows no back button on it.
    if (stack_.size() > 1)
        back = [this] { popViewControllerAnimated(true); };
    navigationBar()->showItem(stack_.back()->navigationItem(), back);
}

void NavigationController::showTop(ViewController* from, bool animated, bool forward)
{
    ViewController* to = stack_.empty() ? nullptr : stack_.back().get();
    // Returns when the top is unchanged, and before the view loads, when loadView installs the top
    // instead.
    if (from == to)
        return;
    if (!isViewLoaded())
        return;
    const bool shown = isVisible();
    // Appearance callbacks run only while the stack itself is visible; the ones begun here are
    // ended in the completion.
    if (shown) {
        if (from)
            from->beginAppearanceTransition(false, animated);
        if (to)
            to->beginAppearanceTransition(true, animated);
    }
    installTop();
    refreshBar();
    if (auto* tab = tabBarController())
        tab->updateTabBarVisibility();
    if (to)
        applyInsets(to);
    View* toView = to ? to->viewIfLoaded() : nullptr;
    View* fromView = from ? from->viewIfLoaded() : nullptr;
    const Rect full = viewIfLoaded()->bounds();
    // A push starts the new view one full width to the right; a pop starts it a third of the width
    // to the left. Example: width 320: a push starts toView at x = 320 and moves fromView to about
    // x = -106.7.
    if (toView && animated)
        toView->setFrame(full.offsetBy(forward ? full.width : -full.width / 3, 0));
    if (!forward && fromView && toView)
        viewIfLoaded()->insertSubviewBelow(toView, fromView);
    // fromView may be destroyed during the animation; the guard lets both blocks skip it.
    QPointer<View> fromGuard(fromView);
    // Only a transition that takes time can be tapped into.
    QPointer<View> shield(animated && !Animation::isInstant() ? beginShieldedTransition() : nullptr);
    // The screens in the transition live until it ends: a popped screen is otherwise
    // let go as soon as the loop runs, long before an animated pop finishes, and a
    // pushed one may be popped again while its push still runs.
    auto hold = [](ViewController* vc) { return vc ? vc->weak_from_this().lock() : nullptr; };
    animateWithDuration(
        animated ? 0.3 : 0,
        [toView, fromGuard, full, forward] {
            if (toView)
                toView->setFrame(full);
            if (fromGuard)
                fromGuard->setFrame(full.offsetBy(forward ? -full.width / 3 : full.width, 0));
        },
        [this, from, to, keepFrom = hold(from), keepTo = hold(to), fromGuard, shield, full, shown, forward,
         self = weak_from_this(), owned = !weak_from_this().expired()](bool) {
            detail::endShieldedTransition(shield);  // gone with the stack's view when the stack went
            // owned records whether a shared pointer held the stack when the transition began; if
            // one did and the stack is gone now, the completion touches nothing more.
            if (owned && self.expired())
                return;
            // The old view is removed only when it is not the top again, as after a quick push
            // back, and its frame is reset for later use.
            if (fromGuard && (stack_.empty() || stack_.back()->viewIfLoaded() != fromGuard)) {
                fromGuard->removeFromSuperview();
                fromGuard->setFrame(full);
            }
            if (shown) {
                if (from)
                    from->endAppearanceTransition();
                if (to)
                    to->endAppearanceTransition();
            }
            // Reports the return only for a pop whose destination is the sole remaining screen.
            if (!forward && to && stack_.size() == 1 && stack_.front().get() == to)
                didReturnToRoot();
        });
}

bool NavigationController::isTransitioning() const { return detail::isShielding(shield_.data()); }

View* NavigationController::beginShieldedTransition()
{
    return detail::beginShieldedTransition(shield_, viewIfLoaded());  // over the screens and the bar
}

void NavigationController::pushViewController(ViewControllerPtr vc, bool animated)
{
    if (!vc)
        return;
    // A screen already on the stack is not pushed again.
    if (std::any_of(stack_.begin(), stack_.end(), [&](auto& c) { return c == vc; }))
        return;
    ViewController* from = stack_.empty() ? nullptr : stack_.back().get();
    adoptChild(vc);
    stack_.push_back(vc);
    detail::screenReturning(vc.get());
    showTop(from, animated, true);
}

// Adding a child to a stack means pushing it without animation.
void NavigationController::addChildViewController(ViewControllerPtr child) { pushViewController(child, false); }

TabBarItem* NavigationController::tabBarItem()
{
    // A stack shows its root's tab item, falling back to its own when empty.
    return stack_.empty() ? ViewController::tabBarItem() : stack_.front()->tabBarItem();
}

ViewControllerPtr NavigationController::popViewControllerAnimated(bool animated)
{
    // The root is never popped; returns null when the stack holds one screen or none.
    if (stack_.size() <= 1)
        return nullptr;
    ViewControllerPtr popped = stack_.back();
    stack_.pop_back();
    detail::screenLeaving(popped.get());
    detail::keepAliveBriefly({popped});
    showTop(popped.get(), animated, false);
    // Released only after showTop, so the popped view is still in place as the transition starts.
    releaseChild(popped.get());
    return popped;
}

std::vector<ViewControllerPtr> NavigationController::popToRootViewControllerAnimated(bool animated)
{
    if (stack_.empty())
        return {};
    return popToViewController(stack_.front().get(), animated);
}

std::vector<ViewControllerPtr> NavigationController::popToViewController(ViewController* vc, bool animated)
{
    auto it = std::find_if(stack_.begin(), stack_.end(), [&](auto& c) { return c.get() == vc; });
    // Returns nothing when vc is not on the stack or is already the top.
    if (it == stack_.end() || it + 1 == stack_.end())
        return {};
    std::vector<ViewControllerPtr> popped(it + 1, stack_.end());
    // The old top, not vc, leaves in the transition; the screens between them are only released.
    ViewControllerPtr from = stack_.back();
    stack_.erase(it + 1, stack_.end());
    for (auto& p : popped)
        detail::screenLeaving(p.get());
    detail::keepAliveBriefly(popped);
    showTop(from.get(), animated, false);
    for (auto& p : popped)
        releaseChild(p.get());
    return popped;
}

void NavigationController::setViewControllers(std::vector<ViewControllerPtr> vcs, bool animated)
{
    ViewControllerPtr from = topViewController();
    std::vector<ViewControllerPtr> old = stack_;
    stack_.clear();
    for (auto& vc : vcs) {
        // Null and repeated entries in vcs are skipped; screens in both the old and new stacks are
        // neither marked as leaving nor released.
        if (!vc || std::any_of(stack_.begin(), stack_.end(), [&](auto& c) { return c == vc; }))
            continue;
        adoptChild(vc);
        stack_.push_back(vc);
        detail::screenReturning(vc.get());
    }
    for (auto& o : old)
        if (std::none_of(stack_.begin(), stack_.end(), [&](auto& c) { return c == o; }))
            detail::screenLeaving(o.get());
    detail::keepAliveBriefly(old);
    // Always animated as a forward move, even when the new top sat lower in the old stack.
    showTop(from.get(), animated, true);
    for (auto& o : old)
        if (std::none_of(stack_.begin(), stack_.end(), [&](auto& c) { return c == o; }))
            releaseChild(o.get());
    // Called again because showTop returns early when the top is unchanged, while the back action
    // depends on the new stack's depth.
    refreshBar();
}

void NavigationController::setNavigationBarHidden(bool hidden, bool animated)
{
    (void)animated;  // the bar appears and goes at once
    barHidden_ = hidden;
    navigationBar()->setHidden(hidden);
    // Only the top screen's insets change here; another screen gets them through installTop when
    // it becomes the top.
    if (!stack_.empty())
        applyInsets(stack_.back().get());
}

}  // namespace ui
