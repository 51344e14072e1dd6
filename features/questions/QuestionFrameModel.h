#pragma once
// The layouts of the question header row and of an answer row, computed once when
// their record is set.

#include "features/questions/QuestionModel.h"
#include "platform/ui/Geometry.h"

#include <memory>

class QuestionFrameModel {
public:
    void setQuestionM(const QuestionModelPtr& question);
    const QuestionModelPtr& questionM() const { return questionM_; }

    // In the cell; invite and report inside invRepViewF; all others inside originalViewF.
    ui::Rect originalViewF, titleLabF, nameLabelF, timeLabelF, seeImageF, seeCountLabelF, descLabelF, photosViewF,
        shareViewF, flagViewF, invRepViewF, inviteBtnF, reportBtnF;
    // The row's height; the cell reaches 35 points above and 5 below it.
    double cellHeight = 0;

private:
    QuestionModelPtr questionM_;
};

// An answer row's frames, worked out on the first read (a table asks as the row comes
// near the screen), then kept: thousands of answers cost nothing until shown.
class AnswerFrameModel {
public:
    void setAnswerM(const AnswerModelPtr& answer);
    const AnswerModelPtr& answerM() const { return answerM_; }

    const ui::Rect& iconViewF() const { return laidOut().iconViewF_; }
    const ui::Rect& nameLabelF() const { return laidOut().nameLabelF_; }
    const ui::Rect& timeLabelF() const { return laidOut().timeLabelF_; }
    const ui::Rect& contentLabelF() const { return laidOut().contentLabelF_; }
    const ui::Rect& agreeLabelF() const { return laidOut().agreeLabelF_; }
    const ui::Rect& voteButtonF() const { return laidOut().voteButtonF_; }
    const ui::Rect& adoptImageF() const { return laidOut().adoptImageF_; }
    const ui::Rect& answerLabF() const { return laidOut().answerLabF_; }
    double cellHeight() const { return laidOut().cellHeight_; }

private:
    const AnswerFrameModel& laidOut() const
    {
        if (!laidOut_)
            layOut();
        return *this;
    }
    void layOut() const;

    AnswerModelPtr answerM_;
    mutable bool laidOut_ = true;  // nothing to lay out without an answer
    mutable ui::Rect iconViewF_, nameLabelF_, timeLabelF_, contentLabelF_, agreeLabelF_, voteButtonF_, adoptImageF_,
        answerLabF_;
    mutable double cellHeight_ = 0;
};

using QuestionFrameModelPtr = std::shared_ptr<QuestionFrameModel>;
using AnswerFrameModelPtr = std::shared_ptr<AnswerFrameModel>;
