/*
 * Plain functions for the frame header and body: the header byte, the variable-length remaining
 * length, the header checksum, the position-keyed XOR scramble and the PUBLISH/QUERY signature.
 * Packets and RingBuffer both use the length encoder and HeaderChecksum, so a change here changes
 * both sending and receiving.
 */
#include "messaging/core/wire/WireFormat.h"

#include "messaging/core/base/Md5.h"
#include "messaging/core/wire/ScrambleTable.h"

#include <cstring>

namespace Zuvonet {

uint8_t MakeHeader(uint8_t type, uint8_t qos, bool dup) {
  uint8_t header = static_cast<uint8_t>(type << 4);
  // Example: PUBLISH with qos 1 gives 0x30 | 0x02 = 0x32.
  if (qos < 4) header |= static_cast<uint8_t>(qos << 1);
  if (dup) header |= 0x08;
  return header;
}

int EncodeRemainingLength(uint32_t length, uint8_t out[5]) {
  int n = 0;
  while (length >= 128) {
    out[n++] = static_cast<uint8_t>((length & 0x7F) | 0x80);
    length >>= 7;
  }
  out[n++] = static_cast<uint8_t>(length);
  return n;
}

// Example: bytes 0xAC 0x02 give 44 + 2 * 128 = 300, with consumed 2.
LengthDecode DecodeRemainingLength(const uint8_t* bytes, size_t available, uint32_t& length, int& consumed) {
  uint32_t value = 0;
  uint32_t multiplier = 1;
  for (int i = 0; i < kMaxLengthBytes; ++i) {
    if (static_cast<size_t>(i) >= available) return LengthDecode::Incomplete;
    uint8_t b = bytes[i];
    value += (b & 0x7Fu) * multiplier;
    if (!(b & 0x80)) {
      // With at most four bytes the value fits in 28 bits, so it cannot wrap before this check.
      if (value > kMaxRemainingLength) return LengthDecode::TooLong;
      length = value;
      consumed = i + 1;
      return LengthDecode::Ok;
    }
    multiplier <<= 7;
  }
  return LengthDecode::TooLong;
}

// Example: header 0x32 with the single length byte 0x05 gives 0x37.
uint8_t HeaderChecksum(uint8_t header, const uint8_t* lengthBytes, int count) {
  uint8_t sum = header;
  for (int i = 0; i < count; ++i)
    sum ^= lengthBytes[i];
  return sum;
}

void ScrambleBody(uint8_t* bytes, size_t count, size_t offset) {
  for (size_t i = 0; i < count; ++i)
    bytes[i] ^= kScrambleTable[(offset + i) & 7];
}

bool ComputeSignature(const uint8_t* body, size_t length, uint8_t out[8]) {
  if (length < 8) return false;
  static const uint8_t kZero[8] = {};
  const size_t covered = length - 8;
  CMd5 md5;
  // Zeros stand in for up to the first 8 bytes, the signature slot. Body bytes from offset 8 up to
  // length - 8 follow, so the last 8 body bytes are never hashed.
  md5.Update(kZero, covered < 8 ? covered : 8);
  if (covered > 8) md5.Update(body + 8, covered - 8);
  const std::string& hex = md5.HexDigest();
  if (hex.size() != 32) return false;
  // These are ASCII hex characters 16 to 23, not raw digest bytes.
  std::memcpy(out, hex.data() + 16, 8);
  return true;
}

}  // namespace Zuvonet
