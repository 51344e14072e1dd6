#include "chatkit/ChatViewsKit.h"

#include "chatkit/ChatViewsKitConversationScreen.h"
#include "chatkit/ChatViewsKitFiles.h"
#include "messaging/client/content/ZVNotificationMessages.h"
#include "messaging/client/facade/ZVIMInternalClient.h"
#include "messaging/client/records/ZVMessage.h"
#include "messaging/client/records/ZVRecords.h"
#include "messaging/client/records/ZVStatus.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

const QString ChatViewsKit::kMessageNotification = QStringLiteral("ChatViewsKitDispatchMessageNotification");
const QString ChatViewsKit::kConnectionNotification = QStringLiteral("ChatViewsKitConnectionStatusNotification");
const QString ChatViewsKit::kUserInfoNotification = QStringLiteral("ChatViewsKitUserInfoUpdatedNotification");
const QString ChatViewsKit::kTypingNotification = QStringLiteral("ChatViewsKitTypingStatusNotification");
const QString ChatViewsKit::kReadReceiptNotification = QStringLiteral("ChatViewsKitReadReceiptNotification");
const QString ChatViewsKit::kRecallNotification = QStringLiteral("ChatViewsKitRecallNotification");
const QString ChatViewsKit::kTitleNotification = QStringLiteral("ChatViewsKitConversationTitleNotification");
const QString ChatViewsKit::kPlaceholderImage = QStringLiteral("placehoderImage");

namespace {

std::mutex sharedMutex;
std::shared_ptr<ChatViewsKit>& sharedKit()
{
    static std::shared_ptr<ChatViewsKit> kit;
    return kit;
}

// Runs `fn` on the main thread while the kit lives.
void onMain(const std::weak_ptr<ChatViewsKit>& weak, std::function<void(ChatViewsKit&)> fn)
{
    pf::mainQueue().async([weak, fn = std::move(fn)] {
        if (auto kit = weak.lock())
            fn(*kit);
    });
}

}  // namespace

ChatViewsKit& ChatViewsKit::shared()
{
    std::lock_guard lock(sharedMutex);
    auto& kit = sharedKit();
    if (!kit)
        kit = create(makeFacadeEngine());
    return *kit;
}

void ChatViewsKit::setShared(std::shared_ptr<ChatViewsKit> kit)
{
    std::lock_guard lock(sharedMutex);
    sharedKit() = std::move(kit);
}

std::shared_ptr<ChatViewsKit> ChatViewsKit::create(std::shared_ptr<ChatViewsKitEngine> engine)
{
    std::shared_ptr<ChatViewsKit> kit(new ChatViewsKit(std::move(engine)));
    kit->attach();
    return kit;
}

ChatViewsKit::ChatViewsKit(std::shared_ptr<ChatViewsKitEngine> engine) : engine_(std::move(engine)) { }

ChatViewsKit::~ChatViewsKit()
{
    if (receiptObserver_)
        pf::NotificationCenter::defaultCenter().removeObserver(receiptObserver_);
}

void ChatViewsKit::attach()
{
    std::weak_ptr<ChatViewsKit> weak = shared_from_this();
    engine_->setDelegates(weak, weak, weak);
    // The engine announces the peer's receipts from its own queue.
    receiptObserver_ = pf::NotificationCenter::defaultCenter().addObserver(
        shared_from_this(), ZVIMInternalClient::readReceiptNotification(), [weak](const pf::Notification& n) {
            const QVariantMap info{{"type", n.userInfo.value("cType")},
                                   {"targetId", n.userInfo.value("tId")},
                                   {"time", n.userInfo.value("messageTime")}};
            onMain(weak, [info](ChatViewsKit&) {
                pf::NotificationCenter::defaultCenter().postNotificationName(kReadReceiptNotification, {}, info);
            });
        });
}

std::shared_ptr<ChatViewsKitConversationScreen> ChatViewsKit::makeConversationScreen(int type, const QString& targetId)
{
    const auto self = shared_from_this();
    if (screenMaker_)
        if (auto screen = screenMaker_(self, type, targetId))
            return screen;
    return ChatViewsKitConversationScreen::initWithConversationType(self, type, targetId);
}

void ChatViewsKit::initWithAppKey(const QString& appKey)
{
    ChatViewsKitFiles::removeLeftoverChosen();
    engine_->initWithAppKey(appKey);
}

void ChatViewsKit::connectWithToken(const QString& token, std::function<void(const QString&)> success,
                                    std::function<void(int)> error, std::function<void()> tokenIncorrect)
{
    std::weak_ptr<ChatViewsKit> weak = shared_from_this();
    engine_->connectWithToken(
        token,
        [weak, success](const QString& userId) {
            onMain(weak, [success, userId](ChatViewsKit& kit) {
                // Another user signed in: the names kept belong to the last one's peers.
                if (!kit.signedIn_.isEmpty() && kit.signedIn_ != userId) {
                    kit.users_.clear();
                    kit.discussions_.clear();
                    kit.discussionsAsked_.clear();
                    ++kit.generation_;
                }
                kit.signedIn_ = userId;
                if (success)
                    success(userId);
            });
        },
        [weak, error](int code) {
            onMain(weak, [error, code](ChatViewsKit&) {
                if (error)
                    error(code);
            });
        },
        [weak, tokenIncorrect] {
            onMain(weak, [tokenIncorrect](ChatViewsKit&) {
                if (tokenIncorrect)
                    tokenIncorrect();
            });
        });
}

void ChatViewsKit::logout()
{
    engine_->logout();
    users_.clear();
    discussions_.clear();
    discussionsAsked_.clear();
    signedIn_.clear();
    ++generation_;
}

void ChatViewsKit::setUserInfoDataSource(std::weak_ptr<ChatViewsKitUserInfoSource> source)
{
    source_ = std::move(source);
    forgetUnanswered();
}

void ChatViewsKit::setReceiveMessageDelegate(std::weak_ptr<ChatViewsKitReceiveDelegate> delegate)
{
    delegate_ = std::move(delegate);
}

std::shared_ptr<ZVUserInfo> ChatViewsKit::currentUserInfo()
{
    const QString me = engine_->currentUserId().value_or(QString());
    return me.isEmpty() ? std::make_shared<ZVUserInfo>() : userInfo(me);
}

std::shared_ptr<ZVUserInfo> ChatViewsKit::userInfo(const QString& userId)
{
    if (users_.size() >= kUsersKept && !users_.contains(userId))
        forgetLeastRecentlyUsed();
    Entry& entry = users_[userId];
    entry.used = ++uses_;
    if (!entry.info)
        entry.info = std::make_shared<ZVUserInfo>(userId, userId, kPlaceholderImage);
    auto source = source_.lock();
    if ((!entry.answered || entry.stale) && !entry.asking && source) {
        entry.asking = true;
        ++entry.asked;
        std::weak_ptr<ChatViewsKit> weak = shared_from_this();
        const quint64 generation = generation_;
        source->getUserInfoWithUserId(userId, [weak, userId, generation](std::shared_ptr<ZVUserInfo> info) {
            onMain(weak, [userId, generation, info](ChatViewsKit& kit) {
                if (kit.generation_ == generation)
                    kit.answer(userId, info);
            });
        });
    }
    // The source may never name a member who is no friend: the engine's name stands in.
    if (!entry.answered && !entry.engineAsked && !userId.isEmpty()) {
        entry.engineAsked = true;
        entry.engineAskedAtMs = pf::Clock::shared().nowMs();
        std::weak_ptr<ChatViewsKit> weak = shared_from_this();
        const quint64 generation = generation_;
        engine_->getUserInfo(
            userId,
            [weak, userId, generation](const std::shared_ptr<ZVUserInfo>& info) {
                // Later, never inside the table reload that asked.
                onMain(weak, [userId, generation, info](ChatViewsKit& kit) {
                    if (info && kit.generation_ == generation)
                        kit.learned(userId, info->storedName().value_or(QString()),
                                    info->portraitUri().value_or(QString()));
                });
            },
            [](int) {});
    }
    return users_[userId].info;
}

void ChatViewsKit::learned(const QString& userId, const QString& name, const QString& portrait)
{
    if (userId.isEmpty() || name.isEmpty())
        return;
    Entry& entry = users_[userId];
    if (entry.answered)
        return;
    auto shown = std::make_shared<ZVUserInfo>(userId, name, portrait.isEmpty() ? kPlaceholderImage : portrait);
    if (entry.info && entry.info->isEqual(*shown))
        return;
    entry.info = shown;
    changed(userId);
}

void ChatViewsKit::askAgain()
{
    for (auto it = users_.begin(); it != users_.end(); ++it) {
        it->asking = false;
        it->stale = it->answered;
    }
}

void ChatViewsKit::refreshUserInfoCache(const std::shared_ptr<ZVUserInfo>& info, const QString& userId)
{
    if (!info || userId.isEmpty())
        return;
    answer(userId, info);
    if (engine_->currentUserId() == userId)
        engine_->setCurrentUserInfo(std::make_shared<ZVUserInfo>(userId, info->storedName(), info->portraitUri()));
}

QString ChatViewsKit::discussionTitle(const QString& discussionId, const QString& stored)
{
    const auto known = discussions_.constFind(discussionId);
    if (known != discussions_.cend())
        return *known;
    if (!stored.isEmpty() && stored != discussionId)
        return stored;
    if (!discussionId.isEmpty() && !discussionsAsked_.contains(discussionId)) {
        discussionsAsked_.insert(discussionId);
        std::weak_ptr<ChatViewsKit> weak = shared_from_this();
        const quint64 generation = generation_;
        engine_->getDiscussion(
            discussionId,
            [weak, discussionId, generation](const std::shared_ptr<ZVDiscussion>& d) {
                const QString name = d ? d->discussionName.value_or(QString()) : QString();
                onMain(weak, [discussionId, generation, name](ChatViewsKit& kit) {
                    if (kit.generation_ == generation && !kit.discussions_.contains(discussionId))
                        kit.discussionRenamed(discussionId, name);
                });
            },
            [](int) {});
    }
    return discussionId;
}

void ChatViewsKit::discussionRenamed(const QString& discussionId, const QString& name)
{
    if (discussionId.isEmpty() || name.isEmpty() || discussions_.value(discussionId) == name)
        return;
    discussions_[discussionId] = name;
    pf::NotificationCenter::defaultCenter().postNotificationName(
        kTitleNotification, {}, QVariantMap{{"type", 2}, {"targetId", discussionId}, {"title", name}});
}

void ChatViewsKit::answer(const QString& userId, std::shared_ptr<ZVUserInfo> info)
{
    Entry& entry = users_[userId];
    entry.asking = false;
    if (!info)
        return;
    entry.stale = false;
    auto shown = std::make_shared<ZVUserInfo>(userId, info->storedName(), info->portraitUri());
    if (!shown->storedName() || shown->storedName()->isEmpty())
        shown->setName(userId);
    const bool differs = !entry.info || !entry.answered || !entry.info->isEqual(*shown);
    entry.info = shown;
    entry.answered = true;
    if (differs)
        changed(userId);
}

void ChatViewsKit::changed(const QString& userId)
{
    if (changedSet_.contains(userId))
        return;
    changedSet_.insert(userId);
    changed_ << userId;
    if (changed_.size() > 1)
        return;
    // A friend list hands over thousands at once: the lists redraw once for them all.
    onMain(weak_from_this(), [](ChatViewsKit& kit) {
        const QStringList ids = std::exchange(kit.changed_, {});
        kit.changedSet_.clear();
        pf::NotificationCenter::defaultCenter().postNotificationName(kUserInfoNotification, {},
                                                                     QVariantMap{{"userIds", ids}});
    });
}

QStringList ChatViewsKit::userIdsOf(const pf::Notification& notification)
{
    return notification.userInfo.value(QStringLiteral("userIds")).toStringList();
}

std::shared_ptr<ZVUserInfo> ChatViewsKit::shownUserInfo(const QString& userId) const
{
    const auto it = users_.constFind(userId);
    return it == users_.cend() ? nullptr : it->info;
}

void ChatViewsKit::forgetLeastRecentlyUsed()
{
    // A quarter at a time, so the pass is paid once per many new users. An entry
    // being asked stays: its answer has a place to land.
    std::vector<quint64> uses;
    for (const Entry& e : std::as_const(users_))
        if (!e.asking)
            uses.push_back(e.used);
    if (uses.empty())
        return;
    const size_t forget = std::max<size_t>(1, size_t(kUsersKept) / 4);
    auto cut = uses.begin() + std::ptrdiff_t(std::min(forget, uses.size()) - 1);
    std::nth_element(uses.begin(), cut, uses.end());
    const quint64 oldest = *cut;
    users_.removeIf([oldest](QHash<QString, Entry>::iterator it) { return !it->asking && it->used <= oldest; });
}

void ChatViewsKit::forgetUnanswered()
{
    for (auto it = users_.begin(); it != users_.end(); ++it)
        if (!it->answered)
            it->asking = false;
}

int ChatViewsKit::questionsAsked(const QString& userId) const
{
    auto it = users_.constFind(userId);
    return it == users_.cend() ? 0 : it->asked;
}

void ChatViewsKit::onReceived(const std::shared_ptr<ZVMessage>& message, int left, const std::any&)
{
    onMain(weak_from_this(), [message, left](ChatViewsKit& kit) { kit.deliver(message, left); });
}

void ChatViewsKit::deliver(const std::shared_ptr<ZVMessage>& message, int left)
{
    if (!message)
        return;
    // What a message tells of names: its sender as carried in the body, a discussion's
    // new name.
    const QString senderId = message->senderUserId.value_or(QString());
    if (const auto& content = message->content) {
        if (const auto& sender = content->senderUserInfo)
            learned(senderId, sender->storedName().value_or(QString()), sender->portraitUri().value_or(QString()));
        const auto* notice = dynamic_cast<const ZVDiscussionNotificationMessage*>(content.get());
        if (notice && notice->type == 3 && message->conversationType == ZVConversationType::Discussion)
            discussionRenamed(message->targetId.value_or(QString()), notice->extension.value_or(QString()));
    }
    // A sender the app does not name is looked up again at the next showing: what the
    // engine knew may have changed since.
    if (auto it = users_.find(senderId); it != users_.end() && !it->answered && it->engineAsked &&
                                         pf::Clock::shared().nowMs() - it->engineAskedAtMs >= kLookUpAgainMs)
        it->engineAsked = false;
    if (auto delegate = delegate_.lock())
        delegate->onZVIMReceiveMessage(message, left);
    pf::NotificationCenter::defaultCenter().postNotificationName(kMessageNotification, QVariant::fromValue(message),
                                                                 QVariantMap{{"left", left}});
}

void ChatViewsKit::onMessageRecalled(qint64 messageId)
{
    onMain(weak_from_this(), [messageId](ChatViewsKit&) {
        pf::NotificationCenter::defaultCenter().postNotificationName(kRecallNotification, {},
                                                                     QVariantMap{{"messageId", messageId}});
    });
}

void ChatViewsKit::onConnectionStatusChanged(qint64 status)
{
    onMain(weak_from_this(), [status](ChatViewsKit&) {
        pf::NotificationCenter::defaultCenter().postNotificationName(kConnectionNotification, {},
                                                                     QVariantMap{{"status", status}});
    });
}

void ChatViewsKit::onTypingStatusChanged(int type, const QString& targetId,
                                         const std::optional<QList<ZVUserTypingStatus>>& status)
{
    const bool typing = status && !status->isEmpty();
    onMain(weak_from_this(), [type, targetId, typing](ChatViewsKit&) {
        pf::NotificationCenter::defaultCenter().postNotificationName(
            kTypingNotification, {}, QVariantMap{{"type", type}, {"targetId", targetId}, {"typing", typing}});
    });
}
