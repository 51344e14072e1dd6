#pragma once
// Network reachability for the "no network" banners. Reads the system's network
// information when a backend is available; without one the network counts as
// reachable (the local sandbox is on loopback). Main thread only.

#include <functional>

namespace pf {

class Reachability {
public:
    enum class Status { Unknown = -1, NotReachable = 0, ReachableViaWWAN = 1, ReachableViaWiFi = 2 };
    using StatusBlock = std::function<void(Status)>;

    static Reachability& sharedManager();

    // Starts following the system's state (idempotent).
    void startMonitoring();
    void stopMonitoring();

    Status networkReachabilityStatus() const { return status_; }
    bool isReachable() const {
        return status_ == Status::ReachableViaWWAN || status_ == Status::ReachableViaWiFi;
    }

    // The one change callback (the platform's shape); called on the main thread.
    void setReachabilityStatusChangeBlock(StatusBlock block) { block_ = std::move(block); }

    // Sets the status as if the system reported it (tests, and the sandbox's switch).
    // Calls the change block when it differs.
    void setStatus(Status s);

private:
    Reachability() = default;
    Status status_ = Status::Unknown;
    StatusBlock block_;
    bool monitoring_ = false;
    bool connected_ = false;
};

} // namespace pf
