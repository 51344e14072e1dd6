// The first web screen of a process on a real X server: the body must show, as pixels on
// the display, whichever screen comes first, with the engine started as the app starts it
// (before the window first shows at every launch, signed in or not: a sign-in, a sign-up or
// the sign-in after a password change finds nothing left to start, and no turn of the way in
// holds the window long), or by that screen (its view stands in until the engine is in). An app that
// ends right after its engine's start ends cleanly. Each row is a cold process.
#include "app/VLTabBarController.h"
#include "common/ShellScreens.h"
#include "features/account/LoginViewController.h"
#include "features/account/VLPublishViewController.h"
#include "features/mine/ChangePasswordViewController.h"
#include "features/mine/SettingTableController.h"
#include "features/mine/WoDeViewController.h"
#include "features/news/ArticleCells.h"
#include "features/news/BaseViewController.h"
#include "features/news/WenZhangXiangqingController.h"
#include "features/news/ZiXunViewController.h"
#include "features/tools/WebViewViewController.h"
#include "platform/ui/TransitionShield.h"
#include "platform/ui/WebEngineModule.h"
#include "tests/app/AppRoadFixture.h"
#include "tests/support/QtTestMain.h"
#include "tests/support/ui/LongestTurn.h"
#include "tests/support/ui/ScreenTest.h"

#include <QElapsedTimer>
#include <QExposeEvent>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <algorithm>
#include <optional>
#include <unistd.h>

#ifdef FARMLINK_WEB_MODULE
namespace {

constexpr const char* kScreenVariable = "FARMLINK_FIRST_WEB_SCREEN";
// "launch": the engine is set up as the app sets it up, signed in; "sign-in": so, the app
// launched signed out, then signed in on the login screen; "sign-up": launched signed out,
// then the sign-up's last screen (the tags) enters the app; "password": launched signed in,
// then the password changed and the sign-in with the new one; "tap": the screen opened
// before the first frame; "quit": the app ends before that frame; "screen": set up once the
// app has launched, it starts with the first web view, which stands in until the engine is in.
constexpr const char* kStartVariable = "FARMLINK_ENGINE_STARTS_AT";

bool inChild() { return qEnvironmentVariableIsSet(kScreenVariable); }
bool setUpAtLaunch() { return qgetenv(kStartVariable) != "screen"; }

farmlink::test::BeforeApplication setUpEngine([] {
    if (inChild() && setUpAtLaunch())
        ui::loadWebEngineOnFirstView(QStringLiteral(FARMLINK_WEB_MODULE), {"zvjsbridge"});
    else if (inChild())
        qputenv("QT_XCB_GL_INTEGRATION", "none");  // as the module asks before the application
});

// A left click at the middle of `v`, through the X server as a person's.
void clickAsAPerson(ui::View* v)
{
    static Display* x = XOpenDisplay(nullptr);
    ASSERT_TRUE(x);
    const QPoint at = v->mapToGlobal(v->rect().center());
    XTestFakeMotionEvent(x, -1, at.x(), at.y(), CurrentTime);
    XTestFakeButtonEvent(x, 1, True, CurrentTime);
    XTestFakeButtonEvent(x, 1, False, CurrentTime);
    XFlush(x);
}

// Where `v` shows in its window: clipped by every widget it lies in, less what lies over
// it (the widgets it holds, its page among them, are its own).
QRegion uncovered(QWidget* v)
{
    QWidget* top = v->window();
    QRegion shown(QRect(v->mapTo(top, QPoint(0, 0)), v->rect().size()));
    for (QWidget* w = v; w != top; w = w->parentWidget()) {
        QWidget* parent = w->parentWidget();
        shown &= QRect(parent->mapTo(top, QPoint(0, 0)), parent->rect().size());
        const QObjectList& siblings = parent->children();
        for (qsizetype i = siblings.indexOf(w) + 1; i < siblings.size(); ++i) {
            auto* over = qobject_cast<QWidget*>(siblings[i]);
            if (over && over->isVisible() && !over->isWindow())
                shown -= QRect(over->mapTo(top, QPoint(0, 0)), over->rect().size());
        }
    }
    return shown;
}

// What the X server shows of `v` where it is uncovered: read back from the display.
QImage shownOnDisplay(ui::View* v)
{
    QWidget* top = v->window();
    const QRegion shown = uncovered(v);
    const QRect band = shown.boundingRect();
    if (band.isEmpty() || !top->windowHandle())
        return {};
    QScreen* screen = top->windowHandle()->screen();
    QImage image = screen->grabWindow(top->winId(), band.x(), band.y(), band.width(), band.height()).toImage();
    // What covers it counts as blank.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (!shown.contains(band.topLeft() + QPoint(x, y)))
                image.setPixel(x, y, qRgb(255, 255, 255));
    return image;
}

// Pixels dark enough to be text on the page's white.
int textPixels(const QImage& image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += qGray(image.pixel(x, y)) < 110 ? 1 : 0;
    return n;
}

// The engine's libraries are in the process.
bool engineMapped()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt6WebEngineCore");
}

// The order of events around the engine's start, as every event passes: the window's
// frames (an exposure, or a repaint of the window) and the first event the engine had
// started by.
class StartOrder : public QObject {
public:
    bool firstFrameSeen = false;
    bool startedAtFirstFrame = false;
    bool startSeen = false;
    int framesBeforeStart = 0;  // any of the window's frames

    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (!startSeen) {
            if (!ui::webViewStartsEngine())
                startSeen = true;
        }
        // (Xlib's headers take the event type's name.)
        const bool frame = (dynamic_cast<QExposeEvent*>(e) && watched->isWindowType() &&
                            static_cast<QWindow*>(watched)->isExposed()) ||
                           (e->type() == QEvent::UpdateRequest && watched->isWidgetType() &&
                            static_cast<QWidget*>(watched)->isWindow());
        if (frame) {
            if (!firstFrameSeen) {
                firstFrameSeen = true;
                startedAtFirstFrame = startSeen;
            }
            if (!startSeen)
                ++framesBeforeStart;
        }
        return false;
    }
};

class InAColdProcess : public approad::AppRoadTest {
protected:
    // The almanac's page is a setting: the sandbox serves one.
    void prepare() override
    {
        pf::Config::shared().setKey(QString::fromLatin1(pf::Config::kAlmanacPage),
                                    box_->baseUrl(sandbox::Host::MainApi) + QStringLiteral("almanac.html"));
        const QByteArray start = qgetenv(kStartVariable);
        if (start == "sign-in" || start == "sign-up") {
            signedUp_ = AccountModel::storedAccount();
            AccountModel::removeStored();
        }
        qApp->installEventFilter(&order_);
    }
    void cleanUp() override { qApp->removeEventFilter(&order_); }
    // The engine started before the window's first frame.
    void expectStartedBeforeTheFirstFrame()
    {
        ASSERT_TRUE(uitest::waitFor([&] { return order_.firstFrameSeen; }, 60000));
        EXPECT_TRUE(order_.startedAtFirstFrame) << "the window showed before the engine's start";
        EXPECT_EQ(order_.framesBeforeStart, 0);
    }
    // Waits until no screen moves: a tap lands where a person sees the button.
    void settleScreens()
    {
        bool settled = false;
        ui::whenScreensSettled(window_, [&] { settled = true; });
        ASSERT_TRUE(uitest::waitFor([&] { return settled; }));
        uitest::settle();
    }
    // The body's band shows text on the display within a generous bound.
    void expectBodyDrawn(const std::function<ui::View*()>& body)
    {
        // Where the screen has slid in: a moving screen shows what is under it.
        bool settled = false;
        ui::whenScreensSettled(window_, [&] { settled = true; });
        ASSERT_TRUE(uitest::waitFor([&] { return settled; }));
        int pixels = 0;
        const bool drawn = uitest::waitFor(
            [&] {
                ui::View* v = body();
                pixels = v && v->isVisible() ? textPixels(shownOnDisplay(v)) : 0;
                return pixels >= 200;
            },
            60000);
        ui::View* v = body();
        ASSERT_TRUE(drawn) << "the body was not drawn: " << pixels << " text pixels; the body "
                           << (v ? QStringLiteral("%1x%2 at %3,%4, %5")
                                       .arg(v->width())
                                       .arg(v->height())
                                       .arg(v->mapTo(v->window(), QPoint(0, 0)).x())
                                       .arg(v->mapTo(v->window(), QPoint(0, 0)).y())
                                       .arg(v->isVisible() ? "visible" : "hidden")
                                       .toStdString()
                                 : std::string("missing"));
        std::printf("farmlink-test: body drawn, %d text pixels\n", pixels);
    }

    StartOrder order_;
    std::shared_ptr<AccountModel> signedUp_;  // the account a sign-up stores, kept aside
};

TEST_F(InAColdProcess, TheFirstWebScreenShowsItsBody)
{
    if (!inChild())
        GTEST_SKIP() << "run by FirstWebScreenTest in a process of its own";
    const QByteArray start = qgetenv(kStartVariable);
    if (start == "quit") {
        // The app ends (its window goes, then the application) right after the engine's
        // start, before its first frame.
        EXPECT_FALSE(ui::webViewStartsEngine()) << "the engine did not start before the first frame";
        std::printf("farmlink-test: ended before the first frame\n");
        return;
    }
    if (start == "tap") {
        // The weather tile tapped before the first frame (not through the display: the
        // window has drawn nothing yet), as a person's very fast tap.
        ASSERT_TRUE(tabs());
        tabs()->setSelectedIndex(1);
        ui::Button* tile = uitest::findButton(window_, QStringLiteral("农天气"), false);
        ASSERT_TRUE(tile);
        tile->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
        WebViewViewController* page = top<WebViewViewController>();
        ASSERT_TRUE(page && page->webView());
        expectStartedBeforeTheFirstFrame();
        QPointer<ui::View> view = page->webView();
        expectBodyDrawn([view]() -> ui::View* { return view; });
        return;
    }
    if (start == "sign-in" || start == "sign-up") {
        ASSERT_FALSE(tabs()) << "launched signed in";
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_));
        // Signed out too, the engine started before the window first showed: the way in
        // finds nothing left to start.
        expectStartedBeforeTheFirstFrame();
        EXPECT_TRUE(engineMapped());
        std::optional<uitest::LongestTurn> turn;
        if (start == "sign-in") {
            ASSERT_TRUE(uitest::tapButton(QStringLiteral("已有账号？去登录")));
            LoginViewController* login = nullptr;
            ASSERT_TRUE(uitest::waitFor([&] { return (login = uitest::visibleControllerAs<LoginViewController>()); }));
            settleScreens();
            uitest::type(login->phoneField(), QStringLiteral("13800000000"));
            uitest::type(login->pwdField(), QStringLiteral("farm1234"));
            turn.emplace();
            ASSERT_TRUE(uitest::tap(login->loginBtn()));
        } else {
            // The sign-up has stored its account; its last screen, the tags, enters the app.
            ASSERT_TRUE(signedUp_ && signedUp_->store());
            window_->rootViewController()->presentViewController(
                shell::makeStack(std::make_shared<VLPublishViewController>()), false);
            ASSERT_TRUE(uitest::waitFor([] { return uitest::visibleControllerAs<VLPublishViewController>(); }));
            settleScreens();
            turn.emplace();
            ASSERT_TRUE(uitest::tapButton(QStringLiteral("完成")));
        }
        ASSERT_TRUE(uitest::waitFor([&] { return tabs() != nullptr; }, 60000));
        // The shell fades in under the window's shield: a person taps once it has.
        settleScreens();
        // A generous bound: the way in holds the window's thread for no start of the engine.
        EXPECT_LT(turn->ms(), 1000.0) << "the window did not answer for that long on the way in";
        std::printf("farmlink-test: longest turn on the way in %.0f ms\n", turn->ms());
    }
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_));
    if (start == "launch" || start == "password")
        expectStartedBeforeTheFirstFrame();
    if (start == "password") {
        // The new password signs in again: nothing is left to start as the new shell comes.
        const auto oldShell = window_->rootViewController();
        ASSERT_TRUE(uitest::tapTab(tabs(), 4));
        WoDeViewController* mine = nullptr;
        // Once its profile is in (the menu is laid out with it).
        ASSERT_TRUE(uitest::waitFor([&] {
            return (mine = top<WoDeViewController>()) && mine->mineM() && mine->navView() &&
                   uitest::isShown(mine->navView()->setBtn());
        }));
        settleScreens();
        ASSERT_TRUE(uitest::tap(mine->navView()->setBtn()));
        SettingTableController* settings = nullptr;
        ASSERT_TRUE(uitest::waitFor([&] { return (settings = top<SettingTableController>()); }));
        settleScreens();
        ASSERT_TRUE(uitest::tap(settings->tableView()->cellForRowAtIndexPath(ui::IndexPath(0, 0))));
        ChangePasswordViewController* password = nullptr;
        ASSERT_TRUE(uitest::waitFor([&] { return (password = top<ChangePasswordViewController>()); }));
        settleScreens();
        uitest::type(password->oldPassword(), QStringLiteral("farm1234"));
        uitest::type(password->currentPassword(), QStringLiteral("newpass1"));
        uitest::type(password->oneAgree(), QStringLiteral("newpass1"));
        ASSERT_TRUE(uitest::tap(password->submitBtn()));
        ASSERT_TRUE(uitest::waitFor([&] { return tabs() && window_->rootViewController() != oldShell; }, 60000));
        ASSERT_TRUE(AccountModel::storedAccount());
        EXPECT_TRUE(AccountModel::storedAccount()->matchesPassword(QStringLiteral("newpass1")));
        settleScreens();
    }
    if (start == "launch" || start == "sign-in" || start == "sign-up" || start == "password") {
        // Started on its own, before any page is asked for.
        ASSERT_TRUE(uitest::waitFor([] { return ui::webEngineWarm(); }, 60000));
        EXPECT_FALSE(ui::webViewStartsEngine());
    } else {
        ui::loadWebEngineOnFirstView(QStringLiteral(FARMLINK_WEB_MODULE), {"zvjsbridge"});
        ASSERT_TRUE(ui::webViewStartsEngine());
    }
    const QByteArray screen = qgetenv(kScreenVariable);
    if (screen == "article") {
        auto* tab = top<ZiXunViewController>();
        ASSERT_TRUE(tab && tab->tabs());
        auto* hot = dynamic_cast<BaseViewController*>(tab->tabs()->page(0));
        ASSERT_TRUE(hot);
        ASSERT_TRUE(uitest::waitFor([&] { return !hot->dataArray().empty(); }));
        ASSERT_EQ(hot->dataArray().front()->news_title(), "小麦春季田间管理要点");
        ui::TableViewCell* row = nullptr;
        ASSERT_TRUE(uitest::waitFor([&] {
            row = hot->tableView()->cellForRowAtIndexPath({0, 0});
            return row && row->isVisible();
        }));
        clickAsAPerson(row);
        WenZhangXiangqingController* article = nullptr;
        ASSERT_TRUE(uitest::waitFor([&] { return (article = top<WenZhangXiangqingController>()) != nullptr; }));
        QPointer<ui::TableView> table = article->tableView();
        expectBodyDrawn([table]() -> ui::View* {
            auto* cell = table ? dynamic_cast<MetaCell*>(table->cellForRowAtIndexPath({0, 0})) : nullptr;
            return cell ? cell->webView() : nullptr;
        });
        return;
    }
    ASSERT_TRUE(uitest::tapTab(tabs(), 1));
    const QString title = screen == "weather" ? QStringLiteral("农天气") : QStringLiteral("老黄历");
    ui::Button* tile = nullptr;
    ASSERT_TRUE(uitest::waitFor([&] { return (tile = uitest::findButton(window_, title)) != nullptr; }));
    clickAsAPerson(tile);
    WebViewViewController* page = nullptr;
    ASSERT_TRUE(uitest::waitFor([&] { return (page = top<WebViewViewController>()) != nullptr; }));
    QPointer<ui::View> view = page->webView();
    expectBodyDrawn([view]() -> ui::View* { return view; });
}

struct ColdRow {
    const char* screen;
    const char* start;
    const char* said = "farmlink-test: body drawn";
};

// Each row is a cold process (the engine loading under it): one test of its own, so the
// suite's bound is per row however busy the machine is.
class FirstWebScreenTest : public ::testing::TestWithParam<ColdRow> { };

// Runs the row's screen in a cold process of this binary on the same display.
TEST_P(FirstWebScreenTest, TheFirstWebScreenOfAProcessShowsItsBody)
{
    if (inChild())
        GTEST_SKIP();
    const ColdRow& row = GetParam();
    SCOPED_TRACE(std::string(row.screen) + ", the engine starting at the " + row.start);
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kScreenVariable, row.screen);
    env.insert(kStartVariable, row.start);
    // The engine's own sandbox cannot run as root.
    if (geteuid() == 0)
        env.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=InAColdProcess.TheFirstWebScreenShowsItsBody")});
    const bool ended = child.waitForFinished(150000);
    if (!ended) {
        child.kill();
        child.waitForFinished();
    }
    const QString out = QString::fromLocal8Bit(child.readAll());
    EXPECT_TRUE(ended) << out.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains(row.said)) << out.toStdString();
    EXPECT_FALSE(out.contains("Release of profile requested")) << out.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Rows, FirstWebScreenTest,
                         ::testing::Values(ColdRow{"article", "launch"}, ColdRow{"weather", "launch"},
                                           ColdRow{"almanac", "launch"}, ColdRow{"article", "screen"},
                                           ColdRow{"weather", "screen"}, ColdRow{"almanac", "screen"},
                                           ColdRow{"weather", "sign-in"}, ColdRow{"weather", "tap"},
                                           ColdRow{"none", "quit", "farmlink-test: ended before the first frame"},
                                           ColdRow{"weather", "sign-up"}, ColdRow{"weather", "password"}));

}  // namespace
#endif
