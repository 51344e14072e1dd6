#include "messaging/core/client/ClientCore.h"

#include "messaging/core/api/ResultCodes.h"
#include "messaging/core/base/Clock.h"
#include "messaging/core/base/FileUtil.h"
#include "messaging/core/base/Md5.h"
#include "messaging/core/base/ProtocolLog.h"
#include "messaging/core/command/AccountCommands.h"
#include "messaging/core/command/MessageCommands.h"
#include "messaging/core/net/Channel.h"
#include "messaging/core/store/Database.h"
#include "messaging/core/store/MessageStore.h"
#include "messaging/core/store/StoreVfs.h"
#include "messaging/core/store/UserLookup.h"
#include "proto/Payload.pb.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <vector>

namespace Zuvonet {

namespace {

std::atomic<CClientCore*> g_currentClient{nullptr};
std::atomic<int> g_liveTimerThreads{0};

// Conversation type of a relayed own message's topic prefix.
int32_t TypeOfTopicPrefix(const std::string& prefix) {
  if (prefix == "pd") return kConversationDiscussion;
  if (prefix == "pg") return kConversationGroup;
  if (prefix == "chat") return kConversationChatRoom;
  if (prefix == "pc") return kConversationCustomerService;
  if (prefix == "pmc") return kConversationAppPublicService;
  if (prefix == "pmp") return kConversationPublicService;
  return kConversationPrivate;
}

// s since the last stored sync after which the timer forces one.
constexpr int64_t kForcedSyncPeriod = 180;
// ms: the first wait before an owed sync is asked again; each retry doubles
// it, up to the forced sync's period.
constexpr int64_t kOwedSyncFirstRetry = 3000;

constexpr int32_t kExceptionsThatDisconnect[] = {kErrNotConnected, kErrSocketDisconnect, kErrPingNoResponse,
                                                 kErrServerKick, kErrServerException};

}  // namespace

// One connect's answer: keeps the user id the server sent and the listener
// waiting for the result. Each connect has its own, tagged with the connect's
// generation: a channel a sign-out or a later connect ended answers only into
// its own connect, never into the next one.
class ConnectCallback : public ICallback {
 public:
  ConnectCallback(CClientCore* client, uint64_t generation, ConnectAckListener* listener)
      : m_client(client), m_generation(generation), m_listener(listener) {}

  bool Waiting() const { return m_listener.load() != nullptr; }
  // The listener, once: whoever takes it answers it.
  ConnectAckListener* TakeListener() { return m_listener.exchange(nullptr); }
  void SetChannel(const std::shared_ptr<CChannel>& channel) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_channel = channel;
  }
  // Whether nothing can call this any more: its channel has gone.
  bool Done() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bound && m_channel.expired();
  }
  void Bind() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bound = true;
  }

  void OnPayload(const unsigned char* bytes, int32_t length) override {
    if (bytes == nullptr || length <= 0) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_userId.assign(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
  }
  void OnResult(int32_t status, const char* /*serverTime*/) override {
    std::string userId;
    std::shared_ptr<CChannel> channel;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      userId = m_userId;
      channel = m_channel.lock();
    }
    m_client->OnConnectResult(status, userId, m_generation, channel, this);
  }
  void OnMessageUid(const char* /*uid*/) override {}

 private:
  CClientCore* m_client;
  const uint64_t m_generation;
  std::atomic<ConnectAckListener*> m_listener;
  std::mutex m_mutex;
  std::string m_userId;  // only ever this connect's
  std::weak_ptr<CChannel> m_channel;
  bool m_bound = false;  // handed to a channel (or answered without one)
};

CClientCore::CClientCore() = default;

CClientCore::~CClientCore() { StopTimerThread(); }

CClientCore* GetClient() {
  // Never destroyed: the network thread may still report to it while exit() runs.
  static CClientCore& client = *new CClientCore;
  g_currentClient = &client;
  return &client;
}

CClientCore* CurrentClient() { return g_currentClient.load(); }

void ResetCurrentClient() {
  if (CClientCore* client = CurrentClient()) client->ResetClient();
}

int CClientCore::LiveTimerThreads() { return g_liveTimerThreads; }

// --- Life ---------------------------------------------------------------------

void CClientCore::InitClientCore(const std::string& appKey, const std::string& appName,
                                 const std::string& deviceId, const std::string& storageFolder) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_storageFolder = storageFolder;
    m_deviceId = deviceId;
    m_appKey = appKey;
    m_appName = appName;
  }
  // Every user's file is brought to the current layout before any lookup or
  // open of it.
  UpgradeUserDatabases(AppFolder());
  SetPublishHandler([this](const std::string& topic, const std::string& targetId, int qos,
                           const uint8_t* payload, size_t length, const IncomingPublishInfo& info) {
    return HandlePublish(topic, targetId, qos, payload, length, info);
  });
  SetStatusHandler([this](int32_t status, const std::string& text) { NotifyException(status, text); });
  SetCommitFlusher([this] { return FlushBeforeAcknowledging(); });
  // The payload schema is compiled in; check that the runtime matches it.
  GOOGLE_PROTOBUF_VERIFY_VERSION;

  if (m_timerRunning) return;  // a second init keeps the one timer thread
  if (m_timerThread.joinable()) m_timerThread.join();
  m_stop = false;
  m_lastTick = 0;
  // Ticks count from now, not from whenever the new thread first runs.
  const int64_t started = NowMilliseconds();
  try {
    m_timerRunning = true;
    ++g_liveTimerThreads;
    m_timerThread = std::thread([this, started] {
      TimerThreadLoop(started);
      m_timerRunning = false;
      --g_liveTimerThreads;
    });
  } catch (const std::system_error&) {
    m_timerRunning = false;
    --g_liveTimerThreads;
    LogError("pthread_create timer thread");
  }
}

void CClientCore::ResetClient() {
  std::shared_ptr<CChannel> channel;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    channel = std::move(m_channel);
    m_receiving = nullptr;
    m_chatrooms.clear();
    m_pendingOwnMessages.clear();
    m_pendingSyncNotifications.clear();
    m_owedRetryAt = 0;
  }
  // The channel this client started must not outlive it as a live connection.
  if (channel) StopChannel(channel, 3);
  StopTimerThread();
  EndConnects();
  m_clockOffset = 0;
  m_lastSyncTime = 0;
  m_connected = false;
  m_syncsOutstanding = 0;
  m_publicServicesKnown = false;
  m_messageListener = nullptr;
  m_exceptionListener = nullptr;
  SetPublishHandler(nullptr);
  SetStatusHandler(nullptr);
  SetCommitFlusher(nullptr);
  g_currentClient = nullptr;
}

void CClientCore::StopTimerThread() {
  {
    std::lock_guard<std::mutex> lock(m_timerMutex);
    m_stop = true;
  }
  m_timerWake.notify_all();
  if (!m_timerThread.joinable()) return;
  if (m_timerThread.get_id() == std::this_thread::get_id()) {
    m_timerThread.detach();
  } else {
    m_timerThread.join();
  }
}

std::string CClientCore::AppKey() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_appKey;
}

std::string CClientCore::AppFolder() {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::string folder = m_storageFolder;
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder + m_appKey;
}

void CClientCore::SetDeviceId(const std::string& deviceId) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_deviceId = deviceId;
}

bool CClientCore::AddMessageType(const std::string& objectName, int32_t flags) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_messageTypes[objectName] = flags;
  return true;
}

int32_t CClientCore::MessageTypeFlags(const std::string& objectName) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_messageTypes.find(objectName);
  return it == m_messageTypes.end() ? -1 : it->second;
}

std::string CClientCore::GetCurrentUserId() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_currentUserId;
}

CChannel* CClientCore::GetChannel() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_channel.get();
}

std::shared_ptr<CChannel> CClientCore::ChannelFor(CChannel* raw) {
  if (raw == nullptr) return nullptr;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_channel.get() == raw) return m_channel;
  }
  std::shared_ptr<CChannel> current = CurrentChannel();
  if (current.get() == raw) return current;
  return nullptr;  // freed: the command hears 30001
}

void CClientCore::ChannelPublish(CChannel* channel, const char* topic, const char* targetId, int qos,
                                 const unsigned char* payload, int32_t length, ICallback* callback) {
  Zuvonet::ChannelPublish(ChannelFor(channel), topic ? topic : "", targetId ? targetId : "", qos, payload,
                          length > 0 ? static_cast<size_t>(length) : 0, callback);
}

void CClientCore::ChannelQuery(CChannel* channel, const char* topic, const char* targetId, int qos,
                               const unsigned char* payload, int32_t length, ICallback* callback) {
  Zuvonet::ChannelQuery(ChannelFor(channel), topic ? topic : "", targetId ? targetId : "", qos, payload,
                        length > 0 ? static_cast<size_t>(length) : 0, callback);
}

// --- Connect ------------------------------------------------------------------

void CClientCore::ConnectClient(const std::string& token, const std::string& host, uint16_t port,
                                ConnectAckListener* listener, bool pullPublicServices) {
  // Held across the channel's creation so that a fast answer on the network
  // thread finds this connect's channel in place.
  std::lock_guard<std::recursive_mutex> connectLock(m_connectMutex);
  // A channel made moments ago stands and this request is not made: its answer
  // changes nothing of the standing connection (a late "too soon" must not
  // mark a live one lost). Asked again with the token it is connected with,
  // the request is already met.
  if (std::shared_ptr<CChannel> standing = CChannel::Reusable()) {
    std::string userId;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (m_connected && standing == m_channel && m_token == token) userId = m_currentUserId;
    }
    if (listener) listener->OnConnectAck(userId.empty() ? kErrReconnectTooSoon : kResultSuccess, userId);
    return;
  }
  ConnectCallback* callback = nullptr;
  uint64_t generation = 0;
  {
    std::lock_guard<std::mutex> lock(m_callbackMutex);
    if (m_currentCallback != nullptr && m_currentCallback->Waiting()) {
      if (listener) listener->OnConnectAck(kErrReconnectTooSoon, "");
      return;
    }
    // What no channel can call any more goes.
    m_callbacks.remove_if([](const std::unique_ptr<ConnectCallback>& one) { return one->Done(); });
    {
      std::lock_guard<std::mutex> lock2(m_mutex);
      generation = ++m_connectGeneration;
    }
    m_callbacks.push_back(std::make_unique<ConnectCallback>(this, generation, listener));
    callback = m_currentCallback = m_callbacks.back().get();
  }
  m_pullPublicServices = pullPublicServices;
  std::string appName, deviceId, appKey;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_currentUserId.clear();
    m_token = token;
    appName = m_appName;
    deviceId = m_deviceId;
    appKey = m_appKey;
  }
  // A known session opens the user's store now, so stored data can be read
  // before the server answers; not once a sign-out ended this connect.
  OpenSessionStore(token, generation);

  // A sign-out during the wait for the old channel's end: no channel is made
  // with a token that is no longer current.
  std::shared_ptr<CChannel> channel =
      CChannel::Create(appName, deviceId, appKey, token, host, port, callback,
                       [this, generation] { return ConnectCurrent(generation); });
  callback->SetChannel(channel);
  callback->Bind();
  bool ended = false;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A sign-out saw the channel before this one (or none): this one goes too.
    ended = m_connectGeneration != generation;
    if (!ended) {
      m_channel = channel;
      m_receiving = channel.get();
    }
  }
  if (ended && channel) StopChannel(channel, 3);
  if (ended || !channel) {
    if (ConnectAckListener* waiting = callback->TakeListener()) waiting->OnConnectAck(kErrNotConnected, "");
  }
}

bool CClientCore::ConnectCurrent(uint64_t generation) {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_connectGeneration == generation;
}

void CClientCore::EndConnects() {
  ConnectCallback* current = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_callbackMutex);
    {
      std::lock_guard<std::mutex> lock2(m_mutex);
      ++m_connectGeneration;
    }
    current = m_currentCallback;
  }
  // The connect still waiting is over and told so; its channel goes with the
  // caller's stop.
  if (current != nullptr) {
    if (ConnectAckListener* waiting = current->TakeListener()) waiting->OnConnectAck(kErrNotConnected, "");
  }
}

bool CClientCore::OpenSessionStore(const std::string& token) { return OpenSessionStore(token, 0); }

bool CClientCore::OpenSessionStore(const std::string& token, uint64_t generation) {
  std::lock_guard<std::recursive_mutex> connectLock(m_connectMutex);
  if (token.empty()) return false;
  const std::string userId = FindUserBySession(AppFolder(), CMd5(token).HexDigest());
  if (userId.empty()) return false;
  // One at a time with a sign-out's close: an opening it ended opens nothing.
  std::lock_guard<std::mutex> session(m_sessionMutex);
  if (generation != 0 && !ConnectCurrent(generation)) return false;
  return OpenUserStore(userId, token);
}

bool CClientCore::OpenUserStore(const std::string& userId, uint64_t generation) {
  std::string token;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    token = m_token;
  }
  std::lock_guard<std::mutex> session(m_sessionMutex);
  // Signed out meanwhile: the account's store stays closed.
  if (!ConnectCurrent(generation)) return false;
  return OpenUserStore(userId, token);
}

bool CClientCore::OpenUserStore(const std::string& userId, const std::string& token) {
  // The id comes from the server or a folder name: one plain path component.
  if (!IsSafePathComponent(userId)) {
    LogError("invalid user id for a store folder");
    return false;
  }
  std::string storageFolder, appKey;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_currentUserId != userId) m_currentUserId = userId;
    storageFolder = m_storageFolder;
    appKey = m_appKey;
  }
  const std::string folder = storageFolder + "/" + appKey + "/" + userId + "/";
  LogInfo("Database Dir %s", folder.c_str());
  if (!FileExists(folder) && !MakeDirectories(folder, 0700)) {
    LogError("failed to create database dir:%s", folder.c_str());
    return false;
  }
  // A folder is in its parent only once the parent is flushed: else a power
  // cut could take the store with everything it acknowledged. Each folder the
  // store rests on, whoever made it: an earlier start may have made it and
  // ended before its flush (a folder whose parent has not changed since this
  // process flushed it costs no flush).
  std::vector<std::string> chain{storageFolder};
  while (chain[0].size() > 1 && chain[0].back() == '/')
    chain[0].pop_back();
  const std::string below = appKey + "/" + userId;
  for (size_t start = 0; start <= below.size();) {
    const size_t slash = std::min(below.find('/', start), below.size());
    if (slash > start) chain.push_back(chain.back() + "/" + below.substr(start, slash - start));
    start = slash + 1;
  }
  for (const std::string& one : chain) {
    if (!FlushNameOf(one)) {
      LogError("failed to flush the folder holding %s", one.c_str());
      return false;
    }
  }
  CMessageStore& store = GetMessageStore();
  // The same user under another folder (another app key) has another file.
  if (store.IsStoreOpen() && store.DatabasePath() != folder + kStoreFileName) store.CloseMessageStore();
  if (!store.OpenMessageStore(folder, userId)) return false;
  store.SaveSession(CMd5(token).HexDigest());
  return true;
}

void CClientCore::OnConnectResult(int32_t status, const std::string& userId, uint64_t generation,
                                  const std::shared_ptr<CChannel>& channel, ConnectCallback* callback) {
  int32_t code = kResultSuccess;
  bool connected = false;
  bool dropChannel = false;
  ConnectAckListener* listener = nullptr;
  {
    std::lock_guard<std::recursive_mutex> connectLock(m_connectMutex);
    listener = callback->TakeListener();
    if (!ConnectCurrent(generation)) {
      // A connect a sign-out or a later connect ended: its answer opens no
      // store and changes nothing of the connection now; its channel goes.
      if (channel) {
        bool current = false;
        {
          std::lock_guard<std::mutex> lock(m_mutex);
          current = m_channel == channel;
        }
        if (!current) StopChannel(channel, 3);
      }
      if (listener) listener->OnConnectAck(kErrNotConnected, "");
      return;
    }
    if (status != kResultSuccess) {
      code = status;
    } else if (userId.empty()) {
      code = kErrTokenIncorrect;
      dropChannel = true;
    } else if (OpenUserStore(userId, generation)) {
      connected = true;
    } else {
      code = kErrStoreOpenFailed;
      dropChannel = true;
    }
    SetClientConnected(connected, dropChannel);
  }
  if (listener) {
    listener->OnConnectAck(code, userId);
  } else {
    NotifyException(code, "connect exception");
  }
}

void CClientCore::SetClientConnected(bool connected, bool dropChannel) {
  // The forced sync counts from the connect.
  m_lastSyncTime = connected ? NowSeconds() : 0;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& [id, room] : m_chatrooms)
      room.lastActivity = 0;
    // A connection's retries end with it; the next one starts afresh.
    m_owedRetryAt = 0;
  }
  if (connected) {
    m_connected = true;
    if (m_pullPublicServices) SendCommand(new CAccountCommand());
    SendSync(true, true);
  } else {
    if (GetMessageStore().IsStoreOpen()) GetMessageStore().ResetSendingMessages();
    if (dropChannel) {
      std::shared_ptr<CChannel> channel;
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        channel = std::move(m_channel);
      }
      if (channel) StopChannel(channel, 3);
    }
  }
  m_connected = connected;
}

void CClientCore::DisconnectClient(int code) {
  EndClient(code);
  if (code == kDisconnectLogout) CloseEndedStore();
}

void CClientCore::EndClient(int code) {
  // A logout ends the user's store at once: whatever reads or writes it from
  // now on, on any thread, is refused without waiting for its close.
  if (code == kDisconnectLogout) GetMessageStore().EndStore();
  // Every connect in flight is over, the engine's own reconnect included: none
  // makes a channel, opens a store or answers after this.
  EndConnects();
  std::shared_ptr<CChannel> channel;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    channel = m_channel;
    m_receiving = nullptr;
  }
  if (channel) StopChannel(channel, code);
  SetClientConnected(false, false);
  m_publicServicesKnown = false;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pendingSyncNotifications.clear();
    m_chatrooms.clear();
  }
}

void CClientCore::CloseEndedStore() {
  // The app deletes the user's folder after a logout, and the next sign-in (the
  // same user or another) opens a fresh file. One at a time with a connect's
  // store opening; a store no sign-out ended (a disconnect kept it) stays.
  std::lock_guard<std::mutex> session(m_sessionMutex);
  CMessageStore& store = GetMessageStore();
  if (store.Ending()) store.CloseMessageStore();
}

void CClientCore::NotifyEnvironment(int status) {
  std::shared_ptr<CChannel> channel;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    channel = m_channel;
  }
  ChannelNotifyEnv(channel, status);
}

void CClientCore::NotifyException(int32_t code, const std::string& text) {
  if (ExceptionListener* listener = m_exceptionListener.load()) listener->OnException(code, text);
  if (std::find(std::begin(kExceptionsThatDisconnect), std::end(kExceptionsThatDisconnect), code) !=
      std::end(kExceptionsThatDisconnect)) {
    SetClientConnected(false, false);
  }
}

// --- Sending ------------------------------------------------------------------

void CClientCore::SendMessage(const char* targetId, int32_t conversationType, int32_t transferKind,
                              const char* objectName, const char* content, const char* pushText,
                              const char* appData, int64_t rowId, PublishAckListener* listener,
                              bool mentions) {
  int32_t flags = MessageTypeFlags(objectName ? objectName : "");
  if (flags < 0) flags = 0;
  if (mentions) flags |= 4;
  auto* command = new CMessageCommand(targetId, conversationType, transferKind, objectName, content, pushText,
                                      appData, rowId, flags, listener);
  command->Attach(this);
  command->SendRequest();
}

void CClientCore::SendCommand(CCommand* command) {
  command->Attach(this);
  command->SendRequest();
}

// --- Receiving ----------------------------------------------------------------

void CClientCore::DeliverMessage(const MessageRecord& record, int32_t left, bool offline, bool more) {
  LogInfo("targetId:[%s],categoryId:[%d],sendTime:[%lld],messageId:[%ld],objname:%s", record.targetId.c_str(),
          record.conversationType, static_cast<long long>(record.sentTime), static_cast<long>(record.rowId),
          record.objectName.c_str());
  if (MessageListener* listener = m_messageListener.load()) listener->OnReceived(record, left, offline, more);
}

bool CClientCore::HandlePublish(const std::string& topic, const std::string& targetId, int qos,
                                const uint8_t* payload, size_t length, const IncomingPublishInfo& info) {
  if (info.channel != nullptr) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A channel a sign-out or a later connect ended: what it receives is not
    // this account's to store (left with the server for its own account).
    if (info.channel != m_receiving) return false;
  }
  if (topic.empty()) {
    if (info.dup) HandleOwnMessageAck(info);
    return true;
  }
  LogInfo("Method:%s", topic.c_str());
  if (topic == "s_msg") {
    pb::DownStreamMessage message;
    if (!message.ParseFromArray(payload, static_cast<int>(length))) {
      LogError("bad s_msg payload, length %lu", static_cast<unsigned long>(length));
      return true;  // no store could ever take it
    }
    MessageRecord record;
    if (!DecodeDownStreamMessage(message, record, qos, false)) {
      // The store refused it (full, locked past the busy time-out, closed):
      // unacknowledged, the server keeps it for a sync, which is owed now so
      // that no later push moves the sync time past it. The app hears of it
      // once that sync stores it.
      ++m_syncOwedMark;
      LogError("s_msg %s not stored, owed to the next sync", message.msgid().c_str());
      return false;
    }
    if (record.rowId != -1) DeliverMessage(record, 0, false, false);
    return true;
  }
  if (topic == "s_ntf") {
    HandleServerNotify(payload, length);
    return true;
  }
  if (!HandleOwnMessage(topic, targetId, payload, length, info)) {
    // As a refused s_msg: the server keeps the copy for a sync, owed now.
    ++m_syncOwedMark;
    LogError("own message on %s not stored, owed to the next sync", topic.c_str());
    return false;
  }
  return true;
}

bool CClientCore::FlushBeforeAcknowledging() {
  if (GetMessageStore().FlushCommits()) return true;
  ++m_syncOwedMark;
  return false;
}

bool CClientCore::DecodeDownStreamMessage(const pb::DownStreamMessage& message, MessageRecord& record,
                                          int qos, bool fromHistory) {
  const std::string currentUserId = GetCurrentUserId();
  const int32_t type = message.type();
  std::string sender = message.fromuserid();
  std::string targetId;
  if (type == kConversationDiscussion || type == kConversationGroup || type == kConversationChatRoom) {
    targetId = message.groupid();
  } else {
    targetId = fromHistory ? record.targetId : sender;
  }
  const std::string& className = message.classname();
  const int64_t dataTime = message.datatime();
  const int32_t status = message.status();

  bool stored, counted;
  const int32_t flags = MessageTypeFlags(className);
  if (flags >= 0) {
    stored = (flags & 1) != 0;
    counted = (flags & 2) != 0;
  } else {
    stored = (status & 0x10) != 0;
    counted = (status & 0x20) != 0;
  }

  bool received = true;
  if (message.direction() != 0) {
    received = false;
    sender = currentUserId;
  }
  if (type == kConversationChatRoom) {
    if (sender == currentUserId) received = false;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_chatrooms[targetId].lastActivity = NowSeconds();
  }
  // Once the followed accounts are known, only their messages are kept.
  if (stored && (type == kConversationAppPublicService || type == kConversationPublicService) &&
      m_publicServicesKnown && !GetMessageStore().HasUser(targetId.c_str(), type)) {
    stored = false;
  }

  int32_t receivedStatus;
  if (status & 0x02) {
    receivedStatus = kReceivedMarkedByServer;
  } else if (type == kConversationChatRoom || !received) {
    receivedStatus = kReceivedRead;
  } else {
    receivedStatus = kReceivedUnread;
  }
  if (fromHistory) {
    receivedStatus = kReceivedRead;
    counted = true;
  }

  bool held = true;
  int64_t rowId = 0;
  if (stored) {
    // A duplicate (with or without the server's id) is held already; a
    // failed insert or a closed store holds nothing.
    const InsertResult inserted = GetMessageStore().InsertMessageWithOutcome(
        targetId, type, className, sender, message.content(), received ? 1 : 0, counted ? 0 : 1, kSentSent, 0,
        dataTime, m_clockOffset, message.msgid(), receivedStatus, (status & 0x40) ? 1 : 0);
    held = inserted.held();
    rowId = inserted.outcome == InsertResult::Outcome::kClosed ? 0 : inserted.rowId;
  }

  record.objectName = className;
  record.conversationType = type;
  record.targetId = targetId;
  // What a read of the stored row gives back.
  record.content = TrimAfterLastBrace(message.content());
  record.senderId = sender;
  record.received = received;
  record.receivedStatus = receivedStatus;
  record.sentStatus = kSentSent;
  record.sentTime = dataTime;
  record.receivedTime = NowMilliseconds();
  record.uid = message.msgid();
  record.rowId = rowId;
  record.reserved = 0;

  // A live push may move the sync time only when it cannot pass a message
  // still to be fetched: held in the store, connected, no sync of any kind
  // outstanding (its answer may hold older messages) and none owed. Otherwise
  // the next stored sync answer moves it; a message fetched again is refused
  // by its uid.
  if (qos == 1 && (status & 1) && held && m_connected && m_syncsOutstanding == 0 && !SyncOwed()) {
    GetMessageStore().SetSyncTime(dataTime);
  }
  return held;
}

void CClientCore::HandleServerNotify(const uint8_t* payload, size_t length) {
  pb::NotifyMsg notify;
  if (!notify.ParseFromArray(payload, static_cast<int>(length))) {
    LogError("bad s_ntf payload, length %lu", static_cast<unsigned long>(length));
    return;
  }
  const int64_t time = notify.time();
  if (notify.type() == 1) {
    int64_t syncTime = 0;
    GetMessageStore().GetSyncTime(syncTime);
    LogInfo("s_ntf NtfTime[%lld] SyncTime[%lld]", static_cast<long long>(time),
            static_cast<long long>(syncTime));
    if (time <= syncTime) return;
    ++m_syncOwedMark;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (Syncing()) {
        m_pendingSyncNotifications.push_back(time);
        return;
      }
    }
    SendSync(false, false);
    return;
  }
  if (notify.chrmid().empty()) {
    LogError("no chrmId");
    return;
  }
  const std::string room = notify.chrmid();
  const int64_t pull = std::max(GetChatroomPullTime(room), LatestRoomMessageTime(room));
  LogInfo("Ntf[%lld],pull[%lld],tid:%s", static_cast<long long>(time), static_cast<long long>(pull),
          room.c_str());
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    ChatroomState& state = m_chatrooms[room];
    if (state.quit || time <= pull) return;
    if (state.pulling) {
      state.pending.push_back(time);
      LogInfo("ntf-->map,%s,%lld", room.c_str(), static_cast<long long>(time));
      return;
    }
  }
  SendChatroomPull(room, RoomPullFrom(room, time), false);
}

bool CClientCore::HandleOwnMessage(const std::string& topic, const std::string& targetId,
                                   const uint8_t* payload, size_t length, const IncomingPublishInfo& info) {
  if (targetId.empty()) return true;
  const size_t pos = topic.find("Msg");
  if (pos == std::string::npos) return true;
  const int32_t type = TypeOfTopicPrefix(topic.substr(0, pos));
  pb::UpStreamMessage message;
  if (!message.ParseFromArray(payload, static_cast<int>(length))) {
    LogError("bad own message payload, length %lu", static_cast<unsigned long>(length));
    return true;  // no store could ever take it
  }
  int32_t flags = MessageTypeFlags(message.classname());
  if (flags < 0) flags = message.sessionid();
  const std::string me = GetCurrentUserId();
  const int64_t now = NowMilliseconds();
  int64_t rowId = 0;
  if (flags & 1) {
    const InsertResult inserted = GetMessageStore().InsertMessageWithOutcome(
        targetId, type, message.classname(), me, message.content(), 0, 1, kSentSent, now, now, m_clockOffset,
        "", kReceivedRead, 0);
    // Neither told of nor kept waiting for its acknowledgement: nothing holds it.
    if (!inserted.held()) return false;
    rowId = inserted.rowId;
  }
  MessageRecord record;
  record.targetId = targetId;
  record.conversationType = type;
  record.senderId = me;
  record.objectName = message.classname();
  record.content = TrimAfterLastBrace(message.content());
  record.rowId = rowId;
  record.received = false;
  record.receivedStatus = kReceivedRead;
  record.sentStatus = kSentSent;
  record.sentTime = now;
  record.receivedTime = now;
  if (info.dup && info.messageId != 0) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pendingOwnMessages[info.messageId] = std::move(record);
    return true;
  }
  if (record.rowId != -1) DeliverMessage(record, 0, false, false);
  return true;
}

void CClientCore::HandleOwnMessageAck(const IncomingPublishInfo& info) {
  MessageRecord record;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_pendingOwnMessages.find(info.messageId);
    if (it == m_pendingOwnMessages.end()) return;
    record = std::move(it->second);
    m_pendingOwnMessages.erase(it);
  }
  if (info.serverTime < 1) {
    if (record.rowId > 0) GetMessageStore().DeleteMessages({record.rowId});
    return;
  }
  const int64_t time = info.serverTime * 1000 + info.milliseconds % 1000;
  record.sentTime = time;
  record.receivedTime = time;
  record.uid = info.uid;
  if (record.rowId > 0) {
    const RowUpdate update = GetMessageStore().SetMessageSendResult(record.rowId, time, info.uid);
    // Deleted by the user while it waited: its row id names nothing now.
    if (update.done && update.changed == 0) return;
  }
  DeliverMessage(record, 0, false, false);
}

// --- Sync -----------------------------------------------------------------------

void CClientCore::SendSync(bool force, bool isPull) {
  m_lastSyncWasPull = isPull;
  if (!force) {
    int idle = 0;
    if (!m_syncsOutstanding.compare_exchange_strong(idle, 1)) return;
  } else {
    ++m_syncsOutstanding;
  }
  auto* command = new CSyncMessageCommand(isPull);
  command->Attach(this);
  command->SendRequest();
}

void CClientCore::SyncEnded(bool stored, bool complete, uint64_t mark) {
  if (!stored) {
    ++m_syncOwedMark;
  } else if (complete) {
    uint64_t settled = m_syncSettledMark.load();
    while (settled < mark && !m_syncSettledMark.compare_exchange_weak(settled, mark)) {
    }
  }
  // A reset zeroes the count while old commands may still end.
  int count = m_syncsOutstanding.load();
  while (count > 0 && !m_syncsOutstanding.compare_exchange_weak(count, count - 1)) {
  }
  if (stored) m_lastSyncTime = NowSeconds();
}

void CClientCore::AfterSync() {
  int64_t newest = 0;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_pendingSyncNotifications.empty()) return;
    newest = m_pendingSyncNotifications.back();
    m_pendingSyncNotifications.pop_back();
  }
  int64_t syncTime = 0;
  GetMessageStore().GetSyncTime(syncTime);
  if (newest > syncTime) {
    SendSync(false, false);
  } else {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pendingSyncNotifications.clear();
  }
}

// --- Chat rooms -----------------------------------------------------------------

int64_t CClientCore::LatestRoomMessageTime(const std::string& roomId) {
  int64_t time = 0;
  if (!GetMessageStore().GetLatestSendTime(kConversationChatRoom, roomId.c_str(), true, time)) return 0;
  return time;
}

int64_t CClientCore::RoomPullFrom(const std::string& roomId, int64_t fallback) {
  const int64_t latest = LatestRoomMessageTime(roomId);
  std::lock_guard<std::mutex> lock(m_mutex);
  const ChatroomState& state = m_chatrooms[roomId];
  const int64_t from = std::max(latest, state.pullTime);
  if (state.owedFrom) return from == 0 ? *state.owedFrom : std::min(from, *state.owedFrom);
  return from != 0 ? from : fallback;
}

void CClientCore::SendChatroomPull(const std::string& roomId, int64_t time, bool force) {
  bool send = false;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    ChatroomState& state = m_chatrooms[roomId];
    if (force) state.pulling = false;
    if (!state.pulling) {
      state.pulling = true;
      send = true;
    }
    state.lastActivity = NowSeconds();
  }
  if (!send) return;
  auto* command = new CChatMessageCommand(time, roomId.c_str(), 0);
  command->Attach(this);
  command->SendRequest();
}

void CClientCore::SetChatroomPullTime(const std::string& roomId, int64_t time) {
  std::lock_guard<std::mutex> lock(m_mutex);
  ChatroomState& state = m_chatrooms[roomId];
  state.pullTime = time;
  state.pulling = false;
  state.owedFrom.reset();
}

void CClientCore::ChatroomPullFailed(const std::string& roomId, int64_t from) {
  std::lock_guard<std::mutex> lock(m_mutex);
  ChatroomState& state = m_chatrooms[roomId];
  state.owedFrom = state.owedFrom ? std::min(*state.owedFrom, from) : from;
}

int64_t CClientCore::GetChatroomPullTime(const std::string& roomId) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_chatrooms.find(roomId);
  return it == m_chatrooms.end() ? 0 : it->second.pullTime;
}

void CClientCore::SetChatroomQuit(const std::string& roomId, bool quit) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_chatrooms[roomId].quit = quit;
}

bool CClientCore::ChatroomQuit(const std::string& roomId) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_chatrooms.find(roomId);
  return it != m_chatrooms.end() && it->second.quit;
}

bool CClientCore::ChatroomPulling(const std::string& roomId) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_chatrooms.find(roomId);
  return it != m_chatrooms.end() && it->second.pulling;
}

void CClientCore::AfterChatroomPull(const std::string& roomId) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_chatrooms.find(roomId);
    // A room still pulling had its pull fail: its notifications stay for the
    // timer, which asks again with force (a pull now would not go out).
    if (it == m_chatrooms.end() || it->second.pending.empty() || it->second.pulling) return;
  }
  const int64_t latest = LatestRoomMessageTime(roomId);
  int64_t from = 0;
  int64_t newest = 0;
  bool quit = false;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    ChatroomState& state = m_chatrooms[roomId];
    if (state.pending.empty()) return;
    from = std::max(latest, state.pullTime);
    newest = state.pending.back();
    state.pending.pop_back();
    quit = state.quit;
    if (newest <= from || quit) state.pending.clear();
  }
  LogInfo("sync:%lld,pull:%lld", static_cast<long long>(latest), static_cast<long long>(from));
  LogInfo("tid:%s,%lld", roomId.c_str(), static_cast<long long>(newest));
  if (newest > from && !quit) SendChatroomPull(roomId, from, false);
}

// --- Timer thread ---------------------------------------------------------------

bool CClientCore::OwedSyncRetryDue() {
  // What a refused message or a failed sync owes may be stored seconds later
  // (room on the disk again, the lock given up): asked again soon, then less
  // and less often, not only at the forced sync.
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!SyncOwed()) {
    m_owedRetryAt = 0;  // settled: the next debt starts the back-off afresh
    return false;
  }
  if (Syncing()) return false;  // its end settles the debt or leaves it owed
  const int64_t now = NowMilliseconds();
  if (m_owedRetryAt == 0) {
    m_owedRetryDelay = kOwedSyncFirstRetry;
    m_owedRetryAt = now + m_owedRetryDelay;
    return false;
  }
  if (now < m_owedRetryAt) return false;
  m_owedRetryDelay = std::min(m_owedRetryDelay * 2, kForcedSyncPeriod * 1000);
  m_owedRetryAt = now + m_owedRetryDelay;
  return true;
}

bool CClientCore::WaitTick(int64_t from) {
  const int64_t deadline = from + 1000;
  // A replaced clock (tests) moves on its own: look at it often.
  const bool systemClock = dynamic_cast<SystemClock*>(&CurrentClock()) != nullptr;
  std::unique_lock<std::mutex> lock(m_timerMutex);
  while (!m_stop) {
    const int64_t left = deadline - NowMilliseconds();
    if (left <= 0) return true;
    m_timerWake.wait_for(lock, std::chrono::milliseconds(systemClock ? left : std::min<int64_t>(left, 5)));
  }
  return false;
}

void CClientCore::TimerThreadLoop(int64_t started) {
  // A tick comes a second after the last look at the clock, not a second
  // after the tick ended: time that passes while it runs, or before this
  // thread first runs, still brings the next one.
  int64_t looked = started;
  while (WaitTick(looked)) {
    looked = NowMilliseconds();
    TimerTick();
    m_lastTick = looked;
  }
}

void CClientCore::TimerTick() {
  if (!m_connected) return;
  const int64_t now = NowSeconds();
  if (now - m_lastSyncTime > kForcedSyncPeriod) {
    // Counted from this attempt too, so a server that never answers is
    // asked every three minutes, not every second.
    m_lastSyncTime = now;
    SendSync(true, false);
  }
  if (OwedSyncRetryDue()) SendSync(false, false);

  struct Stalled {
    std::string room;
    int64_t oldestPending;
  };
  std::vector<Stalled> stalled;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& [room, state] : m_chatrooms) {
      if (state.quit || state.pending.empty() || !state.pulling) continue;
      if (now - state.lastActivity <= 3) continue;
      stalled.push_back({room, *std::min_element(state.pending.begin(), state.pending.end())});
    }
  }
  for (Stalled& entry : stalled)
    SendChatroomPull(entry.room, RoomPullFrom(entry.room, entry.oldestPending), true);
}

}  // namespace Zuvonet
