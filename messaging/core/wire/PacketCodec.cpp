/*
 * Turns protocol packet bodies into typed structs and builds outgoing frames from typed values.
 * Each Decode function walks a body with a CReadBuffer and returns false when Failed() reports a
 * short or malformed read. Each Encode function fills a CWriteBuffer, and Frame hands the finished
 * body to EncodeFrame. EncodeFrame writes the header byte, a header checksum and the remaining
 * length, then scrambles only the body bytes. The field order in EncodeServerPublish,
 * EncodeServerPubAck and EncodeQueryAck matches the order their Decode counterparts read, so a
 * change to one side must be made on the other.
 */
#include "messaging/core/wire/PacketCodec.h"

#include "messaging/core/wire/ReadBuffer.h"
#include "messaging/core/wire/WireFormat.h"
#include "messaging/core/wire/WriteBuffer.h"

#include <cstring>

namespace Zuvonet {

namespace {

// TakeRest returns a pointer to the next n bytes, or null when it cannot, so a failed take gives
// an empty payload instead of a read through null.
std::vector<uint8_t> Rest(CReadBuffer& in) {
  size_t n = in.Remaining();
  const uint8_t* at = in.TakeRest(n);
  return at ? std::vector<uint8_t>(at, at + n) : std::vector<uint8_t>();
}

std::vector<uint8_t> Frame(uint8_t header, const CWriteBuffer& body) {
  // A body whose writes failed produces an empty vector rather than a frame with a truncated body,
  // so callers must treat empty as nothing to send.
  if (body.Failed()) return {};
  return EncodeFrame(header, body.Data(), body.Size());
}

}  // namespace

bool DecodeConnAck(const uint8_t* body, size_t length, ConnAckBody& out) {
  CReadBuffer in(body, length);
  out.returnCode = in.GetUInt16();
  // The user id follows only on success (return code 0) and only if bytes remain; a two-byte body
  // leaves out.userId as the caller had it.
  if (!in.Failed() && out.returnCode == 0 && in.Remaining() > 0) out.userId = in.GetStringOrEmpty();
  return !in.Failed();
}

bool DecodeServerPublish(const uint8_t* body, size_t length, ServerPublishBody& out) {
  CReadBuffer in(body, length);
  // These 8 bytes are the slot EncodeServerPublish fills with zeros and the client fills with its
  // signature; the server side ignores them.
  in.SkipBytes(8);
  out.serverTime = in.GetUInt32();
  out.topic = in.GetStringOrEmpty();
  out.targetId = in.GetStringOrEmpty();
  out.messageId = in.GetUInt16();
  if (in.Failed()) return false;
  // The payload is everything after the message id, with no length prefix, so it must stay the
  // last field.
  out.payload = Rest(in);
  return !in.Failed();
}

bool DecodeServerPubAck(const uint8_t* body, size_t length, ServerPubAckBody& out) {
  CReadBuffer in(body, length);
  out.messageId = in.GetUInt16();
  out.serverTime = in.GetUInt32();
  out.status = in.GetUInt16();
  out.milliseconds = in.GetUInt16();
  // uid is cleared first so that a body ending after the milliseconds field yields no uid, and a
  // uid that fails to read is cleared again while the decode still returns false.
  out.uid.reset();
  if (!in.Failed() && in.Remaining() > 0) {
    out.uid = in.GetString();
    if (in.Failed()) out.uid.reset();
  }
  return !in.Failed();
}

bool DecodeQueryAck(const uint8_t* body, size_t length, QueryAckBody& out) {
  CReadBuffer in(body, length);
  out.messageId = in.GetUInt16();
  out.serverTime = in.GetUInt32();
  out.status = in.GetUInt16();
  if (in.Failed()) return false;
  out.payload = Rest(in);
  return !in.Failed();
}

bool DecodeUInt16Body(const uint8_t* body, size_t length, uint16_t& value) {
  CReadBuffer in(body, length);
  value = in.GetUInt16();
  return !in.Failed();
}

bool DecodeConnect(const uint8_t* body, size_t length, ConnectBody& out) {
  CReadBuffer in(body, length);
  out.protocolName = in.GetStringOrEmpty();
  out.protocolVersion = in.GetUInt8();
  out.flags = in.GetUInt8();
  // The keep-alive is taken as two raw bytes and assembled low byte first; for example bytes
  // 0x3C,0x00 give 60.
  const uint8_t* keepAlive = in.TakeRest(2);
  if (in.Failed()) return false;
  out.keepAlive = static_cast<uint16_t>(keepAlive[0] | keepAlive[1] << 8);
  out.clientId = in.GetStringOrEmpty();
  // The flag bits choose which optional strings follow and in what order: will topic and message
  // for 0x04, then user name for 0x80, then password for 0x40.
  if (out.flags & 0x04) {
    out.willTopic = in.GetStringOrEmpty();
    out.willMessage = in.GetStringOrEmpty();
  }
  if (out.flags & 0x80) out.userName = in.GetStringOrEmpty();
  if (out.flags & 0x40) out.password = in.GetStringOrEmpty();
  return !in.Failed();
}

bool DecodeClientPublish(const uint8_t* body, size_t length, ClientPublishBody& out) {
  CReadBuffer in(body, length);
  // The signature pointer is only copied after the Failed() check below, because a body shorter
  // than 8 bytes can leave it unusable.
  const uint8_t* signature = in.TakeRest(8);
  out.topic = in.GetStringOrEmpty();
  out.targetId = in.GetStringOrEmpty();
  out.messageId = in.GetUInt16();
  if (in.Failed()) return false;
  std::memcpy(out.signature, signature, 8);
  out.payload = Rest(in);
  uint8_t expected[8];
  // The signature is recomputed over the whole received body and compared byte by byte; a mismatch
  // still returns true, with signatureValid false for the caller to act on.
  out.signatureValid =
      ComputeSignature(body, length, expected) && std::memcmp(expected, out.signature, 8) == 0;
  return !in.Failed();
}

std::vector<uint8_t> EncodeFrame(uint8_t header, const uint8_t* body, size_t length) {
  // Bodies longer than kMaxRemainingLength produce an empty vector instead of a frame, so the
  // length always fits the encoder's five-byte buffer.
  if (length > kMaxRemainingLength) return {};
  uint8_t lengthBytes[5];
  int count = EncodeRemainingLength(static_cast<uint32_t>(length), lengthBytes);
  std::vector<uint8_t> frame;
  // Reserves header, checksum, length bytes and body; for a one-byte length and a 10-byte body
  // that is 2 + 1 + 10 = 13 bytes.
  frame.reserve(2 + static_cast<size_t>(count) + length);
  frame.push_back(header);
  frame.push_back(HeaderChecksum(header, lengthBytes, count));
  frame.insert(frame.end(), lengthBytes, lengthBytes + count);
  size_t start = frame.size();
  if (length) frame.insert(frame.end(), body, body + length);
  // Only the body is scrambled, in place after copying; header, checksum and length bytes stay
  // readable.
  ScrambleBody(frame.data() + start, length);
  return frame;
}

std::vector<uint8_t> EncodeConnAck(uint16_t returnCode, std::string_view userId) {
  CWriteBuffer body;
  body.PutUInt16(returnCode);
  // Mirrors DecodeConnAck: the user id is written only when the return code is 0.
  if (returnCode == 0) body.PutString(userId);
  return Frame(MakeHeader(WMTP_CONNACK, 0), body);
}

std::vector<uint8_t> EncodeServerPublish(uint8_t qos, bool dup, uint32_t serverTime, std::string_view topic,
                                         std::string_view targetId, uint16_t messageId,
                                         const uint8_t* payload, size_t payloadLength) {
  CWriteBuffer body;
  // Zeros fill the 8-byte slot that DecodeServerPublish skips.
  static const uint8_t kZero[8] = {};
  body.PutBytes(kZero, 8);
  body.PutUInt32(serverTime);
  body.PutString(topic);
  body.PutString(targetId);
  body.PutUInt16(messageId);
  if (payload) body.PutBytes(payload, payloadLength);
  return Frame(MakeHeader(WMTP_PUBLISH, qos, dup), body);
}

std::vector<uint8_t> EncodeServerPubAck(bool dup, uint16_t messageId, uint32_t serverTime, uint16_t status,
                                        uint16_t milliseconds, const std::optional<std::string>& uid) {
  CWriteBuffer body;
  body.PutUInt16(messageId);
  body.PutUInt32(serverTime);
  body.PutUInt16(status);
  body.PutUInt16(milliseconds);
  // Absent uid means the body simply ends after milliseconds, which is how DecodeServerPubAck
  // tells the two forms apart.
  if (uid) body.PutString(*uid);
  return Frame(MakeHeader(WMTP_PUBACK, 0, dup), body);
}

std::vector<uint8_t> EncodeQueryAck(uint8_t qos, uint16_t messageId, uint32_t serverTime, uint16_t status,
                                    const uint8_t* payload, size_t payloadLength) {
  CWriteBuffer body;
  body.PutUInt16(messageId);
  body.PutUInt32(serverTime);
  body.PutUInt16(status);
  if (payload) body.PutBytes(payload, payloadLength);
  return Frame(MakeHeader(WMTP_QUERYACK, qos), body);
}

// A ping response has no body, so the frame is header, checksum and the encoded zero length.
std::vector<uint8_t> EncodePingResp() { return EncodeFrame(MakeHeader(WMTP_PINGRESP, 0), nullptr, 0); }

std::vector<uint8_t> EncodeServerDisconnect(uint16_t code) {
  CWriteBuffer body;
  body.PutUInt16(code);
  return Frame(MakeHeader(WMTP_DISCONNECT, 0), body);
}

}  // namespace Zuvonet
