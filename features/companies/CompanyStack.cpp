/*
 * Both helpers start from the key window and give up quietly without one: currentStack returns
 * null, and presentFromRoot presents nothing.
 */
#include "features/companies/CompanyStack.h"

#include "platform/ui/TabBarController.h"
#include "platform/ui/Window.h"

namespace companies {

ui::NavigationController* currentStack()
{
    ui::Window* window = ui::Window::keyWindow();
    if (!window)
        return nullptr;
    ui::ViewControllerPtr root = window->rootViewController();
    if (auto* tabs = dynamic_cast<ui::TabBarController*>(root.get()))
        return dynamic_cast<ui::NavigationController*>(tabs->selectedViewController().get());
    return dynamic_cast<ui::NavigationController*>(root.get());
}

void presentFromRoot(ui::ViewControllerPtr vc)
{
    ui::Window* window = ui::Window::keyWindow();
    if (ui::ViewControllerPtr root = window ? window->rootViewController() : nullptr)
        root->presentViewController(std::move(vc), true);
}

}  // namespace companies
