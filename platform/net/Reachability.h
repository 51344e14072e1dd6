#pragma once
// Network reachability for the "no network" banners. Reads the system's network
// information when a backend is available; without one the network counts as
// reachable (the local sandbox is on loopback). Main thread only, except that the
// status may be read from any thread.

#include <atomic>
#include <functional>
#include <map>

namespace pf {

class Reachability {
public:
    enum class Status { Unknown = -1, NotReachable = 0, ReachableViaWWAN = 1, ReachableViaWiFi = 2 };
    using StatusBlock = std::function<void(Status)>;

    static Reachability& sharedManager();

    // Starts following the system's state (idempotent).
    void startMonitoring();
    void stopMonitoring();

    Status networkReachabilityStatus() const { return status_.load(); }
    bool isReachable() const
    {
        const Status s = status_.load();
        return s == Status::ReachableViaWWAN || s == Status::ReachableViaWiFi;
    }

    // The one change callback (the platform's shape); called on the main thread.
    void setReachabilityStatusChangeBlock(StatusBlock block) { block_ = std::move(block); }

    // Further followers, each told of every change after the change block, in the
    // order they were added. A follower removed during a change is not called again.
    using FollowerId = long long;
    FollowerId addFollower(StatusBlock block);
    void removeFollower(FollowerId id);

    // Sets the status as if the system reported it (tests, and the sandbox's switch).
    // Calls the change block when it differs.
    void setStatus(Status s);

private:
    Reachability() = default;
    std::atomic<Status> status_{Status::Unknown};
    std::map<FollowerId, StatusBlock> followers_;
    FollowerId nextFollower_ = 1;
    StatusBlock block_;
    bool monitoring_ = false;
    bool connected_ = false;
};

}  // namespace pf
