/*
 * Shows one symptom section as a ButtonListView filling the cell's content area, giving it the
 * section's options or an empty list when the section is null; the cell itself never shows a
 * selection.
 */
#include "features/tools/ZhengZhuangCell.h"

#include "features/tools/ButtonListView.h"

ZhengZhuangCell::ZhengZhuangCell(ui::TableViewCellStyle style, const QString& reuseIdentifier)
    : ui::TableViewCell(style, reuseIdentifier), btnView_(new ButtonListView)
{
    setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    contentView()->addSubview(btnView_);
}

void ZhengZhuangCell::setZhengzhuangM(zhengzhuangFrameModelPtr section)
{
    zhengzhuangM_ = std::move(section);
    btnView_->setZhenZhuangArray(zhengzhuangM_ ? zhengzhuangM_->cellArr() : std::vector<zhengzhuagnModelPtr>{});
}

void ZhengZhuangCell::layoutSubviews()
{
    ui::TableViewCell::layoutSubviews();
    btnView_->setFrame(contentView()->frame());
}
