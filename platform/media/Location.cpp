/*
 * Keeps the device's permission, fixed position, city and an optional track in one object guarded
 * by a mutex; managers and geocoders read it on each call. LocationManager turns requests into
 * delegate calls posted to the main queue, each checked against a liveness token and the weakly
 * held delegate, so a destroyed manager or a released delegate gets nothing. Starting updates
 * takes one of three paths: a failure without permission, playback of the track through a chain of
 * timers, or one report of the configured position. Geocoder answers from the device's placemark
 * only near the device's position, always later and droppable.
 */
#include "platform/media/Location.h"

#include "platform/foundation/Config.h"
#include "platform/foundation/MainQueue.h"

#include <QJsonArray>

#include <cmath>

namespace pf {

namespace {

// Any other text, empty included, gives the caller's fallback: NotDetermined for the device's
// starting status, Denied for an answer or a track step.
AuthorizationStatus parseLocationStatus(const QString& s, AuthorizationStatus fallback)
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

// Gates updates, and ends a playing track when a step takes permission away.
bool authorised(AuthorizationStatus s)
{
    return s == AuthorizationStatus::AuthorizedAlways || s == AuthorizationStatus::AuthorizedWhenInUse;
}

}  // namespace

// ---- LocationDevice ----------------------------------------------------------------

LocationDevice& LocationDevice::shared()
{
    // Built on first use, with the settings' values loaded by the constructor.
    static LocationDevice device;
    return device;
}

LocationDevice::LocationDevice() { reload(); }

// Without a "location" object toObject() gives an empty one: status NotDetermined, no track,
// one-second interval, no repeat.
void LocationDevice::reload() { configure(Config::shared().device().value(QLatin1String("location")).toObject()); }

void LocationDevice::configure(const QJsonObject& location)
{
    std::lock_guard lock(mutex_);
    // Kept whole because hasFix, fails, location, placemark and ask read their keys from it on
    // each call.
    config_ = location;
    status_ = parseLocationStatus(location.value(QLatin1String("authorization")).toString(),
                                  AuthorizationStatus::NotDetermined);
    // A step that is none of the three is left out.
    track_.clear();
    for (const QJsonValue& v : location.value(QLatin1String("track")).toArray()) {
        const QJsonObject o = v.toObject();
        LocationStep step;
        const QJsonValue lat = o.value(QLatin1String("latitude")), lon = o.value(QLatin1String("longitude"));
        // Coordinates are checked first, so a step with a valid position plays as a position even
        // if it also has "fail"; a latitude of 95 falls through to the other two kinds.
        if (lat.isDouble() && lon.isDouble() && std::fabs(lat.toDouble()) <= 90 && std::fabs(lon.toDouble()) <= 180) {
            step.location = {lat.toDouble(), lon.toDouble()};
        } else if (o.value(QLatin1String("fail")).isString()) {
            step.kind = LocationStep::Failure;
            step.error = o.value(QLatin1String("fail")).toString();
        } else if (o.value(QLatin1String("authorization")).isString()) {
            step.kind = LocationStep::Authorization;
            // An unknown permission word becomes Denied, which stops updates when the step plays.
            step.status =
                parseLocationStatus(o.value(QLatin1String("authorization")).toString(), AuthorizationStatus::Denied);
        } else {
            continue;
        }
        track_.push_back(step);
    }
    const double interval = location.value(QLatin1String("trackInterval")).toDouble(1.0);
    trackInterval_ = interval > 0 ? interval : 1.0;
    trackRepeats_ = location.value(QLatin1String("trackRepeats")).toBool();
}

void LocationDevice::setTrack(std::vector<LocationStep> track, double intervalSeconds, bool repeats)
{
    std::lock_guard lock(mutex_);
    // Unlike configure, the steps are taken as given, without range checks.
    track_ = std::move(track);
    trackInterval_ = intervalSeconds > 0 ? intervalSeconds : 1.0;
    trackRepeats_ = repeats;
}

std::vector<LocationStep> LocationDevice::track() const
{
    std::lock_guard lock(mutex_);
    // A copy, so callers walk it without holding the lock.
    return track_;
}

double LocationDevice::trackInterval() const
{
    std::lock_guard lock(mutex_);
    return trackInterval_;
}

bool LocationDevice::trackRepeats() const
{
    std::lock_guard lock(mutex_);
    return trackRepeats_;
}

void LocationDevice::setAuthorizationStatus(AuthorizationStatus status)
{
    std::lock_guard lock(mutex_);
    status_ = status;
}

AuthorizationStatus LocationDevice::authorizationStatus() const
{
    std::lock_guard lock(mutex_);
    return status_;
}

AuthorizationStatus LocationDevice::ask(bool always)
{
    std::lock_guard lock(mutex_);
    // Only the first answer counts; once determined, "answer" is no longer read.
    if (status_ != AuthorizationStatus::NotDetermined)
        return status_;
    const QString answer = config_.value(QLatin1String("answer")).toString();
    // A missing or unknown answer is a refusal.
    AuthorizationStatus s = parseLocationStatus(answer, AuthorizationStatus::Denied);
    // Asked for when-in-use only, a yes gives no more than that.
    if (s == AuthorizationStatus::AuthorizedAlways && !always)
        s = AuthorizationStatus::AuthorizedWhenInUse;
    // An answer of "notDetermined" is also a refusal, so asking always settles the status.
    if (s == AuthorizationStatus::NotDetermined)
        s = AuthorizationStatus::Denied;
    status_ = s;
    return s;
}

bool LocationDevice::hasFix() const
{
    std::lock_guard lock(mutex_);
    // QJsonValue keeps every JSON number as a double, so whole degrees such as 31 pass isDouble().
    const QJsonValue lat = config_.value(QLatin1String("latitude"));
    const QJsonValue lon = config_.value(QLatin1String("longitude"));
    return lat.isDouble() && lon.isDouble() && std::fabs(lat.toDouble()) <= 90 && std::fabs(lon.toDouble()) <= 180;
}

bool LocationDevice::fails() const
{
    std::lock_guard lock(mutex_);
    // Only a JSON true fails; a string here reads as false.
    return config_.value(QLatin1String("fail")).toBool();
}

Location LocationDevice::location() const
{
    std::lock_guard lock(mutex_);
    // No range check: absent coordinates give 0, 0, so callers test hasFix() first.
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

LocationManager::~LocationManager()
{
    // Stops a track that is still playing; queued calls are dropped because alive_ dies with the
    // manager.
    if (trackTimer_)
        trackTimer_->cancel();
}

AuthorizationStatus LocationManager::authorizationStatus() { return LocationDevice::shared().authorizationStatus(); }

void LocationManager::post(std::function<void(LocationManagerDelegate&)> call)
{
    // The raw this is captured; the weak copy of alive_ expires when the manager is destroyed, so
    // the call returns before touching it.
    std::weak_ptr<int> alive = alive_;
    mainQueue().async([this, alive, call = std::move(call)] {
        if (!alive.lock())
            return;
        // The delegate is looked up at delivery, so one released in between hears nothing.
        if (auto d = delegate_.lock())
            call(*d);
    });
}

void LocationManager::setDelegate(std::weak_ptr<LocationManagerDelegate> d)
{
    delegate_ = std::move(d);
    const AuthorizationStatus s = authorizationStatus();
    // The status is read now, not when the call is delivered.
    post([this, s](LocationManagerDelegate& d) { d.locationManagerDidChangeAuthorization(this, s); });
}

void LocationManager::requestWhenInUseAuthorization() { request(false); }
void LocationManager::requestAlwaysAuthorization() { request(true); }

void LocationManager::request(bool always)
{
    // Once determined, asking again does nothing and no call reaches the delegate.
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
    // A track outranks the fixed position and the "fail" flag.
    if (!device.track().empty()) {
        // A pending timer means the track is already playing, so a second start does not restart
        // it; without one, playback begins at step 0.
        if (!trackTimer_ || trackTimer_->isFinished())
            play(0);
        return;
    }
    if (device.fails() || !device.hasFix()) {
        post(
            [this](LocationManagerDelegate& d) { d.locationManagerDidFail(this, QStringLiteral("location unknown")); });
        return;
    }
    Location here = device.location();
    // Stamped when updates start, not when the delegate hears it.
    here.timestamp = Clock::shared().timeIntervalSince1970();
    post([this, here](LocationManagerDelegate& d) {
        // A stop between start and the answer means no more updates.
        if (updating_)
            d.locationManagerDidUpdateLocations(this, {here});
    });
}

void LocationManager::stopUpdatingLocation()
{
    updating_ = false;
    if (trackTimer_)
        trackTimer_->cancel();
}

void LocationManager::play(size_t index)
{
    auto& device = LocationDevice::shared();
    // Copied at every step, so setTrack during playback takes effect at the next step, and an
    // index past a shorter track ends it.
    const std::vector<LocationStep> track = device.track();
    // stopUpdatingLocation clears updating_, so a timer that fires after a stop ends the chain
    // here.
    if (!updating_ || index >= track.size())
        return;
    const LocationStep& step = track[index];
    switch (step.kind) {
    case LocationStep::Position: {
        Location at = step.location;
        at.timestamp = Clock::shared().timeIntervalSince1970();
        post([this, at](LocationManagerDelegate& d) {
            if (updating_)
                d.locationManagerDidUpdateLocations(this, {at});
        });
        break;
    }
    case LocationStep::Failure:
        post([this, error = step.error](LocationManagerDelegate& d) { d.locationManagerDidFail(this, error); });
        break;
    case LocationStep::Authorization:
        device.setAuthorizationStatus(step.status);
        post([this, s = step.status](LocationManagerDelegate& d) { d.locationManagerDidChangeAuthorization(this, s); });
        // A permission taken away ends updates: the delegate hears the change, but no failure, and
        // no next step is scheduled.
        if (!authorised(step.status)) {
            updating_ = false;
            return;
        }
        break;
    }
    // With three steps, after index 2 next is 3: a non-repeating track holds its last step, a
    // repeating one goes back to 0.
    size_t next = index + 1;
    if (next == track.size()) {
        if (!device.trackRepeats())
            return;
        next = 0;
    }
    std::weak_ptr<int> alive = alive_;
    // Seconds to milliseconds: an interval of 1.5 waits 1500 ms; the weak token keeps a fired
    // timer from calling into a destroyed manager.
    trackTimer_ =
        startTimer(mainExecutor(), static_cast<long long>(device.trackInterval() * 1000), [this, alive, next] {
            if (alive.lock())
                play(next);
        });
}

// ---- Geocoder --------------------------------------------------------------------------

Geocoder::Geocoder() = default;
Geocoder::~Geocoder() = default;

// A fresh token expires the weak copies held by pending answers, so they are dropped, while later
// calls use the new one.
void Geocoder::cancelGeocode() { alive_ = std::make_shared<int>(0); }

void Geocoder::reverseGeocodeLocation(const Location& location, Completion done)
{
    auto& device = LocationDevice::shared();
    std::vector<Placemark> found;
    QString error;
    const Location here = device.location();
    const Placemark p = device.placemark();
    // Each axis must lie within half a degree: with the device at 31.82, 117.23, asking 32.2,
    // 117.0 differs by 0.38 and 0.23 and matches; 32.4 differs by 0.58 and does not.
    const bool near = device.hasFix() && std::fabs(here.latitude - location.latitude) < 0.5 &&
                      std::fabs(here.longitude - location.longitude) < 0.5;
    // A placemark with both fields empty counts as no result.
    if (near && (!p.locality.isEmpty() || !p.administrativeArea.isEmpty()))
        found.push_back(p);
    else
        error = QStringLiteral("no result");
    std::weak_ptr<int> alive = alive_;
    // Found at once but answered later, like the other calls; an empty completion is skipped.
    mainQueue().async([alive, done = std::move(done), found = std::move(found), error] {
        if (alive.lock() && done)
            done(found, error);
    });
}

}  // namespace pf
