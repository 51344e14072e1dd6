// What keeping a write costs the thread that writes it, which is the window's: a text, a
// 2 MB picture (sent as it is) and a 100 MB file written while another connection holds the
// store, so that each is kept until it frees. Each call is timed on its own thread: the
// time is their mean, max_ms the longest. A picture's or file's bytes, and every flush of
// the kept file, come off that thread; it turns its event loop while they are done (and while
// the write is deleted after), and block_max_ms is the longest it went without a turn, the
// calls included: what the window would not answer for.

#include "bench/support/FacadeSession.h"
#include "bench/support/Reporters.h"
#include "messaging/client/config/ZVLocalConfiguration.h"
#include "messaging/client/content/ZVLocationFileMessages.h"
#include "messaging/client/content/ZVMediaMessages.h"
#include "messaging/client/content/ZVTextMessage.h"
#include "messaging/client/ext/ZuvoIMLibExtensionManager.h"
#include "messaging/client/facade/ZVIMClient.h"
#include "messaging/client/facade/ZVUserWrites.h"
#include "messaging/client/navi/ZVNaviDataManager.h"
#include "messaging/client/records/ZVMessage.h"
#include "messaging/client/records/ZVStatus.h"
#include "messaging/core/api/EntryPoints.h"
#include "messaging/core/client/ClientCore.h"
#include "messaging/core/net/Channel.h"
#include "messaging/core/store/MessageStore.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/messaging/FakeMessagingScripts.h"
#include "tests/support/messaging/FakeMessagingServer.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <sqlite3.h>
#include <thread>
#include <utility>

namespace {

// The session the keeps are timed in.
struct Session : FacadeSession {
    Session() : FacadeSession("keep-key") { }
};

// Another connection's write lock on the store while it lives.
class StoreLock {
public:
    explicit StoreLock(const std::string& path)
    {
        held_ = sqlite3_open(path.c_str(), &db_) == SQLITE_OK && sqlite3_busy_timeout(db_, 60000) == SQLITE_OK &&
                sqlite3_exec(db_, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~StoreLock()
    {
        sqlite3_exec(db_, "COMMIT;", nullptr, nullptr, nullptr);
        sqlite3_close(db_);
    }
    bool held() const { return held_; }

private:
    sqlite3* db_ = nullptr;
    bool held_ = false;
};

// The longest the main thread went without a turn of its event loop while this lives, as a
// timer on it (every millisecond) sees it.
class MainThreadTurns {
public:
    MainThreadTurns()
    {
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const auto now = std::chrono::steady_clock::now();
            longest_ = std::max(longest_, now - std::exchange(last_, now));
            ++turns_;
        });
        timer_.start();
    }
    double longestMs() const { return std::chrono::duration<double, std::milli>(longest_).count(); }
    int turns() const { return turns_; }

private:
    QTimer timer_;
    std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration longest_{};
    int turns_ = 0;
};

using Write = std::function<std::shared_ptr<ZVMessage>(ZVIMClient&)>;

void keepUnderALock(benchmark::State& state, const Write& write)
{
    Session s;
    if (!s.ok) {
        state.SkipWithError("connect failed");
        return;
    }
    StoreLock lock(Zuvonet::GetMessageStore().DatabasePath());
    if (!lock.held()) {
        state.SkipWithError("no lock on the store");
        return;
    }
    double longest = 0;
    MainThreadTurns turns;
    // Off the clock, the event loop turning: the writer's queue done with what was asked so far.
    const auto keepingDone = [&] {
        auto done = std::async(std::launch::async, [&] { s.client->userWrites()->waitForKeeping(); });
        pf::runMainQueueUntil([&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                              120000);
        done.wait();
    };
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const auto written = write(*s.client);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        longest = std::max(longest, seconds);
        if (!written || written->messageId >= 0) {
            state.SkipWithError("not kept");
            return;
        }
        // Its bytes and flushes done, then it goes, so that keeps do not pile up.
        keepingDone();
        s.client->deleteMessages({written->messageId});
        keepingDone();
        pf::drainMainQueue(100);
    }
    state.counters["max_ms"] = longest * 1000;
    state.counters["block_max_ms"] = turns.longestMs();
}

void BM_KeepText(benchmark::State& state)
{
    int n = 0;
    keepUnderALock(state, [&](ZVIMClient& c) {
        return c.sendMessage(1, "peer-keep", ZVTextMessage::messageWithContent(QString("记得关棚 %1").arg(++n)),
                             std::nullopt, std::nullopt, ZVIMClient::MessageSuccess(), ZVIMClient::MessageError());
    });
}
BENCHMARK(BM_KeepText)->UseManualTime()->Unit(benchmark::kMillisecond);

// Beside it: the same text written at once (nobody else holds the store), as a keep's
// cost is measured against.
void BM_WriteTextAtOnce(benchmark::State& state)
{
    Session s;
    if (!s.ok) {
        state.SkipWithError("connect failed");
        return;
    }
    int n = 0;
    double longest = 0;
    MainThreadTurns turns;
    for (auto _ : state) {
        int acked = 0;
        const auto start = std::chrono::steady_clock::now();
        const auto written = s.client->sendMessage(
            1, "peer-keep", ZVTextMessage::messageWithContent(QString("记得关棚 %1").arg(++n)), std::nullopt,
            std::nullopt, [&](const std::shared_ptr<ZVMessage>&) { ++acked; }, ZVIMClient::MessageError());
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        longest = std::max(longest, seconds);
        if (!written || written->messageId <= 0 || !pf::runMainQueueUntil([&] { return acked == 1; }, 30000)) {
            state.SkipWithError("not written at once");
            return;
        }
    }
    state.counters["max_ms"] = longest * 1000;
    state.counters["block_max_ms"] = turns.longestMs();
}
BENCHMARK(BM_WriteTextAtOnce)->UseManualTime()->Unit(benchmark::kMillisecond);

// A photo-like picture whose JPEG, as sent (the original), is about 2 MB.
QImage twoMegabytePicture()
{
    QImage image(1400, 1050, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = random.generate() | 0xff000000u;
    }
    return image;
}

void BM_KeepPicture2MB(benchmark::State& state)
{
    static const QImage picture = twoMegabytePicture();
    keepUnderALock(state, [&](ZVIMClient& c) {
        auto image = ZVImageMessage::messageWithImage(picture);
        image->full = true;
        return c.sendMediaMessage(1, "peer-keep", image, std::nullopt, std::nullopt, {}, {}, {});
    });
}
BENCHMARK(BM_KeepPicture2MB)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_KeepFile100MB(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("清单.bin");
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            state.SkipWithError("no file");
            return;
        }
        const QByteArray block = QByteArray("玉米种子 ").repeated(1 << 16).left(1 << 20);
        for (int i = 0; i < 100; ++i)
            file.write(block);
    }
    keepUnderALock(state, [&](ZVIMClient& c) {
        return c.sendMediaMessage(1, "peer-keep", ZVFileMessage::messageWithFile(path), std::nullopt, std::nullopt, {},
                                  {}, {});
    });
}
BENCHMARK(BM_KeepFile100MB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// What a start costs the window's thread: the facade's init and its connect call, with the
// store of the user the token named last (3,000 messages in 50 conversations) and the kept
// file of an earlier run to open. The time is the two calls together; init_max_ms and
// connect_max_ms each call's longest, block_max_ms the longest the main thread went without a
// turn from the init until the store said it opened.
void BM_StartAndConnect(benchmark::State& state)
{
    fakemsg::FakeMessagingServer server;
    fakemsg::ScriptedService service{server, 200};
    const QString key = QStringLiteral("start-key");
    const auto begin = [&](FacadeSurroundings& around) {
        cacheNaviAnswer(around, server, key);
        return ZVIMClient::create(around.environment(nullptr, nullptr));
    };
    const auto connected = [](ZVIMClient& c) {
        return pf::runMainQueueUntil([&] { return c.getConnectionStatus() == ZVConnectionStatus::Connected; }, 10000);
    };
    // The app ends (no sign-out): the next start finds its store and its kept file.
    const auto end = [](std::shared_ptr<ZVIMClient>& client) {
        Zuvonet::DestroyChannel(2);
        fakemsg::WaitUntil([] { return Zuvonet::LiveChannelThreads() == 0; }, std::chrono::seconds(5));
        pf::drainMainQueue(1000);
        client.reset();
        pf::drainMainQueue(1000);
        Zuvonet::ResetCurrentClient();
        Zuvonet::GetMessageStore().CloseMessageStore();
    };
    {
        FacadeSurroundings around;
        auto client = begin(around);
        client->initIMClientWithAppKey(key);
        client->connect("token-1", {}, {}, {});
        if (!connected(*client)) {
            state.SkipWithError("connect failed");
            return;
        }
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        for (int i = 0; i < 3000; ++i)
            Zuvonet::SaveMessage(QString("peer-start-%1").arg(i % 50).toUtf8().constData(), 1, "ZV:TxtMsg", "peer",
                                 R"({"content":"明早浇水"})", true, 1, 30, now - 3000 + i);
        end(client);
    }
    double initLongest = 0, connectLongest = 0, blockLongest = 0;
    for (auto _ : state) {
        FacadeSurroundings around;
        auto client = begin(around);
        MainThreadTurns turns;
        const auto t0 = std::chrono::steady_clock::now();
        client->initIMClientWithAppKey(key);
        const auto t1 = std::chrono::steady_clock::now();
        client->connect("token-1", {}, {}, {});
        const auto t2 = std::chrono::steady_clock::now();
        // A turn after the calls, so that they count in the longest.
        if (!pf::runMainQueueUntil([&] { return client->isStoreReady() && turns.turns() > 0; }, 10000)) {
            state.SkipWithError("the store did not open");
            return;
        }
        const double block = turns.longestMs();
        state.SetIterationTime(std::chrono::duration<double>(t2 - t0).count());
        initLongest = std::max(initLongest, std::chrono::duration<double, std::milli>(t1 - t0).count());
        connectLongest = std::max(connectLongest, std::chrono::duration<double, std::milli>(t2 - t1).count());
        blockLongest = std::max(blockLongest, block);
        if (!connected(*client)) {
            state.SkipWithError("connect failed");
            return;
        }
        end(client);
    }
    state.counters["init_max_ms"] = initLongest;
    state.counters["connect_max_ms"] = connectLongest;
    state.counters["block_max_ms"] = blockLongest;
}
BENCHMARK(BM_StartAndConnect)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

// What a sign-out costs the window's thread: the logout call (logout:1), or the same sign-out
// keeping the navigation answer (disconnect(false), logout:0: without the settings file's write
// of the answer's removal), signed in on a store of 3,000 messages in 50 conversations with 400
// commits since it opened in its log (to copy back as it closes). The time is the call's; max_ms
// its longest, block_max_ms the longest the main thread went without a turn from the call until
// the store was closed, closed_max_ms the longest from the call until then.
void BM_SignOut(benchmark::State& state)
{
    fakemsg::FakeMessagingServer server;
    fakemsg::ScriptedService service{server, 200};
    const bool logout = state.range(0) != 0;
    const QString key = QStringLiteral("sign-out-key-%1").arg(state.range(0));
    const auto save = [](int count, int from) {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        for (int i = 0; i < count; ++i)
            if (Zuvonet::SaveMessage(QString("peer-out-%1").arg((from + i) % 50).toUtf8().constData(), 1, "ZV:TxtMsg",
                                     "peer", R"({"content":"明早浇水"})", true, 1, 30, now - count + i) <= 0)
                return false;
        return true;
    };
    double longest = 0, blockLongest = 0, closedLongest = 0;
    bool seeded = false;
    int written = 0;
    for (auto _ : state) {
        state.PauseTiming();
        FacadeSurroundings around;
        cacheNaviAnswer(around, server, key);
        auto client = ZVIMClient::create(around.environment(nullptr, nullptr));
        client->initIMClientWithAppKey(key);
        client->connect("token-1", {}, {}, {});
        if (!pf::runMainQueueUntil([&] { return client->getConnectionStatus() == ZVConnectionStatus::Connected; },
                                   10000)) {
            state.SkipWithError("connect failed");
            return;
        }
        if (!seeded && !save(3000, 0)) {
            state.SkipWithError("not stored");
            return;
        }
        seeded = true;
        if (!save(400, written)) {
            state.SkipWithError("not stored");
            return;
        }
        written += 400;
        pf::drainMainQueue(100);
        state.ResumeTiming();
        MainThreadTurns turns;
        const auto start = std::chrono::steady_clock::now();
        if (logout)
            client->logout();
        else
            client->disconnect(false);
        const auto called = std::chrono::steady_clock::now();
        const bool closed = pf::runMainQueueUntil(
            [&] { return !Zuvonet::GetMessageStore().IsStoreOpen() && turns.turns() > 0; }, 10000);
        const auto end = std::chrono::steady_clock::now();
        if (!closed) {
            state.SkipWithError("the store did not close");
            return;
        }
        const double seconds = std::chrono::duration<double>(called - start).count();
        state.SetIterationTime(seconds);
        longest = std::max(longest, seconds);
        blockLongest = std::max(blockLongest, turns.longestMs());
        closedLongest = std::max(closedLongest, std::chrono::duration<double, std::milli>(end - start).count());
        state.PauseTiming();
        Zuvonet::DestroyChannel(2);
        fakemsg::WaitUntil([] { return Zuvonet::LiveChannelThreads() == 0; }, std::chrono::seconds(5));
        pf::drainMainQueue(1000);
        client.reset();
        pf::drainMainQueue(1000);
        Zuvonet::ResetCurrentClient();
        state.ResumeTiming();
    }
    state.counters["max_ms"] = longest * 1000;
    state.counters["block_max_ms"] = blockLongest;
    state.counters["closed_max_ms"] = closedLongest;
}
BENCHMARK(BM_SignOut)
    ->ArgName("logout")
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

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
