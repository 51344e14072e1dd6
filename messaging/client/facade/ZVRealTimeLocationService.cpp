#include "messaging/client/facade/ZVRealTimeLocationService.h"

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
