#pragma once
// The one row of a symptom section: the section's options as a group of buttons.

#include "features/tools/ZhengZhuangModels.h"
#include "platform/ui/TableView.h"

class ButtonListView;

class ZhengZhuangCell : public ui::TableViewCell {
public:
    explicit ZhengZhuangCell(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default,
                             const QString& reuseIdentifier = {});

    const zhengzhuangFrameModelPtr& zhengzhuangM() const { return zhengzhuangM_; }
    void setZhengzhuangM(zhengzhuangFrameModelPtr section);
    ButtonListView* btnView() const { return btnView_; }

    void layoutSubviews() override;

private:
    zhengzhuangFrameModelPtr zhengzhuangM_;
    ButtonListView* btnView_;
};
