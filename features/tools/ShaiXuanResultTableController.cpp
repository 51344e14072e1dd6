/*
 * Shows the varieties that match the finder's choice as a paged list. viewDidLoad configures a
 * ListPager that builds each page's POST to "seedListjk", using body() as the request body. The
 * pager hands each reply to apply(), which fills resultArray_, and the table data source methods
 * read that array. The first page replaces the rows and each later page appends only rows whose
 * bid is not yet shown. A tapped row pushes the product page for its bid.
 */
#include "features/tools/ShaiXuanResultTableController.h"

#include "common/Extensions.h"
#include "features/tools/ProductPage.h"
#include "platform/foundation/Json.h"
#include "platform/net/APIURL.h"
#include "platform/ui/Guard.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/RefreshControls.h"

namespace {
const QString kShaiXuanResultCellId = QStringLiteral("ShaiXuanResultCell");
}

// Reads only the three strings a result row needs; the cell and the row tap use nothing else.
void ShaiXuanResultModel::setKeyValues(const QJsonObject& o)
{
    bid = pf::json::string(o, "bid");
    bname = pf::json::string(o, "bname");
    bimage = pf::json::string(o, "bimage");
}

ShaiXuanResultCell::ShaiXuanResultCell(ui::TableViewCellStyle style, const QString& reuseIdentifier)
    : ui::TableViewCell(style, reuseIdentifier)
{
    imageV_ = new ui::ImageView;
    contentView()->addSubview(imageV_);
    label_ = new ui::Label;
    contentView()->addSubview(label_);
}

void ShaiXuanResultCell::setShaiXuanResultM(ShaiXuanResultModelPtr m)
{
    model_ = std::move(m);
    // A null model, as for a row past the array, passes an empty address and an empty name rather
    // than dereferencing null.
    imageV_->setImageWithURL(PictureAddress::url(model_ ? model_->bimage : QString()),
                             ui::Image::named(QStringLiteral("placehoderImage")));
    label_->setText(model_ ? model_->bname : QString());
}

void ShaiXuanResultCell::layoutSubviews()
{
    ui::TableViewCell::layoutSubviews();
    // Centres the 50-point image and label vertically: in the 60-point row this gives y = (60 -
    // 50) / 2 = 5.
    const double y = (height() - 50) / 2;
    imageV_->setFrame(ui::Rect(10, y, 50, 50));
    // The label starts 20 points after the image, at x = 10 + 50 + 20 = 80.
    label_->setFrame(ui::Rect(imageV_->x() + imageV_->width() + 20, y, 100, 50));
}

void ShaiXuanResultTableController::viewDidLoad()
{
    ui::TableViewController::viewDidLoad();
    setTitle(QStringLiteral("筛选结果"));
    tableView()->registerClass<ShaiXuanResultCell>(kShaiXuanResultCellId);
    tableView()->setTableFooterView(new ui::View);

    // Each value is a key the pager reads from the reply: "hasmore" is read as an integer one,
    // rows are under "result", and the cursor keys are "id" and "bid".
    ListPager::Options o;
    o.cursorKey = QStringLiteral("id");
    o.hasMoreKey = QStringLiteral("hasmore");
    o.hasMoreReading = ListPager::HasMoreReading::IntegerOne;
    o.firstFooter = ListPager::FirstFooter::HideWhenNoMore;
    o.laterFooter = ListPager::LaterFooter::NoMore;
    o.rowsKey = QStringLiteral("result");
    o.rowCursorKey = QStringLiteral("bid");
    pager_ = std::make_unique<ListPager>(tableView(), o);
    // The bool argument is ignored; every page asks for kPageSize (15) rows from the given cursor.
    pager_->setRequest([this](const QString& cursor, bool) {
        // The cursor goes back as the reply gave it.
        return PageRequest::post(
            pf::seedsURL(QStringLiteral("Seeds"), QStringLiteral("seedListjk"),
                         {{QStringLiteral("limit"), QString::number(kPageSize)}, {QStringLiteral("id"), cursor}}),
            body());
    });
    // apply returns the total row count after the merge.
    pager_->setApply([this](const QJsonObject& reply, bool firstPage) { return apply(reply, firstPage); });
    pager_->setFailureMessage(QStringLiteral("获取失败"));
    pager_->install();
    // Starts the first load as soon as the view loads.
    pager_->beginRefreshing();
}

void ShaiXuanResultTableController::viewWillAppear(bool animated)
{
    ui::TableViewController::viewWillAppear(animated);
    // The product page hides the bar.
    if (ui::NavigationController* nav = navigationController())
        nav->setNavigationBarHidden(false, animated);
}

QJsonObject ShaiXuanResultTableController::body()
{
    // Built lazily and cached in paramDict_ so that every page sends the same body. With no finder
    // body, it is the crop name (inserted even when empty) plus the city when one is known.
    if (!paramDict_) {
        QJsonObject crop{{"name", name_}};
        if (!city_.isEmpty())
            crop.insert(QStringLiteral("city"), city_);
        paramDict_ = crop;
    }
    return *paramDict_;
}

int ShaiXuanResultTableController::apply(const QJsonObject& reply, bool firstPage)
{
    std::vector<ShaiXuanResultModelPtr> rows =
        pf::json::modelsFromArray<ShaiXuanResultModel>(pf::json::array(reply, "result"));
    // A first page, whether the initial load or a pull-down, replaces every earlier row.
    if (firstPage) {
        resultArray_ = std::move(rows);
        // A pull-down brings back a footer that an earlier last page hid.
        if (auto* footer = tableView()->loadMoreFooter())
            footer->setHidden(false);
    } else {
        // Later pages add only bids not already held, so a row that shows up again on the next
        // page appears once.
        appendUnseen(resultArray_, rows, [](const ShaiXuanResultModelPtr& m) { return m->bid; });
    }
    tableView()->reloadData();
    // Reports the full list size back to the pager.
    return int(resultArray_.size());
}

ui::TableViewCell* ShaiXuanResultTableController::cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip)
{
    auto* cell = tv->dequeueReusableCell<ShaiXuanResultCell>(kShaiXuanResultCellId, ip);
    cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
    // Guards against rows past the array, which get a null model.
    cell->setShaiXuanResultM(ip.row < int(resultArray_.size()) ? resultArray_[size_t(ip.row)] : nullptr);
    return cell;
}

void ShaiXuanResultTableController::didSelectRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip)
{
    tv->deselectRowAtIndexPath(ip, true);
    // Guards against an index that a reload has made stale.
    if (ip.row < 0 || ip.row >= int(resultArray_.size()))
        return;
    if (ui::NavigationController* nav = navigationController())
        nav->pushViewController(tools::makeProductPage(resultArray_[size_t(ip.row)]->bid), true);
}
