#include "platform/net/Reachability.h"

#include <QNetworkInformation>
#include <QObject>

namespace pf {

namespace {
Reachability::Status fromSystem(QNetworkInformation* info) {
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
} // namespace

Reachability& Reachability::sharedManager() {
    static auto* r = new Reachability();
    return *r;
}

void Reachability::startMonitoring() {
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

void Reachability::setStatus(Status s) {
    if (s == status_)
        return;
    status_ = s;
    if (block_)
        block_(s);
}

} // namespace pf
