#pragma once
// What the services use of the services around them: each holds these rather than the
// whole service, so that a test can hand it a stand-in built the same way the facade
// hands it the real one.

#include "messaging/client/records/ZVMessage.h"

#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>

class ZVDiscussion;

namespace Zuvonet {
class PublishAckListener;
}

// Stores and sends outgoing messages (the send service).
class ZVMessageSender {
public:
    using SendSuccess = std::function<void(qint64 messageId)>;
    using SendError = std::function<void(int code, qint64 messageId)>;

    virtual ~ZVMessageSender() = default;
    // Stored when the content's kind is; never none. A time below 1 lets the store stamp it.
    virtual std::shared_ptr<ZVMessage> insertOutgoingMessage(int type, const QString& targetId, int sentStatus,
                                                             std::shared_ptr<ZVMessageContent> content,
                                                             qint64 sentTime) = 0;
    virtual std::shared_ptr<ZVMessage> sendMessage(int type, const QString& targetId,
                                                   std::shared_ptr<ZVMessageContent> content,
                                                   const std::optional<QString>& pushContent,
                                                   const std::optional<QString>& pushData, SendSuccess success,
                                                   SendError error) = 0;
    // Sends a stored message, with the object its answer puts back into a picture. A stored
    // kind without a row (id 0 or below) never goes: it is failed.
    virtual std::shared_ptr<ZVMessage> sendSavedMessage(std::shared_ptr<ZVMessage> message,
                                                        const std::optional<QString>& object,
                                                        const std::optional<QString>& pushContent,
                                                        const std::optional<QString>& pushData, SendSuccess success,
                                                        SendError error) = 0;
};

// Makes the bridge of one send, through which the core's answer reaches the caller (the
// send bridges). The core owns what is made and frees it once it answered.
class ZVSendBridgeMaker {
public:
    using SendSuccess = ZVMessageSender::SendSuccess;
    using SendError = ZVMessageSender::SendError;
    using MessageSuccess = std::function<void(const std::shared_ptr<ZVMessage>&)>;
    using MessageError = std::function<void(int code, const std::shared_ptr<ZVMessage>&)>;

    virtual ~ZVSendBridgeMaker() = default;
    // `object`: the local picture the message shows again once it went out.
    virtual Zuvonet::PublishAckListener* idBridge(std::shared_ptr<ZVMessage> message, SendSuccess success,
                                                  SendError error, std::optional<QString> object) = 0;
    // The callbacks receive the message.
    virtual Zuvonet::PublishAckListener* messageBridge(std::shared_ptr<ZVMessage> message, MessageSuccess success,
                                                       MessageError error) = 0;
};

// Typing: a message of the user's went out; a stored one ends the user's own status in
// its conversation.
class ZVSendOutObserver {
public:
    virtual ~ZVSendOutObserver() = default;
    virtual void updateForSendOutMessage(int type, const QString& targetId, const ZVMessageContent* content) = 0;
};

// Stores a message made on this device (the send service).
class ZVLocalMessageStore {
public:
    virtual ~ZVLocalMessageStore() = default;
    virtual std::shared_ptr<ZVMessage> insertOutgoingMessage(int type, const QString& targetId, int sentStatus,
                                                             std::shared_ptr<ZVMessageContent> content,
                                                             qint64 sentTime) = 0;
    virtual std::shared_ptr<ZVMessage> insertIncomingMessage(int type, const QString& targetId,
                                                             const QString& senderUserId, int receivedStatus,
                                                             std::shared_ptr<ZVMessageContent> content,
                                                             qint64 sentTime) = 0;
};

// Stored messages (the store service).
class ZVMessageStore {
public:
    virtual ~ZVMessageStore() = default;
    virtual std::shared_ptr<ZVMessage> getMessage(qint64 messageId) = 0;
    virtual bool setMessageSentStatus(qint64 messageId, int sentStatus) = 0;
    virtual bool deleteMessages(const QVariantList& messageIds) = 0;
};

// Customer service: takes the signalling the app must not see out of the receive chain.
class ZVCustomerServiceReceiver {
public:
    virtual ~ZVCustomerServiceReceiver() = default;
    // True for a message taken.
    virtual bool onCustomerServiceMessageReceived(const std::shared_ptr<ZVMessage>& message) = 0;
};

// Typing: a typing status received, and any other message of its sender.
class ZVTypingStatusReceiver {
public:
    virtual ~ZVTypingStatusReceiver() = default;
    virtual void insertOrUpdateTypingStatus(const std::shared_ptr<ZVMessage>& message) = 0;
    virtual void updateForReceiveMessage(const std::shared_ptr<ZVMessage>& message) = 0;
};

// Read receipts: a peer's receipt kept, and the kept ones announced.
class ZVReadReceiptReceiver {
public:
    virtual ~ZVReadReceiptReceiver() = default;
    virtual void setConversationHasRead(const std::shared_ptr<ZVMessage>& receipt) = 0;
    virtual void sendHadReadNotification() = 0;
};

// Hands a message made on this device to the app as if received (the receive bridge):
// stored first when `save` is set, the user's own as sent, any other as received.
class ZVLocalMessageDelivery {
public:
    virtual ~ZVLocalMessageDelivery() = default;
    virtual void DeliverLocalMessage(std::shared_ptr<ZVMessage> message, bool save) = 0;
};

// Reads a discussion from the server (the discussion service).
class ZVDiscussionReader {
public:
    virtual ~ZVDiscussionReader() = default;
    virtual void getDiscussion(const QString& discussionId,
                               std::function<void(const std::shared_ptr<ZVDiscussion>&)> success,
                               std::function<void(int code)> error) = 0;
};
