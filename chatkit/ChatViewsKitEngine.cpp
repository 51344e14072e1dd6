/*
 * Puts the kit's engine interface onto the messaging client facade, so the kit's screens talk to
 * the engine only through this class. Each call goes to the client given at construction, or to
 * the shared client when none was given. Callbacks for user, discussion and group requests are
 * moved to the main queue. Media sends are also moved there, and they update the status of the
 * message the screen shows. The status delegate is remembered so that it can be set again after
 * initialisation.
 */
#include "chatkit/ChatViewsKitEngine.h"

#include "messaging/client/facade/ZVIMClient.h"
#include "messaging/client/records/ZVMessage.h"
#include "messaging/client/records/ZVRecords.h"
#include "platform/foundation/MainQueue.h"

#include <QVariantList>

namespace {

// The client's list queries take their conversation types as a QVariantList.
QVariantList toVariants(const QList<int>& types)
{
    QVariantList out;
    for (int t : types)
        out << t;
    return out;
}

class FacadeEngine : public ChatViewsKitEngine {
public:
    explicit FacadeEngine(std::shared_ptr<ZVIMClient> client) : given_(std::move(client)) { }

    // A null client at construction means every call goes to the process-wide shared client.
    ZVIMClient& c() const { return given_ ? *given_ : ZVIMClient::sharedZVIMClient(); }

    void initWithAppKey(const QString& appKey) override
    {
        c().initWithAppKey(appKey);
        // The engine's initialisation forgets its status delegate: the kit's is set again,
        // or no connect, drop or reconnect would ever be told.
        if (!status_.expired())
            c().setZVConnectionStatusChangeDelegate(status_);
    }
    void connectWithToken(const QString& token, std::function<void(const QString&)> success,
                          std::function<void(int)> error, std::function<void()> tokenIncorrect) override
    {
        c().connectWithToken(token, std::move(success), std::move(error), std::move(tokenIncorrect));
    }
    void logout() override { c().logout(); }
    qint64 connectionStatus() const override { return c().getConnectionStatus(); }
    bool storeReady() const override { return c().isStoreReady(); }
    std::optional<QString> currentUserId() const override { return c().currentUserId(); }
    void setCurrentUserInfo(std::shared_ptr<ZVUserInfo> user) override { c().setCurrentUserInfo(std::move(user)); }
    // Only the status delegate is kept here, weakly, so that initWithAppKey can hand it to the
    // client again. If initialisation comes before setDelegates, nothing is kept yet and nothing
    // is set again.
    void setDelegates(std::weak_ptr<ZVIMClientReceiveMessageDelegate> receive,
                      std::weak_ptr<ZVConnectionStatusChangeDelegate> status,
                      std::weak_ptr<ZVTypingStatusDelegate> typing) override
    {
        c().setReceiveMessageDelegate(std::move(receive));
        status_ = status;
        c().setZVConnectionStatusChangeDelegate(std::move(status));
        c().setZVTypingStatusDelegate(std::move(typing));
    }
    void registerMessageType(const QString& objectName, quint32 flag,
                             std::function<std::shared_ptr<ZVMessageContent>()> factory, std::type_index cls) override
    {
        c().registerMessageType(objectName, flag, std::move(factory), cls);
    }
    QList<std::shared_ptr<ZVConversation>> conversations(const QList<int>& types) override
    {
        // When the client gives back no list, the kit gets an empty one instead.
        return c().getConversationList(toVariants(types)).value_or(QList<std::shared_ptr<ZVConversation>>());
    }
    int unreadCount(const QList<int>& types) override { return c().getUnreadCount(toVariants(types)); }
    bool removeConversation(int type, const QString& targetId) override
    {
        return c().removeConversation(type, targetId);
    }
    bool setConversationToTop(int type, const QString& targetId, bool top) override
    {
        return c().setConversationToTop(type, targetId, top);
    }
    Messages latestMessages(int type, const QString& targetId, int count) override
    {
        return c().getLatestMessages(type, targetId, count).value_or(Messages());
    }
    Messages historyMessages(int type, const QString& targetId, qint64 oldestMessageId, int count) override
    {
        return c().getHistoryMessages(type, targetId, oldestMessageId, count).value_or(Messages());
    }
    // Message ids are turned into variants one by one, in the form the client's delete call takes.
    bool deleteMessages(const QList<qint64>& messageIds) override
    {
        QVariantList ids;
        for (qint64 id : messageIds)
            ids << id;
        return c().deleteMessages(ids);
    }
    bool clearMessagesUnreadStatus(int type, const QString& targetId) override
    {
        return c().clearMessagesUnreadStatus(type, targetId);
    }
    std::optional<QString> draft(int type, const QString& targetId) override
    {
        return c().getTextMessageDraft(type, targetId);
    }
    void saveDraft(int type, const QString& targetId, const QString& text) override
    {
        // Empty text clears the stored draft rather than saving an empty one.
        if (text.isEmpty())
            c().clearTextMessageDraft(type, targetId);
        else
            c().saveTextMessageDraft(type, targetId, text);
    }
    std::shared_ptr<ZVMessage> sendMessage(int type, const QString& targetId, std::shared_ptr<ZVMessageContent> content,
                                           MessageDone done, MessageFailed failed) override
    {
        // The same send, with no callback for when the message is stored.
        return sendMessage(type, targetId, std::move(content), std::move(done), std::move(failed), {});
    }
    std::shared_ptr<ZVMessage> sendMessage(int type, const QString& targetId, std::shared_ptr<ZVMessageContent> content,
                                           MessageDone done, MessageFailed failed, MessageDone stored) override
    {
        // `failed` is copied rather than moved because it is still needed below when the client
        // returns no message.
        auto sent = c().sendMessage(type, targetId, std::move(content), std::nullopt, std::nullopt,
                                    ZVIMClient::MessageSuccess(std::move(done)), ZVIMClient::MessageError(failed),
                                    ZVIMClient::MessageSuccess(std::move(stored)));
        // When the client makes no message, the failure is reported right away, in the caller's
        // thread, with code -1 and a null message.
        if (!sent && failed)
            failed(-1, nullptr);
        return sent;
    }
    std::shared_ptr<ZVMessage> sendMediaMessage(int type, const QString& targetId,
                                                std::shared_ptr<ZVMessageContent> content, Progress progress,
                                                MessageDone done, MessageFailed failed) override
    {
        // The upload's and the send's answers come on several threads: all go to the main
        // queue, to the message object the screen shows.
        auto shown = std::make_shared<std::shared_ptr<ZVMessage>>();
        auto sent = c().sendMediaMessage(
            type, targetId, std::move(content), std::nullopt, std::nullopt,
            [progress](int percent, qint64) {
                // Progress comes as a percentage; the second value the client passes is dropped.
                pf::mainQueue().async([progress, percent] {
                    if (progress)
                        progress(percent);
                });
            },
            [shown, done](qint64) {
                pf::mainQueue().async([shown, done] {
                    // Only a message still marked Sending becomes Sent; a status already set to
                    // something else is left as it is.
                    if (*shown && (*shown)->sentStatus == ZVSentStatus::Sending)
                        (*shown)->sentStatus = ZVSentStatus::Sent;
                    if (done)
                        done(*shown);
                });
            },
            [shown, failed](int code, qint64) {
                pf::mainQueue().async([shown, failed, code] {
                    // A failure marks the message Failed whatever its status was.
                    if (*shown)
                        (*shown)->sentStatus = ZVSentStatus::Failed;
                    if (failed)
                        failed(code, *shown);
                });
            });
        *shown = sent;
        // As for a plain send: no message from the client means an immediate failure with code -1.
        if (!sent && failed)
            failed(-1, nullptr);
        return sent;
    }
    void downloadMediaMessage(qint64 messageId, Progress progress, std::function<void(const QString&)> done,
                              std::function<void(int)> failed) override
    {
        // The trailing argument is left empty.
        c().downloadMediaMessage(messageId, std::move(progress), std::move(done), std::move(failed), {});
    }
    bool setMessageReceivedStatus(qint64 messageId, int receivedStatus) override
    {
        return c().setMessageReceivedStatus(messageId, receivedStatus);
    }
    void recallMessage(const std::shared_ptr<ZVMessage>& message, std::function<void()> done,
                       std::function<void(int)> failed) override
    {
        // The client's success callback passes a number that the kit's callback does not take, so
        // it is wrapped and the number dropped.
        c().recallMessage(
            message,
            [done](qint64) {
                if (done)
                    done();
            },
            std::move(failed));
    }
    void sendReadReceipt(int type, const QString& targetId, qint64 time) override
    {
        c().sendReadReceiptMessage(type, targetId, time);
    }
    void sendTypingStatus(int type, const QString& targetId, const QString& objectName) override
    {
        c().sendTypingStatus(type, targetId, objectName);
    }

    void getUserInfo(const QString& userId, std::function<void(const std::shared_ptr<ZVUserInfo>&)> done,
                     Failed failed) override
    {
        // Both outcomes are moved to the main queue through onMain.
        c().getUserInfo(userId, onMain(std::move(done)), onMain(std::move(failed)));
    }
    void createDiscussion(const QString& name, const QStringList& userIds, DiscussionDone done, Failed failed) override
    {
        c().createDiscussion(name, userIds, onMain(std::move(done)), onMain(std::move(failed)));
    }
    void getDiscussion(const QString& discussionId, DiscussionDone done, Failed failed) override
    {
        c().getDiscussion(discussionId, onMain(std::move(done)), onMain(std::move(failed)));
    }
    void readDiscussion(const QString& discussionId, DiscussionDone done, Failed failed) override
    {
        c().readDiscussion(discussionId, onMain(std::move(done)), onMain(std::move(failed)));
    }
    void addMembersToDiscussion(const QString& discussionId, const QStringList& userIds, DiscussionDone done,
                                Failed failed) override
    {
        c().addMemberToDiscussion(discussionId, userIds, onMain(std::move(done)), onMain(std::move(failed)));
    }
    void setDiscussionName(const QString& discussionId, const QString& name, std::function<void()> done,
                           Failed failed) override
    {
        c().setDiscussionName(discussionId, name, onMain(std::move(done)), onMain(std::move(failed)));
    }
    void quitDiscussion(const QString& discussionId, std::function<void()> done, Failed failed) override
    {
        // The discussion passed with the quit's answer is dropped; the kit only learns that the
        // quit is done.
        c().quitDiscussion(discussionId, onMain(DiscussionDone([done](const std::shared_ptr<ZVDiscussion>&) {
                               if (done)
                                   done();
                           })),
                           onMain(std::move(failed)));
    }
    void quitGroup(const QString& groupId, std::function<void()> done, Failed failed) override
    {
        c().quitGroup(groupId, onMain(std::move(done)), onMain(std::move(failed)));
    }
    void getGroup(const QString& groupId, GroupDone done, Failed failed) override
    {
        // The server answers a channel's information for a group as for a discussion.
        c().getDiscussion(groupId, onMain(DiscussionDone([groupId, done](const std::shared_ptr<ZVDiscussion>& d) {
                              if (done)
                                  done(d ? std::make_shared<ZVGroup>(groupId, d->discussionName, std::nullopt)
                                         : nullptr);
                          })),
                          onMain(std::move(failed)));
    }

private:
    // The engine answers these on its network thread; the kit's screens live on the main one.
    template <class... Args> static std::function<void(Args...)> onMain(std::function<void(Args...)> fn)
    {
        // A null callback gives a wrapper that posts nothing. The arguments are captured by value
        // in the posted task, so what they refer to need not outlive the engine thread's call.
        return [fn](Args... args) {
            if (fn)
                pf::mainQueue().async([fn, args...] { fn(args...); });
        };
    }

    std::shared_ptr<ZVIMClient> given_;
    std::weak_ptr<ZVConnectionStatusChangeDelegate> status_;
};

}  // namespace

// A null client gives an engine that uses the shared client.
std::shared_ptr<ChatViewsKitEngine> makeFacadeEngine(std::shared_ptr<ZVIMClient> client)
{
    return std::make_shared<FacadeEngine>(std::move(client));
}
