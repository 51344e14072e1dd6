#pragma once
// The social share service stand-in. The app configures it at launch, hands it opened
// URLs and asks it to share web pages. It records every request, so tests (and a
// curious developer) can read what was asked. Its menu is a sheet of the platforms; a
// share copies the page's link and says so, as no social app is on this machine.

#include <QImage>
#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace ui {
class ActionSheet;
}

namespace pf {

// Platform numbers of the share service.
enum SharePlatform : int {
    SharePlatformSinaWeibo = 0,
    SharePlatformWechatSession = 1,
    SharePlatformWechatTimeLine = 2,
    SharePlatformWechatFavorite = 3,
    SharePlatformQQ = 4,
    SharePlatformQzone = 5,
    SharePlatformRenren = 15,
    SharePlatformDouban = 18,
};

struct SharePlatformConfig {
    int platform = 0;
    QString appKey;
    QString appSecret;  // empty when the platform takes none
    QString redirectURL;
};

// A web page to share: title, description, thumbnail (a picture or an address) and the page.
struct ShareWebPage {
    QString title;
    QString description;
    QImage thumbnail;
    QString thumbnailURL;
    QString webpageURL;
};

struct ShareRequest {
    int platform = 0;
    ShareWebPage page;
    const void* presenter = nullptr;  // the screen the share was started from
};

class ShareService {
public:
    // The process-wide service.
    static ShareService& shared();

    void setAppKey(const QString& key);
    QString appKey() const;

    // Registers (or replaces) a platform's id, secret and redirect address.
    void setPlatform(int platform, const QString& appKey, const QString& appSecret, const QString& redirectURL);
    std::optional<SharePlatformConfig> platformConfig(int platform) const;
    std::vector<SharePlatformConfig> platforms() const;

    // Takes the given platforms out of the share menu.
    void removePlatformProviders(const QList<int>& platforms);
    QList<int> removedPlatforms() const;
    // What the share menu offers, in menu order.
    QList<int> menuPlatforms() const;

    // A URL opened by another app. True when it is a reply of a registered platform:
    // its scheme is the WeChat app id, or "tencent" followed by the QQ app id.
    bool handleOpenURL(const QUrl& url);
    QList<QUrl> openedURLs() const;

    // Shares a web page to a platform. The stand-in records it, copies the page's
    // link to the clipboard with a word to the user ("链接已复制") and reports success
    // on `completion` (when given) unless the platform is not in the menu.
    void shareWebPage(int platform, const ShareWebPage& page, const void* presenter,
                      std::function<void(bool ok)> completion = {});
    std::vector<ShareRequest> shareRequests() const;

    // The share menu: a sheet of the menu's platforms over the key window (and "取消").
    // A pick, or `choose` in its place, closes it and calls the handler with the
    // platform number; "取消" closes it only.
    void showShareMenu(const void* presenter, std::function<void(int platform)> onPick);
    static QString platformName(int platform);
    bool isMenuShown() const;
    bool choose(int platform);

    // Forgets everything (tests).
    void reset();

private:
    ShareService() = default;
    mutable std::mutex mutex_;
    QString appKey_;
    std::vector<SharePlatformConfig> platforms_;
    QList<int> removed_;
    QList<QUrl> opened_;
    std::vector<ShareRequest> shares_;
    std::function<void(int)> menuHandler_;
    bool menuShown_ = false;
    QPointer<ui::ActionSheet> sheet_;  // main thread only
    int sheetToken_ = 0;
    void closeSheet();
};

}  // namespace pf
