/*
 * Loads a tag's news through a ListPager and shows it as ReDianCell rows. viewDidLoad registers
 * the cell, gives the pager its options, a request callback that builds the page URL from the
 * cursor, and an apply callback that stores the rows, and only then starts the first refresh. The
 * rows live in dataArray_, which the table callbacks read with bounds checks.
 */
#include "features/news/ZiXunFlagTableViewController.h"

#include "common/Paging.h"
#include "features/news/ReDianCell.h"
#include "features/news/WenZhangXiangqingController.h"
#include "platform/foundation/Json.h"
#include "platform/net/APIURL.h"
#include "platform/ui/NavigationController.h"

namespace {
const QString kZiXunFlagTableCellId = QStringLiteral("ReDianCell");
}

ZiXunFlagTableViewController::ZiXunFlagTableViewController() = default;

ZiXunFlagTableViewController::~ZiXunFlagTableViewController() = default;

// The cursor goes out as "created", alongside the page size and the tag id.
QUrl ZiXunFlagTableViewController::pageURL(const QString& created) const
{
    return pf::mainApiURL(QStringLiteral("News"), QStringLiteral("newsTagjk"),
                          {{QStringLiteral("limit"), QString::number(kPageSize)},
                           {QStringLiteral("created"), created},
                           {QStringLiteral("tagid"), ncrid_}});
}

void ZiXunFlagTableViewController::viewDidLoad()
{
    PagedTableController::viewDidLoad();
    ui::TableView* table = tableView();
    table->setBackgroundColor(ui::Color::rgb(239, 239, 244));
    table->registerClass(kZiXunFlagTableCellId,
                         [](const QString& id) -> ui::TableViewCell* { return new ReDianCell(id); });
    table->setTableFooterView(new ui::View());

    // The pager reads its cursor from "leastTimestamp", its more flag from "hasMore" as the
    // integer 1, and each row's cursor from "created" in "timeline".
    ListPager::Options o;
    o.cursorKey = QStringLiteral("leastTimestamp");
    o.hasMoreKey = QStringLiteral("hasMore");
    o.hasMoreReading = ListPager::HasMoreReading::IntegerOne;
    o.firstFooter = ListPager::FirstFooter::Untouched;
    o.laterFooter = ListPager::LaterFooter::NoMore;
    o.prompt = ListPager::Prompt::NoRows;
    o.rowsKey = QStringLiteral("timeline");
    o.rowCursorKey = QStringLiteral("created");
    pager_ = std::make_unique<ListPager>(table, o);
    // The second argument is ignored: first and later pages post the same form of URL, differing
    // only in the cursor.
    pager_->setRequest([this](const QString& cursor, bool) { return PageRequest::post(pageURL(cursor)); });
    // A first page replaces every row and records its flag; a later page goes through appendUnseen
    // keyed on news_id. The count returned is the pager's row total.
    pager_->setApply([this](const QJsonObject& reply, bool firstPage) {
        auto items = ReDianModel::listFromJson(pf::json::array(reply, QStringLiteral("timeline")));
        if (firstPage) {
            dataArray_ = std::move(items);
            firstHasMore_ = ListPager::readBoolean(reply.value(QStringLiteral("hasMore")));
        } else {
            appendUnseen(dataArray_, items, [](const ReDianModelPtr& m) { return m->news_id(); });
        }
        tableView()->reloadData();
        return int(dataArray_.size());
    });
    pager_->setFailureMessage(QStringLiteral("获取失败"));
    pager_->install();
    // Runs after install and after both callbacks are set, so the first load uses them.
    pager_->beginRefreshing();
}

ui::TableViewCell* ZiXunFlagTableViewController::cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip)
{
    auto* cell = tv->dequeueReusableCell<ReDianCell>(kZiXunFlagTableCellId, ip);
    // An out-of-range row gets the cell back unfilled.
    if (cell && ip.row >= 0 && ip.row < int(dataArray_.size()))
        cell->setRedianM(dataArray_[size_t(ip.row)]);
    return cell;
}

double ZiXunFlagTableViewController::heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath&)
{
    return ReDianCell::kRowHeight;
}

void ZiXunFlagTableViewController::didSelectRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip)
{
    // Deselecting comes first, so the highlight clears even when the row is out of range.
    tv->deselectRowAtIndexPath(ip, true);
    if (ip.row < 0 || ip.row >= int(dataArray_.size()))
        return;
    // The article screen is opened with the row's news id; nothing is pushed without a navigation
    // controller.
    auto article = std::make_shared<WenZhangXiangqingController>();
    article->setID(dataArray_[size_t(ip.row)]->news_id());
    if (auto* nav = navigationController())
        nav->pushViewController(article, true);
}
