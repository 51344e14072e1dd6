/*
 * Builds the notice centre menu. viewDidLoad fills two parallel lists, image names and titles, and
 * the image list's length is the row count. cellForRowAtIndexPath draws row n from entry n of both
 * lists. A tap deselects the row and pushes the list that listForRow makes for that row index.
 */
#include "features/questions/TongZhiTableController.h"

#include "features/questions/NoticeTableController.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"

namespace {
const QString kTongZhiCellId = QStringLiteral("UITableViewCell");
}

void TongZhiTableController::viewDidLoad()
{
    ui::TableViewController::viewDidLoad();
    navigationItem()->setTitle(QStringLiteral("消息通知"));
    // Entry n of each list describes row n, and listForRow's switch follows the same order, so
    // reordering one of the three means reordering the other two.
    imageArray_ = {QStringLiteral("wenDa_guanZhu"), QStringLiteral("wenDa_yaoQing"), QStringLiteral("wenDa_huiFu"),
                   QStringLiteral("wenDa_tongYi"), QStringLiteral("wenDa_caiNa")};
    titleArray_ = {QStringLiteral("关注的问题"), QStringLiteral("邀请我的"), QStringLiteral("回复"),
                   QStringLiteral("同意"), QStringLiteral("采纳")};
    tableView()->registerClass<ui::TableViewCell>(kTongZhiCellId);
    tableView()->setTableFooterView(new ui::View());
}

ui::TableViewCell* TongZhiTableController::cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip)
{
    ui::TableViewCell* cell = tv->dequeueReusableCellWithIdentifier(kTongZhiCellId, ip);
    // A row outside the image list gets back a plain dequeued cell. The title list is indexed
    // under the same bound, so it must be at least as long as the image list.
    if (!cell || ip.row < 0 || ip.row >= int(imageArray_.size()))
        return cell;
    cell->imageView()->setImage(ui::Image::named(imageArray_[ip.row]));
    cell->imageView()->setCornerRadius(17);
    cell->imageView()->setClipsToBounds(true);
    cell->textLabel()->setText(titleArray_[ip.row]);
    return cell;
}

ui::ViewControllerPtr TongZhiTableController::listForRow(int row) const
{
    std::shared_ptr<NoticeTableController> list;
    switch (row) {
    case 0:
        list = std::make_shared<GuanZhuQuestionTableController>();
        break;
    case 1:
        list = std::make_shared<YaoQingMeTableController>();
        break;
    case 2:
        list = std::make_shared<HuiFuTableController>();
        break;
    case 3:
        list = std::make_shared<TongYiTableController>();
        break;
    // Row 4 and any larger or negative row open the 采纳 list.
    default:
        list = std::make_shared<CaiNaTableController>();
        break;
    }
    // The title comes from the new list's own kind(), not from titleArray_.
    list->setTitle(list->kind().title);
    return list;
}

void TongZhiTableController::didSelectRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip)
{
    // The row is deselected first, so its highlight clears even when there is no navigation
    // controller and nothing is pushed.
    tv->deselectRowAtIndexPath(ip, true);
    if (navigationController())
        navigationController()->pushViewController(listForRow(ip.row), true);
}
