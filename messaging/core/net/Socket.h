#pragma once
// Non-blocking TCP socket driven by the socket handler's loop. Everything runs
// on the channel's network thread except SendBuf, which requesting threads
// call too; one lock per socket serialises the output queue and the writes.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>

namespace Zuvonet {

class ISocketHandler;
class TcpSocket;

class ZVSocket {
 public:
  explicit ZVSocket(ISocketHandler& handler);
  virtual ~ZVSocket();
  ZVSocket(const ZVSocket&) = delete;
  ZVSocket& operator=(const ZVSocket&) = delete;

  virtual int Close();
  virtual bool IsReady();
  // 0 sent or queued, -3 queued until the connect completes, -2 not ready,
  // -1 the send failed (the socket is then closing).
  virtual int SendBuf(const void* bytes, size_t count);
  virtual void OnRead() {}
  virtual void OnWrite() {}
  virtual void OnSelectError();
  virtual void OnDelete() {}
  virtual void OnConnected() {}
  virtual void OnConnectFailed() {}
  virtual void SetDefaultOptions(int fd) = 0;
  virtual void OnDisconnect() {}
  virtual void OnTimeoutExpired() {}
  virtual void OnConnectTimedOut() {}
  virtual TcpSocket* AsTcp() { return nullptr; }

  int GetSocket() const { return m_fd.load(); }
  ISocketHandler& Handler() const { return m_handler; }
  uint64_t uid() const { return m_uid; }

  void SetConnected(bool value) { m_connected = value; }
  bool IsConnected() const { return m_connected; }
  bool CloseAndDelete() const { return m_closeAndDelete; }
  void SetCloseAndDelete();
  void SetBroken() { m_broken = true; }
  bool IsBroken() const { return m_broken; }
  void SetConnectPending(bool value);
  bool ConnectPending() const { return m_connectPending; }
  int64_t SecondsSinceCloseRequest() const;

  void SetTimer(int seconds);
  bool TimerArmed() const;
  bool TimerExpired(int64_t nowSeconds) const;

 protected:
  int PendingSocketError(int fd);
  int CreateDescriptor(int family, int type, int protocol);
  bool MakeNonBlocking(int fd);
  // Base close of the descriptor; the caller holds m_ioMutex.
  int CloseDescriptorLocked();

  ISocketHandler& m_handler;
  std::atomic<int> m_fd{-1};
  // Guards the descriptor's writes and close, and the output queue.
  std::mutex m_ioMutex;

 private:
  std::atomic<bool> m_closeAndDelete{false};
  std::atomic<int64_t> m_closeRequestTime{0};
  std::atomic<bool> m_connected{false};
  std::atomic<int64_t> m_timerStart{0};
  std::atomic<int> m_timerSeconds{0};
  std::atomic<bool> m_broken{false};
  std::atomic<bool> m_connectPending{false};
  const uint64_t m_uid;
};

class TcpSocket : public ZVSocket {
 public:
  static constexpr size_t kBlockSize = 20480;
  // What ReadWhatArrived reads at most (1.3 MB).
  static constexpr int kMaxBlocksReadOnBreak = 64;

  explicit TcpSocket(ISocketHandler& handler);
  ~TcpSocket() override;

  int Close() override;
  bool IsReady() override;
  int SendBuf(const void* bytes, size_t count) override;
  void OnRead() override;
  void OnWrite() override;
  void SetDefaultOptions(int fd) override;
  void OnConnectTimedOut() override;
  TcpSocket* AsTcp() override { return this; }
  virtual void OnBytesReceived(const uint8_t* /*bytes*/, size_t /*count*/) {}

  // True when a descriptor is connected or connecting.
  bool ConnectTo(const std::string& host, uint16_t port);
  size_t PendingOutputBytes();
  bool Connecting() const { return m_connecting; }
  bool DrainOnClose() const { return m_drainOnClose; }
  bool WriteShutDown() const { return m_writeShutDown; }
  void SetWriteShutDown() { m_writeShutDown = true; }
  bool PreferIPv4() const { return m_preferIPv4; }
  void SetConnectTimeout(int seconds) { m_connectTimeoutSeconds = seconds; }

  // A send failed on some thread while locks were held; the handler's close
  // pass reports the disconnect on the network thread, once.
  bool TakeDeferredDisconnect() { return m_deferredDisconnect.exchange(false); }
  // Calls OnDisconnect at most once per socket.
  void ReportDisconnect();
  // Hands what the kernel holds from the peer to OnBytesReceived, until
  // nothing is left; for a socket a failed send broke, which is not read again.
  void ReadWhatArrived();

 private:
  struct Block {
    uint8_t bytes[kBlockSize];
    size_t readOffset = 0;
    size_t writeOffset = 0;
  };

  // Both need m_ioMutex.
  ssize_t TrySendLocked(const uint8_t* bytes, size_t count);
  void QueueOutputLocked(const uint8_t* bytes, size_t count);
  void UpdateInterestLocked();

  std::unique_ptr<uint8_t[]> m_receiveBuffer;
  std::atomic<bool> m_connecting{false};
  int m_connectTimeoutSeconds = 5;
  std::atomic<bool> m_drainOnClose{true};
  std::atomic<bool> m_writeShutDown{false};
  std::deque<std::unique_ptr<Block>> m_output;
  size_t m_pendingOutput = 0;
  bool m_preferIPv4 = true;
  std::atomic<bool> m_deferredDisconnect{false};
  std::atomic<bool> m_disconnectReported{false};
};

}  // namespace Zuvonet
