#pragma once
// The user's subscribed topics: a full-width "+添加订阅" button over the list, a row
// per topic with its unsubscribe button, a tap opening the topic's tag page. The news
// tab shows it under its title strip and above the tab bar (titleHeight 35,
// tabBarHeight 49); the mine tab pushes it with both 0. Set both before the view loads.
//
// The list loads again after every change the catalogue or a tag page reports, and
// after "UIFocusDetailBackFocusRefeshRightTableViewNotification" from any tag page
// other than one this list opened (that one already told it as its delegate).

#include "common/AccountModel.h"
#include "features/news/DingYueXiangQingViewController.h"
#include "features/news/MineTopicCell.h"
#include "features/news/TianJiaViewController.h"
#include "features/news/TopicRecords.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/RequestOwner.h"
#include "platform/ui/Button.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

#include <QPointer>

#include <memory>
#include <vector>

class ListPager;

class DingYueViewController : public ui::ViewController,
                              public ui::TableViewDataSource,
                              public ui::TableViewDelegate,
                              public MineTopicCellDelegate,
                              public TianJiaViewControllerDelegate,
                              public DingYueXiangQingViewControllerDelegate {
public:
    static constexpr double kAddButtonHeight = 44;

    DingYueViewController();
    ~DingYueViewController() override;

    double titleHeight() const { return titleHeight_; }
    void setTitleHeight(double h) { titleHeight_ = h; }
    double tabBarHeight() const { return tabBarHeight_; }
    void setTabBarHeight(double h) { tabBarHeight_ = h; }

    const std::vector<MineTopicModelPtr>& dataArray() const { return dataArray_; }
    ui::Button* addButton() const { return addButton_; }
    ui::TableView* tableView() const { return tableView_; }
    ListPager* pager() const { return pager_.get(); }
    bool isUnsubscribing() const { return unsubscribing_ > 0; }

    void loadNewData();
    void clickDingYueButton();
    void refreshTableView(const pf::Notification& n);

    void mineTopic(MineTopicCell* cell, const MineTopicModelPtr& model) override;
    void tianJiaViewController(TianJiaViewController*) override { loadNewData(); }
    void dingYueXiangQingViewController() override { loadNewData(); }

    int numberOfRowsInSection(ui::TableView*, int) override { return int(dataArray_.size()); }
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip) override;
    double heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath&) override { return MineTopicCell::kRowHeight; }
    void didSelectRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip) override;

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

private:
    void unsubscribed(const QString& ncrid, bool changed);

    double titleHeight_ = 0;
    double tabBarHeight_ = 0;
    std::vector<MineTopicModelPtr> dataArray_;
    QPointer<ui::Button> addButton_;
    QPointer<ui::TableView> tableView_;
    std::shared_ptr<AccountModel> account_;
    std::unique_ptr<ListPager> pager_;
    // Tag pages opened from this list: their notifications are not a second reload.
    std::vector<std::weak_ptr<DingYueXiangQingViewController>> openedPages_;
    int unsubscribing_ = 0;
    pf::RequestOwner requests_;
};
