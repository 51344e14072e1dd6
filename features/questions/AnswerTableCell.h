#pragma once
// One answer of the detail screen: round portrait, name, relative time, text, "赞" with
// the like button and count, the accepted-answer badge and the reply count. The cell
// sends the like itself; the answer's record keeps the result.

#include "features/questions/QuestionFrameModel.h"
#include "platform/net/RequestOwner.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"

#include <QPointer>

class AnswerTableCell : public ui::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "AnswerTableCell";
    // A one-line answer's row: rows are measured only as they come near the screen.
    static constexpr double kEstimatedHeight = 120;

    explicit AnswerTableCell(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default,
                             const QString& reuseIdentifier = QString::fromLatin1(kReuseIdentifier),
                             QWidget* parent = nullptr);

    void setQuestion_id(const QString& id) { question_id_ = id; }
    const AnswerFrameModelPtr& AnswerFrameM() const { return answerFrameM_; }
    void setAnswerFrameM(const AnswerFrameModelPtr& frame);

    ui::Button* iconBtn() const { return iconBtn_; }
    ui::Label* nameLabel() const { return nameLabel_; }
    ui::Label* timeLabel() const { return timeLabel_; }
    ui::Label* contentLabel() const { return contentLabel_; }
    ui::Button* voteButton() const { return voteButton_; }
    ui::ImageView* adoptImage() const { return adoptImage_; }
    ui::Label* answerLab() const { return answerLab_; }

    void clickVoteButton();

private:
    void showVote();

    QString question_id_;
    AnswerFrameModelPtr answerFrameM_;
    pf::RequestOwner requests_;
    AnswerModelPtr voting_;  // the answer whose like is on its way
    QPointer<ui::Button> iconBtn_;
    QPointer<ui::Label> nameLabel_;
    QPointer<ui::Label> timeLabel_;
    QPointer<ui::Label> contentLabel_;
    QPointer<ui::Label> agreeLabel_;
    QPointer<ui::Button> voteButton_;
    QPointer<ui::ImageView> adoptImage_;
    QPointer<ui::Label> answerLab_;
};
