/*
 * Lists the user's subscribed topics under a "+添加订阅" button, loaded in one request through
 * ListPager. Tapping a row opens a detail page and records it weakly in openedPages_. A
 * focus-changed notification reloads the list unless it came from one of those pages.
 * Unsubscribing from a cell goes through topics::sendFocus and, on success, drops the row locally.
 * The add button pushes TianJiaViewController.
 */
#include "features/news/DingYueViewController.h"

#include "common/Paging.h"
#include "common/TopicFocus.h"
#include "platform/foundation/Json.h"
#include "platform/net/APIURL.h"
#include "platform/ui/Guard.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"

#include <algorithm>

namespace {
const QString kDingYueCellId = QStringLiteral("MineTopicCell");
}

DingYueViewController::DingYueViewController() = default;

// The observer registered in viewDidLoad is removed here.
DingYueViewController::~DingYueViewController() { pf::NotificationCenter::defaultCenter().removeObserver(this); }

void DingYueViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    view()->setBackgroundColor(ui::Color::whiteColor());
    const double w = view()->width();

    addButton_ = new ui::Button(ui::ButtonType::Custom, view());
    // The button sits below the title and navigation bar, and the table runs from the button's
    // bottom to just above the tab bar.
    addButton_->setFrame({0, titleHeight_ + ui::NavigationBar::kHeight, w, kAddButtonHeight});
    addButton_->setBackgroundColor(ui::Color::rgb(215, 236, 203, 0.5));
    addButton_->setTitle(QStringLiteral("+添加订阅"));
    addButton_->setTitleColor(ui::Color::blackColor());
    addButton_->titleLabel()->setFont(ui::Font::systemFont(16));
    addButton_->addTarget(ui::guard(this, &DingYueViewController::clickDingYueButton));

    const double top = addButton_->y() + addButton_->height();
    tableView_ = new ui::TableView(ui::Rect(0, top, w, view()->height() - top - tabBarHeight_),
                                   ui::TableViewStyle::Plain, view());
    tableView_->setDataSource(std::weak_ptr<ui::TableViewDataSource>(weakSelf(this)));
    tableView_->setDelegate(std::weak_ptr<ui::TableViewDelegate>(weakSelf(this)));
    tableView_->setTableFooterView(new ui::View());
    tableView_->setBackgroundColor(ui::Color::rgb(239, 239, 244));
    tableView_->registerClass(kDingYueCellId, [](const QString& id) -> ui::TableViewCell* {
        return new MineTopicCell(ui::TableViewCellStyle::Default, id);
    });
    pf::NotificationCenter::defaultCenter().addObserver(weakSelf(this).lock(),
                                                        DingYueXiangQingViewController::kFocusChangedNotification,
                                                        ui::guard(this, &DingYueViewController::refreshTableView));
    // Read once at load. Every request sends this uid, or an empty one when no account is stored.
    account_ = AccountModel::storedAccount();

    // One list, no pages: the pager keeps only the newest reply.
    ListPager::Options o;
    o.refreshOnly = true;
    pager_ = std::make_unique<ListPager>(tableView_, o);
    // The cursor and first-page flag are ignored: each load posts the same request.
    pager_->setRequest([this](const QString&, bool) {
        return PageRequest::post(pf::mainApiURL(QStringLiteral("Zhuanti"), QStringLiteral("myFocusjk"),
                                                {{QStringLiteral("uid"), account_ ? account_->uid() : QString()}}));
    });
    pager_->setApply([this](const QJsonObject& reply, bool) {
        // Each reply replaces the whole list, and the count goes back to the pager.
        dataArray_ = MineTopicModel::listFromJson(pf::json::array(reply, QStringLiteral("mytopic")));
        tableView_->reloadData();
        return int(dataArray_.size());
    });
    pager_->install();
    pager_->beginRefreshing();
}

void DingYueViewController::viewWillAppear(bool animated)
{
    ui::ViewController::viewWillAppear(animated);
    if (auto* nav = navigationController())
        nav->setNavigationBarHidden(false, false);
}

void DingYueViewController::loadNewData()
{
    // Before viewDidLoad there is no pager, so this does nothing.
    if (pager_)
        pager_->loadFirstPage();
}

void DingYueViewController::refreshTableView(const pf::Notification& n)
{
    const void* sender = qvariant_cast<const void*>(n.object);
    // Dropping dead entries first keeps the list to pages still alive.
    std::erase_if(openedPages_, [](const auto& p) { return p.expired(); });
    // A change sent by a page this list opened skips the reload. Any other sender, including none,
    // reloads the list.
    for (const auto& p : openedPages_)
        if (p.lock().get() == sender)
            return;
    loadNewData();
}

void DingYueViewController::clickDingYueButton()
{
    auto add = std::make_shared<TianJiaViewController>();
    add->setHidesBottomBarWhenPushed(true);
    add->setDelegate(std::weak_ptr<TianJiaViewControllerDelegate>(weakSelf(this)));
    if (auto* nav = navigationController())
        nav->pushViewController(add, true);
}

ui::TableViewCell* DingYueViewController::cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip)
{
    auto* cell = tv->dequeueReusableCell<MineTopicCell>(kDingYueCellId, ip);
    // Only rows inside dataArray_ get a model; any other row gets the dequeued cell unfilled.
    if (cell && ip.row >= 0 && ip.row < int(dataArray_.size())) {
        cell->setDelegate(std::weak_ptr<MineTopicCellDelegate>(weakSelf(this)));
        cell->setMineTopicM(dataArray_[size_t(ip.row)]);
    }
    return cell;
}

void DingYueViewController::didSelectRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip)
{
    tv->deselectRowAtIndexPath(ip, true);
    if (ip.row < 0 || ip.row >= int(dataArray_.size()))
        return;
    const MineTopicModelPtr& topic = dataArray_[size_t(ip.row)];
    auto page = std::make_shared<DingYueXiangQingViewController>();
    page->setID(topic->ncrid);
    page->setName(topic->name);
    page->setDelegate(std::weak_ptr<DingYueXiangQingViewControllerDelegate>(weakSelf(this)));
    // Held weakly, so recording the page does not keep it alive after it is popped.
    openedPages_.push_back(page);
    if (auto* nav = navigationController())
        nav->pushViewController(page, true);
}

void DingYueViewController::mineTopic(MineTopicCell*, const MineTopicModelPtr& model)
{
    if (!model)
        return;
    // Counts unsubscribe requests still in flight; unsubscribed counts them down.
    ++unsubscribing_;
    // The id is copied so the callback finds the row by id, even if a reload replaced dataArray_
    // meanwhile.
    const QString ncrid = model->ncrid;
    topics::sendFocus(
        requests_, account_ ? account_->uid() : QString(), ncrid, model->isFocus,
        ui::guard(this, [ncrid](DingYueViewController* self, bool changed) { self->unsubscribed(ncrid, changed); }));
}

void DingYueViewController::unsubscribed(const QString& ncrid, bool changed)
{
    --unsubscribing_;
    // On failure an error shows and the list is left unchanged.
    if (!changed) {
        ui::ProgressHUD::showError(QStringLiteral("操作失败！"));
        return;
    }
    auto it = std::find_if(dataArray_.begin(), dataArray_.end(), [&](const auto& m) { return m->ncrid == ncrid; });
    // The row may already be gone, for example after a reload, and then nothing changes.
    if (it == dataArray_.end())
        return;
    dataArray_.erase(it);
    // Only the first row with this id is removed, and section 0 reloads without animation.
    tableView_->reloadSections({0}, ui::TableViewRowAnimation::None);
}
