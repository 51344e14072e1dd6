/*
 * Drives two city choosers against the fixture's stubbed kReply, which yields a recent-cities
 * section and two letter sections. The finder's chooser, opened by cityLocation, stores the picked
 * city, puts it on the finder's right bar button and pops itself. The price chooser from
 * ChooseMarketTableController::makeCityChooser instead pushes a market chooser for the picked city
 * and leaves user defaults untouched. Both tests check the request sent, the section index and
 * rows, and that a recent city and a letter row take the same path.
 */
#include "common/ChengShiLocationViewController.h"
#include "common/LocationView.h"
#include "common/PelmarChooseCityController.h"
#include "common/PelmarCityGroupCell.h"
#include "common/PelmarCityHeaderView.h"
#include "common/VLTitleButton.h"
#include "features/tools/ChooseMarketTableController.h"
#include "features/tools/ShaiXuanViewController.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TabBarController.h"
#include "tests/common/CityChooserFixture.h"

#include <memory>

namespace citytest {

TEST_F(CityChoosersTest, VarietyFinderChooser)
{
    // The finder's chooser is stubbed by service and method; the price chooser below is stubbed by
    // path.
    server_.setReply("Seeds", "seedcityjk", StubReply::json(kReply));
    auto finder = std::make_shared<ShaiXuanViewController>();
    auto nav = showInNavigation(finder);
    finder->cityLocation();
    uitest::settle();
    auto* chooser = uitest::visibleControllerAs<ChengShiLocationViewController>(window());
    ASSERT_TRUE(chooser);
    ui::TableView* table = chooser->tableView();
    ASSERT_TRUE(sectionsLoaded(table, 3));

    // The uid goes into the address percent-encoded: it cannot add a parameter.
    const auto req = server_.requestsFor("Seeds", "seedcityjk");
    ASSERT_EQ(req.size(), 1u);
    EXPECT_EQ(req[0].method, "POST");
    EXPECT_EQ(req[0].queryValue("uid"), "7&act=x");
    EXPECT_EQ(req[0].queryItems.size(), 4);
    // In the raw query & and = appear as %26 and %3D, so queryValue decodes back to "7&act=x" and
    // the item count stays 4.
    EXPECT_TRUE(req[0].rawQuery.contains("uid=7%26act%3Dx"));

    EXPECT_EQ(chooser->arraySection(), QStringList({"最近", "A", "B"}));
    EXPECT_EQ(table->sectionIndexView()->titles(), QStringList({"最近", "A", "B"}));
    // The recent-cities row is 47 points high, letter rows 44.
    EXPECT_EQ(table->rectForRowAtIndexPath({0, 0}).height, 47);
    EXPECT_EQ(table->rectForRowAtIndexPath({2, 0}).height, 44);
    auto* header0 = dynamic_cast<PelmarCityHeaderView*>(table->headerViewForSection(0));
    ASSERT_TRUE(header0);
    EXPECT_EQ(header0->titleLabel()->text(), "最近");
    auto* row = dynamic_cast<PelmarCityGroupCell*>(table->cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(row);
    ASSERT_EQ(row->citys().size(), 2);
    EXPECT_FALSE(uitest::isShown(row->noDataLabel()));

    // The index jumps to a letter and back to the recent cities.
    table->selectSectionIndex(2);
    uitest::settle();
    EXPECT_TRUE(table->cellForRowAtIndexPath({2, 0}));
    table->selectSectionIndex(0);
    uitest::settle();
    EXPECT_TRUE(table->cellForRowAtIndexPath({0, 0}));

    // The row itself does nothing (tapped beside its buttons).
    table->tapRowAtIndexPath({0, 0});
    // Tapping the row outside its buttons must neither pop the chooser, keeping two controllers,
    // nor store a city.
    uitest::settle();
    EXPECT_EQ(nav->viewControllers().size(), 2u);
    EXPECT_TRUE(storedCity().isEmpty());

    // A recent city is reported and stored like a row, and the screen closes.
    row = dynamic_cast<PelmarCityGroupCell*>(table->cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(row);
    ASSERT_TRUE(uitest::tap(row->citys().at(1)));
    uitest::settle();
    // Tapping the second recent city pops the chooser, leaving one controller, and stores that
    // city.
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    EXPECT_EQ(storedCity(), "合肥");
    EXPECT_EQ(finder->locationCity(), "合肥");
    EXPECT_EQ(finder->locationButton()->currentTitle(), "合肥");
    ASSERT_TRUE(finder->navigationItem()->rightBarButtonItem());
    EXPECT_EQ(finder->navigationItem()->rightBarButtonItem()->customView(), finder->locationButton());
    EXPECT_TRUE(uitest::isShown(finder->locationButton()));

    // A letter row: the same road.
    finder->cityLocation();
    uitest::settle();
    chooser = uitest::visibleControllerAs<ChengShiLocationViewController>(window());
    ASSERT_TRUE(chooser);
    // The reopened chooser shows the stored city in its location view.
    EXPECT_EQ(chooser->locationView()->label2()->text(), "合肥");
    ASSERT_TRUE(sectionsLoaded(chooser->tableView(), 3));
    // First row of the first letter section.
    ASSERT_TRUE(uitest::tapRow(chooser->tableView(), {1, 0}));
    uitest::settle();
    EXPECT_EQ(storedCity(), "安庆");
    EXPECT_EQ(finder->locationButton()->currentTitle(), "安庆");
    EXPECT_EQ(nav->viewControllers().size(), 1u);
}

TEST_F(CityChoosersTest, PriceChooserOpensTheMarketChooser)
{
    server_.setPathReply("/index.php/Jk/cityListjk", StubReply::json(kReply));
    auto& defaults = pf::UserDefaults::standardUserDefaults();
    // A snapshot of all defaults, compared at the end to show nothing was written.
    const QVariantMap before = defaults.dictionaryRepresentation();

    // Shown in a tab, as the tools tab shows it.
    auto tabs = std::make_shared<ui::TabBarController>();
    auto nav = std::make_shared<ui::NavigationController>(std::make_shared<ui::ViewController>());
    tabs->addChildViewController(std::make_shared<ui::NavigationController>(std::make_shared<ui::ViewController>()));
    tabs->addChildViewController(nav);
    show(tabs);
    // Selecting index 1 makes nav, the second child, the visible stack the chooser is pushed onto.
    tabs->setSelectedIndex(1);
    auto chooser = ChooseMarketTableController::makeCityChooser();
    nav->pushViewController(chooser, true);
    uitest::settle();
    ui::TableView* table = chooser->tableView();
    ASSERT_TRUE(sectionsLoaded(table, 3));

    const auto req = server_.requestsForPath("/index.php/Jk/cityListjk");
    ASSERT_EQ(req.size(), 1u);
    EXPECT_EQ(req[0].method, "POST");
    EXPECT_EQ(req[0].queryValue("uid"), "7&act=x");
    // One query item here, against four for the finder's request.
    EXPECT_EQ(req[0].queryItems.size(), 1);
    EXPECT_EQ(chooser->title(), "选择地区择");
    // 64 points at the top, so rows start below the bar.
    EXPECT_EQ(table->adjustedContentInset().top, 64);  // rows start below the bar
    EXPECT_FALSE(uitest::findSubview<LocationView>(chooser->view()));
    EXPECT_EQ(table->sectionIndexView()->titles(), QStringList({"最近", "A", "B"}));
    EXPECT_EQ(table->sectionIndexBackgroundColor(), ui::Color::clearColor());
    EXPECT_EQ(table->sectionIndexView()->color(), ui::Color::blackColor());

    auto marketOnTop = [&]() -> ChooseMarketTableController* {
        return dynamic_cast<ChooseMarketTableController*>(nav->topViewController().get());
    };
    // A letter row: the market chooser of that city, this screen beneath it.
    ASSERT_TRUE(uitest::tapRow(table, {2, 0}));
    uitest::settle();
    ChooseMarketTableController* market = marketOnTop();
    ASSERT_TRUE(market);
    ASSERT_TRUE(market->cityM());
    EXPECT_EQ(market->cityM()->cityID(), "1");
    EXPECT_EQ(market->cityM()->cityName(), "北京");
    EXPECT_EQ(market->title(), "选择市场");
    // Root, city chooser and market chooser.
    EXPECT_EQ(nav->viewControllers().size(), 3u);
    nav->popViewControllerAnimated(true);
    uitest::settle();
    EXPECT_EQ(nav->topViewController().get(), chooser.get());
    EXPECT_EQ(table->numberOfSections(), 3);
    // Going back does not reload the cities: still one request.
    EXPECT_EQ(server_.requestsForPath("/index.php/Jk/cityListjk").size(), 1u);

    // A recent city and the same city of the letter sections open the same chooser.
    auto* row = dynamic_cast<PelmarCityGroupCell*>(table->cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(row);
    ASSERT_TRUE(uitest::tap(row->citys().at(0)));
    uitest::settle();
    market = marketOnTop();
    ASSERT_TRUE(market);
    const QString recentId = market->cityM()->cityID(), recentName = market->cityM()->cityName();
    nav->popViewControllerAnimated(true);
    uitest::settle();
    // Row 1 of section 2 is the same city as the first recent one, asserted below by id "3".
    ASSERT_TRUE(uitest::tapRow(table, {2, 1}));
    uitest::settle();
    market = marketOnTop();
    ASSERT_TRUE(market);
    EXPECT_EQ(recentId, "3");
    EXPECT_EQ(recentName, "保定");
    EXPECT_EQ(market->cityM()->cityID(), recentId);
    EXPECT_EQ(market->cityM()->cityName(), recentName);

    // Nothing stored by this screen.
    EXPECT_EQ(defaults.dictionaryRepresentation(), before);
}

}  // namespace citytest
