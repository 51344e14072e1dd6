#pragma once
// Byte-level rules of the packet protocol: header, checksum, remaining
// length, body scramble and the PUBLISH/QUERY signature.

#include <cstddef>
#include <cstdint>

namespace Zuvonet {

enum _WmtpType : uint8_t {
  WMTP_CONNECT = 1,
  WMTP_CONNACK = 2,
  WMTP_PUBLISH = 3,
  WMTP_PUBACK = 4,
  WMTP_QUERY = 5,
  WMTP_QUERYACK = 6,
  WMTP_QUERYCON = 7,
  WMTP_PINGREQ = 12,
  WMTP_PINGRESP = 13,
  WMTP_DISCONNECT = 14,
};

inline constexpr const char* kProtocolName = "Zvnet";
inline constexpr uint8_t kProtocolVersion = 3;
inline constexpr uint16_t kKeepAliveSeconds = 10;
inline constexpr const char* kEngineVersion = "2.7.0";
inline constexpr const char* kDefaultClientId = "Qzuvonetry";
inline constexpr const char* kDefaultWillTopic = "CONNECT";

// Largest body a frame may announce (16 MiB). The biggest legitimate answer is
// an offline pull of 200 messages; a hostile or corrupt length above this
// closes the connection instead of allocating. It also keeps the length to at
// most 4 bytes, so the decoded value can never wrap.
inline constexpr uint32_t kMaxRemainingLength = 16u * 1024u * 1024u;
inline constexpr int kMaxLengthBytes = 4;

// One socket read. The receive ring holds a whole read beyond the few header
// bytes that may be left over from the previous one.
inline constexpr size_t kSocketReadSize = 20480;
inline constexpr size_t kRingCapacity = 2 * kSocketReadSize;

// type << 4, dup 0x08, QoS << 1 (QoS 4 and above sends 0).
uint8_t MakeHeader(uint8_t type, uint8_t qos, bool dup = false);

// Writes the length in 7-bit groups, lowest first; returns the byte count
// (1..5 for any 32-bit value, 1..4 for lengths up to kMaxRemainingLength).
int EncodeRemainingLength(uint32_t length, uint8_t out[5]);

enum class LengthDecode { Ok, Incomplete, TooLong };
// Decodes at most kMaxLengthBytes bytes; TooLong when a further byte is
// announced or the value exceeds kMaxRemainingLength.
LengthDecode DecodeRemainingLength(const uint8_t* bytes, size_t available, uint32_t& length, int& consumed);

uint8_t HeaderChecksum(uint8_t header, const uint8_t* lengthBytes, int count);

// Exclusive-or of each byte with the table at (offset + i) mod 8; the same
// call scrambles and unscrambles. `offset` is the position of bytes[0] in the
// body.
void ScrambleBody(uint8_t* bytes, size_t count, size_t offset = 0);

// The 8 ASCII signature bytes: hex digits 16..23 of the MD5 of the first
// (length - 8) body bytes, taken with the signature field zeroed. False when
// the body is shorter than 8 bytes.
bool ComputeSignature(const uint8_t* body, size_t length, uint8_t out[8]);

}  // namespace Zuvonet
