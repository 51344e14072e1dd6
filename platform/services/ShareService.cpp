#include "platform/services/ShareService.h"

#include "platform/ui/Alert.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Window.h"

#include <QClipboard>
#include <QGuiApplication>

namespace pf {

namespace {
// Menu order; a platform outside this list is never offered, so shareWebPage reports false and
// choose refuses it.
const QList<int> kMenuOrder = {
    SharePlatformSinaWeibo, SharePlatformWechatSession, SharePlatformWechatTimeLine, SharePlatformWechatFavorite,
    SharePlatformQQ,        SharePlatformQzone,         SharePlatformRenren,         SharePlatformDouban,
};
}  // namespace

ShareService& ShareService::shared()
{
    static ShareService service;
    return service;
}

void ShareService::setAppKey(const QString& key)
{
    std::lock_guard lock(mutex_);
    appKey_ = key;
}

QString ShareService::appKey() const
{
    std::lock_guard lock(mutex_);
    return appKey_;
}

void ShareService::setPlatform(int platform, const QString& appKey, const QString& appSecret,
                               const QString& redirectURL)
{
    std::lock_guard lock(mutex_);
    SharePlatformConfig config{platform, appKey, appSecret, redirectURL};
    // One entry per platform number: a second call replaces the first in place and keeps its
    // position.
    for (auto& p : platforms_) {
        if (p.platform == platform) {
            p = config;
            return;
        }
    }
    platforms_.push_back(config);
}

std::optional<SharePlatformConfig> ShareService::platformConfig(int platform) const
{
    std::lock_guard lock(mutex_);
    for (const auto& p : platforms_)
        if (p.platform == platform)
            return p;
    return std::nullopt;
}

std::vector<SharePlatformConfig> ShareService::platforms() const
{
    std::lock_guard lock(mutex_);
    return platforms_;
}

void ShareService::removePlatformProviders(const QList<int>& platforms)
{
    std::lock_guard lock(mutex_);
    // Duplicates are appended too; removedPlatforms then lists them twice, while menu filtering
    // only asks contains.
    removed_ += platforms;
}

QList<int> ShareService::removedPlatforms() const
{
    std::lock_guard lock(mutex_);
    return removed_;
}

QList<int> ShareService::menuPlatforms() const
{
    std::lock_guard lock(mutex_);
    QList<int> out;
    for (int p : kMenuOrder)
        if (!removed_.contains(p))
            out.append(p);
    return out;
}

bool ShareService::handleOpenURL(const QUrl& url)
{
    std::lock_guard lock(mutex_);
    // Recorded before any check, so even a URL with no scheme appears in openedURLs.
    opened_.append(url);
    const QString scheme = url.scheme();
    if (scheme.isEmpty())
        return false;
    // With QQ app key 123, the scheme tencent123 matches in any case; a WeChat entry matches its
    // bare key.
    for (const auto& p : platforms_) {
        if (p.appKey.isEmpty())
            continue;
        if (p.platform == SharePlatformWechatSession && scheme.compare(p.appKey, Qt::CaseInsensitive) == 0)
            return true;
        if (p.platform == SharePlatformQQ &&
            scheme.compare(QStringLiteral("tencent") + p.appKey, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QList<QUrl> ShareService::openedURLs() const
{
    std::lock_guard lock(mutex_);
    return opened_;
}

void ShareService::shareWebPage(int platform, const ShareWebPage& page, const void* presenter,
                                std::function<void(bool)> completion)
{
    bool offered = false;
    {
        std::lock_guard lock(mutex_);
        shares_.push_back(ShareRequest{platform, page, presenter});
        offered = kMenuOrder.contains(platform) && !removed_.contains(platform);
    }
    // Without a QGuiApplication nothing is copied, but completion still gets the menu verdict.
    if (offered && !page.webpageURL.isEmpty() && qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        QGuiApplication::clipboard()->setText(page.webpageURL);
        ui::ProgressHUD::showSuccess(QStringLiteral("链接已复制"));
    }
    if (completion)
        completion(offered);
}

QString ShareService::platformName(int platform)
{
    switch (platform) {
    case SharePlatformSinaWeibo:
        return QStringLiteral("新浪微博");
    case SharePlatformWechatSession:
        return QStringLiteral("微信好友");
    case SharePlatformWechatTimeLine:
        return QStringLiteral("微信朋友圈");
    case SharePlatformWechatFavorite:
        return QStringLiteral("微信收藏");
    case SharePlatformQQ:
        return QStringLiteral("QQ好友");
    case SharePlatformQzone:
        return QStringLiteral("QQ空间");
    case SharePlatformRenren:
        return QStringLiteral("人人网");
    case SharePlatformDouban:
        return QStringLiteral("豆瓣");
    default:
        return QString::number(platform);
    }
}

void ShareService::closeSheet()
{
    // sheet_ is cleared before cancel is pressed, so the sheet's callback finds it null and leaves
    // menu state alone.
    ui::ActionSheet* sheet = sheet_;
    sheet_ = nullptr;
    if (sheet)
        sheet->pressButtonAtIndex(sheet->cancelButtonIndex());  // it goes; its handler sees it is no longer ours
}

std::vector<ShareRequest> ShareService::shareRequests() const
{
    std::lock_guard lock(mutex_);
    return shares_;
}

void ShareService::showShareMenu(const void* /*presenter*/, std::function<void(int)> onPick)
{
    closeSheet();
    // Read before mutex_ is taken, since menuPlatforms locks it itself and std::mutex is not
    // recursive.
    const QList<int> platforms = menuPlatforms();
    {
        std::lock_guard lock(mutex_);
        menuHandler_ = std::move(onPick);
        menuShown_ = true;
    }
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()) || !ui::Window::keyWindow())
        return;  // nowhere to show it: `choose` stands for the pick
    QStringList names;
    for (int p : platforms)
        names << platformName(p);
    // Each sheet gets a new token; a callback from an older sheet no longer matches and is
    // ignored.
    const int token = ++sheetToken_;
    auto* sheet = new ui::ActionSheet(QStringLiteral("分享到"), QStringLiteral("取消"), QString(), names,
                                      [this, token, platforms](int index) {
                                          if (token != sheetToken_ || !sheet_)
                                              return;  // closed from here
                                          sheet_ = nullptr;
                                          // platforms is captured by value, so the index maps to
                                          // the list the sheet showed; any index outside it clears
                                          // the handler without calling it.
                                          if (index >= 0 && index < platforms.size()) {
                                              // sheet_ is already null here, so the closeSheet
                                              // inside choose does nothing.
                                              choose(platforms[index]);
                                          } else {
                                              std::lock_guard lock(mutex_);
                                              menuHandler_ = nullptr;
                                              menuShown_ = false;
                                          }
                                      });
    sheet_ = sheet;
    sheet->showInView();
}

bool ShareService::isMenuShown() const
{
    std::lock_guard lock(mutex_);
    return menuShown_;
}

bool ShareService::choose(int platform)
{
    std::function<void(int)> handler;
    {
        std::lock_guard lock(mutex_);
        // Refused when no menu is shown or the platform is not offered; the handler then stays in
        // place.
        if (!menuShown_ || !kMenuOrder.contains(platform) || removed_.contains(platform))
            return false;
        // The handler is taken out under the lock and called after its release, so it may reopen
        // the menu or call back into the service.
        handler = std::move(menuHandler_);
        menuHandler_ = nullptr;
        menuShown_ = false;
    }
    closeSheet();
    if (handler)
        handler(platform);
    return true;
}

void ShareService::reset()
{
    // closeSheet runs before the lock is taken; sheetToken_ is not reset.
    closeSheet();
    std::lock_guard lock(mutex_);
    appKey_.clear();
    platforms_.clear();
    removed_.clear();
    opened_.clear();
    shares_.clear();
    menuHandler_ = nullptr;
    menuShown_ = false;
}

}  // namespace pf
