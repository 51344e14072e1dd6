#pragma once
// The app's one navigation stack: orange bar, white titles, and on every screen
// pushed above the first the shared back button and a hidden tab bar. Back at its
// first screen, the app gives the system back what the closed screens held.

#include "platform/ui/NavigationController.h"

class VLNavigationController : public ui::NavigationController {
public:
    VLNavigationController();
    explicit VLNavigationController(ui::ViewControllerPtr root);

    void pushViewController(ui::ViewControllerPtr vc, bool animated) override;
    // Pops the top screen, animated (the shared back button).
    void backClick();

    // The look of every bar item in the app; done once, when the class is first used.
    static void setUpAppearance();

protected:
    void viewDidLoad() override;
    void didReturnToRoot() override;
};
