#pragma once
// One filter group of the variety finder: its options as a grid of option buttons.

#include "features/tools/ButtonListView.h"
#include "features/tools/ShaiXuanModels.h"
#include "platform/ui/TableView.h"

#include <QPointer>

class ShaiXuanCell : public ui::TableViewCell {
public:
    ShaiXuanCell(ui::TableViewCellStyle style, const QString& reuseIdentifier);
    const ShaiXuanModelPtr& ShaiXuanM() const { return ShaiXuanM_; }
    void setShaiXuanM(ShaiXuanModelPtr group);
    ButtonListView* btnView() const { return btnView_; }
    void layoutSubviews() override;

private:
    ShaiXuanModelPtr ShaiXuanM_;
    QPointer<ButtonListView> btnView_;
};
