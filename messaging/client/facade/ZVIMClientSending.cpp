// Sending and inserting messages.
#include "messaging/client/content/ZVLocationFileMessages.h"
#include "messaging/client/content/ZVMessageMapper.h"
#include "messaging/client/core/ZVCore.h"
#include "messaging/client/facade/ZVBridges.h"
#include "messaging/client/facade/ZVIMClient.h"
#include "messaging/client/content/ZVMediaMessages.h"
#include "messaging/client/facade/ZVSendBridges.h"
#include "messaging/client/log/ZVLogger.h"
#include "messaging/client/records/ZVMessage.h"

namespace {

// Every trace in this file goes through this one logger call, with the same level and flag.
void sendingTrace(const QString& text) { ZVLogger::sharedLogger().log(text, 2, false); }

// The body that leaves the device: a file's local path stays here.
QString sentBody(const ZVMessageContent* content)
{
    // Only file messages are changed, and only on a copy, so the caller's content keeps its local
    // path. The stored body can then still carry the path while the sent body does not.
    if (const auto* file = dynamic_cast<const ZVFileMessage*>(content)) {
        ZVFileMessage copy = *file;
        copy.setLocalPath(std::nullopt);
        return ZVIMClient::payloadOfMessageContent(&copy);
    }
    return ZVIMClient::payloadOfMessageContent(content);
}

}  // namespace

// A null content or a failed encode both give an empty string, so callers cannot tell these apart
// from an empty body.
QString ZVIMClient::payloadOfMessageContent(const ZVMessageContent* content)
{
    if (!content)
        return QString();
    const auto body = content->encode();
    if (!body)
        return QString();
    // Bytes that are not valid UTF-8 decode with replacement characters. Re-encoding them then
    // differs from the original bytes, so the check below returns empty.
    const QString text = QString::fromUtf8(*body);
    // Not UTF-8: nothing rather than a mangled body.
    return text.toUtf8() == *body ? text : QString();
}

quint32 ZVIMClient::persistentFlagOfMessageContent(const ZVMessageContent* content)
{
    // A null content has flag 0, so it never counts as stored.
    return content ? content->flag() : 0;
}

int ZVIMClient::transferTypeOfMessageContent(const ZVMessageContent* content)
{
    if (!content)
        return 3;
    // Only the bit with value 16 matters, and the result is 1 or 3. Flag 19: 19>>3 is 2, &2 gives
    // 2, ^3 gives 1. Flag 3: 3>>3 is 0, so the result is 0^3, which is 3.
    return int(((content->flag() >> 3) & 2) ^ 3);
}

std::shared_ptr<ZVMessage> ZVIMClient::insertMessage(int type, const QString& targetId, bool received,
                                                     const ZVText& senderUserId, int sentStatus, int receivedStatus,
                                                     std::shared_ptr<ZVMessageContent> content, qint64 sentTime)
{
    // The flag is read before content is moved into the message, while the pointer is still in
    // hand.
    const quint32 flag = persistentFlagOfMessageContent(content.get());
    auto message = std::make_shared<ZVMessage>(type, targetId, received ? ZVMessage::Receive : ZVMessage::Send, 0,
                                               content);
    message->senderUserId = senderUserId;
    // Each message keeps only the status of its own direction; the other one is forced to 0.
    message->sentStatus = received ? 0 : sentStatus;
    message->receivedStatus = received ? receivedStatus : 0;
    if (content)
        message->objectName = content->objectName();
    // Content without the stored flag builds a message object but writes nothing to the store and
    // gets no id from it.
    if (flag & ZVMessageContent::kStored)
        message->messageId = core_->SaveMessage(
            targetId.toUtf8().constData(), type, message->objectName.value_or(QString()).toUtf8().constData(),
            senderUserId.value_or(QString()).toUtf8().constData(),
            payloadOfMessageContent(content.get()).toUtf8().constData(), received, receivedStatus, sentStatus,
            sentTime >= 1 ? sentTime : 0);
    return message;
}

std::shared_ptr<ZVMessage> ZVIMClient::insertOutgoingMessage(int type, const QString& targetId, int sentStatus,
                                                             std::shared_ptr<ZVMessageContent> content,
                                                             qint64 sentTime)
{
    // Outgoing rows take the facade's currentUserId_ as their sender.
    return insertMessage(type, targetId, false, currentUserId_, sentStatus, 0, std::move(content), sentTime);
}

std::shared_ptr<ZVMessage> ZVIMClient::insertIncomingMessage(int type, const QString& targetId,
                                                             const QString& senderUserId, int receivedStatus,
                                                             std::shared_ptr<ZVMessageContent> content,
                                                             qint64 sentTime)
{
    // A received row is stored with sent status "sending", as the store keeps it.
    return insertMessage(type, targetId, true, senderUserId, ZVSentStatus::Sending, receivedStatus, std::move(content),
                         sentTime);
}

std::shared_ptr<ZVMessage> ZVIMClient::sendMessage(int type, const QString& targetId,
                                                   std::shared_ptr<ZVMessageContent> content,
                                                   const std::optional<QString>& pushContent,
                                                   const std::optional<QString>& pushData, SendSuccess success,
                                                   SendError error)
{
    // The message is inserted first, so a stored content already has its id before the core sends
    // it.
    auto message = insertOutgoingMessage(type, targetId, ZVSentStatus::Sending, std::move(content));
    return sendSavedMessage(message, std::nullopt, pushContent, pushData, std::move(success), std::move(error));
}

std::shared_ptr<ZVMessage> ZVIMClient::sendStatusMessage(int type, const QString& targetId,
                                                         std::shared_ptr<ZVMessageContent> content,
                                                         SendSuccess success, SendError error)
{
    // QString() here gives engaged optionals holding empty strings, so handToCore passes an empty
    // push string rather than nullptr.
    return sendMessage(type, targetId, std::move(content), QString(), QString(), std::move(success),
                       std::move(error));
}

std::shared_ptr<ZVMessage> ZVIMClient::sendSavedMessage(std::shared_ptr<ZVMessage> message,
                                                        const std::optional<QString>& object,
                                                        const std::optional<QString>& pushContent,
                                                        const std::optional<QString>& pushData, SendSuccess success,
                                                        SendError error)
{
    // A null message returns nullptr without touching the core, the watch or typing.
    if (!message)
        return nullptr;
    // The listener holds only a weak reference to the client, so a pending send does not keep the
    // client alive.
    auto* bridge = new ZVSendMessageListener(weak_from_this(), message, std::move(success), std::move(error), object);
    const ZVMessageContent* content = message->content.get();
    // The transfer type comes from the content's flag, and mentions count only when the content
    // has mentionedInfo.
    handToCore(message, transferTypeOfMessageContent(content), sentBody(content), pushContent, pushData, bridge,
               content && content->mentionedInfo);
    // The watch and typing are told after the hand-off, whatever the send's outcome turns out to
    // be.
    if (auto watch = watchKitStatusDelegate())
        watch->notifyWatchKitSendMessage(message);
    typing_->updateForSendOutMessage(message->conversationType, message->targetId.value_or(QString()),
                                     message->content.get());
    return message;
}

// Returns nullptr for an empty target or a null content. Unlike the other overload, it saves the
// row itself and takes the sender from currentUserInfo_ rather than currentUserId_.
std::shared_ptr<ZVMessage> ZVIMClient::sendMessage(int type, const QString& targetId,
                                                   std::shared_ptr<ZVMessageContent> content,
                                                   const std::optional<QString>& pushContent,
                                                   const std::optional<QString>& pushData, MessageSuccess success,
                                                   MessageError error)
{
    if (targetId.isEmpty() || !content)
        return nullptr;
    const bool stored = content->flag() & ZVMessageContent::kStored;
    auto message = std::make_shared<ZVMessage>(type, targetId, ZVMessage::Send, 0, content);
    // Without current user info the sender is an empty ZVText, and that empty id is what gets
    // stored.
    message->senderUserId = currentUserInfo_ ? currentUserInfo_->userId() : ZVText();
    message->sentStatus = ZVSentStatus::Sending;
    message->objectName = content->objectName();
    // Built before saving, so the row stores the full payload while this stripped body is what
    // gets sent.
    const QString body = sentBody(content.get());
    if (stored) {
        // The stored body keeps what the sent one leaves out (a file's local path).
        message->messageId = core_->SaveMessage(
            targetId.toUtf8().constData(), type, content->objectName().toUtf8().constData(),
            message->senderUserId.value_or(QString()).toUtf8().constData(),
            payloadOfMessageContent(content.get()).toUtf8().constData(), false, 0, ZVSentStatus::Sending, 0);
        sendingTrace(QStringLiteral("IMLib save msgId: %1").arg(message->messageId));
    }
    auto* bridge = new ZVSendMessageExListener(weak_from_this(), message, std::move(success), std::move(error));
    // This path always uses transfer type 3 and never flags mentions, whatever the content's flag
    // says.
    handToCore(message, 3, body, pushContent, pushData, bridge, false);
    if (auto watch = watchKitStatusDelegate())
        watch->notifyWatchKitSendMessage(message);
    typing_->updateForSendOutMessage(message->conversationType, message->targetId.value_or(QString()),
                                     message->content.get());
    return message;
}

void ZVIMClient::handToCore(const std::shared_ptr<ZVMessage>& message, int transfer, const QString& body,
                            const std::optional<QString>& pushContent, const std::optional<QString>& pushData,
                            Zuvonet::PublishAckListener* bridge, bool mentions)
{
    // Copies: the app may change the message object meanwhile.
    const QByteArray target = message->targetId.value_or(QString()).toUtf8();
    const QByteArray objectName = message->objectName.value_or(QString()).toUtf8();
    const QByteArray payload = body.toUtf8();
    // Absent push content becomes a nullptr for the core, which is distinct from an empty string.
    const std::optional<QByteArray> push = pushContent ? std::optional<QByteArray>(pushContent->toUtf8()) : std::nullopt;
    const QByteArray data = pushData.value_or(QString()).toUtf8();
    // On the caller's thread, in the caller's order: the core's send only queues
    // the packet on the socket (never waits on the network), so a hop through a
    // queue of our own would only add a thread wake to every send. The answer
    // comes through the bridge, on the main queue, never inside this call.
    // Lengths only: bodies stay out of the log.
    sendingTrace(QStringLiteral("SendMessage before > szPayload > %1 bytes").arg(payload.size()));
    // The message's id goes along as it stands. For an unstored content this is whatever the
    // message was constructed with.
    core_->SendMessage(target.constData(), message->conversationType, transfer, objectName.constData(),
                       payload.constData(), push ? push->constData() : nullptr, data.constData(), message->messageId,
                       bridge, mentions);
    // Logged after the call returns, so the two traces bracket the core's send.
    sendingTrace(QStringLiteral("SendMessage after > szPayload > %1 bytes").arg(payload.size()));
}

void ZVIMClient::receiveFakeMessage(const std::shared_ptr<ZVMessage>& message)
{
    // Delivers the message straight to the receive path with 0 left, without any network traffic.
    receiveBridge_->deliver(message, 0);
}

void ZVIMClient::applyImageObject(ZVMessage& message, const std::optional<QString>& object)
{
    // A sent picture shows its local copy again (the server got the remote address).
    if (auto* image = dynamic_cast<ZVImageMessage*>(message.content.get()); image && object)
        image->setImageUrl(*object);
}

void ZVIMClient::sendFailed()
{
    // A network status of 0 leaves retry alone; any other status stops retry and then starts it
    // again.
    if (getCurrentNetworkStatus() != 0) {
        stopRetry();
        startRetry();
    }
}

void ZVIMClient::notifyWatchKitSendCompletion(qint64 messageId, int status)
{
    // Nothing happens when no watch delegate is set.
    if (auto watch = watchKitStatusDelegate())
        watch->notifyWatchKitSendMessageCompletion(messageId, status);
}
