/*
 * Implements the shared half of WebView and the FakeWebView that create returns while no factory
 * is installed. The base class keeps the one factory, records the last URL or HTML it was asked
 * for, reports flag changes to subclass hooks, applies the http-only rule, and forwards load
 * events to a weakly held delegate. FakeWebView counts loads, logs scripts and answers them from a
 * table, and reports a finish or failure only when finishLoad or failLoad is called.
 */
#include "platform/ui/WebView.h"

#include <QDebug>

namespace ui {

namespace {
WebView::Factory& factory()
{
    // Built on first use and empty until setFactory runs, so create gives fake views until then.
    static WebView::Factory f;
    return f;
}
}  // namespace

WebView::WebView(QWidget* parent) : View(parent) { }
WebView::~WebView() = default;

WebView* WebView::create(QWidget* parent)
{
    if (factory())
        return factory()(parent);
    return new FakeWebView(parent);
}

void WebView::setFactory(Factory f) { factory() = std::move(f); }

WebView::Factory WebView::currentFactory() { return factory(); }

void WebView::noteRequest(const QUrl& url)
{
    // The URL and the HTML fields exclude each other, so only one of them describes the last thing
    // asked for.
    requestedUrl_ = url;
    loadedHTML_.clear();
    baseUrl_ = QUrl();
}

void WebView::noteHTML(const QString& html, const QUrl& baseUrl)
{
    requestedUrl_ = QUrl();
    loadedHTML_ = html;
    baseUrl_ = baseUrl;
}

void WebView::setScrollEnabled(bool on)
{
    // Returns early when nothing changed, so the subclass hook runs only on a real change.
    if (on == scrollEnabled_)
        return;
    scrollEnabled_ = on;
    scrollEnabledChanged();
}

void WebView::setPageScriptsEnabled(bool on)
{
    if (on == pageScripts_)
        return;
    pageScripts_ = on;
    pageScriptsEnabledChanged();
}

bool WebView::askShouldStart(const QUrl& url, WebNavigationType type)
{
    // Bridge URLs skip the scheme check, and the check runs before the delegate is asked. The
    // scheme is lowercased, so "HTTPS" passes while "file" is refused and logged.
    if (httpOnly_ && !isBridgeURL(url)) {
        const QString scheme = url.scheme().toLower();
        if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
            qWarning() << "web view refused a navigation to" << scheme << "address";
            return false;
        }
    }
    auto d = delegate_.lock();
    // With no delegate, or one that has gone, every load is allowed.
    return d ? d->shouldStartLoad(this, url, type) : true;
}

void WebView::reportStart()
{
    if (auto d = delegate_.lock())
        d->webViewDidStartLoad(this);
}

void WebView::reportFinish()
{
    if (auto d = delegate_.lock())
        d->webViewDidFinishLoad(this);
}

void WebView::reportFail(const QString& error)
{
    if (auto d = delegate_.lock())
        d->didFailLoad(this, error);
}

// ---- FakeWebView

FakeWebView::FakeWebView(QWidget* parent) : WebView(parent) { }

void FakeWebView::start()
{
    // Each started load counts once, and the view stays loading until finishLoad, failLoad or
    // stopLoading.
    ++loadCount_;
    loading_ = true;
    reportStart();
}

void FakeWebView::loadRequest(const QUrl& url)
{
    // The request is recorded before the delegate is asked, so a refused URL still shows in
    // requestedUrl, though loadCount does not rise.
    noteRequest(url);
    if (!askShouldStart(url, WebNavigationType::Other))
        return;
    start();
}

void FakeWebView::loadHTMLString(const QString& html, const QUrl& baseUrl)
{
    // HTML loads are not put to the delegate.
    noteHTML(html, baseUrl);
    start();
}

void FakeWebView::setScriptResult(const QString& scriptOrFragment, const QVariant& value)
{
    // A known key has its value replaced in place, which keeps registration order for fragment
    // matching.
    for (auto& r : results_) {
        if (r.first == scriptOrFragment) {
            r.second = value;
            return;
        }
    }
    results_.append({scriptOrFragment, value});
}

void FakeWebView::evaluateAppScript(const QString& script, ScriptResult done)
{
    appScripts_.append(script);
    answer(script, std::move(done));
}

void FakeWebView::evaluateJavaScript(const QString& script, ScriptResult done)
{
    scripts_.append(script);
    answer(script, std::move(done));
}

void FakeWebView::answer(const QString& script, ScriptResult done)
{
    // An exact text match wins; otherwise the first registered fragment the script contains. With
    // {"title", 1} registered, "document.title" gets 1. Unmatched scripts get an invalid QVariant,
    // and done runs at once rather than later.
    QVariant value;
    bool found = false;
    for (const auto& r : results_) {
        if (r.first == script) {
            value = r.second;
            found = true;
            break;
        }
    }
    if (!found) {
        for (const auto& r : results_) {
            if (script.contains(r.first)) {
                value = r.second;
                break;
            }
        }
    }
    if (done)
        done(value);
}

void FakeWebView::finishLoad()
{
    loading_ = false;
    reportFinish();
}

void FakeWebView::failLoad(const QString& error)
{
    loading_ = false;
    reportFail(error);
}

bool FakeWebView::navigate(const QUrl& url, WebNavigationType type)
{
    // Unlike loadRequest, a refused navigation leaves the recorded request untouched.
    if (!askShouldStart(url, type))
        return false;
    noteRequest(url);
    start();
    return true;
}

}  // namespace ui
