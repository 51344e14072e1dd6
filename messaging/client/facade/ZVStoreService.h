#pragma once
// The signed-in user's store for the facade: conversations, stored messages, their
// statuses and drafts. Each operation checks its arguments, makes one core call on the
// caller's thread and turns the records into client objects; clearing a conversation
// with compaction waits behind the sends on the send queue. The watch observer hears
// deletions and clearings.

#include "messaging/client/facade/ZVMessageServices.h"
#include "messaging/client/facade/ZVUserWrites.h"
#include "platform/foundation/Executor.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariantList>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace Zuvonet {
struct ConversationRecord;
}  // namespace Zuvonet

class ZVClientState;
class ZVConversation;
class ZVCore;
class ZVMessage;
class ZVWatchKitStatusDelegate;

class ZVStoreService final : public ZVMessageStore {
public:
    // At most this many conversation types per list; a longer list gets the failure result.
    static constexpr int kMaxTypes = 300;
    static const QString& clearConversationMessagesNotification();  // "KNotificationclearTheConversationMessages"

    using Messages = std::optional<QList<std::shared_ptr<ZVMessage>>>;
    // `sendQueue`: where a clearing with compaction runs, after the sends before it; the
    // watch observer is the one `state` holds. Drafts are written through `writes` (by
    // default on `sendQueue`).
    ZVStoreService(ZVCore& core, pf::ExecutorPtr sendQueue, std::shared_ptr<const ZVClientState> state,
                   std::shared_ptr<ZVUserWrites> writes = nullptr);

    // Type lists hold numbers; anything else gets the failure result.
    std::optional<QList<std::shared_ptr<ZVConversation>>> getConversationList(const QVariantList& types);
    std::shared_ptr<ZVConversation> getConversation(int type, const QString& targetId);
    bool removeConversation(int type, const QString& targetId);
    bool setConversationToTop(int type, const QString& targetId, bool isTop);
    int getTotalUnreadCount();
    int getUnreadCount(int type, const QString& targetId);
    int getUnreadCount(const QVariantList& types);
    Messages getLatestMessages(int type, const QString& targetId, int count);
    Messages getHistoryMessages(int type, const QString& targetId, const QString& objectName, qint64 baseMessageId,
                                bool isForward, int count);
    Messages getUnreadMentionedMessages(int type, const QString& targetId);
    std::shared_ptr<ZVMessage> getMessage(qint64 messageId) override;
    std::shared_ptr<ZVMessage> getMessageByUId(const QString& messageUId);
    qint64 getMessageSendTime(qint64 messageId);
    int getMessageCount(int type, const QString& targetId);
    bool deleteMessages(const QVariantList& messageIds) override;
    // Clears and compacts on the send queue; the blocks run there.
    void deleteMessages(int type, const QString& targetId, std::function<void()> success,
                        std::function<void(int code)> error);
    bool clearMessages(int type, const QString& targetId);
    bool clearMessagesUnreadStatus(int type, const QString& targetId);
    bool clearMessagesUnreadStatus(int type, const QString& targetId, qint64 time);
    bool clearConversations(const QVariantList& types);
    bool setMessageExtra(qint64 messageId, const QString& value);
    bool setMessageReceivedStatus(qint64 messageId, int receivedStatus);
    bool setMessageSentStatus(qint64 messageId, int sentStatus) override;
    // A draft the store could not take yet is kept in order with the user's other writes
    // (true: it will be written) and read back as written meanwhile. Messages kept for the
    // signed-in user read as the newest of their conversation (kept ids), and are deleted
    // and cleared with it.
    std::optional<QString> getTextMessageDraft(int type, const QString& targetId);
    bool saveTextMessageDraft(int type, const QString& targetId, const std::optional<QString>& content);
    bool clearTextMessageDraft(int type, const QString& targetId);

private:
    using WatchReader = std::function<std::shared_ptr<ZVWatchKitStatusDelegate>()>;

    bool writeDraft(int type, const QString& targetId, const QByteArray& text);
    // The row a change of `messageId` goes to; 0 (refused) while it is still kept.
    qint64 rowToWrite(qint64 messageId) const;
    void forgetKept(int type, const QString& targetId);
    // A row written for a message still kept (an earlier run wrote it and ended before its
    // entry left) is still to go: shown sending, as its entry is, though the store's opening
    // failed every row it found sending.
    bool stillGoing(qint64 row, int type, const std::string& targetId, int status, bool received) const;
    // The writer's newest kept message of each conversation of `types`, as its latest where
    // newer (a conversation with nothing else listed with it), in the store's order.
    void withKeptLatest(std::vector<Zuvonet::ConversationRecord>& records, const std::vector<int32_t>& types) const;

    ZVCore& core_;
    pf::ExecutorPtr sendQueue_;
    WatchReader watch_;
    std::shared_ptr<ZVUserWrites> writes_;
};
