#include "features/tools/ShaiXuanCell.h"

// Shows one filter group as a grid of option buttons that fills the cell's content view.
ShaiXuanCell::ShaiXuanCell(ui::TableViewCellStyle style, const QString& reuseIdentifier)
    : ui::TableViewCell(style, reuseIdentifier)
{
    setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    btnView_ = new ButtonListView;
    contentView()->addSubview(btnView_);
}

void ShaiXuanCell::setShaiXuanM(ShaiXuanModelPtr group)
{
    ShaiXuanM_ = std::move(group);
    // A null group gives the grid an empty option list.
    btnView_->setShaiXuanArray(ShaiXuanM_ ? ShaiXuanM_->list : std::vector<ShaiXuanListModelPtr>());
}

void ShaiXuanCell::layoutSubviews()
{
    ui::TableViewCell::layoutSubviews();
    btnView_->setFrame(contentView()->bounds());
}
