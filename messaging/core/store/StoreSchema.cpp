/*
 * Supplies, per store version, the SQL that builds and refills the store's tables.
 * GetCreateStatements gives the CREATE statements of a version, keyed by table name.
 * GetCopyStatements gives, under the same keys, statements that fill each new table from a table
 * of the same name with "_back" appended, so that table must exist when they run.
 * GetCopyStatements always adds the ZVT_VERSION row from GetVersionStatement. Both return nothing
 * for a table the version does not rebuild, so a caller touches only the keys it gets.
 */
#include "messaging/core/store/StoreSchema.h"

namespace Zuvonet {

namespace {

const char* const kConversationA =
    "CREATE TABLE ZVT_CONVERSATION(target_id VARCHAR (64) NOT NULL,category_id SMALLINT NOT NULL,"
    "conversation_title VARCHAR (64),draft_message TEXT,is_top BOOLEAN DEFAULT 0,"
    "PRIMARY KEY (target_id, category_id));";
// Differs from the first shape only by last_time and top_time, which the copy statements fill for
// last_time only.
const char* const kConversationB =
    "CREATE TABLE ZVT_CONVERSATION(target_id VARCHAR (64) NOT NULL,category_id SMALLINT NOT NULL,"
    "conversation_title VARCHAR (64),draft_message TEXT,is_top BOOLEAN DEFAULT 0,last_time INTEGER,"
    "top_time INTEGER,PRIMARY KEY (target_id, category_id));";
// Adds six spare columns: three integers defaulting to 0 and three texts defaulting to NULL.
const char* const kConversationC =
    "CREATE TABLE ZVT_CONVERSATION(target_id VARCHAR (64) NOT NULL,category_id SMALLINT NOT NULL,"
    "conversation_title VARCHAR (64),draft_message TEXT,is_top BOOLEAN DEFAULT 0,last_time INTEGER,"
    "top_time INTEGER,extra_column1 INTEGER DEFAULT 0,extra_column2 INTEGER DEFAULT 0,"
    "extra_column3 INTEGER DEFAULT 0,extra_column4 TEXT,extra_column5 TEXT,extra_column6 TEXT,"
    "PRIMARY KEY (target_id, category_id));";
const char* const kMessageA =
    "CREATE TABLE ZVT_MESSAGE(id INTEGER PRIMARY KEY AUTOINCREMENT,target_id VARCHAR (64) NOT NULL,"
    "category_id SMALLINT,message_direction BOOLEAN,read_status SMALLINT DEFAULT 0,receive_time INTEGER,"
    "send_time INTEGER,clazz_name VARCHAR (64),content TEXT,send_status SMALLINT DEFAULT 0,"
    "sender_id VARCHAR (64),extra_content VARCHAR(1024));";
// The older message shape plus the same six spare columns as the conversation and user tables.
const char* const kMessageB =
    "CREATE TABLE ZVT_MESSAGE(id INTEGER PRIMARY KEY AUTOINCREMENT,target_id VARCHAR (64) NOT NULL,"
    "category_id SMALLINT,message_direction BOOLEAN,read_status SMALLINT DEFAULT 0,receive_time INTEGER,"
    "send_time INTEGER,clazz_name VARCHAR (64),content TEXT,send_status SMALLINT DEFAULT 0,"
    "sender_id VARCHAR (64),extra_content VARCHAR(1024),extra_column1 INTEGER DEFAULT 0,"
    "extra_column2 INTEGER DEFAULT 0,extra_column3 INTEGER DEFAULT 0,extra_column4 TEXT,"
    "extra_column5 TEXT,extra_column6 TEXT);";
const char* const kSession =
    "CREATE TABLE ZVT_SESSION(target_id VARCHAR (64) NOT NULL,category_id SMALLINT NOT NULL,"
    "session_id VARCHAR (255),session_time TIMESTAMP,PRIMARY KEY (target_id,category_id));";
const char* const kGroupA =
    "CREATE TABLE ZVT_GROUP(group_id VARCHAR (64) PRIMARY KEY NOT NULL,category_id SMALLINT DEFAULT 2,"
    "group_name VARCHAR (64),member_count INTEGER DEFAULT 1,admin_id VARCHAR (64),member_ids TEXT,"
    "create_time INTEGER);";
const char* const kGroupB =
    "CREATE TABLE ZVT_GROUP(group_id VARCHAR (64) PRIMARY KEY NOT NULL,category_id SMALLINT DEFAULT 2,"
    "group_name VARCHAR (64),member_count INTEGER DEFAULT 1,admin_id VARCHAR (64),member_ids TEXT,"
    "member_names TEXT,portrait_urls TEXT,remark_names TEXT,invite_status INTEGER DEFAULT 1,"
    "block_push INTEGER DEFAULT 0,group_settings TEXT,create_time INTEGER,extra_column1 INTEGER DEFAULT 0,"
    "extra_column2 INTEGER DEFAULT 0,extra_column3 INTEGER DEFAULT 0,extra_column4 TEXT,"
    "extra_column5 TEXT,extra_column6 TEXT);";
const char* const kMember =
    "CREATE TABLE ZVT_MEMBER(user_id VARCHAR (64) NOT NULL,group_id VARCHAR (64) NOT NULL,"
    "PRIMARY KEY (user_id, group_id));";
const char* const kSync =
    "CREATE TABLE ZVT_SYNC(user_id VARCHAR(64) NOT NULL,sync_time INTEGER,PRIMARY KEY (user_id));";
const char* const kUserA =
    "CREATE TABLE ZVT_USER (user_id VARCHAR (64) PRIMARY KEY NOT NULL,user_name VARCHAR (64),"
    "category_id SMALLINT,portrait_url VARCHAR (1024),remark_name VARCHAR (64),update_time INTEGER);";
const char* const kUserB =
    "CREATE TABLE ZVT_USER (user_id VARCHAR (64) PRIMARY KEY NOT NULL,user_name VARCHAR (64),"
    "category_id SMALLINT,portrait_url VARCHAR (1024),remark_name VARCHAR (64),update_time INTEGER,"
    "block_push INTEGER DEFAULT 0,user_settings TEXT,extra_column1 INTEGER DEFAULT 0,"
    "extra_column2 INTEGER DEFAULT 0,extra_column3 INTEGER DEFAULT 0,extra_column4 TEXT,"
    "extra_column5 TEXT,extra_column6 TEXT);";
// Unlike kUserB, the key is (user_id, category_id), so one user id may hold one row per category.
const char* const kUserC =
    "CREATE TABLE ZVT_USER (user_id VARCHAR (64) NOT NULL,user_name VARCHAR (64),category_id SMALLINT,"
    "portrait_url VARCHAR (1024),remark_name VARCHAR (64),update_time INTEGER,block_push INTEGER DEFAULT 0,"
    "user_settings TEXT,extra_column1 INTEGER DEFAULT 0,extra_column2 INTEGER DEFAULT 0,"
    "extra_column3 INTEGER DEFAULT 0,extra_column4 TEXT,extra_column5 TEXT,extra_column6 TEXT,"
    "PRIMARY KEY(user_id,category_id));";
const char* const kVersion =
    "CREATE TABLE ZVT_VERSION (database_version VARCHAR (64) PRIMARY KEY NOT NULL,"
    "sdk_version VARCHAR(32) NOT NULL,create_time INTEGER)";
// Covers lookups of one conversation's messages ordered by send_time; it is keyed
// "ZVT_MESSAGE_INDEX" although it creates an index, not a table.
const char* const kMessageIndex = "CREATE INDEX zvt_mi ON ZVT_MESSAGE (target_id, category_id, send_time)";

const char* const kConversationCopyA =
    "INSERT INTO ZVT_CONVERSATION(target_id,category_id,conversation_title,draft_message,is_top) "
    "SELECT target_id,category_id,conversation_title,draft_message,is_top FROM ZVT_CONVERSATION_back";
// Every copied row gets the time of the copy as last_time, in milliseconds (seconds since the
// epoch times 1000); top_time and the spare columns take their defaults.
const char* const kConversationCopyB =
    "INSERT INTO ZVT_CONVERSATION(target_id,category_id,conversation_title,draft_message,is_top,last_time) "
    "SELECT target_id,category_id,conversation_title,draft_message,is_top,"
    "CAST(strftime('%s','now') AS INTEGER)*1000 FROM ZVT_CONVERSATION_back";
// The old message table names the sender column sender_user_id; this maps it onto sender_id.
// kMessageCopyB reads sender_id instead.
const char* const kMessageCopyA =
    "INSERT INTO ZVT_MESSAGE(id,target_id,category_id,message_direction,read_status,receive_time,send_time,"
    "clazz_name,content,send_status,sender_id,extra_content) SELECT id,target_id,category_id,"
    "message_direction,read_status,receive_time,send_time,clazz_name,content,send_status,sender_user_id,"
    "extra_content FROM ZVT_MESSAGE_back";
const char* const kMessageCopyB =
    "INSERT INTO ZVT_MESSAGE(id,target_id,category_id,message_direction,read_status,receive_time,send_time,"
    "clazz_name,content,send_status,sender_id,extra_content) SELECT id,target_id,category_id,"
    "message_direction,read_status,receive_time,send_time,clazz_name,content,send_status,sender_id,"
    "extra_content FROM ZVT_MESSAGE_back";
// Every copied session is stored with category 1, whatever the old row held.
const char* const kSessionCopy =
    "INSERT INTO ZVT_SESSION(target_id,category_id,session_id,session_time) "
    "SELECT target_id,1 AS category_id,session_id,session_time FROM ZVT_SESSION_back";
// Version 1.1000 rebuilds no table; its only step empties the sessions, so a stored login is not
// reused.
const char* const kSessionClear = "DELETE FROM ZVT_SESSION";
const char* const kGroupCopy =
    "INSERT INTO ZVT_GROUP(group_id,category_id,group_name,member_count,admin_id,member_ids,create_time) "
    "SELECT group_id,category_id,group_name,member_count,admin_id,member_ids,create_time FROM ZVT_GROUP_back";
const char* const kMemberCopy =
    "INSERT INTO ZVT_MEMBER(user_id,group_id) SELECT user_id,group_id FROM ZVT_MEMBER_back";
const char* const kSyncCopy =
    "INSERT INTO ZVT_SYNC(user_id,sync_time) SELECT user_id,sync_time FROM ZVT_SYNC_back";
// Only the six original columns are copied; block_push and the spare columns of kUserB or kUserC
// start at their defaults (block_push 0).
const char* const kUserCopy =
    "INSERT INTO ZVT_USER(user_id,user_name,category_id,portrait_url,remark_name,update_time) "
    "SELECT user_id,user_name,category_id,portrait_url,remark_name,update_time FROM ZVT_USER_back";

}  // namespace

// Returns an empty set for any version it does not know, and the caller then creates nothing.
StatementSet GetCreateStatements(const std::string& version) {
  if (version == "1.0100") {
    return {{"ZVT_CONVERSATION", kConversationA},
            {"ZVT_GROUP", kGroupA},
            {"ZVT_MEMBER", kMember},
            {"ZVT_MESSAGE", kMessageA},
            {"ZVT_SESSION", kSession},
            {"ZVT_SYNC", kSync},
            {"ZVT_USER", kUserA},
            {"ZVT_VERSION", kVersion}};
  }
  // Version 1.0200 rebuilds the conversation table alone; every other table keeps its earlier
  // shape.
  if (version == "1.0200") return {{"ZVT_CONVERSATION", kConversationB}};
  if (version == "1.0300") {
    return {{"ZVT_CONVERSATION", kConversationC},
            {"ZVT_GROUP", kGroupB},
            {"ZVT_MESSAGE", kMessageB},
            {"ZVT_USER", kUserB}};
  }
  // The full current schema, used for a store with no tables yet: every table, plus the message
  // index.
  if (version == kCurrentStoreVersion) {
    return {{"ZVT_CONVERSATION", kConversationC},
            {"ZVT_GROUP", kGroupB},
            {"ZVT_MEMBER", kMember},
            {"ZVT_MESSAGE", kMessageB},
            {"ZVT_MESSAGE_INDEX", kMessageIndex},
            {"ZVT_SESSION", kSession},
            {"ZVT_SYNC", kSync},
            {"ZVT_USER", kUserC},
            {"ZVT_VERSION", kVersion}};
  }
  return {};
}

// Unlike GetCreateStatements, this never returns an empty set: even an unknown version gets the
// ZVT_VERSION statement.
StatementSet GetCopyStatements(const std::string& version) {
  StatementSet set;
  if (version == "1.0100") {
    set = {{"ZVT_CONVERSATION", kConversationCopyA},
           {"ZVT_GROUP", kGroupCopy},
           {"ZVT_MEMBER", kMemberCopy},
           {"ZVT_MESSAGE", kMessageCopyA},
           {"ZVT_SESSION", kSessionCopy},
           {"ZVT_SYNC", kSyncCopy},
           {"ZVT_USER", kUserCopy}};
  } else if (version == "1.0200") {
    set = {{"ZVT_CONVERSATION", kConversationCopyB}};
  } else if (version == "1.0300") {
    set = {{"ZVT_CONVERSATION", kConversationCopyB},
           {"ZVT_GROUP", kGroupCopy},
           {"ZVT_MESSAGE", kMessageCopyB},
           {"ZVT_USER", kUserCopy}};
  } else if (version == "1.1000") {
    // A clearing statement, not a copy; no ZVT_SESSION_back table is read for this version.
    set = {{"ZVT_SESSION", kSessionClear}};
  } else if (version == kCurrentStoreVersion) {
    // For the current version only the user table is refilled, because its key changed to
    // (user_id, category_id).
    set = {{"ZVT_USER", kUserCopy}};
  }
  // Set last, so every returned set records the version it brought the file to.
  set["ZVT_VERSION"] = GetVersionStatement(version);
  return set;
}

// The DELETE leaves ZVT_VERSION with one row, the given version, with sdk_version '2000' and
// create_time in milliseconds. For example, "1.0200" at 12 s past the epoch stores
// ('1.0200','2000',12000).
std::string GetVersionStatement(const std::string& version) {
  return "DELETE FROM ZVT_VERSION;INSERT INTO ZVT_VERSION(database_version,sdk_version,create_time) "
         "VALUES('" +
         version + "','2000',CAST(strftime('%s','now') AS INTEGER)*1000)";
}

}  // namespace Zuvonet
