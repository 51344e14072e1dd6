#pragma once
// What the facade tells the app: received messages, connection status, typing, the
// customer-service session's blocks, and the optional watch observer. Every operation
// but the received message and typing has an empty default.

#include "messaging/client/records/ZVRecords.h"
#include "messaging/client/records/ZVStatus.h"

#include <QList>
#include <QString>

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class ZVCustomerServiceConfig;
class ZVCustomerServiceGroupItem;
class ZVMessage;

class ZVIMClientReceiveMessageDelegate {
public:
    virtual ~ZVIMClientReceiveMessageDelegate() = default;
    // On the receive queue. `object` is the context object given with the delegate.
    virtual void onReceived(const std::shared_ptr<ZVMessage>& message, int left, const std::any& object) = 0;
    virtual void onMessageRecalled(qint64 messageId) { (void)messageId; }
};

// Sees every received message before the app does (real-time location sharing takes
// its own here); true consumes the message. On the receive queue.
class ZVRealTimeLocationReceiveMessageDelegate {
public:
    virtual ~ZVRealTimeLocationReceiveMessageDelegate() = default;
    virtual bool onReceived(const std::shared_ptr<ZVMessage>& message) = 0;
};

class ZVConnectionStatusChangeDelegate {
public:
    virtual ~ZVConnectionStatusChangeDelegate() = default;
    // On the main queue. `status` is a ZVConnectionStatus value.
    virtual void onConnectionStatusChanged(qint64 status) = 0;
};

class ZVWatchKitStatusDelegate {
public:
    virtual ~ZVWatchKitStatusDelegate() = default;
    virtual void notifyWatchKitConnectionStatusChanged(qint64 status) { (void)status; }
    virtual void notifyWatchKitReceivedMessage(const std::shared_ptr<ZVMessage>& message) { (void)message; }
    virtual void notifyWatchKitSendMessage(const std::shared_ptr<ZVMessage>& message) { (void)message; }
    virtual void notifyWatchKitSendMessageCompletion(qint64 messageId, int status)
    {
        (void)messageId;
        (void)status;
    }
    virtual void notifyWatchKitDeleteMessages(const QList<qint64>& messageIds) { (void)messageIds; }
    virtual void notifyWatchKitClearMessages(int type, const QString& targetId)
    {
        (void)type;
        (void)targetId;
    }
    virtual void notifyWatchKitClearUnReadStatus(int type, const QString& targetId)
    {
        (void)type;
        (void)targetId;
    }
    virtual void notifyWatchKitClearConversations(const QList<int>& types) { (void)types; }
    virtual void notifyWatchKitCreateDiscussion(const QString& name, const QList<QString>& userIds)
    {
        (void)name;
        (void)userIds;
    }
    virtual void notifyWatchKitCreateDiscussionSuccess(const QString& discussionId) { (void)discussionId; }
    virtual void notifyWatchKitCreateDiscussionError(int code) { (void)code; }
    virtual void notifyWatchKitAddMemberToDiscussion(const QString& discussionId, const QList<QString>& userIds)
    {
        (void)discussionId;
        (void)userIds;
    }
    virtual void notifyWatchKitRemoveMemberFromDiscussion(const QString& discussionId, const QString& userId)
    {
        (void)discussionId;
        (void)userId;
    }
    virtual void notifyWatchKitQuitDiscussion(const QString& discussionId) { (void)discussionId; }
    // `kind`: 100 add, 101 remove, 102 quit.
    virtual void notifyWatchKitDiscussionOperationCompletion(int kind, int status)
    {
        (void)kind;
        (void)status;
    }
};

// Hears who is typing in a one-to-one conversation.
class ZVTypingStatusDelegate {
public:
    virtual ~ZVTypingStatusDelegate() = default;
    // None when nobody is typing.
    virtual void onTypingStatusChanged(int conversationType, const QString& targetId,
                                       const std::optional<QList<ZVUserTypingStatus>>& status) = 0;
};

// What a customer-service session tells its starter; a block not given is skipped.
struct ZVCustomerServiceBlocks {
    std::function<void(const ZVCustomerServiceConfig&)> success;
    std::function<void(int code, const QString& text)> error;
    std::function<void(int mode)> modeType;
    std::function<void(const QString& evaluationId)> pullEvaluation;
    std::function<void(const QList<ZVCustomerServiceGroupItem>&)> selectGroup;
    std::function<void(const QString& text)> quit;
};
