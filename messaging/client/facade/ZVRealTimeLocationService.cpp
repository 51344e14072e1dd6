#include "messaging/client/facade/ZVRealTimeLocationService.h"

#include "messaging/client/location/ZVRealTimeLocation.h"
#include "messaging/client/log/ZVLogger.h"

#include <algorithm>

void ZVRealTimeLocationService::initWithReceiveMessageListener(ZVReceiveMessageListener* listener)
{
    std::lock_guard lock(mutex_);
    listener_ = listener;
}

void ZVRealTimeLocationService::configure(bool enabled, std::vector<int> conversationTypes, int maxParticipants,
                                          double refreshInterval, double distanceFilter)
{
    {
        std::lock_guard lock(mutex_);
        settings_ = {enabled, std::move(conversationTypes), maxParticipants, refreshInterval, distanceFilter};
        configured_ = true;
    }
    if (registrar_)
        registrar_();
}

void ZVRealTimeLocationService::configureDefaults() { configure(true, {1, 2}, 5, 5.0, 50.0); }

void ZVRealTimeLocationService::OnNaviDataRefresh(const std::shared_ptr<const ZVNaviDataInfo>&)
{
    configureDefaults();
}

bool ZVRealTimeLocationService::isConfigured() const
{
    std::lock_guard lock(mutex_);
    return configured_;
}

ZVRealTimeLocationService::Settings ZVRealTimeLocationService::settings() const
{
    std::lock_guard lock(mutex_);
    return settings_;
}

ZVReceiveMessageListener* ZVRealTimeLocationService::receiveMessageListener() const
{
    std::lock_guard lock(mutex_);
    return listener_;
}

void ZVRealTimeLocationService::setDiscussionReader(DiscussionReader reader)
{
    std::lock_guard lock(mutex_);
    discussions_ = std::move(reader);
}

std::shared_ptr<ZVRealTimeLocation> ZVRealTimeLocationService::proxy(int conversationType, const QString& targetId)
{
    std::lock_guard lock(mutex_);
    auto& slot = proxies_[{conversationType, targetId}];
    if (!slot)
        slot = std::make_shared<ZVRealTimeLocation>(conversationType, targetId);
    return slot;
}

void ZVRealTimeLocationService::getRealTimeLocation(int conversationType, const QString& targetId, ProxyBlock success,
                                                    ZVErrorBlock error)
{
    auto fail = [&error](int code, const char* line) {
        ZVLogger::sharedLogger().log(QString::fromLatin1(line), 5, false);
        if (error)
            error(code);
    };
    Settings s;
    DiscussionReader reader;
    {
        std::lock_guard lock(mutex_);
        if (!configured_)
            return fail(0, "Don't support Real Time Location Share.");
        s = settings_;
        reader = discussions_;
    }
    if (std::find(s.conversationTypes.begin(), s.conversationTypes.end(), conversationType) ==
        s.conversationTypes.end())
        return fail(1, "This conversationType don't support Real Time Location Share.");
    // Said rather than left unanswered.
    if (s.maxParticipants <= 0)
        return fail(2, "Real Time Location Share allows no participants.");
    if (conversationType != 2) {
        if (success)
            success(proxy(conversationType, targetId));
        return;
    }
    if (!reader)
        return fail(3, "The discussion of the Real Time Location Share cannot be read.");
    std::weak_ptr<ZVRealTimeLocationService> weak = weak_from_this();
    reader(
        targetId,
        [weak, conversationType, targetId, success, error](const std::shared_ptr<ZVDiscussion>&) {
            auto self = weak.lock();
            if (!self) {
                if (error)
                    error(3);
                return;
            }
            if (success)
                success(self->proxy(conversationType, targetId));
        },
        [error](int) {
            if (error)
                error(3);
        });
}
