#pragma once
// The stored city settings as the news screens read them.

#include "common/CityModels.h"
#include "platform/foundation/UserDefaults.h"

#include <QString>

namespace NewsSettings {

// "ChangeCity": the current city, empty when none was chosen or located.
inline QString storedCity()
{
    return pf::UserDefaults::standardUserDefaults().stringForKey(QLatin1String(CitySettings::kChangeCity));
}

// "swithCity": true when the user chose the city by hand and location is off.
inline bool locationSwitchedOff()
{
    return pf::UserDefaults::standardUserDefaults().boolForKey(QLatin1String(CitySettings::kSwithCity));
}

}  // namespace NewsSettings
