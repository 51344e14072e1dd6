#pragma once
// The pest chooser ("<crop>虫害"): the pests known for a crop as a grid of pictures,
// three to a row. A tapped pest opens its page; every tap opens it.

#include "common/ZuoWuXuanZeModel.h"
#include "features/tools/ChonHaiModel.h"
#include "platform/net/RequestOwner.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/ViewController.h"

#include <QPointer>

#include <memory>
#include <vector>

class ChonHaiXuanZeViewController : public ui::ViewController,
                                    public ui::CollectionViewDataSource,
                                    public ui::CollectionViewDelegate {
public:
    const std::shared_ptr<ZuoWuXuanZeModel>& ZuoWuXuanZeM() const { return crop_; }
    void setZuoWuXuanZeM(std::shared_ptr<ZuoWuXuanZeModel> crop) { crop_ = std::move(crop); }

    ui::CollectionView* collectionView() const { return collectionView_; }
    const std::vector<ChonHaiModelPtr>& dataArray() const { return dataArray_; }

    int numberOfItemsInSection(ui::CollectionView*, int) override { return int(dataArray_.size()); }
    ui::CollectionViewCell* cellForItemAtIndexPath(ui::CollectionView* cv, const ui::IndexPath& ip) override;
    void didSelectItemAtIndexPath(ui::CollectionView* cv, const ui::IndexPath& ip) override;

protected:
    void viewDidLoad() override;

private:
    void creatCollectionView();
    void requestPests();

    std::shared_ptr<ZuoWuXuanZeModel> crop_;
    QPointer<ui::CollectionView> collectionView_;
    std::vector<ChonHaiModelPtr> dataArray_;
    pf::RequestOwner requests_;
};
