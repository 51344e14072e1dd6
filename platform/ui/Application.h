#pragma once
// The application object and its delegate. The app's main() hands control to
// Application::main with its delegate; tests trigger the delegate hooks directly.
//
//   int main(int argc, char** argv) {
//       return ui::Application::main(argc, argv, std::make_shared<AppDelegate>());
//   }

#include "platform/ui/Window.h"

#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace ui {

class Application;

enum class StatusBarStyle { Default = 0, LightContent = 1 };

class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    virtual bool didFinishLaunching(Application*, const QVariantMap& /*options*/) { return true; }
    virtual bool openURL(Application*, const QUrl&, const QString& /*sourceApplication*/,
                         const QVariant& /*annotation*/)
    {
        return false;
    }
    virtual void willResignActive(Application*) { }
    virtual void didEnterBackground(Application*) { }
    virtual void willEnterForeground(Application*) { }
    virtual void didBecomeActive(Application*) { }
    virtual void willTerminate(Application*) { }
    virtual void didReceiveMemoryWarning(Application*) { }
    virtual void didRegisterUserNotificationSettings(Application*) { }
    virtual void didRegisterForRemoteNotifications(Application*, const QByteArray& /*deviceToken*/) { }
    virtual void handleActionWithIdentifier(Application*, const QString& /*identifier*/,
                                            const QVariantMap& /*notification*/, std::function<void()> completion)
    {
        if (completion)
            completion();
    }
};

class Application {
public:
    static Application& shared();

    // Creates the QApplication (unless one exists), sets the app font, registers the
    // delegate, calls didFinishLaunching and runs the event loop; once that ends (the
    // window closed), ends the screens (endScreens).
    static int main(int argc, char** argv, std::shared_ptr<ApplicationDelegate> delegate);

    // As the application closes, every screen ends while what it holds still works: web
    // pages must go before the web engine's profile, which ends with the application
    // object. Transitions are dropped (dropTransitions), the key window goes with every
    // screen it shows or presents, and the views the screens let go are deleted.
    void endScreens();
    // Drops what transitions hold: animations running or waiting, with their completions
    // unrun, and the screens a pop, a dismissal or a new root keeps for a turn.
    static void dropTransitions();
    // The same, for an end without the event loop ending, from a routine run as the
    // application object goes: screens that end from then on leave their views where they
    // are, as moving or hiding one may reach toolkit parts (a web page's) already gone.
    static void dropTransitionsAsTheObjectGoes();

    void setDelegate(std::shared_ptr<ApplicationDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<ApplicationDelegate> delegate() const { return delegate_; }

    Window* keyWindow() const { return Window::keyWindow(); }

    StatusBarStyle statusBarStyle() const { return statusBarStyle_; }
    void setStatusBarStyle(StatusBarStyle s);
    int applicationIconBadgeNumber() const { return badge_; }
    void setApplicationIconBadgeNumber(int n) { badge_ = n; }
    // Recorded only (there is no push service on the desktop).
    void registerForRemoteNotifications() { ++remoteRegistrations_; }
    int remoteNotificationRegistrations() const { return remoteRegistrations_; }

    // ---- lifecycle events (the desktop has none; tests and main() trigger them) ----
    bool finishLaunching(const QVariantMap& options = {});
    bool openURL(const QUrl& url, const QString& sourceApplication = {}, const QVariant& annotation = {});
    // Also post the app-state notifications (pf::AppState).
    void enterBackground();  // willResignActive, didEnterBackground
    void enterForeground();  // willEnterForeground, didBecomeActive
    // Tells the delegate, then every controller in the key window.
    void receiveMemoryWarning();
    void terminate();

private:
    Application() = default;
    std::shared_ptr<ApplicationDelegate> delegate_;
    StatusBarStyle statusBarStyle_ = StatusBarStyle::Default;
    int badge_ = 0;
    int remoteRegistrations_ = 0;
};

}  // namespace ui
