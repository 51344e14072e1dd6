/*
 * Pages the questions of one tag through a ListPager and a StateRows holder. viewDidLoad reads the
 * stored account, sets the pager's keys, request and apply step, then starts the first load.
 * Replies go into rows_, which also supplies cells, heights and the question a tap opens. ncrid_
 * must be set before viewDidLoad, because every page address carries it.
 */
#include "features/questions/WenDaFlagTableViewController.h"

#include "common/Paging.h"
#include "features/questions/StateTagRoute.h"
#include "platform/net/APIURL.h"

WenDaFlagTableViewController::WenDaFlagTableViewController() = default;

WenDaFlagTableViewController::~WenDaFlagTableViewController() = default;

QUrl WenDaFlagTableViewController::pageURL(const QString& cursor) const
{
    // The cursor always travels as "created", the same field the pager reads from the rows.
    return pf::mainApiURL(QStringLiteral("Question"), QStringLiteral("questionTagjk"),
                          {{QStringLiteral("tagid"), ncrid_},
                           {QStringLiteral("limit"), QString::number(kPageSize)},
                           {QStringLiteral("created"), cursor}});
}

void WenDaFlagTableViewController::viewDidLoad()
{
    PagedTableController::viewDidLoad();
    ui::TableView* table = tableView();
    table->setBackgroundColor(ui::Color::rgb(239, 239, 244));
    account_ = AccountModel::storedAccount();
    table->setTableFooterView(new ui::View());

    ListPager::Options o;
    o.cursorKey = QStringLiteral("leastTimestamp");
    o.hasMoreKey = QStringLiteral("hasMore");
    o.firstFooter = ListPager::FirstFooter::HideWhenNoMore;
    o.laterFooter = ListPager::LaterFooter::NoMore;
    // With no rows, the pager shows 暂无数据！ in place of the list.
    o.prompt = ListPager::Prompt::NoRows;
    o.promptText = QStringLiteral("暂无数据！");
    o.rowsKey = QStringLiteral("timeline");
    o.rowCursorKey = QStringLiteral("created");
    pager_ = std::make_unique<ListPager>(table, o);
    // Every page, first or later, goes out as POST.
    pager_->setRequest([this](const QString& cursor, bool) { return PageRequest::post(pageURL(cursor)); });
    pager_->setApply([this](const QJsonObject& reply, bool firstPage) {
        const QJsonArray items = reply.value(QStringLiteral("timeline")).toArray();
        // A first page replaces the rows and a later one appends to them. The count of all rows
        // goes back to the pager.
        firstPage ? rows_.replace(items) : rows_.append(items);
        tableView()->reloadData();
        return rows_.count();
    });
    pager_->setFailureMessage(QStringLiteral("加载失败！"));
    pager_->install();
    table->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
    StateRows::registerCell(table);
    pager_->beginRefreshing();
}

ui::TableViewCell* WenDaFlagTableViewController::cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip)
{
    return rows_.cell(tv, ip, std::weak_ptr<StateCellDelegate>(weakSelf(this)));
}

void WenDaFlagTableViewController::stateCell(StateCell*, const StateFrameModelPtr& frame)
{
    if (frame && frame->stateM())
        questions::openTagTap(this, *frame->stateM(), account_ ? account_->uid() : QString());
}
