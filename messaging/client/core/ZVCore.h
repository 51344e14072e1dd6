#pragma once
// The core's entry points as the client layer sees them: one abstract class, so the
// client's logic runs against the real core (ZVNativeCore) or a fake in tests.
// Arguments, checks and answers are the core's own: a listener entry with a null
// listener does nothing, invalid arguments answer 33003 and a missing client 33001 at
// once on the caller's thread; everything else answers later on the network thread.
// Listeners belong to the caller; the core never deletes one.

#include "messaging/core/api/Listeners.h"
#include "messaging/core/api/Records.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class ZVCore {
public:
    virtual ~ZVCore() = default;

    // The core the client layer uses: the real one unless setShared() installed another.
    static ZVCore& shared();
    // Installs `core` (tests, before the client runs); nullptr restores the real core.
    static void setShared(std::shared_ptr<ZVCore> core);

    // ---- life and setup ---------------------------------------------------------------
    // True when the client exists afterwards (the core's handle is not null).
    virtual bool InitClient(const char* appKey, const char* appName, const char* deviceId, const char* storageFolder,
                            const char* logFolder) = 0;
    virtual void SetDeviceToken(const char* deviceToken) = 0;
    virtual void SetDeviceInfo(const char* manufacturer, const char* model, const char* osVersion, const char* network,
                               const char* carrier) = 0;
    // 0 nothing, 1 errors, 2 and more errors and information.
    virtual void SetLogLevel(int32_t level) = 0;
    virtual void SetMessageListener(Zuvonet::MessageListener* listener) = 0;
    virtual void SetExceptionListener(Zuvonet::ExceptionListener* listener) = 0;
    virtual bool RegisterMessageType(const char* objectName, int32_t flags) = 0;
    virtual void Connect(const char* token, const char* host, uint16_t port, Zuvonet::ConnectAckListener* listener,
                         bool pullPublicServices) = 0;
    // The store of the user an earlier connect with `token` named, opened before any answer;
    // false when none knows it (a core without stores: never).
    virtual bool OpenSessionStore(const char* token)
    {
        (void)token;
        return false;
    }
    virtual void Disconnect(int32_t code) = 0;
    // Disconnect without the store's close: a logout's store refuses every read and write at
    // once; CloseEndedStore closes it later, off the caller's thread. A core without stores:
    // Disconnect, and nothing to close.
    virtual void BeginDisconnect(int32_t code) { Disconnect(code); }
    virtual void CloseEndedStore() { }
    virtual void NotifyEnvironmentChanged(int32_t status) = 0;
    virtual bool GetCurrentUserId(std::string& userId) = 0;
    virtual int64_t GetDeltaTime() = 0;

    // ---- sending ------------------------------------------------------------------------
    virtual void SendMessage(const char* targetId, int32_t conversationType, int32_t transferKind,
                             const char* objectName, const char* content, const char* pushText, const char* pushData,
                             int64_t rowId, Zuvonet::PublishAckListener* listener, bool mentions) = 0;

    // ---- local store: messages ------------------------------------------------------------
    virtual int64_t SaveMessage(const char* targetId, int32_t conversationType, const char* objectName,
                                const char* senderId, const char* content, bool received, int32_t readStatus,
                                int32_t sentStatus, int64_t sentTime) = 0;
    // What the user wrote: the core's SaveMessageWhile and SaveTextMessageDraftWhile, tried
    // again against another connection's lock while `keepTrying` answers true (empty: once);
    // Zuvonet::kSaveLockRefused and kDraftLockRefused when that lock refused the last try. A
    // core without them saves as SaveMessage and SaveTextMessageDraft do.
    // With an origin, the row is that origin's only one (the core's RowOfOrigin finds it).
    virtual int64_t SaveMessageWhile(const std::function<bool()>& keepTrying, const char* targetId,
                                     int32_t conversationType, const char* objectName, const char* senderId,
                                     const char* content, bool received, int32_t readStatus, int32_t sentStatus,
                                     int64_t sentTime, const char* origin = nullptr)
    {
        (void)keepTrying;
        (void)origin;
        return SaveMessage(targetId, conversationType, objectName, senderId, content, received, readStatus, sentStatus,
                           sentTime);
    }
    // The core's RowOfOrigin. A core without it knows no origins.
    virtual int64_t RowOfOrigin(const char* origin)
    {
        (void)origin;
        return 0;
    }
    virtual int32_t SaveTextMessageDraftWhile(const std::function<bool()>& keepTrying, const char* targetId,
                                              int32_t conversationType, const char* draft)
    {
        (void)keepTrying;
        return SaveTextMessageDraft(targetId, conversationType, draft) ? 1 : 0;
    }
    virtual bool GetHistoryMessages(const char* targetId, int32_t conversationType, const char* objectName,
                                    int64_t baseRowId, int32_t count, std::vector<Zuvonet::MessageRecord>& messages,
                                    bool before) = 0;
    virtual bool GetUnreadMentionedMessages(const char* targetId, int32_t conversationType,
                                            std::vector<Zuvonet::MessageRecord>& messages) = 0;
    virtual bool DeleteMessages(const int64_t* rowIds, int32_t count) = 0;
    virtual bool GetMessage(int64_t rowId, Zuvonet::MessageRecord& message) = 0;
    virtual bool GetMessageByUId(const char* uid, Zuvonet::MessageRecord& message) = 0;
    virtual int64_t GetMessageSendTime(int64_t rowId) = 0;
    virtual bool SetMessageExtra(int64_t rowId, const char* extra) = 0;
    virtual bool SetMessageReceivedStatus(int64_t rowId, int32_t status) = 0;
    virtual bool SetMessageSentStatus(int64_t rowId, int32_t status) = 0;
    virtual bool SetMessageContent(int64_t rowId, const char* content, const char* objectName) = 0;
    // The core's FlushStore. A core without one has nothing to flush.
    virtual bool FlushStore() { return true; }
    virtual bool ClearMessages(const char* targetId, int32_t conversationType, bool compact) = 0;

    // ---- local store: conversations -------------------------------------------------------
    virtual bool RemoveConversation(const char* targetId, int32_t conversationType) = 0;
    virtual bool ClearUnreadStatus(const char* targetId, int32_t conversationType) = 0;
    virtual bool ClearUnreadStatusUntil(const char* targetId, int32_t conversationType, int64_t time) = 0;
    virtual bool MarkSentMessagesRead(const char* targetId, int32_t conversationType, int64_t time) = 0;
    virtual bool GetConversationList(const int32_t* types, int32_t count,
                                     std::vector<Zuvonet::ConversationRecord>& conversations) = 0;
    virtual bool GetConversation(const char* targetId, int32_t conversationType,
                                 Zuvonet::ConversationRecord& conversation) = 0;
    virtual bool ClearConversations(const int32_t* types, int32_t count) = 0;
    virtual bool SetConversationReceiptInfo(const char* targetId, int32_t conversationType, int64_t receiptTime,
                                            const char* marker) = 0;
    virtual bool SetConversationToTop(const char* targetId, int32_t conversationType, bool top) = 0;
    virtual int64_t GetTotalUnreadCount() = 0;
    virtual int64_t GetUnreadCount(const char* targetId, int32_t conversationType) = 0;
    virtual int64_t GetUnreadCountForTypes(const int32_t* types, int32_t count) = 0;
    virtual int64_t GetMessageCount(const char* targetId, int32_t conversationType) = 0;
    virtual bool GetTextMessageDraft(const char* targetId, int32_t conversationType, std::string& draft) = 0;
    virtual bool SaveTextMessageDraft(const char* targetId, int32_t conversationType, const char* draft) = 0;

    // ---- local store: discussions, users, public services -----------------------------------
    virtual bool GetStoredDiscussionInfo(const char* discussionId, Zuvonet::DiscussionRecord& discussion) = 0;
    virtual bool RenameStoredDiscussion(const char* discussionId, const char* name) = 0;
    virtual bool RemoveStoredDiscussionMembers(const char* discussionId, const char* memberIds) = 0;
    virtual bool GetStoredUserInfo(const char* userId, int32_t conversationType, Zuvonet::UserRecord& user) = 0;
    virtual bool GetPublicServiceList(std::vector<Zuvonet::AccountRecord>& accounts) = 0;

    // ---- server requests --------------------------------------------------------------------
    virtual void CreateInviteDiscussion(const char* name, const Zuvonet::IdSlot* members, int32_t count,
                                        Zuvonet::CreateDiscussionListener* listener) = 0;
    virtual void InviteMemberDiscussion(const char* discussionId, const Zuvonet::IdSlot* members, int32_t count,
                                        Zuvonet::PublishAckListener* listener) = 0;
    virtual void QuitDiscussion(const char* discussionId, Zuvonet::PublishAckListener* listener) = 0;
    virtual void RemoveMemberDiscussion(const char* discussionId, const char* userId,
                                        Zuvonet::PublishAckListener* listener) = 0;
    virtual void GetDiscussionInfo(const char* discussionId, Zuvonet::DiscussionInfoListener* listener) = 0;
    virtual void RenameDiscussion(const char* discussionId, const char* name,
                                  Zuvonet::PublishAckListener* listener) = 0;
    virtual void SetInviteStatusDiscussion(const char* discussionId, int32_t status,
                                           Zuvonet::PublishAckListener* listener) = 0;
    virtual void GetUserInfo(const char* userId, Zuvonet::UserInfoListener* listener) = 0;
    virtual void GetUploadToken(int32_t mediaType, Zuvonet::TokenListener* listener) = 0;
    virtual void GetDownloadUrl(int32_t mediaType, const char* key, const char* fileName,
                                Zuvonet::TokenListener* listener) = 0;
    virtual void AddToBlacklist(const char* userId, Zuvonet::PublishAckListener* listener) = 0;
    virtual void RemoveFromBlacklist(const char* userId, Zuvonet::PublishAckListener* listener) = 0;
    virtual void GetBlacklistStatus(const char* userId, Zuvonet::BizAckListener* listener) = 0;
    virtual void GetBlacklist(Zuvonet::BlacklistInfoListener* listener) = 0;
    virtual void SetConversationNotificationStatus(const char* targetId, int32_t conversationType, bool blocked,
                                                   Zuvonet::BizAckListener* listener) = 0;
    virtual void GetConversationNotificationStatus(const char* targetId, int32_t conversationType,
                                                   Zuvonet::BizAckListener* listener) = 0;
    virtual void SyncGroups(const Zuvonet::GroupRecord* groups, int32_t count,
                            Zuvonet::PublishAckListener* listener) = 0;
    virtual void JoinGroup(const Zuvonet::GroupRecord& group, Zuvonet::PublishAckListener* listener) = 0;
    virtual void QuitGroup(const char* groupId, Zuvonet::PublishAckListener* listener) = 0;
    virtual void JoinChatRoom(const char* roomId, int32_t conversationType, int32_t messageCount,
                              Zuvonet::PublishAckListener* listener, bool rejoin) = 0;
    virtual void JoinExistChatRoom(const char* roomId, int32_t conversationType, int32_t messageCount,
                                   Zuvonet::PublishAckListener* listener) = 0;
    virtual void QuitChatRoom(const char* roomId, int32_t conversationType, Zuvonet::PublishAckListener* listener) = 0;
    virtual void QueryChatRoomInfo(const char* roomId, int32_t count, int32_t order,
                                   Zuvonet::ChatroomInfoListener* listener) = 0;
    virtual void SetNotificationQuietHours(const char* startTime, int32_t spanMinutes,
                                           Zuvonet::PublishAckListener* listener) = 0;
    virtual void RemoveNotificationQuietHours(Zuvonet::PublishAckListener* listener) = 0;
    virtual void GetNotificationQuietHours(Zuvonet::PushSettingListener* listener) = 0;
    virtual bool GetRemoteHistoryMessages(const char* targetId, int32_t conversationType, int64_t recordTime,
                                          int32_t count, Zuvonet::HistoryMessageListener* listener) = 0;
    virtual void SubscribePublicService(const char* accountId, int32_t type, bool subscribe,
                                        Zuvonet::PublishAckListener* listener) = 0;
    virtual void SearchPublicService(const char* keyword, int32_t businessType, int32_t searchType,
                                     Zuvonet::AccountListener* listener) = 0;
    virtual void UploadUserData(const char* data, Zuvonet::PublishAckListener* listener) = 0;
    virtual void DownloadUserData(Zuvonet::CreateDiscussionListener* listener) = 0;
    virtual void UploadUserInfo(const char* name, const char* data, int32_t kind, Zuvonet::TokenListener* listener) = 0;
    virtual void UploadVoIPDeviceToken(const char* token, Zuvonet::TokenListener* listener) = 0;
    virtual void GetVoIPMediaChannelInfo(int32_t type, const char* channelId, const char* extra,
                                         Zuvonet::TokenListener* listener) = 0;
};
