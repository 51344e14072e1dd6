#include "messaging/client/facade/ZVNotificationSettingsService.h"

#include "messaging/client/core/ZVCore.h"
#include "messaging/client/facade/ZVIMClient.h"
#include "messaging/client/log/ZVLogger.h"
#include "messaging/core/api/ResultCodes.h"

namespace {
void notificationTrace(const char* signature)
{
    ZVLogger::sharedLogger().log(QString::fromLatin1(signature), 2, false);
}

template <class Fn> void refuseNotification(const Fn& error)
{
    if (error)
        error(Zuvonet::kErrParameterInvalid);
}
}  // namespace

QString ZVNotificationSettingsService::cacheKey(int type, const QString& targetId)
{
    return QStringLiteral("%1;;;%2").arg(type).arg(targetId);
}

std::function<void(int)> ZVNotificationSettingsService::caching(const QString& key, quint64 epoch,
                                                                std::function<void(int)> success) const
{
    std::weak_ptr<ZVIMClient> weak = client_;
    return [weak, key, epoch, success](int status) {
        if (auto c = weak.lock())
            c->onMainInEpoch(epoch, [key, status](ZVIMClient& c) { c.cacheNotificationStatus(key, status); });
        if (success)
            success(status);
    };
}

void ZVNotificationSettingsService::getConversationNotificationStatus(int type, const QString& targetId,
                                                                      std::function<void(int)> success,
                                                                      ZVErrorBlock error)
{
    notificationTrace("-[ZVIMClient getConversationNotificationStatus:targetId:success:error:]");
    auto c = client_.lock();
    if (!c)
        return;
    if (targetId.isEmpty())
        return refuseNotification(error);
    const QString key = cacheKey(type, targetId);
    auto self = *this;
    // The cache is read where it is written: on the main queue.
    c->onMain([self, type, targetId, key, success, error](ZVIMClient& c) {
        if (c.conversationNotifyCache()) {
            auto it = c.conversationNotifyCache()->constFind(key);
            if (it != c.conversationNotifyCache()->constEnd()) {
                if (success)
                    success(it->toInt());
                return;
            }
        }
        c.core().GetConversationNotificationStatus(
            targetId.toUtf8().constData(), type,
            new ZVStatusAckListener(self.caching(key, c.epoch(), success), error));
    });
}

void ZVNotificationSettingsService::setConversationNotificationStatus(int type, const QString& targetId,
                                                                      bool isBlocked, std::function<void(int)> success,
                                                                      ZVErrorBlock error)
{
    notificationTrace("-[ZVIMClient setConversationNotificationStatus:targetId:isBlocked:success:error:]");
    auto c = client_.lock();
    if (!c)
        return;
    if (targetId.isEmpty())
        return refuseNotification(error);
    c->core().SetConversationNotificationStatus(
        targetId.toUtf8().constData(), type, isBlocked,
        new ZVStatusAckListener(caching(cacheKey(type, targetId), c->epoch(), std::move(success)), std::move(error)));
}

void ZVNotificationSettingsService::setNotificationQuietHours(const QString& startTime, int spanMins,
                                                              std::function<void()> success, ZVErrorBlock error)
{
    if (auto c = client_.lock())
        c->core().SetNotificationQuietHours(startTime.toUtf8().constData(), spanMins,
                                            new ZVPublishAckPushSettiongOperationListener(std::move(success),
                                                                                          std::move(error)));
}

void ZVNotificationSettingsService::removeNotificationQuietHours(std::function<void()> success, ZVErrorBlock error)
{
    if (auto c = client_.lock())
        c->core().RemoveNotificationQuietHours(
            new ZVPublishAckPushSettiongOperationListener(std::move(success), std::move(error)));
}

void ZVNotificationSettingsService::getNotificationQuietHours(ZVPushSettingOperationListener::Success success,
                                                              ZVErrorBlock error)
{
    if (auto c = client_.lock())
        c->core().GetNotificationQuietHours(new ZVPushSettingOperationListener(std::move(success), std::move(error)));
}

void ZVNotificationSettingsService::addToBlacklist(const QString& userId, std::function<void()> success,
                                                   ZVErrorBlock error)
{
    auto c = client_.lock();
    if (!c)
        return;
    if (userId.isEmpty())
        return refuseNotification(error);
    c->core().AddToBlacklist(userId.toUtf8().constData(),
                             new ZVBlackListOperationListener(std::move(success), std::move(error)));
}

void ZVNotificationSettingsService::removeFromBlacklist(const QString& userId, std::function<void()> success,
                                                        ZVErrorBlock error)
{
    auto c = client_.lock();
    if (!c)
        return;
    if (userId.isEmpty())
        return refuseNotification(error);
    c->core().RemoveFromBlacklist(userId.toUtf8().constData(),
                                  new ZVBlackListOperationListener(std::move(success), std::move(error)));
}

void ZVNotificationSettingsService::getBlacklistStatus(const QString& userId, std::function<void(int)> success,
                                                       ZVErrorBlock error)
{
    auto c = client_.lock();
    if (!c)
        return;
    if (userId.isEmpty())
        return refuseNotification(error);
    c->core().GetBlacklistStatus(userId.toUtf8().constData(),
                                 new ZVBlackListStatusListener(std::move(success), std::move(error)));
}

void ZVNotificationSettingsService::getBlacklist(ZVBlacklistInfoListener::Success success, ZVErrorBlock error)
{
    if (auto c = client_.lock())
        c->core().GetBlacklist(new ZVBlacklistInfoListener(std::move(success), std::move(error)));
}
