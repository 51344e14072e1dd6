/*
 * Builds the product grid and drives it through a ListPager. Each page request posts pageURL with
 * the pager's cursor. Each reply's "list" is parsed into QiYeChanPinListModel items, merged into
 * dataArray_ by takePage using each item's ID, and the grid is reloaded. The size returned to the
 * pager is the size of the whole merged list. Selecting a cell hands its model to
 * companies::openProduct.
 */
#include "features/companies/MoreViewController.h"

#include "common/Paging.h"
#include "features/companies/ChanPinCells.h"
#include "features/companies/ProductRouting.h"
#include "platform/net/APIURL.h"
#include "platform/ui/NavigationController.h"

namespace {
// The same id registers the cell class in viewDidLoad and dequeues it in cellForItemAtIndexPath,
// so the two must match.
const QString kChanPinCollectionViewCellId = QStringLiteral("ChanPinCollectionViewCell");
}

MoreViewController::MoreViewController() = default;

MoreViewController::~MoreViewController() = default;

QUrl MoreViewController::pageURL(const QString& cursor) const
{
    // gid_ is read at each request, so setGid changes every request made after it; "limit" is
    // kPageSize and "lid" is the cursor as given.
    return pf::mainApiURL(QStringLiteral("Seeds"), QStringLiteral("groupSeedsListjk"),
                          {{QStringLiteral("gid"), gid_},
                           {QStringLiteral("limit"), QString::number(kPageSize)},
                           {QStringLiteral("lid"), cursor}});
}

void MoreViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    navigationItem()->setTitle(QStringLiteral("查看所有"));
    view()->setBackgroundColor(ui::Color::whiteColor());

    // The 40 points cover the 10-point insets on both sides plus the room between three items. A
    // 375-wide view gives items about 111.7 wide and 89.3 tall.
    const double w = (view()->width() - 40) / 3;
    auto* layout = new ui::CollectionViewFlowLayout();
    layout->setItemSize({w, w * 0.8});
    layout->setSectionInset(ui::EdgeInsets(10, 10, 10, 10));
    auto* grid = new ui::CollectionView(view()->bounds(), layout);
    grid->setBackgroundColor(ui::Color::whiteColor());
    // The grid gets only weak references, so it does not keep this controller alive.
    grid->setDataSource(std::weak_ptr<ui::CollectionViewDataSource>(weakSelf(this)));
    grid->setDelegate(std::weak_ptr<ui::CollectionViewDelegate>(weakSelf(this)));
    grid->registerClass<ChanPinCollectionViewCell>(kChanPinCollectionViewCellId);
    view()->addSubview(grid);
    collectionView_ = grid;

    ListPager::Options o;
    o.cursorKey = QStringLiteral("lid");
    o.hasMoreKey = QStringLiteral("hasmore");
    o.firstFooter = ListPager::FirstFooter::HideWhenNoMore;
    o.laterFooter = ListPager::LaterFooter::NoMore;
    o.rowsKey = QStringLiteral("list");
    o.rowCursorKey = QStringLiteral("id");
    pager_ = std::make_unique<ListPager>(grid, o);
    // Capturing raw this is sound because the pager lives in pager_ and is destroyed with the
    // controller.
    pager_->setRequest([this](const QString& cursor, bool) { return PageRequest::post(pageURL(cursor)); });
    pager_->setApply([this](const QJsonObject& reply, bool firstPage) {
        auto items = QiYeChanPinListModel::listFromJson(reply.value(QStringLiteral("list")).toArray());
        takePage(dataArray_, items, firstPage, [](const QiYeChanPinListModelPtr& m) { return m->ID; });
        collectionView_->reloadData();
        return int(dataArray_.size());
    });
    pager_->install();
    pager_->beginRefreshing();
}

void MoreViewController::viewWillAppear(bool animated)
{
    ui::ViewController::viewWillAppear(animated);
    // The company and product pages above and below hide it.
    if (ui::NavigationController* nav = navigationController())
        nav->setNavigationBarHidden(false, animated);
}

ui::CollectionViewCell* MoreViewController::cellForItemAtIndexPath(ui::CollectionView* cv, const ui::IndexPath& ip)
{
    auto* cell = cv->dequeueReusableCell<ChanPinCollectionViewCell>(kChanPinCollectionViewCellId, ip);
    // The cell may be null, or the index may fall past dataArray_; such a cell is returned without
    // a model.
    if (cell && ip.item() >= 0 && ip.item() < int(dataArray_.size()))
        cell->setListM(dataArray_[size_t(ip.item())]);
    return cell;
}

void MoreViewController::didSelectItemAtIndexPath(ui::CollectionView* cv, const ui::IndexPath& ip)
{
    // The selection is cleared at once, without animation, before the product opens.
    cv->deselectItemAtIndexPath(ip, false);
    if (ip.item() >= 0 && ip.item() < int(dataArray_.size()))
        companies::openProduct(*dataArray_[size_t(ip.item())]);
}
