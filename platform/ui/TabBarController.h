#pragma once
// Tabs: one child per tab, a 49-point tab bar at the bottom of the window.
//
//   auto tabs = std::make_shared<ui::TabBarController>();
//   news->tabBarItem()->setTitle("资讯");
//   tabs->addChildViewController(std::make_shared<VLNavigationController>(news));
//
// Each child's view fills the window; the bar lies over it. The bar hides while the
// selected child is a navigation stack showing a pushed screen (any above the first)
// that hidesBottomBarWhenPushed. A tab tap goes nowhere while that stack's push or pop
// moves its screens.

#include "platform/ui/BarItems.h"
#include "platform/ui/ViewController.h"

namespace ui {

class TabBarController;

class TabBar : public View {
public:
    static constexpr double kHeight = 49;

    explicit TabBar(TabBarController* owner, QWidget* parent = nullptr);

    // Tint of the selected tab's template image and title (default: system tint).
    // tintColor()/setTintColor() come from View.
    // Colour of unselected template images and titles (default: grey 146/146/146).
    Color unselectedItemTintColor() const { return unselectedTint_; }
    void setUnselectedItemTintColor(const Color& c)
    {
        unselectedTint_ = c;
        update();
    }
    Color barTintColor() const { return barTint_; }
    void setBarTintColor(const Color& c)
    {
        barTint_ = c;
        update();
    }

    // The tappable area of tab `index` (in the bar's coordinates).
    Rect itemFrame(int index) const;
    int itemCount() const;

    void draw(QPainter& p, const Rect& rect) override;
    void touchesBegan(const Touch& t) override;
    void touchesEnded(const Touch& t) override;

private:
    TabBarController* owner_;
    Color unselectedTint_ = Color::rgb(146, 146, 146);
    Color barTint_ = Color::rgb(247, 247, 247);
    int pressed_ = -1;
};

class TabBarController : public ViewController {
public:
    TabBarController();
    ~TabBarController() override;

    // Adds a tab for `child` (its tabBarItem() is the tab's look).
    void addChildViewController(ViewControllerPtr child) override;
    void setViewControllers(std::vector<ViewControllerPtr> vcs);
    std::vector<ViewControllerPtr> viewControllers() const { return tabs_; }

    int selectedIndex() const { return selected_; }
    // Switches tabs: the old tab disappears, the new one appears.
    void setSelectedIndex(int index);
    ViewControllerPtr selectedViewController() const;
    void setSelectedViewController(const ViewControllerPtr& vc);

    TabBar* tabBar();
    // Re-reads whether the bar hides (stacks call this after a push or pop).
    void updateTabBarVisibility();

protected:
    void loadView() override;
    std::vector<ViewController*> visibleChildren() override;

private:
    void installSelected();

    std::vector<ViewControllerPtr> tabs_;
    int selected_ = -1;
    TabBar* bar_ = nullptr;
};

}  // namespace ui
