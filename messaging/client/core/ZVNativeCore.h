/*
 * Forwards the facade's ZVCore calls to the core's own entry points. It covers client setup and
 * the listeners the core reports through, connecting and disconnecting, the local message,
 * conversation, draft and discussion store, and server requests. Store calls answer at once with a
 * bool, a row id, a count or an out parameter. Server requests return nothing and answer later
 * through the listener object passed with them. The facade's services reach it only as a ZVCore
 * reference; ZVChatRoomService, for one, sends every room request with conversation type 4 and a
 * listener made with new.
 */
#pragma once
// ZVCore over the real core's entry points.

#include "messaging/client/core/ZVCore.h"

// Each member declared here overrides a ZVCore virtual, so code written against ZVCore, such as
// the chat room service, calls these through the base reference.
class ZVNativeCore : public ZVCore {
public:
    // Strings throughout are NUL-terminated C strings; callers in this document build them with
    // QString::toUtf8().constData(), so any text a method keeps past the call has to be copied.
    bool InitClient(const char* appKey, const char* appName, const char* deviceId, const char* storageFolder,
                    const char* logFolder) override;
    void SetDeviceToken(const char* deviceToken) override;
    void SetDeviceInfo(const char* manufacturer, const char* model, const char* osVersion, const char* network,
                       const char* carrier) override;
    void SetLogLevel(int32_t level) override;
    // The receive bridge set here queues each record and wakes its receive queue only for a record
    // with a left count of 0, so a page must end on such a record or its messages stay waiting
    // until a later one does.
    void SetMessageListener(Zuvonet::MessageListener* listener) override;
    // The connection bridge set here passes only the code on to the facade's report function and
    // ignores the text.
    void SetExceptionListener(Zuvonet::ExceptionListener* listener) override;
    bool RegisterMessageType(const char* objectName, int32_t flags) override;
    // The ack listener given here forwards the code and the user id, converted to QString, to its
    // report function on whatever thread answers.
    void Connect(const char* token, const char* host, uint16_t port, Zuvonet::ConnectAckListener* listener,
                 bool pullPublicServices) override;
    bool OpenSessionStore(const char* token) override;
    void Disconnect(int32_t code) override;
    void BeginDisconnect(int32_t code) override;
    void CloseEndedStore() override;
    void NotifyEnvironmentChanged(int32_t status) override;
    bool GetCurrentUserId(std::string& userId) override;
    int64_t GetDeltaTime() override;

    void SendMessage(const char* targetId, int32_t conversationType, int32_t transferKind, const char* objectName,
                     const char* content, const char* pushText, const char* pushData, int64_t rowId,
                     Zuvonet::PublishAckListener* listener, bool mentions) override;

    int64_t SaveMessage(const char* targetId, int32_t conversationType, const char* objectName, const char* senderId,
                        const char* content, bool received, int32_t readStatus, int32_t sentStatus,
                        int64_t sentTime) override;
    // A default argument on a virtual binds to the static type of the call, so callers through a
    // ZVCore reference get ZVCore's default for origin, not the one written here.
    int64_t SaveMessageWhile(const std::function<bool()>& keepTrying, const char* targetId, int32_t conversationType,
                             const char* objectName, const char* senderId, const char* content, bool received,
                             int32_t readStatus, int32_t sentStatus, int64_t sentTime,
                             const char* origin = nullptr) override;
    int64_t RowOfOrigin(const char* origin) override;
    int32_t SaveTextMessageDraftWhile(const std::function<bool()>& keepTrying, const char* targetId,
                                      int32_t conversationType, const char* draft) override;
    bool GetHistoryMessages(const char* targetId, int32_t conversationType, const char* objectName, int64_t baseRowId,
                            int32_t count, std::vector<Zuvonet::MessageRecord>& messages, bool before) override;
    bool GetUnreadMentionedMessages(const char* targetId, int32_t conversationType,
                                    std::vector<Zuvonet::MessageRecord>& messages) override;
    // rowIds points to count entries; the same pointer-and-count shape is used for the
    // conversation type arrays and IdSlot member arrays below.
    bool DeleteMessages(const int64_t* rowIds, int32_t count) override;
    bool GetMessage(int64_t rowId, Zuvonet::MessageRecord& message) override;
    bool GetMessageByUId(const char* uid, Zuvonet::MessageRecord& message) override;
    int64_t GetMessageSendTime(int64_t rowId) override;
    bool SetMessageExtra(int64_t rowId, const char* extra) override;
    bool SetMessageReceivedStatus(int64_t rowId, int32_t status) override;
    bool SetMessageSentStatus(int64_t rowId, int32_t status) override;
    bool FlushStore() override;
    bool SetMessageContent(int64_t rowId, const char* content, const char* objectName) override;
    bool ClearMessages(const char* targetId, int32_t conversationType, bool compact) override;

    bool RemoveConversation(const char* targetId, int32_t conversationType) override;
    bool ClearUnreadStatus(const char* targetId, int32_t conversationType) override;
    bool ClearUnreadStatusUntil(const char* targetId, int32_t conversationType, int64_t time) override;
    bool MarkSentMessagesRead(const char* targetId, int32_t conversationType, int64_t time) override;
    // types points to count conversation type values; GetUnreadCountForTypes and
    // ClearConversations take the same pair.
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
    // ZVChatRoomService passes type 4, a message count already clamped to the range -1 to 50, and
    // rejoin false. The id comes from a local QByteArray that stays valid only until the service's
    // join returns.
    void JoinChatRoom(const char* roomId, int32_t conversationType, int32_t messageCount,
                      Zuvonet::PublishAckListener* listener, bool rejoin) override;
    // Reached from joinExistChatRoom with the same type, clamped count and listener as
    // JoinChatRoom, but with no rejoin flag.
    void JoinExistChatRoom(const char* roomId, int32_t conversationType, int32_t messageCount,
                           Zuvonet::PublishAckListener* listener) override;
    // The room id pointer comes from a temporary QByteArray and is valid only during the call. By
    // the time this is called, the service has already cleared the room's stored messages and
    // reported it as left.
    void QuitChatRoom(const char* roomId, int32_t conversationType, Zuvonet::PublishAckListener* listener) override;
    // ZVChatRoomService sends count 0 and order 0 whenever the caller's count is below 1;
    // otherwise it sends the caller's count and order unchanged.
    void QueryChatRoomInfo(const char* roomId, int32_t count, int32_t order,
                           Zuvonet::ChatroomInfoListener* listener) override;
    void SetNotificationQuietHours(const char* startTime, int32_t spanMinutes,
                                   Zuvonet::PublishAckListener* listener) override;
    void RemoveNotificationQuietHours(Zuvonet::PublishAckListener* listener) override;
    void GetNotificationQuietHours(Zuvonet::PushSettingListener* listener) override;
    // Unlike the other listener requests, this one also returns a bool at once besides answering
    // through the listener.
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
};
