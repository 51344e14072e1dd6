// The facade's forwards to its services: sending, the store, customer service, typing,
// discussions, groups, chat rooms, push settings, server lookups and media; and the
// chat-room list those services tell it of.
#include "messaging/client/config/ZVLocalConfiguration.h"
#include "messaging/client/facade/ZVChatRoomService.h"
#include "messaging/client/facade/ZVCustomerServiceSessions.h"
#include "messaging/client/facade/ZVDiscussionService.h"
#include "messaging/client/facade/ZVIMClient.h"
#include "messaging/client/facade/ZVLookupService.h"
#include "messaging/client/facade/ZVMediaService.h"
#include "messaging/client/facade/ZVNotificationSettingsService.h"
#include "messaging/client/facade/ZVReceiveService.h"
#include "messaging/client/facade/ZVSendService.h"
#include "messaging/client/facade/ZVStoreService.h"
#include "messaging/client/facade/ZVTypingStatusService.h"
#include "messaging/client/media/ZVAMRDataConverter.h"
#include "messaging/client/records/ZVStatus.h"

#include <mutex>

// Compilation fails if the facade and the store disagree on kMaxTypes. Type lists passed through
// to store_ therefore share one bound.
static_assert(ZVIMClient::kMaxTypes == ZVStoreService::kMaxTypes);

// ---- sending and inserting ------------------------------------------------------------------

QString ZVIMClient::payloadOfMessageContent(const ZVMessageContent* content)
{
    // The static encoding helpers are the send service's; the facade only re-exports them.
    return ZVSendService::payloadOfMessageContent(content);
}
quint32 ZVIMClient::persistentFlagOfMessageContent(const ZVMessageContent* content)
{
    return ZVSendService::persistentFlagOfMessageContent(content);
}
int ZVIMClient::transferTypeOfMessageContent(const ZVMessageContent* content)
{
    return ZVSendService::transferTypeOfMessageContent(content);
}
std::shared_ptr<ZVMessage> ZVIMClient::insertOutgoingMessage(int type, const QString& targetId, int sentStatus,
                                                             std::shared_ptr<ZVMessageContent> content, qint64 sentTime)
{
    // Inserts go to the send service with their arguments unchanged, sentTime included.
    return sending_->insertOutgoingMessage(type, targetId, sentStatus, std::move(content), sentTime);
}
std::shared_ptr<ZVMessage> ZVIMClient::insertIncomingMessage(int type, const QString& targetId,
                                                             const QString& senderUserId, int receivedStatus,
                                                             std::shared_ptr<ZVMessageContent> content, qint64 sentTime)
{
    // The incoming form keeps the caller's senderUserId and received status.
    return sending_->insertIncomingMessage(type, targetId, senderUserId, receivedStatus, std::move(content), sentTime);
}
std::shared_ptr<ZVMessage> ZVIMClient::sendMessage(int type, const QString& targetId,
                                                   std::shared_ptr<ZVMessageContent> content,
                                                   const std::optional<QString>& pushContent,
                                                   const std::optional<QString>& pushData, SendSuccess success,
                                                   SendError error)
{
    // This overload reports through SendSuccess and SendError.
    return sending_->sendMessage(type, targetId, std::move(content), pushContent, pushData, std::move(success),
                                 std::move(error));
}
std::shared_ptr<ZVMessage> ZVIMClient::sendStatusMessage(int type, const QString& targetId,
                                                         std::shared_ptr<ZVMessageContent> content, SendSuccess success,
                                                         SendError error)
{
    // This calls the service's ordinary sendMessage with empty push strings, not a separate status
    // path. QString() makes both optionals engaged but empty.
    return sending_->sendMessage(type, targetId, std::move(content), QString(), QString(), std::move(success),
                                 std::move(error));
}
std::shared_ptr<ZVMessage> ZVIMClient::sendSavedMessage(std::shared_ptr<ZVMessage> message,
                                                        const std::optional<QString>& object,
                                                        const std::optional<QString>& pushContent,
                                                        const std::optional<QString>& pushData, SendSuccess success,
                                                        SendError error)
{
    // The object argument goes to the service untouched, alongside the push fields.
    return sending_->sendSavedMessage(std::move(message), object, pushContent, pushData, std::move(success),
                                      std::move(error));
}
std::shared_ptr<ZVMessage> ZVIMClient::sendMessage(int type, const QString& targetId,
                                                   std::shared_ptr<ZVMessageContent> content,
                                                   const std::optional<QString>& pushContent,
                                                   const std::optional<QString>& pushData, MessageSuccess success,
                                                   MessageError error, MessageSuccess stored)
{
    // This overload takes a third callback, stored, and passes it on with the success and error
    // callbacks.
    return sending_->sendMessage(type, targetId, std::move(content), pushContent, pushData, std::move(success),
                                 std::move(error), std::move(stored));
}
// Hands the message to the receive service with 0 left, as if it had just arrived.
void ZVIMClient::receiveFakeMessage(const std::shared_ptr<ZVMessage>& message) { receive_->deliver(message, 0); }

void ZVIMClient::recallMessage(const std::shared_ptr<ZVMessage>& message, std::function<void(qint64)> success,
                               std::function<void(int)> error)
{
    // Recalling is done by the send service, which gets the callbacks by move.
    sending_->recallMessage(message, std::move(success), std::move(error));
}
void ZVIMClient::sendReadReceiptMessage(int type, const QString& targetId, qint64 time)
{
    // The three-argument form leaves choosing which conversation types send a receipt to the
    // service.
    sending_->sendReadReceiptMessage(type, targetId, time);
}
void ZVIMClient::sendReadReceiptMessage(int type, const QString& targetId, qint64 time, int kind,
                                        const QString& messageUId)
{
    // The full form passes kind and messageUId through unchanged.
    sending_->sendReadReceiptMessage(type, targetId, time, kind, messageUId);
}
bool ZVIMClient::getConversationMessageReceiptStatus(int type) const
{
    // Answered here from the local configuration rather than by a service: true only for private
    // conversations with read receipts enabled.
    return type == ZVConversationType::Private && configuration_->messageReadReceiptEnabled();
}

// ---- the store --------------------------------------------------------------------------------

const QString& ZVIMClient::clearConversationMessagesNotification()
{
    // A static name owned by the store service, returned by reference.
    return ZVStoreService::clearConversationMessagesNotification();
}
std::optional<QList<std::shared_ptr<ZVConversation>>> ZVIMClient::getConversationList(const QVariantList& types)
{
    // The result is optional, so an absent list is distinct from an empty one.
    return store_->getConversationList(types);
}
std::shared_ptr<ZVConversation> ZVIMClient::getConversation(int type, const QString& targetId)
{
    return store_->getConversation(type, targetId);
}
bool ZVIMClient::removeConversation(int type, const QString& targetId)
{
    // Reports the store's success flag directly.
    return store_->removeConversation(type, targetId);
}
bool ZVIMClient::setConversationToTop(int type, const QString& targetId, bool isTop)
{
    return store_->setConversationToTop(type, targetId, isTop);
}
// Unread counts come from the store as they are, with no per-type filtering added here.
int ZVIMClient::getTotalUnreadCount() { return store_->getTotalUnreadCount(); }
int ZVIMClient::getUnreadCount(int type, const QString& targetId) { return store_->getUnreadCount(type, targetId); }
int ZVIMClient::getUnreadCount(const QVariantList& types) { return store_->getUnreadCount(types); }
ZVIMClient::Messages ZVIMClient::getLatestMessages(int type, const QString& targetId, int count)
{
    return store_->getLatestMessages(type, targetId, count);
}
ZVIMClient::Messages ZVIMClient::getHistoryMessages(int type, const QString& targetId, qint64 oldestMessageId,
                                                    int count)
{
    // Without an object name this searches every kind of message, walking forward from
    // oldestMessageId.
    return store_->getHistoryMessages(type, targetId, QString(), oldestMessageId, true, count);
}
ZVIMClient::Messages ZVIMClient::getHistoryMessages(int type, const QString& targetId, const QString& objectName,
                                                    qint64 oldestMessageId, int count)
{
    // Filters by objectName but keeps the direction flag true, like the shorter form.
    return store_->getHistoryMessages(type, targetId, objectName, oldestMessageId, true, count);
}
ZVIMClient::Messages ZVIMClient::getHistoryMessages(int type, const QString& targetId, const QString& objectName,
                                                    qint64 baseMessageId, bool isForward, int count)
{
    // The only history form that lets the caller choose the direction.
    return store_->getHistoryMessages(type, targetId, objectName, baseMessageId, isForward, count);
}
ZVIMClient::Messages ZVIMClient::getUnreadMentionedMessages(int type, const QString& targetId)
{
    // Mentioned messages still unread, as the store reports them.
    return store_->getUnreadMentionedMessages(type, targetId);
}
// Lookups by local id and by UId both go to the store.
std::shared_ptr<ZVMessage> ZVIMClient::getMessage(qint64 messageId) { return store_->getMessage(messageId); }
std::shared_ptr<ZVMessage> ZVIMClient::getMessageByUId(const QString& messageUId)
{
    return store_->getMessageByUId(messageUId);
}
qint64 ZVIMClient::getMessageSendTime(qint64 messageId) { return store_->getMessageSendTime(messageId); }
int ZVIMClient::getMessageCount(int type, const QString& targetId) { return store_->getMessageCount(type, targetId); }
// Deleting by id list returns at once with a flag. Deleting a whole conversation answers through
// callbacks.
bool ZVIMClient::deleteMessages(const QVariantList& messageIds) { return store_->deleteMessages(messageIds); }
void ZVIMClient::deleteMessages(int type, const QString& targetId, std::function<void()> success,
                                std::function<void(int code)> error)
{
    // Success and error are moved to the store, which decides when each is called.
    store_->deleteMessages(type, targetId, std::move(success), std::move(error));
}
bool ZVIMClient::clearMessages(int type, const QString& targetId) { return store_->clearMessages(type, targetId); }
bool ZVIMClient::clearMessagesUnreadStatus(int type, const QString& targetId)
{
    // Two forms exist: one clears every unread message, the other passes a time along for the
    // store to use.
    return store_->clearMessagesUnreadStatus(type, targetId);
}
bool ZVIMClient::clearMessagesUnreadStatus(int type, const QString& targetId, qint64 time)
{
    return store_->clearMessagesUnreadStatus(type, targetId, time);
}
// Takes a list of conversation types, as the unread count by types does.
bool ZVIMClient::clearConversations(const QVariantList& types) { return store_->clearConversations(types); }
bool ZVIMClient::setMessageExtra(qint64 messageId, const QString& value)
{
    // Extra, received status and sent status are each set per local message id and report the
    // store's flag.
    return store_->setMessageExtra(messageId, value);
}
bool ZVIMClient::setMessageReceivedStatus(qint64 messageId, int receivedStatus)
{
    return store_->setMessageReceivedStatus(messageId, receivedStatus);
}
bool ZVIMClient::setMessageSentStatus(qint64 messageId, int sentStatus)
{
    return store_->setMessageSentStatus(messageId, sentStatus);
}
std::optional<QString> ZVIMClient::getTextMessageDraft(int type, const QString& targetId)
{
    // An absent draft comes back as an empty optional.
    return store_->getTextMessageDraft(type, targetId);
}
bool ZVIMClient::saveTextMessageDraft(int type, const QString& targetId, const std::optional<QString>& content)
{
    // The draft content is optional, so it can be saved as absent.
    return store_->saveTextMessageDraft(type, targetId, content);
}
bool ZVIMClient::clearTextMessageDraft(int type, const QString& targetId)
{
    return store_->clearTextMessageDraft(type, targetId);
}

// ---- customer service ---------------------------------------------------------------------------

void ZVIMClient::startCustomerService(const QString& targetId, std::shared_ptr<ZVCustomerServiceInfo> info,
                                      CustomerServiceBlocks blocks)
{
    // A session is started per targetId. The blocks are moved to the customer-service service,
    // which calls whichever are set.
    customerService_->startCustomerService(targetId, std::move(info), std::move(blocks));
}
void ZVIMClient::stopCustomerService(const QString& targetId) { customerService_->stopCustomerService(targetId); }
void ZVIMClient::switchToHumanMode(const QString& targetId) { customerService_->switchToHumanMode(targetId); }
void ZVIMClient::selectCustomerServiceGroup(const QString& targetId, const std::optional<QString>& groupId)
{
    // The group id is optional and passes through as given.
    customerService_->selectCustomerServiceGroup(targetId, groupId);
}
void ZVIMClient::sendChangeModelMessage(const QString& targetId, const std::optional<QString>& groupId)
{
    customerService_->sendChangeModelMessage(targetId, groupId);
}
void ZVIMClient::evaluateCustomerService(const QString& targetId, const std::optional<QString>& knowledgeId,
                                         bool robotValue, const QString& suggest)
{
    // Two overloads differ by the type of the third argument: a bool value for the robot, an int
    // value for a human.
    customerService_->evaluateCustomerService(targetId, knowledgeId, robotValue, suggest);
}
void ZVIMClient::evaluateCustomerService(const QString& targetId, const std::optional<QString>& dialogId,
                                         int humanValue, const QString& suggest)
{
    customerService_->evaluateCustomerService(targetId, dialogId, humanValue, suggest);
}
void ZVIMClient::notifyCustomerService(const QString& targetId, const QString& warning, bool saveToDB)
{
    // saveToDB is passed through; the facade does not store the warning itself.
    customerService_->notifyCustomerService(targetId, warning, saveToDB);
}
bool ZVIMClient::onCustomerServiceMessageReceived(const std::shared_ptr<ZVMessage>& message)
{
    // The service's result is returned unchanged for the caller to act on.
    return customerService_->onCustomerServiceMessageReceived(message);
}
std::shared_ptr<ZVCustomerServiceSession> ZVIMClient::customerServiceSession(const QString& targetId) const
{
    // Returns the service's session for targetId, which may be null.
    return customerService_->customerServiceSession(targetId);
}

// ---- typing -------------------------------------------------------------------------------------

void ZVIMClient::sendTypingStatus(int type, const QString& targetId, const QString& objectName)
{
    // Typing status is sent through the typing service, keyed by conversation and object name.
    typing_->sendTypingStatus(type, targetId, objectName);
}
std::optional<QList<ZVUserTypingStatus>> ZVIMClient::getCurrentTypingStatus(int type, const QString& targetId)
{
    // The list is optional, so absent means nobody is typing.
    return typing_->getCurrentTypingStatus(type, targetId);
}
void ZVIMClient::setZVTypingStatusDelegate(std::weak_ptr<ZVTypingStatusDelegate> delegate)
{
    // The delegate is held weakly, so the facade never keeps it alive.
    typing_->setDelegate(std::move(delegate));
}

// ---- the chat-room list -------------------------------------------------------------------------

void ZVIMClient::chatRoomJoined(const QString& roomId)
{
    // Without a chat-room list, joins are ignored and the heartbeat timer is not started.
    if (!chatRoomList_)
        return;
    // The heartbeat timer is started on every join, not only the first.
    chatRoomList_->insert(roomId);
    startChatRoomHeartbeatTimer();
}

void ZVIMClient::chatRoomLeft(const QString& roomId)
{
    if (!chatRoomList_)
        return;
    // The timer stops only once the list is empty after a removal, so it keeps running while any
    // room remains.
    chatRoomList_->erase(roomId);
    if (chatRoomList_->empty())
        stopChatRoomHeartbeatTimer();
}

// Returns a reference into the notification service, so it stays valid only as long as that
// service exists.
const std::optional<QVariantMap>& ZVIMClient::conversationNotifyCache() const { return notifications_->cache(); }

// The discussion and receive queues belong to their services; the facade only exposes them by
// reference.
pf::SerialQueue& ZVIMClient::discussionQueue() { return discussions_->queue(); }

pf::SerialQueue& ZVIMClient::receiveQueue() { return receive_->queue(); }

const QString& ZVIMClient::needReloadDiscussionListNotification()
{
    // Another static name, owned by the receive service.
    return ZVReceiveService::needReloadDiscussionListNotification();
}

std::optional<QVariantMap> ZVIMClient::getPushExtraFromRemoteNotification(const QVariant& payload)
{
    // Both push-extra readers are static and need no client state.
    return ZVNotificationSettingsService::getPushExtraFromRemoteNotification(payload);
}
std::optional<QVariantMap> ZVIMClient::getPushExtraFromLaunchOptions(const QVariantMap& options)
{
    return ZVNotificationSettingsService::getPushExtraFromLaunchOptions(options);
}

// ---- discussions and groups ---------------------------------------------------------------

void ZVIMClient::getDiscussion(const QString& id, ZVDiscussionBlock success, ZVErrorBlock error)
{
    // Discussion and group calls all forward to one discussion service, with callbacks moved.
    discussions_->getDiscussion(id, std::move(success), std::move(error));
}
void ZVIMClient::readDiscussion(const QString& id, ZVDiscussionBlock success, ZVErrorBlock error)
{
    discussions_->readDiscussion(id, std::move(success), std::move(error));
}
void ZVIMClient::setDiscussionName(const QString& id, const std::optional<QString>& name, std::function<void()> success,
                                   ZVErrorBlock error)
{
    // An absent name passes through as absent.
    discussions_->setDiscussionName(id, name, std::move(success), std::move(error));
}
void ZVIMClient::createDiscussion(const QString& name, const QStringList& ids, ZVDiscussionBlock success,
                                  ZVErrorBlock error)
{
    // Creating a discussion reports the new discussion through success.
    discussions_->createDiscussion(name, ids, std::move(success), std::move(error));
}
void ZVIMClient::addMemberToDiscussion(const QString& id, const QStringList& ids, ZVDiscussionBlock success,
                                       ZVErrorBlock error)
{
    discussions_->addMemberToDiscussion(id, ids, std::move(success), std::move(error));
}
void ZVIMClient::removeMemberFromDiscussion(const QString& id, const QString& userId, ZVDiscussionBlock success,
                                            ZVErrorBlock error)
{
    discussions_->removeMemberFromDiscussion(id, userId, std::move(success), std::move(error));
}
void ZVIMClient::quitDiscussion(const QString& id, ZVDiscussionBlock success, ZVErrorBlock error)
{
    discussions_->quitDiscussion(id, std::move(success), std::move(error));
}
void ZVIMClient::setDiscussionInviteStatus(const QString& id, bool isOpen, std::function<void()> success,
                                           ZVErrorBlock error)
{
    discussions_->setDiscussionInviteStatus(id, isOpen, std::move(success), std::move(error));
}
void ZVIMClient::syncGroups(const QList<ZVGroup>& groups, std::function<void()> success, ZVErrorBlock error)
{
    // Groups are synced through the discussion service too, not through a separate group service.
    discussions_->syncGroups(groups, std::move(success), std::move(error));
}
void ZVIMClient::joinGroup(const QString& id, const std::optional<QString>& name, std::function<void()> success,
                           ZVErrorBlock error)
{
    // The group name is optional and passes through as given.
    discussions_->joinGroup(id, name, std::move(success), std::move(error));
}
void ZVIMClient::quitGroup(const QString& id, std::function<void()> success, ZVErrorBlock error)
{
    discussions_->quitGroup(id, std::move(success), std::move(error));
}

// ---- chat rooms -------------------------------------------------------------------------------

void ZVIMClient::joinChatRoom(const QString& roomId, int count, std::function<void()> success, ZVErrorBlock error)
{
    // count goes to the chat-room service unchanged. The chat-room list above is updated only
    // through chatRoomJoined and chatRoomLeft.
    chatRooms_->joinChatRoom(roomId, count, std::move(success), std::move(error));
}
void ZVIMClient::joinExistChatRoom(const QString& roomId, int count, std::function<void()> success, ZVErrorBlock error)
{
    // Same arguments as joinChatRoom, but a separate operation on the service.
    chatRooms_->joinExistChatRoom(roomId, count, std::move(success), std::move(error));
}
void ZVIMClient::quitChatRoom(const QString& roomId, std::function<void()> success, ZVErrorBlock error)
{
    chatRooms_->quitChatRoom(roomId, std::move(success), std::move(error));
}
void ZVIMClient::getChatRoomInfo(const QString& roomId, int count, int order,
                                 std::function<void(const std::shared_ptr<ZVChatRoomInfo>&)> success,
                                 ZVErrorBlock error)
{
    // count and order pass straight through to the service.
    chatRooms_->getChatRoomInfo(roomId, count, order, std::move(success), std::move(error));
}

// ---- notification settings and blacklist ------------------------------------------------------

void ZVIMClient::getConversationNotificationStatus(int type, const QString& targetId, std::function<void(int)> success,
                                                   ZVErrorBlock error)
{
    // Per-conversation notification status is read and written by the notification service.
    notifications_->getConversationNotificationStatus(type, targetId, std::move(success), std::move(error));
}
void ZVIMClient::setConversationNotificationStatus(int type, const QString& targetId, bool isBlocked,
                                                   std::function<void(int)> success, ZVErrorBlock error)
{
    notifications_->setConversationNotificationStatus(type, targetId, isBlocked, std::move(success), std::move(error));
}
void ZVIMClient::setNotificationQuietHours(const QString& startTime, int spanMins, std::function<void()> success,
                                           ZVErrorBlock error)
{
    // Quiet hours are set as a start time plus a span in minutes.
    notifications_->setNotificationQuietHours(startTime, spanMins, std::move(success), std::move(error));
}
void ZVIMClient::removeNotificationQuietHours(std::function<void()> success, ZVErrorBlock error)
{
    notifications_->removeNotificationQuietHours(std::move(success), std::move(error));
}
void ZVIMClient::getNotificationQuietHours(std::function<void(const std::optional<QString>&, int)> success,
                                           ZVErrorBlock error)
{
    // The start time in the result is optional, with the span as an int.
    notifications_->getNotificationQuietHours(std::move(success), std::move(error));
}
void ZVIMClient::setConversationNotificationQuietHours(const QString& startTime, int spanMins,
                                                       std::function<void()> success, ZVErrorBlock error)
{
    // The conversation-level form sets the same global quiet hours. Wrapping each callback lets a
    // null success or error be skipped rather than called.
    setNotificationQuietHours(
        startTime, spanMins,
        [success] {
            if (success)
                success();
        },
        [error](int code) {
            if (error)
                error(code);
        });
}
void ZVIMClient::removeConversationNotificationQuietHours(std::function<void()> success, ZVErrorBlock error)
{
    // Removes the global quiet hours, with the same null-safe wrapping as the setter above.
    removeNotificationQuietHours(
        [success] {
            if (success)
                success();
        },
        [error](int code) {
            if (error)
                error(code);
        });
}
void ZVIMClient::addToBlacklist(const QString& userId, std::function<void()> success, ZVErrorBlock error)
{
    // Blacklist changes and queries go to the notification service.
    notifications_->addToBlacklist(userId, std::move(success), std::move(error));
}
void ZVIMClient::removeFromBlacklist(const QString& userId, std::function<void()> success, ZVErrorBlock error)
{
    notifications_->removeFromBlacklist(userId, std::move(success), std::move(error));
}
void ZVIMClient::getBlacklistStatus(const QString& userId, std::function<void(int)> success, ZVErrorBlock error)
{
    notifications_->getBlacklistStatus(userId, std::move(success), std::move(error));
}
void ZVIMClient::getBlacklist(std::function<void(const std::optional<QStringList>&)> success, ZVErrorBlock error)
{
    // The list is optional, so absent is distinct from empty.
    notifications_->getBlacklist(std::move(success), std::move(error));
}

// ---- lookups ----------------------------------------------------------------------------------

void ZVIMClient::getUserInfo(const QString& userId, std::function<void(const std::shared_ptr<ZVUserInfo>&)> success,
                             ZVErrorBlock error)
{
    // Lookups of users, history and public services all go to one lookup service.
    lookups_->getUserInfo(userId, std::move(success), std::move(error));
}
void ZVIMClient::getRemoteHistoryMessages(int type, const QString& targetId, qint64 recordTime, int count,
                                          std::function<void(const QList<std::shared_ptr<ZVMessage>>&)> success,
                                          ZVErrorBlock error)
{
    // recordTime and count are passed through unchanged for the remote fetch.
    lookups_->getRemoteHistoryMessages(type, targetId, recordTime, count, std::move(success), std::move(error));
}
void ZVIMClient::searchPublicService(int searchType, const QString& key, std::function<void(const ZVProfiles&)> success,
                                     ZVErrorBlock error)
{
    lookups_->searchPublicService(searchType, key, std::move(success), std::move(error));
}
void ZVIMClient::searchPublicServiceByType(int kind, int searchType, const QString& key,
                                           std::function<void(const ZVProfiles&)> success, ZVErrorBlock error)
{
    // This form adds a kind ahead of the search type.
    lookups_->searchPublicServiceByType(kind, searchType, key, std::move(success), std::move(error));
}
void ZVIMClient::subscribePublicService(int kind, const QString& id, std::function<void()> success, ZVErrorBlock error)
{
    lookups_->subscribePublicService(kind, id, std::move(success), std::move(error));
}
void ZVIMClient::unsubscribePublicService(int kind, const QString& id, std::function<void()> success,
                                          ZVErrorBlock error)
{
    lookups_->unsubscribePublicService(kind, id, std::move(success), std::move(error));
}
std::shared_ptr<ZVPublicServiceProfile> ZVIMClient::getPublicServiceProfile(int kind, const QString& id)
{
    // A synchronous lookup taking kind then id. The async overload below takes id then kind, and
    // its error callback gets no code.
    return lookups_->getPublicServiceProfile(kind, id);
}
void ZVIMClient::getPublicServiceProfile(const QString& id, int kind,
                                         std::function<void(const std::shared_ptr<ZVPublicServiceProfile>&)> success,
                                         std::function<void()> error)
{
    lookups_->getPublicServiceProfile(id, kind, std::move(success), std::move(error));
}
// Returns the list directly, empty when absent.
std::optional<ZVProfiles> ZVIMClient::getPublicServiceList() { return lookups_->getPublicServiceList(); }
void ZVIMClient::getUserData(std::function<void(const std::shared_ptr<ZVUserData>&)> success, ZVErrorBlock error)
{
    lookups_->getUserData(std::move(success), std::move(error));
}
void ZVIMClient::syncUserData(const std::shared_ptr<ZVUserData>& data, std::function<void()> success,
                              ZVErrorBlock error)
{
    lookups_->syncUserData(data, std::move(success), std::move(error));
}
void ZVIMClient::uploadUserInfoWithName(const QString& name, const QString& data,
                                        std::function<void(const QString&)> success,
                                        std::function<void(int, const QString&)> error)
{
    // Its error callback gets a text along with the code, unlike ZVErrorBlock.
    lookups_->uploadUserInfoWithName(name, data, std::move(success), std::move(error));
}
void ZVIMClient::getVoIPMediaChannelInfo(int type, const QString& channelId, const QString& extra,
                                         std::function<void(const QString&)> success, ZVErrorBlock error)
{
    // Media channel info comes back as a single string.
    lookups_->getVoIPMediaChannelInfo(type, channelId, extra, std::move(success), std::move(error));
}

namespace {
// Guards every read and write of the maker below.
std::mutex makerMutex;
ZVIMClient::WebViewControllerMaker& webMaker()
{
    // A function-local static, built on first use.
    static ZVIMClient::WebViewControllerMaker maker;
    return maker;
}
}  // namespace

void ZVIMClient::setPublicServiceWebViewControllerMaker(WebViewControllerMaker maker)
{
    // Replacing the maker under the lock means a reader never sees a half-assigned function.
    std::lock_guard lock(makerMutex);
    webMaker() = std::move(maker);
}

std::shared_ptr<ZVPublicServiceWebViewController> ZVIMClient::getPublicServiceWebViewController(const QString& url)
{
    WebViewControllerMaker maker;
    {
        std::lock_guard lock(makerMutex);
        // The maker is copied under the lock and called after it is released, so a maker that
        // calls the setter does not deadlock.
        maker = webMaker();
    }
    // Gives nullptr while no maker has been set.
    return maker ? maker(url) : nullptr;
}

// ---- media messages ---------------------------------------------------------------------------

bool ZVIMClient::isUploadedMediaMessage(const ZVMessageContent* content)
{
    // A static check, needing no client state.
    return ZVMediaService::isUploadedMediaMessage(content);
}
void ZVIMClient::uploadWithMediaType(int mediaType, const QByteArray& content, const QString& fileName,
                                     std::function<void(int)> progress, std::function<void(const QString&)> success,
                                     std::function<void(int)> error)
{
    // The upload runs in the media service, which reports progress, success and error.
    media_->uploadWithMediaType(mediaType, content, fileName, std::move(progress), std::move(success),
                                std::move(error));
}
std::shared_ptr<ZVMessage> ZVIMClient::saveImageMessageToFile(const std::shared_ptr<ZVMessage>& message)
{
    // The media service returns the message it produced.
    return media_->saveImageMessageToFile(message);
}
std::shared_ptr<ZVMessage> ZVIMClient::sendMediaMessage(int type, const QString& targetId,
                                                        std::shared_ptr<ZVMessageContent> content,
                                                        const std::optional<QString>& pushContent,
                                                        const std::optional<QString>& pushData, MediaProgress progress,
                                                        SendSuccess success, SendError error)
{
    // This form has no upload-prepare step.
    return media_->sendMediaMessage(type, targetId, std::move(content), pushContent, pushData, std::move(progress),
                                    std::move(success), std::move(error));
}
std::shared_ptr<ZVMessage>
ZVIMClient::sendMediaMessage(int type, const QString& targetId, std::shared_ptr<ZVMessageContent> content,
                             const std::optional<QString>& pushContent, const std::optional<QString>& pushData,
                             UploadPrepare uploadPrepare, MediaProgress progress, SendSuccess success, SendError error)
{
    // This form adds an UploadPrepare callback before progress.
    return media_->sendMediaMessage(type, targetId, std::move(content), pushContent, pushData, std::move(uploadPrepare),
                                    std::move(progress), std::move(success), std::move(error));
}
std::shared_ptr<ZVMessage> ZVIMClient::sendImageMessage(int type, const QString& targetId,
                                                        std::shared_ptr<ZVMessageContent> content,
                                                        const std::optional<QString>& pushContent,
                                                        const std::optional<QString>& pushData, MediaProgress progress,
                                                        SendSuccess success, SendError error)
{
    // Without a prepare step, images go through the facade's generic sendMediaMessage, not through
    // the media service's image path.
    return sendMediaMessage(type, targetId, std::move(content), pushContent, pushData, std::move(progress),
                            std::move(success), std::move(error));
}
std::shared_ptr<ZVMessage> ZVIMClient::sendImageMessage(int type, const QString& targetId,
                                                        std::shared_ptr<ZVMessageContent> content,
                                                        const std::optional<QString>& pushContent,
                                                        const std::optional<QString>& pushData,
                                                        ImageUploadPrepare uploadPrepare, MediaProgress progress,
                                                        SendSuccess success, SendError error)
{
    // With an ImageUploadPrepare, the media service's image-specific send is used.
    return media_->sendImageMessage(type, targetId, std::move(content), pushContent, pushData, std::move(uploadPrepare),
                                    std::move(progress), std::move(success), std::move(error));
}
void ZVIMClient::downloadMediaFile(int type, const QString& targetId, int mediaType, const QString& mediaUrl,
                                   std::function<void(int)> progress, std::function<void(const QString&)> success,
                                   std::function<void(int)> error)
{
    // Downloads by URL, with the conversation given as context.
    media_->downloadMediaFile(type, targetId, mediaType, mediaUrl, std::move(progress), std::move(success),
                              std::move(error));
}
void ZVIMClient::downloadMediaMessage(qint64 messageId, std::function<void(int)> progress,
                                      std::function<void(const QString&)> success, std::function<void(int)> error,
                                      std::function<void()> cancel)
{
    // Downloads by local message id. Only this form takes a cancel callback.
    media_->downloadMediaMessage(messageId, std::move(progress), std::move(success), std::move(error),
                                 std::move(cancel));
}
// Returns the service's flag for whether the cancel applied.
bool ZVIMClient::cancelDownloadMediaMessage(qint64 messageId) { return media_->cancelDownloadMediaMessage(messageId); }
std::optional<QByteArray> ZVIMClient::decodeAMRToWAVE(const QByteArray& data)
{
    // Both conversions use the shared converter, and either can return no data.
    return ZVAMRDataConverter::sharedAMRDataConverter().decodeAMRToWAVE(data);
}
std::optional<QByteArray> ZVIMClient::encodeWAVEToAMR(const QByteArray& data, int channels, int bitsPerSample)
{
    // The channel count and bits per sample describe the WAVE input.
    return ZVAMRDataConverter::sharedAMRDataConverter().encodeWAVEToAMR(data, channels, bitsPerSample);
}
