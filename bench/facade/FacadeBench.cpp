// The messaging facade over the real core against the fake server on loopback: sends
// acknowledged per second with one in flight per conversation, offline intake
// delivered to the receive delegate, and the conversation list of 200 conversations
// over 100,000 stored messages as facade objects. Compare with bench_e2e and
// bench_store, which measure the core alone.

#include "bench/support/FacadeSession.h"
#include "bench/support/Reporters.h"
#include "messaging/client/config/ZVLocalConfiguration.h"
#include "messaging/client/content/ZVTextMessage.h"
#include "messaging/client/ext/ZuvoIMLibExtensionManager.h"
#include "messaging/client/facade/ZVIMClient.h"
#include "messaging/client/facade/ZVUserWrites.h"
#include "messaging/client/navi/ZVNaviDataManager.h"
#include "messaging/client/records/ZVMessage.h"
#include "messaging/core/client/ClientCore.h"
#include "messaging/core/net/Channel.h"
#include "messaging/core/store/MessageStore.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/messaging/FakeMessagingScripts.h"
#include "tests/support/messaging/FakeMessagingServer.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

struct Inbox : ZVIMClientReceiveMessageDelegate {
    std::mutex mutex;
    std::condition_variable changed;
    int64_t count = 0;
    int64_t target = -1;  // wakes the waiter only once reached: a wake per message would measure the bench
    void onReceived(const std::shared_ptr<ZVMessage>&, int, const std::any&) override
    {
        std::lock_guard lock(mutex);
        if (++count == target)
            changed.notify_all();
    }
    bool waitFor(int64_t until)
    {
        std::unique_lock lock(mutex);
        target = until;
        const bool reached = changed.wait_for(lock, std::chrono::seconds(120), [&] { return count >= until; });
        target = -1;
        return reached;
    }
};

// A session whose messages reach `inbox`, measured once its first sync is done.
struct Session : FacadeSession {
    std::shared_ptr<Inbox> inbox;
    Session() : Session(std::make_shared<Inbox>()) { }

private:
    explicit Session(std::shared_ptr<Inbox> delegate) : FacadeSession("bench-key", delegate), inbox(std::move(delegate))
    {
        for (int i = 0; i < 5000 && Zuvonet::CurrentClient() && Zuvonet::CurrentClient()->Syncing(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
};

void BM_FacadeSend_OnePerConversation(benchmark::State& state)
{
    Session s;
    if (!s.ok) {
        state.SkipWithError("connect failed");
        return;
    }
    const int conversations = int(state.range(0));
    int64_t sent = 0;
    for (auto _ : state) {
        int acked = 0;
        for (int c = 0; c < conversations; ++c)
            s.client->sendMessage(1, QString("peer-%1").arg(c),
                                  ZVTextMessage::messageWithContent(QString("hello %1").arg(++sent)), std::nullopt,
                                  std::nullopt, [&](qint64) { ++acked; }, {});
        if (!pf::runMainQueueUntil([&] { return acked == conversations; }, 30000)) {
            state.SkipWithError("acknowledgements missing");
            return;
        }
    }
    // No counters of its own in any row: the CSV output has one header.
    state.SetItemsProcessed(state.iterations() * conversations);
}
BENCHMARK(BM_FacadeSend_OnePerConversation)->Arg(1)->Arg(16)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_FacadeOfflineIntake(benchmark::State& state)
{
    Session s;
    if (!s.ok) {
        state.SkipWithError("connect failed");
        return;
    }
    const int64_t total = state.range(0);
    int64_t time = 1000000;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Counted before the backlog is there: a sync the engine still owes
        // may fetch part of it at once.
        int64_t target;
        {
            std::lock_guard lock(s.inbox->mutex);
            target = s.inbox->count + total;
        }
        s.service.AddOffline(fakemsg::OfflineBacklog(total, ++round, time));
        state.ResumeTiming();
        s.server.SendPublish("s_ntf", "", uint16_t(round), fakemsg::EncodeNotify(1, time), 0);
        if (!s.inbox->waitFor(target)) {
            state.SkipWithError("intake stalled");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * total);
}
BENCHMARK(BM_FacadeOfflineIntake)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_FacadeConversationList200(benchmark::State& state)
{
    QTemporaryDir dir;
    auto& store = Zuvonet::GetMessageStore();
    store.OpenMessageStore(dir.path().toStdString() + "/", "me");
    {
        Zuvonet::StoreTransaction transaction(store);
        for (int i = 0; i < 100000; ++i) {
            const std::string target = "user" + std::to_string(i % 200);
            const std::string content = "{\"content\":\"message " + std::to_string(i) + "\"}";
            store.InsertMessage(target.c_str(), 1, "ZV:TxtMsg", target.c_str(), content.c_str(), 1, 0, 30, 1000000 + i,
                                1000000 + i, 0, ("uid-" + std::to_string(i)).c_str(), 0, 0);
        }
        transaction.Commit();
    }
    QTemporaryDir settingsDir;
    pf::UserDefaults settings{settingsDir.filePath("settings")};
    ZVNaviDataManager navi{settings};
    ZVIMClient::Environment env;
    env.settings = &settings;
    env.navi = &navi;
    auto client = ZVIMClient::create(env);
    client->initIMClientWithAppKey(QString("list-key"));
    // The kept file opened before the case writes (a write meanwhile is kept).
    client->userWrites()->waitForKeeping();
    for (auto _ : state) {
        auto list = client->getConversationList({1, 2, 3});
        if (!list || list->size() != 200) {
            state.SkipWithError("expected 200 conversations");
            break;
        }
        benchmark::DoNotOptimize(list->data());
    }
    state.SetItemsProcessed(state.iterations());
    Zuvonet::ResetCurrentClient();
    store.CloseMessageStore();
}
BENCHMARK(BM_FacadeConversationList200)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    qputenv("FARMLINK_HOME", home.path().toLocal8Bit());
    QCoreApplication app(argc, argv);
    farmlink::bench::initialize(&argc, argv);
    farmlink::bench::runSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
