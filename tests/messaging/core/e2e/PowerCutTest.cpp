// A power cut at every write: the store's file layer throws away every write
// not yet flushed, and the store is opened again. It must be sound and hold
// everything the server was allowed to forget (a live push acknowledged, a
// sync asked from past a message) and every send it told was "sent", whether
// the cut came during live pushes, a sync, sends, a store upgrade or a
// checkpoint.

#include "messaging/core/client/ClientCore.h"
#include "messaging/core/store/MessageStore.h"
#include "messaging/core/store/StoreVfs.h"
#include "tests/messaging/core/e2e/E2eSupport.h"
#include "tests/messaging/core/store/StoreRefusals.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <sqlite3.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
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

    void PlaceOlderFile();
    void PushFirst() { Push(0, 3); }
    void LivePushes() { Push(0, 4); }
    void SyncPages();
    void ForcedSyncBesideAPage();
    void Sends();
    void Checkpoint();
    void Push(int from, int count);

    std::string UserFolder() const { return AppFolder() + "/user-1/"; }
    // Every file of the user's folder but the shared-memory index, by name.
    std::map<std::string, std::string> FolderContent() const;

    size_t m_receivedBefore = 0;  // the recorder's, as the run began
    size_t m_toldBefore = 0;
    std::map<uint16_t, std::string> m_pushed;  // message id -> uid
    std::vector<DownMessage> m_backlog;
    Promised m_promised;
    bool m_discarded = false;  // the run's cut threw writes away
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

int PowerCutTest::Run(const Row& row, int cutAt)
{
    m_pushed.clear();
    m_backlog.clear();
    m_promised = {};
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

TEST_F(PowerCutTest, WhatTheServerMayForgetOutlivesACutAtEveryWrite)
{
    const Row rows[] = {
        {"live pushes", nullptr, false, &PowerCutTest::LivePushes},
        {"sync pages", nullptr, false, &PowerCutTest::SyncPages},
        {"a forced sync beside a page's commit", nullptr, false, &PowerCutTest::ForcedSyncBesideAPage},
        {"sends", nullptr, false, &PowerCutTest::Sends},
        {"a store upgrade", &PowerCutTest::PlaceOlderFile, true, nullptr},
        {"a checkpoint", &PowerCutTest::PushFirst, false, &PowerCutTest::Checkpoint},
    };
    // The disk's own flushes: the cut keeps only what one of them covered.
    for (const Row& row : rows) {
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
        // The first cut a row fails at tells enough; the next row still runs.
        const int failures = ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
        int discarding = 0;
        for (int cut = 1; cut <= writes; ++cut) {
            SCOPED_TRACE("cut at write " + std::to_string(cut) + " of " + std::to_string(writes));
            Run(row, cut);
            discarding += m_discarded ? 1 : 0;
            if (::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count() > failures)
                break;
        }
        // A cut that keeps every write would prove nothing.
        EXPECT_GT(discarding, 0) << "no cut threw a write away";
    }
}

}  // namespace
}  // namespace e2e
