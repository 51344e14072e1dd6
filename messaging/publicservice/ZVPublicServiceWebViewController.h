#pragma once
// The public service web page screen: shows a page with a progress bar and the page's
// title, offers an option sheet (open in the browser, copy the address) and answers the
// page's bridge calls: "config" enables token requests for the page, "getToken" asks
// the handler in force. Every navigation (http and https only) starts disabled again.
//
// Consent decisions live in the stored settings under "zv_mp_auth_dict", keyed by the
// account ("<type><id>") and the page origin: "8sdj@https://host:port". A decision
// stored without an origin counts as none.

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
    virtual unsigned getPublicServiceType() const = 0;
    virtual QString getPublicServiceId() const = 0;
    virtual QString getPublicServiceName() const = 0;
    // The origin of the page shown now ("scheme://host:port"), empty when none.
    virtual QString getPageOrigin() const = 0;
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
    // {"status": "error"}, slot freed.
    void getToken(const QString& callbackId) override;

private:
    std::weak_ptr<ZVPublicServiceWebViewDelegate> delegate_;
};

class ZVJSPublicServiceEnableHandler : public ZVJSPublicServiceHandler,
                                       public std::enable_shared_from_this<ZVJSPublicServiceEnableHandler> {
public:
    static constexpr const char* kAuthorizationKey = "zv_mp_auth_dict";
    // Uploads the user's details under `name`; success gives the token.
    using Uploader =
        std::function<void(const QString& name, const QString& data, std::function<void(const QString& token)> success,
                           std::function<void(int code)> error)>;
    // None restores the shared client's upload.
    static void setUploader(Uploader uploader);
    // "<type><id>@<origin>"; empty without an origin.
    static QString decisionKey(unsigned type, const QString& id, const QString& origin);

    explicit ZVJSPublicServiceEnableHandler(std::weak_ptr<ZVPublicServiceWebViewDelegate> delegate)
        : delegate_(std::move(delegate))
    { }
    void getToken(const QString& callbackId) override;
    void getUserDetailInfoAndUploadForCallbackId(const QString& callbackId);

private:
    void answerError(const QString& callbackId);
    void store(const QString& key, int decision);

    std::weak_ptr<ZVPublicServiceWebViewDelegate> delegate_;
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
    // The picture the consent screen shows (a setting: "publicServicePortrait").
    static QString portraitAddress();
    // The option sheet's titles from the "ZuvonetKit" table: "OpenURLInBrowser", "CopyURL", "Cancel".
    static QString localizedString(const QString& key);

    const QString& urlString() const { return url_; }
    const QString& currentUrl() const { return currentUrl_; }
    ZVJSBridgeWebView* bridgeView() const { return bridge_.get(); }
    ZVJSPublicServiceHandler* handler() const { return handler_.get(); }
    // The 2-point bar across the top and its filled share (0 to 1).
    ui::View* progressView() const { return progress_; }
    double progress() const { return progressValue_; }
    // The last "config" the page gave (appId, nonceStr, signature, timestamp, jsApiList).
    const QVariantMap& configuration() const { return config_; }

    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void showOptionSheet();

    void webViewDidReceiveJSNotification(ZVJSBridgeWebView* view, const QVariantMap& dictionary,
                                         const QString& notificationId) override;
    bool shouldStartLoad(ui::WebView* view, const QUrl& url, ui::WebNavigationType type) override;
    void webViewDidStartLoad(ui::WebView* view) override;
    void webViewDidFinishLoad(ui::WebView* view) override;
    void didFailLoad(ui::WebView* view, const QString& error) override;

    void sendResultEventWithCallbackId(const QString& callbackId, const QVariantMap& result, bool doDelete) override;
    void presentAuthorizationViewControllerWithResult(std::function<void(bool)> completion) override;
    unsigned getPublicServiceType() const override { return 8; }
    QString getPublicServiceId() const override { return QStringLiteral("sdj"); }
    QString getPublicServiceName() const override { return QStringLiteral("祖沃测试公众号"); }
    QString getPageOrigin() const override;

private:
    void setProgress(double value);
    void hideProgress();
    void layoutProgress();

    QString url_, currentUrl_;
    QVariantMap config_;
    std::shared_ptr<ZVJSBridgeWebView> bridge_;
    std::shared_ptr<ZVJSPublicServiceHandler> handler_;
    ui::View* progress_ = nullptr;
    ui::View* progressFill_ = nullptr;
    double progressValue_ = 0;
    bool progressHidden_ = false;
    bool isHideNavigationBar_ = false;
};
