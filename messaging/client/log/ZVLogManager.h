#pragma once
// Diagnostics collection as an extension module: while the navigation answer asks for
// logs (monitor 1 or 2) file logging stays on, and every two hours both logs are
// gzipped and posted to the log server with the key and token; only a 2xx reply
// empties them. A request for logs is honoured for three days from the first time it
// was seen ("zvLogCatchTime"); "zvLogStartTime" marks the current window.
//
// All state (flag, timer, key, token) lives on the module's own queue: the rule, the
// timer and the upload completions run there, one at a time.

#include "messaging/client/ext/ZuvoIMLibExtensionModule.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/SerialQueue.h"
#include "platform/net/HTTPClient.h"

#include <QUrl>

#include <functional>
#include <memory>

class ZVLogger;
namespace pf {
class UserDefaults;
}

class ZVLogManager : public ZuvoIMLibExtensionModule {
public:
    static constexpr qint64 kUploadIntervalSeconds = 7200;
    static constexpr qint64 kCatchWindowSeconds = 259200;

    // The one module over the shared logger, the stored settings and the "logFeedback"
    // host of the settings file.
    static std::shared_ptr<ZVLogManager> loadZuvoExtensionModule();
    // Over the given parts (tests); `server` gives the log server's address per upload.
    ZVLogManager(ZVLogger& logger, pf::UserDefaults& settings, std::function<QUrl()> server);
    ~ZVLogManager() override;

    void setAppKey(const QString& appKey) override;
    void setConfiguration(const std::shared_ptr<const ZVNaviDataInfo>& navi) override;
    void setUserId(const QString& userId) override;
    void setCurrentToken(const QString& token) override;
    void notifyLogoutEvent() override;

    // One upload pass (queued).
    void onUploadTimerExpired();
    // Gzips both logs and posts them; success (with the date) only for a 2xx reply,
    // else failure with the HTTP status or Qt's network error code. Callbacks on the
    // module's queue.
    void uploadLog(std::function<void(const QString&)> success, std::function<void(int)> failure);

    bool logEnabled();
    // Waits until the work queued so far ran.
    void flush();

private:
    void applyRule(const std::shared_ptr<const ZVNaviDataInfo>& navi);  // on the queue
    void uploadPass();                                                  // on the queue
    qint64 now() const;

    ZVLogger& logger_;
    pf::UserDefaults& settings_;
    std::function<QUrl()> server_;
    // Queue-owned state.
    bool logEnabled_ = false;
    pf::TimerPtr uploadTimer_;
    pf::HTTPClientTaskPtr upload_;
    QString appKey_, token_, userId_;
    pf::SerialQueue queue_{"cn.zuvonet.logManager"};  // last: drained first on destruction
};
