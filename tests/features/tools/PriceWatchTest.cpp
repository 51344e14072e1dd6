/*
 * Tests the price-watch screens. JiaGeViewController pages between watches grouped by crop
 * (ZuoWuViewController) and by market (ShiChangViewController); each page loads its list only when
 * first shown and lays every watch out as a marketButton tile, with an extra add row. A tile
 * pushes JiaGeXiangQingViewController for its pair. The choosers ChooseMarketTableController and
 * ChooseCropsTableController list a city's markets and a market's crops. Tapping a crop posts
 * "addCollectionjk", broadcasts the refresh notification that reloads the pages already made, and
 * returns to the price screen. A final table runs every list screen against the replies in
 * kFailures.
 */
#include "common/PelmarChooseCityController.h"
#include "features/tools/ChooseCropsTableController.h"
#include "features/tools/ChooseMarketTableController.h"
#include "features/tools/JiaGeViewController.h"
#include "features/tools/JiaGeXiangQingViewController.h"
#include "features/tools/WatchCells.h"
#include "features/tools/WatchListPages.h"
#include "features/tools/marketButton.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/RefreshControls.h"
#include "platform/ui/TextRender.h"
#include "tests/features/tools/PriceFixture.h"

#include <algorithm>

namespace toolstest {
namespace {

class PriceWatchTest : public PriceTest {
protected:
    std::shared_ptr<JiaGeViewController> openPrices()
    {
        auto prices = std::make_shared<JiaGeViewController>();
        nav_ = showInTab(std::make_shared<ui::ViewController>());
        nav_->pushViewController(prices, false);
        uitest::settle();
        return prices;
    }
    // Page 0 is taken to be the crop page. The dynamic_cast yields null if it is a different type,
    // so a wrong page fails the test rather than being misused.
    ZuoWuViewController* byCrop(const std::shared_ptr<JiaGeViewController>& p) const
    {
        return dynamic_cast<ZuoWuViewController*>(p->tabs()->page(0));
    }
    ShiChangViewController* byMarket(const std::shared_ptr<JiaGeViewController>& p) const
    {
        return dynamic_cast<ShiChangViewController*>(p->tabs()->page(1));
    }
    void TearDown() override
    {
        nav_.reset();
        PriceTest::TearDown();
    }
    std::shared_ptr<ui::NavigationController> nav_;
};

TEST_F(PriceWatchTest, PagesLoadWhenFirstShownUnderATitleWideIndicator)
{
    // Both replies are set up front, so the market page could load at once; the checks below show
    // it waits until it is shown.
    server_.setPathReply(path("myCollectionjk"), StubReply::json(watchRows({2})));
    server_.setPathReply(path("marketCollectionjk"), StubReply::json(watchRows({3}, "market")));
    auto prices = openPrices();
    EXPECT_EQ(prices->title(), "价格行情");
    PagedTabsHome* tabs = prices->tabs().get();
    ASSERT_TRUE(waitForCount("myCollectionjk", 1));
    ASSERT_TRUE(uitest::waitFor([&] { return byCrop(prices)->cropperArray().size() == 1; }));
    EXPECT_EQ(count("marketCollectionjk"), 0u);
    // The second page's view is not loaded until its tab is selected, so no market request has
    // been sent yet.
    EXPECT_FALSE(byMarket(prices)->isViewLoaded());

    const auto req = server_.requestsForPath(path("myCollectionjk"));
    EXPECT_EQ(req[0].method, "POST");
    EXPECT_EQ(req[0].queryValue("uid"), "7&x=1");
    EXPECT_EQ(req[0].queryItems.size(), 1);
    EXPECT_TRUE(req[0].body.isEmpty());

    // Visiting 0, 1 and then 0 again checks both pages and a return to an already-made page. The
    // selected title is disabled, and the indicator matches its label's width and is centred under
    // it.
    for (int page : {0, 1, 0}) {
        SCOPED_TRACE(page);
        tabs->selectPage(page);
        uitest::settle();
        ui::Button* title = tabs->titleButton(page);
        EXPECT_FALSE(title->isEnabled());
        EXPECT_TRUE(tabs->titleButton(1 - page)->isEnabled());
        EXPECT_DOUBLE_EQ(tabs->indicatorView()->width(), title->titleLabel()->width());
        EXPECT_LT(tabs->indicatorView()->width(), title->width() / 2);
        EXPECT_DOUBLE_EQ(tabs->indicatorView()->centerX(), title->centerX());
    }
    EXPECT_EQ(tabs->titleButton(0)->title(), "按作物分组");
    EXPECT_EQ(tabs->titleButton(1)->title(), "按市场分组");
    // Each page asked once: page 0's view is not made again.
    EXPECT_EQ(count("myCollectionjk"), 1u);
    ASSERT_TRUE(waitForCount("marketCollectionjk", 1));
    ASSERT_TRUE(uitest::waitFor([&] { return byMarket(prices)->marketArray().size() == 1; }));
    ui::TableView* table = byCrop(prices)->tableView();
    // The page's table fills the 375x667 screen from y 99 down.
    EXPECT_EQ(table->frame(), ui::Rect(0, 99, 375, 667 - 99));
}

TEST_F(PriceWatchTest, RowsOfTilesAndTheAddRow)
{
    // Rows of 0, 4, 5 and 9 watches. Row 1 is then replaced by hand so that it includes a watch
    // with no "id", "mid" or "isdrop".
    QJsonObject reply = watchRows({0, 4, 5, 9});
    QJsonArray rows = reply["list"].toArray();
    QJsonObject first = rows[1].toObject();
    first["grouplist"] = QJsonArray{watch("西红柿", "寿光蔬菜批发市场", true, "3.5"), watch("黄瓜", "新发地", false),
                                    QJsonObject{{"cropname", "茄子"}, {"price", "1"}, {"market", "新发地"}},
                                    watch("辣椒", "新发地", true)};
    rows[1] = first;
    reply["list"] = rows;
    server_.setPathReply(path("myCollectionjk"), StubReply::json(reply));
    auto prices = openPrices();
    ZuoWuViewController* page = byCrop(prices);
    ui::TableView* table = page->tableView();
    ASSERT_TRUE(uitest::waitFor([&] { return table->numberOfRowsInSection(0) == 4; }));

    // Four tiles fit on a line and each line adds 80 points to a 10-point base. An empty row still
    // gets one line: 0 and 4 watches give 90, 5 gives 170 and 9 gives 250.
    const double heights[] = {90, 90, 170, 250};
    for (int r = 0; r < 4; ++r)
        EXPECT_EQ(table->rectForRowAtIndexPath({0, r}).height, heights[r]) << r;
    // The add row sits alone in a second section with the height of one line.
    ASSERT_EQ(table->numberOfSections(), 2);
    EXPECT_EQ(table->rectForRowAtIndexPath({1, 0}).height, 90);
    table->scrollToRowAtIndexPath({1, 0}, ui::TableViewScrollPosition::Bottom, false);
    auto* add = dynamic_cast<OptionalCell*>(table->cellForRowAtIndexPath({1, 0}));
    ASSERT_TRUE(add);
    EXPECT_EQ(add->button()->title(), "添加自选");
    EXPECT_EQ(add->button()->frame(), ui::Rect(10, 10, 70, 70));

    table->scrollToRowAtIndexPath({0, 0}, ui::TableViewScrollPosition::Top, false);
    auto* cell = dynamic_cast<CropperCell*>(table->cellForRowAtIndexPath({0, 1}));
    ASSERT_TRUE(cell);
    struct Tile {
        QString text;
        ui::Color color;
    };
    // A tile's text is crop, price, "元/公斤" and market. The fell colour is used when "isdrop" is
    // true, and the rose colour otherwise, including when the key is missing.
    const Tile tiles[] = {{"西红柿3.5元/公斤寿光蔬菜批发市场", marketButton::kFellColor},
                          {"黄瓜2.5元/公斤新发地", marketButton::kRoseColor},
                          {"茄子1元/公斤新发地", marketButton::kRoseColor},  // no "isdrop"
                          {"辣椒2.5元/公斤新发地", marketButton::kFellColor}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        marketButton* tile = cell->tileAt(i);
        ASSERT_TRUE(tile);
        EXPECT_EQ(tile->title(), tiles[i].text);
        EXPECT_EQ(tile->backgroundColor(), tiles[i].color);
        EXPECT_EQ(tile->currentTitleColor(), ui::Color::whiteColor());
        // 70-point tiles on a 75-point pitch from x 5.
        EXPECT_EQ(tile->frame(), ui::Rect(5 + 75 * i, 5, 70, 70));
    }
    auto* nine = dynamic_cast<CropperCell*>(table->cellForRowAtIndexPath({0, 3}));
    ASSERT_TRUE(nine);
    // Tile 8 starts the third line: y = 5 + 2 × 75 = 155.
    EXPECT_EQ(nine->tileAt(8)->frame(), ui::Rect(5, 155, 70, 70));
    snapshotOfWindow("price_tiles");
}

// A tile shows its whole text inside its 70 points: 14-point text while it fits, a
// smaller step for a long market name, and at 11 points what fits ending in "…".
TEST_F(PriceWatchTest, TilesShowLongMarketNamesInsideTheTile)
{
    // Each case gives the allowed font size range and whether the whole text must fit without
    // truncation.
    const struct {
        const char* market;
        double minFont, maxFont;
        bool whole;
    } cases[] = {
        {"新发地", 14, 14, true},
        {"寿光蔬菜批发市场", 11, 13, true},
        {"北京新发地农产品批发市场", 11, 13, true},
        {"内蒙古自治区呼和浩特市东瓦窑农副产品批发市场有限责任公司", 11, 11, false},
    };
    QJsonArray group;
    for (const auto& c : cases)
        group.append(watch("西红柿", QString::fromUtf8(c.market), true, "3.5"));
    const QJsonObject row{{"cropname", "西红柿"}, {"grouplist", group}};
    server_.setPathReply(path("myCollectionjk"), StubReply::json(QJsonObject{{"list", QJsonArray{row}}}));
    auto prices = openPrices();
    ui::TableView* table = byCrop(prices)->tableView();
    ASSERT_TRUE(uitest::waitFor([&] { return table->numberOfRowsInSection(0) == 1; }));
    auto* cell = dynamic_cast<CropperCell*>(table->cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(cell);
    // Forces layout so the labels' fonts and frames are final before they are read.
    cell->layoutIfNeeded();
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.market);
        marketButton* tile = cell->tileAt(i);
        ASSERT_TRUE(tile);
        EXPECT_EQ(tile->frame().size(), ui::Size(70, 70));
        ui::Label* label = tile->titleLabel();
        EXPECT_EQ(label->text(), QStringLiteral("西红柿3.5元/公斤") + QString::fromUtf8(c.market));
        EXPECT_GE(label->font().pointSize(), c.minFont);
        EXPECT_LE(label->font().pointSize(), c.maxFont);
        const ui::Rect f = label->frame();
        EXPECT_TRUE(f.x >= 0 && f.y >= 0 && f.maxX() <= 70 && f.maxY() <= 70) << f.y << " " << f.maxY();
        // The label's text is laid out again at its own font and width, so the test measures
        // truncation and height the same way the label does.
        const auto lines = ui::detail::layoutText(label->text(), label->font(), f.width, label->numberOfLines());
        EXPECT_EQ(lines.truncated, !c.whole);
        EXPECT_LE(lines.size.height, f.height);
    }
    snapshotOfWindow("price_tiles_long_markets");
}

// A crop watched at thousands of markets: tiles only for the lines near sight, those of
// the end built once the list is scrolled there; a tile there opens its own pair.
TEST_F(PriceWatchTest, ARowOfThousandsOfWatchesHasTilesNearSightOnly)
{
    // 10000 watches in one row make a cell far taller than the screen.
    constexpr int kWatches = 10000;
    server_.setPathReply(path("myCollectionjk"), StubReply::json(watchRows({kWatches})));
    auto prices = openPrices();
    ui::TableView* table = byCrop(prices)->tableView();
    ASSERT_TRUE(uitest::waitFor([&] { return table->numberOfRowsInSection(0) == 1; }));
    uitest::settle();
    auto* cell = dynamic_cast<CropperCell*>(table->cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(cell);
    auto shownTiles = [&] {
        QList<marketButton*> shown;
        for (ui::View* v : cell->contentView()->subviews())
            if (!v->isHidden())
                shown << dynamic_cast<marketButton*>(v);
        return shown;
    };
    // Far fewer subviews than watches: tiles exist only for the lines near the visible area.
    EXPECT_LT(cell->contentView()->subviews().size(), 200);
    ASSERT_FALSE(shownTiles().isEmpty());
    EXPECT_EQ(shownTiles().first()->marketGM()->market, "市场0");

    // The last line of tiles in sight.
    const double lastLine = cell->frame().y + 5 + (kWatches - 1) / 4 * 75;
    table->setContentOffset({0, lastLine - 300});
    uitest::settle();
    EXPECT_LT(cell->contentView()->subviews().size(), 200);
    marketButton* last = nullptr;
    for (marketButton* t : shownTiles())
        if (t->marketGM()->market == "市场9999")
            last = t;
    ASSERT_TRUE(last);
    // 9999 % 4 = 3, so the tile is in the fourth column, at x 5 + 3 × 75 = 230.
    EXPECT_EQ(last->frame(), ui::Rect(5 + 3 * 75, 5 + (kWatches - 1) / 4 * 75, 70, 70));
    ASSERT_TRUE(uitest::tap(last));
    uitest::settle();
    auto* detail = topAs<JiaGeXiangQingViewController>(nav_);
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->marketGroupM()->market, "市场9999");
}

// Rows built straight from the helper let a single cell be reused without a table.
TEST_F(PriceWatchTest, AReusedRowHidesOrAddsTiles)
{
    auto row = [](int n) {
        auto m = std::make_shared<CropperModel>();
        m->setKeyValues(watchRows({n})["list"].toArray()[0].toObject());
        return m;
    };
    MarketCell byMarket(ui::TableViewCellStyle::Default, "MarketCell");
    CropperCell cell(ui::TableViewCellStyle::Default, "CropperCell");
    struct Step {
        int entries;
        int tiles;  // tiles the row holds after it
    };
    // Going from 5 to 2 entries keeps five tiles and hides the last three. Going to 6 adds one
    // tile. Going to 0 keeps all six tiles, hidden.
    for (const Step& s : {Step{5, 5}, Step{2, 5}, Step{6, 6}, Step{0, 6}}) {
        SCOPED_TRACE(s.entries);
        cell.setCropperM(row(s.entries));
        const QList<ui::View*> views = cell.contentView()->subviews();
        ASSERT_EQ(views.size(), s.tiles);
        for (int i = 0; i < views.size(); ++i)
            EXPECT_EQ(views[i]->isHidden(), i >= s.entries) << i;
    }
    auto m = std::make_shared<MarketModel>();
    m->setKeyValues(watchRows({3}, "market")["list"].toArray()[0].toObject());
    byMarket.setMarketM(m);
    // With the row key "market", the row's label "行0" becomes the model's market.
    EXPECT_EQ(m->market, "行0");
    EXPECT_EQ(byMarket.contentView()->subviews().size(), 3);
    // Lines of four tiles again: 12 watches fill three lines (10 + 3 × 80 = 250), and 13 need a
    // fourth (330).
    EXPECT_EQ(WatchRowModel::heightFor(12), 250);
    EXPECT_EQ(WatchRowModel::heightFor(13), 330);
}

TEST_F(PriceWatchTest, ATileOpensItsHistory)
{
    server_.setPathReply(path("myCollectionjk"), StubReply::json(watchRows({2})));
    auto prices = openPrices();
    ui::TableView* table = byCrop(prices)->tableView();
    ASSERT_TRUE(uitest::waitFor([&] { return table->numberOfRowsInSection(0) == 1; }));
    auto* cell = dynamic_cast<CropperCell*>(table->cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(cell);
    ASSERT_TRUE(uitest::tap(cell->tileAt(1)));
    uitest::settle();
    auto* detail = topAs<JiaGeXiangQingViewController>(nav_);
    ASSERT_TRUE(detail);
    // The pushed screen gets the same model object as the tile, not a copy with equal fields.
    EXPECT_EQ(detail->marketGroupM(), cell->tileAt(1)->marketGM());
    EXPECT_EQ(detail->marketGroupM()->market, "市场1");
}

// ---- choosers

QJsonObject marketsReply(const QStringList& names)
{
    QJsonArray a;
    for (const QString& n : names)
        a.append(QJsonObject{{"mid", "m-" + n}, {"market", n}});
    return QJsonObject{{"list", a}};
}

// Crop ids start at "10", so crop i has cid 10 + i.
QJsonObject cropsOfMarket(int n)
{
    QJsonArray a;
    for (int i = 0; i < n; ++i)
        a.append(QJsonObject{
            {"cid", QString::number(10 + i)}, {"cropname", QStringLiteral("作物%1").arg(i)}, {"image", ""}});
    return QJsonObject{{"list", a}};
}

TEST_F(PriceWatchTest, MarketChooserListsTheCitysMarketsAndOpensTheirCrops)
{
    server_.setPathReply(path("marketListjk"), StubReply::json(marketsReply({"寿光蔬菜批发市场", "新发地"})));
    server_.setPathReply(path("marketZwjk"), StubReply::json(cropsOfMarket(5)));
    auto city = std::make_shared<PelmarCity>();
    city->setCityID("37&a=b");
    city->setCityName("潍坊");
    auto markets = std::make_shared<ChooseMarketTableController>();
    markets->setCityM(city);
    nav_ = showInTab(markets);
    EXPECT_EQ(markets->title(), "选择市场");
    ui::TableView* table = markets->tableView();
    ASSERT_TRUE(uitest::waitFor([&] { return table->numberOfRowsInSection(0) == 2; }));
    const auto req = server_.requestsForPath(path("marketListjk"));
    ASSERT_EQ(req.size(), 1u);
    // This request sends a JSON body with the account's uid and the city, and no query string.
    EXPECT_EQ(req[0].json.toObject(), (QJsonObject{{"uid", "7&x=1"}, {"cityid", "37&a=b"}, {"cityname", "潍坊"}}));
    EXPECT_TRUE(req[0].queryItems.isEmpty());
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 0})->textLabel()->text(), "寿光蔬菜批发市场");
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 0})->accessoryType(),
              ui::TableViewCellAccessoryType::DisclosureIndicator);

    ASSERT_TRUE(uitest::tapRow(table, {0, 1}));
    uitest::settle();
    auto* crops = topAs<ChooseCropsTableController>(nav_);
    ASSERT_TRUE(crops);
    EXPECT_EQ(crops->title(), "选择作物");
    EXPECT_EQ(crops->marketM()->market, "新发地");
    ASSERT_TRUE(uitest::waitFor([&] { return crops->cropArray().size() == 5; }));
    const auto cropReq = server_.requestsForPath(path("marketZwjk"));
    ASSERT_EQ(cropReq.size(), 1u);
    EXPECT_EQ(cropReq[0].queryValue("mid"), "m-新发地");
    EXPECT_TRUE(cropReq[0].body.isEmpty());
    // All crops share a single grid row, whose height for five crops is 118.
    EXPECT_EQ(crops->tableView()->numberOfRowsInSection(0), 1);
    EXPECT_EQ(crops->tableView()->rectForRowAtIndexPath({0, 0}).height, 118);
}

TEST_F(PriceWatchTest, CropGridHeightsAndButtons)
{
    // Four crops per line, 54 points per line plus a 10-point base, with at least one line: 0–4
    // give 64, 5–8 give 118 and 9–12 give 172.
    const std::pair<int, double> heights[] = {{0, 64}, {4, 64}, {5, 118}, {8, 118}, {9, 172}, {12, 172}};
    for (const auto& [n, h] : heights)
        EXPECT_EQ(ChooseCropsTableController::calculateCellHeight(n), h) << n;

    ChooseCropCell cell(ui::TableViewCellStyle::Default, "ChooseCropCell");
    cell.setFrame(ui::Rect(0, 0, 320, 118));
    std::vector<ChooseCropsModelPtr> crops =
        pf::json::modelsFromArray<ChooseCropsModel>(cropsOfMarket(5)["list"].toArray());
    cell.setCropArray(crops);
    cell.layoutIfNeeded();
    const QList<ui::View*> buttons = cell.contentView()->subviews();
    ASSERT_EQ(buttons.size(), 5);
    // 55-wide buttons with 20-point gaps: x 20, 95, 170, 245. The fifth button wraps to y 10 + 54
    // = 64.
    EXPECT_EQ(buttons[0]->frame(), ui::Rect(20, 10, 55, 44));
    EXPECT_EQ(buttons[1]->frame(), ui::Rect(95, 10, 55, 44));
    EXPECT_EQ(buttons[4]->frame(), ui::Rect(20, 64, 55, 44));
    EXPECT_EQ(dynamic_cast<ui::Button*>(buttons[3])->title(), "作物3");
    // A new list replaces the buttons.
    cell.setCropArray({crops[0]});
    EXPECT_EQ(cell.contentView()->subviews().size(), 1);
}

// openCrops rebuilds the whole path a user takes to add a watch. The crop chooser gets a market
// with mid "9" directly, so only the crop request is served.
class AddWatchTest : public PriceWatchTest {
protected:
    // Pushes the city chooser, the market chooser and the crop chooser over `below`.
    std::shared_ptr<ChooseCropsTableController> openCrops(const std::vector<ui::ViewControllerPtr>& below,
                                                          int cropCount = 3)
    {
        server_.setPathReply(path("marketZwjk"), StubReply::json(cropsOfMarket(cropCount)));
        nav_ = showInTab(below[0]);
        for (size_t i = 1; i < below.size(); ++i)
            nav_->pushViewController(below[i], false);
        nav_->pushViewController(ChooseMarketTableController::makeCityChooser(), false);
        auto markets = std::make_shared<ChooseMarketTableController>();
        nav_->pushViewController(markets, false);
        auto crops = std::make_shared<ChooseCropsTableController>();
        auto market = std::make_shared<ChooseMarketModel>();
        market->mid = "9";
        market->market = "寿光蔬菜批发市场";
        crops->setMarketM(market);
        nav_->pushViewController(crops, false);
        uitest::settle();
        // EXPECT is used here rather than ASSERT because gtest's ASSERT macros only compile in
        // functions that return void.
        EXPECT_TRUE(uitest::waitFor([&] { return crops->cropArray().size() == size_t(cropCount); }));
        return crops;
    }
    bool tapCrop(ChooseCropsTableController* crops, int i)
    {
        auto* cell = dynamic_cast<ChooseCropCell*>(crops->tableView()->cellForRowAtIndexPath({0, 0}));
        return cell && uitest::tap(cell->contentView()->subviews().value(i));
    }
};

TEST_F(AddWatchTest, AnAddReturnsToThePriceScreenWhereverItSits)
{
    server_.setPathReply(path("addCollectionjk"), StubReply::json(QJsonObject{{"message", "ok"}}));
    struct Case {
        const char* label;
        int others;   // plain screens above the stack's root
        bool prices;  // the price screen above them
        size_t depthAfter;
    };
    // With the price screen at index 1 or 2, the stack returns to it. Without one, it returns to
    // the controller below the city chooser. In every case the top afterwards is the last
    // controller of `below`.
    for (const Case& c : {Case{"at index 1", 0, true, 2}, Case{"at index 2", 1, true, 3}, Case{"none", 1, false, 2}}) {
        SCOPED_TRACE(c.label);
        ui::ProgressHUD::reset();
        std::vector<ui::ViewControllerPtr> below{std::make_shared<ui::ViewController>()};
        for (int i = 0; i < c.others; ++i)
            below.push_back(std::make_shared<ui::ViewController>());
        if (c.prices)
            below.push_back(std::make_shared<JiaGeViewController>());
        int heard = 0;
        const pf::ObserverId id = pf::NotificationCenter::defaultCenter().addObserver(
            &heard, "UIChooseCropsRefreshTableViewNotification", [&](const pf::Notification&) { ++heard; });
        auto crops = openCrops(below);
        // The server keeps requests from earlier passes, so the count is taken first and exactly
        // one more is expected.
        const size_t adds = count("addCollectionjk");
        ASSERT_TRUE(tapCrop(crops.get(), 1));
        ASSERT_TRUE(uitest::waitFor([&] { return heard == 1; }));
        pf::NotificationCenter::defaultCenter().removeObserver(id);
        uitest::settle();
        EXPECT_EQ(ui::ProgressHUD::lastText(), "添加成功!");
        EXPECT_EQ(nav_->viewControllers().size(), c.depthAfter);
        EXPECT_EQ(nav_->topViewController(), below.back());
        const auto req = server_.requestsForPath(path("addCollectionjk"));
        ASSERT_EQ(req.size(), adds + 1);
        // The body combines the account's uid, crop 1's cid "11" and name, and the market given to
        // the chooser.
        EXPECT_EQ(
            req.back().json.toObject(),
            (QJsonObject{
                {"uid", "7&x=1"}, {"cid", "11"}, {"cropname", "作物1"}, {"mid", "9"}, {"market", "寿光蔬菜批发市场"}}));
    }
}

// A market of thousands of crops: buttons only for the lines near sight, in crop order,
// those of the end built once the list is scrolled there; a crop there adds itself.
TEST_F(AddWatchTest, AMarketOfThousandsOfCropsHasButtonsNearSightOnly)
{
    constexpr int kCrops = 10000;
    server_.setPathReply(path("addCollectionjk"), StubReply::json(QJsonObject{{"message", "ok"}}));
    auto crops = openCrops({std::make_shared<ui::ViewController>(), std::make_shared<JiaGeViewController>()}, kCrops);
    ui::TableView* table = crops->tableView();
    auto* cell = dynamic_cast<ChooseCropCell*>(table->cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(cell);
    auto tagsShown = [&] {
        QList<int> tags;
        for (ui::View* v : cell->contentView()->subviews())
            tags << v->tag();
        return tags;
    };
    QList<int> tags = tagsShown();
    ASSERT_FALSE(tags.isEmpty());
    EXPECT_LT(tags.size(), 200);
    EXPECT_EQ(tags.first(), 0);
    // Tags are crop indexes, so ascending tags mean the buttons are in crop order.
    EXPECT_TRUE(std::is_sorted(tags.begin(), tags.end()));

    table->setContentOffset(table->maximumContentOffset());
    uitest::settle();
    tags = tagsShown();
    ASSERT_FALSE(tags.isEmpty());
    EXPECT_LT(tags.size(), 200);
    EXPECT_EQ(tags.last(), kCrops - 1);
    EXPECT_TRUE(std::is_sorted(tags.begin(), tags.end()));
    auto* last = dynamic_cast<ui::Button*>(cell->contentView()->subviews().last());
    ASSERT_TRUE(last);
    EXPECT_EQ(last->title(), "作物9999");
    // The fourth of its line.
    EXPECT_EQ(last->frame(), ui::Rect(20 + 3 * (last->width() + 20), (kCrops - 1) / 4 * 54 + 10, last->width(), 44));

    const size_t adds = count("addCollectionjk");
    ASSERT_TRUE(uitest::tap(last));
    ASSERT_TRUE(uitest::waitFor([&] { return count("addCollectionjk") == adds + 1; }));
    const QJsonObject sent = server_.requestsForPath(path("addCollectionjk")).back().json.toObject();
    // The last crop's cid is 10 + 9999 = 10009.
    EXPECT_EQ(sent.value("cid"), "10009");
    EXPECT_EQ(sent.value("cropname"), "作物9999");
}

TEST_F(AddWatchTest, AFailedAddStaysAndASecondTapWaits)
{
    auto crops = openCrops({std::make_shared<ui::ViewController>(), std::make_shared<JiaGeViewController>()});
    const size_t depth = nav_->viewControllers().size();
    struct Case {
        const char* label;
        StubReply reply;
    };
    // A failed add, whether from the message, the status or a dropped connection, leaves the stack
    // as it was and clears isAdding.
    for (const Case& c : {Case{"other message", StubReply::json(QJsonObject{{"message", "error"}})},
                          Case{"HTTP 500", StubReply::json(QJsonObject{{"message", "ok"}}, 500)},
                          Case{"dropped", StubReply::dropped()}}) {
        SCOPED_TRACE(c.label);
        ui::ProgressHUD::reset();
        server_.setPathReply(path("addCollectionjk"), c.reply);
        ASSERT_TRUE(tapCrop(crops.get(), 0));
        ASSERT_TRUE(uitest::waitFor([] { return ui::ProgressHUD::kind() == ui::HUDKind::Error; }));
        EXPECT_EQ(ui::ProgressHUD::text(), "添加失败!");
        EXPECT_EQ(nav_->viewControllers().size(), depth);
        EXPECT_FALSE(crops->isAdding());
    }

    // Two taps while the add runs send one request.
    server_.setPathReply(path("addCollectionjk"), StubReply::json(QJsonObject{{"message", "ok"}}));
    // Holding replies keeps the first add in flight, so the second tap lands while it runs and
    // must not send anything.
    server_.holdReplies();
    const size_t before = count("addCollectionjk");
    ASSERT_TRUE(tapCrop(crops.get(), 0));
    ASSERT_TRUE(tapCrop(crops.get(), 2));
    ASSERT_TRUE(waitForCount("addCollectionjk", before + 1));
    uitest::settle();
    EXPECT_EQ(count("addCollectionjk"), before + 1);
    server_.releaseReplies();
    // Once released, the single successful add returns to the price screen: the root plus prices,
    // two controllers.
    ASSERT_TRUE(uitest::waitFor([&] { return nav_->viewControllers().size() == 2; }));
    EXPECT_EQ(count("addCollectionjk"), before + 1);
}

TEST_F(PriceWatchTest, AnAddOrDeleteReloadsOnlyMadePages)
{
    server_.setPathReply(path("myCollectionjk"), StubReply::json(watchRows({1})));
    server_.setPathReply(path("marketCollectionjk"), StubReply::json(watchRows({1}, "market")));
    auto prices = openPrices();
    ASSERT_TRUE(waitForCount("myCollectionjk", 1));
    ASSERT_TRUE(uitest::waitFor([&] { return !byCrop(prices)->tableView()->refreshHeader()->isRefreshing(); }));
    // Before page 1 exists, the notification reloads only the crop page.
    pf::NotificationCenter::defaultCenter().postNotificationName("UIChooseCropsRefreshTableViewNotification");
    ASSERT_TRUE(waitForCount("myCollectionjk", 2));
    EXPECT_EQ(count("marketCollectionjk"), 0u);
    prices->tabs()->selectPage(1);
    ASSERT_TRUE(waitForCount("marketCollectionjk", 1));
    ASSERT_TRUE(uitest::waitFor([&] { return !byMarket(prices)->tableView()->refreshHeader()->isRefreshing(); }));
    // Once both pages exist, one notification reloads each of them.
    pf::NotificationCenter::defaultCenter().postNotificationName("UIChooseCropsRefreshTableViewNotification");
    ASSERT_TRUE(waitForCount("myCollectionjk", 3));
    ASSERT_TRUE(waitForCount("marketCollectionjk", 2));
}

// With no watches, both the "+自选" button and the add row push the city chooser on the same stack,
// giving a depth of 3.
TEST_F(PriceWatchTest, AddButtonsOpenThePriceCityChooserOnTheSameStack)
{
    server_.setPathReply(path("myCollectionjk"), StubReply::json(watchRows({})));
    auto prices = openPrices();
    ui::TableView* table = byCrop(prices)->tableView();
    ASSERT_TRUE(uitest::waitFor([&] { return !table->refreshHeader()->isRefreshing(); }));
    ASSERT_TRUE(uitest::tapButton("+自选"));
    uitest::settle();
    EXPECT_TRUE(topAs<PelmarChooseCityController>(nav_));
    nav_->popViewControllerAnimated(false);
    uitest::settle();
    auto* add = dynamic_cast<OptionalCell*>(table->cellForRowAtIndexPath({1, 0}));
    ASSERT_TRUE(add);
    ASSERT_TRUE(uitest::tap(add->button()));
    uitest::settle();
    EXPECT_TRUE(topAs<PelmarChooseCityController>(nav_));
    EXPECT_EQ(nav_->viewControllers().size(), 3u);
}

// ---- failures

struct Failure {
    const char* label;
    StubReply reply;
};
// Shared failure replies: transport and status errors, plus bodies from which no list can be read.
const Failure kFailures[] = {
    {"HTTP 500", StubReply::json(QJsonObject{{"message", "error"}}, 500)},
    {"malformed JSON", StubReply::raw("{\"list\": [", "text/html")},
    {"dropped connection", StubReply::dropped()},
    // Replies no list can be read from.
    {"an empty 200", StubReply::raw("", "text/html")},
    {"an array", StubReply::raw("[]", "text/html")},
    {"a number", StubReply::raw("42", "text/html")},
    {"an empty object", StubReply::raw("{}", "text/html")},
};

// Every list screen is run against every failure. Each must show the failure text, stop its
// refresh header if it has one, and keep the expected number of rows.
TEST_F(PriceWatchTest, FailedListsTellTheUserAndEndTheHeader)
{
    struct Screen {
        const char* name;
        const char* action;
        std::function<ui::ViewControllerPtr()> make;
        std::function<ui::TableView*(ui::ViewController*)> table;
        int rowsLeft;  // rows of the first section a failed load leaves
        bool pulls;    // a refresh header sits over the list
    };
    // The crop chooser keeps its single grid row after a failure. The price detail screen has no
    // refresh header.
    const Screen screens[] = {
        {"prices home", "myCollectionjk", [] { return std::make_shared<JiaGeViewController>(); },
         [](ui::ViewController* vc) {
             return static_cast<WatchListPage*>(static_cast<JiaGeViewController*>(vc)->tabs()->page(0))->tableView();
         },
         0, true},
        {"crop watches", "myCollectionjk", [] { return std::make_shared<ZuoWuViewController>(); },
         [](ui::ViewController* vc) { return static_cast<WatchListPage*>(vc)->tableView(); }, 0, true},
        {"market watches", "marketCollectionjk", [] { return std::make_shared<ShiChangViewController>(); },
         [](ui::ViewController* vc) { return static_cast<WatchListPage*>(vc)->tableView(); }, 0, true},
        {"markets", "marketListjk", [] { return std::make_shared<ChooseMarketTableController>(); },
         [](ui::ViewController* vc) { return static_cast<ui::TableViewController*>(vc)->tableView(); }, 0, true},
        {"a market's crops", "marketZwjk", [] { return std::make_shared<ChooseCropsTableController>(); },
         [](ui::ViewController* vc) { return static_cast<ui::TableViewController*>(vc)->tableView(); }, 1, true},
        {"price detail", "priceListjk",
         [] {
             auto pair = std::make_shared<MarketGroupModel>();
             pair->setKeyValues(watch("西红柿", "寿光蔬菜批发市场"));
             auto detail = std::make_shared<JiaGeXiangQingViewController>();
             detail->setMarketGroupM(pair);
             return detail;
         },
         [](ui::ViewController* vc) { return static_cast<JiaGeXiangQingViewController*>(vc)->tableView(); }, 0, false},
    };
    for (const Screen& s : screens) {
        for (const Failure& f : kFailures) {
            SCOPED_TRACE(std::string(s.name) + " " + f.label);
            ui::ProgressHUD::reset();
            server_.setPathReply(path(s.action), f.reply);
            ui::ViewControllerPtr vc = s.make();
            // A new stack is built each pass, so every screen starts fresh and loads on appearing.
            nav_ = showInTab(vc);
            ASSERT_TRUE(uitest::waitFor([] { return ui::ProgressHUD::kind() == ui::HUDKind::Error; }));
            EXPECT_EQ(ui::ProgressHUD::text(), "获取失败");
            ui::TableView* table = s.table(vc.get());
            // The presence of a header must match the row's expectation before its state is read.
            ASSERT_EQ(table->refreshHeader() != nullptr, s.pulls);
            if (s.pulls) {
                EXPECT_FALSE(table->refreshHeader()->isRefreshing());
            }
            EXPECT_EQ(table->numberOfRowsInSection(0), s.rowsLeft);
        }
    }
}

}  // namespace
}  // namespace toolstest
