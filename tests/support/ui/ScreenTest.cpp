/*
 * Implements the screen-test fixture and its free helpers. SetUp puts shared UI state (animations,
 * HUD, keyboard, status bar, alerts) back to a known start and makes a fresh key window; TearDown
 * takes focus, alerts and the window down again. The acting helpers send real mouse and key events
 * through the window, then call settle() so queued work and layout run before the test reads
 * anything. The reading helpers walk the subview tree or compare rendered pixels, and the
 * legibility helpers flatten colours over white to get contrast ratios. settle() is the common
 * step after every action.
 */
#include "tests/support/ui/ScreenTest.h"

#include "platform/foundation/MainQueue.h"
#include "platform/net/HTTPSessionManager.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Snapshot.h"

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace uitest {

void ScreenTest::SetUp()
{
    // Each test starts from the same global state: instant animations, no HUD, keyboard reset and
    // the default status bar style.
    ui::Animation::setInstant(true);
    ui::ProgressHUD::reset();
    ui::Keyboard::reset();
    ui::Application::shared().setStatusBarStyle(ui::StatusBarStyle::Default);
    for (ui::AlertBase* a : ui::AlertBase::visibleAlerts())
        delete a;
    window_ = new ui::Window();
    window_->makeKeyAndVisible();
    // The new window is shown and laid out before the test body acts on it.
    settle();
}

void ScreenTest::TearDown()
{
    for (ui::AlertBase* a : ui::AlertBase::visibleAlerts())
        delete a;
    ui::ProgressHUD::reset();
    // Focus is given up first, while its view still exists.
    if (ui::View* fr = ui::View::currentFirstResponder())
        fr->resignFirstResponder();
    if (window_) {
        // The root controller is detached and its queued work, deferred deletions included, is run
        // while the window still exists; the window is deleted only afterwards.
        window_->setRootViewController(nullptr);
        settle();
        delete window_;
        window_ = nullptr;
    }
    settle();
}

std::shared_ptr<ui::NavigationController> ScreenTest::showInNavigation(ui::ViewControllerPtr vc)
{
    return show(std::make_shared<ui::NavigationController>(std::move(vc)));
}

// ---- acting -------------------------------------------------------------------------

namespace {

// Climbs from a plain widget, such as an editor's inner QWidget, to the nearest ui::View; gives
// null when there is none.
ui::View* owningView(QWidget* w)
{
    for (; w; w = w->parentWidget())
        if (auto* v = dynamic_cast<ui::View*>(w))
            return v;
    return nullptr;
}

}  // namespace

// Clicks the middle of `v` through its window handle. The click is sent even when something else
// lies on top, but the result then says false. It is also false for a null view or a window with
// no handle.
bool tap(ui::View* v)
{
    if (!v)
        return false;
    QWidget* top = v->window();
    if (!top->isVisible())
        top->show();
    if (auto* tv = dynamic_cast<ui::View*>(top))
        tv->layoutIfNeeded();
    QWindow* handle = top->windowHandle();
    if (!handle)
        return false;
    // The middle is truncated to whole points: a 45x31 view is pressed at 22,15 of its own
    // coordinates.
    const QPoint p = v->mapTo(top, QPoint(int(v->QWidget::width() / 2), int(v->QWidget::height() / 2)));
    ui::View* hit = owningView(top->childAt(p));
    // With no view under the point, the top-level window itself counts as the hit, when it is a
    // View.
    if (!hit)
        hit = dynamic_cast<ui::View*>(top);
    // Decided before the click, because the click may change or remove the views.
    const bool reaches = isShown(v) && hit && (hit == v || hit->isDescendantOf(v));
    QTest::mouseClick(handle, Qt::LeftButton, Qt::NoModifier, p);
    settle();
    return reaches;
}

bool tapButton(const QString& title, ui::View* root)
{
    // With no root given, the key window is searched; the first button whose current title matches
    // exactly is tapped.
    if (!root)
        root = ui::Window::keyWindow();
    if (!root)
        return false;
    ui::Button* b = findButton(root, title);
    return b && tap(b);
}

bool tapTab(ui::TabBarController* tabs, int index)
{
    if (!tabs)
        return false;
    ui::TabBar* bar = tabs->tabBar();
    const ui::Rect f = bar->itemFrame(index);
    // An empty item frame, or a bar that does not show, returns false without any click.
    if (f.isEmpty() || !isShown(bar))
        return false;
    QWidget* top = bar->window();
    if (!top->isVisible())
        top->show();
    QWindow* handle = top->windowHandle();
    if (!handle)
        return false;
    const QPoint p = bar->mapTo(top, QPoint(int(f.midX()), int(f.midY())));
    // Only the bar itself counts as reached here, not a view inside it.
    const bool reaches = owningView(top->childAt(p)) == bar;
    QTest::mouseClick(handle, Qt::LeftButton, Qt::NoModifier, p);
    settle();
    return reaches;
}

namespace {
// Sends one press and release per character. "\n" goes as Return with text "\r", and everything
// else as Key_unknown carrying its text. For "a\n": 'a' with text "a", then Return with "\r".
void sendKeys(QWidget* target, const QString& text)
{
    for (int i = 0; i < text.size(); ++i) {
        QString ch = text.mid(i, 1);
        // A surrogate pair is sent as one character, and i++ skips its low half. A high surrogate
        // at the very end is sent alone.
        if (text[i].isHighSurrogate() && i + 1 < text.size())
            ch = text.mid(i++, 2);
        const bool ret = ch == QLatin1String("\n");
        const int key = ret ? Qt::Key_Return : Qt::Key_unknown;
        const QString t = ret ? QStringLiteral("\r") : ch;
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, t);
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, t);
        QApplication::sendEvent(target, &release);
    }
}
}  // namespace

void type(ui::TextField* field, const QString& text)
{
    if (!field)
        return;
    field->becomeFirstResponder();
    // The caret goes to the end without selecting, so the typed text is appended to what is
    // already there.
    field->editor()->end(false);
    sendKeys(field->editor(), text);
    settle();
}

void type(ui::TextView* view, const QString& text)
{
    if (!view)
        return;
    view->becomeFirstResponder();
    view->editor()->moveCursor(QTextCursor::End);
    sendKeys(view->editor(), text);
    settle();
}

void clearText(ui::TextField* field)
{
    if (!field)
        return;
    field->becomeFirstResponder();
    // Select-all followed by one Backspace press empties the field; no key release is sent.
    field->editor()->selectAll();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
    QApplication::sendEvent(field->editor(), &press);
    settle();
}

bool pressAlertButton(const QString& title)
{
    ui::AlertBase* a = ui::AlertBase::topAlert();
    if (!a)
        return false;
    const int i = a->buttonTitles().indexOf(title);
    if (i < 0)
        return false;
    // Tapped through the window only when the button's window is visible; otherwise it falls
    // through to pressing it directly.
    if (ui::Button* b = a->buttonAtIndex(i); b && b->window()->isVisible() && tap(b))
        return true;
    // Not in a window (no key window): press it directly.
    return ui::AlertBase::topAlert() == a && a->pressButtonAtIndex(i);
}

// ---- reading ----------------------------------------------------------------------------

QString textOf(const ui::View* v)
{
    // Gives the text a person sees, by type in this order; any other view gives an empty string.
    if (auto* l = dynamic_cast<const ui::Label*>(v))
        return l->text();
    if (auto* b = dynamic_cast<const ui::Button*>(v))
        return b->currentTitle();
    if (auto* f = dynamic_cast<const ui::TextField*>(v))
        return f->text();
    if (auto* t = dynamic_cast<const ui::TextView*>(v))
        return t->text();
    return {};
}

bool isShown(const ui::View* v)
{
    // Any hidden ancestor, or one with alpha at or below 0.01, hides the view. A null view counts
    // as shown, since the loop never runs.
    for (; v; v = v->superview())
        if (v->isHidden() || v->alpha() <= 0.01)
            return false;
    return true;
}

QList<ui::View*> allSubviews(ui::View* root, bool visibleOnly)
{
    QList<ui::View*> out;
    if (!root)
        return out;
    // Depth-first, parents before children, root excluded. With visibleOnly, a hidden view's whole
    // subtree is skipped.
    std::function<void(ui::View*)> walk = [&](ui::View* v) {
        for (ui::View* s : v->subviews()) {
            if (visibleOnly && (s->isHidden() || s->alpha() <= 0.01))
                continue;
            out << s;
            walk(s);
        }
    };
    walk(root);
    return out;
}

ui::View* findByText(ui::View* root, const QString& text, bool visibleOnly)
{
    for (ui::View* v : allSubviews(root, visibleOnly)) {
        // A label sitting directly in a button is skipped, so a match on the title reports the
        // button, which comes earlier in the walk.
        if (dynamic_cast<ui::Label*>(v) && v->superview() && dynamic_cast<ui::Button*>(v->superview()))
            continue;  // a button's own title: report the button
        if (textOf(v) == text && (dynamic_cast<ui::Label*>(v) || dynamic_cast<ui::Button*>(v) ||
                                  dynamic_cast<ui::TextField*>(v) || dynamic_cast<ui::TextView*>(v)))
            return v;
    }
    return nullptr;
}

ui::Label* findLabel(ui::View* root, const QString& text, bool visibleOnly)
{
    return findSubview<ui::Label>(
        root, [&](ui::Label* l) { return l->text() == text; }, visibleOnly);
}

ui::Button* findButton(ui::View* root, const QString& title, bool visibleOnly)
{
    return findSubview<ui::Button>(
        root, [&](ui::Button* b) { return b->currentTitle() == title; }, visibleOnly);
}

// Renders `v` alone on transparency and counts its light pixels (alpha and lightness both at least
// 180). It then checks how many have blue of at least 180 at the same spot in the whole tree's
// picture. With 200 light pixels and 150 found, the result is 0.75; with none, it is 0.
double lightShownInWindow(ui::View* v)
{
    ui::View* root = v;
    while (root->superview())
        root = root->superview();
    v->layoutIfNeeded();
    QImage own(v->QWidget::size(), QImage::Format_ARGB32);
    own.fill(Qt::transparent);
    v->render(&own, QPoint(), QRegion(), QWidget::DrawChildren);  // no window background: only what v draws
    const QImage shown = ui::renderImage(root);
    const ui::Point at = v->convertPoint({0, 0}, root);
    // The view's offset in the root is rounded to the nearest pixel.
    const int dx = int(std::lround(at.x)), dy = int(std::lround(at.y));
    int light = 0, lightShown = 0;
    for (int y = 0; y < own.height(); ++y)
        for (int x = 0; x < own.width(); ++x) {
            const QColor c = own.pixelColor(x, y);
            if (c.alpha() < 180 || c.lightness() < 180)
                continue;
            ++light;
            const QPoint p(x + dx, y + dy);
            if (shown.rect().contains(p) && shown.pixelColor(p).blue() >= 180)
                ++lightShown;
        }
    return light ? double(lightShown) / light : 0;
}

// Share of `v`'s fully opaque pixels whose colour, at v's place in `picture`, matches within 8 per
// channel. Pixels falling outside the picture count as drawn but not found; a view that draws
// nothing opaque gives 0.
double shownInPicture(const QImage& picture, ui::View* v)
{
    v->layoutIfNeeded();
    QImage own(v->QWidget::size(), QImage::Format_ARGB32);
    own.fill(Qt::transparent);
    v->render(&own, QPoint(), QRegion(), QWidget::DrawChildren);  // only what v draws
    const ui::Point at = v->convertPoint({0, 0}, nullptr);
    const int dx = int(std::lround(at.x)), dy = int(std::lround(at.y));
    const QImage shown = picture.convertToFormat(QImage::Format_ARGB32);
    int drawn = 0, found = 0;
    for (int y = 0; y < own.height(); ++y)
        for (int x = 0; x < own.width(); ++x) {
            const QRgb c = own.pixel(x, y);
            if (qAlpha(c) < 255)
                continue;  // edges blend with what lies below
            ++drawn;
            const QPoint p(x + dx, y + dy);
            if (!shown.rect().contains(p))
                continue;
            const QRgb s = shown.pixel(p);
            if (std::abs(qRed(s) - qRed(c)) <= 8 && std::abs(qGreen(s) - qGreen(c)) <= 8 &&
                std::abs(qBlue(s) - qBlue(c)) <= 8)
                ++found;
        }
    return drawn ? double(found) / drawn : 0;
}

QStringList labelTexts(ui::View* root)
{
    QStringList out;
    for (ui::Label* l : findSubviews<ui::Label>(root))
        if (!l->text().isEmpty())
            out << l->text();
    return out;
}

// ---- legibility ----------------------------------------------------------------------

namespace {

// Standard alpha blend with alpha clamped to 0..1; the result is opaque. Black at 0.5 over white
// gives grey 0.5.
ui::Color over(const ui::Color& top, const ui::Color& below)
{
    const double a = std::clamp(top.alpha, 0.0, 1.0);
    return {top.red * a + below.red * (1 - a), top.green * a + below.green * (1 - a),
            top.blue * a + below.blue * (1 - a), 1};
}

double luminance(const ui::Color& c)
{
    // sRGB channel linearisation followed by the relative-luminance weights.
    auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.red) + 0.7152 * channel(c.green) + 0.0722 * channel(c.blue);
}

}  // namespace

double contrastRatio(const ui::Color& a, const ui::Color& b)
{
    // Both colours are flattened over white first. The ratio runs from 1 to 21: black on white
    // gives (1+0.05)/(0+0.05) = 21.
    const double la = luminance(over(a, ui::Color::whiteColor())), lb = luminance(over(b, ui::Color::whiteColor()));
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

ui::Color groundColor(const ui::View* v)
{
    QList<ui::Color> layers;
    // Starts at `v` itself and climbs, keeping non-clear backgrounds until the first opaque one.
    // These are then composed outermost first over white.
    for (const QWidget* w = v; w; w = w->parentWidget()) {
        const auto* view = dynamic_cast<const ui::View*>(w);
        if (!view)
            continue;
        const ui::Color c = view->backgroundColor();
        if (c.isClear())
            continue;
        layers.prepend(c);
        if (c.alpha >= 1)
            break;
    }
    ui::Color ground = ui::Color::whiteColor();
    for (const ui::Color& c : layers)
        ground = over(c, ground);
    return ground;
}

QStringList lowContrastTexts(ui::View* root, double least)
{
    QStringList out;
    for (ui::Label* l : findSubviews<ui::Label>(root)) {
        if (l->text().trimmed().isEmpty())
            continue;
        const ui::Color ground = groundColor(l);
        // The text colour is composed over its ground, so translucent text is judged as it shows.
        // Each entry reads like "Save: 2.31".
        const double ratio = contrastRatio(over(l->textColor(), ground), ground);
        if (ratio < least)
            out << QStringLiteral("%1: %2").arg(l->text()).arg(ratio, 0, 'f', 2);
    }
    return out;
}

// ---- controllers ---------------------------------------------------------------------------

ui::ViewController* topController(ui::NavigationController* nav)
{
    return nav ? nav->topViewController().get() : nullptr;
}

ui::ViewController* presented(ui::ViewController* vc) { return vc ? vc->presentedViewController().get() : nullptr; }

ui::ViewController* visibleController(ui::Window* w)
{
    if (!w)
        w = ui::Window::keyWindow();
    if (!w)
        return nullptr;
    ui::ViewController* vc = w->topPresentedController();
    // Descends into the selected tab and into a navigation stack's top, stopping at any other
    // controller or at an empty one.
    while (vc) {
        if (auto* tabs = dynamic_cast<ui::TabBarController*>(vc)) {
            auto sel = tabs->selectedViewController();
            if (!sel)
                break;
            vc = sel.get();
        } else if (auto* nav = dynamic_cast<ui::NavigationController*>(vc)) {
            auto top = nav->topViewController();
            if (!top)
                break;
            vc = top.get();
        } else {
            break;
        }
    }
    return vc;
}

// ---- waiting ---------------------------------------------------------------------------------

bool waitFor(const std::function<bool()>& pred, int timeoutMs) { return pf::runMainQueueUntil(pred, timeoutMs); }

void settle()
{
    // Three rounds, because handling one round can post more work: each drains the main queue,
    // then posted events, then deferred deletions. The key window is laid out last.
    for (int i = 0; i < 3; ++i) {
        pf::drainMainQueue(1000);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    if (ui::Window* w = ui::Window::keyWindow())
        w->layoutIfNeeded();
}

bool waitForRepliesHandled(int timeoutMs)
{
    // Settles even after a timeout, so whatever the replies queued still runs; returns whether the
    // running count reached zero.
    const bool handled = waitFor([] { return pf::HTTPSessionManager::runningTaskTotal() == 0; }, timeoutMs);
    settle();
    return handled;
}

// A running total of started tasks, not reset here.
int requestsStarted() { return pf::HTTPSessionManager::startedTaskTotal(); }

}  // namespace uitest
