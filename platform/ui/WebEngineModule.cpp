#include "platform/ui/WebEngineModule.h"

#include "platform/ui/Label.h"
#include "platform/ui/TransitionShield.h"
#include "platform/ui/WebView.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QLibrary>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QVariant>
#include <QWidget>
#include <QWindow>
#include <QtGlobal>

#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

namespace ui {

namespace {

enum class Phase {
    Unset,    // no module set up: views stay fake
    Waiting,  // set up, nothing loaded yet
    Mapping,  // the libraries load on a worker thread
    Loaded,   // the engine is the view factory
    Failed,   // the module did not load: views stay fake
};

struct Module {
    QString path;
    QList<QByteArray> schemes;
    Phase phase = Phase::Unset;
    QLibrary* library = nullptr;  // never unloaded: the engine's objects live as long as the process
    QThread* mapper = nullptr;
    std::vector<std::function<void()>> onWarm;
    bool started = false;     // an engine view was made
    bool warming = false;     // a warm-up was asked for
    bool starting = false;    // the blank page is on its way
    bool startAsked = false;  // a start after the window's next frame was asked for
    bool stepping = false;    // that frame is drawn: the start goes on, a step a turn
    // What waits for a start asked for behind a busy cover, once the libraries are in.
    std::vector<std::function<void()>> onStarted;
    bool warm = false;
    // The warm-up's blank page, kept until the first page after it goes: its renderer
    // is the one that page starts in.
    QPointer<WebView> spare;
    bool spareHandedOver = false;
    // Views made before the engine was in, each waiting to hold an engine view.
    std::vector<QPointer<WebView>> standIns;
    bool advancing = false;  // a step towards them is on its way
};

Module& module()
{
    static Module m;
    return m;
}

QtMessageHandler g_previousHandler = nullptr;

void scheduleAdvance();
void failEveryViewFromNowOn();
void stepTowardsStart();

// What a view says in its place, and its loads' error, when the engine cannot load.
constexpr const char* kCannotShow = "网页无法显示";

// The warm-up's steps on the main thread hold it for a moment each: they wait until the
// person has not touched or typed for a little while.
constexpr qint64 kQuietMs = 1000;

class InputWatch : public QObject {
public:
    QElapsedTimer last;  // since the last input; invalid: none yet

    bool eventFilter(QObject*, QEvent* e) override
    {
        switch (e->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Wheel:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::InputMethod:
            last.start();
            break;
        default:
            break;
        }
        return false;
    }
};

InputWatch* inputWatch()
{
    static QPointer<InputWatch> watch;
    if (!watch && qApp) {
        watch = new InputWatch;
        watch->setParent(qApp);
        qApp->installEventFilter(watch);
    }
    return watch;
}

void whenQuiet(std::function<void()> step)
{
    InputWatch* watch = inputWatch();
    const qint64 since = watch && watch->last.isValid() ? watch->last.elapsed() : kQuietMs;
    if (since >= kQuietMs) {
        step();
        return;
    }
    QTimer::singleShot(int(kQuietMs - since), qApp, [step = std::move(step)]() mutable { whenQuiet(std::move(step)); });
}

// The engine, loaded after the application exists, warns that it was not set up for
// a shared GL context. Pages are drawn in software here and no GL context is made.
void dropLateLoadWarning(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtWarningMsg && text.startsWith(QLatin1String("Qt WebEngine seems to be initialized from a plugin")))
        return;
    if (g_previousHandler)
        g_previousHandler(type, context, text);
    else
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
}

void beginMapping()
{
    Module& m = module();
    const QString file = QDir::isAbsolutePath(m.path) || !QCoreApplication::instance()
                             ? m.path
                             : QDir(QCoreApplication::applicationDirPath()).filePath(m.path);
    m.library = new QLibrary(file);
    // A symbol the executable lacks fails the load here, not a call later.
    m.library->setLoadHints(QLibrary::ResolveAllSymbolsHint);
    g_previousHandler = qInstallMessageHandler(dropLateLoadWarning);
}

void runWarmCallbacks()
{
    Module& m = module();
    if (InputWatch* watch = inputWatch(); watch && (m.warm || m.phase == Phase::Failed))
        qApp->removeEventFilter(watch);
    auto callbacks = std::move(m.onWarm);
    m.onWarm.clear();
    for (auto& fn : callbacks)
        if (fn)
            fn();
}

// On the main thread, once the libraries are in: the module's entry installs the
// engine as the view factory. A failed load leaves none (fake views).
void finishLoading()
{
    Module& m = module();
    qInstallMessageHandler(g_previousHandler);
    g_previousHandler = nullptr;
    auto entry = m.library->isLoaded()
                     ? reinterpret_cast<WebEngineModuleEntry>(m.library->resolve(kWebEngineModuleEntry))
                     : nullptr;
    if (!entry) {
        std::fprintf(stderr, "farmlink: web pages cannot show: %s\n", qPrintable(m.library->errorString()));
        m.phase = Phase::Failed;
        failEveryViewFromNowOn();
        runWarmCallbacks();
        scheduleAdvance();
        return;
    }
    m.phase = Phase::Loaded;
    std::vector<const char*> names;
    for (const QByteArray& scheme : m.schemes)
        names.push_back(scheme.constData());
    entry(names.data(), int(names.size()));
    // The first view made after a warm-up takes over its renderer; the blank page goes
    // with that view.
    if (WebView::Factory engine = WebView::currentFactory()) {
        WebView::setFactory([engine](QWidget* parent) -> WebView* {
            WebView* view = engine(parent);
            Module& m = module();
            m.started = true;
            if (m.spare && !m.spareHandedOver && view != m.spare) {
                m.spareHandedOver = true;
                QObject::connect(view, &QObject::destroyed, m.spare, &QObject::deleteLater);
            }
            return view;
        });
    }
    scheduleAdvance();
}

// Stands in for a web view made before the engine is in, so that making one never waits
// for the engine: blank, it keeps what it is asked. Once the engine has started it holds
// an engine view over its whole frame and hands everything on, itself still the view its
// screen and its delegate know.
class StandInWebView : public WebView, public WebViewDelegate {
public:
    using WebView::WebView;

    void takePage(WebView* page)
    {
        page_ = page;
        page_->setGeometry(rect());
        page_->setScrollEnabled(isScrollEnabled());
        page_->setPageScriptsEnabled(pageScriptsEnabled());
        page_->setFollowsOnlyHTTP(followsOnlyHTTP());
        for (const QString& script : pageScriptList())
            page_->addPageScript(script);
        page_->setDelegate(static_cast<WebViewDelegate*>(this));
        page_->show();
        replay();
    }

    // No engine will come: what waits fails, and so does what comes later, each on a
    // later turn as the engine would answer; the view says so in its place.
    void engineFailed()
    {
        failed_ = true;
        notice_ = new Label(bounds(), this);
        notice_->setFont(Font::systemFont(15));
        notice_->setTextColor(Color::grayColor());
        notice_->setTextAlignment(TextAlignment::Center);
        notice_->setText(QString::fromUtf8(kCannotShow));
        replay();
    }

    void loadRequest(const QUrl& url) override
    {
        noteRequest(url);
        pass([url](WebView* page) { page->loadRequest(url); }, true);
    }
    void loadHTMLString(const QString& html, const QUrl& baseUrl = QUrl()) override
    {
        noteHTML(html, baseUrl);
        pass([html, baseUrl](WebView* page) { page->loadHTMLString(html, baseUrl); }, true);
    }
    void evaluateJavaScript(const QString& script, ScriptResult done = {}) override
    {
        pass([script, done](WebView* page) { page ? page->evaluateJavaScript(script, done) : answerFailed(done); });
    }
    void evaluateAppScript(const QString& script, ScriptResult done = {}) override
    {
        pass([script, done](WebView* page) { page ? page->evaluateAppScript(script, done) : answerFailed(done); });
    }
    void addPageScript(const QString& script) override
    {
        WebView::addPageScript(script);
        if (page_)
            page_->addPageScript(script);
    }
    void stopLoading() override
    {
        loading_ = false;
        if (page_)
            page_->stopLoading();
        else
            std::erase_if(queued_, [](const Queued& q) { return q.load; });
    }
    bool isLoading() const override { return page_ ? page_->isLoading() : loading_; }

    // The engine view's calls, told as this view's.
    bool shouldStartLoad(WebView*, const QUrl& url, WebNavigationType type) override
    {
        auto d = delegate().lock();
        return d ? d->shouldStartLoad(this, url, type) : true;
    }
    void webViewDidStartLoad(WebView*) override { reportStart(); }
    void webViewDidFinishLoad(WebView*) override { reportFinish(); }
    void didFailLoad(WebView*, const QString& error) override { reportFail(error); }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        WebView::resizeEvent(event);
        if (page_)
            page_->setGeometry(rect());
        if (notice_)
            notice_->setFrame(bounds());
    }
    void scrollEnabledChanged() override
    {
        if (page_)
            page_->setScrollEnabled(isScrollEnabled());
    }
    void pageScriptsEnabledChanged() override
    {
        if (page_)
            page_->setPageScriptsEnabled(pageScriptsEnabled());
    }

private:
    using Step = std::function<void(WebView*)>;  // a null page: the engine failed

    static void answerFailed(const ScriptResult& done)
    {
        if (done)
            done(QVariant());
    }

    void pass(Step step, bool load = false)
    {
        if (page_) {
            // A hidden view gets no resize events: the page lays out at this frame.
            page_->setGeometry(rect());
            step(page_);
        } else if (failed_) {
            loading_ = loading_ || load;
            QTimer::singleShot(0, this, [this, step = std::move(step), load] { run(step, load); });
        } else {
            loading_ = loading_ || load;
            queued_.push_back({std::move(step), load});
        }
    }

    void run(const Step& step, bool load)
    {
        if (page_) {
            step(page_);
        } else if (load) {
            loading_ = false;
            reportFail(QString::fromUtf8(kCannotShow));
        } else {
            step(nullptr);
        }
    }

    void replay()
    {
        QPointer<StandInWebView> self(this);
        auto queued = std::move(queued_);
        queued_.clear();
        if (!page_)
            loading_ = false;
        for (auto& q : queued) {
            if (!self)
                return;
            run(q.step, q.load);
        }
    }

    struct Queued {
        Step step;
        bool load;
    };
    QPointer<WebView> page_;
    QPointer<Label> notice_;
    std::vector<Queued> queued_;
    bool loading_ = false;
    bool failed_ = false;
};

// Views made once the engine failed to load fail as those that waited for it did.
void failEveryViewFromNowOn()
{
    WebView::setFactory([](QWidget* parent) -> WebView* {
        auto* view = new StandInWebView(parent);
        view->engineFailed();
        return view;
    });
}

// Towards the views waiting for the engine, one short step per turn of the main thread:
// the engine's entry once its libraries are in, then one view's engine view a turn (the
// first starts the engine), each once no screen moves.
void advance();

void scheduleAdvance()
{
    Module& m = module();
    if (m.advancing || !qApp)
        return;
    m.advancing = true;
    QTimer::singleShot(0, qApp, [] { advance(); });
}

void advance()
{
    Module& m = module();
    m.advancing = false;
    std::erase_if(m.standIns, [](const QPointer<WebView>& v) { return !v; });
    if (m.standIns.empty())
        return;
    switch (m.phase) {
    case Phase::Mapping:
        // The worker's end comes back here.
        if (!m.mapper) {
            finishLoading();
            scheduleAdvance();
        }
        return;
    case Phase::Failed:
        for (const QPointer<WebView>& v : std::exchange(m.standIns, {}))
            if (v)
                static_cast<StandInWebView*>(v.data())->engineFailed();
        return;
    case Phase::Loaded:
        break;
    default:
        return;
    }
    m.advancing = true;
    // Making an engine view (the first starts the engine) holds the main thread for a
    // moment: not while a screen slides.
    whenScreensSettled(qApp, [] {
        Module& m = module();
        m.advancing = false;
        std::erase_if(m.standIns, [](const QPointer<WebView>& v) { return !v; });
        if (m.standIns.empty())
            return;
        QPointer<WebView> next = m.standIns.front();
        m.standIns.erase(m.standIns.begin());
        static_cast<StandInWebView*>(next.data())->takePage(WebView::create(next));
        scheduleAdvance();
    });
}

// A blank page starts the engine (its browser side and a first renderer) and goes once
// it has loaded: what is left warm is what every later page reuses.
struct BlankPage : WebViewDelegate {
    QPointer<WebView> view;
    std::shared_ptr<BlankPage> self;  // alive until the page answers
    void done()
    {
        Module& m = module();
        m.warm = true;
        if (view && !m.spareHandedOver)
            m.spare = view;
        else if (view)
            view->deleteLater();
        runWarmCallbacks();
        self.reset();
    }
    void webViewDidFinishLoad(WebView*) override { done(); }
    void didFailLoad(WebView*, const QString&) override { done(); }
};

void startEngine()
{
    Module& m = module();
    if (m.phase != Phase::Loaded || m.warm) {
        runWarmCallbacks();
        return;
    }
    if (m.starting)
        return;
    m.starting = true;
    auto blank = std::make_shared<BlankPage>();
    blank->self = blank;
    blank->view = WebView::create();
    blank->view->setDelegate(std::weak_ptr<WebViewDelegate>(blank));
    blank->view->loadHTMLString(QStringLiteral("<html><body></body></html>"));
}

// The libraries mapped, with a warm-up asked for: its steps on the main thread, each at a
// quiet moment.
void whenMapped()
{
    whenQuiet([] {
        // A view made meanwhile finished the load itself.
        if (module().phase == Phase::Mapping)
            finishLoading();
        QTimer::singleShot(0, qApp, [] { whenQuiet(startEngine); });
    });
}

// The start asked for after a frame, one step a turn: the engine's entry once
// its libraries are in (the worker's end comes back here), then its first page once no
// screen moves. A view that started the engine meanwhile leaves nothing to do.
void stepTowardsStart()
{
    Module& m = module();
    m.stepping = true;
    if (m.phase == Phase::Mapping && !m.mapper) {
        finishLoading();
        QTimer::singleShot(0, qApp, [] { stepTowardsStart(); });
        return;
    }
    if (m.phase != Phase::Loaded || m.started)
        return;
    whenScreensSettled(qApp, [] {
        if (!module().started)
            startEngine();
    });
}

// The start asked for behind a busy cover: the libraries are in (or failed), so the
// engine starts on this turn; what waited for it runs on a later one.
void startForWaiters()
{
    Module& m = module();
    if (m.onStarted.empty())
        return;
    if (m.phase == Phase::Mapping && !m.mapper)
        finishLoading();
    if (m.phase == Phase::Loaded && !m.started)
        startEngine();
    for (auto& fn : std::exchange(m.onStarted, {}))
        QTimer::singleShot(0, qApp, std::move(fn));
}

// Sees the window's next frame: its first exposure, or the next repaint of a window
// already exposed, is drawn and flushed within that event's handling; a turn queued
// from here comes after it.
class NextFrameWatch : public QObject {
public:
    NextFrameWatch(QWidget* window, QWindow* handle) : QObject(handle), window_(window), handle_(handle)
    {
        handle->installEventFilter(this);
        window->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* e) override
    {
        const bool drawn = (watched == handle_ && e->type() == QEvent::Expose && handle_->isExposed()) ||
                           (watched == window_ && e->type() == QEvent::UpdateRequest && handle_->isExposed());
        if (drawn) {
            handle_->removeEventFilter(this);
            if (window_)
                window_->removeEventFilter(this);
            QTimer::singleShot(0, qApp, [] { stepTowardsStart(); });
            deleteLater();
        }
        return false;
    }

private:
    QPointer<QWidget> window_;
    QWindow* handle_;
};

// The libraries' own initialisers touch the toolkit: the application object may not go
// while they run (the window closed right after a tap that began the mapping).
void waitForMapping()
{
    if (QThread* mapper = module().mapper)
        mapper->wait();
}

// Mapping and relocating the engine's libraries is most of its start: off the main
// thread. Starting the engine itself must happen there, on a later turn.
void startMapping()
{
    Module& m = module();
    m.phase = Phase::Mapping;
    beginMapping();
    static const bool waitsAtExit = [] {
        qAddPostRoutine(waitForMapping);
        return true;
    }();
    Q_UNUSED(waitsAtExit);
    QLibrary* library = m.library;
    m.mapper = QThread::create([library] { library->load(); });
    QObject::connect(m.mapper, &QThread::finished, qApp, [] {
        Module& m = module();
        m.mapper->deleteLater();
        m.mapper = nullptr;
        startForWaiters();
        if (m.warming)
            whenMapped();
        if (m.stepping)
            stepTowardsStart();
        scheduleAdvance();
    });
    m.mapper->start();
}

}  // namespace

void loadWebEngineOnFirstView(const QString& path, const QList<QByteArray>& bridgeSchemes)
{
    // Software pages need no GL integration; it is chosen when the application is made.
    if (!QCoreApplication::instance() && !qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");
    Module& m = module();
    m.path = path;
    m.schemes = bridgeSchemes;
    m.phase = Phase::Waiting;
    // Until the module's entry installs the engine's own factory: the libraries load on a
    // worker and the view stands in meanwhile.
    WebView::setFactory([](QWidget* parent) -> WebView* {
        Module& m = module();
        if (m.phase == Phase::Waiting)
            startMapping();
        auto* view = new StandInWebView(parent);
        m.standIns.push_back(view);
        scheduleAdvance();
        return view;
    });
}

void warmUpWebEngine(std::function<void()> warm)
{
    Module& m = module();
    if (m.warm || m.phase == Phase::Unset || m.phase == Phase::Failed) {
        if (warm)
            warm();
        return;
    }
    m.onWarm.push_back(std::move(warm));
    if (m.phase == Phase::Loaded) {
        // A view made the engine already; it is warm once a page has loaded.
        QTimer::singleShot(0, qApp, [] { whenQuiet(startEngine); });
        return;
    }
    if (m.phase == Phase::Mapping) {
        // Mapped for a view to come: this warm-up finishes it.
        if (!m.warming) {
            m.warming = true;
            if (!m.mapper)
                whenMapped();
        }
        return;
    }
    m.warming = true;
    inputWatch();
    startMapping();
}

void startWebEngine()
{
    Module& m = module();
    if (m.phase == Phase::Waiting)
        startMapping();
    if (m.phase == Phase::Mapping) {
        // The worker's own end still comes back on a later turn, and finds it done.
        if (m.mapper)
            m.mapper->wait();
        finishLoading();
    }
    if (m.phase == Phase::Loaded && !m.started)
        startEngine();
}

void startWebEngineThen(std::function<void()> then)
{
    Module& m = module();
    if (m.phase == Phase::Unset || m.phase == Phase::Failed || m.started) {
        if (then)
            then();
        return;
    }
    m.onStarted.push_back(then ? std::move(then) : [] {});
    if (m.phase == Phase::Waiting)
        startMapping();
    // Mapping still: the worker's end starts it.
    if (!m.mapper)
        QTimer::singleShot(0, qApp, [] { startForWaiters(); });
}

void startWebEngineAfterNextFrame(QWidget* window)
{
    Module& m = module();
    if (m.phase == Phase::Unset || m.phase == Phase::Failed || m.started || m.startAsked)
        return;
    m.startAsked = true;
    if (m.phase == Phase::Waiting)
        startMapping();
    QWindow* handle = window ? window->windowHandle() : nullptr;
    if (!handle) {
        // Nothing to draw: no frame to wait for.
        QTimer::singleShot(0, qApp, [] { stepTowardsStart(); });
        return;
    }
    new NextFrameWatch(window, handle);
    // Exposed already: its next repaint is the frame to wait for.
    if (handle->isExposed())
        window->update();
}

void prepareWebEngine()
{
    if (module().phase == Phase::Waiting)
        startMapping();
}

bool webEngineModuleLoaded() { return module().phase == Phase::Loaded; }

bool webEngineWarm() { return module().warm; }

bool webViewStartsEngine()
{
    const Module& m = module();
    return m.phase == Phase::Waiting || m.phase == Phase::Mapping || (m.phase == Phase::Loaded && !m.started);
}

}  // namespace ui
