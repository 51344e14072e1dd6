#pragma once
// The question detail: the question header and its answers ("评论"), pulled down to
// load again; the comment bar to answer; collect and share in the bar; an answer opens
// its replies.

#include "common/AccountModel.h"
#include "common/VerticalButton.h"
#include "features/questions/AnswerTableCell.h"
#include "features/questions/CommentBar.h"
#include "features/questions/QuestionTableCell.h"
#include "platform/net/RequestOwner.h"
#include "platform/services/ShareService.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextView.h"
#include "platform/ui/ViewController.h"

#include <memory>
#include <vector>

class WenDaXiangQingViewController : public ui::ViewController,
                                     public ui::TableViewDataSource,
                                     public ui::TableViewDelegate,
                                     public ui::TextViewDelegate,
                                     public QuestionTableCellDelegate {
public:
    WenDaXiangQingViewController();
    ~WenDaXiangQingViewController() override;

    // The question's id, as text: the one thing an opener sets.
    const QString& question_id() const { return question_id_; }
    void setQuestion_id(const QString& id) { question_id_ = id; }

    const QuestionFrameModelPtr& questionFrameM() const { return questionFrameM_; }
    const std::vector<AnswerFrameModelPtr>& answerArray() const { return answerArray_; }
    ui::TableView* tableView() const { return tableView_; }
    CommentBar* commentBar() const { return bar_.get(); }
    VerticalButton* collectButton() const { return collectButton_; }
    // The page shared for this question.
    QUrl shareURL() const;
    pf::ShareWebPage shareObject() const;

    void loadNewData();
    void send();
    void clickCollectButton();
    void clickShareButton();

    // ---- table
    int numberOfSectionsInTableView(ui::TableView*) override { return 2; }
    int numberOfRowsInSection(ui::TableView*, int section) override;
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip) override;
    QString titleForHeaderInSection(ui::TableView*, int section) override;
    double heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath& ip) override;
    // Both 35: a grouped table gives its first section the default gap that the
    // question cell reaches up into.
    double heightForHeaderInSection(ui::TableView*, int) override { return 35; }
    void didSelectRowAtIndexPath(ui::TableView*, const ui::IndexPath& ip) override;
    // ---- comment box and header
    void textViewDidChange(ui::TextView*) override;
    void questionTableCellClickReportButton(QuestionTableCell*, ui::Button*) override;
    void questionTableCellClickShareButton(QuestionTableCell*, VLButton* button) override;

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

private:
    void setupNav();
    void showDetail(const QJsonObject& reply, const pf::ReplyInfo& info);
    void keyboardFrameChange(const ui::Rect& endFrame);
    void showCollected(bool collected);

    QString question_id_;
    std::shared_ptr<AccountModel> account_;
    pf::RequestOwner requests_;
    QuestionFrameModelPtr questionFrameM_;
    std::vector<AnswerFrameModelPtr> answerArray_;
    QString answerCount_;  // the question's own count, or the rows shown
    QPointer<ui::TableView> tableView_;
    std::unique_ptr<CommentBar> bar_;
    QPointer<VerticalButton> collectButton_;
    bool sending_ = false;
    bool collecting_ = false;
};
