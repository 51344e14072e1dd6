#pragma once
// The user's collected diseases ("我的收藏的病害").

#include "features/tools/BingHaiCollectionCell.h"
#include "features/tools/FavoriteListController.h"

#include <vector>

class BingHaiCollectionTableController : public FavoriteListController {
public:
    BingHaiCollectionTableController();

    const std::vector<BingHaiCollectionModelPtr>& listArray() const { return listArray_; }

    int numberOfRowsInSection(ui::TableView*, int) override { return int(listArray_.size()); }
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip) override;

protected:
    void viewDidLoad() override;
    int applyRows(const QJsonArray& list, bool firstPage) override;
    std::pair<QString, QString> rowItem(int row) const override;

private:
    std::vector<BingHaiCollectionModelPtr> listArray_;
};
