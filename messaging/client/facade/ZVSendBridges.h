#pragma once
// The bridges of one send. The core answers on its network thread; the bridge moves to
// the facade's main queue, updates the message object there (so the app, which reads
// it on the main thread, never sees it change under it) and then calls the caller's
// callback. A failure on a reachable network restarts the reconnect back-off.

#include "messaging/client/facade/ZVOneShotListener.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class ZVIMClient;
class ZVMessage;

// What both send bridges hold.
template <class SuccessFn, class ErrorFn>
class ZVSendBridge : public ZVOneShotListener<Zuvonet::PublishAckListener> {
public:
    using Success = SuccessFn;
    using Error = ErrorFn;
    ZVSendBridge(std::weak_ptr<ZVIMClient> client, std::shared_ptr<ZVMessage> message, Success success, Error error)
        : client_(std::move(client)), message_(std::move(message)), success_(std::move(success)), error_(std::move(error))
    {
    }

protected:
    std::weak_ptr<ZVIMClient> client_;
    std::shared_ptr<ZVMessage> message_;
    Success success_;
    Error error_;
};

class ZVSendMessageListener
    : public ZVSendBridge<std::function<void(qint64 messageId)>, std::function<void(int code, qint64 messageId)>> {
public:
    ZVSendMessageListener(std::weak_ptr<ZVIMClient> client, std::shared_ptr<ZVMessage> message, Success success,
                          Error error, std::optional<QString> object = std::nullopt)
        : ZVSendBridge(std::move(client), std::move(message), std::move(success), std::move(error))
        , object_(std::move(object))
    {
    }
    void OnPublishAck(int32_t status, const std::string& uid, int64_t sentTime) override;

private:
    std::optional<QString> object_;
};

// As above; the callbacks receive the message, and a failed message reads "failed" as
// the store does.
class ZVSendMessageExListener
    : public ZVSendBridge<std::function<void(const std::shared_ptr<ZVMessage>&)>,
                          std::function<void(int code, const std::shared_ptr<ZVMessage>&)>> {
public:
    using ZVSendBridge::ZVSendBridge;
    void OnPublishAck(int32_t status, const std::string& uid, int64_t sentTime) override;
};
