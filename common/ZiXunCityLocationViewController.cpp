/*
 * Points the shared city chooser at the News/cityjk list and passes the chosen city's name to a
 * weakly held delegate.
 */
#include "common/ZiXunCityLocationViewController.h"

#include "platform/net/APIURL.h"

ZiXunCityLocationViewController::ZiXunCityLocationViewController() : CityLocationChooser(false) { }

QUrl ZiXunCityLocationViewController::cityListURL() const
{
    return pf::mainApiURL(QStringLiteral("News"), QStringLiteral("cityjk"));
}

void ZiXunCityLocationViewController::reportCity(const QString& cityName)
{
    // With no live delegate, the choice is dropped.
    if (auto d = delegate_.lock())
        d->ziXunCityLocationViewController(cityName);
}
