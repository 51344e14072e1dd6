/*
 * Implements the core's C-style entry points: each checks its pointer arguments, finds the current
 * client and the message store, and forwards the call. Entries taking a listener check it first
 * and report every later refusal through it; the others log and return their own failure value.
 * Store access goes through OpenStore, which refuses once a logout has ended the store. Saves of
 * messages and drafts go through SavePatiently, which repeats a save refused by another
 * connection's lock until a keepTrying predicate, by default SavePatience's deadline, gives up.
 */
#include "messaging/core/api/EntryPoints.h"

#include "messaging/core/api/ResultCodes.h"
#include "messaging/core/base/FileUtil.h"
#include "messaging/core/base/Md5.h"
#include "messaging/core/client/ClientCore.h"
#include "messaging/core/net/Channel.h"
#include "messaging/core/store/MessageStore.h"

#include <chrono>
#include <functional>
#include <thread>

namespace Zuvonet {

namespace {

// kDone when the save reported success, kFailed when it failed for any reason but another
// connection's lock, kLockRefused when the lock still refused and keepTrying was empty or declined
// another try.
enum class SaveTry { kDone, kFailed, kLockRefused };

// What the user wrote outlasts a writer on another connection: `save` is
// tried again while that connection's lock refuses it and `keepTrying` says
// so, not holding the store between tries (the network thread and the
// store's own go on meanwhile).
template <typename Save>
SaveTry SavePatiently(Save save, const std::function<bool()>& keepTrying) {
  // Each round clears the store's lock-refusal flag first, so LockRefusedHere speaks only of this
  // round's save and not of an earlier refusal; a failure without that flag ends the loop at once.
  for (;;) {
    CMessageStore::ForgetLockRefusal();
    if (save()) return SaveTry::kDone;
    if (!CMessageStore::LockRefusedHere()) return SaveTry::kFailed;
    // An empty keepTrying means exactly one try: the first lock refusal returns kLockRefused
    // without any wait.
    if (!keepTrying || !keepTrying()) return SaveTry::kLockRefused;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Tries for kStoreSavePatienceMs.
std::function<bool()> SavePatience() {
  // The deadline is fixed when SavePatience is called and copied into the lambda, so every try of
  // one save, the first included, shares a single budget of kStoreSavePatienceMs.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStoreSavePatienceMs);
  return [giveUp] { return std::chrono::steady_clock::now() < giveUp; };
}

// Used by entries without a listener: the missing client is logged here and the caller returns its
// own failure value. Listener entries call CurrentClient directly and report through the listener
// instead.
CClientCore* ClientOrLog() {
  CClientCore* client = CurrentClient();
  if (client == nullptr) LogError("client uninitialized");
  return client;
}

// The store, or null after logging why it cannot serve.
CMessageStore* OpenStore() {
  CMessageStore& store = GetMessageStore();
  // Ended by a logout: answered at once, never from the signed-out user's file.
  if (!store.Serves()) {
    // Logged at info level, not as an error: after a logout this refusal is expected.
    LogInfo("database uninitialized");
    return nullptr;
  }
  return &store;
}

// Returns false so bool entries can refuse in one statement; entries returning something else call
// it for the log line and then return their own value.
bool ParameterInvalid() {
  LogError("parameter invalid");
  return false;
}

}  // namespace

std::string MaskSecret(const std::string& secret) {
  // Otherwise "md5:" and the first 8 hex digits of the digest, 12 characters whatever the secret's
  // length.
  if (secret.empty()) return "(empty)";
  return "md5:" + CMd5(secret).HexDigest().substr(0, 8);
}

// --- Life and setup ---------------------------------------------------------------

CClientCore* InitClient(const char* appKey, const char* appName, const char* deviceId,
                        const char* storageFolder, const char* logFolder) {
  // A null text fails before any folder is checked or any client is touched.
  if (!appKey || !appName || !deviceId || !storageFolder || !logFolder) {
    LogError("parameter invalid");
    return nullptr;
  }
  if (!FileExists(storageFolder) || !FileExists(logFolder)) {
    LogError("directory invalid");
    return nullptr;
  }
  // A client already set up with the same app key is handed back as it is, without reopening the
  // log or initialising again; a different key resets that client first, and GetClient's client is
  // then initialised with the new key.
  if (CClientCore* current = CurrentClient()) {
    if (current->AppKey() == appKey) return current;
    current->ResetClient();
  }
  OpenProtocolLog(logFolder);
  // The device token is a push secret: only a digest reaches the log.
  LogInfo("deviceId:[%s] appid:[%s] appName:[%s]\n", MaskSecret(deviceId).c_str(), appKey, appName);
  CClientCore* client = GetClient();
  client->InitClientCore(appKey, appName, deviceId, storageFolder);
  return client;
}

void SetDeviceToken(const char* deviceToken) {
  if (!deviceToken) {
    LogError("parameter invalid");
    return;
  }
  // Without a client the token is logged as missing-client and dropped.
  if (CClientCore* client = ClientOrLog()) client->SetDeviceId(deviceToken);
}

void SetDeviceInfo(const char* manufacturer, const char* model, const char* osVersion, const char* network,
                   const char* carrier) {
  if (!ClientOrLog()) return;
  // Absent details become empty texts, so any of the five may be null; only the client's existence
  // is checked, and the details go to SetDeviceInformation.
  auto text = [](const char* value) { return std::string(value ? value : ""); };
  SetDeviceInformation(text(manufacturer), text(model), text(osVersion), text(network), text(carrier));
}

void SetMessageListener(MessageListener* listener) {
  if (!listener) {
    LogError("listener is NULL");
    return;
  }
  if (CClientCore* client = ClientOrLog()) client->SetMessageListener(listener);
}

void SetExceptionListener(ExceptionListener* listener) {
  if (!listener) {
    LogError("listener is NULL");
    return;
  }
  if (CClientCore* client = ClientOrLog()) client->SetExceptionListener(listener);
}

bool RegisterMessageType(const char* objectName, int32_t flags) {
  if (!objectName) return ParameterInvalid();
  CClientCore* client = ClientOrLog();
  if (!client) return false;
  // False also when objectName is null or no client exists; otherwise AddMessageType's answer.
  return client->AddMessageType(objectName, flags);
}

void Connect(const char* token, const char* host, uint16_t port, ConnectAckListener* listener,
             bool pullPublicServices) {
  // Checked before anything else because every later refusal goes through the listener; without
  // one the call can only log.
  if (!listener) {
    LogError("listener is NULL");
    return;
  }
  if (!token || !host) {
    listener->OnConnectAck(kErrParameterInvalid, "parameter invalid");
    return;
  }
  // CurrentClient rather than ClientOrLog: the listener gets kErrClientUninitialized, so nothing
  // is logged here.
  CClientCore* client = CurrentClient();
  if (!client) {
    listener->OnConnectAck(kErrClientUninitialized, "client uninitialized");
    return;
  }
  client->ConnectClient(token, host, port, listener, pullPublicServices);
}

bool OpenSessionStore(const char* token) {
  if (!token) return ParameterInvalid();
  CClientCore* client = ClientOrLog();
  // False without a client as well as when the client's OpenSessionStore refuses the token.
  return client && client->OpenSessionStore(token);
}

void Disconnect(int32_t code) {
  if (CClientCore* client = ClientOrLog()) client->DisconnectClient(code);
}

void BeginDisconnect(int32_t code) {
  // EndClient rather than DisconnectClient: the store is left ended but not closed until
  // CloseEndedStore runs.
  if (CClientCore* client = ClientOrLog()) client->EndClient(code);
}

void CloseEndedStore() {
  // With a client, it closes its own ended store; with none left but the store still ending, the
  // store is closed directly; otherwise nothing happens.
  if (CClientCore* client = CurrentClient()) {
    client->CloseEndedStore();
  } else if (GetMessageStore().Ending()) {
    // The client went meanwhile: the store it ended still closes.
    GetMessageStore().CloseMessageStore();
  }
}

void NotifyEnvironmentChanged(int32_t status) {
  CClientCore* client = CurrentClient();
  // Without a client the status is only logged, not kept, so a change reported before InitClient
  // is lost.
  if (!client) {
    LogInfo("client uninitialized, Environment changed (%d)!", status);
    return;
  }
  client->NotifyEnvironment(status);
}

bool GetCurrentUserId(std::string& userId) {
  CClientCore* client = ClientOrLog();
  if (!client) return false;
  // userId is overwritten even with an empty id; false then tells that the client has no current
  // user id.
  userId = client->GetCurrentUserId();
  return !userId.empty();
}

int64_t GetDeltaTime() {
  CClientCore* client = ClientOrLog();
  // 0 without a client, the same value as no clock offset at all.
  return client ? client->ClockOffset() : 0;
}

// --- Sending ----------------------------------------------------------------------

void SendMessage(const char* targetId, int32_t conversationType, int32_t transferKind, const char* objectName,
                 const char* content, const char* pushText, const char* pushData, int64_t rowId,
                 PublishAckListener* listener, bool mentions) {
  if (!listener) {
    LogError("listener is NULL");
    return;
  }
  // Only the target and object name are required; content, push text and push data go on as given,
  // null included.
  if (!targetId || !objectName) {
    listener->OnPublishAck(kErrParameterInvalid, "", 0);
    return;
  }
  CClientCore* client = CurrentClient();
  if (!client) {
    listener->OnPublishAck(kErrClientUninitialized, "", 0);
    return;
  }
  client->SendMessage(targetId, conversationType, transferKind, objectName, content, pushText, pushData,
                      rowId, listener, mentions);
}

// --- Local store: messages ----------------------------------------------------------

int64_t SaveMessage(const char* targetId, int32_t conversationType, const char* objectName,
                    const char* senderId, const char* content, bool received, int32_t readStatus,
                    int32_t sentStatus, int64_t sentTime) {
  // A lock that never freed and a missing store both become -1 here; a store that closed during
  // the save gives 0, passed on unchanged.
  const int64_t row = SaveMessageWhile(SavePatience(), targetId, conversationType, objectName, senderId,
                                       content, received, readStatus, sentStatus, sentTime);
  return row == kSaveLockRefused || row == kSaveNoStore ? -1 : row;
}

int64_t SaveMessageWhile(const std::function<bool()>& keepTrying, const char* targetId,
                         int32_t conversationType, const char* objectName, const char* senderId,
                         const char* content, bool received, int32_t readStatus, int32_t sentStatus,
                         int64_t sentTime, const char* origin) {
  // A missing argument gives -1, not kSaveNoStore; the store is checked before the client, so with
  // neither available the answer is kSaveNoStore.
  if (!targetId || !objectName || !senderId) {
    LogError("parameter invalid");
    return -1;
  }
  CMessageStore* store = OpenStore();
  if (!store) return kSaveNoStore;
  CClientCore* client = ClientOrLog();
  if (!client) return -1;
  // Nothing is on its way while offline.
  if (sentStatus == kSentSending && !client->Connected()) sentStatus = kSentFailed;
  // Declared outside the lambda so the last try's outcome is still readable after the loop.
  InsertResult inserted;
  const SaveTry tried = SavePatiently(
      [&] {
        // Run again on each try, so the clock offset is read afresh each time; received is stored
        // as 1 or 0, and an empty origin is stored as none.
        inserted = store->InsertMessageWithOutcome(targetId, conversationType, objectName, senderId,
                                                   content ? content : "", received ? 1 : 0, 1, sentStatus, 0,
                                                   sentTime, client->ClockOffset(), "", readStatus, 0,
                                                   StoreText(origin && *origin ? origin : nullptr));
        // Only kFailed counts as a failed try; kStored, kClosed or any other outcome ends the loop
        // at once.
        return inserted.outcome != InsertResult::Outcome::kFailed;
      },
      keepTrying);
  if (tried == SaveTry::kLockRefused) return kSaveLockRefused;
  // kStored gives the new row id, kClosed gives 0, and every other outcome gives -1, a kFailed
  // that was no lock refusal included.
  if (inserted.outcome == InsertResult::Outcome::kStored) return inserted.rowId;
  return inserted.outcome == InsertResult::Outcome::kClosed ? 0 : -1;
}

int64_t RowOfOrigin(const char* origin) {
  // A null or empty origin is answered 0 without opening the store.
  if (!origin || !*origin) return 0;
  CMessageStore* store = OpenStore();
  return store ? store->RowOfOrigin(origin) : 0;
}

bool GetHistoryMessages(const char* targetId, int32_t conversationType, const char* objectName,
                        int64_t baseRowId, int32_t count, std::vector<MessageRecord>& messages, bool before) {
  if (!targetId) return ParameterInvalid();
  CMessageStore* store = OpenStore();
  if (!store) return false;
  // A null object name is passed on as an empty text.
  return store->GetHistoryMessages(targetId, conversationType, objectName ? objectName : "", baseRowId, count,
                                   before, messages);
}

bool GetUnreadMentionedMessages(const char* targetId, int32_t conversationType,
                                std::vector<MessageRecord>& messages) {
  if (!targetId) return ParameterInvalid();
  CMessageStore* store = OpenStore();
  return store && store->GetUnreadMentionedMessages(targetId, conversationType, messages);
}

bool DeleteMessages(const int64_t* rowIds, int32_t count) {
  // count is how many ids rowIds holds: exactly that many are copied into a vector, so the array
  // must have at least count entries.
  if (!rowIds || count < 1) {
    LogError("parameter invalid, cnt:%d\n", count);
    return false;
  }
  CMessageStore* store = OpenStore();
  return store && store->DeleteMessages(std::vector<int64_t>(rowIds, rowIds + count));
}

bool GetMessage(int64_t rowId, MessageRecord& message) {
  CMessageStore* store = OpenStore();
  // No check of rowId here, unlike the setters below: any value goes to the store.
  return store && store->GetMessage(rowId, message);
}

bool GetMessageByUId(const char* uid, MessageRecord& message) {
  if (!uid) return ParameterInvalid();
  CMessageStore* store = OpenStore();
  return store && store->GetMessageByUId(uid, message);
}

int64_t GetMessageSendTime(int64_t rowId) {
  CMessageStore* store = OpenStore();
  return store ? store->GetMessageSendTime(rowId) : 0;
}

bool SetMessageExtra(int64_t rowId, const char* extra) {
  // Row ids below 1 are refused before the store is opened; the same rule holds for each setter
  // down to SetMessageContent.
  if (rowId < 1) return ParameterInvalid();
  CMessageStore* store = OpenStore();
  // A null extra is stored as an empty text.
  return store && store->SetMessageExtra(rowId, extra ? extra : "");
}

bool SetMessageReceivedStatus(int64_t rowId, int32_t status) {
  if (rowId < 1) return ParameterInvalid();
  CMessageStore* store = OpenStore();
  return store && store->SetMessageReceivedStatus(rowId, status);
}

bool SetMessageSentStatus(int64_t rowId, int32_t status) {
  if (rowId < 1) return ParameterInvalid();
  CMessageStore* store = OpenStore();
  return store && store->SetMessageSentStatus(rowId, status);
}

bool SetMessageContent(int64_t rowId, const char* content, const char* objectName) {
  if (rowId < 1 || !content || !objectName) return ParameterInvalid();
  CMessageStore* store = OpenStore();
  return store && store->SetMessageContent(rowId, content, objectName);
}

bool FlushStore() {
  CMessageStore* store = OpenStore();
  return store && store->FlushCommits();
}

bool ClearMessages(const char* targetId, int32_t conversationType, bool compact) {
  if (!targetId) return ParameterInvalid();
  CMessageStore* store = OpenStore();
  return store && store->ClearMessages(targetId, conversationType, compact);
}

// --- Local store: conversations ------------------------------------------------------

bool RemoveConversation(const char* targetId, int32_t conversationType) {
  if (!targetId) return ParameterInvalid();
  CMessageStore* store = OpenStore();
  return store && store->RemoveConversation(targetId, conversationType);
}

bool ClearUnreadStatus(const char* targetId, int32_t conversationType) {
  if (!targetId) return ParameterInvalid();
  CMessageStore* store = OpenStore();
  return store && store->ClearUnreadStatus(targetId, conversationType);
}

bool ClearUnreadStatusUntil(const char* targetId, int32_t conversationType, int64_t time) {
  if (!targetId) return ParameterInvalid();
  CMessageStore* store = OpenStore();
  return store && store->ClearUnreadStatusUntil(targetId, conversationType, time);
}

bool MarkSentMessagesRead(const char* targetId, int32_t conversationType, int64_t time) {
  if (!targetId) return ParameterInvalid();
  CMessageStore* store = OpenStore();
  return store && store->MarkSentMessagesRead(targetId, conversationType, time);
}

bool GetConversationList(const int32_t* types, int32_t count,
                         std::vector<ConversationRecord>& conversations) {
  if (!types || count < 1) {
    LogError("parameter invalid, cnt: %d", count);
    return false;
  }
  CMessageStore* store = OpenStore();
  // The types array is copied, count entries long.
  return store && store->GetConversationList(std::vector<int32_t>(types, types + count), conversations);
}

bool GetConversation(const char* targetId, int32_t conversationType, ConversationRecord& conversation) {
  if (!targetId) return ParameterInvalid();
  CMessageStore* store = OpenStore();
  return store && store->GetConversation(targetId, conversationType, conversation);
}

bool ClearConversations(const int32_t* types, int32_t count) {
  if (!types || count < 1) return ParameterInvalid();
  CMessageStore* store = OpenStore();
  return store && store->ClearConversations(std::vector<int32_t>(types, types + count));
}

bool SetConversationReceiptInfo(const char* targetId, int32_t conversationType, int64_t receiptTime,
                                const char* marker) {
  if (!targetId) return ParameterInvalid();
  // Kept whenever the store is open: a receipt that failed offline is what the mark is for.
  CMessageStore* store = OpenStore();
  return store && store->SetConversationReceiptInfo(targetId, conversationType, receiptTime, marker);
}

bool SetConversationToTop(const char* targetId, int32_t conversationType, bool top) {
  if (!targetId) return ParameterInvalid();
  CMessageStore* store = OpenStore();
  return store && store->SetConversationToTop(targetId, conversationType, top);
}

int64_t GetTotalUnreadCount() {
  CMessageStore* store = OpenStore();
  // -1 only when no store is open; otherwise the store's count.
  return store ? store->GetTotalUnreadCount() : -1;
}

int64_t GetUnreadCount(const char* targetId, int32_t conversationType) {
  if (!targetId) {
    LogError("parameter invalid");
    return -1;
  }
  CMessageStore* store = OpenStore();
  // The same store count GetMessageCount asks for, with its last flag true instead of false.
  return store ? store->GetMessageCount(targetId, conversationType, true) : -1;
}

int64_t GetUnreadCountForTypes(const int32_t* types, int32_t count) {
  if (!types || count < 1) {
    LogError("parameter invalid");
    // 0 here rather than -1, so a refusal cannot be told apart from no unread messages.
    return 0;
  }
  CMessageStore* store = OpenStore();
  return store ? store->GetUnreadCountForTypes(std::vector<int32_t>(types, types + count)) : 0;
}

int64_t GetMessageCount(const char* targetId, int32_t conversationType) {
  if (!targetId) {
    LogError("parameter invalid");
    return -1;
  }
  CMessageStore* store = OpenStore();
  return store ? store->GetMessageCount(targetId, conversationType, false) : -1;
}

bool GetTextMessageDraft(const char* targetId, int32_t conversationType, std::string& draft) {
  if (!targetId) return ParameterInvalid();
  CMessageStore* store = OpenStore();
  return store && store->GetDraft(targetId, conversationType, draft);
}

bool SaveTextMessageDraft(const char* targetId, int32_t conversationType, const char* draft) {
  // True only for kDraftSaved: a lock refusal and any other failure both read as false.
  return SaveTextMessageDraftWhile(SavePatience(), targetId, conversationType, draft) == kDraftSaved;
}

int32_t SaveTextMessageDraftWhile(const std::function<bool()>& keepTrying, const char* targetId,
                                  int32_t conversationType, const char* draft) {
  if (!targetId) {
    // Called for its log line only; its false is replaced by kDraftFailed.
    ParameterInvalid();
    return kDraftFailed;
  }
  CMessageStore* store = OpenStore();
  if (!store) return kDraftFailed;
  // The draft goes to SaveDraft as given, null included; the switch maps the three SaveTry
  // outcomes one to one, kFailed falling out to kDraftFailed.
  switch (SavePatiently([&] { return store->SaveDraft(targetId, conversationType, draft); }, keepTrying)) {
    case SaveTry::kDone:
      return kDraftSaved;
    case SaveTry::kLockRefused:
      return kDraftLockRefused;
    case SaveTry::kFailed:
      break;
  }
  return kDraftFailed;
}

// --- Local store: discussions, users and public services -----------------------------

bool GetStoredDiscussionInfo(const char* discussionId, DiscussionRecord& discussion) {
  if (!discussionId) return ParameterInvalid();
  CMessageStore* store = OpenStore();
  return store && store->GetDiscussion(discussionId, discussion);
}

bool RenameStoredDiscussion(const char* discussionId, const char* name) {
  if (!discussionId || !name) return ParameterInvalid();
  CMessageStore* store = OpenStore();
  return store && store->RenameDiscussion(discussionId, name);
}

bool RemoveStoredDiscussionMembers(const char* discussionId, const char* memberIds) {
  if (!discussionId || !memberIds) return ParameterInvalid();
  CMessageStore* store = OpenStore();
  return store && store->RemoveDiscussionMember(discussionId, memberIds);
}

bool GetStoredUserInfo(const char* userId, int32_t conversationType, UserRecord& user) {
  // A type outside kConversationPrivate to kConversationPublicService counts as an invalid
  // parameter, like a null id, and the store is not opened.
  if (!userId || conversationType < kConversationPrivate || conversationType > kConversationPublicService) {
    return ParameterInvalid();
  }
  CMessageStore* store = OpenStore();
  return store && store->GetUserInfo(userId, conversationType, user);
}

bool GetPublicServiceList(std::vector<AccountRecord>& accounts) {
  CMessageStore* store = OpenStore();
  // False when no store is open, else the store's answer; accounts is filled by the store.
  return store && store->GetPublicServiceList(accounts);
}

}  // namespace Zuvonet
