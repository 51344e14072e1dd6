#pragma once
// A screen: a plain object that owns a root view, made on first access of view().
//
//   class LoginViewController : public ui::ViewController {
//   protected:
//       void viewDidLoad() override {
//           ViewController::viewDidLoad();
//           view()->setBackgroundColor(ui::Color::whiteColor());
//           ...
//       }
//   };
//   auto login = std::make_shared<LoginViewController>();
//   presenter->presentViewController(std::make_shared<VLNavigationController>(login), true);
//
// Controllers are held by std::shared_ptr (stacks, tabs and presenters keep their
// children); parents are weak. view() runs loadView() and then viewDidLoad() the
// first time it is called, from whatever asks for it. The appear/disappear calls
// follow pushes, pops, tab switches, presenting and dismissing, and the window's
// root changes; each call pairs (no second viewWillAppear without a disappear).
//
// The root view fills the window (0, 0, 375, 667), also under the navigation bar
// (64 points) and the tab bar (49 points), as screens lay themselves out by those
// numbers. Override the destructor to release what the screen holds (it runs when
// the last owner lets go, e.g. after a pop, once the event loop runs).

#include "platform/ui/BarItems.h"
#include "platform/ui/View.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace ui {

class NavigationController;
class TabBarController;
class ViewController;

using ViewControllerPtr = std::shared_ptr<ViewController>;

class ViewController : public std::enable_shared_from_this<ViewController> {
public:
    ViewController();
    virtual ~ViewController();
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    // ---- the view -------------------------------------------------------------------
    View* view();
    bool isViewLoaded() const { return !view_.isNull(); }
    View* viewIfLoaded() const { return view_.data(); }
    // For loadView(): installs the root view (the controller owns it).
    void setView(View* v);

    // ---- title and bars --------------------------------------------------------------
    QString title() const { return title_; }
    // Sets the navigation item's title too (and the tab item's title).
    virtual void setTitle(const QString& title);
    NavigationItem* navigationItem() { return &navItem_; }
    // What a tab shows for this controller. A navigation stack shows its first
    // screen's item, so screens dress their own item before being wrapped.
    virtual TabBarItem* tabBarItem() { return &tabItem_; }
    // Hide the tab bar while this screen is in a stack above the stack's first.
    bool hidesBottomBarWhenPushed() const { return hidesBottomBar_; }
    void setHidesBottomBarWhenPushed(bool h) { hidesBottomBar_ = h; }
    // When set (default) and the screen is in a navigation stack, its view if that is
    // a ScrollView, else the view's first subview if that is one, gets the bars it lies
    // under as system insets: top 64 (20 with the bar hidden), bottom 49 while a tab
    // bar shows.
    bool automaticallyAdjustsScrollViewInsets() const { return adjustInsets_; }
    void setAutomaticallyAdjustsScrollViewInsets(bool on) { adjustInsets_ = on; }

    // ---- containment ------------------------------------------------------------------
    ViewController* parentViewController() const;
    std::vector<ViewControllerPtr> childViewControllers() const { return children_; }
    // Navigation and tab controllers override this to add a page or a tab.
    virtual void addChildViewController(ViewControllerPtr child);
    void removeFromParentViewController();
    // The nearest enclosing stack or tab controller (walking up the parents).
    NavigationController* navigationController() const;
    TabBarController* tabBarController() const;

    // ---- modal presentation ------------------------------------------------------------
    // Shows `vc` over the whole window. Ignored (completion not run) when this
    // controller already presents one. Completion runs after the appear calls.
    void presentViewController(ViewControllerPtr vc, bool animated, std::function<void()> completion = {});
    // Dismisses what this controller presents (and everything above it); when it
    // presents nothing, dismisses the presented controller it belongs to. With
    // nothing to dismiss, the completion runs at once.
    void dismissViewControllerAnimated(bool animated, std::function<void()> completion = {});
    // What this controller (or the presentation it belongs to) presents.
    ViewControllerPtr presentedViewController() const;
    ViewController* presentingViewController() const;
    // From the start of its dismissal until it is taken out of the presentation.
    bool isBeingDismissed() const { return dismissing_; }

    // ---- appearance state ------------------------------------------------------------------
    enum class Appearance { Disappeared, Appearing, Appeared, Disappearing };
    Appearance appearance() const { return appearance_; }
    // Between viewWillAppear and viewWillDisappear.
    bool isVisible() const { return appearance_ == Appearance::Appearing || appearance_ == Appearance::Appeared; }

    // Drives viewWill/DidAppear and viewWill/DidDisappear on this controller and on
    // the children it shows. Containers and the window call these.
    void beginAppearanceTransition(bool appearing, bool animated);
    void endAppearanceTransition();

    // A weak reference of this controller's own type, for callbacks that may
    // outlive it: auto weak = weakSelf<MyScreen>(this);
    // The controller must be owned by a std::shared_ptr (std::make_shared).
    template <class T> static std::weak_ptr<T> weakSelf(T* self)
    {
        return std::static_pointer_cast<T>(self->shared_from_this());
    }

    // ---- hooks to override ---------------------------------------------------------------------
    // Makes the root view (default: a clear View of the window's size).
    virtual void loadView();
    virtual void viewDidLoad() { }
    virtual void viewWillAppear(bool /*animated*/) { }
    virtual void viewDidAppear(bool /*animated*/) { }
    virtual void viewWillDisappear(bool /*animated*/) { }
    virtual void viewDidDisappear(bool /*animated*/) { }
    // After the root view's layout pass (frames of the view are final).
    virtual void viewDidLayoutSubviews() { }
    virtual void didReceiveMemoryWarning() { }

protected:
    // The children shown now, which share this controller's appearance (default:
    // every child whose view is inside this view).
    virtual std::vector<ViewController*> visibleChildren();
    // For containers: set or clear a child's parent link without the public calls.
    void adoptChild(const ViewControllerPtr& child);
    void releaseChild(ViewController* child);

private:
    friend class Window;
    friend class NavigationController;
    friend class TabBarController;
    void applyAppearance(bool appearing, bool animated, bool begin);
    ViewController* presentationRoot();
    void dismissPresented(bool animated, std::function<void()> completion);

    QPointer<View> view_;
    bool loadingView_ = false;
    QString title_;
    NavigationItem navItem_;
    TabBarItem tabItem_;
    bool hidesBottomBar_ = false;
    bool adjustInsets_ = true;
    std::weak_ptr<ViewController> parent_;
    ViewController* parentRaw_ = nullptr;
    std::vector<ViewControllerPtr> children_;
    ViewControllerPtr presented_;
    ViewController* presenting_ = nullptr;
    bool dismissing_ = false;
    Appearance appearance_ = Appearance::Disappeared;
    bool transitionAppearing_ = false;
    bool transitionAnimated_ = false;
};

}  // namespace ui
