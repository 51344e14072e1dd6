#pragma once
// Bodies of received packets, decoded from unscrambled bytes, and frames in
// the direction the client never sends (used by the test server and tests).
// Every decoder checks lengths and returns false for a malformed body.

#include "messaging/core/wire/WmtpPacket.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Zuvonet {

// --- what the client receives ---

struct ConnAckBody {
  uint16_t returnCode = 0;
  std::string userId;  // read only when returnCode is 0; empty when absent
};
bool DecodeConnAck(const uint8_t* body, size_t length, ConnAckBody& out);

struct ServerPublishBody {
  uint32_t serverTime = 0;
  std::string topic;
  std::string targetId;
  uint16_t messageId = 0;
  std::vector<uint8_t> payload;
};
bool DecodeServerPublish(const uint8_t* body, size_t length, ServerPublishBody& out);

struct ServerPubAckBody {
  uint16_t messageId = 0;
  uint32_t serverTime = 0;
  uint16_t status = 0;
  uint16_t milliseconds = 0;
  std::optional<std::string> uid;  // absent when the body ends before it
};
bool DecodeServerPubAck(const uint8_t* body, size_t length, ServerPubAckBody& out);

struct QueryAckBody {
  uint16_t messageId = 0;
  uint32_t serverTime = 0;
  uint16_t status = 0;
  std::vector<uint8_t> payload;
};
bool DecodeQueryAck(const uint8_t* body, size_t length, QueryAckBody& out);

// A 16-bit value body: DISCONNECT code, client PUBACK and QUERYCON message id.
bool DecodeUInt16Body(const uint8_t* body, size_t length, uint16_t& value);

// --- what the server receives ---

struct ConnectBody {
  std::string protocolName;
  uint8_t protocolVersion = 0;
  uint8_t flags = 0;
  uint16_t keepAlive = 0;
  std::string clientId;
  std::string willTopic;
  std::string willMessage;
  std::string userName;
  std::string password;
};
bool DecodeConnect(const uint8_t* body, size_t length, ConnectBody& out);

// PUBLISH and QUERY from the client.
struct ClientPublishBody {
  uint8_t signature[8] = {};
  bool signatureValid = false;
  std::string topic;
  std::string targetId;
  uint16_t messageId = 0;
  std::vector<uint8_t> payload;
};
bool DecodeClientPublish(const uint8_t* body, size_t length, ClientPublishBody& out);

// Convenience: unscrambles the packet's body (once) and decodes it.
template <typename Body, typename Fn>
bool DecodePacket(WmtpPacket& packet, Body& out, Fn decoder) {
  packet.Unscramble();
  return decoder(packet.Body(), packet.BodyLength(), out);
}

// --- frames ---

// Header byte, checksum, remaining length and the scrambled copy of `body`.
std::vector<uint8_t> EncodeFrame(uint8_t header, const uint8_t* body, size_t length);

std::vector<uint8_t> EncodeConnAck(uint16_t returnCode, std::string_view userId);
std::vector<uint8_t> EncodeServerPublish(uint8_t qos, bool dup, uint32_t serverTime, std::string_view topic,
                                         std::string_view targetId, uint16_t messageId,
                                         const uint8_t* payload, size_t payloadLength);
// No uid field when `uid` is none.
std::vector<uint8_t> EncodeServerPubAck(bool dup, uint16_t messageId, uint32_t serverTime, uint16_t status,
                                        uint16_t milliseconds, const std::optional<std::string>& uid);
std::vector<uint8_t> EncodeQueryAck(uint8_t qos, uint16_t messageId, uint32_t serverTime, uint16_t status,
                                    const uint8_t* payload, size_t payloadLength);
std::vector<uint8_t> EncodePingResp();
std::vector<uint8_t> EncodeServerDisconnect(uint16_t code);

}  // namespace Zuvonet
