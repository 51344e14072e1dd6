#include "features/mine/MineLogout.h"

#include "chatkit/ChatViewsKit.h"
#include "common/AccountModel.h"
#include "common/ShellScreens.h"
#include "common/TokenRefused.h"
#include "features/account/LoginViewController.h"
#include "features/account/RegisnViewController.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/ImageLoader.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/RaisedBy.h"
#include "platform/ui/TransitionShield.h"
#include "platform/ui/Window.h"

namespace mine {
namespace {

void signOut(ChatViewsKit& kit)
{
    // Whatever answer is still on its way acts for nobody now.
    account::Step::begin();
    // The engine logs out (its navigation answer with it) and closes the user's store.
    kit.logout();

    AccountModel::removeStored();
    auto& defaults = pf::UserDefaults::standardUserDefaults();
    defaults.removeObjectForKey(QLatin1String(kConsentSettingKey));
    defaults.synchronize();
    AccountModel::sharedAccountModel()->clear();

    auto& loader = pf::ImageLoader::shared();
    loader.cancelAll();
    loader.clearMemory();
    loader.clearDisk();
    // Errors are ignored: the user is signed out whatever is left on disk.
    pf::AppHome::removeDocumentsAndCaches();
}

}  // namespace

void logoutCurrentAccount(ChatViewsKit& kit)
{
    signOut(kit);
    // A tap made on the screen that goes may arrive as registration shows: it fades in under
    // the window's shield.
    if (ui::Window* window = ui::Window::keyWindow())
        window->setRootViewController(std::make_shared<RegisnViewController>(), true);
}

void signOutToLogin(ChatViewsKit& kit, const QString& phone)
{
    signOut(kit);
    ui::Window* window = ui::Window::keyWindow();
    if (!window)
        return;
    auto registration = std::make_shared<RegisnViewController>();
    // Faded in under the window's shield, the login screen presented on it too: a tap made on
    // the screen that goes reaches neither.
    window->setRootViewController(registration, true);
    auto login = std::make_shared<LoginViewController>();
    login->setPhone(phone);
    registration->presentViewController(shell::makeStack(login), false);
    if (login->phoneField())
        login->phoneField()->setText(phone);
}

void signInAgainWithNewPassword(std::shared_ptr<ChatViewsKit> kit, const QString& phone, const QString& newPassword,
                                const account::Step& change, int delayMs)
{
    // The service revoked the account's tokens with the change: what they are refused
    // meanwhile is answered by this sign-in again.
    if (auto stored = AccountModel::storedAccount())
        account::tokensEndedByChange(stored->token(), stored->yun_token());
    ui::Window* window = ui::Window::keyWindow();
    // The notice and the timer act for the window, not for the screen that asked: a tap on
    // back meanwhile must not take them with that screen.
    ui::RaisedBy scope(static_cast<const QObject*>(window));
    ui::ProgressHUD::showSuccess(QStringLiteral("修改成功，重新登入！"));
    pf::after(delayMs, [kit = std::move(kit), phone, newPassword, change] {
        ui::Window* window = ui::Window::keyWindow();
        if (!window)
            return;
        // Presented once no screen moves (a pop or a tab's change may be under way), from
        // the screen in front then.
        ui::whenScreensSettled(window, [kit, phone, newPassword, change] {
            ui::Window* window = ui::Window::keyWindow();
            // Signed out (or another step taken) meanwhile: there is nothing to sign in again.
            if (!window || !change.isLatest() || !AccountModel::storedAccount())
                return;
            ui::ViewController* front = window->topPresentedController();
            if (!front)
                return;
            auto login = std::make_shared<LoginViewController>();
            login->setPhone(phone);
            login->setPassword(newPassword);
            login->setIsChangePassword(true);
            login->setChangePasswordSignInFailed([kit, phone] {
                // After the login screen's own handler: the sign-out replaces every screen.
                pf::mainQueue().async([kit, phone] { signOutToLogin(*kit, phone); });
            });
            front->presentViewController(login, true);
        });
    });
}

void signInAgainAfterRefusal(ChatViewsKit& kit)
{
    const auto stored = AccountModel::storedAccount();
    if (!stored)
        return;
    // A copy: the sign-out empties the account it lives in.
    const QString phone = stored->phone();
    signOutToLogin(kit, phone);
    // Told over the login screen, for the window: the screens that asked have gone.
    ui::RaisedBy scope(static_cast<const QObject*>(ui::Window::keyWindow()));
    ui::ProgressHUD::showInfo(QStringLiteral("登录已失效，请重新登录"));
}

}  // namespace mine
