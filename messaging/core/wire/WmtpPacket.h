#pragma once
// A received packet. The body is held scrambled as it came off the wire;
// Unscramble() turns it into plain bytes once, before decoding.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Zuvonet {

struct WmtpPacket {
  WmtpPacket(uint8_t header, uint32_t length);

  uint8_t header = 0;
  uint8_t type = 0;  // header bits 7-4
  uint8_t dup = 0;   // header & 0x08
  uint8_t qos = 0;   // header bits 2-1
  uint32_t remainingLength = 0;
  uint32_t received = 0;
  bool unscrambled = false;
  // remainingLength + 1 bytes, the last one 0; empty when the length is 0.
  std::vector<uint8_t> body;

  // Copies into the body at `received` when count fits in what is missing;
  // the caller advances `received`.
  bool AppendBody(const uint8_t* bytes, size_t count);
  bool Complete() const { return received == remainingLength; }
  const uint8_t* Body() const { return body.empty() ? nullptr : body.data(); }
  uint8_t* Body() { return body.empty() ? nullptr : body.data(); }
  size_t BodyLength() const { return remainingLength; }
  void Unscramble();
};

}  // namespace Zuvonet
