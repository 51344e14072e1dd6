#pragma once
// A recording stand-in for the core. Every entry point is logged with its arguments as
// texts ("<null>" for a null text). Listener entries follow the core's rules: a null
// listener is only logged; invalid arguments answer 33003 and a missing client
// (before InitClient) 33001 at once on the caller's thread; any other request keeps its
// listener for the test, which answers it later, e.g. on the fake network thread:
//
//   FakeCore core;  ZVCore::setShared(fakePtr);
//   ...code under test calls SendMessage(..., listener, ...)...
//   auto* l = core.listener<Zuvonet::PublishAckListener>("SendMessage");
//   core.onNetworkThread([&] { l->OnPublishAck(0, "uid-1", 1000); });
//
// Store entries answer scripted values (false / 0 unless set) and leave outputs alone.
//
// Like the core, the fake drops what it was asked and never answered at Disconnect and
// at its shutdown (shutdown(), else its destructor): each such request's listener hears
// the failure 30003, on the fake network thread. A listener the test took with
// listener<L>() is the test's to answer; the connect listener (long-lived) is never
// dropped. Clearing the log forgets no waiting request. Fixtures whose callbacks touch
// their members call shutdown() in TearDown, while those members still exist.

#include "messaging/client/core/ZVCore.h"
#include "platform/foundation/SerialQueue.h"

#include <any>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class FakeCore : public ZVCore {
public:
    struct Call {
        std::string name;
        std::vector<std::string> args;
        std::any listener;      // the typed listener pointer of a request, else empty
        bool answered = false;  // answered at once (33003, 33001), dropped, or not sent (null listener)
    };

    FakeCore();
    ~FakeCore() override;

    // ---- scripting (thread-safe) ----
    void setInitialised(bool initialised);
    void setCurrentUserId(const std::string& userId);
    void setBoolAnswer(const std::string& entry, bool value);
    void setNumberAnswer(const std::string& entry, int64_t value);
    // GetMessage and GetMessageByUId find this record by row id or unique id.
    void addStoredMessage(const Zuvonet::MessageRecord& message);
    // GetStoredDiscussionInfo, GetStoredUserInfo and GetPublicServiceList find these
    // (by id; the list answers true only when it is not empty).
    void addStoredDiscussion(const Zuvonet::DiscussionRecord& discussion);
    void addStoredUser(const Zuvonet::UserRecord& user);
    void setPublicServices(const std::vector<Zuvonet::AccountRecord>& accounts);

    // ---- log (thread-safe) ----
    std::vector<Call> calls() const;
    std::vector<Call> callsTo(const std::string& entry) const;
    std::optional<Call> lastCall(const std::string& entry) const;
    int count(const std::string& entry) const { return int(callsTo(entry).size()); }
    void clearLog();

    // The listener of the latest request to `entry` that is waiting for its answer,
    // or null.
    template <class L> L* listener(const std::string& entry)
    {
        return listener<L>(entry, [](const std::vector<std::string>&) { return true; });
    }
    // As above, among the requests whose arguments `which` accepts (a send of one kind
    // among several).
    template <class L>
    L* listener(const std::string& entry, const std::function<bool(const std::vector<std::string>&)>& which)
    {
        std::lock_guard lock(mutex_);
        for (auto it = calls_.rbegin(); it != calls_.rend(); ++it)
            if (it->name == entry && !it->answered && it->listener.has_value() && which(it->args))
                if (auto* p = std::any_cast<L*>(&it->listener); p && !answeredLocked(*p)) {
                    takenLocked(*p);
                    return *p;
                }
        return nullptr;
    }
    Zuvonet::MessageListener* messageListener() const { return messageListener_; }
    Zuvonet::ExceptionListener* exceptionListener() const { return exceptionListener_; }

    // The core ends: what still waits hears 30003 (see above). Idempotent.
    void shutdown() { dropWaitingRequests(); }

    // Runs `fn` on the fake's network thread and waits for it.
    void onNetworkThread(const std::function<void()>& fn);
    bool isNetworkThread() const { return network_.isCurrent(); }

    // ---- ZVCore ----
    bool InitClient(const char* appKey, const char* appName, const char* deviceId, const char* storageFolder,
                    const char* logFolder) override;
    void SetDeviceToken(const char* deviceToken) override;
    void SetDeviceInfo(const char* manufacturer, const char* model, const char* osVersion, const char* network,
                       const char* carrier) override;
    void SetLogLevel(int32_t level) override;
    void SetMessageListener(Zuvonet::MessageListener* listener) override;
    void SetExceptionListener(Zuvonet::ExceptionListener* listener) override;
    bool RegisterMessageType(const char* objectName, int32_t flags) override;
    void Connect(const char* token, const char* host, uint16_t port, Zuvonet::ConnectAckListener* listener,
                 bool pullPublicServices) override;
    void Disconnect(int32_t code) override;
    void NotifyEnvironmentChanged(int32_t status) override;
    bool GetCurrentUserId(std::string& userId) override;
    int64_t GetDeltaTime() override;

    void SendMessage(const char* targetId, int32_t conversationType, int32_t transferKind, const char* objectName,
                     const char* content, const char* pushText, const char* pushData, int64_t rowId,
                     Zuvonet::PublishAckListener* listener, bool mentions) override;

    int64_t SaveMessage(const char* targetId, int32_t conversationType, const char* objectName, const char* senderId,
                        const char* content, bool received, int32_t readStatus, int32_t sentStatus,
                        int64_t sentTime) override;
    bool GetHistoryMessages(const char* targetId, int32_t conversationType, const char* objectName, int64_t baseRowId,
                            int32_t count, std::vector<Zuvonet::MessageRecord>& messages, bool before) override;
    bool GetUnreadMentionedMessages(const char* targetId, int32_t conversationType,
                                    std::vector<Zuvonet::MessageRecord>& messages) override;
    bool DeleteMessages(const int64_t* rowIds, int32_t count) override;
    bool GetMessage(int64_t rowId, Zuvonet::MessageRecord& message) override;
    bool GetMessageByUId(const char* uid, Zuvonet::MessageRecord& message) override;
    int64_t GetMessageSendTime(int64_t rowId) override;
    bool SetMessageExtra(int64_t rowId, const char* extra) override;
    bool SetMessageReceivedStatus(int64_t rowId, int32_t status) override;
    bool SetMessageSentStatus(int64_t rowId, int32_t status) override;
    bool SetMessageContent(int64_t rowId, const char* content, const char* objectName) override;
    bool ClearMessages(const char* targetId, int32_t conversationType, bool compact) override;

    bool RemoveConversation(const char* targetId, int32_t conversationType) override;
    bool ClearUnreadStatus(const char* targetId, int32_t conversationType) override;
    bool ClearUnreadStatusUntil(const char* targetId, int32_t conversationType, int64_t time) override;
    bool MarkSentMessagesRead(const char* targetId, int32_t conversationType, int64_t time) override;
    bool GetConversationList(const int32_t* types, int32_t count,
                             std::vector<Zuvonet::ConversationRecord>& conversations) override;
    bool GetConversation(const char* targetId, int32_t conversationType,
                         Zuvonet::ConversationRecord& conversation) override;
    bool ClearConversations(const int32_t* types, int32_t count) override;
    bool SetConversationReceiptInfo(const char* targetId, int32_t conversationType, int64_t receiptTime,
                                    const char* marker) override;
    bool SetConversationToTop(const char* targetId, int32_t conversationType, bool top) override;
    int64_t GetTotalUnreadCount() override;
    int64_t GetUnreadCount(const char* targetId, int32_t conversationType) override;
    int64_t GetUnreadCountForTypes(const int32_t* types, int32_t count) override;
    int64_t GetMessageCount(const char* targetId, int32_t conversationType) override;
    bool GetTextMessageDraft(const char* targetId, int32_t conversationType, std::string& draft) override;
    bool SaveTextMessageDraft(const char* targetId, int32_t conversationType, const char* draft) override;

    bool GetStoredDiscussionInfo(const char* discussionId, Zuvonet::DiscussionRecord& discussion) override;
    bool RenameStoredDiscussion(const char* discussionId, const char* name) override;
    bool RemoveStoredDiscussionMembers(const char* discussionId, const char* memberIds) override;
    bool GetStoredUserInfo(const char* userId, int32_t conversationType, Zuvonet::UserRecord& user) override;
    bool GetPublicServiceList(std::vector<Zuvonet::AccountRecord>& accounts) override;

    void CreateInviteDiscussion(const char* name, const Zuvonet::IdSlot* members, int32_t count,
                                Zuvonet::CreateDiscussionListener* listener) override;
    void InviteMemberDiscussion(const char* discussionId, const Zuvonet::IdSlot* members, int32_t count,
                                Zuvonet::PublishAckListener* listener) override;
    void QuitDiscussion(const char* discussionId, Zuvonet::PublishAckListener* listener) override;
    void RemoveMemberDiscussion(const char* discussionId, const char* userId,
                                Zuvonet::PublishAckListener* listener) override;
    void GetDiscussionInfo(const char* discussionId, Zuvonet::DiscussionInfoListener* listener) override;
    void RenameDiscussion(const char* discussionId, const char* name, Zuvonet::PublishAckListener* listener) override;
    void SetInviteStatusDiscussion(const char* discussionId, int32_t status,
                                   Zuvonet::PublishAckListener* listener) override;
    void GetUserInfo(const char* userId, Zuvonet::UserInfoListener* listener) override;
    void GetUploadToken(int32_t mediaType, Zuvonet::TokenListener* listener) override;
    void GetDownloadUrl(int32_t mediaType, const char* key, const char* fileName,
                        Zuvonet::TokenListener* listener) override;
    void AddToBlacklist(const char* userId, Zuvonet::PublishAckListener* listener) override;
    void RemoveFromBlacklist(const char* userId, Zuvonet::PublishAckListener* listener) override;
    void GetBlacklistStatus(const char* userId, Zuvonet::BizAckListener* listener) override;
    void GetBlacklist(Zuvonet::BlacklistInfoListener* listener) override;
    void SetConversationNotificationStatus(const char* targetId, int32_t conversationType, bool blocked,
                                           Zuvonet::BizAckListener* listener) override;
    void GetConversationNotificationStatus(const char* targetId, int32_t conversationType,
                                           Zuvonet::BizAckListener* listener) override;
    void SyncGroups(const Zuvonet::GroupRecord* groups, int32_t count, Zuvonet::PublishAckListener* listener) override;
    void JoinGroup(const Zuvonet::GroupRecord& group, Zuvonet::PublishAckListener* listener) override;
    void QuitGroup(const char* groupId, Zuvonet::PublishAckListener* listener) override;
    void JoinChatRoom(const char* roomId, int32_t conversationType, int32_t messageCount,
                      Zuvonet::PublishAckListener* listener, bool rejoin) override;
    void JoinExistChatRoom(const char* roomId, int32_t conversationType, int32_t messageCount,
                           Zuvonet::PublishAckListener* listener) override;
    void QuitChatRoom(const char* roomId, int32_t conversationType, Zuvonet::PublishAckListener* listener) override;
    void QueryChatRoomInfo(const char* roomId, int32_t count, int32_t order,
                           Zuvonet::ChatroomInfoListener* listener) override;
    void SetNotificationQuietHours(const char* startTime, int32_t spanMinutes,
                                   Zuvonet::PublishAckListener* listener) override;
    void RemoveNotificationQuietHours(Zuvonet::PublishAckListener* listener) override;
    void GetNotificationQuietHours(Zuvonet::PushSettingListener* listener) override;
    bool GetRemoteHistoryMessages(const char* targetId, int32_t conversationType, int64_t recordTime, int32_t count,
                                  Zuvonet::HistoryMessageListener* listener) override;
    void SubscribePublicService(const char* accountId, int32_t type, bool subscribe,
                                Zuvonet::PublishAckListener* listener) override;
    void SearchPublicService(const char* keyword, int32_t businessType, int32_t searchType,
                             Zuvonet::AccountListener* listener) override;
    void UploadUserData(const char* data, Zuvonet::PublishAckListener* listener) override;
    void DownloadUserData(Zuvonet::CreateDiscussionListener* listener) override;
    void UploadUserInfo(const char* name, const char* data, int32_t kind, Zuvonet::TokenListener* listener) override;
    void UploadVoIPDeviceToken(const char* token, Zuvonet::TokenListener* listener) override;
    void GetVoIPMediaChannelInfo(int32_t type, const char* channelId, const char* extra,
                                 Zuvonet::TokenListener* listener) override;

private:
    void record(const std::string& name, std::vector<std::string> args);
    // Answers every request still waiting that the test did not take with 30003, on the
    // network thread.
    void dropWaitingRequests();
    void takenLocked(const void* listener);
    // A one-shot connect listener answered once is gone: never handed out again.
    bool answeredLocked(const void* listener) const;

    // A request sent and not yet answered by the fake.
    struct Waiting {
        std::string name;
        const void* listener = nullptr;
        std::function<void(int32_t)> fail;
        bool taken = false;
    };
    std::vector<Waiting> waiting_;
    template <class L>
    bool request(const std::string& name, std::vector<std::string> args, L* listener, bool invalid,
                 const std::function<void(int32_t)>& fail);
    bool boolAnswer(const std::string& entry) const;
    int64_t numberAnswer(const std::string& entry) const;

    mutable std::mutex mutex_;
    std::vector<Call> calls_;
    std::map<std::string, bool> bools_;
    std::map<std::string, int64_t> numbers_;
    std::string currentUserId_;
    std::vector<Zuvonet::MessageRecord> stored_;
    std::vector<Zuvonet::DiscussionRecord> discussions_;
    std::vector<Zuvonet::UserRecord> users_;
    std::vector<Zuvonet::AccountRecord> accounts_;
    bool initialised_ = false;
    Zuvonet::MessageListener* messageListener_ = nullptr;
    Zuvonet::ExceptionListener* exceptionListener_ = nullptr;
    pf::SerialQueue network_{"fake.core.network"};
};

// A one-to-one message from `from` as the core hands it over on receipt.
inline Zuvonet::MessageRecord receivedRecord(const std::string& objectName, const std::string& content,
                                             const std::string& from = "peer", int64_t sentTime = 1700000000000)
{
    Zuvonet::MessageRecord r;
    r.targetId = from;
    r.senderId = from;
    r.objectName = objectName;
    r.content = content;
    r.conversationType = 1;
    r.received = true;
    r.sentTime = sentTime;
    r.rowId = 5;
    return r;
}
