/*
 * Binds the client layer's ZVCore interface to the native engine and keeps the one core the whole
 * client uses. Each ZVNativeCore method passes its arguments, in the same order, to the Zuvonet
 * entry point of the same name and returns that entry point's result, so checks, threading and
 * answers come from the engine and not from this layer. ZVCore::shared and setShared share one
 * installed pointer under one mutex: shared creates the real core on first use, and setShared
 * swaps in a test core or clears the slot so the next shared builds a fresh real one.
 */
#include "messaging/client/core/ZVNativeCore.h"

#include "messaging/core/api/EntryPoints.h"

#include <mutex>

namespace {

// Never destroyed: the facade's queues and the engine's threads may still reach the core
// while exit() runs the destructors of statics.
std::mutex& nativeCoreMutex = *new std::mutex;
// Empty until the first shared() call and again after setShared(nullptr); every read and write of
// it happens with nativeCoreMutex held.
std::shared_ptr<ZVCore>& installed = *new std::shared_ptr<ZVCore>;

}  // namespace

// The lock and the lazy creation together mean that threads racing on the first call still end up
// with one ZVNativeCore. The returned reference points at the object this pointer owns and is used
// after the lock is released, so a setShared() that replaces it ends that ownership for references
// already handed out.
ZVCore& ZVCore::shared()
{
    std::lock_guard lock(nativeCoreMutex);
    if (!installed)
        installed = std::make_shared<ZVNativeCore>();
    return *installed;
}

// Assigning releases the previous core inside the lock, so if this pointer was its last owner, its
// destructor runs while nativeCoreMutex is held; std::mutex is not recursive, so such a destructor
// cannot call shared() or setShared(). A non-null core stays what shared() returns until the next
// setShared.
void ZVCore::setShared(std::shared_ptr<ZVCore> core)
{
    std::lock_guard lock(nativeCoreMutex);
    installed = std::move(core);
}

// The engine's InitClient returns a client handle; only whether it is null reaches the caller, and
// the handle itself is not kept here. Calling this again asks the engine again, since nothing in
// this class records an earlier success.
bool ZVNativeCore::InitClient(const char* appKey, const char* appName, const char* deviceId, const char* storageFolder,
                              const char* logFolder)
{
    return Zuvonet::InitClient(appKey, appName, deviceId, storageFolder, logFolder) != nullptr;
}

// No check or copy happens here; the pointer goes to the engine as given.
void ZVNativeCore::SetDeviceToken(const char* deviceToken) { Zuvonet::SetDeviceToken(deviceToken); }

// The five device strings keep their order; swapping two of these same-typed arguments still
// compiles but sends the wrong field.
void ZVNativeCore::SetDeviceInfo(const char* manufacturer, const char* model, const char* osVersion,
                                 const char* network, const char* carrier)
{
    Zuvonet::SetDeviceInfo(manufacturer, model, osVersion, network, carrier);
}

// The level is not clamped here, so any value, negative ones included, reaches the engine
// unchanged.
void ZVNativeCore::SetLogLevel(int32_t level) { Zuvonet::SetLogLevel(level); }

// This class holds no copy of the listener pointer; only the engine does, so the caller's listener
// has to outlive its time as the installed one.
void ZVNativeCore::SetMessageListener(Zuvonet::MessageListener* listener) { Zuvonet::SetMessageListener(listener); }

// As with the message listener, the pointer passes straight through and is not tracked by this
// layer.
void ZVNativeCore::SetExceptionListener(Zuvonet::ExceptionListener* listener)
{
    Zuvonet::SetExceptionListener(listener);
}

bool ZVNativeCore::RegisterMessageType(const char* objectName, int32_t flags)
{
    return Zuvonet::RegisterMessageType(objectName, flags);
}

// Returns before the connection answers; the result arrives later on listener, which therefore has
// to stay alive until then. host and port are passed as given, with no defaulting in this layer.
void ZVNativeCore::Connect(const char* token, const char* host, uint16_t port, Zuvonet::ConnectAckListener* listener,
                           bool pullPublicServices)
{
    Zuvonet::Connect(token, host, port, listener, pullPublicServices);
}

// Replaces the base version that always answers false, so with the real core a known token can
// open its user's store before Connect answers.
bool ZVNativeCore::OpenSessionStore(const char* token) { return Zuvonet::OpenSessionStore(token); }

// Closes the store along with the connection, unlike BeginDisconnect below.
void ZVNativeCore::Disconnect(int32_t code) { Zuvonet::Disconnect(code); }
// Overrides the base fallback to plain Disconnect, so the split path really runs here: the store
// stays open but refuses work until CloseEndedStore is called.
void ZVNativeCore::BeginDisconnect(int32_t code) { Zuvonet::BeginDisconnect(code); }
// Overrides the empty base version; without this call after BeginDisconnect, the ended store is
// not closed.
void ZVNativeCore::CloseEndedStore() { Zuvonet::CloseEndedStore(); }

void ZVNativeCore::NotifyEnvironmentChanged(int32_t status) { Zuvonet::NotifyEnvironmentChanged(status); }

// userId is filled by the engine; the boolean is the engine's own answer.
bool ZVNativeCore::GetCurrentUserId(std::string& userId) { return Zuvonet::GetCurrentUserId(userId); }

// Read from the engine on every call; nothing is cached here.
int64_t ZVNativeCore::GetDeltaTime() { return Zuvonet::GetDeltaTime(); }

// transferKind, rowId and mentions go through with the rest, in the engine's order; the send
// itself answers later on listener, not through a return value.
void ZVNativeCore::SendMessage(const char* targetId, int32_t conversationType, int32_t transferKind,
                               const char* objectName, const char* content, const char* pushText, const char* pushData,
                               int64_t rowId, Zuvonet::PublishAckListener* listener, bool mentions)
{
    Zuvonet::SendMessage(targetId, conversationType, transferKind, objectName, content, pushText, pushData, rowId,
                         listener, mentions);
}

// Returns the engine's row id as is, with no retry against another connection's lock;
// SaveMessageWhile is the retrying form.
int64_t ZVNativeCore::SaveMessage(const char* targetId, int32_t conversationType, const char* objectName,
                                  const char* senderId, const char* content, bool received, int32_t readStatus,
                                  int32_t sentStatus, int64_t sentTime)
{
    return Zuvonet::SaveMessage(targetId, conversationType, objectName, senderId, content, received, readStatus,
                                sentStatus, sentTime);
}

// Unlike the base version, which drops keepTrying and origin, this hands both to the engine, so
// retries and one-row-per-origin take effect only with the real core. keepTrying is passed by
// reference, so the callable must stay valid for the whole call.
int64_t ZVNativeCore::SaveMessageWhile(const std::function<bool()>& keepTrying, const char* targetId,
                                       int32_t conversationType, const char* objectName, const char* senderId,
                                       const char* content, bool received, int32_t readStatus, int32_t sentStatus,
                                       int64_t sentTime, const char* origin)
{
    return Zuvonet::SaveMessageWhile(keepTrying, targetId, conversationType, objectName, senderId, content, received,
                                     readStatus, sentStatus, sentTime, origin);
}

// The base version answers 0 for every origin; this one asks the engine, so a save made with an
// origin can be found again through that origin.
int64_t ZVNativeCore::RowOfOrigin(const char* origin) { return Zuvonet::RowOfOrigin(origin); }

// Returns the engine's int32 unchanged, so callers can tell kDraftLockRefused apart from plain
// success and failure, which the base version's 1-or-0 cannot.
int32_t ZVNativeCore::SaveTextMessageDraftWhile(const std::function<bool()>& keepTrying, const char* targetId,
                                                int32_t conversationType, const char* draft)
{
    return Zuvonet::SaveTextMessageDraftWhile(keepTrying, targetId, conversationType, draft);
}

// messages is filled by the engine; count, baseRowId and before are not checked here, so their
// valid ranges are set by the engine.
bool ZVNativeCore::GetHistoryMessages(const char* targetId, int32_t conversationType, const char* objectName,
                                      int64_t baseRowId, int32_t count, std::vector<Zuvonet::MessageRecord>& messages,
                                      bool before)
{
    return Zuvonet::GetHistoryMessages(targetId, conversationType, objectName, baseRowId, count, messages, before);
}

// Filled into messages by the engine; this layer adds no filtering of its own.
bool ZVNativeCore::GetUnreadMentionedMessages(const char* targetId, int32_t conversationType,
                                              std::vector<Zuvonet::MessageRecord>& messages)
{
    return Zuvonet::GetUnreadMentionedMessages(targetId, conversationType, messages);
}

// rowIds must point at count entries; the engine reads the array, which is not copied here first.
bool ZVNativeCore::DeleteMessages(const int64_t* rowIds, int32_t count)
{
    return Zuvonet::DeleteMessages(rowIds, count);
}

bool ZVNativeCore::GetMessage(int64_t rowId, Zuvonet::MessageRecord& message)
{
    return Zuvonet::GetMessage(rowId, message);
}

bool ZVNativeCore::GetMessageByUId(const char* uid, Zuvonet::MessageRecord& message)
{
    return Zuvonet::GetMessageByUId(uid, message);
}

int64_t ZVNativeCore::GetMessageSendTime(int64_t rowId) { return Zuvonet::GetMessageSendTime(rowId); }

bool ZVNativeCore::SetMessageExtra(int64_t rowId, const char* extra) { return Zuvonet::SetMessageExtra(rowId, extra); }

bool ZVNativeCore::SetMessageReceivedStatus(int64_t rowId, int32_t status)
{
    return Zuvonet::SetMessageReceivedStatus(rowId, status);
}

// Overrides the base version that always answers true; here the engine's own answer, true or
// false, comes back.
bool ZVNativeCore::FlushStore() { return Zuvonet::FlushStore(); }

bool ZVNativeCore::SetMessageSentStatus(int64_t rowId, int32_t status)
{
    return Zuvonet::SetMessageSentStatus(rowId, status);
}

bool ZVNativeCore::SetMessageContent(int64_t rowId, const char* content, const char* objectName)
{
    return Zuvonet::SetMessageContent(rowId, content, objectName);
}

// compact goes to the engine unchanged; this layer does no cleanup of its own.
bool ZVNativeCore::ClearMessages(const char* targetId, int32_t conversationType, bool compact)
{
    return Zuvonet::ClearMessages(targetId, conversationType, compact);
}

bool ZVNativeCore::RemoveConversation(const char* targetId, int32_t conversationType)
{
    return Zuvonet::RemoveConversation(targetId, conversationType);
}

bool ZVNativeCore::ClearUnreadStatus(const char* targetId, int32_t conversationType)
{
    return Zuvonet::ClearUnreadStatus(targetId, conversationType);
}

bool ZVNativeCore::ClearUnreadStatusUntil(const char* targetId, int32_t conversationType, int64_t time)
{
    return Zuvonet::ClearUnreadStatusUntil(targetId, conversationType, time);
}

bool ZVNativeCore::MarkSentMessagesRead(const char* targetId, int32_t conversationType, int64_t time)
{
    return Zuvonet::MarkSentMessagesRead(targetId, conversationType, time);
}

// types points at count conversation types; the list comes back through conversations.
bool ZVNativeCore::GetConversationList(const int32_t* types, int32_t count,
                                       std::vector<Zuvonet::ConversationRecord>& conversations)
{
    return Zuvonet::GetConversationList(types, count, conversations);
}

bool ZVNativeCore::GetConversation(const char* targetId, int32_t conversationType,
                                   Zuvonet::ConversationRecord& conversation)
{
    return Zuvonet::GetConversation(targetId, conversationType, conversation);
}

bool ZVNativeCore::ClearConversations(const int32_t* types, int32_t count)
{
    return Zuvonet::ClearConversations(types, count);
}

bool ZVNativeCore::SetConversationReceiptInfo(const char* targetId, int32_t conversationType, int64_t receiptTime,
                                              const char* marker)
{
    return Zuvonet::SetConversationReceiptInfo(targetId, conversationType, receiptTime, marker);
}

bool ZVNativeCore::SetConversationToTop(const char* targetId, int32_t conversationType, bool top)
{
    return Zuvonet::SetConversationToTop(targetId, conversationType, top);
}

int64_t ZVNativeCore::GetTotalUnreadCount() { return Zuvonet::GetTotalUnreadCount(); }

int64_t ZVNativeCore::GetUnreadCount(const char* targetId, int32_t conversationType)
{
    return Zuvonet::GetUnreadCount(targetId, conversationType);
}

int64_t ZVNativeCore::GetUnreadCountForTypes(const int32_t* types, int32_t count)
{
    return Zuvonet::GetUnreadCountForTypes(types, count);
}

int64_t ZVNativeCore::GetMessageCount(const char* targetId, int32_t conversationType)
{
    return Zuvonet::GetMessageCount(targetId, conversationType);
}

bool ZVNativeCore::GetTextMessageDraft(const char* targetId, int32_t conversationType, std::string& draft)
{
    return Zuvonet::GetTextMessageDraft(targetId, conversationType, draft);
}

// Saves once, with no lock retry; SaveTextMessageDraftWhile is the retrying form.
bool ZVNativeCore::SaveTextMessageDraft(const char* targetId, int32_t conversationType, const char* draft)
{
    return Zuvonet::SaveTextMessageDraft(targetId, conversationType, draft);
}

bool ZVNativeCore::GetStoredDiscussionInfo(const char* discussionId, Zuvonet::DiscussionRecord& discussion)
{
    return Zuvonet::GetStoredDiscussionInfo(discussionId, discussion);
}

bool ZVNativeCore::RenameStoredDiscussion(const char* discussionId, const char* name)
{
    return Zuvonet::RenameStoredDiscussion(discussionId, name);
}

bool ZVNativeCore::RemoveStoredDiscussionMembers(const char* discussionId, const char* memberIds)
{
    return Zuvonet::RemoveStoredDiscussionMembers(discussionId, memberIds);
}

bool ZVNativeCore::GetStoredUserInfo(const char* userId, int32_t conversationType, Zuvonet::UserRecord& user)
{
    return Zuvonet::GetStoredUserInfo(userId, conversationType, user);
}

bool ZVNativeCore::GetPublicServiceList(std::vector<Zuvonet::AccountRecord>& accounts)
{
    return Zuvonet::GetPublicServiceList(accounts);
}

// members points at count IdSlot entries that are handed to the engine as they are; the new
// discussion arrives later on listener.
void ZVNativeCore::CreateInviteDiscussion(const char* name, const Zuvonet::IdSlot* members, int32_t count,
                                          Zuvonet::CreateDiscussionListener* listener)
{
    Zuvonet::CreateInviteDiscussion(name, members, count, listener);
}

void ZVNativeCore::InviteMemberDiscussion(const char* discussionId, const Zuvonet::IdSlot* members, int32_t count,
                                          Zuvonet::PublishAckListener* listener)
{
    Zuvonet::InviteMemberDiscussion(discussionId, members, count, listener);
}

void ZVNativeCore::QuitDiscussion(const char* discussionId, Zuvonet::PublishAckListener* listener)
{
    Zuvonet::QuitDiscussion(discussionId, listener);
}

void ZVNativeCore::RemoveMemberDiscussion(const char* discussionId, const char* userId,
                                          Zuvonet::PublishAckListener* listener)
{
    Zuvonet::RemoveMemberDiscussion(discussionId, userId, listener);
}

void ZVNativeCore::GetDiscussionInfo(const char* discussionId, Zuvonet::DiscussionInfoListener* listener)
{
    Zuvonet::GetDiscussionInfo(discussionId, listener);
}

void ZVNativeCore::RenameDiscussion(const char* discussionId, const char* name, Zuvonet::PublishAckListener* listener)
{
    Zuvonet::RenameDiscussion(discussionId, name, listener);
}

void ZVNativeCore::SetInviteStatusDiscussion(const char* discussionId, int32_t status,
                                             Zuvonet::PublishAckListener* listener)
{
    Zuvonet::SetInviteStatusDiscussion(discussionId, status, listener);
}

void ZVNativeCore::GetUserInfo(const char* userId, Zuvonet::UserInfoListener* listener)
{
    Zuvonet::GetUserInfo(userId, listener);
}

void ZVNativeCore::GetUploadToken(int32_t mediaType, Zuvonet::TokenListener* listener)
{
    Zuvonet::GetUploadToken(mediaType, listener);
}

void ZVNativeCore::GetDownloadUrl(int32_t mediaType, const char* key, const char* fileName,
                                  Zuvonet::TokenListener* listener)
{
    Zuvonet::GetDownloadUrl(mediaType, key, fileName, listener);
}

void ZVNativeCore::AddToBlacklist(const char* userId, Zuvonet::PublishAckListener* listener)
{
    Zuvonet::AddToBlacklist(userId, listener);
}

void ZVNativeCore::RemoveFromBlacklist(const char* userId, Zuvonet::PublishAckListener* listener)
{
    Zuvonet::RemoveFromBlacklist(userId, listener);
}

void ZVNativeCore::GetBlacklistStatus(const char* userId, Zuvonet::BizAckListener* listener)
{
    Zuvonet::GetBlacklistStatus(userId, listener);
}

void ZVNativeCore::GetBlacklist(Zuvonet::BlacklistInfoListener* listener) { Zuvonet::GetBlacklist(listener); }

void ZVNativeCore::SetConversationNotificationStatus(const char* targetId, int32_t conversationType, bool blocked,
                                                     Zuvonet::BizAckListener* listener)
{
    Zuvonet::SetConversationNotificationStatus(targetId, conversationType, blocked, listener);
}

void ZVNativeCore::GetConversationNotificationStatus(const char* targetId, int32_t conversationType,
                                                     Zuvonet::BizAckListener* listener)
{
    Zuvonet::GetConversationNotificationStatus(targetId, conversationType, listener);
}

void ZVNativeCore::SyncGroups(const Zuvonet::GroupRecord* groups, int32_t count, Zuvonet::PublishAckListener* listener)
{
    Zuvonet::SyncGroups(groups, count, listener);
}

// The interface takes the group by reference while the engine takes a pointer, so the address
// passed here is never null.
void ZVNativeCore::JoinGroup(const Zuvonet::GroupRecord& group, Zuvonet::PublishAckListener* listener)
{
    Zuvonet::JoinGroup(&group, listener);
}

void ZVNativeCore::QuitGroup(const char* groupId, Zuvonet::PublishAckListener* listener)
{
    Zuvonet::QuitGroup(groupId, listener);
}

// rejoin goes through as the last argument; JoinExistChatRoom below is a separate entry point
// without it.
void ZVNativeCore::JoinChatRoom(const char* roomId, int32_t conversationType, int32_t messageCount,
                                Zuvonet::PublishAckListener* listener, bool rejoin)
{
    Zuvonet::JoinChatRoom(roomId, conversationType, messageCount, listener, rejoin);
}

void ZVNativeCore::JoinExistChatRoom(const char* roomId, int32_t conversationType, int32_t messageCount,
                                     Zuvonet::PublishAckListener* listener)
{
    Zuvonet::JoinExistChatRoom(roomId, conversationType, messageCount, listener);
}

void ZVNativeCore::QuitChatRoom(const char* roomId, int32_t conversationType, Zuvonet::PublishAckListener* listener)
{
    Zuvonet::QuitChatRoom(roomId, conversationType, listener);
}

void ZVNativeCore::QueryChatRoomInfo(const char* roomId, int32_t count, int32_t order,
                                     Zuvonet::ChatroomInfoListener* listener)
{
    Zuvonet::QueryChatRoomInfo(roomId, count, order, listener);
}

// startTime and spanMinutes are neither parsed nor checked here.
void ZVNativeCore::SetNotificationQuietHours(const char* startTime, int32_t spanMinutes,
                                             Zuvonet::PublishAckListener* listener)
{
    Zuvonet::SetNotificationQuietHours(startTime, spanMinutes, listener);
}

void ZVNativeCore::RemoveNotificationQuietHours(Zuvonet::PublishAckListener* listener)
{
    Zuvonet::RemoveNotificationQuietHours(listener);
}

void ZVNativeCore::GetNotificationQuietHours(Zuvonet::PushSettingListener* listener)
{
    Zuvonet::GetNotificationQuietHours(listener);
}

// Unlike the other server requests here, this one returns a value: the bool is what the engine
// returns at once, while the messages themselves arrive later on listener.
bool ZVNativeCore::GetRemoteHistoryMessages(const char* targetId, int32_t conversationType, int64_t recordTime,
                                            int32_t count, Zuvonet::HistoryMessageListener* listener)
{
    return Zuvonet::GetRemoteHistoryMessages(targetId, conversationType, recordTime, count, listener);
}

void ZVNativeCore::SubscribePublicService(const char* accountId, int32_t type, bool subscribe,
                                          Zuvonet::PublishAckListener* listener)
{
    Zuvonet::SubscribePublicService(accountId, type, subscribe, listener);
}

void ZVNativeCore::SearchPublicService(const char* keyword, int32_t businessType, int32_t searchType,
                                       Zuvonet::AccountListener* listener)
{
    Zuvonet::SearchPublicService(keyword, businessType, searchType, listener);
}

void ZVNativeCore::UploadUserData(const char* data, Zuvonet::PublishAckListener* listener)
{
    Zuvonet::UploadUserData(data, listener);
}

void ZVNativeCore::DownloadUserData(Zuvonet::CreateDiscussionListener* listener)
{
    Zuvonet::DownloadUserData(listener);
}

void ZVNativeCore::UploadUserInfo(const char* name, const char* data, int32_t kind, Zuvonet::TokenListener* listener)
{
    Zuvonet::UploadUserInfo(name, data, kind, listener);
}

void ZVNativeCore::UploadVoIPDeviceToken(const char* token, Zuvonet::TokenListener* listener)
{
    Zuvonet::UploadVoIPDeviceToken(token, listener);
}

// type, channelId and extra go to the engine unchanged, and the answer arrives on listener.
void ZVNativeCore::GetVoIPMediaChannelInfo(int32_t type, const char* channelId, const char* extra,
                                           Zuvonet::TokenListener* listener)
{
    Zuvonet::GetVoIPMediaChannelInfo(type, channelId, extra, listener);
}
