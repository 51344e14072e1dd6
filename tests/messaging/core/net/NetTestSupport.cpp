/*
 * Fixture methods for the channel tests. SetUp puts a self-advancing fake clock in scope and
 * starts a fake server. It also registers status and publish handlers that record events under
 * eventsMutex, and TearDown undoes these steps after StopAll. Connect and ConnectOk create a
 * channel and block until its callback holds a result. statuses and publishes hand out copies, so
 * WaitUntil polls never hold the lock while checking. RunTwoTurns relies on the publish handler
 * counting topic "turn" rather than recording it.
 */
#include "tests/messaging/core/net/NetTestSupport.h"

namespace nettest {

using namespace Zuvonet;

void ChannelTest::SetUp()
{
    clock.SetAutoAdvance(true);  // tear-down pauses pass at once
    scopedClock = std::make_unique<ScopedClock>(clock);
    SetIdleSelectInterval(5);
    server = std::make_unique<fakemsg::FakeMessagingServer>();
    // Appends under eventsMutex, the same lock statuses() takes to copy the list.
    SetStatusHandler([this](int32_t status, const std::string& text) {
        std::lock_guard<std::mutex> lock(eventsMutex);
        statusEvents.push_back({status, text});
    });
    SetPublishHandler([this](const std::string& topic, const std::string& targetId, int qos, const uint8_t* payload,
                             size_t length, const IncomingPublishInfo& info) {
        // "turn" publishes only bump the counter and are accepted, so RunTwoTurns can watch the
        // loop move without filling publishEvents.
        if (topic == "turn") {
            ++turns;
            return true;
        }
        std::lock_guard<std::mutex> lock(eventsMutex);
        publishEvents.push_back({topic, targetId, qos, std::vector<uint8_t>(payload, payload + length), info});
        // Returning false for topic "refused" lets tests reach a rejected publish; every other
        // topic is accepted.
        return topic != "refused";
    });
}

void ChannelTest::TearDown()
{
    // Channels are stopped before the handlers are cleared and the server is reset.
    StopAll();
    SetStatusHandler(nullptr);
    SetPublishHandler(nullptr);
    server.reset();
    SetIdleSelectInterval(1000);
    // Dropped last, after every step above that may still read the clock.
    scopedClock.reset();
}

void ChannelTest::StopAll()
{
    DestroyChannel(2);
    // Publishes still waiting keep the connection read this long for their answers.
    clock.Advance(CZvSocket::kDisconnectDrainMs);
    // A failed ASSERT here returns from StopAll only, skipping the check below.
    ASSERT_TRUE(WaitUntil([] { return LiveChannelThreads() == 0; }, 10s)) << "a network thread did not end";
    EXPECT_EQ(CurrentChannel(), nullptr);
}

std::shared_ptr<CChannel> ChannelTest::Connect(RecordingCallback& callback, uint16_t port)
{
    // A port of 0 selects the fake server's own port.
    auto channel = CChannel::Create("farmlink", "device-1", "app-key", "token-1", "127.0.0.1",
                                    port ? port : server->port(), &callback);
    // Only the arrival of an answer is checked here; its status is left to the caller, as in
    // ConnectOk.
    EXPECT_TRUE(callback.WaitResult()) << "no connect answer";
    return channel;
}

std::shared_ptr<CChannel> ChannelTest::ConnectOk()
{
    auto channel = Connect(connectCallback);
    EXPECT_EQ(connectCallback.status(), 0);
    return channel;
}

std::vector<StatusEvent> ChannelTest::statuses()
{
    std::lock_guard<std::mutex> lock(eventsMutex);
    return statusEvents;
}

bool ChannelTest::WaitStatus(int32_t status, std::chrono::milliseconds timeout)
{
    return WaitUntil(
        [&] {
            for (const auto& e : statuses())
                if (e.status == status)
                    return true;
            return false;
        },
        timeout);
}

std::vector<PublishEvent> ChannelTest::publishes()
{
    std::lock_guard<std::mutex> lock(eventsMutex);
    return publishEvents;
}

bool ChannelTest::WaitPublishes(size_t count, std::chrono::milliseconds timeout)
{
    return WaitUntil([&] { return publishes().size() >= count; }, timeout);
}

void ChannelTest::RunTwoTurns(const std::shared_ptr<CChannel>&)
{
    for (int i = 0; i < 2; ++i) {
        // Read before sending, so each round needs a fresh increase caused by its own publish.
        const int before = turns;
        const uint8_t byte = 1;
        ASSERT_TRUE(server->SendPublish("turn", "", 0, fakemsg::Bytes{byte}, 0));
        ASSERT_TRUE(WaitUntil([&] { return turns > before; })) << "the network loop stalled";
    }
}

}  // namespace nettest
