/*
 * Keeps a conversation's notification status in a cache that lives only on the main queue, and
 * passes every other push or blacklist setting straight to the core with a fresh bridge. A get
 * runs its lookup on the main queue and asks the core only on a miss. Each status answer goes
 * through caching(), which posts the cache write to the main queue and passes the status to the
 * caller. A write is dropped when the token generation has changed since the question was asked,
 * so one token's answers never land in the next token's cache. The two static helpers read the
 * app's extra out of a remote-notification payload without touching the service.
 */
#include "messaging/client/facade/ZVNotificationSettingsService.h"

#include "messaging/client/core/ZVCore.h"
#include "messaging/client/facade/ZVClientState.h"
#include "messaging/client/log/ZVLogger.h"
#include "messaging/core/api/ResultCodes.h"

namespace {

// Answers a call refused for an empty id with the invalid-parameter code, on the caller's thread
// and before the core is asked; a null error block makes the refusal silent.
template <class Fn> void refuseNotification(const Fn& error)
{
    if (error)
        error(Zuvonet::kErrParameterInvalid);
}
}  // namespace

// The epoch reader holds `state` itself, so the state stays alive as long as this service, and
// each call reads the generation current at that moment.
ZVNotificationSettingsService::ZVNotificationSettingsService(ZVCore& core, pf::ExecutorPtr main,
                                                             const std::shared_ptr<const ZVClientState>& state)
    : core_(core), main_(std::move(main)), epoch_([state] { return state->epoch(); })
{ }

// For type 1 and target "abc" the key is "1;;;abc", so one target under two types gets two
// entries.
QString ZVNotificationSettingsService::cacheKey(int type, const QString& targetId)
{
    return QStringLiteral("%1;;;%2").arg(type).arg(targetId);
}

// An engaged but empty map turns caching on; nullopt turns it off, and caching() then stores
// nothing until a token is set again.
void ZVNotificationSettingsService::resetCache(bool tokenSet)
{
    if (tokenSet)
        cache_ = QVariantMap();
    else
        cache_.reset();
}

std::function<void(int)> ZVNotificationSettingsService::caching(const QString& key, quint64 epoch,
                                                                std::function<void(int)> success)
{
    // Held weakly so that a late answer from the core neither keeps the service alive nor touches
    // it once it is gone.
    std::weak_ptr<ZVNotificationSettingsService> weak = weak_from_this();
    return [weak, main = main_, key, epoch, success](int status) {
        // Only the cache write is posted to the main queue; success is called right after, on the
        // reporting thread, so the caller can see the answer before it is in the cache.
        main->async([weak, key, epoch, status] {
            auto self = weak.lock();
            if (!self)
                return;
            // A generation that moved on means the answer belongs to the previous token, whose
            // cache resetCache has already replaced.
            if (self->epoch_() != epoch) {
                ZVLogger::sharedLogger().log(QStringLiteral("dropped a result of an earlier token"), 4, true);
                return;
            }
            if (self->cache_)
                self->cache_->insert(key, status);
        });
        if (success)
            success(status);
    };
}

void ZVNotificationSettingsService::getConversationNotificationStatus(int type, const QString& targetId,
                                                                      std::function<void(int)> success,
                                                                      ZVErrorBlock error)
{
    zvLog(QStringLiteral("-[ZVIMClient getConversationNotificationStatus:targetId:success:error:]"), 2);
    if (targetId.isEmpty())
        return refuseNotification(error);
    const QString key = cacheKey(type, targetId);
    // The cache is read where it is written: on the main queue.
    auto lookUp = [weak = weak_from_this(), type, targetId, key, success, error] {
        auto self = weak.lock();
        if (!self)
            return;
        if (self->cache_) {
            auto it = self->cache_->constFind(key);
            if (it != self->cache_->constEnd()) {
                if (success)
                    success(it->toInt());
                return;
            }
        }
        // On a miss the generation is read now, on the main queue, and the answer is cached under
        // it once the core reports.
        self->core_.GetConversationNotificationStatus(
            targetId.toUtf8().constData(), type,
            new ZVStatusAckListener(self->caching(key, self->epoch_(), success), error));
    };
    pf::runOrPost(*main_, std::move(lookUp));
}

void ZVNotificationSettingsService::setConversationNotificationStatus(int type, const QString& targetId, bool isBlocked,
                                                                      std::function<void(int)> success,
                                                                      ZVErrorBlock error)
{
    zvLog(QStringLiteral("-[ZVIMClient setConversationNotificationStatus:targetId:isBlocked:success:error:]"), 2);
    if (targetId.isEmpty())
        return refuseNotification(error);
    // The set answers with the resulting status, which is cached under the same key a later get
    // reads; here the generation is taken on the calling thread when the request starts.
    core_.SetConversationNotificationStatus(
        targetId.toUtf8().constData(), type, isBlocked,
        new ZVStatusAckListener(caching(cacheKey(type, targetId), epoch_(), std::move(success)), std::move(error)));
}

void ZVNotificationSettingsService::setNotificationQuietHours(const QString& startTime, int spanMins,
                                                              std::function<void()> success, ZVErrorBlock error)
{
    // Quiet hours and the blacklist bypass the cache: each call goes to the core with a bridge of
    // its own.
    core_.SetNotificationQuietHours(
        startTime.toUtf8().constData(), spanMins,
        new ZVPublishAckPushSettiongOperationListener(std::move(success), std::move(error)));
}

void ZVNotificationSettingsService::removeNotificationQuietHours(std::function<void()> success, ZVErrorBlock error)
{
    core_.RemoveNotificationQuietHours(
        new ZVPublishAckPushSettiongOperationListener(std::move(success), std::move(error)));
}

void ZVNotificationSettingsService::getNotificationQuietHours(ZVPushSettingOperationListener::Success success,
                                                              ZVErrorBlock error)
{
    core_.GetNotificationQuietHours(new ZVPushSettingOperationListener(std::move(success), std::move(error)));
}

void ZVNotificationSettingsService::addToBlacklist(const QString& userId, std::function<void()> success,
                                                   ZVErrorBlock error)
{
    if (userId.isEmpty())
        return refuseNotification(error);
    core_.AddToBlacklist(userId.toUtf8().constData(),
                         new ZVBlackListOperationListener(std::move(success), std::move(error)));
}

void ZVNotificationSettingsService::removeFromBlacklist(const QString& userId, std::function<void()> success,
                                                        ZVErrorBlock error)
{
    if (userId.isEmpty())
        return refuseNotification(error);
    core_.RemoveFromBlacklist(userId.toUtf8().constData(),
                              new ZVBlackListOperationListener(std::move(success), std::move(error)));
}

void ZVNotificationSettingsService::getBlacklistStatus(const QString& userId, std::function<void(int)> success,
                                                       ZVErrorBlock error)
{
    if (userId.isEmpty())
        return refuseNotification(error);
    core_.GetBlacklistStatus(userId.toUtf8().constData(),
                             new ZVBlackListStatusListener(std::move(success), std::move(error)));
}

void ZVNotificationSettingsService::getBlacklist(ZVBlacklistInfoListener::Success success, ZVErrorBlock error)
{
    core_.GetBlacklist(new ZVBlacklistInfoListener(std::move(success), std::move(error)));
}

// Each level must have the expected type or the result is nullopt: {"zv": {"cType": "PH", "ext":
// {"a": 1}}} yields {"a": 1}, while a cType of "X", a cType that is not a string, or an ext that
// is not a map yields nullopt.
std::optional<QVariantMap> ZVNotificationSettingsService::getPushExtraFromRemoteNotification(const QVariant& payload)
{
    if (payload.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariant zv = payload.toMap().value(QStringLiteral("zv"));
    if (zv.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap engine = zv.toMap();
    const QVariant kind = engine.value(QStringLiteral("cType"));
    if (kind.typeId() != QMetaType::QString ||
        (kind.toString() != QLatin1String("SYS") && kind.toString() != QLatin1String("PH")))
        return std::nullopt;
    const QVariant ext = engine.value(QStringLiteral("ext"));
    if (ext.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return ext.toMap();
}

std::optional<QVariantMap> ZVNotificationSettingsService::getPushExtraFromLaunchOptions(const QVariantMap& options)
{
    // A launch without this key carries no notification; the value of a key that is present goes
    // through the same checks as a received payload.
    const auto it = options.find(QStringLiteral("UIApplicationLaunchOptionsRemoteNotificationKey"));
    if (it == options.end())
        return std::nullopt;
    return getPushExtraFromRemoteNotification(*it);
}
