#pragma once
// The real-time location sharing service as far as start-up needs it: made with the
// receive bridge, configured with what may share and how often (registering its five
// contents), and reconfigured with the defaults whenever a navigation answer arrives.
// Thread-safe: navigation answers arrive on the navigation thread.
//
// It hands out the location object of a conversation: error 0 when not configured, 1
// for a conversation type it does not share, 2 when it allows no participants, 3 when a
// discussion cannot be read; a private conversation's object at once, a discussion's
// once the discussion was read through the facade.

#include "messaging/client/navi/ZVNaviDataManager.h"

#include "messaging/client/facade/ZVRequestBridges.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class ZVReceiveMessageListener;
class ZVRealTimeLocation;

class ZVRealTimeLocationService : public ZVNaviObserver,
                                  public std::enable_shared_from_this<ZVRealTimeLocationService> {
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

    using DiscussionReader = std::function<void(const QString& id, ZVDiscussionBlock success, ZVErrorBlock error)>;
    void setDiscussionReader(DiscussionReader reader);
    using ProxyBlock = std::function<void(const std::shared_ptr<ZVRealTimeLocation>&)>;
    void getRealTimeLocation(int conversationType, const QString& targetId, ProxyBlock success, ZVErrorBlock error);

    bool isConfigured() const;
    Settings settings() const;
    ZVReceiveMessageListener* receiveMessageListener() const;

private:
    Registrar registrar_;
    mutable std::mutex mutex_;
    ZVReceiveMessageListener* listener_ = nullptr;
    bool configured_ = false;
    Settings settings_;
    DiscussionReader discussions_;
    std::map<std::pair<int, QString>, std::shared_ptr<ZVRealTimeLocation>> proxies_;

    std::shared_ptr<ZVRealTimeLocation> proxy(int conversationType, const QString& targetId);
};
