/*
 * Lists a company's product groups a page at a time through ListPager. Each request posts cid, a
 * limit of 5 and the cursor as "time". Each reply's "group" array is merged into groupArr_ by
 * takePage, keyed on gid, and then the table reloads. A row's height is the group's grid height
 * plus the strip's.
 */
#include "features/companies/ChanPinViewController.h"

#include "common/Paging.h"
#include "features/companies/ChanPinCells.h"
#include "platform/net/APIURL.h"
#include "platform/ui/Window.h"

namespace {
const QString kChanPinCellId = QStringLiteral("ChanPinCell");
}

ChanPinViewController::~ChanPinViewController() = default;

QUrl ChanPinViewController::pageURL(const QString& cursor) const
{
    return pf::mainApiURL(QStringLiteral("Seeds"), QStringLiteral("companySeedsListjk"),
                          {{QStringLiteral("cid"), cid_},
                           {QStringLiteral("limit"), QString::number(kPageSize)},
                           {QStringLiteral("time"), cursor}});
}

void ChanPinViewController::viewDidLoad()
{
    PagedTableController::viewDidLoad();
    ui::TableView* table = tableView();
    // The grey background shows through as the gaps around each group's grid.
    table->setBackgroundColor(ui::Color::rgb(239, 239, 244));
    table->setTableFooterView(new ui::View());
    table->registerClass(kChanPinCellId, [](const QString& id) -> ui::TableViewCell* { return new ChanPinCell(id); });

    ListPager::Options o;
    o.cursorKey = QStringLiteral("time");
    o.hasMoreKey = QStringLiteral("hasmore");
    o.firstFooter = ListPager::FirstFooter::HideWhenNoMore;
    o.laterFooter = ListPager::LaterFooter::NoMore;
    o.prompt = ListPager::Prompt::NoRows;
    o.rowsKey = QStringLiteral("group");
    o.rowCursorKey = QStringLiteral("ctime");
    pager_ = std::make_unique<ListPager>(table, o);
    pager_->setRequest([this](const QString& cursor, bool) { return PageRequest::post(pageURL(cursor)); });
    pager_->setApply([this](const QJsonObject& reply, bool firstPage) {
        auto groups = QiYeChanPinModel::listFromJson(reply.value(QStringLiteral("group")).toArray());
        takePage(groupArr_, groups, firstPage, [](const QiYeChanPinModelPtr& m) { return m->gid; });
        tableView()->reloadData();
        // Reports the total number of groups now held, not just this page's count.
        return int(groupArr_.size());
    });
    pager_->install();
    pager_->beginRefreshing();
}

ui::TableViewCell* ChanPinViewController::cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip)
{
    auto* cell = tv->dequeueReusableCell<ChanPinCell>(kChanPinCellId, ip);
    // Out-of-range rows get no model set, so a reused cell keeps whatever group it last showed.
    if (cell && ip.row >= 0 && ip.row < int(groupArr_.size()))
        cell->setQiYeChanPinM(groupArr_[size_t(ip.row)]);
    return cell;
}

double ChanPinViewController::heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath& ip)
{
    if (ip.row < 0 || ip.row >= int(groupArr_.size()))
        return 0;
    // For a group of 4 products on a 375-wide screen: 208.7 + 35 = 243.7.
    return groupArr_[size_t(ip.row)]->cellHeight(ui::Window::mainScreenBounds().width) + KindsView::kHeight;
}
