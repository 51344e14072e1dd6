// A send's listener hears "sent" only once the row says so on disk, and the
// acknowledgements the network thread handles in one run share one commit.
// One the store refuses to record is told as such and recorded later; a
// listener that asks for it hears "sent" then. One the row's file can no
// longer take (closed, or another opened since) is never "sent".

#include "messaging/core/api/Listeners.h"
#include "messaging/core/command/Command.h"
#include "messaging/core/command/ICallback.h"
#include "messaging/core/command/MessageCommands.h"
#include "messaging/core/store/MessageStore.h"
#include "tests/messaging/core/store/StoreRefusals.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <sqlite3.h>
#include <stdlib.h>
#include <string>
#include <vector>

namespace Zuvonet {
namespace {

// The client core's side of a publish: keeps the command to answer it later.
class HoldingClient : public ICommandClient {
public:
    CChannel* GetChannel() override { return reinterpret_cast<CChannel*>(&m_token); }
    std::string GetCurrentUserId() override { return "me"; }
    void SetClockOffset(int64_t) override { }
    void ChannelPublish(CChannel*, const char*, const char*, int, const unsigned char*, int32_t,
                        ICallback* callback) override
    {
        waiting.push_back(callback);
    }
    void ChannelQuery(CChannel*, const char*, const char*, int, const unsigned char*, int32_t,
                      ICallback* callback) override
    {
        callback->OnResult(30002, "net unavailable.");
    }

    std::vector<ICallback*> waiting;

private:
    int m_token = 0;
};

// Reads the row on a connection of its own: only what was committed.
class CommittedRows : public PublishAckListener {
public:
    explicit CommittedRows(const std::string& path)
    {
        sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READONLY, nullptr);
    }
    ~CommittedRows() override { sqlite3_close(m_db); }

    void OnPublishAck(int32_t status, const std::string& uid, int64_t) override
    {
        told.push_back(std::to_string(status) + " " + uid + ": " + Row(uid));
    }

    std::string Row(const std::string& uid)
    {
        sqlite3_stmt* statement = nullptr;
        std::string row = "none";
        if (sqlite3_prepare_v2(m_db, "SELECT send_status FROM ZVT_MESSAGE WHERE extra_column5=?", -1, &statement,
                               nullptr) == SQLITE_OK) {
            sqlite3_bind_text(statement, 1, uid.c_str(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(statement) == SQLITE_ROW)
                row = std::to_string(sqlite3_column_int(statement, 0));
        }
        sqlite3_finalize(statement);
        return row;
    }

    std::vector<std::string> told;

private:
    sqlite3* m_db = nullptr;
};

// Hears the held answer too, and the final one later on the store's thread.
class LateRows : public PublishAckListener {
public:
    explicit LateRows(const std::string& path) : m_rows(path) { }

    void OnPublishAck(int32_t status, const std::string& uid, int64_t sentTime) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_rows.OnPublishAck(status, uid, sentTime);
        m_changed.notify_all();
    }
    bool OnPublishAckHeld(const std::string& uid, int64_t) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_rows.told.push_back("held " + uid + ": " + m_rows.Row(uid));
        m_changed.notify_all();
        return true;
    }
    std::vector<std::string> WaitTold(size_t count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_rows.told.size() >= count; });
        return m_rows.told;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    CommittedRows m_rows;
};

class SendAcknowledgementTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "zvackXXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
        ASSERT_TRUE(m_store.OpenMessageStore(m_folder + "/", "me"));
    }
    void TearDown() override
    {
        m_store.CloseMessageStore();
        std::filesystem::remove_all(m_folder);
    }

    // Saves `count` messages as sending and publishes them.
    void Send(int count, PublishAckListener* listener)
    {
        for (int i = 0; i < count; ++i) {
            const std::string content = "{\"content\":\"hi " + std::to_string(++m_sends) + "\"}";
            const int64_t row =
                m_store.InsertMessage("peer", 1, "ZV:TxtMsg", "me", content, 0, 1, 10, 0, 0, 0, "", 0, 0);
            ASSERT_GT(row, 0);
            m_rows.push_back(row);
            auto* command = new CMessageCommand("peer", 1, 3, "ZV:TxtMsg", content.c_str(), "", "", row, 0, listener);
            command->Attach(&m_client);
            command->SendRequest();
        }
    }
    static void Acknowledge(ICallback* callback, const std::string& uid)
    {
        callback->OnMessageUid(uid.c_str());
        callback->OnResult(0, "1700000000123");
    }

    std::string m_folder;
    CMessageStore& m_store = GetMessageStore();
    HoldingClient m_client;
    int m_sends = 0;
    std::vector<int64_t> m_rows;  // of the sends, in order
};

TEST_F(SendAcknowledgementTest, ListenersHearOfASendOnlyOnceItIsStored)
{
    CommittedRows rows(m_folder + "/storage");
    // Alone: written at once.
    Send(1, &rows);
    ASSERT_EQ(m_client.waiting.size(), 1u);
    Acknowledge(m_client.waiting[0], "uid-alone");
    EXPECT_EQ(rows.told, std::vector<std::string>{"0 uid-alone: 30"});

    // Three in one run: one commit, then the three listeners in order.
    rows.told.clear();
    Send(3, &rows);
    ASSERT_EQ(m_client.waiting.size(), 4u);
    const int commits = m_store.Commits();
    {
        AcknowledgementRun run;
        {
            // The store's own thread cannot write them meanwhile, however slow this one is.
            auto hold = m_store.HoldConnection();
            for (int i = 1; i <= 3; ++i)
                Acknowledge(m_client.waiting[static_cast<size_t>(i)], "uid-" + std::to_string(i));
        }
        EXPECT_TRUE(rows.told.empty()) << "told before the run ended";
    }
    EXPECT_EQ(m_store.Commits() - commits, 1);
    EXPECT_EQ(rows.told, (std::vector<std::string>{"0 uid-1: 30", "0 uid-2: 30", "0 uid-3: 30"}));
}

TEST_F(SendAcknowledgementTest, AnAcknowledgementTheStoreRefusesToRecordIsNotToldSent)
{
    struct Refusal {
        const char* name;
        std::function<std::shared_ptr<void>()> refuse;
    };
    const Refusal refusals[] = {
        {"every commit refused", [] { return std::make_shared<testing::RefusedCommits>(); }},
        {"another connection holds the write lock",
         [this] {
             m_store.SetBusyTimeout(1);
             return std::make_shared<testing::HeldWriter>(m_folder + "/storage");
         }},
    };
    CommittedRows rows(m_folder + "/storage");
    int n = 0;
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        rows.told.clear();
        Send(1, &rows);
        const std::string uid = "uid-refused-" + std::to_string(++n);
        {
            std::shared_ptr<void> refused = refusal.refuse();
            Acknowledge(m_client.waiting.back(), uid);
            // The server has it (33002), the row does not say so: no "sent".
            EXPECT_EQ(rows.told, std::vector<std::string>{"33002 " + uid + ": none"});
        }
        m_store.SetBusyTimeout(kStoreBusyTimeoutMs);
        // Kept for the next write once the store takes writes again.
        m_store.WriteQueuedSendResults();
        EXPECT_EQ(rows.Row(uid), "30");
    }
}

}  // namespace
}  // namespace Zuvonet

namespace Zuvonet {
namespace {

TEST_F(SendAcknowledgementTest, AnAcknowledgementTheRowsFileCanNoLongerTakeIsNotToldSent)
{
    struct Case {
        const char* name;
        bool otherOpened;  // another user's store opened before the acknowledgement came
    };
    const Case cases[] = {{"the store closed (a logout)", false}, {"another user's store opened since", true}};
    const std::string other = m_folder + "/other";
    std::filesystem::create_directory(other);
    int n = 0;
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        CommittedRows rows(m_folder + "/storage");
        Send(1, &rows);
        const int64_t row = m_rows.back();
        m_store.CloseMessageStore();
        if (tc.otherOpened) {
            ASSERT_TRUE(m_store.OpenMessageStore(other + "/", "someone"));
            while (m_store.InsertMessage("peer", 1, "ZV:TxtMsg", "someone", "{}", 0, 1, 10, 0, 0, 0, "", 0, 0) < row) {
            }
        }
        const std::string uid = "uid-late-" + std::to_string(++n);
        Acknowledge(m_client.waiting.back(), uid);
        EXPECT_EQ(rows.told, std::vector<std::string>{"33002 " + uid + ": none"});
        if (tc.otherOpened) {
            MessageRecord record;
            ASSERT_TRUE(m_store.GetMessage(row, record));
            EXPECT_EQ(record.sentStatus, kSentSending) << "another user's row took the result";
            EXPECT_EQ(record.uid, "");
            m_store.CloseMessageStore();
        }
        ASSERT_TRUE(m_store.OpenMessageStore(m_folder + "/", "me"));
        MessageRecord record;
        ASSERT_TRUE(m_store.GetMessage(row, record));
        EXPECT_NE(record.sentStatus, kSentSent);
        EXPECT_EQ(record.uid, "");
    }
}

// Counts the store connection's writes refused for another connection's lock (each
// given up at once) while it lives.
class RefusedWrites {
public:
    RefusedWrites() { sqlite3_busy_handler(testing::StoreConnection(), &RefusedWrites::OnBusy, this); }
    ~RefusedWrites() { GetMessageStore().SetBusyTimeout(kStoreBusyTimeoutMs); }
    RefusedWrites(const RefusedWrites&) = delete;
    RefusedWrites& operator=(const RefusedWrites&) = delete;

    bool WaitFor(int count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_count >= count; });
    }

private:
    static int OnBusy(void* self, int)
    {
        auto* refused = static_cast<RefusedWrites*>(self);
        std::lock_guard<std::mutex> lock(refused->m_mutex);
        ++refused->m_count;
        refused->m_changed.notify_all();
        return 0;
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_count = 0;
};

TEST_F(SendAcknowledgementTest, ASendHeldByAnotherConnectionsLockIsToldSentOnceItsRowIsWritten)
{
    struct Case {
        const char* name;
        int refusals;       // the writes refused before the lock goes
        bool storeCloses;   // while the lock is held (a logout)
        const char* final;  // the last thing told: status and the row then
    };
    const Case cases[] = {
        {"the lock goes at once", 1, false, "0 %: 30"},
        // The store's thread tries again while someone waits, however long the lock is held.
        {"the lock is held across retries", 5, false, "0 %: 30"},
        // Nothing will write it now: the waiter hears so, and the row never says "sent".
        {"the store closes first", 1, true, "33002 %: none"},
    };
    int n = 0;
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        const std::string uid = "uid-held-" + std::to_string(++n);
        auto told = [&uid](std::string what) { return what.replace(what.find('%'), 1, uid); };
        LateRows rows(m_folder + "/storage");
        Send(1, &rows);
        {
            RefusedWrites refused;
            testing::HeldWriter writer(m_folder + "/storage");
            Acknowledge(m_client.waiting.back(), uid);
            // Failed for now: the row does not say "sent" yet.
            EXPECT_EQ(rows.WaitTold(1), std::vector<std::string>{told("held %: none")});
            EXPECT_TRUE(refused.WaitFor(tc.refusals));
            if (tc.storeCloses)
                m_store.CloseMessageStore();
        }
        // Once the lock is gone the store writes it on its own, and only then is it "sent".
        EXPECT_EQ(rows.WaitTold(2), (std::vector<std::string>{told("held %: none"), told(tc.final)}));
        if (tc.storeCloses) {
            ASSERT_TRUE(m_store.OpenMessageStore(m_folder + "/", "me"));
        }
    }
}

}  // namespace
}  // namespace Zuvonet
