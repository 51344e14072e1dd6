// Publish round trips per second on loopback against the fake server, with
// one request in flight and with 64 in flight.

#include "bench/support/Reporters.h"
#include "messaging/core/command/ICallback.h"
#include "messaging/core/net/Channel.h"
#include "tests/support/messaging/FakeMessagingServer.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {

using namespace Zuvonet;

// Counts answers; the benchmark waits until a batch is all answered.
class Counter : public ICallback {
public:
    void OnPayload(const unsigned char*, int32_t) override { }
    void OnMessageUid(const char*) override { }
    // Each answer raises m_done and a nonzero status also raises m_failed; the notify happens
    // under the lock, so WaitFor cannot miss a count that reaches its target.
    void OnResult(int32_t status, const char*) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_done;
        if (status != 0)
            ++m_failed;
        m_changed.notify_all();
    }
    bool WaitFor(long count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The count is cumulative and the predicate is checked on every wake; this returns false
        // if the target is not reached within 10 seconds.
        return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_done >= count; });
    }
    long failed()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_failed;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    long m_done = 0;
    long m_failed = 0;
};

struct Connection {
    fakemsg::FakeMessagingServer server;
    Counter connect;
    std::shared_ptr<CChannel> channel;

    Connection()
    {
        channel = CChannel::Create("bench", "device", "key", "token", "127.0.0.1", server.port(), &connect);
        // Waits for the connect callback's first result; a nonzero status there shows up later
        // through connect.failed().
        connect.WaitFor(1);
    }
    ~Connection()
    {
        // The body polls for up to about 5 seconds until channel threads end; server is declared
        // first, so it is destroyed only after this body and the other members.
        DestroyChannel(2);
        for (int i = 0; i < 5000 && LiveChannelThreads() > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
};

void PublishRoundTrips(benchmark::State& state)
{
    const long inFlight = state.range(0);
    Connection connection;
    if (!connection.channel || connection.connect.failed()) {
        state.SkipWithError("no connection");
        return;
    }
    const std::vector<uint8_t> payload(64, 0x5A);
    Counter answers;
    // sent never resets, so WaitFor(sent) covers the whole batch: with 64 in flight, after three
    // iterations sent is 192 and the wait needs answers to reach 192.
    long sent = 0;
    for (auto _ : state) {
        for (long i = 0; i < inFlight; ++i)
            ChannelPublish(connection.channel, "ppMsg", "peer", 1, payload.data(), payload.size(), &answers);
        sent += inFlight;
        if (!answers.WaitFor(sent)) {
            state.SkipWithError("answers stopped");
            break;
        }
    }
    if (answers.failed())
        state.SkipWithError("some publishes failed");
    state.SetItemsProcessed(sent);
    // kIsRate divides sent by the elapsed time, which UseRealTime makes wall time.
    state.counters["round_trips_per_s"] = benchmark::Counter(static_cast<double>(sent), benchmark::Counter::kIsRate);
}

// Each Arg becomes state.range(0), the number of publishes issued before waiting.
BENCHMARK(PublishRoundTrips)->Arg(1)->Arg(64)->UseRealTime()->MinTime(2.0);

}  // namespace

FARMLINK_BENCHMARK_MAIN();
