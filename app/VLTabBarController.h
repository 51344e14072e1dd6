#pragma once
// The root of the signed-in app: five tabs, each a VLNavigationController; it has the chat
// tab's conversation page connect the messaging engine as it loads. Every screen that
// shows web pages is reached from here: the web engine has started before the shell is
// made (never once it shows): every launch starts it before the window first shows.

#include "platform/ui/TabBarController.h"

#include <memory>

class ChatViewsKit;

class VLTabBarController : public ui::TabBarController {
public:
    // `kit`: handed to the tabs that chat.
    explicit VLTabBarController(std::shared_ptr<ChatViewsKit> kit);
    void addchildController(const ui::ViewControllerPtr& child, const QString& title, const QString& image,
                            const QString& selectedImage);

protected:
    void viewDidLoad() override;

private:
    const std::shared_ptr<ChatViewsKit> kit_;
};
