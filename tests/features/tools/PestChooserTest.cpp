/*
 * Tests ChonHaiXuanZeViewController, a grid chooser that is handed a crop model. It posts the
 * crop's id to the stub server's "Photo"/"chListjk" action, shows each returned entry as a cell in
 * a three-column grid, and pushes a BingQingTableController page when a cell is tapped. The
 * fixture's open() attaches a fixed crop and shows the chooser in a navigation stack kept in nav_.
 * That stack lets the tests reach the pushed page and pop it again. The second test feeds replies
 * that carry no usable list and expects an error HUD over an empty grid.
 */
#include "features/tools/BingQingTableController.h"
#include "features/tools/ChonHaiCollectionCell.h"
#include "features/tools/ChonHaiXuanZeViewController.h"
#include "platform/ui/RefreshControls.h"
#include "tests/features/tools/ToolsFixture.h"

namespace toolstest {
namespace {

// The pest chooser on a screen of another width.
class NarrowPests : public ChonHaiXuanZeViewController {
public:
    // A 320-point-wide root view fixes the grid's geometry, so the frame checks below can use
    // exact numbers.
    void loadView() override { setView(new ui::View(ui::Rect(0, 0, 320, 568))); }
};

class PestChooserTest : public ToolsTest {
protected:
    void TearDown() override
    {
        // The stack, and the controllers it holds, is released before the base fixture tears down
        // its own state.
        nav_.reset();
        ToolsTest::TearDown();
    }
    // The same controller comes back so a test can hand in a subclass such as NarrowPests and
    // still use it afterwards.
    std::shared_ptr<ChonHaiXuanZeViewController> open(std::shared_ptr<ChonHaiXuanZeViewController> pests)
    {
        auto crop = std::make_shared<ZuoWuXuanZeModel>();
        crop->cropname = "水稻";
        // The "&" inside the id checks that it travels as one encoded query value: the test
        // expects exactly this value under "id" and four query items in all.
        crop->zid = "5&act=x";
        pests->setZuoWuXuanZeM(crop);
        nav_ = showInNavigation(pests);
        return pests;
    }
    std::shared_ptr<ui::NavigationController> nav_;
};

// Builds {"wormlist": [...]} with n entries whose ids count up from "12" and names are "虫0", "虫1",
// …. A tap on entry 0 should therefore open a page whose ID() is 12.
QJsonObject pestsReply(int n)
{
    QJsonArray a;
    for (int i = 0; i < n; ++i)
        a.append(QJsonObject{{"id", QString::number(12 + i)}, {"name", QStringLiteral("虫%1").arg(i)}, {"image", ""}});
    return QJsonObject{{"wormlist", a}};
}

TEST_F(PestChooserTest, GridOfPestsOpensTheirPagesOnEveryTap)
{
    server_.setReply("Photo", "chListjk", StubReply::json(pestsReply(5)));
    server_.setReply("Photo", "detailjk", StubReply::json(QJsonObject{{"detail", QJsonObject()}}));
    auto pests = open(std::make_shared<NarrowPests>());
    EXPECT_EQ(pests->title(), "水稻虫害");
    ui::CollectionView* grid = pests->collectionView();
    // The list arrives asynchronously, so the test polls until all five items are in the grid
    // before it inspects the request or the layout.
    ASSERT_TRUE(uitest::waitFor([&] { return grid->numberOfItemsInSection(0) == 5; }));
    const auto req = server_.requestsFor("Photo", "chListjk");
    ASSERT_EQ(req.size(), 1u);
    EXPECT_EQ(req[0].method, "POST");
    EXPECT_EQ(req[0].queryValue("id"), "5&act=x");
    EXPECT_EQ(req[0].queryItems.size(), 4);
    EXPECT_TRUE(req[0].body.isEmpty());

    // At 320 points: 100 x 120 at x 5, 110, 215; rows 130 apart from y 10.
    const double xs[] = {5, 110, 215};
    // Column is i % 3 and row is i / 3. For example, item 4 lands in column 1 at x 110 and row 1
    // at y 10 + 130 = 140.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(grid->frameForItemAtIndexPath({0, i}),
                  std::optional<ui::Rect>(ui::Rect(xs[i % 3], 10 + 130 * (i / 3), 100, 120)))
            << i;
    auto* cell = dynamic_cast<ChonHaiCollectionCell*>(grid->cellForItemAtIndexPath({0, 1}));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->nameLabel()->text(), "虫1");

    // Two rounds show that the same cell opens its page again after a pop. The selection is
    // cleared after each tap, and each round adds exactly one "detailjk" request.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(uitest::tapItem(grid, {0, 0}));
        uitest::settle();
        auto* page = topAs<BingQingTableController>(nav_);
        ASSERT_TRUE(page);
        EXPECT_TRUE(grid->indexPathsForSelectedItems().isEmpty());
        EXPECT_EQ(page->name(), "虫0");
        EXPECT_EQ(page->ID(), 12);
        EXPECT_EQ(page->type(), "ch");
        ASSERT_TRUE(
            uitest::waitFor([&] { return server_.requestsFor("Photo", "detailjk").size() == size_t(round + 1); }));
        // Lets the page's refresh finish before it is popped. The result is not asserted.
        uitest::waitFor([&] { return !page->tableView()->refreshHeader()->isRefreshing(); });
        nav_->popViewControllerAnimated(false);
        uitest::settle();
    }
}

TEST_F(PestChooserTest, FailureLeavesAnEmptyGrid)
{
    // A 500, an empty body, a top-level array, a bare number and an object without "wormlist" must
    // each be reported as a failed fetch.
    const std::pair<const char*, StubReply> failures[] = {
        {"HTTP 500", StubReply::json(QJsonObject(), 500)},      {"an empty 200", StubReply::raw("", "text/html")},
        {"an array", StubReply::raw("[]", "text/html")},        {"a number", StubReply::raw("7", "text/html")},
        {"an empty object", StubReply::raw("{}", "text/html")},
    };
    for (const auto& [name, reply] : failures) {
        SCOPED_TRACE(name);
        // The HUD state is cleared so that the wait below cannot be satisfied by the previous
        // case's error.
        ui::ProgressHUD::reset();
        server_.setReply("Photo", "chListjk", reply);
        auto pests = open(std::make_shared<ChonHaiXuanZeViewController>());
        ASSERT_TRUE(uitest::waitFor([] { return ui::ProgressHUD::kind() == ui::HUDKind::Error; }));
        EXPECT_EQ(ui::ProgressHUD::text(), "获取失败");
        EXPECT_EQ(pests->collectionView()->numberOfItemsInSection(0), 0);
    }
}

}  // namespace
}  // namespace toolstest
