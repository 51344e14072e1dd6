#include "common/ShellScreens.h"

#include <QDebug>

#include <mutex>

namespace shell {
namespace {
std::mutex mutex;
MainScreenFactory mainFactory;
StackFactory stackFactory;
}  // namespace

void install(MainScreenFactory mainScreen, StackFactory stack)
{
    std::lock_guard lock(mutex);
    mainFactory = std::move(mainScreen);
    stackFactory = std::move(stack);
}

ui::ViewControllerPtr makeMainScreen()
{
    MainScreenFactory make;
    {
        std::lock_guard lock(mutex);
        make = mainFactory;
    }
    if (!make) {
        qWarning() << "shell: no main screen installed";
        return nullptr;
    }
    return make();
}

std::shared_ptr<ui::NavigationController> makeStack(ui::ViewControllerPtr root)
{
    StackFactory make;
    {
        std::lock_guard lock(mutex);
        make = stackFactory;
    }
    if (!make)
        return std::make_shared<ui::NavigationController>(std::move(root));
    return make(std::move(root));
}

}  // namespace shell
