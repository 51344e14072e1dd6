#include "messaging/client/facade/ZVSendService.h"

#include "messaging/client/content/ZVCommandMessages.h"
#include "messaging/client/content/ZVLocationFileMessages.h"
#include "messaging/client/content/ZVNotificationMessages.h"
#include "messaging/client/core/ZVCore.h"
#include "messaging/client/facade/ZVClientState.h"
#include "messaging/client/facade/ZVIMClientDelegates.h"
#include "messaging/client/log/ZVLogger.h"
#include "messaging/client/records/ZVMessage.h"
#include "messaging/client/records/ZVStatus.h"
#include "messaging/client/records/ZVUserInfo.h"

namespace {

// The body that leaves the device: a file's local path stays here.
QString sentBody(const ZVMessageContent* content)
{
    if (const auto* file = dynamic_cast<const ZVFileMessage*>(content)) {
        ZVFileMessage copy = *file;
        copy.setLocalPath(std::nullopt);
        return ZVSendService::payloadOfMessageContent(&copy);
    }
    return ZVSendService::payloadOfMessageContent(content);
}

}  // namespace

ZVSendService::ZVSendService(ZVCore& core, std::shared_ptr<const ZVClientState> state,
                             std::shared_ptr<ZVSendBridgeMaker> bridges)
    : core_(core), state_(std::move(state)), bridges_(std::move(bridges))
{ }

void ZVSendService::setTyping(std::shared_ptr<ZVSendOutObserver> typing) { typing_ = std::move(typing); }

QString ZVSendService::payloadOfMessageContent(const ZVMessageContent* content)
{
    if (!content)
        return QString();
    const auto body = content->encode();
    if (!body)
        return QString();
    const QString text = QString::fromUtf8(*body);
    // Not UTF-8: nothing rather than a mangled body.
    return text.toUtf8() == *body ? text : QString();
}

quint32 ZVSendService::persistentFlagOfMessageContent(const ZVMessageContent* content)
{
    return content ? content->flag() : 0;
}

int ZVSendService::transferTypeOfMessageContent(const ZVMessageContent* content)
{
    if (!content)
        return 3;
    return int(((content->flag() >> 3) & 2) ^ 3);
}

std::shared_ptr<ZVMessage> ZVSendService::insertMessage(int type, const QString& targetId, bool received,
                                                        const ZVText& senderUserId, int sentStatus, int receivedStatus,
                                                        std::shared_ptr<ZVMessageContent> content, qint64 sentTime)
{
    const quint32 flag = persistentFlagOfMessageContent(content.get());
    auto message =
        std::make_shared<ZVMessage>(type, targetId, received ? ZVMessage::Receive : ZVMessage::Send, 0, content);
    message->senderUserId = senderUserId;
    message->sentStatus = received ? 0 : sentStatus;
    message->receivedStatus = received ? receivedStatus : 0;
    if (content)
        message->objectName = content->objectName();
    if (flag & ZVMessageContent::kStored)
        message->messageId = core_.SaveMessage(targetId.toUtf8().constData(), type,
                                               message->objectName.value_or(QString()).toUtf8().constData(),
                                               senderUserId.value_or(QString()).toUtf8().constData(),
                                               payloadOfMessageContent(content.get()).toUtf8().constData(), received,
                                               receivedStatus, sentStatus, sentTime >= 1 ? sentTime : 0);
    return message;
}

std::shared_ptr<ZVMessage> ZVSendService::insertOutgoingMessage(int type, const QString& targetId, int sentStatus,
                                                                std::shared_ptr<ZVMessageContent> content,
                                                                qint64 sentTime)
{
    return insertMessage(type, targetId, false, state_->currentUserId(), sentStatus, 0, std::move(content), sentTime);
}

std::shared_ptr<ZVMessage> ZVSendService::insertIncomingMessage(int type, const QString& targetId,
                                                                const QString& senderUserId, int receivedStatus,
                                                                std::shared_ptr<ZVMessageContent> content,
                                                                qint64 sentTime)
{
    // A received row is stored with sent status "sending", as the store keeps it.
    return insertMessage(type, targetId, true, senderUserId, ZVSentStatus::Sending, receivedStatus, std::move(content),
                         sentTime);
}

std::shared_ptr<ZVMessage> ZVSendService::sendMessage(int type, const QString& targetId,
                                                      std::shared_ptr<ZVMessageContent> content,
                                                      const std::optional<QString>& pushContent,
                                                      const std::optional<QString>& pushData, SendSuccess success,
                                                      SendError error)
{
    auto message = insertOutgoingMessage(type, targetId, ZVSentStatus::Sending, std::move(content), -1);
    return sendSavedMessage(message, std::nullopt, pushContent, pushData, std::move(success), std::move(error));
}

std::shared_ptr<ZVMessage> ZVSendService::sendSavedMessage(std::shared_ptr<ZVMessage> message,
                                                           const std::optional<QString>& object,
                                                           const std::optional<QString>& pushContent,
                                                           const std::optional<QString>& pushData, SendSuccess success,
                                                           SendError error)
{
    if (!message)
        return nullptr;
    auto* bridge = bridges_->idBridge(message, std::move(success), std::move(error), object);
    const ZVMessageContent* content = message->content.get();
    handToCore(message, transferTypeOfMessageContent(content), sentBody(content), pushContent, pushData, bridge,
               content && content->mentionedInfo);
    wentOut(message);
    return message;
}

std::shared_ptr<ZVMessage> ZVSendService::sendMessage(int type, const QString& targetId,
                                                      std::shared_ptr<ZVMessageContent> content,
                                                      const std::optional<QString>& pushContent,
                                                      const std::optional<QString>& pushData, MessageSuccess success,
                                                      MessageError error)
{
    if (targetId.isEmpty() || !content)
        return nullptr;
    const bool stored = content->flag() & ZVMessageContent::kStored;
    auto message = std::make_shared<ZVMessage>(type, targetId, ZVMessage::Send, 0, content);
    const auto me = state_->currentUserInfo();
    message->senderUserId = me ? me->userId() : ZVText();
    message->sentStatus = ZVSentStatus::Sending;
    message->objectName = content->objectName();
    const QString body = sentBody(content.get());
    if (stored) {
        // The stored body keeps what the sent one leaves out (a file's local path).
        message->messageId = core_.SaveMessage(
            targetId.toUtf8().constData(), type, content->objectName().toUtf8().constData(),
            message->senderUserId.value_or(QString()).toUtf8().constData(),
            payloadOfMessageContent(content.get()).toUtf8().constData(), false, 0, ZVSentStatus::Sending, 0);
        zvLog(QStringLiteral("IMLib save msgId: %1").arg(message->messageId), 2);
    }
    auto* bridge = bridges_->messageBridge(message, std::move(success), std::move(error));
    handToCore(message, 3, body, pushContent, pushData, bridge, false);
    wentOut(message);
    return message;
}

void ZVSendService::handToCore(const std::shared_ptr<ZVMessage>& message, int transfer, const QString& body,
                               const std::optional<QString>& pushContent, const std::optional<QString>& pushData,
                               Zuvonet::PublishAckListener* bridge, bool mentions)
{
    // Copies: the app may change the message object meanwhile.
    const QByteArray target = message->targetId.value_or(QString()).toUtf8();
    const QByteArray objectName = message->objectName.value_or(QString()).toUtf8();
    const QByteArray payload = body.toUtf8();
    const std::optional<QByteArray> push =
        pushContent ? std::optional<QByteArray>(pushContent->toUtf8()) : std::nullopt;
    const QByteArray data = pushData.value_or(QString()).toUtf8();
    // On the caller's thread, in the caller's order: the core's send only queues
    // the packet on the socket (never waits on the network), so a hop through a
    // queue of our own would only add a thread wake to every send. The answer
    // comes through the bridge, on the main queue, never inside this call.
    // Lengths only: bodies stay out of the log.
    zvLog(QStringLiteral("SendMessage before > szPayload > %1 bytes").arg(payload.size()), 2);
    core_.SendMessage(target.constData(), message->conversationType, transfer, objectName.constData(),
                      payload.constData(), push ? push->constData() : nullptr, data.constData(), message->messageId,
                      bridge, mentions);
    zvLog(QStringLiteral("SendMessage after > szPayload > %1 bytes").arg(payload.size()), 2);
}

void ZVSendService::wentOut(const std::shared_ptr<ZVMessage>& message)
{
    if (auto watch = state_->watch())
        watch->notifyWatchKitSendMessage(message);
    if (typing_)
        typing_->updateForSendOutMessage(message->conversationType, message->targetId.value_or(QString()),
                                         message->content.get());
}

void ZVSendService::recallMessage(const std::shared_ptr<ZVMessage>& message, std::function<void(qint64)> success,
                                  std::function<void(int)> error)
{
    if (!message)
        return;
    auto command = std::make_shared<ZVRecallCommandMessage>();
    command->messageUId = message->messageUId;
    ZVCore* core = &core_;
    sendMessage(message->conversationType, message->targetId.value_or(QString()), command, std::nullopt, std::nullopt,
                MessageSuccess([core, message, success](const std::shared_ptr<ZVMessage>& sent) {
                    ZVRecallNotificationMessage notice;
                    notice.operatorId = sent->senderUserId;
                    notice.recallTime = sent->sentTime;
                    notice.originalObjectName = message->content ? message->content->objectName() : message->objectName;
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

void ZVSendService::sendReadReceiptMessage(int type, const QString& targetId, qint64 time)
{
    if (type == ZVConversationType::Private || type == ZVConversationType::Discussion ||
        type == ZVConversationType::Group)
        sendReadReceiptMessage(type, targetId, time, 1, QString());
}

void ZVSendService::sendReadReceiptMessage(int type, const QString& targetId, qint64 time, int kind,
                                           const QString& messageUId)
{
    auto receipt = ZVReadReceiptMessage::notificationWithLastMessageSendTime(time);
    receipt->type = quint32(kind);
    receipt->messageUId = messageUId;
    ZVCore* core = &core_;
    // Our own receipt says how far we read the peer's messages, not how far the peer
    // read ours: only the peer's receipt marks our sent messages read.
    sendMessage(type, targetId, receipt, QString(), QString(), SendSuccess(),
                SendError([core, type, target = targetId.toUtf8(), time](int, qint64) {
                    core->SetConversationReceiptInfo(target.constData(), type, time, "1");
                }));
}
