#pragma once
// The real-time location sharing of one conversation: who shares (the participants),
// the last place of each, whether the current user takes part, and the user's own
// position while they do. A five-state machine (idle, end below idle, incoming,
// outgoing, connected) driven by numbered events: the user's requests, sharing contents
// from other members, the device's positions and a refresh timer.
//
// Threads: every state callback runs on the machine's own queue; observers are called
// on the service's work queue, one at a time; the location manager, the refresh timer
// and the delayed notices live on the main queue. Participants and places are read
// from any thread as copies.

#include "messaging/client/location/ZVStateMachine.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Executor.h"
#include "platform/media/Location.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class ZVMessage;
class ZVRealTimeLocationService;

// Every callback is optional.
class ZVRealTimeLocationObserver {
public:
    virtual ~ZVRealTimeLocationObserver() = default;
    // 0 none (idle or ended), 1 others share, 2 only the user shares, 3 both.
    virtual void onRealTimeLocationStatusChange(int /*status*/) { }
    virtual void onParticipantsJoin(const QString& /*userId*/) { }
    virtual void onParticipantsQuit(const QString& /*userId*/) { }
    virtual void onReceiveLocation(const pf::Location& /*location*/, const QString& /*userId*/) { }
    virtual void onUpdateLocationFailed(const QString& /*description*/) { }
    virtual void onStartRealTimeLocationFailed(qint64 /*messageId*/) { }
};

// What the app gets of a conversation's sharing.
class ZVRealTimeLocationProxy {
public:
    virtual ~ZVRealTimeLocationProxy() = default;
    virtual void startRealTimeLocation() = 0;
    virtual void joinRealTimeLocation() = 0;
    virtual void quitRealTimeLocation() = 0;
    // Kept (owned) until removed; adding one again moves it to the end.
    virtual void addRealTimeLocationObserver(std::shared_ptr<ZVRealTimeLocationObserver> observer) = 0;
    virtual void removeRealTimeLocationObserver(const std::shared_ptr<ZVRealTimeLocationObserver>& observer) = 0;
    // Copies, in the order the participants came.
    virtual QStringList getParticipants() const = 0;
    virtual std::optional<pf::Location> getLocation(const QString& userId) const = 0;
    virtual int getStatus() const = 0;
};

class ZVRealTimeLocation : public ZVRealTimeLocationProxy,
                           public pf::LocationManagerDelegate,
                           public std::enable_shared_from_this<ZVRealTimeLocation> {
public:
    enum Event : qint64 {
        kStart = 0,
        kJoin = 1,
        kQuit = 2,
        kReceivedStart = 3,
        kReceivedJoin = 4,
        kReceivedQuit = 5,  // also a participant that timed out
        kReceivedStatus = 6,
        kLocationUpdated = 7,
        kStartFailed = 8,
        kRefreshTimer = 10,
        kLocationFailed = 11,
    };

    // Observers are called on `workQueue`. The machine starts at once (idle).
    static std::shared_ptr<ZVRealTimeLocation> realTimeLocationWithtype(int conversationType, const QString& targetId,
                                                                        pf::ExecutorPtr workQueue);
    ~ZVRealTimeLocation() override;

    void startRealTimeLocation() override;
    void joinRealTimeLocation() override;
    void quitRealTimeLocation() override;
    void addRealTimeLocationObserver(std::shared_ptr<ZVRealTimeLocationObserver> observer) override;
    void removeRealTimeLocationObserver(const std::shared_ptr<ZVRealTimeLocationObserver>& observer) override;
    QStringList getParticipants() const override;
    std::optional<pf::Location> getLocation(const QString& userId) const override;
    int getStatus() const override;

    // A received start, join, quit or status content of this conversation (exactly those
    // classes); anything else is ignored. A status content's place is stamped now.
    void onReveiveLocationShareMessage(const std::shared_ptr<ZVMessage>& message);

    // Set by the service. A timer already running keeps its period.
    // The machine has started by then: guarded like the other settings.
    void setLocationShareService(std::weak_ptr<ZVRealTimeLocationService> service)
    {
        std::lock_guard lock(serviceMutex_);
        service_ = std::move(service);
    }
    void setRefreshTimeInterval(double seconds) { refreshTimeInterval_.store(seconds); }
    double refreshTimeInterval() const { return refreshTimeInterval_.load(); }
    // Kept, not applied: the device runs without a distance filter.
    void setDistanceFilter(double metres) { distanceFilter_.store(metres); }
    double distanceFilter() const { return distanceFilter_.load(); }
    void setParticipantTimeroutSec(int seconds) { participantTimeroutSec_.store(seconds); }
    int participantTimeroutSec() const { return participantTimeroutSec_.load(); }

    int conversationType() const { return conversationType_; }
    const QString& targetId() const { return targetId_; }
    ZVStateMachine& stateMachine() const { return *machine_; }
    // "idleState", "endState", "incommingState", "onGoingState", "connectedState".
    std::shared_ptr<ZVState> state(const QString& name) const { return machine_->state(name); }
    // Back at rest with nothing queued and nobody listening: nothing is lost without it.
    bool isDisposable() const;

    // The device's callbacks (main queue).
    void locationManagerDidChangeAuthorization(pf::LocationManager* manager, pf::AuthorizationStatus status) override;
    void locationManagerDidUpdateLocations(pf::LocationManager* manager,
                                           const std::vector<pf::Location>& locations) override;
    void locationManagerDidFail(pf::LocationManager* manager, const QString& error) override;

    // Use realTimeLocationWithtype: the machine is built once the object is shared.
    ZVRealTimeLocation(int conversationType, QString targetId, pf::ExecutorPtr workQueue);

private:
    void initStateMachine();
    std::shared_ptr<ZVState> makeState(const char* name, ZVState::StepBlock enter, ZVState::EventBlock handler,
                                       ZVState::StepBlock leave);
    bool idleEvent(ZVStateMachine& m, qint64 event, const std::any& object);
    bool outgoingEvent(ZVStateMachine& m, qint64 event, const std::any& object);
    bool connectedEvent(ZVStateMachine& m, qint64 event, const std::any& object);
    bool incomingEvent(ZVStateMachine& m, qint64 event, const std::any& object);

    QString me() const;
    std::shared_ptr<ZVRealTimeLocationService> service() const
    {
        std::lock_guard lock(serviceMutex_);
        return service_.lock();
    }
    pf::ExecutorPtr mainQueue() const;
    std::shared_ptr<pf::Clock> clock() const;

    bool addParticipant(const QString& userId, bool notify);
    bool removeParticipant(const QString& userId, bool notify);
    void updateLocation(const std::optional<pf::Location>& location, const QString& userId, bool notify);
    void removeLocation(const QString& userId);
    void clearParticipants();

    void sendStartMessage();
    void sendJoinMessage();
    void sendQuitMessage();
    // False when the user's own place is not known yet (nothing sent).
    bool sendLocationMessage();
    void insertFinishedMessage();
    void deleteMessage(const std::any& object);

    void startUpdateLoaction();
    void stopUpdateLocation();
    void startTrackingLocation();  // main queue
    void stopTrackingLocation();   // main queue

    void startRefreshTimer();
    void stopRefreshTimer();
    void refreshTimerFired();
    void checkParticipantStatus();

    void notifyLocationshareStatusChange(int status);
    void notifyStartFailed(qint64 messageId);
    void notifyParticipantsJoin(const QString& userId);
    void notifyParticipantsQuit(const QString& userId);
    void notifyReceiveLocation(const pf::Location& location, const QString& userId);
    void notifyFailUpdateLocation(const QString& description);
    // Runs `call` on every observer, in order, on the work queue.
    void tellObservers(std::function<void(ZVRealTimeLocationObserver&)> call);
    void tellObserversLater(long long delayMs, std::function<void(ZVRealTimeLocationObserver&)> call);

    const QString targetId_;
    const int conversationType_;
    std::atomic<double> refreshTimeInterval_{0};
    std::atomic<double> distanceFilter_{0};
    mutable std::mutex serviceMutex_;
    std::weak_ptr<ZVRealTimeLocationService> service_;
    std::atomic<int> participantTimeroutSec_{15};
    pf::ExecutorPtr workQueue_;

    mutable std::mutex observersMutex_;  // changed on the work queue only
    std::vector<std::shared_ptr<ZVRealTimeLocationObserver>> delegateArray_;
    // Adds asked for but not yet on the list: someone listens already.
    int queuedObservers_ = 0;

    mutable std::mutex dataMutex_;  // changed on the machine's queue only
    std::map<QString, pf::Location> currentLocations_;
    QStringList currentParticipants_;

    std::shared_ptr<pf::LocationManager> locationManager_;  // main queue only
    std::mutex timerMutex_;
    pf::TimerPtr refreshTimer_;

    std::shared_ptr<ZVStateMachine> machine_;
    std::shared_ptr<ZVState> idleState_, endState_, incommingState_, outGoingState_, connectedState_;
};
