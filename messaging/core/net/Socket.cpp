/*
 * Wraps a non-blocking descriptor for the handler's poll loop. ZVSocket holds the descriptor, a
 * uid and the close, broken, connect-pending and timer flags, and tells the handler whenever a
 * flag needs one of its passes. TcpSocket adds resolution and a non-blocking connect, a block
 * queue for output the kernel has not taken yet, and reads passed to OnBytesReceived. A connect
 * finishes in OnWrite; the handler's connect pass then marks it connected and flushes queued
 * output. Failed sends and reads only mark the socket, and the close pass does the rest.
 */
#include "messaging/core/net/Socket.h"

#include "messaging/core/base/Clock.h"
#include "messaging/core/base/ProtocolLog.h"
#include "messaging/core/net/SocketHandler.h"

#include <fcntl.h>
#include <netdb.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace Zuvonet {

namespace {
// Starts at 1 and only grows, so each socket's uid is distinct and a later socket's is larger; the
// handler compares uids when two sockets share a descriptor number.
std::atomic<uint64_t> g_nextUid{1};

// Stream sockets never raise SIGPIPE: each send says so.
constexpr int kSendFlags = MSG_NOSIGNAL;
}  // namespace

// ---- ZVSocket ---------------------------------------------------------------

ZVSocket::ZVSocket(ISocketHandler& handler) : m_handler(handler), m_uid(g_nextUid++) {}

// Unregisters first so the handler's loop keeps no pointer to this object, then closes under the
// I/O lock so no SendBuf on another thread writes meanwhile.
ZVSocket::~ZVSocket() {
  m_handler.Remove(this);
  std::lock_guard<std::mutex> lock(m_ioMutex);
  if (m_fd.load() >= 0) CloseDescriptorLocked();
}

int ZVSocket::Close() {
  std::lock_guard<std::mutex> lock(m_ioMutex);
  if (m_fd.load() < 0) {
    LogInfo("Socket::Close, 0, file descriptor invalid");
    return 0;
  }
  return CloseDescriptorLocked();
}

// Interest is cleared while m_fd still holds the descriptor, because SetInterest ignores negative
// ones; m_fd becomes -1 even if close() fails, so the handler's loop drops the entry as stale.
int ZVSocket::CloseDescriptorLocked() {
  const int fd = m_fd.load();
  m_handler.SetInterest(this, false, false);
  int result = close(fd);
  if (result != 0) LogError("close,%d,%s", errno, strerror(errno));
  m_fd = -1;
  return result;
}

bool ZVSocket::IsReady() { return m_fd.load() >= 0 && !CloseAndDelete(); }

int ZVSocket::SendBuf(const void*, size_t) { return -1; }

void ZVSocket::OnSelectError() {
  const int fd = m_fd.load();
  int err = fd >= 0 ? PendingSocketError(fd) : 0;
  LogError("exception on select,%s", strerror(err));
  SetCloseAndDelete();
}

// The time starts the close pass's 4-second drain window, and the close check makes the next
// Select run that pass.
void ZVSocket::SetCloseAndDelete() {
  m_closeRequestTime = NowSeconds();
  m_closeAndDelete = true;
  m_handler.SetCloseCheck(true);
}

void ZVSocket::SetConnectPending(bool value) {
  m_connectPending = value;
  m_handler.SetConnectCheck(value);
}

int64_t ZVSocket::SecondsSinceCloseRequest() const { return NowSeconds() - m_closeRequestTime; }

void ZVSocket::SetTimer(int seconds) {
  if (seconds > 0) {
    m_timerSeconds = seconds;
    m_timerStart = NowSeconds();
    m_handler.SetTimerCheck(true);
  } else {
    m_timerStart = 0;
    m_timerSeconds = 0;
  }
}

bool ZVSocket::TimerArmed() const { return m_timerStart >= 1 && m_timerSeconds > 0; }

// Strictly greater: a start of 100 with 5 seconds has not expired at 105 and has at 106; a start
// of 0 means disarmed.
bool ZVSocket::TimerExpired(int64_t nowSeconds) const {
  return m_timerStart >= 1 && nowSeconds - m_timerStart > m_timerSeconds;
}

int ZVSocket::PendingSocketError(int fd) {
  int err = 0;
  socklen_t len = sizeof err;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) {
    LogError("getsockopt(SOL_SOCKET, SO_ERROR),%d,%s", errno, strerror(errno));
    return 0;
  }
  return err;
}

// SOCK_CLOEXEC keeps the descriptor out of exec'd programs; a failure marks this socket for close
// and returns -1.
int ZVSocket::CreateDescriptor(int family, int type, int protocol) {
  int fd = socket(family, type | SOCK_CLOEXEC, protocol);
  if (fd < 0) {
    LogInfo("socket,%d,%s", errno, strerror(errno));
    SetCloseAndDelete();
    return -1;
  }
  SetDefaultOptions(fd);
  return fd;
}

bool ZVSocket::MakeNonBlocking(int fd) {
  int flags = fcntl(fd, F_GETFL, 0);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
    LogError("fcntl(F_SETFL, O_NONBLOCK),%d,%s", errno, strerror(errno));
    return false;
  }
  return true;
}

// ---- TcpSocket --------------------------------------------------------------

TcpSocket::TcpSocket(ISocketHandler& handler) : ZVSocket(handler), m_receiveBuffer(new uint8_t[kBlockSize]) {}

TcpSocket::~TcpSocket() = default;

void TcpSocket::SetDefaultOptions(int fd) {
  // SIGPIPE is suppressed per send (MSG_NOSIGNAL); Linux has no socket option.
  int one = 1;
  if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0)
    LogError("setsockopt(SOL_SOCKET, SO_REUSEADDR),%d,%s", errno, strerror(errno));
  if (setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one) != 0)
    LogError("setsockopt(SOL_SOCKET, SO_KEEPALIVE),%d,%s", errno, strerror(errno));
  // Small frames go out back to back (an acknowledgement, then the next query);
  // with Nagle on, the second waits for the peer's delayed ACK, about 40 ms each.
  if (setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0)
    LogError("setsockopt(IPPROTO_TCP, TCP_NODELAY),%d,%s", errno, strerror(errno));
}

bool TcpSocket::IsReady() { return GetSocket() >= 0 && !m_connecting && !CloseAndDelete(); }

// Tries the resolved addresses with non-blocking connects, IPv4 only while m_preferIPv4 holds. If
// none gets going, m_preferIPv4 is cleared for good and a second pass tries the last IPv6 address,
// re-resolved from its text, or all addresses when there is none. Example: A is IPv4 and B IPv6;
// connect to A fails at once, so B is tried next.
bool TcpSocket::ConnectTo(const std::string& host, uint16_t port) {
  char portText[16];
  snprintf(portText, sizeof portText, "%d", port);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* resolved = nullptr;
  int rc = getaddrinfo(host.c_str(), portText, &hints, &resolved);
  if (rc != 0) {
    LogError("getaddr:%s", gai_strerror(rc));
    SetCloseAndDelete();
    return false;
  }
  std::string lastV4;
  std::string lastV6;
  for (addrinfo* ai = resolved; ai; ai = ai->ai_next) {
    char text[INET6_ADDRSTRLEN] = {0};
    if (ai->ai_family == AF_INET) {
      inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(ai->ai_addr)->sin_addr, text, sizeof text);
      lastV4 = text;
    } else if (ai->ai_family == AF_INET6) {
      inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(ai->ai_addr)->sin6_addr, text, sizeof text);
      lastV6 = text;
    }
  }
  if (lastV4.empty() && lastV6.empty()) {
    LogError("no IP available\n");
    freeaddrinfo(resolved);
    return false;
  }

  for (;;) {
    addrinfo* results = resolved;
    addrinfo* reresolved = nullptr;
    if (!m_preferIPv4 && !lastV6.empty()) {
      rc = getaddrinfo(lastV6.c_str(), portText, &hints, &reresolved);
      if (rc != 0) {
        LogError("getaddr %s", gai_strerror(rc));
        SetCloseAndDelete();
        freeaddrinfo(resolved);
        return false;
      }
      results = reresolved;
    }
    if (m_connecting) {
      m_connecting = false;
      SetTimer(0);
    }
    bool connected = false;
    for (addrinfo* ai = results; ai && !connected; ai = ai->ai_next) {
      if (m_preferIPv4 && ai->ai_family == AF_INET6) continue;
      int fd = CreateDescriptor(ai->ai_family, ai->ai_socktype, ai->ai_protocol);
      if (fd < 0) {
        LogInfo("Failed to create socket.\n");
        continue;
      }
      if (!MakeNonBlocking(fd)) {
        close(fd);
        continue;
      }
      // Immediate success sets connect-pending for the connect pass; EINPROGRESS arms the connect
      // timeout (5 seconds by default), and OnWrite learns the outcome once the descriptor turns
      // writable.
      if (connect(fd, ai->ai_addr, ai->ai_addrlen) == 0) {
        m_fd = fd;
        SetConnectPending(true);
        connected = true;
      } else if (errno == EINPROGRESS) {
        m_fd = fd;
        if (!m_connecting) {
          m_connecting = true;
          SetTimer(m_connectTimeoutSeconds);
        }
        connected = true;
      } else {
        LogError("connect2:%d,%s", errno, strerror(errno));
        close(fd);
      }
    }
    if (reresolved) freeaddrinfo(reresolved);
    if (connected) {
      freeaddrinfo(resolved);
      return true;
    }
    if (!m_preferIPv4) break;
    m_preferIPv4 = false;
  }
  freeaddrinfo(resolved);
  return false;
}

// While connecting, writability means the connect ended and SO_ERROR tells how. Failure clears
// interest, disarms the timer, marks the socket for close and calls OnConnectFailed; success keeps
// read interest only and sets connect-pending so the connect pass flushes queued output.
void TcpSocket::OnWrite() {
  const int fd = GetSocket();
  if (m_connecting) {
    int err = fd >= 0 ? PendingSocketError(fd) : EBADF;
    if (err != 0) {
      LogError("connect3:%d,%s", err, strerror(err));
      m_handler.SetInterest(this, false, false);
      m_connecting = false;
      SetTimer(0);
      SetCloseAndDelete();
      OnConnectFailed();
    } else {
      m_handler.SetInterest(this, true, false);
      m_connecting = false;
      SetTimer(0);
      SetConnectPending(true);
    }
    return;
  }
  // Drains front to back: a block leaves only when fully sent, and the loop stops at a partial
  // send, at 0 or at an error. Example: send takes 8000 of a 20480-byte block, readOffset becomes
  // 8000, and the rest waits for the next writable event.
  std::lock_guard<std::mutex> lock(m_ioMutex);
  if (m_output.empty()) {
    LogInfo("OnWrite, %u, Empty output buffer in OnWrite", static_cast<unsigned>(m_pendingOutput));
  } else {
    while (!m_output.empty()) {
      Block& block = *m_output.front();
      const size_t unsent = block.writeOffset - block.readOffset;
      ssize_t n = TrySendLocked(block.bytes + block.readOffset, unsent);
      if (n < 1) break;
      block.readOffset += static_cast<size_t>(n);
      m_pendingOutput -= static_cast<size_t>(n);
      if (static_cast<size_t>(n) < unsent) break;
      m_output.pop_front();
    }
  }
  UpdateInterestLocked();
}

void TcpSocket::UpdateInterestLocked() {
  if (GetSocket() >= 0) m_handler.SetInterest(this, true, !m_output.empty());
}

// Returns the bytes sent, 0 if the call would block or was interrupted, or -1 on a hard error
// (EBADF for a closed descriptor), which also marks the socket broken and for close without
// draining.
ssize_t TcpSocket::TrySendLocked(const uint8_t* bytes, size_t count) {
  const int fd = GetSocket();
  ssize_t n = fd >= 0 ? send(fd, bytes, count, kSendFlags) : -1;
  if (n < 0) {
    const int err = fd >= 0 ? errno : EBADF;
    if (err == EAGAIN || err == EWOULDBLOCK || err == EINTR) return 0;
    LogError("send:%d,%s", err, strerror(err));
    // Listeners may not run under the locks held here: the close pass on the
    // network thread reports the disconnect.
    m_deferredDisconnect = true;
    m_drainOnClose = false;
    SetBroken();
    SetCloseAndDelete();
    return -1;
  }
  return n;
}

// Fills the last block's free room before adding blocks: 30000 bytes on an empty queue make one
// full 20480-byte block and one holding 9520.
void TcpSocket::QueueOutputLocked(const uint8_t* bytes, size_t count) {
  m_pendingOutput += count;
  while (count > 0) {
    if (m_output.empty() || m_output.back()->writeOffset == kBlockSize)
      m_output.push_back(std::make_unique<Block>());
    Block& block = *m_output.back();
    size_t room = kBlockSize - block.writeOffset;
    size_t take = count < room ? count : room;
    memcpy(block.bytes + block.writeOffset, bytes, take);
    block.writeOffset += take;
    bytes += take;
    count -= take;
  }
}

// Data is accepted while ready, or while connecting on an open descriptor not marked for close,
// but it is only queued (-3) until the connect pass marks the socket connected. Queued output is
// never overtaken: new bytes go behind it; otherwise a direct send is tried and its remainder
// queued.
int TcpSocket::SendBuf(const void* data, size_t count) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  std::lock_guard<std::mutex> lock(m_ioMutex);
  if (IsReady() || (m_connecting && GetSocket() >= 0 && !CloseAndDelete())) {
    if (!IsConnected()) {
      LogInfo("SendBuf, -1, Attempt to write to a non-connected socket, will be sent on connect");
      QueueOutputLocked(bytes, count);
      return -3;
    }
    if (!m_output.empty()) {
      QueueOutputLocked(bytes, count);
      return 0;
    }
    ssize_t n = TrySendLocked(bytes, count);
    if (n < 0) return -1;
    if (static_cast<size_t>(n) < count) {
      // Also when the kernel took nothing (EAGAIN): the rest waits for OnWrite.
      QueueOutputLocked(bytes + n, count - static_cast<size_t>(n));
    }
    UpdateInterestLocked();
    return 0;
  }
  LogInfo("SendBuf, -1, Attempt to write to a non-ready socket");
  if (GetSocket() == -1) LogInfo("SendBuf, 0,  * GetSocket() == -1");
  if (m_connecting) LogInfo("SendBuf, 0,  * Connecting()");
  if (CloseAndDelete()) LogInfo("SendBuf, 0,  * CloseAndDelete()");
  return -2;
}

size_t TcpSocket::PendingOutputBytes() {
  std::lock_guard<std::mutex> lock(m_ioMutex);
  return m_pendingOutput;
}

void TcpSocket::ReportDisconnect() {
  if (!m_disconnectReported.exchange(true)) OnDisconnect();
}

void TcpSocket::ReadWhatArrived() {
  const int fd = GetSocket();
  if (fd < 0) return;
  // Bounded: a peer still writing cannot keep the close pass here.
  for (int block = 0; block < kMaxBlocksReadOnBreak; ++block) {
    const ssize_t n = recv(fd, m_receiveBuffer.get(), kBlockSize, MSG_DONTWAIT);
    if (n <= 0) return;
    OnBytesReceived(m_receiveBuffer.get(), static_cast<size_t>(n));
  }
}

void TcpSocket::OnRead() {
  const int fd = GetSocket();
  if (fd < 0) return;
  ssize_t n = recv(fd, m_receiveBuffer.get(), kBlockSize, 0);
  if (n > 0) {
    if (static_cast<size_t>(n) > kBlockSize)
      LogError("OnRead, %d, abnormal value from recv", static_cast<int>(n));
    OnBytesReceived(m_receiveBuffer.get(), static_cast<size_t>(n));
    return;
  }
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  // End of stream or a hard error: OnDisconnect runs now, and the socket is marked broken and for
  // close without draining; after end of stream Close also skips shutdown().
  LogError("read:%d,%s", n == 0 ? 0 : errno, n == 0 ? "end of stream" : strerror(errno));
  ReportDisconnect();
  SetCloseAndDelete();
  m_drainOnClose = false;
  SetBroken();
  if (n == 0) m_writeShutDown = true;
}

// Made non-blocking first so the recv below cannot stall. An unbroken, connected socket gets
// shutdown(SHUT_WR) unless its write side is already shut; up to 1000 late bytes are read and
// dropped, with only their count logged.
int TcpSocket::Close() {
  std::lock_guard<std::mutex> lock(m_ioMutex);
  const int fd = GetSocket();
  if (fd < 0) {
    LogInfo("ZVSocket::Close, 0, file descriptor invalid");
    return 0;
  }
  MakeNonBlocking(fd);
  if (!IsBroken() && IsConnected() && !m_writeShutDown) {
    if (shutdown(fd, SHUT_WR) != 0) LogError("shutdown,%d,%s", errno, strerror(errno));
  }
  if (!IsBroken()) {
    char scratch[1000];
    ssize_t n = recv(fd, scratch, sizeof scratch, 0);
    if (n > 0) LogInfo("read() after shutdown, %d, bytes read", static_cast<int>(n));
  }
  return CloseDescriptorLocked();
}

// The timer pass disarmed the timer before this call; this marks the socket for close and reports
// the failed connect.
void TcpSocket::OnConnectTimedOut() {
  LogInfo("connect, -1, connect timeout");
  SetCloseAndDelete();
  OnConnectFailed();
  if (m_connecting) {
    m_connecting = false;
    SetTimer(0);
  }
}

}  // namespace Zuvonet
