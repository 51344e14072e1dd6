// The first sign-in of a started app: launched signed out as the app launches (the web
// engine set up as the app sets it up), the login screen opened, 登录 tapped; from the tap
// until the shell has come in and its first screen has had its answers (a second after it
// settled), the longest the window's thread went without a turn: a ping, a tap or a frame
// then waits that long. Every run is a process of its own: the engine starts once per process.
//   build/bench/web/bench_first_sign_in --benchmark_repetitions=5
// Figures (ms): longest_turn_ms, the longest turn; shell_ms, from the tap to the shell as
// the window's root; launch_ms, from the application's making to its window shown.
#include "app/AppDelegate.h"
#include "app/VLTabBarController.h"
#include "bench/support/Reporters.h"
#include "common/AccountModel.h"
#include "features/account/LoginViewController.h"
#include "platform/foundation/Config.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TransitionShield.h"
#include "platform/ui/WebEngineModule.h"
#include "platform/ui/Window.h"
#include "tests/support/ui/LongestTurn.h"
#include "tools/sandbox/Sandbox.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>

namespace {

constexpr const char* kRunFlag = "--sign-in-run";

// Turns the event loop until `done` or 60 s.
bool waitUntil(const std::function<bool()>& done)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > 60000)
            return false;
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

void waitMs(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool settle(ui::Window* window)
{
    bool settled = false;
    ui::whenScreensSettled(window, [&] { settled = true; });
    return waitUntil([&] { return settled; });
}

ui::Button* findButton(QWidget* root, const QString& title)
{
    for (QWidget* w : root->findChildren<QWidget*>())
        if (auto* b = dynamic_cast<ui::Button*>(w); b && b->title() == title && b->isVisible())
            return b;
    return nullptr;
}

int fail(const char* what)
{
    std::fprintf(stderr, "bench_first_sign_in: %s\n", what);
    return 1;
}

int runChild(int argc, char** argv)
{
    QTemporaryDir home;
    qputenv("FARMLINK_HOME", home.path().toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ui::loadWebEngineOnFirstView(QStringLiteral(FARMLINK_WEB_MODULE), {"zvjsbridge"});
    QApplication app(argc, argv);
    QElapsedTimer sinceApp;
    sinceApp.start();
    sandbox::Sandbox box(QDir(QStringLiteral(FARMLINK_SOURCE_DIR)).filePath(QStringLiteral("tools/sandbox/data")));
    box.setLogger([](const QString&) {});
    if (!box.start(0, 0, 0, 0))
        return fail("the sandbox did not start");
    for (const char* host : {pf::Config::kMainApi, pf::Config::kSeeds, pf::Config::kAppStore})
        pf::Config::shared().setHost(host, box.baseUrl(sandbox::Host::MainApi));
    pf::Config::shared().setHost(pf::Config::kPrice, box.baseUrl(sandbox::Host::Price));
    pf::Config::shared().setHost(pf::Config::kUpload, box.baseUrl(sandbox::Host::Upload));
    pf::Config::shared().setHost(pf::Config::kNavigation, box.baseUrl(sandbox::Host::Navigation));
    AccountModel::removeStored();
    auto delegate = std::make_shared<AppDelegate>();
    ui::Application::shared().setDelegate(delegate);
    if (!ui::Application::shared().finishLaunching())
        return fail("the launch failed");
    ui::Window* window = delegate->window();
    if (!window || !waitUntil([&] { return window->windowHandle() && window->windowHandle()->isExposed(); }))
        return fail("no window shown");
    const double launchMs = double(sinceApp.nsecsElapsed()) / 1e6;
    settle(window);
    ui::Button* toLogin = findButton(window, QStringLiteral("已有账号？去登录"));
    if (!toLogin)
        return fail("no link to the login screen");
    toLogin->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
    LoginViewController* login = nullptr;
    if (!waitUntil([&] {
            ui::ViewController* front = window->topPresentedController();
            auto* nav = dynamic_cast<ui::NavigationController*>(front);
            login = dynamic_cast<LoginViewController*>(nav ? nav->topViewController().get() : front);
            return login != nullptr;
        }))
        return fail("no login screen");
    settle(window);
    login->phoneField()->setText(QStringLiteral("13800000000"));
    login->pwdField()->setText(QStringLiteral("farm1234"));
    // What a person would see before tapping: the screen at rest a moment.
    waitMs(1500);

    uitest::LongestTurn turn;
    QElapsedTimer t;
    t.start();
    login->loginBtn()->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
    if (!waitUntil([&] { return dynamic_cast<VLTabBarController*>(window->rootViewController().get()) != nullptr; }))
        return fail("no shell after the sign-in");
    const double shellMs = double(t.nsecsElapsed()) / 1e6;
    settle(window);
    waitMs(1000);
    std::printf("sign-in-run %.1f %.1f %.1f\n", turn.ms(), shellMs, launchMs);
    std::fflush(stdout);
    delete window;
    box.stop();
    return 0;
}

void BM_FirstSignIn(benchmark::State& state)
{
    double longest = 0, shell = 0, launch = 0;
    int runs = 0;
    for (auto _ : state) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kRunFlag)});
        if (!child.waitForFinished(180000) || child.exitCode() != 0) {
            state.SkipWithError("the run failed");
            return;
        }
        const QList<QByteArray> f = child.readAllStandardOutput().trimmed().split('\n').last().split(' ');
        if (f.size() != 4 || f[0] != "sign-in-run") {
            state.SkipWithError("the run said nothing");
            return;
        }
        // The longest turn is what a person meets.
        state.SetIterationTime(f[1].toDouble() / 1000);
        longest += f[1].toDouble();
        shell += f[2].toDouble();
        launch += f[3].toDouble();
        ++runs;
    }
    if (runs == 0)
        return;
    state.counters["longest_turn_ms"] = longest / runs;
    state.counters["shell_ms"] = shell / runs;
    state.counters["launch_ms"] = launch / runs;
}
BENCHMARK(BM_FirstSignIn)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], kRunFlag) == 0)
            return runChild(argc, argv);
    QCoreApplication app(argc, argv);
    farmlink::bench::initialize(&argc, argv);
    farmlink::bench::runSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
