#pragma once
// The real-time location sharing service as far as start-up needs it: made with the
// receive bridge, configured with what may share and how often (registering its five
// contents), and reconfigured with the defaults whenever a navigation answer arrives.
// Thread-safe: navigation answers arrive on the navigation thread.

#include "messaging/client/navi/ZVNaviDataManager.h"

#include <functional>
#include <mutex>
#include <vector>

class ZVReceiveMessageListener;

class ZVRealTimeLocationService : public ZVNaviObserver {
public:
    struct Settings {
        bool enabled = false;
        std::vector<int> conversationTypes;
        int maxParticipants = 0;
        double refreshInterval = 0;  // seconds
        double distanceFilter = 0;   // metres
    };
    // Registers the service's contents (with the registry and the core).
    using Registrar = std::function<void()>;

    explicit ZVRealTimeLocationService(Registrar registrar) : registrar_(std::move(registrar)) { }

    void initWithReceiveMessageListener(ZVReceiveMessageListener* listener);
    void configure(bool enabled, std::vector<int> conversationTypes, int maxParticipants, double refreshInterval,
                   double distanceFilter);
    // The defaults: on, private and discussion conversations, 5 people, 5 s, 50 m.
    void configureDefaults();
    void OnNaviDataRefresh(const std::shared_ptr<const ZVNaviDataInfo>& navi) override;

    bool isConfigured() const;
    Settings settings() const;
    ZVReceiveMessageListener* receiveMessageListener() const;

private:
    Registrar registrar_;
    mutable std::mutex mutex_;
    ZVReceiveMessageListener* listener_ = nullptr;
    bool configured_ = false;
    Settings settings_;
};
