#include "platform/foundation/Clock.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/RequestOwner.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Button.h"
#include "platform/ui/Guard.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/RaisedBy.h"
#include "platform/ui/TabBarController.h"
#include "tests/support/FakeApiServer.h"
#include "tests/support/ui/HandAnimationClock.h"
#include "tests/support/ui/ScreenTest.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QPointer>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace ui;

class OverlaysTest : public uitest::ScreenTest { };

TEST_F(OverlaysTest, HudKindsTextsAndHistory)
{
    pf::ScopedFakeClock clock;
    EXPECT_EQ(ProgressHUD::kind(), HUDKind::None);
    ProgressHUD::showWithMask();
    EXPECT_EQ(ProgressHUD::kind(), HUDKind::Busy);
    EXPECT_TRUE(ProgressHUD::isMasked());
    ProgressHUD::showSuccess("登入成功");  // replaces the busy HUD
    EXPECT_EQ(ProgressHUD::kind(), HUDKind::Success);
    EXPECT_EQ(ProgressHUD::text(), "登入成功");
    EXPECT_FALSE(ProgressHUD::isMasked());

    // Info, success and error go away by themselves; busy stays.
    clock->advance(1000);
    EXPECT_EQ(ProgressHUD::kind(), HUDKind::Success);
    clock->advance(2000);
    EXPECT_EQ(ProgressHUD::kind(), HUDKind::None);
    EXPECT_EQ(ProgressHUD::lastKind(), HUDKind::Success);
    EXPECT_EQ(ProgressHUD::lastText(), "登入成功");
    ProgressHUD::show();
    clock->advance(60000);
    EXPECT_EQ(ProgressHUD::kind(), HUDKind::Busy);
    // A new HUD restarts the time: an old timer does not take down the new HUD.
    ProgressHUD::showInfo("请输入电话或密码");
    clock->advance(1400);
    ProgressHUD::showError("密码错误");
    clock->advance(1400);
    EXPECT_EQ(ProgressHUD::kind(), HUDKind::Error);
    ProgressHUD::dismiss();
    EXPECT_FALSE(ProgressHUD::isVisible());

    const auto h = ProgressHUD::history();
    ASSERT_EQ(h.size(), 5u);
    EXPECT_EQ(h[0].kind, HUDKind::Busy);
    EXPECT_TRUE(h[0].masked);
    EXPECT_EQ(h[3].text, "请输入电话或密码");
    EXPECT_EQ(h[4].kind, HUDKind::Error);
}

TEST_F(OverlaysTest, MaskedHudBlocksTouchesPlainHudLetsThemThrough)
{
    auto* b = new Button(Rect(100, 300, 175, 60));  // under the HUD's bubble
    b->setTitle("go");
    window()->addSubview(b);
    int taps = 0;
    b->addTarget([&] { ++taps; });
    ProgressHUD::showWithMask();
    EXPECT_FALSE(uitest::tap(b));
    EXPECT_EQ(taps, 0);
    ProgressHUD::show();  // no cover
    EXPECT_TRUE(uitest::tap(b));
    EXPECT_EQ(taps, 1);
    ProgressHUD::showError("失败");
    EXPECT_TRUE(uitest::tap(b));
    EXPECT_EQ(taps, 2);
    ProgressHUD::showWithMask();
    ProgressHUD::dismiss();
    EXPECT_TRUE(uitest::tap(b));
    EXPECT_EQ(taps, 3);
}

TEST_F(OverlaysTest, AlertIndexesAndPressingByTitle)
{
    QList<int> pressed;
    auto* a = new AlertView("提示", "确定删除吗？", "取消", {"确定", "", "稍后"}, [&](int i) { pressed << i; });
    EXPECT_EQ(a->buttonTitles(), QStringList({"取消", "确定", "稍后"}));
    EXPECT_EQ(a->cancelButtonIndex(), 0);
    a->show();
    ASSERT_EQ(AlertBase::topAlert(), a);
    EXPECT_EQ(a->title(), "提示");
    EXPECT_EQ(a->message(), "确定删除吗？");
    EXPECT_TRUE(uitest::pressAlertButton("确定"));
    EXPECT_EQ(pressed, QList<int>({1}));
    EXPECT_TRUE(AlertBase::visibleAlerts().isEmpty());
    EXPECT_FALSE(uitest::pressAlertButton("确定"));  // gone

    // No cancel button: the others start at 0.
    auto* b = new AlertView("", "只有确定", "", {"确定"}, [&](int i) { pressed << i + 100; });
    b->show();
    EXPECT_EQ(b->cancelButtonIndex(), -1);
    EXPECT_TRUE(uitest::pressAlertButton("确定"));
    EXPECT_EQ(pressed.back(), 100);
}

TEST_F(OverlaysTest, AlertCoversTheScreen)
{
    auto* under = new Button(Rect(0, 0, 375, 667));
    window()->addSubview(under);
    int taps = 0;
    under->addTarget([&] { ++taps; });
    auto* a = new AlertView("标题", "", "好", {});
    a->show();
    EXPECT_FALSE(uitest::tap(under));
    EXPECT_EQ(taps, 0);
    EXPECT_TRUE(uitest::pressAlertButton("好"));
    EXPECT_TRUE(uitest::tap(under));
    EXPECT_EQ(taps, 1);
}

TEST_F(OverlaysTest, ActionSheetIndexesDestructiveOthersCancel)
{
    int got = -1;
    auto* s = new ActionSheet("选择", "取消", "删除", {"拍照", "相册"}, [&](int i) { got = i; });
    EXPECT_EQ(s->buttonTitles(), QStringList({"删除", "拍照", "相册", "取消"}));
    EXPECT_EQ(s->destructiveButtonIndex(), 0);
    EXPECT_EQ(s->cancelButtonIndex(), 3);
    s->showInView(window());
    EXPECT_TRUE(uitest::pressAlertButton("相册"));
    EXPECT_EQ(got, 2);
    auto* t = new ActionSheet("", "取消", "", {"男", "女"}, [&](int i) { got = i; });
    t->showInView(nullptr);
    EXPECT_TRUE(uitest::pressAlertButton("取消"));
    EXPECT_EQ(got, 2);
}

TEST_F(OverlaysTest, KeyboardNotificationsCarryFramesAndDuration)
{
    QStringList names;
    QList<KeyboardInfo> infos;
    auto& nc = pf::NotificationCenter::defaultCenter();
    int tag;
    for (const QString& n : {Keyboard::WillShowNotification, Keyboard::WillHideNotification,
                             Keyboard::WillChangeFrameNotification, Keyboard::DidShowNotification})
        nc.addObserver(&tag, n, [&](const pf::Notification& note) {
            names << note.name;
            infos << Keyboard::info(note);
        });
    Keyboard::show(216, 0.25);
    EXPECT_TRUE(Keyboard::isVisible());
    EXPECT_EQ(Keyboard::frame(), Rect(0, 667 - 216, 375, 216));
    ASSERT_EQ(names, QStringList({Keyboard::WillChangeFrameNotification, Keyboard::WillShowNotification,
                                  Keyboard::DidShowNotification}));
    EXPECT_EQ(infos[0].beginFrame, Rect(0, 667, 375, 216));
    EXPECT_EQ(infos[0].endFrame, Rect(0, 451, 375, 216));
    EXPECT_DOUBLE_EQ(infos[0].duration, 0.25);

    names.clear();
    infos.clear();
    Keyboard::changeFrame({0, 400, 375, 267}, 0.1);
    ASSERT_EQ(names, QStringList({Keyboard::WillChangeFrameNotification}));
    EXPECT_EQ(infos[0].beginFrame, Rect(0, 451, 375, 216));
    names.clear();
    infos.clear();
    Keyboard::hide();
    EXPECT_FALSE(Keyboard::isVisible());
    EXPECT_EQ(names, QStringList({Keyboard::WillChangeFrameNotification, Keyboard::WillHideNotification}));
    EXPECT_EQ(infos[0].endFrame.y, 667);
    nc.removeObserver(&tag);
}

TEST_F(OverlaysTest, InstantAnimationsApplyAndCompleteAtOnce)
{
    View v(Rect(0, 0, 10, 10));
    bool finished = false;
    animateWithDuration(
        0.3,
        [&] {
            v.setFrame({100, 0, 10, 10});
            v.setAlpha(0.5);
        },
        [&](bool f) { finished = f; });
    EXPECT_TRUE(finished);
    EXPECT_EQ(v.x(), 100);
    EXPECT_EQ(v.alpha(), 0.5);
}

TEST_F(OverlaysTest, RealAnimationsMoveOverTimeAndComplete)
{
    Animation::setInstant(false);
    auto& v = *new View(Rect(0, 0, 10, 10));
    window()->addSubview(&v);
    bool finished = false;
    animateWithDuration(
        0.05,
        [&] {
            v.setFrame({100, 0, 10, 10});
        },
        [&](bool f) { finished = f; });
    EXPECT_FALSE(finished);
    EXPECT_EQ(v.x(), 100);                            // the frame is the end value at once
    EXPECT_EQ(v.geometry().topLeft(), QPoint(0, 0));  // what shows starts where it was
    EXPECT_EQ(Animation::runningCount(), 1);
    EXPECT_TRUE(uitest::waitFor([&] { return finished; }));
    EXPECT_EQ(v.frame(), Rect(100, 0, 10, 10));
    EXPECT_EQ(v.geometry().topLeft(), QPoint(100, 0));
    EXPECT_EQ(Animation::runningCount(), 0);
    Animation::setInstant(true);
}

namespace {

// A screen that says things: at once in its own act, or through a callback held for later,
// as a reply to its request would.
class SayingScreen : public ViewController {
public:
    std::function<void()> later(std::function<void(SayingScreen*)> say) { return guard(this, std::move(say)); }
    // Run as the screen loads, as a screen starts its first request; as it goes.
    std::function<void()> onLoad, onWillDisappear, onDidDisappear;

protected:
    void viewDidLoad() override
    {
        ViewController::viewDidLoad();
        if (onLoad)
            onLoad();
    }
    void viewWillDisappear(bool animated) override
    {
        ViewController::viewWillDisappear(animated);
        if (onWillDisappear)
            onWillDisappear();
    }
    void viewDidDisappear(bool animated) override
    {
        ViewController::viewDidDisappear(animated);
        if (onDidDisappear)
            onDidDisappear();
    }
};

struct Saying {
    const char* name;
    std::function<void()> say;
    std::function<bool()> shows;
};

std::vector<Saying> sayings()
{
    return {
        {"an info notice", [] { ProgressHUD::showInfo("只显示前10000条！"); },
         [] { return ProgressHUD::kind() != HUDKind::None; }},
        {"a busy HUD with its cover", [] { ProgressHUD::showWithMask(); }, [] { return ProgressHUD::isVisible(); }},
        {"an alert",
         [] { (new AlertView(QStringLiteral("提示"), QStringLiteral("删除失败"), QStringLiteral("确定")))->show(); },
         [] { return !AlertBase::visibleAlerts().isEmpty(); }},
        {"an action sheet",
         [] { (new ActionSheet({}, QStringLiteral("取消"), {}, {QStringLiteral("拍照")}))->showInView(); },
         [] { return !AlertBase::visibleAlerts().isEmpty(); }},
    };
}

}  // namespace

// What a screen raised goes with it when it is popped or dismissed, with or without
// animation, and what reaches it a turn after it went shows nowhere; what the screen below
// raised stays.
TEST_F(OverlaysTest, WhatAScreenRaisedGoesWithIt)
{
    enum class Leave { Pop, AnimatedPop, PopToRoot, Dismiss };
    const std::pair<const char*, Leave> leaves[] = {
        {"popped at once", Leave::Pop},
        {"popped with its slide", Leave::AnimatedPop},
        {"popped to the root", Leave::PopToRoot},
        {"dismissed", Leave::Dismiss},
    };
    for (const Saying& saying : sayings()) {
        for (const auto& [leaveName, leave] : leaves) {
            SCOPED_TRACE(std::string(saying.name) + ", " + leaveName);
            auto root = std::make_shared<SayingScreen>();
            auto nav = showInNavigation(root);
            auto top = std::make_shared<SayingScreen>();
            auto comeNow = [&] {
                if (leave == Leave::Dismiss)
                    root->presentViewController(top, false);
                else
                    nav->pushViewController(top, false);
                uitest::settle();
            };
            comeNow();
            auto leaveNow = [&] {
                if (leave == Leave::Dismiss)
                    root->dismissViewControllerAnimated(false);
                else if (leave == Leave::PopToRoot)
                    nav->popToRootViewControllerAnimated(false);
                else
                    nav->popViewControllerAnimated(leave == Leave::AnimatedPop);
                uitest::settle();
            };

            // Said by the screen on top, which then leaves.
            top->later([&](SayingScreen*) { saying.say(); })();
            ASSERT_TRUE(saying.shows());
            leaveNow();
            EXPECT_FALSE(saying.shows());

            // Said by it a turn after it left: shown nowhere.
            comeNow();
            auto reply = top->later([&](SayingScreen*) { saying.say(); });
            leaveNow();
            reply();
            EXPECT_FALSE(saying.shows());

            // Said by the screen below, before and after the one on top came and went: stays.
            root->later([&](SayingScreen*) { saying.say(); })();
            ASSERT_TRUE(saying.shows());
            comeNow();
            leaveNow();
            EXPECT_TRUE(saying.shows());
            ProgressHUD::dismiss();
            for (AlertBase* a : AlertBase::visibleAlerts())
                a->pressButtonAtIndex(0);
            uitest::settle();
        }
    }
}

// A screen that says its outcome and leaves in the same act (saved, then back) leaves the
// saying to the screen it returns to, in either order; a pop by the back item takes a
// notice along.
TEST_F(OverlaysTest, AnOutcomeSaidAsTheScreenLeavesStays)
{
    auto root = std::make_shared<SayingScreen>();
    auto nav = showInNavigation(root);
    auto top = std::make_shared<SayingScreen>();
    nav->pushViewController(top, false);
    uitest::settle();
    top->later([nav](SayingScreen*) {
        ProgressHUD::showSuccess("发布成功");
        nav->popViewControllerAnimated(false);
    })();
    uitest::settle();
    EXPECT_EQ(ProgressHUD::text(), "发布成功");

    nav->pushViewController(top, false);
    uitest::settle();
    top->later([nav](SayingScreen*) {
        nav->popViewControllerAnimated(false);
        ProgressHUD::showError("已删除");
    })();
    uitest::settle();
    EXPECT_EQ(ProgressHUD::text(), "已删除");

    nav->pushViewController(top, false);
    uitest::settle();
    top->later([](SayingScreen*) { ProgressHUD::showInfo("只显示前10000条！"); })();
    ASSERT_TRUE(ProgressHUD::isVisible());
    ASSERT_TRUE(uitest::tap(nav->navigationBar()->backItemView()));
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    EXPECT_FALSE(ProgressHUD::isVisible());
}

namespace {

// What a screen starts whose answer comes later, with a callback bound to nothing: a
// request to a loopback server that holds its reply, or a timer on the driven clock.
class Answers {
public:
    Answers()
    {
        server_.setPathReply("/failing", farmlink::test::StubReply::json(QJsonObject{}, 500));
        server_.setPathReply("/ok", farmlink::test::StubReply::json(QJsonObject{{"message", "ok"}}));
        EXPECT_TRUE(server_.start());
        server_.holdReplies();
    }
    void failingRequest(std::function<void()> say)
    {
        requests_->GET(QUrl(server_.baseUrl() + "failing"), {}, nullptr,
                       [say = std::move(say)](const pf::HTTPError&) { say(); });
    }
    void request(std::function<void()> say)
    {
        requests_->GET(
            QUrl(server_.baseUrl() + "ok"), {}, [say = std::move(say)](const QJsonValue&) { say(); }, nullptr);
    }
    void timer(std::function<void()> say) { pf::after(500, std::move(say)); }
    // Every answer started so far comes in.
    void answer()
    {
        server_.releaseReplies();
        EXPECT_TRUE(uitest::waitFor([] { return pf::HTTPSessionManager::runningTaskTotal() == 0; }));
        clock_->advance(500);
        uitest::settle();
        server_.holdReplies();
    }

private:
    pf::ScopedFakeClock clock_;
    farmlink::test::FakeApiServer server_;
    pf::RequestOwner requests_;
};

struct Starting {
    const char* name;
    std::function<void(Answers&, std::function<void()>)> start;
};

std::vector<Starting> startings()
{
    return {
        {"a request's failure", [](Answers& a, std::function<void()> say) { a.failingRequest(std::move(say)); }},
        {"a request's reply", [](Answers& a, std::function<void()> say) { a.request(std::move(say)); }},
        {"a timer", [](Answers& a, std::function<void()> say) { a.timer(std::move(say)); }},
    };
}

}  // namespace

// The answer to a request a screen made, or a timer it set, goes with the screen though
// its callback is bound to nothing: started in a tap or as the screen loads, it shows
// nothing once the screen was popped, and what the screen below says stays.
TEST_F(OverlaysTest, AnUnboundAnswerGoesWithTheScreenThatAsked)
{
    Answers answers;
    for (const Starting& starting : startings()) {
        for (const Saying& saying : sayings()) {
            for (const bool onLoad : {false, true}) {
                SCOPED_TRACE(std::string(starting.name) + ", " + saying.name +
                             (onLoad ? ", as it loads" : ", in a tap"));
                auto root = std::make_shared<SayingScreen>();
                auto nav = showInNavigation(root);
                auto top = std::make_shared<SayingScreen>();
                const std::function<void()> start = [&] { starting.start(answers, saying.say); };
                if (onLoad)
                    top->onLoad = start;
                nav->pushViewController(top, false);
                uitest::settle();
                if (!onLoad)
                    top->later([&](SayingScreen*) { start(); })();
                nav->popViewControllerAnimated(false);
                uitest::settle();
                answers.answer();
                EXPECT_FALSE(saying.shows());

                // Asked by the screen below: its answer shows.
                root->later([&](SayingScreen*) { start(); })();
                answers.answer();
                EXPECT_TRUE(saying.shows());
                ProgressHUD::dismiss();
                for (AlertBase* a : AlertBase::visibleAlerts())
                    a->pressButtonAtIndex(0);
                uitest::settle();
            }
        }
    }
}

// An answer bound to nothing that says the screen's outcome and then takes the screen
// away leaves the saying to the screen below.
TEST_F(OverlaysTest, AnOutcomeAnUnboundAnswerSaysBeforeThePopStays)
{
    Answers answers;
    for (const Starting& starting : startings()) {
        SCOPED_TRACE(starting.name);
        auto root = std::make_shared<SayingScreen>();
        auto nav = showInNavigation(root);
        auto top = std::make_shared<SayingScreen>();
        nav->pushViewController(top, false);
        uitest::settle();
        top->later([&](SayingScreen*) {
            starting.start(answers, [nav] {
                ProgressHUD::showSuccess("发布成功");
                nav->popViewControllerAnimated(false);
            });
        })();
        answers.answer();
        EXPECT_EQ(nav->viewControllers().size(), 1u);
        EXPECT_EQ(ProgressHUD::text(), "发布成功");
        ProgressHUD::dismiss();
    }
}

namespace {

// Takes whatever the screens said down, so the next row starts with nothing shown.
void takeDownWhatShows()
{
    ProgressHUD::dismiss();
    for (AlertBase* a : AlertBase::visibleAlerts())
        a->pressButtonAtIndex(0);
    uitest::settle();
}

// Pops the top screen of `nav`, at once or with its slide (to its end), and drops `top`,
// the last reference to it: the common end of a popped screen. True once it and its view
// are deleted.
bool popAndDelete(NavigationController& nav, std::shared_ptr<SayingScreen>& top, bool slide)
{
    const std::weak_ptr<SayingScreen> weak = top;
    const QPointer<View> view = top->viewIfLoaded();
    if (slide) {
        uitest::HandAnimationClock clock;
        Animation::setInstant(false);
        nav.popViewControllerAnimated(true);
        top.reset();
        uitest::settle();
        clock.advanceBy(1000);
        const bool ended = uitest::waitFor([] { return Animation::runningCount() == 0; });
        Animation::setInstant(true);
        if (!ended)
            return false;
    } else {
        nav.popViewControllerAnimated(false);
        top.reset();
    }
    uitest::settle();
    return weak.expired() && !view;
}

}  // namespace

// A screen popped and deleted before the answer to its request or its timer: the answer,
// bound to nothing, shows nothing over the screen below; what that screen asks shows.
TEST_F(OverlaysTest, AnUnboundAnswerShowsNothingOnceItsScreenWasDeleted)
{
    Answers answers;
    for (const Starting& starting : startings()) {
        for (const Saying& saying : sayings()) {
            for (const bool onLoad : {false, true}) {
                for (const bool slide : {false, true}) {
                    SCOPED_TRACE(std::string(starting.name) + ", " + saying.name +
                                 (onLoad ? ", as it loads" : ", in a tap") +
                                 (slide ? ", popped with its slide" : ", popped at once"));
                    auto root = std::make_shared<SayingScreen>();
                    auto nav = showInNavigation(root);
                    auto top = std::make_shared<SayingScreen>();
                    const std::function<void()> start = [&] { starting.start(answers, saying.say); };
                    if (onLoad)
                        top->onLoad = start;
                    nav->pushViewController(top, false);
                    uitest::settle();
                    if (!onLoad)
                        top->later([&](SayingScreen*) { start(); })();
                    ASSERT_TRUE(popAndDelete(*nav, top, slide));
                    answers.answer();
                    EXPECT_FALSE(saying.shows());

                    root->later([&](SayingScreen*) { start(); })();
                    answers.answer();
                    EXPECT_TRUE(saying.shows());
                    takeDownWhatShows();
                }
            }
        }
    }
}

// A request or a timer a screen starts in its own viewWillDisappear or viewDidDisappear
// acts for that screen: once it went (kept or deleted), its answer shows nothing.
TEST_F(OverlaysTest, WorkAScreenStartsAsItGoesActsForIt)
{
    Answers answers;
    for (const Starting& starting : startings()) {
        for (const Saying& saying : sayings()) {
            for (const bool did : {false, true}) {
                for (const bool deleted : {false, true}) {
                    SCOPED_TRACE(std::string(starting.name) + ", " + saying.name +
                                 (did ? ", in viewDidDisappear" : ", in viewWillDisappear") +
                                 (deleted ? ", deleted" : ", kept"));
                    auto root = std::make_shared<SayingScreen>();
                    auto nav = showInNavigation(root);
                    auto top = std::make_shared<SayingScreen>();
                    nav->pushViewController(top, false);
                    uitest::settle();
                    const std::function<void()> start = [&] { starting.start(answers, saying.say); };
                    (did ? top->onDidDisappear : top->onWillDisappear) = start;
                    if (deleted) {
                        ASSERT_TRUE(popAndDelete(*nav, top, false));
                    } else {
                        nav->popViewControllerAnimated(false);
                        uitest::settle();
                    }
                    answers.answer();
                    EXPECT_FALSE(saying.shows());
                    takeDownWhatShows();
                }
            }
        }
    }
}

// Whether a screen's answer may show is decided by where the screen is now, in each way:
// popped and then shown anew (the root of a new stack, a tab) it speaks again, popped and
// left it does not; dismissed with its stack let go while it lives it says nothing over the
// screen below, presented and shown it speaks; held by the stack that replaced the window's
// root, or by its own new root view, it speaks, replaced by another root it does not.
TEST_F(OverlaysTest, WhetherAScreensAnswerShowsIsDecidedByWhereTheScreenIsNow)
{
    struct Stage {
        std::shared_ptr<SayingScreen> top = std::make_shared<SayingScreen>();
        QPointer<View> speaker;                            // the view the answer comes to: the screen's own unless set
        std::shared_ptr<uitest::HandAnimationClock> slow;  // a transition left under way
    };
    const auto pushedAndPopped = [this](Stage& s) {
        auto nav = showInNavigation(std::make_shared<SayingScreen>());
        nav->pushViewController(s.top, false);
        uitest::settle();
        nav->popViewControllerAnimated(false);
        uitest::settle();
    };
    const struct {
        const char* name;
        std::function<void(Stage&)> place;
        bool shows;
    } rows[] = {
        {"popped, then the root of a new stack",
         [&](Stage& s) {
             pushedAndPopped(s);
             window()->setRootViewController(std::make_shared<NavigationController>(s.top));
         },
         true},
        {"popped, then the first screen of a tab's stack",
         [&](Stage& s) {
             pushedAndPopped(s);
             auto tabs = std::make_shared<TabBarController>();
             tabs->setViewControllers(
                 {std::make_shared<SayingScreen>(), std::make_shared<NavigationController>(s.top)});
             window()->setRootViewController(tabs);
             tabs->setSelectedIndex(1);
         },
         true},
        {"popped and left", [&](Stage& s) { pushedAndPopped(s); }, false},
        {"dismissed, its stack let go while it lives",
         [&](Stage& s) {
             auto root = std::make_shared<SayingScreen>();
             show(root);
             root->presentViewController(std::make_shared<NavigationController>(s.top), false);
             uitest::settle();
             root->dismissViewControllerAnimated(false);
         },
         false},
        {"presented in a stack, its dismissal under way",
         [&](Stage& s) {
             auto root = std::make_shared<SayingScreen>();
             show(root);
             root->presentViewController(std::make_shared<NavigationController>(s.top), false);
             uitest::settle();
             s.slow = std::make_shared<uitest::HandAnimationClock>();
             Animation::setInstant(false);
             root->dismissViewControllerAnimated(true);
         },
         false},
        {"presented in a stack and shown",
         [&](Stage& s) {
             auto root = std::make_shared<SayingScreen>();
             show(root);
             root->presentViewController(std::make_shared<NavigationController>(s.top), false);
         },
         true},
        {"the window's root, then held by the stack that replaced it",
         [&](Stage& s) {
             show(s.top);
             window()->setRootViewController(std::make_shared<NavigationController>(s.top));
         },
         true},
        {"the window's root, replaced by another",
         [&](Stage& s) {
             show(s.top);
             window()->setRootViewController(std::make_shared<SayingScreen>());
         },
         false},
        {"popped, its root view replaced by one holding it, pushed again",
         [&](Stage& s) {
             auto nav = showInNavigation(std::make_shared<SayingScreen>());
             nav->pushViewController(s.top, false);
             uitest::settle();
             View* old = s.top->view();
             s.speaker = new View(Rect(0, 100, 100, 40));
             old->addSubview(s.speaker);
             nav->popViewControllerAnimated(false);
             uitest::settle();
             auto* wrapper = new View(Window::mainScreenBounds());
             s.top->setView(wrapper);
             wrapper->addSubview(old);
             nav->pushViewController(s.top, false);
         },
         true},
    };
    for (const Saying& saying : sayings()) {
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(saying.name) + ", " + row.name);
            Stage stage;
            row.place(stage);
            uitest::settle();
            if (stage.speaker) {
                RaisedBy scope(static_cast<const QObject*>(stage.speaker.data()));
                saying.say();
            } else {
                stage.top->later([&](SayingScreen*) { saying.say(); })();
            }
            uitest::settle();
            EXPECT_EQ(saying.shows(), row.shows);
            if (stage.slow) {
                stage.slow->advanceBy(1000);
                Animation::setInstant(true);
                uitest::settle();
            }
            takeDownWhatShows();
            window()->setRootViewController(std::make_shared<ViewController>());
            uitest::settle();
        }
    }
}
