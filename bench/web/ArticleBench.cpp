// The first article of a process against a later one, and the tools' weather page, with
// the web engine started four ways: before the window's first frame, as the app starts
// it at a signed-in launch ("launch"); right after that frame ("after-frame"); by the first page's own view,
// which stands in meanwhile ("first view"); warmed at an idle start ("warm-up"). Every
// run is a process of its own: the engine starts once per process.
//   build/bench/web/bench_web_article --benchmark_repetitions=5
// Figures (ms): first_create / later_create, making the article's body row (its web
// view): the article screen waits on it; first_body / later_body, from the row's making
// to its body measured (what a person waits for). start_ms: the engine's start before the
// first frame (launch); frame_ms: from the application's making to the window's first
// frame on the screen; warm_ms: the warm-up on its own (warm-up), or from the first frame
// until the engine is warm (launch, after-frame: a page opened later finds it warm);
// warm_stall_ms: the longest the main thread was held from the first frame until the
// engine was warm (launch, after-frame) or during the warm-up (warm-up): a tap then waits
// at most that long; first_stall_ms: the longest it was held from the first article's tap
// to its body. start_MB: memory at an idle start before any article (proportional set
// size), the app's process and the engine's helper processes (renderers, zygotes)
// together. The weather page: page_create_ms, making its screen's view; page_ms, from the
// tap to its page loaded; page_stall_ms, the longest the main thread was held meanwhile
// (after-frame: tapped once the engine is warm). From the first frame (launch, as the app
// starts it at a signed-in launch; after-frame, as it did before), the article tapped as
// the first frame shows or 5 s later: frame_stall_ms, the longest the main thread was held
// from the first frame to the article's body (a tap anywhere in that span waits that
// long); tap_body_ms, from the tap to the body; frame_ms, from the application's making to
// the window's first frame.
#include "bench/support/Reporters.h"
#include "features/news/ArticleCells.h"
#include "features/news/ArticleModels.h"
#include "features/tools/WebViewViewController.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Label.h"
#include "platform/ui/WebEngineModule.h"
#include "platform/ui/WebView.h"
#include "tests/support/FakeApiServer.h"
#include "tests/support/ui/LongestTurn.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr const char* kRunFlag = "--article-run=";
constexpr const char* kPageFlag = "--page-run=";
constexpr const char* kFrameFlag = "--frame-run=";
constexpr const char* kTapLaterFlag = "--tap-after-ms=";

// An article like the sample ones: paragraphs of text, a few kilobytes.
QString articleBody(int n)
{
    const QString p = QStringLiteral(
        "<p>当前小麦陆续进入返青拔节期，是决定穗数和穗粒数的关键阶段。各地要因苗管理，促弱控旺，为夏粮丰收打好基础。</"
        "p>"
        "<p>"
        "一是科学追肥。对群体偏小、叶色发黄的弱苗，结合浇水每亩追施尿素8到10公斤；对旺长麦田，推迟到拔节中后期追肥。</"
        "p>"
        "<p>二是防控病虫。重点防治纹枯病、条锈病和麦蜘蛛，做到早发现、早防治，选用高效低毒药剂，轮换用药。</p>");
    return QStringLiteral("<h3>第%1篇</h3>").arg(n) + p.repeated(4);
}

// Proportional resident kilobytes (shared pages split among their sharers, so that the
// helper processes' shared libraries count once) of `pid` and every process below it.
long treePssKb(qint64 pid)
{
    long total = 0;
    QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (rollup.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : rollup.readAll().split('\n'))
            if (line.startsWith("Pss:"))
                total += line.mid(4).trimmed().split(' ').value(0).toLong();
    }
    const QStringList all = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : all) {
        bool isPid = false;
        const qint64 child = entry.toLongLong(&isPid);
        if (!isPid)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(child));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray s = stat.readAll();
        // pid (name) state ppid ...: the name may hold spaces, the last ")" ends it.
        const QList<QByteArray> rest = s.mid(s.lastIndexOf(')') + 2).split(' ');
        if (rest.size() > 1 && rest[1].toLongLong() == pid)
            total += treePssKb(child);
    }
    return total;
}

void waitMs(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Opened {
    double createMs = 0;
    double bodyMs = 0;
    double stallMs = 0;
};

// Opens an article's body row as the article screen does, inside `window` (shown) when
// given, and waits for its body.
Opened openArticle(int n, QWidget* window = nullptr)
{
    Opened o;
    uitest::LongestTurn block;
    QElapsedTimer t;
    t.start();
    auto cell = std::make_unique<MetaCell>();
    if (window) {
        cell->setParent(window);
        cell->setGeometry(window->rect());
        cell->show();
    }
    o.createMs = double(t.nsecsElapsed()) / 1e6;
    auto meta = std::make_shared<MetaModel>();
    meta->news_title = QStringLiteral("小麦春季田间管理要点");
    meta->from = QStringLiteral("农民日报");
    meta->hits = QStringLiteral("3456");
    meta->setCreated(QStringLiteral("1765490000"));
    meta->news_content = articleBody(n);
    QEventLoop loop;
    bool measured = false;
    auto& center = pf::NotificationCenter::defaultCenter();
    const auto id = center.addObserver(cell.get(), QLatin1String(MetaCell::kRefreshTableViewNotification),
                                       [&](const pf::Notification&) {
                                           if (cell->webView() && cell->webView()->frame().height > 0) {
                                               measured = true;
                                               loop.quit();
                                           }
                                       });
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    if (window) {
        // As on the article screen: the row is laid out as the screen comes, its article
        // on a later turn (the reply).
        QTimer::singleShot(0, &loop, [&] { cell->setMetaM(meta); });
    } else {
        cell->setMetaM(meta);
    }
    if (!measured)
        loop.exec();
    center.removeObserver(id);
    o.bodyMs = measured ? double(t.nsecsElapsed()) / 1e6 : -1;
    o.stallMs = block.ms();
    return o;
}

// How a run's engine starts.
enum class Start { FirstView, WarmUp, Launch, AfterFrame };

Start startOf(const char* name)
{
    if (std::strcmp(name, "launch") == 0)
        return Start::Launch;
    if (std::strcmp(name, "after-frame") == 0)
        return Start::AfterFrame;
    return std::strcmp(name, "warm") == 0 ? Start::WarmUp : Start::FirstView;
}

// The app's window, shown; returns once its first frame is on the screen. As the app's
// first frame, it draws text in the article's fonts. After-frame: the engine starts after
// that frame, as the app starts it.
std::unique_ptr<QWidget> showWindow(Start start)
{
    auto window = std::make_unique<QWidget>();
    window->resize(375, 667);
    for (int size : {18, 12}) {
        auto* label = new ui::Label(ui::Rect(5, size * 3, 365, 30), window.get());
        label->setFont(ui::Font::systemFont(size));
        label->setText(QStringLiteral("小麦春季田间管理要点 农民日报 3456"));
    }
    window->show();
    if (start == Start::AfterFrame)
        ui::startWebEngineAfterNextFrame(window.get());
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (window->windowHandle() && window->windowHandle()->isExposed())
            loop.quit();
    });
    poll.start(1);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    return window;
}

// Started before the first frame, as the app starts it: what that costs on its own.
double startAtLaunch()
{
    QElapsedTimer t;
    t.start();
    ui::startWebEngine();
    return double(t.nsecsElapsed()) / 1e6;
}

// Waits until the engine is warm (its first page loaded); the longest block meanwhile.
double waitWarm(Start start)
{
    uitest::LongestTurn block;
    if (start == Start::AfterFrame) {
        // Started by the app's own steps: only waited for.
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (ui::webEngineWarm())
                loop.quit();
        });
        poll.start(5);
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        if (!ui::webEngineWarm())
            loop.exec();
        return block.ms();
    }
    QEventLoop loop;
    bool done = false;
    ui::warmUpWebEngine([&] {
        done = true;
        loop.quit();
    });
    if (!done)
        loop.exec();
    return block.ms();
}

int runChild(int argc, char** argv, Start start)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ui::loadWebEngineOnFirstView(QStringLiteral(FARMLINK_WEB_MODULE), {"zvjsbridge"});
    QApplication app(argc, argv);
    QElapsedTimer sinceApp;
    sinceApp.start();
    double startMs = 0, warmMs = 0, stallMs = 0;
    if (start == Start::Launch)
        startMs = startAtLaunch();
    const std::unique_ptr<QWidget> window = showWindow(start);
    const double frameMs = double(sinceApp.nsecsElapsed()) / 1e6;
    if (start != Start::FirstView) {
        QElapsedTimer t;
        t.start();
        // The longest the main thread is held meanwhile: a tap waits at most that long.
        stallMs = waitWarm(start);
        warmMs = double(t.nsecsElapsed()) / 1e6;
    }
    // An idle start: what is resident before any article.
    waitMs(1000);
    const long startKb = treePssKb(QCoreApplication::applicationPid());
    const Opened first = openArticle(1, window.get());
    waitMs(300);
    const Opened later = openArticle(2, window.get());
    std::printf("article-run %.1f %.1f %.1f %.1f %.1f %ld %.1f %.1f %.1f %.1f\n", first.createMs, first.bodyMs,
                later.createMs, later.bodyMs, warmMs, startKb, stallMs, first.stallMs, startMs, frameMs);
    return first.bodyMs < 0 || later.bodyMs < 0 ? 1 : 0;
}

// Started before the first frame or after it, the first article tapped `tapAfterMs` after
// the first frame shows: the longest block from that frame to the article's body.
int runFrameChild(int argc, char** argv, Start start, int tapAfterMs)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ui::loadWebEngineOnFirstView(QStringLiteral(FARMLINK_WEB_MODULE), {"zvjsbridge"});
    QApplication app(argc, argv);
    QElapsedTimer sinceApp;
    sinceApp.start();
    const double startMs = start == Start::Launch ? startAtLaunch() : 0;
    const std::unique_ptr<QWidget> window = showWindow(start);
    const double frameMs = double(sinceApp.nsecsElapsed()) / 1e6;
    uitest::LongestTurn block;
    if (tapAfterMs > 0)
        waitMs(tapAfterMs);
    QElapsedTimer t;
    t.start();
    const Opened first = openArticle(1, window.get());
    const double bodyMs = first.bodyMs < 0 ? -1 : double(t.nsecsElapsed()) / 1e6;
    std::printf("frame-run %.1f %.1f %.1f %.1f\n", block.ms(), bodyMs, startMs, frameMs);
    return bodyMs < 0 ? 1 : 0;
}

struct PageWatch : ui::WebViewDelegate {
    bool finished = false;
    QEventLoop loop;
    void webViewDidFinishLoad(ui::WebView*) override
    {
        finished = true;
        loop.quit();
    }
    void didFailLoad(ui::WebView*, const QString&) override { loop.quit(); }
};

// The weather page of the tools tab, the first web page of the process: its screen's view
// made as a tap pushes it, then its page loaded from the main API host.
int runPageChild(int argc, char** argv, Start start)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ui::loadWebEngineOnFirstView(QStringLiteral(FARMLINK_WEB_MODULE), {"zvjsbridge"});
    QApplication app(argc, argv);
    farmlink::test::FakeApiServer server;
    server.setPathReply("/weather", farmlink::test::StubReply::raw(
                                        "<html><body><h3>今日天气</h3><p>晴，12℃，东南风2级。</p></body></html>",
                                        "text/html; charset=utf-8"));
    if (!server.start())
        return 1;
    if (start == Start::Launch)
        startAtLaunch();
    const std::unique_ptr<QWidget> window = showWindow(start);
    if (start == Start::AfterFrame)
        waitWarm(start);
    waitMs(1000);
    uitest::LongestTurn block;
    QElapsedTimer t;
    t.start();
    auto page = std::make_shared<WebViewViewController>();
    page->setLinks({server.baseUrl() + "weather"});
    page->view()->setParent(window.get());
    page->view()->setGeometry(window->rect());
    page->view()->show();
    const double createMs = double(t.nsecsElapsed()) / 1e6;
    auto watch = std::make_shared<PageWatch>();
    if (!page->webView())
        return 1;
    page->webView()->setDelegate(watch);
    QTimer::singleShot(60000, &watch->loop, &QEventLoop::quit);
    if (!watch->finished)
        watch->loop.exec();
    const double pageMs = watch->finished ? double(t.nsecsElapsed()) / 1e6 : -1;
    std::printf("page-run %.1f %.1f %.1f\n", createMs, pageMs, block.ms());
    return pageMs < 0 ? 1 : 0;
}

const char* startName(int arg)
{
    return arg == 3 ? "after-frame" : arg == 2 ? "launch" : arg == 1 ? "warm" : "first-view";
}

// Runs this binary with `args` and returns the fields of its last line, which starts with `tag`.
QList<QByteArray> runFields(benchmark::State& state, const QStringList& args, const char* tag, int count)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), args);
    if (!child.waitForFinished(180000) || child.exitCode() != 0) {
        state.SkipWithError("the run failed");
        return {};
    }
    const QList<QByteArray> f = child.readAllStandardOutput().trimmed().split('\n').last().split(' ');
    if (f.size() != count + 1 || f[0] != tag) {
        state.SkipWithError("the run said nothing");
        return {};
    }
    return f.mid(1);
}

// One child run an iteration (`flag` and the start), each field's mean reported under its
// name (divided by its scale); the iteration's time is field 1, what a person waits for.
struct Mean {
    const char* name;
    double scale = 1;
};
void reportMeans(benchmark::State& state, const char* flag, const char* tag, const std::vector<Mean>& means,
                 const QStringList& extra = {}, const std::string& label = {})
{
    const char* start = startName(int(state.range(0)));
    state.SetLabel(std::string(start) + label);
    const int count = int(means.size());
    std::vector<double> sums(size_t(count), 0.0);
    int runs = 0;
    for (auto _ : state) {
        const QList<QByteArray> f =
            runFields(state, QStringList{QString::fromLatin1(flag) + start} + extra, tag, count);
        if (f.isEmpty())
            break;
        state.SetIterationTime(f[1].toDouble() / 1000);
        for (int i = 0; i < count; ++i)
            sums[size_t(i)] += f[i].toDouble();
        ++runs;
    }
    if (runs == 0)
        return;
    for (int i = 0; i < count; ++i)
        state.counters[means[size_t(i)].name] = sums[size_t(i)] / runs / means[size_t(i)].scale;
}

void BM_Article(benchmark::State& state)
{
    // The first article's body is what a person waits for.
    reportMeans(state, kRunFlag, "article-run",
                {{"first_create_ms"},
                 {"first_body_ms"},
                 {"later_create_ms"},
                 {"later_body_ms"},
                 {"warm_ms"},
                 {"start_MB", 1024},
                 {"warm_stall_ms"},
                 {"first_stall_ms"},
                 {"start_ms"},
                 {"frame_ms"}});
}
// The four starts interleaved across repetitions when run with --benchmark_repetitions.
BENCHMARK(BM_Article)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// Second argument: the tap's time after the first frame (ms).
void BM_FirstFrameToArticle(benchmark::State& state)
{
    const int tapAfterMs = int(state.range(1));
    reportMeans(state, kFrameFlag, "frame-run", {{"frame_stall_ms"}, {"tap_body_ms"}, {"start_ms"}, {"frame_ms"}},
                {QString::fromLatin1(kTapLaterFlag) + QString::number(tapAfterMs)},
                tapAfterMs > 0 ? ", tap at +" + std::to_string(tapAfterMs) + " ms" : ", tap on the first frame");
}
BENCHMARK(BM_FirstFrameToArticle)
    ->Args({2, 0})
    ->Args({2, 5000})
    ->Args({3, 0})
    ->Args({3, 5000})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_WeatherPage(benchmark::State& state)
{
    // The page is what a person waits for.
    reportMeans(state, kPageFlag, "page-run", {{"page_create_ms"}, {"page_ms"}, {"page_stall_ms"}});
}
BENCHMARK(BM_WeatherPage)->Arg(0)->Arg(2)->Arg(3)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], kPageFlag, std::strlen(kPageFlag)) == 0)
            return runPageChild(argc, argv, startOf(argv[i] + std::strlen(kPageFlag)));
        if (std::strncmp(argv[i], kFrameFlag, std::strlen(kFrameFlag)) == 0) {
            int tapAfterMs = 0;
            for (int j = 1; j < argc; ++j)
                if (std::strncmp(argv[j], kTapLaterFlag, std::strlen(kTapLaterFlag)) == 0)
                    tapAfterMs = std::atoi(argv[j] + std::strlen(kTapLaterFlag));
            return runFrameChild(argc, argv, startOf(argv[i] + std::strlen(kFrameFlag)), tapAfterMs);
        }
        if (std::strncmp(argv[i], kRunFlag, std::strlen(kRunFlag)) == 0)
            return runChild(argc, argv, startOf(argv[i] + std::strlen(kRunFlag)));
    }
    // The runs are processes of this binary, started through Qt.
    QCoreApplication app(argc, argv);
    farmlink::bench::initialize(&argc, argv);
    farmlink::bench::runSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
