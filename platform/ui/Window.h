#pragma once
// The app's window: 375 x 667 points by default, a top-level widget of that size,
// fixed (no resizing, no maximize button) and titled with the application's display
// name.
// Its layers, bottom to top: the root controller's view, presented controllers'
// views, the status bar (20 points, drawn in the application's status-bar style,
// takes no touches), alerts and action sheets, the progress HUD.
//
//   auto* window = new ui::Window();          // or ui::Window(ui::Window::mainScreenBounds())
//   window->setRootViewController(std::make_shared<VLTabBarController>());
//   window->makeKeyAndVisible();

#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

namespace ui {

class Window : public View {
public:
    // The phone's screen: 375 x 667 unless another phone is stood in for. Set it before
    // the window and the screens are made: they lay themselves out for it.
    static Rect mainScreenBounds();
    static void setMainScreenSize(const Size& size);

    explicit Window(const Rect& frame = mainScreenBounds());
    ~Window() override;

    ViewControllerPtr rootViewController() const { return root_; }
    // Replaces the root: what the old root presents is taken down, the old root
    // disappears, the new one loads its view (if needed) and appears when the
    // window is visible. Animated, the new root fades in under the window's shield: a tap
    // made on the screen that went, arriving meanwhile, goes to neither.
    void setRootViewController(ViewControllerPtr vc, bool animated = false);

    // Shows the window and makes it the key window; the root appears.
    void makeKeyAndVisible();
    bool isKeyWindow() const { return keyWindow() == this; }
    static Window* keyWindow();

    // The top-most controller that shows now: the last presented one, else the root.
    ViewController* topPresentedController() const;

    // The layer of controllers' views; alerts and the HUD are the window's own
    // subviews above it.
    View* contentLayer() const { return content_; }

    void layoutSubviews() override;

protected:
    // The window is the phone's screen: a size the desktop forces on it is undone.
    void resizeEvent(QResizeEvent* e) override;
    // A key no focused view took scrolls the list under the pointer, as on a desktop.
    void keyPressEvent(QKeyEvent* e) override;

private:
    friend class ViewController;
    void attachPresented(ViewController* vc);
    void detachPresented(ViewController* vc);
    // Takes the controllers' touches (alerts and the HUD keep theirs) while a presented
    // screen slides in or out or a new root fades in, staying above a screen presented
    // meanwhile; ended by detail::endShieldedTransition.
    View* beginShieldedTransition();

    ViewControllerPtr root_;
    View* content_;
    View* statusBar_;
    QPointer<View> shield_;
    bool visible_ = false;
};

}  // namespace ui
