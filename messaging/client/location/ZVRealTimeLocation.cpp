/*
 * Runs one conversation's real-time location sharing as a state machine whose handlers turn user
 * requests, received sharing contents, device positions and refresh ticks into state changes,
 * participant and place updates, sent contents and observer notices. Each entry point only posts a
 * numbered event to the machine; the handler of the current state then calls the participant,
 * message, position and timer helpers below. Participants and places sit behind one mutex, the
 * observer list behind another and the timer handle behind a third. The location manager is
 * created, stopped and dropped only inside tasks posted to the main queue. Observer notices are
 * posted to the work queue, and status-change and start-failure notices first wait on a one-shot
 * timer.
 */
#include "messaging/client/location/ZVRealTimeLocation.h"

#include "messaging/client/content/ZVRealTimeLocationMessages.h"
#include "messaging/client/facade/ZVRealTimeLocationService.h"
#include "messaging/client/log/ZVLogger.h"
#include "messaging/client/records/ZVMessage.h"
#include "platform/foundation/MainQueue.h"

#include <algorithm>
#include <typeinfo>

namespace {

// Yields the message an event object carries, or null when the object holds anything other than
// exactly a std::shared_ptr<ZVMessage>.
std::shared_ptr<ZVMessage> messageOf(const std::any& object)
{
    // The pointer form of any_cast returns null on a type mismatch instead of throwing, so a wrong
    // or empty object degrades to no message.
    const auto* m = std::any_cast<std::shared_ptr<ZVMessage>>(&object);
    return m ? *m : nullptr;
}

// Empty when there is no message or it has no sender; callers then add or remove an empty user id.
QString senderOf(const std::any& object)
{
    auto m = messageOf(object);
    return m ? m->senderUserId.value_or(QString()) : QString();
}

// The place a status content carries; none for any other content.
std::optional<pf::Location> placeOf(const std::any& object)
{
    auto m = messageOf(object);
    // dynamic_cast also accepts subclasses of the status content, unlike isStatus below.
    auto* status = m ? dynamic_cast<ZVRealTimeLocationStatusMessage*>(m->content.get()) : nullptr;
    return status ? status->location : std::nullopt;
}

bool isStatus(const std::any& object)
{
    auto m = messageOf(object);
    // An exact typeid match: a subclass of the status content does not count here, though placeOf
    // would still read its place.
    return m && m->content && typeid(*m->content) == typeid(ZVRealTimeLocationStatusMessage);
}

// std::any only matches the exact stored type, so an int stored where qint64 is asked for yields
// the fallback.
template <class T> T valueOf(const std::any& object, T fallback)
{
    const auto* v = std::any_cast<T>(&object);
    return v ? *v : fallback;
}

}  // namespace

// The only way to get a working session: the state blocks need weak_from_this, which is empty
// until a shared_ptr owns the object.
std::shared_ptr<ZVRealTimeLocation>
ZVRealTimeLocation::realTimeLocationWithtype(int conversationType, const QString& targetId, pf::ExecutorPtr workQueue)
{
    auto session = std::make_shared<ZVRealTimeLocation>(conversationType, targetId, std::move(workQueue));
    // Builds the states and starts the machine, so by return the machine has already run idle's
    // enter step.
    session->initStateMachine();
    return session;
}

ZVRealTimeLocation::ZVRealTimeLocation(int conversationType, QString targetId, pf::ExecutorPtr workQueue)
    : targetId_(std::move(targetId)), conversationType_(conversationType), workQueue_(std::move(workQueue))
{ }

// The timer handle is moved out under the lock and cancelled after it is released, the same way
// stopRefreshTimer does it.
ZVRealTimeLocation::~ZVRealTimeLocation()
{
    pf::TimerPtr timer;
    {
        std::lock_guard lock(timerMutex_);
        timer = std::move(refreshTimer_);
    }
    if (timer)
        timer->cancel();
    // The manager belongs to the main queue: stopped and dropped there.
    if (auto manager = std::move(locationManager_))
        pf::mainExecutor()->async([manager] { manager->stopUpdatingLocation(); });
}

// Without a service the main executor, the current clock and an empty user id stand in.
pf::ExecutorPtr ZVRealTimeLocation::mainQueue() const
{
    auto s = service();
    return s ? s->mainQueue() : pf::mainExecutor();
}

std::shared_ptr<pf::Clock> ZVRealTimeLocation::clock() const
{
    auto s = service();
    return s ? s->clock() : pf::currentClock();
}

QString ZVRealTimeLocation::me() const
{
    auto s = service();
    return s ? s->currentUserId() : QString();
}

// ---- states -------------------------------------------------------------------------

std::shared_ptr<ZVState> ZVRealTimeLocation::makeState(const char* name, ZVState::StepBlock enter,
                                                       ZVState::EventBlock handler, ZVState::StepBlock leave)
{
    // State names are Latin-1 literals; state(name) in the header looks them up by these strings.
    return ZVState::stateWithName(QString::fromLatin1(name), std::move(enter), std::move(handler), std::move(leave));
}

void ZVRealTimeLocation::initStateMachine()
{
    // The blocks hold the session weakly: it owns the machine that owns them.
    std::weak_ptr<ZVRealTimeLocation> weak = weak_from_this();
    // Adapts a session-level step into the machine's StepBlock; with the session gone it answers
    // true without running anything.
    auto step = [weak](std::function<bool(ZVRealTimeLocation&)> fn) {
        return [weak, fn](ZVStateMachine&) {
            auto self = weak.lock();
            return self ? fn(*self) : true;
        };
    };
    // Binds a member handler as the state's EventBlock, dropping the fourth argument the machine
    // passes.
    auto events = [weak](bool (ZVRealTimeLocation::*fn)(ZVStateMachine&, qint64, const std::any&)) {
        return [weak, fn](ZVStateMachine& m, qint64 event, const std::any& object, const std::any&) {
            auto self = weak.lock();
            return self ? ((*self).*fn)(m, event, object) : true;
        };
    };

    idleState_ = makeState("idleState", step([](ZVRealTimeLocation& s) {
                               zvLog(QStringLiteral("enter idleState"), 2);
                               // Idle reports status 0 on every entry, including when the machine
                               // starts.
                               s.notifyLocationshareStatusChange(0);
                               return true;
                           }),
                           events(&ZVRealTimeLocation::idleEvent), step([](ZVRealTimeLocation&) {
                               zvLog(QStringLiteral("leave idleState"), 2);
                               return true;
                           }));
    // Its own callbacks answer false: idle's run after them.
    endState_ = makeState(
        "endState", step([](ZVRealTimeLocation& s) {
            zvLog(QStringLiteral("enter endState"), 2);
            // The finished content is inserted before the position updates, timer and lists are
            // cleared.
            s.insertFinishedMessage();
            s.stopUpdateLocation();
            s.stopRefreshTimer();
            // Whoever was left is gone with the sharing: the next one starts empty.
            s.clearParticipants();
            return false;
        }),
        [](ZVStateMachine&, qint64, const std::any&, const std::any&) { return false; },
        [](ZVStateMachine&) { return false; });
    incommingState_ = makeState("incommingState", step([](ZVRealTimeLocation& s) {
                                    // Others share but the user does not, so the device position
                                    // is switched off while the timer keeps running for time-outs.
                                    s.stopUpdateLocation();
                                    s.startRefreshTimer();
                                    s.notifyLocationshareStatusChange(1);
                                    return true;
                                }),
                                events(&ZVRealTimeLocation::incomingEvent), step([](ZVRealTimeLocation&) {
                                    zvLog(QStringLiteral("leave incomming state"), 2);
                                    return true;
                                }));
    outGoingState_ = makeState("onGoingState", step([](ZVRealTimeLocation& s) {
                                   // Creates a location manager on the main queue unless one
                                   // exists, so going from outgoing to connected keeps the same
                                   // manager.
                                   s.startUpdateLoaction();
                                   s.startRefreshTimer();
                                   s.notifyLocationshareStatusChange(2);
                                   return true;
                               }),
                               events(&ZVRealTimeLocation::outgoingEvent), [](ZVStateMachine&) { return true; });
    connectedState_ = makeState("connectedState", step([](ZVRealTimeLocation& s) {
                                    s.startUpdateLoaction();
                                    s.startRefreshTimer();
                                    s.notifyLocationshareStatusChange(3);
                                    // Sends the user's own place at once; nothing is sent if no
                                    // position has arrived yet.
                                    s.sendLocationMessage();
                                    return true;
                                }),
                                events(&ZVRealTimeLocation::connectedEvent), [](ZVStateMachine&) { return true; });

    // End is nested under idle, so idle's handler and leave step run after end's, which answer
    // false.
    idleState_->addSubState(endState_);
    machine_ = std::make_shared<ZVStateMachine>(std::weak_ptr<void>(), QStringLiteral("zv_location_share_name"));
    for (const auto& s : {idleState_, endState_, incommingState_, outGoingState_, connectedState_})
        machine_->registerState(s);
    // Each state's enter step reports its number: idle 0, incoming 1, outgoing 2, connected 3,
    // matching getStatus.
    machine_->start();
}

// Idle: nobody shares. A user request starts a new sharing; any received content means others
// share and moves to incoming.
bool ZVRealTimeLocation::idleEvent(ZVStateMachine& m, qint64 event, const std::any& object)
{
    switch (event) {
    case kStart:
    case kJoin:
        sendStartMessage();
        addParticipant(me(), true);
        m.switchTo(outGoingState_);
        return true;
    // Only a received start is also handed to the service as a received message before joining the
    // shared path below.
    case kReceivedStart:
        if (auto s = service())
            s->postReceivedMessage(messageOf(object), false);
        [[fallthrough]];
    case kReceivedJoin:
    case kReceivedStatus:
        if (isStatus(object))
            updateLocation(placeOf(object), senderOf(object), false);
        addParticipant(senderOf(object), true);
        m.switchTo(incommingState_);
        return true;
    // A late device position while idle only switches the position updates off again.
    case kLocationUpdated:
        stopUpdateLocation();
        return true;
    case kStartFailed:
        notifyStartFailed(valueOf<qint64>(object, 0));
        return true;
    // A tick reaching idle means a timer is still running, so it is stopped.
    case kRefreshTimer:
        stopRefreshTimer();
        return true;
    default:
        zvLog(QStringLiteral("unhandled event %1 in state %2").arg(event).arg(m.currentState()->name), 5);
        // Idle is the only handler that answers false for an unknown event; the others log and
        // still answer true.
        return false;
    }
}

// Outgoing: only the user shares. Any content from another member makes it connected.
bool ZVRealTimeLocation::outgoingEvent(ZVStateMachine& m, qint64 event, const std::any& object)
{
    switch (event) {
    case kStart:
    case kJoin:
        zvLog(QStringLiteral("already started"), 2);
        break;
    // The user leaves and nobody else shares, so the session ends.
    case kQuit:
        sendQuitMessage();
        removeParticipant(me(), true);
        m.switchTo(endState_);
        break;
    // Another member also started; their start message is deleted and they count as a participant.
    case kReceivedStart:
        deleteMessage(object);
        addParticipant(senderOf(object), true);
        m.switchTo(connectedState_);
        break;
    case kReceivedJoin:
        addParticipant(senderOf(object), true);
        m.switchTo(connectedState_);
        break;
    case kReceivedStatus:
        addParticipant(senderOf(object), true);
        updateLocation(placeOf(object), senderOf(object), true);
        m.switchTo(connectedState_);
        break;
    case kLocationUpdated:
        // valueOf always yields a place here, so a default-built one is stored and announced if
        // the object held none.
        updateLocation(valueOf<pf::Location>(object, {}), me(), true);
        break;
    // The user's start content failed to send, so the sharing ends.
    case kStartFailed:
        notifyStartFailed(valueOf<qint64>(object, 0));
        m.switchTo(endState_);
        break;
    // Each tick resends the user's place and times out members whose last place is too old.
    case kRefreshTimer:
        sendLocationMessage();
        checkParticipantStatus();
        break;
    case kLocationFailed:
        notifyFailUpdateLocation(valueOf<QString>(object, QString()));
        break;
    default:
        zvLog(QStringLiteral("unhandled event %1 for state onGoingState state").arg(event), 5);
    }
    return true;
}

// Connected: the user and at least one other member share.
bool ZVRealTimeLocation::connectedEvent(ZVStateMachine& m, qint64 event, const std::any& object)
{
    switch (event) {
    case kStart:
        zvLog(QStringLiteral("already started"), 2);
        break;
    // The user leaves but others still share, so the session moves to incoming.
    case kQuit:
        sendQuitMessage();
        removeParticipant(me(), true);
        m.switchTo(incommingState_);
        break;
    // A second start is deleted and its sender is answered with the user's place.
    case kReceivedStart:
        deleteMessage(object);
        addParticipant(senderOf(object), true);
        sendLocationMessage();
        break;
    case kReceivedJoin:
        addParticipant(senderOf(object), true);
        sendLocationMessage();
        break;
    case kReceivedQuit: {
        removeParticipant(senderOf(object), true);
        // Compares the whole list: with [me, bob] and bob quitting the list is [me], which equals
        // {me()} and goes to outgoing; [me, bob, carol] stays.
        if (getParticipants() == QStringList{me()})
            m.switchTo(outGoingState_);
        break;
    }
    case kReceivedStatus:
        // addParticipant answers true only for someone not yet listed, so a newcomer first seen by
        // a status gets the user's place once.
        if (addParticipant(senderOf(object), true))
            sendLocationMessage();
        updateLocation(placeOf(object), senderOf(object), true);
        break;
    case kLocationUpdated:
        updateLocation(valueOf<pf::Location>(object, {}), me(), true);
        break;
    // A failed start removes the user but leaves the others, so sharing continues as incoming.
    case kStartFailed:
        notifyStartFailed(valueOf<qint64>(object, 0));
        removeParticipant(me(), true);
        m.switchTo(incommingState_);
        break;
    case kRefreshTimer:
        sendLocationMessage();
        checkParticipantStatus();
        break;
    case kLocationFailed:
        notifyFailUpdateLocation(valueOf<QString>(object, QString()));
        break;
    default:
        zvLog(QStringLiteral("unhandled event %1 for state connectedState state").arg(event), 5);
    }
    return true;
}

// Incoming: others share and the user only watches; their places are stored without notifying
// observers.
bool ZVRealTimeLocation::incomingEvent(ZVStateMachine& m, qint64 event, const std::any& object)
{
    switch (event) {
    // The user joins others already sharing rather than starting anew.
    case kStart:
    case kJoin:
        sendJoinMessage();
        addParticipant(me(), true);
        m.switchTo(connectedState_);
        break;
    case kReceivedStart:
        deleteMessage(object);
        addParticipant(senderOf(object), true);
        break;
    case kReceivedJoin:
        addParticipant(senderOf(object), true);
        break;
    case kReceivedQuit:
        removeParticipant(senderOf(object), true);
        // With [bob] and bob quitting the list is empty and the session ends; with [bob, carol] it
        // stays.
        if (getParticipants().isEmpty())
            m.switchTo(endState_);
        break;
    case kReceivedStatus:
        addParticipant(senderOf(object), true);
        updateLocation(placeOf(object), senderOf(object), false);
        break;
    // The user's own place is stored without a notice, then the device positions are switched off.
    case kLocationUpdated:
        updateLocation(valueOf<pf::Location>(object, {}), me(), false);
        stopUpdateLocation();
        break;
    case kStartFailed:
        notifyStartFailed(valueOf<qint64>(object, 0));
        break;
    // Only time-outs are checked: the user sends no place while watching.
    case kRefreshTimer:
        checkParticipantStatus();
        break;
    default:
        zvLog(QStringLiteral("unhandled event %1 in state %2").arg(event).arg(m.currentState()->name), 5);
    }
    return true;
}

// ---- the proxy --------------------------------------------------------------------------

void ZVRealTimeLocation::startRealTimeLocation() { machine_->onEvent(kStart); }
// Each request only posts an event; what it does depends on the state when the machine handles it.
void ZVRealTimeLocation::joinRealTimeLocation() { machine_->onEvent(kJoin); }
void ZVRealTimeLocation::quitRealTimeLocation() { machine_->onEvent(kQuit); }

// A null observer is ignored and not counted.
void ZVRealTimeLocation::addRealTimeLocationObserver(std::shared_ptr<ZVRealTimeLocationObserver> observer)
{
    if (!observer)
        return;
    {
        // Counted at once: the session must not look unheard while the add waits in the queue.
        std::lock_guard lock(observersMutex_);
        ++queuedObservers_;
    }
    std::weak_ptr<ZVRealTimeLocation> weak = weak_from_this();
    // With the session gone the task returns early and the count is not lowered, which no longer
    // matters.
    workQueue_->async([weak, observer] {
        auto self = weak.lock();
        if (!self)
            return;
        std::lock_guard lock(self->observersMutex_);
        auto& list = self->delegateArray_;
        // Erase then push_back means the same observer is never listed twice.
        list.erase(std::remove(list.begin(), list.end(), observer), list.end());
        list.push_back(observer);
        // Lowered in the same locked step that lists the observer, so isDisposable sees either the
        // count or the entry.
        --self->queuedObservers_;
    });
}

void ZVRealTimeLocation::removeRealTimeLocationObserver(const std::shared_ptr<ZVRealTimeLocationObserver>& observer)
{
    std::weak_ptr<ZVRealTimeLocation> weak = weak_from_this();
    // The removal is posted to the work queue like an add, not applied at once.
    workQueue_->async([weak, observer] {
        auto self = weak.lock();
        if (!self)
            return;
        std::lock_guard lock(self->observersMutex_);
        auto& list = self->delegateArray_;
        list.erase(std::remove(list.begin(), list.end(), observer), list.end());
    });
}

// Returned by value, so callers get a copy taken under dataMutex_.
QStringList ZVRealTimeLocation::getParticipants() const
{
    std::lock_guard lock(dataMutex_);
    return currentParticipants_;
}

std::optional<pf::Location> ZVRealTimeLocation::getLocation(const QString& userId) const
{
    std::lock_guard lock(dataMutex_);
    auto it = currentLocations_.find(userId);
    // No entry yields nullopt; a user may be a participant with no place yet.
    return it == currentLocations_.end() ? std::nullopt : std::optional<pf::Location>(it->second);
}

// Idle and end both report 0.
int ZVRealTimeLocation::getStatus() const
{
    const auto now = machine_->currentState();
    if (now == incommingState_)
        return 1;
    if (now == outGoingState_)
        return 2;
    if (now == connectedState_)
        return 3;
    return 0;
}

bool ZVRealTimeLocation::isDisposable() const
{
    // A session that still shares, or whose machine has queued work, is not disposable.
    if (getStatus() != 0 || machine_->pendingWork() != 0)
        return false;
    std::lock_guard lock(observersMutex_);
    // An add still waiting on the work queue counts as a listener, so the session is kept while it
    // is pending.
    return delegateArray_.empty() && queuedObservers_ == 0;
}

void ZVRealTimeLocation::onReveiveLocationShareMessage(const std::shared_ptr<ZVMessage>& message)
{
    // A null message or one without content is dropped before the typeid below, which would
    // dereference it.
    ZVMessageContent* content = message ? message->content.get() : nullptr;
    if (!content)
        return;
    const std::type_info& kind = typeid(*content);
    if (kind == typeid(ZVRealTimeLocationStatusMessage)) {
        // Stamped now: a participant's time-out counts from when its place arrived.
        auto* status = static_cast<ZVRealTimeLocationStatusMessage*>(content);
        if (status->location) {
            // Only latitude and longitude are copied: every other field of the sender's place
            // takes its default.
            pf::Location stamped;
            stamped.latitude = status->location->latitude;
            stamped.longitude = status->location->longitude;
            stamped.timestamp = clock()->timeIntervalSince1970();
            status->location = stamped;
        }
        // The message is passed as std::shared_ptr<ZVMessage>, the exact type the helpers at the
        // top cast back to.
        machine_->onEvent(kReceivedStatus, message);
    } else if (kind == typeid(ZVRealTimeLocationQuitMessage)) {
        machine_->onEvent(kReceivedQuit, message);
    } else if (kind == typeid(ZVRealTimeLocationStartMessage)) {
        machine_->onEvent(kReceivedStart, message);
    } else if (kind == typeid(ZVRealTimeLocationJoinMessage)) {
        machine_->onEvent(kReceivedJoin, message);
    }
}

// ---- participants and places (the machine's queue) ------------------------------------------

bool ZVRealTimeLocation::addParticipant(const QString& userId, bool notify)
{
    {
        std::lock_guard lock(dataMutex_);
        // A duplicate is not added and returns false, so no join notice is sent twice.
        if (currentParticipants_.contains(userId))
            return false;
        currentParticipants_.append(userId);
    }
    if (notify)
        notifyParticipantsJoin(userId);
    return true;
}

bool ZVRealTimeLocation::removeParticipant(const QString& userId, bool notify)
{
    {
        std::lock_guard lock(dataMutex_);
        // Removing also drops the user's place; it always returns true, even for someone not
        // listed.
        currentParticipants_.removeAll(userId);
        currentLocations_.erase(userId);
    }
    if (notify)
        notifyParticipantsQuit(userId);
    return true;
}

void ZVRealTimeLocation::updateLocation(const std::optional<pf::Location>& location, const QString& userId, bool notify)
{
    {
        std::lock_guard lock(dataMutex_);
        // nullopt erases the user's place, so a status without a place clears the last one.
        if (location)
            currentLocations_[userId] = *location;
        else
            currentLocations_.erase(userId);
    }
    // Observers hear of places only when asked and only when one is present.
    if (notify && location)
        notifyReceiveLocation(*location, userId);
}

// Drops only the place, keeping the participant.
void ZVRealTimeLocation::removeLocation(const QString& userId)
{
    std::lock_guard lock(dataMutex_);
    currentLocations_.erase(userId);
}

// Clears both lists under one lock, so readers never see participants from one sharing with places
// from another.
void ZVRealTimeLocation::clearParticipants()
{
    std::lock_guard lock(dataMutex_);
    currentParticipants_.clear();
    currentLocations_.clear();
}

// ---- messages -------------------------------------------------------------------------------

void ZVRealTimeLocation::sendStartMessage()
{
    // Without a service nothing is sent and no failure event follows.
    auto s = service();
    if (!s)
        return;
    std::weak_ptr<ZVRealTimeLocation> weak = weak_from_this();
    std::weak_ptr<ZVRealTimeLocationService> weakService = s;
    s->sendMessage(
        conversationType_, targetId_, ZVRealTimeLocationStartMessage::messageWithExtra(std::nullopt),
        QStringLiteral("你收到一条位置共享消息"),
        [](qint64) { zvLog(QStringLiteral("send start message success!"), 2); },
        [weak](int, qint64 messageId) {
            if (auto self = weak.lock())
                self->machine_->onEvent(kStartFailed, messageId);
        },
        [weakService](const std::shared_ptr<ZVMessage>& message) {
            // The user's own start message shows like a received one.
            auto service = weakService.lock();
            if (!service || !message)
                return;
            // The user's own start content is marked sent before being shown as received.
            message->sentStatus = ZVSentStatus::Sent;
            service->postReceivedMessage(message, false);
        });
}

// Join and quit are sent with no push text and only log their outcome.
void ZVRealTimeLocation::sendJoinMessage()
{
    if (auto s = service())
        s->sendMessage(
            conversationType_, targetId_, ZVRealTimeLocationJoinMessage::messageWithExtra(std::nullopt), std::nullopt,
            [](qint64) { zvLog(QStringLiteral("send join message success!"), 2); },
            [](int code, qint64) { zvLog(QStringLiteral("send join message failed(%1)!").arg(code), 5); });
}

void ZVRealTimeLocation::sendQuitMessage()
{
    if (auto s = service())
        s->sendMessage(
            conversationType_, targetId_, ZVRealTimeLocationQuitMessage::messageWithExtra(std::nullopt), std::nullopt,
            [](qint64) { zvLog(QStringLiteral("send quit message success!"), 2); },
            [](int code, qint64) { zvLog(QStringLiteral("send quit message failed(%1)!").arg(code), 5); });
}

bool ZVRealTimeLocation::sendLocationMessage()
{
    auto s = service();
    // The user's own place comes from the stored places, filled by kLocationUpdated.
    const auto mine = getLocation(me());
    if (!s || !mine)
        return false;
    // Sent with no callbacks: the result of a status send is not observed.
    s->sendMessage(conversationType_, targetId_, ZVRealTimeLocationStatusMessage::messageWithLocation(*mine),
                   std::nullopt, {}, {});
    return true;
}

void ZVRealTimeLocation::insertFinishedMessage()
{
    auto s = service();
    if (!s)
        return;
    // A locally built content with message id 0, posted to the service rather than sent.
    auto message = std::make_shared<ZVMessage>(conversationType_, targetId_, ZVMessage::Send, 0,
                                               ZVRealTimeLocationEndMessage::messageWithExtra(std::nullopt));
    // The sender is the current user, or empty when there is no service.
    message->senderUserId = me();
    s->postReceivedMessage(message, true);
}

// Only a message with a service reachable is deleted, by its message id.
void ZVRealTimeLocation::deleteMessage(const std::any& object)
{
    auto message = messageOf(object);
    auto s = service();
    if (message && s)
        s->deleteMessage(message->messageId);
}

// ---- own position (main queue) ----------------------------------------------------------------

void ZVRealTimeLocation::startUpdateLoaction()
{
    // Both the check and the creation run on the main queue, where the manager is only ever
    // touched.
    std::weak_ptr<ZVRealTimeLocation> weak = weak_from_this();
    mainQueue()->async([weak] {
        auto self = weak.lock();
        if (!self || self->locationManager_)
            return;
        // Best accuracy and no distance filter are the device's only way here.
        self->locationManager_ = std::make_shared<pf::LocationManager>();
        // The manager gets a weak delegate, so it does not keep the session alive.
        self->locationManager_->setDelegate(std::weak_ptr<pf::LocationManagerDelegate>(self));
        self->startTrackingLocation();
    });
}

void ZVRealTimeLocation::startTrackingLocation()
{
    switch (pf::LocationManager::authorizationStatus()) {
    // Not yet asked: permission is requested and tracking starts later from
    // locationManagerDidChangeAuthorization.
    case pf::AuthorizationStatus::NotDetermined:
        if (locationManager_)
            locationManager_->requestWhenInUseAuthorization();
        break;
    case pf::AuthorizationStatus::AuthorizedAlways:
    case pf::AuthorizationStatus::AuthorizedWhenInUse:
        if (locationManager_)
            locationManager_->startUpdatingLocation();
        break;
    // With no permission nothing starts and no failure is reported.
    case pf::AuthorizationStatus::Restricted:
    case pf::AuthorizationStatus::Denied:
        break;
    }
}

// Only stops the device when permission allows updates, since otherwise none were started.
void ZVRealTimeLocation::stopTrackingLocation()
{
    const auto status = pf::LocationManager::authorizationStatus();
    if (locationManager_ &&
        (status == pf::AuthorizationStatus::AuthorizedAlways || status == pf::AuthorizationStatus::AuthorizedWhenInUse))
        locationManager_->stopUpdatingLocation();
}

void ZVRealTimeLocation::stopUpdateLocation()
{
    std::weak_ptr<ZVRealTimeLocation> weak = weak_from_this();
    mainQueue()->async([weak] {
        auto self = weak.lock();
        if (!self || !self->locationManager_)
            return;
        self->stopTrackingLocation();
        // Dropping the manager makes callbacks from it fail the manager checks below.
        self->locationManager_.reset();
    });
}

void ZVRealTimeLocation::locationManagerDidChangeAuthorization(pf::LocationManager* manager,
                                                               pf::AuthorizationStatus status)
{
    // Callbacks from a manager that was already replaced or dropped are ignored.
    if (manager != locationManager_.get())
        return;
    switch (status) {
    case pf::AuthorizationStatus::NotDetermined:
        manager->requestWhenInUseAuthorization();
        break;
    case pf::AuthorizationStatus::AuthorizedWhenInUse:
        zvLog(QStringLiteral("Got authorization, start tracking location"), 2);
        startTrackingLocation();
        break;
    case pf::AuthorizationStatus::AuthorizedAlways:
        startTrackingLocation();
        break;
    case pf::AuthorizationStatus::Restricted:
    case pf::AuthorizationStatus::Denied:
        break;
    }
}

void ZVRealTimeLocation::locationManagerDidUpdateLocations(pf::LocationManager* manager,
                                                           const std::vector<pf::Location>& locations)
{
    // An empty batch is ignored; of several positions only the last is used.
    if (manager != locationManager_.get() || locations.empty())
        return;
    machine_->onEvent(kLocationUpdated, locations.back());
}

void ZVRealTimeLocation::locationManagerDidFail(pf::LocationManager* manager, const QString& error)
{
    if (manager != locationManager_.get())
        return;
    zvLog(QStringLiteral("get user location error: %1").arg(error), 5);
    // Idle has no case for this event and logs it as unhandled; outgoing and connected pass the
    // text to observers.
    machine_->onEvent(kLocationFailed, error);
}

// ---- refresh timer and time-outs ---------------------------------------------------------------

void ZVRealTimeLocation::startRefreshTimer()
{
    const double seconds = refreshTimeInterval();
    // With the default interval of 0, or any value under one second, no timer is created.
    if (seconds < 1.0) {
        zvLog(QStringLiteral("error, refresh timer is not initialized!"), 5);
        return;
    }
    std::lock_guard lock(timerMutex_);
    // A running timer is kept, so entering another sharing state does not restart it.
    if (refreshTimer_)
        return;
    // Truncated to whole milliseconds: 2.5 seconds gives 2500.
    const auto ms = static_cast<long long>(seconds * 1000);
    std::weak_ptr<ZVRealTimeLocation> weak = weak_from_this();
    // The same millisecond value is passed for both time arguments; tellObserversLater passes 0 as
    // the second for a single delayed call.
    refreshTimer_ = clock()->schedule(mainQueue(), ms, ms, [weak] {
        if (auto self = weak.lock())
            self->refreshTimerFired();
    });
}

void ZVRealTimeLocation::stopRefreshTimer()
{
    pf::TimerPtr timer;
    {
        std::lock_guard lock(timerMutex_);
        // Taken out under the lock and cancelled outside it, so a stop racing another stop cancels
        // only once.
        timer = std::move(refreshTimer_);
    }
    if (timer)
        timer->cancel();
}

// Runs on the main queue; the handling happens when the machine takes the event.
void ZVRealTimeLocation::refreshTimerFired() { machine_->onEvent(kRefreshTimer); }

void ZVRealTimeLocation::checkParticipantStatus()
{
    const double now = clock()->timeIntervalSince1970();
    const QString mine = me();
    // A copy under dataMutex_, so the quit events below run without holding the lock.
    std::map<QString, pf::Location> places;
    {
        std::lock_guard lock(dataMutex_);
        places = currentLocations_;
    }
    // Only members with a stored place can time out; a participant without one never does here.
    for (const auto& [userId, place] : places) {
        // With a 15-second time-out, now 1000 and a place stamped 980, 20 > 15 so that member is
        // treated as quitting; the user's own place never times out.
        if (now - place.timestamp > participantTimeroutSec() && userId != mine) {
            // A bare message carrying only the sender, enough for senderOf in the quit handlers.
            auto gone = std::make_shared<ZVMessage>();
            gone->senderUserId = userId;
            machine_->onEvent(kReceivedQuit, gone);
        }
    }
}

// ---- observers ----------------------------------------------------------------------------------

void ZVRealTimeLocation::tellObservers(std::function<void(ZVRealTimeLocationObserver&)> call)
{
    std::weak_ptr<ZVRealTimeLocation> weak = weak_from_this();
    workQueue_->async([weak, call = std::move(call)] {
        auto self = weak.lock();
        if (!self)
            return;
        // A copy taken under the lock, so observers run without it held.
        std::vector<std::shared_ptr<ZVRealTimeLocationObserver>> observers;
        {
            std::lock_guard lock(self->observersMutex_);
            observers = self->delegateArray_;
        }
        // Observers run in list order, the order they were added or re-added.
        for (const auto& o : observers)
            call(*o);
    });
}

void ZVRealTimeLocation::tellObserversLater(long long delayMs, std::function<void(ZVRealTimeLocationObserver&)> call)
{
    std::weak_ptr<ZVRealTimeLocation> weak = weak_from_this();
    // Waits on a one-shot timer on the main queue, then hops to the work queue through
    // tellObservers.
    clock()->schedule(mainQueue(), delayMs, 0, [weak, call = std::move(call)] {
        if (auto self = weak.lock())
            self->tellObservers(call);
    });
}

void ZVRealTimeLocation::notifyLocationshareStatusChange(int status)
{
    // Status changes reach observers about 500 ms after the state entry.
    tellObserversLater(500, [status](ZVRealTimeLocationObserver& o) { o.onRealTimeLocationStatusChange(status); });
}

void ZVRealTimeLocation::notifyStartFailed(qint64 messageId)
{
    // Start failures are delayed about 200 ms.
    tellObserversLater(200, [messageId](ZVRealTimeLocationObserver& o) { o.onStartRealTimeLocationFailed(messageId); });
}

// Join, quit, place and failure notices go to the work queue without a delay.
void ZVRealTimeLocation::notifyParticipantsJoin(const QString& userId)
{
    tellObservers([userId](ZVRealTimeLocationObserver& o) { o.onParticipantsJoin(userId); });
}

void ZVRealTimeLocation::notifyParticipantsQuit(const QString& userId)
{
    tellObservers([userId](ZVRealTimeLocationObserver& o) { o.onParticipantsQuit(userId); });
}

void ZVRealTimeLocation::notifyReceiveLocation(const pf::Location& location, const QString& userId)
{
    tellObservers([location, userId](ZVRealTimeLocationObserver& o) { o.onReceiveLocation(location, userId); });
}

void ZVRealTimeLocation::notifyFailUpdateLocation(const QString& description)
{
    tellObservers([description](ZVRealTimeLocationObserver& o) { o.onUpdateLocationFailed(description); });
}
