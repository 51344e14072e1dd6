#include "platform/services/ShareService.h"

namespace pf {

namespace {
const QList<int> kMenuOrder = {
    SharePlatformSinaWeibo, SharePlatformWechatSession, SharePlatformWechatTimeLine,
    SharePlatformWechatFavorite, SharePlatformQQ, SharePlatformQzone,
    SharePlatformRenren, SharePlatformDouban,
};
} // namespace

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
    opened_.append(url);
    const QString scheme = url.scheme();
    if (scheme.isEmpty())
        return false;
    for (const auto& p : platforms_) {
        if (p.appKey.isEmpty())
            continue;
        if (p.platform == SharePlatformWechatSession && scheme.compare(p.appKey, Qt::CaseInsensitive) == 0)
            return true;
        if (p.platform == SharePlatformQQ && scheme.compare(QStringLiteral("tencent") + p.appKey, Qt::CaseInsensitive) == 0)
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
    if (completion)
        completion(offered);
}

std::vector<ShareRequest> ShareService::shareRequests() const
{
    std::lock_guard lock(mutex_);
    return shares_;
}

void ShareService::showShareMenu(const void* /*presenter*/, std::function<void(int)> onPick)
{
    std::lock_guard lock(mutex_);
    menuHandler_ = std::move(onPick);
    menuShown_ = true;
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
        if (!menuShown_ || !kMenuOrder.contains(platform) || removed_.contains(platform))
            return false;
        handler = std::move(menuHandler_);
        menuHandler_ = nullptr;
        menuShown_ = false;
    }
    if (handler)
        handler(platform);
    return true;
}

void ShareService::reset()
{
    std::lock_guard lock(mutex_);
    appKey_.clear();
    platforms_.clear();
    removed_.clear();
    opened_.clear();
    shares_.clear();
    menuHandler_ = nullptr;
    menuShown_ = false;
}

} // namespace pf
