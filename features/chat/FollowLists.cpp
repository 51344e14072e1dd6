/*
 * Implements the follow lists: a person model read from JSON, row cells with one action button,
 * and a list controller that pages rows by time and toggles following. FollowListController drives
 * a ListPager whose request and apply callbacks share pageAskedAt_ and answered_. A page asked for
 * before a toggle was answered is therefore corrected by that answer. toggle sends one request per
 * person at a time and keeps that person in waiting_, which disables the row's button.
 * followAnswered records the result, then updates or drops the row. GuanZhuTableController's rows
 * only unfollow; FansTableController's rows follow or unfollow, depending on the row's state.
 */
#include "features/chat/FollowLists.h"

#include "common/Extensions.h"
#include "common/Paging.h"
#include "features/chat/VLConversationViewController.h"
#include "platform/foundation/Json.h"
#include "platform/net/APIURL.h"
#include "platform/ui/Guard.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"

namespace {
// Each reuse identifier is registered and dequeued with the same string for its cell class.
const QString kGuanZhuCell = QStringLiteral("GuanZhuCell");
const QString kFansCell = QStringLiteral("FansCell");
const ui::Color kGrey = ui::Color::rgb(240, 240, 240);
const ui::Color kPink = ui::Color::rgb(255, 163, 175);
}  // namespace

// Each field is read from its own key; isfocus sets the fans button and is overwritten by later
// toggle answers.
std::shared_ptr<GuanZhuModel> GuanZhuModel::fromJson(const QJsonObject& o)
{
    using pf::json::string;
    auto m = std::make_shared<GuanZhuModel>();
    m->uid = string(o, QStringLiteral("uid"));
    m->uname = string(o, QStringLiteral("uname"));
    m->uimage = string(o, QStringLiteral("uimage"));
    m->ctime = string(o, QStringLiteral("ctime"));
    m->isfocus = pf::json::boolean(o, QStringLiteral("isfocus"));
    m->ismyfans = pf::json::boolean(o, QStringLiteral("ismyfans"));
    return m;
}

// ---- rows ---------------------------------------------------------------------------

FollowRowCell::FollowRowCell(const QString& reuseIdentifier, QWidget* parent)
    : ui::TableViewCell(ui::TableViewCellStyle::Default, reuseIdentifier, parent)
{
    auto* icon = new ui::ImageView();
    icon->setContentMode(ui::ContentMode::ScaleAspectFill);
    // A radius of half the 40-point side, with clipping, makes the icon round.
    icon->setCornerRadius(20);
    icon->setClipsToBounds(true);
    contentView()->addSubview(icon);
    iconImage_ = icon;
    auto* name = new ui::Label();
    name->setFont(ui::Font::systemFont(16));
    contentView()->addSubview(name);
    nameLabel_ = name;
    auto* button = new ui::Button();
    button->titleLabel()->setFont(ui::Font::systemFont(13));
    button->setTitleColor(ui::Color::darkGrayColor());
    button->setCornerRadius(4);
    // The press goes to the virtual clicked(), so each subclass decides what it asks its delegate.
    button->addTarget([this] { clicked(); });
    contentView()->addSubview(button);
    focusBtn_ = button;
}

void FollowRowCell::setGuanZhuM(GuanZhuModelPtr m)
{
    model_ = std::move(m);
    // With no model or an empty uimage, an empty URL is passed together with the placeholder
    // image.
    iconImage_->setImageWithURL(model_ && !model_->uimage.isEmpty() ? PictureAddress::url(model_->uimage) : QUrl(),
                                ui::Image::named(QStringLiteral("placehoderImage")));
    nameLabel_->setText(model_ ? model_->uname : QString());
}

void FollowRowCell::layoutSubviews()
{
    ui::TableViewCell::layoutSubviews();
    const double w = contentView()->width();
    // On a 50-high row with w = 320, the icon spans 10–50, the name 60–230 and the button 240–310,
    // leaving 10 points at each edge.
    iconImage_->setFrame(ui::Rect(10, 5, 40, 40));
    focusBtn_->setFrame(ui::Rect(w - 80, 11, 70, 28));
    nameLabel_->setFrame(ui::Rect(60, 0, w - 150, 50));
}

GuanZhuCell::GuanZhuCell(const QString& reuseIdentifier, QWidget* parent) : FollowRowCell(reuseIdentifier, parent)
{
    focusBtn()->setBackgroundColor(kGrey);
    focusBtn()->setTitle(QStringLiteral("取消关注"));
}

void GuanZhuCell::clicked()
{
    // The delegate is weak: if the list is gone or the cell has no model, the press does nothing.
    if (auto d = delegate_.lock(); d && model_)
        d->guanZhuCell(this, model_->uid);
}

FansCell::FansCell(const QString& reuseIdentifier, QWidget* parent) : FollowRowCell(reuseIdentifier, parent) { }

void FansCell::setGuanZhuM(GuanZhuModelPtr m)
{
    FollowRowCell::setGuanZhuM(std::move(m));
    // A cell without a model shows the not-followed look.
    const bool focus = model_ && model_->isfocus;
    focusBtn()->setTitle(focus ? QStringLiteral("已关注") : QStringLiteral("＋关注"));
    focusBtn()->setBackgroundColor(focus ? kGrey : kPink);
}

void FansCell::clicked()
{
    if (auto d = delegate_.lock(); d && model_)
        d->fansCell(this, focusBtn(), model_);
}

// ---- the lists ----------------------------------------------------------------------

FollowListController::~FollowListController() = default;

// The pager exists only after viewDidLoad; before that these answer empty and no-more, and loads
// are ignored.
QString FollowListController::leastTimestamp() const { return pager_ ? pager_->cursor() : QString(); }
bool FollowListController::hasMore() const { return pager_ && pager_->hasMore(); }
void FollowListController::loadNewData()
{
    if (pager_)
        pager_->loadFirstPage();
}
void FollowListController::loadMoreData()
{
    if (pager_)
        pager_->loadNextPage();
}

QUrl FollowListController::pageURL(const QString& cursor, bool firstPage) const
{
    // action_ picks the endpoint. The first page asks for kFirstPage rows and later pages for
    // kLaterPage, each starting after the given time cursor.
    return pf::mainApiURL(QStringLiteral("Public"), QString::fromLatin1(action_),
                          {{QStringLiteral("uid"), myUid()},
                           {QStringLiteral("limit"), QString::number(firstPage ? kFirstPage : kLaterPage)},
                           {QStringLiteral("time"), cursor}});
}

void FollowListController::viewDidLoad()
{
    ui::TableViewController::viewDidLoad();
    ui::TableView* table = tableView();
    table->setBackgroundColor(ui::Color::rgb(239, 239, 244));
    if (ui::NavigationController* nav = navigationController())
        nav->setNavigationBarHidden(false, false);
    navigationItem()->setTitle(QString::fromUtf8(title_));
    table->setTableFooterView(new ui::View());
    registerCell(table);
    account_ = AccountModel::storedAccount();

    pager_ =
        std::make_unique<ListPager>(table, ListPager::byTime(QStringLiteral("myfocusper"), QStringLiteral("ctime")));
    pager_->setRequest([this](const QString& cursor, bool firstPage) {
        // First-page and later-page requests are stamped separately, so a later page asked for
        // meanwhile cannot overwrite the mark that a first page's reply compares against.
        pageAskedAt_[firstPage] = answered_.pageAsked();
        return PageRequest::post(pageURL(cursor, firstPage));
    });
    pager_->setApply([this](const QJsonObject& reply, bool firstPage) {
        const quint64 asked = pageAskedAt_[firstPage];
        std::vector<GuanZhuModelPtr> people;
        for (const QJsonValue& v : reply.value(QStringLiteral("myfocusper")).toArray()) {
            if (!v.isObject())
                continue;
            auto person = GuanZhuModel::fromJson(v.toObject());
            // A toggle answered since this page was asked for: the page may predate it.
            if (const auto following = answered_.after(person->uid, asked)) {
                if (!*following && !showsUnfollowed())
                    continue;
                person->isfocus = *following;
            }
            people.push_back(std::move(person));
        }
        if (firstPage)
            answered_.firstPageApplied(asked);
        // Rows are keyed by uid, and the apply step returns the row count to the pager.
        takePage(dataArray_, people, firstPage, [](const GuanZhuModelPtr& m) { return m->uid; });
        tableView()->reloadData();
        return int(dataArray_.size());
    });
    pager_->install();
    pager_->beginRefreshing();
}

void FollowListController::didSelectRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip)
{
    tv->deselectRowAtIndexPath(ip, true);
    // The index can be stale once rows have been removed, so out-of-range rows are ignored.
    if (ip.row < 0 || ip.row >= int(dataArray_.size()))
        return;
    // Nothing is pushed when no home page is returned or there is no navigation controller.
    auto page = VLConversationViewController::homePageFor(kit_, dataArray_[size_t(ip.row)]->uid, myUid());
    if (ui::NavigationController* nav = navigationController(); nav && page)
        nav->pushViewController(page, true);
}

void FollowListController::toggle(const QString& taid, std::function<void(bool ok)> done)
{
    // A second press while a toggle for the same person waits is dropped; marking the person
    // waiting and reloading disables that row's button.
    if (waiting_.contains(taid))
        return;
    waiting_.insert(taid);
    tableView()->reloadData();
    // The person leaves waiting_ before done runs, and the reload comes after it, so one reload
    // shows both the re-enabled button and any change done made to the rows.
    auto finish = [taid, done](FollowListController* self, bool ok) {
        self->waiting_.remove(taid);
        done(ok);
        self->tableView()->reloadData();
    };
    requests_->POST(
        pf::mainApiURL(QStringLiteral("Public"), QStringLiteral("dofollowjk")),
        QJsonObject{{"myid", myUid()}, {"taid", taid}},
        ui::guard(this,
                  [finish](FollowListController* self, const QJsonValue& reply) {
                      // Only a message of "ok" counts as success; an HTTP error finishes as a
                      // failure.
                      finish(self, reply.toObject().value(QStringLiteral("message")).toString() == QLatin1String("ok"));
                  }),
        ui::guard(this, [finish](FollowListController* self, const pf::HTTPError&) { finish(self, false); }));
}

void FollowListController::followAnswered(const QString& uid, bool following)
{
    // The answer is recorded even when the row is absent, so a page asked for before it and
    // applied later is still corrected.
    answered_.answered(uid, following);
    auto it =
        std::find_if(dataArray_.begin(), dataArray_.end(), [&](const GuanZhuModelPtr& m) { return m->uid == uid; });
    if (it == dataArray_.end())
        return;
    // An unfollow removes the row from lists that hide unfollowed people; otherwise only isfocus
    // changes. The table reload comes from toggle's finish.
    if (!following && !showsUnfollowed())
        dataArray_.erase(it);
    else
        (*it)->isfocus = following;
}

void GuanZhuTableController::registerCell(ui::TableView* table)
{
    table->registerClass(kGuanZhuCell, [](const QString& id) -> ui::TableViewCell* { return new GuanZhuCell(id); });
}

ui::TableViewCell* GuanZhuTableController::cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip)
{
    auto* cell = tv->dequeueReusableCell<GuanZhuCell>(kGuanZhuCell, ip);
    // The delegate is set on each dequeue, because a reused cell may come from any row.
    cell->setDelegate(std::weak_ptr<GuanZhuCellDelegate>(weakSelf(this)));
    if (ip.row >= 0 && ip.row < int(dataArray_.size())) {
        cell->setGuanZhuM(dataArray_[size_t(ip.row)]);
        // The button stays disabled while a toggle for this person is waiting.
        cell->focusBtn()->setEnabled(!isWaiting(dataArray_[size_t(ip.row)]->uid));
    }
    return cell;
}

void GuanZhuTableController::guanZhuCell(GuanZhuCell*, const QString& uid)
{
    // These rows only unfollow, so success always records false.
    toggle(uid, [this, uid](bool ok) {
        if (!ok) {
            ui::ProgressHUD::showError(QStringLiteral("取消失败！"));
            return;
        }
        ui::ProgressHUD::showSuccess(QStringLiteral("取消成功！"));
        // A refresh may have dropped the user already: then nothing goes.
        followAnswered(uid, false);
    });
}

void FansTableController::registerCell(ui::TableView* table)
{
    table->registerClass(kFansCell, [](const QString& id) -> ui::TableViewCell* { return new FansCell(id); });
}

ui::TableViewCell* FansTableController::cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip)
{
    auto* cell = tv->dequeueReusableCell<FansCell>(kFansCell, ip);
    cell->setDelegate(std::weak_ptr<FansCellDelegate>(weakSelf(this)));
    if (ip.row >= 0 && ip.row < int(dataArray_.size())) {
        cell->setGuanZhuM(dataArray_[size_t(ip.row)]);
        cell->focusBtn()->setEnabled(!isWaiting(dataArray_[size_t(ip.row)]->uid));
    }
    return cell;
}

void FansTableController::fansCell(FansCell*, ui::Button*, const GuanZhuModelPtr& model)
{
    if (!model)
        return;
    // The service toggles: what it did is the opposite of what the row said at the press,
    // whatever a refresh landed since; the row of that person now shows it.
    const QString uid = model->uid;
    // The state is captured at the press; the success message and the recorded answer both follow
    // from it, not from the row's state when the reply lands.
    const bool wasFollowing = model->isfocus;
    toggle(uid, [this, uid, wasFollowing](bool ok) {
        if (!ok) {
            ui::ProgressHUD::showError(wasFollowing ? QStringLiteral("取消关注失败！") : QStringLiteral("关注失败！"));
            return;
        }
        ui::ProgressHUD::showSuccess(wasFollowing ? QStringLiteral("取消关注！") : QStringLiteral("关注成功！"));
        followAnswered(uid, !wasFollowing);
    });
}
