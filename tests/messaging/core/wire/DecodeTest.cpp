// Malformed bodies and the buffers under the codec.

#include "messaging/core/wire/PacketCodec.h"
#include "messaging/core/wire/Packets.h"
#include "messaging/core/wire/ReadBuffer.h"
#include "messaging/core/wire/WriteBuffer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace Zuvonet {
namespace {

using Bytes = std::vector<uint8_t>;

// One bad body, given before scrambling, together with the decoder it must be fed to.
struct Malformed {
    const char* name;
    Bytes body;  // unscrambled
    std::function<bool(const Bytes&)> decode;
};

// Wraps any decoder of the form (data, size, out) as a function on a byte vector; it throws the
// decoded output away and keeps only the success flag.
template <typename Body> std::function<bool(const Bytes&)> With(bool (*fn)(const uint8_t*, size_t, Body&))
{
    return [fn](const Bytes& b) {
        Body out;
        return fn(b.data(), b.size(), out);
    };
}

// Each body either stops short or declares a length that runs past its end, and every decoder must
// report failure.
TEST(MalformedBodies, AreErrorsNeverOverReads)
{
    // Lengths are two big-endian bytes, so 0, 50 in the second case announces a 50-byte topic with
    // only two bytes behind it.
    const Malformed cases[] = {
        {"publish shorter than its fixed fields", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, With(DecodeServerPublish)},
        {"publish topic length past the end",
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 50, 'a', 'b'},
         With(DecodeServerPublish)},
        {"publish without message id",
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 't', 0, 0},
         With(DecodeServerPublish)},
        {"puback uid length past the end", {0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 9, 'x'}, With(DecodeServerPubAck)},
        {"puback with one stray byte", {0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 7}, With(DecodeServerPubAck)},
        {"puback too short", {0, 1, 0, 0}, With(DecodeServerPubAck)},
        {"queryack too short", {0, 1, 0, 0, 0, 1, 0}, With(DecodeQueryAck)},
        {"connack empty", {}, With(DecodeConnAck)},
        {"connack user id past the end", {0, 0, 0, 40, 'u'}, With(DecodeConnAck)},
        {"disconnect one byte", {1}, With(DecodeUInt16Body)},
        {"connect truncated keep-alive", {0, 5, 'Z', 'v', 'n', 'e', 't', 3, 0xE4, 10}, With(DecodeConnect)},
        {"connect password past the end", {0, 0, 3, 0x40, 10, 0, 0, 1, 'c', 0, 9, 'p'}, With(DecodeConnect)},
        {"client publish shorter than the signature", {1, 2, 3}, With(DecodeClientPublish)},
    };
    for (const Malformed& c : cases) {
        SCOPED_TRACE(c.name);
        // Exact-size heap copy so that an over-read trips the sanitizer builds.
        auto* exact = new uint8_t[c.body.size() + 1];
        std::copy(c.body.begin(), c.body.end(), exact);
        Bytes copy(exact, exact + c.body.size());
        delete[] exact;
        // The decoder sees the copy, whose size is exactly the body's length.
        EXPECT_FALSE(c.decode(copy));
    }
}

// A puback may end right after its fixed fields and a connack after its two bytes; the uid is then
// absent and the user id empty.
TEST(MalformedBodies, OptionalFieldsMayBeAbsent)
{
    ServerPubAckBody ack;
    Bytes noUid = {0, 1, 0, 0, 0, 1, 0, 0, 0, 0};
    ASSERT_TRUE(DecodeServerPubAck(noUid.data(), noUid.size(), ack));
    EXPECT_FALSE(ack.uid.has_value());
    ConnAckBody connack;
    Bytes noUser = {0, 0};
    ASSERT_TRUE(DecodeConnAck(noUser.data(), noUser.size(), connack));
    EXPECT_EQ(connack.userId, "");
}

// A read that needs more bytes than remain returns zero, leaves the position where it was and sets
// the failed flag.
TEST(ReadBuffer, ShortReadsFailWithoutAdvancing)
{
    const uint8_t three[] = {1, 2, 3};
    CReadBuffer in(three, 3);
    EXPECT_EQ(in.GetUInt32(), 0u);
    EXPECT_EQ(in.Position(), 0u);
    EXPECT_TRUE(in.Failed());

    CReadBuffer two(three, 3);
    // The first read takes bytes 1 and 2 big-endian, giving 0x0102; the second would need two
    // bytes with only one left, so it returns 0 and the position stays at 2.
    EXPECT_EQ(two.GetUInt16(), 0x0102);
    EXPECT_EQ(two.GetUInt16(), 0);
    EXPECT_EQ(two.Position(), 2u);

    const uint8_t empty[] = {0, 0, 'x'};
    CReadBuffer text(empty, 3);
    EXPECT_FALSE(text.GetString().has_value());  // length 0: none, not a failure
    EXPECT_FALSE(text.Failed());
    // Asking TakeRest for 5 bytes when only the x remains returns null and marks the buffer
    // failed.
    EXPECT_EQ(text.TakeRest(5), nullptr);
    EXPECT_TRUE(text.Failed());
}

TEST(WriteBuffer, GrowsPatchesAndRefusesUnencodableTexts)
{
    CWriteBuffer fresh;
    const uint8_t eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // A default-constructed buffer already accepts an 8-byte patch at offset 0.
    EXPECT_TRUE(fresh.PatchAt(0, 8, eight));
    EXPECT_FALSE(fresh.PatchAt(2045, 8, eight));  // "overflow!"

    CWriteBuffer grow(16);
    Bytes big(5000, 0xAB);
    grow.PutUInt8(7);
    grow.PutBytes(big.data(), big.size());
    // Growth adds the requested 5000 bytes plus 1024 spare on top of the old 16, so the first byte
    // written survives at index 0.
    EXPECT_EQ(grow.Capacity(), 16u + 5000u + 1024u);
    EXPECT_EQ(grow.Size(), 5001u);
    EXPECT_EQ(grow.Data()[0], 7);
    EXPECT_EQ(grow.Data()[5000], 0xAB);

    CWriteBuffer text;
    // Strings carry a two-byte length prefix: 65535 characters plus 2 gives 65537, while 65536
    // cannot be expressed in the prefix and marks the buffer failed.
    text.PutString(std::string(65535, 'a'));
    EXPECT_FALSE(text.Failed());
    EXPECT_EQ(text.Size(), 65537u);
    text.PutString(std::string(65536, 'a'));
    EXPECT_TRUE(text.Failed());
}

// A packet holding a text too long for its length prefix reports itself invalid, with a size of 0.
TEST(WriteBuffer, PacketWithOverlongTextIsNotSendable)
{
    std::string huge(70000, 't');
    CWmtpPublish publish(1, nullptr, 0, huge, "", 1, nullptr);
    EXPECT_FALSE(publish.IsValid());
    EXPECT_EQ(publish.GetSize(), 0u);
    // A 70000-character fourth argument makes a connect invalid in the same way.
    CWmtpConnect connect("app", "dev", "key", huge, 2, true);
    EXPECT_FALSE(connect.IsValid());
    CWmtpPublish fine(1, nullptr, 0, "ppMsg", "", 1, nullptr);
    EXPECT_TRUE(fine.IsValid());
}

}  // namespace
}  // namespace Zuvonet
