#pragma once
// The question header of the detail screen: title (copyable), asker, time, views, the
// text, the picture column, the share panel, the related-tag bar, and "邀请回答" and
// "举报". It sends the invite itself, opens the tag's page, and hands report and share
// taps to its delegate.

#include "common/AccountModel.h"
#include "common/ShareView.h"
#include "features/questions/PhotoListView.h"
#include "features/questions/QuestionFlagView.h"
#include "features/questions/QuestionFrameModel.h"
#include "features/questions/UICopyLabel.h"
#include "platform/net/RequestOwner.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

class QuestionTableCell;

class QuestionTableCellDelegate {
public:
    virtual ~QuestionTableCellDelegate() = default;
    virtual void questionTableCellClickReportButton(QuestionTableCell* cell, ui::Button* button) = 0;
    virtual void questionTableCellClickShareButton(QuestionTableCell* cell, VLButton* button) = 0;
};

class QuestionTableCell : public ui::TableViewCell, public ShareViewDelegate, public QuestionFlagViewDelegate {
public:
    static constexpr const char* kReuseIdentifier = "QuestionTableCell";
    static inline const QString kInvited = QStringLiteral("已邀请");

    explicit QuestionTableCell(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default,
                               const QString& reuseIdentifier = QString::fromLatin1(kReuseIdentifier),
                               QWidget* parent = nullptr);

    void setDelegate(ui::WeakDelegate<QuestionTableCellDelegate> d) { delegate_ = std::move(d); }
    const QuestionFrameModelPtr& questionFrameM() const { return questionFrameM_; }
    void setQuestionFrameM(const QuestionFrameModelPtr& frame);

    // From 35 points above the row to 5 points below it.
    void setFrame(const ui::Rect& frame) override;

    ui::View* originalView() const { return originalView_; }
    UICopyLabel* titleLab() const { return titleLab_; }
    ui::Label* nameLabel() const { return nameLabel_; }
    ui::Label* timeLabel() const { return timeLabel_; }
    ui::Label* seeCountLabel() const { return seeCountLabel_; }
    ui::Label* descLabel() const { return descLabel_; }
    PhotoListView* photosView() const { return photosView_; }
    ShareView* shareView() const { return shareView_; }
    QuestionFlagView* flagView() const { return flagView_; }
    ui::Button* inviteBtn() const { return inviteBtn_; }
    ui::Button* reportBtn() const { return reportBtn_; }

    void clickInviteButton();
    void clickReportButton();
    void shareView(ShareView* panel, VLButton* button) override;
    void questionFlagView(QuestionFlagView* view, ui::Button* button) override;
    // Pushes `screen` on the stack of the tab shown in the key window.
    static void jumpController(const ui::ViewControllerPtr& screen);

private:
    ui::WeakDelegate<QuestionTableCellDelegate> delegate_;
    QuestionFrameModelPtr questionFrameM_;
    std::shared_ptr<AccountModel> account_;
    pf::RequestOwner requests_;
    bool inviting_ = false;
    QPointer<ui::View> originalView_;
    QPointer<UICopyLabel> titleLab_;
    QPointer<ui::Label> nameLabel_;
    QPointer<ui::Label> timeLabel_;
    QPointer<ui::ImageView> seeImage_;
    QPointer<ui::Label> seeCountLabel_;
    QPointer<ui::Label> descLabel_;
    QPointer<PhotoListView> photosView_;
    QPointer<ShareView> shareView_;
    QPointer<QuestionFlagView> flagView_;
    QPointer<ui::View> invRepView_;
    QPointer<ui::Button> inviteBtn_;
    QPointer<ui::Button> reportBtn_;
};
