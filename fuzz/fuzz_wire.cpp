// Arbitrary bytes in arbitrary chunks through the receive ring and every
// body decoder. Besides the sanitizers it checks that no byte is ever refused
// while the ring is healthy and that every cut packet is whole.

#include "messaging/core/wire/PacketCodec.h"
#include "messaging/core/wire/RingBuffer.h"
#include "messaging/core/wire/WireFormat.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fuzzer/FuzzedDataProvider.h>
#include <memory>
#include <vector>

using namespace Zuvonet;

namespace {

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

void DecodeAll(WmtpPacket& packet)
{
    packet.Unscramble();
    const uint8_t* body = packet.Body();
    const size_t length = packet.BodyLength();
    ConnAckBody connack;
    DecodeConnAck(body, length, connack);
    ServerPublishBody publish;
    if (DecodeServerPublish(body, length, publish))
        Check(publish.payload.size() <= length);
    ServerPubAckBody puback;
    DecodeServerPubAck(body, length, puback);
    QueryAckBody queryack;
    if (DecodeQueryAck(body, length, queryack))
        Check(queryack.payload.size() + 8 == length);
    uint16_t value = 0;
    DecodeUInt16Body(body, length, value);
    ConnectBody connect;
    DecodeConnect(body, length, connect);
    ClientPublishBody clientPublish;
    DecodeClientPublish(body, length, clientPublish);
}

// Writes one read and cuts everything that is whole.
void Feed(CRingBuffer& ring, const uint8_t* bytes, size_t count)
{
    const bool healthy = ring.Error() == FrameError::None;
    const bool stored = ring.Write(bytes, count);
    Check(stored == healthy);  // a healthy ring never drops a read
    for (;;) {
        std::unique_ptr<WmtpPacket> packet;
        uint16_t id = 0;
        bool reset = false;
        bool got = ring.ReadPacket(packet, id, reset);
        Check(ring.Used() <= ring.Capacity());
        if (reset) {
            Check(!got && ring.Used() == 0 && !ring.HasPendingPacket());
            ring.Clear();  // the connection starts over
            return;
        }
        if (!got)
            return;
        Check(packet->received == packet->remainingLength);
        Check(packet->remainingLength <= kMaxRemainingLength);
        DecodeAll(*packet);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    CRingBuffer ring;
    if (input.ConsumeIntegral<uint8_t>() % 4 == 0) {
        // The input repeated into a long stream and delivered in full socket
        // reads: frames with large bodies then end at every offset of a read.
        std::vector<uint8_t> pattern = input.ConsumeRemainingBytes<uint8_t>();
        if (pattern.empty())
            return 0;
        std::vector<uint8_t> stream;
        while (stream.size() < 4 * kSocketReadSize)
            stream.insert(stream.end(), pattern.begin(), pattern.end());
        for (size_t at = 0; at < stream.size(); at += kSocketReadSize)
            Feed(ring, stream.data() + at, std::min(kSocketReadSize, stream.size() - at));
        return 0;
    }
    while (input.remaining_bytes() > 0) {
        size_t chunk = input.ConsumeIntegralInRange<size_t>(0, kSocketReadSize);
        if (chunk == 0)
            chunk = kSocketReadSize;
        std::vector<uint8_t> bytes = input.ConsumeBytes<uint8_t>(chunk);
        Feed(ring, bytes.data(), bytes.size());
    }
    return 0;
}
