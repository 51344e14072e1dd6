#pragma once
// The shell's own screens, installed by the app at start-up, so that screens below it
// (sign-up, login) can enter the tab shell or open a stack in the app's style without
// linking the app.

#include "platform/ui/NavigationController.h"
#include "platform/ui/ViewController.h"

#include <functional>
#include <memory>

namespace shell {

using MainScreenFactory = std::function<ui::ViewControllerPtr()>;
using StackFactory = std::function<std::shared_ptr<ui::NavigationController>(ui::ViewControllerPtr root)>;

void install(MainScreenFactory mainScreen, StackFactory stack);

// The tab shell a signed-in user works in; null until the app installs it.
ui::ViewControllerPtr makeMainScreen();
// A navigation stack in the app's style over root (a plain stack until installed).
std::shared_ptr<ui::NavigationController> makeStack(ui::ViewControllerPtr root);

}  // namespace shell
