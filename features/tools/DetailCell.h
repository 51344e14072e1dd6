#pragma once
// The detail row: the symptom tab and the incidence tab ("发病规律") over a red line, and
// the text of the tab shown. Choosing a tab posts "UIRefreshDetailTableViewNotification"
// (object: this cell, "symptom": true for the symptom tab) so that the page sizes the row.

#include "features/tools/DetailModels.h"
#include "platform/ui/TableView.h"

#include <QPointer>

namespace ui {
class Button;
class Label;
}  // namespace ui

class DetailCell : public ui::TableViewCell {
public:
    static constexpr const char* kTabNotification = "UIRefreshDetailTableViewNotification";

    explicit DetailCell(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default,
                        const QString& reuseIdentifier = {});

    const DetailFrameModelPtr& detailFrameM() const { return detailFrameM_; }
    void setDetailFrameM(DetailFrameModelPtr frame);

    ui::Button* sympBtn() const { return sympBtn_; }
    ui::Button* incidBtn() const { return incidBtn_; }
    ui::Button* selectBtn() const { return selectBtn_; }
    ui::View* chooseView() const { return chooseView_; }
    ui::Label* contentLabel() const { return contentLabel_; }
    bool isSymptom() const { return isSymptom_; }

    void clickSymptom(ui::Button* tab);

private:
    void showText();

    DetailFrameModelPtr detailFrameM_;
    ui::Button* sympBtn_;
    ui::Button* incidBtn_;
    ui::Button* selectBtn_;
    ui::View* chooseView_;
    ui::Label* contentLabel_;
    bool isSymptom_ = true;
};
