#pragma once
// Reader over a received (unscrambled) body that never reads past its end.
// Any read that does not fit marks the reader failed; the packet is then bad.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace Zuvonet {

class CReadBuffer {
 public:
  CReadBuffer(const uint8_t* data, size_t length) : m_data(data), m_length(data ? length : 0) {}

  bool SkipBytes(size_t count);
  // The current position, then advances by count; nullptr (and failed) when
  // fewer bytes are left.
  const uint8_t* TakeRest(size_t count);
  uint8_t GetUInt8();
  // 0 without advancing when fewer than 2 (4) bytes are left.
  uint16_t GetUInt16();
  uint32_t GetUInt32();
  // A 16-bit length, then that many bytes. Length 0 gives none (not a
  // failure); a length past the end gives none, marks the reader failed and
  // leaves the cursor after the length field.
  std::optional<std::string> GetString();
  // GetString with none mapped to the empty text.
  std::string GetStringOrEmpty() { return GetString().value_or(std::string()); }

  size_t Remaining() const { return m_length - m_cursor; }
  size_t Position() const { return m_cursor; }
  const uint8_t* Current() const { return m_data ? m_data + m_cursor : nullptr; }
  bool Failed() const { return m_failed; }

 private:
  const uint8_t* m_data;
  size_t m_length;
  size_t m_cursor = 0;
  bool m_failed = false;
};

}  // namespace Zuvonet
