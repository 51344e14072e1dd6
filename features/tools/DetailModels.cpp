/*
 * Lays out a detail row for a given width: the tabs, the red line, and a text frame and row height
 * for each tab.
 */
#include "features/tools/DetailModels.h"

#include "common/Extensions.h"

// With width 320: each tab is 160×40, the line is at y 39 and 1 high, and the text starts at y 45
// and wraps within 310. A symptom 100 high gives symptomCellH = 145. A null detail measures empty
// text.
void DetailFrameModel::setDetailM(detailModelPtr detail, double width)
{
    detailM_ = std::move(detail);
    sympBtnF = ui::Rect(0, 0, width / 2, 40);
    incidBtnF = ui::Rect(width / 2, 0, width / 2, 40);
    chooseViewF = ui::Rect(0, 39, width, 1);
    const ui::Font font = ui::Font::systemFont(kFontSize);
    const double top = chooseViewF.maxY() + 5;
    const ui::Size symptom = StringExtension::sizeWithFont(detailM_ ? detailM_->symptom : QString(), font, width - 10);
    const ui::Size incidence =
        StringExtension::sizeWithFont(detailM_ ? detailM_->incidence : QString(), font, width - 10);
    symptomLabelF = ui::Rect(5, top, symptom.width, symptom.height);
    incidenceLabelF = ui::Rect(5, top, incidence.width, incidence.height);
    symptomCellH = symptomLabelF.maxY();
    incidenceCellH = incidenceLabelF.maxY();
}
