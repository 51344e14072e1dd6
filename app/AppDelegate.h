#pragma once
// The application delegate: configures the outside services once, makes the window
// and picks the first screen from the stored account.

#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

#include <QPointer>
#include <QString>

#include <functional>

class AppDelegate : public ui::ApplicationDelegate {
public:
    // The app's one window, made at launch. It lives until the application closes
    // (ui::Application::endScreens ends it with its screens).
    ui::Window* window() const { return window_; }

    bool didFinishLaunching(ui::Application* app, const QVariantMap& options) override;
    bool openURL(ui::Application* app, const QUrl& url, const QString& sourceApplication,
                 const QVariant& annotation) override;
    void willEnterForeground(ui::Application* app) override;
    void didReceiveMemoryWarning(ui::Application* app) override;
    void didRegisterUserNotificationSettings(ui::Application* app) override;
    void didRegisterForRemoteNotifications(ui::Application* app, const QByteArray& deviceToken) override;
    void handleActionWithIdentifier(ui::Application* app, const QString& identifier, const QVariantMap& notification,
                                    std::function<void()> completion) override;

    // The first screen for the stored setting "user": the tab shell when it holds a
    // readable account, else the registration screen. Installs the shell's screens first.
    static ui::ViewControllerPtr makeRootViewController();
    // Hands the tab shell and the app's stack style to the screens below the app.
    static void installShellScreens();

    // Replaces what launching does with the messaging application key (by default the
    // chat-views kit's initWithAppKey; tests watch the key here).
    static void setChatKitInitializer(std::function<void(const QString& appKey)> init);
    static QString lastChatKitAppKey();

    // Launching forgets the engine's stored navigation answer when it came from another
    // navigation server than `navigationHost` (remembered under kNavigationHostKey).
    static constexpr const char* kNavigationHostKey = "FLNavigationHost";
    static void forgetNavigationOfAnotherServer(const QString& navigationHost);

private:
    QPointer<ui::Window> window_;
};
