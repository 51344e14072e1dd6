/*
 * Shows four fixed rows in a plain table. The password row pushes the change screen with the
 * stored kit, and the cache row shows and clears the picture loader's disk cache. The questions
 * row shows a notice, and the last row does nothing.
 */
#include "features/mine/SettingTableController.h"

#include "features/mine/ChangePasswordViewController.h"
#include "platform/foundation/MainQueue.h"
#include "platform/media/ImageLoader.h"
#include "platform/ui/Guard.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"

SettingTableController::SettingTableController(std::shared_ptr<ChatViewsKit> kit)
    : ui::TableViewController(ui::TableViewStyle::Plain), kit_(std::move(kit))
{ }

QString SettingTableController::cacheTitle(qint64 bytes)
{
    // The size is in decimal megabytes rounded by %.0f: 3,400,000 bytes gives 3.4, which shows as
    // 3MB.
    return QString::asprintf("清理缓存（已使用%.0fMB）", double(bytes) / 1000 / 1000);
}

void SettingTableController::viewDidLoad()
{
    ui::TableViewController::viewDidLoad();
    setTitle(QStringLiteral("设置"));
    tableView()->setTableFooterView(new ui::View());
    tableView()->setBackgroundColor(ui::Color::rgb(239, 239, 244));
    view()->setBackgroundColor(ui::Color::rgb(239, 239, 244));
    tableView()->registerClass<ui::TableViewCell>(QStringLiteral("cell"));
}

void SettingTableController::viewWillAppear(bool animated)
{
    ui::TableViewController::viewWillAppear(animated);
    // The navigation bar is shown again on each appearance, whatever the screen before it left.
    if (ui::NavigationController* nav = navigationController())
        nav->setNavigationBarHidden(false, animated);
}

ui::TableViewCell* SettingTableController::cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip)
{
    auto* cell = tv->dequeueReusableCellWithIdentifier(QStringLiteral("cell"), ip);
    cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
    switch (ip.row) {
    case 0:
        cell->textLabel()->setText(QStringLiteral("修改密码"));
        break;
    case 1:
        // The size is read afresh each time the row is drawn.
        cell->textLabel()->setText(cacheTitle(pf::ImageLoader::shared().diskSize()));
        break;
    case 2:
        cell->textLabel()->setText(QStringLiteral("常见问题"));
        break;
    // Every row from 3 on falls here; numberOfRowsInSection stops at four.
    default:
        cell->textLabel()->setText(QStringLiteral("版本更新"));
        break;
    }
    return cell;
}

void SettingTableController::didSelectRowAtIndexPath(ui::TableView*, const ui::IndexPath& ip)
{
    switch (ip.row) {
    case 0:
        if (ui::NavigationController* nav = navigationController())
            nav->pushViewController(std::make_shared<ChangePasswordViewController>(kit_), true);
        break;
    case 1:
        clearCache();
        break;
    case 2:
        ui::ProgressHUD::showInfo(QStringLiteral("该功能尚未完善！"));
        break;
    default:
        break;
    }
}

void SettingTableController::clearCache()
{
    // The mask stays up for one fixed second before the success notice; then the reloaded row
    // builds its title from diskSize again.
    ui::ProgressHUD::showWithMask(QStringLiteral("正在清除..."));
    pf::ImageLoader::shared().clearDisk();
    // ui::guard hands the controller to the lambda as self instead of the lambda capturing this.
    pf::after(1000, ui::guard(this, [](SettingTableController* self) {
                  ui::ProgressHUD::dismiss();
                  ui::ProgressHUD::showSuccess(QStringLiteral("清除成功！"));
                  self->tableView()->reloadRowsAtIndexPaths({ui::IndexPath(0, 1)}, ui::TableViewRowAnimation::None);
              }));
}
