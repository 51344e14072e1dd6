/*
 * Keeps one process-wide record of the simulated keyboard's frame and visibility, and posts frame
 * notices through the default notification center. Every public move goes through move(). It reads
 * the stored frame as the begin frame, posts will-change-frame and then the optional named will
 * notice, stores the new frame and visibility, and then posts did-change-frame and the optional
 * named did notice. Observers of the will notices still read the old frame and visibility from
 * Keyboard::frame() and isVisible(), while observers of the did notices read the new ones.
 */
#include "platform/ui/Keyboard.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Window.h"

namespace ui {

namespace {

struct State {
    bool visible = false;
    Rect frame;
    bool initialised = false;
};

Rect screen() { return Window::keyWindow() ? Window::keyWindow()->bounds() : Window::mainScreenBounds(); }

// Built on first use: the first frame has its top at the main screen's bottom edge (y = screen
// height) at the default height, so the keyboard starts hidden.
State& state()
{
    static State s;
    if (!s.initialised) {
        s.initialised = true;
        const Rect w = Window::mainScreenBounds();
        s.frame = {0, w.height, w.width, Keyboard::kDefaultHeight};
    }
    return s;
}

void post(const QString& name, const Rect& begin, const Rect& end, double duration)
{
    QVariantMap info;
    info.insert(Keyboard::FrameBeginKey, begin.toQRectF());
    info.insert(Keyboard::FrameEndKey, end.toQRectF());
    info.insert(Keyboard::DurationKey, duration);
    pf::NotificationCenter::defaultCenter().postNotificationName(name, {}, info);
}

void move(const Rect& end, double duration, const QString& willName, const QString& didName, bool visible)
{
    State& s = state();
    const Rect begin = s.frame;
    post(Keyboard::WillChangeFrameNotification, begin, end, duration);
    // An empty name skips the named notice, which is how changeFrame sends only the two frame
    // notices.
    if (!willName.isEmpty())
        post(willName, begin, end, duration);
    s.frame = end;
    s.visible = visible;
    post(Keyboard::DidChangeFrameNotification, begin, end, duration);
    if (!didName.isEmpty())
        post(didName, begin, end, duration);
}

}  // namespace

void Keyboard::show(double height, double duration)
{
    const Rect w = screen();
    // Example: on an 800-high key window, a 216-high keyboard gets y = 584, so its bottom meets
    // the window's bottom edge.
    move({0, w.height - height, w.width, height}, duration, WillShowNotification, DidShowNotification, true);
}

void Keyboard::hide(double duration)
{
    const Rect w = screen();
    // The hidden frame keeps the current height and has its top at the screen's bottom.
    move({0, w.height, w.width, state().frame.height}, duration, WillHideNotification, DidHideNotification, false);
}

void Keyboard::changeFrame(const Rect& endFrame, double duration)
{
    // Visibility follows the end frame: a top above the screen's height counts as shown, and a top
    // at or below the bottom edge counts as hidden.
    move(endFrame, duration, {}, {}, endFrame.y < screen().height);
}

bool Keyboard::isVisible() { return state().visible; }

Rect Keyboard::frame() { return state().frame; }

KeyboardInfo Keyboard::info(const pf::Notification& n)
{
    KeyboardInfo k;
    // A missing key gives a null rect or a zero duration.
    k.beginFrame = Rect::fromQRectF(n.userInfo.value(FrameBeginKey).toRectF());
    k.endFrame = Rect::fromQRectF(n.userInfo.value(FrameEndKey).toRectF());
    k.duration = n.userInfo.value(DurationKey).toDouble();
    return k;
}

void Keyboard::reset()
{
    State& s = state();
    // Uses the main screen rather than the key window, as the first state does.
    const Rect w = Window::mainScreenBounds();
    s.visible = false;
    s.frame = {0, w.height, w.width, kDefaultHeight};
}

}  // namespace ui
