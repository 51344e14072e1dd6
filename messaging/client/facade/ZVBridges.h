#pragma once
// The three bridges through which the core reports to the facade. Each is made once
// with the facade and never freed (the core may still hold it). The receive bridge
// holds its receive service weakly and hands received records to it on the service's
// queue; the two connection bridges hand their codes to a report function, the
// facade's connection state machine, which moves to the facade's queue before it
// touches its state.

#include "messaging/client/facade/ZVIMClientDelegates.h"
#include "messaging/client/facade/ZVMessageServices.h"
#include "messaging/client/facade/ZVOneShotListener.h"
#include "messaging/core/api/Listeners.h"

#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class ZVMessage;
class ZVReceiveService;

// Received messages: builds each message and hands it to the receive service's chain
// on the service's queue, which ends at the app's receive delegate.
class ZVReceiveMessageListener : public Zuvonet::MessageListener, public ZVLocalMessageDelivery {
public:
    ZVReceiveMessageListener() = default;

    // Without a service (none yet, or gone) received messages are dropped.
    void setReceiveService(std::weak_ptr<ZVReceiveService> service);

    // The receive service's hook that sees each message before the later steps of its
    // chain; none without a service.
    void setReceiveHook(std::weak_ptr<ZVRealTimeLocationReceiveMessageDelegate> hook);
    std::shared_ptr<ZVRealTimeLocationReceiveMessageDelegate> receiveHook() const;

    void OnReceived(const Zuvonet::MessageRecord& record, int32_t left, bool offline, bool more) override;
    // A message made on this device, handed to the delegate as if received: stored first
    // when `save` is set (the user's own as sent); then, on the receive queue, only the
    // minimum-interval wait and the delegate (left count 0). Any thread.
    void DeliverLocalMessage(std::shared_ptr<ZVMessage> message, bool save) override;

    // A message as the receive chain sees it; none when the record's content is not text.
    static std::shared_ptr<ZVMessage> messageFromRecord(const Zuvonet::MessageRecord& record);

private:
    struct Received {
        Zuvonet::MessageRecord record;
        int left;
        bool offline;
    };

    std::shared_ptr<ZVReceiveService> service() const;

    mutable std::mutex mutex_;
    std::weak_ptr<ZVReceiveService> service_;
    // Messages waiting for the receive queue: one task takes all that came before it
    // runs, so a page delivered at once wakes the queue once, not per message.
    struct Inbox {
        std::mutex mutex;
        std::vector<Received> waiting;
        bool taskQueued = false;
    };
    std::shared_ptr<Inbox> inbox_ = std::make_shared<Inbox>();
};

// Connection status codes of the core, handed to `report` on the thread they come on.
class ZVConnectionStatusChangeListener : public Zuvonet::ExceptionListener {
public:
    explicit ZVConnectionStatusChangeListener(std::function<void(int code)> report) : report_(std::move(report)) { }
    void OnException(int32_t code, const std::string& text) override;

private:
    const std::function<void(int code)> report_;
};

// The result of a connect, handed to `report` on the thread it comes on. The callbacks of
// the pending connect live in the facade (written on its queue only).
class ZVConnectAckListener : public Zuvonet::ConnectAckListener {
public:
    using Report = std::function<void(int code, const QString& userId)>;
    explicit ZVConnectAckListener(Report report) : report_(std::move(report)) { }
    void OnConnectAck(int32_t code, const std::string& userId) override;

private:
    const Report report_;
};

// The answer of one connect, handed to `report` once; it then deletes itself. The engine
// answers each connect's own listener, so an answer is told as that connect's only.
class ZVConnectOnceListener : public ZVOneShotListener<Zuvonet::ConnectAckListener> {
public:
    using Report = ZVConnectAckListener::Report;
    explicit ZVConnectOnceListener(Report report) : report_(std::move(report)) { }
    void OnConnectAck(int32_t code, const std::string& userId) override
    {
        finish([&] { invoke(report_, int(code), QString::fromStdString(userId)); });
    }

private:
    const Report report_;
};
