#include "platform/ui/web/WebEngineView.h"

#include "platform/ui/Application.h"
#include "platform/ui/ScrollView.h"

#include <QChildEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineF>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPointer>
#include <QQuickWindow>
#include <QResizeEvent>
#include <QSGRendererInterface>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>
#include <QWheelEvent>

namespace ui {

namespace {

QSet<QByteArray>& bridgeSchemes()
{
    static QSet<QByteArray> schemes;
    return schemes;
}

bool isBridge(const QUrl& url) { return bridgeSchemes().contains(url.scheme().toLatin1().toLower()); }

QSet<WebEngineView*>& liveViews()
{
    static QSet<WebEngineView*> views;
    return views;
}

// Once set, no view makes a page: the profile is ending or gone.
bool& pagesReleased()
{
    static bool released = false;
    return released;
}

// The engine's own clean-up, added as it starts, ends the default profile after the
// application's event loop is gone. Routines run last added first: one added once the
// profile exists runs before it, while every page can still go in order. Screens still
// held by a transition end first, their pages with them (the application ends its
// screens itself when its event loop ends; an end without one comes here).
void releasePagesAtExit()
{
    Application::dropTransitionsAsTheObjectGoes();
    WebEngineView::releaseEveryPage();
}

// Bridge navigations are refused before they reach here; anything that slips through is denied.
class BridgeSchemeHandler : public QWebEngineUrlSchemeHandler {
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob* job) override { job->fail(QWebEngineUrlRequestJob::RequestDenied); }
};

void prepareProfile(QWebEngineProfile* profile)
{
    static QSet<QWebEngineProfile*> done;
    if (done.contains(profile))
        return;
    done.insert(profile);
    for (const QByteArray& scheme : bridgeSchemes()) {
        if (!profile->urlSchemeHandler(scheme))
            profile->installUrlSchemeHandler(scheme, new BridgeSchemeHandler(profile));
    }
}

WebNavigationType mapType(QWebEnginePage::NavigationType t)
{
    switch (t) {
    case QWebEnginePage::NavigationTypeLinkClicked:
        return WebNavigationType::LinkClicked;
    case QWebEnginePage::NavigationTypeFormSubmitted:
        return WebNavigationType::FormSubmitted;
    case QWebEnginePage::NavigationTypeBackForward:
        return WebNavigationType::BackForward;
    case QWebEnginePage::NavigationTypeReload:
        return WebNavigationType::Reload;
    case QWebEnginePage::NavigationTypeTyped:
        return WebNavigationType::Typed;
    case QWebEnginePage::NavigationTypeRedirect:
        return WebNavigationType::Redirect;
    case QWebEnginePage::NavigationTypeOther:
        return WebNavigationType::Other;
    }
    return WebNavigationType::Other;
}

class Page : public QWebEnginePage {
public:
    Page(QWebEngineProfile* profile, WebEngineView* owner) : QWebEnginePage(profile, owner), owner_(owner) { }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override
    {
        const WebNavigationType kind = isMainFrame || isBridge(url) ? mapType(type) : WebNavigationType::SubFrame;
        return owner_->acceptNavigation(url, kind, false);
    }

private:
    WebEngineView* owner_;
};

// Pages are composited in software (Qt Quick's software scene graph, the engine's GPU
// off) and the application loads no GL integration, so no GL context is ever made: on
// a display without a GPU the software GL driver alone is some 45 MB resident. Runs
// before the engine starts and the first page is drawn; the GL integration only
// matters before the application exists, and one named in the environment wins.
void drawPagesInSoftware()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    const QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!flags.contains("--disable-gpu"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", (flags + " --disable-gpu").trimmed());
    if (!QCoreApplication::instance() && !qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");
}

}  // namespace

void registerWebBridgeScheme(const QByteArray& name)
{
    const QByteArray lower = name.toLower();
    if (bridgeSchemes().contains(lower))
        return;
    QWebEngineUrlScheme scheme(lower);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    scheme.setFlags(QWebEngineUrlScheme::LocalAccessAllowed);
    QWebEngineUrlScheme::registerScheme(scheme);
    bridgeSchemes().insert(lower);
}

void installWebEngine()
{
    // What the engine prints for its own developers (its set-up block, Chromium's log
    // lines about the GPU) is nothing a user can act on. Rules and flags given in the
    // environment still win.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
    const QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!flags.contains("--log-level"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", (flags + " --log-level=3").trimmed());
    drawPagesInSoftware();
    WebView::setFactory([](QWidget* parent) -> WebView* { return new WebEngineView(parent); });
}

WebEngineView::WebEngineView(QWidget* parent) : WebView(parent)
{
    if (pagesReleased())
        return;  // made while the application goes: shows nothing
    drawPagesInSoftware();
    QWebEngineProfile* profile = QWebEngineProfile::defaultProfile();
    static const bool releasesAtExit = [] {
        qAddPostRoutine(releasePagesAtExit);
        return true;
    }();
    Q_UNUSED(releasesAtExit);
    liveViews().insert(this);
    prepareProfile(profile);
    view_ = new QWebEngineView(this);
    // A view made inside a shown one is shown at once (ui::View), and Qt leaves a child
    // made inside a shown widget hidden: the page would never be drawn.
    view_->show();
    auto* page = new Page(profile, this);
    view_->setPage(page);
    QWebEngineSettings* s = page->settings();
    // A failed load shows a blank page, not the engine's own error page.
    s->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    s->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
    // Scrollbars would narrow the layout width and change measured heights.
    s->setAttribute(QWebEngineSettings::ShowScrollBars, false);
    // Pages are measured in views that are never shown; a hidden page runs its timers
    // and scripts throttled.
    page->setVisible(true);
    view_->setGeometry(0, 0, width(), height());
    // The engine's input widget is a child made when the page first renders.
    view_->installEventFilter(this);
    for (QWidget* child : view_->findChildren<QWidget*>())
        child->installEventFilter(this);
    connect(page, &QWebEnginePage::loadingChanged, this, &WebEngineView::onLoadingChanged);
}

WebEngineView::~WebEngineView()
{
    // The page is deleted with the widget's children, after this view has stopped being
    // one, and answers every script still on its way as it goes.
    *alive_ = false;
    liveViews().remove(this);
}

void WebEngineView::releaseEveryPage()
{
    pagesReleased() = true;
    const QSet<WebEngineView*> views = liveViews();
    for (WebEngineView* v : views)
        v->releasePage();
}

void WebEngineView::releasePage()
{
    liveViews().remove(this);
    if (!view_)
        return;
    // Scripts still on their way are answered as the page goes: to no one.
    *alive_ = false;
    // The page only: the view's own widgets can no longer go once the application has
    // begun to (they stay until their parent goes, showing nothing). Hidden first, and so
    // never shown or hidden again with its parent: that would make it a new page on a
    // profile that is gone.
    view_->hide();
    delete view_->page();
    view_ = nullptr;
    loading_ = false;
}

void WebEngineView::resizeEvent(QResizeEvent* event)
{
    WebView::resizeEvent(event);
    if (view_)
        view_->setGeometry(0, 0, event->size().width(), event->size().height());
}

bool WebEngineView::acceptNavigation(const QUrl& url, WebNavigationType type, bool fromApp)
{
    if (appLoad_ && type != WebNavigationType::SubFrame && !isBridge(url)) {
        // The app's own load was already shown to the delegate in loadRequest.
        appLoad_ = false;
        return true;
    }
    if (isBridge(url) || !fromApp) {
        if (!askShouldStart(url, type) || isBridge(url)) {
            // Frames report no loads of the page: nothing to filter for them.
            if (type != WebNavigationType::SubFrame)
                cancelled_.insert(url);
            return false;
        }
    }
    return true;
}

void WebEngineView::syncGeometry()
{
    // A hidden widget gets no resize events; the page lays out at the inner view's size.
    if (view_ && view_->geometry() != rect())
        view_->setGeometry(rect());
}

void WebEngineView::loadRequest(const QUrl& url)
{
    noteRequest(url);
    syncGeometry();
    if (!askShouldStart(url, WebNavigationType::Other))
        return;
    if (isBridge(url) || !view_)
        return;
    appLoad_ = true;
    view_->page()->load(url);
}

void WebEngineView::loadHTMLString(const QString& html, const QUrl& baseUrl)
{
    noteHTML(html, baseUrl);
    syncGeometry();
    if (!view_)
        return;
    appLoad_ = true;
    view_->page()->setHtml(html, baseUrl.isEmpty() ? QUrl(QStringLiteral("about:blank")) : baseUrl);
}

void WebEngineView::evaluateJavaScript(const QString& script, ScriptResult done)
{
    runScript(script, QWebEngineScript::MainWorld, std::move(done));
}

void WebEngineView::evaluateAppScript(const QString& script, ScriptResult done)
{
    runScript(script, QWebEngineScript::ApplicationWorld, std::move(done));
}

void WebEngineView::addPageScript(const QString& script)
{
    WebView::addPageScript(script);
    QWebEngineScript page;
    page.setName(QStringLiteral("farmlink-page-%1").arg(pageScriptList().size()));
    page.setWorldId(QWebEngineScript::MainWorld);
    page.setInjectionPoint(QWebEngineScript::DocumentCreation);
    page.setRunsOnSubFrames(false);
    page.setSourceCode(script);
    if (view_)
        view_->page()->scripts().insert(page);
}

void WebEngineView::runScript(const QString& script, unsigned world, ScriptResult done)
{
    syncGeometry();
    if (!view_)
        return;
    view_->page()->runJavaScript(script, world, [alive = alive_, done](const QVariant& v) {
        if (*alive && done)
            done(v);
    });
}

bool WebEngineView::isBridgeURL(const QUrl& url) const { return isBridge(url); }

void WebEngineView::pageScriptsEnabledChanged()
{
    // Only the page's own world: the app's scripts run in their own world regardless.
    if (view_)
        view_->page()->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, pageScriptsEnabled());
}

void WebEngineView::scrollEnabledChanged()
{
    static const QString kName = QStringLiteral("farmlink-no-inner-scroll");
    if (!view_)
        return;
    QWebEngineScriptCollection& scripts = view_->page()->scripts();
    for (const QWebEngineScript& old : scripts.find(kName))
        scripts.remove(old);
    if (isScrollEnabled())
        return;
    QWebEngineScript noScroll;
    noScroll.setName(kName);
    noScroll.setWorldId(QWebEngineScript::ApplicationWorld);
    noScroll.setInjectionPoint(QWebEngineScript::DocumentReady);
    noScroll.setRunsOnSubFrames(false);
    noScroll.setSourceCode(QStringLiteral(
        "document.documentElement.style.overflow='hidden';if(document.body)document.body.style.overflow='hidden';"));
    scripts.insert(noScroll);
}

bool WebEngineView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == view_) {
        if (event->type() == QEvent::ChildAdded) {
            if (auto* w = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child()))
                w->installEventFilter(this);
        }
        return false;
    }
    auto* target = qobject_cast<QWidget*>(watched);
    if (!target || isScrollEnabled() || replaying_)
        return false;
    return relayInput(target, event);
}

bool WebEngineView::relayInput(QWidget* target, QEvent* event)
{
    constexpr double kSlop = 3;  // as a list's own drag
    switch (event->type()) {
    case QEvent::Wheel: {
        // The wheel goes to the lists around, as over any other row.
        auto* e = static_cast<QWheelEvent*>(event);
        for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
            auto* list = dynamic_cast<ScrollView*>(w);
            if (!list)
                continue;
            QWheelEvent copy(list->mapFromGlobal(e->globalPosition()), e->globalPosition(), e->pixelDelta(),
                             e->angleDelta(), e->buttons(), e->modifiers(), e->phase(), e->inverted());
            QCoreApplication::sendEvent(list, &copy);
            if (copy.isAccepted())
                break;
        }
        return true;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() != Qt::LeftButton && !(e->buttons() & Qt::LeftButton) && !pressed_)
            return false;
        const QPointF global = e->globalPosition();
        if (event->type() == QEvent::MouseButtonPress) {
            pressed_ = true;
            dragged_ = false;
            pressAt_ = global;
        } else if (!pressed_) {
            return false;
        }
        if (event->type() == QEvent::MouseMove && QLineF(pressAt_, global).length() >= kSlop)
            dragged_ = true;
        QMouseEvent copy(event->type(), mapFromGlobal(global), global, e->button(), e->buttons(), e->modifiers());
        QPointer<WebEngineView> self(this);
        QCoreApplication::sendEvent(this, &copy);
        if (!self)
            return true;
        if (event->type() == QEvent::MouseButtonRelease) {
            pressed_ = false;
            if (!dragged_) {
                // A click: the page gets it whole, for its links.
                replaying_ = true;
                QMouseEvent press(QEvent::MouseButtonPress, target->mapFromGlobal(pressAt_), pressAt_, Qt::LeftButton,
                                  Qt::LeftButton, e->modifiers());
                QCoreApplication::sendEvent(target, &press);
                if (!self)
                    return true;
                replaying_ = false;
                return false;  // the release itself follows
            }
        }
        return true;
    }
    case QEvent::MouseButtonDblClick:
        return true;  // a double click would select a word instead of scrolling
    case QEvent::KeyPress: {
        auto* e = static_cast<QKeyEvent*>(event);
        for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
            if (auto* list = dynamic_cast<ScrollView*>(w); list && list->scrollForKey(e->key(), e->modifiers()))
                return true;
        }
        return false;
    }
    default:
        return false;
    }
}

void WebEngineView::stopLoading()
{
    if (view_)
        view_->page()->triggerAction(QWebEnginePage::Stop);
}

void WebEngineView::onLoadingChanged(const QWebEngineLoadingInfo& info)
{
    const QUrl url = info.url();
    if (isBridge(url) || cancelled_.contains(url)) {
        // A refused navigation is not a load of this page.
        if (info.status() != QWebEngineLoadingInfo::LoadStartedStatus)
            cancelled_.remove(url);
        return;
    }
    switch (info.status()) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
        loading_ = true;
        reportStart();
        break;
    case QWebEngineLoadingInfo::LoadSucceededStatus:
        loading_ = false;
        reportFinish();
        break;
    case QWebEngineLoadingInfo::LoadFailedStatus:
        loading_ = false;
        reportFail(info.errorString().isEmpty() ? QStringLiteral("load failed") : info.errorString());
        break;
    case QWebEngineLoadingInfo::LoadStoppedStatus:
        loading_ = false;
        break;
    }
}

}  // namespace ui
