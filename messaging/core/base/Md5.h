#pragma once
// MD5 (RFC 1321) with lower-case hexadecimal output.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Zuvonet {

class CMd5 {
 public:
  CMd5();
  CMd5(const void* bytes, size_t length);
  explicit CMd5(std::string_view text) : CMd5(text.data(), text.size()) {}

  void Update(const void* bytes, size_t length);
  // Finalises on the first call; later calls return the same 32 digits.
  const std::string& HexDigest();
  // The raw 16 bytes (finalises like HexDigest).
  const uint8_t* Digest();

 private:
  void Transform(const uint8_t block[64]);
  void Finalise();

  uint32_t m_state[4];
  uint32_t m_count[2];  // bit count, low half first
  uint8_t m_buffer[64];
  uint8_t m_digest[16];
  bool m_finalised = false;
  std::string m_hex;
};

}  // namespace Zuvonet
