#include "features/questions/WenDaSearchResultViewController.h"

#include "common/AppColors.h"
#include "common/Paging.h"
#include "platform/foundation/Json.h"
#include "platform/net/APIURL.h"
#include "platform/ui/Guard.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/RefreshControls.h"

namespace {
const QString kRefreshData = QStringLiteral("UIRefreshControllerData");
const QString kRefreshOwnTop = QStringLiteral("UIRefreshWenDaControllerTopView");
const QString kRefreshNewsTop = QStringLiteral("UIRefreshZiXunControllerTopView");
const QString kKey = QStringLiteral("key");
}  // namespace

WenDaSearchResultViewController::WenDaSearchResultViewController() = default;

WenDaSearchResultViewController::~WenDaSearchResultViewController()
{
    pf::NotificationCenter::defaultCenter().removeObserver(this);
}

void WenDaSearchResultViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    account_ = AccountModel::storedAccount();
    auto self = weakSelf(this).lock();
    auto& centre = pf::NotificationCenter::defaultCenter();
    centre.addObserver(self, kRefreshData, ui::guard(this, &WenDaSearchResultViewController::refreshControllerData));
    centre.addObserver(self, kRefreshOwnTop, ui::guard(this, &WenDaSearchResultViewController::refreshTopView));
    // Nothing shows before the first search.
    setupTopView();
    setupTableView();
    setupPromptLabel();
}

void WenDaSearchResultViewController::setupTopView()
{
    topView_ = new SearchTopicView(view());
    topView_->setFrame({0, kTopY, view()->width(), kTopHeight});
    topView_->setDelegate(std::weak_ptr<SearchTopicViewDelegate>(weakSelf(this)));
    topView_->setBackgroundColor(AppColors::barOrange());
    topView_->setHidden(true);
}

void WenDaSearchResultViewController::setupTableView()
{
    tableView_ = new ui::TableView(ui::Rect(0, kTopY, view()->width(), view()->height() - kTopY),
                                   ui::TableViewStyle::Plain, view());
    tableView_->setDataSource(std::weak_ptr<ui::TableViewDataSource>(weakSelf(this)));
    tableView_->setDelegate(std::weak_ptr<ui::TableViewDelegate>(weakSelf(this)));
    tableView_->setTableFooterView(new ui::View());
    tableView_->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
    StateRows::registerCell(tableView_);
    tableView_->setHidden(true);

    ListPager::Options o;
    o.cursorKey = QStringLiteral("time");
    o.hasMoreKey = QStringLiteral("hasmore");
    o.header = false;
    o.firstFooter = ListPager::FirstFooter::Untouched;
    o.laterFooter = ListPager::LaterFooter::HideWhenNoMore;
    pager_ = std::make_unique<ListPager>(tableView_, o);
    pager_->setRequest([this](const QString& cursor, bool) {
        // Later pages keep the confirmed text, whatever the bar holds now.
        return PageRequest::post(pf::mainApiURL(QStringLiteral("Zhuanti"), QStringLiteral("searchQuestionjk"),
                                                {{QStringLiteral("limit"), QString::number(kPageSize)}}),
                                 {{QStringLiteral("uid"), account_ ? account_->uid() : QString()},
                                  {QStringLiteral("search"), searchText_},
                                  {QStringLiteral("time"), cursor}});
    });
    pager_->setApply([this](const QJsonObject& reply, bool firstPage) { return showPage(reply, firstPage); });
    pager_->setFailed([this](bool firstPage) {
        if (firstPage) {
            busy_.reset();
            ui::ProgressHUD::showError(QStringLiteral("搜索失败！"));
        }
        else
            ui::ProgressHUD::showError(QStringLiteral("加载失败！"));
    });
    pager_->install();
}

void WenDaSearchResultViewController::setupPromptLabel()
{
    promptLabel_ = new ui::Label(view());
    promptLabel_->setText(QStringLiteral("暂无数据！"));
    promptLabel_->setTextAlignment(ui::TextAlignment::Center);
    promptLabel_->setTextColor(ui::Color::lightGrayColor());
    promptLabel_->setHidden(true);
    promptLabel_->setFrame({0, view()->height() * 0.3, view()->width(), 100});
}

void WenDaSearchResultViewController::refreshControllerData(const pf::Notification& n)
{
    auto* bar = dynamic_cast<ui::SearchBar*>(qvariant_cast<QObject*>(n.userInfo.value(kKey)));
    if (!bar || bar->text().isEmpty())
        return;
    searchBar_ = bar;
    searchText_ = bar->text();
    // The new hold first: the shared HUD must not blink off between two searches.
    busy_ = SharedBusyHUD::hold();
    // A newer search replaces whatever an older one still has on its way.
    pager_->loadFirstPage();
}

int WenDaSearchResultViewController::showPage(const QJsonObject& reply, bool firstPage)
{
    const QJsonArray items = reply.value(QStringLiteral("list")).toArray();
    if (!firstPage) {
        rows_.append(items);
        tableView_->reloadData();
        return rows_.count();
    }
    busy_.reset();
    const QJsonValue topic = reply.value(QStringLiteral("topic"));
    SearchTopicModelPtr model = topic.isObject() ? SearchTopicModel::fromJson(topic.toObject()) : nullptr;
    searchTopicM_ = model && model->name ? model : nullptr;
    rows_.replace(items);

    // Without a named topic the questions found still show, right under the titles.
    double top = kTopY;
    topView_->setHidden(!searchTopicM_);
    if (searchTopicM_) {
        topView_->setSearchTopicM(searchTopicM_);
        top = topView_->y() + topView_->height();
    }
    tableView_->setFrame({0, top, view()->width(), view()->height() - top});
    tableView_->setHidden(false);
    tableView_->setContentOffset({0, 0});
    promptLabel_->setHidden(searchTopicM_ || rows_.count() > 0);
    view()->bringSubviewToFront(promptLabel_);
    tableView_->reloadData();
    return rows_.count();
}

void WenDaSearchResultViewController::loadMoreData()
{
    if (pager_)
        pager_->loadNextPage();
}

void WenDaSearchResultViewController::refreshTopView(const pf::Notification& n)
{
    const auto other = qvariant_cast<SearchTopicModelPtr>(n.userInfo.value(kKey));
    if (!other || !topView_)
        return;
    // The same topic subscribed on the news page: this page's toggle must send that state.
    if (searchTopicM_ && searchTopicM_->tid == other->tid) {
        searchTopicM_->isFocus = other->isFocus;
        topView_->setSearchTopicM(searchTopicM_);
        return;
    }
    topView_->setSearchTopicM(other);
}

void WenDaSearchResultViewController::SearchTopicViewClickButton(ui::Button*)
{
    if (!searchTopicM_ || toggling_)
        return;
    toggling_ = true;
    const QJsonObject body{{QStringLiteral("uid"), account_ ? account_->uid() : QString()},
                           {QStringLiteral("cid"), searchTopicM_->tid},
                           {QStringLiteral("isFocus"), searchTopicM_->isFocus}};
    requests_->POST(
        pf::mainApiURL(QStringLiteral("Zhuanti"), QStringLiteral("focusjk")), body,
        ui::guard(this, &WenDaSearchResultViewController::focusChanged),
        ui::guard(this, [](WenDaSearchResultViewController* self, const pf::HTTPError&) { self->focusFailed(); }));
}

void WenDaSearchResultViewController::focusChanged(const QJsonValue& reply)
{
    toggling_ = false;
    if (!searchTopicM_ || pf::json::string(reply.toObject(), QStringLiteral("message"))
                                 .compare(QLatin1String("ok"), Qt::CaseInsensitive) != 0) {
        focusFailed();
        return;
    }
    searchTopicM_->isFocus = !searchTopicM_->isFocus;
    topView_->setSearchTopicM(searchTopicM_);
    pf::NotificationCenter::defaultCenter().postNotificationName(kRefreshNewsTop,
                                                                 QVariant::fromValue(static_cast<const void*>(this)),
                                                                 {{kKey, QVariant::fromValue(searchTopicM_)}});
}

void WenDaSearchResultViewController::focusFailed()
{
    toggling_ = false;
    ui::ProgressHUD::showError(QStringLiteral("操作失败！"));
}

ui::TableViewCell* WenDaSearchResultViewController::cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip)
{
    // No cell delegate: a row's tag does nothing here.
    return rows_.cell(tv, ip);
}

void WenDaSearchResultViewController::didSelectRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip)
{
    tv->deselectRowAtIndexPath(ip, true);
    rows_.openQuestion(this, ip);
}

void WenDaSearchResultViewController::scrollViewWillBeginDragging(ui::ScrollView*)
{
    if (searchBar_)
        searchBar_->resignFirstResponder();
}
