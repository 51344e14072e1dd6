#include "features/news/ZiXunSearchResultViewController.h"

#include "common/AppColors.h"
#include "common/Paging.h"
#include "features/news/FocusToggle.h"
#include "features/news/WenZhangXiangqingController.h"
#include "features/news/ZiXunCollectionCell.h"
#include "platform/foundation/Json.h"
#include "platform/net/APIURL.h"
#include "platform/ui/Guard.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"

namespace {
const QString kRefreshData = QStringLiteral("UIRefreshControllerData");
const QString kRefreshOwnTop = QStringLiteral("UIRefreshZiXunControllerTopView");
const QString kRefreshQuestionTop = QStringLiteral("UIRefreshWenDaControllerTopView");
const QString kKey = QStringLiteral("key");
const QString kZiXunSearchResultCellId = QStringLiteral("ZiXunCollectionCell");

// The service's way of saying it found no topic: none, or one without a name.
bool isTopic(const SearchTopicModelPtr& m) { return m && m->name && !m->name->isEmpty(); }
}  // namespace

ZiXunSearchResultViewController::ZiXunSearchResultViewController() = default;

ZiXunSearchResultViewController::~ZiXunSearchResultViewController()
{
    pf::NotificationCenter::defaultCenter().removeObserver(this);
}

void ZiXunSearchResultViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    account_ = AccountModel::storedAccount();
    auto self = weakSelf(this).lock();
    auto& centre = pf::NotificationCenter::defaultCenter();
    centre.addObserver(self, kRefreshData, ui::guard(this, &ZiXunSearchResultViewController::refreshControllerData));
    centre.addObserver(self, kRefreshOwnTop, ui::guard(this, &ZiXunSearchResultViewController::refreshTopView));
    // Built once, hidden until a search answers: each search fills the same ones.
    setupTopView();
    setupTableView();
    setupPromptLabel();
}

void ZiXunSearchResultViewController::setupTopView()
{
    topView_ = new SearchTopicView(view());
    topView_->setFrame({0, kTopY, view()->width(), kTopHeight});
    topView_->setDelegate(std::weak_ptr<SearchTopicViewDelegate>(weakSelf(this)));
    topView_->setBackgroundColor(AppColors::barOrange());
    topView_->setHidden(true);
}

void ZiXunSearchResultViewController::setupTableView()
{
    const double top = kTopY + kTopHeight;
    tableView_ = new ui::TableView(ui::Rect(0, top, view()->width(), view()->height() - top),
                                   ui::TableViewStyle::Plain, view());
    tableView_->setDataSource(std::weak_ptr<ui::TableViewDataSource>(weakSelf(this)));
    tableView_->setDelegate(std::weak_ptr<ui::TableViewDelegate>(weakSelf(this)));
    tableView_->setTableFooterView(new ui::View());
    tableView_->registerClass(kZiXunSearchResultCellId,
                              [](const QString& id) -> ui::TableViewCell* { return new ZiXunCollectionCell(id); });
    tableView_->setHidden(true);

    ListPager::Options o;
    o.cursorKey = QStringLiteral("time");
    o.hasMoreKey = QStringLiteral("hasmore");
    o.header = false;
    o.firstFooter = ListPager::FirstFooter::Untouched;
    o.laterFooter = ListPager::LaterFooter::HideWhenNoMore;
    pager_ = std::make_unique<ListPager>(tableView_, o);
    pager_->setRequest([this](const QString& cursor, bool firstPage) {
        return PageRequest::post(pf::mainApiURL(QStringLiteral("Zhuanti"), QStringLiteral("searchNewsjk"),
                                                {{QStringLiteral("limit"), QString::number(kPageSize)}}),
                                 {{QStringLiteral("uid"), account_ ? account_->uid() : QString()},
                                  {QStringLiteral("search"), firstPage ? pendingText_ : searchText_},
                                  {QStringLiteral("time"), cursor}});
    });
    pager_->setApply([this](const QJsonObject& reply, bool firstPage) { return showPage(reply, firstPage); });
    pager_->setFailed([this](bool firstPage) {
        if (!firstPage) {
            ui::ProgressHUD::showError(QStringLiteral("加载失败！"));
            return;
        }
        busy_.reset();
        ui::ProgressHUD::showError(QStringLiteral("搜索失败！"));
    });
    pager_->install();
}

void ZiXunSearchResultViewController::setupPromptLabel()
{
    promptLabel_ = new ui::Label(view());
    promptLabel_->setText(QStringLiteral("暂无数据！"));
    promptLabel_->setTextAlignment(ui::TextAlignment::Center);
    promptLabel_->setTextColor(ui::Color::lightGrayColor());
    promptLabel_->setFrame({0, view()->height() * 0.3, view()->width(), 100});
    promptLabel_->setHidden(true);
}

void ZiXunSearchResultViewController::refreshControllerData(const pf::Notification& n)
{
    auto* bar = dynamic_cast<ui::SearchBar*>(qvariant_cast<QObject*>(n.userInfo.value(kKey)));
    if (!bar || bar->text().isEmpty())
        return;
    searchBar_ = bar;
    pendingText_ = bar->text();
    // The new hold first: the shared HUD must not blink off between two searches.
    busy_ = SharedBusyHUD::hold();
    // A newer search replaces whatever an older one still has on its way.
    pager_->loadFirstPage();
}

int ZiXunSearchResultViewController::showPage(const QJsonObject& reply, bool firstPage)
{
    auto items = ZiXunCollectionModel::listFromJson(pf::json::array(reply, QStringLiteral("list")));
    if (!firstPage) {
        appendUnseen(listArray_, items, [](const ZiXunCollectionModelPtr& m) { return m->nid; });
        tableView_->reloadData();
        return int(listArray_.size());
    }
    busy_.reset();
    // Later pages continue the list shown, so they go with its words.
    searchText_ = pendingText_;
    const QJsonValue topic = reply.value(QStringLiteral("topic"));
    SearchTopicModelPtr model = topic.isObject() ? SearchTopicModel::fromJson(topic.toObject()) : nullptr;
    listArray_ = std::move(items);
    if (!isTopic(model)) {
        searchTopicM_ = nullptr;
        topView_->setHidden(true);
        tableView_->setHidden(true);
        promptLabel_->setHidden(false);
        tableView_->reloadData();
        return int(listArray_.size());
    }
    searchTopicM_ = model;
    topView_->setSearchTopicM(searchTopicM_);
    topView_->setHidden(false);
    promptLabel_->setHidden(true);
    tableView_->setHidden(false);
    tableView_->setContentOffset({0, 0});
    tableView_->reloadData();
    return int(listArray_.size());
}

void ZiXunSearchResultViewController::loadMoreData()
{
    if (pager_)
        pager_->loadNextPage();
}

void ZiXunSearchResultViewController::refreshTopView(const pf::Notification& n)
{
    const auto other = qvariant_cast<SearchTopicModelPtr>(n.userInfo.value(kKey));
    // Only the topic this page shows: its own record takes the state, so the next
    // toggle here sends what the service now holds.
    if (!other || !searchTopicM_ || searchTopicM_->tid != other->tid)
        return;
    searchTopicM_->isFocus = other->isFocus;
    topView_->setSearchTopicM(searchTopicM_);
}

void ZiXunSearchResultViewController::SearchTopicViewClickButton(ui::Button*)
{
    if (!searchTopicM_ || toggling_)
        return;
    toggling_ = true;
    news::sendFocus(requests_, account_ ? account_->uid() : QString(), searchTopicM_->tid, searchTopicM_->isFocus,
                    ui::guard(this, &ZiXunSearchResultViewController::focusAnswered));
}

void ZiXunSearchResultViewController::focusAnswered(bool changed)
{
    toggling_ = false;
    if (!searchTopicM_)
        return;
    if (!changed) {
        ui::ProgressHUD::showError(QStringLiteral("操作失败！"));
        return;
    }
    searchTopicM_->isFocus = !searchTopicM_->isFocus;
    topView_->setSearchTopicM(searchTopicM_);
    pf::NotificationCenter::defaultCenter().postNotificationName(kRefreshQuestionTop,
                                                                 QVariant::fromValue(static_cast<const void*>(this)),
                                                                 {{kKey, QVariant::fromValue(searchTopicM_)}});
}

ui::TableViewCell* ZiXunSearchResultViewController::cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip)
{
    auto* cell = tv->dequeueReusableCell<ZiXunCollectionCell>(kZiXunSearchResultCellId, ip);
    if (cell && ip.row >= 0 && ip.row < int(listArray_.size()))
        cell->setZiXunCollectionM(listArray_[size_t(ip.row)]);
    return cell;
}

double ZiXunSearchResultViewController::heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath&)
{
    return ZiXunCollectionCell::kRowHeight;
}

void ZiXunSearchResultViewController::didSelectRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip)
{
    tv->deselectRowAtIndexPath(ip, true);
    if (ip.row < 0 || ip.row >= int(listArray_.size()))
        return;
    auto article = std::make_shared<WenZhangXiangqingController>();
    article->setID(listArray_[size_t(ip.row)]->nid);
    if (auto* nav = navigationController())
        nav->pushViewController(article, true);
}

void ZiXunSearchResultViewController::scrollViewWillBeginDragging(ui::ScrollView*)
{
    if (searchBar_)
        searchBar_->resignFirstResponder();
}
