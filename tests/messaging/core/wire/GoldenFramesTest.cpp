// Every packet type against bytes worked out independently of this code.

#include "messaging/core/api/ResultCodes.h"
#include "messaging/core/base/Md5.h"
#include "messaging/core/wire/PacketCodec.h"
#include "messaging/core/wire/Packets.h"
#include "messaging/core/wire/RingBuffer.h"
#include "messaging/core/wire/ScrambleTable.h"
#include "messaging/core/wire/WireFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Zuvonet {
namespace {

using Bytes = std::vector<uint8_t>;

// Turns each pair of hex digits into one byte; a single trailing digit is ignored.
Bytes FromHex(const std::string& hex)
{
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// Copies an encoded package's bytes into a vector so it can be compared with the expected frame.
Bytes Of(const CWmtpPackage& p) { return Bytes(p.GetData(), p.GetData() + p.GetSize()); }

// Shared by several publish cases and by the signature test, which rebuilds the publish_qos1 body
// from it.
const Bytes kPayload = {0x08, 0x01, 'h', 'e', 'l', 'l', 'o'};

// Cuts exactly one packet from the frame and unscrambles it.
std::unique_ptr<WmtpPacket> CutOne(const Bytes& frame)
{
    // The frame must give exactly one packet, leave the ring empty and not ask for a reset; the
    // body is then unscrambled so that the decoders see plain bytes.
    CRingBuffer ring;
    EXPECT_TRUE(ring.Write(frame.data(), frame.size()));
    std::unique_ptr<WmtpPacket> packet;
    uint16_t id = 0;
    bool reset = false;
    EXPECT_TRUE(ring.ReadPacket(packet, id, reset));
    EXPECT_FALSE(reset);
    EXPECT_EQ(ring.Used(), 0u);
    // A failed cut returns a null pointer, which the caller asserts on before using it.
    if (packet)
        packet->Unscramble();
    return packet;
}

// One packet type: how to encode it, its expected frame as hex, the header fields the cut packet
// must show, and checks on the decoded body.
struct GoldenCase {
    const char* name;
    std::function<Bytes()> encode;
    const char* hex;
    // dup is compared as the raw flag bit, so a duplicate shows as 8, not 1.
    uint8_t type, qos, dup;
    std::function<void(WmtpPacket&)> checkDecoded;
};

// Each case pairs an encoder call with its exact expected frame and with the fields the matching
// decoder must recover after cutting and unscrambling.
std::vector<GoldenCase> Cases()
{
    return {
        {"connect_full", [] { return Of(CWmtpConnect("farmlink", "dev1", "key", "tok", 2, true)); },
         "1425315a39cc9749d119cbbe3696e123d008be6b3c9e8746c600a43352fde12ddd229b7711a4cf109a5dc85957f39827b719a731", 1,
         2, 0,
         [](WmtpPacket& p) {
             ConnectBody c;
             ASSERT_TRUE(DecodeConnect(p.Body(), p.BodyLength(), c));
             // A fixed protocol name and version come before the caller's values, and the first
             // two constructor arguments end up as willTopic and clientId.
             EXPECT_EQ(c.protocolName, "Zvnet");
             EXPECT_EQ(c.protocolVersion, 3);
             // The flags here and in the case without user name or password differ only by 0xC0.
             EXPECT_EQ(c.flags, 0xE4);
             EXPECT_EQ(c.keepAlive, 10);
             EXPECT_EQ(c.clientId, "dev1");
             EXPECT_EQ(c.willTopic, "farmlink");
             // The will message is the version string built from the device info, which is empty
             // here; the next case passes it as the seventh argument.
             EXPECT_EQ(c.willMessage, "iOS--2.7.0");
             EXPECT_EQ(c.userName, "key");
             EXPECT_EQ(c.password, "tok");
         }},
        {"connect_without_user_or_password",
         [] { return Of(CWmtpConnect(kDefaultWillTopic, kDefaultClientId, "", "", 2, true, "a|b|c|wifi|x")); },
         "142c385a39cc9749d119cb7e3696e12de517bd2c53f88453c614c85d7fd9af69f12e9c5a2affae74990cb43840f59d50dd0ba12644bbd"
         "3098343f8",
         1, 2, 0,
         [](WmtpPacket& p) {
             ConnectBody c;
             ASSERT_TRUE(DecodeConnect(p.Body(), p.BodyLength(), c));
             EXPECT_EQ(c.flags, 0x24);
             EXPECT_EQ(c.clientId, "Qzuvonetry");
             EXPECT_EQ(c.willTopic, "CONNECT");
             EXPECT_EQ(c.willMessage, "iOS-a|b|c|wifi|x-2.7.0");
             EXPECT_EQ(c.userName, "");
             EXPECT_EQ(c.password, "");
         }},
        {"publish_qos1",
         [] { return Of(CWmtpPublish(0x0102, kPayload.data(), kPayload.size(), "ppMsg", "u2", 1, nullptr)); },
         "322e1c3b58f0d31fd00ffb5a39e6916ac70ac85849a4e025bc6ca03f50fa8e", 3, 1, 0,
         [](WmtpPacket& p) {
             ClientPublishBody b;
             ASSERT_TRUE(DecodeClientPublish(p.Body(), p.BodyLength(), b));
             // The decoder reports the carried signature as valid, and its 8 bytes are those
             // SignatureOverKnownBody derives from this same body.
             EXPECT_TRUE(b.signatureValid);
             EXPECT_EQ(std::string(reinterpret_cast<char*>(b.signature), 8), "adf28db3");
             EXPECT_EQ(b.topic, "ppMsg");
             EXPECT_EQ(b.targetId, "u2");
             EXPECT_EQ(b.messageId, 0x0102);
             EXPECT_EQ(b.payload, kPayload);
         }},
        {"publish_empty_target_and_payload", [] { return Of(CWmtpPublish(1, nullptr, 0, "chatMsg", "", 0, nullptr)); },
         "3025156b5da5831f875bfc5a3bf58946c020bb3d3c96e126", 3, 0, 0,
         [](WmtpPacket& p) {
             ClientPublishBody b;
             ASSERT_TRUE(DecodeClientPublish(p.Body(), p.BodyLength(), b));
             EXPECT_TRUE(b.signatureValid);
             EXPECT_EQ(b.topic, "chatMsg");
             EXPECT_EQ(b.targetId, "");
             EXPECT_EQ(b.messageId, 1);
             EXPECT_TRUE(b.payload.empty());
         }},
        {"query",
         [] {
             Bytes payload(20);
             for (int i = 0; i < 20; ++i)
                 payload[i] = static_cast<uint8_t>(i);
             return Of(CWmtpQuery(0xBEEF, payload.data(), payload.size(), "pullMsg", "", 1, nullptr));
         },
         "527b29685ea38544d05afe5a3be6944bd820bb3d3c965fc8b46cca593893e720bc64c251309bef28a47cda49", 5, 1, 0,
         [](WmtpPacket& p) {
             ClientPublishBody b;
             ASSERT_TRUE(DecodeClientPublish(p.Body(), p.BodyLength(), b));
             EXPECT_TRUE(b.signatureValid);
             EXPECT_EQ(b.messageId, 0xBEEF);
             EXPECT_EQ(b.payload.size(), 20u);
         }},
        {"puback_client", [] { return Of(CWmtpPublishAck(0x1234)); }, "4042024808", 4, 0, 0,
         [](WmtpPacket& p) {
             uint16_t id = 0;
             ASSERT_TRUE(DecodeUInt16Body(p.Body(), p.BodyLength(), id));
             EXPECT_EQ(id, 0x1234);
         }},
        {"querycon", [] { return Of(CWmtpQueryCon(7)); }, "7072025a3b", 7, 0, 0,
         [](WmtpPacket& p) {
             uint16_t id = 0;
             ASSERT_TRUE(DecodeUInt16Body(p.Body(), p.BodyLength(), id));
             EXPECT_EQ(id, 7);
         }},
        {"disconnect_client", [] { return Of(CWmtpDisconnect(3)); }, "e0e2025a3f", 14, 0, 0,
         [](WmtpPacket& p) {
             uint16_t code = 0;
             ASSERT_TRUE(DecodeUInt16Body(p.Body(), p.BodyLength(), code));
             EXPECT_EQ(code, 3);
         }},
        {"pingreq", [] { return Of(CWmtpPingReq()); }, "c0c000", 12, 0, 0,
         [](WmtpPacket& p) { EXPECT_EQ(p.BodyLength(), 0u); }},
        {"connack_ok", [] { return EncodeConnAck(0, "user42"); }, "202a0a5a3c96e752c708ba6e0e", 2, 0, 0,
         [](WmtpPacket& p) {
             ConnAckBody b;
             ASSERT_TRUE(DecodeConnAck(p.Body(), p.BodyLength(), b));
             EXPECT_EQ(b.returnCode, 0);
             EXPECT_EQ(b.userId, "user42");
         }},
        {"connack_refused", [] { return EncodeConnAck(4, "ignored"); }, "2022025a38", 2, 0, 0,
         [](WmtpPacket& p) {
             ConnAckBody b;
             ASSERT_TRUE(DecodeConnAck(p.Body(), p.BodyLength(), b));
             EXPECT_EQ(b.returnCode, 4);
             EXPECT_EQ(b.userId, "");
         }},
        {"publish_server",
         [] { return EncodeServerPublish(1, false, 1700000000, "s_msg", "u1", 9, kPayload.data(), kPayload.size()); },
         "3212205a3c96e127b46dc83f6f67e127b11e97374ff1e125c15cc85334978942d801a7", 3, 1, 0,
         [](WmtpPacket& p) {
             ServerPublishBody b;
             ASSERT_TRUE(DecodeServerPublish(p.Body(), p.BodyLength(), b));
             EXPECT_EQ(b.serverTime, 1700000000u);
             EXPECT_EQ(b.topic, "s_msg");
             EXPECT_EQ(b.targetId, "u1");
             EXPECT_EQ(b.messageId, 9);
             EXPECT_EQ(b.payload, kPayload);
         }},
        {"publish_server_dup_empty", [] { return EncodeServerPublish(1, true, 5, "s_ntf", "", 10, nullptr, 0); },
         "3a2d175a3c96e127b46dc85a3c96e427b11e973448f0e127b467", 3, 1, 8,
         [](WmtpPacket& p) {
             ServerPublishBody b;
             ASSERT_TRUE(DecodeServerPublish(p.Body(), p.BodyLength(), b));
             EXPECT_EQ(b.topic, "s_ntf");
             EXPECT_EQ(b.targetId, "");
             EXPECT_EQ(b.messageId, 10);
             EXPECT_TRUE(b.payload.empty());
         }},
        {"puback_server", [] { return EncodeServerPubAck(false, 5, 1700000001, 0, 7, std::string("UID-1")); },
         "4051115a39f3b2d6b56dc85a3b96e472fd29e56b", 4, 0, 0,
         [](WmtpPacket& p) {
             ServerPubAckBody b;
             ASSERT_TRUE(DecodeServerPubAck(p.Body(), p.BodyLength(), b));
             EXPECT_EQ(b.messageId, 5);
             EXPECT_EQ(b.serverTime, 1700000001u);
             EXPECT_EQ(b.status, 0);
             EXPECT_EQ(b.milliseconds, 7);
             EXPECT_EQ(b.uid, std::optional<std::string>("UID-1"));
         }},
        {"puback_server_dup_without_uid", [] { return EncodeServerPubAck(true, 6, 2, 1, 999, std::nullopt); },
         "48420a5a3a96e127b66dc959db", 4, 0, 8,
         [](WmtpPacket& p) {
             ServerPubAckBody b;
             ASSERT_TRUE(DecodeServerPubAck(p.Body(), p.BodyLength(), b));
             EXPECT_EQ(b.messageId, 6);
             EXPECT_EQ(b.status, 1);
             EXPECT_EQ(b.milliseconds, 999);
             EXPECT_FALSE(b.uid.has_value());
         }},
        {"queryack",
         [] {
             const uint8_t payload[] = {0x0a, 0x03, 'a', 'b', 'c'};
             return EncodeQueryAck(1, 6, 1700000002, 0, payload, sizeof payload);
         },
         "626f0d5a3af3b2d6b66dc8503ff78344", 6, 1, 0,
         [](WmtpPacket& p) {
             QueryAckBody b;
             ASSERT_TRUE(DecodeQueryAck(p.Body(), p.BodyLength(), b));
             EXPECT_EQ(b.messageId, 6);
             EXPECT_EQ(b.serverTime, 1700000002u);
             EXPECT_EQ(b.status, 0);
             EXPECT_EQ(b.payload, (Bytes{0x0a, 0x03, 'a', 'b', 'c'}));
         }},
        {"pingresp", [] { return EncodePingResp(); }, "d0d000", 13, 0, 0,
         [](WmtpPacket& p) { EXPECT_EQ(p.BodyLength(), 0u); }},
        {"disconnect_server", [] { return EncodeServerDisconnect(1); }, "e0e2025a3d", 14, 0, 0,
         [](WmtpPacket& p) {
             uint16_t code = 0;
             ASSERT_TRUE(DecodeUInt16Body(p.Body(), p.BodyLength(), code));
             EXPECT_EQ(code, 1);
             EXPECT_EQ(ServerDisconnectStatus(code), 31010);
         }},
    };
}

// For every case the encoder must produce exactly the expected bytes, and cutting that frame must
// give back the header fields and the body.
TEST(GoldenFrames, EncodeToExactBytesAndDecodeBack)
{
    for (const GoldenCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        Bytes frame = c.encode();
        EXPECT_EQ(frame, FromHex(c.hex));
        auto packet = CutOne(frame);
        ASSERT_TRUE(packet);
        EXPECT_EQ(packet->type, c.type);
        EXPECT_EQ(packet->qos, c.qos);
        EXPECT_EQ(packet->dup, c.dup);
        c.checkDecoded(*packet);
    }
}

// Remaining length is written seven bits per byte, lowest group first, with the top bit set while
// more bytes follow: 128 becomes 0x80 0x01, and 16384 becomes 0x80 0x80 0x01.
TEST(GoldenFrames, RemainingLengthEncodingAndChecksum)
{
    struct Case {
        uint32_t length;
        Bytes bytes;
    };
    const Case cases[] = {
        {0, {0x00}},
        {127, {0x7F}},
        {128, {0x80, 0x01}},
        {16383, {0xFF, 0x7F}},
        {16384, {0x80, 0x80, 0x01}},
        {2097152, {0x80, 0x80, 0x80, 0x01}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        // Five bytes are enough room for every length tested; the largest takes four.
        uint8_t out[5];
        int n = EncodeRemainingLength(c.length, out);
        EXPECT_EQ(Bytes(out, out + n), c.bytes);
        uint32_t decoded = 0;
        int consumed = 0;
        // Decoding the bytes just produced must give the length back and consume all of them.
        ASSERT_EQ(DecodeRemainingLength(out, static_cast<size_t>(n), decoded, consumed), LengthDecode::Ok);
        EXPECT_EQ(decoded, c.length);
        EXPECT_EQ(consumed, n);

        // The frame carries those length bytes and a checksum over all of them.
        Bytes body(c.length, 0x11);
        // A frame is the type byte, a checksum byte, the length bytes, then the body, so its size
        // is 2 plus the length bytes plus the body.
        Bytes frame = EncodeFrame(0x60, body.data(), body.size());
        ASSERT_EQ(frame.size(), 2 + c.bytes.size() + c.length);
        EXPECT_EQ(Bytes(frame.begin() + 2, frame.begin() + 2 + n), c.bytes);
        // The checksum is the type byte XORed with each length byte; for 128 that is 0x60 ^ 0x80 ^
        // 0x01 = 0xE1.
        uint8_t expected = 0x60;
        for (uint8_t b : c.bytes)
            expected ^= b;
        EXPECT_EQ(frame[1], expected);
        // With length 0 the only length byte is 0x00, so the checksum equals the type byte.
        if (c.length == 0) {
            EXPECT_EQ(frame[1], frame[0]);
        }

        // And the ring cuts it whole from socket-sized reads.
        CRingBuffer ring;
        std::unique_ptr<WmtpPacket> packet;
        for (size_t at = 0; at < frame.size() && !packet; at += kSocketReadSize) {
            ASSERT_TRUE(ring.Write(frame.data() + at, std::min(kSocketReadSize, frame.size() - at)));
            uint16_t id = 0;
            bool reset = false;
            // Until the frame is complete ReadPacket leaves packet null and the loop keeps
            // feeding; no attempt may ask for a reset.
            ring.ReadPacket(packet, id, reset);
            ASSERT_FALSE(reset);
        }
        ASSERT_TRUE(packet);
        EXPECT_EQ(packet->remainingLength, c.length);
        packet->Unscramble();
        // Each body byte must match after unscrambling, so the cut also kept the body's offset
        // from the frame start.
        EXPECT_TRUE(std::equal(body.begin(), body.end(), packet->body.begin()));
    }
}

// The signature is the hex characters at offsets 16 to 23 of the MD5 digest taken over all but the
// last 8 body bytes.
TEST(GoldenFrames, SignatureOverKnownBody)
{
    // Body of publish_qos1 with its signature field zeroed.
    Bytes body = {0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 'p', 'p', 'M', 's', 'g', 0, 2, 'u', '2', 0x01, 0x02};
    body.insert(body.end(), kPayload.begin(), kPayload.end());
    // A reference digest over the body without its last 8 bytes, the span ComputeSignature covers.
    EXPECT_EQ(CMd5(body.data(), body.size() - 8).HexDigest(), "2752189c080c4ac0adf28db31f23d408");
    uint8_t signature[8];
    ASSERT_TRUE(ComputeSignature(body.data(), body.size(), signature));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(signature), 8), "adf28db3");

    // The last 8 body bytes are not covered.
    Bytes other = body;
    // Flipping every one of the last 8 bytes leaves the signature unchanged.
    for (size_t i = other.size() - 8; i < other.size(); ++i)
        other[i] ^= 0xFF;
    uint8_t otherSignature[8];
    ASSERT_TRUE(ComputeSignature(other.data(), other.size(), otherSignature));
    EXPECT_EQ(0, std::memcmp(signature, otherSignature, 8));
    // ...but every byte before them is.
    other = body;
    // size - 9 is the last covered byte, and flipping its lowest bit changes the signature.
    other[other.size() - 9] ^= 1;
    ASSERT_TRUE(ComputeSignature(other.data(), other.size(), otherSignature));
    EXPECT_NE(0, std::memcmp(signature, otherSignature, 8));
}

// Scrambling XORs each byte with the table entry at its position modulo 8, so applying it twice
// restores the input.
TEST(GoldenFrames, ScrambleIsItsOwnInverse)
{
    Bytes plain(37);
    for (size_t i = 0; i < plain.size(); ++i)
        plain[i] = static_cast<uint8_t>(i * 7);
    Bytes scrambled = plain;
    ScrambleBody(scrambled.data(), scrambled.size());
    for (size_t i = 0; i < plain.size(); ++i)
        EXPECT_EQ(scrambled[i], plain[i] ^ kScrambleTable[i % 8]);
    Bytes again = scrambled;
    ScrambleBody(again.data(), again.size());
    EXPECT_EQ(again, plain);
    // Scrambling in two pieces with the offset gives the same bytes.
    Bytes pieces = plain;
    ScrambleBody(pieces.data(), 11);
    // The third argument is the starting position, so the second piece picks up the table at 11 %
    // 8 = 3, just as one pass over the whole body would.
    ScrambleBody(pieces.data() + 11, pieces.size() - 11, 11);
    EXPECT_EQ(pieces, scrambled);
}

// The type sits in the high four bits and qos is shifted left by one: a qos of 4 does not fit and
// is sent as 0, giving 0x30, while a query (type 5) with qos 1 gives 0x52.
TEST(GoldenFrames, QosAboveThreeIsSentAsZero)
{
    EXPECT_EQ(CWmtpPublish(1, nullptr, 0, "t", "", 4, nullptr).GetData()[0], 0x30);
    EXPECT_EQ(CWmtpQuery(1, nullptr, 0, "t", "", 1, nullptr).GetData()[0], 0x52);
}

TEST(GoldenFrames, DeviceInfoAndVersionString)
{
    // Dashes inside the parts become underscores and the parts are joined with a bar; an empty
    // last part leaves a trailing bar.
    std::string info = BuildDeviceInfo("Acme-Phones", "X-1", "17.0", "wifi", "");
    EXPECT_EQ(info, "Acme_Phones|X_1|17.0|wifi|");
    // The version string puts the device info between a fixed prefix and a fixed suffix, each
    // joined by a dash, so an empty info leaves two dashes together.
    EXPECT_EQ(BuildVersionString(info), "iOS-Acme_Phones|X_1|17.0|wifi|-2.7.0");
    EXPECT_EQ(BuildVersionString(""), "iOS--2.7.0");
}

}  // namespace
}  // namespace Zuvonet
