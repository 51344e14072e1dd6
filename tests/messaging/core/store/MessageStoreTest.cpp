// Opening, repairs, statement functions, session and sync rows.

#include "StoreFixture.h"
#include "StoreRefusals.h"
#include "messaging/core/store/StoreVfs.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace Zuvonet::testing {
namespace {

TEST_F(StoreTest, ReopeningRunsRepairsOncePerFileAndSwitchesUsers)
{
    const int64_t rowId = Sent("peer", 1, "{}", 5000);
    ASSERT_GT(rowId, 0);
    // Left "sending" by a previous run.
    ASSERT_TRUE(m_store.SetMessageSentStatus(rowId, 10));
    ASSERT_TRUE(m_store.InsertConversation("2764D3FE-5E9F-43D1-A81E-8751EF3F352C", 3, 1, ""));

    // The same user again: nothing runs.
    ASSERT_TRUE(m_store.OpenMessageStore(m_folder, "me"));
    MessageRecord record;
    ASSERT_TRUE(m_store.GetMessage(rowId, record));
    EXPECT_EQ(record.sentStatus, 10);

    // Another user's file closes this one; coming back runs the repairs.
    const std::string other = MakeTempFolder();
    ASSERT_TRUE(m_store.OpenMessageStore(other, "you"));
    EXPECT_EQ(m_store.DatabasePath(), other + "storage");
    EXPECT_FALSE(m_store.GetMessage(rowId, record));
    ASSERT_TRUE(m_store.OpenMessageStore(m_folder, "me"));
    ASSERT_TRUE(m_store.GetMessage(rowId, record));
    EXPECT_EQ(record.sentStatus, 20);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM ZVT_CONVERSATION WHERE target_id='2764D3FE-5E9F-43D1-A81E-8751EF3F352C'"),
              0);
    std::filesystem::remove_all(other);
}

TEST_F(StoreTest, ClosedStoreTouchesNothing)
{
    m_store.CloseMessageStore();
    EXPECT_FALSE(m_store.IsStoreOpen());
    int code = 0;
    EXPECT_EQ(m_store.PrepareStatement("SELECT 1", &code), nullptr);
    EXPECT_EQ(code, -1);
    EXPECT_FALSE(m_store.ExecuteSql("SELECT 1"));
    EXPECT_EQ(Received("peer", 1, "{}", 1), 0);
    int64_t time = 42;
    EXPECT_FALSE(m_store.GetSyncTime(time));
    EXPECT_EQ(time, 42);
    EXPECT_FALSE(m_store.SetSyncTime(7));
    std::vector<MessageRecord> records;
    EXPECT_FALSE(m_store.GetHistoryMessages("peer", 1, "", -1, 20, true, records));
}

// Ended (an account's sign-out) while another thread is inside a transaction: every other call
// is refused at once, without waiting for that thread; the holder finishes what it began; no
// file opens until the close, after which the file holds the holder's row and nothing refused.
TEST_F(StoreTest, AnEndedStoreRefusesOthersAtOnceAndOpensNothingUntilItsClose)
{
    const int64_t before = Received("peer", 1, R"({"content":"甲的"})", 1000);
    ASSERT_GT(before, 0);
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false, go = false, timedOut = false;
    int64_t holders = 0;
    std::thread holder([&] {
        StoreTransaction transaction(m_store);
        std::unique_lock lock(mutex);
        held = true;
        changed.notify_all();
        timedOut = !changed.wait_for(lock, std::chrono::seconds(10), [&] { return go; });
        lock.unlock();
        holders = Received("peer", 1, R"({"content":"begun before"})", 2000);
        if (!transaction.Commit())
            holders = -2;
    });
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return held; }));
    }
    m_store.EndStore();
    EXPECT_TRUE(m_store.Ending());
    EXPECT_FALSE(m_store.Serves());
    MessageRecord record;
    std::vector<MessageRecord> records;
    std::vector<ConversationRecord> conversations;
    std::string draft;
    EXPECT_FALSE(m_store.GetMessage(before, record));
    EXPECT_FALSE(m_store.GetHistoryMessages("peer", 1, "", -1, 20, true, records));
    EXPECT_FALSE(m_store.GetConversationList({1}, conversations));
    ConversationRecord one;
    EXPECT_FALSE(m_store.GetConversation("peer", 1, one));
    EXPECT_EQ(m_store.GetTotalUnreadCount(), -1);
    EXPECT_FALSE(m_store.GetDraft("peer", 1, draft));
    EXPECT_LE(Received("peer", 1, R"({"content":"after"})", 3000), 0);
    EXPECT_FALSE(m_store.SaveDraft("peer", 1, "after"));
    EXPECT_FALSE(m_store.SetMessageSentStatus(before, 20));
    EXPECT_FALSE(m_store.SetMessageSendResult(before, 4000, "uid-after"));
    EXPECT_FALSE(m_store.ExecuteSql("DELETE FROM ZVT_MESSAGE"));
    EXPECT_FALSE(m_store.OpenMessageStore(m_folder, "me")) << "opened before its close";
    {
        std::lock_guard lock(mutex);
        EXPECT_FALSE(timedOut) << "a refused call waited for the holder";
        go = true;
        changed.notify_all();
    }
    holder.join();
    EXPECT_GT(holders, 0) << "the holder's own work refused";

    m_store.CloseMessageStore();
    EXPECT_FALSE(m_store.Ending());
    ASSERT_TRUE(m_store.OpenMessageStore(m_folder, "me"));
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM ZVT_MESSAGE"), 2);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM ZVT_MESSAGE WHERE content LIKE '%after%'"), 0);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM ZVT_CONVERSATION WHERE draft_message IS NOT NULL AND draft_message<>''"), 0);
}

// A sign-out's close runs on the engine's queue while another close (the process' end, an
// opening for another user) may come at once: each returns, and the store ends closed.
TEST_F(StoreTest, TwoClosesAtOnceBothReturn)
{
    for (int round = 0; round < 200; ++round) {
        ASSERT_TRUE(m_store.OpenMessageStore(m_folder, "me"));
        const int64_t row = Received("peer", 1, R"({"content":"甲的"})", 1000 + round);
        ASSERT_GT(row, 0);
        m_store.QueueSendResult(row, 2000 + round, "");  // its writer thread runs
        std::mutex mutex;
        std::condition_variable changed;
        int done = 0;
        std::atomic<int> ready{0};
        auto close = [&] {
            ++ready;
            while (ready.load() < 2) { }
            m_store.CloseMessageStore();
            std::lock_guard lock(mutex);
            ++done;
            changed.notify_all();
        };
        std::thread one(close), two(close);
        bool returned = false;
        {
            std::unique_lock lock(mutex);
            returned = changed.wait_for(lock, std::chrono::seconds(20), [&] { return done == 2; });
        }
        if (!returned) {
            one.detach();
            two.detach();
            FAIL() << "a close never returned, round " << round;
        }
        one.join();
        two.join();
        EXPECT_FALSE(m_store.IsStoreOpen());
    }
}

TEST(MessageStore, FailedOpenLeavesTheStoreClosed)
{
    CMessageStore store;
    EXPECT_FALSE(store.OpenMessageStore("/nonexistent-folder/deeper/", "me"));
    EXPECT_FALSE(store.IsStoreOpen());
}

TEST_F(StoreTest, SyncTimeNeverMovesBack)
{
    int64_t time = 0;
    EXPECT_FALSE(m_store.GetSyncTime(time));
    // Rows of other users go when the current user has none.
    ASSERT_TRUE(m_store.ExecuteSql("INSERT INTO ZVT_SYNC(user_id,sync_time) VALUES('other',999)"));
    EXPECT_TRUE(m_store.SetSyncTime(100));
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM ZVT_SYNC WHERE user_id='other'"), 0);

    struct Case {
        int64_t time;
        bool written;
        int64_t stored;
    };
    const Case cases[] = {{100, false, 100}, {99, false, 100}, {101, true, 101}, {5000, true, 5000}};
    for (const Case& c : cases) {
        EXPECT_EQ(m_store.SetSyncTime(c.time), c.written) << c.time;
        ASSERT_TRUE(m_store.GetSyncTime(time));
        EXPECT_EQ(time, c.stored) << c.time;
    }
}

TEST_F(StoreTest, SessionRowIsBound)
{
    const std::string digest = "0123456789abcdef0123456789abcdef";
    ASSERT_TRUE(m_store.SaveSession(digest));
    ASSERT_TRUE(m_store.SaveSession("x' OR '1'='1"));  // replaces, stored as given
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM ZVT_SESSION"), 1);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM ZVT_SESSION WHERE target_id='me' AND category_id=1 AND "
                     "session_id='x'' OR ''1''=''1' AND session_time=1700000000000"),
              1);
    EXPECT_FALSE(m_store.StoreTableExists("ZVT_SESSION' OR '1'='1"));
    EXPECT_TRUE(m_store.StoreTableExists("ZVT_SESSION"));
}

TEST_F(StoreTest, TransactionsBracketABatch)
{
    {
        StoreTransaction transaction(m_store);
        for (int i = 0; i < 10; ++i)
            Received("peer", 1, ("{\"n\":" + std::to_string(i) + "}").c_str(), 1000 + i);
        ASSERT_TRUE(transaction.Commit());
    }
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM ZVT_MESSAGE"), 10);

    // Left without a commit: rolled back. One inside another is a savepoint of
    // its own.
    {
        StoreTransaction outer(m_store);
        Received("peer", 1, "{\"kept\":1}", 3000);
        {
            StoreTransaction inner(m_store);
            Received("peer", 1, "{\"dropped\":1}", 3001);
        }
        {
            StoreTransaction inner(m_store);
            Received("peer", 1, "{\"kept\":2}", 3002);
            EXPECT_TRUE(inner.Commit());
        }
        EXPECT_TRUE(outer.Commit());
    }
    {
        StoreTransaction dropped(m_store);
        Received("peer", 1, "{\"dropped\":2}", 3003);
    }
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM ZVT_MESSAGE WHERE content LIKE '%kept%'"), 2);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM ZVT_MESSAGE WHERE content LIKE '%dropped%'"), 0);
}

// Another thread's write never joins a transaction it did not open: it waits,
// and a row id it returned survives that transaction's rollback.
TEST_F(StoreTest, AnotherThreadsWriteWaitsForAnOpenTransaction)
{
    std::atomic<int64_t> saved{0};
    std::thread other;
    {
        StoreTransaction page(m_store);
        Received("peer", 1, "{\"page\":1}", 1000);
        other = std::thread([&] { saved = Sent("peer", 1, "{\"saved\":1}", 2000); });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(saved, 0) << "wrote inside another thread's transaction";
    }  // rolled back
    other.join();
    EXPECT_GT(saved, 0);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM ZVT_MESSAGE"), 1);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM ZVT_MESSAGE WHERE id=" + std::to_string(saved.load())), 1);
}

// The tests' other writer takes the file's write lock however long a write
// before it still holds it, whether the store's own or another connection's: a
// case that went on without the lock would wait for a refusal that cannot come.
TEST_F(StoreTest, TheTestsOtherWriterWaitsUntilItHoldsTheLock)
{
    const std::string path = m_folder + kStoreFileName;
    const struct {
        const char* name;
        std::function<std::shared_ptr<void>()> write;  // in the middle of a write while it lives
    } rows[] = {
        {"the store's own transaction",
         [&] {
             auto page = std::make_shared<StoreTransaction>(m_store);
             EXPECT_GT(Received("peer", 1, "{\"page\":1}", 1000), 0);
             return std::shared_ptr<void>(page);
         }},
        {"another connection's",
         [&] {
             sqlite3* db = nullptr;
             EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
             EXPECT_EQ(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
             return std::shared_ptr<void>(db, [](void* held) {
                 sqlite3_exec(static_cast<sqlite3*>(held), "COMMIT", nullptr, nullptr, nullptr);
                 sqlite3_close(static_cast<sqlite3*>(held));
             });
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::shared_ptr<void> before = row.write();
        std::mutex mutex;
        std::condition_variable changed;
        bool waited = false, constructed = false;
        std::unique_ptr<HeldWriter> writer;
        std::thread taker([&] {
            auto made = std::make_unique<HeldWriter>(path, [&] {
                std::lock_guard<std::mutex> lock(mutex);
                waited = true;
                changed.notify_all();
            });
            std::lock_guard<std::mutex> lock(mutex);
            writer = std::move(made);
            constructed = true;
            changed.notify_all();
        });
        {
            std::unique_lock<std::mutex> lock(mutex);
            EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(60), [&] { return waited || constructed; }));
        }
        before.reset();
        taker.join();
        // It holds the lock: another connection's write is refused at once.
        sqlite3* probe = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &probe), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(probe, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_BUSY)
            << "the writer went on without the lock";
        sqlite3_exec(probe, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(probe);
        writer.reset();
    }
}

// The one connection is used from every thread; each insert must get its own
// row id back, even while other threads insert into other tables.
TEST_F(StoreTest, ConcurrentInsertsEachGetTheirOwnRowId)
{
    // Another connection of the process stays usable: the store does not
    // reconfigure the library under it.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &other), SQLITE_OK);
    const std::string someone = MakeTempFolder();
    ASSERT_TRUE(m_store.OpenMessageStore(someone, "someone"));
    ASSERT_TRUE(m_store.OpenMessageStore(m_folder, "me"));
    std::filesystem::remove_all(someone);
    EXPECT_EQ(sqlite3_exec(other, "CREATE TABLE t(x); INSERT INTO t VALUES(1);", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);

    constexpr int kThreads = 4;
    constexpr int kPerThread = 50;
    std::vector<std::vector<std::pair<int64_t, std::string>>> results(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t, &results] {
            for (int i = 0; i < kPerThread; ++i) {
                const std::string tag = std::to_string(t) + "-" + std::to_string(i);
                const std::string content = "{\"tag\":\"" + tag + "\"}";
                const std::string uid = "u" + tag;
                const std::string target = std::string("peer").append(std::to_string(t));
                const int64_t rowId = Received(target.c_str(), 1, content.c_str(), 1000 + i, uid.c_str());
                results[t].emplace_back(rowId, content);
                // Interleave inserts into another table on the same connection.
                m_store.InsertConversation(("x" + uid).c_str(), 6, 1, "");
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    std::set<int64_t> seen;
    for (const auto& perThread : results) {
        for (const auto& [rowId, content] : perThread) {
            ASSERT_GT(rowId, 0);
            EXPECT_TRUE(seen.insert(rowId).second);
            MessageRecord record;
            ASSERT_TRUE(m_store.GetMessage(rowId, record));
            EXPECT_EQ(record.content, content);
        }
    }
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM ZVT_MESSAGE"), kThreads * kPerThread);
}

}  // namespace
}  // namespace Zuvonet::testing

namespace Zuvonet::testing {
namespace {

// Writes about `pages` pages of the log in one transaction.
void WriteLogPages(CMessageStore& store, int pages, int64_t& time)
{
    const std::string content = "{\"content\":\"" + std::string(3000, 'x') + "\"}";
    StoreTransaction transaction(store);
    for (int i = 0; i < pages; ++i) {
        ++time;
        const std::string uid = "log-" + std::to_string(time);
        store.InsertMessage("peer", 1, "ZV:TxtMsg", "peer", content, 1, 0, 30, 0, time, 0, uid, 0, 0);
    }
    ASSERT_TRUE(transaction.Commit());
}

bool WaitFor(const std::function<bool()>& condition)
{
    for (int i = 0; i < 5000; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return condition();
}

// The log is copied back into the file by the store's own thread; while a
// bulk write (a sync) runs only once its log is long, and once the last one ends.
TEST_F(StoreTest, TheLogIsCheckpointedOffTheWritersThreadAndNotDuringABulkWrite)
{
    const std::string file = m_folder + kStoreFileName;
    const auto fileSize = [&] { return std::filesystem::file_size(file); };
    const auto start = fileSize();
    int64_t time = 1000;
    {
        BulkWriteScope bulk(m_store);
        WriteLogPages(m_store, kWalCheckpointPages + 100, time);
        WriteLogPages(m_store, 10, time);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(fileSize(), start) << "checkpointed while a bulk write ran";
    }
    ASSERT_TRUE(WaitFor([&] { return fileSize() > start + 4000000; })) << "not checkpointed when the bulk write ended";

    const auto afterBulk = fileSize();
    {
        // A long sync's log is copied back behind it, not all at once by its writer.
        BulkWriteScope bulk(m_store);
        WriteLogPages(m_store, kWalBulkCheckpointPages + 100, time);
        EXPECT_TRUE(WaitFor([&] { return fileSize() > afterBulk + 12000000; }))
            << "a long bulk write's log was not checkpointed while it ran";
    }

    const auto afterLongBulk = fileSize();
    WriteLogPages(m_store, kWalCheckpointPages + 100, time);
    EXPECT_TRUE(WaitFor([&] { return fileSize() > afterLongBulk + 4000000; }))
        << "a plain write's log was not checkpointed";
    EXPECT_EQ(m_store.GetMessageCount("peer", 1, false),
              2 * (kWalCheckpointPages + 100) + 10 + kWalBulkCheckpointPages + 100);
}

// A reader keeps the log from starting afresh: it stays long, and the store's
// thread must still checkpoint once per kWalCheckpointPages of it, not after
// every commit (each one syncs the file beside the user's sends).
TEST_F(StoreTest, ALogThatCannotStartAfreshIsCheckpointedOncePerItsStep)
{
    sqlite3* reader = nullptr;
    ASSERT_EQ(sqlite3_open_v2((m_folder + kStoreFileName).c_str(), &reader, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    int64_t time = 1000;
    ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT COUNT(*) FROM ZVT_MESSAGE", nullptr, nullptr, nullptr), SQLITE_OK);
    WriteLogPages(m_store, kWalCheckpointPages + 100, time);
    ASSERT_TRUE(WaitFor([&] { return m_store.CheckpointsRun() == 1; }));
    for (int i = 0; i < 40; ++i) {
        WriteLogPages(m_store, 1, time);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(m_store.CheckpointsRun(), 1) << "checkpointed again before the log grew by a step";
    WriteLogPages(m_store, kWalCheckpointPages, time);
    EXPECT_TRUE(WaitFor([&] { return m_store.CheckpointsRun() >= 2; })) << "a log grown by a step was not checkpointed";
    sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(reader);
}

// Commits that came while the store's thread copied the log (here held back
// from it by a reader) are copied by the writer at its next commit: the log
// then starts afresh instead of growing on until the next step, and each
// flush of a growing file writes its length too.
TEST_F(StoreTest, CommitsMadeWhileTheLogWasCopiedAreCopiedByTheWriterAndTheLogStartsAfresh)
{
    int64_t time = 1000;
    // Just short of a step, a few rows at a time: nothing asks the store's thread to copy
    // the log before the reader holds it.
    while (m_store.WalPages() < kWalCheckpointPages - 50)
        WriteLogPages(m_store, 10, time);
    ASSERT_LT(m_store.WalPages(), kWalCheckpointPages);
    sqlite3* reader = nullptr;
    ASSERT_EQ(sqlite3_open_v2((m_folder + kStoreFileName).c_str(), &reader, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT COUNT(*) FROM ZVT_MESSAGE", nullptr, nullptr, nullptr), SQLITE_OK);
    WriteLogPages(m_store, 100, time);
    ASSERT_TRUE(WaitFor([&] { return m_store.CheckpointsRun() == 1; }));
    sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(reader);

    ASSERT_GT(Received("peer", 1, "{}", ++time, "copies the rest"), 0);
    ASSERT_GT(Received("peer", 1, "{}", ++time, "starts afresh"), 0);
    sqlite3_stmt* log = m_store.PrepareStatement("PRAGMA wal_checkpoint(PASSIVE)");
    ASSERT_NE(log, nullptr);
    ASSERT_EQ(sqlite3_step(log), SQLITE_ROW);
    EXPECT_LT(sqlite3_column_int(log, 1), 50) << "the log went on growing";
    m_store.FinalizeStatement(log);
}

// An acknowledged send's update costs no commit of its own: the next save
// carries it, every read sees it, and what nothing carries the store's
// thread writes or closing does. A transaction that rolls back gives it back.
TEST_F(StoreTest, AQueuedSendResultRidesOnTheNextWriteAndEveryReadSeesIt)
{
    struct Case {
        const char* name;
        std::function<void(CMessageStore&, int)> after;  // what follows the queueing, from a commit count
        int commits;                                     // the commits it makes
        bool held = true;                                // the connection held throughout
    };
    const std::vector<Case> cases = {
        // In another conversation: a row of the user's written now would put the later ones
        // of "peer" after it.
        {"the next save",
         [](CMessageStore& store, int) {
             store.InsertMessage("other", 1, "ZV:TxtMsg", "me", "{\"content\":\"next\"}", 0, 1, 10, 0, 0, 0, "", 0, 0);
         },
         1},
        {"a read", [](CMessageStore& store, int) { store.GetMessageCount("peer", 1, false); }, 1},
        // Both roll back: the result goes back to the queue, and the read below writes it.
        {"a save that is a duplicate",
         [](CMessageStore& store, int) {
             EXPECT_EQ(store.InsertMessage("peer", 1, "ZV:TxtMsg", "peer", "{}", 1, 0, 30, 0, 5, 0, "taken", 0, 0), -1);
         },
         0},
        {"a transaction rolled back",
         [](CMessageStore& store, int) {
             StoreTransaction transaction(store);
             store.InsertMessage("peer", 1, "ZV:TxtMsg", "peer", "{}", 1, 0, 30, 0, 6, 0, "gone", 0, 0);
         },
         0},
        {"the store's thread",
         [](CMessageStore& store, int base) { EXPECT_TRUE(WaitFor([&] { return store.Commits() > base; })); }, 1,
         false},
    };
    ASSERT_GT(Received("peer", 1, "{}", 5, "taken"), 0);
    int64_t time = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int64_t row = Sent("peer", 1, "{}", ++time);
        ASSERT_GT(row, 0);
        const std::string uid = std::string("ack-") + c.name;
        // Held, the store's thread cannot come first however slow this thread is.
        ConnectionHold hold;
        if (c.held)
            hold = m_store.HoldConnection();
        const int base = m_store.Commits();
        m_store.QueueSendResult(row, time + 37, uid);
        if (c.held) {
            EXPECT_EQ(m_store.Commits(), base) << "queued, not written";
        }
        c.after(m_store, base);
        EXPECT_EQ(m_store.Commits() - base, c.commits);
        MessageRecord record;
        ASSERT_TRUE(m_store.GetMessage(row, record));
        EXPECT_EQ(record.sentStatus, kSentSent);
        EXPECT_EQ(record.uid, uid);
        EXPECT_EQ(record.sentTime, time + 37);
    }
    // A failed send is queued likewise and leaves no uid.
    const int64_t failed = Sent("peer", 1, "{}", ++time);
    m_store.QueueSendResult(failed, 0, "");
    MessageRecord record;
    ASSERT_TRUE(m_store.GetMessage(failed, record));
    EXPECT_EQ(record.sentStatus, kSentFailed);
    EXPECT_EQ(record.uid, "");
}

TEST_F(StoreTest, AQueuedSendResultIsWrittenWhenTheStoreCloses)
{
    const int64_t row = Sent("peer", 1, "{}", 100);
    m_store.QueueSendResult(row, 137, "ack-close");
    m_store.CloseMessageStore();
    ASSERT_TRUE(m_store.OpenMessageStore(m_folder, "me"));
    MessageRecord record;
    ASSERT_TRUE(m_store.GetMessage(row, record));
    EXPECT_EQ(record.sentStatus, kSentSent) << "reset to failed: its acknowledgement was lost";
    EXPECT_EQ(record.uid, "ack-close");
    // One that comes after the file closed is not kept for the next file opened.
    const int64_t late = Sent("peer", 1, "{}", 200);
    m_store.CloseMessageStore();
    m_store.QueueSendResult(late, 237, "ack-late");
    ASSERT_TRUE(m_store.OpenMessageStore(m_folder, "me"));
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM ZVT_MESSAGE WHERE extra_column5='ack-late'"), 0);
}

// What a process that ended right now would leave: the file and its log,
// read by a connection of its own (which rebuilds the log's index, checking
// every frame's checksum). Gives the number of messages, -1 when the copy is
// not sound.
int64_t MessagesInCopy(const std::string& folder)
{
    const std::string copy = MakeTempFolder();
    std::filesystem::copy_file(folder + kStoreFileName, copy + kStoreFileName);
    if (std::filesystem::exists(folder + kStoreFileName + "-wal"))
        std::filesystem::copy_file(folder + kStoreFileName + "-wal", copy + kStoreFileName + "-wal");
    int64_t count = -1;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2((copy + kStoreFileName).c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_stmt* check = nullptr;
        sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr);
        const bool sound = check && sqlite3_step(check) == SQLITE_ROW &&
                           std::string(reinterpret_cast<const char*>(sqlite3_column_text(check, 0))) == "ok";
        sqlite3_finalize(check);
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM ZVT_MESSAGE", -1, &statement, nullptr);
        if (sound && statement && sqlite3_step(statement) == SQLITE_ROW)
            count = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    std::filesystem::remove_all(copy);
    return count;
}

// The store's connection writes a commit's log frames together: each commit
// is whole on the file once it returns, however many frames it has, and
// frames written more than once in a commit (a transaction larger than the
// page cache) carry their final checksums.
TEST_F(StoreTest, EachCommitIsWholeInTheLogOnceItReturns)
{
    struct Case {
        const char* name;
        int messages;
        int cachePages;
    };
    const Case cases[] = {
        {"a few frames", 1, 2000},
        {"more than one write's worth", 400, 2000},
        {"more than the page cache holds", 3000, 10},
    };
    int64_t expected = 0;
    int64_t time = 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(m_store.ExecuteSql("PRAGMA cache_size=" + std::to_string(c.cachePages)));
        {
            StoreTransaction transaction(m_store);
            for (int i = 0; i < c.messages; ++i) {
                const std::string content = "{\"content\":\"" + std::string(200, 'x') + std::to_string(i) + "\"}";
                const std::string uid = "uid-" + std::to_string(time);
                ASSERT_GT(Received(i % 2 ? "peer" : "other", 1, content.c_str(), ++time, uid.c_str()), 0);
            }
            ASSERT_TRUE(transaction.Commit());
        }
        expected += c.messages;
        EXPECT_EQ(MessagesInCopy(m_folder), expected);
    }
}

// A flush of a file that grew writes its new length too: the log grows ahead
// of its commits, so that a run of commits lands on bytes the file has, and a
// log started afresh writes over its start. What lies past its last commit
// reads as its end.
TEST_F(StoreTest, TheLogGrowsAheadOfItsCommitsAndIsReadToItsLastOne)
{
    const std::string log = m_folder + kStoreFileName + "-wal";
    int64_t time = 1000;
    ASSERT_GT(Received("peer", 1, "{}", ++time, "first"), 0);
    const auto grown = std::filesystem::file_size(log);
    for (int i = 0; i < 20; ++i)
        ASSERT_GT(Received("peer", 1, "{}", ++time, ("next-" + std::to_string(i)).c_str()), 0);
    EXPECT_EQ(std::filesystem::file_size(log), grown) << "the log's file grew with its commits";
    EXPECT_EQ(MessagesInCopy(m_folder), 21);

    ASSERT_TRUE(m_store.CheckpointNow());
    ASSERT_GT(Received("peer", 1, "{}", ++time, "afresh"), 0);
    EXPECT_EQ(std::filesystem::file_size(log), grown) << "a log started afresh did not reuse its file";
    EXPECT_EQ(MessagesInCopy(m_folder), 22);
}

// A layer over the store's own file layer that copies the file and its log,
// as they are on the file, whenever a connection gives up the log's write
// lock: a reader that starts then already sees the commit that lock wrote.
class CopiesAtWriteLockRelease {
public:
    explicit CopiesAtWriteLockRelease(std::string folder) : m_folder(std::move(folder))
    {
        s_self = this;
        m_store = sqlite3_vfs_find(StoreVfsName());
        EXPECT_NE(m_store, nullptr);
        m_layer = *m_store;
        m_layer.xOpen = &CopiesAtWriteLockRelease::Open;
        sqlite3_vfs_unregister(m_store);
        EXPECT_EQ(sqlite3_vfs_register(&m_layer, 0), SQLITE_OK);
    }
    ~CopiesAtWriteLockRelease()
    {
        sqlite3_vfs_unregister(&m_layer);
        sqlite3_vfs_register(m_store, 0);
        std::filesystem::remove_all(m_copy);
        s_self = nullptr;
    }
    // The copy taken at the last release.
    const std::string& copy() const { return m_copy; }

private:
    static int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags)
    {
        const int code = s_self->m_store->xOpen(s_self->m_store, name, file, flags, outFlags);
        if (file->pMethods != nullptr && file->pMethods->iVersion >= 2) {
            const int version = std::min(file->pMethods->iVersion, 3) - 1;
            s_self->m_inner[version] = file->pMethods;
            s_self->m_methods[version] = *file->pMethods;
            s_self->m_methods[version].xShmLock = &CopiesAtWriteLockRelease::ShmLock;
            file->pMethods = &s_self->m_methods[version];
        }
        return code;
    }
    static int ShmLock(sqlite3_file* file, int offset, int count, int flags)
    {
        // Slot 0 is the log's write lock.
        if (offset == 0 && (flags & SQLITE_SHM_UNLOCK) && (flags & SQLITE_SHM_EXCLUSIVE))
            s_self->CopyNow();
        const sqlite3_io_methods* inner = s_self->m_inner[std::min(file->pMethods->iVersion, 3) - 1];
        return inner->xShmLock(file, offset, count, flags);
    }
    void CopyNow()
    {
        if (m_copy.empty())
            m_copy = MakeTempFolder();
        const auto overwrite = std::filesystem::copy_options::overwrite_existing;
        std::filesystem::copy_file(m_folder + kStoreFileName, m_copy + kStoreFileName, overwrite);
        if (std::filesystem::exists(m_folder + kStoreFileName + "-wal"))
            std::filesystem::copy_file(m_folder + kStoreFileName + "-wal", m_copy + kStoreFileName + "-wal", overwrite);
    }

    static inline CopiesAtWriteLockRelease* s_self = nullptr;
    std::string m_folder;
    std::string m_copy;
    sqlite3_vfs* m_store = nullptr;
    sqlite3_vfs m_layer{};
    const sqlite3_io_methods* m_inner[3] = {};
    sqlite3_io_methods m_methods[3] = {};
};

// Readers see a commit once its writer updates the log's index, before it
// gives up the write lock: the commit's frames must be on the file by then,
// not written as the lock goes.
TEST_F(StoreTest, EachCommitIsOnTheFileBeforeReadersCanSeeIt)
{
    m_store.CloseMessageStore();
    CopiesAtWriteLockRelease copies(m_folder);
    ASSERT_TRUE(m_store.OpenMessageStore(m_folder, "me"));
    struct Case {
        const char* name;
        int messages;
        int cachePages;
    };
    const Case cases[] = {
        {"a few frames", 1, 2000},
        {"more than one write's worth", 400, 2000},
        {"more than the page cache holds", 3000, 10},
    };
    int64_t expected = 0;
    int64_t time = 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(m_store.ExecuteSql("PRAGMA cache_size=" + std::to_string(c.cachePages)));
        {
            StoreTransaction transaction(m_store);
            for (int i = 0; i < c.messages; ++i) {
                const std::string content = "{\"content\":\"" + std::string(200, 'x') + std::to_string(i) + "\"}";
                const std::string uid = "uid-" + std::to_string(time);
                ASSERT_GT(Received(i % 2 ? "peer" : "other", 1, content.c_str(), ++time, uid.c_str()), 0);
            }
            ASSERT_TRUE(transaction.Commit());
        }
        expected += c.messages;
        ASSERT_FALSE(copies.copy().empty());
        EXPECT_EQ(MessagesInCopy(copies.copy()), expected);
    }
    m_store.CloseMessageStore();
}

// A transaction larger than the page cache writes frames before it ends; rolled
// back, none of them may land over what another connection commits next.
TEST_F(StoreTest, ARolledBackLargeTransactionLeavesTheNextWritersFramesAlone)
{
    ASSERT_GT(Received("peer", 1, "{}", 1, "first"), 0);
    ASSERT_TRUE(m_store.ExecuteSql("PRAGMA cache_size=10"));
    {
        StoreTransaction transaction(m_store);
        for (int i = 0; i < 2000; ++i) {
            const std::string content = "{\"content\":\"" + std::string(200, 'y') + std::to_string(i) + "\"}";
            ASSERT_GT(Received("peer", 1, content.c_str(), 100 + i, ("gone-" + std::to_string(i)).c_str()), 0);
        }
        // Rolled back as it goes.
    }
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open_v2(m_store.DatabasePath().c_str(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    sqlite3_busy_timeout(other, 5000);
    EXPECT_EQ(sqlite3_exec(other,
                           "INSERT INTO ZVT_MESSAGE(target_id,category_id,clazz_name,sender_id,content,"
                           "message_direction,read_status,send_status,receive_time,send_time,extra_column1,"
                           "extra_column5) VALUES('peer',1,'ZV:TxtMsg','peer','{}',1,0,30,5,5,1,'other')",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(other);
    ASSERT_GT(Received("peer", 1, "{}", 9, "last"), 0);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM ZVT_MESSAGE"), 3);
    EXPECT_EQ(MessagesInCopy(m_folder), 3);
}

}  // namespace
}  // namespace Zuvonet::testing
