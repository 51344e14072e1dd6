/*
 * Keeps at most one current channel in the process and runs each channel's detached network
 * thread. Create either returns a channel made within the reuse window or stops the live one,
 * builds a new one, publishes it as current and starts a thread in ChannelThreadMain. That thread
 * connects, loops on Select with pings and timeout checks until m_stop, then tears down, clears
 * the current slot if it still holds this channel, and marks it finished. Other threads reach the
 * socket only through BorrowSocket and ReturnSocket, and Teardown waits for every borrower to
 * return before closing the socket.
 */
#include "messaging/core/net/Channel.h"

#include "messaging/core/api/ResultCodes.h"
#include "messaging/core/base/Clock.h"
#include "messaging/core/base/ProtocolLog.h"
#include "messaging/core/net/SocketHandler.h"
#include "messaging/core/wire/Packets.h"

#include <pthread.h>

#include <chrono>

namespace Zuvonet {

void ChannelThreadMain(std::shared_ptr<CChannel> channel);

namespace {

// Never destroyed, like every state the engine's threads share: a network thread may
// still be ending its channel while exit() runs the destructors of statics.
std::mutex& g_channelMutex = *new std::mutex;
// Holds a strong reference, so the current channel outlives every other holder until it is reset
// under g_channelMutex.
std::shared_ptr<CChannel>& g_currentChannel = *new std::shared_ptr<CChannel>;

std::mutex& g_deviceMutex = *new std::mutex;
std::string& g_deviceInfo = *new std::string;

// Copied into each channel when Create builds it, so a change affects only channels made
// afterwards.
std::atomic<int> g_idleSelectMs{1000};
// Raised before pthread_create so that a thread which ends at once cannot drive it below zero;
// each return path of ChannelThreadMain lowers it exactly once.
std::atomic<int> g_liveThreads{0};
std::atomic<bool> g_failNextThreadStart{false};

void* ThreadEntry(void* arg) {
  // Takes ownership of the heap copy made in StartThread and moves it out, so from here the thread
  // holds its own reference.
  std::unique_ptr<std::shared_ptr<CChannel>> channel(static_cast<std::shared_ptr<CChannel>*>(arg));
  ChannelThreadMain(std::move(*channel));
  return nullptr;
}

// Starts the detached network thread; false when it could not start.
bool StartThread(const std::shared_ptr<CChannel>& channel) {
  // exchange clears the flag, so one call to FailNextChannelThreadStartForTesting fails exactly
  // one start.
  if (g_failNextThreadStart.exchange(false)) {
    LogError("pthread_create failed");
    return false;
  }
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) {
    LogError("pthread_attr_init failed");
    return false;
  }
  bool ok = true;
  // Nobody joins a detached thread; its end is seen through MarkFinished, WaitFinished and
  // LiveChannelThreads.
  if (pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED) != 0) {
    LogError("pthread_attr_setdetachstate failed");
    ok = false;
  }
  if (ok) {
    // The copy crosses pthread_create as a void pointer; it is deleted here if creation fails,
    // otherwise ThreadEntry frees it.
    auto* arg = new std::shared_ptr<CChannel>(channel);
    ++g_liveThreads;
    pthread_t thread;
    if (pthread_create(&thread, &attr, ThreadEntry, arg) != 0) {
      LogError("pthread_create failed");
      --g_liveThreads;
      delete arg;
      ok = false;
    }
  }
  // A failed destroy is only logged; the result still reports whether the thread started.
  if (pthread_attr_destroy(&attr) != 0) LogInfo("pthread_attr_destroy failed");
  return ok;
}

}  // namespace

// ---- settings ---------------------------------------------------------------

void SetIdleSelectInterval(int milliseconds) { g_idleSelectMs = milliseconds > 0 ? milliseconds : 1; }
int IdleSelectInterval() { return g_idleSelectMs; }
int LiveChannelThreads() { return g_liveThreads; }
void FailNextChannelThreadStartForTesting() { g_failNextThreadStart = true; }

void SetDeviceInformation(const std::string& manufacturer, const std::string& model,
                          const std::string& osVersion, const std::string& network,
                          const std::string& carrier) {
  LogInfo("manufacturer:%s,model:%s,osVersion:%s,network:%s,operator:%s", manufacturer.c_str(), model.c_str(),
          osVersion.c_str(), network.c_str(), carrier.c_str());
  // Built before taking the lock, so the lock is held only for the assignment.
  std::string info = BuildDeviceInfo(manufacturer, model, osVersion, network, carrier);
  std::lock_guard<std::mutex> lock(g_deviceMutex);
  g_deviceInfo = std::move(info);
}

// Returns a copy under the lock, so a concurrent SetDeviceInformation cannot change the text while
// it is read.
std::string DeviceInformation() {
  std::lock_guard<std::mutex> lock(g_deviceMutex);
  return g_deviceInfo;
}

// ---- channel ----------------------------------------------------------------

std::shared_ptr<CChannel> CurrentChannel() {
  // The returned copy keeps the channel alive even if the slot is reset right after.
  std::lock_guard<std::mutex> lock(g_channelMutex);
  return g_currentChannel;
}

std::shared_ptr<CChannel> CChannel::Reusable() {
  std::shared_ptr<CChannel> current = CurrentChannel();
  // Example: a channel made at second 100 is reused at second 102 (2 is not greater than 2) but
  // not at 103; a destroying channel is never reused.
  if (!current || current->destroying() || NowSeconds() - current->creationTime() > kReuseWindowSeconds)
    return nullptr;
  return current;
}

std::shared_ptr<CChannel> CChannel::Create(const std::string& appName, const std::string& deviceId,
                                           const std::string& appKey, const std::string& token,
                                           const std::string& host, uint16_t port, ICallback* connectCallback,
                                           const std::function<bool()>& wanted) {
  if (std::shared_ptr<CChannel> reused = Reusable()) {
    LogInfo("channel reuse:%x,time interval:%ld s\n",
            static_cast<unsigned>(reinterpret_cast<uintptr_t>(reused.get())),
            static_cast<long>(NowSeconds() - reused->creationTime()));
    // Only the new caller hears this; the reused channel keeps its own connect callback.
    if (connectCallback) connectCallback->OnResult(kErrReconnectTooSoon, "reconnect in 3s");
    return reused;
  }
  std::shared_ptr<CChannel> current = CurrentChannel();
  if (current && !current->destroying()) {
    // DestroyChannel does not wait for the old thread to end; the one-second sleep is the only
    // pause before the new channel is made.
    DestroyChannel(3);
    SleepMilliseconds(1000);
  }
  if (wanted && !wanted()) {
    LogInfo("connect ended before its channel was made");
    return nullptr;
  }

  std::shared_ptr<CChannel> channel(new CChannel());
  channel->m_appName = appName;
  channel->m_deviceId = deviceId;
  channel->m_appKey = appKey;
  channel->m_token = token;
  channel->m_host = host;
  channel->m_port = port;
  channel->m_connectCallback = connectCallback;
  channel->m_selectIntervalMs = IdleSelectInterval();
  channel->m_handler = std::make_unique<SocketHandler>();
  // The socket refers to the handler and to the channel; Teardown destroys the socket before the
  // handler.
  channel->m_socket = std::make_unique<CZvSocket>(*channel->m_handler, channel.get(), connectCallback);
  channel->m_creationTime = NowSeconds();
  {
    std::lock_guard<std::mutex> lock(g_channelMutex);
    // Published before the thread starts, so the thread's clean-up can compare against it and
    // CurrentChannel sees it at once.
    g_currentChannel = channel;
  }
  LogInfo("create channel:%x,ip:%s,port:%u\n",
          static_cast<unsigned>(reinterpret_cast<uintptr_t>(channel.get())), host.c_str(), port);
  if (!StartThread(channel)) {
    // Without a thread nobody would ever answer or end this channel: answer
    // now and take it down, so the next connect makes a fresh one.
    {
      std::lock_guard<std::mutex> lock(g_channelMutex);
      if (g_currentChannel == channel) g_currentChannel.reset();
    }
    // Marks the channel destroying, so StopChannel and sends reject it; taking the stored callback
    // leaves the report at the end of this block as the only one.
    channel->m_destroying = true;
    channel->TakeConnectCallback();
    channel->Teardown();
    channel->MarkFinished();
    if (connectCallback) connectCallback->OnResult(kErrConnectFailed, "failed to connect");
  }
  return channel;
}

CChannel::~CChannel() = default;

ICallback* CChannel::TakeConnectCallback() {
  // exchange lets exactly one of the thread's failure paths, its loop exit and Create's failed
  // start report the connect result.
  ICallback* callback = m_connectCallback.exchange(nullptr);
  if (callback) LogInfo("set callback as NULL after use it(%p).", static_cast<void*>(callback));
  return callback;
}

CZvSocket* CChannel::BorrowSocket() {
  std::lock_guard<std::mutex> lock(m_lendMutex);
  // Null once Teardown has begun, so no borrow can start after its wait; every non-null result
  // must be matched by one ReturnSocket.
  if (m_socketGone || !m_socket) return nullptr;
  ++m_borrowers;
  return m_socket.get();
}

void CChannel::ReturnSocket() {
  std::lock_guard<std::mutex> lock(m_lendMutex);
  --m_borrowers;
  m_lendChanged.notify_all();
}

void CChannel::Teardown() {
  {
    // No new borrowers; wait for callers still inside the socket.
    std::unique_lock<std::mutex> lock(m_lendMutex);
    m_socketGone = true;
    // The wait releases m_lendMutex, so ReturnSocket can still lower the count and wake it.
    m_lendChanged.wait(lock, [&] { return m_borrowers == 0; });
  }
  if (m_socket) {
    m_socket->Close();
    SleepMilliseconds(1000);
    // Fails every waiting request with 30003 and leaves the handler.
    m_socket.reset();
  }
  // Released after the socket, which holds a reference to the handler.
  m_handler.reset();
}

void CChannel::MarkFinished() {
  std::lock_guard<std::mutex> lock(m_lendMutex);
  // m_threadDone is written under the mutex for WaitFinished's predicate; m_finished is the atomic
  // read by finished().
  m_threadDone = true;
  m_finished = true;
  m_lendChanged.notify_all();
}

bool CChannel::WaitFinished(int timeoutMs) {
  std::unique_lock<std::mutex> lock(m_lendMutex);
  // False when the timeout passes before the thread has finished.
  return m_lendChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_threadDone; });
}

void CChannel::SetMessageIdCounterForTesting(uint16_t value) {
  if (CZvSocket* socket = BorrowSocket()) {
    socket->SetMessageIdCounterForTesting(value);
    ReturnSocket();
  }
}

void ChannelThreadMain(std::shared_ptr<CChannel> channel) {
  if (!channel) {
    LogInfo("parameter invalid!\n");
    --g_liveThreads;
    return;
  }
  // A second thread for a channel that is already running returns without touching it.
  if (channel->m_running) {
    LogInfo("Thread is running!\n");
    --g_liveThreads;
    return;
  }
  CZvSocket* socket = channel->m_socket.get();
  SocketHandler* handler = channel->m_handler.get();
  if (!socket || !handler) {
    LogError("failed to create socket or handler\n");
  } else {
    socket->SetTimer(30);
    if (!socket->ConnectTo(channel->m_host, channel->m_port)) {
      if (ICallback* callback = channel->TakeConnectCallback()) {
        callback->OnResult(kErrConnectFailed, "failed to connect");
      }
      LogError("failed to connect server\n");
    } else {
      handler->Add(socket);
      int64_t lastPing = NowSeconds();
      LogInfo(">>>Enter main loop\n");
      channel->m_running = true;
      // A first Select pass with a zero timeout before the timed loop begins.
      handler->Select(0, 0);
      while (!channel->m_stop) {
        const int ms = channel->m_selectIntervalMs;
        // Example: 1500 ms becomes 1 second and 500000 microseconds.
        handler->Select(ms / 1000, (ms % 1000) * 1000);
        const int64_t now = NowSeconds();
        // Pings every 180 seconds, counted from when the loop was entered.
        if (now - lastPing >= CChannel::kPingIntervalSeconds) {
          socket->SendPing();
          lastPing = now;
        }
        socket->CheckPong();
        socket->CheckConnectAck();
        socket->CheckWaitingTimeouts();
      }
      LogInfo(">>>Leave main loop\n");
      // The loop ended without a destroy while the connect was never answered: after a second the
      // caller hears kErrNotConnected, unless another path took the callback first.
      if (!channel->m_destroying && channel->m_connectCallback.load()) {
        SleepMilliseconds(1000);
        if (ICallback* callback = channel->TakeConnectCallback()) {
          callback->OnResult(kErrNotConnected, "network unavaliable");
        }
      }
      channel->m_running = false;
    }
  }
  LogInfo("destruction\n");
  // Every path reaches teardown, including a failed connect and a missing socket or handler.
  channel->Teardown();
  {
    std::lock_guard<std::mutex> lock(g_channelMutex);
    // A later Create may already have replaced the slot; only this channel's own entry is cleared.
    if (g_currentChannel == channel) g_currentChannel.reset();
  }
  channel->MarkFinished();
  // Drops the thread's reference before the count falls, so a count of zero means no network
  // thread still holds a channel.
  channel.reset();
  --g_liveThreads;
}

void DestroyChannel(int code) {
  LogInfo("DestroyChannel for %d", code);
  std::shared_ptr<CChannel> current = CurrentChannel();
  if (current) StopChannel(current, code);
}

void StopChannel(const std::shared_ptr<CChannel>& channel, int code) {
  if (!channel) return;
  // Only the first stop acts; later calls just log.
  if (channel->m_destroying.exchange(true)) {
    LogInfo("Channel is destroying.");
    return;
  }
  if (CZvSocket* socket = channel->BorrowSocket()) {
    socket->SendDisconnect(code);
    channel->ReturnSocket();
  } else {
    // With the socket gone, no DISCONNECT can be sent, so the loop is told to end directly.
    channel->SetStop();
  }
}

// Lends the channel's socket to `send`; a request that cannot go out is
// answered with 30001 instead. The two callers log "destroying" differently.
template <typename Send>
void SendThroughChannel(const std::shared_ptr<CChannel>& channel, ICallback* command,
                        const char* destroyingLog, Send send) {
  if (!CurrentChannel()) LogInfo("instance was freed\n");
  if (!channel) {
    if (command) command->OnResult(kErrNetUnavailable, "");
    return;
  }
  if (channel->destroying()) {
    LogInfo("%s", destroyingLog);
    if (command) command->OnResult(kErrNetUnavailable, "");
    return;
  }
  CZvSocket* socket = channel->BorrowSocket();
  if (!socket) {
    LogInfo("instance was freed\n");
    if (command) command->OnResult(kErrNetUnavailable, "");
    return;
  }
  // The socket stays borrowed through the send, so Teardown cannot close it midway.
  send(*socket);
  channel->ReturnSocket();
}

void ChannelPublish(const std::shared_ptr<CChannel>& channel, const std::string& topic,
                    const std::string& targetId, int qos, const uint8_t* payload, size_t length,
                    ICallback* command) {
  SendThroughChannel(channel, command, "destroying", [&](CZvSocket& socket) {
    socket.SendPublish(topic, targetId, qos, payload, length, command);
  });
}

void ChannelQuery(const std::shared_ptr<CChannel>& channel, const std::string& method,
                  const std::string& targetId, int qos, const uint8_t* payload, size_t length,
                  ICallback* command) {
  SendThroughChannel(channel, command, "destroying\n", [&](CZvSocket& socket) {
    socket.SendQuery(method, targetId, qos, payload, length, command);
  });
}

void ChannelNotifyEnv(const std::shared_ptr<CChannel>& channel, int status) {
  if (!CurrentChannel() || !channel) {
    LogInfo("instance was freed\n");
    CallStatusHandler(kErrNetUnavailable, "");
    return;
  }
  if (channel->destroying()) {
    LogInfo("destroying");
    return;
  }
  if (status == 107) {
    // The app's own DISCONNECT ends the channel as Disconnect(2) does: a
    // connect after it makes a new one and leaves this one to read the
    // answers of its texts, rather than taking it for a live one to replace.
    StopChannel(channel, 2);
    return;
  }
  // After teardown other statuses are dropped silently, unlike a missing channel, which reports
  // 30001 to the status handler.
  if (CZvSocket* socket = channel->BorrowSocket()) {
    socket->NotifyEnvStatus(status);
    channel->ReturnSocket();
  }
}

}  // namespace Zuvonet
