#pragma once
// The replies of one answer ("评论"), pulled down to load again, and the reply bar: a
// reply goes to the answer's author, or to a reply's author after a tap on its row
// until the text is emptied.

#include "common/AccountModel.h"
#include "features/questions/CommentBar.h"
#include "features/questions/PingLunTableCell.h"
#include "platform/net/RequestOwner.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextView.h"
#include "platform/ui/ViewController.h"

#include <memory>
#include <vector>

class PingLunViewController : public ui::ViewController,
                              public ui::TableViewDataSource,
                              public ui::TableViewDelegate,
                              public ui::TextViewDelegate {
public:
    PingLunViewController();
    ~PingLunViewController() override;

    const QString& question_id() const { return question_id_; }
    void setQuestion_id(const QString& v) { question_id_ = v; }
    const QString& answer_id() const { return answer_id_; }
    void setAnswer_id(const QString& v) { answer_id_ = v; }
    const QString& answerer_id() const { return answerer_id_; }
    void setAnswerer_id(const QString& v) { answerer_id_ = v; }

    // Whom a reply goes to now: a tapped reply's author, else the answer's.
    bool isAnswer() const { return isAnswer_; }
    QString replyTarget() const { return isAnswer_ ? userid_ : answerer_id_; }
    const std::vector<PingLunFrameModelPtr>& replayArray() const { return replayArray_; }
    ui::TableView* tableView() const { return tableView_; }
    CommentBar* commentBar() const { return bar_.get(); }

    void loadNewData();
    void send();

    int numberOfRowsInSection(ui::TableView*, int) override { return int(replayArray_.size()); }
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip) override;
    double heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath& ip) override;
    void didSelectRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip) override;
    void textViewDidChange(ui::TextView*) override;

protected:
    void viewDidLoad() override;

private:
    static std::vector<PingLunFrameModelPtr> framesFor(const std::vector<PingLunModelPtr>& replies);

    QString question_id_;
    QString answer_id_;
    QString answerer_id_;
    bool isAnswer_ = false;
    QString userid_;
    std::vector<PingLunFrameModelPtr> replayArray_;
    std::shared_ptr<AccountModel> account_;
    pf::RequestOwner requests_;
    QPointer<ui::TableView> tableView_;
    std::unique_ptr<CommentBar> bar_;
    bool sending_ = false;
};
