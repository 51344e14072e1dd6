#pragma once
// Growable byte buffer for building packets.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace Zuvonet {

class CWriteBuffer {
 public:
  static constexpr size_t kInitialCapacity = 2048;

  explicit CWriteBuffer(size_t capacity = kInitialCapacity);
  ~CWriteBuffer();
  CWriteBuffer(const CWriteBuffer&) = delete;
  CWriteBuffer& operator=(const CWriteBuffer&) = delete;

  void PutUInt8(uint8_t value);
  // Little-endian, the byte order of the device (CONNECT keep-alive only).
  void PutUInt16Host(uint16_t value);
  void PutUInt16(uint16_t value);  // big-endian
  void PutUInt32(uint32_t value);  // big-endian
  void PutBytes(const void* bytes, size_t count);
  // 16-bit big-endian byte count, then the bytes. A text of 65536 bytes or
  // more cannot be described: the buffer is marked failed and nothing is written.
  void PutString(std::string_view text);
  // Copies over already written bytes; false (and "overflow!") when
  // offset + count passes the capacity.
  bool PatchAt(size_t offset, size_t count, const void* bytes);
  void ScrambleAll();

  const uint8_t* Data() const { return m_pBuff; }
  uint8_t* Data() { return m_pBuff; }
  size_t Size() const { return static_cast<size_t>(m_pWrite - m_pBuff); }
  size_t Capacity() const { return m_capacity; }
  // Set after an allocation failure or an unencodable text; the bytes are
  // then incomplete and must not be sent.
  bool Failed() const { return m_failed; }

 private:
  bool Reserve(size_t count);

  uint8_t* m_pBuff = nullptr;
  uint8_t* m_pWrite = nullptr;
  size_t m_capacity = 0;
  bool m_failed = false;
};

}  // namespace Zuvonet
