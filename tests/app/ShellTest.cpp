/*
 * Checks the app shell with gtest. It covers which root screen is chosen from the stored account
 * and what a launch sets up: share platforms, the chat kit key, the window, the status bar, opened
 * URLs and the badge. It also covers when the stored navigation answer survives a launch, what a
 * memory warning does, the looks of the tab shell's five stacks, back buttons and the tab bar, and
 * a pixel check of a snapshot. SetUp and TearDown clear the stored account and the shared share
 * service, so each test starts with no user. launch() installs a fresh AppDelegate, runs
 * finishLaunching and keeps its window in window_ for TearDown to delete. Tests that need the tab
 * shell call storeAccount before launch; without it the root is the registration form.
 */
#include "app/AppDelegate.h"
#include "app/VLNavigationController.h"
#include "app/VLTabBarController.h"
#include "chatkit/ChatViewsKit.h"
#include "common/AccountModel.h"
#include "common/VLTitleButton.h"
#include "features/account/RegisnViewController.h"
#include "features/chat/LiaoTianViewController.h"
#include "features/mine/WoDeViewController.h"
#include "features/news/ZiXunViewController.h"
#include "features/questions/WenDaViewController.h"
#include "features/tools/GongJuViewController.h"
#include "messaging/client/navi/ZVNaviDataInfo.h"
#include "messaging/client/navi/ZVNaviDataManager.h"
#include "platform/foundation/Config.h"
#include "platform/foundation/FreedMemory.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/ImageLoader.h"
#include "platform/services/ShareService.h"
#include "platform/ui/Button.h"
#include "platform/ui/PhotoPicker.h"
#include "platform/ui/Snapshot.h"
#include "tests/chatkit/FakeChatEngine.h"
#include "tests/support/QtTestMain.h"
#include "tests/support/ui/ScreenTest.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Persists a minimal account (uid, phone, password) so that the next root choice or launch finds a
// stored user. An ASSERT failing inside this void helper returns only from the helper; the calling
// test goes on.
void storeAccount()
{
    auto account = AccountModel::accountModelDict(QJsonObject{{"uid", "7"}, {"phone", "13900000000"}});
    account->setPassword("pw");
    ASSERT_TRUE(account->store());
}

class ShellTest : public ::testing::Test {
protected:
    // Both hooks clear the stored account and the shared share service, so a user or platform
    // setup left by one test cannot change another test's root screen or share settings.
    void SetUp() override
    {
        AccountModel::removeStored();
        pf::ShareService::shared().reset();
    }
    void TearDown() override
    {
        // window_ is a QPointer, so a window a test already deleted reads as null here and this
        // delete does nothing.
        delete window_;
        AccountModel::removeStored();
        pf::ShareService::shared().reset();
    }
    // Launches a delegate as the app does; the window is deleted after the test.
    std::shared_ptr<AppDelegate> launch()
    {
        auto delegate = std::make_shared<AppDelegate>();
        // Set before finishLaunching so the launch runs through this delegate; the returned
        // shared_ptr keeps it alive for the test.
        ui::Application::shared().setDelegate(delegate);
        EXPECT_TRUE(ui::Application::shared().finishLaunching());
        // Each launch overwrites window_, so a test that launches more than once deletes the
        // earlier window itself.
        window_ = delegate->window();
        return delegate;
    }
    QPointer<ui::Window> window_;
};

// Four stored states go through makeRootViewController: only a readable account gives the tab
// shell, while nothing, bytes that are no archive, or an archive of another Coding class give the
// registration form.
TEST_F(ShellTest, RootFollowsTheStoredAccount)
{
    // Other archives a single string under the key "x", so its archive sits under the account's
    // defaults key while holding no account.
    struct Other : pf::Coding {
        void encodeWithCoder(pf::Coder& c) const override { c.encodeObject("x", "uid"); }
        void initWithCoder(const pf::Coder&) override { }
    } other;
    const struct {
        const char* label;
        std::function<void()> prepare;
        bool tabs;
    } cases[] = {
        {"no user", [] {}, false},
        {"stored account", [] { storeAccount(); }, true},
        {"corrupt bytes",
         [] { pf::UserDefaults::standardUserDefaults().setObject(QByteArray("\x01\x02garbage"), "user"); }, false},
        {"foreign object",
         [&] {
             pf::UserDefaults::standardUserDefaults().setObject(
                 pf::KeyedArchiver::archivedDataWithRootObject(other, "PelmarCity"), "user");
         },
         false},
    };
    for (const auto& c : cases) {
        // Cleared each round so that a case never sees what the previous case stored.
        AccountModel::removeStored();
        c.prepare();
        pf::UserDefaults::resetStandardUserDefaults();  // read from the file, as at launch
        auto root = AppDelegate::makeRootViewController();
        // Both casts are checked, so each case must yield exactly one of the two root kinds and
        // never anything else.
        EXPECT_EQ(bool(std::dynamic_pointer_cast<VLTabBarController>(root)), c.tabs) << c.label;
        EXPECT_EQ(bool(std::dynamic_pointer_cast<RegisnViewController>(root)), !c.tabs) << c.label;
    }
}

// Every config key is set before launch and the chat kit initializer is swapped for a recorder;
// the test then reads what launch handed to each service.
TEST_F(ShellTest, LaunchConfiguresServicesAndWindow)
{
    storeAccount();
    pf::Config::shared().setKey(pf::Config::kWechatAppId, "wxtest0000000001");
    pf::Config::shared().setKey(pf::Config::kWechatAppSecret, "wechat-secret");
    pf::Config::shared().setKey(pf::Config::kQQAppId, "1234567890");
    pf::Config::shared().setKey(pf::Config::kShareAppKey, "share-key");
    pf::Config::shared().setKey(pf::Config::kMessagingAppKey, "msgkey");
    pf::Config::shared().setKey(pf::Config::kRedirectUrl, "http://127.0.0.1/cb");
    QString kitKey;
    // The initializer is static, so it is reset to nullptr right after launch; a later launch
    // would otherwise call a lambda that captures this test's dead local.
    AppDelegate::setChatKitInitializer([&](const QString& k) { kitKey = k; });

    auto delegate = launch();
    AppDelegate::setChatKitInitializer(nullptr);
    auto& share = pf::ShareService::shared();
    EXPECT_EQ(share.appKey(), "share-key");
    // Platform 1 is read as the WeChat config and gets the id, secret and redirect; platform 4
    // gets only the QQ id, so its secret stays empty.
    auto wechat = share.platformConfig(1);
    ASSERT_TRUE(wechat);
    EXPECT_EQ(wechat->appKey, "wxtest0000000001");
    EXPECT_EQ(wechat->appSecret, "wechat-secret");
    EXPECT_EQ(wechat->redirectURL, "http://127.0.0.1/cb");
    auto qq = share.platformConfig(4);
    ASSERT_TRUE(qq);
    EXPECT_EQ(qq->appKey, "1234567890");
    EXPECT_TRUE(qq->appSecret.isEmpty());
    // The whole list of removed platform numbers is compared, so launch adding or dropping one
    // fails here.
    EXPECT_EQ(share.removedPlatforms(), (QList<int>{0, 3, 15, 18}));
    EXPECT_EQ(kitKey, "msgkey");

    ASSERT_TRUE(delegate->window());
    EXPECT_TRUE(delegate->window()->isKeyWindow());
    // Launch gives the window a frame of 375 by 667; the snapshot test expects the same size.
    EXPECT_EQ(delegate->window()->frame(), ui::Rect(0, 0, 375, 667));
    EXPECT_TRUE(std::dynamic_pointer_cast<VLTabBarController>(delegate->window()->rootViewController()));
    EXPECT_EQ(ui::Application::shared().statusBarStyle(), ui::StatusBarStyle::LightContent);

    // Opened URLs: the share service's answer, unchanged.
    EXPECT_TRUE(ui::Application::shared().openURL(QUrl("wxtest0000000001://oauth?code=1")));
    EXPECT_TRUE(ui::Application::shared().openURL(QUrl("tencent1234567890://qzapp")));
    // A scheme that neither platform registered answers false, so openURL passes on the share
    // service's refusals as well as its acceptances.
    EXPECT_FALSE(ui::Application::shared().openURL(QUrl("farmlink://other")));

    // Returning to the foreground clears the badge, whatever it was.
    for (int badge : {0, 5, 120}) {
        // A zero, a small and a large badge each go back to 0 on entering the foreground.
        ui::Application::shared().setApplicationIconBadgeNumber(badge);
        ui::Application::shared().enterForeground();
        EXPECT_EQ(ui::Application::shared().applicationIconBadgeNumber(), 0);
    }
}

// The engine's stored navigation answer (the messaging server's address) is kept across
// launches only while the settings name the navigation server that gave it.
TEST_F(ShellTest, LaunchForgetsTheNavigationAnswerOfAnotherServer)
{
    // An answer with code 200 and a server address; saving it makes the "cmp" server available,
    // which each case then checks after launch.
    const QString xml = QStringLiteral("<navi><code>200</code><server>127.0.0.1:40001</server></navi>");
    const struct {
        const char* label;
        const char* remembered;  // the navigation server of the last launch; null: none
        const char* configured;
        bool kept;
    } cases[] = {
        {"same server", "http://127.0.0.1:18083/", "http://127.0.0.1:18083/", true},
        {"another server", "http://127.0.0.1:18083/", "http://127.0.0.1:41234/", false},
        {"none remembered", nullptr, "http://127.0.0.1:18083/", false},
    };
    auto& defaults = pf::UserDefaults::standardUserDefaults();
    auto& navi = ZVNaviDataManager::sharedInstance();
    // The configured navigation host is saved here and restored after the loop, so later tests see
    // the original value.
    const QString previous = pf::Config::shared().navigationHost();
    for (const auto& c : cases) {
        // Saved again each round, because a case that drops the answer would otherwise leave the
        // next case nothing to keep.
        navi.saveNavi(xml, ZVNaviDataInfo::decodeWithXmlString(xml), "key1", "tok");
        ASSERT_TRUE(navi.isServerAvailable("cmp")) << c.label;
        // Removed first so that the "none remembered" case really starts without a stored host.
        defaults.removeObjectForKey(AppDelegate::kNavigationHostKey);
        if (c.remembered)
            defaults.setObject(QString::fromLatin1(c.remembered), AppDelegate::kNavigationHostKey);
        pf::Config::shared().setHost(pf::Config::kNavigation, c.configured);
        AppDelegate::setChatKitInitializer([](const QString&) {});
        launch();
        AppDelegate::setChatKitInitializer(nullptr);
        // Deleted inside the loop so each round's window goes before the next launch; window_ then
        // reads null for TearDown.
        delete window_;
        EXPECT_EQ(navi.isServerAvailable("cmp"), c.kept) << c.label;
        // Whatever was remembered before, launch stores the configured host, and the next launch
        // compares against it.
        EXPECT_EQ(defaults.stringForKey(AppDelegate::kNavigationHostKey), c.configured) << c.label;
    }
    pf::Config::shared().setHost(pf::Config::kNavigation, previous);
    // Drops the answer saved by the last round so later tests find no messaging server address.
    navi.clearNaviData();
}

TEST_F(ShellTest, MemoryWarningCancelsDownloadsAndEmptiesTheMemoryCache)
{
    // Launching first means the warning reaches the app through the delegate.
    auto delegate = launch();
    // A server that takes the connection and never answers keeps the download running.
    QTcpServer silent;
    // Listens on a free local port. The server accepts the connection but never replies, so the
    // download stays in flight until something cancels it.
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    auto& loader = pf::ImageLoader::shared();
    QImage img(4, 4, QImage::Format_ARGB32);
    img.fill(Qt::red);
    const QUrl cached(QStringLiteral("http://127.0.0.1:%1/cached.png").arg(silent.serverPort()));
    // Puts an image into the memory cache so the warning has something to empty.
    loader.storeImage(img, QByteArray(), cached);
    ASSERT_GE(loader.memoryCount(), 1);
    bool called = false;
    loader.load(QUrl(QStringLiteral("http://127.0.0.1:%1/slow.png").arg(silent.serverPort())),
                [&](const QImage&, const QString&, pf::ImageCacheType) { called = true; });
    // Waits until the server holds the connection, so the download is known to be underway when
    // runningDownloads is read.
    ASSERT_TRUE(pf::runMainQueueUntil([&] { return silent.hasPendingConnections(); }, 5000));
    ASSERT_EQ(loader.runningDownloads(), 1);

    ui::Application::shared().receiveMemoryWarning();
    EXPECT_EQ(loader.runningDownloads(), 0);
    EXPECT_EQ(loader.memoryCount(), 0);
    // Running the main queue afterwards shows that the cancelled download never calls its
    // completion, not even with an error.
    pf::drainMainQueue(200);
    EXPECT_FALSE(called);
    // Removes what the loader wrote to disk so the next test starts with an empty disk cache.
    loader.clearDisk();
}

TEST_F(ShellTest, TabShellHoldsTheFiveStacks)
{
    // Built directly with a fake chat engine, with no launch and no account, to check the five
    // stacks, their roots, the tab items and the bar looks.
    auto tabs = std::make_shared<VLTabBarController>(ChatViewsKit::create(std::make_shared<FakeChatEngine>()));
    tabs->view();
    const auto children = tabs->viewControllers();
    ASSERT_EQ(children.size(), 5u);
    const struct {
        const char* title;
        const char* image;
        // The root controller's own title. Two roots have none, yet their tab items still carry
        // the tab title, as the next checks require.
        const char* ownTitle;
    } expected[] = {
        {"资讯", "tabbar_information", "资讯"},
        {"工具", "tabbar_tool", "工具"},
        {"问答", "tabbar_ask", ""},
        {"聊天", "tabbar_chat", ""},
        {"我的", "tabbar_profile", "我的"},
    };
    for (size_t i = 0; i < children.size(); ++i) {
        auto nav = std::dynamic_pointer_cast<VLNavigationController>(children[i]);
        ASSERT_TRUE(nav) << i;
        ASSERT_EQ(nav->viewControllers().size(), 1u);
        auto root = nav->viewControllers().front();
        EXPECT_EQ(root->title(), QString::fromUtf8(expected[i].ownTitle)) << i;
        // The tab bar shows the stack's item, which carries the root's look.
        EXPECT_EQ(root->tabBarItem()->title(), QString::fromUtf8(expected[i].title)) << i;
        ui::TabBarItem* item = nav->tabBarItem();
        EXPECT_EQ(item->title(), QString::fromUtf8(expected[i].title)) << i;
        EXPECT_EQ(item->image(), ui::Image::named(expected[i].image)) << i;
        EXPECT_FALSE(item->image().isNull()) << expected[i].image;
        // The normal picture is left for the bar to tint, while the selected picture below keeps
        // its own colours.
        EXPECT_EQ(item->image().renderingMode(), ui::Image::RenderingMode::Automatic);
        EXPECT_EQ(item->selectedImage(), ui::Image::named(QString::fromUtf8(expected[i].image) + "_highlighted"));
        EXPECT_EQ(item->selectedImage().renderingMode(), ui::Image::RenderingMode::AlwaysOriginal);
        const ui::TextAttributes normal = item->titleTextAttributes(ui::ControlStateNormal);
        EXPECT_EQ(normal.color, ui::Color::rgb(178, 178, 178));
        EXPECT_EQ(normal.font, ui::Font::systemFont(12));
        const ui::TextAttributes selected = item->titleTextAttributes(ui::ControlStateSelected);
        EXPECT_EQ(selected.color, ui::Color(1, 0.5, 0));
        EXPECT_FALSE(selected.font.has_value());
    }
    // static_pointer_cast is enough here because the loop above already asserted that each child
    // is a VLNavigationController.
    auto rootOf = [&](int i) {
        return std::static_pointer_cast<ui::NavigationController>(children[i])->viewControllers().front();
    };
    EXPECT_TRUE(std::dynamic_pointer_cast<ZiXunViewController>(rootOf(0)));
    EXPECT_TRUE(std::dynamic_pointer_cast<GongJuViewController>(rootOf(1)));
    EXPECT_TRUE(std::dynamic_pointer_cast<WenDaViewController>(rootOf(2)));
    EXPECT_TRUE(std::dynamic_pointer_cast<LiaoTianViewController>(rootOf(3)));
    EXPECT_TRUE(std::dynamic_pointer_cast<WoDeViewController>(rootOf(4)));

    auto nav = std::static_pointer_cast<ui::NavigationController>(children[0]);
    EXPECT_EQ(nav->navigationBar()->tintColor(), ui::Color(1, 0.5, 0));
    EXPECT_EQ(nav->navigationBar()->titleTextAttributes().color, ui::Color::whiteColor());
    // White titles and items read on the orange bar.
    EXPECT_GE(uitest::contrastRatio(ui::Color::whiteColor(), nav->navigationBar()->barTintColor()), 4.5);
    // These are appearance values for bar buttons, read without any particular bar, so they hold
    // beyond this stack.
    EXPECT_EQ(ui::BarButtonItem::appearanceTitleTextAttributes(ui::ControlStateNormal).color, ui::Color::whiteColor());
    EXPECT_EQ(ui::BarButtonItem::appearanceTitleTextAttributes(ui::ControlStateDisabled).color,
              ui::Color(0.5, 0.5, 0.5, 0.5));
}

// Each of three ways back to the first screen gives back freed memory once, while a pop that stays
// above the first screen gives back none.
TEST_F(ShellTest, BackAtTheFirstScreenGivesBackWhatTheClosedScreensHeld)
{
    storeAccount();
    launch();
    auto tabs = std::dynamic_pointer_cast<VLTabBarController>(window_->rootViewController());
    ASSERT_TRUE(tabs);
    auto nav = std::dynamic_pointer_cast<VLNavigationController>(tabs->viewControllers()[0]);
    ASSERT_TRUE(nav);
    const struct {
        const char* name;
        std::function<void(VLNavigationController&)> back;
    } roads[] = {
        {"the back button", [](VLNavigationController& n) { n.backClick(); }},
        {"back to the first screen", [](VLNavigationController& n) { n.popToRootViewControllerAnimated(true); }},
        {"a pop without animation", [](VLNavigationController& n) { n.popViewControllerAnimated(false); }},
    };
    for (const auto& road : roads) {
        // Two screens are pushed so that a single pop lands on the second screen, still above the
        // first.
        nav->pushViewController(std::make_shared<ui::ViewController>(), false);
        nav->pushViewController(std::make_shared<ui::ViewController>(), true);
        // Drains pending work from the pushes so the count taken next is not disturbed by them.
        ASSERT_TRUE(pf::drainMainQueue(2000));
        // The give-back count only runs up, so each road compares against the value taken here
        // rather than an absolute number.
        const int before = pf::freedMemoryGivenBack();
        nav->popViewControllerAnimated(true);
        // The animated pop finishes on the main queue, so the test waits for the stack to shrink
        // to two.
        ASSERT_TRUE(pf::runMainQueueUntil([&] { return nav->viewControllers().size() == 2; }, 2000));
        ASSERT_TRUE(pf::drainMainQueue(2000));
        EXPECT_EQ(pf::freedMemoryGivenBack(), before) << road.name << ": not above the first screen";
        road.back(*nav);
        // Exactly one more give-back is expected; on timeout the message prints the actual
        // difference.
        EXPECT_TRUE(pf::runMainQueueUntil([&] { return pf::freedMemoryGivenBack() == before + 1; }, 2000))
            << road.name << " " << pf::freedMemoryGivenBack() - before;
        EXPECT_EQ(nav->viewControllers().size(), 1u) << road.name;
    }
}

// The photo picker's stack, which the platform makes, wears the app's bar: its orange, a
// white title and a white "取消".
TEST_F(ShellTest, ThePhotoPickersBarWearsTheAppsColours)
{
    auto tabs = std::make_shared<VLTabBarController>(ChatViewsKit::create(std::make_shared<FakeChatEngine>()));
    tabs->view();
    auto appNav = std::static_pointer_cast<ui::NavigationController>(tabs->viewControllers()[0]);
    appNav->view();
    // Default options. The picker's stack below is a plain ui::NavigationController, not
    // VLNavigationController, so any matching colour there comes from settings not tied to the
    // app's stack class.
    auto picker = std::make_shared<ui::PhotoPickerController>(pf::PhotoPickerModel::Options{});
    auto pickerNav = std::make_shared<ui::NavigationController>(picker);
    pickerNav->view();
    picker->view();
    ui::NavigationBar* bar = pickerNav->navigationBar();
    // The picker's bar must use the same tint as the app's own first stack, loaded just above.
    EXPECT_EQ(bar->barTintColor(), appNav->navigationBar()->barTintColor());
    EXPECT_EQ(bar->titleTextAttributes().color, ui::Color::whiteColor());
    EXPECT_EQ(bar->titleLabel()->text(), "相机胶卷");
    auto* cancel = dynamic_cast<ui::Button*>(picker->navigationItem()->rightBarButtonItem()->view());
    ASSERT_TRUE(cancel);
    EXPECT_EQ(cancel->title(), "取消");
    EXPECT_EQ(cancel->titleLabel()->textColor(), ui::Color::whiteColor());
    EXPECT_GE(uitest::contrastRatio(ui::Color::whiteColor(), bar->barTintColor()), 4.5);
}

TEST_F(ShellTest, PushAboveTheFirstGetsBackButtonAndHidesTheTabBar)
{
    storeAccount();
    launch();
    auto tabs = std::dynamic_pointer_cast<VLTabBarController>(window_->rootViewController());
    ASSERT_TRUE(tabs);
    auto nav = std::dynamic_pointer_cast<VLNavigationController>(tabs->viewControllers()[0]);
    ASSERT_TRUE(nav);
    auto first = nav->viewControllers().front();
    // The first screen keeps its own left item (the news tab's city button), no back button.
    auto firstLeft = first->navigationItem()->leftBarButtonItem();
    // A missing left item is accepted, so this fails only when the first screen shows some other
    // button there.
    EXPECT_TRUE(!firstLeft || dynamic_cast<VLTitleButton*>(firstLeft->customView()));
    EXPECT_FALSE(first->hidesBottomBarWhenPushed());
    EXPECT_FALSE(tabs->tabBar()->isHidden());

    auto pushed = std::make_shared<ui::ViewController>();
    nav->pushViewController(pushed, true);
    ASSERT_TRUE(pushed->navigationItem()->leftBarButtonItem());
    auto* back = dynamic_cast<ui::Button*>(pushed->navigationItem()->leftBarButtonItem()->customView());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->size(), ui::Size(44, 44));
    EXPECT_EQ(back->image(ui::ControlStateNormal), ui::Image::named("nav_back"));
    // The pushed screen is marked to hide the bottom bar, and the tab bar disappears once the
    // animated push has run on the main queue.
    EXPECT_TRUE(pushed->hidesBottomBarWhenPushed());
    EXPECT_TRUE(pf::runMainQueueUntil([&] { return tabs->tabBar()->isHidden(); }, 2000));

    auto third = std::make_shared<ui::ViewController>();
    // Pushed without animation, the third screen still gets a back button, and the stack count
    // shows that both pushes landed.
    nav->pushViewController(third, false);
    EXPECT_TRUE(third->navigationItem()->leftBarButtonItem());
    EXPECT_EQ(nav->viewControllers().size(), 3u);

    // The back button pops, animated; at the first screen the tab bar shows again.
    auto* thirdBack = third->navigationItem()->leftBarButtonItem()->customView();
    // Sending TouchUpInside runs the button's action as a tap would.
    dynamic_cast<ui::Button*>(thirdBack)->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
    EXPECT_TRUE(pf::runMainQueueUntil([&] { return nav->viewControllers().size() == 2; }, 2000));
    // back is the second screen's button, kept from earlier, and it still pops once the third
    // screen is gone.
    back->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
    EXPECT_TRUE(pf::runMainQueueUntil([&] { return nav->viewControllers().size() == 1; }, 2000));
    EXPECT_TRUE(pf::runMainQueueUntil([&] { return !tabs->tabBar()->isHidden(); }, 2000));

    // A modal stack's first screen gets no back button.
    auto modalRoot = std::make_shared<ui::ViewController>();
    // Given its root at construction rather than by a push, so that root is a first screen and
    // gets neither a back button nor the hide flag.
    auto modal = std::make_shared<VLNavigationController>(modalRoot);
    EXPECT_FALSE(modalRoot->navigationItem()->leftBarButtonItem());
    EXPECT_FALSE(modalRoot->hidesBottomBarWhenPushed());
}

TEST_F(ShellTest, SnapshotOfTheTabShell)
{
    storeAccount();
    launch();
    // Lets pending layout and loads run before the window is drawn.
    pf::drainMainQueue(500);
    // The picture goes to the directory named by FARMLINK_TEST_SNAPSHOTS, or else to a snapshots
    // folder under the test home.
    QString dir = qEnvironmentVariable("FARMLINK_TEST_SNAPSHOTS");
    if (dir.isEmpty())
        dir = QString::fromLocal8Bit(farmlink::test::testHomePath()) + "/snapshots";
    QDir().mkpath(dir);
    const QString path = dir + "/tab-shell.png";
    ASSERT_TRUE(ui::snapshot(window_, path));
    const QImage shot(path);
    // The picture has the window's size, so the rows below can be counted from the bottom edge.
    ASSERT_EQ(shot.size(), QSize(375, 667));
    // The orange navigation bar at the top, the light tab bar at the bottom.
    EXPECT_EQ(shot.pixelColor(5, 40), QColor(196, 78, 0));
    EXPECT_NE(shot.pixelColor(5, 660), QColor(196, 78, 0));
    // An unselected tab's picture is drawn at its full 25 points (tinted grey).
    int left = 1000, right = -1;
    // Takes the tab bar as 49 high: y runs from 667−49+7 = 625 to 649, and x from 75 to 149, the
    // second of five 75-wide tabs across 375.
    for (int y = 667 - 49 + 7; y < 667 - 49 + 32; ++y)
        for (int x = 75; x < 150; ++x) {
            const QColor c = shot.pixelColor(x, y);
            // A pixel counts as picture when its red is below 200 and its red and blue differ by
            // less than 10. White fails the first test, and the bar orange (196, 78, 0) fails the
            // second.
            if (c.red() < 200 && qAbs(c.red() - c.blue()) < 10) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    // left starts at 1000 and right at −1, so finding no grey pixel gives a span of −1001 and
    // fails too.
    EXPECT_GE(right - left, 14);
}

}  // namespace

// The toolkit's own menus speak the app's language: the edit menu of a one-line field,
// shown in clear or secret, holds no item in English.
TEST_F(ShellTest, AFieldsEditMenuHasNoEnglishItem)
{
    auto delegate = launch();  // no account: the registration form
    auto* form = dynamic_cast<RegisnViewController*>(delegate->window()->rootViewController().get());
    ASSERT_TRUE(form);
    const struct {
        const char* name;
        ui::TextField* field;
    } rows[] = {
        {"phone", form->phoneField()},
        {"nickname", form->nameField()},
        {"password", form->pwdField()},
    };
    // A title without its shortcut and its access key, "撤消(&U)\tCtrl+Z" read as "撤消".
    const QRegularExpression accessKey(QStringLiteral("\\(&.\\)|&"));
    // Any Latin letter left in a cleaned title counts as English.
    const QRegularExpression latin(QStringLiteral("[A-Za-z]"));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(row.field);
        // Digits only, so the text itself brings no Latin letters into the check.
        row.field->setText(QStringLiteral("13800000000"));
        row.field->becomeFirstResponder();
        // Selects three characters from index 2, so items that act on a selection are in the
        // menu's enabled state.
        row.field->editor()->setSelection(2, 3);
        QLineEdit* editor = row.field->editor();
        const QPoint at(editor->width() / 2, editor->height() / 2);
        // A mouse context-menu event at the editor's centre, as a right click would send, makes
        // the editor open its standard menu.
        QContextMenuEvent ask(QContextMenuEvent::Mouse, at, editor->mapToGlobal(at));
        QApplication::sendEvent(editor, &ask);
        QMenu* menu = nullptr;
        // The menu is found as a visible child of the editor; if several are visible, the last one
        // wins.
        for (QMenu* m : editor->findChildren<QMenu*>())
            if (m->isVisible())
                menu = m;
        ASSERT_TRUE(menu);
        int items = 0;
        for (const QAction* a : menu->actions()) {
            if (a->isSeparator())
                continue;
            ++items;
            const QString title = a->text().section(u'\t', 0, 0).remove(accessKey);
            EXPECT_FALSE(title.contains(latin)) << a->text().toStdString();
            // A title that strips down to nothing would pass the Latin check, so empty titles are
            // rejected separately.
            EXPECT_FALSE(title.trimmed().isEmpty()) << a->text().toStdString();
        }
        // At least three real items, so a menu with only separators cannot pass.
        EXPECT_GE(items, 3);
        delete menu;
    }
}
