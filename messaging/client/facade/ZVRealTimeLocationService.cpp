/*
 * Keeps the client's real-time location sharing state: the settings and a table of sessions keyed
 * by conversation, both guarded by mutex_. Sessions are made lazily by sessionLocked, both for
 * callers of getRealTimeLocation and for sharing contents that the receive chain hands to
 * onReceived. Each time a session is looked up, sessions held by the table alone that report
 * themselves disposable are dropped first. Dropped sessions go into a vector that outlives the
 * lock, so they are destroyed only after mutex_ is released. Sessions reach back through
 * sendMessage, deleteMessage and postReceivedMessage, which defer to the main executor or main
 * queue and do nothing once the weakly held services are gone.
 */
#include "messaging/client/facade/ZVRealTimeLocationService.h"

#include "messaging/client/content/ZVRealTimeLocationMessages.h"
#include "messaging/client/facade/ZVBridges.h"
#include "messaging/client/location/ZVRealTimeLocation.h"
#include "messaging/client/log/ZVLogger.h"
#include "messaging/client/records/ZVMessage.h"
#include "messaging/client/records/ZVStatus.h"
#include "messaging/core/api/ResultCodes.h"
#include "platform/foundation/MainQueue.h"

#include <algorithm>
#include <typeinfo>

namespace {

// A null content answers false; typeid on *content reads the dynamic type, so only the four listed
// classes match.
bool isSharingContent(const ZVMessageContent* content)
{
    // Exactly these classes: a kind derived from one does not count.
    return content && (typeid(*content) == typeid(ZVRealTimeLocationStatusMessage) ||
                       typeid(*content) == typeid(ZVRealTimeLocationQuitMessage) ||
                       typeid(*content) == typeid(ZVRealTimeLocationStartMessage) ||
                       typeid(*content) == typeid(ZVRealTimeLocationJoinMessage));
}

// A linear search over the allowed types; an empty list allows no conversation type at all.
bool allowed(const ZVRealTimeLocationService::Settings& s, int type)
{
    return std::find(s.conversationTypes.begin(), s.conversationTypes.end(), type) != s.conversationTypes.end();
}

}  // namespace

// main_ and clock_ fall back to the platform's main executor and current clock when the hooks
// leave them empty.
ZVRealTimeLocationService::ZVRealTimeLocationService(Hooks readers, std::weak_ptr<ZVDiscussionReader> discussions,
                                                     std::weak_ptr<ZVMessageSender> sending,
                                                     std::weak_ptr<ZVMessageStore> store,
                                                     ZVLocalMessageDelivery* delivery)
    : hooks_(std::move(readers)),
      discussions_(std::move(discussions)),
      sending_(std::move(sending)),
      store_(std::move(store)),
      delivery_(delivery),
      main_(hooks_.main ? hooks_.main : pf::mainExecutor()),
      clock_(hooks_.clock ? hooks_.clock : pf::currentClock())
{ }

ZVRealTimeLocationService::~ZVRealTimeLocationService() = default;

// The key is the type in decimal followed by the target: for example, type 1 with target "u42"
// gives "1u42".
QString ZVRealTimeLocationService::sessionKey(int conversationType, const QString& targetId)
{
    return QString::number(static_cast<unsigned long>(static_cast<unsigned>(conversationType))) + targetId;
}

void ZVRealTimeLocationService::initWithReceiveMessageListener(ZVReceiveMessageListener* listener)
{
    {
        std::lock_guard lock(mutex_);
        listener_ = listener;
    }
    // weak_from_this gives an empty pointer unless the service is owned by a shared_ptr, so the
    // hook only works for a shared service; it is set outside mutex_, so the listener's own code
    // never runs under this lock.
    if (listener)
        listener->setReceiveHook(std::weak_ptr<ZVRealTimeLocationReceiveMessageDelegate>(weak_from_this()));
}

void ZVRealTimeLocationService::configure(bool enabled, std::vector<int> conversationTypes, int maxParticipants,
                                          double refreshInterval, double distanceFilter)
{
    {
        // The pass over the sessions holds the lock: the table cannot change under it.
        std::lock_guard lock(mutex_);
        // configured_ follows enabled, so configure(false, ...) stops both the hand-out and
        // session making in onReceived, while existing sessions stay in the table.
        settings_ = {enabled, std::move(conversationTypes), maxParticipants, refreshInterval, distanceFilter};
        configured_ = enabled;
        // Only the refresh interval and the distance filter reach live sessions; a new cap or type
        // list affects only later checks.
        for (const auto& [key, session] : locationShareDictionary_) {
            session->setRefreshTimeInterval(refreshInterval);
            session->setDistanceFilter(distanceFilter);
        }
    }
    // The registrar runs outside the lock and on every configure, including each navigation
    // refresh.
    if (hooks_.registrar)
        hooks_.registrar();
}

void ZVRealTimeLocationService::configureDefaults()
{
    configure(true, {ZVConversationType::Private, ZVConversationType::Discussion}, 5, 5.0, 50.0);
}

// The navigation data is ignored: every refresh reapplies the defaults and overwrites any earlier
// configure call.
void ZVRealTimeLocationService::OnNaviDataRefresh(const std::shared_ptr<const ZVNaviDataInfo>&) { configureDefaults(); }

bool ZVRealTimeLocationService::isConfigured() const
{
    std::lock_guard lock(mutex_);
    return configured_;
}

ZVRealTimeLocationService::Settings ZVRealTimeLocationService::settings() const
{
    std::lock_guard lock(mutex_);
    return settings_;
}

ZVReceiveMessageListener* ZVRealTimeLocationService::receiveMessageListener() const
{
    std::lock_guard lock(mutex_);
    return listener_;
}

int ZVRealTimeLocationService::sessionCount() const
{
    std::lock_guard lock(mutex_);
    return int(locationShareDictionary_.size());
}

void ZVRealTimeLocationService::setCurrentUserId(const QString& userId)
{
    std::lock_guard lock(mutex_);
    currentUserId_ = userId;
}

QString ZVRealTimeLocationService::currentUserId() const
{
    std::lock_guard lock(mutex_);
    return currentUserId_;
}

// Requires mutex_ to be held; sessions are moved into dropped rather than destroyed here, and
// erase's return value keeps the iteration valid.
void ZVRealTimeLocationService::dropRestingSessionsLocked(std::vector<std::shared_ptr<ZVRealTimeLocation>>& dropped)
{
    for (auto it = locationShareDictionary_.begin(); it != locationShareDictionary_.end();) {
        // Only the table holds it: nobody would notice it go.
        if (it->second.use_count() == 1 && it->second->isDisposable()) {
            dropped.push_back(std::move(it->second));
            it = locationShareDictionary_.erase(it);
        } else {
            ++it;
        }
    }
}

// Requires mutex_ to be held. Dropping runs before the lookup, so a resting session under the same
// key is let go and a fresh one is made in its place. operator[] inserts an empty slot that is
// filled at once, so the table never keeps a null entry.
std::shared_ptr<ZVRealTimeLocation>
ZVRealTimeLocationService::sessionLocked(int conversationType, const QString& targetId,
                                         std::vector<std::shared_ptr<ZVRealTimeLocation>>& dropped)
{
    dropRestingSessionsLocked(dropped);
    auto& slot = locationShareDictionary_[sessionKey(conversationType, targetId)];
    if (!slot) {
        // New sessions run on workQueue_'s executor, take the current settings and hold the
        // service only weakly.
        slot = ZVRealTimeLocation::realTimeLocationWithtype(conversationType, targetId, workQueue_.executor());
        slot->setRefreshTimeInterval(settings_.refreshInterval);
        slot->setDistanceFilter(settings_.distanceFilter);
        slot->setLocationShareService(weak_from_this());
        slot->setParticipantTimeroutSec(participantTimeroutSec_);
    }
    return slot;
}

std::shared_ptr<ZVRealTimeLocation> ZVRealTimeLocationService::getRealTimeLocation(int conversationType,
                                                                                   const QString& targetId)
{
    std::vector<std::shared_ptr<ZVRealTimeLocation>> dropped;  // freed after the lock
    std::lock_guard lock(mutex_);
    return sessionLocked(conversationType, targetId, dropped);
}

// The checks run in this order: sharing off, type not allowed, cap below 1. A discussion is then
// read and compared with the cap: with a cap of 5, five members pass and six fail with 2.
void ZVRealTimeLocationService::getRealTimeLocation(int conversationType, const QString& targetId, ProxyBlock success,
                                                    ZVErrorBlock error)
{
    // fail returns nothing, so return fail(...) ends the call; it logs at level 5 only when it is
    // given a text.
    auto fail = [&error](int code, const char* line) {
        if (line)
            zvLog(QString::fromLatin1(line), 5);
        if (error)
            error(code);
    };
    Settings s;
    {
        std::lock_guard lock(mutex_);
        if (!configured_)
            return fail(0, "Don't support Real Time Location Share.");
        // The settings are copied so the checks and the discussion callback use one snapshot
        // without holding the lock.
        s = settings_;
    }
    if (!allowed(s, conversationType))
        return fail(1, "This conversationType don't support Real Time Location Share.");
    // Never configured so; answered rather than left without a word.
    if (s.maxParticipants < 1)
        return fail(2, nullptr);
    if (conversationType != ZVConversationType::Discussion) {
        if (success)
            success(getRealTimeLocation(conversationType, targetId));
        return;
    }
    // Once the discussion reader has gone, the request fails with 3 and no read is made.
    auto reader = discussions_.lock();
    if (!reader)
        return fail(3, nullptr);
    // The callback copies the callbacks and the cap and holds the service weakly, so it can run
    // after this call returns; if the service has gone by then, it answers 3.
    std::weak_ptr<ZVRealTimeLocationService> weak = weak_from_this();
    const int cap = s.maxParticipants;
    reader->getDiscussion(
        targetId,
        [weak, conversationType, targetId, success, error, cap](const std::shared_ptr<ZVDiscussion>& discussion) {
            auto self = weak.lock();
            if (!self || !discussion) {
                if (error)
                    error(3);
                return;
            }
            if (discussion->memberIdList.size() > cap) {
                if (error)
                    error(2);
                return;
            }
            if (success)
                success(self->getRealTimeLocation(conversationType, targetId));
        },
        [error](int) {
            if (error)
                error(3);
        });
}

bool ZVRealTimeLocationService::onReceived(const std::shared_ptr<ZVMessage>& message)
{
    // The content check comes first: other messages return false without taking the lock.
    if (!message || !isSharingContent(message->content.get()))
        return false;
    std::vector<std::shared_ptr<ZVRealTimeLocation>> dropped;  // freed after the lock
    std::shared_ptr<ZVRealTimeLocation> session;
    {
        std::lock_guard lock(mutex_);
        // Taken out of the chain either way; a session only where sharing may happen.
        if (configured_ && allowed(settings_, message->conversationType))
            session = sessionLocked(message->conversationType, message->targetId.value_or(QString()), dropped);
    }
    // The session handles the message outside mutex_; dropped sessions are freed when the function
    // returns.
    if (session)
        session->onReveiveLocationShareMessage(message);
    return true;
}

void ZVRealTimeLocationService::postReceivedMessage(const std::shared_ptr<ZVMessage>& message, bool save)
{
    // The call ends silently without a listener or a delivery; the listener is only checked here,
    // and the message goes through delivery_.
    if (!message || !receiveMessageListener() || !delivery_)
        return;
    auto post = [sending = sending_, delivery = delivery_, message, save] {
        // Dropped once the send service has gone (the client is going).
        if (!sending.expired())
            delivery->DeliverLocalMessage(message, save);
    };
    pf::runOrPost(pf::mainQueue(), std::move(post));
}

void ZVRealTimeLocationService::sendMessage(int type, const QString& targetId,
                                            std::shared_ptr<ZVMessageContent> content,
                                            const std::optional<QString>& pushContent, SendSuccess success,
                                            SendError error,
                                            std::function<void(const std::shared_ptr<ZVMessage>&)> sent)
{
    // The send always hops to main_. The sender is looked up only when the task runs; if it has
    // gone, sent receives null and success and error are never called.
    main_->async([sending = sending_, type, targetId, content, pushContent, success, error, sent] {
        auto s = sending.lock();
        auto message = s ? s->sendMessage(type, targetId, content, pushContent, std::nullopt, success, error) : nullptr;
        if (sent)
            sent(message);
    });
}

void ZVRealTimeLocationService::deleteMessage(qint64 messageId)
{
    // Nothing is deleted once the store has gone.
    if (auto store = store_.lock())
        store->deleteMessages(QVariantList{messageId});
}
