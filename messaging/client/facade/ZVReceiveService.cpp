/*
 * Runs each received message through a fixed series of steps before the app's receive delegate
 * sees it: an optional pacing sleep, a queued discussion refresh for discussion notices, a watch
 * notification, recall handling, the location-sharing hook, customer service and extensions,
 * typing status, read receipts, and finally delivery. The delegate, its context object and the
 * hook are weak references under mutex_, read out as strong copies so that callbacks run without
 * the lock. deliverLocal feeds locally made messages, stored first when asked, into the same
 * delivery on queue_. Collaborators held weakly are skipped once they have gone.
 */
#include "messaging/client/facade/ZVReceiveService.h"

#include "messaging/client/config/ZVLocalConfiguration.h"
#include "messaging/client/content/ZVCommandMessages.h"
#include "messaging/client/content/ZVNotificationMessages.h"
#include "messaging/client/content/ZVTypingStatusMessage.h"
#include "messaging/client/core/ZVCore.h"
#include "messaging/client/ext/ZuvoIMLibExtensionManager.h"
#include "messaging/client/facade/ZVRequestBridges.h"
#include "messaging/client/log/ZVLogger.h"
#include "messaging/client/records/ZVMessage.h"
#include "messaging/client/records/ZVRecords.h"
#include "messaging/client/records/ZVStatus.h"
#include "platform/foundation/NotificationCenter.h"

#include <chrono>
#include <thread>
#include <typeinfo>

// typing_ is held strongly and the others weakly; of steps_, core, configuration and extensions
// are used without checks and must be set, while discussions and watch may be empty.
ZVReceiveService::ZVReceiveService(Steps readers, std::weak_ptr<ZVLocalMessageStore> sending,
                                   std::weak_ptr<ZVCustomerServiceReceiver> customerService,
                                   std::shared_ptr<ZVTypingStatusReceiver> typing,
                                   std::weak_ptr<ZVReadReceiptReceiver> receipts)
    : steps_(std::move(readers)),
      sending_(std::move(sending)),
      customerService_(std::move(customerService)),
      typing_(std::move(typing)),
      receipts_(std::move(receipts))
{ }

const QString& ZVReceiveService::needReloadDiscussionListNotification()
{
    static const QString& name = *new QString(
        QStringLiteral("kZVNeedReloadDiscussionListNotification"));  // never destroyed: posted from any thread
    return name;
}

void ZVReceiveService::refreshDiscussion(const ZVMessage& message)
{
    const auto* notice = dynamic_cast<const ZVDiscussionNotificationMessage*>(message.content.get());
    // Contents other than a notice are ignored, so a queued call for any other message does
    // nothing.
    if (!notice)
        return;
    const QString target = message.targetId.value_or(QString());
    // The chat screens reload the discussion from the server's answer; both run on the
    // thread of the answer.
    FetchDiscussionInfo(
        *steps_.core, target,
        [target](const std::shared_ptr<ZVDiscussion>& discussion) {
            ZVLogger::sharedLogger().log(QStringLiteral("update discusion %1 info success").arg(target), 4, true);
            pf::NotificationCenter::defaultCenter().postNotificationName(needReloadDiscussionListNotification(),
                                                                         QVariant::fromValue(discussion));
        },
        [target](int code) {
            ZVLogger::sharedLogger().log(
                QStringLiteral("update discusion  %1 info fail code = %2").arg(target).arg(code), 4, true);
        });
    // The notice itself changes nothing stored: any peer can send one. The stored row
    // follows the server's answer to the fetch above (the core stores it).
}

// left counts the messages still to come in this burst; the read notification is sent only at left
// == 0, so once per burst.
void ZVReceiveService::run(const std::shared_ptr<ZVMessage>& message, int left, bool offline)
{
    // The sleep blocks the calling thread before every message: an interval of 100 costs at least
    // 100 ms each.
    if (const quint64 interval = steps_.configuration->minMessageReceiveInterval())
        std::this_thread::sleep_for(std::chrono::milliseconds(interval));
    ZVMessageContent* content = message->content.get();
    const QString target = message->targetId.value_or(QString());

    // Exactly a discussion notice, not a kind derived from it.
    if (content && typeid(*content) == typeid(ZVDiscussionNotificationMessage) && steps_.discussions) {
        std::weak_ptr<ZVReceiveService> weak = weak_from_this();
        steps_.discussions->async([weak, message] {
            if (auto s = weak.lock())
                s->refreshDiscussion(*message);
        });
    }
    // The watch sees every message, including recalls and messages a later step takes for itself.
    if (auto watch = steps_.watch ? steps_.watch() : nullptr)
        watch->notifyWatchKitReceivedMessage(message);

    // A recall command stops here whether applyRecall succeeds or not; the app never receives the
    // command itself.
    if (dynamic_cast<ZVRecallCommandMessage*>(content)) {
        applyRecall(*message);
        return;
    }
    // Each of these may take the message for itself, in this order.
    if (auto hook = receiveHook(); hook && hook->onReceived(message))
        return;
    // Customer service is asked before the extensions, and short-circuit evaluation means the
    // extensions never see a message that customer service took.
    if (const auto customerService = customerService_.lock();
        (customerService && customerService->onCustomerServiceMessageReceived(message)) ||
        steps_.extensions->didHoldReceivedMessage(message, offline))
        return;

    // Typing statuses are recorded and never delivered; every other message updates the typing
    // state before going on.
    if (dynamic_cast<ZVTypingStatusMessage*>(content)) {
        if (typing_)
            typing_->insertOrUpdateTypingStatus(message);
        return;
    }
    if (typing_)
        typing_->updateForReceiveMessage(message);

    // announce does nothing once the receipt receiver has gone.
    auto announce = [this] {
        if (auto receipts = receipts_.lock())
            receipts->sendHadReadNotification();
    };
    // A receipt of type 1 marks sent messages read up to lastMessageSendTime; receipts of any type
    // end the chain and are never delivered.
    if (auto* receipt = dynamic_cast<ZVReadReceiptMessage*>(content)) {
        if (receipt->type == 1) {
            steps_.core->MarkSentMessagesRead(target.toUtf8().constData(), message->conversationType,
                                              receipt->lastMessageSendTime);
            if (auto receipts = receipts_.lock())
                receipts->setConversationHasRead(message);
        }
        if (left == 0)
            announce();
        return;
    }
    if (left == 0)
        announce();
    // Once per message of a burst: the text is made only for a logger that keeps it.
    if (ZVLogger& logger = ZVLogger::sharedLogger(); logger.wants(4, false))
        logger.log(QStringLiteral("received message. MessageId: %1, objectName:%2, left: %3")
                       .arg(message->messageId)
                       .arg(message->objectName.value_or(QString()))
                       .arg(left),
                   4, false);
    deliver(message, left);
}

// Returns false and changes nothing when the uid is missing or empty, the row is unknown, the
// sender, target or type differ from the row's, or the row is already a recall notice, so a second
// recall does nothing. Otherwise the row's content is replaced in place and the delegate is told
// the row id.
bool ZVReceiveService::applyRecall(const ZVMessage& command)
{
    // The static_cast relies on the caller having checked the content type, as run does.
    const auto* recall = static_cast<const ZVRecallCommandMessage*>(command.content.get());
    if (!recall->messageUId || recall->messageUId->isEmpty())
        return false;
    Zuvonet::MessageRecord stored;
    if (!steps_.core->GetMessageByUId(recall->messageUId->toUtf8().constData(), stored))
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
    // The notice keeps the replaced content's object name, so the kind of the recalled message
    // stays known.
    notice.originalObjectName = QString::fromStdString(stored.objectName);
    const QByteArray body = notice.encode().value_or(QByteArray());
    if (!steps_.core->SetMessageContent(stored.rowId, body.constData(),
                                        ZVRecallNotificationMessage::getObjectName().toUtf8().constData()))
        return false;
    recalled(stored.rowId);
    return true;
}

// With save, the message is replaced by the stored copy: an outgoing one as Sent, an incoming one
// with its received status. Without a store, or when the insert fails, nothing is delivered.
void ZVReceiveService::deliverLocal(std::shared_ptr<ZVMessage> message, bool save)
{
    if (!message)
        return;
    if (save) {
        auto sending = sending_.lock();
        if (!sending)
            return;
        message = message->messageDirection == ZVMessage::Send
                      ? sending->insertOutgoingMessage(message->conversationType, message->targetId.value_or(QString()),
                                                       ZVSentStatus::Sent, message->content, -1)
                      : sending->insertIncomingMessage(message->conversationType, message->targetId.value_or(QString()),
                                                       message->senderUserId.value_or(QString()),
                                                       message->receivedStatus, message->content, -1);
        if (!message)
            return;
    }
    const quint64 interval = steps_.configuration->minMessageReceiveInterval();
    // Delivery happens on queue_ with left 0, after the pacing sleep, so the caller is never
    // blocked; it is dropped if the service has gone by then.
    queue_.async([weak = weak_from_this(), message, interval] {
        if (interval != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(interval));
        if (auto s = weak.lock())
            s->deliver(message, 0);
    });
}

void ZVReceiveService::setDelegate(std::weak_ptr<ZVIMClientReceiveMessageDelegate> delegate, std::any object)
{
    std::lock_guard lock(mutex_);
    // The delegate and its object are replaced together under one lock, so deliver never pairs a
    // delegate with another delegate's object.
    delegate_ = std::move(delegate);
    object_ = std::move(object);
}

bool ZVReceiveService::hasDelegate() const
{
    std::lock_guard lock(mutex_);
    // This answers whether the weakly held delegate is still alive, not whether one was ever set.
    return !delegate_.expired();
}

void ZVReceiveService::setReceiveHook(std::weak_ptr<ZVRealTimeLocationReceiveMessageDelegate> hook)
{
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
}

std::shared_ptr<ZVRealTimeLocationReceiveMessageDelegate> ZVReceiveService::receiveHook() const
{
    std::lock_guard lock(mutex_);
    return hook_.lock();
}

void ZVReceiveService::deliver(const std::shared_ptr<ZVMessage>& message, int left)
{
    // The delegate and object are copied under the lock and called outside it, so a delegate can
    // call setDelegate from onReceived without deadlocking on the non-recursive mutex.
    std::shared_ptr<ZVIMClientReceiveMessageDelegate> delegate;
    std::any object;
    {
        std::lock_guard lock(mutex_);
        delegate = delegate_.lock();
        object = object_;
    }
    if (delegate)
        delegate->onReceived(message, left, object);
}

void ZVReceiveService::recalled(qint64 messageId)
{
    // As in deliver, the callback runs outside mutex_.
    std::shared_ptr<ZVIMClientReceiveMessageDelegate> delegate;
    {
        std::lock_guard lock(mutex_);
        delegate = delegate_.lock();
    }
    if (delegate)
        delegate->onMessageRecalled(messageId);
}
