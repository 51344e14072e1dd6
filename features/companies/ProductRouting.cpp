/*
 * Turns a tap on a product or on a group link into navigation. A product with `past` set pushes
 * its home page by ID onto the current company stack. Any other product presents a picture page
 * built from its `imageraw` and `detail`. A group pushes its list by `gid`.
 */
#include "features/companies/ProductRouting.h"

#include "features/companies/ChanPinHomeViewController.h"
#include "features/companies/CompanyStack.h"
#include "features/companies/MoreViewController.h"
#include "features/companies/TuJiDetailViewController.h"

namespace companies {

void openProduct(const QiYeChanPinListModel& product)
{
    if (product.past) {
        auto page = std::make_shared<ChanPinHomeViewController>();
        page->setID(product.ID);
        // With no current stack the page is dropped and nothing opens.
        if (ui::NavigationController* nav = currentStack())
            nav->pushViewController(page, true);
        return;
    }
    auto picture = std::make_shared<TuJiDetailViewController>();
    picture->setImageraw(product.imageraw);
    picture->setDetail(product.detail);
    presentFromRoot(picture);
}

void openGroup(const QString& gid)
{
    auto more = std::make_shared<MoreViewController>();
    more->setGid(gid);
    if (ui::NavigationController* nav = currentStack())
        nav->pushViewController(more, true);
}

}  // namespace companies
