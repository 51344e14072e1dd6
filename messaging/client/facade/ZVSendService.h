#pragma once
// Inserting and sending messages for the facade. A content is encoded to its JSON body,
// stored when its kind is stored (an outgoing one as "sending"), and handed to the core
// with the bridge that will hear the server's answer; the watch observer hears of the
// send, and typing forgets the sender's own status once a stored content went out.
// Recalls and read receipts are sends of their own commands.
//
// A stored message the user sends is written as the user's other writes are (ZVUserWrites):
// at once when the store takes it, else kept on the disk in order and written once it can
// be, the message holding its kept id until then ("stored" tells the row). It goes to the
// server only once its row holds it, and is failed without one.

#include "messaging/client/base/ZVText.h"
#include "messaging/client/facade/ZVMessageServices.h"
#include "messaging/client/facade/ZVUserWrites.h"
#include "messaging/core/api/Listeners.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

class ZVClientState;
class ZVCore;
class ZVMessage;
class ZVMessageContent;

class ZVSendService final : public ZVMessageSender, public ZVLocalMessageStore {
public:
    using SendSuccess = ZVMessageSender::SendSuccess;
    using SendError = ZVMessageSender::SendError;
    using MessageSuccess = ZVSendBridgeMaker::MessageSuccess;
    using MessageError = ZVSendBridgeMaker::MessageError;

    // Reads the signed-in user and the watch observer in `state` at each call, and hands
    // each send to the core with a bridge `bridges` makes; what the user sends is written
    // through `writes`.
    ZVSendService(ZVCore& core, std::shared_ptr<const ZVClientState> state, std::shared_ptr<ZVSendBridgeMaker> bridges,
                  std::shared_ptr<ZVUserWrites> writes);
    // Typing forgets the sender's own status once a stored content went out. Set once,
    // before the first send.
    void setTyping(std::shared_ptr<ZVSendOutObserver> typing);

    // The content's body as text; empty when it has none (or it is not UTF-8).
    static QString payloadOfMessageContent(const ZVMessageContent* content);
    static quint32 persistentFlagOfMessageContent(const ZVMessageContent* content);
    // 1 for a status content, else 3.
    static int transferTypeOfMessageContent(const ZVMessageContent* content);
    // What a send of `message` hands to the core.
    static ZVOutgoingMessage outgoing(const ZVMessage& message, int transfer, const std::optional<QString>& pushContent,
                                      const std::optional<QString>& pushData, bool mentions);

    // Stored when the content's kind is; never none. A time below 1 lets the store stamp it.
    // Another connection's lock is waited for a frame at most: refused, the message has an
    // id no other has (below 0) and no row.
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
                                           MessageError error, MessageSuccess stored = {});

    // A kept message's row was written (writer's queue): the waiting message learns it, and
    // it goes unless it was failed; row <= 0: it could not be, told failed.
    void keptWritten(const ZVKeptWrites::Entry& entry, qint64 row);
    // Kept messages the engine gave up on: told failed (they stay kept).
    void keptFailed(const std::vector<qint64>& ids);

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
    // Writes the row of `message` and then sends it, in the order of the user's writes;
    // `bridge` is made once it goes, `failed` runs on the main queue when no row holds it,
    // and `stored` there once a row written later does.
    void storeThenSend(const std::shared_ptr<ZVMessage>& message, ZVOutgoingMessage out,
                       std::function<Zuvonet::PublishAckListener*()> bridge, std::function<void(int code)> failed,
                       MessageSuccess stored);
    static void sendToCore(ZVCore& core, const ZVOutgoingMessage& out, qint64 rowId,
                           Zuvonet::PublishAckListener* bridge);
    // A kept message's send, waiting for its row.
    struct KeptSend {
        std::shared_ptr<ZVMessage> message;
        std::function<Zuvonet::PublishAckListener*()> bridge;
        std::function<void(int code)> failed;
        MessageSuccess stored;
    };
    std::optional<KeptSend> takeKept(qint64 id);
    void wentOut(const std::shared_ptr<ZVMessage>& message);

    ZVCore& core_;
    std::shared_ptr<const ZVClientState> state_;
    std::shared_ptr<ZVSendBridgeMaker> bridges_;
    std::shared_ptr<ZVSendOutObserver> typing_;
    std::shared_ptr<ZVUserWrites> writes_;
    std::mutex keptMutex_;
    std::map<qint64, KeptSend> keptSends_;  // by kept id
};
