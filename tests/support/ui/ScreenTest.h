#pragma once
// Screen tests: drive screens as a person would.
//
//   class LoginTest : public uitest::ScreenTest {};
//   TEST_F(LoginTest, EmptyPhoneShowsInfo) {
//       auto nav = showInNavigation(std::make_shared<LoginViewController>());
//       auto* login = uitest::findButton(window(), "登录");
//       ASSERT_TRUE(uitest::tap(login));
//       EXPECT_EQ(ui::ProgressHUD::lastText(), "请输入电话或密码");
//   }
//
// Taps go through the real event path: a mouse press and release at the view's
// centre in its window, so whatever lies on top (a HUD cover, an alert) gets them.

#include "platform/ui/Alert.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

#include <QImage>
#include <QList>
#include <QString>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>

// Readable texts in test failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace uitest {

void settle();

// A fresh key window per test as large as the screen (375 x 667 unless the test set
// another first), instant animations, no HUD, no alerts, the keyboard down.
// TearDown takes everything down and lets released controllers go.
class ScreenTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    ui::Window* window() const { return window_; }
    // Makes `vc` the window's root (it loads and appears) and returns it.
    template <class T> std::shared_ptr<T> show(std::shared_ptr<T> vc)
    {
        window_->setRootViewController(vc);
        settle();
        return vc;
    }
    // `vc` as the first screen of a new navigation stack at the root.
    std::shared_ptr<ui::NavigationController> showInNavigation(ui::ViewControllerPtr vc);

private:
    ui::Window* window_ = nullptr;
};

// ---- acting -----------------------------------------------------------------------
// Taps the centre of `v`. False when `v` is not shown or something else (a HUD
// cover, an alert, another view) took the tap; the tap is delivered either way.
bool tap(ui::View* v);
// Taps the first visible button titled `title` under `root` (the key window when
// null), also in navigation bars. False when there is none or the tap was taken.
bool tapButton(const QString& title, ui::View* root = nullptr);
// Taps tab `index` of the tab bar.
bool tapTab(ui::TabBarController* tabs, int index);
// Types `text` key by key into the field (it becomes first responder first): every
// key sends EditingChanged, as typing does. "\n" presses return.
void type(ui::TextField* field, const QString& text);
void type(ui::TextView* view, const QString& text);
// Selects all and deletes, as a person would (one EditingChanged).
void clearText(ui::TextField* field);
// Presses the button titled `title` of the top alert or action sheet.
bool pressAlertButton(const QString& title);

// ---- reading -------------------------------------------------------------------------
// The text a view shows: a label's text, a button's current title, a field's text.
QString textOf(const ui::View* v);
// Whether `v` and all its superviews are shown (not hidden, alpha > 0).
bool isShown(const ui::View* v);

// Depth first, bottom to top; `visibleOnly` skips hidden views and what they hold.
QList<ui::View*> allSubviews(ui::View* root, bool visibleOnly = true);
template <class T> QList<T*> findSubviews(ui::View* root, bool visibleOnly = true)
{
    QList<T*> out;
    for (ui::View* v : allSubviews(root, visibleOnly))
        if (auto* t = dynamic_cast<T*>(v))
            out << t;
    return out;
}
template <class T> T* findSubview(ui::View* root, const std::function<bool(T*)>& pred = {}, bool visibleOnly = true)
{
    for (T* t : findSubviews<T>(root, visibleOnly))
        if (!pred || pred(t))
            return t;
    return nullptr;
}
// The first view showing exactly `text` (label, button title, field text).
ui::View* findByText(ui::View* root, const QString& text, bool visibleOnly = true);
ui::Label* findLabel(ui::View* root, const QString& text, bool visibleOnly = true);
ui::Button* findButton(ui::View* root, const QString& title, bool visibleOnly = true);
// The texts of every visible label under `root`, in order.
QStringList labelTexts(ui::View* root);

// ---- legibility ----------------------------------------------------------------------
// The contrast ratio of two colours as the accessibility guidelines define it (1 to 21;
// 4.5 is the least for body text); translucent colours count as laid over white.
double contrastRatio(const ui::Color& a, const ui::Color& b);
// What a view's content is drawn on: its own background laid over its superviews' ones,
// down to the first opaque one (white where none is).
ui::Color groundColor(const ui::View* v);
// The visible texts under `root` (labels, button titles) that read at less than `least`
// on their ground, each as "text: ratio".
QStringList lowContrastTexts(ui::View* root, double least = 4.5);
// How much of a light (white) picture or text `v` draws on its own shows in its window:
// the share of its own light pixels that are light in a picture of the window too
// (1 when nothing clips or covers it; 0 when it draws nothing light).
double lightShownInWindow(ui::View* v);
// How much of what `v` draws on its own (its opaque pixels) shows in `picture`, a picture
// of v's window (as ui::snapshot writes it): the share of them found at the same place in
// the same colour. 1 when v shows whole; 0 when it is covered, off the picture, or draws
// nothing.
double shownInPicture(const QImage& picture, ui::View* v);

// ---- controllers ------------------------------------------------------------------------
ui::ViewController* topController(ui::NavigationController* nav);
ui::ViewController* presented(ui::ViewController* vc);
// What the person sees: from the key window's root through tabs, stacks and
// presentations to the innermost shown controller.
ui::ViewController* visibleController(ui::Window* w = nullptr);
template <class T> T* visibleControllerAs(ui::Window* w = nullptr) { return dynamic_cast<T*>(visibleController(w)); }

// ---- waiting ----------------------------------------------------------------------------
// How long a wait for an event gives it before the test fails. Only a failing test waits
// this long, so it is set for a machine with every core busy, not for a quiet one.
constexpr int kEventWaitMs = 30000;
// Runs the event loop until `pred` holds (true) or `timeoutMs` passed (false).
bool waitFor(const std::function<bool()>& pred, int timeoutMs = kEventWaitMs);
// Runs what is queued: main-queue tasks, pending layouts, deferred deletes.
void settle();
// Waits until no request of any HTTP session manager is running (each one's completion
// returned or it was cancelled), then settles: a late reply has landed by then. Call with
// the fake server's replies released.
bool waitForRepliesHandled(int timeoutMs = kEventWaitMs);
// Requests started by any HTTP session manager so far: after an action and settle(), the
// difference tells how many requests it sent (none can be on its way unseen).
int requestsStarted();

}  // namespace uitest
