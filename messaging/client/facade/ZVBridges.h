#pragma once
// The three bridges through which the core reports to the facade. Each is made once
// with the facade and never freed (the core may still hold it); each holds the facade
// weakly and moves to the facade's queue before it touches facade state.

#include "messaging/client/facade/ZVIMClientDelegates.h"
#include "messaging/core/api/Listeners.h"

#include <any>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class ZVIMClient;
class ZVMessage;

// Received messages: builds the message and hands it to the receive delegate on the
// facade's receive queue.
class ZVReceiveMessageListener : public Zuvonet::MessageListener {
public:
    explicit ZVReceiveMessageListener(std::weak_ptr<ZVIMClient> client) : client_(std::move(client)) { }

    void setDelegate(std::weak_ptr<ZVIMClientReceiveMessageDelegate> delegate, std::any object);
    bool hasDelegate() const;

    // The hook that sees each message before the later steps of the chain. Held weakly:
    // this bridge outlives its facade (never freed), the hook's owner must not.
    void setReceiveHook(std::weak_ptr<ZVRealTimeLocationReceiveMessageDelegate> hook);
    std::shared_ptr<ZVRealTimeLocationReceiveMessageDelegate> receiveHook() const;

    void OnReceived(const Zuvonet::MessageRecord& record, int32_t left, bool offline, bool more) override;
    // A message made on this device, handed to the delegate as if received: stored first
    // as an incoming message when `save` is set; then, on the receive queue, only the
    // minimum-interval wait and the delegate (left count 0). Any thread.
    void DeliverLocalMessage(std::shared_ptr<ZVMessage> message, bool save);
    // Calls the delegate with the message and the context object on this thread; nothing
    // without a delegate.
    void deliver(const std::shared_ptr<ZVMessage>& message, int left);
    void recalled(qint64 messageId);

    // A message as the receive chain sees it; none when the record's content is not text.
    static std::shared_ptr<ZVMessage> messageFromRecord(const Zuvonet::MessageRecord& record);

private:
    struct Received {
        Zuvonet::MessageRecord record;
        int left;
        bool offline;
    };

    std::weak_ptr<ZVIMClient> client_;
    mutable std::mutex mutex_;
    std::weak_ptr<ZVIMClientReceiveMessageDelegate> delegate_;
    std::any object_;
    std::weak_ptr<ZVRealTimeLocationReceiveMessageDelegate> hook_;
    // Messages waiting for the receive queue: one task takes all that came before it
    // runs, so a page delivered at once wakes the queue once, not per message.
    struct Inbox {
        std::mutex mutex;
        std::vector<Received> waiting;
        bool taskQueued = false;
    };
    std::shared_ptr<Inbox> inbox_ = std::make_shared<Inbox>();
};

// Connection status codes of the core.
class ZVConnectionStatusChangeListener : public Zuvonet::ExceptionListener {
public:
    explicit ZVConnectionStatusChangeListener(std::weak_ptr<ZVIMClient> client) : client_(std::move(client)) { }
    void OnException(int32_t code, const std::string& text) override;

private:
    std::weak_ptr<ZVIMClient> client_;
};

// The result of a connect. The callbacks of the pending connect live in the facade
// (written on its queue only).
class ZVConnectAckListener : public Zuvonet::ConnectAckListener {
public:
    explicit ZVConnectAckListener(std::weak_ptr<ZVIMClient> client) : client_(std::move(client)) { }
    void OnConnectAck(int32_t code, const std::string& userId) override;

private:
    std::weak_ptr<ZVIMClient> client_;
};
