#pragma once
// The device's location and reverse geocoding. The stand-in device reads its position,
// city and permission from the settings file's "device"/"location" object:
//   { "authorization": "notDetermined" | "restricted" | "denied" | "always" | "whenInUse",
//     "answer": what the user answers when asked ("whenInUse", "always" or "denied"),
//     "latitude": 31.82, "longitude": 117.23, "fail": false,
//     "locality": "合肥市", "administrativeArea": "安徽省",
//     "track": [ {"latitude": 31.82, "longitude": 117.23}, {"fail": "no signal"},
//                {"authorization": "denied"} ],
//     "trackInterval": 1.0, "trackRepeats": false }
// Every answer reaches the delegate later, on the main queue, as on the phone.
// With a track, updating plays it: its first step at once, then one step every
// "trackInterval" seconds of pf::Clock (a position, a failure, or a change of permission
// that is reported like the user's choice in the settings; updates stop without
// permission), then holds, or starts over when it repeats.
//
//   // members: std::unique_ptr<pf::LocationManager> mgr_; std::unique_ptr<pf::Geocoder> geocoder_;
//   mgr_->setDelegate(weakSelf);                 // hears the current permission at once after
//   mgr_->requestWhenInUseAuthorization();
//   void locationManagerDidChangeAuthorization(pf::LocationManager* m, pf::AuthorizationStatus s) {
//       if (s == AuthorizedAlways || s == AuthorizedWhenInUse) m->startUpdatingLocation();
//   }
//   void locationManagerDidUpdateLocations(pf::LocationManager* m, const std::vector<pf::Location>& l) {
//       m->stopUpdatingLocation();
//       geocoder_->reverseGeocodeLocation(l.back(), [](const std::vector<pf::Placemark>& p, const QString&) {...});
//   }

#include "platform/foundation/Clock.h"

#include <QJsonObject>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace pf {

// The platform's numbering: 3 and 4 are the two authorised states.
enum class AuthorizationStatus {
    NotDetermined = 0,
    Restricted = 1,
    Denied = 2,
    AuthorizedAlways = 3,
    AuthorizedWhenInUse = 4,
};

// A fix: the coordinate in degrees, altitude and accuracies in metres, and when it was
// taken (seconds since 1970 of pf::Clock; 0 when unknown).
struct Location {
    double latitude = 0;
    double longitude = 0;
    double altitude = 0;
    double horizontalAccuracy = 0;
    double verticalAccuracy = 0;
    double timestamp = 0;
};

// One step of a played track.
struct LocationStep {
    enum Kind { Position, Failure, Authorization };
    Kind kind = Position;
    Location location;                                                // Position
    QString error;                                                    // Failure
    AuthorizationStatus status = AuthorizationStatus::NotDetermined;  // Authorization
};

struct Placemark {
    QString locality;            // the city, may be empty
    QString administrativeArea;  // the province
};

class LocationManager;

class LocationManagerDelegate {
public:
    virtual ~LocationManagerDelegate() = default;
    virtual void locationManagerDidChangeAuthorization(LocationManager*, AuthorizationStatus) { }
    virtual void locationManagerDidUpdateLocations(LocationManager*, const std::vector<Location>&) { }
    virtual void locationManagerDidFail(LocationManager*, const QString& /*error*/) { }
};

// The stand-in device behind every manager and geocoder (one per process).
class LocationDevice {
public:
    static LocationDevice& shared();
    // Reads the settings file's "device"/"location" object again.
    void reload();
    // Tests give the device directly (same shape as the settings object).
    void configure(const QJsonObject& location);

    AuthorizationStatus authorizationStatus() const;
    // What the user answers when asked; the status afterwards.
    AuthorizationStatus ask(bool always);
    bool hasFix() const;
    bool fails() const;
    Location location() const;
    Placemark placemark() const;
    // Tests give a track directly (replacing the settings' one).
    void setTrack(std::vector<LocationStep> track, double intervalSeconds = 1.0, bool repeats = false);
    std::vector<LocationStep> track() const;
    double trackInterval() const;
    bool trackRepeats() const;
    // What the user chose in the settings (a track's permission step).
    void setAuthorizationStatus(AuthorizationStatus status);

private:
    LocationDevice();
    mutable std::mutex mutex_;
    QJsonObject config_;
    AuthorizationStatus status_ = AuthorizationStatus::NotDetermined;
    std::vector<LocationStep> track_;
    double trackInterval_ = 1.0;
    bool trackRepeats_ = false;
};

class LocationManager {
public:
    LocationManager();
    ~LocationManager();  // a playing track stops
    LocationManager(const LocationManager&) = delete;
    LocationManager& operator=(const LocationManager&) = delete;

    // Held weakly. Setting one reports the current permission (later, on the main queue).
    void setDelegate(std::weak_ptr<LocationManagerDelegate> d);
    static AuthorizationStatus authorizationStatus();
    // Asks the user once (only while nothing is determined); the answer is reported.
    void requestWhenInUseAuthorization();
    void requestAlwaysAuthorization();
    // While authorised: the position, or a failure when the device has none.
    // Without permission: a failure.
    void startUpdatingLocation();
    void stopUpdatingLocation();
    bool isUpdating() const { return updating_; }

private:
    void request(bool always);
    void post(std::function<void(LocationManagerDelegate&)> call);
    void play(size_t step);

    std::weak_ptr<LocationManagerDelegate> delegate_;
    bool updating_ = false;
    TimerPtr trackTimer_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

class Geocoder {
public:
    using Completion = std::function<void(const std::vector<Placemark>& placemarks, const QString& error)>;
    Geocoder();
    ~Geocoder();  // pending answers are dropped
    // The device's city for its own position; no placemark (and an error) otherwise.
    void reverseGeocodeLocation(const Location& location, Completion done);
    void cancelGeocode();

private:
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace pf
