/*
 * Opens with the crop's pests: viewDidLoad sets the title, posts the pest-list request for the
 * crop's zid and builds the grid. A successful reply replaces dataArray_ with the "wormlist"
 * entries and reloads the grid. A tap opens the pest's page as a BingQingTableController of type
 * "ch".
 */
#include "features/tools/ChonHaiXuanZeViewController.h"

#include "common/Paging.h"
#include "features/tools/BingQingTableController.h"
#include "features/tools/ChonHaiCollectionCell.h"
#include "platform/net/APIURL.h"
#include "platform/ui/Guard.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"

namespace {
// This id is used for both the registration and the dequeue, so the two must match.
const QString kChonHaiXuanZeCellId = QStringLiteral("ChonHaiCollectionCell");
}

void ChonHaiXuanZeViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    view()->setBackgroundColor(ui::Color::whiteColor());
    // With no crop the title is just "虫害".
    setTitle(QStringLiteral("%1虫害").arg(crop_ ? crop_->cropname : QString()));
    requestPests();
    creatCollectionView();
}

void ChonHaiXuanZeViewController::creatCollectionView()
{
    auto* layout = new ui::CollectionViewFlowLayout;
    // Three items with two 5-point gaps and 5-point side insets: width 320 gives x = 100 and items
    // of 100×120.
    const double x = (view()->width() - 20) / 3;
    layout->setItemSize(ui::Size(x, x + 20));
    layout->setMinimumLineSpacing(10);
    layout->setMinimumInteritemSpacing(5);
    layout->setSectionInset(ui::EdgeInsets{10, 5, 0, 5});
    collectionView_ = new ui::CollectionView(view()->bounds(), layout);
    // The grid reaches this controller only through weak delegates.
    collectionView_->setDataSource(ui::WeakDelegate<ui::CollectionViewDataSource>(weakSelf(this)));
    collectionView_->setDelegate(ui::WeakDelegate<ui::CollectionViewDelegate>(weakSelf(this)));
    collectionView_->setBackgroundColor(ui::Color::whiteColor());
    collectionView_->registerClass<ChonHaiCollectionCell>(kChonHaiXuanZeCellId);
    view()->addSubview(collectionView_);
}

void ChonHaiXuanZeViewController::requestPests()
{
    // One handler covers both an HTTP failure and a reply that listReply rejects.
    auto failed = [](const pf::HTTPError&) { ui::ProgressHUD::showError(QStringLiteral("获取失败")); };
    requests_->POST(pf::mainApiURL(QStringLiteral("Photo"), QStringLiteral("chListjk"),
                                   {{QStringLiteral("id"), crop_ ? crop_->zid : QString()}}),
                    QJsonObject(),
                    listReply(ui::guard(this,
                                        [](ChonHaiXuanZeViewController* self, const QJsonValue& reply) {
                                            self->dataArray_ = pf::json::modelsFromArray<ChonHaiModel>(
                                                pf::json::array(reply.toObject(), "wormlist"));
                                            self->collectionView_->reloadData();
                                        }),
                              failed),
                    failed);
}

ui::CollectionViewCell* ChonHaiXuanZeViewController::cellForItemAtIndexPath(ui::CollectionView* cv,
                                                                            const ui::IndexPath& ip)
{
    auto* cell = cv->dequeueReusableCell<ChonHaiCollectionCell>(kChonHaiXuanZeCellId, ip);
    // A row outside the list gets a null pest, which the cell shows blank.
    cell->setChonHaiM(ip.row < int(dataArray_.size()) ? dataArray_[ip.row] : nullptr);
    return cell;
}

void ChonHaiXuanZeViewController::didSelectItemAtIndexPath(ui::CollectionView* cv, const ui::IndexPath& ip)
{
    // A selection kept would swallow the next tap on the same pest.
    cv->deselectItemAtIndexPath(ip, false);
    if (ip.row < 0 || ip.row >= int(dataArray_.size()))
        return;
    const ChonHaiModelPtr& pest = dataArray_[ip.row];
    auto page = std::make_shared<BingQingTableController>();
    page->setName(pest->name);
    // A pest ID that is not a number becomes 0.
    page->setID(pest->ID.toLongLong());
    // "ch" marks the page as a pest page rather than a disease page.
    page->setType(QStringLiteral("ch"));
    if (ui::NavigationController* nav = navigationController())
        nav->pushViewController(page, true);
}
