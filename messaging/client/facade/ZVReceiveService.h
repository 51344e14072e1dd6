#pragma once
// What happens to a received message before the app's receive delegate sees it: the
// receive chain, run on the service's own receive queue. A discussion notice refreshes
// its discussion (on the discussion queue); a recall command replaces the recalled
// message, its sender's own only; the location hook, customer service and the extension
// modules may each take a message for themselves; typing statuses and read receipts
// end there; anything else reaches the app's receive delegate, which the service holds.

#include "messaging/client/facade/ZVIMClientDelegates.h"
#include "messaging/client/facade/ZVMessageServices.h"
#include "platform/foundation/Executor.h"
#include "platform/foundation/SerialQueue.h"

#include <QString>

#include <any>
#include <functional>
#include <memory>
#include <mutex>

class ZVCore;
class ZVLocalConfiguration;
class ZVMessage;
class ZVWatchKitStatusDelegate;
class ZuvoIMLibExtensionManager;

class ZVReceiveService : public std::enable_shared_from_this<ZVReceiveService> {
public:
    // What the chain reads. The core, the settings and the extension manager outlive the
    // service; a watch reader left empty reads none.
    struct Steps {
        ZVCore* core = nullptr;
        const ZVLocalConfiguration* configuration = nullptr;
        ZuvoIMLibExtensionManager* extensions = nullptr;
        // Where a discussion notice's refresh runs.
        pf::ExecutorPtr discussions;
        std::function<std::shared_ptr<ZVWatchKitStatusDelegate>()> watch;
    };

    // The core, settings, extensions, discussion queue and watch of `readers`; the other
    // steps are the services': customer service's take, typing, the read receipts (kept,
    // then announced at the end of a burst) and the store of messages made here as
    // received. A service held weakly does nothing once it has gone, one not given
    // nothing at all.
    ZVReceiveService(Steps readers, std::weak_ptr<ZVLocalMessageStore> sending,
                     std::weak_ptr<ZVCustomerServiceReceiver> customerService,
                     std::shared_ptr<ZVTypingStatusReceiver> typing, std::weak_ptr<ZVReadReceiptReceiver> receipts);

    // Posted, with the fetched discussion (std::shared_ptr<ZVDiscussion>) as the object,
    // on the thread of the server's answer when a received discussion notice has
    // refreshed it.
    static const QString& needReloadDiscussionListNotification();  // "kZVNeedReloadDiscussionListNotification"

    // The chain of one received message; on the queue. `left`: how many more the core
    // hands over in this burst.
    void run(const std::shared_ptr<ZVMessage>& message, int left, bool offline);
    // A message made here handed to the delegate (0 left) on the queue after the
    // minimum receive interval, first stored when `save` is set: the user's own as sent
    // (it counts as read, and goes on as not to be stored), any other as received. Any
    // thread.
    void deliverLocal(std::shared_ptr<ZVMessage> message, bool save);

    // The app's receive delegate, and the context object handed back with every message.
    void setDelegate(std::weak_ptr<ZVIMClientReceiveMessageDelegate> delegate, std::any object);
    bool hasDelegate() const;
    // The hook that sees each message before the later steps of the chain; held weakly.
    void setReceiveHook(std::weak_ptr<ZVRealTimeLocationReceiveMessageDelegate> hook);
    std::shared_ptr<ZVRealTimeLocationReceiveMessageDelegate> receiveHook() const;
    // Calls the delegate with the message and the context object on this thread; nothing
    // without a delegate.
    void deliver(const std::shared_ptr<ZVMessage>& message, int left);

    // "com.zuvonet.recivemessageQueue"
    pf::SerialQueue& queue() { return queue_; }

private:
    // Asks the server for the discussion of a received notice (the core stores the answer).
    void refreshDiscussion(const ZVMessage& message);
    // A recall command replaces the recalled message's content; true when one was.
    bool applyRecall(const ZVMessage& command);

    void recalled(qint64 messageId);

    Steps steps_;
    std::weak_ptr<ZVLocalMessageStore> sending_;
    std::weak_ptr<ZVCustomerServiceReceiver> customerService_;
    std::shared_ptr<ZVTypingStatusReceiver> typing_;
    std::weak_ptr<ZVReadReceiptReceiver> receipts_;
    mutable std::mutex mutex_;
    std::weak_ptr<ZVIMClientReceiveMessageDelegate> delegate_;
    std::any object_;
    std::weak_ptr<ZVRealTimeLocationReceiveMessageDelegate> hook_;
    // Last: gone first, so that work still queued finds the service gone.
    pf::SerialQueue queue_{"com.zuvonet.recivemessageQueue"};
};
