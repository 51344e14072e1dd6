/*
 * Defines the five notice kinds and the one table controller that serves them all. A kind bundles
 * the request action, reply key, texts, row class and height. It also holds three functions built
 * by the kind template: one parses the reply array, one makes a cell and one fills a cell from a
 * record. The controller loads its list through a ListPager in viewDidLoad and answers the table's
 * calls from dataArray_. It clears the list on the service after the user confirms. Each kind is a
 * function-local static, so the controller's reference to it stays valid.
 */
#include "features/questions/NoticeTableController.h"

#include "common/Paging.h"
#include "features/questions/NoticeCells.h"
#include "features/questions/PingLunViewController.h"
#include "features/questions/WenDaXiangQingViewController.h"
#include "platform/foundation/Json.h"
#include "platform/net/APIURL.h"
#include "platform/ui/Alert.h"
#include "platform/ui/BarItems.h"
#include "platform/ui/Guard.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"

namespace {

// A row of a notice of one line of text, before it is measured.
constexpr double kMeasuredRowEstimate = 140;

// Ties a record type, a cell type and its setter together, so the controller works only with
// NoticeRecordPtr and ui::TableViewCell*. A rowHeight of 0 defers to the record's cellHeight.
template <class Record, class Cell, void (Cell::*set)(const std::shared_ptr<Record>&)>
NoticeKind kind(const char* title, const char* action, const char* replyKey, const char* emptyText,
                const char* cellName, double rowHeight, bool opensReplies = false)
{
    return NoticeKind{
        QString::fromUtf8(title),
        QString::fromLatin1(action),
        QString::fromLatin1(replyKey),
        QString::fromUtf8(emptyText),
        QString::fromLatin1(cellName),
        rowHeight,
        opensReplies,
        &noticeRecordsFromJson<Record>,
        [](const QString& id) -> ui::TableViewCell* { return new Cell(ui::TableViewCellStyle::Default, id); },
        [](ui::TableViewCell* cell, const NoticeRecordPtr& record) {
            // The casts check that the dequeued cell and the record both belong to this kind; on
            // any mismatch the cell is left as it was.
            auto* c = dynamic_cast<Cell*>(cell);
            auto r = std::dynamic_pointer_cast<Record>(record);
            if (c && r)
                (c->*set)(r);
        }};
}

}  // namespace

const NoticeKind& NoticeKind::guanZhu()
{
    // Built on first use and kept from then on. This kind and huiFu pass 0 so their rows take
    // measured heights; the others use a fixed 120 or 100.
    static const NoticeKind k = kind<GuanZhuQuestionModel, GuanZhuQuestionCell, &GuanZhuQuestionCell::setGuanZhuM>(
        "关注的问题", "focusListjk", "myfocus", "还没有关注任何问题！", "GuanZhuQuestionCell", 0);
    return k;
}

const NoticeKind& NoticeKind::yaoQing()
{
    static const NoticeKind k = kind<YaoQingQuestionModel, YaoQingQuestionCell, &YaoQingQuestionCell::setYaoQingM>(
        "邀请我的", "inviteListjk", "invite", "还没有收到邀请！", "YaoQingQuestionCell", 120);
    return k;
}

const NoticeKind& NoticeKind::huiFu()
{
    // Only this kind sets opensReplies, so only its rows open the replies list.
    static const NoticeKind k = kind<HuiFuQuestionModel, HuiFuQuestionCell, &HuiFuQuestionCell::setHuiFuM>(
        "回复", "myReplyListjk", "reply", "还没有收到回复！", "HuiFuQuestionCell", 0, true);
    return k;
}

const NoticeKind& NoticeKind::tongYi()
{
    static const NoticeKind k = kind<TongYiQuestionModel, TongYiQuestionCell, &TongYiQuestionCell::setTongYiM>(
        "同意", "voteListjk", "vote", "还未获得赞！", "TongYiQuestionCell", 100);
    return k;
}

const NoticeKind& NoticeKind::caiNa()
{
    static const NoticeKind k = kind<CaiNaQuestionModel, CaiNaQuestionCell, &CaiNaQuestionCell::setCaiNaM>(
        "采纳", "adoptListjk", "adopt", "还未获得采纳！", "CaiNaQuestionCell", 100);
    return k;
}

NoticeTableController::NoticeTableController(const NoticeKind& kind) : kind_(kind) { }

NoticeTableController::~NoticeTableController() = default;

// Null until refreshData creates the pager.
ui::Label* NoticeTableController::promptLabel() const { return pager_ ? pager_->promptLabel() : nullptr; }

void NoticeTableController::viewDidLoad()
{
    ui::TableViewController::viewDidLoad();
    setupNav();
    setupTableView();
    // Order matters: setupTableView registers the cell class and reads account_ before refreshData
    // makes the first request.
    refreshData();
}

void NoticeTableController::setupNav()
{
    navigationItem()->setRightBarButtonItem(ui::BarButtonItem::withTitle(
        QStringLiteral("清空"), ui::guard(this, &NoticeTableController::clickDeleteButton)));
}

void NoticeTableController::setupTableView()
{
    ui::TableView* table = tableView();
    // The reuse identifier is the class name, and cellForRowAtIndexPath dequeues with the same
    // name.
    table->registerClass(kind_.cellName, kind_.makeCell);
    // Rows as high as their text are measured only as they come near the screen.
    if (kind_.rowHeight <= 0)
        table->setEstimatedRowHeight(kMeasuredRowEstimate);
    table->setTableFooterView(new ui::View());
    table->setBackgroundColor(ui::Color::rgb(239, 239, 244));
    // Read once. Later requests send this account's uid, or an empty uid when there is no account.
    account_ = AccountModel::storedAccount();
}

void NoticeTableController::refreshData()
{
    ListPager::Options o;
    o.refreshOnly = true;  // one reply holds the whole list
    o.prompt = ListPager::Prompt::NoRows;
    o.promptText = kind_.emptyText;
    pager_ = std::make_unique<ListPager>(tableView(), o);
    // Both arguments are ignored: every request asks for the whole list and posts only the uid.
    pager_->setRequest([this](const QString&, bool) {
        return PageRequest::post(pf::mainApiURL(QStringLiteral("Question"), kind_.action),
                                 {{QStringLiteral("uid"), account_ ? account_->uid() : QString()}});
    });
    pager_->setApply([this](const QJsonObject& reply, bool) {
        // Each reply replaces the list outright; a missing or non-array key gives an empty array
        // and so no rows. The count is returned to the pager.
        dataArray_ = kind_.records(reply.value(kind_.replyKey).toArray());
        tableView()->reloadData();
        return int(dataArray_.size());
    });
    // Rows and empty text stay as they were; the user learns the list did not come.
    pager_->setFailureMessage(QStringLiteral("加载失败！"));
    pager_->install();
    pager_->beginRefreshing();
}

void NoticeTableController::loadNewData()
{
    if (pager_)
        pager_->loadFirstPage();
}

void NoticeTableController::clickDeleteButton()
{
    // Clearing cannot be undone on the service, so it waits for a yes.
    auto* alert = new ui::AlertView(QStringLiteral("提示"), QStringLiteral("确定清空全部%1通知吗？").arg(kind_.title),
                                    QStringLiteral("取消"), {QStringLiteral("确定")},
                                    ui::guard(this, [](NoticeTableController* self, int index) {
                                        // Only index 1 clears; any other index does nothing.
                                        if (index == 1)
                                            self->clearNotices();
                                    }));
    alert->show();
}

void NoticeTableController::clearNotices()
{
    // The service learns which list to clear from the kind's title, the same text the confirmation
    // names.
    const QJsonObject body{{QStringLiteral("uid"), account_ ? account_->uid() : QString()},
                           {QStringLiteral("type"), kind_.title}};
    requests_->POST(pf::mainApiURL(QStringLiteral("Question"), QStringLiteral("emptyNoticejk")), body,
                    ui::guard(this, &NoticeTableController::cleared),
                    ui::guard(this, [](NoticeTableController*, const pf::HTTPError&) {
                        ui::ProgressHUD::showError(QStringLiteral("清空失败！"));
                    }));
}

void NoticeTableController::cleared(const QJsonValue& reply)
{
    // Only a reply whose "message" is "ok" counts as success; anything else shows the failure
    // notice and keeps the rows.
    if (pf::json::string(reply.toObject(), QStringLiteral("message")) != QLatin1String("ok")) {
        ui::ProgressHUD::showError(QStringLiteral("清空失败！"));
        return;
    }
    // The list is emptied locally without a new request, and the prompt label is shown here
    // because this path does not go through the pager's load.
    dataArray_.clear();
    tableView()->reloadData();
    if (ui::Label* prompt = promptLabel())
        prompt->setHidden(false);
    ui::ProgressHUD::showSuccess(QStringLiteral("已清空！"));
}

ui::TableViewCell* NoticeTableController::cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip)
{
    ui::TableViewCell* cell = tv->dequeueReusableCellWithIdentifier(kind_.cellName, ip);
    // Only rows inside dataArray_ are filled; any other index gets the dequeued cell as it was.
    if (cell && ip.row >= 0 && ip.row < int(dataArray_.size()))
        kind_.fill(cell, dataArray_[ip.row]);
    return cell;
}

double NoticeTableController::heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath& ip)
{
    if (ip.row < 0 || ip.row >= int(dataArray_.size()))
        return 0;
    // Fixed kinds return their constant; measured kinds ask the record, which caches the value
    // after the first call.
    return kind_.rowHeight > 0 ? kind_.rowHeight : dataArray_[ip.row]->cellHeight();
}

void NoticeTableController::didSelectRowAtIndexPath(ui::TableView*, const ui::IndexPath& ip)
{
    if (ip.row < 0 || ip.row >= int(dataArray_.size()) || !navigationController())
        return;
    const NoticeRecordPtr& r = dataArray_[ip.row];
    if (kind_.opensReplies) {
        auto replies = std::make_shared<PingLunViewController>();
        replies->setQuestion_id(r->qid);
        // The answer id comes from rid and is set only when the record is a reply; the answerer is
        // the notice's user.
        if (auto reply = std::dynamic_pointer_cast<HuiFuQuestionModel>(r))
            replies->setAnswer_id(reply->rid);
        replies->setAnswerer_id(r->userid);
        navigationController()->pushViewController(replies, true);
        return;
    }
    // Every other kind opens the question's detail screen by qid alone.
    auto detail = std::make_shared<WenDaXiangQingViewController>();
    detail->setQuestion_id(r->qid);
    navigationController()->pushViewController(detail, true);
}
