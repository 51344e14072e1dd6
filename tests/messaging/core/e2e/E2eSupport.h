#pragma once
// The core's entry points end to end against the fake messaging server on
// loopback: a fresh storage and log folder per test, a fake clock, and
// listeners that record what they hear.

#include "messaging/core/api/EntryPoints.h"
#include "messaging/core/base/FakeClock.h"
#include "tests/support/messaging/FakeMessagingScripts.h"
#include "tests/support/messaging/FakeMessagingServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

using namespace std::chrono_literals;

using fakemsg::WaitUntil;

// One recorder for every listener interface the tests use.
class Recorder : public Zuvonet::MessageListener,
                 public Zuvonet::ExceptionListener,
                 public Zuvonet::ConnectAckListener,
                 public Zuvonet::PublishAckListener,
                 public Zuvonet::HistoryMessageListener {
public:
    struct Received {
        Zuvonet::MessageRecord record;
        int32_t left;
        bool offline;
        bool more;
    };
    struct Ack {
        int32_t status;
        std::string text;  // uid, user id or exception text
        int64_t time;
    };

    void OnReceived(const Zuvonet::MessageRecord& m, int32_t left, bool offline, bool more) override;
    void OnException(int32_t code, const std::string& text) override;
    void OnConnectAck(int32_t code, const std::string& userId) override;
    void OnPublishAck(int32_t status, const std::string& uid, int64_t sentTime) override;
    void OnHistoryMessages(const Zuvonet::MessageRecord* messages, int32_t count) override;
    void OnError(int32_t code) override;

    std::vector<Received> received();
    std::vector<Ack> exceptions();
    std::vector<Ack> connectAcks();
    std::vector<Ack> publishAcks();
    std::vector<Zuvonet::MessageRecord> history();
    std::vector<int32_t> errors();
    bool WaitReceived(size_t count, std::chrono::milliseconds timeout = fakemsg::kEventWait);
    bool WaitConnectAck(std::chrono::milliseconds timeout = fakemsg::kEventWait);
    bool WaitPublishAck(std::chrono::milliseconds timeout = fakemsg::kEventWait);
    bool WaitException(int32_t code, std::chrono::milliseconds timeout = fakemsg::kEventWait);
    bool WaitAny(const std::function<bool()>& condition, std::chrono::milliseconds timeout = fakemsg::kEventWait);

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Received> m_received;
    std::vector<Ack> m_exceptions, m_connectAcks, m_publishAcks;
    std::vector<Zuvonet::MessageRecord> m_history;
    std::vector<int32_t> m_errors;
    bool m_historyCalled = false;
};

class E2eTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // InitClient with the test's folders; registers "ZV:TxtMsg" (stored and
    // counted) and the recorder as message and exception listener.
    Zuvonet::CClientCore* Init(const std::string& appKey = "app-key");
    // Connects with the token and waits for the answer; returns its code.
    int32_t ConnectAndWait(const std::string& token = "token-1");
    // Stops the channel and waits until every network thread has ended.
    void StopNetwork();
    // Waits until the network thread has handled everything the server sent
    // before this call (an "s_msg" marker delivered after it).
    void Flush();
    std::string ReadLog();
    std::string AppFolder() const { return storage + "/app-key"; }

    Zuvonet::FakeClock clock;
    std::unique_ptr<Zuvonet::ScopedClock> scopedClock;
    std::unique_ptr<fakemsg::FakeMessagingServer> server;
    std::unique_ptr<fakemsg::ScriptedService> service;
    Recorder recorder;
    Recorder connectRecorder;
    Recorder spare[2];  // listeners that must outlive the network threads
    std::string root, storage, logs;
    int flushes = 0;
};

// A text from peer-1 that counts for the sync time, its content and the
// server's id both `uid`.
inline fakemsg::DownMessage PeerText(const std::string& uid, int64_t time)
{
    fakemsg::DownMessage m;
    m.from = "peer-1";
    m.content = "{\"content\":\"" + uid + "\"}";
    m.dataTime = time;
    m.status = 1;
    m.msgId = uid;
    return m;
}

}  // namespace e2e
