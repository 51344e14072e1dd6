#pragma once
// The public service web page screen: opens its address in a bridge web view, listens
// only to pages of that address's origin, hands "config" to its configuration step and
// "getToken" to its handler, and presents the consent screen when a handler asks.
//
// Handlers: ZVJSPublicServiceDisableHandler answers every token request with an error;
// ZVJSPublicServiceEnableHandler asks the user first and answers with the token that
// the app's token source gives (none installed: an error).

#include "messaging/publicservice/ZVJSBridgeWebView.h"
#include "platform/ui/ViewController.h"

#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

class ZVPublicServiceWebViewDelegate {
public:
    virtual ~ZVPublicServiceWebViewDelegate() = default;
    virtual void sendResultEventWithCallbackId(const QString& callbackId, const QVariantMap& result, bool doDelete) = 0;
    virtual void presentAuthorizationViewControllerWithResult(std::function<void(bool)> completion) = 0;
    virtual int getPublicServiceType() const = 0;
    virtual QString getPublicServiceId() const = 0;
    virtual QString getPublicServiceName() const = 0;
};

class ZVJSPublicServiceHandler {
public:
    virtual ~ZVJSPublicServiceHandler() = default;
    virtual void getToken(const QString& callbackId) = 0;
};

class ZVJSPublicServiceDisableHandler : public ZVJSPublicServiceHandler {
public:
    explicit ZVJSPublicServiceDisableHandler(std::weak_ptr<ZVPublicServiceWebViewDelegate> delegate)
        : delegate_(std::move(delegate))
    { }
    // {"status": "error"}, delete true.
    void getToken(const QString& callbackId) override;

private:
    std::weak_ptr<ZVPublicServiceWebViewDelegate> delegate_;
};

class ZVJSPublicServiceEnableHandler : public ZVJSPublicServiceHandler {
public:
    // Gives the token for the page of service (type, id); empty: none to give.
    using TokenSource = std::function<QString(int type, const QString& id)>;
    ZVJSPublicServiceEnableHandler(std::weak_ptr<ZVPublicServiceWebViewDelegate> delegate, TokenSource source)
        : delegate_(std::move(delegate)), source_(std::move(source))
    { }
    // Consent first; {"status": "success", "token": ...}, else {"status": "error"}.
    void getToken(const QString& callbackId) override;

private:
    std::weak_ptr<ZVPublicServiceWebViewDelegate> delegate_;
    TokenSource source_;
};

class ZVPublicServiceWebViewController : public ui::ViewController,
                                         public ZVJSBridgeWebViewDelegate,
                                         public ZVPublicServiceWebViewDelegate {
public:
    static std::shared_ptr<ZVPublicServiceWebViewController> initWithURLString(const QString& urlString);
    explicit ZVPublicServiceWebViewController(QString urlString);
    ~ZVPublicServiceWebViewController() override;

    // Installs this screen as the facade's page screen maker.
    static void registerWithClient();
    // The app's token source for pages; none: token requests are refused.
    static void setTokenSource(ZVJSPublicServiceEnableHandler::TokenSource source);
    // The portrait the consent screen shows (a setting: "publicServicePortrait").
    static QString portraitAddress();

    void setPublicService(int type, const QString& id, const QString& name);
    const QString& urlString() const { return url_; }
    ZVJSBridgeWebView* bridgeView() const { return bridge_.get(); }
    ZVJSPublicServiceHandler* handler() const { return handler_.get(); }
    // The last "config" the page gave (appId, nonceStr, signature, timestamp, jsApiList).
    const QVariantMap& configuration() const { return config_; }

    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

    void webViewDidReceiveJSNotification(ZVJSBridgeWebView* view, const QVariantMap& dictionary,
                                         const QString& notificationId) override;
    void didFailLoad(ui::WebView* view, const QString& error) override;

    void sendResultEventWithCallbackId(const QString& callbackId, const QVariantMap& result, bool doDelete) override;
    void presentAuthorizationViewControllerWithResult(std::function<void(bool)> completion) override;
    int getPublicServiceType() const override { return type_; }
    QString getPublicServiceId() const override { return id_; }
    QString getPublicServiceName() const override { return name_; }

private:
    void configure(const QString& callbackId, const QVariantMap& parameters);

    QString url_;
    int type_ = 7;
    QString id_, name_;
    QVariantMap config_;
    std::shared_ptr<ZVJSBridgeWebView> bridge_;
    std::unique_ptr<ZVJSPublicServiceHandler> handler_;
};
