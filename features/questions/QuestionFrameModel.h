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

class AnswerFrameModel {
public:
    void setAnswerM(const AnswerModelPtr& answer);
    const AnswerModelPtr& answerM() const { return answerM_; }

    ui::Rect iconViewF, nameLabelF, timeLabelF, contentLabelF, agreeLabelF, voteButtonF, adoptImageF, answerLabF;
    double cellHeight = 0;

private:
    AnswerModelPtr answerM_;
};

using QuestionFrameModelPtr = std::shared_ptr<QuestionFrameModel>;
using AnswerFrameModelPtr = std::shared_ptr<AnswerFrameModel>;
