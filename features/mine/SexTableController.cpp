/*
 * Lists the three choices from sexes(). A tap posts the row's text with the stored account's uid
 * to changeSexjk. sending_ blocks further taps until a reply or an error arrives, and both
 * handlers clear it first.
 */
#include "features/mine/SexTableController.h"

#include "common/AccountModel.h"
#include "platform/net/APIURL.h"
#include "platform/ui/Guard.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"

const QStringList& SexTableController::sexes()
{
    // A row's index is its position in this list.
    static const QStringList list{QStringLiteral("保密"), QStringLiteral("男"), QStringLiteral("女")};
    return list;
}

SexTableController::~SexTableController() = default;

void SexTableController::viewDidLoad()
{
    ui::TableViewController::viewDidLoad();
    setTitle(QStringLiteral("更改性别"));
    tableView()->setTableFooterView(new ui::View());
    tableView()->registerClass<ui::TableViewCell>(QStringLiteral("cell"));
}

ui::TableViewCell* SexTableController::cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip)
{
    auto* cell = tv->dequeueReusableCellWithIdentifier(QStringLiteral("cell"), ip);
    cell->textLabel()->setText(sexes().value(ip.row));
    return cell;
}

void SexTableController::didSelectRowAtIndexPath(ui::TableView*, const ui::IndexPath& ip)
{
    // One change at a time: a second tap would race the first reply.
    if (sending_)
        return;
    // A row out of range reads as an empty string through QList::value.
    const QString sex = sexes().value(ip.row);
    auto account = AccountModel::storedAccount();
    sending_ = true;
    // With no stored account, the uid is sent empty.
    manager_->POST(pf::mainApiURL(QStringLiteral("Public"), QStringLiteral("changeSexjk")),
                   QJsonObject{{"uid", account ? account->uid() : QString()}, {"sex", sex}},
                   ui::guard(this,
                             [sex](SexTableController* self, const QJsonValue& reply) {
                                 self->sending_ = false;
                                 // Only a "message" of exactly "ok" counts; a missing message or
                                 // any other text is a failure.
                                 if (reply.toObject().value(QLatin1String("message")).toString() !=
                                     QLatin1String("ok")) {
                                     ui::ProgressHUD::showError(QStringLiteral("修改失败！"));
                                     return;
                                 }
                                 // Holds a reference so the controller outlives the delegate call
                                 // and its own pop within this handler.
                                 auto keep = self->shared_from_this();
                                 ui::ProgressHUD::showSuccess(QStringLiteral("修改成功！"));
                                 if (auto d = self->delegate_.lock())
                                     d->sexTableControllerChooseSex(self, sex);
                                 if (ui::NavigationController* nav = self->navigationController())
                                     nav->popViewControllerAnimated(true);
                             }),
                   ui::guard(this, [](SexTableController* self, const pf::HTTPError&) {
                       // The flag is cleared on failure too, so the person can tap again.
                       self->sending_ = false;
                       ui::ProgressHUD::showError(QStringLiteral("修改失败！"));
                   }));
}
