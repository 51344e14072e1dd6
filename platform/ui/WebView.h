#pragma once
// A web page inside a view. Screens talk to this interface only; the real engine
// (platform/ui/web, pf_webview) installs itself as the factory, and without it
// WebView::create gives a FakeWebView that records what it was asked to load.
#include "platform/ui/View.h"
#include "platform/ui/WeakDelegate.h"

#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <memory>

namespace ui {

class WebView;

// Each engine kind has its own value: a screen that allows only its own load refuses
// redirects (server and meta refresh) and frames without guessing. SubFrame: any load
// into a frame of the page.
enum class WebNavigationType {
    LinkClicked,
    FormSubmitted,
    BackForward,
    Reload,
    FormResubmitted,
    Other,
    Typed,
    Redirect,
    SubFrame
};

class WebViewDelegate {
public:
    virtual ~WebViewDelegate() = default;
    // Return false to cancel; a navigation to a registered bridge scheme always reaches
    // here, and so do loads into the page's frames. The view's own loadHTMLString (and
    // the load a loadRequest asked for here) is not asked again.
    virtual bool shouldStartLoad(WebView*, const QUrl&, WebNavigationType) { return true; }
    virtual void webViewDidStartLoad(WebView*) { }
    virtual void webViewDidFinishLoad(WebView*) { }
    virtual void didFailLoad(WebView*, const QString& /*error*/) { }
};

class WebView : public View {
public:
    using ScriptResult = std::function<void(const QVariant&)>;
    using Factory = std::function<WebView*(QWidget* parent)>;

    explicit WebView(QWidget* parent = nullptr);
    ~WebView() override;

    // The installed engine's view, or a FakeWebView when no engine is installed.
    static WebView* create(QWidget* parent = nullptr);
    static void setFactory(Factory factory);
    // The installed factory (empty: fake views).
    static Factory currentFactory();

    void setDelegate(WeakDelegate<WebViewDelegate> delegate) { delegate_ = std::move(delegate); }
    WeakDelegate<WebViewDelegate> delegate() const { return delegate_; }

    virtual void loadRequest(const QUrl& url) = 0;
    virtual void loadHTMLString(const QString& html, const QUrl& baseUrl = QUrl()) = 0;
    // The result arrives later on the main thread; an invalid QVariant when the script failed.
    virtual void evaluateJavaScript(const QString& script, ScriptResult done = {}) = 0;
    // Runs in the app's own script world: it sees the page's document but not the
    // page's globals, and runs also while the page's own scripts are off.
    virtual void evaluateAppScript(const QString& script, ScriptResult done = {}) = 0;
    // Runs in the page's own world as each later page of the main frame is created,
    // before the page's scripts: what the page must find already defined.
    virtual void addPageScript(const QString& script) { pageScriptList_.append(script); }
    const QStringList& pageScriptList() const { return pageScriptList_; }
    virtual void stopLoading() = 0;
    virtual bool isLoading() const = 0;

    // Off: the page never scrolls inside the view (shown at full height elsewhere).
    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool on);
    // Off: scripts that come with the page do not run; the app's scripts still do.
    bool pageScriptsEnabled() const { return pageScripts_; }
    void setPageScriptsEnabled(bool on);
    // On: navigations go only to http and https addresses (and the bridge schemes);
    // anything else is refused without asking the delegate, and logged.
    bool followsOnlyHTTP() const { return httpOnly_; }
    void setFollowsOnlyHTTP(bool on) { httpOnly_ = on; }

    // What the view was last asked to show (for tests and for the screens' own records).
    QUrl requestedUrl() const { return requestedUrl_; }
    QString loadedHTML() const { return loadedHTML_; }
    QUrl baseUrl() const { return baseUrl_; }

protected:
    virtual void scrollEnabledChanged() { }
    virtual void pageScriptsEnabledChanged() { }
    // Schemes the page uses to call the app.
    virtual bool isBridgeURL(const QUrl&) const { return false; }
    void noteRequest(const QUrl& url);
    void noteHTML(const QString& html, const QUrl& baseUrl);
    // Delegate calls for subclasses.
    bool askShouldStart(const QUrl& url, WebNavigationType type);
    void reportStart();
    void reportFinish();
    void reportFail(const QString& error);

private:
    WeakDelegate<WebViewDelegate> delegate_;
    bool scrollEnabled_ = true;
    bool pageScripts_ = true;
    bool httpOnly_ = false;
    QStringList pageScriptList_;
    QUrl requestedUrl_;
    QString loadedHTML_;
    QUrl baseUrl_;
};

// Records loads and answers scripts from a table. Start, finish and failure are
// reported only when the test says so, so screens can be driven step by step.
class FakeWebView : public WebView {
public:
    explicit FakeWebView(QWidget* parent = nullptr);

    void loadRequest(const QUrl& url) override;
    void loadHTMLString(const QString& html, const QUrl& baseUrl = QUrl()) override;
    void evaluateJavaScript(const QString& script, ScriptResult done = {}) override;
    // Recorded in appScripts() and answered from the same table.
    void evaluateAppScript(const QString& script, ScriptResult done = {}) override;
    void stopLoading() override { loading_ = false; }
    bool isLoading() const override { return loading_; }

    // Scripted answers: an exact script text, else the first registered fragment it contains.
    void setScriptResult(const QString& scriptOrFragment, const QVariant& value);
    const QStringList& scripts() const { return scripts_; }
    const QStringList& appScripts() const { return appScripts_; }
    int loadCount() const { return loadCount_; }

    // Drive the delegate as the engine would.
    void finishLoad();
    void failLoad(const QString& error = QStringLiteral("failed"));
    // A page navigation (a tapped link, a bridge call): asks the delegate; true when allowed.
    bool navigate(const QUrl& url, WebNavigationType type = WebNavigationType::LinkClicked);

private:
    void start();
    void answer(const QString& script, ScriptResult done);

    QList<QPair<QString, QVariant>> results_;
    QStringList scripts_;
    QStringList appScripts_;
    int loadCount_ = 0;
    bool loading_ = false;
};

}  // namespace ui
