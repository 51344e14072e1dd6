/*
 * Shows one disease's detail page: a picture pager on top, a detail row that switches between
 * symptom and incidence text, and a list of plans, with collect and share buttons in the
 * navigation bar. Loading runs through the pull-down header's action; each reply replaces the
 * detail and the plans and reloads the table. The detail and collect requests send the same uid
 * and id body, and the collecting_ flag lets only one collect request run at a time. A tab
 * notification from this page's own detail cell changes which height the detail row uses.
 */
#include "features/tools/BingQingTableController.h"

#include "common/NavTextButton.h"
#include "common/Paging.h"
#include "common/VerticalButton.h"
#include "features/tools/CycleView.h"
#include "features/tools/DetailCell.h"
#include "platform/foundation/Config.h"
#include "platform/net/APIURL.h"
#include "platform/ui/Guard.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/RefreshControls.h"
#include "platform/ui/Window.h"

#include <QJsonArray>

namespace {

// A few plans are measured at once, so the page's end is known from the start; thousands
// are measured as they come near the screen.
constexpr size_t kPlansMeasuredAtOnce = 200;

// Reuse identifiers; each is registered with its cell class in viewDidLoad, before any row is
// dequeued.
const QString kDetailCell = QStringLiteral("DetailCell");
const QString kPlanCell = QStringLiteral("PlanCell");

// A collect reply counts when it could be read (an object) and does not say it failed;
// the service need not answer "ok".
bool accepted(const QJsonValue& reply)
{
    // A reply that is not an object, such as an array or null, counts as a failure.
    if (!reply.isObject())
        return false;
    static const QStringList failed = {QStringLiteral("fail"),  QStringLiteral("failed"), QStringLiteral("failure"),
                                       QStringLiteral("error"), QStringLiteral("no"),     QStringLiteral("false")};
    // The message is trimmed and lowercased before the check, so " Failed " is refused, while any
    // text not in the list, such as "OK" or "success", is accepted.
    return !failed.contains(pf::json::string(reply.toObject(), "message").trimmed().toLower());
}

}  // namespace

BingQingTableController::BingQingTableController() : ui::TableViewController(ui::TableViewStyle::Plain) { }

BingQingTableController::~BingQingTableController()
{
    // The token exists only if viewDidLoad ran, so a controller destroyed before its view loaded
    // has nothing to remove.
    if (observer_)
        pf::NotificationCenter::defaultCenter().removeObserver(observer_);
}

void BingQingTableController::viewDidLoad()
{
    ui::TableViewController::viewDidLoad();
    view()->setBackgroundColor(ui::Color::whiteColor());
    setTitle(name_);
    setupNav();

    ui::TableView* table = tableView();
    // The symptom tab is shown first, so the detail row's height starts as symptomCellH.
    isSymptom_ = true;
    // The pager spans the view's width and kPagerHeight; as the table header it scrolls away with
    // the rows.
    cycleView_ = new CycleView(ui::Rect(0, 0, view()->width(), kPagerHeight));
    table->setTableHeaderView(cycleView_);
    table->registerClass<DetailCell>(kDetailCell);
    table->registerClass<PlanCell>(kPlanCell);
    table->setAllowsSelection(false);
    observer_ = pf::NotificationCenter::defaultCenter().addObserver(
        this, QString::fromLatin1(DetailCell::kTabNotification),
        ui::guard(this, &BingQingTableController::refreshTableView));

    auto* header = ui::RefreshHeader::headerWithAction(ui::guard(this, &BingQingTableController::requestDetail));
    table->setRefreshHeader(header);
    // Nothing else here calls requestDetail, so the first load goes through the header's action,
    // the same one a pull runs.
    header->beginRefreshing();
}

void BingQingTableController::setupNav()
{
    // The account is read once here, so idBody sends an empty uid when no account is stored.
    account_ = AccountModel::storedAccount();
    collectButton_ = new VerticalButton(ui::Rect(0, 0, 44, 44));
    collectButton_->setImage(ui::Image::named(QStringLiteral("collectImage")), ui::ControlStateNormal);
    collectButton_->setTitle(QStringLiteral("收藏"), ui::ControlStateNormal);
    collectButton_->setImage(ui::Image::named(QStringLiteral("collectImageSelected")), ui::ControlStateSelected);
    collectButton_->setTitle(QStringLiteral("已收藏"), ui::ControlStateSelected);
    collectButton_->setTitleColor(ui::Color::yellowColor(), ui::ControlStateSelected);
    collectButton_->addTarget(ui::guard(this, &BingQingTableController::clickCollectButton));

    shareButton_ = new NavTextButton(ui::Rect(0, 0, 44, 44));
    shareButton_->setImage(ui::Image::named(QStringLiteral("shareImage")), ui::ControlStateNormal);
    shareButton_->setTitle(QStringLiteral("分享"), ui::ControlStateNormal);
    shareButton_->titleLabel()->setFont(ui::Font::systemFont(10));
    // These insets move the title 27 points down and 30 to the left, putting it under the image
    // inside the 44 by 44 button.
    shareButton_->setTitleEdgeInsets(ui::EdgeInsets{27, -30, 0, 0});
    shareButton_->addTarget(ui::guard(this, &BingQingTableController::clickShareButton));

    navigationItem()->setRightBarButtonItems(
        {ui::BarButtonItem::withCustomView(shareButton_), ui::BarButtonItem::withCustomView(collectButton_)});
}

void BingQingTableController::viewWillDisappear(bool animated)
{
    ui::TableViewController::viewWillDisappear(animated);
    // The pager stays stopped until the next detail reply restarts it.
    if (cycleView_)
        cycleView_->stop();
}

QJsonObject BingQingTableController::idBody() const
{
    // The id is sent as a JSON number, not as text.
    return QJsonObject{{"uid", account_ ? account_->uid() : QString()}, {"bhid", double(id_)}};
}

void BingQingTableController::requestDetail()
{
    // The same handler serves both a failed reply and an HTTP error, so either one ends the
    // refresh header.
    auto failed = ui::guard(this, [](BingQingTableController* self, const pf::HTTPError&) {
        // What was shown stays; the header ends so that the user can pull again.
        self->tableView()->refreshHeader()->endRefreshing();
        ui::ProgressHUD::showError(QStringLiteral("获取失败"));
    });
    requests_->POST(
        pf::mainApiURL(QStringLiteral("Photo"), QStringLiteral("detailjk"), {{QStringLiteral("type"), type_}}),
        idBody(),
        listReply(ui::guard(this,
                            [](BingQingTableController* self, const QJsonValue& reply) {
                                const QJsonObject o = reply.toObject();
                                auto detail = std::make_shared<detailModel>();
                                detail->setKeyValues(pf::json::object(o, "detail"));
                                auto frame = std::make_shared<DetailFrameModel>();
                                frame->choHaiOrBinghaiType = self->type_;
                                // Heights are computed from the view's width when the reply
                                // arrives, and are not recomputed if the width changes later.
                                frame->setDetailM(detail, self->view()->width());
                                self->detailFrameM_ = frame;
                                self->cycleView_->setImageString(detail->images);
                                // Stopping before starting restarts the pager on the new set of
                                // images.
                                self->cycleView_->stop();
                                self->cycleView_->start();
                                // Clearing first makes each pull replace the plans rather than add
                                // them a second time.
                                self->planArray_.clear();
                                for (const auto& plan :
                                     pf::json::modelsFromArray<PlanModel>(pf::json::array(o, "plan"))) {
                                    auto planFrame = std::make_shared<PlanFrameModel>();
                                    planFrame->setPlanM(plan, self->view()->width());
                                    self->planArray_.push_back(planFrame);
                                }
                                self->collectButton_->setSelected(detail->isfavorites);
                                // Above 200 plans each row is estimated at
                                // PlanCell::kEstimatedHeight and measured as it nears the screen;
                                // with 200 or fewer the estimate is 0, so all heights are asked
                                // for up front. For example, 150 plans are all measured at once,
                                // while 500 are measured as they come into view.
                                self->tableView()->setEstimatedRowHeight(
                                    self->planArray_.size() > kPlansMeasuredAtOnce ? PlanCell::kEstimatedHeight : 0);
                                self->tableView()->reloadData();
                                self->tableView()->refreshHeader()->endRefreshing();
                            }),
                  failed),
        failed);
}

void BingQingTableController::refreshTableView(const pf::Notification& note)
{
    // Only this page's own detail row: other pages keep their tab.
    auto* cell = dynamic_cast<DetailCell*>(qvariant_cast<QObject*>(note.object));
    // A notification whose cell is not a DetailCell, or that comes from another page's table,
    // finds no index path here and is ignored.
    if (!cell || !tableView()->indexPathForCell(cell))
        return;
    // A missing symptom key reads as false, which selects the incidence text.
    isSymptom_ = note.userInfo.value(QStringLiteral("symptom")).toBool();
    tableView()->reloadData();
}

void BingQingTableController::clickCollectButton()
{
    // One request at a time: it serves for collecting and uncollecting alike.
    if (collecting_)
        return;
    collecting_ = true;
    requests_->POST(
        pf::mainApiURL(QStringLiteral("Photo"), QStringLiteral("bhcollectjk"), {{QStringLiteral("type"), type_}}),
        idBody(),
        ui::guard(this,
                  [](BingQingTableController* self, const QJsonValue& reply) {
                      // Resetting collecting_ on failure lets the user tap again.
                      if (!accepted(reply))
                          return self->collectFailed();
                      // Where the service says the item stands, else the other state.
                      const QJsonObject o = reply.toObject();
                      // If the reply carries isfavorites, that value is used; otherwise the
                      // button's state flips, so a selected button becomes unselected.
                      self->showCollected(o.contains(QLatin1String("isfavorites"))
                                              ? pf::json::boolean(o, "isfavorites")
                                              : !self->collectButton_->isSelected());
                  }),
        ui::guard(this, [](BingQingTableController* self, const pf::HTTPError&) { self->collectFailed(); }));
}

void BingQingTableController::showCollected(bool collected)
{
    // The flag is cleared before the button and message change, which reopens the button for the
    // next tap.
    collecting_ = false;
    collectButton_->setSelected(collected);
    ui::ProgressHUD::showSuccess(collected ? QStringLiteral("收藏成功!") : QStringLiteral("取消收藏!"));
}

void BingQingTableController::collectFailed()
{
    collecting_ = false;
    ui::ProgressHUD::showError(QStringLiteral("操作失败"));
}

void BingQingTableController::clickShareButton()
{
    // The menu hands back the chosen platform, and the page object is built only then, from
    // whatever detail is loaded at that moment.
    pf::ShareService::shared().showShareMenu(this, ui::guard(this, [](BingQingTableController* self, int platform) {
                                                 pf::ShareService::shared().shareWebPage(
                                                     platform, self->creatMessageObject(), self);
                                             }));
}

pf::ShareWebPage BingQingTableController::creatMessageObject() const
{
    pf::ShareWebPage page;
    const detailModelPtr detail = detailFrameM_ ? detailFrameM_->detailM() : nullptr;
    // Before the first detail arrives, the title falls back to name_ and the description is empty.
    page.title = detail ? detail->bhname : name_;
    page.description = detail ? detail->incidence : QString();
    page.thumbnail = ui::Image::named(QStringLiteral("verdalo")).qimage();
    // The shared link uses the same type_ as the requests, with the id as decimal text, fully
    // encoded.
    page.webpageURL = pf::mainApiURL(QStringLiteral("Photo"), QStringLiteral("detail"),
                                     {{QStringLiteral("type"), type_}, {QStringLiteral("id"), QString::number(id_)}})
                          .toString(QUrl::FullyEncoded);
    return page;
}

int BingQingTableController::numberOfRowsInSection(ui::TableView*, int section)
{
    // The detail section has no row until a reply has set detailFrameM_.
    if (section == 0)
        return detailFrameM_ ? 1 : 0;
    return int(planArray_.size());
}

ui::TableViewCell* BingQingTableController::cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip)
{
    if (ip.section == 0) {
        auto* cell = tv->dequeueReusableCell<DetailCell>(kDetailCell, ip);
        cell->setDetailFrameM(detailFrameM_);
        return cell;
    }
    auto* cell = tv->dequeueReusableCell<PlanCell>(kPlanCell, ip);
    cell->setDelegate(ui::WeakDelegate<PlanCellDelegate>(weakSelf(this)));
    // A row past the end of planArray_ gets a null model instead of reading out of range.
    cell->setPlanFrameM(ip.row < int(planArray_.size()) ? planArray_[ip.row] : nullptr);
    return cell;
}

QString BingQingTableController::titleForHeaderInSection(ui::TableView*, int section)
{
    // Only the plan section gets a title; an empty string leaves the detail section untitled.
    return section == 1 ? QStringLiteral("最新方案") : QString();
}

double BingQingTableController::heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath& ip)
{
    if (ip.section == 0)
        return detailFrameM_ ? (isSymptom_ ? detailFrameM_->symptomCellH : detailFrameM_->incidenceCellH) : 0;
    // Each plan's height comes from its frame model, which was measured when the reply arrived.
    return ip.row < int(planArray_.size()) ? planArray_[ip.row]->CellHeight() : 0;
}
