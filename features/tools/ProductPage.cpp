/*
 * Builds product pages through a maker the app installs, or a titled placeholder when no maker has
 * been installed.
 */
#include "features/tools/ProductPage.h"

#include "common/PlaceholderViewController.h"

namespace tools {
namespace {

ProductPageMaker& maker()
{
    // A function-local static, so the maker exists before its first use.
    static ProductPageMaker m;
    return m;
}

}  // namespace

void installProductPage(ProductPageMaker m) { maker() = std::move(m); }

ui::ViewControllerPtr makeProductPage(const QString& id)
{
    if (maker())
        return maker()(id);
    auto page = std::make_shared<PlaceholderViewController>(QStringLiteral("ChanPinHomeViewController"));
    page->setTitle(id);
    return page;
}

}  // namespace tools
