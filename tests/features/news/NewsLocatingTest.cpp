/*
 * Checks how the news tab, shown in a navigation stack, picks its city from the location device.
 * Each case seeds the stored "ChangeCity" value and the location-off flag, then either permits
 * locating (with or without a locality) or scripts a denied answer. It then lets the tab load
 * fully and reads the button title, the stored city and the tab's located city. A second test taps
 * the city button and checks that the chooser lists the located city and not the location-off
 * label.
 */
#include "common/LocationView.h"
#include "common/VLTitleButton.h"
#include "common/ZiXunCityLocationViewController.h"
#include "features/news/ZiXunViewController.h"
#include "tests/common/CityChooserFixture.h"

#include <memory>

namespace citytest {

TEST_F(CityChoosersTest, NewsTabLocatesTheUserUnlessLocationIsOff)
{
    struct Case {
        const char* name;
        bool switchedOff;
        bool allowed;
        bool locality;
        const char* title;    // the city button's after loading
        const char* stored;   // "ChangeCity" afterwards
        const char* located;  // the tab's located city
    };
    // A refusal or the off switch leaves the seeded city on the button and in storage, with no
    // located city; without a locality the province fills all three.
    const Case cases[] = {
        {"located", false, true, true, "合肥市", "合肥市", "合肥市"},
        {"province when no locality", false, true, false, "安徽省", "安徽省", "安徽省"},
        {"refused", false, false, true, "北京", "北京", ""},
        {"switched off", true, true, true, "北京", "北京", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The defaults are shared by every case, so both keys are set again on each pass instead
        // of inheriting the previous case's values.
        auto& d = pf::UserDefaults::standardUserDefaults();
        d.setObject(QStringLiteral("北京"), CitySettings::kChangeCity);
        d.setBool(c.switchedOff, CitySettings::kSwithCity);
        if (c.allowed)
            allowLocating(c.locality);
        else
            pf::LocationDevice::shared().configure(
                QJsonObject{{"authorization", "notDetermined"}, {"answer", "denied"}});
        auto news = std::make_shared<ZiXunViewController>();
        showInNavigation(news);
        // Draining the main queue and then settling lets the work the tab queued while loading
        // finish before the expectations read its state.
        pf::drainMainQueue();
        uitest::settle();
        EXPECT_EQ(news->locationButton()->currentTitle(), c.title);
        EXPECT_EQ(storedCity(), c.stored);
        EXPECT_EQ(news->locationCity(), c.located);
    }
}

TEST_F(CityChoosersTest, NewsChooserShowsTheLocatedCity)
{
    // Gives the "cityjk" call a fixed JSON reply so the chooser's content does not depend on a
    // live server.
    server_.setReply("News", "cityjk", StubReply::json(kReply));
    allowLocating();
    auto news = std::make_shared<ZiXunViewController>();
    showInNavigation(news);
    pf::drainMainQueue();
    uitest::settle();
    ASSERT_TRUE(uitest::tap(news->locationButton()));
    uitest::settle();
    auto* chooser = uitest::visibleControllerAs<ZiXunCityLocationViewController>(window());
    ASSERT_TRUE(chooser);
    EXPECT_TRUE(uitest::findLabel(chooser->view(), "合肥市"));
    EXPECT_FALSE(uitest::findLabel(chooser->view(), "已关闭定位"));
}

}  // namespace citytest
