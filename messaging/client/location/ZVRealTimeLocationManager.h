#pragma once
// The app's way to the location object of a conversation: asks the real-time location
// service and passes its answer on (a callback not given is skipped).

#include <QString>

#include <functional>
#include <memory>

class ZVRealTimeLocationProxy;
class ZVRealTimeLocationService;

class ZVRealTimeLocationManager {
public:
    // The one of the process: over the process facade's service.
    static ZVRealTimeLocationManager& sharedManager();
    explicit ZVRealTimeLocationManager(std::function<std::shared_ptr<ZVRealTimeLocationService>()> service)
        : service_(std::move(service))
    { }

    void getRealTimeLocationProxy(int conversationType, const QString& targetId,
                                  std::function<void(const std::shared_ptr<ZVRealTimeLocationProxy>&)> success,
                                  std::function<void(int code)> error);

private:
    std::function<std::shared_ptr<ZVRealTimeLocationService>()> service_;
};
