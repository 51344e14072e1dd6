#pragma once
// A treatment plan row. The thumb button shows the agreement count (selected when the
// user agrees) and reports its taps to the delegate.

#include "features/tools/PlanModel.h"
#include "platform/ui/TableView.h"
#include "platform/ui/WeakDelegate.h"

namespace ui {
class Button;
class ImageView;
class Label;
}  // namespace ui
class PlanCell;

class PlanCellDelegate {
public:
    virtual ~PlanCellDelegate() = default;
    virtual void planCell(PlanCell* cell, ui::Button* dianZanButton) = 0;
};

class PlanCell : public ui::TableViewCell {
public:
    // A one-line plan's row, before it is measured.
    static constexpr double kEstimatedHeight = 100;
    explicit PlanCell(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default,
                      const QString& reuseIdentifier = {});

    void setDelegate(ui::WeakDelegate<PlanCellDelegate> d) { delegate_ = std::move(d); }
    const PlanFrameModelPtr& PlanFrameM() const { return frameM_; }
    void setPlanFrameM(PlanFrameModelPtr frame);

    ui::ImageView* flagImage() const { return flagImage_; }
    ui::Label* contentLabel() const { return contentLabel_; }
    ui::Label* agreeLabel() const { return agreeLabel_; }
    ui::Button* voteButton() const { return voteButton_; }

    void clickVoteButton();

private:
    ui::WeakDelegate<PlanCellDelegate> delegate_;
    PlanFrameModelPtr frameM_;
    ui::ImageView* flagImage_;
    ui::Label* contentLabel_;
    ui::Label* agreeLabel_;
    ui::Button* voteButton_;
};
