#pragma once
// What makes the store's connection wait or fail from outside it: another
// connection holding the file's write lock, and commits the connection
// refuses.

#include "messaging/core/store/MessageStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <sqlite3.h>
#include <string>
#include <thread>

namespace Zuvonet::testing {

// The connection of the store every core path writes through.
inline sqlite3* StoreConnection()
{
    sqlite3_stmt* statement = GetMessageStore().PrepareStatement("SELECT 1");
    sqlite3* db = sqlite3_db_handle(statement);
    GetMessageStore().FinalizeStatement(statement);
    return db;
}

// Another connection on the store file in the middle of a write: it holds the
// file's write lock until released. It waits for the lock while the store still
// writes (a case that went on without it would wait for a refusal that cannot
// come), and fails the test only past a bound no write of the store comes near.
// `onWait` is told each time it finds the lock taken.
class HeldWriter {
public:
    static constexpr std::chrono::seconds kPatience{120};

    explicit HeldWriter(const std::string& path, std::function<void()> onWait = {}) : m_onWait(std::move(onWait))
    {
        EXPECT_EQ(sqlite3_open(path.c_str(), &m_db), SQLITE_OK);
        m_until = std::chrono::steady_clock::now() + kPatience;
        sqlite3_busy_handler(m_db, &HeldWriter::OnBusy, this);
        const int code =
            sqlite3_exec(m_db, "BEGIN IMMEDIATE; SELECT COUNT(*) FROM ZVT_MESSAGE;", nullptr, nullptr, nullptr);
        EXPECT_EQ(code, SQLITE_OK) << "no write lock on " << path << " within " << kPatience.count()
                                   << " s: " << sqlite3_errmsg(m_db);
    }
    ~HeldWriter() { Release(); }
    HeldWriter(const HeldWriter&) = delete;
    HeldWriter& operator=(const HeldWriter&) = delete;
    void Release()
    {
        if (m_db == nullptr)
            return;
        sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(m_db);
        m_db = nullptr;
    }

private:
    static int OnBusy(void* self, int tries)
    {
        auto* me = static_cast<HeldWriter*>(self);
        if (me->m_onWait)
            me->m_onWait();
        if (std::chrono::steady_clock::now() >= me->m_until)
            return 0;
        // Asks again soon, then every few milliseconds: a write of the store's
        // ends within one commit.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(tries + 1, 5)));
        return 1;
    }
    sqlite3* m_db = nullptr;
    std::function<void()> m_onWait;
    std::chrono::steady_clock::time_point m_until;
};

// Makes the store connection's commits fail while it lives: every one, or
// only the first `count`.
class RefusedCommits {
public:
    explicit RefusedCommits(int count = -1) : m_db(StoreConnection()), m_left(count)
    {
        sqlite3_commit_hook(m_db, &RefusedCommits::OnCommit, this);
    }
    ~RefusedCommits() { sqlite3_commit_hook(m_db, nullptr, nullptr); }
    RefusedCommits(const RefusedCommits&) = delete;
    RefusedCommits& operator=(const RefusedCommits&) = delete;

private:
    static int OnCommit(void* self)
    {
        auto* me = static_cast<RefusedCommits*>(self);
        if (me->m_left == 0)
            return 0;
        if (me->m_left > 0)
            --me->m_left;
        return 1;
    }
    sqlite3* m_db = nullptr;
    std::atomic<int> m_left;
};

// Another connection holds the write lock until Release(); a write of the
// store's connection that meets it waits for the release however long it
// takes (no busy time-out), and the test can wait until one does.
class WriterHeldUntilReleased {
public:
    explicit WriterHeldUntilReleased(const std::string& path) : m_writer(path), m_db(StoreConnection())
    {
        sqlite3_busy_handler(m_db, &WriterHeldUntilReleased::OnBusy, this);
    }
    ~WriterHeldUntilReleased()
    {
        Release();
        // Not while a statement of another thread runs on the connection.
        auto hold = GetMessageStore().HoldConnection();
        GetMessageStore().SetBusyTimeout(kStoreBusyTimeoutMs);
    }
    WriterHeldUntilReleased(const WriterHeldUntilReleased&) = delete;
    WriterHeldUntilReleased& operator=(const WriterHeldUntilReleased&) = delete;

    // True once a write of the store's connection waits for the lock.
    bool WaitForAWaitingWrite(std::chrono::milliseconds timeout = std::chrono::seconds(30))
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return m_waiting; });
    }
    void Release()
    {
        m_writer.Release();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

private:
    static int OnBusy(void* self, int)
    {
        auto* me = static_cast<WriterHeldUntilReleased*>(self);
        std::unique_lock<std::mutex> lock(me->m_mutex);
        me->m_waiting = true;
        me->m_changed.notify_all();
        // Bounded only so that a test that never releases still ends.
        me->m_changed.wait_for(lock, std::chrono::seconds(60), [&] { return me->m_released; });
        return 1;
    }
    HeldWriter m_writer;
    sqlite3* m_db = nullptr;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_waiting = false;
    bool m_released = false;
};

}  // namespace Zuvonet::testing
