/*
 * Declares the followed-questions list with its card cell and model, plus the favourites menu and
 * the collected-articles list. The cell reports a cancel tap through a weakly held
 * WoGuanZhuCellDelegate, which the question list implements. The list keeps the rows, the pager,
 * the qids awaiting a cancel answer, and the stamps that stop a stale page from bringing back a
 * cancelled question.
 */
#pragma once
// The questions the user follows ("我关注的问题": 6 rows first, then 8 a page, each with
// a cancel button) and the favourites: the three-row menu ("我的收藏") and the
// collected articles ("我的收藏的资讯", 8 a page).

#include "common/AccountModel.h"
#include "common/Paging.h"
#include "features/mine/QuestionCardCell.h"
#include "features/mine/TaDeLists.h"
#include "features/news/ZiXunCollectionModel.h"
#include "platform/net/RequestOwner.h"
#include "platform/ui/Button.h"
#include "platform/ui/TableViewController.h"

#include <QSet>

// One followed question; the same fields as a question the user asked.
class WoGuanZhuModel : public TaDeTiWenModel {
public:
    static std::shared_ptr<WoGuanZhuModel> fromJson(const QJsonObject& o);
};
using WoGuanZhuModelPtr = std::shared_ptr<WoGuanZhuModel>;

class WoGuanZhuCell;
class WoGuanZhuCellDelegate {
public:
    virtual ~WoGuanZhuCellDelegate() = default;
    // Called with the tapped cell and its model. It is only called when the cell has a model.
    virtual void WoGuanZhu(WoGuanZhuCell* cell, const WoGuanZhuModelPtr& model) = 0;
};

// The time at the card's bottom left, the cancel button at its right.
class WoGuanZhuCell : public QuestionCardCell {
public:
    // This matches the row height the question list reports. layoutSubviews places the time and
    // the button between y 106 and 134 of it.
    static constexpr double kHeight = 150;
    // The default identifier is the same string the controller registers and dequeues with.
    explicit WoGuanZhuCell(const QString& reuseIdentifier = QStringLiteral("WoGuanZhuCell"), QWidget* parent = nullptr);
    void setWoGuanZhuM(WoGuanZhuModelPtr m);
    const WoGuanZhuModelPtr& woGuanZhuM() const { return model_; }
    void setDelegate(std::weak_ptr<WoGuanZhuCellDelegate> d) { delegate_ = std::move(d); }
    void layoutSubviews() override;

    ui::ImageView* iconImage() const { return icon_; }
    ui::Label* titleLab() const { return title_; }
    ui::Label* focusLab() const { return counts_; }
    ui::Label* timeLab() const { return time_; }
    // The controller disables this button while a cancel for the row's question is awaited.
    ui::Button* cancelButton() const { return cancel_; }

private:
    void cancelFocus();
    WoGuanZhuModelPtr model_;
    std::weak_ptr<WoGuanZhuCellDelegate> delegate_;
    QPointer<ui::Button> cancel_;
};

class WoGuanZhuQuestionTableController : public ui::TableViewController, public WoGuanZhuCellDelegate {
public:
    // kFirstPage also sets the row count below which the load-more footer is hidden after a
    // cancel.
    static constexpr int kFirstPage = 6;
    static constexpr int kLaterPage = 8;
    WoGuanZhuQuestionTableController();
    ~WoGuanZhuQuestionTableController() override;

    const std::vector<WoGuanZhuModelPtr>& dataArray() const { return dataArray_; }
    QString leastTimestamp() const;
    ui::Label* promptLabel() const;
    // firstPage chooses between the two limits. The cursor is sent as given.
    QUrl pageURL(const QString& cursor, bool firstPage) const;
    void loadNewData();
    void loadMoreData();

    // The list has a single section, with one row per followed question.
    int numberOfRowsInSection(ui::TableView*, int) override { return int(dataArray_.size()); }
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip) override;
    double heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath&) override { return WoGuanZhuCell::kHeight; }
    void didSelectRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip) override;
    void WoGuanZhu(WoGuanZhuCell* cell, const WoGuanZhuModelPtr& model) override;

protected:
    void viewDidLoad() override;

private:
    void sendCancel(const QString& qid, bool again);
    void cancelled(const QString& qid, bool ok);

    std::vector<WoGuanZhuModelPtr> dataArray_;
    std::shared_ptr<AccountModel> account_;
    std::unique_ptr<ListPager> pager_;
    // The qids whose cancel is in flight. Their buttons are disabled and further taps on them are
    // ignored.
    QSet<QString> waiting_;
    // A page asked for before a cancel's answer does not bring the question back.
    ToggleAnswers answered_;
    // Each slot is written by a request and read by the apply of the same kind.
    quint64 pageAskedAt_[2] = {0, 0};  // [later page, first page]
    pf::RequestOwner requests_;
};

// "我的收藏": articles, diseases, pests.
class WoDeCollectionTableController : public ui::TableViewController {
public:
    // A fixed three rows, matching the three titles and the three destinations in the source.
    int numberOfRowsInSection(ui::TableView*, int) override { return 3; }
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip) override;
    void didSelectRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip) override;

protected:
    void viewDidLoad() override;
};

class ZiXunCollectionTableController : public ui::TableViewController {
public:
    // Used as the limit of every request, the first page included.
    static constexpr int kPageSize = 8;
    ZiXunCollectionTableController();
    ~ZiXunCollectionTableController() override;

    const std::vector<ZiXunCollectionModelPtr>& listArray() const { return listArray_; }
    QString leastTimestamp() const;
    ui::Label* promptLabel() const;
    QUrl pageURL(const QString& cursor) const;
    void loadNewData();
    void loadMoreData();

    int numberOfRowsInSection(ui::TableView*, int) override { return int(listArray_.size()); }
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip) override;
    double heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath&) override;
    void didSelectRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip) override;

protected:
    void viewDidLoad() override;

private:
    std::vector<ZiXunCollectionModelPtr> listArray_;
    std::shared_ptr<AccountModel> account_;
    std::unique_ptr<ListPager> pager_;
};
