/*
 * Runs the two watch list pages on a shared base. WatchListPage builds the table and a pull-down
 * header whose action POSTs the page's action to the price host with the stored uid. It hands the
 * reply's "list" to the subclass's setRows and then reloads the table. The by-crop page adds a
 * section holding the "添加自选" row; the by-market page has only market rows. A refresh notification
 * calls refreshTableView.
 */
#include "features/tools/WatchListPages.h"

#include "common/AccountModel.h"
#include "common/Paging.h"
#include "features/tools/WatchCells.h"
#include "platform/net/APIURL.h"
#include "platform/ui/Guard.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/RefreshControls.h"

namespace {
const QString kCropperCell = QStringLiteral("CropperCell");
const QString kMarketCell = QStringLiteral("MarketCell");
const QString kOptionalCell = QStringLiteral("OptionalCell");
}  // namespace

WatchListPage::WatchListPage(QString action) : action_(std::move(action)) { }

WatchListPage::~WatchListPage()
{
    if (observer_)
        pf::NotificationCenter::defaultCenter().removeObserver(observer_);
}

void WatchListPage::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    setupTableView();
    refreshData();
}

void WatchListPage::setupTableView()
{
    // Below the navigation bar and the price screen's title strip.
    auto* table = new ui::TableView(ui::Rect(0, 99, view()->width(), view()->height() - 64 - 35));
    table->setDataSource(ui::WeakDelegate<ui::TableViewDataSource>(weakSelf(this)));
    table->setDelegate(ui::WeakDelegate<ui::TableViewDelegate>(weakSelf(this)));
    registerCells(table);
    view()->addSubview(table);
    tableView_ = table;
    // Removed in the destructor when the id is non-zero.
    observer_ = pf::NotificationCenter::defaultCenter().addObserver(
        this, QString::fromLatin1(pricewatch::kRefreshNotification),
        ui::guard(this, [](WatchListPage* self, const pf::Notification&) { self->refreshTableView(); }));
}

void WatchListPage::refreshData()
{
    if (!tableView_)
        return;
    // A new header is installed on each call; beginRefreshing runs loadNewData.
    auto* header = ui::RefreshHeader::headerWithAction(ui::guard(this, &WatchListPage::loadNewData));
    header->setAutomaticallyChangeAlpha(true);
    tableView_->setRefreshHeader(header);
    header->beginRefreshing();
}

void WatchListPage::loadNewData()
{
    auto account = AccountModel::storedAccount();
    // With no stored account, an empty uid is sent.
    const QString uid = account ? account->uid() : QString();
    // Both the success and failure paths end the header's refreshing.
    auto endHeader = [](WatchListPage* self) {
        if (self->tableView_ && self->tableView_->refreshHeader())
            self->tableView_->refreshHeader()->endRefreshing();
    };
    // Shared by the list-reply failure and the HTTP failure.
    const pf::HTTPSessionManager::Failure failed =
        ui::guard(this, [endHeader](WatchListPage* self, const pf::HTTPError&) {
            endHeader(self);
            ui::ProgressHUD::showError(QStringLiteral("获取失败"));
        });
    requests_->POST(pf::priceURL(action_, {{QStringLiteral("uid"), uid}}), QJsonObject(),
                    listReply(ui::guard(this,
                                        [endHeader](WatchListPage* self, const QJsonValue& reply) {
                                            // Rows are replaced before the reload so the data
                                            // source reads the new rows.
                                            self->setRows(pf::json::array(reply.toObject(), "list"));
                                            self->tableView_->reloadData();
                                            endHeader(self);
                                        }),
                              failed),
                    failed);
}

double WatchListPage::heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath& ip)
{
    WatchRowModel* row = rowAt(ip.row);
    // Rows with no model get height 0.
    return row ? row->cellHeight() : 0;
}

// ---- by crop

ZuoWuViewController::ZuoWuViewController() : WatchListPage(QStringLiteral("myCollectionjk")) { }

void ZuoWuViewController::registerCells(ui::TableView* table)
{
    table->registerClass<CropperCell>(kCropperCell);
    table->registerClass<OptionalCell>(kOptionalCell);
}

void ZuoWuViewController::setRows(const QJsonArray& list)
{
    cropperArray_ = pf::json::modelsFromArray<CropperModel>(list);
}

WatchRowModel* ZuoWuViewController::rowAt(int row) const
{
    return row >= 0 && row < int(cropperArray_.size()) ? cropperArray_[size_t(row)].get() : nullptr;
}

int ZuoWuViewController::numberOfRowsInSection(ui::TableView*, int section)
{
    // Section 0 holds the crops; any other section holds the single add row.
    return section == 0 ? int(cropperArray_.size()) : 1;
}

ui::TableViewCell* ZuoWuViewController::cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip)
{
    if (ip.section != 0)
        return tv->dequeueReusableCellWithIdentifier(kOptionalCell, ip);
    auto* cell = tv->dequeueReusableCell<CropperCell>(kCropperCell, ip);
    cell->setCropperM(ip.row < int(cropperArray_.size()) ? cropperArray_[size_t(ip.row)] : nullptr);
    return cell;
}

double ZuoWuViewController::heightForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip)
{
    // Crop rows take their model's height; the add row has a fixed height.
    return ip.section == 0 ? WatchListPage::heightForRowAtIndexPath(tv, ip) : kAddRowHeight;
}

// ---- by market

ShiChangViewController::ShiChangViewController() : WatchListPage(QStringLiteral("marketCollectionjk")) { }

void ShiChangViewController::registerCells(ui::TableView* table) { table->registerClass<MarketCell>(kMarketCell); }

void ShiChangViewController::setRows(const QJsonArray& list)
{
    marketArray_ = pf::json::modelsFromArray<MarketModel>(list);
}

WatchRowModel* ShiChangViewController::rowAt(int row) const
{
    // Bounds-checked like the by-crop page; out-of-range rows give null.
    return row >= 0 && row < int(marketArray_.size()) ? marketArray_[size_t(row)].get() : nullptr;
}

ui::TableViewCell* ShiChangViewController::cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip)
{
    auto* cell = tv->dequeueReusableCell<MarketCell>(kMarketCell, ip);
    cell->setMarketM(ip.row < int(marketArray_.size()) ? marketArray_[size_t(ip.row)] : nullptr);
    return cell;
}
