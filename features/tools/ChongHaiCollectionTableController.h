#pragma once
// The user's collected pests ("我的收藏的虫害"): round pictures beside the names.

#include "features/tools/ChonHaiModel.h"
#include "features/tools/FavoriteListController.h"

class ChongHaiCollectionTableController : public FavoriteListOf<ChonHaiModel> {
public:
    ChongHaiCollectionTableController();
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip) override;

protected:
    void viewDidLoad() override;
};
