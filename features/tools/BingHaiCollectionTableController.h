/*
 * Lists the user's collected diseases through the generic favorites list, supplying its own row
 * cell and its own setup on load.
 */
#pragma once
// The user's collected diseases ("我的收藏的病害").

#include "features/tools/BingHaiCollectionCell.h"
#include "features/tools/FavoriteListController.h"

class BingHaiCollectionTableController : public FavoriteListOf<BingHaiCollectionModel> {
public:
    BingHaiCollectionTableController();
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip) override;

protected:
    void viewDidLoad() override;
};
