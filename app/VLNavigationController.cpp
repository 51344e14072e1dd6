/*
 * Gives each navigation stack the app's orange bar, and gives every screen pushed above the first
 * a custom back button wired to backClick and a hidden bottom bar. The global bar-item and bar
 * appearance is set once per process through setUpAppearance, which both constructors call.
 * viewDidLoad then colors this instance's own bar. Returning to the root frees memory two
 * main-queue turns later.
 */
#include "app/VLNavigationController.h"

#include "common/AppColors.h"
#include "platform/foundation/FreedMemory.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/Button.h"
#include "platform/ui/Guard.h"

#include <mutex>

VLNavigationController::VLNavigationController() { setUpAppearance(); }

VLNavigationController::VLNavigationController(ui::ViewControllerPtr root) : ui::NavigationController(std::move(root))
{
    setUpAppearance();
}

void VLNavigationController::setUpAppearance()
{
    // Every constructor calls this, but std::call_once runs the appearance setup only on the first
    // call; later calls return at once.
    static std::once_flag once;
    std::call_once(once, [] {
        ui::BarButtonItem::setAppearanceTitleTextAttributes({ui::Color::whiteColor(), std::nullopt},
                                                            ui::ControlStateNormal);
        // Disabled item titles are drawn in half-transparent gray, so they read as inactive
        // against the orange bar.
        ui::BarButtonItem::setAppearanceTitleTextAttributes({ui::Color(0.5, 0.5, 0.5, 0.5), std::nullopt},
                                                            ui::ControlStateDisabled);
        // Stacks the platform makes (the photo picker's) wear the same bar.
        ui::NavigationBar::setAppearance({AppColors::barOrange(), ui::Color::orangeColor(),
                                          ui::TextAttributes{ui::Color::whiteColor(), std::nullopt}});
    });
}

void VLNavigationController::viewDidLoad()
{
    ui::NavigationController::viewDidLoad();
    ui::NavigationBar* bar = navigationBar();
    bar->setTintColor(ui::Color::orangeColor());
    // The bar itself is orange too, deep enough for its white titles to read.
    bar->setBarTintColor(AppColors::barOrange());
    bar->setTitleTextAttributes({ui::Color::whiteColor(), std::nullopt});
}

void VLNavigationController::pushViewController(ui::ViewControllerPtr vc, bool animated)
{
    // Only screens pushed onto a non-empty stack get the button. The root, or the first screen
    // pushed onto an empty stack, keeps the default left item. A null vc is passed on unchanged.
    if (vc && !viewControllers().empty()) {
        auto* back = new ui::Button(ui::ButtonType::Custom);
        // A 44 x 44 point custom view is used so the image gets a full-size tap target.
        back->setFrame(ui::Rect(0, 0, 44, 44));
        back->setImage(ui::Image::named(QStringLiteral("nav_back")), ui::ControlStateNormal);
        back->addTarget(ui::guard(this, &VLNavigationController::backClick));
        vc->navigationItem()->setLeftBarButtonItem(ui::BarButtonItem::withCustomView(back));
        // Set before the push so the bottom bar is already hidden during the push transition.
        vc->setHidesBottomBarWhenPushed(true);
    }
    ui::NavigationController::pushViewController(std::move(vc), animated);
}

void VLNavigationController::backClick() { popViewControllerAnimated(true); }

void VLNavigationController::didReturnToRoot()
{
    // The popped screens go when the transition lets them go, their views a turn later.
    pf::mainQueue().async([] { pf::mainQueue().async([] { pf::giveBackFreedMemory(); }); });
}
