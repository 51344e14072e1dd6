/*
 * A CityLocationChooser with the recent row that asks the main API for cities by uid and tells a
 * weakly held delegate the choice.
 */
#include "common/ChengShiLocationViewController.h"

#include "common/AccountModel.h"
#include "platform/net/APIURL.h"

ChengShiLocationViewController::ChengShiLocationViewController() : CityLocationChooser(true) { }

QUrl ChengShiLocationViewController::cityListURL() const
{
    // With no stored account, an empty uid is sent.
    auto account = AccountModel::storedAccount();
    return pf::mainApiURL(QStringLiteral("Seeds"), QStringLiteral("seedcityjk"),
                          {{QStringLiteral("uid"), account ? account->uid() : QString()}});
}

void ChengShiLocationViewController::reportCity(const QString& cityName)
{
    if (auto d = delegate_.lock())
        d->chengShiLocationViewController(cityName);
}
