/*
 * Hosts a public service page in a bridged web view and answers its "config" and "getToken" calls.
 * Each main-frame navigation sets the page origin, narrows the bridge to it, and installs a
 * Disable handler that refuses tokens. A "config" call swaps in an Enable handler. That handler
 * checks a stored per-service, per-origin decision and may ask the data source and the user. It
 * then fetches the user's details, uploads them, and answers with the token, but only if the page
 * origin is still the one that asked. The upload function is shared process-wide behind a mutex.
 */
#include "messaging/publicservice/ZVPublicServiceWebViewController.h"

#include "messaging/client/facade/ZVIMClient.h"
#include "messaging/client/facade/ZVIMInternalClient.h"
#include "messaging/client/log/ZVLogger.h"
#include "messaging/client/records/ZVRecords.h"
#include "messaging/publicservice/ZVPublicServiceAuthorizationViewController.h"
#include "platform/foundation/Config.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/services/URLOpener.h"
#include "platform/ui/Alert.h"
#include "platform/ui/BarItems.h"
#include "platform/ui/EditMenu.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"

#include <QHash>

#include <mutex>

namespace {

// This guards the uploader slot. Both setting it and copying it out take the lock.
std::mutex uploaderMutex;
ZVJSPublicServiceEnableHandler::Uploader& uploaderSlot()
{
    static ZVJSPublicServiceEnableHandler::Uploader uploader;
    return uploader;
}

// Returns a copy, so the upload itself runs outside the lock. With no uploader set, uploads go
// through ZVIMClient and pass on only the error code.
ZVJSPublicServiceEnableHandler::Uploader currentUploader()
{
    std::lock_guard lock(uploaderMutex);
    if (uploaderSlot())
        return uploaderSlot();
    return [](const QString& name, const QString& data, std::function<void(const QString&)> success,
              std::function<void(int)> error) {
        ZVIMClient::sharedZVIMClient().uploadUserInfoWithName(name, data, std::move(success),
                                                              [error](int code, const QString&) {
                                                                  if (error)
                                                                      error(code);
                                                              });
    };
}

bool isWebAddress(const QUrl& url)
{
    return url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

const ui::Color kProgressColor = ui::Color::rgb(0x1a, 0xad, 0x19);

}  // namespace

// ---- handlers -----------------------------------------------------------------------------

void ZVJSPublicServiceDisableHandler::getToken(const QString& callbackId)
{
    // Every token request on a page without "config" is refused, and the page's callback slot is
    // freed.
    if (auto d = delegate_.lock())
        d->sendResultEventWithCallbackId(callbackId, {{"status", "error"}}, true);
}

void ZVJSPublicServiceEnableHandler::setUploader(Uploader uploader)
{
    std::lock_guard lock(uploaderMutex);
    uploaderSlot() = std::move(uploader);
}

QString ZVJSPublicServiceEnableHandler::decisionKey(unsigned type, const QString& id, const QString& origin)
{
    if (origin.isEmpty())
        return QString();
    return QStringLiteral("%1%2@%3").arg(type).arg(id, origin);
}

void ZVJSPublicServiceEnableHandler::answerError(const QString& callbackId)
{
    if (auto d = delegate_.lock())
        d->sendResultEventWithCallbackId(callbackId, {{"status", "error"}}, true);
}

// This is a read-modify-write of the whole decision map. It is then synchronized, so the choice
// persists at once.
void ZVJSPublicServiceEnableHandler::store(const QString& key, int decision)
{
    auto& defaults = pf::UserDefaults::standardUserDefaults();
    QVariantMap decisions = defaults.dictionaryForKey(QLatin1String(kAuthorizationKey));
    decisions.insert(key, decision);
    defaults.setObject(decisions, QLatin1String(kAuthorizationKey));
    defaults.synchronize();
}

void ZVJSPublicServiceEnableHandler::getToken(const QString& callbackId)
{
    auto d = delegate_.lock();
    if (!d)
        return;
    const QString key = decisionKey(d->getPublicServiceType(), d->getPublicServiceId(), d->getPageOrigin());
    if (key.isEmpty()) {
        answerError(callbackId);
        return;
    }
    // A missing key reads as 0. A stored 1 means agreed, and any other non-zero value, such as the
    // 2 stored on refusal, means refused.
    const qint64 stored = pf::UserDefaults::standardUserDefaults()
                              .dictionaryForKey(QLatin1String(kAuthorizationKey))
                              .value(key)
                              .toLongLong();
    if (stored == 1) {
        getUserDetailInfoAndUploadForCallbackId(callbackId);
        return;
    }
    if (stored != 0) {
        d->sendResultEventWithCallbackId(
            callbackId,
            {{"status", "error"}, {"data", QVariantMap{{"code", -1}, {"msg", QStringLiteral("用户不同意")}}}}, true);
        return;
    }
    // Without a data source, or one that does not answer the question, the token is given without
    // asking.
    auto source = ZVIMInternalClient::sharedZVIMInternalClient().publicServiceDataSource();
    if (!source || !source->answersAuthorizationQuestion()) {
        getUserDetailInfoAndUploadForCallbackId(callbackId);
        return;
    }
    std::weak_ptr<ZVJSPublicServiceEnableHandler> weak = weak_from_this();
    source->isNeedAuthorizationForPublicServiceType(
        d->getPublicServiceType(), d->getPublicServiceId(), d->getPublicServiceName(),
        [weak, callbackId, key](bool need) {
            // The data source's callback thread is not known, so the work moves to the main queue.
            // Each step re-locks the handler and the delegate.
            pf::mainQueue().async([weak, callbackId, key, need] {
                auto self = weak.lock();
                if (!self)
                    return;
                if (!need) {
                    self->getUserDetailInfoAndUploadForCallbackId(callbackId);
                    return;
                }
                auto d = self->delegate_.lock();
                if (!d)
                    return;
                d->presentAuthorizationViewControllerWithResult([weak, callbackId, key](bool agreed) {
                    auto self = weak.lock();
                    if (!self)
                        return;
                    // The choice is stored under the key computed before asking. A later getToken
                    // for the same origin then skips the question.
                    self->store(key, agreed ? 1 : 2);
                    if (agreed)
                        self->getUserDetailInfoAndUploadForCallbackId(callbackId);
                    else
                        self->answerError(callbackId);
                });
            });
        });
}

void ZVJSPublicServiceEnableHandler::getUserDetailInfoAndUploadForCallbackId(const QString& callbackId)
{
    auto d = delegate_.lock();
    if (!d)
        return;
    auto source = ZVIMInternalClient::sharedZVIMInternalClient().publicServiceDataSource();
    if (!source) {
        answerError(callbackId);  // no details to give
        return;
    }
    // The token is for the page that asked: a page that has since moved elsewhere gets nothing.
    const QString origin = d->getPageOrigin();
    // The upload name is the decision key without its origin part; for example, "1abc".
    const QString name = QStringLiteral("%1%2").arg(d->getPublicServiceType()).arg(d->getPublicServiceId());
    std::weak_ptr<ZVJSPublicServiceEnableHandler> weak = weak_from_this();
    source->getCurrentUserDetailInfoWithCompletion(
        [weak, callbackId, origin, name](std::shared_ptr<ZVDetailUserInfo> detail) {
            pf::mainQueue().async([weak, callbackId, origin, name, detail] {
                auto self = weak.lock();
                if (!self)
                    return;
                if (!detail) {
                    self->answerError(callbackId);
                    return;
                }
                auto answer = [weak, callbackId, origin](const QVariantMap& result) {
                    pf::mainQueue().async([weak, callbackId, origin, result] {
                        auto self = weak.lock();
                        auto d = self ? self->delegate_.lock() : nullptr;
                        if (!d)
                            return;
                        if (d->getPageOrigin() != origin) {
                            ZVLogger::sharedLogger().log(
                                QStringLiteral("public service page: token kept from a page that moved"), 5, false);
                            return;
                        }
                        d->sendResultEventWithCallbackId(callbackId, result, true);
                    });
                };
                // Both upload outcomes go through answer, which moves back to the main queue and
                // applies the origin check. An empty token counts as a failure.
                currentUploader()(
                    name, detail->jsonString(),
                    [answer](const QString& token) {
                        if (token.isEmpty())
                            answer({{"status", "error"}});
                        else
                            answer({{"status", "success"}, {"data", QVariantMap{{"token", token}}}});
                    },
                    [answer](int) {
                        answer({{"status", "error"}});
                    });
            });
        });
}

// ---- the screen ---------------------------------------------------------------------------

std::shared_ptr<ZVPublicServiceWebViewController>
ZVPublicServiceWebViewController::initWithURLString(const QString& urlString)
{
    // The controller must be owned by a shared_ptr, because its methods call shared_from_this.
    return std::make_shared<ZVPublicServiceWebViewController>(urlString);
}

ZVPublicServiceWebViewController::ZVPublicServiceWebViewController(QString urlString) : url_(std::move(urlString)) { }

ZVPublicServiceWebViewController::~ZVPublicServiceWebViewController() = default;

void ZVPublicServiceWebViewController::registerWithClient()
{
    // Lets the client create these screens by URL without depending on this class.
    ZVIMClient::setPublicServiceWebViewControllerMaker([](const QString& url) { return initWithURLString(url); });
}

QString ZVPublicServiceWebViewController::portraitAddress()
{
    return pf::Config::shared().key(QStringLiteral("publicServicePortrait"));
}

QString ZVPublicServiceWebViewController::localizedString(const QString& key)
{
    static const QHash<QString, QString> zuvonetKit{
        {QStringLiteral("OpenURLInBrowser"), QStringLiteral("在浏览器中打开")},
        {QStringLiteral("CopyURL"), QStringLiteral("复制链接")},
        {QStringLiteral("Cancel"), QStringLiteral("取消")},
    };
    // Unknown keys come back unchanged.
    return zuvonetKit.value(key, key);
}

QString ZVPublicServiceWebViewController::getPageOrigin() const
{
    // currentUrl_ changes only on main-frame navigations, so frames inside the page do not affect
    // the origin.
    return ZVJSBridgeWebView::originOf(QUrl(currentUrl_));
}

void ZVPublicServiceWebViewController::viewDidLoad()
{
    view()->setBackgroundColor(ui::Color::whiteColor());
    // The bridge is created here and becomes the web view's delegate. This controller is the
    // bridge's weak delegate, so bridge events reach the methods below.
    bridge_ = ZVJSBridgeWebView::create();
    auto self = std::static_pointer_cast<ZVPublicServiceWebViewController>(shared_from_this());
    bridge_->setBridgeDelegate(std::weak_ptr<ZVJSBridgeWebViewDelegate>(self));
    ui::WebView* web = bridge_->webView();
    // Every page finds the bridge defined before its own scripts run.
    web->addPageScript(ZVJSBridgeWebView::bridgeScript());
    view()->addSubview(web);
    // The web view fills the view. The 2-point progress bar added next sits above it at the top
    // edge.
    web->setFrame(view()->bounds());

    progress_ = new ui::View();
    progressFill_ = new ui::View();
    progressFill_->setBackgroundColor(kProgressColor);
    progress_->addSubview(progressFill_);
    view()->addSubview(progress_);
    layoutProgress();

    std::weak_ptr<ZVPublicServiceWebViewController> weak = self;
    navigationItem()->setRightBarButtonItem(
        ui::BarButtonItem::withImage(ui::Image::named(QStringLiteral("Setting")), [weak] {
            if (auto s = weak.lock())
                s->showOptionSheet();
        }));

    // With an empty URL nothing loads, and the progress bar keeps its initial state.
    if (url_.isEmpty())
        return;
    setProgress(0);
    const QUrl url(url_);
    if (isWebAddress(url))
        web->loadRequest(url);
    else
        didFailLoad(web, QStringLiteral("unsupported address"));
}

void ZVPublicServiceWebViewController::viewDidLayoutSubviews()
{
    if (bridge_ && bridge_->webView())
        bridge_->webView()->setFrame(view()->bounds());
    layoutProgress();
}

void ZVPublicServiceWebViewController::viewWillAppear(bool animated)
{
    // Remembers that the navigation bar was hidden, so viewWillDisappear can hide it again.
    if (auto* nav = navigationController(); nav && nav->isNavigationBarHidden()) {
        isHideNavigationBar_ = true;
        nav->setNavigationBarHidden(false, animated);
    }
}

void ZVPublicServiceWebViewController::viewWillDisappear(bool animated)
{
    if (auto* nav = navigationController(); nav && isHideNavigationBar_)
        nav->setNavigationBarHidden(true, animated);
}

void ZVPublicServiceWebViewController::layoutProgress()
{
    if (!progress_)
        return;
    const double w = view()->bounds().width;
    progress_->setFrame(ui::Rect{0, 0, w, 2});
    // The fill is the width times the progress value; for example, width 375 at 0.8 gives a
    // 300-point bar.
    progressFill_->setFrame(ui::Rect{0, 0, w * progressValue_, 2});
}

void ZVPublicServiceWebViewController::setProgress(double value)
{
    progressValue_ = value;
    layoutProgress();
}

void ZVPublicServiceWebViewController::hideProgress()
{
    // The flag stops later finishes from scheduling another hide. Nothing in this file shows the
    // bar again.
    progressHidden_ = true;
    if (progress_)
        progress_->setHidden(true);
}

void ZVPublicServiceWebViewController::showOptionSheet()
{
    std::weak_ptr<ZVPublicServiceWebViewController> weak =
        std::static_pointer_cast<ZVPublicServiceWebViewController>(shared_from_this());
    auto* sheet = new ui::ActionSheet(
        QString(), localizedString(QStringLiteral("Cancel")), QString(),
        {localizedString(QStringLiteral("OpenURLInBrowser")), localizedString(QStringLiteral("CopyURL"))},
        [weak](int index) {
            auto self = weak.lock();
            if (!self)
                return;
            const QUrl address(self->currentUrl_);
            // Index 0 opens the current page in the browser if the system can. Index 1 copies its
            // address, and cancel does nothing.
            if (index == 0) {
                if (pf::URLOpener::shared().canOpenURL(address))
                    pf::URLOpener::shared().openURL(address);
            } else if (index == 1) {
                ui::Pasteboard::generalPasteboard().setString(self->currentUrl_);
            }
        });
    sheet->showInView(view());
}

bool ZVPublicServiceWebViewController::shouldStartLoad(ui::WebView*, const QUrl& url, ui::WebNavigationType type)
{
    // The bridge handles its own scheme before forwarding, so only other non-web addresses are
    // refused here.
    if (!isWebAddress(url)) {
        ZVLogger::sharedLogger().log(QStringLiteral("public service page: refused a navigation that is not http(s)"), 5,
                                     false);
        return false;
    }
    if (type == ui::WebNavigationType::SubFrame)
        return true;  // a frame inside the page: the page and its rights stay
    // A new main page resets the allowed origin and installs a refusing handler. The page must
    // send "config" again before getToken can succeed.
    currentUrl_ = url.toString(QUrl::FullyEncoded);
    if (bridge_)
        bridge_->setAllowedOrigin(url);
    auto self = std::static_pointer_cast<ZVPublicServiceWebViewController>(shared_from_this());
    handler_ = std::make_shared<ZVJSPublicServiceDisableHandler>(std::weak_ptr<ZVPublicServiceWebViewDelegate>(self));
    return true;
}

// Progress jumps straight to 0.8 at start and to 1.0 at finish.
void ZVPublicServiceWebViewController::webViewDidStartLoad(ui::WebView*) { setProgress(0.8); }

void ZVPublicServiceWebViewController::webViewDidFinishLoad(ui::WebView* web)
{
    setProgress(1.0);
    std::weak_ptr<ZVPublicServiceWebViewController> weak =
        std::static_pointer_cast<ZVPublicServiceWebViewController>(shared_from_this());
    if (web)
        web->evaluateJavaScript(QStringLiteral("document.title"), [weak](const QVariant& title) {
            if (auto self = weak.lock())
                if (title.typeId() == QMetaType::QString)
                    self->setTitle(title.toString());
        });
    if (!progressHidden_)
        pf::after(300, [weak] {
            if (auto self = weak.lock())
                self->hideProgress();
        });
}

void ZVPublicServiceWebViewController::didFailLoad(ui::WebView*, const QString& error)
{
    hideProgress();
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
        // Only these five keys are kept in config_. The handler swap happens regardless of which
        // keys were present.
        for (const char* key : {"appId", "nonceStr", "signature", "timestamp", "jsApiList"})
            if (dictionary.contains(QLatin1String(key)))
                parameters.insert(QLatin1String(key), dictionary.value(QLatin1String(key)));
        config_ = parameters;
        auto self = std::static_pointer_cast<ZVPublicServiceWebViewController>(shared_from_this());
        handler_ =
            std::make_shared<ZVJSPublicServiceEnableHandler>(std::weak_ptr<ZVPublicServiceWebViewDelegate>(self));
        sendResultEventWithCallbackId(notificationId, {{"status", "success"}}, true);
    } else if (task == QLatin1String("getToken")) {
        // A handler is always installed once a main-frame navigation has passed shouldStartLoad.
        // Before that, the page gets an error. Tasks other than these two get no answer at all.
        if (handler_)
            handler_->getToken(notificationId);
        else
            sendResultEventWithCallbackId(notificationId, {{"status", "error"}}, true);
    }
}

void ZVPublicServiceWebViewController::sendResultEventWithCallbackId(const QString& callbackId,
                                                                     const QVariantMap& result, bool doDelete)
{
    // Without a bridge the answer is dropped.
    if (bridge_)
        bridge_->sendResultEventWithCallbackId(callbackId, result, doDelete);
}

void ZVPublicServiceWebViewController::presentAuthorizationViewControllerWithResult(
    std::function<void(bool)> completion)
{
    auto consent = std::make_shared<ZVPublicServiceAuthorizationViewController>(
        getPublicServiceName(), portraitAddress(), std::move(completion));
    // The consent screen is presented from the navigation controller when there is one, otherwise
    // from this screen.
    ui::ViewController* presenter = navigationController();
    if (!presenter)
        presenter = this;
    presenter->presentViewController(consent, true);
}
