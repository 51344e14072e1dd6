#pragma once
// The root of the signed-in app: five tabs, each a VLNavigationController.

#include "platform/ui/TabBarController.h"

#include <memory>

class ChatViewsKit;

class VLTabBarController : public ui::TabBarController {
public:
    // `kit`: handed to the tabs that chat.
    explicit VLTabBarController(std::shared_ptr<ChatViewsKit> kit);
    void addchildController(const ui::ViewControllerPtr& child, const QString& title, const QString& image,
                            const QString& selectedImage);

    // After the shell first shows (at launch or after signing in), the web engine is
    // readied while the person looks at the first tab, so that the first article opens
    // as fast as a later one.
    static constexpr int kWarmUpAfterMs = 2000;

protected:
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;

private:
    const std::shared_ptr<ChatViewsKit> kit_;
    bool warmUpAsked_ = false;
};
