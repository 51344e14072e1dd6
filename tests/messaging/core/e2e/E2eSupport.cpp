/*
 * Implements the listener that records what the client reports from its network threads, and the
 * per-test fixture that wraps the client in a fake server, a temporary folder tree and a fake
 * clock. Every callback appends under one mutex and then wakes the condition variable. The
 * accessors return copies, so a test reads a snapshot while callbacks keep arriving. The Wait
 * methods sleep on that same variable with a predicate checked under the lock. SetUp must run
 * before Init and ConnectAndWait, and TearDown stops the network before it releases the client,
 * the store, the log and the server, in that order.
 */
#include "tests/messaging/core/e2e/E2eSupport.h"

#include "messaging/core/client/ClientCore.h"
#include "messaging/core/net/Channel.h"
#include "messaging/core/store/MessageStore.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdlib.h>
#include <sys/stat.h>

namespace e2e {

using namespace Zuvonet;

// --- Recorder -------------------------------------------------------------------

void Recorder::OnReceived(const MessageRecord& m, int32_t left, bool offline, bool more)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_received.push_back({m, left, offline, more});
    // The notify happens after the push, so a waiter woken here always finds the new entry when it
    // rechecks its predicate under the same lock.
    m_changed.notify_all();
}
void Recorder::OnException(int32_t code, const std::string& text)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Exceptions and connect answers carry no time, so the Ack's time field is 0 for both.
    m_exceptions.push_back({code, text, 0});
    m_changed.notify_all();
}
void Recorder::OnConnectAck(int32_t code, const std::string& userId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_connectAcks.push_back({code, userId, 0});
    m_changed.notify_all();
}
void Recorder::OnPublishAck(int32_t status, const std::string& uid, int64_t sentTime)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_publishAcks.push_back({status, uid, sentTime});
    m_changed.notify_all();
}
void Recorder::OnHistoryMessages(const MessageRecord* messages, int32_t count)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The flag is set even when count is 0, so an empty history answer still counts as a call.
    m_historyCalled = true;
    for (int32_t i = 0; i < count; ++i)
        m_history.push_back(messages[i]);
    m_changed.notify_all();
}
void Recorder::OnError(int32_t code)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_errors.push_back(code);
    m_changed.notify_all();
}

std::vector<Recorder::Received> Recorder::received()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Copies the vector while holding the lock; the caller can iterate the copy without racing
    // later callbacks.
    return m_received;
}
std::vector<Recorder::Ack> Recorder::exceptions()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_exceptions;
}
std::vector<Recorder::Ack> Recorder::connectAcks()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_connectAcks;
}
std::vector<Recorder::Ack> Recorder::publishAcks()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_publishAcks;
}
std::vector<MessageRecord> Recorder::history()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_history;
}
std::vector<int32_t> Recorder::errors()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_errors;
}

bool Recorder::WaitAny(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // With a predicate, wait_for tests the condition under the lock before it sleeps, so an event
    // recorded earlier returns true at once. It returns false only if the condition still fails
    // when the timeout ends. Predicates may read the member vectors directly because they run with
    // m_mutex held.
    return m_changed.wait_for(lock, timeout, condition);
}
bool Recorder::WaitReceived(size_t count, std::chrono::milliseconds timeout)
{
    // The count is cumulative: after two earlier deliveries, WaitReceived(3) waits for just one
    // more.
    return WaitAny([&] { return m_received.size() >= count; }, timeout);
}
bool Recorder::WaitConnectAck(std::chrono::milliseconds timeout)
{
    return WaitAny([&] { return !m_connectAcks.empty(); }, timeout);
}
bool Recorder::WaitPublishAck(std::chrono::milliseconds timeout)
{
    return WaitAny([&] { return !m_publishAcks.empty(); }, timeout);
}
bool Recorder::WaitException(int32_t code, std::chrono::milliseconds timeout)
{
    // Matches any recorded exception with this code, including one recorded before the call.
    return WaitAny(
        [&] {
            for (const auto& e : m_exceptions)
                if (e.status == code)
                    return true;
            return false;
        },
        timeout);
}

// --- Fixture --------------------------------------------------------------------

void E2eTest::SetUp()
{
    clock.SetAutoAdvance(true);  // tear-down pauses of the channel pass at once
    scopedClock = std::make_unique<ScopedClock>(clock);
    // TearDown puts this back to 1000.
    SetIdleSelectInterval(5);
    server = std::make_unique<fakemsg::FakeMessagingServer>();
    service = std::make_unique<fakemsg::ScriptedService>(*server);
    // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array; on success it
    // holds the created folder's name.
    char pattern[] = "/tmp/zv-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
    storage = root + "/storage";
    logs = root + "/logs";
    ASSERT_EQ(mkdir(storage.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(logs.c_str(), 0700), 0);
}

void E2eTest::TearDown()
{
    StopNetwork();
    ResetCurrentClient();
    // No timer thread may outlive the reset of the current client.
    EXPECT_EQ(CClientCore::LiveTimerThreads(), 0);
    GetMessageStore().CloseMessageStore();
    CloseProtocolLog();
    service.reset();
    server.reset();
    SetIdleSelectInterval(1000);
    scopedClock.reset();
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing during teardown.
    std::filesystem::remove_all(root, ignored);
}

CClientCore* E2eTest::Init(const std::string& appKey)
{
    CClientCore* client = InitClient(appKey.c_str(), "farmlink", "device-1", storage.c_str(), logs.c_str());
    EXPECT_NE(client, nullptr);
    SetLogLevel(2);
    SetMessageListener(&recorder);
    SetExceptionListener(&recorder);
    RegisterMessageType("ZV:TxtMsg", 3);
    return client;
}

int32_t E2eTest::ConnectAndWait(const std::string& token)
{
    // Counting the answers first keeps an ack from an earlier connect from being taken as this
    // one's.
    const size_t before = connectRecorder.connectAcks().size();
    Connect(token.c_str(), "127.0.0.1", server->port(), &connectRecorder, false);
    if (!WaitUntil([&] { return connectRecorder.connectAcks().size() > before; }))
        return -1;
    return connectRecorder.connectAcks().back().status;
}

void E2eTest::StopNetwork()
{
    DestroyChannel(2);
    // Publishes still waiting keep the connection read this long for their answers.
    clock.Advance(CZvSocket::kDisconnectDrainMs);
    // ASSERT_TRUE here returns only from StopNetwork, not from the calling test.
    ASSERT_TRUE(WaitUntil([] { return LiveChannelThreads() == 0; }, 10s)) << "a network thread did not end";
}

void E2eTest::Flush()
{
    // An "s_msg" of a type that is not stored: delivered with row id 0, after
    // everything the server sent before it.
    const size_t before = recorder.received().size();
    fakemsg::DownMessage marker;
    marker.from = "flush";
    marker.className = "Test:Flush";
    // The content is the running count, so each Flush looks for its own marker; the second call
    // waits for content "2", not for the first marker.
    marker.content = std::to_string(++flushes);
    ASSERT_TRUE(
        server->SendPublish("s_msg", "", static_cast<uint16_t>(30000 + flushes), fakemsg::EncodeDownStream(marker), 0));
    ASSERT_TRUE(WaitUntil([&] {
        for (const auto& r : recorder.received())
            if (r.record.objectName == "Test:Flush" && r.record.content == marker.content)
                return true;
        return false;
    })) << "flush marker not delivered after "
        << before << " messages";
}

std::string E2eTest::ReadLog()
{
    std::ifstream in(logs + "/zvprotocol.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace e2e
