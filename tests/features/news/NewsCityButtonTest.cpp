/*
 * Uses the shared CityChoosersTest fixture to check the news screen's city button. With the
 * location switch flag set, the button shows the stored city. Tapping it pushes a
 * ZiXunCityLocationViewController, and choosing its first row pops the chooser, retitles the
 * button and stores the chosen city.
 */
#include "common/VLTitleButton.h"
#include "common/ZiXunCityLocationViewController.h"
#include "features/news/ZiXunViewController.h"
#include "tests/common/CityChooserFixture.h"

#include <memory>

namespace citytest {

TEST_F(CityChoosersTest, NewsTabCityButton)
{
    // kReply is the fixture's city list; the first row of its first section is the city expected
    // on the button and in storage afterwards.
    server_.setReply("News", "cityjk", StubReply::json(kReply));
    pf::UserDefaults::standardUserDefaults().setObject(QStringLiteral("合肥"), CitySettings::kChangeCity);
    // Location off: the button keeps the stored city.
    pf::UserDefaults::standardUserDefaults().setBool(true, CitySettings::kSwithCity);
    auto news = std::make_shared<ZiXunViewController>();
    auto nav = showInNavigation(news);
    ASSERT_TRUE(news->locationButton());
    EXPECT_EQ(news->locationButton()->currentTitle(), "合肥");
    ASSERT_TRUE(uitest::tap(news->locationButton()));
    uitest::settle();
    auto* chooser = uitest::visibleControllerAs<ZiXunCityLocationViewController>(window());
    ASSERT_TRUE(chooser);
    // Waits for both sections to load, so that row {0, 0} exists before the tap.
    ASSERT_TRUE(sectionsLoaded(chooser->tableView(), 2));
    ASSERT_TRUE(uitest::tapRow(chooser->tableView(), {0, 0}));
    uitest::settle();
    // One controller left on the stack shows the chooser popped itself after the choice.
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    EXPECT_EQ(news->locationButton()->currentTitle(), "安庆");
    EXPECT_TRUE(uitest::isShown(news->locationButton()));
    EXPECT_EQ(storedCity(), "安庆");
}

}  // namespace citytest
