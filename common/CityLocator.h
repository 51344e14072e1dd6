#pragma once
// Finds the user's city by location unless the user switched location off (stored
// "swithCity" true), and stores it under "ChangeCity", written out at once. The city
// is the first placemark's locality, else its administrative area. The news tab asks
// for location while in use, the variety finder at all times.
//
//   // member: std::shared_ptr<CityLocator> locator_;
//   if (!CityLocator::locationSwitchedOff()) {
//       locator_ = CityLocator::make(CityLocator::Permission::WhenInUse);
//       locator_->start([this](const QString& city) { locationButton_->setTitle(city); });
//   }
//
// `found` runs on the main queue for every city found (again after a later grant),
// never after the locator is gone. A refusal or failure finds nothing; `notFound`
// (optional) then hears of it: a refused permission, a failed fix, or an answer
// without a place.

#include "platform/media/Location.h"

#include <QString>

#include <functional>
#include <memory>

class CityLocator : public pf::LocationManagerDelegate, public std::enable_shared_from_this<CityLocator> {
public:
    enum class Permission { WhenInUse, Always };
    using Found = std::function<void(const QString& city)>;
    using NotFound = std::function<void()>;

    static std::shared_ptr<CityLocator> make(Permission permission);
    // The stored "swithCity" reads true (absent reads false).
    static bool locationSwitchedOff();

    void start(Found found, NotFound notFound = {});
    // Where the user is, as "<province><city>" (the province alone when the city is
    // missing), whatever the location switch says and without storing it: the place a
    // new question is asked from.
    void locatePlace(Found found);

    void locationManagerDidChangeAuthorization(pf::LocationManager* m, pf::AuthorizationStatus s) override;
    void locationManagerDidUpdateLocations(pf::LocationManager* m, const std::vector<pf::Location>& l) override;
    void locationManagerDidFail(pf::LocationManager* m, const QString& error) override;

private:
    explicit CityLocator(Permission permission) : permission_(permission) { }
    void request();
    void nothingFound();

    Permission permission_;
    bool place_ = false;

    Found found_;
    NotFound notFound_;
    std::unique_ptr<pf::LocationManager> mgr_;
    std::unique_ptr<pf::Geocoder> geocoder_;
};
