#include "messaging/publicservice/ZVPublicServiceWebViewController.h"

#include "messaging/client/facade/ZVIMClient.h"
#include "messaging/client/log/ZVLogger.h"
#include "messaging/publicservice/ZVPublicServiceAuthorizationViewController.h"
#include "platform/foundation/Config.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"

#include <mutex>

namespace {
std::mutex sourceMutex;
ZVJSPublicServiceEnableHandler::TokenSource& tokenSource()
{
    static ZVJSPublicServiceEnableHandler::TokenSource source;
    return source;
}
}  // namespace

void ZVJSPublicServiceDisableHandler::getToken(const QString& callbackId)
{
    if (auto d = delegate_.lock())
        d->sendResultEventWithCallbackId(callbackId, {{"status", "error"}}, true);
}

void ZVJSPublicServiceEnableHandler::getToken(const QString& callbackId)
{
    auto d = delegate_.lock();
    if (!d)
        return;
    std::weak_ptr<ZVPublicServiceWebViewDelegate> weak = delegate_;
    auto source = source_;
    d->presentAuthorizationViewControllerWithResult([weak, source, callbackId](bool confirmed) {
        auto d = weak.lock();
        if (!d)
            return;
        const QString token = confirmed && source ? source(d->getPublicServiceType(), d->getPublicServiceId()) : QString();
        if (token.isEmpty())
            d->sendResultEventWithCallbackId(callbackId, {{"status", "error"}}, true);
        else
            d->sendResultEventWithCallbackId(callbackId, {{"status", "success"}, {"token", token}}, true);
    });
}

std::shared_ptr<ZVPublicServiceWebViewController> ZVPublicServiceWebViewController::initWithURLString(
    const QString& urlString)
{
    return std::make_shared<ZVPublicServiceWebViewController>(urlString);
}

ZVPublicServiceWebViewController::ZVPublicServiceWebViewController(QString urlString) : url_(std::move(urlString)) { }

ZVPublicServiceWebViewController::~ZVPublicServiceWebViewController() = default;

void ZVPublicServiceWebViewController::registerWithClient()
{
    ZVIMClient::setPublicServiceWebViewControllerMaker([](const QString& url) { return initWithURLString(url); });
}

void ZVPublicServiceWebViewController::setTokenSource(ZVJSPublicServiceEnableHandler::TokenSource source)
{
    std::lock_guard lock(sourceMutex);
    tokenSource() = std::move(source);
}

QString ZVPublicServiceWebViewController::portraitAddress()
{
    return pf::Config::shared().key(QStringLiteral("publicServicePortrait"));
}

void ZVPublicServiceWebViewController::setPublicService(int type, const QString& id, const QString& name)
{
    type_ = type;
    id_ = id;
    name_ = name;
}

void ZVPublicServiceWebViewController::viewDidLoad()
{
    view()->setBackgroundColor(ui::Color::whiteColor());
    bridge_ = ZVJSBridgeWebView::create();
    bridge_->setAllowedOrigin(QUrl(url_));
    auto self = std::static_pointer_cast<ZVPublicServiceWebViewController>(shared_from_this());
    bridge_->setBridgeDelegate(std::weak_ptr<ZVJSBridgeWebViewDelegate>(self));
    ZVJSPublicServiceEnableHandler::TokenSource source;
    {
        std::lock_guard lock(sourceMutex);
        source = tokenSource();
    }
    std::weak_ptr<ZVPublicServiceWebViewDelegate> me(self);
    if (source)
        handler_ = std::make_unique<ZVJSPublicServiceEnableHandler>(me, std::move(source));
    else
        handler_ = std::make_unique<ZVJSPublicServiceDisableHandler>(me);
    view()->addSubview(bridge_->webView());
    bridge_->webView()->setFrame(view()->bounds());
    const QUrl url(url_);
    if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))
        bridge_->webView()->loadRequest(url);
    else
        didFailLoad(bridge_->webView(), QStringLiteral("unsupported address"));
}

void ZVPublicServiceWebViewController::viewDidLayoutSubviews()
{
    if (bridge_ && bridge_->webView())
        bridge_->webView()->setFrame(view()->bounds());
}

void ZVPublicServiceWebViewController::didFailLoad(ui::WebView*, const QString& error)
{
    ZVLogger::sharedLogger().log(QStringLiteral("public service page failed: %1").arg(error), 5, false);
    ui::ProgressHUD::showError(QStringLiteral("页面加载失败，请检查网络后重试"));
}

void ZVPublicServiceWebViewController::webViewDidReceiveJSNotification(ZVJSBridgeWebView*,
                                                                       const QVariantMap& dictionary,
                                                                       const QString& notificationId)
{
    const QString task = dictionary.value(QStringLiteral("task")).toString();
    if (task == QLatin1String("config")) {
        QVariantMap parameters;
        for (const char* key : {"appId", "nonceStr", "signature", "timestamp", "jsApiList"})
            if (dictionary.contains(QLatin1String(key)))
                parameters.insert(QLatin1String(key), dictionary.value(QLatin1String(key)));
        configure(notificationId, parameters);
    } else if (task == QLatin1String("getToken")) {
        if (handler_)
            handler_->getToken(notificationId);
    }
}

void ZVPublicServiceWebViewController::configure(const QString&, const QVariantMap& parameters)
{
    config_ = parameters;
}

void ZVPublicServiceWebViewController::sendResultEventWithCallbackId(const QString& callbackId,
                                                                     const QVariantMap& result, bool doDelete)
{
    if (bridge_)
        bridge_->sendResultEventWithCallbackId(callbackId, result, doDelete);
}

void ZVPublicServiceWebViewController::presentAuthorizationViewControllerWithResult(
    std::function<void(bool)> completion)
{
    auto consent = std::make_shared<ZVPublicServiceAuthorizationViewController>(getPublicServiceName(),
                                                                              portraitAddress(), std::move(completion));
    ui::ViewController* presenter = navigationController();
    if (!presenter)
        presenter = this;
    presenter->presentViewController(consent, true);
}
