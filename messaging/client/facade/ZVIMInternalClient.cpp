/*
 * Keeps incoming read receipts, one per conversation, and later announces them in one batch, while
 * every other call forwards to the facade, which is held only weakly. Both receipt methods touch
 * hasReadNotificationDic_ only inside blocks on the serial queue_, so the map needs no lock.
 * Blocks also run in the order they were queued. So receipts queued before a
 * sendHadReadNotification call are posted by it, and later ones wait for the next call. Once the
 * facade is gone, each forward does nothing and returns null, nullopt or 0.
 */
#include "messaging/client/facade/ZVIMInternalClient.h"

#include "messaging/client/content/ZVNotificationMessages.h"
#include "messaging/client/content/ZVRichContentMessages.h"
#include "messaging/client/facade/ZVIMClient.h"
#include "messaging/client/records/ZVMessage.h"
#include "platform/foundation/NotificationCenter.h"

#include <QJsonArray>

const QString& ZVIMInternalClient::readReceiptNotification()
{
    // Function-local static initialisation runs once even if the first calls race, and the heap
    // object outlives static destruction.
    static const QString& name = *new QString(
        QStringLiteral("kZVLibDispatchReadReceiptNotification"));  // never destroyed: posted from any thread
    return name;
}

ZVIMInternalClient& ZVIMInternalClient::sharedZVIMInternalClient()
{
    return ZVIMClient::sharedZVIMClient().internalClient();
}

void ZVIMInternalClient::setConversationHasRead(const std::shared_ptr<ZVMessage>& receipt)
{
    // A null receipt is dropped at once and never reaches the queue.
    if (!receipt)
        return;
    // The block captures the shared_ptr by value, so the message stays alive until the block runs.
    queue_.async([this, receipt] {
        // Example: type 1 and target "abc" give "kHasRead_1_abc". A receipt with no target gives
        // "kHasRead_1_", so all of them for that type share one slot. A later receipt in a slot
        // replaces the earlier one, going by queue order and not by message time.
        const QString key =
            QStringLiteral("kHasRead_%1_%2").arg(receipt->conversationType).arg(receipt->targetId.value_or(QString()));
        hasReadNotificationDic_[key] = receipt;
    });
}

void ZVIMInternalClient::sendHadReadNotification()
{
    queue_.async([this] {
        // The map is moved out so the loop works on a private batch. clear() leaves the member
        // definitely empty, since a moved-from map's contents are unspecified.
        const auto kept = std::move(hasReadNotificationDic_);
        hasReadNotificationDic_.clear();
        for (const auto& [key, message] : kept) {
            // Content that is not a ZVReadReceiptMessage still posts, with messageTime 0.
            const auto* content = dynamic_cast<const ZVReadReceiptMessage*>(message->content.get());
            const QVariantMap info{{"cType", message->conversationType},
                                   {"messageTime", content ? content->lastMessageSendTime : 0},
                                   {"tId", message->targetId.value_or(QString())},
                                   {"fId", message->senderUserId.value_or(QString())}};
            // Posts run on the queue's thread, in the map's key order, not on the caller's thread.
            pf::NotificationCenter::defaultCenter().postNotificationName(readReceiptNotification(), {}, info);
        }
    });
}

QList<std::shared_ptr<ZVPublicServiceMenuItem>>
ZVIMInternalClient::generatePublicServiceMenuItems(const QVariantList& items)
{
    // The variant list becomes a JSON array first, so parsing goes through the same JSON path as
    // other menu data.
    return ZVPublicServiceMenuItem::menuItemsFromJsonArray(QJsonArray::fromVariantList(items));
}

void ZVIMInternalClient::startRetry()
{
    // Locking the weak pointer keeps the facade alive for the length of the forwarded call.
    if (auto c = client())
        c->startRetry();
}

void ZVIMInternalClient::stopRetry()
{
    if (auto c = client())
        c->stopRetry();
}

void ZVIMInternalClient::clearConnectTimer()
{
    if (auto c = client())
        c->clearConnectTimer();
}

void ZVIMInternalClient::clearCurrentToken()
{
    if (auto c = client())
        c->clearCurrentToken();
}

std::optional<QString> ZVIMInternalClient::getUserIdByCurrentToken()
{
    auto c = client();
    // nullopt here can mean either that the facade is gone or that the facade found no user.
    return c ? c->getUserIdByCurrentToken() : std::nullopt;
}

void ZVIMInternalClient::setCurrentUserId(const QString& userId)
{
    if (auto c = client())
        c->setCurrentUserId(userId);
}

void ZVIMInternalClient::receiveFakeMessage(const std::shared_ptr<ZVMessage>& message)
{
    if (auto c = client())
        c->receiveFakeMessage(message);
}

void ZVIMInternalClient::setVoIPDeviceToken(const QString& token)
{
    if (auto c = client())
        c->setVoIPDeviceToken(token);
}

void ZVIMInternalClient::uploadVoIPDeviceToken(std::function<void(int status)> success, std::function<void(int)> error)
{
    if (auto c = client())
        c->uploadVoIPDeviceToken(std::move(success), std::move(error));
}

std::shared_ptr<ZVMessage>
ZVIMInternalClient::sendMessage(int type, const QString& targetId, std::shared_ptr<ZVMessageContent> content,
                                const std::optional<QString>& pushContent, const std::optional<QString>& pushData,
                                std::function<void(const std::shared_ptr<ZVMessage>&)> success,
                                std::function<void(int code, const std::shared_ptr<ZVMessage>&)> error)
{
    auto c = client();
    // When the facade is gone, neither callback is ever invoked; both are simply destroyed with
    // the call.
    return c ? c->sendMessage(type, targetId, std::move(content), pushContent, pushData, std::move(success),
                              std::move(error))
             : nullptr;
}

std::shared_ptr<ZVMessage> ZVIMInternalClient::insertOutgoingMessage(int type, const QString& targetId, int sentStatus,
                                                                     std::shared_ptr<ZVMessageContent> content)
{
    auto c = client();
    return c ? c->insertOutgoingMessage(type, targetId, sentStatus, std::move(content)) : nullptr;
}

std::shared_ptr<ZVMessage> ZVIMInternalClient::insertIncomingMessage(int type, const QString& targetId,
                                                                     const QString& senderUserId, int receivedStatus,
                                                                     std::shared_ptr<ZVMessageContent> content)
{
    auto c = client();
    return c ? c->insertIncomingMessage(type, targetId, senderUserId, receivedStatus, std::move(content)) : nullptr;
}

qint64 ZVIMInternalClient::getDeltaTime()
{
    auto c = client();
    // A missing facade reads as a delta of 0, the same as a true zero delta.
    return c ? c->getDeltaTime() : 0;
}

void ZVIMInternalClient::getVoIPMediaChannelInfo(int type, const QString& channelId, const QString& channelExtra,
                                                 std::function<void(const QString&)> success,
                                                 std::function<void(int code)> error)
{
    if (auto c = client())
        c->getVoIPMediaChannelInfo(type, channelId, channelExtra, std::move(success), std::move(error));
}

void ZVIMInternalClient::uploadUserInfoWithName(const QString& name, const QString& data,
                                                std::function<void(const QString&)> success,
                                                std::function<void(int code, const QString& text)> error)
{
    if (auto c = client())
        c->uploadUserInfoWithName(name, data, std::move(success), std::move(error));
}
