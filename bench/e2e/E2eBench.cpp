// End-to-end speed through the core's entry points against the fake server on
// loopback, store writes included: messages sent and acknowledged per second
// (one in flight, and pipelined), offline sync intake of 20,000 messages
// in pages of 200, and live pushes stored, told of and acknowledged.
//
// Every "sent", acknowledgement and next sync page waits for the store's
// flush. Benchmarks with a "flush" argument give every flush that many
// microseconds in place of the disk's (-1: the disk's own), as a phone's
// slower storage would take.

#include "bench/support/Reporters.h"
#include "messaging/core/api/EntryPoints.h"
#include "messaging/core/client/ClientCore.h"
#include "messaging/core/net/Channel.h"
#include "messaging/core/store/MessageStore.h"
#include "messaging/core/store/StoreVfs.h"
#include "tests/support/messaging/FakeMessagingScripts.h"
#include "tests/support/messaging/FakeMessagingServer.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdlib.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace Zuvonet;

// Counts acknowledgements and deliveries; waits on them.
class Counter : public PublishAckListener, public MessageListener, public ConnectAckListener {
public:
    void OnPublishAck(int32_t status, const std::string&, int64_t) override
    {
        Bump(status == 0 ? &m_acks : &m_failures);
    }
    void OnReceived(const MessageRecord&, int32_t, bool, bool) override { Bump(&m_received); }
    void OnConnectAck(int32_t code, const std::string&) override
    {
        m_connectCode = code;
        Bump(&m_connects);
    }

    bool Wait(const std::atomic<int64_t>& value, int64_t target)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_waitingFor = &value;
        m_target = target;
        const bool reached = m_changed.wait_for(lock, std::chrono::seconds(60), [&] { return value >= target; });
        m_waitingFor = nullptr;
        return reached;
    }

    std::atomic<int64_t> m_acks{0}, m_failures{0}, m_received{0}, m_connects{0};
    std::atomic<int32_t> m_connectCode{-1};

private:
    // Wakes the waiter only once its target is reached: a wake per message
    // would measure the bench, not the core.
    void Bump(std::atomic<int64_t>* value)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++*value;
        if (m_waitingFor == value && *value >= m_target)
            m_changed.notify_all();
    }
    const std::atomic<int64_t>* m_waitingFor = nullptr;  // guarded by m_mutex
    int64_t m_target = 0;
    std::mutex m_mutex;
    std::condition_variable m_changed;
};

struct Session {
    Session()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "zve2eXXXXXX").string();
        root = mkdtemp(pattern.data());
        std::filesystem::create_directories(root + "/storage");
        std::filesystem::create_directories(root + "/logs");
        service = std::make_unique<fakemsg::ScriptedService>(server, 200);
        InitClient("bench-key", "farmlink", "device-1", (root + "/storage").c_str(), (root + "/logs").c_str());
        SetLogLevel(0);
        SetMessageListener(&counter);
        RegisterMessageType("ZV:TxtMsg", 3);
        Connect("token-1", "127.0.0.1", server.port(), &counter, false);
        counter.Wait(counter.m_connects, 1);
        ok = counter.m_connectCode == 0;
        // Let the connect pull finish before measuring.
        for (int i = 0; i < 5000 && CurrentClient()->Syncing(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~Session()
    {
        Disconnect(2);
        ResetCurrentClient();
        for (int i = 0; i < 5000 && LiveChannelThreads() > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        GetMessageStore().CloseMessageStore();
        service.reset();
        std::filesystem::remove_all(root);
    }

    std::string root;
    fakemsg::FakeMessagingServer server;
    std::unique_ptr<fakemsg::ScriptedService> service;
    Counter counter;
    bool ok = false;
};

int64_t g_sent = 0;

// Every row reports the same counters, so that each output format (the CSV
// one has one header) can show them: the store's commits and flushes per
// message sent or received since the row began.
class StoreWork {
public:
    StoreWork() : m_commits(GetMessageStore().Commits()), m_flushes(StoreFlushCount()) { }
    void Report(benchmark::State& state, int64_t messages) const
    {
        state.SetItemsProcessed(messages);
        const auto perMessage = [messages](double count) { return messages > 0 ? count / double(messages) : 0.0; };
        state.counters["commits/message"] = perMessage(GetMessageStore().Commits() - m_commits);
        state.counters["flushes/message"] = perMessage(double(StoreFlushCount() - m_flushes));
    }

private:
    int m_commits;
    long m_flushes;
};

// Flushes take the argument's microseconds while it lives (-1: the disk's).
class FlushTime {
public:
    explicit FlushTime(int64_t microseconds) { SetStoreFlushTime(static_cast<int>(microseconds)); }
    ~FlushTime() { SetStoreFlushTime(-1); }
    FlushTime(const FlushTime&) = delete;
    FlushTime& operator=(const FlushTime&) = delete;
};

void SendOne(Session& s)
{
    const std::string content = std::string("{\"content\":\"hello ").append(std::to_string(++g_sent)) + "\"}";
    const int64_t row = SaveMessage("peer-1", 1, "ZV:TxtMsg", "user-1", content.c_str(), false, 1, 10, 0);
    SendMessage("peer-1", 1, 3, "ZV:TxtMsg", content.c_str(), "", "", row, &s.counter, false);
}

void BM_SendAcknowledged_OneInFlight(benchmark::State& state)
{
    FlushTime flushTime(state.range(0));
    Session s;
    if (!s.ok) {
        state.SkipWithError("connect failed");
        return;
    }
    const StoreWork work;
    for (auto _ : state) {
        const int64_t target = s.counter.m_acks + 1;
        SendOne(s);
        s.counter.Wait(s.counter.m_acks, target);
    }
    // The save's and the acknowledgement's, written and flushed before "sent" is told.
    work.Report(state, state.iterations());
}
BENCHMARK(BM_SendAcknowledged_OneInFlight)
    ->ArgName("flush")
    ->Arg(-1)
    ->Arg(0)
    ->Arg(1000)
    ->Arg(5000)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// One message in flight per conversation, across many conversations: each
// round sends one to every conversation and waits for all acknowledgements.
void BM_SendAcknowledged_OnePerConversation(benchmark::State& state)
{
    Session s;
    if (!s.ok) {
        state.SkipWithError("connect failed");
        return;
    }
    const int64_t conversations = state.range(0);
    std::vector<std::string> peers;
    for (int64_t i = 0; i < conversations; ++i)
        peers.push_back("peer-" + std::to_string(i));
    const StoreWork work;
    for (auto _ : state) {
        const int64_t target = s.counter.m_acks + conversations;
        for (const std::string& peer : peers) {
            const std::string content = std::string("{\"content\":\"hello ").append(std::to_string(++g_sent)) + "\"}";
            const int64_t row = SaveMessage(peer.c_str(), 1, "ZV:TxtMsg", "user-1", content.c_str(), false, 1, 10, 0);
            SendMessage(peer.c_str(), 1, 3, "ZV:TxtMsg", content.c_str(), "", "", row, &s.counter, false);
        }
        s.counter.Wait(s.counter.m_acks, target);
    }
    work.Report(state, state.iterations() * conversations);
}
BENCHMARK(BM_SendAcknowledged_OnePerConversation)
    ->Arg(1)
    ->Arg(16)
    ->Arg(64)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

void BM_SendAcknowledged_Pipelined(benchmark::State& state)
{
    Session s;
    if (!s.ok) {
        state.SkipWithError("connect failed");
        return;
    }
    const int64_t batch = state.range(0);
    const StoreWork work;
    for (auto _ : state) {
        const int64_t target = s.counter.m_acks + batch;
        for (int64_t i = 0; i < batch; ++i)
            SendOne(s);
        s.counter.Wait(s.counter.m_acks, target);
    }
    // Acknowledgements that come while saves go on ride on their commits.
    work.Report(state, state.iterations() * batch);
}
BENCHMARK(BM_SendAcknowledged_Pipelined)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_OfflineSyncIntake(benchmark::State& state)
{
    FlushTime flushTime(state.range(1));
    Session s;
    if (!s.ok) {
        state.SkipWithError("connect failed");
        return;
    }
    const int64_t total = state.range(0);
    int64_t time = 1000000;
    int round = 0;
    const StoreWork work;
    for (auto _ : state) {
        state.PauseTiming();
        // Counted before the backlog is there: a sync the engine still owes
        // may fetch part of it at once.
        const int64_t target = s.counter.m_received + total;
        s.service->AddOffline(fakemsg::OfflineBacklog(total, ++round, time));
        state.ResumeTiming();
        s.server.SendPublish("s_ntf", "", static_cast<uint16_t>(round), fakemsg::EncodeNotify(1, time), 0);
        if (!s.counter.Wait(s.counter.m_received, target)) {
            state.SkipWithError("sync stalled");
            return;
        }
    }
    // A page waits for the flush of the one before it.
    work.Report(state, state.iterations() * total);
}
BENCHMARK(BM_OfflineSyncIntake)
    ->ArgNames({"", "flush"})
    ->Args({20000, -1})
    ->Args({100000, -1})
    ->Args({100000, 0})
    ->Args({100000, 1000})
    ->Args({100000, 5000})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// Pushes to an online client, each stored on its own before its
// acknowledgement: done once every one is told of and acknowledged.
void BM_LivePushIntake(benchmark::State& state)
{
    FlushTime flushTime(state.range(1));
    Session s;
    if (!s.ok) {
        state.SkipWithError("connect failed");
        return;
    }
    const int total = static_cast<int>(state.range(0));
    int acked = s.server.countOfType(fakemsg::kPubAck);
    int64_t time = 5000000;
    int round = 0;
    const StoreWork work;
    for (auto _ : state) {
        state.PauseTiming();
        ++round;
        std::vector<fakemsg::Bytes> pushes;
        for (int i = 0; i < total; ++i) {
            fakemsg::DownMessage m;
            m.from = "peer-" + std::to_string(i % 16);
            m.content = "{\"content\":\"live " + std::to_string(i) + "\"}";
            m.dataTime = ++time;
            m.status = 1;
            m.msgId = "live-" + std::to_string(round) + "-" + std::to_string(i);
            pushes.push_back(fakemsg::EncodeDownStream(m));
        }
        const int64_t target = s.counter.m_received + total;
        acked += total;
        state.ResumeTiming();
        for (int i = 0; i < total; ++i)
            s.server.SendPublish("s_msg", "", static_cast<uint16_t>(i + 1), pushes[static_cast<size_t>(i)], 1);
        if (!s.counter.Wait(s.counter.m_received, target) ||
            !s.server.WaitForCount(fakemsg::kPubAck, acked, std::chrono::seconds(60))) {
            state.SkipWithError("live intake stalled");
            return;
        }
    }
    // The acknowledgements of every push stored meanwhile wait for one flush.
    work.Report(state, state.iterations() * total);
}
BENCHMARK(BM_LivePushIntake)
    ->ArgNames({"", "flush"})
    ->Args({2000, -1})
    ->Args({2000, 0})
    ->Args({2000, 1000})
    ->Args({2000, 5000})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace

FARMLINK_BENCHMARK_MAIN();
