// The receive ring against many ways of cutting the same byte stream.

#include "messaging/core/wire/PacketCodec.h"
#include "messaging/core/wire/Packets.h"
#include "messaging/core/wire/RingBuffer.h"
#include "messaging/core/wire/WireFormat.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace Zuvonet {
namespace {

using Bytes = std::vector<uint8_t>;

// Byte i is seed + 31 * i, wrapping modulo 256, so seed 1 gives 1, 32, 63, 94 and so on. Payloads
// from different seeds then differ, and a misplaced byte shows in the frame comparison.
Bytes Filled(size_t n, uint8_t seed)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(seed + i * 31);
    return b;
}

// The frame a received packet came from (bodies are held scrambled).
Bytes Reframe(const WmtpPacket& p)
{
    // Rebuilds the wire bytes from the packet's fields alone: the header, a checksum recomputed
    // over the header and freshly encoded length bytes, those length bytes, then the first
    // remainingLength body bytes, without the extra trailing byte. Matching the sent frame shows
    // the ring kept all three intact.
    uint8_t lengthBytes[5];
    int n = EncodeRemainingLength(p.remainingLength, lengthBytes);
    Bytes frame = {p.header, HeaderChecksum(p.header, lengthBytes, n)};
    frame.insert(frame.end(), lengthBytes, lengthBytes + n);
    if (p.remainingLength)
        frame.insert(frame.end(), p.body.begin(), p.body.begin() + p.remainingLength);
    return frame;
}

// What one FeedChunks run saw: the rebuilt frames in arrival order, every nonzero id ReadPacket
// reported, and whether any call asked for a reset or any write was refused.
struct Feed {
    std::vector<Bytes> frames;
    std::vector<uint16_t> reportedIds;
    bool reset = false;
    bool writeRefused = false;
};

// Writes each chunk as one socket read, cutting packets after each.
Feed FeedChunks(CRingBuffer& ring, const Bytes& stream, const std::vector<size_t>& chunks)
{
    Feed feed;
    size_t at = 0;
    // After each write the inner loop drains every complete packet before the next chunk goes in.
    // A chunk reaching past the stream's end is cut to what is left, and chunks after the end are
    // skipped.
    for (size_t size : chunks) {
        if (at >= stream.size())
            break;
        size = std::min(size, stream.size() - at);
        if (!ring.Write(stream.data() + at, size))
            feed.writeRefused = true;
        at += size;
        for (;;) {
            std::unique_ptr<WmtpPacket> packet;
            uint16_t id = 0;
            bool reset = false;
            bool got = ring.ReadPacket(packet, id, reset);
            // The id and reset flag are taken before got is checked, so one reported on a call
            // that yields no packet is still counted.
            if (id)
                feed.reportedIds.push_back(id);
            if (reset)
                feed.reset = true;
            if (!got)
                break;
            // A delivered packet must be whole. A non-empty body is one byte longer than
            // remainingLength and ends in a zero.
            EXPECT_EQ(packet->received, packet->remainingLength);
            if (packet->remainingLength) {
                EXPECT_EQ(packet->body.size(), packet->remainingLength + 1u);
                EXPECT_EQ(packet->body.back(), 0);
            }
            feed.frames.push_back(Reframe(*packet));
        }
    }
    return feed;
}

struct Stream {
    Bytes bytes;
    std::vector<Bytes> frames;
    void Add(Bytes frame)
    {
        bytes.insert(bytes.end(), frame.begin(), frame.end());
        frames.push_back(std::move(frame));
    }
};

Bytes OfPackage(const CWmtpPackage& p) { return Bytes(p.GetData(), p.GetData() + p.GetSize()); }

// Mixes frames with no body, a 100000-byte answer spanning many reads, a 16384-byte publish, fifty
// small acks packed into single reads, and two answers one payload byte apart, so packet borders
// fall at many places within reads.
Stream MixedStream()
{
    Stream s;
    Bytes small = Filled(40, 1), mid = Filled(16384, 2), big = Filled(100000, 3);
    s.Add(EncodeConnAck(0, "user42"));
    s.Add(EncodePingResp());
    s.Add(EncodeServerPublish(1, false, 7, "s_msg", "u1", 3, small.data(), small.size()));
    s.Add(EncodeQueryAck(1, 0x0A0B, 9, 0, big.data(), big.size()));
    s.Add(EncodeServerPubAck(false, 4, 8, 0, 12, std::string("uid")));
    s.Add(OfPackage(CWmtpPublish(77, mid.data(), mid.size(), "ppMsg", "peer", 1, nullptr)));
    s.Add(EncodeServerDisconnect(2));
    for (int i = 0; i < 50; ++i)
        s.Add(EncodeServerPubAck(true, static_cast<uint16_t>(i), 1, 0, 0, std::nullopt));
    s.Add(EncodeQueryAck(0, 5, 9, 0, mid.data(), 127));
    s.Add(EncodeQueryAck(0, 6, 9, 0, mid.data(), 128));
    s.Add(EncodePingResp());
    return s;
}

TEST(ReceiveRing, AnyChunkingYieldsTheSameFrames)
{
    const Stream s = MixedStream();
    std::vector<std::pair<std::string, std::vector<size_t>>> chunkings;
    chunkings.push_back({"one byte", std::vector<size_t>(s.bytes.size(), 1)});
    chunkings.push_back({"whole reads", std::vector<size_t>(s.bytes.size() / kSocketReadSize + 1, kSocketReadSize)});
    for (unsigned seed : {1u, 2u, 3u, 4u, 5u}) {
        std::mt19937 rng(seed);
        // Odd seeds draw chunks of 1 to 64 bytes and even seeds 1 to kSocketReadSize, so both tiny
        // cuts and near-full reads are tried.
        std::uniform_int_distribution<size_t> size(1, seed % 2 ? 64 : kSocketReadSize);
        std::vector<size_t> chunks;
        for (size_t total = 0; total < s.bytes.size();)
            total += chunks.emplace_back(size(rng));
        chunkings.push_back({"random seed " + std::to_string(seed), chunks});
    }
    for (const auto& [name, chunks] : chunkings) {
        SCOPED_TRACE(name);
        CRingBuffer ring;
        Feed feed = FeedChunks(ring, s.bytes, chunks);
        EXPECT_FALSE(feed.writeRefused);
        EXPECT_FALSE(feed.reset);
        EXPECT_EQ(feed.frames, s.frames);
        EXPECT_EQ(ring.Used(), 0u);
        EXPECT_FALSE(ring.HasPendingPacket());
    }
}

// A full read arriving while a partial header waits in the ring must not be
// refused (a ring only as large as one read would drop it).
TEST(ReceiveRing, FullReadAfterPartialHeaderLosesNothing)
{
    for (size_t headerBytesInFirstRead : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(headerBytesInFirstRead);
        Stream s;
        // First frame: 5 header bytes + body, ending headerBytesInFirstRead short of one read.
        Bytes first = Filled(kSocketReadSize - 5 - headerBytesInFirstRead, 9);
        // The payload is 8 bytes shorter than the buffer, leaving room for the bytes the answer
        // encoder adds. The assert checks this through the total size.
        s.Add(EncodeQueryAck(0, 1, 0, 0, first.data(), first.size() - 8));
        ASSERT_EQ(s.bytes.size(), kSocketReadSize - headerBytesInFirstRead);
        Bytes second = Filled(30000, 4);  // 3 length bytes, so the split can fall inside them
        s.Add(EncodeQueryAck(0, 2, 0, 0, second.data(), second.size()));
        s.Add(EncodePingResp());
        CRingBuffer ring;
        // The first read takes the whole first frame plus 1 to 4 bytes of the second frame's
        // header. The second full read then arrives while those bytes wait, so the ring must hold
        // both at once.
        Feed feed = FeedChunks(ring, s.bytes, {kSocketReadSize, kSocketReadSize, kSocketReadSize});
        EXPECT_FALSE(feed.writeRefused);
        EXPECT_EQ(feed.frames, s.frames);
    }
}

TEST(ReceiveRing, LargeAnswerReportsItsMessageIdOnce)
{
    Bytes big = Filled(100000, 5);
    Bytes frame = EncodeQueryAck(1, 0x1234, 1, 0, big.data(), big.size());
    // Full-size reads deliver the answer over many writes. Its id must appear once across all of
    // them.
    std::vector<size_t> chunks(frame.size() / kSocketReadSize + 1, kSocketReadSize);
    CRingBuffer ring;
    Feed feed = FeedChunks(ring, frame, chunks);
    ASSERT_EQ(feed.frames.size(), 1u);
    EXPECT_EQ(feed.frames[0], frame);
    EXPECT_EQ(feed.reportedIds, std::vector<uint16_t>{0x1234});
}

TEST(ReceiveRing, RingReadAndWriteWrapAround)
{
    // Capacity 8. Writing 6 and reading 4 leaves 5 and 6 at offsets 4 and 5. The next 6 bytes fill
    // offsets 6 and 7 and then 0 to 3, leaving all 8 used.
    CRingBuffer ring(8);
    const uint8_t a[6] = {1, 2, 3, 4, 5, 6};
    ASSERT_TRUE(ring.Write(a, 6));
    uint8_t out[8] = {};
    size_t n = 4;
    EXPECT_TRUE(ring.Read(out, n));
    const uint8_t b[6] = {7, 8, 9, 10, 11, 12};
    EXPECT_TRUE(ring.Write(b, 6));   // wraps
    EXPECT_FALSE(ring.Write(b, 1));  // full: "overflow", nothing stored
    n = 10;
    // Asking for 10 with 8 stored returns false and sets n to the 8 bytes read, in write order
    // across the wrap.
    EXPECT_FALSE(ring.Read(out, n));
    EXPECT_EQ(n, 8u);
    EXPECT_EQ(Bytes(out, out + 8), (Bytes{5, 6, 7, 8, 9, 10, 11, 12}));
    EXPECT_EQ(ring.Used(), 0u);
}

struct BadFrame {
    const char* name;
    Bytes bytes;
    FrameError error;
};

TEST(ReceiveRing, FramingErrorsEmptyTheRingAndNeedAFreshStart)
{
    Bytes good = EncodePingResp();
    Bytes badChecksum = EncodeServerDisconnect(1);
    // Flips one bit of the second byte, the header checksum, so only the checksum is wrong.
    badChecksum[1] ^= 0x40;
    const BadFrame cases[] = {
        {"bad checksum", badChecksum, FrameError::Checksum},
        // 5 length bytes can never be a valid length.
        {"five length bytes",
         {0x30, 0x30 ^ 0x80 ^ 0x80 ^ 0x80 ^ 0x80 ^ 0x01, 0x80, 0x80, 0x80, 0x80, 0x01},
         FrameError::LengthTooLong},
        // 0x7FFFFFF (4 bytes) is above the 16 MiB cap: refused before any allocation.
        {"length over the cap",
         {0x60, 0x60 ^ 0xFF ^ 0xFF ^ 0xFF ^ 0x7F, 0xFF, 0xFF, 0xFF, 0x7F},
         FrameError::LengthTooLong},
    };
    for (const BadFrame& c : cases) {
        SCOPED_TRACE(c.name);
        CRingBuffer ring;
        Bytes stream = good;
        stream.insert(stream.end(), c.bytes.begin(), c.bytes.end());
        stream.insert(stream.end(), good.begin(), good.end());
        Feed feed = FeedChunks(ring, stream, {stream.size()});
        EXPECT_EQ(feed.frames.size(), 1u);  // only the frame before the fault
        EXPECT_TRUE(feed.reset);
        EXPECT_EQ(ring.Error(), c.error);
        EXPECT_EQ(ring.Used(), 0u);
        // Nothing is taken as a new frame start until the connection starts over.
        EXPECT_FALSE(ring.Write(good.data(), good.size()));
        ring.Clear();
        feed = FeedChunks(ring, good, {good.size()});
        EXPECT_EQ(feed.frames.size(), 1u);
        EXPECT_FALSE(feed.reset);
    }
}

TEST(ReceiveRing, LengthAtTheCapIsAccepted)
{
    // The length bytes read as 8 * 128^3 = 16,777,216, exactly the cap. The checksum byte is
    // filled in on the next line.
    Bytes header = {0x60, 0, 0x80, 0x80, 0x80, 0x08};  // 16 MiB
    header[1] = HeaderChecksum(0x60, header.data() + 2, 4);
    CRingBuffer ring;
    ASSERT_TRUE(ring.Write(header.data(), header.size()));
    std::unique_ptr<WmtpPacket> packet;
    uint16_t id = 0;
    bool reset = false;
    // Only the header is stored, so no packet comes out. There is still no reset and a packet is
    // pending, which shows the length was accepted and the ring now waits for the body.
    EXPECT_FALSE(ring.ReadPacket(packet, id, reset));
    EXPECT_FALSE(reset);
    EXPECT_TRUE(ring.HasPendingPacket());
}

}  // namespace
}  // namespace Zuvonet
