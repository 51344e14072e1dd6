/*
 * Opens the variety finder with "北京" stored as the chosen city and locating allowed, once with
 * kSwithCity false and once true. Each time it checks the location button's title, the stored city
 * and the city the finder sends with its queries. With the flag false the located "合肥市" replaces
 * all three; with it true the stored city stays shown and no city is sent.
 */
#include "common/VLTitleButton.h"
#include "features/tools/ShaiXuanViewController.h"
#include "tests/common/CityChooserFixture.h"

#include <memory>

namespace citytest {

TEST_F(CityChoosersTest, VarietyFinderLocatesTheUserUnlessLocationIsOff)
{
    struct Case {
        const char* name;
        bool switchedOff;
        const char* title;
        const char* stored;
        const char* city;  // sent with its queries
    };
    const Case cases[] = {
        {"located", false, "合肥市", "合肥市", "合肥市"},
        {"switched off", true, "北京", "北京", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& d = pf::UserDefaults::standardUserDefaults();
        d.setObject(QStringLiteral("北京"), CitySettings::kChangeCity);
        d.setBool(c.switchedOff, CitySettings::kSwithCity);
        allowLocating();
        auto finder = std::make_shared<ShaiXuanViewController>();
        showInNavigation(finder);
        pf::drainMainQueue();
        uitest::settle();
        EXPECT_EQ(finder->locationButton()->currentTitle(), c.title);
        EXPECT_EQ(storedCity(), c.stored);
        EXPECT_EQ(finder->locationCity(), c.city);
    }
}

}  // namespace citytest
