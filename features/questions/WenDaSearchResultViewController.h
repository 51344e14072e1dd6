#pragma once
// The "问答" page of the search screen. A confirmed search ("UIRefreshControllerData",
// the search bar under "key") asks for the matching topic and its questions: the topic
// in a header with a subscribe toggle, the questions as rows that load on at the end.
// The news results page and this one keep each other's header in step through
// "UIRefreshWenDaControllerTopView" and "UIRefreshZiXunControllerTopView".

#include "common/AccountModel.h"
#include "common/SharedBusyHUD.h"
#include "features/questions/SearchTopicView.h"
#include "features/questions/StateRows.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/RequestOwner.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

#include <QPointer>

#include <memory>

class ListPager;

class WenDaSearchResultViewController : public ui::ViewController,
                                        public ui::TableViewDataSource,
                                        public ui::TableViewDelegate,
                                        public SearchTopicViewDelegate {
public:
    static constexpr int kPageSize = 8;
    static constexpr double kTopY = 99;  // under the search screen's page titles
    static constexpr double kTopHeight = 60;

    WenDaSearchResultViewController();
    ~WenDaSearchResultViewController() override;

    SearchTopicView* topView() const { return topView_; }
    ui::TableView* tableView() const { return tableView_; }
    ui::Label* promptLabel() const { return promptLabel_; }
    const SearchTopicModelPtr& searchTopicM() const { return searchTopicM_; }
    const std::vector<StateFrameModelPtr>& listArray() const { return rows_.frames(); }
    // The text of the last confirmed search, which its later pages keep.
    const QString& searchText() const { return searchText_; }
    ListPager* pager() const { return pager_.get(); }
    bool isTogglingFocus() const { return toggling_; }

    void refreshControllerData(const pf::Notification& n);
    void refreshTopView(const pf::Notification& n);
    void loadMoreData();
    void SearchTopicViewClickButton(ui::Button* button) override;

    int numberOfRowsInSection(ui::TableView*, int) override { return rows_.count(); }
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip) override;
    double heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath& ip) override { return rows_.height(ip); }
    void didSelectRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip) override;
    void scrollViewWillBeginDragging(ui::ScrollView*) override;

protected:
    void viewDidLoad() override;

private:
    void setupTopView();
    void setupTableView();
    void setupPromptLabel();
    int showPage(const QJsonObject& reply, bool firstPage);
    void focusChanged(const QJsonValue& reply);
    void focusFailed();

    std::shared_ptr<AccountModel> account_;
    QPointer<ui::SearchBar> searchBar_;
    QString searchText_;
    StateRows rows_{StateRows::QuestionKey::Qid};
    SearchTopicModelPtr searchTopicM_;
    QPointer<SearchTopicView> topView_;
    QPointer<ui::TableView> tableView_;
    QPointer<ui::Label> promptLabel_;
    std::unique_ptr<ListPager> pager_;
    SharedBusyHUD::Hold busy_;  // the search screen's one HUD, held while this page searches
    pf::RequestOwner requests_;
    bool toggling_ = false;
};
