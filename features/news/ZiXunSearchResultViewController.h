#pragma once
// The "资讯" page of the search screen. A confirmed search ("UIRefreshControllerData",
// the search bar under "key") asks for the matching articles, five at a time, and the
// matching topic. A named topic shows in the header with its subscribe toggle over the
// articles; no topic shows "暂无数据！". The page has one header and one list, filled
// anew by each search; later pages keep the words of the search they continue.
//
// The question page shows the same topic: a toggle here posts
// "UIRefreshWenDaControllerTopView", one there comes back as
// "UIRefreshZiXunControllerTopView", and both pages keep the one subscribe state.

#include "common/AccountModel.h"
#include "common/SharedBusyHUD.h"
#include "features/news/ZiXunCollectionModel.h"
#include "features/questions/SearchTopicView.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/RequestOwner.h"
#include "platform/ui/Label.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

#include <QPointer>

#include <memory>
#include <vector>

class ListPager;

class ZiXunSearchResultViewController : public ui::ViewController,
                                        public ui::TableViewDataSource,
                                        public ui::TableViewDelegate,
                                        public SearchTopicViewDelegate {
public:
    static constexpr int kPageSize = 5;
    static constexpr double kTopY = 99;  // under the search screen's page titles
    static constexpr double kTopHeight = 60;

    ZiXunSearchResultViewController();
    ~ZiXunSearchResultViewController() override;

    SearchTopicView* topView() const { return topView_; }
    ui::TableView* tableView() const { return tableView_; }
    ui::Label* promptLabel() const { return promptLabel_; }
    const SearchTopicModelPtr& searchTopicM() const { return searchTopicM_; }
    const std::vector<ZiXunCollectionModelPtr>& listArray() const { return listArray_; }
    // The words of the list shown, which its later pages keep.
    const QString& searchText() const { return searchText_; }
    ListPager* pager() const { return pager_.get(); }
    bool isTogglingFocus() const { return toggling_; }

    void refreshControllerData(const pf::Notification& n);
    void refreshTopView(const pf::Notification& n);
    void loadMoreData();
    void SearchTopicViewClickButton(ui::Button* button) override;

    int numberOfRowsInSection(ui::TableView*, int) override { return int(listArray_.size()); }
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip) override;
    double heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath&) override;
    void didSelectRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip) override;
    void scrollViewWillBeginDragging(ui::ScrollView*) override;

protected:
    void viewDidLoad() override;

private:
    void setupTopView();
    void setupTableView();
    void setupPromptLabel();
    int showPage(const QJsonObject& reply, bool firstPage);
    void focusAnswered(bool changed);

    std::shared_ptr<AccountModel> account_;
    QPointer<ui::SearchBar> searchBar_;
    QString searchText_;
    QString pendingText_;  // the words of the search on its way
    std::vector<ZiXunCollectionModelPtr> listArray_;
    SearchTopicModelPtr searchTopicM_;
    QPointer<SearchTopicView> topView_;
    QPointer<ui::TableView> tableView_;
    QPointer<ui::Label> promptLabel_;
    std::unique_ptr<ListPager> pager_;
    SharedBusyHUD::Hold busy_;
    pf::RequestOwner requests_;
    bool toggling_ = false;
};
