#pragma once
// The navigation stack of the tab shown: where tiles and cells push their screens.

#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/Window.h"

#include <memory>

inline std::shared_ptr<ui::NavigationController> selectedTabStack()
{
    ui::Window* window = ui::Window::keyWindow();
    auto tabs = window ? std::dynamic_pointer_cast<ui::TabBarController>(window->rootViewController()) : nullptr;
    return tabs ? std::dynamic_pointer_cast<ui::NavigationController>(tabs->selectedViewController()) : nullptr;
}
