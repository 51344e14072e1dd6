// The mine tab as a person walks it in the app over the sandbox, the messaging engine
// real: nickname, avatar and signature show at once, the cache clears, a password
// change signs in again, and after logout another account signs in and its chat tab
// connects with its own token.

#include "app/AppDelegate.h"
#include "app/VLTabBarController.h"
#include "chatkit/ChatViewsKit.h"
#include "chatkit/ChatViewsKitEngine.h"
#include "common/AccountModel.h"
#include "common/ShellScreens.h"
#include "features/account/LoginViewController.h"
#include "features/account/RegisnViewController.h"
#include "features/chat/HuiHuaViewController.h"
#include "features/chat/LiaoTianViewController.h"
#include "features/mine/ChangePasswordViewController.h"
#include "features/mine/EdtiSignViewController.h"
#include "features/mine/GeRenDataViewController.h"
#include "features/mine/SettingTableController.h"
#include "features/mine/WoDeViewController.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Config.h"
#include "platform/media/Photos.h"
#include "platform/ui/PhotoPicker.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Snapshot.h"
#include "tests/support/sandbox/kit/KitScreenTest.h"
#include "tools/sandbox/Sandbox.h"

#include <QDir>
#include <QImage>

#include <gtest/gtest.h>

namespace {

class MineRoadTest : public sandboxtest::KitScreenTest {
protected:
    MineRoadTest() : KitScreenTest(QStringLiteral("mine-road")) { }

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(KitScreenTest::SetUp());
        pointHostAtSandbox(pf::Config::kMainApi, sandbox::Host::MainApi);
        pointHostAtSandbox(pf::Config::kUpload, sandbox::Host::Upload);
        // Registered before the login screen is shown; the later root changes (sign-in, password
        // change, logout) all happen after this.
        AppDelegate::installShellScreens();
        // A solid 64×48 image saved to the photo library gives the picker one known asset.
        // saveImage returns an optional, so the test asserts it before the avatar step uses it.
        QImage img(64, 48, QImage::Format_RGB32);
        img.fill(QColor(90, 150, 70));
        asset = pf::PhotoLibrary::shared().saveImage(img);
    }
    void TearDown() override
    {
        // Base teardown runs first. The stored account is removed after it, so the next test does
        // not start signed in as the account this one leaves behind.
        KitScreenTest::TearDown();
        AccountModel::removeStored();
    }

    // Null whenever the root is not the tab bar, for example the login or registration screen. The
    // waits below use that to tell when a sign-in has finished.
    VLTabBarController* tabs() const { return dynamic_cast<VLTabBarController*>(window()->rootViewController().get()); }
    // Each tab holds a navigation controller; this test uses index 3 for chat and 4 for mine.
    ui::NavigationController* stack(int tab) const
    {
        return dynamic_cast<ui::NavigationController*>(tabs()->viewControllers()[tab].get());
    }
    // Opens the chat tab and waits until its engine is connected as `uid`.
    void chatConnectsAs(const QString& uid)
    {
        ASSERT_TRUE(tabs());
        ASSERT_TRUE(uitest::tapTab(tabs(), 3));
        // The chat screen is the first controller on its stack, not the top one.
        auto* chat = dynamic_cast<LiaoTianViewController*>(stack(3)->viewControllers().front().get());
        ASSERT_TRUE(chat);
        // The engine counts as connected once the conversation page has built its chat list, with
        // up to 15 s allowed. An unset user id then compares as an empty string, so it fails the
        // check instead of throwing.
        ASSERT_TRUE(
            uitest::waitFor([&] { return chat->conversationPage() && chat->conversationPage()->chatList(); }, 15000));
        EXPECT_EQ(ChatViewsKit::shared().engine().currentUserId().value_or(QString()), uid);
    }
    WoDeViewController* mineTab()
    {
        // EXPECT is used here because ASSERT cannot return from a function that returns a value;
        // callers assert the returned pointer instead.
        EXPECT_TRUE(uitest::tapTab(tabs(), 4));
        auto* tab = dynamic_cast<WoDeViewController*>(stack(4)->viewControllers().front().get());
        // The exit button existing is taken as the mine screen being built.
        EXPECT_TRUE(uitest::waitFor([&] { return tab && tab->exitButton(); }));
        // The sign-in's message goes; the menu is laid out.
        ui::ProgressHUD::reset();
        uitest::settle();
        return tab;
    }
    void back(ui::NavigationController* nav)
    {
        // A non-animated pop followed by a settle lets the next tap reach the revealed screen at
        // once.
        nav->popViewControllerAnimated(false);
        uitest::settle();
    }

    // Filled by SetUp and checked before the picker step uses it.
    std::optional<pf::PhotoAsset> asset;
};

TEST_F(MineRoadTest, ProfileChangesPasswordChangeLogoutAndAnotherAccount)
{
    ASSERT_TRUE(asset);
    // Signed in as the first seed account, as the login screen leaves it.
    show(shell::makeStack(std::make_shared<LoginViewController>()));
    auto* login = uitest::visibleControllerAs<LoginViewController>();
    ASSERT_TRUE(login);
    // First seed account. Its chat must connect as user 10000001.
    uitest::type(login->phoneField(), "13800000000");
    uitest::type(login->pwdField(), "farm1234");
    ASSERT_TRUE(uitest::tap(login->loginBtn()));
    ASSERT_TRUE(uitest::waitFor([&] { return tabs() != nullptr; }));
    chatConnectsAs("10000001");

    WoDeViewController* tab = mineTab();
    ASSERT_TRUE(tab);
    EXPECT_EQ(tab->navView()->nameLabel()->text(), "演示农户");
    ui::NavigationController* nav = stack(4);

    // Nickname and avatar from personal data; the header follows at once.
    ASSERT_TRUE(uitest::tap(tab->tableView()->cellForRowAtIndexPath(ui::IndexPath(0, 0))));
    auto* data = dynamic_cast<GeRenDataViewController*>(nav->topViewController().get());
    ASSERT_TRUE(data);
    ASSERT_TRUE(uitest::tap(data->tableView()->cellForRowAtIndexPath(ui::IndexPath(1, 0))));
    uitest::type(data->textField(), "种粮大户");
    ASSERT_TRUE(uitest::tap(data->confirmBtn()));
    ASSERT_TRUE(uitest::waitFor([] { return ui::ProgressHUD::lastText() == "昵称修改成功！"; }));
    // Checked while the data screen still covers the tab, so the header must update without the
    // tab being shown again.
    EXPECT_EQ(tab->navView()->nameLabel()->text(), "种粮大户");
    ASSERT_TRUE(uitest::tap(data->tableView()->cellForRowAtIndexPath(ui::IndexPath(0, 0))));
    auto* picker = uitest::visibleControllerAs<ui::PhotoPickerController>();
    ASSERT_TRUE(picker);
    // Selects the saved asset. done() then starts the upload, which is given 10 s.
    ASSERT_TRUE(picker->model().toggle(*asset));
    picker->done();
    ASSERT_TRUE(uitest::waitFor([] { return ui::ProgressHUD::lastText() == "更改成功！"; }, 10000));
    // The stored image URL must be on the sandbox upload host, and the header icon must load
    // exactly that URL.
    EXPECT_TRUE(tab->mineM()->image.startsWith(box->baseUrl(sandbox::Host::Upload)));
    EXPECT_EQ(tab->navView()->iconImage()->imageURL().toString(), tab->mineM()->image);
    back(nav);

    // The signature from the header's edit button.
    ASSERT_TRUE(uitest::tap(tab->navView()->editBtn()));
    auto* editor = uitest::visibleControllerAs<EdtiSignViewController>();
    ASSERT_TRUE(editor);
    uitest::type(editor->textView(), "天天向上");
    editor->sendItem()->trigger();
    ASSERT_TRUE(uitest::waitFor([&] { return tab->navView()->signLabel()->text() == "天天向上"; }));
    uitest::settle();
    // The directory is created first because the snapshot path may not exist yet. The snapshot's
    // result is not asserted.
    QDir().mkpath(QStringLiteral(FARMLINK_SNAPSHOT_DIR));
    ui::snapshot(window(), QStringLiteral(FARMLINK_SNAPSHOT_DIR "/mine-tab-sandbox.png"));

    // Settings: the cache clears; the password change signs in again.
    ASSERT_TRUE(uitest::tap(tab->navView()->setBtn()));
    auto* settingsScreen = dynamic_cast<SettingTableController*>(nav->topViewController().get());
    ASSERT_TRUE(settingsScreen);
    // Cell (0, 1) clears the cache; cell (0, 0) opens the password screen.
    ASSERT_TRUE(uitest::tap(settingsScreen->tableView()->cellForRowAtIndexPath(ui::IndexPath(0, 1))));
    ASSERT_TRUE(uitest::waitFor([] { return ui::ProgressHUD::lastText() == "清除成功！"; }));
    ASSERT_TRUE(uitest::tap(settingsScreen->tableView()->cellForRowAtIndexPath(ui::IndexPath(0, 0))));
    auto* password = dynamic_cast<ChangePasswordViewController*>(nav->topViewController().get());
    ASSERT_TRUE(password);
    uitest::type(password->oldPassword(), "farm1234");
    uitest::type(password->currentPassword(), "newpass1");
    uitest::type(password->oneAgree(), "newpass1");
    // The current root is kept so the wait can tell a fresh shell from this one. After the swap,
    // `tab` and `nav` belong to the replaced shell.
    const auto oldShell = window()->rootViewController();
    ASSERT_TRUE(uitest::tap(password->submitBtn()));
    ASSERT_TRUE(uitest::waitFor([&] { return tabs() && window()->rootViewController() != oldShell; }, 10000));
    ASSERT_TRUE(AccountModel::storedAccount());
    // The stored account now holds the new password, which the re-login used.
    EXPECT_TRUE(AccountModel::storedAccount()->matchesPassword("newpass1"));

    // Logout from the new shell lands on registration as the root.
    tab = mineTab();
    ASSERT_TRUE(tab);
    EXPECT_EQ(tab->navView()->nameLabel()->text(), "种粮大户") << "the service keeps the change";
    ASSERT_TRUE(uitest::tap(tab->exitButton()));
    // Logout asks for confirmation first; the alert's confirm button is pressed.
    ASSERT_TRUE(uitest::pressAlertButton("确定"));
    uitest::settle();
    auto* registration = dynamic_cast<RegisnViewController*>(window()->rootViewController().get());
    ASSERT_TRUE(registration);
    EXPECT_FALSE(AccountModel::storedAccount());
    // Logout also leaves the app's documents directory empty.
    EXPECT_TRUE(QDir(pf::AppHome::documentsPath()).isEmpty());

    // Another account signs in and its chat tab connects with its own token.
    ASSERT_TRUE(uitest::tapButton("已有账号？去登录"));
    uitest::settle();
    login = uitest::visibleControllerAs<LoginViewController>();
    ASSERT_TRUE(login);
    uitest::type(login->phoneField(), "13800000001");
    uitest::type(login->pwdField(), "farm1234");
    ASSERT_TRUE(uitest::tap(login->loginBtn()));
    ASSERT_TRUE(uitest::waitFor([&] { return tabs() != nullptr; }));
    // Uses the same password but a different phone number. Connecting as 10000002 shows that the
    // chat uses the second account's token, not the first.
    chatConnectsAs("10000002");
    tab = mineTab();
    ASSERT_TRUE(tab);
    // The header shows the second account's own name, so none of the first account's profile
    // changes remain.
    EXPECT_EQ(tab->navView()->nameLabel()->text(), "玉米种植户老李");
}

}  // namespace
