#pragma once
// The messaging connection: sends CONNECT once TCP is up, keeps each PUBLISH
// and QUERY in a waiting list until its acknowledgement, answers the server's
// packets, pings, and fails what is not answered in time. No receiver is
// called while a lock of this class is held.

#include "messaging/core/base/Mutex.h"
#include "messaging/core/command/ICallback.h"
#include "messaging/core/net/Socket.h"
#include "messaging/core/wire/RingBuffer.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Zuvonet {

class CChannel;
struct WmtpPacket;

struct IncomingPublishInfo {
  uint16_t dup = 0;  // 0 or 8
  uint16_t messageId = 0;
  int64_t serverTime = 0;  // seconds
  uint16_t milliseconds = 0;
  std::string uid;
  // The channel it came through (none: unknown).
  const void* channel = nullptr;
};

// Process-wide receivers installed by the client core; either may be unset.
// The publish receiver answers whether it holds the message (stored, found
// already stored, or not one to store): only such a message is acknowledged.
using PublishHandler =
    std::function<bool(const std::string& topic, const std::string& targetId, int qos, const uint8_t* payload,
                       size_t length, const IncomingPublishInfo& info)>;
using StatusHandler = std::function<void(int32_t status, const std::string& text)>;
// Puts what the receiver stored on the disk before any of it is acknowledged
// (a commit only on the file may roll back at a power cut, and the server
// forgets what is acknowledged); false when it could not, and then nothing
// is. Unset, acknowledgements go at once.
using CommitFlusher = std::function<bool()>;
void SetPublishHandler(PublishHandler handler);
void SetStatusHandler(StatusHandler handler);
void SetCommitFlusher(CommitFlusher flusher);
// Call the installed receiver; false when none is installed.
bool CallPublishHandler(const std::string& topic, const std::string& targetId, int qos,
                        const uint8_t* payload, size_t length, const IncomingPublishInfo& info);
void CallStatusHandler(int32_t status, const std::string& text);
bool HasPublishHandler();

// A waiting-list entry: the command that sent the packet plus any commands
// that asked the identical query while it waited. Every call goes to the
// further commands first, in the order they came, then to the main one.
class CWmtpSendWaitting : public ICallback {
 public:
  CWmtpSendWaitting(int64_t sendTime, ICallback* command, std::string key = {}, bool publish = false);
  void OnPayload(const unsigned char* bytes, int32_t length) override;
  void OnResult(int32_t status, const char* serverTime) override;
  void OnMessageUid(const char* uid) override;

  int64_t sendTime() const { return m_sendTime; }  // ms
  ICallback* command() const { return m_command; }
  const std::string& key() const { return m_key; }
  bool publish() const { return m_publish; }
  void AddFurther(ICallback* command) { m_further.push_back(command); }
  size_t furtherCount() const { return m_further.size(); }

 private:
  int64_t m_sendTime;
  ICallback* m_command;
  std::string m_key;
  bool m_publish;
  std::vector<ICallback*> m_further;
};

class CZvSocket : public TcpSocket {
 public:
  // Time-outs count milliseconds: in whole seconds a 31 s wait could end
  // after 30.1 s.
  static constexpr int64_t kPingResponseMs = 2000;
  static constexpr int64_t kPingSpacingMs = 5000;
  static constexpr int64_t kConnAckMs = 10000;
  static constexpr int64_t kWaitingMs = 31000;
  // After a DISCONNECT of the app's own, publishes still waiting keep the
  // connection read this long for their acknowledgements (the server may
  // already have them on their way); the rest then fail.
  static constexpr int64_t kDisconnectDrainMs = 3000;

  CZvSocket(ISocketHandler& handler, CChannel* channel, ICallback* connectCallback);
  ~CZvSocket() override;

  // Requesting threads.
  void SendPublish(const std::string& topic, const std::string& targetId, int qos, const uint8_t* payload,
                   size_t length, ICallback* command);
  void SendQuery(const std::string& method, const std::string& targetId, int qos, const uint8_t* payload,
                 size_t length, ICallback* command);
  void SendDisconnect(int code);
  void NotifyEnvStatus(int status);

  // The network thread's loop.
  void SendPing();
  void CheckPong();
  void CheckConnectAck();
  void CheckWaitingTimeouts();

  bool NetValid() const { return m_bNetValid; }
  size_t WaitingCount();
  void SetMessageIdCounterForTesting(uint16_t value);

 protected:
  void OnDelete() override;
  void OnConnected() override;
  void OnConnectFailed() override;
  void OnDisconnect() override;
  void OnBytesReceived(const uint8_t* bytes, size_t count) override;

 private:
  void SendConnect();
  void SendPublishAck(uint16_t messageId);
  // The acknowledgements of one read's publishes go together once what they
  // stored is flushed: one flush for all of them.
  void SendHeldPublishAcks();
  void SendQueryConfirm(uint16_t messageId);
  void DispatchPacket(WmtpPacket& packet);
  void HandleConnAck(const uint8_t* body, size_t length);
  void HandlePubAck(const WmtpPacket& packet, const uint8_t* body, size_t length);
  void HandleQueryAck(const WmtpPacket& packet, const uint8_t* body, size_t length);
  void HandlePublish(const WmtpPacket& packet, const uint8_t* body, size_t length);
  void HandleDisconnect(const uint8_t* body, size_t length);
  // Next free message id; the caller holds the waiting-list lock. False when
  // every id is waiting.
  bool NextMessageIdLocked(uint16_t& id);
  std::unique_ptr<CWmtpSendWaitting> TakeWaiting(uint16_t messageId);
  void EraseWaittingList();
  // Whether a publish waits for its acknowledgement.
  bool PublishWaiting();
  // Answers nobody; clears the callback here and in the channel.
  void ReleaseConnectCallback();
  // Answers a still waiting connect request once, then releases it.
  void AnswerConnect(int32_t status, const char* text);
  bool AttachedToChannel();
  // True when the acknowledgement of `messageId` ends the large-answer mode.
  bool EndLargeAnswer(uint16_t messageId);
  // Tells the connect callback, or the status handler when none waits.
  void ReportConnectOrStatus(int32_t status, const char* text);
  // Sets the channel's stop flag and forgets the channel.
  void DetachFromChannel(bool releaseChannelCallback);
  void SetChannelSelectInterval(int milliseconds);

  std::unique_ptr<CRingBuffer> m_ring;
  std::vector<uint16_t> m_heldPublishAcks;    // the network thread's
  std::atomic<int64_t> m_lastPingTime{0};     // ms, 0 when no ping waits
  std::atomic<int64_t> m_connectSentTime{0};  // ms
  std::atomic<bool> m_pongReceived{true};
  std::atomic<bool> m_awaitingConnAck{false};
  std::map<uint16_t, std::unique_ptr<CWmtpSendWaitting>> m_waitingList;
  uint16_t m_messageId = 0;
  CChannel* m_pWork;               // guarded by m_channelLock
  const CChannel* const m_origin;  // the channel that made it, named with what it receives
  std::atomic<ICallback*> m_connectCallback;
  std::atomic<bool> m_bNetValid{false};
  std::atomic<bool> m_disconnectSent{false};
  std::atomic<int64_t> m_disconnectTime{0};  // ms, when the app's own DISCONNECT went
  Mutex m_waitingLock;
  Mutex m_channelLock;
  uint16_t m_largeAnswerId = 0;
  int64_t m_largeAnswerDoneTime = 0;  // ms
  bool m_largeAnswerInProgress = false;
};

}  // namespace Zuvonet
