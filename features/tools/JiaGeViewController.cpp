/*
 * Builds the price quotes screen. A "+自选" bar button pushes the price city chooser. The body is a
 * PagedTabsHome of two pages, watches grouped by crop and by market, under a strip at kStripY,
 * with an indicator as wide as the title.
 */
#include "features/tools/JiaGeViewController.h"

#include "features/tools/ChooseMarketTableController.h"
#include "features/tools/WatchListPages.h"
#include "platform/ui/BarItems.h"
#include "platform/ui/Button.h"
#include "platform/ui/Guard.h"
#include "platform/ui/NavigationController.h"

void JiaGeViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    view()->setBackgroundColor(ui::Color::whiteColor());
    setTitle(QStringLiteral("价格行情"));
    auto* add = new ui::Button(ui::Rect(0, 0, 80, 40), ui::ButtonType::Custom);
    add->setTitle(QStringLiteral("+自选"), ui::ControlStateNormal);
    // The guard ties the button's action to this screen's lifetime.
    add->addTarget(ui::guard(this, &JiaGeViewController::clickSelectedButton));
    navigationItem()->setRightBarButtonItem(ui::BarButtonItem::withCustomView(add));

    auto byCrop = std::make_shared<ZuoWuViewController>();
    byCrop->setTitle(QStringLiteral("按作物分组"));
    auto byMarket = std::make_shared<ShiChangViewController>();
    byMarket->setTitle(QStringLiteral("按市场分组"));
    PagedTabsHome::Options o;
    o.stripY = kStripY;
    o.indicator = PagedTabsHome::Indicator::TitleWidth;
    // The tab order here, crop first and then market, is the order of the pages.
    tabs_ = PagedTabsHome::make(this, {byCrop, byMarket}, o);
    tabs_->build();
}

void JiaGeViewController::clickSelectedButton()
{
    // The chooser is made by ChooseMarketTableController, and the chosen city leads on to the
    // market chooser.
    if (ui::NavigationController* nav = navigationController())
        nav->pushViewController(ChooseMarketTableController::makeCityChooser(), true);
}
