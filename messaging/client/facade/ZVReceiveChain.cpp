// What happens to a received message before the app's receive delegate sees it.
#include "messaging/client/config/ZVLocalConfiguration.h"
#include "messaging/client/content/ZVCommandMessages.h"
#include "messaging/client/content/ZVNotificationMessages.h"
#include "messaging/client/content/ZVTypingStatusMessage.h"
#include "messaging/client/core/ZVCore.h"
#include "messaging/client/ext/ZuvoIMLibExtensionManager.h"
#include "messaging/client/facade/ZVBridges.h"
#include "messaging/client/facade/ZVDiscussionService.h"
#include "messaging/client/facade/ZVIMClient.h"
#include "messaging/client/facade/ZVIMInternalClient.h"
#include "messaging/client/facade/ZVRequestBridges.h"
#include "messaging/client/log/ZVLogger.h"
#include "messaging/client/records/ZVMessage.h"
#include "messaging/client/records/ZVRecords.h"
#include "platform/foundation/NotificationCenter.h"

#include <chrono>
#include <thread>
#include <typeinfo>

const QString& ZVIMClient::needReloadDiscussionListNotification()
{
    static const QString name = QStringLiteral("kZVNeedReloadDiscussionListNotification");
    return name;
}

void ZVIMClient::refreshDiscussion(const ZVMessage& message)
{
    const auto* notice = dynamic_cast<const ZVDiscussionNotificationMessage*>(message.content.get());
    if (!notice)
        return;
    const QString target = message.targetId.value_or(QString());
    // The chat screens reload the discussion from the server's answer; both run on the
    // thread of the answer.
    FetchDiscussionInfo(
        *core_, target,
        [target](const std::shared_ptr<ZVDiscussion>& discussion) {
            ZVLogger::sharedLogger().log(QStringLiteral("update discusion %1 info success").arg(target), 4, true);
            pf::NotificationCenter::defaultCenter().postNotificationName(needReloadDiscussionListNotification(),
                                                                         QVariant::fromValue(discussion));
        },
        [target](int code) {
            ZVLogger::sharedLogger().log(
                QStringLiteral("update discusion  %1 info fail code = %2").arg(target).arg(code), 4,
                true);
        });
    // The notice itself changes nothing stored: any peer can send one. The stored row
    // follows the server's answer to the fetch above (the core stores it).
}

void ZVIMClient::runReceiveChain(const std::shared_ptr<ZVMessage>& message, int left, bool offline)
{
    if (const quint64 interval = configuration_->minMessageReceiveInterval())
        std::this_thread::sleep_for(std::chrono::milliseconds(interval));
    ZVMessageContent* content = message->content.get();
    const QString target = message->targetId.value_or(QString());

    // Exactly a discussion notice, not a kind derived from it.
    if (content && typeid(*content) == typeid(ZVDiscussionNotificationMessage)) {
        std::weak_ptr<ZVIMClient> weak = weak_from_this();
        discussions_->queue().async([weak, message] {
            if (auto c = weak.lock())
                c->refreshDiscussion(*message);
        });
    }
    if (auto watch = watchKitStatusDelegate())
        watch->notifyWatchKitReceivedMessage(message);

    if (dynamic_cast<ZVRecallCommandMessage*>(content)) {
        applyRecall(*message);
        return;
    }
    // Each of these may take the message for itself, in this order.
    if (auto hook = receiveBridge_->receiveHook(); hook && hook->onReceived(message))
        return;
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
    // Once per message of a burst: the text is made only for a logger that keeps it.
    if (ZVLogger& logger = ZVLogger::sharedLogger(); logger.wants(4, false))
        logger.log(QStringLiteral("received message. MessageId: %1, objectName:%2, left: %3")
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
