#pragma once
// The loop that drives a channel's sockets: admits queued sockets, waits on
// their descriptors with poll() (no fd_set, so any descriptor number is safe),
// calls their events, then runs the connect, timer and close passes they asked
// for. It never destroys a socket; it only forgets it.

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

namespace Zuvonet {

class ZVSocket;

class ISocketHandler {
 public:
  virtual ~ISocketHandler() = default;
  virtual void Add(ZVSocket* socket) = 0;
  virtual void Remove(ZVSocket* socket) = 0;
  virtual int WaitAndDispatch(int timeoutMs) = 0;
  virtual void SetInterest(ZVSocket* socket, bool read, bool write) = 0;
  virtual int Select(long seconds, long microseconds) = 0;
  virtual bool Contains(ZVSocket* socket) = 0;
  virtual size_t SocketCount() = 0;
  virtual size_t MaxSockets() = 0;
  virtual void SetConnectCheck(bool flag) = 0;
  virtual void SetTimerCheck(bool flag) = 0;
  virtual void SetCloseCheck(bool flag) = 0;
};

class SocketHandler : public ISocketHandler {
 public:
  static constexpr size_t kMaxSockets = 1024;

  SocketHandler() = default;
  ~SocketHandler() override;
  SocketHandler(const SocketHandler&) = delete;
  SocketHandler& operator=(const SocketHandler&) = delete;

  void Add(ZVSocket* socket) override;
  void Remove(ZVSocket* socket) override;
  int WaitAndDispatch(int timeoutMs) override;
  // Callable from any thread (a socket's SendBuf on a requesting thread).
  void SetInterest(ZVSocket* socket, bool read, bool write) override;
  int Select(long seconds, long microseconds) override;
  bool Contains(ZVSocket* socket) override;
  size_t SocketCount() override;
  size_t MaxSockets() override { return kMaxSockets; }
  void SetConnectCheck(bool flag) override { m_connectCheck = flag; }
  void SetTimerCheck(bool flag) override { m_timerCheck = flag; }
  void SetCloseCheck(bool flag) override { m_closeCheck = flag; }

  // Interest of a descriptor (tests and diagnostics).
  bool WantsRead(int fd);
  bool WantsWrite(int fd);

 private:
  struct Interest {
    bool read = false;
    bool write = false;
  };

  void ProcessAdds();
  void Admit(ZVSocket* socket);
  void CheckConnects();
  void CheckTimers(int64_t nowSeconds);
  void CheckCloses();
  void ScheduleRemoval(ZVSocket* socket);
  void ProcessRemovals();
  void ClearInterest(int fd);

  // Sockets by descriptor; only the network thread touches these.
  std::map<int, ZVSocket*> m_sockets;
  std::deque<ZVSocket*> m_addQueue;
  std::vector<ZVSocket*> m_rejected;
  std::vector<uint64_t> m_removals;

  std::mutex m_interestMutex;  // SetInterest comes from other threads too
  std::map<int, Interest> m_interest;

  std::atomic<bool> m_connectCheck{false};
  std::atomic<bool> m_timerCheck{false};
  std::atomic<bool> m_closeCheck{false};
};

}  // namespace Zuvonet
