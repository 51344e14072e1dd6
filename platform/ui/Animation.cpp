/*
 * Records the frame and alpha changes that views report while an animations block runs, then plays
 * them with a QVariantAnimation from their recorded start to end values while each view's model
 * values already hold the end. Blocks go on a stack of transactions; each call pushes its own
 * before running the block and pops it right after. Animations and delay timers are children of
 * one owner object parented to the application, so deleting that owner drops them all without
 * running their completions. A counter follows animations from scheduling to finish, and instant
 * mode skips recording altogether.
 */
#include "platform/ui/Animation.h"

#include "platform/ui/AnimationInternal.h"
#include "platform/ui/View.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace ui {

namespace {

// From values come from the first change in a block and to values from the last; a view that is
// destroyed nulls the pointer and is skipped.
struct Change {
    QPointer<View> view;
    bool hasFrame = false;
    Rect fromFrame, toFrame;
    bool hasAlpha = false;
    double fromAlpha = 1, toAlpha = 1;
};

using Transaction = std::map<View*, Change>;

// When empty no block is open, so the view setters record nothing.
std::vector<Transaction>& recording()
{
    static std::vector<Transaction> stack;
    return stack;
}

std::optional<bool>& instantSetting()
{
    static std::optional<bool> s;
    return s;
}

// Rises when an animation is scheduled (already during its delay) and falls when it finishes;
// dropAll resets it, since dropped animations never finish.
int& running()
{
    static int n = 0;
    return n;
}

// Owns the running animations and the delays before them. A completion may hold screens,
// and through them views and web pages: they are dropped as the application closes
// (Animation::dropAll), at the latest first thing as the application object goes.
QPointer<QObject>& animationOwnerRef()
{
    static QPointer<QObject> owner;
    return owner;
}

QObject* animationOwner()
{
    QPointer<QObject>& owner = animationOwnerRef();
    // Made lazily and parented to the application object, so it goes with it; dropAll is
    // registered to run as that object is destroyed. Without an application this returns null.
    if (!owner && QCoreApplication::instance()) {
        owner = new QObject(QCoreApplication::instance());
        qAddPostRoutine(&Animation::dropAll);
    }
    return owner;
}

// lerp(100, 400, 0.5) gives 250; t 0 gives a and t 1 gives b.
double lerp(double a, double b, double t) { return a + (b - a) * t; }

// Shows step `t` (0..1) of each change. A view whose frame or alpha was set again
// since the animation began shows its new value instead.
void applyChanges(const std::vector<Change>& changes, double t)
{
    using detail::Presenter;
    for (const auto& c : changes) {
        if (!c.view)
            continue;
        if (c.hasFrame) {
            // A frame moving y from 100 to 400 shows y 250 at t 0.5, for as long as the model
            // still equals the recorded end.
            if (Presenter::modelFrame(c.view) == c.toFrame) {
                Presenter::frame(c.view, {lerp(c.fromFrame.x, c.toFrame.x, t), lerp(c.fromFrame.y, c.toFrame.y, t),
                                          lerp(c.fromFrame.width, c.toFrame.width, t),
                                          lerp(c.fromFrame.height, c.toFrame.height, t)});
            } else {
                Presenter::frame(c.view, Presenter::modelFrame(c.view));
            }
        }
        if (c.hasAlpha) {
            const double model = Presenter::modelAlpha(c.view);
            Presenter::alpha(c.view, model == c.toAlpha ? lerp(c.fromAlpha, c.toAlpha, t) : model);
        }
    }
}

}  // namespace

namespace detail {

// These reach View's presentation setters and its stored frame_ and alpha_ directly.
void Presenter::frame(View* v, const Rect& r) { v->presentFrame(r); }
void Presenter::alpha(View* v, double a) { v->presentAlpha(a); }
Rect Presenter::modelFrame(const View* v) { return v->frame_; }
double Presenter::modelAlpha(const View* v) { return v->alpha_; }

void noteFrameChange(View* v, const Rect& from, const Rect& to)
{
    auto& stack = recording();
    if (stack.empty())
        return;
    // operator[] makes the entry on the view's first change in the innermost open block; setting y
    // 100→200 and then 200→400 records 100 to 400.
    Change& c = stack.back()[v];
    c.view = v;
    if (!c.hasFrame) {
        c.hasFrame = true;
        c.fromFrame = from;
    }
    c.toFrame = to;
}

void noteAlphaChange(View* v, double from, double to)
{
    auto& stack = recording();
    if (stack.empty())
        return;
    Change& c = stack.back()[v];
    c.view = v;
    if (!c.hasAlpha) {
        c.hasAlpha = true;
        c.fromAlpha = from;
    }
    c.toAlpha = to;
}

void forgetView(View* v)
{
    // Changes already copied into a running animation are not touched here; their QPointer turns
    // null instead.
    for (auto& t : recording())
        t.erase(v);
}

}  // namespace detail

bool Animation::isInstant()
{
    auto& s = instantSetting();
    if (!s) {
        // Without a GUI application the answer is true but is not cached, so a later application
        // can still decide it.
        if (!qGuiApp)
            return true;
        s = QGuiApplication::platformName() == QLatin1String("offscreen");
    }
    return *s;
}

void Animation::setInstant(bool instant) { instantSetting() = instant; }

int Animation::runningCount() { return running(); }

void Animation::dropAll()
{
    delete animationOwnerRef().data();  // no finished signal: the completions are dropped, not run
    running() = 0;
}

void animateWithDuration(double seconds, std::function<void()> animations, std::function<void(bool)> completion)
{
    animateWithDuration(seconds, 0, std::move(animations), std::move(completion));
}

void animateWithDuration(double seconds, double delaySeconds, std::function<void()> animations,
                         std::function<void(bool)> completion)
{
    // Nothing is recorded on this path, so the views simply keep their new values.
    if (Animation::isInstant() || (seconds <= 0 && delaySeconds <= 0)) {
        if (animations)
            animations();
        if (completion)
            completion(true);
        return;
    }
    // A fresh transaction is pushed before the block runs, so a nested animateWithDuration records
    // into its own and not into this one.
    recording().emplace_back();
    if (animations)
        animations();
    // Popped before anything else runs, so later setters outside the block are not recorded here.
    Transaction t = std::move(recording().back());
    recording().pop_back();

    auto changes = std::make_shared<std::vector<Change>>();
    for (auto& [v, c] : t)
        changes->push_back(c);
    applyChanges(*changes, 0);  // show where the animation starts; frame() already holds the end

    // Counted at once, so an animation still waiting for its delay already shows in
    // runningCount().
    ++running();
    auto start = [seconds, changes, completion]() {
        auto* anim = new QVariantAnimation(animationOwner());
        anim->setStartValue(0.0);
        anim->setEndValue(1.0);
        // Clamped to at least 1 ms: 0.0004 seconds would truncate to 0; this path also runs with
        // zero seconds and a positive delay.
        anim->setDuration(std::max(1, int(seconds * 1000)));
        anim->setEasingCurve(QEasingCurve::InOutQuad);
        QObject::connect(anim, &QVariantAnimation::valueChanged,
                         [changes](const QVariant& v) { applyChanges(*changes, v.toDouble()); });
        QObject::connect(anim, &QVariantAnimation::finished, [changes, completion]() {
            // The exact end step lands each view on its model value, or on a newer one set since.
            applyChanges(*changes, 1);
            --running();
            if (completion)
                completion(true);
        });
        anim->start(QAbstractAnimation::DeleteWhenStopped);
    };
    if (delaySeconds > 0) {
        // Owned with the animations, so that a drop lets go of what a waiting one holds.
        auto* delay = new QTimer(animationOwner());
        delay->setSingleShot(true);
        // The timer is the connection's context, so deleting it with the owner also cuts the
        // connection.
        QObject::connect(delay, &QTimer::timeout, delay, [delay, start] {
            delay->deleteLater();
            start();
        });
        delay->start(int(delaySeconds * 1000));
    } else {
        start();
    }
}

}  // namespace ui
