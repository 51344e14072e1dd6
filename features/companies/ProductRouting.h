#pragma once
// Where a company's product goes when tapped, in the product groups and a group's
// product list: a product with a home page pushes it on the tab's stack, another
// presents its picture page from the root; a group's "查看更多>>" its product list.

#include "features/companies/ChanPinModels.h"

namespace companies {

void openProduct(const QiYeChanPinListModel& product);
void openGroup(const QString& gid);

}  // namespace companies
