/*
 * Runs the activity feed's table: a ListPager fetches pages by cursor, each reply's myDynamic
 * items are merged into dataArray_ without repeats, and the table reloads. Rows are sized from
 * each model's cached height, and a tap pushes the question's detail screen. The account is read
 * in viewDidLoad before the first refresh, so page addresses carry its uid.
 */
#include "features/questions/DongTaiTableController.h"

#include "common/Paging.h"
#include "features/questions/DongTaiCell.h"
#include "features/questions/WenDaXiangQingViewController.h"
#include "platform/net/APIURL.h"
#include "platform/ui/NavigationController.h"

DongTaiTableController::DongTaiTableController() = default;

DongTaiTableController::~DongTaiTableController() = default;

QUrl DongTaiTableController::pageURL(const QString& cursor) const
{
    // Without a stored account the uid is sent empty.
    return pf::mainApiURL(QStringLiteral("Question"), QStringLiteral("questionTrendsjk"),
                          {{QStringLiteral("uid"), account_ ? account_->uid() : QString()},
                           {QStringLiteral("created"), cursor},
                           {QStringLiteral("limit"), QString::number(kPageSize)}});
}

void DongTaiTableController::viewDidLoad()
{
    PagedTableController::viewDidLoad();
    ui::TableView* table = tableView();
    table->setBackgroundColor(ui::Color::rgb(239, 239, 244));
    table->registerClass<DongTaiCell>(QString::fromLatin1(DongTaiCell::kReuseIdentifier));
    table->setEstimatedRowHeight(DongTaiCell::kEstimatedHeight);  // rows measured as they come near
    table->setTableFooterView(new ui::View());
    // Read before the pager starts, since pageURL needs it for the first request.
    account_ = AccountModel::storedAccount();

    ListPager::Options o;
    o.cursorKey = QStringLiteral("leastTimestamp");
    o.hasMoreKey = QStringLiteral("hasmore");
    o.firstFooter = ListPager::FirstFooter::HideWhenNoMore;
    o.laterFooter = ListPager::LaterFooter::NoMore;
    o.prompt = ListPager::Prompt::NoRows;
    o.promptText = QStringLiteral("还没有关注任何问题！");
    o.rowsKey = QStringLiteral("myDynamic");
    o.rowCursorKey = QStringLiteral("created");
    pager_ = std::make_unique<ListPager>(table, o);
    pager_->setRequest([this](const QString& cursor, bool) { return PageRequest::get(pageURL(cursor)); });
    pager_->setApply([this](const QJsonObject& reply, bool firstPage) {
        auto items = DongTaiModel::listFromJson(reply.value(QStringLiteral("myDynamic")).toArray());
        // One question shows up once per person and deed (its time as sent, not as shown:
        // telling thousands of rows apart must not format thousands of dates).
        takePage(dataArray_, items, firstPage, [](const DongTaiModelPtr& m) {
            // Items without a qid give an empty key; for example, question 5 asked by user A at
            // second 1700 gives the key 5|A|q|1700.
            return m->qid.isEmpty()
                       ? QString()
                       : QStringList{m->qid, m->focususer, m->isquestion ? "q" : "a", m->createdSeconds()}.join('|');
        });
        tableView()->reloadData();
        // Returns the total rows kept, not the size of this page.
        return int(dataArray_.size());
    });
    pager_->setFailureMessage(QStringLiteral("加载失败！"));
    pager_->install();
    pager_->beginRefreshing();
}

ui::TableViewCell* DongTaiTableController::cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip)
{
    auto* cell = tv->dequeueReusableCell<DongTaiCell>(QString::fromLatin1(DongTaiCell::kReuseIdentifier), ip);
    // Out-of-range rows come back as an unfilled reused cell.
    if (cell && ip.row >= 0 && ip.row < int(dataArray_.size()))
        cell->setDongTaiM(dataArray_[ip.row]);
    return cell;
}

double DongTaiTableController::heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath& ip)
{
    // A row past the data measures zero instead of reading past the vector.
    if (ip.row < 0 || ip.row >= int(dataArray_.size()))
        return 0;
    // The first call per model wraps its answer text; later calls reuse the stored value.
    return dataArray_[ip.row]->cellHeight();
}

void DongTaiTableController::didSelectRowAtIndexPath(ui::TableView*, const ui::IndexPath& ip)
{
    // Nothing happens outside a navigation stack.
    if (ip.row < 0 || ip.row >= int(dataArray_.size()) || !navigationController())
        return;
    auto detail = std::make_shared<WenDaXiangQingViewController>();
    detail->setQuestion_id(dataArray_[ip.row]->qid);
    navigationController()->pushViewController(detail, true);
}
