#pragma once
// The root of the signed-in app: five tabs, each a VLNavigationController.

#include "platform/ui/TabBarController.h"

class VLTabBarController : public ui::TabBarController {
public:
    void addchildController(const ui::ViewControllerPtr& child, const QString& title, const QString& image,
                            const QString& selectedImage);

protected:
    void viewDidLoad() override;
};
