/*
 * Implements a fixed-size top-level window that stands for a phone screen. A content view holds
 * the root controller's view and any presented views, and a painted status bar sits over it. One
 * window at a time is the key window, held weakly. setRootViewController takes down the old root's
 * presentation chain and runs appearance callbacks only once makeKeyAndVisible has marked the
 * window visible. Until then, makeKeyAndVisible delivers the root's appearance itself. Replacing
 * the root may fade the new root in under a tap shield.
 */
#include "platform/ui/Window.h"

#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/RaisedBy.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextRender.h"
#include "platform/ui/TransitionShield.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QTimer>

namespace ui {

namespace detail {
void keepAliveBriefly(std::vector<ViewControllerPtr> vcs);
}

namespace {

// The phone's status bar: a clock and a battery, white or black by the app's style.
class StatusBarView : public View {
public:
    StatusBarView() { setUserInteractionEnabled(false); }
    void draw(QPainter& p, const Rect& rect) override
    {
        const Color c = Application::shared().statusBarStyle() == StatusBarStyle::LightContent ? Color::whiteColor()
                                                                                               : Color::blackColor();
        // The clock shows a fixed text, not the current time.
        detail::drawText(p, rect, QStringLiteral("9:41"), Font::boldSystemFont(12), c, Qt::AlignHCenter, 1);
        // The battery outline sits 30 points in from the right edge. The fill is inset 2 points,
        // and 6 on the right to show a partial charge. A small nub is drawn just past the outline.
        const QRectF battery(rect.width - 30, 6, 22, 9);
        p.setPen(QPen(c.toQColor(), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(battery, 2, 2);
        p.fillRect(battery.adjusted(2, 2, -6, -2), c.toQColor());
        p.fillRect(QRectF(battery.right() + 1, 9, 1.5, 3), c.toQColor());
    }
};

QPointer<Window>& keyRef()
{
    // The QPointer goes null by itself if the key window is deleted.
    static QPointer<Window> w;
    return w;
}
}  // namespace

namespace {
Size& screenSize()
{
    // The default size, used until setMainScreenSize is called.
    static Size size(375, 667);
    return size;
}
}  // namespace

Rect Window::mainScreenBounds() { return {0, 0, screenSize().width, screenSize().height}; }

void Window::setMainScreenSize(const Size& size) { screenSize() = size; }

Window::Window(const Rect& frame) : View(nullptr), content_(new View(this))
{
    setBackgroundColor(Color::blackColor());
    setFrame(frame);
    // Rounds to the nearest pixel (374.6 becomes 375). resizeEvent later restores this size from
    // minimumSize.
    setFixedSize(int(frame.width + 0.5), int(frame.height + 0.5));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QGuiApplication::applicationDisplayName());
    content_->setFrame({0, 0, frame.width, frame.height});
    statusBar_ = new StatusBarView();
    // Added after the content view, so it is stacked above it.
    addSubview(statusBar_);
    statusBar_->setFrame({0, 0, frame.width, 20});
}

Window::~Window()
{
    if (keyRef() == this)
        keyRef() = nullptr;
}

Window* Window::keyWindow() { return keyRef().data(); }

void Window::keyPressEvent(QKeyEvent* e)
{
    // Scroll views under the mouse cursor get the key, innermost first. The first one that scrolls
    // consumes it.
    QWidget* under = childAt(mapFromGlobal(QCursor::pos()));
    for (QWidget* w = under; w && w != this; w = w->parentWidget()) {
        auto* sv = dynamic_cast<ScrollView*>(w);
        if (!sv)
            continue;
        if (sv->scrollForKey(e->key(), e->modifiers())) {
            e->accept();
            return;
        }
    }
    View::keyPressEvent(e);
}

void Window::resizeEvent(QResizeEvent* e)
{
    View::resizeEvent(e);
    const QSize fixed = minimumSize();
    if (e->size() == fixed)
        return;
    // Later: the platform is still applying its own size now.
    QPointer<Window> self(this);
    // Deferred to a later turn. The QPointer covers the window being deleted before then.
    QTimer::singleShot(0, this, [self, fixed] {
        if (self && self->QWidget::size() != fixed)
            self->resize(fixed);
    });
}

void Window::layoutSubviews()
{
    View::layoutSubviews();
    content_->setFrame(bounds());
    statusBar_->setFrame({0, 0, width(), 20});
}

void Window::setRootViewController(ViewControllerPtr vc, bool animated)
{
    // Setting the current root again does nothing.
    if (vc == root_)
        return;
    ViewControllerPtr old = root_;
    std::vector<ViewControllerPtr> released;
    if (old) {
        // Take down what the old root presents, top first.
        std::vector<ViewControllerPtr> chain;
        // The chain is collected from the bottom up, then walked in reverse so the topmost screen
        // goes first. Each screen loses its presenter links.
        for (ViewControllerPtr p = old->presented_; p; p = p->presented_)
            chain.push_back(p);
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            auto& p = *it;
            if (p->isVisible()) {
                p->beginAppearanceTransition(false, false);
                p->endAppearanceTransition();
            }
            detachPresented(p.get());
            p->presenting_ = nullptr;
            p->presented_ = nullptr;
            released.push_back(p);
        }
        old->presented_ = nullptr;
        released.push_back(old);
    }
    // Every released screen is marked as leaving before the new root is marked as returning.
    for (auto& r : released)
        detail::screenLeaving(r.get());
    detail::screenReturning(vc.get());
    root_ = vc;
    // Appearance callbacks run only when makeKeyAndVisible has already run.
    const bool shown = visible_;
    if (old && shown)
        old->beginAppearanceTransition(false, false);
    if (vc) {
        View* v = vc->view();
        // Inserted at index 0, beneath any presented views and the shield.
        content_->insertSubview(v, 0);
        v->setHidden(false);
        v->setFrame(content_->bounds());
        if (shown)
            vc->beginAppearanceTransition(true, false);
    }
    // Removed only if it is still inside the content view.
    if (old && old->viewIfLoaded() && old->viewIfLoaded()->superview() == content_)
        old->viewIfLoaded()->removeFromSuperview();
    // Both transitions begin before either ends: old disappearing, new appearing, old view
    // removed, then old ends and new ends.
    if (old && shown)
        old->endAppearanceTransition();
    if (vc && shown)
        vc->endAppearanceTransition();
    // The shield blocks taps during the 0.25-second fade and is ended in the completion.
    if (vc && shown && animated && !Animation::isInstant()) {
        View* v = vc->view();
        QPointer<View> shield(beginShieldedTransition());
        v->setAlpha(0);
        animateWithDuration(
            0.25, [v] { v->setAlpha(1); }, [shield](bool) { detail::endShieldedTransition(shield); });
    }
    detail::keepAliveBriefly(std::move(released));
}

void Window::makeKeyAndVisible()
{
    keyRef() = this;
    show();
    // On a desktop the window takes the keys only once it is active; a window manager
    // may not activate a new window by itself, and without one nothing does.
    activateWindow();
    // visible_ is set only once, so a second call just shows and activates the window again.
    if (!visible_) {
        visible_ = true;
        if (root_) {
            root_->beginAppearanceTransition(true, false);
            root_->endAppearanceTransition();
        }
    }
}

ViewController* Window::topPresentedController() const
{
    ViewController* top = root_.get();
    // Follows the presented links to the top. This is null when there is no root.
    while (top && top->presented_)
        top = top->presented_.get();
    return top;
}

void Window::attachPresented(ViewController* vc)
{
    View* v = vc->view();
    // Presented while screens move (over a root fading in, say): under the shield, or a tap
    // made on the screen that went would reach it.
    if (detail::isShielding(shield_.data()))
        content_->insertSubviewBelow(v, shield_.data());
    else
        content_->addSubview(v);
    v->setHidden(false);
    v->setFrame(content_->bounds());
}

View* Window::beginShieldedTransition() { return detail::beginShieldedTransition(shield_, content_); }

void Window::detachPresented(ViewController* vc)
{
    // The view is left alone unless the content view is its parent.
    if (View* v = vc->viewIfLoaded(); v && v->superview() == content_)
        v->removeFromSuperview();
}

}  // namespace ui
