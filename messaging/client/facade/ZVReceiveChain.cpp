// What happens to a received message before the app's receive delegate sees it.
#include "messaging/client/config/ZVLocalConfiguration.h"
#include "messaging/client/content/ZVCommandMessages.h"
#include "messaging/client/content/ZVNotificationMessages.h"
#include "messaging/client/content/ZVTypingStatusMessage.h"
#include "messaging/client/core/ZVCore.h"
#include "messaging/client/ext/ZuvoIMLibExtensionManager.h"
#include "messaging/client/facade/ZVBridges.h"
#include "messaging/client/facade/ZVIMClient.h"
#include "messaging/client/facade/ZVIMInternalClient.h"
#include "messaging/client/facade/ZVOneShotListener.h"
#include "messaging/client/log/ZVLogger.h"
#include "messaging/client/records/ZVMessage.h"

#include <chrono>
#include <thread>

namespace {

// A discussion refresh: the core stores what it hears; nobody waits for it.
class DiscussionRefresh : public ZVOneShotListener<Zuvonet::DiscussionInfoListener> {
public:
    void OnDiscussionInfo(const Zuvonet::DiscussionRecord&, int32_t) override
    {
        finish([] { });
    }
    void OnError(int32_t) override
    {
        finish([] { });
    }
};

}  // namespace

void ZVIMClient::runReceiveChain(const std::shared_ptr<ZVMessage>& message, int left, bool offline)
{
    if (const quint64 interval = configuration_->minMessageReceiveInterval())
        std::this_thread::sleep_for(std::chrono::milliseconds(interval));
    ZVMessageContent* content = message->content.get();
    const QString target = message->targetId.value_or(QString());

    if (dynamic_cast<ZVDiscussionNotificationMessage*>(content)) {
        ZVCore* core = core_;
        discussionQueue_->async(
            [core, id = target.toUtf8()] { core->GetDiscussionInfo(id.constData(), new DiscussionRefresh()); });
    }
    if (auto watch = watchKitStatusDelegate())
        watch->notifyWatchKitReceivedMessage(message);

    if (dynamic_cast<ZVRecallCommandMessage*>(content)) {
        applyRecall(*message);
        return;
    }
    // Real-time location takes its messages once it exists.
    if (onCustomerServiceMessageReceived(message) || extensions_->didHoldReceivedMessage(message, offline))
        return;

    if (dynamic_cast<ZVTypingStatusMessage*>(content)) {
        typing_->insertOrUpdateTypingStatus(message);
        return;
    }
    typing_->updateForReceiveMessage(message);

    if (auto* receipt = dynamic_cast<ZVReadReceiptMessage*>(content)) {
        if (receipt->type == 1) {
            core_->MarkSentMessagesRead(target.toUtf8().constData(), message->conversationType,
                                        receipt->lastMessageSendTime);
            internal_->setConversationHasRead(message);
        }
        if (left == 0)
            internal_->sendHadReadNotification();
        return;
    }
    if (left == 0)
        internal_->sendHadReadNotification();
    ZVLogger::sharedLogger().log(QStringLiteral("received message. MessageId: %1, objectName:%2, left: %3")
                                     .arg(message->messageId)
                                     .arg(message->objectName.value_or(QString()))
                                     .arg(left),
                                 4, false);
    receiveBridge_->deliver(message, left);
}

bool ZVIMClient::applyRecall(const ZVMessage& command)
{
    const auto* recall = static_cast<const ZVRecallCommandMessage*>(command.content.get());
    if (!recall->messageUId || recall->messageUId->isEmpty())
        return false;
    Zuvonet::MessageRecord stored;
    if (!core_->GetMessageByUId(recall->messageUId->toUtf8().constData(), stored))
        return false;
    const QString sender = command.senderUserId.value_or(QString());
    // Only the sender of a message recalls it, and only in its own conversation.
    if (QString::fromStdString(stored.senderId) != sender ||
        QString::fromStdString(stored.targetId) != command.targetId.value_or(QString()) ||
        stored.conversationType != command.conversationType) {
        ZVLogger::sharedLogger().log(QStringLiteral("recall refused: not the sender's message"), 5, true);
        return false;
    }
    if (stored.objectName == ZVRecallNotificationMessage::getObjectName().toStdString())
        return false;
    ZVRecallNotificationMessage notice;
    notice.operatorId = sender;
    notice.recallTime = command.sentTime;
    notice.originalObjectName = QString::fromStdString(stored.objectName);
    const QByteArray body = notice.encode().value_or(QByteArray());
    if (!core_->SetMessageContent(stored.rowId, body.constData(),
                                  ZVRecallNotificationMessage::getObjectName().toUtf8().constData()))
        return false;
    receiveBridge_->recalled(stored.rowId);
    return true;
}
