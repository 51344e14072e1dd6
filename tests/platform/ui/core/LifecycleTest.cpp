/*
 * Tests the view-controller lifecycle: lazy view loading, appearance callbacks and release across
 * root replacement, navigation push and pop, tab switches and modal presentation. Further tests
 * cover navigation bar layout, bar item touches, appearance, the application delegate and scroll
 * insets. Screen writes each callback into one shared journal. SetUp clears the journal and take()
 * returns and clears it, so each test compares the exact order of calls between two steps. A test
 * drops its own reference, runs the event loop with settle, and checks the weak_ptr and the
 * "dealloc" entry, which shows when the framework let a screen go.
 */
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Snapshot.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/support/ui/ScreenTest.h"

#include <QPointer>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

using namespace ui;

namespace {

// A function-local static shared by every Screen; LifecycleTest::SetUp empties it before each
// test.
QStringList& journal()
{
    static QStringList log;
    return log;
}

// Writes every lifecycle call into the journal as "<name> <call>".
class Screen : public ViewController {
public:
    explicit Screen(QString name) : name_(std::move(name)) { }
    // Logging from the destructor makes the moment of release visible in the journal.
    ~Screen() override { journal() << name_ + " dealloc"; }
    QString name() const { return name_; }
    // Counts viewDidLoad calls, so tests can show that a view loads only once.
    int loads = 0;

protected:
    void viewDidLoad() override
    {
        ++loads;
        journal() << name_ + " load";
        view()->setBackgroundColor(Color::whiteColor());  // re-entrant access is fine
    }
    void viewWillAppear(bool) override { journal() << name_ + " willAppear"; }
    void viewDidAppear(bool) override { journal() << name_ + " didAppear"; }
    void viewWillDisappear(bool) override { journal() << name_ + " willDisappear"; }
    void viewDidDisappear(bool) override { journal() << name_ + " didDisappear"; }

private:
    QString name_;
};

// Screens are held by shared_ptr, so tests can keep weak_ptrs and watch for release.
std::shared_ptr<Screen> screen(const QString& name) { return std::make_shared<Screen>(name); }

// The app's own stack: dresses every pushed screen after the first.
class DressingNavigation : public NavigationController {
public:
    using NavigationController::NavigationController;
    // Only screens pushed onto a non-empty stack are dressed; the first screen gets no back
    // button. The back button pops animated and the dressed screen hides the bottom bar.
    void pushViewController(ViewControllerPtr vc, bool animated) override
    {
        if (!viewControllers().empty()) {
            auto* back = new Button(Rect(0, 0, 44, 44));
            back->setTitle("back");
            back->addTarget([this] { popViewControllerAnimated(true); });
            vc->navigationItem()->setLeftBarButtonItem(BarButtonItem::withCustomView(back));
            vc->setHidesBottomBarWhenPushed(true);
        }
        // Dressing comes before the base push, so the item and the bottom-bar flag are already set
        // when the screen comes on.
        NavigationController::pushViewController(vc, animated);
    }
};

}  // namespace

class LifecycleTest : public uitest::ScreenTest {
protected:
    void SetUp() override
    {
        uitest::ScreenTest::SetUp();
        journal().clear();
    }
    // Returns the calls since the last take() and clears them, so each check sees only what
    // happened since the previous one.
    QStringList take()
    {
        QStringList l = journal();
        journal().clear();
        return l;
    }
};

TEST_F(LifecycleTest, ViewLoadsOnceOnFirstAccess)
{
    auto a = screen("A");
    EXPECT_FALSE(a->isViewLoaded());
    // The first view() call creates the view and runs viewDidLoad; the second call returns the
    // same pointer without a second load.
    View* v = a->view();
    EXPECT_TRUE(a->isViewLoaded());
    EXPECT_EQ(a->view(), v);
    EXPECT_EQ(a->loads, 1);
    // A loaded view starts at the full main-screen bounds.
    EXPECT_EQ(v->frame(), Window::mainScreenBounds());
    EXPECT_EQ(take(), QStringList({"A load"}));  // no appear without a window
}

TEST_F(LifecycleTest, RootAppearsAndReplacingRootSwapsAppearance)
{
    auto a = screen("A");
    show(a);
    EXPECT_EQ(take(), QStringList({"A load", "A willAppear", "A didAppear"}));
    auto b = screen("B");
    window()->setRootViewController(b);
    // The old root's willDisappear comes before the new root loads, and the old root's
    // didDisappear comes before the new root's didAppear.
    EXPECT_EQ(take(), QStringList({"A willDisappear", "B load", "B willAppear", "A didDisappear", "B didAppear"}));
    std::weak_ptr<Screen> weakA = a;
    // After the test drops its reference and the loop runs, nothing else keeps A alive.
    a.reset();
    uitest::settle();
    EXPECT_TRUE(weakA.expired());
    EXPECT_EQ(take(), QStringList({"A dealloc"}));
}

TEST_F(LifecycleTest, PushAndPopDriveAppearance)
{
    auto root = screen("R");
    auto nav = showInNavigation(root);
    // take() discards R's load and appear calls, so the next check starts clean.
    take();
    auto d = screen("D");
    nav->pushViewController(d, true);
    // The same interleaving as a root swap: the outgoing screen's will comes before the incoming
    // screen's load, and each did follows both wills.
    EXPECT_EQ(take(), QStringList({"R willDisappear", "D load", "D willAppear", "R didDisappear", "D didAppear"}));
    EXPECT_EQ(uitest::topController(nav.get()), d.get());
    EXPECT_EQ(d->navigationController(), nav.get());
    EXPECT_TRUE(d->viewIfLoaded()->isDescendantOf(window()));
    EXPECT_FALSE(root->viewIfLoaded()->isDescendantOf(window()));  // only the top is shown

    // Pushing the same screen twice does nothing.
    nav->pushViewController(d, false);
    EXPECT_EQ(nav->viewControllers().size(), 2u);
    EXPECT_TRUE(take().isEmpty());

    std::weak_ptr<Screen> weakD = d;
    // With the test's reference gone, the stack holds D's last owning reference.
    d.reset();
    EXPECT_TRUE(nav->popViewControllerAnimated(true) != nullptr);
    EXPECT_EQ(take(), QStringList({"D willDisappear", "R willAppear", "D didDisappear", "R didAppear"}));
    uitest::settle();
    EXPECT_TRUE(weakD.expired());  // released once the event loop ran
    EXPECT_EQ(take(), QStringList({"D dealloc"}));
    EXPECT_EQ(nav->popViewControllerAnimated(true), nullptr);  // never the first
    // R appears again without a second viewDidLoad.
    EXPECT_EQ(root->loads, 1);
}

TEST_F(LifecycleTest, PopToRootSkipsScreensInBetween)
{
    auto nav = showInNavigation(screen("R"));
    nav->pushViewController(screen("B"), false);
    nav->pushViewController(screen("C"), false);
    take();
    // The returned list holds B and C. Clearing it drops their last references, which shows as two
    // dealloc entries after settle.
    auto popped = nav->popToRootViewControllerAnimated(true);
    ASSERT_EQ(popped.size(), 2u);
    popped.clear();
    // Only the top screen C and the root see appearance calls; B, in between, gets none.
    EXPECT_EQ(take(), QStringList({"C willDisappear", "R willAppear", "C didDisappear", "R didAppear"}));
    uitest::settle();
    EXPECT_EQ(take().size(), 2);  // both released
}

TEST_F(LifecycleTest, TabSwitchDrivesAppearanceOfStacks)
{
    auto tabs = std::make_shared<TabBarController>();
    auto a = screen("A"), b = screen("B");
    a->tabBarItem()->setTitle("资讯");
    b->tabBarItem()->setTitle("工具");
    tabs->addChildViewController(std::make_shared<NavigationController>(a));
    tabs->addChildViewController(std::make_shared<NavigationController>(b));
    show(tabs);
    // A tab's content loads only when it is first shown; B stays unloaded until selected.
    EXPECT_EQ(take(), QStringList({"A load", "A willAppear", "A didAppear"}));  // B is not loaded
    EXPECT_FALSE(b->isViewLoaded());
    EXPECT_EQ(tabs->selectedIndex(), 0);
    // The tab bar is 49 points high at the bottom of the 375×667 screen: y = 667 − 49 = 618.
    EXPECT_EQ(tabs->tabBar()->frame(), Rect(0, 667 - 49, 375, 49));
    // A stack shows its first screen's item.
    EXPECT_EQ(tabs->viewControllers()[1]->tabBarItem()->title(), "工具");
    // The stack's tab item is the same object as its first screen's item.
    EXPECT_EQ(tabs->viewControllers()[1]->tabBarItem(), b->tabBarItem());

    // tapTab selects the second tab through the bar, and the appearance calls run immediately.
    EXPECT_TRUE(uitest::tapTab(tabs.get(), 1));
    EXPECT_EQ(tabs->selectedIndex(), 1);
    EXPECT_EQ(take(), QStringList({"A willDisappear", "B load", "B willAppear", "A didDisappear", "B didAppear"}));
    EXPECT_EQ(uitest::visibleController(), b.get());
    EXPECT_EQ(b->tabBarController(), tabs.get());

    tabs->setSelectedIndex(1);  // already selected: nothing
    tabs->setSelectedIndex(7);  // out of range: nothing
    EXPECT_TRUE(take().isEmpty());
    tabs->setSelectedIndex(0);
    EXPECT_EQ(take(), QStringList({"B willDisappear", "A willAppear", "B didDisappear", "A didAppear"}));
}

TEST_F(LifecycleTest, PresentAndDismissDriveAppearanceOfTheWholeWindow)
{
    auto tabs = std::make_shared<TabBarController>();
    auto a = screen("A");
    tabs->addChildViewController(std::make_shared<NavigationController>(a));
    show(tabs);
    take();
    auto m = screen("M");
    auto modalNav = std::make_shared<NavigationController>(m);
    bool done = false;
    a->presentViewController(modalNav, true, [&] { done = true; });
    // The completion has already run when presentViewController returns, even though the call is
    // animated.
    EXPECT_TRUE(done);
    // The presented screen loads before the covered screen's willDisappear.
    EXPECT_EQ(take(), QStringList({"M load", "A willDisappear", "M willAppear", "A didDisappear", "M didAppear"}));
    EXPECT_EQ(tabs->presentedViewController(), modalNav);
    EXPECT_EQ(a->presentedViewController(), modalNav);  // through its root
    // The presenting side is the window's root, tabs, not the screen that asked to present.
    EXPECT_EQ(m->presentingViewController(), tabs.get());
    EXPECT_EQ(uitest::visibleController(), m.get());
    // The presented stack's view fills the window.
    EXPECT_EQ(modalNav->viewIfLoaded()->frame(), window()->bounds());

    // A second presentation while one shows is ignored.
    bool second = false;
    // A second presentation while one is showing is ignored, and its completion never runs.
    a->presentViewController(screen("X"), false, [&] { second = true; });
    EXPECT_FALSE(second);
    take();

    // The presented screen dismisses itself (and its stack).
    done = false;
    m->dismissViewControllerAnimated(true, [&] { done = true; });
    EXPECT_TRUE(done);
    // Dismissing mirrors presenting: A reappears and the presentation links are cleared on both
    // sides.
    EXPECT_EQ(take(), QStringList({"M willDisappear", "A willAppear", "M didDisappear", "A didAppear"}));
    EXPECT_EQ(tabs->presentedViewController(), nullptr);
    EXPECT_EQ(m->presentingViewController(), nullptr);
    EXPECT_EQ(uitest::visibleController(), a.get());
    std::weak_ptr<Screen> weakM = m;
    m.reset();
    modalNav.reset();
    uitest::settle();
    EXPECT_TRUE(weakM.expired());
}

TEST_F(LifecycleTest, ReplacingRootTakesDownPresentedScreens)
{
    auto reg = screen("Reg");
    show(reg);
    auto login = screen("Login");
    reg->presentViewController(std::make_shared<NavigationController>(login), true);
    take();
    // A button on the presented screen replaces the root (as a login does).
    auto* b = new Button(Rect(100, 300, 100, 44));
    b->setTitle("login");
    login->view()->addSubview(b);
    auto shell = screen("Shell");
    // The closure holds shell by reference, so shell must outlive the button's tap.
    b->addTarget([&] { window()->setRootViewController(shell); });
    std::weak_ptr<Screen> weakLogin = login;
    // Once root replacement has dismissed the presented stack, nothing else should keep Login
    // alive.
    login.reset();
    EXPECT_TRUE(uitest::tapButton("login"));
    const QStringList log = take();
    EXPECT_TRUE(log.contains("Login willDisappear"));
    EXPECT_TRUE(log.contains("Shell didAppear"));
    EXPECT_EQ(uitest::visibleController(), shell.get());
    uitest::settle();
    EXPECT_TRUE(weakLogin.expired());
}

TEST_F(LifecycleTest, DressedPushGetsBackButtonAndHidesTabBar)
{
    auto tabs = std::make_shared<TabBarController>();
    auto root = screen("R");
    auto nav = std::make_shared<DressingNavigation>(root);
    tabs->addChildViewController(nav);
    show(tabs);
    EXPECT_FALSE(tabs->tabBar()->isHidden());
    EXPECT_EQ(root->navigationItem()->leftBarButtonItem(), nullptr);  // the first gets nothing

    auto d = screen("D");
    nav->pushViewController(d, true);
    ASSERT_TRUE(d->navigationItem()->leftBarButtonItem());
    EXPECT_EQ(d->navigationItem()->leftBarButtonItem()->customView()->size(), Size(44, 44));
    // setHidesBottomBarWhenPushed on the dressed screen hides the tab bar while it is on top.
    EXPECT_TRUE(tabs->tabBar()->isHidden());
    // The bar shows it; tapping pops.
    View* back = d->navigationItem()->leftBarButtonItem()->customView();
    EXPECT_TRUE(back->isDescendantOf(nav->navigationBar()));
    take();
    // Tapping the custom back view calls popViewControllerAnimated, and the tab bar returns with
    // the root.
    EXPECT_TRUE(uitest::tap(back));
    EXPECT_EQ(uitest::topController(nav.get()), root.get());
    EXPECT_FALSE(tabs->tabBar()->isHidden());
    EXPECT_EQ(take().first(), "D willDisappear");
}

TEST_F(LifecycleTest, NavigationBarShowsTitleItemsAndDefaultBack)
{
    auto root = screen("R");
    root->setTitle("资讯");
    // A screen's title also becomes its tab item's title.
    EXPECT_EQ(root->tabBarItem()->title(), "资讯");
    auto nav = showInNavigation(root);
    NavigationBar* bar = nav->navigationBar();
    // The bar is 375 × 64 at the top of the window.
    EXPECT_EQ(bar->frame(), Rect(0, 0, 375, 64));
    EXPECT_EQ(bar->titleLabel()->text(), "资讯");
    // The root of a stack has nothing to go back to, so the bar shows no back view.
    EXPECT_EQ(bar->backItemView(), nullptr);

    int confirms = 0, edits = 0;
    auto d = screen("D");
    d->navigationItem()->setTitle("详情");
    d->navigationItem()->setRightBarButtonItems(
        {BarButtonItem::withTitle("确定", [&] { ++confirms; }), BarButtonItem::withTitle("编辑", [&] { ++edits; })});
    nav->pushViewController(d, false);
    EXPECT_EQ(bar->titleLabel()->text(), "详情");
    ASSERT_NE(bar->backItemView(), nullptr);
    View* ok = d->navigationItem()->rightBarButtonItems()[0]->view();
    View* edit = d->navigationItem()->rightBarButtonItems()[1]->view();
    EXPECT_LT(edit->frame().maxX(), ok->x());  // the first right item is right-most
    // The right-most item ends 8 points from the bar's right edge: 375 − 8 = 367.
    EXPECT_NEAR(ok->frame().maxX(), 375 - 8, 0.01);
    EXPECT_TRUE(uitest::tapButton("确定"));
    EXPECT_EQ(confirms, 1);
    // Disabled items do nothing.
    d->navigationItem()->rightBarButtonItems()[1]->setEnabled(false);
    uitest::tapButton("编辑");
    // The tap on the disabled item is not required to succeed; it only must not run the action.
    EXPECT_EQ(edits, 0);
    // Changing the item while shown updates the bar.
    d->navigationItem()->setTitle("新标题");
    // Changing the navigation item while its screen is on top updates the bar at once.
    EXPECT_EQ(bar->titleLabel()->text(), "新标题");

    EXPECT_TRUE(uitest::tap(bar->backItemView()));
    EXPECT_EQ(uitest::topController(nav.get()), root.get());
    EXPECT_EQ(bar->titleLabel()->text(), "资讯");

    // Hiding the bar hides its view and is reported by isNavigationBarHidden.
    nav->setNavigationBarHidden(true, true);
    EXPECT_TRUE(bar->isHidden());
    EXPECT_TRUE(nav->isNavigationBarHidden());
}

// Bar items show what they lay out past their frame, as on the phone; a press there is
// not theirs: over the outer item it reaches that item, in the gap nobody.
TEST_F(LifecycleTest, BarItemsShowWhatReachesPastThemAndKeepTheirTouches)
{
    int outerTaps = 0, innerTaps = 0;
    auto* outer = new Button(Rect(0, 0, 44, 44));
    outer->addTarget([&] { ++outerTaps; });
    auto* inner = new Button(Rect(0, 0, 44, 44));
    inner->addTarget([&] { ++innerTaps; });
    // inner spans x 271 to 315, so the mark covers 301 to 327: it reaches past the inner edge,
    // over the gap from 315 to 323, and into the outer item.
    auto* mark = new View(Rect(30, 10, 26, 20));  // 12 past the inner's edge: across the gap, 4 into the outer
    mark->setBackgroundColor(Color::redColor());
    inner->addSubview(mark);
    const auto outerItem = BarButtonItem::withCustomView(outer), innerItem = BarButtonItem::withCustomView(inner);
    auto root = screen("R");
    root->navigationItem()->setRightBarButtonItems({outerItem, innerItem});
    auto nav = showInNavigation(root);
    // Items are 44 wide with 8 points around them: outer x = 375 − 8 − 44 = 323, inner x = 323 − 8
    // − 44 = 271, both at y 20.
    ASSERT_EQ(outer->frame(), Rect(323, 20, 44, 44));
    ASSERT_EQ(inner->frame(), Rect(271, 20, 44, 44));

    const QImage shown = renderImage(window());
    const struct {
        int x;
        bool red;
        int outerTaps, innerTaps;
    } cases[] = {
        {305, true, 0, 1},  // inside the inner item
        {319, true, 0, 0},  // its overhang over the gap
        {325, true, 1, 0},  // its overhang over the outer item
        {330, false, 1, 0},
    };
    for (const auto& c : cases) {
        outerTaps = innerTaps = 0;
        // The rendered pixel at y 40 is red wherever the mark is drawn, including its overhang
        // beyond the inner frame.
        EXPECT_EQ(shown.pixelColor(c.x, 40) == QColor(Qt::red), c.red) << c.x;
        // A real mouse click on the window, delivered by settle, so hit testing runs as it does
        // for a user.
        QTest::mouseClick(window()->windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(c.x, 40));
        uitest::settle();
        EXPECT_EQ(outerTaps, c.outerTaps) << c.x;
        EXPECT_EQ(innerTaps, c.innerTaps) << c.x;
    }
    // Off the bar the view is its frame again.
    root->navigationItem()->setRightBarButtonItems({});
    // Removed from the bar, the inner button no longer shows its overhang, and its underlying
    // QWidget is back to its 44-point width.
    EXPECT_FALSE(inner->showsOverhang());
    EXPECT_EQ(inner->QWidget::width(), 44);
}

// A title view sits centred on the bar unless that would put it under an item beside it:
// then it moves clear of the item, and narrows only when the room between is smaller.
TEST_F(LifecycleTest, TitleViewKeepsClearOfTheBarItems)
{
    const struct {
        const char* name;
        double width;
        bool left, right;
        Rect frame;
    } rows[] = {
        {"narrow, centred", 100, true, true, Rect(137.5, 32, 100, 20)},
        {"wide, clear of the left item", 295, true, false, Rect(60, 32, 295, 20)},
        {"wide, clear of the right item", 295, false, true, Rect(20, 32, 295, 20)},
        {"too wide, between both", 330, true, true, Rect(60, 32, 255, 20)},
        {"no items", 295, false, false, Rect(40, 32, 295, 20)},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        auto root = screen("R");
        auto* title = new View(Rect(0, 0, r.width, 20));
        root->navigationItem()->setTitleView(title);
        if (r.left)
            root->navigationItem()->setLeftBarButtonItem(BarButtonItem::withCustomView(new Button(Rect(0, 0, 44, 44))));
        if (r.right)
            root->navigationItem()->setRightBarButtonItem(
                BarButtonItem::withCustomView(new Button(Rect(0, 0, 44, 44))));
        auto nav = showInNavigation(root);
        EXPECT_EQ(title->frame(), r.frame);
    }
}

TEST_F(LifecycleTest, TextItemsTakeTheBarTint)
{
    auto root = screen("R");
    root->navigationItem()->setRightBarButtonItem(BarButtonItem::withTitle("完成"));
    auto nav = showInNavigation(root);
    // A text item's view is a Button, so its title colour can be read.
    auto* b = dynamic_cast<Button*>(root->navigationItem()->rightBarButtonItem()->view());
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->titleLabel()->textColor(), Color::systemTintColor());
    nav->navigationBar()->setTintColor(Color::orangeColor());
    // Changing the bar's tint recolours text items that are already shown.
    EXPECT_EQ(b->titleLabel()->textColor(), Color::orangeColor());
}

TEST_F(LifecycleTest, BarItemAppearanceColoursTitlesPerState)
{
    // Appearance attributes are set per control state and apply to items created afterwards.
    BarButtonItem::setAppearanceTitleTextAttributes({Color::whiteColor(), std::nullopt}, ControlStateNormal);
    BarButtonItem::setAppearanceTitleTextAttributes({Color(0.5, 0.5, 0.5, 0.5), std::nullopt}, ControlStateDisabled);
    auto item = BarButtonItem::withTitle("保存");
    auto* b = dynamic_cast<Button*>(item->view());
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->currentTitleColor(), Color::whiteColor());
    item->setEnabled(false);
    EXPECT_EQ(b->currentTitleColor(), Color(0.5, 0.5, 0.5, 0.5));
    // These are class-wide settings, so they are reset here to keep them from leaking into later
    // tests.
    BarButtonItem::setAppearanceTitleTextAttributes({}, ControlStateNormal);
    BarButtonItem::setAppearanceTitleTextAttributes({}, ControlStateDisabled);
}

namespace {
struct Delegate : ApplicationDelegate {
    QStringList calls;
    bool didFinishLaunching(Application*, const QVariantMap&) override
    {
        calls << "launch";
        return true;
    }
    bool openURL(Application*, const QUrl& url, const QString&, const QVariant&) override
    {
        calls << "open " + url.toString();
        return url.scheme() == "wx";
    }
    void willEnterForeground(Application* app) override
    {
        calls << "foreground";
        // Entering the foreground clears the badge, which is why the test sees 5 become 0.
        app->setApplicationIconBadgeNumber(0);
    }
    void didReceiveMemoryWarning(Application*) override { calls << "memory"; }
};
}  // namespace

TEST_F(LifecycleTest, ApplicationDelegateHooksCanBeTriggered)
{
    auto d = std::make_shared<Delegate>();
    Application& app = Application::shared();
    // Application is shared, so the delegate is unset at the end of the test.
    app.setDelegate(d);
    EXPECT_TRUE(app.finishLaunching());
    EXPECT_TRUE(app.openURL(QUrl("wx://back")));
    EXPECT_FALSE(app.openURL(QUrl("https://example.org")));
    app.setApplicationIconBadgeNumber(5);
    app.enterForeground();
    EXPECT_EQ(app.applicationIconBadgeNumber(), 0);
    app.receiveMemoryWarning();
    // Each hook reached the delegate once, in call order, including the declined URL.
    EXPECT_EQ(d->calls, QStringList({"launch", "open wx://back", "open https://example.org", "foreground", "memory"}));
    app.setStatusBarStyle(StatusBarStyle::LightContent);
    EXPECT_EQ(int(app.statusBarStyle()), 1);
    EXPECT_EQ(app.keyWindow(), window());
    app.setDelegate(nullptr);
}

namespace {
// A list screen: the list is its view's first subview, or (`listIsView`) its view.
class ListScreen : public ViewController {
public:
    // adjust sets automaticallyAdjustsScrollViewInsets; listIsView chooses whether the list is the
    // view itself or the view's first subview.
    explicit ListScreen(bool adjust, bool listIsView) : listIsView_(listIsView)
    {
        setAutomaticallyAdjustsScrollViewInsets(adjust);
    }
    ScrollView* list = nullptr;

protected:
    void loadView() override
    {
        // Without listIsView the default view is created, and viewDidLoad adds the list inside it.
        if (!listIsView_)
            return ViewController::loadView();
        list = new ScrollView(Window::mainScreenBounds());
        // The list becomes the controller's view, sized to the main screen.
        setView(list);
    }
    void viewDidLoad() override
    {
        if (listIsView_)
            return;
        // The list takes the view's bounds, so it fills the screen's view.
        list = new ScrollView(view()->bounds());
        view()->addSubview(list);
    }

private:
    bool listIsView_;
};
}  // namespace

TEST_F(LifecycleTest, ListGetsInsetsForTheBarsAbove)
{
    for (bool listIsView : {false, true}) {
        SCOPED_TRACE(listIsView ? "the view is the list" : "the first subview is the list");
        auto tabs = std::make_shared<TabBarController>();
        auto first = std::make_shared<ListScreen>(true, listIsView);
        auto nav = std::make_shared<DressingNavigation>(first);
        tabs->addChildViewController(nav);
        show(tabs);
        // The list is inset by the navigation bar above (64) and the tab bar below (49).
        EXPECT_EQ(first->list->systemTopInset(), 64);
        EXPECT_EQ(first->list->systemBottomInset(), 49);

        auto pushed = std::make_shared<ListScreen>(true, listIsView);  // hides the tab bar
        nav->pushViewController(pushed, false);
        EXPECT_EQ(pushed->list->systemTopInset(), 64);
        // The dressed push hides the tab bar, so the bottom inset drops to 0.
        EXPECT_EQ(pushed->list->systemBottomInset(), 0);
        // The offset starts at −64, so the first rows sit just below the bar.
        EXPECT_EQ(pushed->list->contentOffset().y, -64);  // the first rows show below the bar
        nav->setNavigationBarHidden(true, false);
        // With the bar hidden, the top inset falls to 20.
        EXPECT_EQ(pushed->list->systemTopInset(), 20);
        nav->setNavigationBarHidden(false, false);

        auto manual = std::make_shared<ListScreen>(false, listIsView);
        nav->pushViewController(manual, false);
        // A screen that turned the adjustment off gets no insets from the bars.
        EXPECT_EQ(manual->list->systemTopInset(), 0);
        EXPECT_EQ(manual->list->systemBottomInset(), 0);
    }
}

// A screen that wraps its one button in a new item while another screen is on top
// (the button is in no bar then) keeps its button.
TEST_F(LifecycleTest, ReWrappedBarViewSurvives)
{
    auto root = screen("R");
    // QPointer becomes null if the button is deleted, which is how the test sees whether it
    // survived.
    QPointer<Button> city = new Button(Rect(0, 0, 80, 44));
    city->setTitle("合肥");
    root->navigationItem()->setLeftBarButtonItem(BarButtonItem::withCustomView(city));
    auto nav = showInNavigation(root);
    nav->pushViewController(screen("Chooser"), false);
    uitest::settle();
    // This re-wraps the button while Chooser is on top, so the root's items are in no bar at that
    // moment.
    root->navigationItem()->setLeftBarButtonItem(BarButtonItem::withCustomView(city));
    // Setting and then clearing the same button as the title view must not take it down.
    root->navigationItem()->setTitleView(city);
    root->navigationItem()->setTitleView(nullptr);
    uitest::settle();
    ASSERT_FALSE(city.isNull());
    nav->popViewControllerAnimated(false);
    uitest::settle();
    ASSERT_FALSE(city.isNull());
    // After the pop the root's bar item shows again, and it is still the same button.
    EXPECT_TRUE(city->isDescendantOf(nav->navigationBar()));
    EXPECT_TRUE(uitest::isShown(city));
    // Dropped by its last item while in no bar, it goes.
    nav->pushViewController(screen("Other"), false);
    root->navigationItem()->setLeftBarButtonItem(nullptr);
    uitest::settle();
    // Once no item refers to the button while it is in no bar, it is deleted.
    EXPECT_TRUE(city.isNull());
}

// A screen that already left the stack (its success path popped it) may still
// present: what it presents shows over the key window.
TEST_F(LifecycleTest, PresentingFromAScreenThatLeftStillShows)
{
    auto root = screen("R");
    auto nav = showInNavigation(root);
    auto change = screen("Change");
    nav->pushViewController(change, false);
    // change has been popped, so it is no longer in any stack when it presents.
    nav->popViewControllerAnimated(false);
    take();
    auto login = screen("Login");
    change->presentViewController(login, true);
    EXPECT_EQ(take(),
              QStringList({"Login load", "R willDisappear", "Login willAppear", "R didDisappear", "Login didAppear"}));
    EXPECT_EQ(uitest::visibleController(), login.get());
    // The presentation comes from the window's root, nav, so R gets the disappear and reappear
    // calls.
    EXPECT_EQ(login->presentingViewController(), nav.get());
    login->dismissViewControllerAnimated(true);
    EXPECT_EQ(take(), QStringList({"Login willDisappear", "R willAppear", "Login didDisappear", "R didAppear"}));
    EXPECT_EQ(uitest::visibleController(), root.get());
}

namespace {
// A screen holding two child screens inside its view, as a paged home does.
class Parent : public Screen {
public:
    using Screen::Screen;

protected:
    void viewDidLoad() override
    {
        Screen::viewDidLoad();
        for (const char* n : {"c1", "c2"}) {
            auto c = screen(name() + "." + n);
            // Each child is registered as a child controller and its view is placed inside P's
            // view. Loading P therefore loads c1 and c2 and logs their calls.
            addChildViewController(c);
            view()->addSubview(c->view());
        }
    }
};
}  // namespace

// With animations that take their time, a screen taken off the stack lives until its
// transition ends: it and its children disappear before they go, whatever screen
// leaves and however soon the next change starts.
TEST_F(LifecycleTest, ScreensLeavingUnderRealAnimationsDisappearBeforeTheyGo)
{
    struct Row {
        const char* name;
        bool popBeforePushEnds;
    };
    const Row rows[] = {{"pop after the push ended", false}, {"pop while the push runs", true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto nav = showInNavigation(screen("R"));
        // Animations run for real here and are set back to instant at the end of each row.
        Animation::setInstant(false);
        nav->pushViewController(std::make_shared<Parent>("P"), true);
        // In the first row the push animation ends before the pop; in the second row the pop
        // interrupts it.
        if (!row.popBeforePushEnds) {
            ASSERT_TRUE(uitest::waitFor([] { return Animation::runningCount() == 0; }));
        }
        take();
        nav->popViewControllerAnimated(true);
        uitest::settle();  // what keeps a popped screen only until the loop runs has let go
        // Waits for every animation to end, then settles once more, so the releases at the end of
        // the transition are in the journal.
        ASSERT_TRUE(uitest::waitFor([] { return Animation::runningCount() == 0; }));
        uitest::settle();
        Animation::setInstant(true);
        const QStringList log = take();
        // P and both children must each be released, and each must log didDisappear before its
        // dealloc.
        for (const QString who : {"P", "P.c1", "P.c2"}) {
            const int gone = log.indexOf(who + " dealloc");
            EXPECT_GE(gone, 0) << who.toStdString();
            EXPECT_LT(log.indexOf(who + " didDisappear"), gone) << who.toStdString();
            EXPECT_GE(log.indexOf(who + " didDisappear"), 0) << who.toStdString();
        }
        EXPECT_GE(log.indexOf("R didAppear"), 0);
    }
}
