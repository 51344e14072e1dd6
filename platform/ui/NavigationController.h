#pragma once
// A navigation stack with its bar.
//
//   auto nav = std::make_shared<ui::NavigationController>(root);
//   nav->pushViewController(detail, true);
//   nav->popViewControllerAnimated(true);
//
// The bar is 64 points high (20 of status bar and 44 of bar) at the top of the
// window; the screens' views fill the whole window beneath it. Only the top
// screen's view is in the window. Subclasses override pushViewController to dress
// each pushed screen (shared back button, hidden tab bar) and then call the base.

#include "platform/ui/BarItems.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"

#include <QPointer>

namespace ui {

class NavigationController;

// The bar at the top of a stack: the top screen's navigation item, the app's
// colours.
class NavigationBar : public View {
public:
    static constexpr double kHeight = 64;  // with the status bar
    static constexpr double kStatusBarHeight = 20;

    explicit NavigationBar(QWidget* parent = nullptr);
    ~NavigationBar() override;

    // The look every bar made afterwards starts with (the app's bar colours), so that a
    // stack the platform's own screens are presented in matches the app's stacks.
    struct Appearance {
        std::optional<Color> barTint;
        std::optional<Color> tint;
        std::optional<TextAttributes> title;
    };
    static void setAppearance(const Appearance& appearance);
    static Appearance appearance();

    // Colour of titles of text items (when neither the item nor the appearance sets one).
    // tintColor()/setTintColor() come from View.
    // Background of the bar (default: a light grey, 247/247/247).
    Color barTintColor() const { return barTint_; }
    void setBarTintColor(const Color& c);
    // Title attributes (default: bold system 17, black).
    TextAttributes titleTextAttributes() const { return titleAttrs_; }
    void setTitleTextAttributes(const TextAttributes& attrs);
    Image backgroundImage() const { return background_; }
    void setBackgroundImage(const Image& image);

    // The label that shows the item's title (when the item has no title view).
    Label* titleLabel() const { return titleLabel_; }
    // The item shown now.
    NavigationItem* topItem() const { return item_; }
    // Shows `item`; `backAction` non-null adds the default back item when the item
    // has no left item and does not hide the back button.
    void showItem(NavigationItem* item, std::function<void()> backAction);
    // The view of the default back item (null when not shown).
    View* backItemView() const { return backView_; }

    void layoutSubviews() override;
    void draw(QPainter& p, const Rect& rect) override;

private:
    void rebuild();
    void detachItemViews();

    Color barTint_ = Color::rgb(247, 247, 247);
    TextAttributes titleAttrs_;
    Image background_;
    Label* titleLabel_;
    NavigationItem* item_ = nullptr;
    std::function<void()> backAction_;
    BarButtonItemPtr backItem_;
    View* backView_ = nullptr;
    std::vector<QPointer<View>> shown_;
};

class NavigationController : public ViewController {
public:
    NavigationController();
    explicit NavigationController(ViewControllerPtr root);
    ~NavigationController() override;

    // Pushes `vc` on top. The previous top disappears, `vc` appears.
    virtual void pushViewController(ViewControllerPtr vc, bool animated);
    // Pops the top (never the first); returns it, or null when only one is left.
    virtual ViewControllerPtr popViewControllerAnimated(bool animated);
    // Pops every screen above the first; returns them bottom to top.
    std::vector<ViewControllerPtr> popToRootViewControllerAnimated(bool animated);
    std::vector<ViewControllerPtr> popToViewController(ViewController* vc, bool animated);
    void setViewControllers(std::vector<ViewControllerPtr> vcs, bool animated);

    std::vector<ViewControllerPtr> viewControllers() const { return stack_; }
    ViewControllerPtr topViewController() const { return stack_.empty() ? nullptr : stack_.back(); }
    // The top, or what the top presents.
    ViewControllerPtr visibleViewController() const;

    // Whether a push or pop moves the screens now (touches then go nowhere).
    bool isTransitioning() const;

    NavigationBar* navigationBar();
    bool isNavigationBarHidden() const { return barHidden_; }
    void setNavigationBarHidden(bool hidden, bool animated);

    // Adding a child pushes it.
    void addChildViewController(ViewControllerPtr child) override;
    // The first screen's item (the stack's own when it is empty).
    TabBarItem* tabBarItem() override;

protected:
    void loadView() override;
    std::vector<ViewController*> visibleChildren() override;
    // The stack came back to its first screen (a pop's transition ended).
    virtual void didReturnToRoot() { }

private:
    void showTop(ViewController* from, bool animated, bool forward);
    void installTop();
    void refreshBar();
    void applyInsets(ViewController* vc);
    void keepAliveBriefly(std::vector<ViewControllerPtr> vcs);
    // Takes the stack's touches until the transition's end is reported.
    View* beginShieldedTransition();

    std::vector<ViewControllerPtr> stack_;
    QPointer<NavigationBar> bar_;  // a child of the stack's view, which its former superview may delete
    bool barHidden_ = false;
    QPointer<View> shield_;
};

}  // namespace ui
