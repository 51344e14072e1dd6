/*
 * Builds the answer cell's subviews once in the constructor and fills them from an answer frame
 * model, whose precomputed frames place every view. The like button sends a request for the answer
 * shown. voting_ holds the answer whose request is on its way, so repeated taps on that same
 * answer are ignored. The reply callbacks capture the answer itself, so after the cell is reused
 * for another row the result still reaches the right record. The button is repainted only if the
 * cell still shows that answer.
 */
#include "features/questions/AnswerTableCell.h"

#include "common/AccountModel.h"
#include "common/Extensions.h"
#include "platform/net/APIURL.h"
#include "platform/ui/Guard.h"
#include "platform/ui/ProgressHUD.h"

#include <QUrl>

AnswerTableCell::AnswerTableCell(ui::TableViewCellStyle style, const QString& reuseIdentifier, QWidget* parent)
    : ui::TableViewCell(style, reuseIdentifier, parent)
{
    // Rows show no highlight when tapped.
    setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    ui::View* content = contentView();
    iconBtn_ = new ui::Button(ui::ButtonType::Custom, content);
    iconBtn_->imageView()->setContentMode(ui::ContentMode::ScaleToFill);  // the whole picture, not its middle
    // Every label is a child of the content view with a system font of the given size.
    auto label = [content](double size) {
        auto* l = new ui::Label(content);
        l->setFont(ui::Font::systemFont(size));
        return l;
    };
    nameLabel_ = label(13);
    timeLabel_ = label(10);
    contentLabel_ = label(13);
    // Unlimited lines; the label's height comes from contentLabelF.
    contentLabel_->setNumberOfLines(0);
    agreeLabel_ = label(13);
    agreeLabel_->setText(QStringLiteral("赞"));

    voteButton_ = new ui::Button(ui::ButtonType::Custom, content);
    voteButton_->setTitleColor(ui::Color::blackColor(), ui::ControlStateNormal);
    voteButton_->setImage(ui::Image::named(QStringLiteral("timeline_like")), ui::ControlStateNormal);
    voteButton_->setImage(ui::Image::named(QStringLiteral("timeline_like_select")), ui::ControlStateSelected);
    voteButton_->titleLabel()->setFont(ui::Font::systemFont(13));
    // A 40-point right image inset and a 5-point left title inset space the heart and the count
    // within the button.
    voteButton_->setImageEdgeInsets(ui::EdgeInsets(0, 0, 0, 40));
    voteButton_->setTitleEdgeInsets(ui::EdgeInsets(0, 5, 0, 0));
    voteButton_->addTarget(ui::guard(this, &AnswerTableCell::clickVoteButton));

    adoptImage_ = new ui::ImageView(content);
    adoptImage_->setImage(ui::Image::named(QStringLiteral("caina")));
    answerLab_ = label(13);
}

void AnswerTableCell::setAnswerFrameM(const AnswerFrameModelPtr& frame)
{
    answerFrameM_ = frame;
    // A null frame, or one without an answer, leaves the subviews as they were. The model is still
    // stored, so showVote and clickVoteButton then do nothing.
    if (!frame || !frame->answerM())
        return;
    const AnswerModel& a = *frame->answerM();
    iconBtn_->setFrame(frame->iconViewF());
    const ui::Image placeholder =
        ImageTool::imageWithImage(ui::Image::named(QStringLiteral("placehoderImage")), 0, ui::Color::redColor());
    iconBtn_->setImageWithURL(QUrl(a.answerer_image), ui::ControlStateNormal, placeholder);
    iconBtn_->setCornerRadius(20);
    iconBtn_->setClipsToBounds(true);
    nameLabel_->setText(a.answerer_name);
    nameLabel_->setFrame(frame->nameLabelF());
    timeLabel_->setText(a.answer_time());
    timeLabel_->setFrame(frame->timeLabelF());
    contentLabel_->setText(a.answer_content);
    contentLabel_->setFrame(frame->contentLabelF());
    agreeLabel_->setFrame(frame->agreeLabelF());
    voteButton_->setFrame(frame->voteButtonF());
    // showVote reads answerFrameM_, so it must run after the assignment at the top of this method.
    showVote();
    // The badge is shown only for adopted answers.
    adoptImage_->setHidden(!a.isadopt);
    adoptImage_->setFrame(frame->adoptImageF());
    answerLab_->setText(QStringLiteral("回复  %1").arg(a.replay_count));
    answerLab_->setFrame(frame->answerLabF());
}

void AnswerTableCell::showVote()
{
    if (!answerFrameM_ || !answerFrameM_->answerM())
        return;
    voteButton_->setSelected(answerFrameM_->answerM()->isvote);
    voteButton_->setTitle(answerFrameM_->answerM()->vote_count, ui::ControlStateNormal);
}

void AnswerTableCell::clickVoteButton()
{
    // Taps are dropped while voting_ is the answer shown. After reuse, a different answer may
    // start its own request, which replaces voting_.
    if (!answerFrameM_ || !answerFrameM_->answerM() || voting_ == answerFrameM_->answerM())
        return;  // one like of an answer at a time
    const AnswerModelPtr answer = answerFrameM_->answerM();
    voting_ = answer;
    auto account = AccountModel::storedAccount();
    // uid is empty when no account is stored. "answeruid" carries question_id_ as set through
    // setQuestion_id.
    requests_->POST(pf::mainApiURL(QStringLiteral("Question"), QStringLiteral("likejk")),
                    QJsonObject{{"uid", account ? account->uid() : QString()},
                                {"answeruid", question_id_},
                                {"answerid", answer->answer_id}},
                    ui::guard(this,
                              [answer](AnswerTableCell* self, const QJsonValue& reply) {
                                  // Clears voting_ only if no newer request has taken its place.
                                  if (self->voting_ == answer)
                                      self->voting_ = nullptr;
                                  const QString message = reply.toObject().value(QLatin1String("message")).toString();
                                  // Any message other than "ok" counts as a failure and leaves the
                                  // record unchanged.
                                  if (message != QLatin1String("ok")) {
                                      ui::ProgressHUD::showError(QStringLiteral("点赞失败!"));
                                      return;
                                  }
                                  // The answer keeps the result, also when the cell shows another by now.
                                  answer->toggleVote();
                                  // Repaints only when this cell still shows the answer that was
                                  // liked.
                                  if (self->answerFrameM_ && self->answerFrameM_->answerM() == answer)
                                      self->showVote();
                              }),
                    ui::guard(this, [answer](AnswerTableCell* self, const pf::HTTPError&) {
                        // A failed request frees the answer for another tap, under the same check
                        // as on success.
                        if (self->voting_ == answer)
                            self->voting_ = nullptr;
                        ui::ProgressHUD::showError(QStringLiteral("点赞失败!"));
                    }));
}
