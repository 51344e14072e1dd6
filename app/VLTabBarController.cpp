#include "app/VLTabBarController.h"

#include "app/VLNavigationController.h"
#include "features/chat/HuiHuaViewController.h"
#include "features/chat/LiaoTianViewController.h"
#include "features/mine/WoDeViewController.h"
#include "features/news/ZiXunViewController.h"
#include "features/questions/WenDaViewController.h"
#include "features/tools/GongJuViewController.h"
#include "platform/ui/WebEngineModule.h"

VLTabBarController::VLTabBarController(std::shared_ptr<ChatViewsKit> kit) : kit_(std::move(kit))
{
    // The web engine's start holds the main thread for a few hundred milliseconds (seconds
    // on a busy machine) and cannot be split: it is done before the shell shows, never once
    // a person can act. The launch has started it before the window first showed; this is
    // the last stop.
    ui::startWebEngine();
}

void VLTabBarController::viewDidLoad()
{
    ui::TabBarController::viewDidLoad();
    addchildController(std::make_shared<ZiXunViewController>(), QStringLiteral("资讯"),
                       QStringLiteral("tabbar_information"), QStringLiteral("tabbar_information_highlighted"));
    addchildController(std::make_shared<GongJuViewController>(), QStringLiteral("工具"), QStringLiteral("tabbar_tool"),
                       QStringLiteral("tabbar_tool_highlighted"));
    addchildController(std::make_shared<WenDaViewController>(), QStringLiteral("问答"), QStringLiteral("tabbar_ask"),
                       QStringLiteral("tabbar_ask_highlighted"));
    auto chat = std::make_shared<LiaoTianViewController>(kit_);
    addchildController(chat, QStringLiteral("聊天"), QStringLiteral("tabbar_chat"),
                       QStringLiteral("tabbar_chat_highlighted"));
    addchildController(std::make_shared<WoDeViewController>(kit_), QStringLiteral("我的"),
                       QStringLiteral("tabbar_profile"), QStringLiteral("tabbar_profile_highlighted"));
    // Signed in: the engine connects now, not when the chat tab is first shown, so a
    // conversation opened elsewhere first (a company's 在线客户) names its sender, keeps
    // what is sent and is listed.
    chat->conversationPage()->connect();
}

void VLTabBarController::addchildController(const ui::ViewControllerPtr& child, const QString& title,
                                            const QString& image, const QString& selectedImage)
{
    // The question and chat screens build their bar titles themselves.
    child->setTitle(title);
    if (title == QStringLiteral("问答") || title == QStringLiteral("聊天"))
        child->setTitle(QString());

    auto dress = [&](ui::TabBarItem* item) {
        item->setTitleTextAttributes({ui::Color::rgb(178, 178, 178), ui::Font::systemFont(12)}, ui::ControlStateNormal);
        item->setTitleTextAttributes({ui::Color::orangeColor(), std::nullopt}, ui::ControlStateSelected);
        item->setTitle(title);
        item->setImage(ui::Image::named(image));
        item->setSelectedImage(
            ui::Image::named(selectedImage).withRenderingMode(ui::Image::RenderingMode::AlwaysOriginal));
    };
    dress(child->tabBarItem());
    auto nav = std::make_shared<VLNavigationController>(child);
    // The tab bar shows the stack's own item; it carries the root's look.
    dress(nav->tabBarItem());
    addChildViewController(nav);
}
