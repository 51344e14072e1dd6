// Arbitrary bytes in arbitrary chunks through the receive ring and every
// body decoder. Besides the sanitizers it checks that no byte is ever refused
// while the ring is healthy and that every cut packet is whole.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "messaging/core/wire/PacketCodec.h"
#include "messaging/core/wire/RingBuffer.h"
#include "messaging/core/wire/WireFormat.h"

using namespace Zuvonet;

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

void DecodeAll(WmtpPacket& packet) {
  packet.Unscramble();
  const uint8_t* body = packet.Body();
  const size_t length = packet.BodyLength();
  ConnAckBody connack;
  DecodeConnAck(body, length, connack);
  ServerPublishBody publish;
  if (DecodeServerPublish(body, length, publish)) Check(publish.payload.size() <= length);
  ServerPubAckBody puback;
  DecodeServerPubAck(body, length, puback);
  QueryAckBody queryack;
  if (DecodeQueryAck(body, length, queryack)) Check(queryack.payload.size() + 8 == length);
  uint16_t value = 0;
  DecodeUInt16Body(body, length, value);
  ConnectBody connect;
  DecodeConnect(body, length, connect);
  ClientPublishBody clientPublish;
  DecodeClientPublish(body, length, clientPublish);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  CRingBuffer ring;
  while (input.remaining_bytes() > 0) {
    size_t chunk = input.ConsumeIntegralInRange<size_t>(1, kSocketReadSize);
    std::vector<uint8_t> bytes = input.ConsumeBytes<uint8_t>(chunk);
    const bool healthy = ring.Error() == FrameError::None;
    const bool stored = ring.Write(bytes.data(), bytes.size());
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
        break;
      }
      if (!got) break;
      Check(packet->received == packet->remainingLength);
      Check(packet->remainingLength <= kMaxRemainingLength);
      DecodeAll(*packet);
    }
  }
  return 0;
}
