#pragma once
// Inserting and sending messages for the facade. A content is encoded to its JSON body,
// stored when its kind is stored (an outgoing one as "sending"), and handed to the core
// on the caller's thread with the bridge that will hear the server's answer; the watch
// observer hears of the send, and typing forgets the sender's own status once a stored
// content went out. Recalls and read receipts are sends of their own commands.

#include "messaging/client/base/ZVText.h"
#include "messaging/client/facade/ZVMessageServices.h"
#include "messaging/client/facade/ZVSendBridges.h"
#include "messaging/core/api/Listeners.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class ZVClientState;
class ZVCore;
class ZVMessage;
class ZVMessageContent;
class ZVTypingStatusService;
class ZVUserInfo;
class ZVWatchKitStatusDelegate;

class ZVSendService final : public ZVMessageSender, public ZVLocalMessageStore {
public:
    using SendSuccess = ZVMessageSender::SendSuccess;
    using SendError = ZVMessageSender::SendError;
    using MessageSuccess = std::function<void(const std::shared_ptr<ZVMessage>&)>;
    using MessageError = std::function<void(int code, const std::shared_ptr<ZVMessage>&)>;

    // What the service reads of the facade and tells around it; each is called on the
    // caller's thread, during the call that needs it.
    struct Hooks {
        // The signed-in user's id (the sender of what is inserted as outgoing).
        std::function<ZVText()> currentUserId;
        // The signed-in user's profile (the sender of a message whose callbacks get it).
        std::function<std::shared_ptr<ZVUserInfo>()> currentUserInfo;
        std::function<std::shared_ptr<ZVWatchKitStatusDelegate>()> watch;
        // A message went out (typing forgets the sender's own status for a stored one).
        std::function<void(const ZVMessage& message)> sentOut;
        // The bridges of one send; `object` is the local picture the message shows again.
        std::function<Zuvonet::PublishAckListener*(std::shared_ptr<ZVMessage>, SendSuccess, SendError,
                                                   std::optional<QString> object)>
            idBridge;
        std::function<Zuvonet::PublishAckListener*(std::shared_ptr<ZVMessage>, MessageSuccess, MessageError)>
            messageBridge;
    };

    ZVSendService(ZVCore& core, Hooks hooks);
    // The facade's send: the readers of `readers` and the send bridges telling `reach`;
    // typing is told of what went out once set with setTyping.
    ZVSendService(ZVCore& core, Hooks readers, ZVSendBridgeReach reach);
    // The same reading the user and the watch observer `state` holds; `failed` hears a
    // send that failed.
    ZVSendService(ZVCore& core, const std::shared_ptr<const ZVClientState>& state, std::function<void()> failed);
    // Typing forgets the sender's own status once a stored content went out. Set once,
    // before the first send.
    void setTyping(std::shared_ptr<ZVTypingStatusService> typing);

    // The content's body as text; empty when it has none (or it is not UTF-8).
    static QString payloadOfMessageContent(const ZVMessageContent* content);
    static quint32 persistentFlagOfMessageContent(const ZVMessageContent* content);
    // 1 for a status content, else 3.
    static int transferTypeOfMessageContent(const ZVMessageContent* content);

    // Stored when the content's kind is; never none. A time below 1 lets the store stamp it.
    std::shared_ptr<ZVMessage> insertOutgoingMessage(int type, const QString& targetId, int sentStatus,
                                                     std::shared_ptr<ZVMessageContent> content,
                                                     qint64 sentTime) override;
    std::shared_ptr<ZVMessage> insertIncomingMessage(int type, const QString& targetId, const QString& senderUserId,
                                                     int receivedStatus, std::shared_ptr<ZVMessageContent> content,
                                                     qint64 sentTime) override;
    std::shared_ptr<ZVMessage> sendMessage(int type, const QString& targetId, std::shared_ptr<ZVMessageContent> content,
                                           const std::optional<QString>& pushContent,
                                           const std::optional<QString>& pushData, SendSuccess success,
                                           SendError error) override;
    std::shared_ptr<ZVMessage> sendSavedMessage(std::shared_ptr<ZVMessage> message,
                                                const std::optional<QString>& object,
                                                const std::optional<QString>& pushContent,
                                                const std::optional<QString>& pushData, SendSuccess success,
                                                SendError error) override;
    std::shared_ptr<ZVMessage> sendMessage(int type, const QString& targetId, std::shared_ptr<ZVMessageContent> content,
                                           const std::optional<QString>& pushContent,
                                           const std::optional<QString>& pushData, MessageSuccess success,
                                           MessageError error);

    // Recall: the command goes to the message's conversation; once sent, the stored row
    // holds a recall notice (same row id) and success gets that id.
    void recallMessage(const std::shared_ptr<ZVMessage>& message, std::function<void(qint64 messageId)> success,
                       std::function<void(int code)> error);
    // Private, discussion and group conversations only (kind 1).
    void sendReadReceiptMessage(int type, const QString& targetId, qint64 time);
    // A receipt that cannot be sent leaves its time and the mark "1" on the conversation.
    void sendReadReceiptMessage(int type, const QString& targetId, qint64 time, int kind, const QString& messageUId);

private:
    std::shared_ptr<ZVMessage> insertMessage(int type, const QString& targetId, bool received,
                                             const ZVText& senderUserId, int sentStatus, int receivedStatus,
                                             std::shared_ptr<ZVMessageContent> content, qint64 sentTime);
    // Hands the send of `message` to the core, with `bridge`, on the caller's thread.
    void handToCore(const std::shared_ptr<ZVMessage>& message, int transfer, const QString& body,
                    const std::optional<QString>& pushContent, const std::optional<QString>& pushData,
                    Zuvonet::PublishAckListener* bridge, bool mentions);
    void wentOut(const std::shared_ptr<ZVMessage>& message);

    ZVCore& core_;
    Hooks hooks_;
};
