/*
 * Connects a chat engine to the screens: engine events are re-posted as named notifications on the
 * main thread, and user, discussion and group names are cached and fetched on demand. Every engine
 * callback and observer captures only a weak pointer to the kit and runs through onMain, so work
 * reaches the kit on the main thread and only while it lives. User names come from two places: the
 * app's source, whose answer wins, and the engine, whose name fills in until then. A generation
 * counter, bumped on logout or a user switch, drops lookups that answer late. Name changes are
 * batched into one notification, words held per account are given back to screens, and name waits
 * let a caller wait, with a time bound, for names still being looked up.
 */
#include "chatkit/ChatViewsKit.h"

#include "chatkit/ChatViewsKitConversationScreen.h"
#include "chatkit/ChatViewsKitFiles.h"
#include "messaging/client/content/ZVNotificationMessages.h"
#include "messaging/client/facade/ZVIMClient.h"
#include "messaging/client/facade/ZVIMInternalClient.h"
#include "messaging/client/records/ZVMessage.h"
#include "messaging/client/records/ZVRecords.h"
#include "messaging/client/records/ZVStatus.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ProgressHUD.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

const QString ChatViewsKit::kMessageNotification = QStringLiteral("ChatViewsKitDispatchMessageNotification");
const QString ChatViewsKit::kConnectionNotification = QStringLiteral("ChatViewsKitConnectionStatusNotification");
const QString ChatViewsKit::kStoreReadyNotification = QStringLiteral("ChatViewsKitStoreReadyNotification");
const QString ChatViewsKit::kUserInfoNotification = QStringLiteral("ChatViewsKitUserInfoUpdatedNotification");
const QString ChatViewsKit::kTypingNotification = QStringLiteral("ChatViewsKitTypingStatusNotification");
const QString ChatViewsKit::kReadReceiptNotification = QStringLiteral("ChatViewsKitReadReceiptNotification");
// Shown as an error when the engine reports kept writes it set aside.
const QString ChatViewsKit::kKeptWritesLostText = QStringLiteral("有未发出的消息无法恢复，已另存");
const QString ChatViewsKit::kRecallNotification = QStringLiteral("ChatViewsKitRecallNotification");
const QString ChatViewsKit::kTitleNotification = QStringLiteral("ChatViewsKitConversationTitleNotification");
// Portrait name for users with none known.
const QString ChatViewsKit::kPlaceholderImage = QStringLiteral("placehoderImage");

namespace {

// Guards the shared kit, so shared and setShared never race on creating or replacing it.
std::mutex sharedMutex;
std::shared_ptr<ChatViewsKit>& sharedKit()
{
    static std::shared_ptr<ChatViewsKit> kit;
    return kit;
}

// Runs `fn` on the main thread while the kit lives.
void onMain(const std::weak_ptr<ChatViewsKit>& weak, std::function<void(ChatViewsKit&)> fn)
{
    // Only a weak pointer travels: if the kit is gone when the main queue runs the block, fn is
    // skipped.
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
    // Created on first use with the facade engine; later calls return the same kit until setShared
    // replaces it.
    if (!kit)
        kit = create(makeFacadeEngine());
    return *kit;
}

void ChatViewsKit::setShared(std::shared_ptr<ChatViewsKit> kit)
{
    std::lock_guard lock(sharedMutex);
    // Passing null clears it, so the next shared() builds a fresh kit.
    sharedKit() = std::move(kit);
}

std::shared_ptr<ChatViewsKit> ChatViewsKit::create(std::shared_ptr<ChatViewsKitEngine> engine)
{
    // attach calls shared_from_this, so the kit must already be owned by a shared_ptr when it
    // runs.
    std::shared_ptr<ChatViewsKit> kit(new ChatViewsKit(std::move(engine)));
    kit->attach();
    return kit;
}

ChatViewsKit::ChatViewsKit(std::shared_ptr<ChatViewsKitEngine> engine) : engine_(std::move(engine)) { }

ChatViewsKit::~ChatViewsKit()
{
    // Removes each observer only if attach registered it.
    if (receiptObserver_)
        pf::NotificationCenter::defaultCenter().removeObserver(receiptObserver_);
    if (setAsideObserver_)
        pf::NotificationCenter::defaultCenter().removeObserver(setAsideObserver_);
    if (storeObserver_)
        pf::NotificationCenter::defaultCenter().removeObserver(storeObserver_);
}

void ChatViewsKit::attach()
{
    std::weak_ptr<ChatViewsKit> weak = shared_from_this();
    // The same weak pointer fills all three delegate roles, so the engine never keeps the kit
    // alive.
    engine_->setDelegates(weak, weak, weak);
    // The engine announces the peer's receipts from its own queue.
    receiptObserver_ = pf::NotificationCenter::defaultCenter().addObserver(
        shared_from_this(), ZVIMInternalClient::readReceiptNotification(), [weak](const pf::Notification& n) {
            // Renames the engine's keys cType, tId and messageTime to type, targetId and time
            // before re-posting on the main thread.
            const QVariantMap info{{"type", n.userInfo.value("cType")},
                                   {"targetId", n.userInfo.value("tId")},
                                   {"time", n.userInfo.value("messageTime")}};
            onMain(weak, [info](ChatViewsKit&) {
                pf::NotificationCenter::defaultCenter().postNotificationName(kReadReceiptNotification, {}, info);
            });
        });
    // What an earlier run kept and could not be read again: the person is told, once.
    setAsideObserver_ = pf::NotificationCenter::defaultCenter().addObserver(
        shared_from_this(), ZVIMClient::keptWritesSetAsideNotification(), [weak](const pf::Notification&) {
            onMain(weak, [](ChatViewsKit&) { ui::ProgressHUD::showError(kKeptWritesLostText); });
        });
    // The signing-in user's store opened off the main thread: what it holds can show.
    storeObserver_ = pf::NotificationCenter::defaultCenter().addObserver(
        shared_from_this(), ZVIMClient::storeOpenedNotification(), [weak](const pf::Notification&) {
            onMain(weak, [](ChatViewsKit& kit) {
                // The store may have closed again between the post and this block, so readiness is
                // checked again on the main thread.
                if (!kit.storeReady())
                    return;
                // false keeps the store check inside giveBackHeld, which storeReady just passed.
                kit.giveBackHeld(false);
                pf::NotificationCenter::defaultCenter().postNotificationName(kStoreReadyNotification, {}, {});
            });
        });
}

std::shared_ptr<ChatViewsKitConversationScreen> ChatViewsKit::makeConversationScreen(int type, const QString& targetId)
{
    const auto self = shared_from_this();
    // An app-set screen maker gets first say; a null result falls back to the default screen.
    if (screenMaker_)
        if (auto screen = screenMaker_(self, type, targetId))
            return screen;
    return ChatViewsKitConversationScreen::initWithConversationType(self, type, targetId);
}

void ChatViewsKit::screenLoaded(const std::shared_ptr<ChatViewsKitConversationScreen>& screen)
{
    // Prunes destroyed screens on each load, so the list only grows with live ones.
    std::erase_if(screens_, [](const auto& w) { return w.expired(); });
    screens_.push_back(screen);
}

std::vector<std::shared_ptr<ChatViewsKitConversationScreen>> ChatViewsKit::conversationScreens(int type,
                                                                                               const QString& targetId)
{
    std::vector<std::shared_ptr<ChatViewsKitConversationScreen>> out;
    // Several screens may show the same conversation; every live match is returned.
    for (const auto& w : screens_)
        if (auto s = w.lock(); s && s->conversationType() == type && s->targetId() == targetId)
            out.push_back(std::move(s));
    return out;
}

// Keeps, per conversation, given-back words ordered by order and puts them at the head of text,
// one per line. Example: empty, text "abc", words "hi", order 5 gives "hi\nabc"; then text
// "hi\nabc", words "yo", order 3 gives "yo\nhi\nabc".
QString ChatViewsKit::withGivenBack(int type, const QString& targetId, const QString& text, const QString& words,
                                    quint64 order)
{
    const QChar lineBreak(u'\n');
    auto& given = givenBack_[QString::number(type) + lineBreak + targetId];
    auto head = [&given, lineBreak] {
        QStringList all;
        for (const auto& [at, w] : given)
            all << w;
        return all.join(lineBreak);
    };
    QString before = head();
    // If the text no longer begins with what was given back, it was edited away and the record
    // starts over.
    if (given.empty() || !text.startsWith(before)) {
        given.clear();
        before.clear();
    }
    QString rest = text.mid(before.size());
    given[order] = words;
    // Keeps a line break between the given-back head and the rest of the text.
    if (!rest.isEmpty() && !rest.startsWith(lineBreak))
        rest.prepend(lineBreak);
    return head() + rest;
}

void ChatViewsKit::holdRefused(const QString& account, int type, const QString& targetId, const QString& words,
                               quint64 order)
{
    // Written by nobody signed in, they belong to no one.
    if (account.isEmpty())
        return;
    // Kept per account, so words refused under one user are given back only to that user.
    refusedHeld_[account].push_back(HeldWords{type, targetId, words, order});
    // Tries at once; if the account is not the signed-in one or the store is not ready, they stay
    // held.
    giveBackHeld(false);
}

void ChatViewsKit::giveBackHeld(bool connected)
{
    const QString me = engine_->currentUserId().value_or(QString());
    // connected skips the store check: right after a connect the words are given back before the
    // store reports ready. Held words of other accounts stay.
    if (me.isEmpty() || !refusedHeld_.contains(me) || (!connected && !engine_->storeReady()))
        return;
    // take removes the list before giving back, so each held entry is given back at most once.
    const std::vector<HeldWords> held = refusedHeld_.take(me);
    for (const HeldWords& h : held)
        ChatViewsKitConversationScreen::giveBackRefused(*this, h.type, h.targetId, nullptr, h.words, h.order);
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
    // Each callback hops to the main thread through onMain, so the kit's state is touched only
    // there and callbacks are dropped once the kit is gone.
    engine_->connectWithToken(
        token,
        [weak, success](const QString& userId) {
            onMain(weak, [success, userId](ChatViewsKit& kit) {
                // Another user signed in: the names kept belong to the last one's peers.
                if (!kit.signedIn_.isEmpty() && kit.signedIn_ != userId) {
                    kit.users_.clear();
                    kit.discussions_.clear();
                    kit.discussionsAsked_.clear();
                    kit.groups_.clear();
                    kit.groupsAsked_.clear();
                    ++kit.generation_;
                    kit.givenBack_.clear();
                    kit.endNameWaits();
                }
                kit.signedIn_ = userId;
                // true gives back this user's held words without waiting for the store.
                kit.giveBackHeld(true);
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
    // The same clearing as a user switch, plus signedIn_, so the next connect counts as a fresh
    // sign-in.
    users_.clear();
    discussions_.clear();
    discussionsAsked_.clear();
    groups_.clear();
    groupsAsked_.clear();
    signedIn_.clear();
    ++generation_;
    givenBack_.clear();
    // What waited for names of the user who left is not done for anyone.
    endNameWaits();
}

void ChatViewsKit::setUserInfoDataSource(std::weak_ptr<ChatViewsKitUserInfoSource> source)
{
    source_ = std::move(source);
    // Unanswered entries stop counting as asked, so the next userInfo call asks the new source.
    forgetUnanswered();
}

void ChatViewsKit::setReceiveMessageDelegate(std::weak_ptr<ChatViewsKitReceiveDelegate> delegate)
{
    delegate_ = std::move(delegate);
}

std::shared_ptr<ZVUserInfo> ChatViewsKit::currentUserInfo()
{
    const QString me = engine_->currentUserId().value_or(QString());
    // With nobody signed in an empty info is returned and nothing is cached.
    return me.isEmpty() ? std::make_shared<ZVUserInfo>() : userInfo(me);
}

std::shared_ptr<ZVUserInfo> ChatViewsKit::userInfo(const QString& userId)
{
    // At kUsersKept entries a new id first evicts the least recently used; an id already cached
    // never triggers eviction.
    if (users_.size() >= kUsersKept && !users_.contains(userId))
        forgetLeastRecentlyUsed();
    Entry& entry = users_[userId];
    // uses_ only grows, so used orders entries by last access for eviction.
    entry.used = ++uses_;
    if (!entry.info)
        entry.info = std::make_shared<ZVUserInfo>(userId, userId, kPlaceholderImage);
    auto source = source_.lock();
    const long long now = pf::Clock::shared().nowMs();
    // Asks the source when nothing is answered yet or askAgain marked the entry stale, one ask at
    // a time per entry; without a source nothing is asked.
    if ((!entry.answered || entry.stale) && !entry.asking && source) {
        entry.asking = true;
        ++entry.asked;
        std::weak_ptr<ChatViewsKit> weak = shared_from_this();
        const quint64 generation = generation_;
        source->getLearnedUserInfoWithUserId(
            userId, [weak, userId, generation, now](std::shared_ptr<ZVUserInfo> info, long long learnedAtMs) {
                onMain(weak, [userId, generation, info, learnedAtMs, now](ChatViewsKit& kit) {
                    // A logout or user switch since the ask changes generation_, and the answer is
                    // dropped.
                    if (kit.generation_ != generation)
                        return;
                    kit.answer(userId, info, learnedAtMs < 0 ? now : learnedAtMs);
                    kit.checkNameWaits();
                });
            });
    }
    // The source may never name a member who is no friend: the engine's name stands in.
    if (!entry.answered && !entry.engineAsked && !userId.isEmpty()) {
        // engineAsked limits the engine lookup to one per entry until deliver clears it;
        // engineAnswering marks it in flight for nameComing.
        entry.engineAsked = true;
        entry.engineAnswering = true;
        entry.engineAskedAtMs = now;
        std::weak_ptr<ChatViewsKit> weak = shared_from_this();
        const quint64 generation = generation_;
        // Found or not: the lookup is over. Later, never inside the table reload that asked.
        auto answered = [weak, userId, generation, now](const std::shared_ptr<ZVUserInfo>& info) {
            onMain(weak, [userId, generation, info, now](ChatViewsKit& kit) {
                if (kit.generation_ != generation)
                    return;
                // The entry may have been evicted meanwhile; only learned would add it again.
                if (auto it = kit.users_.find(userId); it != kit.users_.end())
                    it->engineAnswering = false;
                // The time of asking is the learned time, so a sender name carried later by a
                // message, with a newer time, is not replaced.
                if (info)
                    kit.learned(userId, info->storedName().value_or(QString()), info->portraitUri().value_or(QString()),
                                now);
                kit.checkNameWaits();
            });
        };
        // Failure reports null, so engineAnswering is cleared and waits are rechecked either way.
        engine_->getUserInfo(userId, answered, [answered](int) { answered(nullptr); });
    }
    return users_[userId].info;
}

void ChatViewsKit::learned(const QString& userId, const QString& name, const QString& portrait, long long learnedAtMs)
{
    // Empty names are ignored, so a blank sender never replaces the id fallback.
    if (userId.isEmpty() || name.isEmpty())
        return;
    Entry& entry = users_[userId];
    // The app's record wins; of the engine's, an older one (a slow lookup) never
    // replaces a newer one (a message's sender).
    if (entry.answered || learnedAtMs < entry.learnedAtMs)
        return;
    entry.learnedAtMs = learnedAtMs;
    auto shown = std::make_shared<ZVUserInfo>(userId, name, portrait.isEmpty() ? kPlaceholderImage : portrait);
    // An equal record posts no change, though learnedAtMs has already advanced.
    if (entry.info && entry.info->isEqual(*shown))
        return;
    entry.info = shown;
    changed(userId);
}

void ChatViewsKit::askAgain()
{
    for (auto it = users_.begin(); it != users_.end(); ++it) {
        // Ends every ask in flight and marks each answered entry stale, so the next userInfo asks
        // the source again; unanswered entries are asked anyway.
        it->asking = false;
        it->stale = it->answered;
    }
}

void ChatViewsKit::refreshUserInfoCache(const std::shared_ptr<ZVUserInfo>& info, const QString& userId,
                                        long long learnedAtMs)
{
    if (!info || userId.isEmpty())
        return;
    // Any negative time means now.
    const long long at = learnedAtMs < 0 ? pf::Clock::shared().nowMs() : learnedAtMs;
    // answer refuses a record older than one already answered; then nothing is passed on.
    if (!answer(userId, info, at))
        return;
    // The source gets the stored record, which carries the id as name if info had none.
    if (auto source = source_.lock())
        source->userInfoLearned(users_[userId].info, at);
    // For the signed-in user, the engine's record of the current user is updated too.
    if (engine_->currentUserId() == userId)
        engine_->setCurrentUserInfo(std::make_shared<ZVUserInfo>(userId, info->storedName(), info->portraitUri()));
}

QString ChatViewsKit::discussionTitle(const QString& discussionId, const QString& stored)
{
    // For discussions, a name learned from the engine or a rename notice wins over the stored
    // title; a stored title equal to the id counts as none.
    const auto known = discussions_.constFind(discussionId);
    if (known != discussions_.cend())
        return *known;
    if (!stored.isEmpty() && stored != discussionId)
        return stored;
    // Asked once per id per generation; until an answer comes the id is the title.
    if (!discussionId.isEmpty() && !discussionsAsked_.contains(discussionId)) {
        discussionsAsked_.insert(discussionId);
        std::weak_ptr<ChatViewsKit> weak = shared_from_this();
        const quint64 generation = generation_;
        engine_->getDiscussion(
            discussionId,
            [weak, discussionId, generation](const std::shared_ptr<ZVDiscussion>& d) {
                const QString name = d ? d->discussionName.value_or(QString()) : QString();
                onMain(weak, [discussionId, generation, name](ChatViewsKit& kit) {
                    // A name already known, such as from a rename notice that arrived first, is
                    // not overwritten by the lookup.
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
    // Empty or unchanged names post nothing.
    if (discussionId.isEmpty() || name.isEmpty() || discussions_.value(discussionId) == name)
        return;
    discussions_[discussionId] = name;
    pf::NotificationCenter::defaultCenter().postNotificationName(
        kTitleNotification, {}, QVariantMap{{"type", 2}, {"targetId", discussionId}, {"title", name}});
}

namespace {

// A title that names the conversation, not just its id.
bool titleNames(const QString& title, const QString& targetId) { return !title.isEmpty() && title != targetId; }

}  // namespace

QString ChatViewsKit::groupTitle(const QString& groupId, const QString& stored)
{
    // For groups the order is reversed: a stored title that names the group wins over the cached
    // one.
    if (titleNames(stored, groupId))
        return stored;
    const auto known = groups_.constFind(groupId);
    if (known != groups_.cend())
        return *known;
    if (!groupId.isEmpty() && !groupsAsked_.contains(groupId)) {
        groupsAsked_.insert(groupId);
        std::weak_ptr<ChatViewsKit> weak = shared_from_this();
        const quint64 generation = generation_;
        engine_->getGroup(
            groupId,
            [weak, groupId, generation](const std::shared_ptr<ZVGroup>& g) {
                const QString name = g ? g->groupName.value_or(QString()) : QString();
                onMain(weak, [groupId, generation, name](ChatViewsKit& kit) {
                    // An empty name or one equal to the id is neither cached nor posted.
                    if (kit.generation_ != generation || !titleNames(name, groupId))
                        return;
                    kit.groups_[groupId] = name;
                    // A title stored since the lookup went out is the newer record.
                    if (titleNames(kit.storedGroupTitle(groupId), groupId))
                        return;
                    pf::NotificationCenter::defaultCenter().postNotificationName(
                        kTitleNotification, {},
                        QVariantMap{{"type", int(ZVConversationType::Group)}, {"targetId", groupId}, {"title", name}});
                });
            },
            [](int) {});
    }
    return groupId;
}

QString ChatViewsKit::storedGroupTitle(const QString& groupId) const
{
    QString stored;
    // If several group conversations match, the last one's title is returned; none gives an empty
    // string.
    for (const auto& c : engine_->conversations({ZVConversationType::Group}))
        if (c && c->conversationType == ZVConversationType::Group && c->targetId.value_or(QString()) == groupId)
            stored = c->conversationTitle.value_or(QString());
    return stored;
}

bool ChatViewsKit::answer(const QString& userId, std::shared_ptr<ZVUserInfo> info, long long learnedAtMs)
{
    // The ask is over even when no info came, so asking is cleared before the null check.
    if (auto it = users_.find(userId); it != users_.end())
        it->asking = false;
    if (!info)
        return false;
    Entry& entry = users_[userId];
    // Any answer ends stale, even one rejected next as older.
    entry.stale = false;
    // What the app learned later stays: an answer fetched before it is older.
    if (entry.answered && learnedAtMs < entry.learnedAtMs)
        return false;
    auto shown = std::make_shared<ZVUserInfo>(userId, info->storedName(), info->portraitUri());
    // A record without a name shows the id instead.
    if (!shown->storedName() || shown->storedName()->isEmpty())
        shown->setName(userId);
    // Also true on the first app answer, so it posts a change even when it matches the engine's
    // name.
    const bool differs = !entry.info || !entry.answered || !entry.info->isEqual(*shown);
    entry.info = shown;
    entry.answered = true;
    entry.learnedAtMs = learnedAtMs;
    if (differs)
        changed(userId);
    return true;
}

void ChatViewsKit::changed(const QString& userId)
{
    // changedSet_ keeps each id once per batch; changed_ keeps first-change order.
    if (changedSet_.contains(userId))
        return;
    changedSet_.insert(userId);
    changed_ << userId;
    // Only the first id of a batch schedules the post; ids added before the main queue runs ride
    // along. Three changes in one pass give one notification with three ids.
    if (changed_.size() > 1)
        return;
    // A friend list hands over thousands at once: the lists redraw once for them all.
    onMain(weak_from_this(), [](ChatViewsKit& kit) {
        // exchange empties the batch before posting, so a change made by a listener starts a new
        // batch.
        const QStringList ids = std::exchange(kit.changed_, {});
        kit.changedSet_.clear();
        pf::NotificationCenter::defaultCenter().postNotificationName(kUserInfoNotification, {},
                                                                     QVariantMap{{"userIds", ids}});
        kit.checkNameWaits();
    });
}

long long ChatViewsKit::namedAtMs(const QString& userId) const
{
    const auto it = users_.constFind(userId);
    // -1 unless the app's source answered; an engine name does not count.
    return it == users_.cend() || !it->answered ? -1 : it->learnedAtMs;
}

bool ChatViewsKit::knowsName(const QString& userId) const
{
    const auto it = users_.constFind(userId);
    // A name from either source counts: answered by the app, or a learned time from the engine.
    return it != users_.cend() && (it->answered || it->learnedAtMs >= 0);
}

// The wait finishes once every listed name is known or no longer coming, or after boundMs;
// endNameWaits ends it instead.
ChatViewsKit::NameWaitPtr ChatViewsKit::whenNamed(const QStringList& userIds, long long boundMs,
                                                  std::function<void()> done, std::function<void()> ended)
{
    auto wait = std::make_shared<NameWait>();
    for (const QString& id : userIds) {
        // Asks for any id not yet named; only ids with a lookup in flight are then waited on.
        userInfo(id);  // asks whom the kit does not name yet
        if (!id.isEmpty() && !knowsName(id) && nameComing(id))
            wait->userIds << id;
    }
    if (wait->userIds.isEmpty()) {
        // Nothing to wait for: done runs at once, before returning, and no wait is returned.
        if (done)
            done();
        return nullptr;
    }
    wait->done = std::move(done);
    wait->ended = std::move(ended);
    std::weak_ptr<ChatViewsKit> weak = shared_from_this();
    std::weak_ptr<NameWait> weakWait = wait;
    // The timer holds only weak pointers: if the caller drops the returned wait, the timer does
    // nothing.
    wait->bound = pf::after(boundMs, [weak, weakWait] {
        auto kit = weak.lock();
        auto wait = weakWait.lock();
        if (!kit || !wait)
            return;
        std::erase_if(kit->nameWaits_, [&wait](const std::weak_ptr<NameWait>& w) { return w.lock() == wait; });
        wait->finish();
    });
    // The kit holds the wait weakly; the caller's returned pointer keeps it alive.
    nameWaits_.push_back(wait);
    return wait;
}

void ChatViewsKit::endNameWaits()
{
    // exchange empties the list first, so waits ended here are no longer in nameWaits_ while end
    // runs.
    for (const auto& weak : std::exchange(nameWaits_, {}))
        if (auto wait = weak.lock())
            wait->end();
}

bool ChatViewsKit::nameComing(const QString& userId) const
{
    const auto it = users_.constFind(userId);
    return it != users_.cend() && (it->asking || it->engineAnswering);
}

void ChatViewsKit::checkNameWaits()
{
    if (nameWaits_.empty())
        return;
    std::vector<std::shared_ptr<NameWait>> ready;
    // Drops dead waits and pulls out those whose every id is known or no longer coming.
    std::erase_if(nameWaits_, [&](const std::weak_ptr<NameWait>& weak) {
        auto wait = weak.lock();
        if (!wait)
            return true;
        for (const QString& id : std::as_const(wait->userIds))
            if (!knowsName(id) && nameComing(id))
                return false;
        ready.push_back(std::move(wait));
        return true;
    });
    // finish runs after the filtering, so callbacks that add waits never change nameWaits_
    // mid-pass.
    for (const auto& wait : ready)
        wait->finish();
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
    // being asked stays: its answer has a place to land. The signed-in user stays too:
    // a discussion is named after them, at any time.
    const QString me = engine_->currentUserId().value_or(QString());
    // Entries being asked and the signed-in user are never evicted.
    auto keep = [&me](QHash<QString, Entry>::const_iterator it) { return it->asking || it.key() == me; };
    std::vector<quint64> uses;
    for (auto it = users_.cbegin(); it != users_.cend(); ++it)
        if (!keep(it))
            uses.push_back(it->used);
    // If every entry is kept, nothing goes and the cache grows past kUsersKept.
    if (uses.empty())
        return;
    const size_t forget = std::max<size_t>(1, size_t(kUsersKept) / 4);
    // nth_element puts the forget-th smallest use at cut; every evictable entry used at or before
    // it goes. Example: uses {5,9,2,7} with forget 2 gives 5, removing the entries used at 2 and
    // 5.
    auto cut = uses.begin() + std::ptrdiff_t(std::min(forget, uses.size()) - 1);
    std::nth_element(uses.begin(), cut, uses.end());
    const quint64 oldest = *cut;
    users_.removeIf([&](QHash<QString, Entry>::iterator it) { return !keep(it) && it->used <= oldest; });
}

void ChatViewsKit::forgetUnanswered()
{
    // Only unanswered entries lose their in-flight mark; answered ones keep it.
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
    // Moves delivery from the engine's thread to the main thread; the extra argument is unused.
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
            learned(senderId, sender->storedName().value_or(QString()), sender->portraitUri().value_or(QString()),
                    pf::Clock::shared().nowMs());
        const auto* notice = dynamic_cast<const ZVDiscussionNotificationMessage*>(content.get());
        // Only a discussion notice of type 3 in a discussion conversation renames it, with the
        // name from its extension.
        if (notice && notice->type == 3 && message->conversationType == ZVConversationType::Discussion)
            discussionRenamed(message->targetId.value_or(QString()), notice->extension.value_or(QString()));
    }
    // A sender the app does not name is looked up again at the next showing: what the
    // engine knew may have changed since.
    if (auto it = users_.find(senderId); it != users_.end() && !it->answered && it->engineAsked &&
                                         pf::Clock::shared().nowMs() - it->engineAskedAtMs >= kLookUpAgainMs)
        it->engineAsked = false;
    // The delegate hears the message before the notification is posted.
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
    // Only whether anyone is typing is passed on, not who.
    const bool typing = status && !status->isEmpty();
    onMain(weak_from_this(), [type, targetId, typing](ChatViewsKit&) {
        pf::NotificationCenter::defaultCenter().postNotificationName(
            kTypingNotification, {}, QVariantMap{{"type", type}, {"targetId", targetId}, {"typing", typing}});
    });
}
