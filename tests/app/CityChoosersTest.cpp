/*
 * Drives the app's city choosers against a fake API server: the news chooser, the chooser opened
 * from ShaiXuanViewController, and PelmarChooseCityController from the price side. For each one it
 * checks the request sent, how the reply's list is grouped into letter sections (with a
 * recent-cities section where the reply's history is shown), and what a choice does. SetUp points
 * the main and price hosts at the server, clears both stored city keys and stores an account whose
 * uid contains '&' and '='; TearDown removes all of these again. Every test sets its stub reply
 * before showing a screen, then waits for the expected section count before reading rows. The news
 * and finder choosers report the chosen city, store it under kChangeCity and close, while the
 * price chooser pushes a market chooser and stores nothing.
 */
#include "app/AccountModel.h"
#include "app/ChengShiLocationViewController.h"
#include "app/LocationView.h"
#include "app/PelmarChooseCityController.h"
#include "app/PelmarCityGroupCell.h"
#include "app/PelmarCityHeaderView.h"
#include "app/VLNavigationController.h"
#include "app/VLTitleButton.h"
#include "app/ZiXunCityLocationViewController.h"
#include "features/news/ZiXunViewController.h"
#include "features/tools/ChooseMarketTableController.h"
#include "features/tools/ShaiXuanViewController.h"
#include "platform/foundation/Config.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TabBarController.h"
#include "tests/support/FakeApiServer.h"
#include "tests/support/ui/ListTestHelpers.h"
#include "tests/support/ui/ScreenTest.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>

namespace {

using farmlink::test::FakeApiServer;
using farmlink::test::StubReply;

// Builds a list in the reply's shape, with one cityid/cityname object per pair, kept in the given
// order.
QJsonArray cities(const QList<QPair<QString, QString>>& items)
{
    QJsonArray a;
    for (const auto& [id, name] : items)
        a.append(QJsonObject{{"cityid", id}, {"cityname", name}});
    return a;
}

// Grouping by initial gives A: 安庆 and B: 北京, 保定, with the order inside a letter following the
// reply. 保定 is also a recent city, so a recent button can be compared with its letter row.
const QJsonObject kReply{
    {"citylist", cities({{"1", "北京"}, {"2", "安庆"}, {"3", "保定"}})},
    {"historycitylist", cities({{"3", "保定"}, {"9", "合肥"}})},
};

class CityChoosersTest : public uitest::ScreenTest {
protected:
    void SetUp() override
    {
        uitest::ScreenTest::SetUp();
        ASSERT_TRUE(server_.start());
        // The main API and the price host both point at the same server, which tells requests
        // apart by module and action or by path.
        pf::Config::shared().setHost(pf::Config::kMainApi, server_.baseUrl());
        pf::Config::shared().setHost(pf::Config::kPrice, server_.baseUrl());
        auto& d = pf::UserDefaults::standardUserDefaults();
        // Both stored city keys start empty, so a stored value can only come from the choice under
        // test.
        d.removeObjectForKey(CitySettings::kChangeCity);
        d.removeObjectForKey(CitySettings::kSwithCity);
        // This uid contains query delimiters. The finder and price requests are checked to carry
        // it back as one value.
        auto account = AccountModel::accountModelDict(QJsonObject{{"uid", "7&act=x"}, {"phone", "13900000000"}});
        ASSERT_TRUE(account->store());
    }
    void TearDown() override
    {
        uitest::ScreenTest::TearDown();
        // The screens go first, then the server, then the stored account and city keys, so the
        // next test starts with none of them.
        server_.stop();
        AccountModel::removeStored();
        auto& d = pf::UserDefaults::standardUserDefaults();
        d.removeObjectForKey(CitySettings::kChangeCity);
        d.removeObjectForKey(CitySettings::kSwithCity);
    }

    // Waits for exactly n sections. The tables are filled from the reply, so this count shows that
    // the reply was handled.
    static bool sectionsLoaded(ui::TableView* table, int n)
    {
        return uitest::waitFor([&] { return table->numberOfSections() == n; });
    }
    static QString storedCity()
    {
        return pf::UserDefaults::standardUserDefaults().stringForKey(CitySettings::kChangeCity);
    }

    FakeApiServer server_;
};

// Records each reported name together with what kChangeCity held at that moment, so that the order
// of reporting and storing can be checked.
struct NewsTab : ZiXunCityLocationViewControllerDelegate {
    QStringList heard;         // city names
    QStringList storedAtCall;  // "ChangeCity" when the call came
    void ziXunCityLocationViewController(const QString& name) override
    {
        heard << name;
        storedAtCall << pf::UserDefaults::standardUserDefaults().stringForKey(CitySettings::kChangeCity);
    }
};

TEST_F(CityChoosersTest, NewsChooserListsLetterSections)
{
    server_.setReply("News", "cityjk", StubReply::json(kReply));
    auto chooser = std::make_shared<ZiXunCityLocationViewController>();
    showInNavigation(chooser);
    ui::TableView* table = chooser->tableView();
    ASSERT_TRUE(table);
    // Two sections, A and B; this chooser has no recent section.
    ASSERT_TRUE(sectionsLoaded(table, 2));

    const auto req = server_.requestsFor("News", "cityjk");
    ASSERT_EQ(req.size(), 1u);
    EXPECT_EQ(req[0].method, "POST");
    // The news list is requested with a POST that has an empty body.
    EXPECT_TRUE(req[0].body.isEmpty());

    EXPECT_EQ(chooser->title(), "切换城市");
    // The table starts 80 points down and fills the rest of the 667-point screen, which gives a
    // height of 667 − 80 = 587.
    EXPECT_EQ(table->frame(), ui::Rect(0, 80, 375, 667 - 80));
    EXPECT_EQ(chooser->locationView()->frame(), ui::Rect(0, 64, 375, 80));
    EXPECT_EQ(chooser->locationView()->label2()->text(), "已关闭定位");
    EXPECT_EQ(chooser->arraySection(), QStringList({"A", "B"}));
    EXPECT_EQ(table->numberOfRowsInSection(0), 1);
    EXPECT_EQ(table->numberOfRowsInSection(1), 2);
    // Letter rows are 44 high and letter headers 23.5.
    EXPECT_EQ(table->rectForRowAtIndexPath({1, 0}).height, 44);
    EXPECT_EQ(table->rectForHeaderInSection(0).height, 23.5);
    auto* header = dynamic_cast<PelmarCityHeaderView*>(table->headerViewForSection(0));
    ASSERT_TRUE(header);
    EXPECT_EQ(header->titleLabel()->text(), "A");
    ASSERT_TRUE(table->sectionIndexView());
    EXPECT_EQ(table->sectionIndexView()->titles(), QStringList({"A", "B"}));
    EXPECT_EQ(table->sectionIndexView()->color(), ui::Color::blackColor());
    // Rows read in section order: A's 安庆, then B's 北京 and 保定. The 144 checked next is the panel's
    // y of 64 plus its height of 80.
    EXPECT_EQ(uitest::visibleRowTexts(table), QStringList({"安庆", "北京", "保定"}));
    // The first row starts just below the panel.
    EXPECT_DOUBLE_EQ(table->convertRect(table->rectForHeaderInSection(0), chooser->view()).y, 144);
}

TEST_F(CityChoosersTest, NewsChooserReportsStoresThenCloses)
{
    server_.setReply("News", "cityjk", StubReply::json(kReply));
    auto newsTab = std::make_shared<NewsTab>();
    auto root = std::make_shared<ui::ViewController>();
    auto nav = showInNavigation(root);
    auto chooser = std::make_shared<ZiXunCityLocationViewController>();
    // A located city set before the push is what the panel shows instead of "已关闭定位".
    chooser->setLocationCity("合肥");
    chooser->setDelegate(newsTab);
    nav->pushViewController(chooser, true);
    uitest::settle();
    EXPECT_EQ(chooser->locationView()->label2()->text(), "合肥");
    ASSERT_TRUE(sectionsLoaded(chooser->tableView(), 2));

    // Row {1, 1} is section B's second city, 保定.
    ASSERT_TRUE(uitest::tapRow(chooser->tableView(), {1, 1}));
    uitest::settle();
    EXPECT_EQ(newsTab->heard, QStringList({"保定"}));
    EXPECT_EQ(newsTab->storedAtCall, QStringList({""}));  // told before it is stored
    EXPECT_EQ(storedCity(), "保定");
    // Choosing pops the chooser, leaving only the root on the stack.
    EXPECT_EQ(nav->viewControllers().size(), 1u);

    // Back without choosing: no call, nothing stored.
    pf::UserDefaults::standardUserDefaults().removeObjectForKey(CitySettings::kChangeCity);
    auto again = std::make_shared<ZiXunCityLocationViewController>();
    again->setDelegate(newsTab);
    nav->pushViewController(again, true);
    uitest::settle();
    ASSERT_TRUE(sectionsLoaded(again->tableView(), 2));
    nav->popViewControllerAnimated(true);
    uitest::settle();
    // Still one report, because leaving by the pop added nothing.
    EXPECT_EQ(newsTab->heard.size(), 1);
    EXPECT_TRUE(storedCity().isEmpty());
}

TEST_F(CityChoosersTest, FailedOrEmptyRepliesLeaveTheListEmpty)
{
    const struct {
        const char* label;
        StubReply reply;
    } cases[] = {
        {"server error", StubReply::raw("oops", "text/plain", 500)},
        {"not JSON", StubReply::raw("<html>", "text/html")},
        {"no citylist", StubReply::json(QJsonObject{{"message", "ok"}})},
        {"citylist of the wrong type", StubReply::json(QJsonObject{{"citylist", "北京"}})},
    };
    // Each bad reply is given to both the news endpoint and the finder's endpoint, and both
    // choosers are shown in turn.
    for (const auto& c : cases) {
        // The log is cleared for each case, so the counts 1 and 2 below cover only this case's
        // news and finder requests.
        server_.clearLog();
        server_.setReply("News", "cityjk", c.reply);
        server_.setReply("Seeds", "seedcityjk", c.reply);
        auto news = std::make_shared<ZiXunCityLocationViewController>();
        showInNavigation(news);
        ASSERT_TRUE(uitest::waitFor([&] { return server_.requestCount() == 1; })) << c.label;
        uitest::settle();
        // With no usable list, the news chooser has no sections but still shows its location
        // panel.
        EXPECT_EQ(news->tableView()->numberOfSections(), 0) << c.label;
        EXPECT_TRUE(uitest::isShown(news->locationView())) << c.label;

        auto seeds = std::make_shared<ChengShiLocationViewController>();
        showInNavigation(seeds);
        ASSERT_TRUE(uitest::waitFor([&] { return server_.requestCount() == 2; })) << c.label;
        uitest::settle();
        ui::TableView* table = seeds->tableView();
        // The finder chooser always keeps its first section with the recent-cities row. Here that
        // row shows its no-data label under the "最近访问城市" title.
        ASSERT_EQ(table->numberOfSections(), 1) << c.label;
        auto* row = dynamic_cast<PelmarCityGroupCell*>(table->cellForRowAtIndexPath({0, 0}));
        ASSERT_TRUE(row) << c.label;
        EXPECT_TRUE(uitest::isShown(row->noDataLabel())) << c.label;
        EXPECT_EQ(row->titleLabel()->text(), "最近访问城市");
    }
}

TEST_F(CityChoosersTest, VarietyFinderChooser)
{
    server_.setReply("Seeds", "seedcityjk", StubReply::json(kReply));
    auto finder = std::make_shared<ShaiXuanViewController>();
    auto nav = showInNavigation(finder);
    // Calling cityLocation() opens the chooser on the finder's own stack.
    finder->cityLocation();
    uitest::settle();
    auto* chooser = uitest::visibleControllerAs<ChengShiLocationViewController>(window());
    ASSERT_TRUE(chooser);
    ui::TableView* table = chooser->tableView();
    // Three sections: recent, then A and B.
    ASSERT_TRUE(sectionsLoaded(table, 3));

    // The uid goes into the address percent-encoded: it cannot add a parameter.
    const auto req = server_.requestsFor("Seeds", "seedcityjk");
    ASSERT_EQ(req.size(), 1u);
    EXPECT_EQ(req[0].method, "POST");
    EXPECT_EQ(req[0].queryValue("uid"), "7&act=x");
    // uid is one of four query items, and only uid is checked by value.
    EXPECT_EQ(req[0].queryItems.size(), 4);
    EXPECT_TRUE(req[0].rawQuery.contains("uid=7%26act%3Dx"));

    EXPECT_EQ(chooser->arraySection(), QStringList({"最近", "A", "B"}));
    EXPECT_EQ(table->sectionIndexView()->titles(), QStringList({"最近", "A", "B"}));
    // The recent row is 47 high and the letter rows are 44.
    EXPECT_EQ(table->rectForRowAtIndexPath({0, 0}).height, 47);
    EXPECT_EQ(table->rectForRowAtIndexPath({2, 0}).height, 44);
    auto* header0 = dynamic_cast<PelmarCityHeaderView*>(table->headerViewForSection(0));
    ASSERT_TRUE(header0);
    EXPECT_EQ(header0->titleLabel()->text(), "最近");
    auto* row = dynamic_cast<PelmarCityGroupCell*>(table->cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(row);
    // The recent row has one button per history city: 保定 and then 合肥.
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
    uitest::settle();
    // Still two screens and nothing stored, because the tap on the row itself did nothing.
    EXPECT_EQ(nav->viewControllers().size(), 2u);
    EXPECT_TRUE(storedCity().isEmpty());

    // A recent city is reported and stored like a row, and the screen closes.
    row = dynamic_cast<PelmarCityGroupCell*>(table->cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(row);
    // Button 1 is 合肥, the second recent city.
    ASSERT_TRUE(uitest::tap(row->citys().at(1)));
    uitest::settle();
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    EXPECT_EQ(storedCity(), "合肥");
    // The finder keeps the name in locationCity and shows it as the title of the button set as its
    // right bar item.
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
    // The reopened chooser's panel shows the city chosen before.
    EXPECT_EQ(chooser->locationView()->label2()->text(), "合肥");
    ASSERT_TRUE(sectionsLoaded(chooser->tableView(), 3));
    // Row {1, 0} is section A's only city, 安庆.
    ASSERT_TRUE(uitest::tapRow(chooser->tableView(), {1, 0}));
    uitest::settle();
    EXPECT_EQ(storedCity(), "安庆");
    EXPECT_EQ(finder->locationButton()->currentTitle(), "安庆");
    EXPECT_EQ(nav->viewControllers().size(), 1u);
}

TEST_F(CityChoosersTest, NewsTabCityButton)
{
    server_.setReply("News", "cityjk", StubReply::json(kReply));
    // The stored city is expected as the title of the news screen's location button.
    pf::UserDefaults::standardUserDefaults().setObject(QStringLiteral("合肥"), CitySettings::kChangeCity);
    auto news = std::make_shared<ZiXunViewController>();
    auto nav = showInNavigation(news);
    ASSERT_TRUE(news->locationButton());
    EXPECT_EQ(news->locationButton()->currentTitle(), "合肥");
    ASSERT_TRUE(uitest::tap(news->locationButton()));
    uitest::settle();
    auto* chooser = uitest::visibleControllerAs<ZiXunCityLocationViewController>(window());
    ASSERT_TRUE(chooser);
    ASSERT_TRUE(sectionsLoaded(chooser->tableView(), 2));
    // Row {0, 0} is 安庆, because this chooser has no recent section in front of the letters.
    ASSERT_TRUE(uitest::tapRow(chooser->tableView(), {0, 0}));
    uitest::settle();
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    EXPECT_EQ(news->locationButton()->currentTitle(), "安庆");
    EXPECT_TRUE(uitest::isShown(news->locationButton()));
    EXPECT_EQ(storedCity(), "安庆");
}

TEST_F(CityChoosersTest, PriceChooserOpensTheMarketChooser)
{
    // The price chooser's list is stubbed and read back by its path, not by module and action.
    server_.setPathReply("/index.php/Jk/cityListjk", StubReply::json(kReply));
    auto& defaults = pf::UserDefaults::standardUserDefaults();
    // A snapshot of every default, compared at the end to show that this screen writes nothing.
    const QVariantMap before = defaults.dictionaryRepresentation();

    // Shown in a tab, as the tools tab shows it.
    auto tabs = std::make_shared<ui::TabBarController>();
    // The chooser is pushed onto the second tab's stack while that tab is selected.
    auto nav = std::make_shared<VLNavigationController>(std::make_shared<ui::ViewController>());
    tabs->addChildViewController(std::make_shared<VLNavigationController>(std::make_shared<ui::ViewController>()));
    tabs->addChildViewController(nav);
    show(tabs);
    tabs->setSelectedIndex(1);
    auto chooser = std::make_shared<PelmarChooseCityController>();
    nav->pushViewController(chooser, true);
    uitest::settle();
    ui::TableView* table = chooser->tableView();
    ASSERT_TRUE(sectionsLoaded(table, 3));

    const auto req = server_.requestsForPath("/index.php/Jk/cityListjk");
    ASSERT_EQ(req.size(), 1u);
    EXPECT_EQ(req[0].method, "POST");
    EXPECT_EQ(req[0].queryValue("uid"), "7&act=x");
    // Only uid is sent here, unlike the finder's four items.
    EXPECT_EQ(req[0].queryItems.size(), 1);
    EXPECT_EQ(chooser->title(), "选择地区择");
    EXPECT_EQ(table->adjustedContentInset().top, 64);  // rows start below the bar
    // This chooser has no location panel.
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
    // Row {2, 0} is B's first city, 北京, with id 1, which the market chooser receives as its city
    // model.
    ChooseMarketTableController* market = marketOnTop();
    ASSERT_TRUE(market);
    ASSERT_TRUE(market->cityM());
    EXPECT_EQ(market->cityM()->cityID(), "1");
    EXPECT_EQ(market->cityM()->cityName(), "北京");
    EXPECT_EQ(market->title(), "选择市场");
    // Three screens on the stack: the root, the city chooser and the market chooser.
    EXPECT_EQ(nav->viewControllers().size(), 3u);
    nav->popViewControllerAnimated(true);
    uitest::settle();
    EXPECT_EQ(nav->topViewController().get(), chooser.get());
    // Coming back keeps the loaded sections and asks the server for nothing more, so there is
    // still one request.
    EXPECT_EQ(table->numberOfSections(), 3);
    EXPECT_EQ(server_.requestsForPath("/index.php/Jk/cityListjk").size(), 1u);

    // A recent city and the same city of the letter sections open the same chooser.
    auto* row = dynamic_cast<PelmarCityGroupCell*>(table->cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(row);
    // Recent button 0 is 保定, with id 3.
    ASSERT_TRUE(uitest::tap(row->citys().at(0)));
    uitest::settle();
    market = marketOnTop();
    ASSERT_TRUE(market);
    const QString recentId = market->cityM()->cityID(), recentName = market->cityM()->cityName();
    nav->popViewControllerAnimated(true);
    uitest::settle();
    // Row {2, 1} is B's second city, 保定 again, so both ways in must give the same id and name.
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

}  // namespace
