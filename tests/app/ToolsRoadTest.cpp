// The disease self-check as a person walks it in the app, against the sandbox's fixtures.

#include "app/AppDelegate.h"
#include "app/VLTabBarController.h"
#include "common/AccountModel.h"
#include "common/VLButton.h"
#include "features/tools/BingQingTableController.h"
#include "features/tools/ButtonListView.h"
#include "features/tools/ChonHaiCollectionCell.h"
#include "features/tools/ChonHaiXuanZeViewController.h"
#include "features/tools/CycleView.h"
#include "features/tools/DetailCell.h"
#include "features/tools/WebViewViewController.h"
#include "features/tools/XuanZeViewController.h"
#include "features/tools/ZZButton.h"
#include "features/tools/ZhenDuanTableController.h"
#include "features/tools/ZhengZhuangCell.h"
#include "features/tools/ZhengZhuangViewController.h"
#include "platform/foundation/Config.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Snapshot.h"
#include "platform/ui/WebView.h"
#include "tests/app/AppRoadFixture.h"
#include "tests/support/QtTestMain.h"
#include "tests/support/ui/ListTestHelpers.h"
#include "tests/support/ui/ScreenTest.h"

#include <QDir>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// Uses AppRoadTest as it stands; the tests get window_, box_, top<>, shownStack() and snapshot
// from it.
class ToolsRoadTest : public approad::AppRoadTest { };

TEST_F(ToolsRoadTest, DiseaseSelfCheckFromTheToolsTab)
{
    auto tabs = std::dynamic_pointer_cast<VLTabBarController>(window_->rootViewController());
    ASSERT_TRUE(tabs);
    // Tab 1 is the tools stack, the second of the shell's five.
    ASSERT_TRUE(uitest::tapTab(tabs.get(), 1));
    uitest::settle();
    snapshot("road-1-tools-tab");

    // Kinds and crop pictures.
    ASSERT_TRUE(uitest::tapButton("病害自查"));
    uitest::settle();
    auto* chooser = top<XuanZeViewController>();
    ASSERT_TRUE(chooser);
    // The chooser first shows five tiles. Picking row 2 of the left list replaces them with four,
    // the first titled 番茄.
    ASSERT_TRUE(uitest::waitFor([&] { return chooser->RightView()->tiles().size() == 5; }));
    ASSERT_TRUE(uitest::tapRow(chooser->LeftTableView(), {0, 2}));
    ASSERT_TRUE(uitest::waitFor([&] {
        return chooser->RightView()->tiles().size() == 4 &&
               chooser->RightView()->tiles()[0]->title(ui::ControlStateNormal) == "番茄";
    }));
    uitest::settle();
    // Waits for the first tile's image to have an empty name, the same check used for the pest
    // pictures below.
    EXPECT_TRUE(uitest::waitFor(
        [&] { return chooser->RightView()->tiles()[0]->image(ui::ControlStateNormal).name().isEmpty(); }));
    snapshot("road-2-crop-chooser");

    // The symptom groups of the crop.
    ASSERT_TRUE(uitest::tap(chooser->RightView()->tiles()[0]));
    uitest::settle();
    auto* picker = top<ZhengZhuangViewController>();
    ASSERT_TRUE(picker);
    // The picker receives the model of the tapped crop.
    EXPECT_EQ(picker->ZuoWuXuanZeM()->cropname, "番茄");
    // The fixtures give this crop five symptom groups.
    ASSERT_TRUE(uitest::waitFor([&] { return picker->tableView()->numberOfSections() == 5; }));
    uitest::settle();
    auto* leaves = dynamic_cast<ZhengZhuangCell*>(picker->tableView()->cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(leaves);
    ASSERT_TRUE(uitest::tap(leaves->btnView()->buttonAt(1)));
    ASSERT_TRUE(uitest::tap(leaves->btnView()->buttonAt(5)));
    // Buttons 1 and 5 of the first group are two separate symptoms, so exactly two are held.
    EXPECT_EQ(picker->symptomArray()->size(), 2u);
    snapshot("road-3-symptoms");

    // The likely diseases, and the page of one.
    ASSERT_TRUE(uitest::tapButton("提交"));
    uitest::settle();
    auto* results = top<ZhenDuanTableController>();
    ASSERT_TRUE(results);
    // The fixtures give three likely diseases for these two symptoms; row 0 opens the first of
    // them.
    ASSERT_TRUE(uitest::waitFor([&] { return results->tableView()->numberOfRowsInSection(0) == 3; }));
    uitest::settle();
    snapshot("road-4-results");
    ASSERT_TRUE(uitest::tapRow(results->tableView(), {0, 0}));
    uitest::settle();
    auto* disease = top<BingQingTableController>();
    ASSERT_TRUE(disease);
    EXPECT_EQ(disease->name(), "晚疫病");
    // The type is "bh" on this road and "ch" on the pest road below.
    EXPECT_EQ(disease->type(), "bh");

    // Its pictures page round, its tabs switch, its plans show, and collect toggles.
    ui::TableView* page = disease->tableView();
    // Section 1 reaching two rows is the sign that the page has loaded.
    ASSERT_TRUE(uitest::waitFor([&] { return page->numberOfRowsInSection(1) == 2; }));
    EXPECT_EQ(disease->cycleView()->label()->text(), "1/3");
    ui::ScrollView* strip = disease->cycleView()->scrollView();
    uitest::scrollTo(strip, {0, 0});
    uitest::settle();
    // At offset 0 the counter reads 3/3 rather than 1/3, so the strip's first position holds the
    // last picture.
    EXPECT_EQ(disease->cycleView()->label()->text(), "3/3");
    auto* detail = dynamic_cast<DetailCell*>(page->cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(detail);
    // Tapping the incidence button moves the page's tab off the symptoms.
    ASSERT_TRUE(uitest::tap(detail->incidBtn()));
    uitest::settle();
    EXPECT_FALSE(disease->isSymptom());
    snapshot("road-5-disease");
    EXPECT_FALSE(disease->collectButton()->isSelected());
    // Collect is tapped twice, and each tap waits for the button state before reading the HUD
    // text.
    ASSERT_TRUE(uitest::tap(disease->collectButton()));
    ASSERT_TRUE(uitest::waitFor([&] { return disease->collectButton()->isSelected(); }));
    EXPECT_EQ(ui::ProgressHUD::text(), "收藏成功!");
    ASSERT_TRUE(uitest::tap(disease->collectButton()));
    ASSERT_TRUE(uitest::waitFor([&] { return !disease->collectButton()->isSelected(); }));
    EXPECT_EQ(ui::ProgressHUD::text(), "取消收藏!");
    // Only the last HUD is checked: it must not be an error.
    EXPECT_FALSE(ui::ProgressHUD::lastKind() == ui::HUDKind::Error);
}

TEST_F(ToolsRoadTest, PestSelfCheckFromTheToolsTab)
{
    auto tabs = std::dynamic_pointer_cast<VLTabBarController>(window_->rootViewController());
    ASSERT_TRUE(tabs);
    ASSERT_TRUE(uitest::tapTab(tabs.get(), 1));
    uitest::settle();
    ASSERT_TRUE(uitest::tapButton("虫害自查"));
    uitest::settle();
    auto* chooser = top<XuanZeViewController>();
    ASSERT_TRUE(chooser);
    ASSERT_TRUE(uitest::waitFor([&] { return chooser->RightView()->tiles().size() == 5; }));
    ASSERT_TRUE(uitest::tap(chooser->RightView()->tiles()[0]));
    uitest::settle();
    auto* pests = top<ChonHaiXuanZeViewController>();
    ASSERT_TRUE(pests);
    EXPECT_EQ(pests->title(), "水稻虫害");
    // The fixtures give the first crop four pests.
    ASSERT_TRUE(uitest::waitFor([&] { return pests->collectionView()->numberOfItemsInSection(0) == 4; }));
    uitest::settle();
    // The pictures come from the sandbox's upload host.
    auto* first = dynamic_cast<ChonHaiCollectionCell*>(pests->collectionView()->cellForItemAtIndexPath({0, 0}));
    ASSERT_TRUE(first);
    EXPECT_TRUE(uitest::waitFor([&] { return first->bgImageView()->image().name().isEmpty(); }));
    snapshot("road-6-pests");
    ASSERT_TRUE(uitest::tapItem(pests->collectionView(), {0, 0}));
    uitest::settle();
    auto* pest = top<BingQingTableController>();
    ASSERT_TRUE(pest);
    EXPECT_EQ(pest->type(), "ch");
    // A pest page has one row in section 0 once it has loaded.
    ASSERT_TRUE(uitest::waitFor([&] { return pest->tableView()->numberOfRowsInSection(0) == 1; }));
    auto* detail = dynamic_cast<DetailCell*>(pest->tableView()->cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->sympBtn()->currentTitle(), "分布&危害");
    EXPECT_EQ(pest->cycleView()->label()->text(), "1/3");
    EXPECT_FALSE(ui::ProgressHUD::lastKind() == ui::HUDKind::Error);
}

TEST_F(ToolsRoadTest, WebTilesOpenTheSandboxPages)
{
    auto tabs = std::dynamic_pointer_cast<VLTabBarController>(window_->rootViewController());
    ASSERT_TRUE(tabs);
    ASSERT_TRUE(uitest::tapTab(tabs.get(), 1));
    uitest::settle();
    // Each of the three web tiles is opened and popped in turn; SCOPED_TRACE names the tile that
    // failed.
    for (const char* title : {"补贴直通车", "农天气", "知识库"}) {
        SCOPED_TRACE(title);
        ASSERT_TRUE(uitest::tapButton(QString::fromUtf8(title)));
        uitest::settle();
        auto* page = top<WebViewViewController>();
        ASSERT_TRUE(page);
        const QUrl url = page->webView()->requestedUrl();
        // The query is dropped before comparing, so the tiles may differ in parameters but must
        // all load index.php on the main API host.
        EXPECT_EQ(url.toString(QUrl::RemoveQuery), box_->baseUrl(sandbox::Host::MainApi) + "index.php");
        // Popped without animation so that the tools tab is on top for the next tile.
        shownStack()->popViewControllerAnimated(false);
        uitest::settle();
    }
}

}  // namespace
