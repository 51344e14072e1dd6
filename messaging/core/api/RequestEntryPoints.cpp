// The entry points that ask the server for something. Each checks its
// listener, its arguments (33003) and the client (33001), in that order unless
// said otherwise, then hands one command to the client core.

#include "messaging/core/api/EntryPoints.h"
#include "messaging/core/api/ResultCodes.h"
#include "messaging/core/client/ClientCore.h"
#include "messaging/core/command/AccountCommands.h"
#include "messaging/core/command/DiscussionCommands.h"
#include "messaging/core/command/MessageCommands.h"
#include "messaging/core/store/MessageStore.h"

namespace Zuvonet {

namespace {

// How each listener kind hears a refusal.
template <typename Listener>
void Refuse(Listener* listener, int32_t code) {
  // The generic refusal, for listeners that have OnError(code). The three overloads below are
  // non-template exact matches, so overload resolution picks them for their listener kinds, none
  // of which has OnError.
  listener->OnError(code);
}
// A refused publish reports the code as its status, with an empty uid and a sentTime of 0.
void Refuse(PublishAckListener* listener, int32_t code) { listener->OnPublishAck(code, "", 0); }
void Refuse(BizAckListener* listener, int32_t code) { listener->OnBizAck(code, kBizNone); }
void Refuse(TokenListener* listener, int32_t code) { listener->OnToken(code, ""); }

// The client to send with, or null once the refusal is answered (or only
// logged, without a listener).
template <typename Listener>
CClientCore* Admit(Listener* listener, bool argumentsValid) {
  // Without a listener nothing can be answered, so the call is only logged. This check comes
  // before the argument check, so a null listener with bad arguments is never refused by code.
  if (listener == nullptr) {
    LogError("listener is NULL");
    return nullptr;
  }
  if (!argumentsValid) {
    Refuse(listener, kErrParameterInvalid);
    return nullptr;
  }
  // The client is checked last, so with bad arguments and no client the listener hears only the
  // argument error. The null returned after a refusal tells the caller not to send.
  CClientCore* client = CurrentClient();
  if (client == nullptr) Refuse(listener, kErrClientUninitialized);
  return client;
}

// A slot list may be null only when it is empty.
bool SlotsValid(const IdSlot* slots, int32_t count) { return slots != nullptr || count < 1; }

// The media entries check the client first and name the bad argument.
CClientCore* AdmitMedia(TokenListener* listener, bool argumentsValid) {
  // Unlike Admit, the client is checked before the listener. With no client, a null listener is
  // only logged, and a present one hears the client error even when its arguments are bad.
  CClientCore* client = CurrentClient();
  if (client == nullptr) {
    LogError("client uninitialized");
    if (listener) listener->OnToken(kErrClientUninitialized, "");
    return nullptr;
  }
  if (listener == nullptr) {
    LogError("listener is NULL");
    return nullptr;
  }
  if (!argumentsValid) {
    // Only this path gives a non-empty refusal text; the client refusal above uses an empty one.
    listener->OnToken(kErrParameterInvalid, "Parameter error!");
    return nullptr;
  }
  return client;
}

}  // namespace

// --- Discussions -------------------------------------------------------------------

void CreateInviteDiscussion(const char* name, const IdSlot* memberIds, int32_t count,
                            CreateDiscussionListener* listener) {
  // SlotsValid lets memberIds be null only when count is 0 or negative. A non-null list is not
  // checked against count here.
  if (CClientCore* client = Admit(listener, name != nullptr && SlotsValid(memberIds, count))) {
    client->SendCommand(new CCreateInviteDiscussionCommand(name, memberIds, count, listener));
  }
}

void InviteMemberDiscussion(const char* discussionId, const IdSlot* memberIds, int32_t count,
                            PublishAckListener* listener) {
  if (CClientCore* client = Admit(listener, discussionId != nullptr && SlotsValid(memberIds, count))) {
    client->SendCommand(new CInviteMemberDiscussionCommand(discussionId, memberIds, count, listener));
  }
}

void QuitDiscussion(const char* discussionId, PublishAckListener* listener) {
  if (CClientCore* client = Admit(listener, discussionId != nullptr)) {
    client->SendCommand(new CQuitDiscussionCommand(discussionId, listener));
  }
}

void RemoveMemberDiscussion(const char* discussionId, const char* userId, PublishAckListener* listener) {
  if (CClientCore* client = Admit(listener, discussionId != nullptr && userId != nullptr)) {
    client->SendCommand(new CRemoveMemberDiscussionCommand(discussionId, userId, listener));
  }
}

void GetDiscussionInfo(const char* discussionId, DiscussionInfoListener* listener) {
  if (CClientCore* client = Admit(listener, discussionId != nullptr)) {
    client->SendCommand(new CDiscussionInfoCommand(discussionId, listener));
  }
}

void RenameDiscussion(const char* discussionId, const char* name, PublishAckListener* listener) {
  if (CClientCore* client = Admit(listener, discussionId != nullptr && name != nullptr)) {
    client->SendCommand(new CRenameDiscussionCommand(discussionId, name, listener));
  }
}

void SetInviteStatusDiscussion(const char* discussionId, int32_t inviteStatus, PublishAckListener* listener) {
  if (CClientCore* client = Admit(listener, discussionId != nullptr)) {
    client->SendCommand(new CInviteStatusDiscussionCommand(discussionId, inviteStatus, listener));
  }
}

// --- Users and media ------------------------------------------------------------------

void GetUserInfo(const char* userId, UserInfoListener* listener) {
  // Admit runs first, so a store answer still needs a listener, a non-null id and a client.
  if (CClientCore* client = Admit(listener, userId != nullptr)) {
    // Not connected, what the store holds answers at once: a name and a portrait show
    // whatever the network does (or does not) answer.
    UserRecord stored;
    CMessageStore& store = GetMessageStore();
    // This holds only when offline, with an open store that has this private user under a
    // non-empty name. The listener is then called inside this call, on the caller's thread, and no
    // command is sent. An empty stored name falls through to the server request.
    if (!client->Connected() && store.IsStoreOpen() &&
        store.GetUserInfo(userId, kConversationPrivate, stored) && !stored.name.empty()) {
      listener->OnUserInfo(stored.userId, stored.name, stored.portraitUrl);
      return;
    }
    client->SendCommand(new CUserInfoCommand(userId, listener));
  }
}

void GetUploadToken(int32_t mediaType, TokenListener* listener) {
  // Only a lower bound is checked: a mediaType of 0 or less is refused, and any positive value
  // goes through.
  if (CClientCore* client = AdmitMedia(listener, mediaType >= 1)) {
    client->SendCommand(new CGetUploadTokenCommand(mediaType, listener));
  }
}

void GetDownloadUrl(int32_t mediaType, const char* fileKey, const char* fileName, TokenListener* listener) {
  if (CClientCore* client =
          AdmitMedia(listener, mediaType >= 1 && fileKey != nullptr && fileName != nullptr)) {
    client->SendCommand(new CGetDownloadUrlCommand(mediaType, fileKey, fileName, listener));
  }
}

// --- Blacklist and push settings ----------------------------------------------------------

void AddToBlacklist(const char* userId, PublishAckListener* listener) {
  if (CClientCore* client = Admit(listener, userId != nullptr)) {
    client->SendCommand(new CAddBlacklistCommand(userId, listener));
  }
}

void RemoveFromBlacklist(const char* userId, PublishAckListener* listener) {
  if (CClientCore* client = Admit(listener, userId != nullptr)) {
    client->SendCommand(new CRemoveBlacklistCommand(userId, listener));
  }
}

void GetBlacklistStatus(const char* userId, BizAckListener* listener) {
  if (CClientCore* client = Admit(listener, userId != nullptr)) {
    client->SendCommand(new CBlacklistStatusCommand(userId, listener));
  }
}

void GetBlacklist(BlacklistInfoListener* listener) {
  // There are no arguments to check, so only the listener and the client decide.
  if (CClientCore* client = Admit(listener, true)) client->SendCommand(new CBlacklistInfoCommand(listener));
}

void SetConversationNotificationStatus(const char* targetId, int32_t conversationType, bool blocked,
                                       BizAckListener* listener) {
  if (CClientCore* client = Admit(listener, targetId != nullptr)) {
    // GetConversationNotificationStatus uses the same command; the last argument is true here and
    // false there.
    client->SendCommand(new CBlockPushCommand(targetId, conversationType, blocked, listener, true));
  }
}

void GetConversationNotificationStatus(const char* targetId, int32_t conversationType,
                                       BizAckListener* listener) {
  // The arguments are checked inline rather than through Admit, so the chat room case can be
  // answered before any client is looked up.
  if (listener == nullptr) {
    LogError("listener is NULL");
    return;
  }
  // An empty target id is refused here as well as a null one, unlike the other entry points, which
  // check only for null.
  if (targetId == nullptr || *targetId == '\0') {
    listener->OnBizAck(kErrParameterInvalid, kBizNone);
    return;
  }
  // Chat rooms are never blocked; no request, no client needed.
  if (conversationType == kConversationChatRoom) {
    // Answered with success on the caller's thread, even when no client exists.
    listener->OnBizAck(kResultSuccess, kBizNone);
    return;
  }
  // The arguments are already checked, so here Admit only re-checks the listener and finds the
  // client.
  if (CClientCore* client = Admit(listener, true)) {
    client->SendCommand(new CBlockPushCommand(targetId, conversationType, false, listener, false));
  }
}

// --- Groups and chat rooms ---------------------------------------------------------------

void SyncGroups(const GroupRecord* groups, int32_t count, PublishAckListener* listener) {
  // Unlike slot lists, an empty group list is refused: a null array or a count of 0 or less gives
  // kErrParameterInvalid.
  if (CClientCore* client = Admit(listener, groups != nullptr && count >= 1)) {
    client->SendCommand(new CSyncGroupCommand(groups, count, listener));
  }
}

void JoinGroup(const GroupRecord* group, PublishAckListener* listener) {
  if (CClientCore* client = Admit(listener, group != nullptr)) {
    // The record is dereferenced only after the null check passed to Admit has let the call
    // through.
    client->SendCommand(new CJoinGroupCommand(*group, listener));
  }
}

void QuitGroup(const char* groupId, PublishAckListener* listener) {
  if (CClientCore* client = Admit(listener, groupId != nullptr)) {
    client->SendCommand(new CQuitGroupCommand(groupId, listener));
  }
}

void JoinChatRoom(const char* roomId, int32_t conversationType, int32_t messageCount,
                  PublishAckListener* listener, bool rejoin) {
  // The fourth command argument is false here and true in JoinExistChatRoom, which never passes
  // rejoin. conversationType and messageCount go through unchecked.
  if (CClientCore* client = Admit(listener, roomId != nullptr)) {
    client->SendCommand(
        new CJoinChatroomCommand(roomId, conversationType, messageCount, false, rejoin, listener));
  }
}

void JoinExistChatRoom(const char* roomId, int32_t conversationType, int32_t messageCount,
                       PublishAckListener* listener) {
  if (CClientCore* client = Admit(listener, roomId != nullptr)) {
    client->SendCommand(
        new CJoinChatroomCommand(roomId, conversationType, messageCount, true, false, listener));
  }
}

void QuitChatRoom(const char* roomId, int32_t conversationType, PublishAckListener* listener) {
  if (CClientCore* client = Admit(listener, roomId != nullptr)) {
    client->SendCommand(new CQuitChatroomCommand(roomId, conversationType, listener));
  }
}

void QueryChatRoomInfo(const char* roomId, int32_t memberCount, int32_t order,
                       ChatroomInfoListener* listener) {
  // order must be 0, 1 or 2 and memberCount at least 0. For example, order 3 or a memberCount of
  // -1 is refused with kErrParameterInvalid.
  const bool valid = roomId != nullptr && memberCount >= 0 && order >= 0 && order <= 2;
  if (CClientCore* client = Admit(listener, valid)) {
    client->SendCommand(new CQueryChatroomInfoCommand(roomId, memberCount, order, listener));
  }
}

// --- Quiet hours and history ---------------------------------------------------------------

void SetNotificationQuietHours(const char* startTime, int32_t spanMinutes, PublishAckListener* listener) {
  if (CClientCore* client =
          Admit(listener, startTime != nullptr && spanMinutes >= 1 && spanMinutes <= 1439)) {
    client->SendCommand(new CAddPushSettingCommand(startTime, spanMinutes, listener));
  }
}

void RemoveNotificationQuietHours(PublishAckListener* listener) {
  if (CClientCore* client = Admit(listener, true))
    client->SendCommand(new CRemovePushSettingCommand(listener));
}

void GetNotificationQuietHours(PushSettingListener* listener) {
  if (CClientCore* client = Admit(listener, true))
    client->SendCommand(new CQueryPushSettingCommand(listener));
}

bool GetRemoteHistoryMessages(const char* targetId, int32_t conversationType, int64_t recordTime,
                              int32_t count, HistoryMessageListener* listener) {
  // Every refusal returns false, after the listener, if there is one, has heard it.
  CClientCore* client = Admit(listener, targetId != nullptr);
  if (client == nullptr) return false;
  // A type without history is refused by the command itself.
  const bool sent = HistoryTopicFor(conversationType) != nullptr;
  client->SendCommand(new CHistoryCommand(targetId, conversationType, recordTime, count, listener));
  return sent;
}

// --- Public service accounts -----------------------------------------------------------------

void SubscribePublicService(const char* accountId, int32_t conversationType, bool subscribe,
                            PublishAckListener* listener) {
  // Only the two public service types pass; any other conversation type is refused before the
  // client is looked up.
  const bool valid = accountId != nullptr && (conversationType == kConversationAppPublicService ||
                                              conversationType == kConversationPublicService);
  if (CClientCore* client = Admit(listener, valid)) {
    client->SendCommand(new CSubscribeCommand(accountId, conversationType, subscribe, listener));
  }
}

void SearchPublicService(const char* keyword, int32_t businessType, int32_t searchType,
                         AccountListener* listener) {
  if (CClientCore* client = Admit(listener, keyword != nullptr)) {
    // businessType and searchType go through unchecked.
    client->SendCommand(new CSearchAccountCommand(keyword, businessType, searchType, listener));
  }
}

// --- User data and VoIP ----------------------------------------------------------------------

void UploadUserData(const char* data, PublishAckListener* listener) {
  if (CClientCore* client = Admit(listener, data != nullptr)) {
    client->SendCommand(new CUploadUserDataCommand(data, listener));
  }
}

void DownloadUserData(CreateDiscussionListener* listener) {
  // Only the listener and the client are checked; the answer comes through a
  // CreateDiscussionListener.
  if (CClientCore* client = Admit(listener, true))
    client->SendCommand(new CDownloadUserDataCommand(listener));
}

void UploadUserInfo(const char* name, const char* data, int32_t kind, TokenListener* listener) {
  // The order is the same as in Admit, but inline, so each refusal carries a short text instead of
  // an empty one.
  if (listener == nullptr) {
    LogError("listener is NULL");
    return;
  }
  if (name == nullptr || data == nullptr) {
    listener->OnToken(kErrParameterInvalid, "parameter invalid");
    return;
  }
  CClientCore* client = CurrentClient();
  if (client == nullptr) {
    listener->OnToken(kErrClientUninitialized, "client uninitialized");
    return;
  }
  // kind goes through unchecked.
  client->SendCommand(new CUploadUserInfoCommand(name, data, kind, listener));
}

void UploadVoIPDeviceToken(const char* token, TokenListener* listener) {
  // The listener may be null here: the command then answers nobody.
  if (token == nullptr) {
    LogError("parameter invalid");
    if (listener) listener->OnToken(kErrParameterInvalid, "");
    return;
  }
  CClientCore* client = CurrentClient();
  if (client == nullptr) {
    LogError("client uninitialized");
    if (listener) listener->OnToken(kErrClientUninitialized, "");
    return;
  }
  client->SendCommand(new CVoIPTokenCommand(token, listener));
}

void GetVoIPMediaChannelInfo(int32_t type, const char* channelId, const char* extra,
                             TokenListener* listener) {
  // channelId is checked before the listener, so a null channel with no listener is only logged;
  // extra may be null.
  if (channelId == nullptr) {
    LogError("parameter invalid");
    if (listener) listener->OnToken(kErrParameterInvalid, "");
    return;
  }
  // Admit with true checks only the listener and the client. Unlike in UploadVoIPDeviceToken, a
  // null listener stops the call here.
  if (CClientCore* client = Admit(listener, true)) {
    client->SendCommand(new CGetVoIPKeyCommand(type, channelId, extra, listener));
  }
}

}  // namespace Zuvonet
