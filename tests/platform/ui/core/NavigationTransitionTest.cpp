// Touches while screens move (a stack's push or pop, a presented screen sliding in or
// out): they go nowhere, neither to the screen being left nor to the one arriving, and
// come back once the screens settled.

#include "platform/ui/Animation.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/support/ui/HandAnimationClock.h"
#include "tests/support/ui/ScreenTest.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

using uitest::HandAnimationClock;

// A screen that is one button under the bar; its taps are counted and each opens a
// further screen, as a late tap on a screen being left would.
class ButtonScreen : public ui::ViewController {
public:
    explicit ButtonScreen(QString title) : title_(std::move(title)) { }
    int taps = 0;
    ui::Button* button = nullptr;

protected:
    void viewDidLoad() override
    {
        view()->setBackgroundColor(ui::Color::whiteColor());
        button = new ui::Button(
            ui::Rect(0, ui::NavigationBar::kHeight, view()->width(), view()->height() - ui::NavigationBar::kHeight));
        button->setTitle(title_);
        button->addTarget([this] {
            ++taps;
            if (auto* nav = navigationController())
                nav->pushViewController(std::make_shared<ButtonScreen>(QStringLiteral("相机")), true);
        });
        view()->addSubview(button);
    }

private:
    QString title_;
};

class NavigationTransitionTest : public uitest::ScreenTest {
protected:
    void TearDown() override
    {
        ui::Animation::setInstant(true);
        uitest::ScreenTest::TearDown();
    }
    void tapAt(QPoint p)
    {
        QTest::mouseClick(window()->windowHandle(), Qt::LeftButton, Qt::NoModifier, p);
        uitest::settle();
    }
    // Keys typed into the window, one after another, to what has the keyboard.
    void typeInWindow(const QString& keys)
    {
        for (const QChar c : keys)
            QTest::keyClick(window()->windowHandle(), c.toLatin1());
    }
};

}  // namespace

TEST_F(NavigationTransitionTest, ATapWhileScreensMoveGoesNowhere)
{
    enum class Move { Push, Pop, PopDuringPush };
    struct Row {
        const char* name;
        Move move;
    };
    const Row rows[] = {
        {"0.1 s into a push", Move::Push},
        {"0.1 s into a pop", Move::Pop},
        {"0.1 s into a pop that cut a push short", Move::PopDuringPush},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const bool pushes = row.move == Move::Push;
        auto root = std::make_shared<ButtonScreen>(QStringLiteral("位置"));
        auto next = std::make_shared<ButtonScreen>(QStringLiteral("取消"));
        auto nav = showInNavigation(root);
        if (row.move == Move::Pop)
            nav->pushViewController(next, false);
        uitest::settle();

        HandAnimationClock clock;
        ui::Animation::setInstant(false);
        if (row.move != Move::Pop) {
            nav->pushViewController(next, true);
            uitest::settle();
        }
        if (row.move == Move::PopDuringPush)
            clock.advanceBy(50);
        if (!pushes) {
            nav->popViewControllerAnimated(true);
            uitest::settle();
        }
        clock.advanceBy(100);
        ASSERT_GE(ui::Animation::runningCount(), 1);
        // Both screens show: the one on top (`next`, arriving or leaving) from `split` on.
        const int split = next->view()->geometry().x();
        ASSERT_GT(split, 40);
        ASSERT_LT(split, 335);
        const int y = 400;
        tapAt({split / 2, y});
        tapAt({(split + 375) / 2, y});
        if (ui::View* back = nav->navigationBar()->backItemView())
            uitest::tap(back);

        clock.advanceBy(300);
        ASSERT_TRUE(uitest::waitFor([] { return ui::Animation::runningCount() == 0; }));
        ui::Animation::setInstant(true);
        EXPECT_EQ(root->taps, 0);
        EXPECT_EQ(next->taps, 0);
        ASSERT_EQ(nav->viewControllers().size(), pushes ? 2u : 1u);

        // Once the screens settled, touches reach the top screen again.
        auto* top = static_cast<ButtonScreen*>(nav->topViewController().get());
        EXPECT_TRUE(uitest::tap(top->button));
        EXPECT_EQ(top->taps, 1);
    }
}

TEST_F(NavigationTransitionTest, ATabTapWhileTheShownStackMovesGoesNowhere)
{
    for (const bool pushes : {true, false}) {
        SCOPED_TRACE(pushes ? "0.1 s into a push" : "0.1 s into a pop");
        auto nav = std::make_shared<ui::NavigationController>(std::make_shared<ButtonScreen>(QStringLiteral("位置")));
        auto next = std::make_shared<ButtonScreen>(QStringLiteral("取消"));
        auto tabs = std::make_shared<ui::TabBarController>();
        tabs->setViewControllers({nav, std::make_shared<ButtonScreen>(QStringLiteral("我的"))});
        show(tabs);
        if (!pushes)
            nav->pushViewController(next, false);
        uitest::settle();

        HandAnimationClock clock;
        ui::Animation::setInstant(false);
        if (pushes)
            nav->pushViewController(next, true);
        else
            nav->popViewControllerAnimated(true);
        uitest::settle();
        clock.advanceBy(100);
        ASSERT_GE(ui::Animation::runningCount(), 1);
        ASSERT_TRUE(uitest::isShown(tabs->tabBar()));
        uitest::tapTab(tabs.get(), 1);
        EXPECT_EQ(tabs->selectedIndex(), 0);

        clock.advanceBy(300);
        ASSERT_TRUE(uitest::waitFor([] { return ui::Animation::runningCount() == 0; }));
        ui::Animation::setInstant(true);
        EXPECT_EQ(tabs->selectedIndex(), 0);
        EXPECT_EQ(nav->viewControllers().size(), pushes ? 2u : 1u);

        // Once the screens settled, a tab tap switches tabs again.
        EXPECT_TRUE(uitest::tapTab(tabs.get(), 1));
        EXPECT_EQ(tabs->selectedIndex(), 1);
    }
}

// A presented screen slides up or down over the one beneath: a tap at the arriving or
// leaving screen, at the one beneath, or on a tab goes nowhere, also while a second
// presentation slides in over the first.
TEST_F(NavigationTransitionTest, ATapWhileAPresentedScreenSlidesGoesNowhere)
{
    enum class Move { Present, Dismiss, PresentOverPresenting };
    struct Row {
        const char* name;
        Move move;
    };
    const Row rows[] = {
        {"0.1 s into a present", Move::Present},
        {"0.1 s into a dismiss", Move::Dismiss},
        {"0.1 s into a present over one still sliding in", Move::PresentOverPresenting},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto root = std::make_shared<ButtonScreen>(QStringLiteral("聊天设置"));
        auto rootNav = std::make_shared<ui::NavigationController>(root);
        auto tabs = std::make_shared<ui::TabBarController>();
        tabs->setViewControllers({rootNav, std::make_shared<ButtonScreen>(QStringLiteral("我的"))});
        show(tabs);
        auto picker = std::make_shared<ButtonScreen>(QStringLiteral("照片"));
        auto pickerNav = std::make_shared<ui::NavigationController>(picker);
        auto place = std::make_shared<ButtonScreen>(QStringLiteral("位置"));
        auto placeNav = std::make_shared<ui::NavigationController>(place);
        if (row.move == Move::Dismiss)
            root->presentViewController(pickerNav, false);
        uitest::settle();

        HandAnimationClock clock;
        ui::Animation::setInstant(false);
        if (row.move == Move::Dismiss) {
            pickerNav->dismissViewControllerAnimated(true);
        } else {
            root->presentViewController(pickerNav, true);
            uitest::settle();
            if (row.move == Move::PresentOverPresenting) {
                clock.advanceBy(50);
                pickerNav->presentViewController(placeNav, true);
            }
        }
        uitest::settle();
        clock.advanceBy(100);
        ASSERT_GE(ui::Animation::runningCount(), 1);
        // Both show: the moving screen from `split` down, the one beneath above it.
        ui::View* moving = (row.move == Move::PresentOverPresenting ? placeNav : pickerNav)->view();
        const int split = moving->mapTo(window(), QPoint(0, 0)).y();
        ASSERT_GT(split, 120);
        ASSERT_LT(split, 560);
        tapAt({187, (split + int(ui::NavigationBar::kHeight)) / 2});
        tapAt({187, (split + 667 - 49) / 2});
        tapAt({187, split + 30});  // the moving screen's bar
        uitest::tapTab(tabs.get(), 1);

        clock.advanceBy(600);
        ASSERT_TRUE(uitest::waitFor([] { return ui::Animation::runningCount() == 0; }));
        ui::Animation::setInstant(true);
        EXPECT_EQ(root->taps, 0);
        EXPECT_EQ(picker->taps, 0);
        EXPECT_EQ(place->taps, 0);
        EXPECT_EQ(tabs->selectedIndex(), 0);
        EXPECT_EQ(rootNav->viewControllers().size(), 1u);
        EXPECT_EQ(pickerNav->viewControllers().size(), 1u);
        EXPECT_EQ(placeNav->viewControllers().size(), 1u);

        // Once the screens settled, touches reach the top screen again.
        auto* top = row.move == Move::Dismiss ? root.get() : row.move == Move::Present ? picker.get() : place.get();
        EXPECT_TRUE(uitest::tap(top->button));
        EXPECT_EQ(top->taps, 1);
        root->dismissViewControllerAnimated(false);
        uitest::settle();
    }
}

// A new root fading in (a sign-in or a sign-out replacing every screen): a tap goes neither
// to the root that went nor to the one arriving, nor to a screen presented on it at once;
// once it showed, taps reach the top screen again.
TEST_F(NavigationTransitionTest, ATapWhileANewRootFadesInGoesNowhere)
{
    for (const bool presents : {false, true}) {
        SCOPED_TRACE(presents ? "a screen presented on the new root at once" : "the new root alone");
        auto old = show(std::make_shared<ButtonScreen>(QStringLiteral("我的")));
        auto root = std::make_shared<ButtonScreen>(QStringLiteral("注册"));
        auto front = std::make_shared<ButtonScreen>(QStringLiteral("登录"));

        HandAnimationClock clock;
        ui::Animation::setInstant(false);
        window()->setRootViewController(root, true);
        if (presents)
            root->presentViewController(front, false);
        uitest::settle();
        clock.advanceBy(100);
        ASSERT_GE(ui::Animation::runningCount(), 1);
        tapAt({187, 400});

        clock.advanceBy(300);
        ASSERT_TRUE(uitest::waitFor([] { return ui::Animation::runningCount() == 0; }));
        ui::Animation::setInstant(true);
        EXPECT_EQ(old->taps, 0);
        EXPECT_EQ(root->taps, 0);
        EXPECT_EQ(front->taps, 0);

        ButtonScreen* top = presents ? front.get() : root.get();
        EXPECT_TRUE(uitest::tap(top->button));
        EXPECT_EQ(top->taps, 1);
    }
}

namespace {

// A screen whose field takes the keyboard only when tapped.
class TapFieldScreen : public ui::ViewController {
public:
    ui::TextField* field = nullptr;

protected:
    void viewDidLoad() override
    {
        view()->setBackgroundColor(ui::Color::whiteColor());
        field = new ui::TextField(ui::Rect(10, 100, 355, 44));
        view()->addSubview(field);
    }
};

// A screen whose field takes the keyboard as the screen appears.
class FieldScreen : public TapFieldScreen {
protected:
    void viewDidAppear(bool animated) override
    {
        ui::ViewController::viewDidAppear(animated);
        field->becomeFirstResponder();
    }
};

}  // namespace

// Keys typed right after the tap that opened a screen, while it still slides in, reach
// the field that takes the keyboard as it appears, in order, with those typed after.
TEST_F(NavigationTransitionTest, KeysTypedWhileAScreenSlidesInReachItsField)
{
    enum class Move { Push, Present, PushFromAField };
    struct Row {
        const char* name;
        Move move;
    };
    const Row rows[] = {
        {"a push", Move::Push},
        {"a present", Move::Present},
        {"a push from a screen whose field has the keyboard", Move::PushFromAField},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto root = std::make_shared<FieldScreen>();
        auto nav = showInNavigation(root);
        uitest::settle();
        if (row.move == Move::PushFromAField)
            ASSERT_TRUE(root->field->isFirstResponder());
        else
            root->field->resignFirstResponder();

        auto next = std::make_shared<FieldScreen>();
        HandAnimationClock clock;
        ui::Animation::setInstant(false);
        if (row.move == Move::Present)
            root->presentViewController(next, true);
        else
            nav->pushViewController(next, true);
        uitest::settle();
        clock.advanceBy(100);
        ASSERT_GE(ui::Animation::runningCount(), 1);
        typeInWindow("1380");
        uitest::settle();
        typeInWindow("0000");
        clock.advanceBy(300);  // the slide ends; keys come on before the held ones went
        typeInWindow("000");
        ASSERT_TRUE(uitest::waitFor([&] { return next->field->text().size() >= 11; }))
            << next->field->text().toStdString();
        ui::Animation::setInstant(true);
        EXPECT_EQ(next->field->text(), "13800000000");
        EXPECT_EQ(root->field->text(), "");
        EXPECT_TRUE(next->field->isFirstResponder());

        // Once settled, keys go straight to the field.
        typeInWindow("9");
        EXPECT_EQ(next->field->text(), "138000000009");
        if (row.move == Move::Present)
            root->dismissViewControllerAnimated(false);
        uitest::settle();
    }
}

// A tap on a field while its screen still slides (in, or back in under a pop) gives it the
// keyboard once the slide ended, and the keys typed meanwhile reach it, in order; a tap on
// the field of the screen that leaves gives nothing the keyboard.
TEST_F(NavigationTransitionTest, AFieldTappedWhileItsScreenSlidesGetsTheKeysTypedMeanwhile)
{
    enum class Move { Push, Present, Pop, PopTapOnLeaving };
    struct Row {
        const char* name;
        Move move;
        int tapAtMs;
        bool arrives;
    };
    const Row rows[] = {
        {"a push, the tap at 50 ms", Move::Push, 50, true},
        {"a push, the tap at 200 ms", Move::Push, 200, true},
        {"a present, the tap at 200 ms", Move::Present, 200, true},
        {"a pop, the tap on the returning screen's field at 100 ms", Move::Pop, 100, true},
        {"a pop, the tap on the leaving screen's field at 100 ms", Move::PopTapOnLeaving, 100, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto root = std::make_shared<TapFieldScreen>();
        auto next = std::make_shared<TapFieldScreen>();
        auto nav = showInNavigation(root);
        const bool pops = row.move == Move::Pop || row.move == Move::PopTapOnLeaving;
        if (pops)
            nav->pushViewController(next, false);
        uitest::settle();
        ASSERT_EQ(ui::View::currentFirstResponder(), nullptr);

        HandAnimationClock clock;
        ui::Animation::setInstant(false);
        if (row.move == Move::Present)
            root->presentViewController(next, true);
        else if (pops)
            nav->popViewControllerAnimated(true);
        else
            nav->pushViewController(next, true);
        uitest::settle();
        clock.advanceBy(row.tapAtMs);
        ASSERT_GE(ui::Animation::runningCount(), 1);
        // On the part of the field that shows now, mid-slide.
        ui::TextField* tapped = row.move == Move::PopTapOnLeaving || !pops ? next->field : root->field;
        QRect shows =
            QRect(tapped->mapTo(window(), QPoint(0, 0)), tapped->QWidget::size()).intersected(window()->rect());
        if (tapped == root->field)  // left of the screen leaving over it
            shows = shows.intersected(QRect(0, 0, next->view()->geometry().x(), window()->height()));
        ASSERT_GE(shows.width(), 2);
        const QPoint at = shows.center();
        QTest::mouseClick(window()->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
        typeInWindow("1380");
        uitest::settle();
        typeInWindow("0000");
        clock.advanceBy(400);  // the slide ends
        typeInWindow("000");
        ui::TextField* expected = row.move == Move::Pop ? root->field : next->field;
        if (row.arrives) {
            ASSERT_TRUE(uitest::waitFor([&] { return expected->text().size() >= 11; }))
                << expected->text().toStdString();
        } else {
            ASSERT_TRUE(uitest::waitFor([] { return ui::Animation::runningCount() == 0; }));
        }
        uitest::settle();
        ui::Animation::setInstant(true);
        if (row.arrives) {
            EXPECT_EQ(expected->text(), "13800000000");
            EXPECT_TRUE(expected->isFirstResponder());
        } else {
            EXPECT_EQ(ui::View::currentFirstResponder(), nullptr);
        }
        EXPECT_EQ((row.move == Move::Pop ? next : root)->field->text(), "");
        if (row.move == Move::PopTapOnLeaving) {
            EXPECT_EQ(root->field->text(), "");
        }
        if (row.move == Move::Present)
            root->dismissViewControllerAnimated(false);
        if (ui::View* fr = ui::View::currentFirstResponder())
            fr->resignFirstResponder();
        uitest::settle();
    }
}

namespace {

constexpr char kQuitDuring[] = "FARMLINK_QUIT_DURING";

// Says when it is let go: the output is all the parent process sees of the child.
class LeavingScreen : public ButtonScreen {
public:
    using ButtonScreen::ButtonScreen;
    ~LeavingScreen() override
    {
        std::fputs("leaving screen let go\n", stdout);
        std::fflush(stdout);
    }
};

}  // namespace

// The application object goes while a transition runs, as when the app quits (or a test
// process ends) mid-push or mid-pop: the process ends cleanly, and a screen the transition
// was taking away is let go. Each move runs in a process of its own (QuitsWhileScreensMove),
// as the application object goes only when the process ends.
TEST_F(NavigationTransitionTest, QuittingWhileScreensMoveEndsCleanly)
{
    struct Row {
        const char* move;
        bool leaves;  // a screen leaves the stack with the transition
    };
    for (const Row& row : {Row{"push", false}, Row{"push replacing the stack", true}, Row{"pop", true}}) {
        SCOPED_TRACE(row.move);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(kQuitDuring, row.move);
        // The window lives until the process ends, as the app's does: no leak to report.
        env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":detect_leaks=0");
        QProcess child;
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(),
                    {"--gtest_filter=NavigationTransitionTest.QuitsWhileScreensMove"});
        ASSERT_TRUE(child.waitForFinished(uitest::kEventWaitMs));
        const QString out = QString::fromUtf8(child.readAllStandardOutput());
        const QString err = QString::fromUtf8(child.readAllStandardError());
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << qPrintable(out) << qPrintable(err);
        EXPECT_EQ(child.exitCode(), 0) << qPrintable(out) << qPrintable(err);
        EXPECT_TRUE(out.contains("[       OK ] NavigationTransitionTest.QuitsWhileScreensMove")) << qPrintable(out);
        EXPECT_EQ(out.contains("leaving screen let go"), row.leaves) << qPrintable(out);
    }
}

TEST_F(NavigationTransitionTest, QuitsWhileScreensMove)
{
    const QByteArray move = qgetenv(kQuitDuring);
    if (move.isEmpty())
        GTEST_SKIP() << "run by QuittingWhileScreensMoveEndsCleanly in a process of its own";
    auto* appWindow = new ui::Window();  // lives until the process ends, as the app's does
    appWindow->makeKeyAndVisible();
    const bool replaces = move == "push replacing the stack";
    ui::ViewControllerPtr root;
    if (replaces)
        root = std::make_shared<LeavingScreen>(QStringLiteral("位置"));
    else
        root = std::make_shared<ButtonScreen>(QStringLiteral("位置"));
    auto nav = std::make_shared<ui::NavigationController>(std::move(root));
    appWindow->setRootViewController(nav);
    if (move == "pop")
        nav->pushViewController(std::make_shared<LeavingScreen>(QStringLiteral("取消")), false);
    uitest::settle();

    // Installed to the end: the transition stands still until the application object goes.
    auto* clock = new HandAnimationClock;
    ui::Animation::setInstant(false);
    if (move == "pop")
        nav->popViewControllerAnimated(true);
    else if (replaces)
        nav->setViewControllers({std::make_shared<ButtonScreen>(QStringLiteral("取消"))}, true);
    else
        nav->pushViewController(std::make_shared<ButtonScreen>(QStringLiteral("取消")), true);
    uitest::settle();
    clock->advanceBy(100);
    ASSERT_EQ(ui::Animation::runningCount(), 1);
}
