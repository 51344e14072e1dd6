#pragma once
// Push settings: a conversation's notification status (1 notify, 0 blocked) with its
// cache per token, the one quiet-hours period, and the blacklist; and the app's extra
// read out of a remote notification. The cache lives on the
// main queue only: a question asked elsewhere is looked up there, and answers are
// stored there unless the token changed meanwhile. Empty ids answer 33003.

#include "messaging/client/facade/ZVRequestBridges.h"
#include "platform/foundation/Executor.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class ZVClientState;

class ZVNotificationSettingsService : public std::enable_shared_from_this<ZVNotificationSettingsService> {
public:
    // `main` is where the cache lives; an answer is cached only under the token generation
    // `state` held when it was asked. The core outlives the service.
    ZVNotificationSettingsService(ZVCore& core, pf::ExecutorPtr main,
                                  const std::shared_ptr<const ZVClientState>& state);

    void getConversationNotificationStatus(int type, const QString& targetId, std::function<void(int)> success,
                                           ZVErrorBlock error);
    void setConversationNotificationStatus(int type, const QString& targetId, bool isBlocked,
                                           std::function<void(int)> success, ZVErrorBlock error);
    void setNotificationQuietHours(const QString& startTime, int spanMins, std::function<void()> success,
                                   ZVErrorBlock error);
    void removeNotificationQuietHours(std::function<void()> success, ZVErrorBlock error);
    void getNotificationQuietHours(ZVPushSettingOperationListener::Success success, ZVErrorBlock error);

    void addToBlacklist(const QString& userId, std::function<void()> success, ZVErrorBlock error);
    void removeFromBlacklist(const QString& userId, std::function<void()> success, ZVErrorBlock error);
    // 101 listed, 0 not.
    void getBlacklistStatus(const QString& userId, std::function<void(int)> success, ZVErrorBlock error);
    // None (not an empty list) for an empty blacklist.
    void getBlacklist(ZVBlacklistInfoListener::Success success, ZVErrorBlock error);

    // "type;;;target"
    static QString cacheKey(int type, const QString& targetId);
    // The app's extra of a remote notification the engine sent (kind "SYS" or "PH");
    // none for any other payload.
    static std::optional<QVariantMap> getPushExtraFromRemoteNotification(const QVariant& payload);
    static std::optional<QVariantMap> getPushExtraFromLaunchOptions(const QVariantMap& options);

    // Main queue. A new token's cache starts empty; without a token there is none.
    void resetCache(bool tokenSet);
    const std::optional<QVariantMap>& cache() const { return cache_; }

private:
    // Success step that stores the answer under `key` on the main queue, then passes it on.
    std::function<void(int)> caching(const QString& key, quint64 epoch, std::function<void(int)> success);

    // The token generation now.
    using EpochReader = std::function<quint64()>;

    ZVCore& core_;
    pf::ExecutorPtr main_;
    EpochReader epoch_;
    std::optional<QVariantMap> cache_;  // main queue
};
