#pragma once
// What the kit needs of the messaging engine, in one small interface: the real one
// forwards to the facade (ZVIMClient); tests give a fake with stored lists.
//
// Every call is made on the main thread. Send callbacks arrive on the main thread.

#include "messaging/client/facade/ZVIMClientDelegates.h"
#include "messaging/client/facade/ZVTypingStatusService.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <typeindex>

class ZVConversation;
class ZVDiscussion;
class ZVGroup;
class ZVIMClient;
class ZVMessage;
class ZVMessageContent;
class ZVUserInfo;

class ChatViewsKitEngine {
public:
    using Messages = QList<std::shared_ptr<ZVMessage>>;
    using MessageDone = std::function<void(const std::shared_ptr<ZVMessage>&)>;
    using MessageFailed = std::function<void(int code, const std::shared_ptr<ZVMessage>&)>;
    using Failed = std::function<void(int code)>;

    virtual ~ChatViewsKitEngine() = default;

    virtual void initWithAppKey(const QString& appKey) = 0;
    virtual void connectWithToken(const QString& token, std::function<void(const QString&)> success,
                                  std::function<void(int)> error, std::function<void()> tokenIncorrect) = 0;
    virtual void logout() = 0;
    virtual qint64 connectionStatus() const = 0;
    // Whether what the signing-in user has stored reads now (connected, or a connect under
    // way with a token an earlier connect named).
    virtual bool storeReady() const = 0;
    virtual std::optional<QString> currentUserId() const = 0;
    // The signed-in user's name and portrait, for what the engine sends and shows of them.
    virtual void setCurrentUserInfo(std::shared_ptr<ZVUserInfo> user) = 0;
    virtual void setDelegates(std::weak_ptr<ZVIMClientReceiveMessageDelegate> receive,
                              std::weak_ptr<ZVConnectionStatusChangeDelegate> status,
                              std::weak_ptr<ZVTypingStatusDelegate> typing) = 0;
    virtual void registerMessageType(const QString& objectName, quint32 flag,
                                     std::function<std::shared_ptr<ZVMessageContent>()> factory,
                                     std::type_index cls) = 0;

    // Store reads and writes.
    virtual QList<std::shared_ptr<ZVConversation>> conversations(const QList<int>& types) = 0;
    virtual int unreadCount(const QList<int>& types) = 0;
    virtual bool removeConversation(int type, const QString& targetId) = 0;
    virtual bool setConversationToTop(int type, const QString& targetId, bool top) = 0;
    // Newest first, as the store gives them.
    virtual Messages latestMessages(int type, const QString& targetId, int count) = 0;
    virtual Messages historyMessages(int type, const QString& targetId, qint64 oldestMessageId, int count) = 0;
    virtual bool deleteMessages(const QList<qint64>& messageIds) = 0;
    virtual bool clearMessagesUnreadStatus(int type, const QString& targetId) = 0;
    virtual std::optional<QString> draft(int type, const QString& targetId) = 0;
    virtual void saveDraft(int type, const QString& targetId, const QString& text) = 0;

    // Sending. The returned message is stored with the sending status (none when the
    // engine refused it at once; `failed` has run then).
    virtual std::shared_ptr<ZVMessage> sendMessage(int type, const QString& targetId,
                                                   std::shared_ptr<ZVMessageContent> content, MessageDone done,
                                                   MessageFailed failed) = 0;
    // The same; a message whose row the store could not take at once comes back with a kept
    // id of its own (below 0), and `stored` runs once the row is written (the message then
    // holds the row's id; calls with the kept id still reach it), before the message goes.
    virtual std::shared_ptr<ZVMessage> sendMessage(int type, const QString& targetId,
                                                   std::shared_ptr<ZVMessageContent> content, MessageDone done,
                                                   MessageFailed failed, MessageDone stored)
    {
        (void)stored;
        return sendMessage(type, targetId, std::move(content), std::move(done), std::move(failed));
    }
    // Pictures and files: uploaded first (progress in percent), then sent.
    using Progress = std::function<void(int percent)>;
    virtual std::shared_ptr<ZVMessage> sendMediaMessage(int type, const QString& targetId,
                                                        std::shared_ptr<ZVMessageContent> content, Progress progress,
                                                        MessageDone done, MessageFailed failed) = 0;
    // A picture's original or a file, downloaded once; `done` gets its local path.
    virtual void downloadMediaMessage(qint64 messageId, Progress progress, std::function<void(const QString&)> done,
                                      std::function<void(int code)> failed) = 0;
    virtual bool setMessageReceivedStatus(qint64 messageId, int receivedStatus) = 0;
    virtual void recallMessage(const std::shared_ptr<ZVMessage>& message, std::function<void()> done,
                               std::function<void(int)> failed) = 0;
    virtual void sendReadReceipt(int type, const QString& targetId, qint64 time) = 0;
    virtual void sendTypingStatus(int type, const QString& targetId, const QString& objectName) = 0;

    // The user's name and portrait as the messaging server knows them; main thread.
    virtual void getUserInfo(const QString& userId, std::function<void(const std::shared_ptr<ZVUserInfo>&)> done,
                             Failed failed) = 0;

    // Discussions and groups; the callbacks arrive on the main thread.
    using DiscussionDone = std::function<void(const std::shared_ptr<ZVDiscussion>&)>;
    virtual void createDiscussion(const QString& name, const QStringList& userIds, DiscussionDone done,
                                  Failed failed) = 0;
    // The stored copy when there is one (it may be old: another device may have changed it).
    virtual void getDiscussion(const QString& discussionId, DiscussionDone done, Failed failed) = 0;
    // The server's answer: what the discussion holds now.
    virtual void readDiscussion(const QString& discussionId, DiscussionDone done, Failed failed) = 0;
    virtual void addMembersToDiscussion(const QString& discussionId, const QStringList& userIds, DiscussionDone done,
                                        Failed failed) = 0;
    virtual void setDiscussionName(const QString& discussionId, const QString& name, std::function<void()> done,
                                   Failed failed) = 0;
    virtual void quitDiscussion(const QString& discussionId, std::function<void()> done, Failed failed) = 0;
    virtual void quitGroup(const QString& groupId, std::function<void()> done, Failed failed) = 0;
    // A group's name as the messaging server keeps it (its channel information).
    using GroupDone = std::function<void(const std::shared_ptr<ZVGroup>&)>;
    virtual void getGroup(const QString& groupId, GroupDone done, Failed failed) = 0;
};

// The engine of the running app: the process's facade (or one given).
std::shared_ptr<ChatViewsKitEngine> makeFacadeEngine(std::shared_ptr<ZVIMClient> client = {});
