#pragma once
// The news of one tag, the "资讯" page of its tag page: ten a page by the reply's
// cursor, pulled down to load again, pulled up for more. A row opens its article.

#include "features/news/ReDianModel.h"
#include "features/questions/PagedTableController.h"

#include <QUrl>

#include <vector>

class ZiXunFlagTableViewController : public PagedTableController {
public:
    static constexpr int kPageSize = 10;

    ZiXunFlagTableViewController();
    ~ZiXunFlagTableViewController() override;

    // The tag id; set before the view loads.
    const QString& ncrid() const { return ncrid_; }
    void setNcrid(const QString& id) { ncrid_ = id; }

    // Every value of the query encoded.
    QUrl pageURL(const QString& created) const;
    const std::vector<ReDianModelPtr>& dataArray() const { return dataArray_; }
    // The last first page's flag (recorded only).
    bool firstPageHasMore() const { return firstHasMore_; }

    int numberOfRowsInSection(ui::TableView*, int) override { return int(dataArray_.size()); }
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip) override;
    double heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath&) override;
    void didSelectRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip) override;

protected:
    void viewDidLoad() override;

private:
    QString ncrid_;
    std::vector<ReDianModelPtr> dataArray_;
    bool firstHasMore_ = false;
};
