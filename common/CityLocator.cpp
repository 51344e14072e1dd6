/*
 * Finds the user's city, or with locatePlace a province-plus-city place, from one location fix.
 * request makes this object the location manager's delegate and asks for permission. An authorized
 * status starts updates; the first batch stops them and is reverse-geocoded, and the geocode
 * callback calls found_ or notFound_. Denial, failure and an empty geocode all go to nothingFound.
 */
#include "common/CityLocator.h"

#include "common/CityModels.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Guard.h"

#include <QDebug>

std::shared_ptr<CityLocator> CityLocator::make(Permission permission)
{
    // Built into a shared_ptr because request hands weak_from_this() to the manager.
    return std::shared_ptr<CityLocator>(new CityLocator(permission));
}

bool CityLocator::locationSwitchedOff()
{
    return pf::UserDefaults::standardUserDefaults().boolForKey(QLatin1String(CitySettings::kSwithCity));
}

void CityLocator::start(Found found, NotFound notFound)
{
    found_ = std::move(found);
    notFound_ = std::move(notFound);
    // When switched off, the callbacks are kept but no request is made, so neither is ever called.
    if (locationSwitchedOff())
        return;
    request();
}

void CityLocator::locatePlace(Found found)
{
    found_ = std::move(found);
    // notFound_ is not replaced, so a failure here calls whatever start() set.
    place_ = true;
    request();
}

void CityLocator::request()
{
    if (!mgr_)
        mgr_ = std::make_unique<pf::LocationManager>();
    mgr_->setDelegate(weak_from_this());
    if (permission_ == Permission::Always)
        mgr_->requestAlwaysAuthorization();
    else
        mgr_->requestWhenInUseAuthorization();
}

void CityLocator::locationManagerDidChangeAuthorization(pf::LocationManager* m, pf::AuthorizationStatus s)
{
    // Other statuses, such as not yet determined, wait for the next change.
    if (s == pf::AuthorizationStatus::AuthorizedAlways || s == pf::AuthorizationStatus::AuthorizedWhenInUse)
        m->startUpdatingLocation();
    else if (s == pf::AuthorizationStatus::Denied || s == pf::AuthorizationStatus::Restricted)
        nothingFound();
}

void CityLocator::nothingFound()
{
    if (notFound_)
        notFound_();
}

void CityLocator::locationManagerDidUpdateLocations(pf::LocationManager* m, const std::vector<pf::Location>& l)
{
    if (l.empty())
        return;
    // Stops after the first non-empty batch, so only one fix is geocoded.
    m->stopUpdatingLocation();
    if (!geocoder_)
        geocoder_ = std::make_unique<pf::Geocoder>();
    geocoder_->reverseGeocodeLocation(
        l.back(), ui::guard(this, [](CityLocator* self, const std::vector<pf::Placemark>& placemarks, const QString&) {
            if (self->place_) {
                // E.g. administrativeArea "广东省" and locality "广州市" give "广东省广州市".
                const QString place = placemarks.empty()
                                          ? QString()
                                          : placemarks.front().administrativeArea + placemarks.front().locality;
                if (place.isEmpty())
                    self->nothingFound();
                else if (self->found_)
                    self->found_(place);
                return;
            }
            // Falls back to the administrative area when the locality is empty, e.g. a placemark
            // with only "北京市" there yields "北京市".
            const QString city = placemarks.empty()                      ? QString()
                                 : placemarks.front().locality.isEmpty() ? placemarks.front().administrativeArea
                                                                         : placemarks.front().locality;
            if (city.isEmpty()) {
                self->nothingFound();
                return;
            }
            // Only city mode stores the result under kChangeCity.
            auto& defaults = pf::UserDefaults::standardUserDefaults();
            defaults.setObject(city, QLatin1String(CitySettings::kChangeCity));
            defaults.synchronize();
            if (self->found_)
                self->found_(city);
        }));
}

void CityLocator::locationManagerDidFail(pf::LocationManager* m, const QString& error)
{
    qDebug() << "locating failed:" << error;
    m->stopUpdatingLocation();
    nothingFound();
}
