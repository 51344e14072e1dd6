/*
 * Shows the signed-in user's friends grouped by initial letter, under two fixed rows for new
 * friends and phone contacts. Pull-to-refresh and a refresh notification reload the list, a long
 * press offers to delete a friend, and taps open the fixed screens or a chat. loadFriendList
 * fetches the list, drops replies older than the one on screen, groups it, and hands it to show on
 * a later main-queue turn. show rebuilds friendsById_ and learnedAt_, which portraitsChanged then
 * uses to take newer names and portraits from the chat kit. Section 0 holds the fixed rows, so
 * friend section i + 1 maps to groups_[i].
 */
#include "features/chat/HaoYouTableController.h"

#include "chatkit/ChatViewsKit.h"
#include "common/Initials.h"
#include "common/Paging.h"
#include "features/chat/AddFriendViewController.h"
#include "features/chat/ChatListViewController.h"
#include "features/chat/TianJiaShouJiViewController.h"
#include "features/chat/VLConversationViewController.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/APIURL.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Guard.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/RefreshControls.h"

#include <QSet>

#include <algorithm>

namespace {

const QString kHaoYouCellId = QStringLiteral("FriendCell");

}  // namespace

// Copies the list but not the users, so letterOf writes fristLetter into the shared records.
// stable_sort keeps the reply's order within a letter, and each run of one letter becomes one
// group. If the group for kNoLetter sorts first, it is moved to the end; anywhere else it stays
// where the sort put it.
QList<std::shared_ptr<UserInfoGroupModel>> groupFriends(const QList<std::shared_ptr<UserInfoModel>>& friends)
{
    QList<std::shared_ptr<UserInfoModel>> sorted = friends;
    for (auto& f : sorted)
        f->fristLetter = initials::letterOf(f->username);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a->fristLetter < b->fristLetter; });
    QList<std::shared_ptr<UserInfoGroupModel>> groups;
    for (const auto& f : sorted) {
        if (groups.isEmpty() || groups.last()->groupName != f->fristLetter) {
            groups << std::make_shared<UserInfoGroupModel>();
            groups.last()->groupName = f->fristLetter;
        }
        groups.last()->friendArray << f;
    }
    if (!groups.isEmpty() && groups.first()->groupName == QLatin1String(initials::kNoLetter))
        groups.move(0, groups.size() - 1);
    return groups;
}

FriendCell::FriendCell(ui::TableViewCellStyle style, const QString& reuseIdentifier)
    : ui::TableViewCell(style, reuseIdentifier)
{
    icon_ = new ui::ImageView(ui::Rect(12, 7, 36, 36));
    // A radius of half the 36-point side clips the avatar to a circle.
    icon_->setCornerRadius(18);
    icon_->setClipsToBounds(true);
    icon_->setContentMode(ui::ContentMode::ScaleAspectFill);
    name_ = new ui::Label();
    name_->setFont(ui::Font::systemFont(16));
    contentView()->addSubview(icon_);
    contentView()->addSubview(name_);
    // The separator starts at x 60, where the name begins.
    setSeparatorInset(ui::EdgeInsets(0, 60, 0, 0));
}

void FriendCell::setUserInfoM(std::shared_ptr<UserInfoModel> user)
{
    user_ = std::move(user);
    // Null clears the row to an empty name and the placeholder. The fixed rows use this before
    // setting their own icon and text.
    name_->setText(user_ ? user_->username : QString());
    const ui::Image placeholder = ui::Image::named(QStringLiteral("placehoderImage"));
    // An empty portrait string gets the placeholder with no network load.
    if (user_ && !user_->portrait.isEmpty())
        icon_->setImageWithURL(QUrl(user_->portrait), placeholder);
    else
        icon_->setImage(placeholder);
}

void FriendCell::layoutSubviews()
{
    ui::TableViewCell::layoutSubviews();
    name_->setFrame(ui::Rect(60, 0, contentView()->width() - 70, kHeight));
}

HaoYouTableController::HaoYouTableController(std::shared_ptr<ChatViewsKit> kit) : kit_(std::move(kit)) { }

HaoYouTableController::~HaoYouTableController()
{
    // Both observers registered with this as key in viewDidLoad are removed, and outstanding
    // requests are cancelled.
    pf::NotificationCenter::defaultCenter().removeObserver(this);
    requests_.cancelAll();
}

void HaoYouTableController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    // Read once per view load. Without an account, loadFriendList only ends the refresh.
    account_ = AccountModel::storedAccount();
    table_ = new ui::TableView(view()->bounds(), ui::TableViewStyle::Plain);
    table_->setSectionHeaderHeight(20);
    table_->setSectionFooterHeight(0);
    table_->setBackgroundColor(ui::Color::rgb(239, 239, 244));
    table_->setSectionIndexColor(ui::Color::blackColor());
    table_->registerClass<FriendCell>(kHaoYouCellId);
    table_->setTableFooterView(new ui::View());
    // Pulled down: the friends as they are now, names and portraits changed elsewhere included.
    table_->setRefreshHeader(
        ui::RefreshHeader::headerWithAction(ui::guard(this, &HaoYouTableController::loadFriendList)));
    // The table holds the controller as data source and delegate through a shared pointer.
    // shared_from_this requires the controller to be owned by a shared_ptr already.
    auto self = std::static_pointer_cast<HaoYouTableController>(shared_from_this());
    table_->setDataSource(self);
    table_->setDelegate(self);
    view()->addSubview(table_);
    auto* press =
        new ui::LongPressGestureRecognizer(ui::guard(this, [](HaoYouTableController* self, ui::GestureRecognizer* g) {
            // Only the start of a press acts, so one hold asks once.
            if (g->state() != ui::GestureRecognizerState::Began)
                return;
            // For the friend the press went down on: a reload that moved another under the
            // finger since let the press go.
            if (auto ip = self->table_->indexPathForRowAtPoint(g->beganLocationInView(self->table_)))
                self->askToDelete(*ip);
        }));
    ui::addGestureRecognizer(table_, press);
    pf::NotificationCenter::defaultCenter().addObserver(
        this, kRefreshNotification,
        [reload = ui::guard(this, &HaoYouTableController::loadFriendList)](const pf::Notification&) {
            // The conversation list may post it from any thread.
            pf::mainQueue().async(reload);
        });
    // A portrait the chats learned later (a home page opened, a search) shows here too.
    pf::NotificationCenter::defaultCenter().addObserver(
        this, ChatViewsKit::kUserInfoNotification,
        ui::guard(this, [](HaoYouTableController* self, const pf::Notification& n) {
            self->portraitsChanged(ChatViewsKit::userIdsOf(n));
        }));
    loadFriendList();
}

void HaoYouTableController::portraitsChanged(const QStringList& userIds)
{
    // Nothing to update before the first list has been shown.
    if (friendsById_.isEmpty())
        return;
    QSet<QString> redraw;
    for (const QString& id : userIds) {
        const auto f = friendsById_.value(id);
        // Only a record the app named, and no older than the row's: never the placeholder
        // or a name only the engine gave.
        const long long at = f ? kit_->namedAtMs(id) : -1;
        // A kit record is taken only if its time is known and not older than this friend's
        // learnedAt_ entry. For example, a row shown from a list asked at 1000 ignores a record
        // named at 900 and takes one named at 1200.
        const auto shown = at >= 0 && at >= learnedAt_.value(id, -1) ? kit_->shownUserInfo(id) : nullptr;
        if (!shown)
            continue;
        // The row's time moves up even when nothing differs, so an older record arriving later is
        // ignored.
        learnedAt_.insert(id, at);
        const QString name = shown->storedName().value_or(QString());
        const QString portrait = shown->portraitUri().value_or(QString());
        bool differs = false;
        // An empty name, or one equal to the id, never replaces the shown name.
        if (!name.isEmpty() && name != id && name != f->username) {
            f->username = name;
            differs = true;
        }
        if (!portrait.isEmpty() && portrait != ChatViewsKit::kPlaceholderImage && portrait != f->portrait) {
            f->portrait = portrait;
            differs = true;
        }
        if (differs)
            redraw.insert(id);
    }
    if (redraw.isEmpty() || !table_)
        return;
    // Only visible cells are redrawn, by setting their model again so they reread name and
    // portrait. Off-screen cells pick up the edited models when next filled.
    for (auto* c : table_->visibleCells())
        if (auto* cell = dynamic_cast<FriendCell*>(c);
            cell && cell->userInfoM() && redraw.contains(cell->userInfoM()->ID))
            cell->setUserInfoM(cell->userInfoM());
}

void HaoYouTableController::viewDidLayoutSubviews()
{
    if (table_)
        table_->setFrame(view()->bounds());
}

void HaoYouTableController::loadFriendList()
{
    // done ends the pull-down spinner on every path: no account, stale reply, failure, or list
    // shown.
    auto done = [](HaoYouTableController* self) {
        if (auto* header = self->table_ ? self->table_->refreshHeader() : nullptr)
            header->endRefreshing();
    };
    if (!account_) {
        done(this);
        return;
    }
    auto failed = ui::guard(this, [done](HaoYouTableController* self, const pf::HTTPError&) {
        done(self);
        // The friends shown stay; only the failed reload is told.
        ui::ProgressHUD::showError(QStringLiteral("获取失败！"));
    });
    // The reply is as new as the question: what the app learned after it stays.
    const long long askedAt = pf::Clock::shared().nowMs();
    requests_->POST(pf::mainApiURL(QStringLiteral("Zhuanti"), QStringLiteral("getfriendlistjk"),
                                   {{QStringLiteral("token"), account_->token()}}),
                    QJsonObject(),
                    listReply(ui::guard(this,
                                        [done, askedAt](HaoYouTableController* self, const QJsonValue& reply) {
                                            // listAskedAtMs_ is the ask time of the list on
                                            // screen. A request asked at 100 that answers after
                                            // one asked at 200 was shown is dropped.
                                            if (askedAt < self->listAskedAtMs_) {
                                                done(self);
                                                return;  // a list asked for later is shown
                                            }
                                            // Read and grouped with the reply, shown at the next turn:
                                            // thousands of friends never hold the screen in one go.
                                            auto friends = UserInfoModel::listFromReply(reply);
                                            auto groups = groupFriends(friends);
                                            // loads_ counts lists parsed. A later reply parsed
                                            // before this turn runs bumps it, and this one yields.
                                            const quint64 load = ++self->loads_;
                                            pf::mainQueue().async(ui::guard(
                                                self, [done, load, askedAt, friends = std::move(friends),
                                                       groups = std::move(groups)](HaoYouTableController* self) {
                                                    if (load != self->loads_)
                                                        return;  // a later list came meanwhile
                                                    done(self);
                                                    self->show(friends, groups, askedAt);
                                                }));
                                        }),
                              failed),
                    failed);
}

void HaoYouTableController::show(const QList<std::shared_ptr<UserInfoModel>>& friends,
                                 const QList<std::shared_ptr<UserInfoGroupModel>>& groups, long long askedAt)
{
    // Records the ask time so older replies are dropped and later kit records can be compared
    // against it.
    listAskedAtMs_ = askedAt;
    friends_ = friends;
    groups_ = groups;
    friendsById_.clear();
    friendsById_.reserve(friends_.size());
    // Every friend's time restarts at askedAt; times kept from the previous list no longer apply.
    learnedAt_.clear();
    learnedAt_.reserve(friends_.size());
    for (const auto& f : std::as_const(friends_)) {
        friendsById_.insert(f->ID, f);
        learnedAt_.insert(f->ID, askedAt);
    }
    // Chat titles and portraits show the friends as they are now; a friend the app
    // learned anew while the list was on its way keeps the newer record, row included.
    chat::tellKit(*kit_, friends_, askedAt);
    // Runs after tellKit, so only records the kit learned after the question override the reply,
    // and the row then takes that record's time.
    for (const auto& f : std::as_const(friends_))
        if (kit_->namedAtMs(f->ID) > askedAt)
            if (const auto shown = kit_->shownUserInfo(f->ID)) {
                const QString name = shown->storedName().value_or(QString());
                if (!name.isEmpty() && name != f->ID)
                    f->username = name;
                // The portrait is replaced even when the kit has none; the empty string then shows
                // the placeholder.
                f->portrait = shown->portraitUri().value_or(QString());
                learnedAt_.insert(f->ID, kit_->namedAtMs(f->ID));
            }
    table_->reloadData();
}

// One extra section holds the fixed rows at 0; group i is section i + 1.
int HaoYouTableController::numberOfSectionsInTableView(ui::TableView*) { return int(groups_.size()) + 1; }

int HaoYouTableController::numberOfRowsInSection(ui::TableView*, int section)
{
    if (section == 0)
        return 2;
    // A section past the groups gives no rows rather than reading out of range.
    return section - 1 < groups_.size() ? int(groups_[section - 1]->friendArray.size()) : 0;
}

QString HaoYouTableController::titleForHeaderInSection(ui::TableView*, int section)
{
    return section > 0 && section - 1 < groups_.size() ? groups_[section - 1]->groupName : QString();
}

QStringList HaoYouTableController::sectionIndexTitlesForTableView(ui::TableView*)
{
    QStringList titles;
    // Only groups give index titles; the fixed section has none.
    for (const auto& g : groups_)
        titles << g->groupName;
    return titles;
}

QString HaoYouTableController::keyForRowAtIndexPath(ui::TableView*, const ui::IndexPath& ip)
{
    // Friend rows are keyed by id rather than position, so a friend keeps the same key when a
    // reload moves them to another section.
    if (ip.section == 0)
        return QStringLiteral("fixed:%1").arg(ip.row);
    const auto f = friendAt(ip);
    return f ? QStringLiteral("friend:") + f->ID : QString();
}

std::shared_ptr<UserInfoModel> HaoYouTableController::friendAt(const ui::IndexPath& ip) const
{
    // Returns null for section 0 and for any index out of range, such as one left stale by a
    // reload.
    if (ip.section < 1 || ip.section - 1 >= groups_.size())
        return nullptr;
    const auto& list = groups_[ip.section - 1]->friendArray;
    return ip.row >= 0 && ip.row < list.size() ? list[ip.row] : nullptr;
}

ui::TableViewCell* HaoYouTableController::cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip)
{
    auto* cell = tv->dequeueReusableCell<FriendCell>(kHaoYouCellId, ip);
    // A null cell from dequeue is handed back to the table as is.
    if (!cell)
        return cell;
    if (ip.section == 0) {
        cell->setUserInfoM(nullptr);
        cell->icon()->setImage(
            ui::Image::named(ip.row == 0 ? QStringLiteral("xinpengyou") : QStringLiteral("shoujilianxi")));
        cell->nameLabel()->setText(ip.row == 0 ? QStringLiteral("新的朋友") : QStringLiteral("添加手机联系人"));
        return cell;
    }
    cell->setUserInfoM(friendAt(ip));
    return cell;
}

void HaoYouTableController::didSelectRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip)
{
    // Deselects with animation before navigating, so the row does not stay highlighted on return.
    tv->deselectRowAtIndexPath(ip, true);
    auto* nav = navigationController();
    if (!nav)
        return;
    if (ip.section == 0) {
        if (ip.row == 0)
            nav->pushViewController(std::make_shared<AddFriendViewController>(kit_), true);
        else
            nav->pushViewController(std::make_shared<TianJiaShouJiViewController>(kit_), true);
        return;
    }
    if (auto f = friendAt(ip)) {
        auto chat = std::make_shared<VLConversationViewController>(kit_, 1, f->ID);
        chat->setTitle(f->username);
        nav->pushViewController(chat, true);
    }
}

void HaoYouTableController::askToDelete(const ui::IndexPath& ip)
{
    const auto f = friendAt(ip);
    if (!f)
        return;
    // The id is copied now, so the confirmation deletes this friend even if the list reloads
    // before the answer.
    const QString id = f->ID;
    // The question names whom it is for; the answer goes to that friend wherever the row is then.
    auto* alert = new VLAlertView(QStringLiteral("删除好友“%1”？").arg(f->username.isEmpty() ? id : f->username),
                                  QString(), QStringLiteral("取消"), {QStringLiteral("确定")},
                                  ui::guard(this, [id](HaoYouTableController* self, int index) {
                                      // Any index other than 0 goes on to delete.
                                      if (index != 0)
                                          self->deleteFriend(id);
                                  }));
    alert->indexPath = ip;
    alert->targetId = id;
    alert->show();
}

void HaoYouTableController::deleteFriend(const QString& friendId)
{
    // Without an account, no request is sent and nothing is shown.
    if (!account_)
        return;
    // Each value encoded; "uid" is the service's own way to name the user.
    requests_->POST(pf::mainApiURL(QStringLiteral("Zhuanti"), QStringLiteral("deleteFriendjk"),
                                   {{QStringLiteral("uid"), account_->uid()}, {QStringLiteral("fid"), friendId}}),
                    QJsonObject(),
                    ui::guard(this,
                              [this, friendId](HaoYouTableController*, const QJsonValue& reply) {
                                  // Any message other than ok counts as refused.
                                  if (reply.toObject().value(QLatin1String("message")).toString() !=
                                      QLatin1String("ok")) {
                                      ui::ProgressHUD::showError(QStringLiteral("删除失败"));
                                      return;
                                  }
                                  ui::ProgressHUD::showSuccess(QStringLiteral("删除成功"));
                                  // Found again now: the list may have been reloaded since the question.
                                  for (int g = 0; g < groups_.size(); ++g) {
                                      auto& list = groups_[g]->friendArray;
                                      for (int r = 0; r < list.size(); ++r)
                                          if (list[r]->ID == friendId) {
                                              // Only the first row with this id is removed, and a
                                              // group left empty goes too, so no empty header
                                              // remains. If no row has the id any more, the table
                                              // is left as it is.
                                              list.removeAt(r);
                                              if (list.isEmpty())
                                                  groups_.removeAt(g);
                                              table_->reloadData();
                                              return;
                                          }
                                  }
                              }),
                    ui::guard(this, [](HaoYouTableController*, const pf::HTTPError&) {
                        // The friend stays; a refused delete reads the same.
                        ui::ProgressHUD::showError(QStringLiteral("删除失败"));
                    }));
}
