#pragma once
// A row of the crop chooser's kind column: the kind's name, orange with a marker while
// selected.

#include "features/tools/GongJuModel.h"
#include "platform/ui/TableView.h"

class LeftCorpCell : public ui::TableViewCell {
public:
    explicit LeftCorpCell(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default,
                          const QString& reuseIdentifier = {});

    const GongJuModelPtr& leftCorpM() const { return leftCorpM_; }
    void setLeftCorpM(GongJuModelPtr kind);
    ui::View* indicatorView() const { return indicatorView_; }

    void setSelected(bool selected, bool animated = false) override;
    void layoutSubviews() override;

private:
    GongJuModelPtr leftCorpM_;
    ui::View* indicatorView_;
};
