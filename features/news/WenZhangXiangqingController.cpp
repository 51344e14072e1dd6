/*
 * Shows one article as a grouped table above a toolbar for like, collect, comment and share.
 * loadWenZhangData fetches the article, and articleLoaded replaces the meta record, comments,
 * votes and tags and reloads the table. The body section always has one row, whose height comes
 * from the body cell's refresh notification; tags and comments appear only once bodyShown() is
 * true. Toolbar taps go to toggle, which allows one like or collect request at a time and takes
 * the new state from the reply, or to the comment composer or the share menu. Sending a comment
 * reloads the article through a notification.
 */
#include "features/news/WenZhangXiangqingController.h"

#include "common/AccountModel.h"
#include "common/Paging.h"
#include "common/ShellScreens.h"
#include "features/news/CommentViewController.h"
#include "features/news/DingYueXiangQingViewController.h"
#include "features/questions/OutsideScreens.h"
#include "platform/foundation/Config.h"
#include "platform/foundation/Json.h"
#include "platform/net/APIURL.h"
#include "platform/services/ShareService.h"
#include "platform/ui/Guard.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"

#include <QDebug>

#include <algorithm>

namespace {

constexpr double kToolbarHeight = 40;
// commentCell compares the author's uid with this: 10000001 opens a person's home, while 10000000
// or a non-numeric uid (read as 0) opens a company's.
constexpr qint64 kLastCompanyId = 10000000;  // larger user ids are persons
constexpr size_t kCommentsMeasuredAtOnce = 200;

QString signedInUid()
{
    auto account = AccountModel::storedAccount();
    return account ? account->uid() : QString();
}

}  // namespace

WenZhangXiangqingController::WenZhangXiangqingController() = default;

WenZhangXiangqingController::~WenZhangXiangqingController()
{
    // Both observers are registered in viewDidLoad with this object. Removing them here stops
    // notifications from reaching a destroyed screen.
    pf::NotificationCenter::defaultCenter().removeObserver(this);
}

void WenZhangXiangqingController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    ui::View* root = view();
    toolbar_ = WenZhangToolBar::shareBar();
    // The toolbar sits at the bottom of the root view, and the table fills the height above it.
    toolbar_->setFrame(ui::Rect(0, root->height() - kToolbarHeight, root->width(), kToolbarHeight));
    toolbar_->setDelegate(weakSelf(this));
    root->addSubview(toolbar_);
    root->setBackgroundColor(ui::Color::whiteColor());
    setTitle(QStringLiteral("文章详情"));

    loadWenZhangData();

    tableView_ =
        new ui::TableView(ui::Rect(0, 0, root->width(), root->height() - kToolbarHeight), ui::TableViewStyle::Grouped);
    tableView_->setDataSource(weakSelf(this));
    tableView_->setDelegate(weakSelf(this));
    root->addSubview(tableView_);
    // A 30-point top inset and 30-point section headers leave room for the header titles. Footers
    // take no height.
    tableView_->setContentInset(ui::EdgeInsets(30, 0, 0, 0));
    tableView_->setSectionHeaderHeight(30);
    tableView_->setSectionFooterHeight(0);
    tableView_->registerClass(QStringLiteral("MetaCell"),
                              [](const QString& id) -> ui::TableViewCell* { return new MetaCell(id); });
    tableView_->registerClass(QStringLiteral("TagCell"),
                              [](const QString& id) -> ui::TableViewCell* { return new TagCell(id); });
    tableView_->registerClass(QStringLiteral("CommentCell"),
                              [](const QString& id) -> ui::TableViewCell* { return new CommentCell(id); });

    auto& center = pf::NotificationCenter::defaultCenter();
    // Body cells report their height through this notification. The handler checks that the cell
    // belongs to this screen's table.
    center.addObserver(shared_from_this(), QLatin1String(MetaCell::kRefreshTableViewNotification),
                       ui::guard(this, &WenZhangXiangqingController::refreshTableView));
    // A comment sent from the composer reloads the whole article, so the comment list and count
    // refresh.
    center.addObserver(
        shared_from_this(), QLatin1String(CommentViewController::kSendTextNotification),
        ui::guard(this, [](WenZhangXiangqingController* self, const pf::Notification&) { self->loadWenZhangData(); }));
}

void WenZhangXiangqingController::viewWillAppear(bool animated)
{
    ui::ViewController::viewWillAppear(animated);
    if (auto* nav = navigationController())
        nav->setNavigationBarHidden(false, false);
}

// ---- the article --------------------------------------------------------------------

void WenZhangXiangqingController::loadWenZhangData()
{
    const QUrl url = pf::mainApiURL(QStringLiteral("News"), QStringLiteral("newsdetailjk"),
                                    {{QStringLiteral("id"), id_}, {QStringLiteral("uid"), signedInUid()}});
    // The failure handler only logs and shows an error. The article already on screen stays as it
    // is.
    requests_->POST(url, {}, ui::guard(this, &WenZhangXiangqingController::articleLoaded), [](const pf::HTTPError& e) {
        // Failed or unreadable: said as an error reply is.
        qDebug() << "article failed:" << e.message;
        ui::ProgressHUD::showError(QStringLiteral("获取失败"));
    });
}

void WenZhangXiangqingController::articleLoaded(const QJsonValue& value, const pf::ReplyInfo& info)
{
    const QJsonObject reply = value.toObject();
    const QJsonValue meta = reply.value(QStringLiteral("meta"));
    if (!meta.isObject()) {
        // An error reply: say so rather than show an empty article.
        ui::ProgressHUD::showError(QStringLiteral("获取失败"));
        return;
    }
    auto fresh = MetaModel::fromJson(meta.toObject());
    // The same body again (a reload after a comment): its page stays laid out as it was.
    if (metaM_ && metaM_->bodyShown && metaM_->news_content == fresh->news_content) {
        fresh->cellHeight = metaM_->cellHeight;
        fresh->bodyShown = true;
    }
    metaM_ = std::move(fresh);
    toolbar_->setMetaM(metaM_);
    // Comments are rebuilt from scratch. Each is wrapped in a CommentFrameModel, whose
    // cellHeight() gives the row height.
    commentArray_.clear();
    for (auto& comment : CommentModel::listFromJson(pf::json::array(reply, QStringLiteral("comment")))) {
        auto frame = std::make_shared<CommentFrameModel>();
        frame->setCommentM(std::move(comment));
        commentArray_.push_back(std::move(frame));
    }
    // A reply cut at the bound holds only the first comments: the count is the article's.
    commentCount_ = countText(qsizetype(commentArray_.size()), info.cut, metaM_->comment_number);
    votesArray_ = VotesModel::listFromJson(pf::json::array(reply, QStringLiteral("votes")));
    tagArray_ = tagModel::listFromJson(pf::json::array(reply, QStringLiteral("tag")));
    sectionTitle_ = QStringLiteral("相关标签");
    // A few comments are measured at once, so the article's end is known from the start;
    // thousands are measured as they come near the screen.
    tableView_->setEstimatedRowHeight(commentArray_.size() > kCommentsMeasuredAtOnce ? CommentCell::kEstimatedHeight
                                                                                     : 0);
    tableView_->reloadData();
    // The cut notice appears after the reload, once the shortened list is on screen.
    if (info.cut)
        showCutNotice();
}

void WenZhangXiangqingController::refreshTableView(const pf::Notification& n)
{
    // Another article's body may report too: only this screen's own cell counts.
    auto* cell = dynamic_cast<MetaCell*>(qvariant_cast<QObject*>(n.object));
    if (!cell || !tableView_ || !tableView_->isAncestorOf(cell))
        return;
    // The height arrives in userInfo under "key". A missing or non-numeric value becomes 0.
    cellHeight_ = n.userInfo.value(QStringLiteral("key")).toDouble();
    // The table reloads only when the record already has a non-zero cellHeight. Otherwise the new
    // height waits for the next reload.
    if (metaM_ && metaM_->cellHeight != 0)
        tableView_->reloadData();
}

// ---- the table ----------------------------------------------------------------------

int WenZhangXiangqingController::numberOfRowsInSection(ui::TableView*, int section)
{
    switch (section) {
    case Body:
        return 1;
    case Tags:
        // Tags and comments stay empty until bodyShown() is true, so the body is laid out first.
        return bodyShown() ? int(tagArray_.size()) : 0;
    case Comments:
        return bodyShown() ? int(commentArray_.size()) : 0;
    }
    return 0;
}

ui::TableViewCell* WenZhangXiangqingController::cellForRowAtIndexPath(ui::TableView* table, const ui::IndexPath& ip)
{
    if (ip.section == Body) {
        auto* cell = table->dequeueReusableCell<MetaCell>(QStringLiteral("MetaCell"), ip);
        cell->setDelegate(weakSelf(this));
        cell->setMetaM(metaM_);
        return cell;
    }
    if (ip.section == Tags) {
        auto* cell = table->dequeueReusableCell<TagCell>(QStringLiteral("TagCell"), ip);
        // at() throws on a row outside the list instead of reading past it. numberOfRowsInSection
        // keeps rows within the list sizes.
        cell->setTagM(tagArray_.at(size_t(ip.row)));
        cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
        return cell;
    }
    auto* cell = table->dequeueReusableCell<CommentCell>(QStringLiteral("CommentCell"), ip);
    cell->setCommentFrameM(commentArray_.at(size_t(ip.row)));
    cell->setDelegate(weakSelf(this));
    return cell;
}

QString WenZhangXiangqingController::titleForHeaderInSection(ui::TableView*, int section)
{
    // There are no section titles before the body is shown, matching the empty sections at that
    // point.
    if (!bodyShown())
        return {};
    if (section == Tags && !tagArray_.empty())
        return sectionTitle_;
    if (section == Comments && !commentArray_.empty())
        return QStringLiteral("%1个评论").arg(commentCount_);
    return {};
}

double WenZhangXiangqingController::heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath& ip)
{
    // The body row uses the last height reported by its cell.
    if (ip.section == Body)
        return cellHeight_;
    if (ip.section == Tags)
        return 44;
    return commentArray_.at(size_t(ip.row))->cellHeight();
}

void WenZhangXiangqingController::didSelectRowAtIndexPath(ui::TableView* table, const ui::IndexPath& ip)
{
    table->deselectRowAtIndexPath(ip, true);
    // Every row is deselected, but only tag rows open anything.
    if (ip.section != Tags || ip.row < 0 || ip.row >= int(tagArray_.size()))
        return;
    const tagModel& tag = *tagArray_[size_t(ip.row)];
    // topic_type "tag" opens the subscription page by ncrid, and "company" opens the company home.
    // Any other value opens the product home by product_id.
    if (tag.topic_type == QLatin1String("tag")) {
        auto page = std::make_shared<DingYueXiangQingViewController>();
        page->setID(tag.ncrid);
        page->setName(tag.name);
        push(page);
    } else if (tag.topic_type == QLatin1String("company")) {
        // The company pages list articles themselves: they come through the app's makers.
        push(questions::outsideScreens().companyHome(tag.ncrid, signedInUid()));
    } else {
        push(questions::outsideScreens().productHome(tag.product_id));
    }
}

void WenZhangXiangqingController::commentCell(CommentCell*, const CommentFrameModelPtr& frame)
{
    if (!frame || !frame->commentM())
        return;
    const QString author = frame->commentM()->uid;
    if (author.toLongLong() > kLastCompanyId) {
        push(questions::outsideScreens().personHome(author, signedInUid()));
    } else {
        push(questions::outsideScreens().companyHome(author, signedInUid()));
    }
}

void WenZhangXiangqingController::push(ui::ViewControllerPtr vc)
{
    if (auto* nav = navigationController())
        nav->pushViewController(std::move(vc), true);
}

// ---- toolbar: like, collect, comment, share -----------------------------------------

void WenZhangXiangqingController::wenZhangToolbar(WenZhangToolBar*, ui::Button*, int type, const MetaModelPtr&)
{
    switch (type) {
    case WenZhangToolBar::Like:
    case WenZhangToolBar::Collect:
        toggle(type);
        break;
    case WenZhangToolBar::Comment:
        intoCommentView();
        break;
    case WenZhangToolBar::Share:
        share();
        break;
    default:
        break;
    }
}

void WenZhangXiangqingController::toggle(int type)
{
    // One flag covers both like and collect, so a tap on either is ignored while any request is
    // out. Both reply handlers clear the flag.
    if (!metaM_ || toggling_)
        return;
    const bool collect = type == WenZhangToolBar::Collect;
    // The body carries the record's current islike or iscollect flag. The reply decides the new
    // state.
    const QJsonObject body{{QStringLiteral("uid"), signedInUid()},
                           {QStringLiteral("news_id"), id_},
                           {collect ? QStringLiteral("iscollect") : QStringLiteral("islike"),
                            collect ? metaM_->iscollect : metaM_->islike}};
    toggling_ = true;
    requests_->POST(
        pf::mainApiURL(QStringLiteral("News"), collect ? QStringLiteral("collectjk") : QStringLiteral("likejk")), body,
        ui::guard(this,
                  [type](WenZhangXiangqingController* self, const QJsonValue& reply) {
                      self->toggling_ = false;
                      self->toggled(type, reply);
                  }),
        ui::guard(this, [](WenZhangXiangqingController* self, const pf::HTTPError& e) {
            qDebug() << "like or collect failed:" << e.message;
            self->toggling_ = false;
        }));
}

void WenZhangXiangqingController::toggled(int type, const QJsonValue& value)
{
    const bool collect = type == WenZhangToolBar::Collect;
    const QJsonValue flag = value.toObject().value(collect ? QStringLiteral("iscollect") : QStringLiteral("islike"));
    // The state follows the reply; a reply without it changes nothing.
    if (flag.isUndefined() || flag.isNull() || !metaM_)
        return;
    const bool on = pf::json::toBool(flag);
    if (collect) {
        metaM_->iscollect = on;
        ui::ProgressHUD::showSuccess(on ? QStringLiteral("已收藏") : QStringLiteral("已取消收藏"));
    } else {
        // The count moves only when the state really changes. With "12" and a reply that turns the
        // like off, it becomes "11"; "0" stays "0"; unreadable text is read as 0.
        if (on != metaM_->islike) {
            const qint64 count = std::max<qint64>(0, metaM_->vote_number.trimmed().toLongLong());
            metaM_->vote_number = QString::number(std::max<qint64>(0, count + (on ? 1 : -1)));
        }
        metaM_->islike = on;
        ui::ProgressHUD::showSuccess(on ? QStringLiteral("已赞") : QStringLiteral("已取消赞"));
    }
    // The toolbar re-reads the updated record to show the new selection and count.
    toolbar_->setMetaM(metaM_);
}

void WenZhangXiangqingController::intoCommentView()
{
    auto composer = std::make_shared<CommentViewController>();
    // Uses the loaded article's news_id, falling back to the id this screen was opened with.
    composer->setID(metaM_ ? metaM_->news_id : id_);
    // The composer is presented in its own navigation stack. Its send notification reloads this
    // article.
    presentViewController(shell::makeStack(composer), true);
}

void WenZhangXiangqingController::metaCell(MetaCell*, VLButton* shareButton)
{
    // The tapped button's title picks the share platform through ShareView::platformForTitle.
    if (shareButton)
        shareTextToWechat(shareButton->currentTitle());
}

void WenZhangXiangqingController::shareTextToWechat(const QString& tileTitle)
{
    pf::ShareService::shared().shareWebPage(ShareView::platformForTitle(tileTitle), creatMessageObject(), this);
}

void WenZhangXiangqingController::share()
{
    // The chosen platform arrives in the guarded callback, which builds the page from the record
    // as it is at that moment.
    pf::ShareService::shared().showShareMenu(this, ui::guard(this, [](WenZhangXiangqingController* self, int platform) {
                                                 pf::ShareService::shared().shareWebPage(
                                                     platform, self->creatMessageObject(), self);
                                             }));
}

pf::ShareWebPage WenZhangXiangqingController::creatMessageObject() const
{
    // Before the article loads, the id this screen was opened with is used and the title is empty.
    const QString newsId = metaM_ ? metaM_->news_id : id_;
    pf::ShareWebPage page;
    page.title = metaM_ ? metaM_->news_title : QString();
    page.description = page.title;
    page.thumbnail = ui::Image::named(QStringLiteral("verdalo")).qimage();
    // The shared link is the article's web page on the main API host, with the news id as the "id"
    // query value.
    page.webpageURL = pf::hostURL(pf::Config::shared().mainApiHost(), QStringLiteral("index.php"),
                                  {{QStringLiteral("app"), QStringLiteral("news")},
                                   {QStringLiteral("mod"), QStringLiteral("Index")},
                                   {QStringLiteral("act"), QStringLiteral("detail")},
                                   {QStringLiteral("id"), newsId}})
                          .toString();
    return page;
}
