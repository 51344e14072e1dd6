/*
 * Shows the news feed as ReDianCell rows in dataArray_ and opens an article on selection. There
 * are two loading paths. viewDidLoad installs a ListPager that posts each page with the city.
 * refreshData replaces it with a header and footer that read the local topic store first and fall
 * back to GET requests paged by cacheCursor_. Both paths fill the same dataArray_. A first page
 * shows a sliding banner with the count of new rows, and checkNetworkStates adds a banner and
 * inset while offline.
 */
#include "features/news/BaseViewController.h"

#include "common/AccountModel.h"
#include "common/CityModels.h"
#include "common/Paging.h"
#include "features/news/NewsSettings.h"
#include "features/news/ReDianCell.h"
#include "features/news/VLTopicTool.h"
#include "features/news/WenZhangXiangqingController.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/APIURL.h"
#include "platform/net/HTTPSessionManager.h"
#include "platform/net/Reachability.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Guard.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/RefreshControls.h"

#include <QDebug>
#include <QPainter>
#include <QSet>

#include <algorithm>

namespace {

const QString kBaseCellId = QStringLiteral("cell");
constexpr double kBannerHeight = 35;
constexpr double kBarBottom = 64;
constexpr double kTitleBarBottom = 99;  // the tab's title strip ends here

// A label over a repeating picture.
class PatternLabel : public ui::Label {
public:
    explicit PatternLabel(ui::Image pattern) : pattern_(std::move(pattern)) { }

    // The image is tiled over the whole label at the image's own scale, then the label's text is
    // drawn on top.
    void draw(QPainter& p, const ui::Rect& rect) override
    {
        if (!pattern_.isNull()) {
            QPixmap tile = QPixmap::fromImage(pattern_.qimage());
            tile.setDevicePixelRatio(pattern_.scale());
            p.drawTiledPixmap(QRectF(0, 0, width(), height()), tile);
        }
        ui::Label::draw(p, rect);
    }

private:
    ui::Image pattern_;
};

// An empty city leaves the key out, giving an empty body.
QJsonObject cityBody(const QString& city)
{
    QJsonObject body;
    if (!city.isEmpty())
        body.insert(QStringLiteral("city"), city);
    return body;
}

}  // namespace

BaseViewController::BaseViewController() = default;

BaseViewController::~BaseViewController() = default;

void BaseViewController::viewDidLoad()
{
    ui::TableViewController::viewDidLoad();
    tableView()->setBackgroundColor(ui::Color::rgb(239, 239, 244));
    tableView()->registerClass(kBaseCellId, [](const QString& id) -> ui::TableViewCell* { return new ReDianCell(id); });
    refreshGeXingData();
}

// The pager's cursor is used while it exists; after refreshData, the cache path's cursor is used.
QString BaseViewController::leastTimestamp() const { return pager_ ? pager_->cursor() : cacheCursor_; }

QUrl BaseViewController::pageURL(const QString& created) const
{
    auto account = AccountModel::storedAccount();
    const QString uid = account ? account->uid() : QString();
    // Pages hold 15 rows; with no stored account the uid goes out empty.
    return pf::mainApiURL(QStringLiteral("News"), QStringLiteral("newsjk"),
                          {{QStringLiteral("limit"), QStringLiteral("15")},
                           {QStringLiteral("created"), created},
                           {QStringLiteral("uid"), uid},
                           {QStringLiteral("type"), QString::number(type_)}});
}

// ---- the feed from the server -------------------------------------------------------

void BaseViewController::refreshGeXingData()
{
    ListPager::Options o;
    o.cursorKey = QStringLiteral("leastTimestamp");
    o.hasMoreKey = QStringLiteral("hasMore");
    o.hasMoreReading = ListPager::HasMoreReading::IntegerOne;
    o.firstFooter = ListPager::FirstFooter::Untouched;
    o.laterFooter = ListPager::LaterFooter::NoMore;
    o.rowsKey = QStringLiteral("timeline");
    o.rowCursorKey = QStringLiteral("created");
    pager_ = std::make_unique<ListPager>(tableView(), o);
    // The city goes with the list: a first page sends the current one, the pages
    // after it the same.
    auto pendingCity = std::make_shared<QString>();
    // The first page reads the stored city, but listCity_ takes it only when that page's reply is
    // applied, so later pages keep the list's city and a failed first page changes nothing.
    pager_->setRequest([this, pendingCity](const QString& cursor, bool firstPage) {
        if (firstPage)
            *pendingCity = NewsSettings::storedCity();
        return PageRequest::post(pageURL(cursor), cityBody(firstPage ? *pendingCity : listCity_));
    });
    pager_->setApply([this, pendingCity](const QJsonObject& reply, bool firstPage) {
        if (firstPage)
            listCity_ = *pendingCity;
        return applyPage(reply, firstPage);
    });
    pager_->setFailureMessage(QStringLiteral("获取失败"));
    pager_->install();
    // The pager is installed before the first refresh starts.
    pager_->beginRefreshing();
}

void BaseViewController::loadGeXingNewData()
{
    if (pager_)
        pager_->loadFirstPage();
}

void BaseViewController::loadGeXingMoreData()
{
    if (pager_)
        pager_->loadNextPage();
}

int BaseViewController::applyPage(const QJsonObject& reply, bool firstPage)
{
    auto items = ReDianModel::listFromJson(pf::json::array(reply, QStringLiteral("timeline")));
    if (!firstPage) {
        appendUnseen(dataArray_, items, [](const ReDianModelPtr& m) { return m->news_id(); });
        tableView()->reloadData();
        // The total row count goes back to the pager.
        return int(dataArray_.size());
    }
    // The old ids let the banner count only rows not shown before: old {1,2,3} and new {4,3,2}
    // give 1.
    QSet<QString> oldIds;
    for (const auto& m : dataArray_)
        oldIds.insert(m->news_id());
    dataArray_ = std::move(items);
    hasMore_ = ListPager::readBoolean(reply.value(QStringLiteral("hasMore")));
    tableView()->reloadData();
    qsizetype fresh = 0;
    for (const auto& m : dataArray_)
        fresh += oldIds.contains(m->news_id()) ? 0 : 1;
    showNewInformationCount(fresh);
    return int(dataArray_.size());
}

QString BaseViewController::newInformationText(qsizetype count)
{
    // A count of zero gives the no-new-data text instead of a number.
    return count > 0 ? QStringLiteral("共有%1条新的资讯数据").arg(count) : QStringLiteral("没有新的资讯数据，稍后再试");
}

void BaseViewController::showNewInformationCount(qsizetype count)
{
    ui::NavigationController* nav = navigationController();
    if (!nav)
        return;
    // The banner slides out from under the bar, or from under the tab's title strip when
    // the list sits below one (its scroll indicators start where the strip ends; its
    // content inset changes while the header refreshes): it never passes over the strip's
    // titles. Its shelf clips it and lets touches through.
    const double top = std::max(kBarBottom, tableView() ? tableView()->scrollIndicatorInsets().top : 0.0);
    const double width = nav->view()->width();
    auto* shelf = new ui::View(ui::Rect(0, top, width, kBannerHeight));
    shelf->setClipsToBounds(true);
    shelf->setUserInteractionEnabled(false);
    auto* label = new PatternLabel(ui::Image::named(QStringLiteral("timeline_new_status_background")));
    // The label starts one banner height above its clipping shelf, slides down over 1 s, waits 1
    // s, slides back up over 1 s, and then the shelf is deleted.
    label->setFrame(ui::Rect(0, -kBannerHeight, width, kBannerHeight));
    label->setText(newInformationText(count));
    label->setTextColor(ui::Color::whiteColor());
    label->setTextAlignment(ui::TextAlignment::Center);
    label->setFont(ui::Font::systemFont(16));
    shelf->addSubview(label);
    // Placed under the navigation bar, so the bar covers it if they overlap.
    nav->view()->insertSubviewBelow(shelf, nav->navigationBar());
    newInformationLabel_ = label;
    QPointer<ui::Label> banner(label);
    QPointer<ui::View> held(shelf);
    ui::animateWithDuration(
        1.0,
        [banner] {
            if (banner)
                banner->setY(0);
        },
        [banner, held](bool) {
            ui::animateWithDuration(
                1.0, 1.0,
                [banner] {
                    if (banner)
                        banner->setY(-kBannerHeight);
                },
                [held](bool) {
                    if (held)
                        held->deleteLater();
                });
        });
}

// ---- the table ----------------------------------------------------------------------

int BaseViewController::numberOfRowsInSection(ui::TableView*, int) { return int(dataArray_.size()); }

ui::TableViewCell* BaseViewController::cellForRowAtIndexPath(ui::TableView* table, const ui::IndexPath& ip)
{
    auto* cell = table->dequeueReusableCell<ReDianCell>(kBaseCellId, ip);
    // Rows outside dataArray_ get a cell with no record set.
    if (cell && ip.row >= 0 && ip.row < int(dataArray_.size()))
        cell->setRedianM(dataArray_[size_t(ip.row)]);
    return cell;
}

double BaseViewController::heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath&)
{
    return ReDianCell::kRowHeight;
}

void BaseViewController::didSelectRowAtIndexPath(ui::TableView*, const ui::IndexPath& ip)
{
    if (ip.row < 0 || ip.row >= int(dataArray_.size()))
        return;
    auto article = std::make_shared<WenZhangXiangqingController>();
    // The article screen is opened by the row's news id.
    article->setID(dataArray_[size_t(ip.row)]->news_id());
    if (auto* nav = navigationController())
        nav->pushViewController(article, true);
}

// ---- cache first, then the server ---------------------------------------------------

void BaseViewController::refreshData()
{
    // The server-only pager lets go of the controls first.
    pager_.reset();
    // From here the header runs loadNewData and the footer loadMoreData.
    auto* table = tableView();
    table->setRefreshHeader(ui::RefreshHeader::headerWithAction(ui::guard(this, &BaseViewController::loadNewData)));
    table->setLoadMoreFooter(ui::LoadMoreFooter::footerWithAction(ui::guard(this, &BaseViewController::loadMoreData)));
}

void BaseViewController::endHeader()
{
    if (auto* header = tableView()->refreshHeader())
        header->endRefreshing();
}

void BaseViewController::endFooter(bool noMore)
{
    if (auto* footer = tableView()->loadMoreFooter())
        noMore ? footer->endRefreshingWithNoMoreData() : footer->endRefreshing();
}

BaseViewController::CachedPage BaseViewController::cachePage(const QJsonObject& reply, const pf::ReplyInfo& info)
{
    CachedPage page;
    page.items = ReDianModel::listFromJson(pf::json::array(reply, QStringLiteral("timeline")));
    page.cursor = pf::json::string(reply, QStringLiteral("leastTimestamp"));
    page.hasMore = ListPager::readIntegerOne(reply.value(QStringLiteral("hasMore")));
    // When the reply was cut but its last row has no time, the reply's cursor stays and a notice
    // is shown instead.
    if (info.cut && !page.items.empty() && !page.items.back()->createdSeconds().isEmpty()) {
        // Only the rows kept are stored, and the page goes on after the last of them:
        // the reply's own cursor would skip the rest for good.
        page.cursor = page.items.back()->createdSeconds();
        page.hasMore = true;
        page.pagesOnFromLastRow = true;
    } else if (info.cut) {
        showCutNotice();
    }
    // Each row stores the page cursor; the cache paths resume from the last row's stored value.
    for (auto& m : page.items)
        m->setLeastTime(page.cursor);
    return page;
}

void BaseViewController::loadNewData()
{
    // Resetting the footer clears a no-more state left by an earlier end of list.
    endFooter(false);
    // A newer first load replaces whatever was on its way.
    cacheRequests_.cancelAll();
    QVariantMap params;
    if (!dataArray_.empty())
        params.insert(QStringLiteral("since_id"), dataArray_.front()->news_id());
    auto cached = VLTopicTool::topicWithParams(params);
    // A cache hit ends the refresh without asking the server.
    if (!cached.empty()) {
        dataArray_ = std::move(cached);
        cacheCursor_ = dataArray_.back()->leastTime();
        tableView()->reloadData();
        endHeader();
        return;
    }
    cacheFirstTask_ = cacheRequests_->GET(
        pageURL(QStringLiteral("0")), {},
        ui::guard(this,
                  [](BaseViewController* self, const QJsonValue& value, const pf::ReplyInfo& info) {
                      // A reply without its list fails as an error does: the rows shown stay.
                      if (!isListReply(value)) {
                          self->endHeader();
                          return;
                      }
                      CachedPage page = cachePage(value.toObject(), info);
                      const QString shownFirst =
                          self->dataArray_.empty() ? QString() : self->dataArray_.front()->news_id();
                      // The store is rewritten only when the first row differs from the one shown;
                      // the same first row leaves it untouched.
                      if (!page.items.empty() && page.items.front()->news_id() != shownFirst) {
                          VLTopicTool::removeStore();
                          VLTopicTool::creatTable();
                          VLTopicTool::saveTopics(page.items);
                      }
                      self->dataArray_ = std::move(page.items);
                      // Paging from the last row forces more; otherwise the reply's hasMore
                      // decides.
                      self->hasMore_ = page.pagesOnFromLastRow ||
                                       ListPager::readBoolean(value.toObject().value(QStringLiteral("hasMore")));
                      self->cacheCursor_ = page.cursor;
                      self->tableView()->reloadData();
                      self->endHeader();
                  }),
        ui::guard(this, [](BaseViewController* self, const pf::HTTPError& e) {
            qDebug() << "news page failed:" << e.message;
            self->endHeader();
        }));
}

void BaseViewController::loadMoreData()
{
    endHeader();
    // A first load still in flight will replace the rows, so the footer just stops.
    if (cacheFirstTask_ && !cacheFirstTask_->isFinished() && !cacheFirstTask_->isCancelled()) {
        // The rows are about to be replaced; a page after the old ones would not fit.
        endFooter(false);
        return;
    }
    if (!dataArray_.empty()) {
        const qint64 lastId = dataArray_.back()->news_id().toLongLong();
        // Ids are read as numbers, and the store is asked for ids below the last shown one: last
        // 1200 gives max_id 1199.
        auto cached = VLTopicTool::topicWithParams({{QStringLiteral("max_id"), QString::number(lastId - 1)}});
        if (!cached.empty()) {
            cacheCursor_ = cached.back()->leastTime();
            dataArray_.insert(dataArray_.end(), cached.begin(), cached.end());
            tableView()->reloadData();
            endFooter(false);
            return;
        }
    }
    // An empty cursor means no server page can follow, so the footer shows no more.
    if (cacheCursor_.isEmpty()) {
        endFooter(true);
        return;
    }
    // A next page already on its way keeps the footer spinning; its reply ends it.
    if (cacheNextTask_ && !cacheNextTask_->isFinished() && !cacheNextTask_->isCancelled())
        return;
    cacheNextTask_ = cacheRequests_->GET(
        pageURL(cacheCursor_), {},
        ui::guard(this,
                  [](BaseViewController* self, const QJsonValue& value, const pf::ReplyInfo& info) {
                      if (!isListReply(value)) {
                          self->endFooter(false);
                          return;
                      }
                      CachedPage page = cachePage(value.toObject(), info);
                      // Fetched rows go into the store, so the next load can serve them from the
                      // cache.
                      VLTopicTool::saveTopics(page.items);
                      self->dataArray_.insert(self->dataArray_.end(), page.items.begin(), page.items.end());
                      self->cacheCursor_ = page.cursor;
                      self->tableView()->reloadData();
                      // The footer shows no more once the page says none follows.
                      self->endFooter(!page.hasMore);
                  }),
        ui::guard(this, [](BaseViewController* self, const pf::HTTPError& e) {
            qDebug() << "news page failed:" << e.message;
            self->endFooter(false);
        }));
}

void BaseViewController::checkNetworkStates()
{
    auto& reach = pf::Reachability::sharedManager();
    reach.setReachabilityStatusChangeBlock(
        ui::guard(this, [](BaseViewController* self, pf::Reachability::Status status) {
            auto* table = self->tableView();
            // Once reachable again, only the separator style is set; an existing banner and inset
            // stay as they are.
            if (status == pf::Reachability::Status::ReachableViaWWAN ||
                status == pf::Reachability::Status::ReachableViaWiFi) {
                table->setSeparatorStyle(ui::TableViewCellSeparatorStyle::SingleLine);
                return;
            }
            if (!self->networkBanner_) {
                // The banner is created once per controller, 35 above the table's content.
                auto* banner = new ui::Label(ui::Rect(0, -kBannerHeight, table->width(), kBannerHeight));
                banner->setBackgroundColor(ui::Color::whiteColor());
                banner->setText(QStringLiteral("当前网络不可用，请检查你的网络设置!"));
                banner->setTextAlignment(ui::TextAlignment::Center);
                banner->setFont(ui::Font::systemFont(15));
                table->addSubview(banner);
                self->networkBanner_ = banner;
            }
            ui::EdgeInsets inset = table->contentInset();
            // The top inset becomes 35 + 99 = 134, room for the banner under the title strip.
            inset.top = kBannerHeight + kTitleBarBottom;
            table->setContentInset(inset);
            table->reloadData();
        }));
    // Monitoring starts only after the block is set, so the first status reaches it.
    reach.startMonitoring();
}
