// Market prices and the variety finder as a person walks them in the app, against the
// sandbox: a watch added through city, market and crop, its history, its deletion; a
// crop's varieties narrowed by options down to their list.

#include "app/AppDelegate.h"
#include "app/VLTabBarController.h"
#include "common/AccountModel.h"
#include "common/PelmarChooseCityController.h"
#include "features/tools/ChooseCropsTableController.h"
#include "features/tools/ChooseMarketTableController.h"
#include "features/tools/JiaGeViewController.h"
#include "features/tools/JiaGeXiangQingViewController.h"
#include "features/tools/ShaiXuanCell.h"
#include "features/tools/ShaiXuanResultTableController.h"
#include "features/tools/ShaiXuanViewController.h"
#include "features/tools/WatchCells.h"
#include "features/tools/WatchListPages.h"
#include "features/tools/XuanZeViewController.h"
#include "features/tools/ZZButton.h"
#include "features/tools/contentView.h"
#include "features/tools/marketButton.h"
#include "platform/foundation/Config.h"
#include "platform/ui/Alert.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Snapshot.h"
#include "tests/app/AppRoadFixture.h"
#include "tests/support/QtTestMain.h"
#include "tests/support/ui/ListTestHelpers.h"
#include "tests/support/ui/ScreenTest.h"

#include <QDir>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// Starts on the tools tab.
class PricesRoadTest : public approad::AppRoadTest {
protected:
    // Any failed assertion here ends SetUp early, and gtest then skips the test body, so no test
    // runs without the tab bar.
    void SetUp() override
    {
        approad::AppRoadTest::SetUp();
        ASSERT_TRUE(tabs());
        // Index 1 of the tab bar is the tab both tests start from.
        ASSERT_TRUE(uitest::tapTab(tabs(), 1));
        uitest::settle();
    }
};

// Adds a watch through city, market and crop, reads its history over two periods and deletes it,
// leaving the lists as the fixtures began them: four crops by crop and two markets by market.
TEST_F(PricesRoadTest, AWatchAddedItsHistoryAndItsDeletion)
{
    ASSERT_TRUE(uitest::tapButton("价格行情"));
    uitest::settle();
    auto* prices = top<JiaGeViewController>();
    ASSERT_TRUE(prices);
    auto* byCrop = dynamic_cast<ZuoWuViewController*>(prices->tabs()->page(0));
    // The fixtures hold 4 watched crops; adding one makes 5 and the deletion below brings it back
    // to 4.
    ASSERT_TRUE(uitest::waitFor([&] { return byCrop->cropperArray().size() == 4; }));
    uitest::settle();
    snapshot("prices-1-by-crop");

    // City, market, crop.
    ASSERT_TRUE(uitest::tapButton("+自选"));
    uitest::settle();
    auto* cities = top<PelmarChooseCityController>();
    ASSERT_TRUE(cities);
    // The city list counts as loaded once it has a second section, because the first row of
    // section 1 is the one tapped.
    ASSERT_TRUE(uitest::waitFor([&] { return cities->tableView()->numberOfSections() > 1; }));
    ASSERT_TRUE(uitest::tapRow(cities->tableView(), {1, 0}));
    uitest::settle();
    auto* markets = top<ChooseMarketTableController>();
    ASSERT_TRUE(markets);
    // Of the 3 markets, the third (row 2) is chosen; its name is what the new watch is later
    // expected to carry.
    ASSERT_TRUE(uitest::waitFor([&] { return markets->tableView()->numberOfRowsInSection(0) == 3; }));
    ASSERT_TRUE(uitest::tapRow(markets->tableView(), {0, 2}));
    uitest::settle();
    auto* crops = top<ChooseCropsTableController>();
    ASSERT_TRUE(crops);
    ASSERT_TRUE(uitest::waitFor([&] { return crops->cropArray().size() == 9; }));
    uitest::settle();
    snapshot("prices-2-crops");
    // The crops sit as tiles inside a single grid cell at row 0; the tile tapped is the third
    // subview of its content view.
    auto* grid = dynamic_cast<ChooseCropCell*>(crops->tableView()->cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(grid);
    ASSERT_TRUE(uitest::tap(grid->contentView()->subviews().value(2)));  // 茄子
    // Picking a crop closes the chooser screens and returns to the prices screen, which shows
    // "添加成功!" in its HUD.
    ASSERT_TRUE(uitest::waitFor([&] { return top<JiaGeViewController>() == prices; }));
    EXPECT_EQ(ui::ProgressHUD::lastText(), "添加成功!");
    ASSERT_TRUE(uitest::waitFor([&] { return byCrop->cropperArray().size() == 5; }));
    // The new watch is appended last, and its first group names the market chosen above.
    EXPECT_EQ(byCrop->cropperArray().back()->grouplist[0]->market, "上海江桥批发市场");

    // Its history.
    uitest::settle();
    ui::TableView* table = byCrop->tableView();
    // Row 4 is the added watch; it is scrolled to the bottom without animation so that its cell is
    // on screen when fetched.
    table->scrollToRowAtIndexPath({0, 4}, ui::TableViewScrollPosition::Bottom, false);
    auto* row = dynamic_cast<CropperCell*>(table->cellForRowAtIndexPath({0, 4}));
    ASSERT_TRUE(row);
    ASSERT_TRUE(uitest::tap(row->tileAt(0)));
    uitest::settle();
    auto* history = top<JiaGeXiangQingViewController>();
    ASSERT_TRUE(history);
    // The history opens with 3 prices; the second period button widens it to 7.
    ASSERT_TRUE(uitest::waitFor([&] { return history->priceArray().size() == 3; }));
    ASSERT_TRUE(uitest::tap(history->periodButton(1)));
    ASSERT_TRUE(uitest::waitFor([&] { return history->priceArray().size() == 7; }));
    uitest::settle();
    snapshot("prices-3-history");

    // Deleted after the question.
    ASSERT_TRUE(uitest::tap(history->deleteButton()));
    // Deletion asks first; pressing the alert's "删除" button confirms it and the screen pops back
    // to the prices screen.
    ASSERT_TRUE(uitest::pressAlertButton("删除"));
    ASSERT_TRUE(uitest::waitFor([&] { return top<JiaGeViewController>() == prices; }));
    ASSERT_TRUE(uitest::waitFor([&] { return byCrop->cropperArray().size() == 4; }));
    prices->tabs()->selectPage(1);
    auto* byMarket = dynamic_cast<ShiChangViewController*>(prices->tabs()->page(1));
    // The by-market page (page 1) shows its 2 markets once the deletion is done.
    ASSERT_TRUE(uitest::waitFor([&] { return byMarket->marketArray().size() == 2; }));
    uitest::settle();
    snapshot("prices-4-by-market");
    // The last HUD shown must not have been an error.
    EXPECT_FALSE(ui::ProgressHUD::lastKind() == ui::HUDKind::Error);
}

// Opens the finder for the chooser's first crop: one option narrows the count from 18 to 6, all
// shown on one page; untapping it restores 18, listed over a page of 15 and a second page of 3.
TEST_F(PricesRoadTest, VarietiesOfACropNarrowedByOptions)
{
    ASSERT_TRUE(uitest::tapButton("找品种"));
    uitest::settle();
    auto* chooser = top<XuanZeViewController>();
    ASSERT_TRUE(chooser);
    // The right view's tiles appear only after loading; the first tile is the crop opened.
    ASSERT_TRUE(uitest::waitFor([&] { return !chooser->RightView()->tiles().isEmpty(); }));
    uitest::settle();
    ASSERT_TRUE(uitest::tap(chooser->RightView()->tiles()[0]));
    uitest::settle();
    auto* finder = top<ShaiXuanViewController>();
    ASSERT_TRUE(finder);
    // The finder is ready once it has its 4 sections and the count button shows the total for the
    // crop.
    ASSERT_TRUE(uitest::waitFor([&] { return finder->tableView()->numberOfSections() == 4; }));
    ASSERT_TRUE(uitest::waitFor([&] { return finder->kindBtn()->currentTitle() == "共18个品种"; }));
    uitest::settle();
    auto* group = dynamic_cast<ShaiXuanCell*>(finder->tableView()->cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(group);
    // One option: its count is the rows its list shows.
    ASSERT_TRUE(uitest::tap(group->btnView()->buttonAt(1)));
    ASSERT_TRUE(uitest::waitFor([&] { return finder->kindBtn()->currentTitle() == "共6个品种"; }));
    snapshot("finder-1-options");
    ASSERT_TRUE(uitest::tap(finder->kindBtn()));
    uitest::settle();
    auto* chosen = top<ShaiXuanResultTableController>();
    ASSERT_TRUE(chosen);
    ASSERT_TRUE(uitest::waitFor([&] { return chosen->tableView()->numberOfRowsInSection(0) == 6; }));
    uitest::settle();
    EXPECT_EQ(chosen->tableView()->numberOfRowsInSection(0), 6);
    // With 6 rows there is nothing more to load, so the footer stays hidden.
    EXPECT_TRUE(chosen->tableView()->loadMoreFooter()->isHidden()) << "one page holds them all";
    // Popping without animation returns to the finder, whose group cell fetched earlier is tapped
    // again.
    chosen->navigationController()->popViewControllerAnimated(false);
    uitest::settle();

    // The option untapped: every variety, over two pages.
    ASSERT_TRUE(uitest::tap(group->btnView()->buttonAt(1)));
    ASSERT_TRUE(uitest::waitFor([&] { return finder->kindBtn()->currentTitle() == "共18个品种"; }));
    ASSERT_TRUE(uitest::tap(finder->kindBtn()));
    uitest::settle();
    auto* results = top<ShaiXuanResultTableController>();
    ASSERT_TRUE(results);
    ui::TableView* list = results->tableView();
    // The unfiltered list shows 15 rows at first; scrolling to its end loads the remaining 3.
    ASSERT_TRUE(uitest::waitFor([&] { return list->numberOfRowsInSection(0) == 15; }));
    uitest::settle();
    snapshot("finder-2-results");
    ASSERT_TRUE(uitest::scrollToEnd(list));
    ASSERT_TRUE(uitest::waitFor([&] { return list->numberOfRowsInSection(0) == 18; }));
    EXPECT_FALSE(ui::ProgressHUD::lastKind() == ui::HUDKind::Error);
}

}  // namespace
