/*
 * Builds an outgoing packet in one heap block that grows on demand. Each Put call appends at the
 * write pointer once Reserve has made room. PatchAt overwrites bytes at a given offset, and
 * ScrambleAll hands the written bytes to ScrambleBody. An allocation failure or an oversized
 * string sets a sticky failed flag. Reserve checks that flag first, so every later write is
 * dropped.
 */
#include "messaging/core/wire/WriteBuffer.h"

#include "messaging/core/base/ProtocolLog.h"
#include "messaging/core/wire/WireFormat.h"

#include <cstdlib>
#include <cstring>

namespace Zuvonet {

// One byte more than the capacity is allocated. If allocation fails, both pointers stay null and
// the capacity stays 0, so Size() reports 0.
CWriteBuffer::CWriteBuffer(size_t capacity) {
  m_pBuff = static_cast<uint8_t*>(std::malloc(capacity + 1));
  if (!m_pBuff) {
    LogError("m_pBuff is NULL, malloc error.");
    m_failed = true;
    return;
  }
  m_pWrite = m_pBuff;
  m_capacity = capacity;
}

CWriteBuffer::~CWriteBuffer() { std::free(m_pBuff); }

bool CWriteBuffer::Reserve(size_t count) {
  if (m_failed) return false;
  size_t used = Size();
  if (m_capacity - used >= count) return true;
  // Growth is the requested count plus 1024 beyond the current capacity. For example, with
  // capacity 2048, 2040 bytes used and a request for 20, the new capacity is 3092.
  size_t newCapacity = m_capacity + count + 1024;
  if (newCapacity < m_capacity) {  // size overflow
    m_failed = true;
    return false;
  }
  auto* grown = static_cast<uint8_t*>(std::realloc(m_pBuff, newCapacity + 1));
  if (!grown) {
    LogError("realloc error.");
    m_failed = true;
    return false;
  }
  m_pBuff = grown;
  // realloc may move the block, so the write pointer is rebuilt from the saved used count.
  m_pWrite = grown + used;
  m_capacity = newCapacity;
  return true;
}

void CWriteBuffer::PutUInt8(uint8_t value) {
  if (!Reserve(1)) return;
  *m_pWrite++ = value;
}

void CWriteBuffer::PutUInt16Host(uint16_t value) {
  // The low byte goes first, unlike PutUInt16 below.
  uint8_t b[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
  PutBytes(b, 2);
}

void CWriteBuffer::PutUInt16(uint16_t value) {
  uint8_t b[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  PutBytes(b, 2);
}

void CWriteBuffer::PutUInt32(uint32_t value) {
  uint8_t b[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                  static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  PutBytes(b, 4);
}

void CWriteBuffer::PutBytes(const void* bytes, size_t count) {
  if (count == 0 || !Reserve(count)) return;
  std::memcpy(m_pWrite, bytes, count);
  m_pWrite += count;
}

void CWriteBuffer::PutString(std::string_view text) {
  if (text.size() > 0xFFFF) {
    LogError("text of %zu bytes too long for a packet", text.size());
    m_failed = true;
    return;
  }
  // Reserving the length and the text together means both later writes fit. On failure neither is
  // written.
  if (!Reserve(text.size() + 4)) return;
  PutUInt16(static_cast<uint16_t>(text.size()));
  PutBytes(text.data(), text.size());
}

bool CWriteBuffer::PatchAt(size_t offset, size_t count, const void* bytes) {
  // The range is checked against the capacity, not Size(). For example, with capacity 2048, offset
  // 2040 and count 8 pass, but count 9 fails.
  if (m_failed || offset > m_capacity || count > m_capacity - offset) {
    LogError("overflow!");
    return false;
  }
  std::memcpy(m_pBuff + offset, bytes, count);
  return true;
}

void CWriteBuffer::ScrambleAll() {
  if (m_pBuff) ScrambleBody(m_pBuff, Size());
}

}  // namespace Zuvonet
