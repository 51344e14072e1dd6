#include "platform/ui/TransitionShield.h"

#include <QCoreApplication>
#include <QEvent>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace ui::detail {

namespace {

class TransitionShield;

// Keys typed while screens move in a window wait until they settled, then go in order to
// what has the keyboard by then: a person who tapped a field and typed at once meant the
// field of the arriving screen, which takes the keyboard as it appears, or the field
// tapped meanwhile, which takes it once the screens settled. Work put off until no screen
// moves runs after them.
class KeyHold : public QObject {
public:
    static QPointer<KeyHold>& current()
    {
        static QPointer<KeyHold> hold;
        return hold;
    }
    static KeyHold& shared()
    {
        QPointer<KeyHold>& hold = current();
        if (!hold) {
            hold = new KeyHold(QCoreApplication::instance());  // goes with the application
            QCoreApplication::instance()->installEventFilter(hold);
        }
        return *hold;
    }

    static bool anyShield()
    {
        const KeyHold* hold = current();
        return hold && (hold->releasePosted_ || hold->isShielded(nullptr));
    }
    void afterSettling(QObject* context, std::function<void()> fn) { settling_.push_back({context, std::move(fn)}); }
    // The last tap on a shield: the field it landed on, or null.
    void tapped(View* field) { tapped_ = field; }

    void add(TransitionShield* s) { shields_.push_back(s); }
    void remove(TransitionShield* s)
    {
        shields_.erase(std::remove(shields_.begin(), shields_.end(), s), shields_.end());
        releaseLater();
    }
    // A transition ended: what waited goes once the arriving screen had its appearance.
    void releaseLater()
    {
        if (std::exchange(releasePosted_, true))
            return;
        QMetaObject::invokeMethod(
            this, [this] { release(); }, Qt::QueuedConnection);
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        const QEvent::Type t = e->type();
        if (replaying_ || !o->isWidgetType() ||
            (t != QEvent::KeyPress && t != QEvent::KeyRelease && t != QEvent::ShortcutOverride &&
             t != QEvent::InputMethod))
            return false;
        QWidget* top = static_cast<QWidget*>(o)->window();
        // Between a transition's end and the release of what waited (the field tapped
        // meanwhile takes the keyboard then) a key still waits, or it reaches what had the
        // keyboard before the tap.
        if (!isShielded(top) && !holds(top) && !releasePosted_)
            return false;
        e->accept();  // an accepted ShortcutOverride keeps shortcuts quiet: the key comes
        if (t != QEvent::ShortcutOverride)
            held_.push_back({top, std::unique_ptr<QEvent>(e->clone())});
        return true;
    }

private:
    using QObject::QObject;

    struct Held {
        QPointer<QWidget> top;
        std::unique_ptr<QEvent> event;
    };

    bool isShielded(const QWidget* top) const;
    bool holds(const QWidget* top) const
    {
        return std::any_of(held_.begin(), held_.end(), [top](const Held& h) { return h.top == top; });
    }

    void release()
    {
        releasePosted_ = false;
        focusTapped();
        releaseKeys();
        if (isShielded(nullptr))
            return;
        auto settled = std::move(settling_);
        settling_.clear();
        for (auto& [context, fn] : settled)
            if (context)
                fn();
    }

    // A field tapped while its screen slid in takes the keyboard once it settled, if it
    // still shows (a field of the screen that left went with it).
    void focusTapped()
    {
        if (!tapped_ || isShielded(tapped_->window()))
            return;
        if (QPointer<View> field = std::exchange(tapped_, nullptr); field->isVisible())
            field->becomeFirstResponder();
    }

    void releaseKeys()
    {
        // One at a time: a key may start another transition, and what follows it waits again.
        for (;;) {
            const auto next = std::find_if(held_.begin(), held_.end(),
                                           [this](const Held& h) { return !h.top || !isShielded(h.top); });
            if (next == held_.end())
                return;
            Held h = std::move(*next);
            held_.erase(next);
            if (!h.top)
                continue;  // its window went
            QWidget* target = h.top->focusWidget() ? h.top->focusWidget() : h.top.data();
            replaying_ = true;
            QCoreApplication::sendEvent(target, h.event.get());
            replaying_ = false;
        }
    }

    std::vector<TransitionShield*> shields_;
    std::vector<Held> held_;
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> settling_;
    bool replaying_ = false;
    bool releasePosted_ = false;
    QPointer<View> tapped_;
};

class TransitionShield : public View {
public:
    explicit TransitionShield(const Rect& frame) : View(frame) { KeyHold::shared().add(this); }
    ~TransitionShield() override
    {
        if (KeyHold* hold = KeyHold::current())
            hold->remove(this);
    }
    int transitions = 0;
    QPointer<QWidget> top;  // the window it shields, kept while it is off it

private:
    // The text input drawn under the touch (where it shows now, mid-slide), if any.
    View* fieldUnder(const Touch& t)
    {
        QWidget* over = parentWidget();
        if (!over)
            return nullptr;
        const QPoint at = mapTo(over, QPointF(t.location.x, t.location.y).toPoint());
        setAttribute(Qt::WA_TransparentForMouseEvents, true);
        QWidget* hit = over->childAt(at);
        setAttribute(Qt::WA_TransparentForMouseEvents, false);
        for (QWidget* w = hit; w && w != over; w = w->parentWidget())
            if (auto* v = dynamic_cast<View*>(w); v && v->canBecomeFirstResponder())
                return v;
        return nullptr;
    }

protected:
    void touchesBegan(const Touch& t) override { KeyHold::shared().tapped(fieldUnder(t)); }
    void touchesMoved(const Touch&) override { }
    void touchesEnded(const Touch&) override { }
    void touchesCancelled(const Touch&) override { }
};

// In `top`'s window, or in any window when `top` is null.
bool KeyHold::isShielded(const QWidget* top) const
{
    return std::any_of(shields_.begin(), shields_.end(),
                       [top](const TransitionShield* s) { return s->transitions > 0 && (!top || s->top == top); });
}

}  // namespace

}  // namespace ui::detail

namespace ui {

void whenScreensSettled(QObject* context, std::function<void()> fn)
{
    if (!detail::KeyHold::anyShield()) {
        fn();
        return;
    }
    detail::KeyHold::shared().afterSettling(context, std::move(fn));
}

}  // namespace ui

namespace ui::detail {

View* beginShieldedTransition(QPointer<View>& shield, View* over)
{
    if (!shield)
        shield = new TransitionShield(over->bounds());
    auto* s = static_cast<TransitionShield*>(shield.data());
    over->addSubview(s);  // on top of what moves
    s->setFrame(over->bounds());
    s->top = over->window();
    ++s->transitions;
    return s;
}

void endShieldedTransition(View* shield)
{
    auto* s = static_cast<TransitionShield*>(shield);
    if (s && --s->transitions == 0) {
        s->removeFromSuperview();
        KeyHold::shared().releaseLater();
    }
}

bool isShielding(const View* shield)
{
    const auto* s = static_cast<const TransitionShield*>(shield);
    return s && s->transitions > 0;
}

}  // namespace ui::detail
