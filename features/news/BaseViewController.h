#pragma once
// One news feed page of the news tab: rows of 15 per page, newest first, with a
// pull-down header and a load-more footer, and a banner under the bar after each first
// page telling how many rows are new. Every page of one list carries the city its first
// page was sent with. A row opens its article.
//
// The cache-backed loading (refreshData) and the offline banner (checkNetworkStates)
// are complete but no screen starts them.

#include "features/news/ReDianModel.h"
#include "platform/net/RequestOwner.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewController.h"

#include <QPointer>
#include <QString>

#include <memory>
#include <vector>

class ListPager;

class BaseViewController : public ui::TableViewController {
public:
    static constexpr int kHot = 23;
    static constexpr int kPersonal = 24;

    BaseViewController();
    ~BaseViewController() override;

    int type() const { return type_; }
    void setType(int type) { type_ = type; }
    // The city the tab made the page with.
    const QString& locationCity() const { return locationCity_; }
    void setLocationCity(const QString& city) { locationCity_ = city; }

    const std::vector<ReDianModelPtr>& dataArray() const { return dataArray_; }
    // The last first page's flag (recorded only).
    bool hasMore() const { return hasMore_; }
    // The paging cursor: the last applied reply's "leastTimestamp".
    QString leastTimestamp() const;
    // The city every page of the current list is sent with (empty: none).
    const QString& listCity() const { return listCity_; }

    void refreshGeXingData();
    void loadGeXingNewData();
    void loadGeXingMoreData();
    void showNewInformationCount(qsizetype count);
    static QString newInformationText(qsizetype count);
    // The banner while it shows.
    ui::Label* newInformationLabel() const { return newInformationLabel_; }

    // Cache first, then the server.
    void refreshData();
    void loadNewData();
    void loadMoreData();
    void checkNetworkStates();
    ui::Label* networkBanner() const { return networkBanner_; }

    int numberOfRowsInSection(ui::TableView*, int) override;
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView* table, const ui::IndexPath& ip) override;
    double heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath&) override;
    void didSelectRowAtIndexPath(ui::TableView* table, const ui::IndexPath& ip) override;

protected:
    void viewDidLoad() override;

private:
    QUrl pageURL(const QString& created) const;
    int applyPage(const QJsonObject& reply, bool firstPage);
    void endHeader();
    void endFooter(bool noMore);
    // A page of the stored feed: its rows, the cursor after them and whether more follow.
    struct CachedPage {
        std::vector<ReDianModelPtr> items;
        QString cursor;
        bool hasMore = false;
        bool pagesOnFromLastRow = false;  // the reply was cut: the cursor is its last kept row's
    };
    static CachedPage cachePage(const QJsonObject& reply, const pf::ReplyInfo& info);

    int type_ = 0;
    QString locationCity_;
    QString listCity_;
    std::vector<ReDianModelPtr> dataArray_;
    bool hasMore_ = false;
    std::unique_ptr<ListPager> pager_;
    QPointer<ui::Label> newInformationLabel_;

    // The cache-backed loading keeps its own cursor and requests.
    QString cacheCursor_;
    pf::RequestOwner cacheRequests_;
    std::shared_ptr<pf::HTTPTask> cacheFirstTask_;
    std::shared_ptr<pf::HTTPTask> cacheNextTask_;
    QPointer<ui::Label> networkBanner_;
};
