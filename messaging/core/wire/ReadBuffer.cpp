/*
 * Each read compares against Remaining() before touching m_data. When too few bytes are left, it
 * logs, sets the sticky m_failed flag and returns 0 or none without moving the cursor. A decoder
 * can therefore chain reads and test Failed() once at the end. Multi-byte integers are read
 * big-endian.
 */
#include "messaging/core/wire/ReadBuffer.h"

#include "messaging/core/base/ProtocolLog.h"

namespace Zuvonet {

bool CReadBuffer::SkipBytes(size_t count) {
  // Comparing with Remaining() instead of adding count to the cursor means a huge count cannot
  // wrap.
  if (count > Remaining()) {
    LogInfo("over flow to skip %zu bytes", count);
    m_failed = true;
    return false;
  }
  m_cursor += count;
  return true;
}

const uint8_t* CReadBuffer::TakeRest(size_t count) {
  if (count > Remaining()) {
    LogInfo("over flow to take %zu bytes", count);
    m_failed = true;
    return nullptr;
  }
  const uint8_t* at = m_data + m_cursor;
  m_cursor += count;
  return at;
}

uint8_t CReadBuffer::GetUInt8() {
  if (Remaining() < 1) {
    LogInfo("over flow to get 1 bytes");
    m_failed = true;
    return 0;
  }
  return m_data[m_cursor++];
}

uint16_t CReadBuffer::GetUInt16() {
  if (Remaining() < 2) {
    LogInfo("over flow to get 2 bytes");
    m_failed = true;
    return 0;
  }
  const uint8_t* p = m_data + m_cursor;
  m_cursor += 2;
  // Example: bytes 0x01 0x02 give 258.
  return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

uint32_t CReadBuffer::GetUInt32() {
  if (Remaining() < 4) {
    LogInfo("over flow to get 4 bytes");
    m_failed = true;
    return 0;
  }
  const uint8_t* p = m_data + m_cursor;
  m_cursor += 4;
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

std::optional<std::string> CReadBuffer::GetString() {
  if (Remaining() < 2) {
    LogInfo("over flow to get 2 bytes");
    m_failed = true;
    return std::nullopt;
  }
  // This cannot fail, since two bytes were checked just above.
  uint16_t length = GetUInt16();
  // The cursor is already past the length field, and m_failed stays clear.
  if (length == 0) {
    LogInfo("data not found, buffer length is 0");
    return std::nullopt;
  }
  if (length > Remaining()) {
    LogError("text length %u past the end of the body (%zu left)", length, Remaining());
    m_failed = true;
    return std::nullopt;
  }
  std::string text(reinterpret_cast<const char*>(m_data + m_cursor), length);
  m_cursor += length;
  return text;
}

}  // namespace Zuvonet
