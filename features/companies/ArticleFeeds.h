#pragma once
// The "文章" pages of the company and product home pages: news rows ten a page by the
// reply's "leastTimestamp", every page by GET with the id last in the query. A row
// opens its article.

#include "features/news/ReDianModel.h"
#include "features/questions/PagedTableController.h"

#include <QUrl>

#include <vector>

class ArticleFeed : public PagedTableController {
public:
    static constexpr int kPageSize = 10;

    struct Config {
        const char* module;
        const char* action;
        const char* idKey;  // "fid" or "cpid"
        bool promptOnFlag;  // the prompt follows "kong" rather than an empty page
    };

    ~ArticleFeed() override;

    // The address of a page: page size, `cursor`, then the id.
    QUrl pageURL(const QString& cursor) const;
    const std::vector<ReDianModelPtr>& dataArray() const { return dataArray_; }

    int numberOfRowsInSection(ui::TableView*, int) override { return int(dataArray_.size()); }
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip) override;
    double heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath& ip) override;
    void didSelectRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip) override;

protected:
    explicit ArticleFeed(Config config) : config_(config) { }
    void viewDidLoad() override;
    QString id_;

private:
    Config config_;
    std::vector<ReDianModelPtr> dataArray_;
};

// The company's articles.
class WenZhangQiYeViewController : public ArticleFeed {
public:
    WenZhangQiYeViewController() : ArticleFeed({"News", "companyNewsjk", "fid", false}) { }
    const QString& cid() const { return id_; }
    void setCid(const QString& v) { id_ = v; }
};

// The product's articles.
class WenZhangViewController : public ArticleFeed {
public:
    WenZhangViewController() : ArticleFeed({"Seeds", "seedNewsjk", "cpid", true}) { }
    const QString& ID() const { return id_; }
    void setID(const QString& v) { id_ = v; }
};
