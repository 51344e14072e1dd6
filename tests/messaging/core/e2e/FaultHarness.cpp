/*
 * Runs one seeded fault run against the client. A producer thread makes server messages that are
 * either pushed or only announced, a dropper thread closes the connection or arms a delayed fault
 * at random intervals, and the main thread saves and sends messages, reconnecting whenever the
 * client is down. After both threads end, Run reconnects on a calm network and waits for acks and
 * a full sync. It then reads the message table with SQL and compares it, and the listener's
 * deliveries, with what the Service produced and acknowledged. Service acts as the fake server's
 * responder, Listener and SendRecord collect what the client reports, and Figures carries the
 * counts and a list of problems.
 */
#include "tests/messaging/core/e2e/FaultHarness.h"

#include "messaging/core/api/EntryPoints.h"
#include "messaging/core/base/FakeClock.h"
#include "messaging/core/client/ClientCore.h"
#include "messaging/core/net/Channel.h"
#include "messaging/core/store/MessageStore.h"
#include "tests/support/messaging/FakeMessagingScripts.h"
#include "tests/support/messaging/FakeMessagingServer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <sqlite3.h>
#include <sstream>
#include <stdlib.h>
#include <thread>

namespace faults {

namespace {

using namespace std::chrono_literals;
using fakemsg::Bytes;
using fakemsg::DownMessage;
using Clock = std::chrono::steady_clock;

// Message i gets data time kFirstTime + i. m_kept is therefore ascending, which the upper_bound in
// Respond relies on.
constexpr int64_t kFirstTime = 1000000;  // ms; produced messages are 1 ms apart
constexpr const char* kUser = "user-1";

// The dropper casts a uniform 0..4 draw to this enum, so each of the five kinds is equally likely.
// Adding a kind means widening that distribution.
enum class Fault { Clean, Reset, BeforePubAck, BeforeSyncAnswer, MidFrame };

// The server side: keeps every produced message for sync, pushes or
// announces each, answers sends and syncs, and drops where it was told to.
class Service {
public:
    Service(fakemsg::FakeMessagingServer& server, uint32_t seed, size_t pageSize)
        : m_server(server), m_random(seed * 7919u + 17u), m_pageSize(pageSize)
    {
        // The responder captures this, and the destructor clears it before the Service is gone.
        m_server.SetResponder([this](const fakemsg::ClientPacket& packet) { return Respond(packet); });
    }
    ~Service() { m_server.SetResponder(nullptr); }

    // Makes message `index`, keeps it, then pushes it live or announces it.
    void Produce(int index)
    {
        DownMessage m;
        bool push;
        bool cut = false;
        uint16_t id;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // The senders cycle through 13 peers, e.g. index 27 comes from peer-1.
            m.from = "peer-" + std::to_string(index % 13);
            m.msgId = "m-" + std::to_string(index);
            m.content = "{\"content\":\"" + m.msgId + "\"}";
            m.dataTime = kFirstTime + index;
            m.status = 1;
            m_kept.push_back(m);
            // A draw from 0 to 9 that is below 6 means about six in ten messages are pushed. The
            // rest are only announced and must come back through a pullMsg sync.
            push = std::uniform_int_distribution<int>(0, 9)(m_random) < 6;
            // An armed MidFrame is taken by the first push after arming or by the next sync
            // answer, whichever comes first.
            if (push && m_armed == Fault::MidFrame) {
                cut = true;
                m_armed.reset();
            }
            id = NextId();
            (push ? m_pushed : m_notified)++;
        }
        // The announcement carries only the data time; the message itself reaches the client only
        // in a later sync answer.
        if (!push) {
            m_server.SendPublish("s_ntf", "", id, fakemsg::EncodeNotify(1, m.dataTime), 0);
            return;
        }
        const Bytes payload = fakemsg::EncodeDownStream(m);
        if (!cut) {
            m_server.SendPublish("s_msg", "", id, payload, 1);
            return;
        }
        // The publish body is built by hand so the whole frame can be cut. The message is already
        // kept, so a later sync can still deliver it.
        Bytes body(8, 0);
        fakemsg::PutU32(body, 1700000000);
        fakemsg::PutText(body, "s_msg");
        fakemsg::PutText(body, "");
        fakemsg::PutU16(body, id);
        body.insert(body.end(), payload.begin(), payload.end());
        CutAndClose(fakemsg::EncodeFrame(static_cast<uint8_t>((fakemsg::kPublish << 4) | 2), body));
    }

    // Drops now, or arms a drop that waits for its packet.
    void Inject(Fault kind)
    {
        // Clean and Reset act at once; the argument passed to CloseClient chooses whether the
        // close is a reset.
        if (kind == Fault::Clean || kind == Fault::Reset) {
            m_server.CloseClient(kind == Fault::Reset);
            ++m_drops;
            return;
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        // Only one fault is armed at a time. Arming MidFrame while BeforePubAck still waits is
        // ignored until BeforePubAck is taken.
        if (!m_armed)
            m_armed = kind;
    }
    void Disarm()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Clears any armed fault so that it cannot fire in the calm phase.
        m_armed.reset();
    }
    void Notify(int64_t time)
    {
        uint16_t id;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            id = NextId();
        }
        m_server.SendPublish("s_ntf", "", id, fakemsg::EncodeNotify(1, time), 0);
    }

    int drops() const { return m_drops; }
    int syncAnswers() const { return m_syncAnswers; }
    // Whether the server acknowledged a send of this content.
    bool Acknowledged(const std::string& content)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_acknowledged.count(content) != 0;
    }
    int pushed()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_pushed;
    }
    int notified()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_notified;
    }

private:
    // Skips 0 on wraparound: after 65535 the counter wraps to 0, so the next id becomes 1. Callers
    // hold m_mutex.
    uint16_t NextId()
    {
        if (++m_nextId == 0)
            m_nextId = 1;
        return m_nextId;
    }

    // Checking and clearing under one lock lets only one packet consume an armed fault.
    bool Take(Fault kind)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_armed != kind)
            return false;
        m_armed.reset();
        return true;
    }

    void CutAndClose(const Bytes& frame)
    {
        // Sends a little over half the frame before the reset; a 40-byte frame sends 21 bytes, so
        // the client sees a partial frame.
        const size_t cut = 1 + frame.size() / 2;
        m_server.SendRaw(Bytes(frame.begin(), frame.begin() + static_cast<long>(cut)));
        m_server.CloseClient(true);
        ++m_drops;
    }

    std::optional<fakemsg::Reply> Respond(const fakemsg::ClientPacket& packet)
    {
        fakemsg::Reply silent;
        silent.answer = false;
        if (packet.type == fakemsg::kPublish) {
            if (Take(Fault::BeforePubAck)) {
                // The publish is neither acked nor remembered; the parity of its message id picks
                // between a reset and a clean close.
                m_server.CloseClient(packet.messageId % 2 == 0);
                ++m_drops;
                return silent;
            }
            fakemsg::UpStreamFields sent;
            if (fakemsg::DecodeUpStream(packet.payload, sent)) {
                std::lock_guard<std::mutex> lock(m_mutex);
                // Recorded before the reply, so a send the server accepted but the client marks
                // failed can be counted as failedAcknowledged.
                m_acknowledged.insert(sent.content);
            }
            fakemsg::Reply reply;
            reply.time = 1700000100;
            reply.milliseconds = static_cast<uint16_t>(packet.messageId % 1000);
            reply.uid = "s-" + std::to_string(++m_sendUids);
            return reply;
        }
        // A packet that is neither a publish nor a pullMsg query gets std::nullopt, unlike the
        // silent Reply used for drops.
        if (packet.type != fakemsg::kQuery || packet.topic != "pullMsg")
            return std::nullopt;
        if (Take(Fault::BeforeSyncAnswer)) {
            m_server.CloseClient(packet.messageId % 2 == 1);
            ++m_drops;
            return silent;
        }
        fakemsg::SyncRequestFields request;
        fakemsg::DecodeSyncRequest(packet.payload, request);
        std::vector<DownMessage> page;
        int64_t newest = 0;
        bool more = false;
        uint16_t notifyId = 0;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Finds the first kept message strictly newer than the sync time. A sync time of
            // 1000004 makes the page start at 1000005.
            auto it = std::upper_bound(m_kept.begin(), m_kept.end(), request.syncTime,
                                       [](int64_t t, const DownMessage& m) { return t < m.dataTime; });
            const size_t left = static_cast<size_t>(m_kept.end() - it);
            // A page holds at most m_pageSize messages; more is true when some are left beyond it.
            const size_t take = std::min(left, m_pageSize);
            page.assign(it, it + static_cast<long>(take));
            more = left > take;
            if (!m_kept.empty())
                newest = m_kept.back().dataTime;
            notifyId = NextId();
        }
        // Announcing the newest time before this answer tells the client to pull another page.
        if (more)
            m_server.SendPublish("s_ntf", "", notifyId, fakemsg::EncodeNotify(1, newest), 0);
        const Bytes payload =
            fakemsg::EncodeHistoryAnswer(page.empty() ? request.syncTime : page.back().dataTime, page);
        if (Take(Fault::MidFrame)) {
            CutAndClose(m_server.BuildQueryAck(packet.messageId, 0, 1700000100, payload));
            return silent;
        }
        // Only complete answers are counted; a cut answer returned above is not.
        ++m_syncAnswers;
        fakemsg::Reply reply;
        reply.payload = payload;
        return reply;
    }

    fakemsg::FakeMessagingServer& m_server;
    std::mutex m_mutex;
    std::mt19937 m_random;
    size_t m_pageSize;
    std::vector<DownMessage> m_kept;  // ascending data time
    std::optional<Fault> m_armed;
    uint16_t m_nextId = 0;
    int m_pushed = 0, m_notified = 0;
    // Atomic because drops() and syncAnswers() read them without the lock while the dropper and
    // responder threads increment them.
    std::atomic<int> m_drops{0}, m_syncAnswers{0}, m_sendUids{0};
    std::set<std::string> m_acknowledged;  // contents of acknowledged sends
};

// Deliveries per unique id, and the connect answers.
class Listener : public Zuvonet::MessageListener,
                 public Zuvonet::ExceptionListener,
                 public Zuvonet::ConnectAckListener {
public:
    void OnReceived(const Zuvonet::MessageRecord& m, int32_t, bool, bool) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Counting per uid makes a duplicate delivery show as a count above one.
        ++m_delivered[m.uid];
    }
    void OnException(int32_t, const std::string&) override { }
    void OnConnectAck(int32_t code, const std::string&) override
    {
        // The connect answer fields are atomics because Reconnect polls them from another thread
        // without a lock.
        m_lastCode = code;
        ++m_answers;
    }
    std::map<std::string, int> delivered()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_delivered;
    }
    std::atomic<int> m_answers{0};
    std::atomic<int32_t> m_lastCode{-1};

private:
    std::mutex m_mutex;
    std::map<std::string, int> m_delivered;
};

// One send's acknowledgements.
struct SendRecord : Zuvonet::PublishAckListener {
    void OnPublishAck(int32_t status, const std::string& uid, int64_t) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        // More than one ack for a send shows up later as ackedTwice.
        ++acks;
        lastStatus = status;
        lastUid = uid;
    }
    int64_t row = 0;
    std::string content;
    std::mutex mutex;
    int acks = 0;
    int32_t lastStatus = -1;
    std::string lastUid;
};

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    // Polls every millisecond on the real steady clock, which the fake clock does not move.
    const auto deadline = Clock::now() + timeout;
    while (!condition()) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

bool Connected()
{
    Zuvonet::CClientCore* client = Zuvonet::CurrentClient();
    // CurrentClient can be null, e.g. after ResetCurrentClient, so it is checked first.
    return client != nullptr && client->Connected();
}

int64_t StoredSyncTime()
{
    int64_t time = 0;
    // The result of GetSyncTime is ignored; the time stays 0 if the call leaves it unset.
    Zuvonet::GetMessageStore().GetSyncTime(time);
    return time;
}

// Ends the old channel and connects anew; true once connected.
bool Reconnect(fakemsg::FakeMessagingServer& server, Listener& listener, int& connects)
{
    Zuvonet::DestroyChannel(2);
    if (!WaitFor([] { return Zuvonet::LiveChannelThreads() == 0; }, 10s))
        return false;
    // The answer count is taken before Connect, so only a new answer ends the wait.
    const int before = listener.m_answers;
    ++connects;
    Zuvonet::Connect("token-1", "127.0.0.1", server.port(), &listener, false);
    if (!WaitFor([&] { return listener.m_answers > before; }, 5s))
        return false;
    // An answer alone is not enough; it must carry code 0 and the client must report itself
    // connected.
    return listener.m_lastCode == 0 && Connected();
}

}  // namespace

std::string Figures::Summary() const
{
    std::ostringstream out;
    out << "seed " << seed << ": produced " << produced << " (pushed " << pushed << ", notified " << notified
        << "), stored once " << storedOnce << ", missing " << missing << ", stored twice " << storedTwice
        << ", delivered once " << deliveredOnce << ", undelivered " << undelivered << ", delivered twice "
        << deliveredTwice << "; sends " << sends << " (refused " << saveRefused << "): sent " << sent << ", failed "
        << failed << " (acknowledged by the server " << failedAcknowledged << "), stuck " << stuck << ", unacked "
        << unacked << ", acked twice " << ackedTwice << ", ack/row mismatch " << ackRowMismatch << "; drops " << drops
        << ", connects " << connects << ", sync answers " << syncAnswers << "; integrity " << integrity << "; "
        << seconds << " s";
    // Each problem goes on its own indented line below the summary.
    for (const std::string& problem : problems)
        out << "\n  " << problem;
    return out.str();
}

Figures Run(const Options& options)
{
    Figures f;
    f.seed = options.seed;
    const auto started = Clock::now();

    Zuvonet::FakeClock clock;
    clock.SetAutoAdvance(true);  // the channel's tear-down pauses pass at once
    Zuvonet::ScopedClock scopedClock(clock);
    Zuvonet::SetIdleSelectInterval(5);
    std::string pattern = (std::filesystem::temp_directory_path() / "zv-faults-XXXXXX").string();
    const std::string root = mkdtemp(pattern.data());
    const std::string storage = root + "/storage", logs = root + "/logs";
    std::filesystem::create_directories(storage);
    std::filesystem::create_directories(logs);

    auto server = std::make_unique<fakemsg::FakeMessagingServer>();
    // Every connect is answered with code 0 and kUser.
    server->SetConnAck(0, kUser);
    auto service = std::make_unique<Service>(*server, options.seed, options.pageSize);
    Listener listener;
    std::vector<std::unique_ptr<SendRecord>> sends;
    sends.reserve(static_cast<size_t>(options.sends));

    Zuvonet::InitClient("fault-key", "farmlink", "device-1", storage.c_str(), logs.c_str());
    Zuvonet::SetLogLevel(0);
    Zuvonet::SetMessageListener(&listener);
    Zuvonet::SetExceptionListener(&listener);
    Zuvonet::RegisterMessageType("ZV:TxtMsg", 3);
    // A failed first connect is noted, but the run continues and the send loop reconnects.
    if (!Reconnect(*server, listener, f.connects))
        f.problems.push_back("the first connect failed");

    std::atomic<bool> stop{false};
    std::thread producer([&] {
        for (int i = 0; i < options.produced; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(options.stepMs));
            service->Produce(i);
        }
    });
    std::thread dropper([&] {
        std::mt19937 random(options.seed);
        // Waits are drawn uniformly from half to one and a half times the mean, e.g. 100 to 300 ms
        // for a mean of 200.
        std::uniform_int_distribution<int> wait(options.meanDropMs / 2, options.meanDropMs * 3 / 2);
        std::uniform_int_distribution<int> kind(0, 4);
        while (!stop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(wait(random)));
            // Checking stop again after the sleep keeps a last fault from landing once the main
            // thread has asked the dropper to end.
            if (!stop)
                service->Inject(static_cast<Fault>(kind(random)));
        }
    });

    for (int i = 0; i < options.sends; ++i) {
        // The result is ignored, so a save and send can still happen while the client is down.
        if (!Connected())
            Reconnect(*server, listener, f.connects);
        std::this_thread::sleep_for(std::chrono::milliseconds(options.stepMs));
        const std::string content = "{\"content\":\"send " + std::to_string(i) + "\"}";
        const std::string peer = "peer-" + std::to_string(i % 5);
        auto record = std::make_unique<SendRecord>();
        record->content = content;
        // A row id of 0 or less means the save was refused; such a save is counted and not sent.
        record->row = Zuvonet::SaveMessage(peer.c_str(), 1, "ZV:TxtMsg", kUser, content.c_str(), false, 1, 10, 0);
        ++f.sends;
        if (record->row <= 0) {
            ++f.saveRefused;
            continue;
        }
        // The SendRecord is the ack listener; keeping it in sends makes it outlive the channel,
        // which is destroyed at the end of Run.
        Zuvonet::SendMessage(peer.c_str(), 1, 3, "ZV:TxtMsg", content.c_str(), "", "", record->row, record.get(),
                             false);
        sends.push_back(std::move(record));
    }
    producer.join();
    // stop is set only after the producer ends, so faults keep coming for as long as messages are
    // produced.
    stop = true;
    dropper.join();
    service->Disarm();

    // Calm network: connect, let every send end, then announce the newest
    // message until the client has synced up to it.
    const int64_t newest = kFirstTime + options.produced - 1;
    // At most five reconnect attempts are made.
    for (int attempt = 0; attempt < 5 && !Connected(); ++attempt)
        Reconnect(*server, listener, f.connects);
    auto allAcked = [&] {
        for (const auto& s : sends) {
            std::lock_guard<std::mutex> lock(s->mutex);
            if (s->acks == 0)
                return false;
        }
        return true;
    };
    // The result is ignored; sends still without an ack show up below as unacked.
    WaitFor(allAcked, 20s);
    bool synced = false;
    // Up to 40 announcements, each followed by a wait of up to 500 ms. The loop is skipped when
    // nothing was produced.
    for (int attempt = 0; attempt < 40 && !synced && options.produced > 0; ++attempt) {
        service->Notify(newest);
        // Syncing must also be false, so a page still being fetched finishes before the store is
        // read.
        synced = WaitFor([&] { return StoredSyncTime() >= newest && !Zuvonet::CurrentClient()->Syncing(); }, 500ms);
    }
    if (!synced && options.produced > 0)
        f.problems.push_back("the client never synced up to the newest message");

    // What the store holds.
    std::map<std::string, int> storedReceived;
    std::map<int64_t, std::pair<int, std::string>> sentRows;  // row -> status, uid
    Zuvonet::CMessageStore& store = Zuvonet::GetMessageStore();
    // Groups received rows (direction 1) by extra_column5, which is compared with the produced ids
    // m-0, m-1 and so on. Rows with a null value fall into the '' group.
    if (sqlite3_stmt* s = store.PrepareStatement(
            "SELECT IFNULL(extra_column5,''),COUNT(*) FROM ZVT_MESSAGE WHERE message_direction=1 GROUP BY 1")) {
        while (sqlite3_step(s) == SQLITE_ROW)
            storedReceived[Zuvonet::CMessageStore::ColumnText(s, 0)] = sqlite3_column_int(s, 1);
        store.FinalizeStatement(s);
    }
    if (sqlite3_stmt* s = store.PrepareStatement(
            "SELECT id,send_status,IFNULL(extra_column5,'') FROM ZVT_MESSAGE WHERE message_direction=0")) {
        while (sqlite3_step(s) == SQLITE_ROW)
            sentRows[sqlite3_column_int64(s, 0)] = {sqlite3_column_int(s, 1), Zuvonet::CMessageStore::ColumnText(s, 2)};
        store.FinalizeStatement(s);
    }
    if (sqlite3_stmt* s = store.PrepareStatement("PRAGMA integrity_check")) {
        // Only the first result row is read; the check passes only when it is "ok".
        if (sqlite3_step(s) == SQLITE_ROW)
            f.integrity = Zuvonet::CMessageStore::ColumnText(s, 0);
        store.FinalizeStatement(s);
    }

    // Received side.
    const std::map<std::string, int> delivered = listener.delivered();
    f.produced = options.produced;
    f.pushed = service->pushed();
    f.notified = service->notified();
    for (int i = 0; i < options.produced; ++i) {
        const std::string uid = "m-" + std::to_string(i);
        auto stored = storedReceived.find(uid);
        const int count = stored == storedReceived.end() ? 0 : stored->second;
        if (count == 1)
            ++f.storedOnce;
        if (count == 0)
            ++f.missing;
        if (count > 1)
            ++f.storedTwice;
        if (stored != storedReceived.end())
            storedReceived.erase(stored);
        auto got = delivered.find(uid);
        const int times = got == delivered.end() ? 0 : got->second;
        if (times == 1)
            ++f.deliveredOnce;
        if (times == 0)
            ++f.undelivered;
        if (times > 1)
            ++f.deliveredTwice;
    }
    f.unexpected = static_cast<int>(storedReceived.size());

    // Send side.
    for (const auto& s : sends) {
        std::lock_guard<std::mutex> lock(s->mutex);
        if (s->acks == 0)
            ++f.unacked;
        if (s->acks > 1)
            ++f.ackedTwice;
        auto row = sentRows.find(s->row);
        // A saved send whose row is no longer in the table counts as a mismatch.
        if (row == sentRows.end()) {
            ++f.ackRowMismatch;
            continue;
        }
        const int status = row->second.first;
        if (status == Zuvonet::kSentSent)
            ++f.sent;
        if (status == Zuvonet::kSentFailed) {
            ++f.failed;
            if (service->Acknowledged(s->content))
                ++f.failedAcknowledged;
        }
        if (status == Zuvonet::kSentSending)
            ++f.stuck;
        // An ack with status 0 requires the row to be kSentSent with the acked uid. Any other ack
        // status requires kSentFailed; for example, an ack with status 5 on a kSentSent row is a
        // mismatch.
        const bool ackedOk = s->acks > 0 && s->lastStatus == 0;
        if (s->acks > 0 && (ackedOk ? status != Zuvonet::kSentSent || row->second.second != s->lastUid
                                    : status != Zuvonet::kSentFailed)) {
            ++f.ackRowMismatch;
        }
    }
    // Each saved send must own exactly one sent row.
    const int sentRowsTotal = static_cast<int>(sentRows.size());
    f.drops = service->drops();
    f.syncAnswers = service->syncAnswers();

    auto problem = [&](bool bad, const std::string& text) {
        if (bad)
            f.problems.push_back(text);
    };
    problem(f.missing > 0, std::to_string(f.missing) + " produced messages never stored");
    problem(f.storedTwice > 0, std::to_string(f.storedTwice) + " produced messages stored twice");
    problem(f.unexpected > 0, std::to_string(f.unexpected) + " received rows of no produced message");
    problem(f.undelivered > 0, std::to_string(f.undelivered) + " produced messages never delivered");
    problem(f.deliveredTwice > 0, std::to_string(f.deliveredTwice) + " produced messages delivered twice");
    problem(f.saveRefused > 0, std::to_string(f.saveRefused) + " SaveMessage calls refused");
    problem(f.stuck > 0, std::to_string(f.stuck) + " sends stuck in sending");
    problem(f.unacked > 0, std::to_string(f.unacked) + " sends never acknowledged");
    problem(f.ackedTwice > 0, std::to_string(f.ackedTwice) + " sends acknowledged twice");
    problem(f.ackRowMismatch > 0, std::to_string(f.ackRowMismatch) + " sends whose row disagrees with the ack");
    problem(sentRowsTotal != static_cast<int>(sends.size()),
            std::to_string(sentRowsTotal) + " sent rows for " + std::to_string(sends.size()) + " saved sends");
    problem(f.integrity != "ok", "integrity check: " + f.integrity);

    // Teardown follows the fixture's order: the channel threads end before the client, the store,
    // the log and the server are released.
    Zuvonet::DestroyChannel(2);
    WaitFor([] { return Zuvonet::LiveChannelThreads() == 0; }, 10s);
    Zuvonet::ResetCurrentClient();
    Zuvonet::GetMessageStore().CloseMessageStore();
    Zuvonet::CloseProtocolLog();
    service.reset();
    server.reset();
    Zuvonet::SetIdleSelectInterval(1000);
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    // Wall time for the whole run, measured on the steady clock.
    f.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    return f;
}

}  // namespace faults
