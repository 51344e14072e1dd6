/*
 * Lists the markets of one city, loaded on opening and on each pull-down with the user and the
 * city. A tapped market opens the crop chooser for it. makeCityChooser builds a city chooser whose
 * factory turns the chosen city into a new market chooser.
 */
#include "features/tools/ChooseMarketTableController.h"

#include "common/AccountModel.h"
#include "common/Paging.h"
#include "features/tools/ChooseCropsTableController.h"
#include "platform/net/APIURL.h"
#include "platform/ui/Guard.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/RefreshControls.h"

namespace {
// This id is used for both the registration and the dequeue of plain cells.
const QString kChooseMarketCellId = QStringLiteral("UITableViewCell");
}

void ChooseMarketTableController::viewDidLoad()
{
    ui::TableViewController::viewDidLoad();
    setTitle(QStringLiteral("选择市场"));
    view()->setBackgroundColor(ui::Color::whiteColor());
    tableView()->registerClass<ui::TableViewCell>(kChooseMarketCellId);
    tableView()->setTableFooterView(new ui::View);
    auto* header = ui::RefreshHeader::headerWithAction(ui::guard(this, &ChooseMarketTableController::loadNewData));
    header->setAutomaticallyChangeAlpha(true);
    tableView()->setRefreshHeader(header);
    // Starting the refresh runs loadNewData, so the markets load on opening.
    header->beginRefreshing();
}

void ChooseMarketTableController::loadNewData()
{
    auto account = AccountModel::storedAccount();
    // A missing account or city sends empty strings.
    const QJsonObject body{{"uid", account ? account->uid() : QString()},
                           {"cityid", cityM_ ? cityM_->cityID() : QString()},
                           {"cityname", cityM_ ? cityM_->cityName() : QString()}};
    auto endHeader = [](ChooseMarketTableController* self) {
        if (auto* h = self->tableView()->refreshHeader())
            h->endRefreshing();
    };
    // One handler ends the header and reports failure, both for HTTP errors and for replies
    // listReply rejects.
    const pf::HTTPSessionManager::Failure failed =
        ui::guard(this, [endHeader](ChooseMarketTableController* self, const pf::HTTPError&) {
            endHeader(self);
            ui::ProgressHUD::showError(QStringLiteral("获取失败"));
        });
    requests_->POST(pf::priceURL(QStringLiteral("marketListjk")), body,
                    listReply(ui::guard(this,
                                        [endHeader](ChooseMarketTableController* self, const QJsonValue& reply) {
                                            // Each load replaces the whole list.
                                            self->marketArray_ = pf::json::modelsFromArray<ChooseMarketModel>(
                                                pf::json::array(reply.toObject(), "list"));
                                            self->tableView()->reloadData();
                                            endHeader(self);
                                        }),
                              failed),
                    failed);
}

ui::TableViewCell* ChooseMarketTableController::cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip)
{
    ui::TableViewCell* cell = tv->dequeueReusableCellWithIdentifier(kChooseMarketCellId, ip);
    // A row outside the list shows empty text.
    const bool valid = ip.row >= 0 && ip.row < int(marketArray_.size());
    cell->textLabel()->setText(valid ? marketArray_[size_t(ip.row)]->market : QString());
    cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
    return cell;
}

void ChooseMarketTableController::didSelectRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip)
{
    // The row is deselected first, so it does not stay highlighted after the pop back.
    tv->deselectRowAtIndexPath(ip, true);
    if (ip.row < 0 || ip.row >= int(marketArray_.size()))
        return;
    auto crops = std::make_shared<ChooseCropsTableController>();
    // The crop chooser gets the market model itself, which it needs for its list request and for
    // the add body.
    crops->setMarketM(marketArray_[size_t(ip.row)]);
    if (ui::NavigationController* nav = navigationController())
        nav->pushViewController(crops, true);
}

std::shared_ptr<PelmarChooseCityController> ChooseMarketTableController::makeCityChooser()
{
    auto chooser = std::make_shared<PelmarChooseCityController>();
    // Each call builds a fresh market chooser bound to the given city.
    chooser->setMarketChooserFactory([](const PelmarCityPtr& city) {
        auto market = std::make_shared<ChooseMarketTableController>();
        market->setCityM(city);
        return market;
    });
    return chooser;
}
