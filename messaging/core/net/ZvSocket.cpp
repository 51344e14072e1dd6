/*
 * Runs one messaging connection over TCP. When TCP comes up it sends CONNECT and waits up to
 * kConnAckMs for CONNACK. Each PUBLISH and QUERY is filed in a waiting list keyed by its 16-bit
 * message id until the matching acknowledgement hands the status, payload and uid to the sending
 * command's callbacks. Received bytes collect in the ring buffer, which yields whole packets for
 * DispatchPacket to route by type. Incoming publishes go to the process-wide publish handler, and
 * their acknowledgements are held until the commit flusher succeeds for the whole read. The
 * network loop calls SendPing, CheckPong, CheckConnectAck and CheckWaitingTimeouts to fail
 * whatever is not answered in time. m_waitingLock guards the waiting list and the id counter, and
 * m_channelLock guards m_pWork.
 */
#include "messaging/core/net/ZvSocket.h"

#include "messaging/core/api/ResultCodes.h"
#include "messaging/core/base/Clock.h"
#include "messaging/core/base/Md5.h"
#include "messaging/core/base/ProtocolLog.h"
#include "messaging/core/command/ICallback.h"
#include "messaging/core/net/Channel.h"
#include "messaging/core/wire/PacketCodec.h"
#include "messaging/core/wire/Packets.h"
#include "messaging/core/wire/WmtpPacket.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace Zuvonet {

namespace {

// Never destroyed: the network thread may still call them while exit() runs.
std::mutex& g_handlerMutex = *new std::mutex;
// The three receivers are read and replaced only under g_handlerMutex; an empty std::function
// means none is installed.
PublishHandler& g_publishHandler = *new PublishHandler;
StatusHandler& g_statusHandler = *new StatusHandler;
CommitFlusher& g_commitFlusher = *new CommitFlusher;

}  // namespace

// ---- process-wide receivers -------------------------------------------------

void SetPublishHandler(PublishHandler handler) {
  std::lock_guard<std::mutex> lock(g_handlerMutex);
  g_publishHandler = std::move(handler);
}

void SetStatusHandler(StatusHandler handler) {
  std::lock_guard<std::mutex> lock(g_handlerMutex);
  g_statusHandler = std::move(handler);
}

void SetCommitFlusher(CommitFlusher flusher) {
  std::lock_guard<std::mutex> lock(g_handlerMutex);
  g_commitFlusher = std::move(flusher);
}

bool HasPublishHandler() {
  std::lock_guard<std::mutex> lock(g_handlerMutex);
  return static_cast<bool>(g_publishHandler);
}

bool CallPublishHandler(const std::string& topic, const std::string& targetId, int qos,
                        const uint8_t* payload, size_t length, const IncomingPublishInfo& info) {
  PublishHandler handler;
  {
    std::lock_guard<std::mutex> lock(g_handlerMutex);
    // The handler is copied under the lock and called after it is released. A concurrent
    // SetPublishHandler then cannot destroy the function mid-call, and the receiver may itself
    // call a Set function without deadlocking on the non-recursive mutex.
    handler = g_publishHandler;
  }
  // With no receiver the result is false, which HandlePublish treats as not held, so that publish
  // is never acknowledged.
  return handler && handler(topic, targetId, qos, payload, length, info);
}

void CallStatusHandler(int32_t status, const std::string& text) {
  StatusHandler handler;
  {
    std::lock_guard<std::mutex> lock(g_handlerMutex);
    handler = g_statusHandler;
  }
  if (handler) handler(status, text);
}

// ---- waiting entry ----------------------------------------------------------

CWmtpSendWaitting::CWmtpSendWaitting(int64_t sendTime, ICallback* command, std::string key, bool publish)
    : m_sendTime(sendTime), m_command(command), m_key(std::move(key)), m_publish(publish) {}

void CWmtpSendWaitting::OnPayload(const unsigned char* bytes, int32_t length) {
  for (ICallback* c : m_further)
    c->OnPayload(bytes, length);
  if (m_command) m_command->OnPayload(bytes, length);
}

// A null main command still lets the further commands hear the result; only the log notes the
// missing one.
void CWmtpSendWaitting::OnResult(int32_t status, const char* serverTime) {
  for (ICallback* c : m_further)
    c->OnResult(status, serverTime);
  if (m_command)
    m_command->OnResult(status, serverTime);
  else
    LogInfo("callback is null.\n");
}

void CWmtpSendWaitting::OnMessageUid(const char* uid) {
  for (ICallback* c : m_further)
    c->OnMessageUid(uid);
  if (m_command) m_command->OnMessageUid(uid);
}

// ---- CZvSocket --------------------------------------------------------------

CZvSocket::CZvSocket(ISocketHandler& handler, CChannel* channel, ICallback* connectCallback)
    : TcpSocket(handler),
      m_ring(std::make_unique<CRingBuffer>()),
      m_pWork(channel),
      m_origin(channel),
      m_connectCallback(connectCallback) {}

// Entries still waiting when the socket goes are answered with kErrResponseTimeout, so no command
// waits forever. The lock is released before EraseWaittingList, which takes it again.
CZvSocket::~CZvSocket() {
  bool empty;
  {
    CLockGuard lock(m_waitingLock);
    empty = m_waitingList.empty();
  }
  if (!empty) EraseWaittingList();
}

size_t CZvSocket::WaitingCount() {
  CLockGuard lock(m_waitingLock);
  return m_waitingList.size();
}

// The socket's own pointer is cleared first, then the channel's copy under m_channelLock, so
// neither path can answer the same request later.
void CZvSocket::ReleaseConnectCallback() {
  m_connectCallback = nullptr;
  CLockGuard lock(m_channelLock);
  if (m_pWork) {
    LogInfo("set callback as NULL after use it(%p).", static_cast<void*>(m_pWork->connectCallback()));
    m_pWork->ClearConnectCallback();
  }
}

void CZvSocket::AnswerConnect(int32_t status, const char* text) {
  // exchange lets exactly one racing path take the pointer. The channel's copy is cleared before
  // the callback runs, so the callback may tear the channel down.
  if (ICallback* callback = m_connectCallback.exchange(nullptr)) {
    ReleaseConnectCallback();
    callback->OnResult(status, text);
  }
}

bool CZvSocket::AttachedToChannel() {
  CLockGuard lock(m_channelLock);
  return m_pWork != nullptr;
}

// Unlike AnswerConnect, this leaves the channel's copy alone; OnDisconnect and OnConnectFailed
// clear it afterwards through DetachFromChannel(true).
void CZvSocket::ReportConnectOrStatus(int32_t status, const char* text) {
  ICallback* callback = m_connectCallback.exchange(nullptr);
  if (callback)
    callback->OnResult(status, text);
  else
    CallStatusHandler(status, text);
}

void CZvSocket::DetachFromChannel(bool releaseChannelCallback) {
  CLockGuard lock(m_channelLock);
  if (!m_pWork) return;
  // After m_pWork is nulled, SendConnect answers net unavailable and SetChannelSelectInterval does
  // nothing; a second call returns at the null check.
  m_pWork->SetStop();
  if (releaseChannelCallback) {
    LogInfo("set callback as NULL after use it(%p).", static_cast<void*>(m_pWork->connectCallback()));
    m_pWork->ClearConnectCallback();
  }
  m_pWork = nullptr;
}

void CZvSocket::SetChannelSelectInterval(int milliseconds) {
  CLockGuard lock(m_channelLock);
  if (m_pWork) m_pWork->SetSelectInterval(milliseconds);
}

void CZvSocket::OnConnected() {
  LogInfo("Socket connected %d.", GetSocket());
  {
    CLockGuard lock(m_waitingLock);
    // A new session starts with no waiting ids, so ids chosen from now on are checked only against
    // this session's entries.
    m_waitingList.clear();
  }
  SendConnect();
}

void CZvSocket::SendConnect() {
  LogInfo("--- send connect \n");
  std::string appName, deviceId, appKey, token;
  bool attached;
  {
    CLockGuard lock(m_channelLock);
    attached = m_pWork != nullptr;
    if (attached) {
      appName = m_pWork->appName();
      deviceId = m_pWork->deviceId();
      appKey = m_pWork->appKey();
      token = m_pWork->token();
    }
  }
  if (!attached) {
    LogError("m_pWork NULL\n");
    // Released in the socket only: the channel is gone.
    if (ICallback* callback = m_connectCallback.exchange(nullptr))
      callback->OnResult(kErrNetUnavailable, "net unavailable.");
    return;
  }
  // An empty app name or device id falls back to the defaults, so the CONNECT is still built.
  CWmtpConnect packet(appName.empty() ? kDefaultWillTopic : appName,
                      deviceId.empty() ? kDefaultClientId : deviceId, appKey, token, 2, true,
                      DeviceInformation());
  packet.Seal();
  // A packet that fails to seal counts as a failed send (-1), so the connect request is answered
  // with kErrSendFailed.
  int result = packet.IsValid() ? SendBuf(packet.GetData(), packet.GetSize()) : -1;
  if (result >= 0) {
    // The send time feeds CheckConnectAck. Clearing m_disconnectSent stops a DISCONNECT from an
    // earlier session from blocking this session's pings and reads.
    m_connectSentTime = NowMilliseconds();
    m_awaitingConnAck = true;
    m_disconnectSent = false;
    return;
  }
  LogError("send connect\n");
  AnswerConnect(kErrSendFailed, "connect send fail");
}

// Example: counter 7 with ids 8 and 9 waiting returns 10 and leaves the counter at 10. The counter
// wraps from 65535 to 0, so 65536 tries visit every value once, and false means every id is taken.
bool CZvSocket::NextMessageIdLocked(uint16_t& id) {
  // An id still waiting is skipped, so one acknowledgement never reaches
  // another command after the 16-bit counter wraps.
  for (int tries = 0; tries < 65536; ++tries) {
    ++m_messageId;
    if (m_waitingList.find(m_messageId) == m_waitingList.end()) {
      id = m_messageId;
      return true;
    }
  }
  return false;
}

void CZvSocket::SendPublish(const std::string& topic, const std::string& targetId, int qos,
                            const uint8_t* payload, size_t length, ICallback* command) {
  // Checked before any lock is taken: the command is answered kErrNotConnected at once and nothing
  // is filed.
  if (!m_bNetValid || !IsConnected()) {
    LogInfo("--- send publish, IsConnected:%d,m_bNetValid:%d\n", IsConnected() ? 1 : 0, m_bNetValid ? 1 : 0);
    if (command) command->OnResult(kErrNotConnected, "net unavailable.");
    return;
  }
  int result = 0;
  bool built = true;
  {
    CLockGuard lock(m_waitingLock);
    uint16_t id = 0;
    if (!NextMessageIdLocked(id)) {
      built = false;
    } else {
      LogInfo("--- send publish len:(%lu bytes), Qos:(%d), MsgId:(%u), method:(%s)\n",
              static_cast<unsigned long>(length), qos, id, topic.c_str());
      CWmtpPublish packet(id, payload, length, topic, targetId, static_cast<uint8_t>(qos), nullptr);
      packet.Seal();
      if (!packet.IsValid()) {
        built = false;
      } else {
        // The entry is filed before SendBuf and under the same lock that TakeWaiting takes on the
        // network thread, so even an immediate acknowledgement finds it.
        m_waitingList[id] =
            std::make_unique<CWmtpSendWaitting>(NowMilliseconds(), command, std::string(), true);
        result = SendBuf(packet.GetData(), packet.GetSize());
      }
    }
  }
  if (!built) {
    // Nothing was sent and nothing waits: answer now rather than never.
    if (command) command->OnResult(kErrSendFailed, "");
    return;
  }
  // A failed send leaves the entry filed; CheckWaitingTimeouts answers it later, while the status
  // handler hears of the failure now. A result of -3 is not reported.
  if (result < 0 && result != -3) CallStatusHandler(kErrSendFailed, "");
}

void CZvSocket::SendQuery(const std::string& method, const std::string& targetId, int qos,
                          const uint8_t* payload, size_t length, ICallback* command) {
  if (!m_bNetValid || !IsConnected()) {
    LogInfo("--- send query, IsConnected:%d,m_bNetValid:%d\n", IsConnected() ? 1 : 0, m_bNetValid ? 1 : 0);
    if (command) command->OnResult(kErrNotConnected, "net unavailable.");
    return;
  }
  std::string key;
  // The key is the MD5 of method, targetId and payload, so only byte-identical queries share one.
  // Without a method or target no key is made and the query is never merged.
  if (!method.empty() && !targetId.empty()) {
    CMd5 md5;
    md5.Update(method.data(), method.size());
    md5.Update(targetId.data(), targetId.size());
    if (payload && length) md5.Update(payload, length);
    key = md5.HexDigest();
  } else {
    LogError("method, targetId cannot be NULL\n");
  }
  int result = 0;
  bool built = true;
  {
    CLockGuard lock(m_waitingLock);
    if (!key.empty()) {
      // An identical query still waiting absorbs this command as a further one: no packet is sent,
      // and both get the same payload and result.
      for (auto& [id, entry] : m_waitingList) {
        if (entry->key() == key) {
          LogInfo("last query not response,msgid(%d)!!!!", id);
          entry->AddFurther(command);
          return;
        }
      }
    }
    uint16_t id = 0;
    if (!NextMessageIdLocked(id)) {
      built = false;
    } else {
      LogInfo("--- send query len:(%lu bytes),Qos:(%d),msgid:(%d),method:(%s) \n",
              static_cast<unsigned long>(length), qos, id, method.c_str());
      CWmtpQuery packet(id, payload, length, method, targetId, static_cast<uint8_t>(qos), nullptr);
      packet.Seal();
      if (!packet.IsValid()) {
        built = false;
      } else {
        // A query entry is not a publish, so while draining after the app's DISCONNECT it fails at
        // the next check.
        m_waitingList[id] = std::make_unique<CWmtpSendWaitting>(NowMilliseconds(), command, key);
        result = SendBuf(packet.GetData(), packet.GetSize());
      }
    }
  }
  if (!built) {
    if (command) command->OnResult(kErrSendFailed, "");
    return;
  }
  if (result < 0 && result != -3) CallStatusHandler(kErrSendFailed, "");
}

void CZvSocket::SendPublishAck(uint16_t messageId) {
  LogInfo("--- send publish ack \n");
  if (m_bNetValid && IsConnected()) {
    CWmtpPublishAck packet(messageId);
    SendBuf(packet.GetData(), packet.GetSize());
  } else {
    CallStatusHandler(kErrNotConnected, "net unavailable");
  }
}

// The held ids are swapped out first, so a failed flush drops them for good; they are not retried
// on the next read. With no flusher installed they are sent at once.
void CZvSocket::SendHeldPublishAcks() {
  if (m_heldPublishAcks.empty()) return;
  std::vector<uint16_t> acks;
  acks.swap(m_heldPublishAcks);
  CommitFlusher flusher;
  {
    std::lock_guard<std::mutex> lock(g_handlerMutex);
    flusher = g_commitFlusher;
  }
  if (flusher && !flusher()) {
    // Left with the server, which sends them again or keeps them for a sync.
    LogError("%lu publishes not flushed, left unacknowledged", static_cast<unsigned long>(acks.size()));
    return;
  }
  for (uint16_t id : acks)
    SendPublishAck(id);
}

void CZvSocket::SendQueryConfirm(uint16_t messageId) {
  LogInfo("send query confirm \n");
  if (m_bNetValid && IsConnected()) {
    CWmtpQueryCon packet(messageId);
    SendBuf(packet.GetData(), packet.GetSize());
  } else {
    CallStatusHandler(kErrNotConnected, "net unavailable");
  }
}

// Example: ping sent at 10000 ms with no answer, request at 13000: 3000 <= 5000, so it is skipped.
// A PINGRESP resets m_lastPingTime to 0, so the next request always sends.
void CZvSocket::SendPing() {
  // Its answer would be dropped unread after a DISCONNECT.
  if (m_disconnectSent) return;
  const int64_t now = NowMilliseconds();
  if (now - m_lastPingTime <= kPingSpacingMs) {
    LogInfo("ping request in progress.");
    return;
  }
  m_lastPingTime = now;
  m_pongReceived = false;
  CWmtpPingReq packet;
  if (SendBuf(packet.GetData(), packet.GetSize()) < 0)
    CallStatusHandler(kErrPingSendFailed, "failed to send ping.");
}

// No ping waits when a pong came or m_lastPingTime is 0. Example: ping at 10000 and check at
// 12001: 2001 > 2000, so the connection is closed.
void CZvSocket::CheckPong() {
  const int64_t last = m_lastPingTime;
  if (m_pongReceived || last == 0 || m_disconnectSent) return;
  if (NowMilliseconds() - last <= kPingResponseMs) return;
  LogInfo("no ping response, close it");
  m_bNetValid = false;
  // Setting m_pongReceived keeps every later CheckPong silent for this socket.
  m_pongReceived = true;  // reported once
  CallStatusHandler(kErrPingNoResponse, "ping no response.");
  SetCloseAndDelete();
  DetachFromChannel(false);
}

void CZvSocket::CheckConnectAck() {
  if (!m_awaitingConnAck) return;
  // Example: CONNECT sent at 5000 fires here from 15000 onward, once.
  if (NowMilliseconds() - m_connectSentTime < kConnAckMs) return;
  LogError("ack timeout");
  m_awaitingConnAck = false;  // the watch fires once
  AnswerConnect(kErrConnAckTimeout, "connect ack timeout");
  Close();
}

// Example with the net valid: sent at 1000, large answer ended at 20000, now 45000. Since is 20000
// and 25000 < 31000, so it keeps waiting. While a large answer is in progress nothing expires;
// with the net invalid and not draining, everything expires.
void CZvSocket::CheckWaitingTimeouts() {
  std::vector<std::pair<uint16_t, std::unique_ptr<CWmtpSendWaitting>>> expired;
  bool drained = false;
  {
    CLockGuard lock(m_waitingLock);
    const int64_t now = NowMilliseconds();
    const bool netValid = m_bNetValid;
    // After the app's own DISCONNECT only publishes' acknowledgements are
    // still read: a publish waits for its own until the bound, anything
    // else has nothing more to come.
    const bool draining = !netValid && m_disconnectSent && now - m_disconnectTime < kDisconnectDrainMs;
    for (auto it = m_waitingList.begin(); it != m_waitingList.end();) {
      // Timing from the end of the last large answer gives entries queued behind it a full
      // kWaitingMs after it finishes.
      const int64_t since = std::max(it->second->sendTime(), m_largeAnswerDoneTime);
      if (netValid) {
        if (now - since < kWaitingMs || m_largeAnswerInProgress) {
          ++it;
          continue;
        }
      } else if (draining && it->second->publish() && now - it->second->sendTime() < kWaitingMs) {
        ++it;
        continue;
      }
      expired.emplace_back(it->first, std::move(it->second));
      it = m_waitingList.erase(it);
    }
    // Computed under the lock from what remains, which is empty once drained or once the drain
    // window has passed and everything expired.
    drained = !netValid && m_disconnectSent && m_waitingList.empty();
  }
  for (auto& [id, entry] : expired) {
    LogInfo("ack timeout, msgid:%d", id);
    entry->OnResult(kErrResponseTimeout, "response timeout");
    entry.reset();
    // One ping per expired entry, but SendPing's spacing lets at most one through per 5000 ms, and
    // none after a DISCONNECT.
    SendPing();
  }
  // Nothing left to read for: the connection ends as the DISCONNECT asked.
  if (drained) DetachFromChannel(false);
}

bool CZvSocket::PublishWaiting() {
  CLockGuard lock(m_waitingLock);
  for (const auto& [id, entry] : m_waitingList)
    if (entry->publish()) return true;
  return false;
}

void CZvSocket::EraseWaittingList() {
  LogInfo("EraseWaittingList \n");
  std::map<uint16_t, std::unique_ptr<CWmtpSendWaitting>> entries;
  {
    CLockGuard lock(m_waitingLock);
    // Entries are moved out under the lock and answered after it is released, so a callback may
    // send again without deadlocking.
    entries.swap(m_waitingList);
  }
  for (auto& [id, entry] : entries)
    entry->OnResult(kErrResponseTimeout, "response timeout");
}

void CZvSocket::SetMessageIdCounterForTesting(uint16_t value) {
  CLockGuard lock(m_waitingLock);
  m_messageId = value;
}

std::unique_ptr<CWmtpSendWaitting> CZvSocket::TakeWaiting(uint16_t messageId) {
  CLockGuard lock(m_waitingLock);
  auto it = m_waitingList.find(messageId);
  if (it == m_waitingList.end()) return nullptr;
  auto entry = std::move(it->second);
  m_waitingList.erase(it);
  return entry;
}

void CZvSocket::OnBytesReceived(const uint8_t* bytes, size_t count) {
  // Bytes are appended first; ReadPacket then yields each whole packet. Through largeId it reports
  // a message id that starts a large answer, and through reset a damaged frame.
  m_ring->Write(bytes, count);
  std::unique_ptr<WmtpPacket> packet;
  uint16_t largeId = 0;
  bool reset = false;
  {
    // Acknowledgements that came together are stored in one commit before
    // their senders are told; nothing else is answered before them.
    AcknowledgementRun acknowledgements;
    while (m_ring->ReadPacket(packet, largeId, reset)) {
      if (packet->type != WMTP_PUBACK) acknowledgements.Flush();
      // After a DISCONNECT the rest is dropped unread, except acknowledgements
      // of publishes: the server has those messages, and the engine has read
      // that it does.
      if (!m_disconnectSent || packet->type == WMTP_PUBACK) DispatchPacket(*packet);
      packet.reset();
    }
  }
  // Held acknowledgements of this whole read go out together after the loop, behind one commit
  // flush.
  SendHeldPublishAcks();
  if (largeId != 0) {
    LogInfo("message id is %d", largeId);
    m_largeAnswerId = largeId;
    // A zero done-time makes each entry's wait count from its send time again, and the in-progress
    // flag holds every timeout until EndLargeAnswer.
    m_largeAnswerDoneTime = 0;
    m_largeAnswerInProgress = true;
    if (AttachedToChannel()) {
      LogInfo("dealing with the offline message, loop interval: 10 ms.\n");
      SetChannelSelectInterval(CChannel::kLargeAnswerSelectMs);
    }
  }
  // A damaged header or an impossible length: no later byte can be trusted as
  // a frame start, so the connection goes and the client reconnects afresh.
  if (reset) {
    LogError("OnBytesReceived, damaged frame, closing %d", GetSocket());
    ReportDisconnect();
    SetCloseAndDelete();
  }
}

void CZvSocket::DispatchPacket(WmtpPacket& packet) {
  // Body and BodyLength are read only after unscrambling.
  packet.Unscramble();
  const uint8_t* body = packet.Body();
  const size_t length = packet.BodyLength();
  switch (packet.type) {
    case WMTP_CONNACK:
      HandleConnAck(body, length);
      break;
    case WMTP_PUBLISH:
      HandlePublish(packet, body, length);
      break;
    case WMTP_PUBACK:
      HandlePubAck(packet, body, length);
      break;
    case WMTP_QUERYACK:
      HandleQueryAck(packet, body, length);
      break;
    case WMTP_PINGRESP:
      LogInfo("pong received.\n");
      // Clearing the ping time stops CheckPong and lifts SendPing's spacing.
      m_pongReceived = true;
      m_lastPingTime = 0;
      break;
    case WMTP_DISCONNECT:
      HandleDisconnect(body, length);
      break;
    default:
      LogInfo("----!!!---- unknown type %d ----!!!---\n", packet.type);
      break;
  }
}

void CZvSocket::HandleConnAck(const uint8_t* body, size_t length) {
  LogInfo("connect ack\n");
  // Cleared before decoding, so even an unreadable CONNACK stops the CheckConnectAck timer.
  m_awaitingConnAck = false;
  ConnAckBody ack;
  if (!DecodeConnAck(body, length, ack)) {
    LogError("bad connect ack");
    // A reply we cannot read still ends the wait for one.
    AnswerConnect(kErrServerUnavailable, "server unavaliable");
    return;
  }
  if (ack.returnCode == 0) {
    m_bNetValid = true;
    // Taken by exchange, so a CONNACK arriving after the timeout already answered changes only
    // m_bNetValid. The user id reaches the caller as a payload before the success result.
    ICallback* callback = m_connectCallback.exchange(nullptr);
    if (ack.userId.empty()) {
      LogError("userId is NULL.\n");
    } else if (callback) {
      LogInfo("userId is: %s \n", ack.userId.c_str());
      callback->OnPayload(reinterpret_cast<const unsigned char*>(ack.userId.data()),
                          static_cast<int32_t>(ack.userId.size()));
    }
    if (callback) {
      ReleaseConnectCallback();
      callback->OnResult(kResultSuccess, "0");
    }
    return;
  }
  // The mapping decides the status, the text, an optional log line and whether the connection
  // closes.
  ConnAckOutcome outcome = ConnAckResult(ack.returnCode);
  if (!outcome.reported) {
    // A code this client does not know: the connect request still gets an
    // answer, as a server that cannot serve it.
    LogError("unknown connect ack code %u", ack.returnCode);
    outcome.status = kErrServerUnavailable;
    outcome.text = "server unavaliable";
  } else if (outcome.logLine && *outcome.logLine) {
    LogInfo("%s", outcome.logLine);
  }
  AnswerConnect(outcome.status, outcome.text);
  if (outcome.closeConnection) SetCloseAndDelete();
}

void CZvSocket::HandlePublish(const WmtpPacket& packet, const uint8_t* body, size_t length) {
  ServerPublishBody publish;
  if (!DecodeServerPublish(body, length, publish)) {
    LogError("bad publish body, length %lu", static_cast<unsigned long>(length));
    return;
  }
  LogInfo("publish(Qos:%d),%u,%s,%d,%s,%d\n", packet.qos, publish.serverTime, publish.topic.c_str(),
          publish.messageId, publish.targetId.c_str(), packet.dup);
  // An empty payload never calls the handler, yet a QoS above 0 still acknowledges it.
  bool held = true;  // an empty payload holds nothing to keep
  if (!publish.payload.empty()) {
    IncomingPublishInfo info;
    info.dup = packet.dup;
    info.messageId = publish.messageId;
    info.channel = m_origin;
    held = CallPublishHandler(publish.topic, publish.targetId, packet.qos, publish.payload.data(),
                              publish.payload.size(), info);
  }
  // Acknowledged only once the receiver holds it, on the disk (at the end of
  // the read): the server forgets what is acknowledged. One the store
  // refused stays with the server for a sync.
  if (packet.qos > 0 && packet.dup == 0) {
    // Only first deliveries (dup 0) are acknowledged; a redelivered publish reaches the handler
    // but adds no acknowledgement here.
    if (held)
      m_heldPublishAcks.push_back(publish.messageId);
    else
      LogError("publish %d not held, left unacknowledged", publish.messageId);
  }
}

bool CZvSocket::EndLargeAnswer(uint16_t messageId) {
  // Id 0 never matches, so only the acknowledgement of the id that started large-answer mode ends
  // it.
  if (messageId != m_largeAnswerId || m_largeAnswerId == 0) return false;
  m_largeAnswerId = 0;
  m_largeAnswerDoneTime = NowMilliseconds();
  m_largeAnswerInProgress = false;
  return true;
}

void CZvSocket::HandlePubAck(const WmtpPacket& packet, const uint8_t* body, size_t length) {
  ServerPubAckBody ack;
  if (!DecodeServerPubAck(body, length, ack)) {
    LogError("bad publish ack body, length %lu", static_cast<unsigned long>(length));
    return;
  }
  LogInfo("publish ack, msgid(%d) statuscode(%d) time(%u), m_second(%d)\n", ack.messageId, ack.status,
          ack.serverTime, ack.milliseconds);
  if (packet.dup == 0) {
    if (EndLargeAnswer(ack.messageId)) SetChannelSelectInterval(IdleSelectInterval());
    auto entry = TakeWaiting(ack.messageId);
    if (!entry) {
      LogInfo("not found in map,[%d] \n", ack.messageId);
      LogInfo("pPackage is null\n");
      return;
    }
    // The uid reaches the command before the result.
    if (ack.uid && !ack.uid->empty()) entry->OnMessageUid(ack.uid->c_str());
    char text[32];
    // Seconds followed by three millisecond digits: serverTime 1234 with milliseconds 7 gives
    // "1234007". 32 bytes hold the 10-digit maximum plus three.
    snprintf(text, sizeof text, "%u%03d", ack.serverTime, ack.milliseconds % 1000);
    entry->OnResult(ack.status, text);
    return;
  }
  // A redelivered PUBACK goes to the publish receiver with an empty topic and payload, carrying
  // its time and uid in info, and only while a channel is attached.
  if (AttachedToChannel() && HasPublishHandler()) {
    IncomingPublishInfo info;
    info.dup = packet.dup;
    info.messageId = ack.messageId;
    info.serverTime = ack.serverTime;
    info.milliseconds = ack.milliseconds;
    info.uid = ack.uid.value_or(std::string());
    CallPublishHandler("", "", packet.qos, nullptr, 0, info);
  }
}

void CZvSocket::HandleQueryAck(const WmtpPacket& packet, const uint8_t* body, size_t length) {
  QueryAckBody ack;
  if (!DecodeQueryAck(body, length, ack)) {
    LogError("bad query ack body, length %lu", static_cast<unsigned long>(length));
    return;
  }
  LogInfo("query ack, msgid(%d) statuscode(%d) time(%u)\n", ack.messageId, ack.status, ack.serverTime);
  // Ends large-answer mode and restores the idle select interval.
  if (EndLargeAnswer(ack.messageId) && AttachedToChannel()) {
    LogInfo("done with the offline message, loop interval: 1s.\n");
    SetChannelSelectInterval(IdleSelectInterval());
  }
  auto entry = TakeWaiting(ack.messageId);
  if (!entry) {
    LogInfo("pPackage not found");
    return;
  }
  // The confirm goes out only for an entry that was found, before its callbacks run.
  if (packet.qos > 0) SendQueryConfirm(ack.messageId);
  if (!ack.payload.empty()) entry->OnPayload(ack.payload.data(), static_cast<int32_t>(ack.payload.size()));
  char text[16];
  // The text is the server time in decimal; 16 bytes fit its 10 digits.
  snprintf(text, sizeof text, "%u", ack.serverTime);
  entry->OnResult(ack.status, text);
}

void CZvSocket::HandleDisconnect(const uint8_t* body, size_t length) {
  m_awaitingConnAck = false;
  uint16_t code = 0;
  DecodeUInt16Body(body, length, code);
  LogInfo("server disconnect:%d \n", code);
  // A status of 0 is not reported to the app.
  const int32_t status = ServerDisconnectStatus(code);
  if (status != 0) CallStatusHandler(status, ResultText(status));
  ReleaseConnectCallback();
}

// Invalidated first, so requesting threads fail fast instead of filing entries on a dead
// connection.
void CZvSocket::OnDisconnect() {
  LogError("OnDisconnect,%d\n", GetSocket());
  m_bNetValid = false;
  // The server closing after the app's own DISCONNECT is no news to the app.
  if (!m_disconnectSent) ReportConnectOrStatus(kErrSocketDisconnect, "socket disconnect.");
  DetachFromChannel(true);
  m_connectCallback = nullptr;
}

void CZvSocket::OnConnectFailed() {
  LogInfo("Socket OnConnectFailed\n");
  SetCloseAndDelete();
  ReportConnectOrStatus(kErrNotConnected, "connect failed.");
  DetachFromChannel(true);
  m_connectCallback = nullptr;
}

// The id counter restarts under the waiting lock. Marking the pong received and no CONNACK awaited
// keeps the loop's checks quiet for this socket.
void CZvSocket::OnDelete() {
  LogInfo("Socket OnDelete() %d\n", GetSocket());
  {
    CLockGuard lock(m_waitingLock);
    m_messageId = 0;
  }
  m_pongReceived = true;
  m_awaitingConnAck = false;
  m_bNetValid = false;
}

// Example: with a publish waiting, drain is true and the channel stays attached;
// CheckWaitingTimeouts detaches it once the list empties or 3000 ms pass. With nothing waiting,
// the channel detaches here, and code 3 also closes the socket.
void CZvSocket::SendDisconnect(int code) {
  LogInfo("disconnect to server with code: %d\n", code);
  bool drain = false;
  if (m_bNetValid && IsConnected()) {
    CWmtpDisconnect packet(static_cast<uint16_t>(code));
    SendBuf(packet.GetData(), packet.GetSize());
    m_disconnectTime = NowMilliseconds();
    m_disconnectSent = true;
    // Texts in flight keep even a replaced connection read for their answers.
    drain = PublishWaiting();
    if (code == 3 && !drain) SetCloseAndDelete();
    m_bNetValid = false;
  }
  // With publishes waiting, the network loop ends the channel once their
  // acknowledgements are read or the bound passes (CheckWaitingTimeouts).
  if (!drain) DetachFromChannel(false);
}

// Status 101 only marks the net invalid, and 103 and 105 request a ping, which is subject to its
// spacing; any other value is ignored.
void CZvSocket::NotifyEnvStatus(int status) {
  LogInfo("notify env status:%d\n", status);
  switch (status) {
    case 101:
      m_bNetValid = false;
      break;
    case 103:
    case 105:
      SendPing();
      break;
    default:
      break;
  }
}

}  // namespace Zuvonet
