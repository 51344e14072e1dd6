#pragma once
// Typing in one-to-one conversations: sends the kind being typed at most once per 6 s
// per conversation, keeps who is typing what, ends a user's typing 6 s after their
// last status or at once when a stored message of theirs arrives, and reports each
// change to one delegate on the main queue. The tables change only on the typing queue;
// end timers fire on the main queue and hand their removal back to it. Sign-out
// forgets them (the next user must not see the last one's peers).

#include "messaging/client/facade/ZVIMClientDelegates.h"
#include "messaging/client/facade/ZVMessageServices.h"
#include "messaging/client/records/ZVRecords.h"
#include "messaging/client/records/ZVStatus.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Executor.h"
#include "platform/foundation/SerialQueue.h"

#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class ZVMessage;
class ZVMessageContent;
class ZVSendService;

class ZVTypingStatusService final : public ZVTypingStatusReceiver,
                                    public ZVSendOutObserver,
                                    public std::enable_shared_from_this<ZVTypingStatusService> {
public:
    static constexpr int updateSeconds = 6;

    // Sends its statuses through `sending`, on `main` (inline when already there).
    ZVTypingStatusService(std::shared_ptr<pf::Clock> clock, pf::ExecutorPtr main, std::weak_ptr<ZVSendService> sending);
    ~ZVTypingStatusService();

    void setDelegate(std::weak_ptr<ZVTypingStatusDelegate> delegate);
    // Whose own statuses come back and are ignored.
    void setCurrentUserId(const QString& userId);

    void sendTypingStatus(int type, const QString& targetId, const QString& objectName);
    void updateForSendOutMessage(int type, const QString& targetId, const ZVMessageContent* content) override;
    void insertOrUpdateTypingStatus(const std::shared_ptr<ZVMessage>& message) override;
    void updateForReceiveMessage(const std::shared_ptr<ZVMessage>& message) override;
    // Ordered with the queue's changes.
    std::optional<QList<ZVUserTypingStatus>> getCurrentTypingStatus(int type, const QString& targetId);
    // Forgets both tables and stops every end timer.
    void clear();

    static bool isTypingStatusEnabled(int type) { return type == ZVConversationType::Private; }
    static QString getConversationKey(int type, const QString& targetId);

    // Waits for the queue (tests).
    void flush()
    {
        queue_.sync([] {});
    }

private:
    struct Event {
        QString objectName;
        pf::TimerPtr endTimer;
    };
    void removeTypingStatus(int type, const QString& targetId, const QString& userId);  // on the queue
    void postTypingStatusChanged(int type, const QString& targetId);                    // on the queue
    std::optional<QList<ZVUserTypingStatus>> currentLocked(int type, const QString& targetId) const;

    // Sends a status content.
    using Sender = std::function<void(int type, const QString& targetId, std::shared_ptr<ZVMessageContent>)>;

    std::shared_ptr<pf::Clock> clock_;
    Sender send_;
    QString currentUserId_;                           // on the queue
    std::weak_ptr<ZVTypingStatusDelegate> delegate_;  // on the queue
    // On the queue only. Users in arrival order.
    std::map<QString, std::vector<std::pair<QString, Event>>> received_;
    std::map<QString, long long> sent_;  // ms of the clock
    // Read off the queue, so that a message sent or received where no typing
    // status is kept or on its way costs no task. A task on its way is counted
    // before it is queued; its table's size is stored before it stops counting.
    std::atomic<int> sendsQueued_{0};
    std::atomic<size_t> sentKept_{0};
    std::atomic<int> statusesQueued_{0};
    std::atomic<int> typingUsers_{0};  // written on the queue only
    pf::SerialQueue queue_{"com.zuvonet.typingStatusQueue"};
};
