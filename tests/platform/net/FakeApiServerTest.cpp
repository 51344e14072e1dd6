#include "NetTestSupport.h"
#include "platform/net/APIURL.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sched.h>
#include <thread>
#include <vector>

using namespace pf;
using farmlink::test::StubReply;

namespace {
QString messageOf(const Outcome& o)
{
    return o.value ? o.value->toObject().value("message").toString() : QString("<failed>");
}
}  // namespace

class FakeApiServerTest : public NetTest {
protected:
    QString call(const QString& mod, const QString& act)
    {
        auto m = HTTPSessionManager::manager();
        Outcome o;
        m->POST(mainApiURL(mod, act), {}, onSuccess(o), onFailure(o));
        EXPECT_TRUE(wait(o));
        return messageOf(o);
    }
};

TEST_F(FakeApiServerTest, ReplyLookupOrder)
{
    server.setReply("Public", "dologinjk", StubReply::json(QJsonObject{{"message", "standing"}}));
    server.queueReply("Public", "dologinjk", StubReply::json(QJsonObject{{"message", "first"}}));
    server.queueReply("Public", "dologinjk", StubReply::json(QJsonObject{{"message", "second"}}));
    server.setFallback([](const farmlink::test::LoggedRequest& r) -> std::optional<StubReply> {
        if (r.action() == "fixturejk")
            return StubReply::json(QJsonObject{{"message", "fixture"}});
        return std::nullopt;
    });
    EXPECT_EQ(call("Public", "dologinjk"), "first");
    EXPECT_EQ(call("Public", "dologinjk"), "second");
    EXPECT_EQ(call("Public", "dologinjk"), "standing");
    EXPECT_EQ(call("News", "fixturejk"), "fixture");
    EXPECT_EQ(call("News", "otherjk"), "ok");  // the default reply
    // The same action name in another module is another route.
    EXPECT_EQ(call("Profile", "dologinjk"), "ok");

    server.clearReplies();
    EXPECT_EQ(call("Public", "dologinjk"), "ok");
}

TEST_F(FakeApiServerTest, TheDefaultReplyIsOkLabelledTextHtml)
{
    auto m = HTTPSessionManager::manager();
    m->setAcceptableContentTypes({"text/html"});
    Outcome o;
    m->GET(mainApiURL("Question", "questionListjk", {{"time", "0"}}), {}, onSuccess(o), onFailure(o));
    ASSERT_TRUE(wait(o));
    EXPECT_EQ(messageOf(o), "ok");
}

TEST_F(FakeApiServerTest, LogKeepsEveryRequestUntilCleared)
{
    call("Public", "sendSMSjk");
    call("Public", "savejk");
    ASSERT_EQ(server.requestCount(), 2);
    EXPECT_EQ(server.requests()[0].action(), "sendSMSjk");
    EXPECT_EQ(server.requests()[1].action(), "savejk");
    EXPECT_EQ(server.requestsFor("Public", "savejk").size(), 1u);
    server.clearLog();
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_FALSE(server.lastRequest());
}

TEST(FakeApiServerLifecycle, StopsPromptlyWhileAReplyIsHeld)
{
    farmlink::test::FakeApiServer s;
    ASSERT_TRUE(s.start());
    EXPECT_TRUE(s.isRunning());
    EXPECT_GT(s.port(), 0);
    s.setDefaultReply(StubReply().withDelay(60000));
    auto m = HTTPSessionManager::manager();
    m->POST(QUrl(s.baseUrl() + "index.php"), {}, nullptr, nullptr);
    ASSERT_TRUE(runMainQueueUntil([&] { return s.requestCount() == 1; }));
    s.stop();  // must not wait out the 60 s
    EXPECT_FALSE(s.isRunning());
    m->cancelAllOperations();
}

// The calling thread outranks the threads it starts from now on (they start as ordinary
// ones) and shares one processor with them: what it starts runs only once it waits, as
// on a machine too busy to run a new thread soon. Left as is where the system refuses.
void outrankWhatThisThreadStarts()
{
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(std::max(0, sched_getcpu()), &one);
    sched_setaffinity(0, sizeof one, &one);
    sched_param param{};
    param.sched_priority = 1;
    sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &param);
}

// A server whose accept loop starts late still starts, and one stopped at any moment
// after start(), its loop running or not yet, stops; busy loops run beside. The rounds
// run on a thread of their own so that a stop that never returns fails the case instead
// of holding up the suite: the case is bounded by rounds that stop coming, not by their
// total time, which a busy machine or a sanitized build stretches.
TEST(FakeApiServerLifecycle, StartedAndStoppedAtOnceBesideBusyLoops)
{
    constexpr int kRounds = 1000;
    std::atomic<bool> busy{true};
    std::vector<std::thread> loops;
    for (unsigned i = 0; i < std::max(1u, std::thread::hardware_concurrency() / 2); ++i)
        loops.emplace_back([&busy] {
            while (busy.load(std::memory_order_relaxed)) { }
        });
    struct Progress {
        std::mutex mutex;
        std::condition_variable ended;
        int rounds = 0;
        int failedStarts = 0;
        bool done = false;
    };
    auto progress = std::make_shared<Progress>();
    std::thread rounds([progress] {
        outrankWhatThisThreadStarts();
        for (int i = 0; i < kRounds; ++i) {
            farmlink::test::FakeApiServer s;
            const bool started = s.start();
            s.stop();
            std::lock_guard<std::mutex> lock(progress->mutex);
            ++progress->rounds;
            progress->failedStarts += started ? 0 : 1;
            progress->ended.notify_all();
        }
        std::lock_guard<std::mutex> lock(progress->mutex);
        progress->done = true;
        progress->ended.notify_all();
    });
    bool ended = false;
    {
        std::unique_lock<std::mutex> lock(progress->mutex);
        // Far beyond what one round takes: only a stop that never returns reaches it.
        constexpr auto kStalled = std::chrono::seconds(30);
        for (int seen = -1; !progress->done && progress->rounds != seen;) {
            seen = progress->rounds;
            progress->ended.wait_for(lock, kStalled, [&] { return progress->done || progress->rounds != seen; });
        }
        ended = progress->done;
        EXPECT_TRUE(ended) << "a stop never returned, after " << progress->rounds << " rounds";
        EXPECT_EQ(progress->failedStarts, 0);
    }
    busy = false;
    for (std::thread& t : loops)
        t.join();
    if (ended)
        rounds.join();
    else
        rounds.detach();  // held in a join for ever: the process ends with it
}
