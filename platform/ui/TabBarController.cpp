/*
 * Holds child controllers in order with one selected, and shows the selected child's view beneath
 * a tab bar drawn along the bottom. TabBar splits its width equally among the tabs, paints each
 * tab's icon, title and badge from its TabBarItem, and turns a press released on the same tab into
 * setSelectedIndex. The controller installs the selected view and sends appearance calls around
 * each switch while it is visible. It hides the bar while any screen pushed above the root of a
 * selected navigation stack asks for that, and it ignores tab taps while that stack is
 * transitioning.
 */
#include "platform/ui/TabBarController.h"

#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TextRender.h"
#include "platform/ui/Window.h"

#include <QPainter>
#include <QPainterPath>

namespace ui {

// ---- TabBar -------------------------------------------------------------------------

TabBar::TabBar(TabBarController* owner, QWidget* parent) : View(parent), owner_(owner)
{
    // The bar starts at the bottom of the main screen; loadView() sets it again to the
    // controller's own view.
    const Rect w = Window::mainScreenBounds();
    setFrame({0, w.height - kHeight, w.width, kHeight});
}

int TabBar::itemCount() const { return int(owner_->viewControllers().size()); }

Rect TabBar::itemFrame(int index) const
{
    const int n = itemCount();
    if (n <= 0 || index < 0 || index >= n)
        return {};
    // For example, a width of 375 with 5 tabs makes each tab 75 wide, so tab 2 starts at x = 150.
    const double w = width() / n;
    return {w * index, 0, w, height()};
}

void TabBar::draw(QPainter& p, const Rect& rect)
{
    p.fillRect(rect.toQRectF(), barTint_.toQColor());
    p.fillRect(QRectF(0, 0, rect.width, 0.5), QColor(0, 0, 0, 76));
    const auto tabs = owner_->viewControllers();
    for (int i = 0; i < int(tabs.size()); ++i) {
        TabBarItem* item = tabs[i]->tabBarItem();
        const bool selected = i == owner_->selectedIndex();
        const Rect cell = itemFrame(i);
        const TextAttributes normal = item->titleTextAttributes(ControlStateNormal);
        const TextAttributes sel = item->titleTextAttributes(ControlStateSelected);
        // stateColor tints the icon. The title colour takes the selected attribute's colour (else
        // the tint) when selected, or the normal attribute's colour (else unselectedTint_) when
        // not; the font is the normal font or 10 point system, replaced by the selected font when
        // one is set.
        const Color stateColor = selected ? tintColor() : unselectedTint_;
        Color titleColor = stateColor;
        Font titleFont = normal.font.value_or(Font::systemFont(10));
        if (selected) {
            titleColor = sel.color.value_or(tintColor());
            if (sel.font)
                titleFont = *sel.font;
        } else if (normal.color) {
            titleColor = *normal.color;
        }
        Image img = selected && !item->selectedImage().isNull() ? item->selectedImage() : item->image();
        // Images in AlwaysOriginal mode keep their own colours; all others are tinted with the
        // state colour.
        if (!img.isNull() && img.renderingMode() != Image::RenderingMode::AlwaysOriginal)
            img = img.tinted(stateColor);
        Rect iconRect;
        if (!img.isNull()) {
            const Size s = img.size();
            // The icon is centred horizontally in its cell and vertically within a 25-point band
            // starting at y = 7; a 25-high icon sits exactly at y = 7.
            iconRect = {cell.midX() - s.width / 2, 7 + (25 - s.height) / 2, s.width, s.height};
            drawImage(p, img, iconRect, ContentMode::ScaleToFill);
        }
        if (!item->title().isEmpty()) {
            const Size ts = sizeOfText(item->title(), titleFont);
            detail::drawText(p, {cell.x, rect.height - 3 - ts.height, cell.width, ts.height}, item->title(), titleFont,
                             titleColor, Qt::AlignHCenter, 1);
        }
        if (!item->badgeValue().isEmpty()) {
            const Font bf = Font::systemFont(13);
            const Size ts = sizeOfText(item->badgeValue(), bf);
            // The badge is at least 18 wide, so short text gets a circle: text 5 wide gives
            // max(18, 15) = 18. Longer text widens it with 10 points of padding.
            const double h = 18, w = std::max(h, ts.width + 10);
            // The badge's left edge sits 6 points inside the icon's right edge, or at the cell's
            // middle when there is no icon.
            const double cx = (iconRect.isEmpty() ? cell.midX() + 6 : iconRect.maxX());
            const Rect badge{cx - 6, 2, w, h};
            QPainterPath path;
            path.addRoundedRect(badge.toQRectF(), h / 2, h / 2);
            p.fillPath(path, Color::redColor().toQColor());
            detail::drawText(p, badge, item->badgeValue(), bf, Color::whiteColor(), Qt::AlignHCenter, 1);
        }
    }
}

namespace {
// While the shown stack's screens move, a tab tap goes nowhere, as a tap on the stack does:
// switching tabs then would take the stack away mid-transition.
bool shownStackMoves(const TabBarController* tabs)
{
    auto* nav = dynamic_cast<NavigationController*>(tabs->selectedViewController().get());
    return nav && nav->isTransitioning();
}
}  // namespace

void TabBar::touchesBegan(const Touch& t)
{
    // Reset first, so a press outside every tab, or one made while the stack moves, selects
    // nothing on release.
    pressed_ = -1;
    if (shownStackMoves(owner_))
        return;
    for (int i = 0; i < itemCount(); ++i)
        if (itemFrame(i).contains(t.location))
            pressed_ = i;
}

void TabBar::touchesEnded(const Touch& t)
{
    const int i = pressed_;
    pressed_ = -1;
    // A tab is selected only when the release lies inside the same tab the press began on and the
    // stack is not moving.
    if (i >= 0 && itemFrame(i).contains(t.location) && !shownStackMoves(owner_))
        owner_->setSelectedIndex(i);
}

// ---- TabBarController ---------------------------------------------------------------------

TabBarController::TabBarController() = default;

TabBarController::~TabBarController()
{
    // Clears the handlers that capture this, so items that outlive the controller never call back
    // into it.
    for (auto& t : tabs_)
        t->tabBarItem()->setChangeHandler({});
    // A bar never added to a view has no parent and is deleted here; one that has a parent is
    // deleted by Qt along with that parent.
    if (bar_ && !bar_->parentWidget())
        delete bar_;
}

TabBar* TabBarController::tabBar()
{
    // The bar is created lazily on first use, so every caller goes through this accessor.
    if (!bar_)
        bar_ = new TabBar(this);
    return bar_;
}

void TabBarController::loadView()
{
    auto* v = new View(Window::mainScreenBounds());
    setView(v);
    v->addSubview(tabBar());
    tabBar()->setFrame({0, v->height() - TabBar::kHeight, v->width(), TabBar::kHeight});
    installSelected();
    updateTabBarVisibility();
}

void TabBarController::addChildViewController(ViewControllerPtr child)
{
    if (!child)
        return;
    // A child that is already a tab is ignored.
    for (auto& t : tabs_)
        if (t == child)
            return;
    adoptChild(child);
    tabs_.push_back(child);
    child->tabBarItem()->setChangeHandler([this] {
        if (bar_)
            bar_->update();
    });
    // The first tab added becomes selected; if the controller is visible, that tab gets its appear
    // calls at once, without animation.
    if (selected_ < 0) {
        selected_ = 0;
        installSelected();
        if (isVisible()) {
            child->beginAppearanceTransition(true, false);
            child->endAppearanceTransition();
        }
    }
    updateTabBarVisibility();
    if (bar_)
        bar_->update();
}

// The old selected child gets a begin and end of disappearing around its removal, and every child
// is released. Reset to -1 so the first of `vcs` becomes selected again; an empty list leaves none
// selected.
void TabBarController::setViewControllers(std::vector<ViewControllerPtr> vcs)
{
    const bool shown = isVisible();
    ViewControllerPtr old = selectedViewController();
    if (old && shown)
        old->beginAppearanceTransition(false, false);
    if (old && old->viewIfLoaded())
        old->viewIfLoaded()->removeFromSuperview();
    for (auto& t : tabs_) {
        t->tabBarItem()->setChangeHandler({});
        releaseChild(t.get());
    }
    tabs_.clear();
    selected_ = -1;
    if (old && shown)
        old->endAppearanceTransition();
    for (auto& vc : vcs)
        addChildViewController(vc);
}

ViewControllerPtr TabBarController::selectedViewController() const
{
    if (selected_ < 0 || selected_ >= int(tabs_.size()))
        return nullptr;
    return tabs_[selected_];
}

void TabBarController::setSelectedViewController(const ViewControllerPtr& vc)
{
    // A controller that is not a tab changes nothing.
    for (int i = 0; i < int(tabs_.size()); ++i)
        if (tabs_[i] == vc)
            setSelectedIndex(i);
}

void TabBarController::installSelected()
{
    auto sel = selectedViewController();
    if (!isViewLoaded() || !sel)
        return;
    View* v = sel->view();
    // Inserted below the bar, so the bar stays on top; the view fills the controller's bounds.
    viewIfLoaded()->insertSubviewBelow(v, tabBar());
    v->setHidden(false);
    v->setFrame(viewIfLoaded()->bounds());
}

void TabBarController::setSelectedIndex(int index)
{
    // An index that is out of range or already selected does nothing, so no appearance calls are
    // sent.
    if (index < 0 || index >= int(tabs_.size()) || index == selected_)
        return;
    ViewControllerPtr from = selectedViewController();
    ViewControllerPtr to = tabs_[index];
    // Both begin calls come before the swap and both end calls after it, old first; none are sent
    // unless the view is visible and loaded.
    const bool shown = isVisible() && isViewLoaded();
    if (shown) {
        if (from)
            from->beginAppearanceTransition(false, false);
        to->beginAppearanceTransition(true, false);
    }
    selected_ = index;
    // With the view not loaded, only the index changes; loadView() installs the selected child
    // later.
    if (isViewLoaded()) {
        if (from && from->viewIfLoaded())
            from->viewIfLoaded()->removeFromSuperview();
        installSelected();
    }
    updateTabBarVisibility();
    if (bar_)
        bar_->update();
    if (shown) {
        if (from)
            from->endAppearanceTransition();
        to->endAppearanceTransition();
    }
}

std::vector<ViewController*> TabBarController::visibleChildren()
{
    auto sel = selectedViewController();
    if (!sel)
        return {};
    // Only the selected child counts as visible; with none selected the list is empty.
    return {sel.get()};
}

void TabBarController::updateTabBarVisibility()
{
    bool hidden = false;
    if (auto* nav = dynamic_cast<NavigationController*>(selectedViewController().get())) {
        const auto stack = nav->viewControllers();
        // Starts at 1: the root of the stack never hides the bar, and any screen pushed above it
        // that asks to hides it.
        for (size_t i = 1; i < stack.size(); ++i)
            if (stack[i]->hidesBottomBarWhenPushed())
                hidden = true;
    }
    tabBar()->setHidden(hidden);
}

}  // namespace ui
