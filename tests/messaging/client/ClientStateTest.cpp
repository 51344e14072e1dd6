// The state the facade shares with its services: read on any queue while the main
// queue writes it, and empty once the facade is gone.
#include "messaging/client/facade/ZVClientState.h"
#include "messaging/client/facade/ZVIMClientDelegates.h"
#include "messaging/client/records/ZVUserInfo.h"
#include "platform/foundation/SerialQueue.h"
#include "tests/support/ThreadSleep.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <set>
#include <string>
#include <sys/types.h>
#include <thread>
#include <unistd.h>
#include <vector>

TEST(ClientState, RetiredItReadsSignedOutWithAGenerationNothingMatches)
{
    ZVClientState state;
    state.setCurrentUserId(QString("u1"));
    state.setCurrentUserInfo(std::make_shared<ZVUserInfo>(QString("u1"), QString("Ann"), std::nullopt));
    state.setFileServer(QString("http://files"));
    state.setWatch(std::make_shared<ZVWatchKitStatusDelegate>());
    state.nextEpoch();
    state.nextEpoch();
    EXPECT_EQ(state.epoch(), 2u);
    EXPECT_EQ(state.currentUserId(), QString("u1"));

    state.retire();
    EXPECT_EQ(state.currentUserId(), std::nullopt);
    EXPECT_EQ(state.currentUserInfo(), nullptr);
    EXPECT_EQ(state.fileServer(), std::nullopt);
    EXPECT_EQ(state.watch(), nullptr);
    EXPECT_EQ(state.epoch(), ZVClientState::kRetired);
}

TEST(ClientState, AnotherQueueReadsWholeValuesWhileTheOwnerWrites)
{
    auto state = std::make_shared<ZVClientState>();
    pf::SerialQueue reader{"test.reader"};
    std::atomic<int> torn{0};
    for (int i = 0; i < 200; ++i)
        reader.async([state, &torn] {
            const auto id = state->currentUserId();
            const auto info = state->currentUserInfo();
            if (id && id != QString("a") && id != QString("b"))
                ++torn;
            if (info && info->userId() != QString("a") && info->userId() != QString("b"))
                ++torn;
            (void)state->watch();
            (void)state->fileServer();
        });
    for (int i = 0; i < 200; ++i) {
        const QString id = i % 2 ? QString("a") : QString("b");
        state->setCurrentUserId(id);
        state->setCurrentUserInfo(std::make_shared<ZVUserInfo>(id, std::nullopt, std::nullopt));
        state->setFileServer(id);
        state->setWatch(std::make_shared<ZVWatchKitStatusDelegate>());
        state->nextEpoch();
    }
    reader.sync([] {});
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(state->epoch(), 200u);
}

namespace {

// One call of the state, made over and over on a thread of its own while let, and counted.
class Caller {
public:
    Caller(std::string name, std::function<void()> call) : name_(std::move(name)), call_(std::move(call))
    {
        thread_ = std::thread([this] { run(); });
        while (tid_.load() == 0)
            std::this_thread::yield();
    }
    ~Caller()
    {
        stop_ = true;
        thread_.join();
    }
    const std::string& name() const { return name_; }

    // Lets it call until it completed a call (true) or sleeps on the lock (false).
    bool callsThrough()
    {
        const long before = calls_.load();
        open_ = true;
        bool through = false;
        while (!(through = calls_.load() > before) && !testsupport::ThreadAsleep(tid_.load())) { }
        open_ = false;
        // Through, it is not held anywhere: its call under way ends before another caller starts.
        if (through)
            quiet();
        return through;
    }
    // Waits for a call under way to end.
    void quiet() const
    {
        while (busy_.load())
            std::this_thread::yield();
    }

private:
    void run()
    {
        tid_ = gettid();
        while (!stop_.load()) {
            busy_ = true;
            const bool calling = open_.load();
            if (calling) {
                call_();
                ++calls_;
            }
            busy_ = false;
            // Yields rather than sleeps: a caller asleep is one the lock holds.
            if (!calling)
                std::this_thread::yield();
        }
    }

    std::string name_;
    std::function<void()> call_;
    std::atomic<pid_t> tid_{0};
    std::atomic<long> calls_{0};
    std::atomic<bool> open_{false}, busy_{false}, stop_{false};
    std::thread thread_;
};

// A watch that tells when it goes.
struct LeavingWatch : ZVWatchKitStatusDelegate {
    explicit LeavingWatch(std::function<void()> leaving) : leaving_(std::move(leaving)) { }
    ~LeavingWatch() override { leaving_(); }

private:
    std::function<void()> leaving_;
};

}  // namespace

// A setter lets go of the value it replaces while it holds the lock, so that value's
// destructor stands for a writer caught in the middle of its change. There each accessor
// in turn is called, on a thread of its own: each must end up asleep on the lock; one
// that completes a call got through the change. Decided by what the threads do, not by
// how long they take, so a busy machine changes nothing; and as only one caller runs at
// a time, a lock that is missing shows here rather than as a broken heap.
TEST(ClientState, NoCallGetsThroughWhileAChangeIsUnderWay)
{
    ZVClientState state;
    // The values the callers write stay alive here.
    const QString one("one"), other("another, longer value");
    state.setCurrentUserId(one);
    state.setFileServer(one);
    std::vector<std::unique_ptr<Caller>> callers;
    auto call = [&](std::string name, std::function<void()> fn) {
        callers.push_back(std::make_unique<Caller>(std::move(name), std::move(fn)));
    };
    call("currentUserId()", [&] { (void)state.currentUserId(); });
    call("currentUserInfo()", [&] { (void)state.currentUserInfo(); });
    call("fileServer()", [&] { (void)state.fileServer(); });
    call("watch()", [&] { (void)state.watch(); });
    call("setCurrentUserId()", [&, flip = false]() mutable { state.setCurrentUserId((flip = !flip) ? other : one); });
    call("setFileServer()", [&, flip = false]() mutable { state.setFileServer((flip = !flip) ? other : one); });
    // What it lets go of goes on its own thread, after the lock.
    call("retire()", [&] { state.retire(); });

    const std::thread::id writer = std::this_thread::get_id();
    bool holding = true;
    std::set<std::string> gotThrough;
    // Runs inside the writer's change and counts it in `held`; only the writer's changes,
    // while the test holds them, ask the callers.
    auto inTheChange = [&](int& held) {
        if (std::this_thread::get_id() != writer || !holding)
            return;
        ++held;
        for (const auto& c : callers)
            if (c->callsThrough())
                gotThrough.insert(c->name());
    };
    int watchesHeld = 0, infosHeld = 0;
    auto leavingWatch = [&] { return std::make_shared<LeavingWatch>([&] { inTheChange(watchesHeld); }); };
    auto leavingInfo = [&](const QString& id) {
        return std::shared_ptr<ZVUserInfo>(new ZVUserInfo(id, std::nullopt, std::nullopt), [&](ZVUserInfo* info) {
            inTheChange(infosHeld);
            delete info;
        });
    };
    // A call the lock held ends once the change is over, before the next one.
    auto quiet = [&] {
        for (const auto& c : callers)
            c->quiet();
    };

    // Each setter replaces a value that tells when it goes, until each change was held a few times.
    state.setWatch(leavingWatch());
    state.setCurrentUserInfo(leavingInfo(one));
    for (int round = 0; watchesHeld < 3 || infosHeld < 3; ++round) {
        state.setWatch(leavingWatch());
        quiet();
        state.setCurrentUserInfo(leavingInfo(round % 2 ? one : other));
        quiet();
    }
    holding = false;
    callers.clear();
    state.retire();

    std::string names;
    for (const auto& name : gotThrough)
        names += " " + name;
    EXPECT_TRUE(gotThrough.empty()) << "called through a change:" << names;
}
