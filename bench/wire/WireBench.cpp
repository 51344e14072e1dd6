// Frames cut and decoded per second from a mixed stream in random chunks, and
// PUBLISH packets built per second (signature and scramble included).

#include "bench/support/Reporters.h"
#include "messaging/core/wire/PacketCodec.h"
#include "messaging/core/wire/Packets.h"
#include "messaging/core/wire/RingBuffer.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

using namespace Zuvonet;

namespace {

// Built once and shared by every iteration: bytes holds encoded frames back to back, chunks holds
// the read sizes the decoder is fed, and frames counts the frames appended.
struct MixedStream {
    std::vector<uint8_t> bytes;
    std::vector<size_t> chunks;
    size_t frames = 0;
};

const MixedStream& Stream()
{
    // Seed 42 makes the stream and its chunk split identical on every run, so results compare.
    // kind draws 0..9: one in ten a ping response, one in ten a 4096-byte query ack, two in ten a
    // pub ack, and six in ten a publish of 0..600 payload bytes.
    static const MixedStream stream = [] {
        MixedStream s;
        std::mt19937 rng(42);
        std::uniform_int_distribution<int> kind(0, 9);
        std::uniform_int_distribution<size_t> payloadSize(0, 600);
        std::vector<uint8_t> payload(4096, 0x5C);
        auto add = [&](const std::vector<uint8_t>& f) {
            s.bytes.insert(s.bytes.end(), f.begin(), f.end());
            ++s.frames;
        };
        // Stops once at least 4 MiB (4u << 20 = 4194304 bytes) are encoded; the last frame may run
        // past that.
        while (s.bytes.size() < (4u << 20)) {
            switch (kind(rng)) {
            case 0:
                add(EncodePingResp());
                break;
            case 1:
                add(EncodeQueryAck(1, 7, 1700000000, 0, payload.data(), 4096));
                break;
            case 2:
            case 3:
                add(EncodeServerPubAck(false, 9, 1700000000, 0, 12, std::string("BK3D-9QO0-UK04-1234")));
                break;
            default:
                add(EncodeServerPublish(1, false, 1700000000, "s_msg", "user-123", 11, payload.data(),
                                        payloadSize(rng)));
            }
        }
        // Draws read sizes of 1..kSocketReadSize until their sum reaches the stream length, so the
        // last chunk may overshoot.
        std::uniform_int_distribution<size_t> chunk(1, kSocketReadSize);
        for (size_t total = 0; total < s.bytes.size();)
            total += s.chunks.emplace_back(chunk(rng));
        return s;
    }();
    return stream;
}

void BM_DecodeMixedStream(benchmark::State& state)
{
    const MixedStream& s = Stream();
    size_t frames = 0;
    for (auto _ : state) {
        // A fresh ring each iteration, so no partial frame carries over from the previous pass.
        CRingBuffer ring;
        size_t at = 0;
        for (size_t chunk : s.chunks) {
            // Clips the overshooting last chunk to the bytes that remain.
            chunk = std::min(chunk, s.bytes.size() - at);
            ring.Write(s.bytes.data() + at, chunk);
            at += chunk;
            std::unique_ptr<WmtpPacket> packet;
            uint16_t id = 0;
            bool reset = false;
            // Drains every complete frame after each write; a frame cut by a chunk boundary waits
            // in the ring until later chunks complete it.
            while (ring.ReadPacket(packet, id, reset)) {
                packet->Unscramble();
                switch (packet->type) {
                case WMTP_PUBLISH: {
                    ServerPublishBody b;
                    DecodeServerPublish(packet->Body(), packet->BodyLength(), b);
                    break;
                }
                case WMTP_PUBACK: {
                    ServerPubAckBody b;
                    DecodeServerPubAck(packet->Body(), packet->BodyLength(), b);
                    break;
                }
                case WMTP_QUERYACK: {
                    QueryAckBody b;
                    DecodeQueryAck(packet->Body(), packet->BodyLength(), b);
                    break;
                }
                default:
                    break;
                }
                // Counts every frame, including ping responses, which are not decoded further.
                ++frames;
            }
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(frames));
    // Each iteration pushes the whole stream, so bytes per second is the stream length times
    // iterations over time.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.bytes.size()));
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeMixedStream)->Unit(benchmark::kMillisecond);

void BM_EncodePublish(benchmark::State& state)
{
    // The payload size comes from Arg: 64, 512 or 4096 bytes.
    std::vector<uint8_t> payload(static_cast<size_t>(state.range(0)), 0x42);
    uint16_t id = 0;
    for (auto _ : state) {
        // Seal runs inside the loop so signing and scrambling are timed; id is uint16_t and wraps
        // after 65535.
        CWmtpPublish publish(++id, payload.data(), payload.size(), "ppMsg", "user-123", 1, nullptr);
        publish.Seal();
        // Keeps the built bytes observed so the encode is not optimized away.
        benchmark::DoNotOptimize(publish.GetData());
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["packets/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EncodePublish)->Arg(64)->Arg(512)->Arg(4096);

}  // namespace

FARMLINK_BENCHMARK_MAIN();
