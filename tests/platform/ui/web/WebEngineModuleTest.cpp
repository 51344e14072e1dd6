// The engine built as a module: nothing of it is in the process until the first web
// view is made, and the bridge scheme registered as it loads still reaches the app.
// Its own binary: the engine must not be linked, nor loaded by another test first.
#include "platform/ui/WebEngineModule.h"

#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/WebView.h"
#include "platform/ui/Window.h"
#include "tests/support/FakeApiServer.h"
#include "tests/support/ui/HandAnimationClock.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSemaphore>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

// The held module's load (HeldMapping.cpp) waits here until the test lets it go: on a
// worker. On the main thread it could never be let go: it notes that and goes on.
namespace {
std::atomic<int> g_holds{0};
std::atomic<bool> g_heldOnMainThread{false};
std::atomic<bool> g_holdRanOut{false};
QSemaphore g_letGo;
}  // namespace

extern "C" Q_DECL_EXPORT bool farmlinkTestHoldMapping()
{
    ++g_holds;
    const QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread()) {
        g_heldOnMainThread = true;
        return true;
    }
    if (!g_letGo.tryAcquire(1, 60000))
        g_holdRanOut = true;
    return true;
}

namespace {

using farmlink::test::FakeApiServer;
using farmlink::test::StubReply;

bool engineMapped()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt6WebEngineCore");
}

struct Recorder : ui::WebViewDelegate {
    QList<QUrl> asked;
    QList<ui::WebView*> askedBy;
    bool finished = false;
    ui::WebView* finishedView = nullptr;
    bool shouldStartLoad(ui::WebView* view, const QUrl& url, ui::WebNavigationType) override
    {
        asked.append(url);
        askedBy.append(view);
        return url.scheme() != QLatin1String("zvjsbridge");
    }
    void webViewDidFinishLoad(ui::WebView* view) override
    {
        finished = true;
        finishedView = view;
    }
};

// The engine's own view behind `view`: the view itself, or the one it holds, having stood
// in until the engine was in.
const QObject* enginePage(const ui::WebView* view)
{
    if (view->inherits("ui::WebEngineView"))
        return view;
    for (const QObject* child : view->children())
        if (child->inherits("ui::WebEngineView"))
            return child;
    return nullptr;
}

TEST(WebEngineModuleTest, TheFirstViewLoadsTheEngineAndItsBridgeScheme)
{
    EXPECT_FALSE(engineMapped()) << "linked or loaded before any view";
    ui::loadWebEngineOnFirstView(QStringLiteral(FARMLINK_WEB_MODULE), {"zvjsbridge"});
    EXPECT_FALSE(engineMapped()) << "loaded before the first view";
    EXPECT_FALSE(ui::webEngineModuleLoaded());
    EXPECT_TRUE(ui::webViewStartsEngine());

    // Made at once: it stands in while the engine loads on a worker, then holds its page.
    std::unique_ptr<ui::WebView> view(ui::WebView::create());
    ASSERT_TRUE(QTest::qWaitFor([&] { return enginePage(view.get()) != nullptr; }, 60000));
    ASSERT_TRUE(ui::webEngineModuleLoaded());
    EXPECT_FALSE(ui::webViewStartsEngine());
    EXPECT_TRUE(engineMapped());
    // The next view comes from the engine's own factory.
    EXPECT_STREQ(std::unique_ptr<ui::WebView>(ui::WebView::create())->metaObject()->className(), "ui::WebEngineView");

    FakeApiServer server;
    ASSERT_TRUE(server.start());
    server.setPathReply("/page", StubReply::raw("<html><body>page</body></html>", "text/html; charset=utf-8"));
    auto recorder = std::make_shared<Recorder>();
    view->setDelegate(recorder);
    view->resize(375, 0);
    view->loadRequest(QUrl(server.baseUrl() + "page"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder->finished; }, 60000));
    // A scheme registered after the application exists still reaches the delegate:
    // an unregistered one is blocked inside the engine.
    const QUrl bridge("zvjsbridge://PUBLIC_SERVICE?operationId=7");
    view->evaluateJavaScript(QStringLiteral("location.href = '%1'; 1").arg(bridge.toString()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return recorder->asked.contains(bridge); }, 10000));
    EXPECT_EQ(recorder->askedBy.value(recorder->asked.indexOf(bridge)), view.get());
    EXPECT_EQ(recorder->finishedView, view.get());

    // A script still running when its view goes: the page answers it while the view is
    // being destroyed, and that answer must not reach the caller.
    bool answered = false;
    view->evaluateJavaScript(QStringLiteral("1"), [&](const QVariant&) { answered = true; });
    view.reset();
    QCoreApplication::processEvents();
    EXPECT_FALSE(answered);
}

// ---- in a process of their own: what happens as the engine starts or as the process ends.
// Each suite is a test run of its own with its own time bound: every child starts an engine.

constexpr const char* kChildVariable = "FARMLINK_WEB_MODULE_CHILD";

struct ChildRun {
    int exitCode = -1;
    QString output;  // standard output and error
};

// Runs this binary's test `name` (of the suite InAChildProcess) in a process of its own,
// with `extra` added to its environment.
ChildRun runChild(const char* name, const QProcessEnvironment& extra = {})
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child runs its one case whole, whatever share of the suite this run has.
    env.remove(QStringLiteral("GTEST_TOTAL_SHARDS"));
    env.remove(QStringLiteral("GTEST_SHARD_INDEX"));
    env.insert(kChildVariable, "1");
    env.insert(extra);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=InAChildProcess.%1").arg(QLatin1String(name))});
    ChildRun run;
    if (!child.waitForFinished(100000)) {
        child.kill();
        child.waitForFinished();
        run.output = QString::fromLocal8Bit(child.readAll());
        return run;
    }
    run.output = QString::fromLocal8Bit(child.readAll());
    run.exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    return run;
}

bool inChild() { return qEnvironmentVariableIsSet(kChildVariable); }

// Loads a page into `view` and waits for it.
bool loadPage(ui::WebView* view, const std::shared_ptr<Recorder>& recorder)
{
    view->setDelegate(recorder);
    view->resize(375, 0);
    view->loadHTMLString(QStringLiteral("<html><body><p>article</p></body></html>"));
    return QTest::qWaitFor([&] { return recorder->finished; }, 60000);
}

TEST(InAChildProcess, APageStaysOpenUntilTheProcessEnds)
{
    if (!inChild())
        GTEST_SKIP() << "run by WebEngineModuleTest in a process of its own";
    ui::loadWebEngineOnFirstView(QStringLiteral(FARMLINK_WEB_MODULE), {"zvjsbridge"});
    // As the app's window: made once and never deleted, so its pages are still there
    // when the application goes.
    auto* window = new ui::View(ui::Rect(0, 0, 375, 667));
    ui::WebView* view = ui::WebView::create(window);
    ASSERT_TRUE(loadPage(view, std::make_shared<Recorder>()));
    ASSERT_TRUE(enginePage(view));
    std::printf("farmlink-test: page loaded\n");
}

TEST(InAChildProcess, WarmingUpLeavesTheMainThreadFree)
{
    if (!inChild())
        GTEST_SKIP() << "run by WebEngineModuleTest in a process of its own";
    ui::loadWebEngineOnFirstView(QStringLiteral(FARMLINK_WEB_MODULE), {"zvjsbridge"});
    bool warm = false;
    ui::warmUpWebEngine([&] { warm = true; });
    ASSERT_FALSE(warm);
    EXPECT_FALSE(ui::webEngineModuleLoaded()) << "the engine was loaded on the caller's turn";
    // A tap that comes right after is handled on the next turn, not after the engine.
    bool tapped = false, engineBeforeTap = true;
    QTimer::singleShot(0, [&] {
        tapped = true;
        engineBeforeTap = ui::webEngineModuleLoaded();
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return tapped; }, 60000));
    EXPECT_FALSE(engineBeforeTap);
    // A second call while warming waits for the same warm-up.
    bool warmToo = false;
    ui::warmUpWebEngine([&] { warmToo = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return warm && warmToo; }, 90000));
    EXPECT_TRUE(ui::webEngineModuleLoaded());
    EXPECT_TRUE(ui::webEngineWarm());
    EXPECT_TRUE(engineMapped());

    // The first view comes from the engine and loads at once.
    std::unique_ptr<ui::WebView> view(ui::WebView::create());
    EXPECT_STREQ(view->metaObject()->className(), "ui::WebEngineView");
    EXPECT_TRUE(loadPage(view.get(), std::make_shared<Recorder>()));
    // Warm already: answered at once.
    bool again = false;
    ui::warmUpWebEngine([&] { again = true; });
    EXPECT_TRUE(again);
}

TEST(InAChildProcess, AViewMadeWhileWarmingStandsInForItsPage)
{
    if (!inChild())
        GTEST_SKIP() << "run by WebEngineModuleTest in a process of its own";
    ui::loadWebEngineOnFirstView(QStringLiteral(FARMLINK_WEB_MODULE), {"zvjsbridge"});
    bool warm = false;
    ui::warmUpWebEngine([&] { warm = true; });
    // A tap opens an article before the worker is done: its view stands in meanwhile.
    std::unique_ptr<ui::WebView> view(ui::WebView::create());
    EXPECT_TRUE(loadPage(view.get(), std::make_shared<Recorder>()));
    EXPECT_TRUE(ui::webEngineModuleLoaded());
    EXPECT_TRUE(enginePage(view.get()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return warm; }, 60000));
}

constexpr const char* kBeforeTheView = "FARMLINK_BEFORE_THE_VIEW";

// The engine's libraries held in their load on the worker: views are made, asked to load
// and to run scripts, and the main thread goes on; once the libraries are in, each view
// holds its page and answers as that page.
TEST(InAChildProcess, AViewNeverWaitsForTheEngineToLoad)
{
    if (!inChild())
        GTEST_SKIP() << "run by WebEngineModuleTest in a process of its own";
    ui::loadWebEngineOnFirstView(QStringLiteral(FARMLINK_HELD_WEB_MODULE), {"zvjsbridge"});
    // The libraries may already be on their way: the article's body asks for them as its
    // screen slides in, an idle start warms the engine.
    const QByteArray before = qgetenv(kBeforeTheView);
    if (before == "prepared")
        ui::prepareWebEngine();
    else if (before == "warming")
        ui::warmUpWebEngine();
    auto recorder = std::make_shared<Recorder>();
    std::unique_ptr<ui::WebView> view(ui::WebView::create());
    EXPECT_FALSE(g_heldOnMainThread) << "the engine's libraries loaded on the caller's turn";
    EXPECT_FALSE(ui::webEngineModuleLoaded());
    view->setDelegate(recorder);
    view->resize(375, 0);
    view->setScrollEnabled(false);
    view->setPageScriptsEnabled(false);
    view->loadHTMLString(QStringLiteral("<html><body><p>article</p></body></html>"));
    EXPECT_TRUE(view->isLoading());
    ASSERT_TRUE(QTest::qWaitFor([] { return g_holds > 0; }, 60000));
    // A screen made with its page (the tools' pages) while the libraries load.
    auto tool = std::make_shared<Recorder>();
    std::unique_ptr<ui::WebView> second(ui::WebView::create());
    second->setDelegate(tool);
    second->resize(375, 600);
    second->loadHTMLString(QStringLiteral("<html><body><p>weather</p></body></html>"));
    bool turned = false;
    QTimer::singleShot(0, [&] { turned = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return turned; }, 60000));
    EXPECT_FALSE(ui::webEngineModuleLoaded());
    EXPECT_FALSE(recorder->finished);

    g_letGo.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder->finished && tool->finished; }, 60000));
    EXPECT_FALSE(g_holdRanOut) << "the main thread waited for the libraries";
    EXPECT_TRUE(ui::webEngineModuleLoaded());
    EXPECT_TRUE(enginePage(view.get()));
    EXPECT_TRUE(enginePage(second.get()));
    EXPECT_EQ(recorder->finishedView, view.get());
    EXPECT_EQ(tool->finishedView, second.get());
    // Its page measured through the app's script world, as an article measures its body.
    QVariant height;
    view->evaluateAppScript(QStringLiteral("document.documentElement.scrollHeight"),
                            [&](const QVariant& v) { height = v; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return height.isValid(); }, 60000));
    EXPECT_GT(height.toDouble(), 0);
    EXPECT_EQ(g_holds, 1);
}

// The engine's own view behind a stand-in, as the toolkit's widget.
QWidget* engineWidget(const ui::WebView* view)
{
    for (QWidget* w : view->findChildren<QWidget*>())
        if (w->inherits("QWebEngineView"))
            return w;
    return nullptr;
}

// Pixels dark enough to be text on a white page.
int textPixels(const QImage& image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += qGray(image.pixel(x, y)) < 110 ? 1 : 0;
    return n;
}

// The stand-in row a child runs alone (its index); unset, every row.
constexpr const char* kStandInRow = "FARMLINK_STAND_IN_ROW";

// Views made while the engine's libraries are held, each placed and set up as a screen
// might before the engine is in: once it is, each holds its page where it stands, shown
// as it is shown, with the page scripts and settings it was given.
TEST(InAChildProcess, WhatAStandInWasGivenReachesItsPage)
{
    if (!inChild())
        GTEST_SKIP() << "run by WebEngineModuleTest in a process of its own";
    ui::loadWebEngineOnFirstView(QStringLiteral(FARMLINK_HELD_WEB_MODULE), {"zvjsbridge"});
    auto* shown = new ui::View(ui::Rect(0, 0, 375, 667));
    shown->show();
    auto* hidden = new ui::View(ui::Rect(0, 0, 375, 667));
    enum class Place { InShown, InHiddenShownLater, AloneThenAdded, InShownThenHidden, HiddenThenShownAgain };
    struct Row {
        const char* name;
        Place place;
        bool pageScripts;
    };
    const Row rows[] = {
        {"made inside a shown view", Place::InShown, true},
        {"made inside a hidden view, shown later", Place::InHiddenShownLater, true},
        {"made alone, then added to a shown view", Place::AloneThenAdded, true},
        {"made inside a shown view, then hidden", Place::InShownThenHidden, true},
        {"hidden, then shown again", Place::HiddenThenShownAgain, true},
        {"its page's scripts off", Place::InShown, false},
    };
    struct Made {
        const Row* row;
        ui::WebView* view;
        std::shared_ptr<Recorder> recorder;
    };
    std::vector<Made> made;
    int y = 0;
    // One row a process when told which: each is a page the engine loads.
    const QByteArray only = qgetenv(kStandInRow);
    for (const Row& row : rows) {
        if (!only.isEmpty() && only.toLong() != long(&row - rows))
            continue;
        ui::WebView* view = nullptr;
        switch (row.place) {
        case Place::InShown:
        case Place::InShownThenHidden:
        case Place::HiddenThenShownAgain:
            view = ui::WebView::create(shown);
            break;
        case Place::InHiddenShownLater:
            view = ui::WebView::create(hidden);
            break;
        case Place::AloneThenAdded:
            view = ui::WebView::create();
            break;
        }
        ASSERT_FALSE(engineWidget(view)) << row.name;
        auto recorder = std::make_shared<Recorder>();
        view->setDelegate(recorder);
        view->setFrame(ui::Rect(5, y, 300, 100));
        view->setFrame(ui::Rect(10, y + 4, 320, 104));  // moved and resized again before the engine
        y += 110;
        view->setPageScriptsEnabled(row.pageScripts);
        view->setScrollEnabled(false);
        // What the page must find defined before its own scripts run.
        view->addPageScript(QStringLiteral("window.fromApp = 'kept';"));
        view->loadHTMLString(
            QStringLiteral("<html><head><title>none</title></head><body style='margin:0'>"
                           "<script>document.title = window.fromApp || 'lost';</script>"
                           "<div style='font-size:60px;line-height:60px;color:#000'>&#9608;&#9608;&#9608;</div>"
                           "</body></html>"));
        if (row.place == Place::AloneThenAdded)
            shown->addSubview(view);
        if (row.place == Place::InShownThenHidden || row.place == Place::HiddenThenShownAgain)
            view->setHidden(true);
        made.push_back({&row, view, recorder});
    }
    ASSERT_TRUE(QTest::qWaitFor([] { return g_holds > 0; }, 60000));
    EXPECT_FALSE(ui::webEngineModuleLoaded());
    g_letGo.release();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return std::all_of(made.begin(), made.end(), [](const Made& m) { return m.recorder->finished; }); },
        60000));
    hidden->show();
    for (const Made& m : made)
        if (m.row->place == Place::HiddenThenShownAgain)
            m.view->setHidden(false);

    for (const Made& m : made) {
        SCOPED_TRACE(m.row->name);
        QWidget* page = engineWidget(m.view);
        ASSERT_TRUE(page);
        const bool visible = m.row->place != Place::InShownThenHidden;
        EXPECT_EQ(m.view->isVisible(), visible);
        EXPECT_EQ(page->isVisible(), visible);
        EXPECT_EQ(QRect(page->mapTo(m.view, QPoint(0, 0)), page->size()), m.view->rect());
        QVariant title;
        m.view->evaluateAppScript(QStringLiteral("document.title"), [&](const QVariant& v) { title = v; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return title.isValid(); }, 60000));
        EXPECT_EQ(title.toString(), m.row->pageScripts ? "kept" : "none");
        QVariant overflow;
        m.view->evaluateAppScript(QStringLiteral("getComputedStyle(document.documentElement).overflow"),
                                  [&](const QVariant& v) { overflow = v; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return overflow.isValid(); }, 60000));
        EXPECT_EQ(overflow.toString(), "hidden");
        if (visible) {
            // Drawn where it stands: the page's text in the view's own picture.
            int pixels = 0;
            EXPECT_TRUE(QTest::qWaitFor(
                [&] {
                    pixels = textPixels(m.view->grab().toImage());
                    return pixels > 1000;
                },
                60000))
                << pixels << " text pixels";
        }
    }
}

TEST(InAChildProcess, PreparingMapsTheEngineAndLeavesItsStartToTheView)
{
    if (!inChild())
        GTEST_SKIP() << "run by WebEngineModuleTest in a process of its own";
    ui::loadWebEngineOnFirstView(QStringLiteral(FARMLINK_WEB_MODULE), {"zvjsbridge"});
    ui::prepareWebEngine();
    ui::prepareWebEngine();  // once only
    EXPECT_FALSE(ui::webEngineModuleLoaded()) << "the engine was loaded on the caller's turn";
    // The libraries come in on the worker; the engine waits for the view, whatever the turns.
    ASSERT_TRUE(QTest::qWaitFor([] { return engineMapped(); }, 60000));
    bool turned = false;
    QTimer::singleShot(0, [&] { turned = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return turned; }, 60000));
    EXPECT_FALSE(ui::webEngineModuleLoaded());
    EXPECT_TRUE(ui::webViewStartsEngine());

    std::unique_ptr<ui::WebView> view(ui::WebView::create());
    EXPECT_TRUE(loadPage(view.get(), std::make_shared<Recorder>()));
    EXPECT_TRUE(enginePage(view.get()));
    EXPECT_FALSE(ui::webViewStartsEngine());
    EXPECT_FALSE(ui::webEngineWarm()) << "no blank page of its own";
}

// Started on the caller's turn, as the app starts it before its first frame, whether
// its libraries were on their way or not: once the call returns, views are the engine's own.
TEST(InAChildProcess, StartingTheEngineLeavesNothingForTheFirstView)
{
    if (!inChild())
        GTEST_SKIP() << "run by WebEngineModuleTest in a process of its own";
    ui::loadWebEngineOnFirstView(QStringLiteral(FARMLINK_WEB_MODULE), {"zvjsbridge"});
    if (qgetenv(kBeforeTheView) == "prepared")
        ui::prepareWebEngine();
    ui::startWebEngine();
    EXPECT_TRUE(ui::webEngineModuleLoaded());
    EXPECT_FALSE(ui::webViewStartsEngine());
    ui::startWebEngine();  // started once only
    std::unique_ptr<ui::WebView> view(ui::WebView::create());
    EXPECT_STREQ(view->metaObject()->className(), "ui::WebEngineView");
    EXPECT_TRUE(loadPage(view.get(), std::make_shared<Recorder>()));
    // Its first page goes once warm; a warm-up asked for later finds it warm.
    bool warm = false;
    ui::warmUpWebEngine([&] { warm = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return warm; }, 60000));
}

// Started behind a busy cover, as a sign-in enters the app: while the libraries load the
// main thread turns (the cover's spinner goes on); once they are in, the engine starts on
// a turn of its own and what waited runs on a later one, with views the engine's own.
TEST(InAChildProcess, AStartBehindACoverLeavesTheThreadTurningWhileItMaps)
{
    if (!inChild())
        GTEST_SKIP() << "run by WebEngineModuleTest in a process of its own";
    ui::loadWebEngineOnFirstView(QStringLiteral(FARMLINK_HELD_WEB_MODULE), {"zvjsbridge"});
    bool entered = false, startedBeforeEntering = false;
    ui::startWebEngineThen([&] {
        entered = true;
        startedBeforeEntering = !ui::webViewStartsEngine();
    });
    EXPECT_FALSE(entered);
    EXPECT_FALSE(g_heldOnMainThread) << "the engine's libraries loaded on the caller's turn";
    ASSERT_TRUE(QTest::qWaitFor([] { return g_holds > 0; }, 60000));
    int turns = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++turns; });
    ticker.start(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return turns >= 3; }, 60000));
    EXPECT_FALSE(entered);
    EXPECT_FALSE(ui::webEngineModuleLoaded());
    // A second one waits for the same start.
    bool enteredToo = false;
    ui::startWebEngineThen([&] { enteredToo = true; });
    g_letGo.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return entered && enteredToo; }, 60000));
    EXPECT_FALSE(g_holdRanOut) << "the main thread waited for the libraries";
    EXPECT_TRUE(startedBeforeEntering);
    EXPECT_EQ(g_holds, 1);
    // Started: nothing more to wait for, answered at once.
    bool again = false;
    ui::startWebEngineThen([&] { again = true; });
    EXPECT_TRUE(again);
    std::unique_ptr<ui::WebView> view(ui::WebView::create());
    EXPECT_STREQ(view->metaObject()->className(), "ui::WebEngineView");
    EXPECT_TRUE(loadPage(view.get(), std::make_shared<Recorder>()));
}

constexpr const char* kFrameRow = "FARMLINK_FRAME_ROW";

// A widget that notes, at each of its paints, whether the engine had started by then.
class PaintWatch : public QWidget {
public:
    using QWidget::QWidget;
    int paints = 0;
    int paintsBeforeStart = 0;

protected:
    void paintEvent(QPaintEvent*) override
    {
        ++paints;
        if (ui::webViewStartsEngine())
            ++paintsBeforeStart;
    }
};

// Asked for the start after a window's next frame: that frame is drawn first, then the
// engine starts on its own, with no view asking. A window not yet drawn ("first"), one
// already drawn ("drawn"), a view made before the frame ("view first": it stands in and
// loads).
TEST(InAChildProcess, TheEngineStartsAfterTheWindowsNextFrame)
{
    if (!inChild())
        GTEST_SKIP() << "run by WebEngineModuleTest in a process of its own";
    ui::loadWebEngineOnFirstView(QStringLiteral(FARMLINK_WEB_MODULE), {"zvjsbridge"});
    const QByteArray row = qgetenv(kFrameRow);
    QWidget window;
    window.resize(375, 667);
    auto* watch = new PaintWatch(&window);
    watch->resize(375, 667);
    window.show();
    if (row == "drawn") {
        ASSERT_TRUE(QTest::qWaitFor([&] { return watch->paints > 0; }, 60000));
    }
    const int paintsBefore = watch->paints;
    ui::startWebEngineAfterNextFrame(&window);
    EXPECT_TRUE(ui::webViewStartsEngine()) << "started on the caller's turn";
    std::unique_ptr<ui::WebView> early;
    auto recorder = std::make_shared<Recorder>();
    if (row == "view first") {
        early.reset(ui::WebView::create(&window));
        EXPECT_FALSE(enginePage(early.get())) << "the view waited for the engine";
        early->setDelegate(recorder);
        early->loadHTMLString(QStringLiteral("<html><body><p>article</p></body></html>"));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return watch->paints > paintsBefore; }, 60000));
    EXPECT_GT(watch->paintsBeforeStart, paintsBefore) << "the frame waited for the engine's start";
    ASSERT_TRUE(QTest::qWaitFor([] { return !ui::webViewStartsEngine(); }, 60000));
    if (early) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return recorder->finished; }, 60000));
        EXPECT_TRUE(enginePage(early.get()));
    }
    std::unique_ptr<ui::WebView> view(ui::WebView::create());
    EXPECT_STREQ(view->metaObject()->className(), "ui::WebEngineView");
    EXPECT_TRUE(loadPage(view.get(), std::make_shared<Recorder>()));
}

struct FailWatch : ui::WebViewDelegate {
    int failed = 0;
    QString error;
    void didFailLoad(ui::WebView*, const QString& e) override
    {
        ++failed;
        error = e;
    }
};

// The text of the labels inside `view`.
QStringList labelsIn(const QWidget* view)
{
    QStringList texts;
    for (const ui::Label* label : view->findChildren<ui::Label*>())
        if (label->isVisibleTo(view))
            texts << label->text();
    return texts;
}

// A module that does not load: a view that waited for it, and one made after, each fail
// their loads and answer their scripts empty (as the engine answers, on a later turn),
// and say in their place that the page cannot show.
TEST(InAChildProcess, AModuleThatDoesNotLoadFailsEveryViewAndSaysSo)
{
    if (!inChild())
        GTEST_SKIP() << "run by WebEngineModuleTest in a process of its own";
    ui::loadWebEngineOnFirstView(QStringLiteral("no-such-web-engine-module.so"), {"zvjsbridge"});
    auto* window = new ui::View(ui::Rect(0, 0, 375, 667));
    window->show();
    std::unique_ptr<ui::WebView> waited(ui::WebView::create(window));
    ASSERT_TRUE(QTest::qWaitFor([] { return !ui::webViewStartsEngine(); }, 60000));
    std::unique_ptr<ui::WebView> after(ui::WebView::create(window));
    for (ui::WebView* view : {waited.get(), after.get()}) {
        SCOPED_TRACE(view == waited.get() ? "a view that waited" : "a view made after");
        view->setFrame(ui::Rect(0, 64, 375, 603));
        auto watch = std::make_shared<FailWatch>();
        view->setDelegate(watch);
        view->loadRequest(QUrl(QStringLiteral("http://127.0.0.1:9/weather")));
        view->loadHTMLString(QStringLiteral("<p>article</p>"));
        EXPECT_EQ(watch->failed, 0) << "failed inside the call";
        bool answered = false;
        QVariant value = 1;
        view->evaluateJavaScript(QStringLiteral("1"), [&](const QVariant& v) {
            answered = true;
            value = v;
        });
        ASSERT_TRUE(QTest::qWaitFor([&] { return watch->failed == 2 && answered; }, 60000));
        EXPECT_FALSE(view->isLoading());
        EXPECT_FALSE(value.isValid());
        EXPECT_EQ(watch->error, "网页无法显示");
        EXPECT_EQ(labelsIn(view), QStringList{"网页无法显示"});
    }
}

TEST(InAChildProcess, TheApplicationGoesWhileTheEngineMaps)
{
    if (!inChild())
        GTEST_SKIP() << "run by WebEngineModuleTest in a process of its own";
    ui::loadWebEngineOnFirstView(QStringLiteral(FARMLINK_WEB_MODULE), {"zvjsbridge"});
    // A tap on an article begins the mapping; the window closes at once.
    ui::prepareWebEngine();
    std::printf("farmlink-test: mapping begun\n");
}

// Each start is a row of its own: a child starts an engine, and a busy machine gives each
// run its own time bound.
struct StartRow {
    const char* child;     // the InAChildProcess case
    const char* variable;  // what it is told, if anything
    const char* value;
    const char* name;
};

class WebEngineStartTest : public ::testing::TestWithParam<StartRow> { };

TEST_P(WebEngineStartTest, TheChildStartsTheEngineAsItShould)
{
    if (inChild())
        GTEST_SKIP();
    const StartRow& row = GetParam();
    QProcessEnvironment extra;
    if (row.variable)
        extra.insert(row.variable, row.value);
    const ChildRun run = runChild(row.child, extra);
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains("[  PASSED  ] 1 test")) << run.output.toStdString();
    EXPECT_FALSE(run.output.contains("Release of profile requested")) << run.output.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Rows, WebEngineStartTest,
    ::testing::Values(
        StartRow{"StartingTheEngineLeavesNothingForTheFirstView", kBeforeTheView, "", "NothingLeftForTheFirstView"},
        StartRow{"StartingTheEngineLeavesNothingForTheFirstView", kBeforeTheView, "prepared",
                 "NothingLeftForTheFirstViewWhenPrepared"},
        StartRow{"AStartBehindACoverLeavesTheThreadTurningWhileItMaps", nullptr, nullptr,
                 "BehindACoverTheThreadTurnsWhileItMaps"},
        StartRow{"TheEngineStartsAfterTheWindowsNextFrame", kFrameRow, "first", "AfterTheNextFrameFirst"},
        StartRow{"TheEngineStartsAfterTheWindowsNextFrame", kFrameRow, "drawn", "AfterTheNextFrameDrawn"},
        StartRow{"TheEngineStartsAfterTheWindowsNextFrame", kFrameRow, "view first", "AfterTheNextFrameViewFirst"}),
    [](const ::testing::TestParamInfo<StartRow>& info) { return std::string(info.param.name); });

TEST(WebEngineFailedModuleTest, AModuleThatDoesNotLoadFailsEveryViewAndSaysSo)
{
    if (inChild())
        GTEST_SKIP();
    const ChildRun run = runChild("AModuleThatDoesNotLoadFailsEveryViewAndSaysSo");
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains("[  PASSED  ] 1 test")) << run.output.toStdString();
}

// ---- after the engine has ended: a clean-up of the app's own, added before the first
// view, runs after the engine's own end

void say(const char* line);

// The engine's pages under `root`, by their class (the engine is not linked here).
int pagesUnder(const QObject* root)
{
    int pages = 0;
    for (const QObject* o : root->findChildren<QObject*>())
        pages += o->inherits("QWebEnginePage") ? 1 : 0;
    return pages;
}

void sayPages(const char* when, const QObject* root)
{
    say(QStringLiteral("%1: %2 page(s)").arg(QLatin1String(when)).arg(pagesUnder(root)).toUtf8().constData());
}

ui::View*& shownWindow()
{
    static ui::View* window = nullptr;
    return window;
}

TEST(InAChildProcess, AShownViewIsHiddenAfterTheEngineEnds)
{
    if (!inChild())
        GTEST_SKIP() << "run by WebEngineModuleTest in a process of its own";
    qAddPostRoutine([] {
        shownWindow()->hide();
        shownWindow()->show();
        sayPages("after the end", shownWindow());
    });
    ui::loadWebEngineOnFirstView(QStringLiteral(FARMLINK_WEB_MODULE), {"zvjsbridge"});
    // As the app's window: shown with its page, never deleted.
    shownWindow() = new ui::View(ui::Rect(0, 0, 375, 667));
    ui::WebView* view = ui::WebView::create(shownWindow());
    shownWindow()->show();
    ASSERT_TRUE(view->isVisible());
    ASSERT_TRUE(loadPage(view, std::make_shared<Recorder>()));
    ASSERT_TRUE(enginePage(view));
    sayPages("before the end", shownWindow());
}

TEST(InAChildProcess, AViewIsMadeAfterTheEngineEnds)
{
    if (!inChild())
        GTEST_SKIP() << "run by WebEngineModuleTest in a process of its own";
    qAddPostRoutine([] {
        auto* window = new ui::View(ui::Rect(0, 0, 375, 667));
        ui::WebView::create(window)->loadHTMLString(QStringLiteral("<html><body><p>late</p></body></html>"));
        sayPages("after the end", window);
    });
    ui::loadWebEngineOnFirstView(QStringLiteral(FARMLINK_WEB_MODULE), {"zvjsbridge"});
    auto* window = new ui::View(ui::Rect(0, 0, 375, 667));
    ui::WebView* view = ui::WebView::create(window);
    ASSERT_TRUE(loadPage(view, std::make_shared<Recorder>()));
    ASSERT_TRUE(enginePage(view));
    sayPages("before the end", window);
}

// A view still shown that is hidden and shown again once the engine has ended, or a
// view made then, makes no page on the profile that is gone; the process ends cleanly.
// Each child a row of its own, each row a case: shared out a few to a test run, so that
// each run stays well inside its bound on a busy machine, whatever a child takes there.
struct ChildRow {
    const char* child;     // the InAChildProcess case
    const char* variable;  // what it is told, if anything
    const char* value;
    const char* name;
    std::array<const char*, 3> said;  // lines its output holds (null: no more)
};

void runRow(const ChildRow& row)
{
    if (inChild())
        GTEST_SKIP();
    QProcessEnvironment extra;
    if (row.variable)
        extra.insert(row.variable, row.value);
    const ChildRun run = runChild(row.child, extra);
    const std::string out = run.output.toStdString();
    EXPECT_EQ(run.exitCode, 0) << out;
    for (const char* line : row.said) {
        if (line) {
            EXPECT_TRUE(run.output.contains(QString::fromUtf8(line))) << line << "\n" << out;
        }
    }
    EXPECT_FALSE(run.output.contains("Release of profile requested")) << out;
    EXPECT_FALSE(run.output.contains("still not deleted")) << out;
}

class WebEngineModuleExitTest : public ::testing::TestWithParam<ChildRow> { };
TEST_P(WebEngineModuleExitTest, TheChildEndsAsItShould) { runRow(GetParam()); }
class WebEngineModuleWarmTest : public ::testing::TestWithParam<ChildRow> { };
TEST_P(WebEngineModuleWarmTest, TheChildWarmsAsItShould) { runRow(GetParam()); }
class WebEngineViewWaitTest : public ::testing::TestWithParam<ChildRow> { };
TEST_P(WebEngineViewWaitTest, TheViewNeverWaits) { runRow(GetParam()); }
class WebEngineStandInTest : public ::testing::TestWithParam<ChildRow> { };
TEST_P(WebEngineStandInTest, WhatAStandInWasGivenReachesItsPage) { runRow(GetParam()); }

std::string rowName(const ::testing::TestParamInfo<ChildRow>& info) { return info.param.name; }

constexpr const char* kPassed = "[  PASSED  ] 1 test";

// What happens as the process ends: every page goes before its profile, a process whose
// engine still maps ends cleanly (three times), no page is made once the engine has ended.
INSTANTIATE_TEST_SUITE_P(Rows, WebEngineModuleExitTest,
                         ::testing::Values(ChildRow{"APageStaysOpenUntilTheProcessEnds",
                                                    nullptr,
                                                    nullptr,
                                                    "EveryPageGoesBeforeItsProfile",
                                                    {"farmlink-test: page loaded"}},
                                           ChildRow{"TheApplicationGoesWhileTheEngineMaps",
                                                    nullptr,
                                                    nullptr,
                                                    "EndsCleanlyWhileTheEngineMaps1",
                                                    {"farmlink-test: mapping begun"}},
                                           ChildRow{"TheApplicationGoesWhileTheEngineMaps",
                                                    nullptr,
                                                    nullptr,
                                                    "EndsCleanlyWhileTheEngineMaps2",
                                                    {"farmlink-test: mapping begun"}},
                                           ChildRow{"TheApplicationGoesWhileTheEngineMaps",
                                                    nullptr,
                                                    nullptr,
                                                    "EndsCleanlyWhileTheEngineMaps3",
                                                    {"farmlink-test: mapping begun"}},
                                           ChildRow{"AShownViewIsHiddenAfterTheEngineEnds",
                                                    nullptr,
                                                    nullptr,
                                                    "AShownViewIsHiddenAfterTheEnd",
                                                    {kPassed, "farmlink-test: before the end: 1 page(s)",
                                                     "farmlink-test: after the end: 0 page(s)"}},
                                           ChildRow{"AViewIsMadeAfterTheEngineEnds",
                                                    nullptr,
                                                    nullptr,
                                                    "AViewIsMadeAfterTheEnd",
                                                    {kPassed, "farmlink-test: before the end: 1 page(s)",
                                                     "farmlink-test: after the end: 0 page(s)"}}),
                         rowName);

// Warming up in a process of its own.
INSTANTIATE_TEST_SUITE_P(
    Rows, WebEngineModuleWarmTest,
    ::testing::Values(
        ChildRow{"WarmingUpLeavesTheMainThreadFree", nullptr, nullptr, "LeavesTheMainThreadFree", {kPassed}},
        ChildRow{
            "AViewMadeWhileWarmingStandsInForItsPage", nullptr, nullptr, "AViewMadeWhileWarmingStandsIn", {kPassed}},
        ChildRow{"PreparingMapsTheEngineAndLeavesItsStartToTheView",
                 nullptr,
                 nullptr,
                 "PreparingLeavesTheStartToTheView",
                 {kPassed}}),
    rowName);

// A web view made before the engine's libraries are in returns at once and stands in; the
// main thread never waits for the worker that loads them: as the tools' pages make theirs,
// after the article's body asked for the libraries, and while an idle start warms the engine.
INSTANTIATE_TEST_SUITE_P(
    Rows, WebEngineViewWaitTest,
    ::testing::Values(
        ChildRow{"AViewNeverWaitsForTheEngineToLoad", kBeforeTheView, "", "AViewNeverWaits", {kPassed}},
        ChildRow{
            "AViewNeverWaitsForTheEngineToLoad", kBeforeTheView, "prepared", "AViewNeverWaitsWhenPrepared", {kPassed}},
        ChildRow{
            "AViewNeverWaitsForTheEngineToLoad", kBeforeTheView, "warming", "AViewNeverWaitsWhileWarming", {kPassed}}),
    rowName);

// What a stand-in was given reaches its page: one row of placing and setting up a child.
INSTANTIATE_TEST_SUITE_P(
    Rows, WebEngineStandInTest,
    ::testing::Values(
        ChildRow{"WhatAStandInWasGivenReachesItsPage", kStandInRow, "0", "MadeInsideAShownView", {kPassed}},
        ChildRow{"WhatAStandInWasGivenReachesItsPage", kStandInRow, "1", "InAHiddenViewShownLater", {kPassed}},
        ChildRow{"WhatAStandInWasGivenReachesItsPage", kStandInRow, "2", "AloneThenAdded", {kPassed}},
        ChildRow{"WhatAStandInWasGivenReachesItsPage", kStandInRow, "3", "InAShownViewThenHidden", {kPassed}},
        ChildRow{"WhatAStandInWasGivenReachesItsPage", kStandInRow, "4", "HiddenThenShownAgain", {kPassed}},
        ChildRow{"WhatAStandInWasGivenReachesItsPage", kStandInRow, "5", "PageScriptsOff", {kPassed}}),
    rowName);

// ---- the window closed while screens with web pages move

constexpr const char* kCloseDuring = "FARMLINK_CLOSE_DURING";
// Set: the application object goes at the process's end without its event loop ending.
constexpr const char* kNoLoop = "FARMLINK_CLOSE_WITHOUT_LOOP";

void say(const char* line)
{
    std::printf("farmlink-test: %s\n", line);
    std::fflush(stdout);
}

// A screen with a web page: an article's body, made once the screen has slid in, or a
// web page made with the screen (the tools' weather page).
class PageScreen : public ui::ViewController {
public:
    explicit PageScreen(bool pageAtLoad) : pageAtLoad_(pageAtLoad) { say("page screen made"); }
    ~PageScreen() override { say("page screen ended"); }
    bool loaded() const { return recorder_->finished; }

protected:
    void viewDidLoad() override
    {
        if (pageAtLoad_)
            makePage();
    }
    void viewDidAppear(bool) override
    {
        if (!page_)
            makePage();
    }

private:
    void makePage()
    {
        page_ = ui::WebView::create(view());
        page_->setFrame(view()->bounds());
        page_->setDelegate(recorder_);
        page_->loadHTMLString(QStringLiteral("<html><body><p>article</p></body></html>"));
    }

    bool pageAtLoad_;
    ui::WebView* page_ = nullptr;
    std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
};

TEST(InAChildProcess, TheWindowClosesWhileScreensMove)
{
    const QByteArray move = qgetenv(kCloseDuring);
    if (!inChild() || move.isEmpty())
        GTEST_SKIP() << "run by WebEngineModuleTest in a process of its own";
    ui::loadWebEngineOnFirstView(QStringLiteral(FARMLINK_WEB_MODULE), {"zvjsbridge"});
    // The clock moves only when told: a transition stands still until the window closes.
    auto* clock = new uitest::HandAnimationClock;
    ui::Animation::setInstant(false);
    auto slide = [clock] {
        return QTest::qWaitFor(
            [clock] {
                clock->advanceBy(50);
                return ui::Animation::runningCount() == 0;
            },
            30000);
    };
    // As the app's window: made once, never deleted by the app itself.
    auto* window = new ui::Window();
    auto nav = std::make_shared<ui::NavigationController>(std::make_shared<ui::ViewController>());
    window->setRootViewController(nav);
    window->makeKeyAndVisible();

    // An article opened (its page made once it has slid in), as a person would.
    auto article = std::make_shared<PageScreen>(false);
    nav->pushViewController(article, true);
    ASSERT_TRUE(slide());
    ASSERT_TRUE(QTest::qWaitFor([&] { return article->loaded(); }, 60000));
    // From here on, a post routine added now runs before the engine's own end.
    qAddPostRoutine([] { say("engine ending"); });
    std::shared_ptr<PageScreen> presented;
    if (move == "dismiss") {
        presented = std::make_shared<PageScreen>(true);
        nav->presentViewController(presented, true);
        ASSERT_TRUE(slide());
        ASSERT_TRUE(QTest::qWaitFor([&] { return presented->loaded(); }, 60000));
    }

    // Only the window holds the screens from here on, as in the app.
    std::function<void()> start;
    std::weak_ptr<ui::NavigationController> stack = nav;
    if (move == "pop")
        start = [stack] { stack.lock()->popViewControllerAnimated(true); };
    else if (move == "push")
        start = [stack] { stack.lock()->pushViewController(std::make_shared<PageScreen>(true), true); };
    else if (move == "present")
        start = [stack] { stack.lock()->presentViewController(std::make_shared<PageScreen>(true), true); };
    else if (move == "dismiss")
        start = [stack] { stack.lock()->dismissViewControllerAnimated(true); };
    ASSERT_TRUE(start) << move.constData();
    article.reset();
    presented.reset();
    nav.reset();
    if (qEnvironmentVariableIsSet(kNoLoop)) {
        start();
        QCoreApplication::processEvents();  // the move's own turn is over
        clock->advanceBy(100);
        if (ui::Animation::runningCount() > 0)
            say("closed while moving");
        return;
    }
    // The move starts; on a later turn, a third of its way on, the window closes.
    QTimer::singleShot(0, [&] {
        start();
        QTimer::singleShot(0, [clock, window] {
            clock->advanceBy(100);
            if (ui::Animation::runningCount() > 0)
                say("closed while moving");
            window->close();
        });
    });
    char name[] = "farmlink";
    char* argv[] = {name, nullptr};
    EXPECT_EQ(ui::Application::main(1, argv, nullptr), 0);
    say("event loop ended");
}

// An article opened, then popped, a page pushed or presented, or a presented page
// dismissed, and the window closed while that moves: the process ends cleanly, and every
// screen with a web page has ended before the engine does, so none outlives its profile.
// Without the event loop ending (the application object simply goes), the screen the
// pop takes away still ends, and cleanly. Each close is a row of its own (a child each).
struct CloseRow {
    const char* move;
    bool loopEnds;
    const char* name;
};

class WebEngineModuleCloseTest : public ::testing::TestWithParam<CloseRow> { };

TEST_P(WebEngineModuleCloseTest, ClosingWhileScreensMoveEndsEveryScreenBeforeTheEngine)
{
    if (inChild())
        GTEST_SKIP();
    const CloseRow& row = GetParam();
    QProcessEnvironment extra;
    extra.insert(kCloseDuring, row.move);
    if (!row.loopEnds)
        extra.insert(kNoLoop, "1");
    const ChildRun run = runChild("TheWindowClosesWhileScreensMove", extra);
    const std::string out = run.output.toStdString();
    EXPECT_EQ(run.exitCode, 0) << out;
    EXPECT_TRUE(run.output.contains("[  PASSED  ] 1 test")) << out;
    EXPECT_TRUE(run.output.contains("farmlink-test: closed while moving")) << out;
    const QString ended = QStringLiteral("farmlink-test: page screen ended");
    const qsizetype made = run.output.count(QStringLiteral("farmlink-test: page screen made"));
    const qsizetype ending = run.output.indexOf(QStringLiteral("farmlink-test: engine ending"));
    EXPECT_GE(made, 1) << out;
    ASSERT_GE(ending, 0) << out;
    if (row.loopEnds)
        EXPECT_EQ(run.output.left(ending).count(ended), made) << out;
    else
        EXPECT_EQ(run.output.count(ended), made) << out;
    EXPECT_FALSE(run.output.contains("Release of profile requested")) << out;
    EXPECT_FALSE(run.output.contains("still not deleted")) << out;
}

INSTANTIATE_TEST_SUITE_P(Rows, WebEngineModuleCloseTest,
                         ::testing::Values(CloseRow{"pop", true, "Pop"}, CloseRow{"push", true, "Push"},
                                           CloseRow{"present", true, "Present"}, CloseRow{"dismiss", true, "Dismiss"},
                                           CloseRow{"pop", false, "PopWithoutTheEventLoop"}),
                         [](const ::testing::TestParamInfo<CloseRow>& info) { return std::string(info.param.name); });

}  // namespace
