#pragma once
// The core's entry points for the client's life, sending and the local store.
// Each runs on the caller's thread. Listener entries check the listener, then
// the arguments (33003), then the client (33001); store entries log and
// return false, 0 or -1. The log level entry is SetLogLevel of the protocol
// log.

#include "messaging/core/api/Listeners.h"
#include "messaging/core/api/Records.h"
#include "messaging/core/base/ProtocolLog.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Zuvonet {

class CClientCore;

// --- Life and setup ---------------------------------------------------------------
// The client handle, or null when an argument is missing or a folder does not exist.
CClientCore* InitClient(const char* appKey, const char* appName, const char* deviceId,
                        const char* storageFolder, const char* logFolder);
void SetDeviceToken(const char* deviceToken);
void SetDeviceInfo(const char* manufacturer, const char* model, const char* osVersion, const char* network,
                   const char* carrier);
void SetMessageListener(MessageListener* listener);
void SetExceptionListener(ExceptionListener* listener);
bool RegisterMessageType(const char* objectName, int32_t flags);
void Connect(const char* token, const char* host, uint16_t port, ConnectAckListener* listener,
             bool pullPublicServices);
// Opens the store of the user an earlier connect with `token` named, so what is stored reads
// before the server answers; false when no store knows that session.
bool OpenSessionStore(const char* token);
// 2 keeps receiving push, kDisconnectLogout (4) logs out and closes the user's store.
void Disconnect(int32_t code);
// Disconnect without the store's close: a logout's store refuses every read and write at once
// and opens no file until CloseEndedStore, which closes it (its closing checkpoint) where the
// caller runs it. Never waits for the store.
void BeginDisconnect(int32_t code);
void CloseEndedStore();
void NotifyEnvironmentChanged(int32_t status);
bool GetCurrentUserId(std::string& userId);
int64_t GetDeltaTime();

// --- Sending ----------------------------------------------------------------------
void SendMessage(const char* targetId, int32_t conversationType, int32_t transferKind, const char* objectName,
                 const char* content, const char* pushText, const char* pushData, int64_t rowId,
                 PublishAckListener* listener, bool mentions);

// --- Local store: messages ----------------------------------------------------------
// The row id, or -1 when refused. Another connection's lock is waited for
// kStoreSavePatienceMs at most.
int64_t SaveMessage(const char* targetId, int32_t conversationType, const char* objectName,
                    const char* senderId, const char* content, bool received, int32_t readStatus,
                    int32_t sentStatus, int64_t sentTime);
// The same save of what the user wrote, tried again while another
// connection's lock refuses it for as long as `keepTrying` answers true
// (asked after each refused try; empty: one try). kSaveLockRefused when that
// lock refused the last try: nothing is stored, the save may come again;
// kSaveNoStore when no store is open (none of the user's yet).
inline constexpr int64_t kSaveLockRefused = -2;
inline constexpr int64_t kSaveNoStore = -3;
// With an origin (what the row is written from), a row of that origin already
// there is this one's: refused as a duplicate (-1), found with RowOfOrigin.
int64_t SaveMessageWhile(const std::function<bool()>& keepTrying, const char* targetId,
                         int32_t conversationType, const char* objectName, const char* senderId,
                         const char* content, bool received, int32_t readStatus, int32_t sentStatus,
                         int64_t sentTime, const char* origin = nullptr);
// The row written from `origin`; 0 when none is (or no store is open).
int64_t RowOfOrigin(const char* origin);
bool GetHistoryMessages(const char* targetId, int32_t conversationType, const char* objectName,
                        int64_t baseRowId, int32_t count, std::vector<MessageRecord>& messages, bool before);
bool GetUnreadMentionedMessages(const char* targetId, int32_t conversationType,
                                std::vector<MessageRecord>& messages);
bool DeleteMessages(const int64_t* rowIds, int32_t count);
bool GetMessage(int64_t rowId, MessageRecord& message);
bool GetMessageByUId(const char* uid, MessageRecord& message);
int64_t GetMessageSendTime(int64_t rowId);
bool SetMessageExtra(int64_t rowId, const char* extra);
bool SetMessageReceivedStatus(int64_t rowId, int32_t status);
bool SetMessageSentStatus(int64_t rowId, int32_t status);
bool SetMessageContent(int64_t rowId, const char* content, const char* objectName);
// Puts every commit made on the store so far on the disk (a commit is on the file at
// once, on the disk only once flushed). False when the flush failed or no store is open.
bool FlushStore();
bool ClearMessages(const char* targetId, int32_t conversationType, bool compact);

// --- Local store: conversations ------------------------------------------------------
bool RemoveConversation(const char* targetId, int32_t conversationType);
bool ClearUnreadStatus(const char* targetId, int32_t conversationType);
bool ClearUnreadStatusUntil(const char* targetId, int32_t conversationType, int64_t time);
bool MarkSentMessagesRead(const char* targetId, int32_t conversationType, int64_t time);
// Pinned first, then by latest activity.
bool GetConversationList(const int32_t* types, int32_t count, std::vector<ConversationRecord>& conversations);
bool GetConversation(const char* targetId, int32_t conversationType, ConversationRecord& conversation);
bool ClearConversations(const int32_t* types, int32_t count);
// Needs a connected client.
bool SetConversationReceiptInfo(const char* targetId, int32_t conversationType, int64_t receiptTime,
                                const char* marker);
bool SetConversationToTop(const char* targetId, int32_t conversationType, bool top);
// Counts: -1 on failure, except GetUnreadCountForTypes which gives 0.
int64_t GetTotalUnreadCount();
int64_t GetUnreadCount(const char* targetId, int32_t conversationType);
int64_t GetUnreadCountForTypes(const int32_t* types, int32_t count);
int64_t GetMessageCount(const char* targetId, int32_t conversationType);
bool GetTextMessageDraft(const char* targetId, int32_t conversationType, std::string& draft);
// An empty text clears the draft; a missing conversation is created.
bool SaveTextMessageDraft(const char* targetId, int32_t conversationType, const char* draft);
// The draft's save as SaveMessageWhile tries it.
inline constexpr int32_t kDraftSaved = 1;
inline constexpr int32_t kDraftFailed = 0;
inline constexpr int32_t kDraftLockRefused = -2;
int32_t SaveTextMessageDraftWhile(const std::function<bool()>& keepTrying, const char* targetId,
                                  int32_t conversationType, const char* draft);

// --- Local store: discussions, users and public services -----------------------------
bool GetStoredDiscussionInfo(const char* discussionId, DiscussionRecord& discussion);
bool RenameStoredDiscussion(const char* discussionId, const char* name);
bool RemoveStoredDiscussionMembers(const char* discussionId, const char* memberIds);
// Types 1 to 8.
bool GetStoredUserInfo(const char* userId, int32_t conversationType, UserRecord& user);
bool GetPublicServiceList(std::vector<AccountRecord>& accounts);

// --- Server requests -------------------------------------------------------------
// Each answers its listener once: at once on the caller's thread when refused,
// else on the network thread. Member lists are id slots with their count.

// Discussions. Invite status: 0 open, 1 closed.
void CreateInviteDiscussion(const char* name, const IdSlot* memberIds, int32_t count,
                            CreateDiscussionListener* listener);
void InviteMemberDiscussion(const char* discussionId, const IdSlot* memberIds, int32_t count,
                            PublishAckListener* listener);
void QuitDiscussion(const char* discussionId, PublishAckListener* listener);
void RemoveMemberDiscussion(const char* discussionId, const char* userId, PublishAckListener* listener);
void GetDiscussionInfo(const char* discussionId, DiscussionInfoListener* listener);
void RenameDiscussion(const char* discussionId, const char* name, PublishAckListener* listener);
void SetInviteStatusDiscussion(const char* discussionId, int32_t inviteStatus, PublishAckListener* listener);

// Users and media. Media types start at 1; the client is checked first.
void GetUserInfo(const char* userId, UserInfoListener* listener);
void GetUploadToken(int32_t mediaType, TokenListener* listener);
void GetDownloadUrl(int32_t mediaType, const char* fileKey, const char* fileName, TokenListener* listener);

// Blacklist and push settings. A chat room's notification status is 0 at
// once, without a request.
void AddToBlacklist(const char* userId, PublishAckListener* listener);
void RemoveFromBlacklist(const char* userId, PublishAckListener* listener);
void GetBlacklistStatus(const char* userId, BizAckListener* listener);
void GetBlacklist(BlacklistInfoListener* listener);
void SetConversationNotificationStatus(const char* targetId, int32_t conversationType, bool blocked,
                                       BizAckListener* listener);
void GetConversationNotificationStatus(const char* targetId, int32_t conversationType,
                                       BizAckListener* listener);

// Groups and chat rooms. Chat-room message counts: -1, or 0 to 50; rejoin
// keeps the room's stored messages.
void SyncGroups(const GroupRecord* groups, int32_t count, PublishAckListener* listener);
void JoinGroup(const GroupRecord* group, PublishAckListener* listener);
void QuitGroup(const char* groupId, PublishAckListener* listener);
void JoinChatRoom(const char* roomId, int32_t conversationType, int32_t messageCount,
                  PublishAckListener* listener, bool rejoin);
void JoinExistChatRoom(const char* roomId, int32_t conversationType, int32_t messageCount,
                       PublishAckListener* listener);
void QuitChatRoom(const char* roomId, int32_t conversationType, PublishAckListener* listener);
// Order 0, 1 or 2.
void QueryChatRoomInfo(const char* roomId, int32_t memberCount, int32_t order,
                       ChatroomInfoListener* listener);

// Quiet hours: a start time text and a span of 1 to 1439 minutes.
void SetNotificationQuietHours(const char* startTime, int32_t spanMinutes, PublishAckListener* listener);
void RemoveNotificationQuietHours(PublishAckListener* listener);
void GetNotificationQuietHours(PushSettingListener* listener);

// Messages older than recordTime (ms). True when the request was sent.
bool GetRemoteHistoryMessages(const char* targetId, int32_t conversationType, int64_t recordTime,
                              int32_t count, HistoryMessageListener* listener);

// Public service accounts: types 7 and 8; search business type 0 all, 1 type
// 7, 2 type 8.
void SubscribePublicService(const char* accountId, int32_t conversationType, bool subscribe,
                            PublishAckListener* listener);
void SearchPublicService(const char* keyword, int32_t businessType, int32_t searchType,
                         AccountListener* listener);

// User data and VoIP.
void UploadUserData(const char* data, PublishAckListener* listener);
void DownloadUserData(CreateDiscussionListener* listener);
void UploadUserInfo(const char* name, const char* data, int32_t kind, TokenListener* listener);
void UploadVoIPDeviceToken(const char* token, TokenListener* listener);
void GetVoIPMediaChannelInfo(int32_t type, const char* channelId, const char* extra, TokenListener* listener);

// A short, non-reversible stand-in for a secret in log lines.
std::string MaskSecret(const std::string& secret);

}  // namespace Zuvonet
