#pragma once
// Shared pieces of the network tests: a recording answer callback, recorded
// status and publish receivers, and a fixture that runs channels against the
// fake server on a fake clock.

#include "messaging/core/base/FakeClock.h"
#include "messaging/core/command/ICallback.h"
#include "messaging/core/net/Channel.h"
#include "tests/support/messaging/FakeMessagingServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace nettest {

using namespace std::chrono_literals;

using fakemsg::WaitUntil;

// Global order of answers across callbacks, for "who heard first".
inline std::atomic<int>& AnswerSequence()
{
    static std::atomic<int> sequence{0};
    return sequence;
}

class RecordingCallback : public Zuvonet::ICallback {
public:
    void OnPayload(const unsigned char* bytes, int32_t length) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        payloads.emplace_back(bytes, bytes + length);
    }
    void OnResult(int32_t status, const char* text) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        results.emplace_back(status, text ? text : "");
        order = ++AnswerSequence();
        m_changed.notify_all();
    }
    void OnMessageUid(const char* uid) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        uids.emplace_back(uid ? uid : "");
    }

    bool WaitResult(std::chrono::milliseconds timeout = fakemsg::kEventWait)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return !results.empty(); });
    }
    bool HasResult()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return !results.empty();
    }
    int32_t status()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return results.empty() ? -1 : results.front().first;
    }
    std::string text()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return results.empty() ? std::string() : results.front().second;
    }
    size_t resultCount()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return results.size();
    }
    std::vector<std::vector<uint8_t>> payloadsCopy()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return payloads;
    }
    std::vector<std::string> uidsCopy()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return uids;
    }

    std::vector<std::vector<uint8_t>> payloads;
    std::vector<std::pair<int32_t, std::string>> results;
    std::vector<std::string> uids;
    int order = 0;

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
};

struct StatusEvent {
    int32_t status;
    std::string text;
};

struct PublishEvent {
    std::string topic;
    std::string targetId;
    int qos;
    std::vector<uint8_t> payload;
    Zuvonet::IncomingPublishInfo info;
};

class ChannelTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Makes a channel to the fake server and waits for its connect answer.
    std::shared_ptr<Zuvonet::CChannel> Connect(RecordingCallback& callback, uint16_t port = 0);
    // Connects with CONNACK 0 and checks the answer.
    std::shared_ptr<Zuvonet::CChannel> ConnectOk();
    // Stops the current channel and waits until every network thread has ended.
    void StopAll();

    std::vector<StatusEvent> statuses();
    bool WaitStatus(int32_t status, std::chrono::milliseconds timeout = fakemsg::kEventWait);
    std::vector<PublishEvent> publishes();
    bool WaitPublishes(size_t count, std::chrono::milliseconds timeout = fakemsg::kEventWait);
    // Runs the network loop through at least one full turn (checks included)
    // after this call: two server publishes (topic "turn") delivered one after
    // the other.
    void RunTwoTurns(const std::shared_ptr<Zuvonet::CChannel>& channel);

    // Callbacks outlive every channel: they are freed after TearDown.
    RecordingCallback& NewCallback()
    {
        callbacks.push_back(std::make_unique<RecordingCallback>());
        return *callbacks.back();
    }
    std::vector<std::unique_ptr<RecordingCallback>> callbacks;

    Zuvonet::FakeClock clock;
    std::unique_ptr<Zuvonet::ScopedClock> scopedClock;
    std::unique_ptr<fakemsg::FakeMessagingServer> server;
    RecordingCallback connectCallback;

    std::mutex eventsMutex;
    std::vector<StatusEvent> statusEvents;
    std::vector<PublishEvent> publishEvents;
    std::atomic<int> turns{0};
};

}  // namespace nettest
