/*
 * One table row holds every crop of a market as buttons. ChooseCropCell builds buttons only for
 * the lines near sight as the list scrolls and reports a tap through a weak delegate. The
 * controller loads the crop list on opening and on each pull-down, sizes the row from the count
 * and hands the list to the cell. A tap posts an add request, guarded by adding_; an "ok" reply
 * returns to the price screen and posts the price refresh notification.
 */
#include "features/tools/ChooseCropsTableController.h"

#include "common/AccountModel.h"
#include "common/Paging.h"
#include "common/PelmarChooseCityController.h"
#include "features/tools/JiaGeViewController.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/APIURL.h"
#include "platform/ui/Button.h"
#include "platform/ui/Font.h"
#include "platform/ui/Guard.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/RefreshControls.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <cmath>

namespace {
const QString kChooseCropsCellId = QStringLiteral("ChooseCropCell");
}

// ---- cell

namespace {
constexpr double kLineStep = 54;  // a 44-point button and the 10 below it
constexpr double kTop = 10;
}  // namespace

ChooseCropCell::ChooseCropCell(ui::TableViewCellStyle style, const QString& reuseIdentifier, QWidget* parent)
    : ui::TableViewCell(style, reuseIdentifier, parent), follower_([this] { fillNearSight(); })
{ }

void ChooseCropCell::setCropArray(std::vector<ChooseCropsModelPtr> crops)
{
    cropArray_ = std::move(crops);
    // The empty range 0..-1 drops every button, since a reused cell's buttons belong to the
    // previous list.
    ui::dropOutside(shown_, 0, -1);
    fillNearSight();
    setNeedsLayout();
}

ui::Rect ChooseCropCell::buttonFrame(int i) const
{
    const double a = std::trunc((width() - 100) * 0.25);
    return ui::Rect((i % 4) * (a + 20) + 20, (i / 4) * kLineStep + kTop, a, 44);
}

void ChooseCropCell::fillNearSight()
{
    const int count = int(cropArray_.size());
    const ui::Rect near = ui::nearSightRect(this, ui::Window::mainScreenBounds().height);
    auto [first, last] = ui::gridItemsNear(near, kTop, 44, kLineStep, 4);
    // An empty list makes last -1, so every button goes and none is built.
    last = std::min(last, count - 1);
    ui::dropOutside(shown_, first, last);
    for (int i = first; i <= last; ++i) {
        // Buttons already shown are kept as they are.
        if (shown_.count(i))
            continue;
        auto* b = new ui::Button(ui::ButtonType::Custom);
        // A null crop gets a blank title.
        b->setTitle(cropArray_[size_t(i)] ? cropArray_[size_t(i)]->cropname : QString(), ui::ControlStateNormal);
        b->setTitleColor(ui::Color::blackColor(), ui::ControlStateNormal);
        b->titleLabel()->setFont(ui::Font::systemFont(16));
        b->titleLabel()->setNumberOfLines(0);
        b->titleLabel()->setTextAlignment(ui::TextAlignment::Center);
        b->setCornerRadius(10);
        b->setBorderWidth(1);
        b->setBorderColor(ui::Color::redColor());
        b->setClipsToBounds(true);
        b->setTag(i);
        // The button carries only its index; clickButton rechecks it against the current list.
        b->addTarget(ui::guard(this, [i](ChooseCropCell* self) { self->clickButton(i); }));
        b->setFrame(buttonFrame(i));
        // In crop order among the subviews.
        contentView()->insertSubview(b, int(std::distance(shown_.begin(), shown_.lower_bound(i))));
        shown_[i] = b;
    }
}

void ChooseCropCell::clickButton(int tag)
{
    // The index may be stale if the list was replaced.
    if (tag < 0 || tag >= int(cropArray_.size()))
        return;
    // Nothing happens once the delegate is gone.
    if (auto d = delegate_.lock())
        d->chooseCropCell(this, cropArray_[size_t(tag)]);
}

void ChooseCropCell::layoutSubviews()
{
    ui::TableViewCell::layoutSubviews();
    follower_.follow(this);
    fillNearSight();
    // Frames are recomputed because the column width follows the cell width.
    for (const auto& [i, b] : shown_)
        if (b)
            b->setFrame(buttonFrame(i));
}

// ---- chooser

double ChooseCropsTableController::calculateCellHeight(int crops)
{
    // Zero to four crops take one line, otherwise ceil(crops/4): nine crops give 3 lines and 3·54
    // + 10 = 172.
    const int lines = crops < 5 ? 1 : (crops + 3) / 4;
    return lines * 44 + lines * 10 + 10;
}

void ChooseCropsTableController::viewDidLoad()
{
    ui::TableViewController::viewDidLoad();
    setTitle(QStringLiteral("选择作物"));
    view()->setBackgroundColor(ui::Color::whiteColor());
    tableView()->registerClass<ChooseCropCell>(kChooseCropsCellId);
    tableView()->setTableFooterView(new ui::View);
    // Taps arrive only through the crop buttons, not through row selection.
    tableView()->setAllowsSelection(false);
    auto* header = ui::RefreshHeader::headerWithAction(ui::guard(this, &ChooseCropsTableController::loadNewData));
    header->setAutomaticallyChangeAlpha(true);
    tableView()->setRefreshHeader(header);
    // Starting the refresh runs loadNewData, so the list loads on opening.
    header->beginRefreshing();
}

void ChooseCropsTableController::loadNewData()
{
    // The header is ended on both success and failure.
    auto endHeader = [](ChooseCropsTableController* self) {
        if (auto* h = self->tableView()->refreshHeader())
            h->endRefreshing();
    };
    // The same handler covers an HTTP failure and a reply that listReply rejects.
    const pf::HTTPSessionManager::Failure failed =
        ui::guard(this, [endHeader](ChooseCropsTableController* self, const pf::HTTPError&) {
            endHeader(self);
            ui::ProgressHUD::showError(QStringLiteral("获取失败"));
        });
    requests_->POST(
        pf::priceURL(QStringLiteral("marketZwjk"), {{QStringLiteral("mid"), marketM_ ? marketM_->mid : QString()}}),
        QJsonObject(),
        listReply(ui::guard(this,
                            [endHeader](ChooseCropsTableController* self, const QJsonValue& reply) {
                                self->cropArray_ = pf::json::modelsFromArray<ChooseCropsModel>(
                                    pf::json::array(reply.toObject(), "list"));
                                // The height is updated before the reload so the one row is sized
                                // for the new list.
                                self->cellHeight_ = calculateCellHeight(int(self->cropArray_.size()));
                                self->tableView()->reloadData();
                                endHeader(self);
                            }),
                  failed),
        failed);
}

ui::TableViewCell* ChooseCropsTableController::cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip)
{
    auto* cell = tv->dequeueReusableCell<ChooseCropCell>(kChooseCropsCellId, ip);
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    // The delegate is set on every dequeue because cells are reused.
    cell->setDelegate(weakSelf(this));
    cell->setCropArray(cropArray_);
    return cell;
}

void ChooseCropsTableController::chooseCropCell(ChooseCropCell*, const ChooseCropsModelPtr& crop)
{
    // One add at a time: a second tap while it runs would add twice.
    if (adding_ || !crop)
        return;
    // adding_ is cleared in added() and in the failure handler.
    adding_ = true;
    auto account = AccountModel::storedAccount();
    // A missing account or market sends empty strings.
    const QJsonObject body{{"uid", account ? account->uid() : QString()},
                           {"cid", crop->cid},
                           {"cropname", crop->cropname},
                           {"mid", marketM_ ? marketM_->mid : QString()},
                           {"market", marketM_ ? marketM_->market : QString()}};
    requests_->POST(pf::priceURL(QStringLiteral("addCollectionjk")), body,
                    ui::guard(this, &ChooseCropsTableController::added),
                    ui::guard(this, [](ChooseCropsTableController* self, const pf::HTTPError&) {
                        self->adding_ = false;
                        ui::ProgressHUD::showError(QStringLiteral("添加失败!"));
                    }));
}

void ChooseCropsTableController::added(const QJsonValue& reply)
{
    adding_ = false;
    // Only a "message" of "ok" counts as success; anything else is reported as a failed add.
    if (reply.toObject().value(QStringLiteral("message")).toString() != QLatin1String("ok")) {
        ui::ProgressHUD::showError(QStringLiteral("添加失败!"));
        return;
    }
    ui::ProgressHUD::showSuccess(QStringLiteral("添加成功!"));
    returnToPriceScreen();
    // This controller is sent as the notification's object, wrapped as a void pointer.
    pf::NotificationCenter::defaultCenter().postNotificationName(QString::fromLatin1(pricewatch::kRefreshNotification),
                                                                 QVariant::fromValue(static_cast<void*>(this)));
}

void ChooseCropsTableController::returnToPriceScreen()
{
    ui::NavigationController* nav = navigationController();
    if (!nav)
        return;
    const std::vector<ui::ViewControllerPtr> stack = nav->viewControllers();
    // The price screen wherever it sits; else the screen that opened the city chooser.
    for (auto it = stack.rbegin(); it != stack.rend(); ++it)
        if (dynamic_cast<JiaGeViewController*>(it->get())) {
            nav->popToViewController(it->get(), true);
            return;
        }
    // i runs from the top down to 1. Index 0 is skipped because no screen lies below it to pop to.
    for (size_t i = stack.size(); i-- > 1;)
        if (dynamic_cast<PelmarChooseCityController*>(stack[i].get())) {
            nav->popToViewController(stack[i - 1].get(), true);
            return;
        }
    // With neither screen on the stack, this goes back one step.
    nav->popViewControllerAnimated(true);
}
