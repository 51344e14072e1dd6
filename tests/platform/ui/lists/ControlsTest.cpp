// Gestures, the switch, the edit menu and pasteboard, and the web view fake.
#include "platform/foundation/Clock.h"
#include "platform/ui/EditMenu.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Label.h"
#include "platform/ui/Switch.h"
#include "platform/ui/WebView.h"
#include "tests/support/ui/ScreenTest.h"

#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

using ui::GestureRecognizerState;

// Each test gets a shown controller holding a 300-point panel at (20, 100) with an inner view at
// (50, 50) inside it.
class ControlsTest : public uitest::ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        vc = show(std::make_shared<ui::ViewController>());
        panel = new ui::View(ui::Rect(20, 100, 300, 300));
        vc->view()->addSubview(panel);
        inner = new ui::View(ui::Rect(50, 50, 100, 100));  // touches inside reach the panel's recognisers
        panel->addSubview(inner);
    }
    // Maps a point in v's coordinates to the window's, where QTest sends the mouse events.
    QPoint at(ui::View* v, ui::Point p) { return v->mapTo(v->window(), p.toQPointF().toPoint()); }
    QWindow* handle() { return panel->window()->windowHandle(); }
    // Press, a move to the midpoint, a move to the end, release: a finger drag built from mouse
    // events.
    void drag(QPoint from, QPoint to)
    {
        QTest::mousePress(handle(), Qt::LeftButton, Qt::NoModifier, from);
        QTest::mouseMove(handle(), (from + to) / 2);
        QTest::mouseMove(handle(), to);
        QTest::mouseRelease(handle(), Qt::LeftButton, Qt::NoModifier, to);
    }
    std::shared_ptr<ui::ViewController> vc;
    ui::View* panel = nullptr;
    ui::View* inner = nullptr;
};

TEST_F(ControlsTest, TapsCountAndReportWhere)
{
    pf::ScopedFakeClock clock;
    int single = 0, dbl = 0;
    ui::Point where;
    // single fires on every tap, including each half of a double tap.
    auto* one = new ui::TapGestureRecognizer([&](ui::GestureRecognizer* g) {
        ++single;
        where = g->locationInView(panel);
    });
    auto* two = new ui::TapGestureRecognizer([&](ui::GestureRecognizer*) { ++dbl; });
    two->setNumberOfTapsRequired(2);
    ui::addGestureRecognizer(panel, one);
    ui::addGestureRecognizer(panel, two);
    EXPECT_EQ(ui::gestureRecognizers(panel).size(), 2);

    ASSERT_TRUE(uitest::tap(inner));
    EXPECT_EQ(single, 1);
    EXPECT_EQ(where, ui::Point(100, 100));  // the inner view's centre, in the panel
    // The second tap, 100 ms later, pairs with the first and fires the double-tap recogniser once.
    clock->advance(100);
    uitest::tap(inner);
    EXPECT_EQ(dbl, 1);
    clock->advance(1000);
    uitest::tap(inner);  // too late to pair with the last one
    EXPECT_EQ(dbl, 1);
    // A drag is no tap.
    drag(at(panel, {20, 20}), at(panel, {200, 20}));
    // Three taps so far; the drag adds none.
    EXPECT_EQ(single, 3);
    // A disabled recogniser stays on the panel but no longer fires.
    one->setEnabled(false);
    uitest::tap(panel);
    EXPECT_EQ(single, 3);
}

TEST_F(ControlsTest, LongPressBeginsAfterTheHoldAndEndsOnRelease)
{
    pf::ScopedFakeClock clock;
    QList<GestureRecognizerState> states;
    auto* lp = new ui::LongPressGestureRecognizer([&](ui::GestureRecognizer* g) { states << g->state(); });
    ui::addGestureRecognizer(panel, lp);
    const QPoint p = at(inner, {10, 10});
    QTest::mousePress(handle(), Qt::LeftButton, Qt::NoModifier, p);
    // 400 ms of hold is not enough. By 600 ms the recogniser has begun, while the button is still
    // down.
    clock->advance(400);
    EXPECT_TRUE(states.isEmpty());
    clock->advance(200);
    EXPECT_EQ(states, QList<GestureRecognizerState>({GestureRecognizerState::Began}));
    QTest::mouseRelease(handle(), Qt::LeftButton, Qt::NoModifier, p);
    EXPECT_EQ(states.last(), GestureRecognizerState::Ended);
    // Released early: nothing.
    states.clear();
    QTest::mousePress(handle(), Qt::LeftButton, Qt::NoModifier, p);
    clock->advance(300);
    // Released at 300 ms, so the time that passes afterwards does not start the gesture.
    QTest::mouseRelease(handle(), Qt::LeftButton, Qt::NoModifier, p);
    clock->advance(1000);
    EXPECT_TRUE(states.isEmpty());
}

TEST_F(ControlsTest, SwipesByDirection)
{
    struct Case {
        // Bit flags: one recogniser may accept several directions, as the up-or-down case does.
        unsigned direction;
        ui::Point from, to;
        bool fires;
    };
    // The short case moves 15 points. The slanted case moves 100 across and 180 down, which is
    // mostly vertical for a right swipe.
    const std::vector<Case> cases = {
        {ui::SwipeDirectionRight, {20, 150}, {220, 150}, true},
        {ui::SwipeDirectionRight, {220, 150}, {20, 150}, false},
        {ui::SwipeDirectionLeft, {220, 150}, {20, 150}, true},
        {ui::SwipeDirectionUp | ui::SwipeDirectionDown, {150, 250}, {150, 30}, true},
        {ui::SwipeDirectionRight, {20, 150}, {35, 150}, false},  // too short
        {ui::SwipeDirectionRight, {20, 20}, {120, 200}, false},  // too slanted
    };
    for (const auto& c : cases) {
        int fired = 0;
        auto* s = new ui::SwipeGestureRecognizer([&](ui::GestureRecognizer*) { ++fired; });
        s->setDirection(c.direction);
        ui::addGestureRecognizer(panel, s);
        drag(at(panel, c.from), at(panel, c.to));
        EXPECT_EQ(fired > 0, c.fires) << c.direction << " " << c.from << " -> " << c.to;
        // Removed after each case so that only one recogniser is on the panel during each drag.
        ui::removeGestureRecognizer(panel, s);
    }
}

TEST_F(ControlsTest, SwitchFlipsBeforeItsActionsRun)
{
    auto* sw = new ui::Switch(ui::Rect(10, 10, 200, 200));
    panel->addSubview(sw);
    // The requested 200x200 frame gives way to the switch's fixed 51x31 size.
    EXPECT_EQ(sw->size(), ui::Size(51, 31));
    QList<bool> seenOnTouch, seenOnValue;
    // Registered with the default event, this action still runs after the flip, as the
    // true-then-false values show.
    sw->addTarget([&] { seenOnTouch << sw->isOn(); });
    sw->addTarget([&] { seenOnValue << sw->isOn(); }, ui::ControlEvent::ValueChanged);
    ASSERT_TRUE(uitest::tap(sw));
    ASSERT_TRUE(uitest::tap(sw));
    EXPECT_EQ(seenOnTouch, QList<bool>({true, false}));
    EXPECT_EQ(seenOnValue, QList<bool>({true, false}));
    sw->setOn(true);  // from code: no actions
    EXPECT_EQ(seenOnValue.size(), 2);
    sw->setEnabled(false);
    uitest::tap(sw);
    // While disabled, the tap leaves it on.
    EXPECT_TRUE(sw->isOn());
}

TEST_F(ControlsTest, EditMenuRunsItsItemAndThePasteboardKeepsText)
{
    auto* label = new ui::Label(ui::Rect(10, 200, 200, 30));
    label->setText("长按复制这段文字");
    panel->addSubview(label);
    QString copied;
    auto& menu = ui::EditMenu::shared();
    menu.setMenuItems({{"复制", [&] { ui::Pasteboard::generalPasteboard().setString(label->text()); }}});
    // The target rect is given in panel coordinates, where the label's frame lives.
    menu.setTargetRect(label->frame(), panel);
    menu.setMenuVisible(true, true);
    ASSERT_TRUE(menu.isMenuVisible());
    EXPECT_EQ(menu.visibleTitles(), QStringList({"复制"}));
    // Above the label, in the window.
    EXPECT_LT(menu.menuView()->convertRect(menu.menuView()->bounds(), nullptr).maxY(),
              label->convertRect(label->bounds(), nullptr).y);
    // Choosing the item runs its action and hides the menu.
    ASSERT_TRUE(uitest::tapButton("复制"));
    EXPECT_FALSE(menu.isMenuVisible());
    EXPECT_EQ(ui::Pasteboard::generalPasteboard().string(), "长按复制这段文字");
    EXPECT_FALSE(menu.chooseItem("复制"));  // hidden: nothing to choose
    // A tap elsewhere puts the menu away without choosing.
    ui::Pasteboard::generalPasteboard().setString("before");
    menu.setMenuVisible(true, false);
    ASSERT_TRUE(menu.isMenuVisible());
    // inner does not overlap the label or the menu. The tap hides the menu without running the
    // item, so the pasteboard keeps its text.
    uitest::tap(inner);
    EXPECT_FALSE(menu.isMenuVisible());
    EXPECT_EQ(ui::Pasteboard::generalPasteboard().string(), "before");
}

struct WebLog : ui::WebViewDelegate {
    QStringList events;
    bool shouldStartLoad(ui::WebView*, const QUrl& url, ui::WebNavigationType) override
    {
        events << "ask " + url.toString();
        // Every request is logged first; then any address with that scheme is refused and the rest
        // are allowed.
        return url.scheme() != "zvjsbridge";
    }
    void webViewDidStartLoad(ui::WebView*) override { events << "start"; }
    void webViewDidFinishLoad(ui::WebView*) override { events << "finish"; }
    void didFailLoad(ui::WebView*, const QString& e) override { events << "fail " + e; }
};

TEST_F(ControlsTest, FakeWebViewRecordsLoadsAndAnswersScripts)
{
    std::unique_ptr<ui::WebView> made(ui::WebView::create());
    auto* web = dynamic_cast<ui::FakeWebView*>(made.get());
    ASSERT_NE(web, nullptr);  // no engine installed in this binary
    auto log = std::make_shared<WebLog>();
    web->setDelegate(log);
    // Canned answers, each tied to a script.
    web->setScriptResult("document.body.offsetHeight", 812.0);
    web->setScriptResult("document.title", QString("标题"));
    web->loadHTMLString("<p>body</p>");
    // loadHTMLString records the markup, and the log shows it starts a load without asking the
    // delegate.
    EXPECT_EQ(web->loadedHTML(), "<p>body</p>");
    web->finishLoad();
    QVariant height;
    web->evaluateJavaScript("document.body.offsetHeight", [&](const QVariant& v) { height = v; });
    EXPECT_EQ(height.toDouble(), 812.0);
    QVariant title;
    // The script text differs from the key, yet it gets the title's answer.
    web->evaluateJavaScript("var t = document.title; t", [&](const QVariant& v) { title = v; });
    EXPECT_EQ(title.toString(), "标题");
    // navigate asks the delegate and returns false when refused; no start event follows.
    EXPECT_FALSE(web->navigate(QUrl("zvjsbridge://PUBLIC_SERVICE?operationId=3")));
    web->loadRequest(QUrl("http://127.0.0.1/report"));
    // failLoad passes the given message to didFailLoad.
    web->failLoad("offline");
    // QUrl keeps hosts in lower case: bridge addresses must be compared so.
    EXPECT_EQ(log->events, QStringList({"start", "finish", "ask zvjsbridge://public_service?operationId=3",
                                        "ask http://127.0.0.1/report", "start", "fail offline"}));
    EXPECT_EQ(web->requestedUrl(), QUrl("http://127.0.0.1/report"));
    // Both evaluateJavaScript calls are recorded.
    EXPECT_EQ(web->scripts().size(), 2);
}

}  // namespace
