/*
 * Runs one question feed through a ListPager. refreshData reads the stored account, sets the
 * pager's request, cursor and apply callbacks, and starts the first load. Each reply goes through
 * showPage into dataArray_, which the table methods read by row. The cursor's query name depends
 * on the feed type, and the hot feed works out its next cursor from the last row held rather than
 * from the reply. A row tap pushes the question detail; a tag tap goes through the shared tag-tap
 * rule with the account's uid.
 */
#include "features/questions/WenDaBaseTableController.h"

#include "common/Paging.h"
#include "features/questions/StateTagRoute.h"
#include "features/questions/WenDaXiangQingViewController.h"
#include "platform/net/APIURL.h"
#include "platform/ui/NavigationController.h"

#include <QJsonArray>

WenDaBaseTableController::WenDaBaseTableController(QString type) : type_(std::move(type)) { }

WenDaBaseTableController::~WenDaBaseTableController() = default;

QString WenDaBaseTableController::cursorKey() const
{
    // For example, type "hot" sends the cursor as hot_id=…, and "new" or "solved" send it as
    // created=…. The same key also names the row field the pager reads as a row cursor.
    return type_ == QLatin1String("hot") ? QStringLiteral("hot_id") : QStringLiteral("created");
}

QUrl WenDaBaseTableController::pageURL(const QString& cursor) const
{
    // With no account the uid goes out empty and the request is still made.
    return pf::mainApiURL(QStringLiteral("Question"), QStringLiteral("questionListjk"),
                          {{QStringLiteral("uid"), account_ ? account_->uid() : QString()},
                           {QStringLiteral("limit"), QString::number(kPageSize)},
                           {cursorKey(), cursor},
                           {QStringLiteral("type"), type_}});
}

// Empty until refreshData has made the pager.
QString WenDaBaseTableController::leastTimestamp() const { return pager_ ? pager_->cursor() : QString(); }

bool WenDaBaseTableController::hasMore() const { return pager_ && pager_->hasMore(); }

std::vector<StateFrameModelPtr> WenDaBaseTableController::statusFromStatusFrame(const std::vector<StateModelPtr>& items)
{
    return StateFrameModel::framesFor(items);
}

void WenDaBaseTableController::viewDidLoad()
{
    ui::TableViewController::viewDidLoad();
    tableView()->setBackgroundColor(ui::Color::rgb(239, 239, 244));
    refreshData();
}

void WenDaBaseTableController::refreshData()
{
    ui::TableView* table = tableView();
    // The first page needs the uid, so the account is read before it goes out.
    account_ = AccountModel::storedAccount();

    ListPager::Options o;
    o.cursorKey = QStringLiteral("leastTimestamp");
    o.hasMoreKey = QStringLiteral("hasMore");
    o.firstFooter = ListPager::FirstFooter::HideWhenNoMore;
    o.laterFooter = ListPager::LaterFooter::NoMore;
    o.rowsKey = QStringLiteral("timeQA");
    o.rowCursorKey = cursorKey();
    pager_ = std::make_unique<ListPager>(table, o);
    // The first page goes out as GET and every later page as POST. For the hot feed, each later
    // cursor is also kept in hot_id_ before the request is built.
    pager_->setRequest([this](const QString& cursor, bool firstPage) {
        if (firstPage)
            return PageRequest::get(pageURL(cursor));
        if (type_ == QLatin1String("hot"))
            hot_id_ = cursor;
        return PageRequest::post(pageURL(cursor));
    });
    if (type_ == QLatin1String("hot")) {
        // The hot ranking goes on from the last row shown, whether or not the reply
        // has a time; with no rows it starts over.
        pager_->setNextCursor([this](const QJsonObject&) -> std::optional<QString> {
            // With no rows held, the hot feed asks again from "0".
            if (dataArray_.empty())
                return QStringLiteral("0");
            return ListPager::readCursor(dataArray_.back()->stateM()->hot_id);
        });
    }
    pager_->setApply([this](const QJsonObject& reply, bool firstPage) { return showPage(reply, firstPage); });
    // Rows and cursors stay as they were; the user is told the page did not come.
    pager_->setFailureMessage(QStringLiteral("加载失败！"));
    pager_->install();

    table->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
    table->registerClass<StateCell>(QString::fromLatin1(StateCell::kReuseIdentifier));
    table->setEstimatedRowHeight(StateCell::kEstimatedHeight);  // rows laid out as they come near
    pager_->beginRefreshing();
}

int WenDaBaseTableController::showPage(const QJsonObject& reply, bool firstPage)
{
    // Reads the same "timeQA" key that the pager is set to use for rows.
    auto frames = statusFromStatusFrame(StateModel::listFromJson(reply.value(QStringLiteral("timeQA")).toArray()));
    // A first page replaces what was shown; later pages add to it.
    if (firstPage)
        dataArray_.clear();
    // The key appendUnseen compares is question_id, or qid when question_id is empty, or an empty
    // string for a frame without a model.
    appendUnseen(dataArray_, frames, [](const StateFrameModelPtr& f) {
        const auto& m = f->stateM();
        return !m ? QString() : !m->question_id.isEmpty() ? m->question_id : m->qid;
    });
    tableView()->reloadData();
    // The count returned to the pager covers all rows held, not just this page.
    return int(dataArray_.size());
}

void WenDaBaseTableController::loadNewData()
{
    if (pager_)
        pager_->loadFirstPage();
}

void WenDaBaseTableController::loadMoreData()
{
    if (pager_)
        pager_->loadNextPage();
}

ui::TableViewCell* WenDaBaseTableController::cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip)
{
    auto* cell = tv->dequeueReusableCell<StateCell>(QString::fromLatin1(StateCell::kReuseIdentifier), ip);
    if (!cell || ip.row < 0 || ip.row >= int(dataArray_.size()))
        return cell;
    cell->setStateFrameM(dataArray_[ip.row]);
    // The cell holds only a weak reference to this controller as its tag delegate.
    cell->setDelegate(std::weak_ptr<StateCellDelegate>(weakSelf(this)));
    return cell;
}

double WenDaBaseTableController::heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath& ip)
{
    if (ip.row < 0 || ip.row >= int(dataArray_.size()))
        return 0;
    // Each height is the frame model's precomputed cellHeight.
    return dataArray_[ip.row]->cellHeight();
}

void WenDaBaseTableController::didSelectRowAtIndexPath(ui::TableView*, const ui::IndexPath& ip)
{
    if (ip.row < 0 || ip.row >= int(dataArray_.size()) || !navigationController())
        return;
    auto detail = std::make_shared<WenDaXiangQingViewController>();
    // The detail is opened by question_id alone.
    detail->setQuestion_id(dataArray_[ip.row]->stateM()->question_id);
    navigationController()->pushViewController(detail, true);
}

void WenDaBaseTableController::stateCell(StateCell*, const StateFrameModelPtr& frame)
{
    if (frame && frame->stateM())
        questions::openTagTap(this, *frame->stateM(), account_ ? account_->uid() : QString());
}
