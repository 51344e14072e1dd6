/*
 * Runs the symptom picker: on view load it puts a reset and submit bar at the bottom and a grouped
 * table above it, subscribes to ButtonListView's click notification and fetches the crop's
 * symptoms. The reply becomes one section model per plant part, in kParts order, each shown as one
 * row of buttons. Button taps arrive through the notification and add or remove that button in
 * symptomArray_, which reset empties and submit passes, as the same list pointer, to the diagnosis
 * page. Taps, reset and submit expect symptomArray_ to have been set.
 */
#include "features/tools/ZhengZhuangViewController.h"

#include "common/Paging.h"
#include "features/tools/ButtonListView.h"
#include "features/tools/ZZButton.h"
#include "features/tools/ZhenDuanTableController.h"
#include "features/tools/ZhengZhuangCell.h"
#include "platform/foundation/Json.h"
#include "platform/net/APIURL.h"
#include "platform/net/HTTPSessionManager.h"
#include "platform/ui/Button.h"
#include "platform/ui/Guard.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"

#include <algorithm>

namespace {

struct Part {
    const char* title;
    const char* replyKey;
};
// Section order; any section past the last reads as flower.
const Part kParts[] = {{"叶", "yelist"}, {"茎", "jinglist"}, {"根", "genlist"}, {"果", "guolist"}, {"花", "hualist"}};
// Must equal the number of kParts entries; header titles are clamped with it.
constexpr int kPartCount = 5;

// Both bar buttons share this look: white title on orange, corners rounded by 5.
ui::Button* bottomButton(const QString& title, const ui::Rect& frame)
{
    auto* b = new ui::Button(frame, ui::ButtonType::Custom);
    b->setTitle(title, ui::ControlStateNormal);
    b->setTitleColor(ui::Color::whiteColor(), ui::ControlStateNormal);
    b->setBackgroundColor(ui::Color::orangeColor());
    b->setCornerRadius(5);
    return b;
}

}  // namespace

ZhengZhuangViewController::ZhengZhuangViewController() = default;

ZhengZhuangViewController::~ZhengZhuangViewController()
{
    // Zero means viewDidLoad never registered an observer.
    if (observer_)
        pf::NotificationCenter::defaultCenter().removeObserver(observer_);
}

void ZhengZhuangViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    view()->setBackgroundColor(ui::Color::whiteColor());
    setTitle(QStringLiteral("症状描述"));
    const double W = view()->width();
    const double H = view()->height();

    // The bar is 49 high at the very bottom; the table takes the height above it.
    auto* bar = new ui::View(ui::Rect(0, H - 49, W, 49));
    ui::Button* reset = bottomButton(QStringLiteral("重置"), ui::Rect(10, 5, 60, 39));
    reset->addTarget(ui::guard(this, &ZhengZhuangViewController::clickReplaceButton));
    bar->addSubview(reset);
    // From x 80 and W - 90 wide, ending 10 short of the edge: on a 375-wide view it spans 80 to
    // 365.
    ui::Button* submit = bottomButton(QStringLiteral("提交"), ui::Rect(80, 5, W - 60 - 30, 39));
    submit->addTarget(ui::guard(this, &ZhengZhuangViewController::clickSubmitButton));
    bar->addSubview(submit);
    view()->addSubview(bar);

    tableView_ = new ui::TableView(ui::Rect(0, 0, W, H - 49), ui::TableViewStyle::Grouped);
    tableView_->setDataSource(ui::WeakDelegate<ui::TableViewDataSource>(weakSelf(this)));
    tableView_->setDelegate(ui::WeakDelegate<ui::TableViewDelegate>(weakSelf(this)));
    tableView_->setContentInset(ui::EdgeInsets{40, 0, 0, 0});
    tableView_->setSectionFooterHeight(0);
    tableView_->setAllowsSelection(false);
    // Index 0 puts the table behind the bar.
    view()->insertSubview(tableView_, 0);

    // Symptom taps reach this screen only through this notification, not through the table
    // delegate.
    observer_ = pf::NotificationCenter::defaultCenter().addObserver(
        this, QString::fromLatin1(ButtonListView::kClickNotification),
        ui::guard(this, &ZhengZhuangViewController::clickSymptomButton));

    requestSymptoms();
}

void ZhengZhuangViewController::requestSymptoms()
{
    // A null crop asks with an empty zid.
    const QString zid = crop_ ? crop_->zid : QString();
    auto failed = [](const pf::HTTPError&) { ui::ProgressHUD::showError(QStringLiteral("获取失败")); };
    requests_->GET(
        pf::mainApiURL(QStringLiteral("Photo"), QStringLiteral("bhConditionjk"), {{QStringLiteral("zid"), zid}}),
        QJsonObject(),
        listReply(ui::guard(this,
                            [](ZhengZhuangViewController* self, const QJsonValue& reply) {
                                const QJsonObject o = reply.toObject();
                                // Rebuilt whole, always five sections; a missing list gives an
                                // empty section one button row high: 44 + 2 × 5 = 54. Seven
                                // options make (7 + 2) / 3 = 3 rows: 132 + 20 = 152.
                                self->dataArray_.clear();
                                for (const Part& part : kParts) {
                                    auto section = std::make_shared<zhengzhuangFrameModel>();
                                    section->setCellArr(
                                        pf::json::modelsFromArray<zhengzhuagnModel>(pf::json::array(o, part.replyKey)));
                                    self->dataArray_.push_back(section);
                                }
                                self->tableView_->reloadData();
                            }),
                  failed),
        failed);
}

QString ZhengZhuangViewController::titleForHeaderInSection(ui::TableView*, int section)
{
    // Section 7 clamps to 4 and reads "花"; a negative section reads "叶".
    return QString::fromUtf8(kParts[std::clamp(section, 0, kPartCount - 1)].title);
}

double ZhengZhuangViewController::heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath& ip)
{
    // Sections not yet loaded get height 0.
    return ip.section >= 0 && ip.section < int(dataArray_.size()) ? dataArray_[ip.section]->cellHeight() : 0;
}

ui::TableViewCell* ZhengZhuangViewController::cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip)
{
    // A cell per section, so that no section's ticks show in another.
    const QString id = QStringLiteral("Cell%1%2").arg(ip.section).arg(ip.row);
    auto* cell = dynamic_cast<ZhengZhuangCell*>(tv->dequeueReusableCellWithIdentifier(id));
    if (!cell)
        cell = new ZhengZhuangCell(ui::TableViewCellStyle::Default, id);
    cell->setZhengzhuangM(ip.section < int(dataArray_.size()) ? dataArray_[ip.section] : nullptr);
    return cell;
}

void ZhengZhuangViewController::clickSymptomButton(const pf::Notification& note)
{
    ZZButton* button = ButtonListView::buttonOf(note.userInfo);
    if (!button)
        return;
    SymptomList& chosen = *symptomArray_;
    // An odd count is a tick and appends the button, once per tick; an even count is an untick.
    if (button->num() % 2 != 0) {
        chosen.push_back(button);
        return;
    }
    const QString id = button->zhengzhuangM() ? button->zhengzhuangM()->ID : QString();
    // The last entry of the same option goes; an untick that matches nothing removes nothing.
    for (auto it = chosen.rbegin(); it != chosen.rend(); ++it) {
        ZZButton* entry = it->data();
        if (entry && entry->zhengzhuangM() && entry->zhengzhuangM()->ID == id) {
            // The base of std::next(it) is the forward iterator at the entry it points to.
            chosen.erase(std::next(it).base());
            return;
        }
    }
}

void ZhengZhuangViewController::clickReplaceButton()
{
    // Buttons still alive lose their chosen look and count, so their next tap ticks again.
    for (const QPointer<ZZButton>& button : *symptomArray_) {
        if (!button)
            continue;
        button->setSelected(false);
        button->setNum(0);
    }
    symptomArray_->clear();
}

void ZhengZhuangViewController::clickSubmitButton()
{
    // Each submit makes a new results page with the current crop and the same symptom list.
    auto results = std::make_shared<ZhenDuanTableController>();
    results->setSymptomArray(symptomArray_);
    results->setZuoWuXuanZeM(crop_);
    if (ui::NavigationController* nav = navigationController())
        nav->pushViewController(results, true);
}
