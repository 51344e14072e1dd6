/*
 * Collects raw socket bytes in a fixed ring and cuts them into WmtpPacket frames. ReadPacket peeks
 * at the header, checksum and length bytes without consuming them until they are complete and
 * valid. It then discards them and moves the body into a pending packet, which fills across calls
 * until complete. A framing error goes through Fail and latches m_error, so Write and ReadPacket
 * refuse work until Clear. m_used, m_readPos and m_writePos describe the live region, and both
 * positions return to 0 whenever the ring empties.
 */
#include "messaging/core/wire/RingBuffer.h"

#include "messaging/core/base/ProtocolLog.h"
#include "messaging/core/wire/ScrambleTable.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace Zuvonet {

// The trailing return covers values outside the enum.
const char* FrameErrorText(FrameError error) {
  switch (error) {
    case FrameError::None:
      return "";
    case FrameError::Checksum:
      return "invalid checksum";
    case FrameError::LengthTooLong:
      return "remaining length too long";
    case FrameError::Overflow:
      return "overflow";
    case FrameError::OutOfMemory:
      return "out of memory";
  }
  return "";
}

CRingBuffer::CRingBuffer(size_t capacity) : m_storage(capacity, 0) {}

bool CRingBuffer::Write(const uint8_t* bytes, size_t count) {
  if (m_error != FrameError::None) return false;
  // A write that does not fit is refused without latching any error, so later writes still work.
  if (count > Free()) {
    LogError("overflow");
    return false;
  }
  if (count == 0) return true;
  const size_t cap = m_storage.size();
  // Example: capacity 40960, m_writePos 40000, count 2000. The first 960 bytes go at the end and
  // 1040 at the start, and m_writePos becomes 1040.
  size_t first = std::min(count, cap - m_writePos);
  std::memcpy(m_storage.data() + m_writePos, bytes, first);
  if (count > first) std::memcpy(m_storage.data(), bytes + first, count - first);
  m_writePos = (m_writePos + count) % cap;
  m_used += count;
  return true;
}

bool CRingBuffer::Read(uint8_t* destination, size_t& count) {
  const size_t want = count;
  const size_t n = std::min(want, m_used);
  const size_t cap = m_storage.size();
  if (destination && n) {
    size_t first = std::min(n, cap - m_readPos);
    std::memcpy(destination, m_storage.data() + m_readPos, first);
    if (n > first) std::memcpy(destination + first, m_storage.data(), n - first);
  }
  // The capacity check avoids a modulo by zero on a zero-capacity ring.
  if (cap) m_readPos = (m_readPos + n) % cap;
  m_used -= n;
  // Rewinding when empty lets the next write land in one piece.
  if (m_used == 0) m_readPos = m_writePos = 0;
  count = n;
  return n == want;
}

void CRingBuffer::Clear() {
  std::fill(m_storage.begin(), m_storage.end(), 0);
  m_used = m_readPos = m_writePos = 0;
  m_pending.reset();
  m_pendingIdReported = false;
  m_error = FrameError::None;
}

// No bounds check. Every caller keeps offset below m_used.
uint8_t CRingBuffer::Peek(size_t offset) const { return m_storage[(m_readPos + offset) % m_storage.size()]; }

// Unlike Clear, the storage bytes are not zeroed. m_error makes each later call report reset.
void CRingBuffer::Fail(FrameError error) {
  m_used = m_readPos = m_writePos = 0;
  m_pending.reset();
  m_pendingIdReported = false;
  m_error = error;
}

bool CRingBuffer::ReadPacket(std::unique_ptr<WmtpPacket>& packet, uint16_t& messageId, bool& reset) {
  if (m_error != FrameError::None) {
    reset = true;
    return false;
  }

  if (!m_pending) {
    if (m_used < 1) return false;
    const uint8_t header = Peek(0);
    if (m_used < 2) {
      LogInfo("message header(checksum) is incomplete");
      return false;
    }
    const uint8_t checksum = Peek(1);
    uint8_t lengthBytes[kMaxLengthBytes];
    // Only the length bytes already buffered are offered. Incomplete waits for more data with
    // nothing consumed.
    size_t available = std::min<size_t>(m_used - 2, kMaxLengthBytes);
    for (size_t i = 0; i < available; ++i)
      lengthBytes[i] = Peek(2 + i);
    uint32_t length = 0;
    int consumed = 0;
    switch (DecodeRemainingLength(lengthBytes, available, length, consumed)) {
      case LengthDecode::Incomplete:
        LogInfo("message header(len) is incomplete");
        return false;
      case LengthDecode::TooLong:
        LogError("remaining length too long, header:%x", header);
        Fail(FrameError::LengthTooLong);
        reset = true;
        return false;
      case LengthDecode::Ok:
        break;
    }
    // The checksum is recomputed over the canonical encoding of the decoded length, not over the
    // received length bytes.
    uint8_t encoded[5];
    int encodedCount = EncodeRemainingLength(length, encoded);
    uint8_t computed = HeaderChecksum(header, encoded, encodedCount);
    if (computed != checksum) {
      LogError("invalid checksum:%x,calc_chechsum:%x", checksum, computed);
      Fail(FrameError::Checksum);
      reset = true;
      return false;
    }

    // The packet is allocated before anything is consumed, so an allocation failure leaves the
    // whole frame in the ring for a later call.
    std::unique_ptr<WmtpPacket> fresh;
    try {
      fresh = std::make_unique<WmtpPacket>(header, length);
    } catch (const std::bad_alloc&) {
      LogError("pData is NULL, malloc error.");
      return false;  // the frame stays in the ring
    }
    // Example: length 300 takes 2 length bytes, so 4 bytes are discarded.
    size_t skip = 2 + static_cast<size_t>(consumed);
    Read(nullptr, skip);
    // A zero-length frame is handed out at once and never becomes pending.
    if (length == 0) {
      packet = std::move(fresh);
      return true;
    }
    m_pending = std::move(fresh);
    m_pendingIdReported = false;
  }

  WmtpPacket& p = *m_pending;
  // Only the missing body bytes are taken, so a following frame from the same read stays buffered
  // for the next call.
  size_t count = std::min<size_t>(p.remainingLength - p.received, m_used);
  Read(p.body.data() + p.received, count);
  p.received += static_cast<uint32_t>(count);
  if (p.Complete()) {
    packet = std::move(m_pending);
    m_pendingIdReported = false;
    return true;
  }
  // The message id is reported before the body is complete. The body bytes are still scrambled, so
  // the first two are XORed with table entries 0 and 1 and joined big-endian. The flag limits this
  // to once per pending packet.
  if (!m_pendingIdReported && (p.type == WMTP_PUBACK || p.type == WMTP_QUERYACK) && p.received >= 2) {
    messageId = static_cast<uint16_t>((p.body[0] ^ kScrambleTable[0]) << 8 | (p.body[1] ^ kScrambleTable[1]));
    m_pendingIdReported = true;
  }
  return false;
}

}  // namespace Zuvonet
