/*
 * Adapts the shared search results page to articles: options with the notification names, a
 * request builder, and a Rows object that keeps the list and builds the cells. The public
 * constructor makes the Rows and hands it to the private one, which gives the same object to the
 * base page and keeps it in articles_. listArray therefore reads the rows the base page fills.
 */
#include "features/news/ZiXunSearchResultViewController.h"

#include "features/news/WenZhangXiangqingController.h"
#include "features/news/ZiXunCollectionCell.h"
#include "platform/net/APIURL.h"
#include "platform/ui/NavigationController.h"

namespace {

const QString kNewsSearchCellId = QStringLiteral("ZiXunCollectionCell");

// Listens for the news toggle name and posts the question one; an empty topic name counts as no
// topic, and no rows show without one.
SearchResultsPage::Options newsSearchOptions()
{
    SearchResultsPage::Options o;
    o.ownTopNotification = QStringLiteral("UIRefreshZiXunControllerTopView");
    o.otherTopNotification = QStringLiteral("UIRefreshWenDaControllerTopView");
    o.emptyNameIsTopic = false;
    o.rowsWithoutTopic = false;
    return o;
}

// The page size goes in the URL query; uid, the words and the cursor (as "time") go in the posted
// body.
PageRequest newsSearchRequest(const QString& uid, const QString& words, const QString& cursor)
{
    return PageRequest::post(
        pf::mainApiURL(QStringLiteral("Zhuanti"), QStringLiteral("searchNewsjk"),
                       {{QStringLiteral("limit"), QString::number(ZiXunSearchResultViewController::kPageSize)}}),
        {{QStringLiteral("uid"), uid}, {QStringLiteral("search"), words}, {QStringLiteral("time"), cursor}});
}

}  // namespace

// Article rows by "nid"; a row opens the article.
class ZiXunSearchResultViewController::Rows : public SearchResultRows {
public:
    std::vector<ZiXunCollectionModelPtr> list;

    void prepare(ui::TableView* table) override
    {
        table->registerClass(kNewsSearchCellId,
                             [](const QString& id) -> ui::TableViewCell* { return new ZiXunCollectionCell(id); });
    }
    // takePage gets the parsed rows keyed on nid and returns the resulting row count.
    int take(const QJsonArray& items, bool firstPage) override
    {
        return takePage(list, ZiXunCollectionModel::listFromJson(items), firstPage,
                        [](const ZiXunCollectionModelPtr& m) { return m->nid; });
    }
    int count() const override { return int(list.size()); }
    ui::TableViewCell* cell(ui::TableView* table, const ui::IndexPath& ip) override
    {
        auto* cell = table->dequeueReusableCell<ZiXunCollectionCell>(kNewsSearchCellId, ip);
        if (cell && valid(ip))
            cell->setZiXunCollectionM(list[size_t(ip.row)]);
        return cell;
    }
    double height(const ui::IndexPath&) const override { return ZiXunCollectionCell::kRowHeight; }
    void open(ui::ViewController* host, const ui::IndexPath& ip) override
    {
        if (!valid(ip))
            return;
        auto article = std::make_shared<WenZhangXiangqingController>();
        article->setID(list[size_t(ip.row)]->nid);
        if (auto* nav = host->navigationController())
            nav->pushViewController(article, true);
    }

private:
    // Guards every indexed read of list against rows outside it.
    bool valid(const ui::IndexPath& ip) const { return ip.row >= 0 && ip.row < count(); }
};

ZiXunSearchResultViewController::ZiXunSearchResultViewController()
    : ZiXunSearchResultViewController(std::make_shared<Rows>())
{ }

// The base is built before the member, so it gets its copy of rows before articles_ moves it.
ZiXunSearchResultViewController::ZiXunSearchResultViewController(std::shared_ptr<Rows> rows)
    : SearchResultsPage(newsSearchOptions(), newsSearchRequest, rows), articles_(std::move(rows))
{ }

const std::vector<ZiXunCollectionModelPtr>& ZiXunSearchResultViewController::listArray() const
{
    return articles_->list;
}
