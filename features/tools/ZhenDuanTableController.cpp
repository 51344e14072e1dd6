/*
 * Runs the diagnosis list: on view load it registers the cell and adds a pull-down header whose
 * action is requestDiagnosis, then starts that header, so the first load also goes through it.
 * requestDiagnosis builds its body from diagnosisParameters, reading the shared symptom list at
 * that moment, POSTs it and replaces dataArray_ with the reply's "result" array. Rows show those
 * results at one fixed height, and a tap opens BingQingTableController for the chosen disease.
 */
#include "features/tools/ZhenDuanTableController.h"

#include "common/Paging.h"
#include "features/tools/BingQingTableController.h"
#include "features/tools/ZZButton.h"
#include "features/tools/ZhenDuanCell.h"
#include "platform/foundation/Json.h"
#include "platform/net/APIURL.h"
#include "platform/net/HTTPSessionManager.h"
#include "platform/ui/Guard.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/RefreshControls.h"

#include <QJsonArray>

namespace {
const QString kZhenDuanCellId = QStringLiteral("ZhenDuanCell");
}

ZhenDuanTableController::ZhenDuanTableController() = default;

void ZhenDuanTableController::viewDidLoad()
{
    ui::TableViewController::viewDidLoad();
    setTitle(QStringLiteral("诊断结果"));
    view()->setBackgroundColor(ui::Color::whiteColor());
    ui::TableView* table = tableView();
    table->registerClass<ZhenDuanCell>(kZhenDuanCellId);
    auto* header = ui::RefreshHeader::headerWithAction(ui::guard(this, &ZhenDuanTableController::requestDiagnosis));
    header->setAutomaticallyChangeAlpha(true);
    table->setRefreshHeader(header);
    table->setTableFooterView(new ui::View);
    // Starting the header runs the first request; both the reply and the failure end it.
    header->beginRefreshing();
}

QJsonObject ZhenDuanTableController::diagnosisParameters() const
{
    QJsonArray ye, jing, gen, guo, hua;
    // Without a list, the body carries the crop name and five empty arrays.
    if (symptomArray_) {
        for (const QPointer<ZZButton>& button : *symptomArray_) {
            // Buttons already destroyed, or showing no symptom, are skipped.
            if (!button || !button->zhengzhuangM())
                continue;
            const zhengzhuagnModel& option = *button->zhengzhuangM();
            const QJsonObject entry{{"name", option.name}};
            // A type of "gen" goes to the gen array; "hua", an empty type or any unknown type goes
            // to hua.
            if (option.type == QLatin1String("ye"))
                ye.append(entry);
            else if (option.type == QLatin1String("jing"))
                jing.append(entry);
            else if (option.type == QLatin1String("gen"))
                gen.append(entry);
            else if (option.type == QLatin1String("guo"))
                guo.append(entry);
            else
                hua.append(entry);
        }
    }
    // A null crop sends an empty cropname.
    return QJsonObject{{"cropname", crop_ ? crop_->cropname : QString()},
                       {"ye", ye},
                       {"jing", jing},
                       {"gen", gen},
                       {"guo", guo},
                       {"hua", hua}};
}

void ZhenDuanTableController::requestDiagnosis()
{
    // Shared by the list reply's rejection and the HTTP error.
    auto failed = ui::guard(this, [](ZhenDuanTableController* self, const pf::HTTPError&) {
        // The results stay; the header ends so that the user can pull again.
        self->tableView()->refreshHeader()->endRefreshing();
        ui::ProgressHUD::showError(QStringLiteral("获取失败"));
    });
    requests_->POST(pf::mainApiURL(QStringLiteral("Photo"), QStringLiteral("findDiseasejk")), diagnosisParameters(),
                    listReply(ui::guard(this,
                                        [](ZhenDuanTableController* self, const QJsonValue& reply) {
                                            // The list is replaced whole on each reply, not
                                            // appended to.
                                            self->dataArray_ = pf::json::modelsFromArray<ZhenDuanModel>(
                                                pf::json::array(reply.toObject(), "result"));
                                            self->tableView()->reloadData();
                                            self->tableView()->refreshHeader()->endRefreshing();
                                        }),
                              failed),
                    failed);
}

ui::TableViewCell* ZhenDuanTableController::cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip)
{
    auto* cell = tv->dequeueReusableCell<ZhenDuanCell>(kZhenDuanCellId, ip);
    cell->setZhenDuanM(ip.row < int(dataArray_.size()) ? dataArray_[ip.row] : nullptr);
    return cell;
}

double ZhenDuanTableController::heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath&)
{
    // Every row has the same height, whatever its text.
    return ZhenDuanCell::kRowHeight;
}

void ZhenDuanTableController::didSelectRowAtIndexPath(ui::TableView*, const ui::IndexPath& ip)
{
    // Taps outside the results do nothing.
    if (ip.row < 0 || ip.row >= int(dataArray_.size()))
        return;
    const ZhenDuanModelPtr& result = dataArray_[ip.row];
    auto detail = std::make_shared<BingQingTableController>();
    detail->setName(result->name);
    detail->setID(result->ID);
    detail->setType(QStringLiteral("bh"));
    // Without a navigation controller the detail page is made and dropped.
    if (ui::NavigationController* nav = navigationController())
        nav->pushViewController(detail, true);
}
