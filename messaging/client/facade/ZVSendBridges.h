#pragma once
// The bridges of one send. The core answers on its network thread; the bridge moves to
// the main queue, updates the message object there (so the app, which reads it on the
// main thread, never sees it change under it) and then calls the caller's callback. A
// failure is told to the connection state machine, which restarts the reconnect
// back-off on a reachable network. A send the server has while the store could not yet
// record it is told failed (33002) and, once its row says "sent", the success callback
// follows on the same message.

#include "messaging/client/facade/ZVMessageServices.h"
#include "messaging/client/facade/ZVOneShotListener.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class ZVClientState;
class ZVMessage;

// What a send bridge tells besides its caller, on the main queue: the watch observer the
// state holds then of every completion and the connection state machine of a failure.
// Either may be empty.
struct ZVSendBridgeReach {
    std::shared_ptr<const ZVClientState> state;
    std::function<void()> failed;
};

// Makes the facade's send bridges, each telling `reach`.
class ZVSendBridges final : public ZVSendBridgeMaker {
public:
    explicit ZVSendBridges(ZVSendBridgeReach reach) : reach_(std::move(reach)) { }
    Zuvonet::PublishAckListener* idBridge(std::shared_ptr<ZVMessage> message, SendSuccess success, SendError error,
                                          std::optional<QString> object) override;
    Zuvonet::PublishAckListener* messageBridge(std::shared_ptr<ZVMessage> message, MessageSuccess success,
                                               MessageError error) override;

private:
    ZVSendBridgeReach reach_;
};

// What both send bridges hold.
template <class SuccessFn, class ErrorFn> class ZVSendBridge : public ZVOneShotListener<Zuvonet::PublishAckListener> {
public:
    using Success = SuccessFn;
    using Error = ErrorFn;
    ZVSendBridge(ZVSendBridgeReach reach, std::shared_ptr<ZVMessage> message, Success success, Error error)
        : reach_(std::move(reach)), message_(std::move(message)), success_(std::move(success)), error_(std::move(error))
    { }

protected:
    ZVSendBridgeReach reach_;
    std::shared_ptr<ZVMessage> message_;
    Success success_;
    Error error_;
    // Told failed while the server had it: only a later "sent" is told.
    bool held_ = false;
};

class ZVSendMessageListener
    : public ZVSendBridge<std::function<void(qint64 messageId)>, std::function<void(int code, qint64 messageId)>> {
public:
    // `object`: the local picture a sent image message shows again (the server got the
    // remote address).
    ZVSendMessageListener(ZVSendBridgeReach reach, std::shared_ptr<ZVMessage> message, Success success, Error error,
                          std::optional<QString> object = std::nullopt)
        : ZVSendBridge(std::move(reach), std::move(message), std::move(success), std::move(error)),
          object_(std::move(object))
    { }
    void OnPublishAck(int32_t status, const std::string& uid, int64_t sentTime) override;
    bool OnPublishAckHeld(const std::string& uid, int64_t sentTime) override;

private:
    std::optional<QString> object_;
};

// As above; the callbacks receive the message, and a failed message reads "failed" as
// the store does.
class ZVSendMessageExListener : public ZVSendBridge<std::function<void(const std::shared_ptr<ZVMessage>&)>,
                                                    std::function<void(int code, const std::shared_ptr<ZVMessage>&)>> {
public:
    using ZVSendBridge::ZVSendBridge;
    void OnPublishAck(int32_t status, const std::string& uid, int64_t sentTime) override;
    bool OnPublishAckHeld(const std::string& uid, int64_t sentTime) override;
};
