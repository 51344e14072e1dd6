#include "features/tools/PlanModel.h"

#include "common/Extensions.h"

void PlanFrameModel::setPlanM(PlanModelPtr plan, double width)
{
    planM_ = std::move(plan);
    const ui::Font font = ui::Font::systemFont(15);
    flagImageF = ui::Rect(2.5, 2.5, 24, 30);
    const double textX = flagImageF.maxX() + 2.5;
    const ui::Size text = StringExtension::sizeWithFont(planM_ ? planM_->detail : QString(), font, width - textX - 5);
    contentLabelF = ui::Rect(textX, flagImageF.maxY(), text.width, text.height);
    const ui::Size agree = StringExtension::sizeWithFont(QStringLiteral("同意"), font);
    agreeLabelF = ui::Rect(textX, contentLabelF.maxY() + 20, agree.width, agree.height);
    voteButtonF = ui::Rect(agreeLabelF.maxX(), contentLabelF.maxY() + 15, 60, 30);
    CellHeight = voteButtonF.maxY() + 5;
}
