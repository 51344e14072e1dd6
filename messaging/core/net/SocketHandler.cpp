/*
 * Drives a set of sockets from one thread: Add only queues, and each Select admits the queue,
 * polls the admitted descriptors once and dispatches their events. It then runs the connect, timer
 * and close passes only when sockets raised their flags, erases scheduled removals and hands
 * rejected sockets OnDelete. Sockets are kept by descriptor but removed by uid, so a newer socket
 * reusing a descriptor number is not erased by mistake. Only per-descriptor interest is locked,
 * since SendBuf may change it from other threads.
 */
#include "messaging/core/net/SocketHandler.h"

#include "messaging/core/base/Clock.h"
#include "messaging/core/base/ProtocolLog.h"
#include "messaging/core/net/Socket.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>

namespace Zuvonet {

// Closes every admitted socket's descriptor but deletes none; queued or rejected sockets get
// neither Close nor OnDelete.
SocketHandler::~SocketHandler() {
  for (auto& [fd, socket] : m_sockets)
    if (socket) socket->Close();
  m_sockets.clear();
  m_addQueue.clear();
  m_rejected.clear();
  m_removals.clear();
}

void SocketHandler::Add(ZVSocket* socket) {
  if (socket) m_addQueue.push_back(socket);
}

// Called from a socket's destructor. The first map entry holding this socket or a null pointer is
// erased with its interest and the search ends there; otherwise the socket is dropped from the add
// queue or from the rejected list.
void SocketHandler::Remove(ZVSocket* socket) {
  for (auto it = m_sockets.begin(); it != m_sockets.end(); ++it) {
    if (it->second == socket || it->second == nullptr) {
      LogInfo("Remove, -1, Socket destructor called while still in use");
      ClearInterest(it->first);
      m_sockets.erase(it);
      return;
    }
  }
  auto queued = std::find(m_addQueue.begin(), m_addQueue.end(), socket);
  if (queued != m_addQueue.end()) {
    LogInfo("Remove, -2, Socket destructor called while still in use");
    m_addQueue.erase(queued);
    return;
  }
  auto rejected = std::find(m_rejected.begin(), m_rejected.end(), socket);
  if (rejected != m_rejected.end()) {
    LogInfo("Remove, -3, Socket destructor called while still in use");
    m_rejected.erase(rejected);
  }
}

// A socket without a descriptor is ignored, so a closed socket cannot recreate an entry.
void SocketHandler::SetInterest(ZVSocket* socket, bool read, bool write) {
  const int fd = socket ? socket->GetSocket() : -1;
  if (fd < 0) return;
  std::lock_guard<std::mutex> lock(m_interestMutex);
  Interest& interest = m_interest[fd];
  interest.read = read;
  interest.write = write;
}

void SocketHandler::ClearInterest(int fd) {
  std::lock_guard<std::mutex> lock(m_interestMutex);
  m_interest.erase(fd);
}

bool SocketHandler::WantsRead(int fd) {
  std::lock_guard<std::mutex> lock(m_interestMutex);
  auto it = m_interest.find(fd);
  return it != m_interest.end() && it->second.read;
}

bool SocketHandler::WantsWrite(int fd) {
  std::lock_guard<std::mutex> lock(m_interestMutex);
  auto it = m_interest.find(fd);
  return it != m_interest.end() && it->second.write;
}

bool SocketHandler::Contains(ZVSocket* socket) {
  for (auto& [fd, s] : m_sockets)
    if (s == socket) return true;
  return false;
}

size_t SocketHandler::SocketCount() { return m_sockets.size() + m_addQueue.size() + m_rejected.size(); }

// Example: 1 second and 500000 microseconds wait 1500 ms. Rejected sockets get OnDelete only after
// the passes and are then forgotten.
int SocketHandler::Select(long seconds, long microseconds) {
  if (!m_addQueue.empty()) ProcessAdds();
  const long timeoutMs = seconds * 1000 + microseconds / 1000;
  int result = WaitAndDispatch(static_cast<int>(timeoutMs));
  if (m_connectCheck) CheckConnects();
  if (m_timerCheck) CheckTimers(NowSeconds());
  if (m_closeCheck) CheckCloses();
  if (!m_removals.empty()) ProcessRemovals();
  while (!m_rejected.empty()) {
    ZVSocket* socket = m_rejected.front();
    m_rejected.erase(m_rejected.begin());
    socket->OnDelete();
  }
  return result;
}

// At 1024 admitted sockets it stops and leaves the rest queued for the next Select. For a
// descriptor already mapped, uids decide: a newer socket evicts the old one at once, the same
// socket added twice is ignored, and an older one is rejected.
void SocketHandler::ProcessAdds() {
  while (!m_addQueue.empty()) {
    if (m_sockets.size() >= kMaxSockets) {
      LogInfo("Select, %u, socket limit reached", static_cast<unsigned>(m_sockets.size()));
      return;
    }
    ZVSocket* socket = m_addQueue.front();
    m_addQueue.pop_front();
    if (!socket || socket->GetSocket() < 0) {
      LogInfo("Add, -1, Invalid socket");
      if (socket) m_rejected.push_back(socket);
      continue;
    }
    const int fd = socket->GetSocket();
    auto existing = m_sockets.find(fd);
    if (existing != m_sockets.end()) {
      ZVSocket* old = existing->second;
      if (old && socket->uid() > old->uid()) {
        LogInfo("Add, %d, Replacing socket already in controlled queue (newer uid)", fd);
        ScheduleRemoval(old);
        ProcessRemovals();  // frees the slot before the newer one takes it
      } else if (old && socket->uid() == old->uid()) {
        LogInfo("Add, %d, Attempt to add socket already in controlled queue (same uid)", fd);
        if (old != socket) m_rejected.push_back(socket);
        continue;
      } else {
        LogInfo("Add, %d, Attempt to add socket already in controlled queue (older uid)", fd);
        m_rejected.push_back(socket);
        continue;
      }
    }
    Admit(socket);
  }
}

// A socket already marked for close enters the map only to be scheduled for removal and closed, so
// it leaves in this Select. A connecting socket watches only for writability, which signals the
// connect's end; the others read, and write too while output is queued.
void SocketHandler::Admit(ZVSocket* socket) {
  const int fd = socket->GetSocket();
  if (socket->CloseAndDelete()) {
    LogInfo("Add, %d, Added socket with SetCloseAndDelete() true", fd);
    m_sockets[fd] = socket;
    ScheduleRemoval(socket);
    socket->Close();
    return;
  }
  if (socket->ConnectPending()) m_connectCheck = true;
  if (socket->TimerArmed()) m_timerCheck = true;
  auto* tcp = socket->AsTcp();
  if (tcp && tcp->Connecting())
    SetInterest(socket, false, true);
  else
    SetInterest(socket, true, tcp && tcp->PendingOutputBytes() > 0);
  m_sockets[fd] = socket;
}

// Skips null entries, sockets whose descriptor changed or closed, and broken ones, which are left
// to the close pass. POLLPRI is always requested; a negative timeout becomes 0, so poll never
// blocks without bound.
int SocketHandler::WaitAndDispatch(int timeoutMs) {
  std::vector<pollfd> fds;
  std::vector<ZVSocket*> owners;
  fds.reserve(m_sockets.size());
  for (auto& [fd, socket] : m_sockets) {
    // A descriptor closed or replaced behind the map's back is dropped, not polled.
    if (!socket || fd < 0 || socket->GetSocket() != fd || socket->IsBroken()) {
      LogError("fd_set3:%d", fd);
      if (socket && !socket->IsBroken()) ScheduleRemoval(socket);
      continue;
    }
    short events = 0;
    {
      std::lock_guard<std::mutex> lock(m_interestMutex);
      auto it = m_interest.find(fd);
      if (it != m_interest.end()) {
        if (it->second.read) events |= POLLIN;
        if (it->second.write) events |= POLLOUT;
      }
    }
    fds.push_back(pollfd{fd, static_cast<short>(events | POLLPRI), 0});
    owners.push_back(socket);
  }
  int result = poll(fds.empty() ? nullptr : fds.data(), fds.size(), timeoutMs < 0 ? 0 : timeoutMs);
  if (result < 0) {
    if (errno != EINTR) LogError("select(): %d %s\n", errno, strerror(errno));
    return -1;
  }
  if (result == 0) return 0;
  for (size_t i = 0; i < fds.size(); ++i) {
    const short revents = fds[i].revents;
    if (!revents) continue;
    ZVSocket* socket = owners[i];
    if (revents & POLLNVAL) {
      LogError("fd_set2:%d", fds[i].fd);
      ScheduleRemoval(socket);
      continue;
    }
    // Errors and hang-ups surface through the read, write or SO_ERROR that follows.
    const bool wantsRead = fds[i].events & POLLIN;
    const bool wantsWrite = fds[i].events & POLLOUT;
    if (wantsRead && (revents & (POLLIN | POLLHUP | POLLERR))) socket->OnRead();
    // A handler may close or replace the descriptor; the remaining events of this entry are then
    // skipped.
    if (socket->GetSocket() != fds[i].fd) continue;
    if (wantsWrite && (revents & (POLLOUT | POLLHUP | POLLERR))) socket->OnWrite();
    if (socket->GetSocket() != fds[i].fd) continue;
    if (revents & POLLPRI) socket->OnSelectError();
  }
  return result;
}

// Marks each connect-pending socket connected before its callbacks and flushes bytes queued during
// the connect before OnConnected, so whatever OnConnected sends goes behind them.
void SocketHandler::CheckConnects() {
  m_connectCheck = false;
  for (auto& [fd, socket] : m_sockets) {
    if (!socket || !socket->ConnectPending()) continue;
    socket->SetConnected(true);
    if (auto* tcp = socket->AsTcp()) {
      // Bytes queued before the connect go out before anything else.
      if (tcp->PendingOutputBytes() > 0) tcp->OnWrite();
    }
    socket->OnConnected();
    socket->SetConnectPending(false);
  }
}

// The check flag stays set while any timer is armed, so the pass repeats each Select; a timer is
// disarmed before its callback, so it fires once unless re-armed.
void SocketHandler::CheckTimers(int64_t nowSeconds) {
  m_timerCheck = false;
  for (auto& [fd, socket] : m_sockets) {
    if (!socket || !socket->TimerArmed()) continue;
    m_timerCheck = true;
    if (!socket->TimerExpired(nowSeconds)) continue;
    socket->SetTimer(0);
    auto* tcp = socket->AsTcp();
    if (tcp && tcp->Connecting())
      tcp->OnConnectTimedOut();
    else
      socket->OnTimeoutExpired();
  }
}

// Skips sockets already scheduled; the flag stays set while any closing socket remains. Broken
// sockets are scheduled without Close. A connected TCP socket drains for up to 4 seconds: it waits
// while output is pending, then shuts the write side, and once that is shut it is closed and
// scheduled. Example: a request at 100 with bytes still queued at 105 gives 5 > 4, so it stays
// mapped for its owner.
void SocketHandler::CheckCloses() {
  m_closeCheck = false;
  for (auto& [fd, socket] : m_sockets) {
    if (!socket || !socket->CloseAndDelete()) continue;
    if (std::find(m_removals.begin(), m_removals.end(), socket->uid()) != m_removals.end()) continue;
    m_closeCheck = true;
    auto* tcp = socket->AsTcp();
    if (tcp && tcp->TakeDeferredDisconnect()) {
      // A send broke it: what the peer sent before (acknowledgements of
      // messages it holds) is still read and handled.
      tcp->ReadWhatArrived();
      tcp->ReportDisconnect();
    }
    if (socket->IsBroken()) {
      ScheduleRemoval(socket);
      continue;
    }
    if (tcp && socket->IsConnected()) {
      if (tcp->DrainOnClose() && socket->SecondsSinceCloseRequest() <= 4) {
        const size_t pending = tcp->PendingOutputBytes();
        if (pending > 0) {
          LogInfo("Closing, %u, Sending all data before closing", static_cast<unsigned>(pending));
        } else if (tcp->WriteShutDown()) {
          socket->Close();
          ScheduleRemoval(socket);
        } else {
          if (shutdown(fd, SHUT_WR) != 0) LogInfo("graceful shutdown,%d,%s", errno, strerror(errno));
          tcp->SetWriteShutDown();
        }
      }
      // Otherwise the owner closes it when the channel ends.
      continue;
    }
    socket->Close();
    LogInfo("Closing, %d", fd);
    ScheduleRemoval(socket);
  }
}

// OnDelete runs when the removal is scheduled; the map entry stays until ProcessRemovals finds its
// uid.
void SocketHandler::ScheduleRemoval(ZVSocket* socket) {
  socket->OnDelete();
  m_removals.push_back(socket->uid());
}

void SocketHandler::ProcessRemovals() {
  for (uint64_t uid : m_removals) {
    for (auto it = m_sockets.begin(); it != m_sockets.end(); ++it) {
      if (it->second && it->second->uid() == uid) {
        ClearInterest(it->first);
        m_sockets.erase(it);
        break;
      }
    }
  }
  m_removals.clear();
}

}  // namespace Zuvonet
