#include "features/mine/MineLogout.h"

#include "chatkit/ChatViewsKit.h"
#include "common/AccountModel.h"
#include "common/ShellScreens.h"
#include "features/account/LoginViewController.h"
#include "features/account/RegisnViewController.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/ImageLoader.h"
#include "platform/ui/Window.h"

namespace mine {
namespace {

void signOut(ChatViewsKit& kit)
{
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
    if (ui::Window* window = ui::Window::keyWindow())
        window->setRootViewController(std::make_shared<RegisnViewController>());
}

void signOutToLogin(ChatViewsKit& kit, const QString& phone)
{
    signOut(kit);
    ui::Window* window = ui::Window::keyWindow();
    if (!window)
        return;
    auto registration = std::make_shared<RegisnViewController>();
    window->setRootViewController(registration);
    auto login = std::make_shared<LoginViewController>();
    login->setPhone(phone);
    registration->presentViewController(shell::makeStack(login), false);
    if (login->phoneField())
        login->phoneField()->setText(phone);
}

}  // namespace mine
