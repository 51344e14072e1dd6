/*
 * Runs the application: main() makes a QApplication when none exists, sets the app font, hands the
 * delegate launch, runs the event loop and then ends the screens. The lifecycle methods forward to
 * the delegate when one is set, and the background and foreground ones also post AppState changes.
 * Teardown drops transitions, clears the root controller, flushes deferred deletions and deletes
 * the key window last.
 */
#include "platform/ui/Application.h"

#include "platform/foundation/AppState.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Font.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QFont>
#include <QPointer>

#include <functional>

namespace ui {

namespace detail {
void releaseBriefHolds();
bool& viewsStayInPlace();
}  // namespace detail

Application& Application::shared()
{
    static Application app;
    return app;
}

int Application::main(int argc, char** argv, std::shared_ptr<ApplicationDelegate> delegate)
{
    std::unique_ptr<QApplication> owned;
    // The QApplication is owned only when this call made it, and it is destroyed when main()
    // returns, after endScreens().
    if (!QApplication::instance())
        owned = std::make_unique<QApplication>(argc, argv);
    QApplication::setFont(Font::systemFont(17).toQFont());
    Application& app = shared();
    app.setDelegate(std::move(delegate));
    app.finishLaunching();
    const int status = QApplication::exec();
    app.endScreens();
    return status;
}

void Application::dropTransitions()
{
    Animation::dropAll();
    detail::releaseBriefHolds();
}

void Application::dropTransitionsAsTheObjectGoes()
{
    // Set before dropping, so screens ending during this very drop already leave their views in
    // place.
    detail::viewsStayInPlace() = true;
    dropTransitions();
}

void Application::endScreens()
{
    // The first drop stops running transitions before the root is cleared underneath them.
    dropTransitions();
    // Guarded, so that a window destroyed meanwhile leaves a null pointer and the final delete
    // does nothing.
    QPointer<Window> window = keyWindow();
    if (window)
        window->setRootViewController(nullptr);
    dropTransitions();  // the screens the window let go, and what leaving it started
    // The screens' views go after their screens, their pages with them; the window last,
    // as views taken off it are still its children until then.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete window.data();
}

void Application::setStatusBarStyle(StatusBarStyle s)
{
    statusBarStyle_ = s;
    if (Window* w = keyWindow()) {
        // Only the key window's direct subviews are repainted.
        for (View* v : w->subviews())
            v->update();
    }
}

bool Application::finishLaunching(const QVariantMap& options)
{
    // With no delegate, launching counts as a success, whereas openURL reports false.
    if (!delegate_)
        return true;
    return delegate_->didFinishLaunching(this, options);
}

bool Application::openURL(const QUrl& url, const QString& sourceApplication, const QVariant& annotation)
{
    if (!delegate_)
        return false;
    return delegate_->openURL(this, url, sourceApplication, annotation);
}

void Application::enterBackground()
{
    if (delegate_) {
        delegate_->willResignActive(this);
        delegate_->didEnterBackground(this);
    }
    // Backgrounding tells the delegate before AppState; foregrounding does the reverse.
    pf::AppState::shared().enterBackground();
}

void Application::enterForeground()
{
    pf::AppState::shared().enterForeground();
    if (delegate_) {
        delegate_->willEnterForeground(this);
        delegate_->didBecomeActive(this);
    }
}

void Application::receiveMemoryWarning()
{
    if (delegate_)
        delegate_->didReceiveMemoryWarning(this);
    Window* w = keyWindow();
    if (!w || !w->rootViewController())
        return;
    std::function<void(ViewController*)> visit = [&](ViewController* vc) {
        vc->didReceiveMemoryWarning();
        for (auto& c : vc->childViewControllers())
            visit(c.get());
        // A presented controller is visited only from the controller that presented it, so it is
        // not reached twice.
        if (auto p = vc->presentedViewController(); p && p->presentingViewController() == vc)
            visit(p.get());
    };
    visit(w->rootViewController().get());
}

void Application::terminate()
{
    if (delegate_)
        delegate_->willTerminate(this);
}

}  // namespace ui
