// The layout a new store file gets, read back from the file itself, and the
// statement sets of the older versions.

#include "StoreFixture.h"
#include "messaging/core/store/StoreSchema.h"

#include <map>
#include <string>
#include <vector>

namespace Zuvonet::testing {
namespace {

// "name|declared type|not null|default|key position" per column.
std::vector<std::string> Columns(CMessageStore& store, const std::string& table)
{
    std::vector<std::string> columns;
    sqlite3_stmt* statement = store.PrepareStatement("PRAGMA table_info(" + table + ")");
    while (statement && sqlite3_step(statement) == SQLITE_ROW) {
        columns.push_back(CMessageStore::ColumnText(statement, 1) + "|" + CMessageStore::ColumnText(statement, 2) +
                          "|" + CMessageStore::ColumnText(statement, 3) + "|" +
                          CMessageStore::ColumnText(statement, 4) + "|" + CMessageStore::ColumnText(statement, 5));
    }
    store.FinalizeStatement(statement);
    return columns;
}

std::vector<std::string> ExtraColumns()
{
    return {"extra_column1|INTEGER|0|0|0", "extra_column2|INTEGER|0|0|0", "extra_column3|INTEGER|0|0|0",
            "extra_column4|TEXT|0||0",     "extra_column5|TEXT|0||0",     "extra_column6|TEXT|0||0"};
}

std::vector<std::string> Join(std::vector<std::string> head, const std::vector<std::string>& tail)
{
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

TEST_F(StoreTest, NewFileHasTheCurrentTablesAndColumns)
{
    const std::map<std::string, std::vector<std::string>> expected = {
        {"ZVT_CONVERSATION",
         Join({"target_id|VARCHAR (64)|1||1", "category_id|SMALLINT|1||2", "conversation_title|VARCHAR (64)|0||0",
               "draft_message|TEXT|0||0", "is_top|BOOLEAN|0|0|0", "last_time|INTEGER|0||0", "top_time|INTEGER|0||0"},
              ExtraColumns())},
        {"ZVT_MESSAGE",
         Join({"id|INTEGER|0||1", "target_id|VARCHAR (64)|1||0", "category_id|SMALLINT|0||0",
               "message_direction|BOOLEAN|0||0", "read_status|SMALLINT|0|0|0", "receive_time|INTEGER|0||0",
               "send_time|INTEGER|0||0", "clazz_name|VARCHAR (64)|0||0", "content|TEXT|0||0",
               "send_status|SMALLINT|0|0|0", "sender_id|VARCHAR (64)|0||0", "extra_content|VARCHAR(1024)|0||0"},
              ExtraColumns())},
        {"ZVT_SESSION",
         {"target_id|VARCHAR (64)|1||1", "category_id|SMALLINT|1||2", "session_id|VARCHAR (255)|0||0",
          "session_time|TIMESTAMP|0||0"}},
        {"ZVT_GROUP", Join({"group_id|VARCHAR (64)|1||1", "category_id|SMALLINT|0|2|0", "group_name|VARCHAR (64)|0||0",
                            "member_count|INTEGER|0|1|0", "admin_id|VARCHAR (64)|0||0", "member_ids|TEXT|0||0",
                            "member_names|TEXT|0||0", "portrait_urls|TEXT|0||0", "remark_names|TEXT|0||0",
                            "invite_status|INTEGER|0|1|0", "block_push|INTEGER|0|0|0", "group_settings|TEXT|0||0",
                            "create_time|INTEGER|0||0"},
                           ExtraColumns())},
        {"ZVT_MEMBER", {"user_id|VARCHAR (64)|1||1", "group_id|VARCHAR (64)|1||2"}},
        {"ZVT_SYNC", {"user_id|VARCHAR(64)|1||1", "sync_time|INTEGER|0||0"}},
        {"ZVT_UNREAD", {"target_id|VARCHAR (64)|0||0", "category_id|SMALLINT|0||0", "unread|INTEGER|1|0|0"}},
        {"ZVT_USER", Join({"user_id|VARCHAR (64)|1||1", "user_name|VARCHAR (64)|0||0", "category_id|SMALLINT|0||2",
                           "portrait_url|VARCHAR (1024)|0||0", "remark_name|VARCHAR (64)|0||0",
                           "update_time|INTEGER|0||0", "block_push|INTEGER|0|0|0", "user_settings|TEXT|0||0"},
                          ExtraColumns())},
        {"ZVT_VERSION",
         {"database_version|VARCHAR (64)|1||1", "sdk_version|VARCHAR(32)|1||0", "create_time|INTEGER|0||0"}},
    };

    std::vector<std::string> tables;
    sqlite3_stmt* statement = m_store.PrepareStatement(
        "SELECT name FROM sqlite_master WHERE type='table' AND name LIKE 'ZVT_%' ORDER BY name");
    while (statement && sqlite3_step(statement) == SQLITE_ROW)
        tables.push_back(CMessageStore::ColumnText(statement, 0));
    m_store.FinalizeStatement(statement);
    std::vector<std::string> expectedTables;
    for (const auto& [name, columns] : expected)
        expectedTables.push_back(name);
    EXPECT_EQ(tables, expectedTables);

    for (const auto& [name, columns] : expected)
        EXPECT_EQ(Columns(m_store, name), columns) << name;

    EXPECT_EQ(m_store.ReadStoreVersion(), "1.3000");
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM ZVT_VERSION"), 1);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM ZVT_VERSION WHERE sdk_version='2000' AND create_time%1000=0"), 1);
}

TEST_F(StoreTest, OpenStoreKeepsTheMessageIndexesThatServeLookups)
{
    EXPECT_TRUE(m_store.StoreIndexExists("zvt_uid"));
    // Kept (not dropped at open) so that history pages, the latest message of a
    // conversation and the uid-less duplicate check do not scan every message.
    EXPECT_TRUE(m_store.StoreIndexExists("zvt_mi"));
    const char* const queries[] = {
        "SELECT id FROM ZVT_MESSAGE WHERE target_id='a' AND category_id=1 AND (send_time,id)<(5,7) "
        "ORDER BY send_time DESC,id DESC LIMIT 20",
        "SELECT IFNULL(content,''),IFNULL(MAX(send_time),0) FROM ZVT_MESSAGE WHERE target_id='a' AND category_id=1",
        "SELECT 1 FROM ZVT_MESSAGE WHERE extra_column5='u'",
    };
    for (const char* query : queries) {
        std::string plan;
        sqlite3_stmt* statement = m_store.PrepareStatement(std::string("EXPLAIN QUERY PLAN ") + query);
        while (statement && sqlite3_step(statement) == SQLITE_ROW)
            plan += CMessageStore::ColumnText(statement, 3) + ";";
        m_store.FinalizeStatement(statement);
        EXPECT_NE(plan.find("USING"), std::string::npos) << query << " -> " << plan;
        EXPECT_EQ(plan.find("SCAN"), std::string::npos) << query << " -> " << plan;
        EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << query << " -> " << plan;
    }
}

// A message saved before it is sent has no uid: it stays out of the uid index
// until its acknowledgement brings one. A file whose uid index held every row
// gets the smaller one at open.
TEST_F(StoreTest, OnlyRowsWithAUidAreInTheUidIndex)
{
    ASSERT_TRUE(m_store.ExecuteSql("DROP INDEX zvt_uid"));
    ASSERT_TRUE(m_store.ExecuteSql("CREATE INDEX zvt_uid ON ZVT_MESSAGE (extra_column5)"));
    m_store.CloseMessageStore();
    ASSERT_TRUE(m_store.OpenMessageStore(m_folder, "me"));
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM sqlite_master WHERE name='zvt_uid' AND "
                     "sql LIKE '%WHERE extra_column5 IS NOT NULL'"),
              1);

    const int64_t sent = m_store.InsertMessage("peer", 1, "ZV:TxtMsg", "me", "{}", 0, 1, 10, 0, 5000, 0, "", 0, 0);
    const int64_t failed = m_store.InsertMessage("peer", 1, "ZV:TxtMsg", "me", "{}", 0, 1, 10, 0, 5001, 0, "", 0, 0);
    const auto indexed = [&] {
        return Scalar("SELECT COUNT(*) FROM ZVT_MESSAGE INDEXED BY zvt_uid WHERE extra_column5 IS NOT NULL");
    };
    EXPECT_EQ(indexed(), 0);
    ASSERT_TRUE(m_store.SetMessageSendResult(sent, 6000, "u-1"));
    ASSERT_TRUE(m_store.SetMessageSendResult(failed, 0, ""));
    EXPECT_EQ(indexed(), 1);
    MessageRecord record;
    ASSERT_TRUE(m_store.GetMessageByUId("u-1", record));
    EXPECT_EQ(record.rowId, sent);
    ASSERT_TRUE(m_store.GetMessage(failed, record));
    EXPECT_EQ(record.uid, "") << "no uid reads as an empty one";
    EXPECT_FALSE(m_store.GetMessageByUId("", record));
}

TEST(StoreSchema, StatementSetsPerVersion)
{
    std::vector<std::string> keys;
    for (const auto& [key, sql] : GetCreateStatements("1.3000"))
        keys.push_back(key);
    EXPECT_EQ(keys,
              (std::vector<std::string>{"ZVT_CONVERSATION", "ZVT_GROUP", "ZVT_MEMBER", "ZVT_MESSAGE",
                                        "ZVT_MESSAGE_INDEX", "ZVT_SESSION", "ZVT_SYNC", "ZVT_USER", "ZVT_VERSION"}));
    EXPECT_EQ(GetCreateStatements("1.3000").at("ZVT_MESSAGE_INDEX"),
              "CREATE INDEX zvt_mi ON ZVT_MESSAGE (target_id, category_id, send_time)");
    EXPECT_TRUE(GetCreateStatements("1.1000").empty());
    EXPECT_TRUE(GetCreateStatements("1.2000").empty());
    EXPECT_TRUE(GetCreateStatements("9.9").empty());
    EXPECT_EQ(GetCreateStatements("1.0100").size(), 8u);
    EXPECT_EQ(GetCreateStatements("1.0200").size(), 1u);
    EXPECT_EQ(GetCreateStatements("1.0300").size(), 4u);

    const StatementSet copy1000 = GetCopyStatements("1.1000");
    ASSERT_EQ(copy1000.size(), 2u);
    EXPECT_EQ(copy1000.at("ZVT_SESSION"), "DELETE FROM ZVT_SESSION");
    EXPECT_EQ(copy1000.at("ZVT_VERSION"), GetVersionStatement("1.1000"));
    const StatementSet copy2000 = GetCopyStatements("1.2000");
    ASSERT_EQ(copy2000.size(), 1u);
    EXPECT_EQ(copy2000.count("ZVT_VERSION"), 1u);
    EXPECT_EQ(GetCopyStatements("1.0100").size(), 8u);
    EXPECT_EQ(GetCopyStatements("1.3000").size(), 2u);
}

TEST_F(StoreTest, VersionStatementLeavesOneRow)
{
    ASSERT_TRUE(m_store.ExecuteSql(GetVersionStatement("1.1000")));
    ASSERT_TRUE(m_store.ExecuteSql(GetVersionStatement("1.3000")));
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM ZVT_VERSION"), 1);
    EXPECT_EQ(m_store.ReadStoreVersion(), "1.3000");
}

TEST(StoreSchema, PreVersionLayoutIsCarriedByTheCopyStatements)
{
    // A file from before versions (sender_user_id, no session type), renamed to
    // its "_back" copies and refilled as the upgrade step does.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    ASSERT_EQ(
        sqlite3_exec(db,
                     "CREATE TABLE ZVT_MESSAGE_back(id INTEGER PRIMARY KEY AUTOINCREMENT,target_id TEXT NOT NULL,"
                     "category_id SMALLINT,message_direction BOOLEAN,read_status SMALLINT DEFAULT 0,"
                     "receive_time INTEGER,send_time INTEGER,clazz_name TEXT,content TEXT,send_status "
                     "SMALLINT DEFAULT 0,sender_user_id TEXT,extra_content TEXT);"
                     "INSERT INTO ZVT_MESSAGE_back(id,target_id,category_id,sender_user_id) VALUES(77,'t',1,'old');"
                     "CREATE TABLE ZVT_SESSION_back(target_id TEXT NOT NULL,session_id TEXT,session_time INTEGER);"
                     "INSERT INTO ZVT_SESSION_back VALUES('old','abc',5);",
                     nullptr, nullptr, nullptr),
        SQLITE_OK);
    const StatementSet creates = GetCreateStatements("1.0100");
    const StatementSet copies = GetCopyStatements("1.0100");
    for (const char* key : {"ZVT_MESSAGE", "ZVT_SESSION"}) {
        ASSERT_EQ(sqlite3_exec(db, creates.at(key).c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << key;
        ASSERT_EQ(sqlite3_exec(db, copies.at(key).c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << key;
    }
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db,
                                 "SELECT m.sender_id, s.category_id FROM ZVT_MESSAGE m, ZVT_SESSION s "
                                 "WHERE m.id=77 AND s.target_id='old'",
                                 -1, &statement, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)), "old");
    EXPECT_EQ(sqlite3_column_int(statement, 1), 1);
    sqlite3_finalize(statement);
    sqlite3_close(db);
}

}  // namespace
}  // namespace Zuvonet::testing
