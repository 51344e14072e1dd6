/*
 * Checks the tools tab's grid of eight VLButton tiles and the screens they open. Tile layout is
 * measured on views of two widths. Each tile is then tapped inside a tab shell, the pushed
 * screen's type and links are checked, and the test pops back. The web screen tests cover which
 * links its view follows, what happens with no link or a non-web link, and a web engine module
 * that fails to load. A final snapshot checks the drawn colours at two pixels.
 */
#include "common/VLButton.h"
#include "features/tools/GongJuViewController.h"
#include "features/tools/JiaGeViewController.h"
#include "features/tools/ToolLinks.h"
#include "features/tools/WebViewViewController.h"
#include "features/tools/XuanZeViewController.h"
#include "platform/ui/Snapshot.h"
#include "platform/ui/WebEngineModule.h"
#include "platform/ui/WebView.h"
#include "tests/features/tools/ToolsFixture.h"
#include "tests/support/QtTestMain.h"

#include <QDir>
#include <QImage>

namespace toolstest {
namespace {

// The tools tab on a screen of another width.
class SizedTools : public GongJuViewController {
public:
    // Keeps the width so that loadView can build the root view at it.
    explicit SizedTools(double width) : width_(width) { }
    // Every root view gets a height of 568; only the width differs between the layout rows.
    void loadView() override { setView(new ui::View(ui::Rect(0, 0, width_, 568))); }

private:
    double width_;
};

class ToolsTabTest : public ToolsTest { };

QList<VLButton*> tilesOf(ui::ViewController* vc)
{
    // Tiles are sorted by tag, so index i is tag i whatever order findSubviews returns them in.
    QList<VLButton*> tiles = uitest::findSubviews<VLButton>(vc->view());
    std::sort(tiles.begin(), tiles.end(), [](VLButton* a, VLButton* b) { return a->tag() < b->tag(); });
    return tiles;
}

QStringList linksOf(VLButton* tile)
{
    QStringList out;
    // Each QVariant becomes a string, so the links compare as a plain QStringList.
    for (const QVariant& v : tile->linkArr())
        out << v.toString();
    return out;
}

// These hold the expected title and image name of each tile, indexed by tag.
const char* const kTitles[] = {"病害自查", "找品种",   "补贴直通车", "老黄历",
                               "农天气",   "价格行情", "虫害自查",   "知识库"};
const char* const kImages[] = {"binghaizicha", "zhaopinzhong",  "nongyaodaquan", "laohuangli",
                               "nongtianqi",   "jiagehangqing", "chonhaizicha",  "nongxuetang"};

TEST_F(ToolsTabTest, TilesInThreeRowsAtTwoWidths)
{
    struct Row {
        double screenWidth;
        double tile;  // side of a tile
    };
    // The tile side is a third of the screen width: 320 gives 106.67 and 375 gives 125.
    const Row rows[] = {{320, 320.0 / 3}, {375, 125}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.screenWidth);
        auto tools = std::make_shared<SizedTools>(row.screenWidth);
        const QList<VLButton*> tiles = tilesOf(tools.get());
        ASSERT_EQ(tiles.size(), 8);
        for (int i = 0; i < 8; ++i) {
            SCOPED_TRACE(i);
            VLButton* t = tiles[i];
            EXPECT_EQ(t->tag(), i);
            // Tiles fill rows of three from the left under a 64-point top bar; at width 375, tag 4
            // sits at x 125 and y 125 + 64 = 189.
            EXPECT_DOUBLE_EQ(t->x(), row.tile * (i % 3));
            EXPECT_DOUBLE_EQ(t->y(), row.tile * (i / 3) + 64);
            EXPECT_DOUBLE_EQ(t->width(), row.tile);
            EXPECT_DOUBLE_EQ(t->height(), row.tile);
            EXPECT_EQ(t->title(ui::ControlStateNormal), QString::fromUtf8(kTitles[i]));
            EXPECT_FALSE(t->image(ui::ControlStateNormal).isNull()) << kImages[i];
            EXPECT_EQ(t->image(ui::ControlStateNormal).name(), QString::fromLatin1(kImages[i]));
        }
        // Eight tiles take three rows, so at width 375 the last one ends at 64 + 3 × 125 = 439.
        EXPECT_DOUBLE_EQ(tiles.last()->frame().maxY(), 64 + 3 * row.tile);
    }
}

TEST_F(ToolsTabTest, EachTileOpensItsScreen)
{
    // The almanac tile's link comes from this setting, not from the server host.
    pf::Config::shared().setKey(pf::Config::kAlmanacPage, "http://almanac.example/today");
    const QString host = server_.baseUrl();
    struct Row {
        int tag;
        QStringList links;  // what the tile carries and the opened screen gets
        enum { Chooser, Web, Prices } opens;
    };
    // Chooser tiles carry a kind-list link and a crop-list link with a %@ placeholder, web tiles
    // carry one page link, and the price tile carries two empty strings.
    const Row rows[] = {
        {0,
         {host + "index.php?app=wap&mod=Photo&act=zwCategoryjk",
          host + "index.php?app=wap&mod=Photo&act=zwListjk&crops=%@"},
         Row::Chooser},
        {1,
         {host + "index.php?app=wap&mod=Seeds&act=zwCategoryjk",
          host + "index.php?app=wap&mod=Seeds&act=zwListjk&crops=%@"},
         Row::Chooser},
        {2, {host + "index.php?app=wap&mod=Zhuanti&act=msubsidy"}, Row::Web},
        {3, {"http://almanac.example/today"}, Row::Web},
        {4, {host + "index.php?app=wap&mod=Zhuanti&act=mweather"}, Row::Web},
        {5, {"", ""}, Row::Prices},
        {6,
         {host + "index.php?app=wap&mod=Photo&act=chZwCategoryjk",
          host + "index.php?app=wap&mod=Photo&act=chZwListjk&crops=%@"},
         Row::Chooser},
        {7, {host + "index.php?app=wap&mod=Knowledge&act=mindex"}, Row::Web},
    };
    server_.holdReplies();  // the choosers' kind lists stay unanswered
    auto tools = std::make_shared<GongJuViewController>();
    auto nav = showInTab(tools);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.tag);
        // value() gives null for a missing tag, which the ASSERT below turns into a plain failure.
        VLButton* tile = tilesOf(tools.get()).value(row.tag);
        ASSERT_TRUE(tile);
        EXPECT_EQ(linksOf(tile), row.links);
        ASSERT_TRUE(uitest::tap(tile));
        uitest::settle();
        // One tap pushes exactly one screen on top of the tools tab.
        ASSERT_EQ(nav->viewControllers().size(), 2u);
        ui::ViewController* top = nav->topViewController().get();
        switch (row.opens) {
        case Row::Chooser: {
            auto* chooser = dynamic_cast<XuanZeViewController*>(top);
            ASSERT_TRUE(chooser);
            EXPECT_EQ(chooser->linkArr(), row.links);
            EXPECT_TRUE(chooser->hidesBottomBarWhenPushed());
            break;
        }
        case Row::Web: {
            auto* page = dynamic_cast<WebViewViewController*>(top);
            ASSERT_TRUE(page);
            EXPECT_EQ(page->links(), row.links);
            ASSERT_TRUE(page->webView());
            EXPECT_EQ(page->webView()->requestedUrl(), QUrl(row.links[0]));
            // The web view fills the 375 by 667 window below the 64-point top bar.
            EXPECT_EQ(page->webView()->frame(), ui::Rect(0, 64, 375, 667 - 64));
            break;
        }
        case Row::Prices:
            ASSERT_TRUE(dynamic_cast<JiaGeViewController*>(top));
            EXPECT_TRUE(top->hidesBottomBarWhenPushed());
            break;
        }
        // Resetting the HUD and popping means the next tile is tapped from the tools tab with a
        // stack of one.
        ui::ProgressHUD::reset();
        nav->popViewControllerAnimated(false);
        uitest::settle();
    }
}

TEST_F(ToolsTabTest, WebScreenFollowsOnlyWebLinks)
{
    auto page = std::make_shared<WebViewViewController>();
    // Only the first of the two links is loaded, and it is loaded once.
    page->setLinks({server_.baseUrl() + "index.php?app=wap&mod=Zhuanti&act=mweather", "http://second.example/"});
    showInNavigation(page);
    auto* web = dynamic_cast<ui::FakeWebView*>(page->webView());
    ASSERT_TRUE(web);
    EXPECT_EQ(web->loadCount(), 1);
    EXPECT_EQ(web->requestedUrl().query(), "app=wap&mod=Zhuanti&act=mweather");
    EXPECT_EQ(page->view()->backgroundColor(), ui::Color::whiteColor());
    EXPECT_TRUE(page->title().isEmpty());

    struct Row {
        const char* url;
        bool followed;
    };
    // Only http and https are followed, with the scheme matched regardless of case; each other
    // scheme listed here returns false.
    const Row rows[] = {
        {"http://127.0.0.1/page", true}, {"https://example.com/a?b=c", true},
        {"HTTPS://example.com/", true},  {"tel:13800000000", false},
        {"file:///etc/passwd", false},   {"javascript:alert(1)", false},
        {"weixin://dl/business", false}, {"about:blank", false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(web->navigate(QUrl(row.url)), row.followed) << row.url;

    // A page set to no address loads nothing.
    auto empty = std::make_shared<WebViewViewController>();
    showInNavigation(empty);
    EXPECT_EQ(dynamic_cast<ui::FakeWebView*>(empty->webView())->loadCount(), 0);

    // An almanac setting of another scheme is never opened either.
    auto odd = std::make_shared<WebViewViewController>();
    odd->setLinks({"file:///etc/passwd"});
    showInNavigation(odd);
    EXPECT_EQ(dynamic_cast<ui::FakeWebView*>(odd->webView())->loadCount(), 0);
    EXPECT_TRUE(odd->webView()->followsOnlyHTTP());
}

// The web engine set up as the app does, from a module that does not load here: the
// weather and almanac pages say they cannot show instead of staying blank.
TEST_F(ToolsTabTest, AWebScreenSaysItsPageCannotShowWithoutTheEngine)
{
    // The module path names nothing that exists, so the engine cannot load for the first web view.
    ui::loadWebEngineOnFirstView(QStringLiteral("no-such-web-engine-module.so"), {});
    // Both the screen that tries the load and a later one must show the failure label and stop
    // loading.
    for (const bool first : {true, false}) {
        SCOPED_TRACE(first ? "the first web screen" : "a later one");
        auto page = std::make_shared<WebViewViewController>();
        page->setLinks({server_.baseUrl() + "index.php?app=wap&mod=Zhuanti&act=mweather"});
        showInNavigation(page);
        EXPECT_TRUE(uitest::waitFor([&] { return uitest::findLabel(page->view(), "网页无法显示") != nullptr; }));
        EXPECT_FALSE(page->webView()->isLoading());
    }
    // Plain recording views again for the tests after.
    ui::WebView::setFactory({});
}

TEST_F(ToolsTabTest, SnapshotOfTheToolsTab)
{
    auto nav = showInTab(std::make_shared<GongJuViewController>());
    const QImage shot = snapshotOfWindow("tools-tab");
    ASSERT_EQ(shot.size(), QSize(375, 667));
    // The first tile's disc (green) is drawn in its upper part; the empty ninth cell is white.
    const QColor disc = shot.pixelColor(62, 64 + 22);
    EXPECT_GT(disc.green(), disc.red() + 60);
    EXPECT_GT(disc.green(), disc.blue() + 60);
    // x 312 lies in the third column (250 to 375) and y 374 in the third row (314 to 439); that is
    // the ninth cell, which no tile fills.
    EXPECT_EQ(shot.pixelColor(312, 64 + 250 + 60), QColor(Qt::white));
}

}  // namespace
}  // namespace toolstest
