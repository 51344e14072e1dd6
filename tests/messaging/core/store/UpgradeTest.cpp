// Store files of every older layout are brought to the current one with all
// their rows, end equal to a fresh file, and a stopped upgrade is finished by
// the next run. Fixtures: fixtures/<layout>.sql (1.1000 and 1.2000 are the
// 1.0300 layout under their own version; 1.3000 is the current version with
// the indexes and unread-count triggers the engine kept before its counts of
// new rows were added at commit).

#include "messaging/core/base/FakeClock.h"
#include "messaging/core/store/Database.h"
#include "messaging/core/store/MessageStore.h"
#include "messaging/core/store/StoreSchema.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sqlite3.h>
#include <sstream>

namespace Zuvonet::testing {
namespace {

const char* const kLayouts[] = {"before", "1.0100", "1.0200", "1.0300", "1.1000", "1.2000", "1.3000"};

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Rows of one query as text, one line per row, columns joined by "|".
std::string Rows(const std::string& path, const std::string& sql)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* statement = nullptr;
    std::string out;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        out = std::string("error: ") + sqlite3_errmsg(db);
    }
    while (statement && sqlite3_step(statement) == SQLITE_ROW) {
        for (int i = 0; i < sqlite3_column_count(statement); ++i) {
            const unsigned char* text = sqlite3_column_text(statement, i);
            if (i)
                out += '|';
            out += text ? reinterpret_cast<const char*>(text) : "NULL";
        }
        out += "\n";
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return out;
}

// Every table of the file, but the two times an upgrade writes itself.
std::string Dump(const std::string& path)
{
    std::string out;
    for (const char* table :
         {"ZVT_CONVERSATION", "ZVT_GROUP", "ZVT_MEMBER", "ZVT_MESSAGE", "ZVT_SESSION", "ZVT_SYNC", "ZVT_USER"}) {
        std::string columns = Rows(path, std::string("SELECT group_concat(name) FROM pragma_table_info('") + table +
                                             "') WHERE name!='last_time'");
        columns.pop_back();
        out += std::string(table) + ": " + columns + "\n" +
               Rows(path, "SELECT " + columns + " FROM " + table + " ORDER BY 1,2");
    }
    out += Rows(path, "SELECT database_version FROM ZVT_VERSION");
    out += Rows(path, "SELECT name,seq FROM sqlite_sequence ORDER BY 1");
    out += Rows(path, "SELECT type,name,tbl_name,sql FROM sqlite_master ORDER BY name");
    return out;
}

class UpgradeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_app = (std::filesystem::temp_directory_path() / ("zv-upgrade-" + std::to_string(::getpid()))).string();
        std::filesystem::remove_all(m_app);
        std::filesystem::create_directories(m_app + "/me");
    }
    void TearDown() override
    {
        CDatabase::StopAfterStatementsForTesting(-1);
        m_store.CloseMessageStore();
        std::filesystem::remove_all(m_app);
    }

    std::string File() const { return m_app + "/me/storage"; }

    // The fixture's file, made once per layout and copied for each use.
    void Load(const std::string& layout)
    {
        m_store.CloseMessageStore();
        const std::string made = m_app + "/" + layout + ".db";
        if (!std::filesystem::exists(made)) {
            // 1.1000 and 1.2000 have the layout of 1.0300 under their own version.
            const bool same = layout == "1.1000" || layout == "1.2000";
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open(made.c_str(), &db), SQLITE_OK);
            std::string script = ReadFile(std::string(STORE_FIXTURES) + "/" + (same ? "1.0300" : layout) + ".sql");
            ASSERT_FALSE(script.empty()) << layout;
            if (same)
                script += "UPDATE ZVT_VERSION SET database_version='" + layout + "';";
            ASSERT_EQ(sqlite3_exec(db, script.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
            sqlite3_close(db);
        }
        for (const char* suffix : {"", "-journal", "-wal", "-shm"})
            std::filesystem::remove(File() + suffix);
        std::filesystem::copy_file(made, File());
    }

    bool Upgrade()
    {
        CDatabase database;
        database.SetDatabasePath(m_app, "me");
        return database.OpenDatabase() && database.UpgradeDatabase(kCurrentStoreVersion);
    }

    std::string Query(const std::string& sql) { return Rows(File(), sql); }

    FakeClock m_clock{1700000000000};
    ScopedClock m_scoped{m_clock};
    std::string m_app;
    CMessageStore m_store;
};

TEST_F(UpgradeTest, EveryOlderLayoutKeepsItsRows)
{
    for (const char* layout : kLayouts) {
        SCOPED_TRACE(layout);
        Load(layout);
        const std::string old = layout;
        const bool hasUids = old >= "1.0300" && old != "before";
        const bool hasTimes = old >= "1.0200" && old != "before";
        ASSERT_EQ(UpgradeUserDatabases(m_app), 0);
        ASSERT_TRUE(m_store.OpenMessageStore(m_app + "/me/", "me"));
        EXPECT_EQ(m_store.ReadStoreVersion(), kCurrentStoreVersion);

        // Messages: ids, texts, directions, statuses; only received unread ones
        // count as unread; uids and mentions where the layout had them.
        const std::string messages =
            std::string("1|li-lei|1|{\"content\":\"你好，今年的小麦怎么样？\"}|1|1|30|li-lei|1|0|") +
            (hasUids ? "u-1" : "") + "\n2|li-lei|1|{\"content\":\"明天去集市吗？\"}|1|0|30|li-lei|0|0|" +
            (hasUids ? "u-2" : "") + "\n3|li-lei|1|{\"content\":\"好的，一起去\"}|0|0|30|me|1|0|" +
            (hasUids ? "u-3" : "") + "\n5|grp-1|3|{\"content\":\"@我 合作社开会\"}|1|0|30|han-mei|0|" +
            (hasUids ? "1|u-5" : "0|") + "\n";
        EXPECT_EQ(Query("SELECT id,target_id,category_id,content,message_direction,read_status,send_status,sender_id,"
                        "extra_column1,extra_column3,IFNULL(extra_column5,'') FROM ZVT_MESSAGE ORDER BY id"),
                  messages);
        EXPECT_EQ(Query("SELECT extra_content FROM ZVT_MESSAGE WHERE id=3"), "已读\n");
        EXPECT_EQ(m_store.GetTotalUnreadCount(), 2);
        // A new message never takes the id of one deleted before the upgrade.
        EXPECT_EQ(m_store.InsertMessage("li-lei", 1, "ZV:TxtMsg", "li-lei", "{}", 1, 0, 30, 0, 1, 0, "", 0, 0), 10);
        // Counted once: no trigger of an older layout counts it again.
        EXPECT_EQ(m_store.GetTotalUnreadCount(), 3);
        EXPECT_EQ(m_store.GetMessageCount("li-lei", 1, true), 2);

        EXPECT_EQ(Query("SELECT target_id,category_id,conversation_title,IFNULL(draft_message,''),is_top FROM "
                        "ZVT_CONVERSATION ORDER BY 1,2"),
                  "disc-1|2|讨论组||0\ngrp-1|3|合作社||0\nli-lei|1|李雷|草稿：记得带种子|1\npub-1|7|农业新闻||0\n");
        EXPECT_EQ(Query("SELECT last_time IS NOT NULL, IFNULL(top_time,0), extra_column2 FROM ZVT_CONVERSATION "
                        "WHERE target_id='li-lei'"),
                  hasTimes ? (hasUids ? "1|1600000000600|1600000000700\n" : "1|1600000000600|0\n") : "1|0|0\n");
        if (hasTimes) {
            EXPECT_EQ(Query("SELECT last_time FROM ZVT_CONVERSATION WHERE target_id='grp-1'"), "1600000000500\n");
        }
        EXPECT_EQ(Query("SELECT user_id,user_name,category_id,portrait_url,IFNULL(remark_name,''),block_push,"
                        "IFNULL(user_settings,'') FROM ZVT_USER ORDER BY 1"),
                  hasUids ? "li-lei|李雷|1|http://img/li.png|老李|1|\npub-1|农业新闻|7|http://img/pub.png||0|"
                            "{\"intro\":\"每日农讯\"}\n"
                          : "li-lei|李雷|1|http://img/li.png|老李|0|\npub-1|农业新闻|7|http://img/pub.png||0|\n");
        EXPECT_EQ(Query("SELECT group_id,category_id,group_name,member_count,admin_id,member_ids,invite_status,"
                        "block_push FROM ZVT_GROUP ORDER BY 1"),
                  hasUids
                      ? "disc-1|2|讨论组|3|me|me\nli-lei\nhan-mei|0|0\ngrp-1|3|合作社|12|admin-1|admin-1\nhan-mei|1|1\n"
                      : "disc-1|2|讨论组|3|me|me\nli-lei\nhan-mei|1|0\ngrp-1|3|合作社|12|admin-1|admin-1\nhan-mei|1|"
                        "0\n");
        EXPECT_EQ(Query("SELECT user_id,group_id FROM ZVT_MEMBER"), "han-mei|grp-1\n");
        int64_t syncTime = 0;
        EXPECT_TRUE(m_store.GetSyncTime(syncTime));
        EXPECT_EQ(syncTime, 1600000009999);
        // Sessions are forgotten by the step to 1.1000.
        const bool keepsSession = old == "1.1000" || old == "1.2000" || old == "1.3000";
        EXPECT_EQ(Query("SELECT COUNT(*) FROM ZVT_SESSION WHERE session_id='0123456789abcdef0123456789abcdef'"),
                  keepsSession ? "1\n" : "0\n");
    }
}

TEST_F(UpgradeTest, AnUpgradedFileEqualsAFreshOne)
{
    ASSERT_TRUE(m_store.OpenMessageStore(m_app + "/me/", "me"));
    m_store.CloseMessageStore();
    const std::string fresh = Query("SELECT type,name,tbl_name,sql FROM sqlite_master ORDER BY name");
    for (const char* layout : kLayouts) {
        SCOPED_TRACE(layout);
        Load(layout);
        ASSERT_TRUE(m_store.OpenMessageStore(m_app + "/me/", "me")) << "the store upgrades a file that came late";
        m_store.CloseMessageStore();
        EXPECT_EQ(Query("SELECT type,name,tbl_name,sql FROM sqlite_master ORDER BY name"), fresh);
    }
}

// A stop after each statement of the whole chain (a hundred, each stop an upgrade run
// twice) and of the side path: the stops are dealt to suites of their own, side by side,
// each taking every `Of`-th stop of its layout from `Index`, so that each fits its time
// bound on a loaded machine.
template <int LayoutAt, int Index, int Of> struct Stops {
    static const char* Layout() { return kLayouts[LayoutAt]; }
    static constexpr int kIndex = Index;
    static constexpr int kOf = Of;
};
template <typename Share> class StoppedUpgradeTest : public UpgradeTest { };
using StopShares = ::testing::Types<Stops<0, 0, 4>, Stops<0, 1, 4>, Stops<0, 2, 4>, Stops<0, 3, 4>, Stops<5, 0, 1>>;
TYPED_TEST_SUITE(StoppedUpgradeTest, StopShares);

TYPED_TEST(StoppedUpgradeTest, AStoppedUpgradeIsFinishedByTheNextRun)
{
    const char* layout = TypeParam::Layout();
    this->Load(layout);
    CDatabase::StopAfterStatementsForTesting(1000000);
    ASSERT_TRUE(this->Upgrade());
    const std::string expected = Dump(this->File());
    int statements = 0;
    for (int stop = TypeParam::kIndex;; stop += TypeParam::kOf) {
        SCOPED_TRACE(stop);
        this->Load(layout);
        CDatabase::StopAfterStatementsForTesting(stop);
        const bool done = this->Upgrade();
        CDatabase::StopAfterStatementsForTesting(-1);
        if (done)
            break;  // every statement ran before the stop
        ASSERT_TRUE(this->Upgrade());
        ASSERT_EQ(Dump(this->File()), expected);
        statements = stop + 1;
    }
    EXPECT_GT(statements, 3);
}

// Refuses every commit of a connection from the k-th on, as a process
// stopped there would leave the file.
struct RefusedCommits {
    int from;
    int seen = 0;
    static int OnCommit(void* self)
    {
        auto* me = static_cast<RefusedCommits*>(self);
        return ++me->seen >= me->from ? 1 : 0;
    }
};

// The test above stops between calls; this one stops inside a call (a
// statement list run as one script commits once per statement), at every
// commit of the upgrade in turn.
TEST_F(UpgradeTest, AnUpgradeStoppedAtAnyCommitIsFinishedByTheNextRun)
{
    for (const char* layout : kLayouts) {
        if (std::string(layout) == kCurrentStoreVersion)
            continue;
        SCOPED_TRACE(layout);
        Load(layout);
        ASSERT_TRUE(Upgrade());
        const std::string expected = Dump(File());
        int commits = 0;
        for (int stop = 1;; ++stop) {
            SCOPED_TRACE(stop);
            Load(layout);
            RefusedCommits refused{stop};
            {
                CDatabase database;
                database.SetDatabasePath(m_app, "me");
                ASSERT_TRUE(database.OpenDatabase());
                sqlite3_commit_hook(database.Handle(), &RefusedCommits::OnCommit, &refused);
                database.UpgradeDatabase(kCurrentStoreVersion);
            }
            if (refused.seen < stop)
                break;  // every commit came before the stop
            ASSERT_TRUE(Upgrade());
            ASSERT_EQ(Dump(File()), expected);
            commits = stop;
        }
        EXPECT_GT(commits, 0);
    }
}

TEST_F(UpgradeTest, FilesThatNeedNoUpgradeOrCannotHaveOneAreLeftAlone)
{
    // Current: not written at all (every write would fail).
    ASSERT_TRUE(m_store.OpenMessageStore(m_app + "/me/", "me"));
    m_store.CloseMessageStore();
    const std::string before = ReadFile(File());
    CDatabase::StopAfterStatementsForTesting(0);
    EXPECT_TRUE(Upgrade());
    EXPECT_EQ(UpgradeUserDatabases(m_app), 0);
    CDatabase::StopAfterStatementsForTesting(-1);
    EXPECT_EQ(ReadFile(File()), before);

    // A backup-looking table that is not one of ours is never used in SQL.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(File().c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE \"ZVT_X; DROP TABLE ZVT_MESSAGE;--_back\"(a)", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    EXPECT_TRUE(Upgrade());
    EXPECT_EQ(Query("SELECT COUNT(*) FROM sqlite_master WHERE name='ZVT_MESSAGE'"), "1\n");

    // A version this engine does not know: untouched, and the store refuses it.
    Load("1.0300");
    ASSERT_EQ(sqlite3_open(File().c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "UPDATE ZVT_VERSION SET database_version='2.0000'", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    const std::string unknown = ReadFile(File());
    EXPECT_FALSE(Upgrade());
    EXPECT_EQ(UpgradeUserDatabases(m_app), 1);
    EXPECT_EQ(ReadFile(File()), unknown);
    EXPECT_FALSE(m_store.OpenMessageStore(m_app + "/me/", "me"));
    EXPECT_FALSE(m_store.IsStoreOpen());
}

}  // namespace
}  // namespace Zuvonet::testing
