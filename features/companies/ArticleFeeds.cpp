/*
 * Shared paging table for article lists; the subclasses differ only in the Config they pass.
 * viewDidLoad sets up the table and a ListPager. The pager asks pageURL for each page. Its apply
 * callback parses "timeline" into rows, merges them into dataArray_ with takePage keyed by
 * news_id, reloads the table and returns the row count. Selecting a row pushes the article screen
 * for that row's news id.
 */
#include "features/companies/ArticleFeeds.h"

#include "common/Paging.h"
#include "features/news/ReDianCell.h"
#include "features/news/WenZhangXiangqingController.h"
#include "platform/net/APIURL.h"
#include "platform/ui/NavigationController.h"

namespace {
const QString kReDianCellId = QStringLiteral("ReDianCell");
}

ArticleFeed::~ArticleFeed() = default;

QUrl ArticleFeed::pageURL(const QString& cursor) const
{
    // The query order is limit, created (the pager's cursor), then the subclass's id key set to
    // id_.
    return pf::mainApiURL(QString::fromLatin1(config_.module), QString::fromLatin1(config_.action),
                          {{QStringLiteral("limit"), QString::number(kPageSize)},
                           {QStringLiteral("created"), cursor},
                           {QString::fromLatin1(config_.idKey), id_}});
}

void ArticleFeed::viewDidLoad()
{
    PagedTableController::viewDidLoad();
    ui::TableView* table = tableView();
    table->setBackgroundColor(ui::Color::rgb(239, 239, 244));
    table->setTableFooterView(new ui::View());
    table->registerClass(kReDianCellId, [](const QString& id) -> ui::TableViewCell* { return new ReDianCell(id); });

    ListPager::Options o;
    o.cursorKey = QStringLiteral("leastTimestamp");
    o.hasMoreKey = QStringLiteral("hasMore");
    o.firstFooter = ListPager::FirstFooter::HideWhenNoMore;
    o.laterFooter = ListPager::LaterFooter::NoMore;
    // The subclass chooses whether the empty prompt follows the reply's "kong" flag or simply an
    // empty page.
    o.prompt = config_.promptOnFlag ? ListPager::Prompt::ReplyFlag : ListPager::Prompt::NoRows;
    o.promptFlagKey = QStringLiteral("kong");
    o.rowsKey = QStringLiteral("timeline");
    // Both the reply-level key "leastTimestamp" and the row field "created" are given to the
    // pager; the cursor it hands back becomes the "created" query value.
    o.rowCursorKey = QStringLiteral("created");
    pager_ = std::make_unique<ListPager>(table, o);
    pager_->setRequest([this](const QString& cursor, bool) { return PageRequest::get(pageURL(cursor)); });
    pager_->setApply([this](const QJsonObject& reply, bool firstPage) {
        auto items = ReDianModel::listFromJson(reply.value(QStringLiteral("timeline")).toArray());
        // takePage is told whether this is the first page and uses news_id as each row's key.
        takePage(dataArray_, items, firstPage, [](const ReDianModelPtr& m) { return m->news_id(); });
        tableView()->reloadData();
        return int(dataArray_.size());
    });
    // install comes before beginRefreshing, so the first load runs as the pager's refresh.
    pager_->install();
    pager_->beginRefreshing();
}

ui::TableViewCell* ArticleFeed::cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip)
{
    auto* cell = tv->dequeueReusableCell<ReDianCell>(kReDianCellId, ip);
    // A row outside dataArray_ leaves the reused cell as it was.
    if (cell && ip.row >= 0 && ip.row < int(dataArray_.size()))
        cell->setRedianM(dataArray_[size_t(ip.row)]);
    return cell;
}

double ArticleFeed::heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath&) { return ReDianCell::kRowHeight; }

void ArticleFeed::didSelectRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip)
{
    // Deselected before the bounds check, so the highlight clears even for a stale row.
    tv->deselectRowAtIndexPath(ip, true);
    if (ip.row < 0 || ip.row >= int(dataArray_.size()))
        return;
    auto article = std::make_shared<WenZhangXiangqingController>();
    article->setID(dataArray_[size_t(ip.row)]->news_id());
    if (auto* nav = navigationController())
        nav->pushViewController(article, true);
}
