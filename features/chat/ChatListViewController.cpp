/*
 * Extends the chat kit's conversation list: it shows private, group, discussion and system
 * conversations and keeps the friend list fetched from the server. The kit's user-info lookups are
 * answered from that list. create wires the controller into the kit as user-info source, message
 * delegate, friends provider and loader, and subscribes to the friend-refresh notification.
 * getFriendsInfo fetches the list and takeFriends stores it with the time each record was learned;
 * userInfoLearned replaces single records only when they are not older. Incoming messages refresh
 * the fourth tab's unread badge, a contact notification reloads the friends, and a long press
 * offers to pin or delete a conversation.
 */
#include "features/chat/ChatListViewController.h"

#include "common/AccountModel.h"
#include "common/Paging.h"
#include "features/chat/VLConversationViewController.h"
#include "messaging/client/content/ZVNotificationMessages.h"
#include "messaging/client/records/ZVMessage.h"
#include "messaging/client/records/ZVStatus.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/APIURL.h"
#include "platform/ui/Guard.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/TabBarController.h"

#include <typeinfo>

const QList<int>& ChatListViewController::shownTypes()
{
    // The same four types are shown in the list and counted for the badge, so the two agree.
    static const QList<int> types{ZVConversationType::Private, ZVConversationType::Group,
                                  ZVConversationType::Discussion, ZVConversationType::System};
    return types;
}

std::shared_ptr<ChatListViewController> ChatListViewController::create(std::shared_ptr<ChatViewsKit> kit)
{
    // The kit holds the list as user-info source and message delegate. The two closures below keep
    // only a weak pointer, so they give empty or false answers once the list is gone.
    std::shared_ptr<ChatListViewController> list(new ChatListViewController(kit));
    kit->setUserInfoDataSource(list);
    kit->setReceiveMessageDelegate(list);
    // A discussion's member picker offers the friends as this list last loaded them, and
    // says so when the reply held more than were kept; one with nobody to offer has the
    // list asked for again.
    kit->setFriendsProvider([weak = std::weak_ptr<ChatListViewController>(list)] {
        // Empty when the list is gone; notice is set only when the last reply was cut.
        ChatViewsKit::Friends friends;
        if (auto self = weak.lock()) {
            for (const auto& f : self->friends_)
                friends.ids << f->ID;
            if (self->friendsCut_)
                friends.notice = cutNoticeText();
        }
        return friends;
    });
    kit->setFriendsLoader([weak = std::weak_ptr<ChatListViewController>(list)](std::function<void(bool)> done) {
        // With the list gone, done hears false at once instead of never.
        if (auto self = weak.lock())
            self->getFriendsInfo(std::move(done));
        else if (done)
            done(false);
    });
    // A friend made elsewhere (an accepted request) names its conversations too; the
    // list's own post follows a contact notice it already answers.
    pf::NotificationCenter::defaultCenter().addObserver(
        list, kRefreshFriendsNotification,
        ui::guard(list.get(), [](ChatListViewController* self, const pf::Notification& n) {
            // The list posts this notification with its own address as the object. That post is
            // skipped here, since the list already refetches in didReceiveMessageNotification.
            if (n.object.value<quintptr>() == quintptr(self))
                return;
            // The fetch is deferred to the main queue rather than run inside the notification
            // delivery.
            pf::mainQueue().async(ui::guard(self, [](ChatListViewController* list) { list->getFriendsInfo(); }));
        }));
    return list;
}

ChatListViewController::ChatListViewController(std::shared_ptr<ChatViewsKit> kit)
    : ChatViewsKitConversationList(std::move(kit))
{
    setDisplayConversationTypes(shownTypes());
    this->kit()->registerMessageType<ZVContactNotificationMessage>();
}

ChatListViewController::~ChatListViewController() { requests_.cancelAll(); }

void ChatListViewController::viewDidLoad()
{
    ChatViewsKitConversationList::viewDidLoad();
    conversationListTableView()->setTableFooterView(new ui::View());
    // Fetched once on load; later fetches come from contact notifications, the refresh
    // notification or the kit's loader.
    getFriendsInfo();
}

void ChatListViewController::viewWillAppear(bool animated)
{
    ChatViewsKitConversationList::viewWillAppear(animated);
    // The badge is recomputed each time the list appears, as well as on each received message.
    refreshBadgeValue();
}

void ChatListViewController::getFriendsInfo(std::function<void(bool loaded)> done)
{
    auto account = AccountModel::storedAccount();
    // With no stored account nothing is asked, and done hears false.
    if (!account) {
        if (done)
            done(false);
        return;
    }
    // The token is a query value: encoded like any other, never logged.
    const QUrl url = pf::mainApiURL(QStringLiteral("Zhuanti"), QStringLiteral("getfriendlistjk"),
                                    {{QStringLiteral("token"), account->token()}});
    // Names known so far stay; the user learns the fetch failed (a reply without its list
    // too), from the screen that asked when one did.
    auto failed = ui::guard(this, [done](ChatListViewController*, const pf::HTTPError&) {
        if (done)
            done(false);
        else
            ui::ProgressHUD::showError(QStringLiteral("获取失败！"));
    });
    // The friends are not shown here: a reply cut at the bound is told where they are
    // offered (the member picker), not over the conversations.
    // The reply is as new as the question: a record learned after it was asked stays.
    const long long askedAt = pf::Clock::shared().nowMs();
    auto got = ui::guard(
        this, [done, askedAt](ChatListViewController* self, const QJsonValue& reply, const pf::ReplyInfo& info) {
            // A reply older than the list last taken is dropped but still reported as loaded.
            // Asked at 1000 and then at 2000, the 2000 reply arriving first sets listAskedAtMs_ to
            // 2000, and the 1000 reply then returns here.
            if (askedAt < self->listAskedAtMs_) {
                if (done)
                    done(true);
                return;  // a list asked for later came first
            }
            self->takeFriends(UserInfoModel::listFromReply(reply), askedAt);
            // Records that the server held more than were kept; the friends provider turns this
            // into the picker's notice.
            self->friendsCut_ = info.cut;
            // Every name is asked again: friends may have come, or changed name or portrait.
            self->kit()->askAgain();
            if (auto* table = self->conversationListTableView())
                table->reloadData();
            if (done)
                done(true);
        });
    // readingList wraps got and sends a reply it cannot read to failed as well.
    requests_->POST(url, QJsonObject(), readingList(got, failed), failed);
}

void ChatListViewController::takeFriends(QList<std::shared_ptr<UserInfoModel>> friends, long long askedAt)
{
    listAskedAtMs_ = askedAt;
    QHash<QString, std::shared_ptr<UserInfoModel>> byId;
    QHash<QString, long long> learnedAt;
    byId.reserve(friends.size());
    learnedAt.reserve(friends.size());
    for (const auto& f : std::as_const(friends)) {
        long long at = askedAt;
        // A friend learned anew while the list was on its way keeps the newer record.
        if (const auto held = friendsById_.value(f->ID); held && learnedAt_.value(f->ID, -1) > askedAt) {
            f->username = held->username;
            f->portrait = held->portrait;
            at = learnedAt_.value(f->ID);
        }
        byId.insert(f->ID, f);
        learnedAt.insert(f->ID, at);
    }
    // All three are swapped together, so friends_ and the two hashes cover the same ids; a friend
    // missing from the new list leaves all three.
    friends_ = std::move(friends);
    friendsById_ = std::move(byId);
    learnedAt_ = std::move(learnedAt);
}

void ChatListViewController::userInfoLearned(const std::shared_ptr<ZVUserInfo>& info, long long learnedAtMs)
{
    if (!info)
        return;
    // A missing user id becomes the empty id.
    const QString id = info->userId().value_or(QString());
    const auto f = friendsById_.value(id);
    // Only known friends are updated, and only by a record at least as new as the one held; an
    // equal time replaces it.
    if (!f || learnedAtMs < learnedAt_.value(id, -1))
        return;
    f->username = info->storedName().value_or(QString());
    f->portrait = info->portraitUri().value_or(QString());
    learnedAt_.insert(id, learnedAtMs);
}

void ChatListViewController::getUserInfoWithUserId(const QString& userId,
                                                   std::function<void(std::shared_ptr<ZVUserInfo>)> completion)
{
    if (!completion)
        return;
    // Drops the learning time for callers of the kit's plain lookup.
    getLearnedUserInfoWithUserId(
        userId, [completion](std::shared_ptr<ZVUserInfo> info, long long) { completion(std::move(info)); });
}

void ChatListViewController::getLearnedUserInfoWithUserId(const QString& userId, LearnedAnswer completion)
{
    if (!completion)
        return;
    const long long now = pf::Clock::shared().nowMs();
    // An empty id is answered at once with an empty record.
    if (userId.isEmpty()) {
        completion(std::make_shared<ZVUserInfo>(userId, QString(), QString()), now);
        return;
    }
    const auto me = kit()->engine().currentUserId();
    // The current user is answered from the stored account, dated now; with no stored account the
    // friend table is tried next.
    if (me && *me == userId) {
        // The stored account is the user as they are now.
        if (auto account = AccountModel::storedAccount()) {
            completion(std::make_shared<ZVUserInfo>(account->uid(), account->name(), account->image()), now);
            return;
        }
    }
    if (const auto f = friendsById_.value(userId)) {
        // A friend is answered dated by when its record was learned, so userInfoLearned can rank
        // it.
        completion(std::make_shared<ZVUserInfo>(f->ID, f->username, f->portrait), learnedAt_.value(userId, -1));
        return;
    }
    // A stranger, or the friend list has not come yet: no answer.
}

void ChatListViewController::onZVIMReceiveMessage(const std::shared_ptr<ZVMessage>&, int) { refreshBadgeValue(); }

void ChatListViewController::didReceiveMessageNotification(const pf::Notification& notification)
{
    ChatViewsKitConversationList::didReceiveMessageNotification(notification);
    const auto message = qvariant_cast<std::shared_ptr<ZVMessage>>(notification.object);
    // Only private contact notification messages go further; everything else is left to the base
    // class.
    if (!message || !message->content || message->conversationType != ZVConversationType::Private)
        return;
    const ZVMessageContent& content = *message->content;
    // typeid matches the exact dynamic type, so a subclass of the contact message does not count.
    if (typeid(content) != typeid(ZVContactNotificationMessage))
        return;
    // Posted with this list's address, so its own observer skips it while other listeners refresh.
    pf::NotificationCenter::defaultCenter().postNotificationName(kRefreshFriendsNotification,
                                                                 QVariant::fromValue(quintptr(this)));
    getFriendsInfo();
}

void ChatListViewController::refreshBadgeValue()
{
    // Deferred to the main queue. The badge goes on the fourth tab, index 3, and is left alone
    // with no tab bar or fewer than four tabs; a count of 0 clears it.
    pf::mainQueue().async(ui::guard(this, [this](ChatListViewController*) {
        const int count = kit()->engine().unreadCount(shownTypes());
        auto* tabs = tabBarController();
        if (!tabs)
            return;
        const auto children = tabs->viewControllers();
        if (children.size() < 4)
            return;
        children[3]->tabBarItem()->setBadgeValue(count > 0 ? QString::number(count) : QString());
    }));
}

void ChatListViewController::onSelectedTableRow(int, const Model& model, const ui::IndexPath&)
{
    auto screen = std::make_shared<VLConversationViewController>(kit());
    screen->setConversationType(model->conversationType);
    screen->setTargetId(model->targetId);
    QString title = model->conversationTitle;
    // Private conversations always take the kit's user name, falling back to the target id; other
    // types keep their own title unless it is empty.
    if (model->conversationType == ZVConversationType::Private || title.isEmpty())
        title = kit()->userInfo(model->targetId)->name().value_or(model->targetId);
    screen->setTitle(title);
    if (auto* nav = navigationController())
        nav->pushViewController(screen, true);
}

void ChatListViewController::willDisplayConversationTableCell(ChatViewsKitConversationCell* cell, const ui::IndexPath&)
{
    const auto model = cell->model();
    if (!model)
        return;
    // One recognizer per cell: a reused cell finds its recognizer again, and one is created only
    // the first time.
    VLLongPressGestureRecognizer* press = nullptr;
    for (auto* g : ui::gestureRecognizers(cell))
        if ((press = dynamic_cast<VLLongPressGestureRecognizer*>(g)))
            break;
    if (!press) {
        press = new VLLongPressGestureRecognizer();
        press->addTarget(ui::guard(this, [](ChatListViewController* self, ui::GestureRecognizer* g) {
            self->longPressed(static_cast<VLLongPressGestureRecognizer*>(g));
        }));
        ui::addGestureRecognizer(cell, press);
    }
    // A reused cell names the conversation it shows now.
    press->targetId = model->targetId;
    press->conversationType = model->conversationType;
}

void ChatListViewController::longPressed(VLLongPressGestureRecognizer* press)
{
    // Only the start of a press opens the alert, not each change while it is held.
    if (press->state() != ui::GestureRecognizerState::Began)
        return;
    const int type = press->conversationType;
    // Copied now, because the recognizer is retargeted when its cell is reused.
    const QString targetId = press->targetId;
    auto* alert = new VLAlertView(QString(), QString(), QStringLiteral("取消"),
                                  {QStringLiteral("置顶该会话"), QStringLiteral("删除该会话")},
                                  ui::guard(this, [type, targetId](ChatListViewController* self, int index) {
                                      self->alertClicked(type, targetId, index);
                                  }));
    alert->targetId = targetId;
    alert->conversationType = type;
    if (auto* table = conversationListTableView())
        if (auto ip = table->indexPathForRowAtPoint(press->beganLocationInView(table)))
            alert->indexPath = *ip;
    alert->show();
}

// Linear search by type and target, giving -1 when absent; the const_cast is there because the
// data-source accessor is not const.
int ChatListViewController::rowOf(int conversationType, const QString& targetId) const
{
    const auto& rows = const_cast<ChatListViewController*>(this)->conversationListDataSource();
    for (int i = 0; i < rows.size(); ++i)
        if (rows[i]->conversationType == conversationType && rows[i]->targetId == targetId)
            return i;
    return -1;
}

void ChatListViewController::alertClicked(int conversationType, const QString& targetId, int index)
{
    // Only indexes 1 and 2 carry an action; any other index does nothing.
    if (index != 1 && index != 2)
        return;
    // Found again now: the list may have been reloaded while the alert showed.
    const int row = rowOf(conversationType, targetId);
    if (row < 0)
        return;
    auto& engine = kit()->engine();
    auto& rows = conversationListDataSource();
    // Index 2 deletes the conversation; index 1 pins it, moving its row to the front with isTop
    // set.
    if (index == 2) {
        // The row goes only with what the store deleted.
        if (!engine.removeConversation(conversationType, targetId)) {
            ui::ProgressHUD::showError(QStringLiteral("删除失败"));
            return;
        }
        rows.removeAt(row);
    } else {
        engine.setConversationToTop(conversationType, targetId, true);
        auto model = rows.takeAt(row);
        model->isTop = true;
        rows.prepend(model);
    }
    // Reloaded in both cases, so the table shows rows as just changed.
    if (auto* table = conversationListTableView())
        table->reloadData();
}
