/*
 * Keeps one process-wide reachability status: startMonitoring reads Qt's QNetworkInformation
 * backend and subscribes to its changes, and setStatus stores each new status atomically, then
 * tells the change block and the followers. Every backend level except Disconnected, including
 * Unknown, becomes ReachableViaWiFi. stopMonitoring only mutes the subscription.
 */
#include "platform/net/Reachability.h"

#include <QNetworkInformation>
#include <QObject>

#include <vector>

namespace pf {

namespace {
Reachability::Status fromSystem(QNetworkInformation* info)
{
    switch (info->reachability()) {
    case QNetworkInformation::Reachability::Disconnected:
        return Reachability::Status::NotReachable;
    case QNetworkInformation::Reachability::Local:
    case QNetworkInformation::Reachability::Site:
    case QNetworkInformation::Reachability::Online:
        return Reachability::Status::ReachableViaWiFi;
    case QNetworkInformation::Reachability::Unknown:
    default:
        // No verdict from the backend: the loopback services still work.
        return Reachability::Status::ReachableViaWiFi;
    }
}
}  // namespace

Reachability& Reachability::sharedManager()
{
    // Heap-allocated once and never freed, so the instance stays usable during static destruction.
    static auto* r = new Reachability();
    return *r;
}

void Reachability::startMonitoring()
{
    if (monitoring_)
        return;
    monitoring_ = true;
    QNetworkInformation* info = nullptr;
    if (QNetworkInformation::instance() || QNetworkInformation::loadDefaultBackend())
        info = QNetworkInformation::instance();
    if (!info) {
        setStatus(Status::ReachableViaWiFi);
        return;
    }
    // connected_ is never reset, so a stop followed by a start does not connect a second handler.
    if (!connected_) {
        connected_ = true;
        QObject::connect(info, &QNetworkInformation::reachabilityChanged, info, [this, info] {
            if (monitoring_)
                setStatus(fromSystem(info));
        });
    }
    setStatus(fromSystem(info));
}

void Reachability::stopMonitoring() { monitoring_ = false; }

Reachability::FollowerId Reachability::addFollower(StatusBlock block)
{
    // Ids only grow, so the map's key order is the order of adding, and a removed id is never
    // reused.
    const FollowerId id = nextFollower_++;
    followers_[id] = std::move(block);
    return id;
}

void Reachability::removeFollower(FollowerId id) { followers_.erase(id); }

void Reachability::setStatus(Status s)
{
    if (s == status_.load())
        return;
    status_.store(s);
    if (block_)
        block_(s);
    // Followers may add or remove followers while being told.
    std::vector<FollowerId> ids;
    for (const auto& [id, fn] : followers_)
        ids.push_back(id);
    // Ids are snapshotted first: a follower removed meanwhile is skipped, and one added meanwhile
    // waits for the next change.
    for (FollowerId id : ids) {
        auto it = followers_.find(id);
        if (it == followers_.end())
            continue;
        // Copied, so the callable stays alive even if it removes itself while running.
        StatusBlock fn = it->second;
        if (fn)
            fn(s);
    }
}

}  // namespace pf
