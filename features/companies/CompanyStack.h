#pragma once
// The navigation stack of the tab shown, where the company and product pages push the
// screens of their rows and pop themselves: the key window's tab bar controller's
// selected stack, or the key window's root when that is a stack of its own.

#include "platform/ui/NavigationController.h"

namespace companies {

ui::NavigationController* currentStack();
// Presents `vc` from the key window's root view controller.
void presentFromRoot(ui::ViewControllerPtr vc);

}  // namespace companies
