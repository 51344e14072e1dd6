#pragma once
// A result page of the search screen, filled by its screen with a request and a row
// mapper, as the feeds fill the pager. A confirmed search ("UIRefreshControllerData",
// the search bar under "key") asks for the rows and the topic matching the words, a
// page at a time; a topic shows in a header with its subscribe toggle over the rows,
// which load on at the end. Each search fills the same header and list anew; later
// pages keep the words of the list shown.
//
// The two result pages keep one subscribe state: a toggle here posts
// `otherTopNotification`, one there comes back as `ownTopNotification` and changes
// this page's record and header when it is the topic this page shows.
//
//   MyResults::MyResults()
//       : SearchResultsPage(options, [](const QString& uid, const QString& words, const QString& cursor) {
//             return PageRequest::post(pf::mainApiURL("Zhuanti", "searchNewsjk", {{"limit", "5"}}),
//                                      {{"uid", uid}, {"search", words}, {"time", cursor}});
//         }, std::make_shared<MyRows>()) { }

#include "common/AccountModel.h"
#include "common/Paging.h"
#include "common/SearchTopicView.h"
#include "common/SharedBusyHUD.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/RequestOwner.h"
#include "platform/ui/Label.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

#include <QJsonArray>
#include <QPointer>

#include <functional>
#include <memory>

// The rows of one result page: what a reply's "list" becomes and what a row shows and opens.
class SearchResultRows {
public:
    virtual ~SearchResultRows() = default;
    // Registers the cell and sets the list's look.
    virtual void prepare(ui::TableView* table) = 0;
    // A first page's items replace the rows, a later page's add those not shown yet;
    // returns the number of rows now shown.
    virtual int take(const QJsonArray& items, bool firstPage) = 0;
    virtual int count() const = 0;
    virtual ui::TableViewCell* cell(ui::TableView* table, const ui::IndexPath& ip) = 0;
    virtual double height(const ui::IndexPath& ip) const = 0;
    // Pushes what row `ip` opens on `host`'s stack.
    virtual void open(ui::ViewController* host, const ui::IndexPath& ip) = 0;
};

class SearchResultsPage : public ui::ViewController,
                          public ui::TableViewDataSource,
                          public ui::TableViewDelegate,
                          public SearchTopicViewDelegate {
public:
    static constexpr double kTopY = 99;  // under the search screen's page titles
    static constexpr double kTopHeight = 60;

    struct Options {
        QString ownTopNotification;    // observed: the other page's toggle
        QString otherTopNotification;  // posted after this page's own toggle
        // A topic with an empty name counts as a topic (a missing name never does).
        bool emptyNameIsTopic = false;
        // Without a topic the rows still show, right under the titles ("暂无数据！"
        // only when there are none); otherwise only "暂无数据！" shows.
        bool rowsWithoutTopic = false;
    };
    // A page of the search for `words` from `cursor` ("0" for the first page).
    using Request = std::function<PageRequest(const QString& uid, const QString& words, const QString& cursor)>;

    ~SearchResultsPage() override;

    SearchTopicView* topView() const { return topView_; }
    ui::TableView* tableView() const { return tableView_; }
    ui::Label* promptLabel() const { return promptLabel_; }
    const SearchTopicModelPtr& searchTopicM() const { return searchTopicM_; }
    // The words of the list shown, which its later pages keep.
    const QString& searchText() const { return searchText_; }
    ListPager* pager() const { return pager_.get(); }
    bool isTogglingFocus() const { return toggling_; }

    void refreshControllerData(const pf::Notification& n);
    void refreshTopView(const pf::Notification& n);
    void loadMoreData();
    void SearchTopicViewClickButton(ui::Button* button) override;

    int numberOfRowsInSection(ui::TableView*, int) override { return rows_->count(); }
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip) override;
    double heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath& ip) override { return rows_->height(ip); }
    void didSelectRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip) override;
    void scrollViewWillBeginDragging(ui::ScrollView*) override;

protected:
    SearchResultsPage(Options options, Request request, std::shared_ptr<SearchResultRows> rows);
    void viewDidLoad() override;

private:
    void setupTopView();
    void setupTableView();
    void setupPromptLabel();
    int showPage(const QJsonObject& reply, bool firstPage);
    bool isTopic(const SearchTopicModelPtr& m) const;
    void focusAnswered(bool changed);

    Options options_;
    Request request_;
    std::shared_ptr<SearchResultRows> rows_;
    std::shared_ptr<AccountModel> account_;
    QPointer<ui::SearchBar> searchBar_;
    QString searchText_;
    QString pendingText_;  // the words of the search on its way
    SearchTopicModelPtr searchTopicM_;
    QPointer<SearchTopicView> topView_;
    QPointer<ui::TableView> tableView_;
    QPointer<ui::Label> promptLabel_;
    std::unique_ptr<ListPager> pager_;
    SharedBusyHUD::Hold busy_;  // the search screen's one HUD, held while this page searches
    pf::RequestOwner requests_;
    bool toggling_ = false;
};
