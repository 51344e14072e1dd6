#pragma once
// The pest chooser of one crop, opened from the crop chooser under the pest tile.

#include "common/PlaceholderViewController.h"
#include "common/ZuoWuXuanZeModel.h"

#include <memory>

class ChonHaiXuanZeViewController : public PlaceholderViewController {
public:
    ChonHaiXuanZeViewController() : PlaceholderViewController(QStringLiteral("ChonHaiXuanZeViewController")) { }

    const std::shared_ptr<ZuoWuXuanZeModel>& ZuoWuXuanZeM() const { return crop_; }
    void setZuoWuXuanZeM(std::shared_ptr<ZuoWuXuanZeModel> crop) { crop_ = std::move(crop); }

private:
    std::shared_ptr<ZuoWuXuanZeModel> crop_;
};
