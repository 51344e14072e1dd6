#include "common/SearchResultsPage.h"

#include "common/AppColors.h"
#include "common/TopicFocus.h"
#include "platform/ui/Guard.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Typed.h"

namespace {
const QString kSearchConfirmedNotice = QStringLiteral("UIRefreshControllerData");
const QString kSearchNoticeKey = QStringLiteral("key");
}  // namespace

SearchResultsPage::SearchResultsPage(Options options, Request request, std::shared_ptr<SearchResultRows> rows)
    : options_(std::move(options)), request_(std::move(request)), rows_(std::move(rows))
{ }

SearchResultsPage::~SearchResultsPage() { pf::NotificationCenter::defaultCenter().removeObserver(this); }

void SearchResultsPage::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    account_ = AccountModel::storedAccount();
    auto self = weakSelf(this).lock();
    auto& centre = pf::NotificationCenter::defaultCenter();
    centre.addObserver(self, kSearchConfirmedNotice, ui::guard(this, &SearchResultsPage::refreshControllerData));
    centre.addObserver(self, options_.ownTopNotification, ui::guard(this, &SearchResultsPage::refreshTopView));
    // Built once, hidden until a search answers: each search fills the same ones.
    setupTopView();
    setupTableView();
    setupPromptLabel();
}

void SearchResultsPage::setupTopView()
{
    topView_ = new SearchTopicView(view());
    topView_->setFrame({0, kTopY, view()->width(), kTopHeight});
    topView_->setDelegate(std::weak_ptr<SearchTopicViewDelegate>(weakSelf(this)));
    topView_->setBackgroundColor(AppColors::barOrange());
    topView_->setHidden(true);
}

void SearchResultsPage::setupTableView()
{
    const double top = kTopY + kTopHeight;
    tableView_ =
        new ui::TableView(ui::Rect(0, top, view()->width(), view()->height() - top), ui::TableViewStyle::Plain, view());
    tableView_->setDataSource(std::weak_ptr<ui::TableViewDataSource>(weakSelf(this)));
    tableView_->setDelegate(std::weak_ptr<ui::TableViewDelegate>(weakSelf(this)));
    tableView_->setTableFooterView(new ui::View());
    rows_->prepare(tableView_);
    tableView_->setHidden(true);

    ListPager::Options o;
    o.cursorKey = QStringLiteral("time");
    o.hasMoreKey = QStringLiteral("hasmore");
    o.header = false;
    o.firstFooter = ListPager::FirstFooter::Untouched;
    o.laterFooter = ListPager::LaterFooter::HideWhenNoMore;
    o.rowsKey = QStringLiteral("list");
    o.rowCursorKey = QStringLiteral("created");
    pager_ = std::make_unique<ListPager>(tableView_, o);
    pager_->setRequest([this](const QString& cursor, bool firstPage) {
        // Later pages go on with the list shown, whatever the bar holds now.
        return request_(account_ ? account_->uid() : QString(), firstPage ? pendingText_ : searchText_, cursor);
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

void SearchResultsPage::setupPromptLabel()
{
    promptLabel_ = new ui::Label(view());
    promptLabel_->setText(QStringLiteral("暂无数据！"));
    promptLabel_->setTextAlignment(ui::TextAlignment::Center);
    promptLabel_->setTextColor(ui::Color::lightGrayColor());
    promptLabel_->setFrame({0, view()->height() * 0.3, view()->width(), 100});
    promptLabel_->setHidden(true);
}

void SearchResultsPage::refreshControllerData(const pf::Notification& n)
{
    auto* bar = dynamic_cast<ui::SearchBar*>(qvariant_cast<QObject*>(n.userInfo.value(kSearchNoticeKey)));
    if (!bar || ui::nothingTyped(bar->text()))
        return;
    searchBar_ = bar;
    pendingText_ = bar->text();
    // The new hold first: the shared HUD must not blink off between two searches.
    busy_ = SharedBusyHUD::hold();
    // A newer search replaces whatever an older one still has on its way.
    pager_->loadFirstPage();
}

bool SearchResultsPage::isTopic(const SearchTopicModelPtr& m) const
{
    return m && m->name && (options_.emptyNameIsTopic || !m->name->isEmpty());
}

int SearchResultsPage::showPage(const QJsonObject& reply, bool firstPage)
{
    const QJsonArray items = reply.value(QStringLiteral("list")).toArray();
    if (!firstPage) {
        const int shown = rows_->take(items, false);
        tableView_->reloadData();
        return shown;
    }
    busy_.reset();
    searchText_ = pendingText_;
    const QJsonValue topic = reply.value(QStringLiteral("topic"));
    SearchTopicModelPtr model = topic.isObject() ? SearchTopicModel::fromJson(topic.toObject()) : nullptr;
    searchTopicM_ = isTopic(model) ? model : nullptr;
    const int shown = rows_->take(items, true);

    double top = kTopY;
    topView_->setHidden(!searchTopicM_);
    if (searchTopicM_) {
        topView_->setSearchTopicM(searchTopicM_);
        top = topView_->y() + topView_->height();
    }
    const bool listed = searchTopicM_ || options_.rowsWithoutTopic;
    tableView_->setFrame({0, top, view()->width(), view()->height() - top});
    tableView_->setHidden(!listed);
    tableView_->setContentOffset({0, 0});
    promptLabel_->setHidden(searchTopicM_ || (listed && shown > 0));
    view()->bringSubviewToFront(promptLabel_);
    tableView_->reloadData();
    return shown;
}

void SearchResultsPage::loadMoreData()
{
    if (pager_)
        pager_->loadNextPage();
}

void SearchResultsPage::refreshTopView(const pf::Notification& n)
{
    const auto other = qvariant_cast<SearchTopicModelPtr>(n.userInfo.value(kSearchNoticeKey));
    // Only the topic this page shows: its own record takes the state, so the next
    // toggle here sends what the service now holds.
    if (!other || !searchTopicM_ || searchTopicM_->tid != other->tid)
        return;
    searchTopicM_->isFocus = other->isFocus;
    topView_->setSearchTopicM(searchTopicM_);
}

void SearchResultsPage::SearchTopicViewClickButton(ui::Button*)
{
    if (!searchTopicM_ || toggling_)
        return;
    toggling_ = true;
    topics::sendFocus(requests_, account_ ? account_->uid() : QString(), searchTopicM_->tid, searchTopicM_->isFocus,
                      ui::guard(this, &SearchResultsPage::focusAnswered));
}

void SearchResultsPage::focusAnswered(bool changed)
{
    toggling_ = false;
    if (!changed) {
        ui::ProgressHUD::showError(QStringLiteral("操作失败！"));
        return;
    }
    // A search without a topic came in between: its header is gone.
    if (!searchTopicM_)
        return;
    searchTopicM_->isFocus = !searchTopicM_->isFocus;
    topView_->setSearchTopicM(searchTopicM_);
    pf::NotificationCenter::defaultCenter().postNotificationName(
        options_.otherTopNotification, QVariant::fromValue(static_cast<const void*>(this)),
        {{kSearchNoticeKey, QVariant::fromValue(searchTopicM_)}});
}

ui::TableViewCell* SearchResultsPage::cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip)
{
    return rows_->cell(tv, ip);
}

void SearchResultsPage::didSelectRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip)
{
    tv->deselectRowAtIndexPath(ip, true);
    rows_->open(this, ip);
}

void SearchResultsPage::scrollViewWillBeginDragging(ui::ScrollView*)
{
    if (searchBar_)
        searchBar_->resignFirstResponder();
}
