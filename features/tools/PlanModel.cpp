/*
 * Works out a plan row's frames and height from the plan text's measured size at the given width.
 */
#include "features/tools/PlanModel.h"

#include "common/Extensions.h"

void PlanFrameModel::setPlanM(PlanModelPtr plan, double width)
{
    planM_ = std::move(plan);
    width_ = width;
    // Clearing the flag makes the next frame read lay the row out again for the new plan and
    // width.
    laidOut_ = false;
}

void PlanFrameModel::layOut() const
{
    laidOut_ = true;
    const ui::Font font = ui::Font::systemFont(15);
    flagImageF_ = ui::Rect(2.5, 2.5, 24, 30);
    const double textX = flagImageF_.maxX() + 2.5;
    const ui::Size text = StringExtension::sizeWithFont(planM_ ? planM_->detail : QString(), font, width_ - textX - 5);
    contentLabelF_ = ui::Rect(textX, flagImageF_.maxY(), text.width, text.height);
    // Measured once and shared by every frame model.
    static const ui::Size agree = StringExtension::sizeWithFont(QStringLiteral("同意"), font);
    agreeLabelF_ = ui::Rect(textX, contentLabelF_.maxY() + 20, agree.width, agree.height);
    voteButtonF_ = ui::Rect(agreeLabelF_.maxX(), contentLabelF_.maxY() + 15, 60, 30);
    // For a text 36 high: the text spans 32.5 to 68.5, the button spans 83.5 to 113.5, and the row
    // is 118.5 high.
    cellHeight_ = voteButtonF_.maxY() + 5;
}
