#pragma once
// ui::WebView on Qt WebEngine.
#include "platform/ui/WebView.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <memory>

class QWebEngineView;
class QWebEngineLoadingInfo;

namespace ui {

// A scheme whose navigations the page uses to call the app. Must be called before the
// QApplication exists; such navigations go to the delegate and are never loaded.
void registerWebBridgeScheme(const QByteArray& scheme);
// From now on WebView::create builds engine views. Called before the application
// exists, it also keeps GL out of the process (pages are drawn in software).
void installWebEngine();

class WebEngineView : public WebView {
    Q_OBJECT

public:
    explicit WebEngineView(QWidget* parent = nullptr);
    ~WebEngineView() override;

    void loadRequest(const QUrl& url) override;
    void loadHTMLString(const QString& html, const QUrl& baseUrl = QUrl()) override;
    void evaluateJavaScript(const QString& script, ScriptResult done = {}) override;
    void evaluateAppScript(const QString& script, ScriptResult done = {}) override;
    void addPageScript(const QString& script) override;
    void stopLoading() override;
    bool isLoading() const override { return loading_; }

    QWebEngineView* engineView() const { return view_; }

    // Every view still alive lets its page go (and shows nothing from then on), and views
    // made later make none. The engine ends its profile as the application goes; a page
    // alive then is torn from under its view. Runs by itself before that.
    static void releaseEveryPage();

    // Called by the page for every main-frame navigation.
    bool acceptNavigation(const QUrl& url, WebNavigationType type, bool fromApp);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollEnabledChanged() override;
    void pageScriptsEnabledChanged() override;
    bool isBridgeURL(const QUrl& url) const override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // With inner scrolling off the page lies at full height in a list: wheel, drag and
    // paging keys over it move the list; a click without a drag still reaches the page.
    bool relayInput(QWidget* target, QEvent* event);
    void syncGeometry();
    void runScript(const QString& script, unsigned world, ScriptResult done);
    void onLoadingChanged(const QWebEngineLoadingInfo& info);
    void releasePage();

    QWebEngineView* view_ = nullptr;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // false once destruction begins
    QSet<QUrl> cancelled_;  // navigations we refused: the engine still reports them
    bool loading_ = false;
    bool appLoad_ = false;    // the next navigation is one the app asked for
    bool replaying_ = false;  // a held click goes to the page
    bool pressed_ = false;
    bool dragged_ = false;
    QPointF pressAt_;  // global
};

}  // namespace ui
