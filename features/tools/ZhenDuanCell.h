#pragma once
// A diagnosis row: the disease's picture, name and description, and its similarity on
// the right.

#include "features/tools/PictureRowCell.h"
#include "features/tools/ZhenDuanModel.h"

class ZhenDuanCell : public PictureRowCell {
public:
    explicit ZhenDuanCell(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default,
                          const QString& reuseIdentifier = {});

    const ZhenDuanModelPtr& zhenDuanM() const { return zhenDuanM_; }
    void setZhenDuanM(ZhenDuanModelPtr result);
    ui::Label* similarityLabel() const { return similarityLabel_; }

    void layoutSubviews() override;

protected:
    double trailingWidth() const override { return 70; }

private:
    ZhenDuanModelPtr zhenDuanM_;
    ui::Label* similarityLabel_;
};
