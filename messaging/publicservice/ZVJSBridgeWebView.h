#pragma once
// The page-to-app bridge of public service pages. The page asks by navigating to
// "zvjsbridge://PUBLIC_SERVICE?operationId=<digits>"; the view refuses that navigation,
// fetches the request's data from the page (ZVJSBridge_getJsonStringForObjectWithId),
// turns its typed values into plain ones and hands them to its bridge delegate. The
// delegate answers with sendResultEventWithCallbackId (ZVJSBridge_retResultForObjectWithId).
//
// Only a page of the allowed origin is listened to; an id that is not all digits is
// ignored; the answer reaches the page as an escaped script string and never the log
// (it may carry a token). Main thread, except sendResultEventWithCallbackId.

#include "platform/ui/WebView.h"

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <optional>

class ZVJSBridgeWebView;

class ZVJSBridgeWebViewDelegate : public ui::WebViewDelegate {
public:
    virtual void webViewDidReceiveJSNotification(ZVJSBridgeWebView* view, const QVariantMap& dictionary,
                                                 const QString& notificationId) = 0;
};

class ZVJSBridgeWebView : public std::enable_shared_from_this<ZVJSBridgeWebView>, public ui::WebViewDelegate {
public:
    static constexpr const char* kPrefix = "zvjsbridge://PUBLIC_SERVICE?operationId=";
    // Base64 text of one "image" value, at most.
    static constexpr qsizetype kMaxImageText = 8 * 1024 * 1024;
    // Width or height of one "image" value, at most; larger pictures are dropped unread.
    static constexpr int kMaxImageSide = 4096;

    // The page side of the bridge (ZVJSBridgeObj and its helpers), for the page's own
    // world at document creation. Every value is written as a JSON string, escaped.
    static QString bridgeScript();

    // `view` null: a view of the installed engine. The bridge is the view's delegate.
    static std::shared_ptr<ZVJSBridgeWebView> create(ui::WebView* view = nullptr);
    explicit ZVJSBridgeWebView(ui::WebView* view);
    ~ZVJSBridgeWebView() override;

    ui::WebView* webView() const { return view_.data(); }
    void setBridgeDelegate(std::weak_ptr<ZVJSBridgeWebViewDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<ZVJSBridgeWebViewDelegate> bridgeDelegate() const { return delegate_.lock(); }
    // The only origin (scheme, host, port) whose pages may call the bridge.
    void setAllowedOrigin(const QUrl& url) { origin_ = originOf(url); }

    // The id after the first "=" of a request address; none for other addresses or an
    // id that is not all digits.
    static std::optional<QString> getJSNotificationId(const QUrl& url);
    // Typed values to plain ones; unknown kinds are dropped.
    static QVariantMap translateDictionary(const QVariantMap& dictionary);
    static std::optional<QVariant> translateObject(const QVariant& typedValue, int depth = 0);
    static std::optional<QByteArray> dataWithBase64EncodedString(const std::optional<QString>& text);
    // The script that answers the page: id, delete flag and the result as a quoted,
    // escaped JSON text ('' for an empty result). None for an id that is not digits.
    static std::optional<QString> resultScript(const QString& callbackId, const QVariantMap& result, bool doDelete);
    static QString originOf(const QUrl& url);

    // From any thread; the script runs on the main queue.
    void sendResultEventWithCallbackId(const QString& callbackId, const QVariantMap& result, bool doDelete);

    bool shouldStartLoad(ui::WebView* view, const QUrl& url, ui::WebNavigationType type) override;
    void webViewDidStartLoad(ui::WebView* view) override;
    void webViewDidFinishLoad(ui::WebView* view) override;
    void didFailLoad(ui::WebView* view, const QString& error) override;

private:
    void fetchRequest(const QString& id);

    QPointer<ui::WebView> view_;
    std::weak_ptr<ZVJSBridgeWebViewDelegate> delegate_;
    QString origin_;
};
