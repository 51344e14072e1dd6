/*
 * Tests for the crop chooser screen: loading crop kinds into a left column, loading the selected
 * kind's crops as tiles in a right pane, and opening a tool when a tile is tapped. Each test sets
 * canned replies on the fixture's stub server, then calls open(), which pushes a fresh chooser
 * onto a new tab navigation stack and lets the UI settle. Assertions read the left table view, the
 * right contentView's tiles and the server's request log. The tests also cover malformed kind
 * replies, late replies from a kind that is no longer selected, and crop lists too long to build
 * every tile at once.
 */
#include "common/VLButton.h"
#include "features/tools/ChonHaiXuanZeViewController.h"
#include "features/tools/LeftCorpCell.h"
#include "features/tools/ShaiXuanViewController.h"
#include "features/tools/ToolLinks.h"
#include "features/tools/XuanZeViewController.h"
#include "features/tools/ZhengZhuangViewController.h"
#include "features/tools/contentView.h"
#include "tests/features/tools/ToolsFixture.h"

namespace toolstest {
namespace {

// Keeps the navigation stack built by open() in nav_, so each test can inspect the screen that a
// tile tap pushes.
class CropChooserTest : public ToolsTest {
protected:
    // Releases this test's navigation stack before the shared fixture's own teardown runs.
    void TearDown() override
    {
        nav_.reset();
        ToolsTest::TearDown();
    }

    // Crops by kind id: the reply to a crop list request names its kind's crops.
    void serveCropsByKind(const QString& listAction, const QMap<QString, QStringList>& crops)
    {
        // The fallback handles only requests for listAction and returns nullopt for every other
        // action. Its reply is the crops for the "crops" query value, so a kind id with no entry
        // gets an empty QStringList.
        server_.setFallback([listAction, crops](const LoggedRequest& r) -> std::optional<StubReply> {
            if (r.action() != listAction)
                return std::nullopt;
            return StubReply::json(cropsReply(crops.value(r.queryValue("crops"))));
        });
    }

    // Each call replaces nav_, so a loop that opens the chooser again starts from a new stack
    // rather than pushing onto the last one.
    std::shared_ptr<XuanZeViewController> open(const QStringList& links)
    {
        auto chooser = std::make_shared<XuanZeViewController>();
        chooser->setLinkArr(links);
        chooser->setHidesBottomBarWhenPushed(true);
        // Pushed over the tab's first screen, as the tools tab opens it.
        nav_ = showInTab(std::make_shared<ui::ViewController>());
        // The push is not animated, and settle() lets the chooser load its view and send its first
        // request before the test continues.
        nav_->pushViewController(chooser, false);
        uitest::settle();
        return chooser;
    }

    // Reads each tile's normal-state title in the pane's tile order, so comparisons also check the
    // order of the crops.
    static QStringList tileTitles(contentView* pane)
    {
        QStringList out;
        for (VLButton* t : pane->tiles())
            out << t->title(ui::ControlStateNormal);
        return out;
    }

    // Holds the navigation controller from the latest open(); TearDown resets it.
    std::shared_ptr<ui::NavigationController> nav_;
};

// Covers the whole first load: kinds, auto-selection of row 0, the crop request and its encoding,
// cell styling, layout geometry, and repeat requests on taps.
TEST_F(CropChooserTest, FirstKindSelectedAndItsCropsShown)
{
    // The first kind id contains '&' and '=' on purpose. These characters would split the query if
    // they were not encoded, which the raw-query check further down catches.
    server_.setReply("Photo", "zwCategoryjk", StubReply::json(kindsReply({{"7&act=x", "粮食作物"}, {"8", "蔬菜"}})));
    serveCropsByKind("zwListjk", {{"7&act=x", {"水稻", "小麦", "玉米", "大豆"}}, {"8", {"番茄"}}});
    // Replies are held so the busy HUD can be seen while the kinds request is still pending.
    server_.holdReplies();
    auto chooser = open(toollinks::diseaseTool());
    EXPECT_EQ(chooser->title(), "作物选择");

    // The kinds load under a busy cover that takes every touch.
    ASSERT_TRUE(uitest::waitFor([&] { return server_.requestCount() == 1; }));
    EXPECT_EQ(ui::ProgressHUD::kind(), ui::HUDKind::Busy);
    EXPECT_TRUE(ui::ProgressHUD::isMasked());
    const LoggedRequest kinds = *server_.lastRequest();
    EXPECT_EQ(kinds.method, "GET");
    EXPECT_EQ(kinds.action(), "zwCategoryjk");
    // Three query items on the kinds request, against four on the crop request, which adds
    // "crops".
    EXPECT_EQ(kinds.queryItems.size(), 3);
    // Once the kinds reply is released, the chooser selects row 0 by itself and asks for that
    // kind's crops.
    server_.releaseReplies();

    contentView* pane = chooser->RightView();
    ASSERT_TRUE(uitest::waitFor([&] { return pane->tiles().size() == 4; }));
    EXPECT_FALSE(ui::ProgressHUD::isVisible());
    EXPECT_EQ(tileTitles(pane), QStringList({"水稻", "小麦", "玉米", "大豆"}));
    // The pane's flag is the first link of the tool set passed to setLinkArr.
    EXPECT_EQ(pane->flag(), toollinks::diseaseTool()[0]);

    // Row 0 selected without the delegate: exactly one crop request, the kind id encoded.
    const auto crops = server_.requestsFor("Photo", "zwListjk");
    ASSERT_EQ(crops.size(), 1u);
    EXPECT_EQ(crops[0].method, "GET");
    EXPECT_EQ(crops[0].queryValue("crops"), "7&act=x");
    EXPECT_EQ(crops[0].queryItems.size(), 4);
    // The value reads back decoded as "7&act=x", while the raw query carries it as %26 and %3D.
    // The id therefore stays one query item, and the count of four above holds.
    EXPECT_TRUE(crops[0].rawQuery.endsWith("crops=7%26act%3Dx"));
    ui::TableView* left = chooser->LeftTableView();
    ASSERT_EQ(left->numberOfRowsInSection(0), 2);
    EXPECT_EQ(left->indexPathForSelectedRow(), std::optional<ui::IndexPath>(ui::IndexPath{0, 0}));
    auto* first = dynamic_cast<LeftCorpCell*>(left->cellForRowAtIndexPath({0, 0}));
    auto* second = dynamic_cast<LeftCorpCell*>(left->cellForRowAtIndexPath({0, 1}));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->textLabel()->text(), "粮食作物");
    // The selected row's label is orange and its indicator shows; the other row is black with the
    // indicator hidden.
    EXPECT_EQ(first->textLabel()->textColor(), ui::Color::orangeColor());
    EXPECT_FALSE(first->indicatorView()->isHidden());
    EXPECT_EQ(second->textLabel()->textColor(), ui::Color::blackColor());
    EXPECT_TRUE(second->indicatorView()->isHidden());
    EXPECT_EQ(left->width(), 100);
    EXPECT_EQ(left->adjustedContentInset().top, 64);

    // The pane beside the column, three tiles to a row.
    EXPECT_EQ(pane->frame(), ui::Rect(100, 64, 275, 603));
    // Layout is forced so that the tile frames have been computed before they are read.
    pane->layoutIfNeeded();
    const QList<VLButton*> tiles = pane->tiles();
    // Each tile is 275 / 3 ≈ 91.67 on a side. Tile index 3 is the first tile of the second row, at
    // x 0 and y 275 / 3.
    EXPECT_EQ(tiles[3]->frame(), ui::Rect(0, 275.0 / 3, 275.0 / 3, 275.0 / 3));

    // Another row, then the selected row again: each tap asks again.
    ASSERT_TRUE(uitest::tapRow(left, {0, 1}));
    ASSERT_TRUE(uitest::waitFor([&] { return tileTitles(pane) == QStringList({"番茄"}); }));
    // Tapping the row that is already selected still sends a request. The count of 3 is the
    // automatic row 0 request plus the two taps.
    ASSERT_TRUE(uitest::tapRow(left, {0, 1}));
    ASSERT_TRUE(uitest::waitFor([&] { return server_.requestsFor("Photo", "zwListjk").size() == 3; }));
    EXPECT_EQ(server_.requestsFor("Photo", "zwListjk")[2].queryValue("crops"), "8");
}

// Each row pairs a set of tool links with the screen that tapping a crop tile should push. The
// last row's first link names an unknown action and must push nothing.
TEST_F(CropChooserTest, CropOpensTheToolOfTheTile)
{
    struct Row {
        QStringList links;
        const char* opens;  // null: nothing
    };
    const QString host = server_.baseUrl();
    const Row rows[] = {
        {toollinks::diseaseTool(), "ZhengZhuangViewController"},
        {toollinks::varietyTool(), "ShaiXuanViewController"},
        {toollinks::pestTool(), "ChonHaiXuanZeViewController"},
        {{host + "index.php?app=wap&mod=Photo&act=unknownjk",
          host + "index.php?app=wap&mod=Photo&act=zwListjk&crops=%@"},
         nullptr},
    };
    const QJsonObject kinds = kindsReply({{"1", "粮食作物"}});
    // The same one-kind reply is registered under each kinds action and module the rows may ask.
    // Every other request, crop lists included, gets the two-crop default reply.
    for (const char* action : {"zwCategoryjk", "chZwCategoryjk", "unknownjk"})
        server_.setReply("Photo", action, StubReply::json(kinds));
    server_.setReply("Seeds", "zwCategoryjk", StubReply::json(kinds));
    server_.setDefaultReply(StubReply::json(cropsReply({"水稻", "小麦"})));
    for (const Row& row : rows) {
        // Traces each failure back to the row's first link.
        SCOPED_TRACE(row.links[0].toStdString());
        auto chooser = open(row.links);
        contentView* pane = chooser->RightView();
        ASSERT_TRUE(uitest::waitFor([&] { return pane->tiles().size() == 2; }));
        // The second tile is tapped so the test checks that the tapped tile's crop is passed on,
        // not simply the first crop.
        ASSERT_TRUE(uitest::tap(pane->tiles()[1]));
        uitest::settle();
        ui::ViewController* top = nav_->topViewController().get();
        if (!row.opens) {
            // With the unknown link, the chooser stays on top and nothing is pushed.
            EXPECT_EQ(top, chooser.get());
            continue;
        }
        // Three controllers on the stack: the tab's root screen, the chooser and the tool it
        // opened.
        ASSERT_EQ(nav_->viewControllers().size(), 3u);
        std::shared_ptr<ZuoWuXuanZeModel> crop;
        // The three tool screens share no base class here, so the crop model is read from each by
        // its concrete type.
        if (auto* p = dynamic_cast<ZhengZhuangViewController*>(top))
            crop = p->ZuoWuXuanZeM();
        else if (auto* v = dynamic_cast<ShaiXuanViewController*>(top))
            crop = v->ZuoWuXuanZeM();
        else if (auto* c = dynamic_cast<ChonHaiXuanZeViewController*>(top))
            crop = c->ZuoWuXuanZeM();
        // typeid names can be mangled, so the check only looks for the class name as a substring.
        const std::string name = top ? typeid(*top).name() : "";
        EXPECT_NE(name.find(row.opens), std::string::npos) << name;
        ASSERT_TRUE(crop);
        EXPECT_EQ(crop->cropname, "小麦");
        // The crop passed on is the model behind the tapped tile, with both its name and its id.
        EXPECT_EQ(crop->zid, "z-小麦");
    }
}

// Four malformed kinds replies must each leave the chooser with no rows, no selection, no crop
// request and no tiles.
TEST_F(CropChooserTest, EmptyKindsAskNoCrops)
{
    struct Row {
        const char* label;
        QJsonValue reply;
    };
    const Row rows[] = {
        {"empty list", kindsReply({})},
        {"no key", QJsonObject{{"message", "ok"}}},
        {"not a list", QJsonObject{{"cropkinds", "粮食作物"}}},
        {"not an object", QJsonArray{1, 2}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // Clears the log so that crop requests from earlier rows do not count against this row.
        server_.clearLog();
        server_.setReply("Photo", "zwCategoryjk", StubReply::json(row.reply));
        auto chooser = open(toollinks::diseaseTool());
        // The HUD hiding marks that the kinds reply has been handled, whatever shape it had.
        ASSERT_TRUE(uitest::waitFor([&] { return !ui::ProgressHUD::isVisible(); }));
        uitest::settle();
        EXPECT_EQ(chooser->LeftTableView()->numberOfRowsInSection(0), 0);
        EXPECT_FALSE(chooser->LeftTableView()->indexPathForSelectedRow());
        EXPECT_TRUE(server_.requestsFor("Photo", "zwListjk").empty());
        EXPECT_TRUE(chooser->RightView()->tiles().isEmpty());
    }
}

// Shows that a crop reply for a kind that was selected earlier, but arrives after another kind was
// tapped, does not replace the tiles of the kind now selected.
TEST_F(CropChooserTest, OnlyTheSelectedKindsCropsShow)
{
    server_.setReply("Photo", "zwCategoryjk",
                     StubReply::json(kindsReply({{"1", "粮食作物"}, {"2", "蔬菜"}, {"3", "果树"}})));
    // The vegetables come late: after the fruit trees that were tapped next.
    server_.setFallback([](const LoggedRequest& r) -> std::optional<StubReply> {
        const QString kind = r.queryValue("crops");
        if (kind == "2")
            return StubReply::json(cropsReply({"番茄", "黄瓜"})).withDelay(200);
        // Kind "1" gets one crop, and every other kind except "2" gets three fruit trees. A tile
        // count of 3 therefore identifies kind "3".
        return StubReply::json(cropsReply(kind == "1" ? QStringList{"水稻"} : QStringList{"苹果", "梨", "桃"}));
    });
    auto chooser = open(toollinks::diseaseTool());
    contentView* pane = chooser->RightView();
    ASSERT_TRUE(uitest::waitFor([&] { return tileTitles(pane) == QStringList({"水稻"}); }));

    ASSERT_TRUE(uitest::tapRow(chooser->LeftTableView(), {0, 1}));
    // The vegetables' ask must be on its way before the next tap, or there is no late reply to ignore.
    ASSERT_TRUE(uitest::waitFor([&] { return server_.requestsFor("Photo", "zwListjk").size() == 2; }));
    ASSERT_TRUE(uitest::tapRow(chooser->LeftTableView(), {0, 2}));
    // The fruit trees arrive first, because the vegetables' reply is delayed by 200 ms.
    ASSERT_TRUE(uitest::waitFor([&] { return tileTitles(pane).size() == 3; }));
    // Long enough for the late reply to have come.
    EXPECT_FALSE(uitest::waitFor([&] { return tileTitles(pane).size() != 3; }, 500));
    EXPECT_EQ(tileTitles(pane), QStringList({"苹果", "梨", "桃"}));
    // Three crop requests: the automatic one for row 0 and one for each tap.
    EXPECT_EQ(server_.requestsFor("Photo", "zwListjk").size(), 3u);
}

// A kind with a huge list of crops: only about a screenful of tiles is built, and
// the last crop is reached by scrolling and opens its tool.
TEST_F(CropChooserTest, AHugeListBuildsWhatShowsAndReachesItsLast)
{
    QStringList names;
    for (int i = 0; i < 10000; ++i)
        names << QStringLiteral("作物%1").arg(i);
    server_.setReply("Photo", "zwCategoryjk", StubReply::json(kindsReply({{"1", "蔬菜"}})));
    server_.setReply("Photo", "zwListjk", StubReply::json(cropsReply(names)));
    auto chooser = open(toollinks::diseaseTool());
    contentView* pane = chooser->RightView();
    // rightArray holds all 10,000 crops as soon as the reply is handled, even though tiles are not
    // built for all of them.
    ASSERT_TRUE(uitest::waitFor([&] { return pane->rightArray().size() == 10000u; }));
    pane->layoutIfNeeded();
    auto built = [&] { return uitest::findSubviews<VLButton>(pane, false).size(); };
    // The cap of 100 buttons is the test's bound for roughly a screenful of tiles.
    EXPECT_LE(built(), 100);
    // Content height counts every row: 10000 / 3 rounded up is 3334 rows, each 275 / 3 high.
    EXPECT_DOUBLE_EQ(pane->contentSize().height, 3334 * 275.0 / 3);

    // An offset far beyond the content is asked for so the pane scrolls to its end.
    uitest::scrollTo(pane, {0, 1e9});
    // After the scroll, the number of buttons is still capped, so tiles are reused or replaced
    // rather than added.
    EXPECT_LE(built(), 100);
    // The last crop's tile exists only after the scroll, and tapping it must still open the
    // disease tool.
    ASSERT_TRUE(uitest::tapButton("作物9999", pane));
    uitest::settle();
    auto* picker = topAs<ZhengZhuangViewController>(nav_);
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->ZuoWuXuanZeM()->cropname, "作物9999");
}

// A list that is only a little longer than the pane: every tile is built, and scrolling reaches
// the last one.
TEST_F(CropChooserTest, ManyCropsScroll)
{
    QStringList names;
    for (int i = 0; i < 23; ++i)
        names << QStringLiteral("作物%1").arg(i);
    server_.setReply("Photo", "zwCategoryjk", StubReply::json(kindsReply({{"1", "蔬菜"}})));
    server_.setReply("Photo", "zwListjk", StubReply::json(cropsReply(names)));
    auto chooser = open(toollinks::diseaseTool());
    contentView* pane = chooser->RightView();
    ASSERT_TRUE(uitest::waitFor([&] { return pane->tiles().size() == 23; }));
    pane->layoutIfNeeded();
    // Eight rows of 91.67 points in a pane of 603: the last rows are reached by scrolling.
    EXPECT_DOUBLE_EQ(pane->contentSize().height, 8 * 275.0 / 3);
    EXPECT_LE(pane->frame().maxY(), 667);
    // A large target offset scrolls to the end, and a positive y offset shows the pane actually
    // moved.
    uitest::scrollTo(pane, {0, 10000});
    EXPECT_GT(pane->contentOffset().y, 0);

    // The last tile is tapped after scrolling and must open the tool for the 23rd crop.
    ASSERT_TRUE(uitest::tap(pane->tiles().last()));
    uitest::settle();
    auto* picker = topAs<ZhengZhuangViewController>(nav_);
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->ZuoWuXuanZeM()->cropname, "作物22");
}

}  // namespace
}  // namespace toolstest
