/*
 * Holds one received frame. The constructor splits the header byte into type, dup and QoS and
 * sizes the body for the announced length. The receiver fills the body, and it is unscrambled
 * once, in place, before decoding.
 */
#include "messaging/core/wire/WmtpPacket.h"

#include "messaging/core/wire/WireFormat.h"

#include <cstdio>
#include <cstring>

namespace Zuvonet {

WmtpPacket::WmtpPacket(uint8_t headerByte, uint32_t length)
    : header(headerByte),
      type(static_cast<uint8_t>(headerByte >> 4)),
      dup(static_cast<uint8_t>(headerByte & 0x08)),
      qos(static_cast<uint8_t>((headerByte >> 1) & 0x03)),
      remainingLength(length) {
  // The extra byte means body[remainingLength] is always 0.
  if (length > 0) body.assign(static_cast<size_t>(length) + 1, 0);
}

bool WmtpPacket::AppendBody(const uint8_t* bytes, size_t count) {
  // remainingLength - received cannot underflow while received stays at or below remainingLength.
  if (count > remainingLength - received) {
    std::printf("buffer size not enough.\n");
    return false;
  }
  if (count) std::memcpy(body.data() + received, bytes, count);
  return true;
}

void WmtpPacket::Unscramble() {
  if (unscrambled) return;
  // Only remainingLength bytes are unscrambled, and the trailing zero is left as is. The flag
  // makes repeated calls from DecodePacket do nothing.
  if (remainingLength) ScrambleBody(body.data(), remainingLength);
  unscrambled = true;
}

}  // namespace Zuvonet
