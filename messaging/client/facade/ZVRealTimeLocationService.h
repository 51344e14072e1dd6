#pragma once
// The client's one real-time location object: the sharing settings, one session per
// conversation, the receive chain's hook that takes every sharing content out of the
// chain, and the road by which sessions hand their own messages to the app.
//
// Configured at start-up and again on every navigation answer (the navigation thread),
// fed by the receive queue and asked by callers: the session table and settings are
// under one lock. The hand-out answers error 0 when sharing is off, 1 for a conversation
// type that may not share, 2 for a discussion above the cap (or any conversation when
// the cap is below 1), 3 when the discussion cannot be read.
//
// Sessions made by received contents exist only for allowed types while sharing is on;
// a session back at rest with nobody listening is let go (any peer can open sessions).

#include "messaging/client/facade/ZVIMClientDelegates.h"
#include "messaging/client/facade/ZVMessageServices.h"
#include "messaging/client/facade/ZVRequestBridges.h"
#include "messaging/client/navi/ZVNaviDataManager.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Executor.h"
#include "platform/foundation/SerialQueue.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class ZVMessage;
class ZVMessageContent;
class ZVReceiveMessageListener;
class ZVRealTimeLocation;
class ZVRealTimeLocationProxy;

class ZVRealTimeLocationService : public ZVNaviObserver,
                                  public ZVRealTimeLocationReceiveMessageDelegate,
                                  public std::enable_shared_from_this<ZVRealTimeLocationService> {
public:
    struct Settings {
        bool enabled = false;
        std::vector<int> conversationTypes;
        int maxParticipants = 0;
        double refreshInterval = 0;  // seconds
        double distanceFilter = 0;   // metres
    };
    using SendSuccess = std::function<void(qint64 messageId)>;
    using SendError = std::function<void(int code, qint64 messageId)>;
    // What the service reads of the client.
    struct Hooks {
        // Registers the five sharing contents (registry and core); empty does nothing.
        std::function<void()> registrar;
        pf::ExecutorPtr main;              // default: the main queue
        std::shared_ptr<pf::Clock> clock;  // default: the current clock
    };

    // Discussions are read from `discussions`; messages are sent through `sending` on
    // `main` (push text given for the start content), deleted from `store`, and posted
    // through `delivery` on the main queue (stored when asked, the user's own as sent).
    // A service held weakly does nothing once it has gone, one not given nothing at all;
    // nothing is posted once `sending` has gone.
    explicit ZVRealTimeLocationService(Hooks readers = {}, std::weak_ptr<ZVDiscussionReader> discussions = {},
                                       std::weak_ptr<ZVMessageSender> sending = {},
                                       std::weak_ptr<ZVMessageStore> store = {},
                                       ZVLocalMessageDelivery* delivery = nullptr);
    ~ZVRealTimeLocationService() override;

    // Keeps the listener (not owned) and becomes its receive hook.
    void initWithReceiveMessageListener(ZVReceiveMessageListener* listener);
    void configure(bool enabled, std::vector<int> conversationTypes, int maxParticipants, double refreshInterval,
                   double distanceFilter);
    // The defaults: on, private and discussion conversations, 5 people, 5 s, 50 m.
    void configureDefaults();
    void OnNaviDataRefresh(const std::shared_ptr<const ZVNaviDataInfo>& navi) override;

    using ProxyBlock = std::function<void(const std::shared_ptr<ZVRealTimeLocationProxy>&)>;
    // The hand-out with checks: a private conversation's session at once on this thread,
    // a discussion's on the thread of the discussion answer.
    void getRealTimeLocation(int conversationType, const QString& targetId, ProxyBlock success, ZVErrorBlock error);
    // Gets or makes the conversation's session, without checks.
    std::shared_ptr<ZVRealTimeLocation> getRealTimeLocation(int conversationType, const QString& targetId);
    // The receive chain's hook: true for a start, join, quit or status content (taken out
    // of the chain; the app never sees it), false for anything else.
    bool onReceived(const std::shared_ptr<ZVMessage>& message) override;
    // Hands a message made here to the receive listener (dropped without one). A saved
    // message is stored first: the user's own as sent and read.
    void postReceivedMessage(const std::shared_ptr<ZVMessage>& message, bool save);

    static QString sessionKey(int conversationType, const QString& targetId);

    // For the sessions.
    void setCurrentUserId(const QString& userId);
    QString currentUserId() const;
    void sendMessage(int type, const QString& targetId, std::shared_ptr<ZVMessageContent> content,
                     const std::optional<QString>& pushContent, SendSuccess success, SendError error,
                     std::function<void(const std::shared_ptr<ZVMessage>&)> sent = {});
    void deleteMessage(qint64 messageId);
    pf::ExecutorPtr mainQueue() const { return main_; }
    std::shared_ptr<pf::Clock> clock() const { return clock_; }
    int participantTimeroutSec() const { return participantTimeroutSec_; }

    bool isConfigured() const;
    Settings settings() const;
    ZVReceiveMessageListener* receiveMessageListener() const;
    // Sessions in the table now.
    int sessionCount() const;
    // Waits until observer work queued so far ran (tests).
    void flush()
    {
        workQueue_.sync([] {});
    }

private:
    std::shared_ptr<ZVRealTimeLocation> sessionLocked(int conversationType, const QString& targetId,
                                                      std::vector<std::shared_ptr<ZVRealTimeLocation>>& dropped);
    void dropRestingSessionsLocked(std::vector<std::shared_ptr<ZVRealTimeLocation>>& dropped);

    Hooks hooks_;
    const std::weak_ptr<ZVDiscussionReader> discussions_;
    const std::weak_ptr<ZVMessageSender> sending_;
    const std::weak_ptr<ZVMessageStore> store_;
    ZVLocalMessageDelivery* const delivery_;
    pf::ExecutorPtr main_;
    std::shared_ptr<pf::Clock> clock_;
    const int participantTimeroutSec_ = 15;
    mutable std::mutex mutex_;
    ZVReceiveMessageListener* listener_ = nullptr;
    bool configured_ = false;
    Settings settings_;
    QString currentUserId_;
    std::map<QString, std::shared_ptr<ZVRealTimeLocation>> locationShareDictionary_;
    pf::SerialQueue workQueue_{"zv_location_share_statemachine_queue"};
};
