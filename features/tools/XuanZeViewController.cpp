/*
 * Runs the crop chooser's two loads in turn: on view load it fetches the kind list from the first
 * address of linkArr_, fills the left table and selects its first row, then fetches that kind's
 * crops from the second address and hands them to the right-hand contentView. Each later row tap
 * fetches crops again for whatever row is selected, cancelling a crop request still under way.
 * Both requests go through requests_, and their reply handlers are bound to this screen with
 * ui::guard.
 */
#include "features/tools/XuanZeViewController.h"

#include "common/Paging.h"
#include "features/tools/LeftCorpCell.h"
#include "features/tools/ToolLinks.h"
#include "features/tools/contentView.h"
#include "platform/foundation/Json.h"
#include "platform/net/HTTPSessionManager.h"
#include "platform/ui/Guard.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Window.h"

namespace {
const QString kXuanZeCellId = QStringLiteral("LeftCorpCell");
}

XuanZeViewController::XuanZeViewController() = default;

// Only the cover this screen put up is taken down: a finished kinds request has already dismissed
// it or replaced it with an error, and a HUD of another kind is left alone.
XuanZeViewController::~XuanZeViewController()
{
    // The busy cover would outlive the screen and block the window.
    if (kindsTask_ && !kindsTask_->isFinished() && ui::ProgressHUD::kind() == ui::HUDKind::Busy)
        ui::ProgressHUD::dismiss();
}

void XuanZeViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    view()->setBackgroundColor(ui::Color::whiteColor());
    setTitle(QStringLiteral("作物选择"));
    // Insets are set by hand instead: 64 on top for the left table and a 64 offset for the right
    // view.
    setAutomaticallyAdjustsScrollViewInsets(false);
    const ui::Rect screen = ui::Window::mainScreenBounds();

    // The left column is kLeftWidth (100) wide and as tall as the screen, with rows of 50.
    leftTableView_ = new ui::TableView(ui::Rect(0, 0, kLeftWidth, screen.height));
    leftTableView_->setBackgroundColor(ui::Color::rgb(239, 239, 244));
    leftTableView_->setContentInset(ui::EdgeInsets{64, 0, 0, 0});
    leftTableView_->setRowHeight(50);
    leftTableView_->setTableFooterView(new ui::View);
    leftTableView_->registerClass<LeftCorpCell>(kXuanZeCellId);
    leftTableView_->setDataSource(ui::WeakDelegate<ui::TableViewDataSource>(weakSelf(this)));
    leftTableView_->setDelegate(ui::WeakDelegate<ui::TableViewDelegate>(weakSelf(this)));
    view()->addSubview(leftTableView_);

    requestKinds();

    // Below the bar and no further than the screen, so that every crop can be reached.
    rightView_ = new contentView(ui::Rect(kLeftWidth, 64, screen.width - kLeftWidth, screen.height - 64));
    view()->addSubview(rightView_);
}

void XuanZeViewController::requestKinds()
{
    // The masked cover stays until the kinds reply dismisses it or a failure shows the error.
    ui::ProgressHUD::showWithMask();
    auto failed = [](const pf::HTTPError&) { ui::ProgressHUD::showError(QStringLiteral("获取失败")); };
    // QStringList::value(0) gives an empty string when no links were set. The same failure handler
    // serves both the list reply's rejection and the HTTP error.
    kindsTask_ = requests_->GET(
        QUrl(linkArr_.value(0), QUrl::StrictMode), QJsonObject(),
        listReply(
            ui::guard(this,
                      [](XuanZeViewController* self, const QJsonValue& reply) {
                          ui::ProgressHUD::dismiss();
                          self->dataArray_ =
                              pf::json::modelsFromArray<GongJuModel>(pf::json::array(reply.toObject(), "cropkinds"));
                          self->leftTableView_->reloadData();
                          // With no kinds, no row is selected and no crop request is made, so the
                          // right view keeps what it had.
                          if (self->dataArray_.empty())
                              return;
                          // requestCrops reads the kind from the table's selection, so the row
                          // must be selected before the call.
                          self->leftTableView_->selectRowAtIndexPath({0, 0}, false, ui::TableViewScrollPosition::Top);
                          self->requestCrops();
                      }),
            failed),
        failed);
}

void XuanZeViewController::requestCrops()
{
    // Does nothing unless a row is selected and that row is inside dataArray_.
    const std::optional<ui::IndexPath> row = leftTableView_->indexPathForSelectedRow();
    if (!row || row->row < 0 || row->row >= int(dataArray_.size()))
        return;
    // The kind is held by its shared pointer, so the reply writes into the kind it was asked for
    // even if dataArray_ is replaced in the meantime.
    GongJuModelPtr kind = dataArray_[row->row];
    // Only the latest tap's crops may show: an earlier reply would put one kind's crops
    // under another.
    if (cropsTask_)
        cropsTask_->cancel();
    // Captured now, at request time, and passed to the right view as its flag once the crops
    // arrive.
    const QString category = linkArr_.value(0);
    auto failed = [](const pf::HTTPError&) { ui::ProgressHUD::showError(QStringLiteral("获取失败")); };
    cropsTask_ =
        requests_->GET(toollinks::cropListURL(linkArr_.value(1), kind->cropkindsid), QJsonObject(),
                       listReply(ui::guard(this,
                                           [kind, category](XuanZeViewController* self, const QJsonValue& reply) {
                                               // The crops are kept on the kind model, and the
                                               // right view is given that same list.
                                               kind->rightArr() = GongJuModel::cropsFromArray(
                                                   pf::json::array(reply.toObject(), "crops"));
                                               self->rightView_->setRightArray(kind->rightArr());
                                               self->rightView_->setFlag(category);
                                           }),
                                 failed),
                       failed);
}

ui::TableViewCell* XuanZeViewController::cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip)
{
    auto* cell = tv->dequeueReusableCell<LeftCorpCell>(kXuanZeCellId, ip);
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    // A row outside dataArray_ gets a null model.
    cell->setLeftCorpM(ip.row < int(dataArray_.size()) ? dataArray_[ip.row] : nullptr);
    return cell;
}
