/*
 * Shows a treatment plan using frames worked out by its PlanFrameModel: a marker image, the
 * multi-line plan text, "同意" and a thumb button. The cell does no measuring of its own; it copies
 * the frame model's rectangles onto its subviews. A tap on the thumb goes to the delegate with the
 * button, and the delegate decides what a vote does.
 */
#include "features/tools/PlanCell.h"

#include "platform/ui/Button.h"
#include "platform/ui/Guard.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

PlanCell::PlanCell(ui::TableViewCellStyle style, const QString& reuseIdentifier)
    : ui::TableViewCell(style, reuseIdentifier),
      flagImage_(new ui::ImageView(ui::Image::named(QStringLiteral("zhishi")))),
      contentLabel_(new ui::Label),
      agreeLabel_(new ui::Label),
      voteButton_(new ui::Button(ui::ButtonType::Custom))
{
    // Rows are not highlighted, so only the thumb button reacts to touch.
    setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    contentLabel_->setNumberOfLines(0);
    contentLabel_->setFont(ui::Font::systemFont(15));
    agreeLabel_->setFont(ui::Font::systemFont(15));
    agreeLabel_->setText(QStringLiteral("同意"));
    voteButton_->setTitleColor(ui::Color::blackColor(), ui::ControlStateNormal);
    voteButton_->setImage(ui::Image::named(QStringLiteral("timeline_like")), ui::ControlStateNormal);
    // The selected state shows the filled thumb, and setPlanFrameM sets that state from isvote.
    voteButton_->setImage(ui::Image::named(QStringLiteral("timeline_like_select")), ui::ControlStateSelected);
    voteButton_->setImageEdgeInsets(ui::EdgeInsets{0, 0, 0, 10});
    voteButton_->setTitleEdgeInsets(ui::EdgeInsets{0, 5, 0, 0});
    voteButton_->addTarget(ui::guard(this, &PlanCell::clickVoteButton));
    for (ui::View* v : std::initializer_list<ui::View*>{flagImage_, contentLabel_, agreeLabel_, voteButton_})
        contentView()->addSubview(v);
}

void PlanCell::setPlanFrameM(PlanFrameModelPtr frame)
{
    frameM_ = std::move(frame);
    // With no frame model or no plan, the subviews keep the frames and text of the plan shown
    // before.
    if (!frameM_ || !frameM_->planM())
        return;
    // Reading the first frame lays the row out for the width the frame model was given.
    flagImage_->setFrame(frameM_->flagImageF());
    contentLabel_->setFrame(frameM_->contentLabelF());
    agreeLabel_->setFrame(frameM_->agreeLabelF());
    voteButton_->setFrame(frameM_->voteButtonF());
    contentLabel_->setText(frameM_->planM()->detail);
    voteButton_->setSelected(frameM_->planM()->isvote);
    // The count is shown as the text the host sent.
    voteButton_->setTitle(frameM_->planM()->votecount, ui::ControlStateNormal);
}

void PlanCell::clickVoteButton()
{
    // The delegate is held weakly, so a tap after it has gone does nothing.
    if (auto d = delegate_.lock())
        d->planCell(this, voteButton_);
}
