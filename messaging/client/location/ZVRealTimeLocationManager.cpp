/*
 * Forwards a request for a conversation's location object to the real-time location service that
 * the stored provider returns, and wraps both callbacks so that an empty one is skipped.
 */
#include "messaging/client/location/ZVRealTimeLocationManager.h"

#include "messaging/client/facade/ZVIMClient.h"
#include "messaging/client/facade/ZVRealTimeLocationService.h"

ZVRealTimeLocationManager& ZVRealTimeLocationManager::sharedManager()
{
    static ZVRealTimeLocationManager manager([] { return ZVIMClient::sharedZVIMClient().realTimeLocationService(); });
    return manager;
}

void ZVRealTimeLocationManager::getRealTimeLocationProxy(
    int conversationType, const QString& targetId,
    std::function<void(const std::shared_ptr<ZVRealTimeLocationProxy>&)> success, std::function<void(int)> error)
{
    // The provider is asked again on each call. With no provider, or when it returns no service,
    // neither callback ever runs.
    auto service = service_ ? service_() : nullptr;
    if (!service)
        return;
    service->getRealTimeLocation(
        conversationType, targetId,
        [success](const std::shared_ptr<ZVRealTimeLocationProxy>& proxy) {
            if (success)
                success(proxy);
        },
        [error](int code) {
            if (error)
                error(code);
        });
}
