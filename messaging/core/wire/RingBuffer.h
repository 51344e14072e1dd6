#pragma once
// Receive ring of one TCP socket: bytes go in as they arrive, whole packets
// come out. Bodies longer than what is buffered are collected into their own
// packet across receives, so the ring itself only ever holds one read plus a
// few header bytes left over (hence kRingCapacity = 2 reads).

#include "messaging/core/wire/WireFormat.h"
#include "messaging/core/wire/WmtpPacket.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Zuvonet {

enum class FrameError {
  None,
  Checksum,       // header checksum does not match: the stream is out of step
  LengthTooLong,  // length above kMaxRemainingLength or more than 4 length bytes
  Overflow,       // a write larger than the free room
  OutOfMemory,
};
const char* FrameErrorText(FrameError error);

class CRingBuffer {
 public:
  explicit CRingBuffer(size_t capacity = kRingCapacity);

  // False with "overflow" and nothing stored when count passes the free room,
  // and after a framing error until Clear().
  bool Write(const uint8_t* bytes, size_t count);
  // Copies min(count, used) bytes (nullptr discards); count becomes the number
  // copied; true only when the full count was copied.
  bool Read(uint8_t* destination, size_t& count);
  // Empties everything, the pending packet and the error state.
  void Clear();

  // Cuts the next whole packet. Returns true with `packet` set when one is
  // handed out. When a PUBACK or QUERYACK body is still arriving, `messageId`
  // is set (once) to its message id; otherwise it is left unchanged.
  // A framing error (bad checksum, over-long length) empties the ring, sets
  // `reset` and keeps failing until Clear(): the connection must be dropped,
  // since no frame start can be trusted after it.
  bool ReadPacket(std::unique_ptr<WmtpPacket>& packet, uint16_t& messageId, bool& reset);

  size_t Used() const { return m_used; }
  size_t Capacity() const { return m_storage.size(); }
  size_t Free() const { return m_storage.size() - m_used; }
  bool HasPendingPacket() const { return m_pending != nullptr; }
  FrameError Error() const { return m_error; }

 private:
  uint8_t Peek(size_t offset) const;
  void Fail(FrameError error);

  std::vector<uint8_t> m_storage;
  size_t m_used = 0;
  size_t m_readPos = 0;
  size_t m_writePos = 0;
  std::unique_ptr<WmtpPacket> m_pending;
  bool m_pendingIdReported = false;
  FrameError m_error = FrameError::None;
};

}  // namespace Zuvonet
