/*
 * Builds the subscribe screen as two side-by-side tables fed by one catalogue request: categories
 * on the left, the topics of the selected category on the right. viewDidLoad sets up the tables
 * and then calls loadData, whose reply replaces dataArray_ and resets the selection to the first
 * category. Both tables read dataArray_ through this object as their data source and delegate, and
 * topics() is the single bounds-checked route to the right table's rows. A toggle tap is held in
 * toggling_ until its answer flips the shared record, reloads the right table and notifies the
 * delegate.
 */
#include "features/news/TianJiaViewController.h"

#include "common/Paging.h"
#include "common/TopicFocus.h"
#include "platform/foundation/Json.h"
#include "platform/net/APIURL.h"
#include "platform/ui/Guard.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"

namespace {
// The left identifier is never registered, so cellForRowAtIndexPath builds left cells itself when
// dequeue gives none. The right one is registered with a DingYueCell factory in setupTableView.
const QString kLeftCell = QStringLiteral("Lcell");
const QString kRightCell = QStringLiteral("Rcell");
constexpr double kLeftRowHeight = 44;
}  // namespace

TianJiaViewController::TianJiaViewController() = default;

TianJiaViewController::~TianJiaViewController() = default;

void TianJiaViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    setupTableView();
    loadData();
}

void TianJiaViewController::setupTableView()
{
    navigationItem()->setTitle(QStringLiteral("添加订阅"));
    // Automatic inset adjustment is off and both tables start at y 0 under the navigation bar.
    // Each table therefore gets a top inset of the bar's height, for its content and its scroll
    // indicator alike.
    setAutomaticallyAdjustsScrollViewInsets(false);
    view()->setBackgroundColor(ui::Color::whiteColor());
    const double w = view()->width();
    const double h = view()->height();
    const ui::EdgeInsets insets(ui::NavigationBar::kHeight, 0, 0, 0);

    left_ = new ui::TableView(ui::Rect(0, 0, kLeftWidth, h), ui::TableViewStyle::Plain, view());
    left_->setBackgroundColor(ui::Color::rgb(239, 239, 244));
    right_ = new ui::TableView(ui::Rect(kLeftWidth, 0, w - kLeftWidth, h), ui::TableViewStyle::Plain, view());
    right_->registerClass(kRightCell, [](const QString& id) -> ui::TableViewCell* {
        return new DingYueCell(ui::TableViewCellStyle::Default, id);
    });
    // Both tables share this object as their weak data source and delegate. Every callback below
    // tells them apart by comparing the table pointer with left_.
    for (ui::TableView* t : {left_.data(), right_.data()}) {
        t->setContentInset(insets);
        t->setScrollIndicatorInsets(insets);
        t->setTableFooterView(new ui::View());
        t->setDataSource(std::weak_ptr<ui::TableViewDataSource>(weakSelf(this)));
        t->setDelegate(std::weak_ptr<ui::TableViewDelegate>(weakSelf(this)));
    }
    // The account is read once here. loadData and every toggle send its uid, or an empty uid when
    // no account is stored.
    account_ = AccountModel::storedAccount();
}

void TianJiaViewController::loadData()
{
    // A second call while a request is in flight is dropped, so only one catalogue reply at a time
    // can replace dataArray_.
    if (loading_)
        return;
    loading_ = true;
    ui::ProgressHUD::showWithMask();
    // This handler is passed both to listReply and to GET. Whichever path calls it clears
    // loading_, so a later loadData can run again.
    auto failed = ui::guard(this, [](TianJiaViewController* self, const pf::HTTPError&) {
        self->loading_ = false;
        ui::ProgressHUD::showError(QStringLiteral("获取失败"));
    });
    requests_->GET(pf::mainApiURL(QStringLiteral("Zhuanti"), QStringLiteral("subscribejk"),
                                  {{QStringLiteral("uid"), account_ ? account_->uid() : QString()}}),
                   {}, listReply(ui::guard(this, &TianJiaViewController::catalogueArrived), failed), failed);
}

void TianJiaViewController::catalogueArrived(const QJsonValue& reply)
{
    loading_ = false;
    ui::ProgressHUD::dismiss();
    // Categories come from the reply's "items" array and replace dataArray_ whole. The selection
    // goes back to 0 because an old index may not exist in the new list.
    dataArray_ = LeftModel::listFromJson(pf::json::array(reply.toObject(), QStringLiteral("items")));
    selected_ = 0;
    left_->reloadData();
    right_->reloadData();
    // Row 0 is marked selected, without scrolling, only when a category exists. With an empty list
    // selected_ stays 0 and topics() gives nullptr, so the right table shows no rows.
    if (!dataArray_.empty())
        left_->selectRowAtIndexPath({0, 0}, false, ui::TableViewScrollPosition::None);
}

const std::vector<RightModelPtr>* TianJiaViewController::topics() const
{
    // Gives nullptr whenever selected_ falls outside dataArray_, for example 0 with an empty
    // catalogue. Callers treat that as no topics.
    if (selected_ < 0 || selected_ >= int(dataArray_.size()))
        return nullptr;
    return &dataArray_[size_t(selected_)]->items;
}

int TianJiaViewController::numberOfRowsInSection(ui::TableView* tv, int)
{
    if (tv == left_)
        return int(dataArray_.size());
    const auto* t = topics();
    return t ? int(t->size()) : 0;
}

ui::TableViewCell* TianJiaViewController::cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip)
{
    if (tv == left_) {
        // Left cells are reused by identifier, created when the table has none, and restyled each
        // time. A row out of range gets empty text instead of an index error.
        ui::TableViewCell* cell = tv->dequeueReusableCellWithIdentifier(kLeftCell);
        if (!cell)
            cell = new ui::TableViewCell(ui::TableViewCellStyle::Default, kLeftCell);
        const bool valid = ip.row >= 0 && ip.row < int(dataArray_.size());
        cell->textLabel()->setText(valid ? dataArray_[size_t(ip.row)]->name : QString());
        cell->textLabel()->setTextAlignment(ui::TextAlignment::Center);
        cell->textLabel()->setFont(ui::Font::systemFont(15));
        return cell;
    }
    auto* cell = tv->dequeueReusableCell<DingYueCell>(kRightCell, ip);
    const auto* t = topics();
    // The record is set only for a row that exists under the current category. The delegate lets
    // the cell's toggle reach dingYueCell.
    if (cell && t && ip.row >= 0 && ip.row < int(t->size())) {
        cell->setDelegate(std::weak_ptr<DingYueDelegate>(weakSelf(this)));
        cell->setRightM((*t)[size_t(ip.row)]);
    }
    return cell;
}

double TianJiaViewController::heightForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath&)
{
    return tv == left_ ? kLeftRowHeight : DingYueCell::kRowHeight;
}

void TianJiaViewController::didSelectRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip)
{
    if (tv == left_) {
        // A row outside the catalogue leaves the selection as it was. The right table is reloaded
        // either way to show the selected category's topics.
        if (ip.row >= 0 && ip.row < int(dataArray_.size()))
            selected_ = ip.row;
        right_->reloadData();
        return;
    }
    right_->reloadData();
    const auto* t = topics();
    if (!t || ip.row < 0 || ip.row >= int(t->size()))
        return;
    // The detail page gets the row's own record. A follow change made there is the state this
    // table shows when dingYueXiangQingViewController reloads it.
    const RightModelPtr& topic = (*t)[size_t(ip.row)];
    auto page = std::make_shared<DingYueXiangQingViewController>();
    page->setID(topic->ID);
    page->setName(topic->name);
    page->setRightM(topic);
    page->setDelegate(std::weak_ptr<DingYueXiangQingViewControllerDelegate>(weakSelf(this)));
    if (auto* nav = navigationController())
        nav->pushViewController(page, true);
}

void TianJiaViewController::dingYueCell(DingYueCell*, ui::Button*, const RightModelPtr& model)
{
    // One toggle per topic at a time: a second tap would send the same state again.
    if (!model || toggling_.count(model.get()))
        return;
    // The record is keyed by its address. focusAnswered removes it when the answer comes, so the
    // same topic can be toggled again only after the previous request has answered.
    toggling_.insert(model.get());
    // The current followed state is sent as it is. The record itself changes only once the answer
    // reports a change.
    topics::sendFocus(
        requests_, account_ ? account_->uid() : QString(), model->ID, model->followed,
        ui::guard(this, [model](TianJiaViewController* self, bool changed) { self->focusAnswered(model, changed); }));
}

void TianJiaViewController::focusAnswered(const RightModelPtr& model, bool changed)
{
    toggling_.erase(model.get());
    // When no change is reported, the record keeps its state and an error shows. The toggle entry
    // is already removed, so the user can try again.
    if (!changed) {
        ui::ProgressHUD::showError(QStringLiteral("操作失败！"));
        return;
    }
    // Flipping the shared record updates this table and any detail page holding the same record.
    // The delegate is told only on this path.
    model->followed = !model->followed;
    right_->reloadData();
    if (auto d = delegate_.lock())
        d->tianJiaViewController(this);
}

void TianJiaViewController::dingYueXiangQingViewController()
{
    // Called by a detail page. right_ is a QPointer and is null if the table has been destroyed.
    if (right_)
        right_->reloadData();
}
