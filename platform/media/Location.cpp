#include "platform/media/Location.h"

#include "platform/foundation/Config.h"
#include "platform/foundation/MainQueue.h"

#include <cmath>

namespace pf {

namespace {

AuthorizationStatus parseStatus(const QString& s, AuthorizationStatus fallback)
{
    if (s == QLatin1String("notDetermined"))
        return AuthorizationStatus::NotDetermined;
    if (s == QLatin1String("restricted"))
        return AuthorizationStatus::Restricted;
    if (s == QLatin1String("denied"))
        return AuthorizationStatus::Denied;
    if (s == QLatin1String("always"))
        return AuthorizationStatus::AuthorizedAlways;
    if (s == QLatin1String("whenInUse"))
        return AuthorizationStatus::AuthorizedWhenInUse;
    return fallback;
}

bool authorised(AuthorizationStatus s)
{
    return s == AuthorizationStatus::AuthorizedAlways || s == AuthorizationStatus::AuthorizedWhenInUse;
}

}  // namespace

// ---- LocationDevice ----------------------------------------------------------------

LocationDevice& LocationDevice::shared()
{
    static LocationDevice device;
    return device;
}

LocationDevice::LocationDevice() { reload(); }

void LocationDevice::reload() { configure(Config::shared().device().value(QLatin1String("location")).toObject()); }

void LocationDevice::configure(const QJsonObject& location)
{
    std::lock_guard lock(mutex_);
    config_ = location;
    status_ =
        parseStatus(location.value(QLatin1String("authorization")).toString(), AuthorizationStatus::NotDetermined);
}

AuthorizationStatus LocationDevice::authorizationStatus() const
{
    std::lock_guard lock(mutex_);
    return status_;
}

AuthorizationStatus LocationDevice::ask(bool always)
{
    std::lock_guard lock(mutex_);
    if (status_ != AuthorizationStatus::NotDetermined)
        return status_;
    const QString answer = config_.value(QLatin1String("answer")).toString();
    AuthorizationStatus s = parseStatus(answer, AuthorizationStatus::Denied);
    // Asked for when-in-use only, a yes gives no more than that.
    if (s == AuthorizationStatus::AuthorizedAlways && !always)
        s = AuthorizationStatus::AuthorizedWhenInUse;
    if (s == AuthorizationStatus::NotDetermined)
        s = AuthorizationStatus::Denied;
    status_ = s;
    return s;
}

bool LocationDevice::hasFix() const
{
    std::lock_guard lock(mutex_);
    const QJsonValue lat = config_.value(QLatin1String("latitude"));
    const QJsonValue lon = config_.value(QLatin1String("longitude"));
    return lat.isDouble() && lon.isDouble() && std::fabs(lat.toDouble()) <= 90 && std::fabs(lon.toDouble()) <= 180;
}

bool LocationDevice::fails() const
{
    std::lock_guard lock(mutex_);
    return config_.value(QLatin1String("fail")).toBool();
}

Location LocationDevice::location() const
{
    std::lock_guard lock(mutex_);
    return {config_.value(QLatin1String("latitude")).toDouble(), config_.value(QLatin1String("longitude")).toDouble()};
}

Placemark LocationDevice::placemark() const
{
    std::lock_guard lock(mutex_);
    return {config_.value(QLatin1String("locality")).toString(),
            config_.value(QLatin1String("administrativeArea")).toString()};
}

// ---- LocationManager -----------------------------------------------------------------

LocationManager::LocationManager() = default;
LocationManager::~LocationManager() = default;

AuthorizationStatus LocationManager::authorizationStatus() { return LocationDevice::shared().authorizationStatus(); }

void LocationManager::post(std::function<void(LocationManagerDelegate&)> call)
{
    std::weak_ptr<int> alive = alive_;
    mainQueue().async([this, alive, call = std::move(call)] {
        if (!alive.lock())
            return;
        if (auto d = delegate_.lock())
            call(*d);
    });
}

void LocationManager::setDelegate(std::weak_ptr<LocationManagerDelegate> d)
{
    delegate_ = std::move(d);
    const AuthorizationStatus s = authorizationStatus();
    post([this, s](LocationManagerDelegate& d) { d.locationManagerDidChangeAuthorization(this, s); });
}

void LocationManager::requestWhenInUseAuthorization() { request(false); }
void LocationManager::requestAlwaysAuthorization() { request(true); }

void LocationManager::request(bool always)
{
    if (authorizationStatus() != AuthorizationStatus::NotDetermined)
        return;
    const AuthorizationStatus s = LocationDevice::shared().ask(always);
    post([this, s](LocationManagerDelegate& d) { d.locationManagerDidChangeAuthorization(this, s); });
}

void LocationManager::startUpdatingLocation()
{
    updating_ = true;
    auto& device = LocationDevice::shared();
    if (!authorised(device.authorizationStatus())) {
        post([this](LocationManagerDelegate& d) { d.locationManagerDidFail(this, QStringLiteral("location denied")); });
        return;
    }
    if (device.fails() || !device.hasFix()) {
        post(
            [this](LocationManagerDelegate& d) { d.locationManagerDidFail(this, QStringLiteral("location unknown")); });
        return;
    }
    const Location here = device.location();
    post([this, here](LocationManagerDelegate& d) {
        // A stop between start and the answer means no more updates.
        if (updating_)
            d.locationManagerDidUpdateLocations(this, {here});
    });
}

void LocationManager::stopUpdatingLocation() { updating_ = false; }

// ---- Geocoder --------------------------------------------------------------------------

Geocoder::Geocoder() = default;
Geocoder::~Geocoder() = default;

void Geocoder::cancelGeocode() { alive_ = std::make_shared<int>(0); }

void Geocoder::reverseGeocodeLocation(const Location& location, Completion done)
{
    auto& device = LocationDevice::shared();
    std::vector<Placemark> found;
    QString error;
    const Location here = device.location();
    const Placemark p = device.placemark();
    const bool near = device.hasFix() && std::fabs(here.latitude - location.latitude) < 0.5 &&
                      std::fabs(here.longitude - location.longitude) < 0.5;
    if (near && (!p.locality.isEmpty() || !p.administrativeArea.isEmpty()))
        found.push_back(p);
    else
        error = QStringLiteral("no result");
    std::weak_ptr<int> alive = alive_;
    mainQueue().async([alive, done = std::move(done), found = std::move(found), error] {
        if (alive.lock() && done)
            done(found, error);
    });
}

}  // namespace pf
