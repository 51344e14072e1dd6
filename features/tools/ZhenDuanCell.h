#pragma once
// A diagnosis row, 80 points high: the disease's picture, name, two lines of
// description and the similarity on the right.

#include "features/tools/ZhenDuanModel.h"
#include "platform/ui/TableView.h"

namespace ui {
class ImageView;
class Label;
}  // namespace ui

class ZhenDuanCell : public ui::TableViewCell {
public:
    static constexpr double kRowHeight = 80;

    explicit ZhenDuanCell(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default,
                          const QString& reuseIdentifier = {});

    const ZhenDuanModelPtr& zhenDuanM() const { return zhenDuanM_; }
    void setZhenDuanM(ZhenDuanModelPtr result);

    ui::Label* similarityLabel() const { return similarityLabel_; }
    ui::ImageView* ZDImageView() const { return imageView_; }
    ui::Label* nameLabel() const { return nameLabel_; }
    ui::Label* detailLab() const { return detailLab_; }

    void layoutSubviews() override;

private:
    ZhenDuanModelPtr zhenDuanM_;
    ui::Label* similarityLabel_;
    ui::ImageView* imageView_;
    ui::Label* nameLabel_;
    ui::Label* detailLab_;
};
