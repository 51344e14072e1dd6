/*
 * Lays out a custom-header home. buildPages places PagedTabsHome's strip at the header's height,
 * then adds a floating ask button over the chosen pages. The navigation bar is hidden on appear
 * and restored on disappear. setHeaderHeight only has an effect after buildPages, because tabs_ is
 * null before then.
 */
#include "common/HeaderTabsHome.h"

#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"

HeaderTabsHome::~HeaderTabsHome() = default;

void HeaderTabsHome::buildPages(std::vector<ui::ViewControllerPtr> pages, Pages options)
{
    PagedTabsHome::Options o;
    o.stripY = options.headerHeight;
    const double stripBottom = o.stripY + PagedTabsHome::kStripHeight;
    // The set is copied into the lambda. With a header of 100, the tables of pages that are not
    // full-width start at 100 + kStripHeight and end kBottomInset above the bottom.
    o.placement = [fullWidth = options.fullWidthPages, stripBottom](int index) {
        PagePlacement p;
        p.fullWidth = fullWidth.count(index) > 0;
        // Right under the strip: no status bar inset is added here, so none is taken off.
        if (!p.fullWidth)
            p.tableInsets = ui::EdgeInsets(stripBottom, 0, kBottomInset, 0);
        return p;
    };
    tabs_ = PagedTabsHome::make(this, std::move(pages), o);
    tabs_->build();

    const double h = view()->height();
    FloatingAskButton::Options ask;
    // All three heights are measured from the view's height at build time: firstY sits 20 above
    // the tab bar, raisedY sits 56 plus 20 above it, and outY is at the bottom edge.
    ask.firstY = h - FloatingAskButton::kSize - ui::TabBar::kHeight - 20;
    ask.raisedY = h - 56 - ui::TabBar::kHeight - 20;
    ask.outY = h;
    ask_ = std::make_unique<FloatingAskButton>(view(), ask);
    if (options.ask)
        ask_->setAction(std::move(options.ask));
    ask_->showOnPages(tabs_.get(), std::move(options.askPages));
}

void HeaderTabsHome::setHeaderHeight(double height)
{
    if (tabs_)
        tabs_->setStripY(height);
}

void HeaderTabsHome::viewWillAppear(bool animated)
{
    ui::ViewController::viewWillAppear(animated);
    if (ui::NavigationController* nav = navigationController())
        nav->setNavigationBarHidden(true, animated);
}

void HeaderTabsHome::viewWillDisappear(bool animated)
{
    ui::ViewController::viewWillDisappear(animated);
    // The screen below (and the one pushed over) expect the bar back.
    if (ui::NavigationController* nav = navigationController())
        nav->setNavigationBarHidden(false, animated);
}
