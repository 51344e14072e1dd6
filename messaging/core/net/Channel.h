#pragma once
// One connection attempt to the messaging server: the CONNECT texts, the
// server address, the connect request's callback, a socket handler with one
// protocol socket, and a detached network thread that connects, loops and
// tears everything down. At most one channel is current in the process.
//
// Channels are shared: the current-channel slot, the network thread and any
// holder (client core, commands) keep it alive; the network thread destroys
// the socket and handler when it ends, after which requests through a held
// reference are answered 30001.

#include "messaging/core/command/ICallback.h"
#include "messaging/core/net/ZvSocket.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace Zuvonet {

class SocketHandler;

class CChannel {
 public:
  static constexpr int kReuseWindowSeconds = 2;
  static constexpr int kPingIntervalSeconds = 180;
  static constexpr int kLargeAnswerSelectMs = 10;

  // Returns the current channel when it was made no more than 2 seconds ago
  // (the callback then hears 30015 "reconnect in 3s"), else stops an older one
  // and makes and starts a new one.
  // The current channel while Create would return it rather than make one.
  static std::shared_ptr<CChannel> Reusable();
  // `wanted`, when given, is asked after the wait for an older channel's end:
  // false makes no channel (none is returned, the callback is not called).
  static std::shared_ptr<CChannel> Create(const std::string& appName, const std::string& deviceId,
                                          const std::string& appKey, const std::string& token,
                                          const std::string& host, uint16_t port, ICallback* connectCallback,
                                          const std::function<bool()>& wanted = {});

  ~CChannel();
  CChannel(const CChannel&) = delete;
  CChannel& operator=(const CChannel&) = delete;

  const std::string& appName() const { return m_appName; }
  const std::string& appKey() const { return m_appKey; }
  const std::string& token() const { return m_token; }
  const std::string& deviceId() const { return m_deviceId; }
  const std::string& host() const { return m_host; }
  uint16_t port() const { return m_port; }
  int64_t creationTime() const { return m_creationTime; }

  bool running() const { return m_running; }
  bool destroying() const { return m_destroying; }
  bool stopRequested() const { return m_stop; }
  // True once the network thread has torn the channel down.
  bool finished() const { return m_finished; }

  // Used by the protocol engine.
  void SetStop() { m_stop = true; }
  void SetSelectInterval(int milliseconds) { m_selectIntervalMs = milliseconds; }
  int selectInterval() const { return m_selectIntervalMs; }
  ICallback* connectCallback() const { return m_connectCallback; }
  void ClearConnectCallback() { m_connectCallback = nullptr; }

  // Waits (real time) until the network thread has finished.
  bool WaitFinished(int timeoutMs);
  // Sets the socket's 16-bit message id counter (tests of its wrap-around).
  void SetMessageIdCounterForTesting(uint16_t value);

 private:
  friend void StopChannel(const std::shared_ptr<CChannel>& channel, int code);
  template <typename Send>
  friend void SendThroughChannel(const std::shared_ptr<CChannel>&, ICallback*, const char*, Send);
  friend void ChannelNotifyEnv(const std::shared_ptr<CChannel>& channel, int status);
  friend void ChannelThreadMain(std::shared_ptr<CChannel> channel);

  CChannel() = default;
  // Lends the socket to a caller on another thread; none once torn down.
  CZvSocket* BorrowSocket();
  void ReturnSocket();
  // Takes the connect callback once (null when already taken).
  ICallback* TakeConnectCallback();
  void Teardown();
  void MarkFinished();

  int64_t m_creationTime = 0;
  std::string m_appName, m_appKey, m_token, m_deviceId, m_host;
  uint16_t m_port = 0;
  std::atomic<ICallback*> m_connectCallback{nullptr};
  std::unique_ptr<SocketHandler> m_handler;
  std::unique_ptr<CZvSocket> m_socket;
  std::atomic<bool> m_running{false};
  std::atomic<bool> m_destroying{false};
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_selectIntervalMs{1000};
  std::atomic<bool> m_finished{false};

  // Other threads borrow the socket; tear-down waits until none holds it.
  std::mutex m_lendMutex;
  std::condition_variable m_lendChanged;
  int m_borrowers = 0;
  bool m_socketGone = false;
  bool m_threadDone = false;
};

// The current channel, or none.
std::shared_ptr<CChannel> CurrentChannel();
// Stops the current channel with a DISCONNECT code (2, 3 or 4).
void DestroyChannel(int code);
void StopChannel(const std::shared_ptr<CChannel>& channel, int code);
// Hand a command's packet to the channel. With no channel, a destroying one or
// one already torn down, the command hears 30001 with an empty text.
void ChannelPublish(const std::shared_ptr<CChannel>& channel, const std::string& topic,
                    const std::string& targetId, int qos, const uint8_t* payload, size_t length,
                    ICallback* command);
void ChannelQuery(const std::shared_ptr<CChannel>& channel, const std::string& method,
                  const std::string& targetId, int qos, const uint8_t* payload, size_t length,
                  ICallback* command);
// Environment statuses 101-107 (network lost, suspended, resumed, chat-room
// heartbeat, background grace period over); 107 stops the channel as
// StopChannel with code 2 does.
void ChannelNotifyEnv(const std::shared_ptr<CChannel>& channel, int status);

// Device information for the CONNECT will message: the five texts joined with
// "|", every "-" replaced by "_".
void SetDeviceInformation(const std::string& manufacturer, const std::string& model,
                          const std::string& osVersion, const std::string& network,
                          const std::string& carrier);
std::string DeviceInformation();

// Idle wait of the network loop in milliseconds (1000). Tests that drive the
// clock by hand lower it so that each check runs soon after a clock step.
void SetIdleSelectInterval(int milliseconds);
int IdleSelectInterval();
// Network threads that have not yet ended (for orderly shutdown in tests).
int LiveChannelThreads();
// Makes the next network-thread start fail, as a failed pthread_create would.
void FailNextChannelThreadStartForTesting();

}  // namespace Zuvonet
