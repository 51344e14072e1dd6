// A power cut at every write: the store's file layer throws away every write
// that no flush of the system's covered (the flushes are seen as the system
// calls themselves, not as the layer tells them), and the store is opened
// again. It must be sound and hold everything the server was allowed to forget
// (a live push acknowledged, a sync asked from past a message) and every send
// it told was "sent", whether the cut came during live pushes, a sync, sends,
// a store upgrade, a checkpoint, or the writer's copy of what came during the
// store thread's checkpoint and the log's restart after it.

#include "messaging/core/client/ClientCore.h"
#include "messaging/core/store/MessageStore.h"
#include "messaging/core/store/StoreVfs.h"
#include "tests/messaging/core/e2e/E2eSupport.h"
#include "tests/messaging/core/store/StoreRefusals.h"
#include "tests/support/syscalls/SystemCalls.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sqlite3.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <type_traits>
#include <vector>

namespace e2e {
namespace {

using namespace Zuvonet;
using fakemsg::DownMessage;

// What one run must find in the store after the cut.
struct Promised {
    std::vector<std::string> held;  // uids of received messages
    std::vector<std::string> sent;  // uids of sends told "sent"
};

class PowerCutTest : public E2eTest {
public:
    struct Row {
        const char* name;
        // Before the cut can come: the upgrade's older file, pushes already
        // acknowledged.
        void (PowerCutTest::*prepare)();
        bool cutFromStart;  // the cut may come from the engine's start on
        void (PowerCutTest::*act)();
    };

    // One run of a row with the cut at write `cutAt` (0: no cut); the writes
    // the run made once the cut could come.
    int Run(const Row& row, int cutAt);
    // Which of a row's cuts one suite takes: every `of`-th, from `index` (0-based).
    struct Share {
        int index;
        int of;
    };
    // A run without a cut, then one with the cut at each of its writes (of
    // those the share takes).
    void CutAtEveryWrite(const Row& row, Share share = {0, 1});

    void PlaceOlderFile();
    void PushFirst() { Push(0, 3); }
    void LivePushes() { Push(0, 4); }
    void SyncPages();
    void ForcedSyncBesideAPage();
    void Sends();
    void Checkpoint();
    void LogCopiedBehindAReader();
    void CatchUpAndRestart();
    void Push(int from, int count);
    // One commit of `rows` rows of about a page each (a table of the test's).
    void WriteLogPages(int rows);
    // The frames in the store's log, read from its file.
    int LogFrames() const;

    std::string UserFolder() const { return AppFolder() + "/user-1/"; }
    // Every file of the user's folder but the shared-memory index, by name.
    std::map<std::string, std::string> FolderContent() const;

    size_t m_receivedBefore = 0;  // the recorder's, as the run began
    size_t m_toldBefore = 0;
    std::map<uint16_t, std::string> m_pushed;  // message id -> uid
    std::vector<DownMessage> m_backlog;
    Promised m_promised;
    bool m_discarded = false;      // the run's cut threw writes away
    int m_logFramesAfterAct = -1;  // the catch-up row's, once its act is done
    // What the cut keeps is what a flush of the system's covered: each one is
    // told to the layer from inside the call.
    syscalls::Watch m_systemFlushes{[](const syscalls::Call& call) {
        if (call.kind == syscalls::Call::kFlushFile && call.stage == syscalls::Call::kDone)
            NoteSystemFlush(call.fd);
    }};
};

std::map<std::string, std::string> PowerCutTest::FolderContent() const
{
    std::map<std::string, std::string> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(UserFolder(), error)) {
        const std::string name = entry.path().filename().string();
        if (!entry.is_regular_file() || (name.size() >= 4 && name.compare(name.size() - 4, 4, "-shm") == 0))
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        files[name] = bytes.str();
    }
    return files;
}

void PowerCutTest::PlaceOlderFile()
{
    ASSERT_EQ(mkdir(AppFolder().c_str(), 0700), 0);
    ASSERT_EQ(mkdir(UserFolder().c_str(), 0700), 0);
    std::ifstream in(std::string(STORE_FIXTURES) + "/1.0300.sql");
    std::stringstream script;
    script << in.rdbuf();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((UserFolder() + kStoreFileName).c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, script.str().c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
    // Its messages were on the disk before the upgrade began.
    m_promised.held = {"u-1", "u-2", "u-3", "u-5"};
}

void PowerCutTest::Push(int from, int count)
{
    for (int i = from; i < from + count; ++i) {
        const std::string uid = "live-" + std::to_string(i);
        const auto id = static_cast<uint16_t>(100 + i);
        m_pushed[id] = uid;
        ASSERT_TRUE(server->SendPublish("s_msg", "", id, fakemsg::EncodeDownStream(PeerText(uid, 3000000 + i)), 1));
    }
    Flush();
}

void PowerCutTest::SyncPages()
{
    int64_t time = 2000000;
    for (int i = 0; i < 10; ++i)
        m_backlog.push_back(PeerText("sync-" + std::to_string(i), ++time));
    service->AddOffline(m_backlog);
    ASSERT_TRUE(server->SendPublish("s_ntf", "", 7, fakemsg::EncodeNotify(1, time), 0));
    // Every page, or as far as the store could go.
    ASSERT_TRUE(WaitUntil([&] {
        return recorder.received().size() >= m_receivedBefore + m_backlog.size() ||
               (PowerCutCame() && !CurrentClient()->Syncing());
    }));
}

void PowerCutTest::ForcedSyncBesideAPage()
{
    // One page of the server's.
    int64_t time = 2000000;
    for (int i = 0; i < 4; ++i)
        m_backlog.push_back(PeerText("paged-" + std::to_string(i), ++time));
    service->AddOffline(m_backlog);
    const size_t asked = service->syncRequests().size();
    {
        // The page's commit waits for another connection's write lock while
        // the timer's forced sync starts and reaches the store.
        Zuvonet::testing::WriterHeldUntilReleased writer(UserFolder() + kStoreFileName);
        ASSERT_TRUE(server->SendPublish("s_ntf", "", 7, fakemsg::EncodeNotify(1, time), 0));
        ASSERT_TRUE(writer.WaitForAWaitingWrite());
        clock.Advance(181 * 1000);
        ASSERT_TRUE(WaitUntil([] { return GetMessageStore().ConnectionWaiters() > 0; }));
    }
    ASSERT_TRUE(WaitUntil([&] { return service->syncRequests().size() >= asked + 2 && !CurrentClient()->Syncing(); }));
    // A write after both: a cut there finds the page unflushed unless the
    // forced sync flushed it before asking past it.
    GetMessageStore().SaveDraft("peer-1", 1, "draft");
}

void PowerCutTest::Sends()
{
    for (int i = 0; i < 3 && !PowerCutCame(); ++i) {
        const size_t told = recorder.publishAcks().size();
        const std::string content = "{\"content\":\"send " + std::to_string(i) + "\"}";
        const int64_t row = SaveMessage("peer-1", 1, "ZV:TxtMsg", "user-1", content.c_str(), false, 1, 10, 0);
        if (row <= 0)
            break;
        SendMessage("peer-1", 1, 3, "ZV:TxtMsg", content.c_str(), "", "", row, &recorder, false);
        ASSERT_TRUE(WaitUntil([&] { return recorder.publishAcks().size() > told; }));
    }
}

void PowerCutTest::Checkpoint()
{
    GetMessageStore().CheckpointNow();
    Push(10, 3);
}

void PowerCutTest::WriteLogPages(int rows)
{
    if (rows <= 0)
        return;
    CMessageStore& store = GetMessageStore();
    ASSERT_TRUE(store.ExecuteSql("CREATE TABLE IF NOT EXISTS ballast(b BLOB)"));
    ASSERT_TRUE(store.ExecuteSql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                                 std::to_string(rows) + ") INSERT INTO ballast SELECT zeroblob(3000) FROM n"));
}

int PowerCutTest::LogFrames() const
{
    // The frames that follow the log's header under its salt.
    std::ifstream in(UserFolder() + kStoreFileName + "-wal", std::ios::binary | std::ios::ate);
    std::string log(in ? static_cast<size_t>(in.tellg()) : 0, '\0');
    in.seekg(0);
    in.read(log.data(), static_cast<std::streamsize>(log.size()));
    auto word = [&log](size_t at) {
        uint32_t value = 0;
        for (size_t i = at; i < at + 4; ++i)
            value = value << 8 | static_cast<uint8_t>(log[i]);
        return value;
    };
    if (log.size() < 32)
        return 0;
    const size_t frame = 24 + word(8);
    int frames = 0;
    for (size_t at = 32; at + frame <= log.size() && word(at) != 0 && word(at + 8) == word(16); at += frame)
        ++frames;
    return frames;
}

void PowerCutTest::LogCopiedBehindAReader()
{
    // The store's thread copies the log up to where a reader holds it, once
    // the log passes its step; the few pages past that are the writer's to
    // copy at its next commit. The copies are many runs' worth: flushed by
    // the stand-in, before the cut can come.
    struct StoodIn {
        StoodIn() { SetStoreFlushTime(0); }
        ~StoodIn() { SetStoreFlushTime(-1); }
    } flushes;
    const int checkpoints = GetMessageStore().CheckpointsRun();
    // Short of the step by a few dozen pages; each row adds one or more.
    WriteLogPages(kWalCheckpointPages - 150);
    WriteLogPages(std::max(0, kWalCheckpointPages - 40 - LogFrames()));
    ASSERT_LT(LogFrames(), kWalCheckpointPages);
    sqlite3* reader = nullptr;
    ASSERT_EQ(sqlite3_open_v2((UserFolder() + kStoreFileName).c_str(), &reader, SQLITE_OPEN_READONLY, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT COUNT(*) FROM ZVT_MESSAGE", nullptr, nullptr, nullptr), SQLITE_OK);
    WriteLogPages(kWalCheckpointPages - LogFrames());
    EXPECT_TRUE(WaitUntil([&] { return GetMessageStore().CheckpointsRun() == checkpoints + 1; }));
    sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(reader);
}

void PowerCutTest::CatchUpAndRestart()
{
    // The first push's commit copies the rest of the log; the next one
    // starts the log afresh over its start.
    Push(0, 4);
    if (PowerCutCame())
        return;
    sqlite3_stmt* log = GetMessageStore().PrepareStatement("PRAGMA wal_checkpoint(PASSIVE)");
    if (log != nullptr && sqlite3_step(log) == SQLITE_ROW)
        m_logFramesAfterAct = sqlite3_column_int(log, 1);
    GetMessageStore().FinalizeStatement(log);
}

int PowerCutTest::Run(const Row& row, int cutAt)
{
    m_pushed.clear();
    m_backlog.clear();
    m_promised = {};
    m_logFramesAfterAct = -1;
    m_receivedBefore = recorder.received().size();
    m_toldBefore = recorder.publishAcks().size();
    service.reset();
    server = std::make_unique<fakemsg::FakeMessagingServer>();
    service = std::make_unique<fakemsg::ScriptedService>(*server, 4);
    std::filesystem::remove_all(storage);
    EXPECT_EQ(mkdir(storage.c_str(), 0700), 0);
    if (row.prepare == &PowerCutTest::PlaceOlderFile)
        (this->*row.prepare)();
    if (row.cutFromStart)
        StartPowerCutMode(cutAt);
    Init();
    const int32_t connected = ConnectAndWait();
    if (!row.cutFromStart) {
        EXPECT_EQ(connected, 0);
        EXPECT_TRUE(WaitUntil([] { return !CurrentClient()->Syncing(); }));
        if (row.prepare != nullptr)
            (this->*row.prepare)();
        EXPECT_TRUE(GetMessageStore().FlushCommits());
        StartPowerCutMode(cutAt);
    }
    if (connected == 0 && row.act != nullptr)
        (this->*row.act)();
    if (connected == 0)
        Flush();
    StopNetwork();
    EXPECT_TRUE(server->WaitFor([&] { return server->clientClosed(); }));

    // What the server was told, and so may forget.
    for (const auto& ack : server->packetsOfType(fakemsg::kPubAck)) {
        if (auto it = m_pushed.find(ack.messageId); it != m_pushed.end())
            m_promised.held.push_back(it->second);
    }
    int64_t askedFrom = 0;
    for (const auto& request : service->syncRequests())
        askedFrom = std::max(askedFrom, request.syncTime);
    for (const DownMessage& m : m_backlog) {
        if (m.dataTime <= askedFrom)
            m_promised.held.push_back(m.msgId);
    }
    const auto told = recorder.publishAcks();
    for (size_t i = m_toldBefore; i < told.size(); ++i) {
        if (told[i].status == 0)
            m_promised.sent.push_back(told[i].text);
    }
    ResetCurrentClient();
    GetMessageStore().CloseMessageStore();
    const int writes = PowerCutWrites();
    const auto before = FolderContent();
    ApplyPowerCut();
    m_discarded = FolderContent() != before;

    CMessageStore& store = GetMessageStore();
    EXPECT_TRUE(store.OpenMessageStore(UserFolder(), "user-1"));
    sqlite3_stmt* check = store.PrepareStatement("PRAGMA integrity_check");
    EXPECT_TRUE(check != nullptr && sqlite3_step(check) == SQLITE_ROW &&
                std::string(reinterpret_cast<const char*>(sqlite3_column_text(check, 0))) == "ok");
    store.FinalizeStatement(check);
    for (const std::string& uid : m_promised.held) {
        MessageRecord record;
        EXPECT_TRUE(store.GetMessageByUId(uid, record)) << uid << " was acknowledged or asked past";
    }
    for (const std::string& uid : m_promised.sent) {
        MessageRecord record;
        EXPECT_TRUE(store.GetMessageByUId(uid, record) && record.sentStatus == kSentSent) << uid << " was told sent";
    }
    store.CloseMessageStore();
    return writes;
}

void PowerCutTest::CutAtEveryWrite(const Row& row, Share share)
{
    SCOPED_TRACE(row.name);
    const int writes = Run(row, 0);
    // Each row does what it is meant to, and writes.
    EXPECT_GT(writes, 0);
    if (row.act == &PowerCutTest::LivePushes) {
        EXPECT_EQ(m_promised.held.size(), 4u);
    }
    if (row.act == &PowerCutTest::SyncPages) {
        EXPECT_GE(m_promised.held.size(), 8u);
    }
    if (row.act == &PowerCutTest::ForcedSyncBesideAPage) {
        EXPECT_EQ(m_promised.held.size(), m_backlog.size()) << "the forced sync did not ask past the page";
    }
    if (row.act == &PowerCutTest::Sends) {
        EXPECT_EQ(m_promised.sent.size(), 3u);
    }
    if (row.act == &PowerCutTest::CatchUpAndRestart) {
        EXPECT_EQ(m_promised.held.size(), 4u);
        EXPECT_GE(m_logFramesAfterAct, 0);
        EXPECT_LT(m_logFramesAfterAct, 50) << "the log did not start afresh";
    }
    // The first cut the row fails at tells enough.
    const int failures = ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
    int discarding = 0;
    for (int cut = 1 + share.index; cut <= writes; cut += share.of) {
        SCOPED_TRACE("cut at write " + std::to_string(cut) + " of " + std::to_string(writes));
        Run(row, cut);
        discarding += m_discarded ? 1 : 0;
        if (::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count() > failures)
            break;
    }
    // A cut that keeps every write would prove nothing.
    EXPECT_GT(discarding, 0) << "no cut threw a write away";
}

// One suite a row: each runs as a test of its own, side by side with the others, and
// fits its time bound on a loaded machine. The catch-up row's runs are the longest (a
// log's worth of pages before each): its cuts are dealt to four suites, each taking
// every fourth.
class PowerCutLivePushesTest : public PowerCutTest { };
class PowerCutSyncPagesTest : public PowerCutTest { };
class PowerCutForcedSyncTest : public PowerCutTest { };
class PowerCutSendsTest : public PowerCutTest { };
class PowerCutUpgradeTest : public PowerCutTest { };
class PowerCutCheckpointTest : public PowerCutTest { };
template <typename Index> class PowerCutCatchUpTest : public PowerCutTest { };
using CatchUpShares = ::testing::Types<std::integral_constant<int, 0>, std::integral_constant<int, 1>,
                                       std::integral_constant<int, 2>, std::integral_constant<int, 3>>;
TYPED_TEST_SUITE(PowerCutCatchUpTest, CatchUpShares);

TEST_F(PowerCutLivePushesTest, WhatTheServerMayForgetOutlivesACutAtEveryWrite)
{
    CutAtEveryWrite({"live pushes", nullptr, false, &PowerCutTest::LivePushes});
}

TEST_F(PowerCutSyncPagesTest, WhatTheServerMayForgetOutlivesACutAtEveryWrite)
{
    CutAtEveryWrite({"sync pages", nullptr, false, &PowerCutTest::SyncPages});
}

TEST_F(PowerCutForcedSyncTest, WhatTheServerMayForgetOutlivesACutAtEveryWrite)
{
    CutAtEveryWrite({"a forced sync beside a page's commit", nullptr, false, &PowerCutTest::ForcedSyncBesideAPage});
}

TEST_F(PowerCutSendsTest, WhatTheServerMayForgetOutlivesACutAtEveryWrite)
{
    CutAtEveryWrite({"sends", nullptr, false, &PowerCutTest::Sends});
}

TEST_F(PowerCutUpgradeTest, WhatTheServerMayForgetOutlivesACutAtEveryWrite)
{
    CutAtEveryWrite({"a store upgrade", &PowerCutTest::PlaceOlderFile, true, nullptr});
}

TEST_F(PowerCutCheckpointTest, WhatTheServerMayForgetOutlivesACutAtEveryWrite)
{
    CutAtEveryWrite({"a checkpoint", &PowerCutTest::PushFirst, false, &PowerCutTest::Checkpoint});
}

TYPED_TEST(PowerCutCatchUpTest, WhatTheServerMayForgetOutlivesACutAtEveryWrite)
{
    this->CutAtEveryWrite({"the writer's catch-up and the log's restart", &PowerCutTest::LogCopiedBehindAReader, false,
                           &PowerCutTest::CatchUpAndRestart},
                          {TypeParam::value, 4});
}

}  // namespace
}  // namespace e2e
