/*
 * Screen tests of the two city choosers against the fake server that CityChoosersTest points the
 * main API and price hosts at. The news chooser posts an empty request to News/cityjk and shows a
 * location panel above a table of letter sections. Tapping a row tells its delegate first, then
 * stores ChangeCity, then pops the chooser. The seeds chooser asks Seeds/seedcityjk and always
 * keeps a recent-cities row. Replies arrive asynchronously, so each test waits on sectionsLoaded
 * or on the server's request count, then settles, before it checks anything.
 */
#include "common/ChengShiLocationViewController.h"
#include "common/LocationView.h"
#include "common/PelmarCityGroupCell.h"
#include "common/PelmarCityHeaderView.h"
#include "common/ZiXunCityLocationViewController.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "tests/common/CityChooserFixture.h"

#include <memory>

namespace citytest {

TEST_F(CityChoosersTest, NewsChooserListsLetterSections)
{
    server_.setReply("News", "cityjk", StubReply::json(kReply));
    auto chooser = std::make_shared<ZiXunCityLocationViewController>();
    showInNavigation(chooser);
    ui::TableView* table = chooser->tableView();
    ASSERT_TRUE(table);
    // Two sections, because kReply's three cities fall under A (安庆) and B (北京, 保定).
    ASSERT_TRUE(sectionsLoaded(table, 2));

    const auto req = server_.requestsFor("News", "cityjk");
    ASSERT_EQ(req.size(), 1u);
    EXPECT_EQ(req[0].method, "POST");
    EXPECT_TRUE(req[0].body.isEmpty());

    EXPECT_EQ(chooser->title(), "切换城市");
    // The panel covers y 64 to 144, so the first header, once converted into the chooser's view,
    // lands at 64 + 80 = 144, as checked at the end.
    EXPECT_EQ(table->frame(), ui::Rect(0, 80, 375, 667 - 80));
    EXPECT_EQ(chooser->locationView()->frame(), ui::Rect(0, 64, 375, 80));
    // No location city was given, so the panel shows the closed-location text, as LocationView
    // does for an empty city.
    EXPECT_EQ(chooser->locationView()->label2()->text(), "已关闭定位");
    EXPECT_EQ(chooser->arraySection(), QStringList({"A", "B"}));
    EXPECT_EQ(table->numberOfRowsInSection(0), 1);
    EXPECT_EQ(table->numberOfRowsInSection(1), 2);
    EXPECT_EQ(table->rectForRowAtIndexPath({1, 0}).height, 44);
    EXPECT_EQ(table->rectForHeaderInSection(0).height, 23.5);
    auto* header = dynamic_cast<PelmarCityHeaderView*>(table->headerViewForSection(0));
    ASSERT_TRUE(header);
    EXPECT_EQ(header->titleLabel()->text(), "A");
    ASSERT_TRUE(table->sectionIndexView());
    EXPECT_EQ(table->sectionIndexView()->titles(), QStringList({"A", "B"}));
    EXPECT_EQ(table->sectionIndexView()->color(), ui::Color::blackColor());
    // Rows follow the section order, and B keeps the reply's order, 北京 before 保定.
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
    // Setting the location city before the push replaces the closed-location text with 合肥.
    chooser->setLocationCity("合肥");
    chooser->setDelegate(newsTab);
    nav->pushViewController(chooser, true);
    uitest::settle();
    EXPECT_EQ(chooser->locationView()->label2()->text(), "合肥");
    ASSERT_TRUE(sectionsLoaded(chooser->tableView(), 2));

    // Section 1, row 1 is 保定, the second city under B.
    ASSERT_TRUE(uitest::tapRow(chooser->tableView(), {1, 1}));
    uitest::settle();
    EXPECT_EQ(newsTab->heard, QStringList({"保定"}));
    // The delegate finds ChangeCity still empty when it is called, so the chooser reports the city
    // before writing it.
    EXPECT_EQ(newsTab->storedAtCall, QStringList({""}));  // told before it is stored
    EXPECT_EQ(storedCity(), "保定");
    // Only the root is left, which shows the chooser popped itself after the choice.
    EXPECT_EQ(nav->viewControllers().size(), 1u);

    // Back without choosing: no call, nothing stored.
    pf::UserDefaults::standardUserDefaults().removeObjectForKey(CitySettings::kChangeCity);
    // The key was cleared first, so an empty key after backing out proves that popping without a
    // tap stores nothing.
    auto again = std::make_shared<ZiXunCityLocationViewController>();
    again->setDelegate(newsTab);
    nav->pushViewController(again, true);
    uitest::settle();
    ASSERT_TRUE(sectionsLoaded(again->tableView(), 2));
    nav->popViewControllerAnimated(true);
    uitest::settle();
    EXPECT_EQ(newsTab->heard.size(), 1);
    EXPECT_TRUE(storedCity().isEmpty());
}

TEST_F(CityChoosersTest, FailedOrEmptyRepliesLeaveTheListEmpty)
{
    // Each reply is one the choosers must survive: an HTTP 500, a body that is not JSON, a reply
    // without citylist, and a citylist that is not an array.
    const struct {
        const char* label;
        StubReply reply;
    } cases[] = {
        {"server error", StubReply::raw("oops", "text/plain", 500)},
        {"not JSON", StubReply::raw("<html>", "text/html")},
        {"no citylist", StubReply::json(QJsonObject{{"message", "ok"}})},
        {"citylist of the wrong type", StubReply::json(QJsonObject{{"citylist", "北京"}})},
    };
    for (const auto& c : cases) {
        // The log is cleared every round, so request counts 1 and 2 belong to this round's news
        // and seeds choosers.
        server_.clearLog();
        server_.setReply("News", "cityjk", c.reply);
        server_.setReply("Seeds", "seedcityjk", c.reply);
        auto news = std::make_shared<ZiXunCityLocationViewController>();
        showInNavigation(news);
        ASSERT_TRUE(uitest::waitFor([&] { return server_.requestCount() == 1; })) << c.label;
        uitest::settle();
        EXPECT_EQ(news->tableView()->numberOfSections(), 0) << c.label;
        // On failure the news chooser has no sections but still shows its location panel.
        EXPECT_TRUE(uitest::isShown(news->locationView())) << c.label;

        auto seeds = std::make_shared<ChengShiLocationViewController>();
        showInNavigation(seeds);
        ASSERT_TRUE(uitest::waitFor([&] { return server_.requestCount() == 2; })) << c.label;
        uitest::settle();
        ui::TableView* table = seeds->tableView();
        // The seeds chooser still has its one recent-cities section. Its group cell shows the
        // no-data label under the usual title.
        ASSERT_EQ(table->numberOfSections(), 1) << c.label;
        auto* row = dynamic_cast<PelmarCityGroupCell*>(table->cellForRowAtIndexPath({0, 0}));
        ASSERT_TRUE(row) << c.label;
        EXPECT_TRUE(uitest::isShown(row->noDataLabel())) << c.label;
        EXPECT_EQ(row->titleLabel()->text(), "最近访问城市");
    }
}

}  // namespace citytest
