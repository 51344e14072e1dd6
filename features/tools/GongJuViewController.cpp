/*
 * Shows the tools tab as a grid of eight tile buttons. kTiles sets each tile's title, image and
 * link list. A tile's index becomes its tag, and clickButton switches on that tag to open the crop
 * chooser, the price quotes or a web page with the tile's links. The links go through VLButton as
 * a QVariantList and are turned back into strings when the tile is clicked.
 */
#include "features/tools/GongJuViewController.h"

#include "common/VLButton.h"
#include "features/tools/JiaGeViewController.h"
#include "features/tools/ToolLinks.h"
#include "features/tools/WebViewViewController.h"
#include "features/tools/XuanZeViewController.h"
#include "platform/ui/Guard.h"
#include "platform/ui/NavigationController.h"

namespace {

struct Tile {
    const char* title;
    const char* image;
    QStringList (*links)();
};

QStringList subsidy() { return {toollinks::subsidyPage()}; }
QStringList almanac() { return {toollinks::almanacPage()}; }
QStringList weather() { return {toollinks::weatherPage()}; }
QStringList prices() { return {QString(), QString()}; }
QStringList knowledge() { return {toollinks::knowledgePage()}; }

// The order of kTiles is relied on by clickButton: indices 0, 1 and 6 are crop tools, 5 is prices,
// and the rest are web pages.
const Tile kTiles[GongJuViewController::kTileCount] = {
    {"病害自查", "binghaizicha", toollinks::diseaseTool},
    {"找品种", "zhaopinzhong", toollinks::varietyTool},
    {"补贴直通车", "nongyaodaquan", subsidy},
    {"老黄历", "laohuangli", almanac},
    {"农天气", "nongtianqi", weather},
    {"价格行情", "jiagehangqing", prices},
    {"虫害自查", "chonhaizicha", toollinks::pestTool},
    {"知识库", "nongxuetang", knowledge},
};

QStringList toStrings(const QVariantList& list)
{
    QStringList out;
    for (const QVariant& v : list)
        out << v.toString();
    return out;
}

}  // namespace

void GongJuViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    view()->setBackgroundColor(ui::Color::whiteColor());
    // The view is as wide as the screen.
    const double w = view()->width() / 3;
    for (int i = 0; i < kTileCount; ++i) {
        // Three tiles to a row, 64 below the top. With a width of 375, w=125, and tile 4 sits at
        // x=125, y=189.
        auto* tile = new VLButton(ui::Rect(w * (i % 3), w * (i / 3) + 64, w, w));
        tile->setTag(i);
        QVariantList links;
        for (const QString& link : kTiles[i].links())
            links << link;
        tile->setLinkArr(links);
        tile->setTitle(QString::fromUtf8(kTiles[i].title), ui::ControlStateNormal);
        tile->setImage(ui::Image::named(QString::fromLatin1(kTiles[i].image)), ui::ControlStateNormal);
        tile->addTarget(ui::guard(this, [tile](GongJuViewController* self) { self->clickButton(tile); }));
        view()->addSubview(tile);
    }
}

void GongJuViewController::clickButton(VLButton* sender)
{
    ui::ViewControllerPtr next;
    // The tag is the index set in viewDidLoad, so the cases match the order of kTiles.
    switch (sender->tag()) {
    case 0:
    case 1:
    case 6: {
        auto chooser = std::make_shared<XuanZeViewController>();
        chooser->setLinkArr(toStrings(sender->linkArr()));
        chooser->setHidesBottomBarWhenPushed(true);
        next = chooser;
        break;
    }
    case 5:
        next = std::make_shared<JiaGeViewController>();
        next->setHidesBottomBarWhenPushed(true);
        break;
    // Tiles 2, 3, 4 and 7 open their links in a web screen; this screen does not hide the bottom
    // bar.
    default: {
        auto page = std::make_shared<WebViewViewController>();
        page->setLinks(toStrings(sender->linkArr()));
        next = page;
        break;
    }
    }
    if (ui::NavigationController* nav = navigationController())
        nav->pushViewController(next, true);
}
