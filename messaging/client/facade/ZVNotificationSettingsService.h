#pragma once
// Push settings: a conversation's notification status (1 notify, 0 blocked) with its
// cache per token, the one quiet-hours period, and the blacklist. The cache lives on the
// main queue only: a question asked elsewhere is looked up there, and answers are
// stored there unless the token changed meanwhile. Empty ids answer 33003.

#include "messaging/client/facade/ZVRequestBridges.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class ZVIMClient;

class ZVNotificationSettingsService {
public:
    explicit ZVNotificationSettingsService(std::weak_ptr<ZVIMClient> client) : client_(std::move(client)) { }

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

private:
    // Success step that stores the answer under `key` on the main queue, then passes it on.
    std::function<void(int)> caching(const QString& key, quint64 epoch, std::function<void(int)> success) const;
    std::weak_ptr<ZVIMClient> client_;
};
