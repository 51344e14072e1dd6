// Recalling a sent message and telling the peer how far the user has read.
#include "messaging/client/config/ZVLocalConfiguration.h"
#include "messaging/client/content/ZVCommandMessages.h"
#include "messaging/client/content/ZVNotificationMessages.h"
#include "messaging/client/core/ZVCore.h"
#include "messaging/client/facade/ZVIMClient.h"
#include "messaging/client/records/ZVMessage.h"
#include "messaging/client/records/ZVStatus.h"

// Sends a recall command carrying the message's UId to the same conversation. When that command is
// sent, the recalled message's local row is rewritten into a recall notice, and success gets the
// recalled message's local id. A null message returns without calling either callback.
void ZVIMClient::recallMessage(const std::shared_ptr<ZVMessage>& message, std::function<void(qint64)> success,
                               std::function<void(int)> error)
{
    if (!message)
        return;
    auto command = std::make_shared<ZVRecallCommandMessage>();
    command->messageUId = message->messageUId;
    ZVCore* core = core_;
    sendMessage(
        message->conversationType, message->targetId.value_or(QString()), command, std::nullopt, std::nullopt,
        MessageSuccess([core, message, success](const std::shared_ptr<ZVMessage>& sent) {
            // The notice's operator and time come from the sent recall command, not from the
            // recalled message.
            ZVRecallNotificationMessage notice;
            notice.operatorId = sent->senderUserId;
            notice.recallTime = sent->sentTime;
            // Falls back to the message's own objectName when its content is null.
            notice.originalObjectName = message->content ? message->content->objectName() : message->objectName;
            // Overwrites the recalled message's stored content and object name in place with the
            // notice.
            core->SetMessageContent(message->messageId, payloadOfMessageContent(&notice).toUtf8().constData(),
                                    ZVRecallNotificationMessage::getObjectName().toUtf8().constData());
            if (success)
                success(message->messageId);
        }),
        MessageError([error](int code, const std::shared_ptr<ZVMessage>&) {
            if (error)
                error(code);
        }));
}

void ZVIMClient::sendReadReceiptMessage(int type, const QString& targetId, qint64 time)
{
    // Receipts go out only for private, discussion and group conversations, with kind 1 and an
    // empty UId. Any other type is dropped without a call.
    if (type == ZVConversationType::Private || type == ZVConversationType::Discussion ||
        type == ZVConversationType::Group)
        sendReadReceiptMessage(type, targetId, time, 1, QString());
}

void ZVIMClient::sendReadReceiptMessage(int type, const QString& targetId, qint64 time, int kind,
                                        const QString& messageUId)
{
    auto receipt = ZVReadReceiptMessage::notificationWithLastMessageSendTime(time);
    receipt->type = quint32(kind);
    receipt->messageUId = messageUId;
    ZVCore* core = core_;
    // Our own receipt says how far we read the peer's messages, not how far the peer
    // read ours: only the peer's receipt marks our sent messages read.
    sendMessage(type, targetId, receipt, QString(), QString(), SendSuccess(),
                SendError([core, type, target = targetId.toUtf8(), time](int, qint64) {
                    // Even when the receipt fails to send, the conversation's receipt info is
                    // stored with this time. The target is captured as its own UTF-8 bytes, so the
                    // lambda does not depend on the caller's string.
                    core->SetConversationReceiptInfo(target.constData(), type, time, "1");
                }));
}

bool ZVIMClient::getConversationMessageReceiptStatus(int type) const
{
    // True only for a private conversation, and only while the configuration enables read
    // receipts.
    return type == ZVConversationType::Private && configuration_->messageReadReceiptEnabled();
}
