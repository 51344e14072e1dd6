#pragma once
// The user's collected pests ("我的收藏的虫害"): round pictures beside the names.

#include "features/tools/ChonHaiModel.h"
#include "features/tools/FavoriteListController.h"

#include <vector>

class ChongHaiCollectionTableController : public FavoriteListController {
public:
    ChongHaiCollectionTableController();

    const std::vector<ChonHaiModelPtr>& listArray() const { return listArray_; }

    int numberOfRowsInSection(ui::TableView*, int) override { return int(listArray_.size()); }
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip) override;

protected:
    void viewDidLoad() override;
    int applyRows(const QJsonArray& list, bool firstPage) override;
    std::pair<QString, QString> rowItem(int row) const override;

private:
    std::vector<ChonHaiModelPtr> listArray_;
};
