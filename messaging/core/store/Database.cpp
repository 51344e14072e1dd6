/*
 * Upgrades a user's store file to newer table layouts, working on its own SQLite connection.
 * UpgradeDatabase reads the version from ZVT_VERSION, or from its backup, and walks a fixed chain
 * of steps. ApplySchemaVersion does each step inside one StepTransaction: it renames the changed
 * tables to "_back", creates them anew from the schema statements, carries rows back through
 * CopyBack, runs the step's copy statements, drops the backups, writes the version row and
 * commits. UpgradeUserDatabases runs this over every user folder. A process-wide statement budget
 * lets tests make statements fail from a chosen point.
 */
#include "messaging/core/store/Database.h"

#include "messaging/core/base/FileUtil.h"
#include "messaging/core/base/ProtocolLog.h"
#include "messaging/core/store/MessageStore.h"
#include "messaging/core/store/StoreSchema.h"
#include "messaging/core/store/StoreVfs.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <vector>

namespace Zuvonet {

namespace {

// The only table names used in SQL; names read from a file are checked
// against these.
const char* const kKnownTables[] = {"ZVT_CONVERSATION", "ZVT_GROUP", "ZVT_MEMBER", "ZVT_MESSAGE",
                                    "ZVT_SESSION",      "ZVT_SYNC",  "ZVT_USER",   "ZVT_VERSION"};
// Five characters long; GetBackupTables relies on that when it strips the suffix with size() - 5.
constexpr const char* kBackSuffix = "_back";

bool IsKnownTable(const std::string& name) {
  return std::find(std::begin(kKnownTables), std::end(kKnownTables), name) != std::end(kKnownTables);
}

// -1 means no budget. Both counters are process-wide and shared by every CDatabase.
std::atomic<int> g_stopAfter{-1};
std::atomic<int> g_statements{0};

// False once the test's statement budget is spent.
bool MayWrite() {
  // With a limit of 3, fetch_add returns 0, 1 and 2 for the first three calls, which pass, and 3
  // for the fourth, which fails. Only ExecuteDatabaseSql asks here; the queries in TableExists,
  // ReadDatabaseVersion, GetBackupTables and Columns are never counted.
  const int limit = g_stopAfter.load();
  if (limit < 0) return true;
  return g_statements.fetch_add(1) < limit;
}

// The value a column new to a table takes when its rows are carried over,
// when that is not the column's default.
std::string NewColumnValue(const std::string& table, const std::string& column,
                           const std::vector<std::string>& old) {
  // Checks whether the backup, meaning the old layout, had the named column.
  auto has = [&old](const char* name) { return std::find(old.begin(), old.end(), name) != old.end(); };
  // The returned text becomes an expression in a SELECT over the backup, so returning an old
  // column's name copies that column: sender_id takes the values of sender_user_id.
  if (table == "ZVT_MESSAGE" && column == "sender_id" && has("sender_user_id")) return "sender_user_id";
  if (table == "ZVT_SESSION" && column == "category_id") return "1";
  // Takes the time of the copy, in milliseconds.
  if (table == "ZVT_CONVERSATION" && column == "last_time")
    return "CAST(strftime('%s','now') AS INTEGER)*1000";
  // Only a received message not yet read counts as unread.
  if (table == "ZVT_MESSAGE" && column == "extra_column1" && has("message_direction") && has("read_status")) {
    // For example, message_direction=1 with read_status=0 gives 0, and any other pair gives 1.
    return "CASE WHEN message_direction=1 AND read_status=0 THEN 0 ELSE 1 END";
  }
  // Empty makes CopyBack leave the column out, so the table's default fills it.
  return {};
}

}  // namespace

// One step's writes and its version row commit together, or none of them
// does: rolled back as it leaves scope unless committed.
class CDatabase::StepTransaction {
 public:
  // BEGIN IMMEDIATE goes through ExecuteDatabaseSql, so it counts against the test budget and
  // fails when there is no connection. m_open records whether the transaction began.
  explicit StepTransaction(CDatabase& database)
      : m_database(database), m_open(database.ExecuteDatabaseSql("BEGIN IMMEDIATE")) {}
  ~StepTransaction() {
    // Straight to SQLite: a test's statement budget stops writes, not this.
    sqlite3* db = m_database.m_db;
    // Checks autocommit so that no ROLLBACK is sent when a failed COMMIT has already ended the
    // transaction.
    if (m_open && db != nullptr && sqlite3_get_autocommit(db) == 0)
      sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  StepTransaction(const StepTransaction&) = delete;
  StepTransaction& operator=(const StepTransaction&) = delete;

  bool Began() const { return m_open; }
  bool Commit() {
    if (!m_open || !m_database.ExecuteDatabaseSql("COMMIT")) return false;
    // m_open is cleared only after COMMIT succeeds, so after a failed commit the destructor still
    // rolls back.
    m_open = false;
    return true;
  }

 private:
  CDatabase& m_database;
  bool m_open;
};

// Resets the count first, so the budget counts statements from this call on.
void CDatabase::StopAfterStatementsForTesting(int count) {
  g_statements = 0;
  g_stopAfter = count;
}

CDatabase::~CDatabase() { CloseDatabase(); }

void CDatabase::SetDatabasePath(const std::string& folder, const std::string& userName) {
  // For example, folder "/data" and user "u1" give "/data/u1/" followed by the store file name.
  m_path = folder.empty() ? ":memory:" : folder + "/" + userName + "/" + kStoreFileName;
}

bool CDatabase::OpenDatabase() {
  // Drops any earlier connection first, so calling this twice does not leak a handle.
  CloseDatabase();
  // A file in memory uses SQLite's default file layer; a real file uses the store's own.
  if (sqlite3_open_v2(m_path.c_str(), &m_db,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      m_path == ":memory:" ? nullptr : StoreVfsName()) != SQLITE_OK) {
    LogError("open db:%s,%s\n", m_path.c_str(), m_db ? sqlite3_errmsg(m_db) : "out of memory");
    // SQLite may hand back a handle even when the open fails; it is freed here and m_db is reset
    // so IsOpen stays false.
    sqlite3_close_v2(m_db);
    m_db = nullptr;
    return false;
  }
  // Waits up to the timeout for a lock held by another connection to the same file instead of
  // failing at once.
  sqlite3_busy_timeout(m_db, kStoreOtherConnectionBusyTimeoutMs);
  return true;
}

void CDatabase::CloseDatabase() {
  if (m_db == nullptr) return;
  // sqlite3_close fails while statements are still unfinalized; sqlite3_close_v2 then frees the
  // handle once they are done. m_db is cleared in both cases.
  if (sqlite3_close(m_db) != SQLITE_OK) {
    LogError("close db:%s\n", sqlite3_errmsg(m_db));
    sqlite3_close_v2(m_db);
  }
  m_db = nullptr;
}

bool CDatabase::ExecuteDatabaseSql(const std::string& sql) {
  // Fails without running anything when there is no connection or the test budget is spent.
  if (m_db == nullptr || !MayWrite()) return false;
  char* error = nullptr;
  if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    LogError("%s", error ? error : sqlite3_errmsg(m_db));
    sqlite3_free(error);
    return false;
  }
  return true;
}

bool CDatabase::TableExists(const std::string& name) {
  if (m_db == nullptr) return false;
  sqlite3_stmt* statement = nullptr;
  bool found = false;
  // The name is bound as a parameter, not pasted into the SQL. SQLITE_STATIC is fine because
  // `name` outlives the step and the finalize.
  if (sqlite3_prepare_v2(m_db, "SELECT name FROM sqlite_master WHERE type='table' AND name=?", -1, &statement,
                         nullptr) == SQLITE_OK) {
    sqlite3_bind_text(statement, 1, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
    found = sqlite3_step(statement) == SQLITE_ROW;
  }
  sqlite3_finalize(statement);
  return found;
}

std::string CDatabase::ReadDatabaseVersion(const std::string& table) {
  // Only these two names are accepted, because the table name is pasted into the SQL below.
  if (table != "ZVT_VERSION" && table != std::string("ZVT_VERSION") + kBackSuffix) return {};
  if (!TableExists(table)) return {};
  sqlite3_stmt* statement = nullptr;
  std::string version;
  // Reads only the first row. A missing table, no rows or a NULL version all give an empty string.
  if (sqlite3_prepare_v2(m_db, ("SELECT database_version FROM " + table).c_str(), -1, &statement, nullptr) ==
          SQLITE_OK &&
      sqlite3_step(statement) == SQLITE_ROW) {
    if (const unsigned char* text = sqlite3_column_text(statement, 0)) {
      version.assign(reinterpret_cast<const char*>(text),
                     static_cast<size_t>(sqlite3_column_bytes(statement, 0)));
    }
  }
  sqlite3_finalize(statement);
  return version;
}

bool CDatabase::RenameTable(const std::string& from, const std::string& to) {
  // The names are pasted into the SQL unquoted.
  return ExecuteDatabaseSql("ALTER TABLE " + from + " RENAME TO " + to);
}

bool CDatabase::GetBackupTables(std::map<std::string, std::string>& tables) {
  // Clears the output first. Returns true only when at least one exact backup of a known table was
  // found.
  tables.clear();
  if (m_db == nullptr) return false;
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(m_db, "SELECT name FROM sqlite_master WHERE type='table' AND name LIKE 'ZVT_%_back'",
                         -1, &statement, nullptr) != SQLITE_OK) {
    LogError("backup:%s", sqlite3_errmsg(m_db));
    sqlite3_finalize(statement);
    return false;
  }
  while (sqlite3_step(statement) == SQLITE_ROW) {
    const char* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    const std::string name = text ? text : "";
    // "ZVT_USER_back" gives the key "ZVT_USER". "ZVT_USERxback" also matches the LIKE and gives
    // the same key, but fails the exact check below and is skipped.
    const std::string key = name.size() > 5 ? name.substr(0, name.size() - 5) : "";
    // LIKE treats "_" as any character: keep exact backups of known tables.
    if (IsKnownTable(key) && name == key + kBackSuffix) tables[key] = key + kBackSuffix;
  }
  sqlite3_finalize(statement);
  return !tables.empty();
}

void CDatabase::DropBackupTables() {
  std::map<std::string, std::string> tables;
  // Errors from the listing or from each DROP are not checked.
  GetBackupTables(tables);
  for (const auto& [key, name] : tables)
    ExecuteDatabaseSql("DROP TABLE " + name);
}

std::vector<std::string> CDatabase::Columns(const std::string& table) {
  std::vector<std::string> columns;
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(m_db, ("PRAGMA table_info(" + table + ")").c_str(), -1, &statement, nullptr) ==
      SQLITE_OK) {
    while (sqlite3_step(statement) == SQLITE_ROW) {
      const char* name = reinterpret_cast<const char*>(sqlite3_column_text(statement, 1));
      if (name) columns.emplace_back(name);
    }
  }
  sqlite3_finalize(statement);
  return columns;
}

// Builds one INSERT ... SELECT from the backup. Each column of the new table takes the old column
// of the same name, else the expression from NewColumnValue, else is left to its default. For
// ZVT_SESSION with no old category_id, the insert gets category_id with the value 1.
bool CDatabase::CopyBack(const std::string& table) {
  const std::string backup = table + kBackSuffix;
  const std::vector<std::string> old = Columns(backup);
  std::string into, from;
  for (const std::string& column : Columns(table)) {
    std::string value;
    if (std::find(old.begin(), old.end(), column) != old.end()) {
      value = column;
    } else {
      value = NewColumnValue(table, column, old);
    }
    if (value.empty()) continue;  // the column's default
    into += (into.empty() ? "" : ",") + column;
    from += (from.empty() ? "" : ",") + value;
  }
  // There is nothing to carry, which also happens when the new table has no columns because it
  // does not exist.
  if (into.empty()) return false;
  if (!ExecuteDatabaseSql("INSERT INTO " + table + "(" + into + ") SELECT " + from + " FROM " + backup))
    return false;
  // For ZVT_MESSAGE, the sequence row is created if it is missing, then raised to the largest of
  // its own value, the backup's value and the highest copied id. With a backup value of 120 and a
  // highest copied id of 100, the sequence stays 120 and the next insert gets id 121.
  if (table != "ZVT_MESSAGE") return true;
  // Row ids of deleted messages are never handed out again.
  return ExecuteDatabaseSql(
      "INSERT INTO sqlite_sequence(name,seq) SELECT 'ZVT_MESSAGE',0 WHERE NOT EXISTS"
      "(SELECT 1 FROM sqlite_sequence WHERE name='ZVT_MESSAGE');"
      "UPDATE sqlite_sequence SET seq=MAX(seq,(SELECT IFNULL(MAX(seq),0) FROM sqlite_sequence WHERE "
      "name='ZVT_MESSAGE_back'),(SELECT IFNULL(MAX(id),0) FROM ZVT_MESSAGE)) WHERE name='ZVT_MESSAGE'");
}

void CDatabase::PrepareToWrite() {
  // Only a file that is written takes the store's journal settings; one that
  // needs nothing is not touched at all.
  if (m_db != nullptr && m_path != ":memory:") ApplyJournalSettings(m_db);
}

bool CDatabase::ApplySchemaVersion(const std::string& version) {
  // Runs before the transaction, because the journal mode cannot be changed inside one.
  PrepareToWrite();
  StepTransaction transaction(*this);
  if (!transaction.Began()) return false;
  std::string index;
  std::vector<std::string> recreated;
  for (const auto& [key, sql] : GetCreateStatements(version)) {
    // The message index is held back and created only after the rows are copied back.
    if (key == "ZVT_MESSAGE_INDEX") {
      index = sql;
      continue;
    }
    if (sql.empty()) continue;
    const std::string backup = key + kBackSuffix;
    // A backup that is already there is used as found instead of being made again.
    const bool hadBackup = TableExists(backup);
    // A file from before versions has no version table to keep.
    const bool fresh = key == "ZVT_VERSION" && version == "1.0100";
    if (fresh) {
      // Empty: the version row is the last thing a step writes.
      if (TableExists(key) && !ExecuteDatabaseSql("DROP TABLE " + key)) return false;
    } else {
      if (!hadBackup) {
        if (!RenameTable(key, backup)) return false;
      } else if (TableExists(key)) {
        // Made half-way by a stopped run: made again from its backup.
        if (!ExecuteDatabaseSql("DROP TABLE " + key)) return false;
      }
    }
    // Creates the table in the layout of `version`.
    if (!ExecuteDatabaseSql(sql)) return false;
    if (!fresh) recreated.push_back(key);
  }
  // The version table is skipped here; its row comes from the version statement below.
  for (const std::string& key : recreated) {
    if (key != "ZVT_VERSION" && !CopyBack(key)) return false;
  }
  for (const auto& [key, sql] : GetCopyStatements(version)) {
    if (key == "ZVT_VERSION" || sql.empty()) continue;
    // Skips tables this step already recreated and refilled.
    if (std::find(recreated.begin(), recreated.end(), key) != recreated.end()) continue;
    if (!ExecuteDatabaseSql(sql)) return false;  // the session clear of 1.1000
  }
  // Every backup but the version's goes before the version row is written;
  // the version's backup goes after it.
  std::map<std::string, std::string> backups;
  // Listed again after the creates, so this also catches backups found at the start.
  GetBackupTables(backups);
  for (const auto& [key, name] : backups) {
    if (key != "ZVT_VERSION" && !ExecuteDatabaseSql("DROP TABLE " + name)) return false;
  }
  if (!ExecuteDatabaseSql(GetVersionStatement(version))) return false;
  // The version backup is kept until the new row is written, so a stop before that still leaves a
  // readable old version.
  if (backups.count("ZVT_VERSION") && !ExecuteDatabaseSql("DROP TABLE ZVT_VERSION_back")) return false;
  // Its result is not checked, so a failed index does not stop the commit.
  if (!index.empty()) ExecuteDatabaseSql(index);
  // If the commit fails, the StepTransaction destructor rolls everything back, renames included.
  return transaction.Commit();
}

bool CDatabase::RebuildUserTable(const std::string& version) {
  const StatementSet creates = GetCreateStatements(version);
  auto user = creates.find("ZVT_USER");
  // Returns false when this version has no create statement for the user table.
  if (user == creates.end()) return false;
  PrepareToWrite();
  StepTransaction transaction(*this);
  if (!transaction.Began()) return false;
  // Follows the same backup rules as ApplySchemaVersion, for the user table alone.
  if (!TableExists("ZVT_USER_back")) {
    if (!RenameTable("ZVT_USER", "ZVT_USER_back")) return false;
  } else if (TableExists("ZVT_USER") && !ExecuteDatabaseSql("DROP TABLE ZVT_USER")) {
    return false;
  }
  if (!ExecuteDatabaseSql(user->second)) return false;
  if (!CopyBack("ZVT_USER")) return false;
  // The backup is dropped before the version row is written, all in the same transaction.
  if (!ExecuteDatabaseSql("DROP TABLE ZVT_USER_back")) return false;
  if (!ExecuteDatabaseSql(GetVersionStatement(version))) return false;
  return transaction.Commit();
}

bool CDatabase::UpgradeDatabase(const std::string& target) {
  std::string version = ReadDatabaseVersion("ZVT_VERSION");
  // A 1.2000 file going to the current version needs only the user table rebuilt.
  if (version == "1.2000" && target == kCurrentStoreVersion) return RebuildUserTable(target);
  if (version == target) {
    std::map<std::string, std::string> backups;
    // At the target already, but leftover backups show an interrupted step; the current version's
    // step is run again to finish it.
    if (GetBackupTables(backups)) return ApplySchemaVersion(kCurrentStoreVersion);
    return true;
  }
  // An interrupted step may have left the version only in its backup.
  if (version.empty()) version = ReadDatabaseVersion(std::string("ZVT_VERSION") + kBackSuffix);
  if (version.empty()) {
    // There is no version anywhere: the 1.0100 layout is made first, then walked up the chain.
    if (!ApplySchemaVersion("1.0100")) return false;
    version = ReadDatabaseVersion("ZVT_VERSION");
  }
  const char* const chain[][2] = {
      {"1.0100", "1.0200"}, {"1.0200", "1.0300"}, {"1.0300", "1.1000"}, {"1.1000", "1.3000"}};
  // The chain is walked once in order, and each step updates `version`, so later rows match. A
  // file at "1.0200" skips the first row, then steps to 1.0300, 1.1000 and 1.3000. A version not
  // in the chain matches nothing, and the file is left alone.
  for (const auto& [from, to] : chain) {
    if (version.empty()) return false;
    if (version != from) continue;
    if (!ApplySchemaVersion(to)) return false;
    version = ReadDatabaseVersion("ZVT_VERSION");
  }
  // True only when the chain ends exactly at `target`.
  return version == target;
}

int UpgradeUserDatabases(const std::string& appFolder) {
  std::vector<std::string> names;
  // When the folders cannot be listed, nothing is counted as failed.
  if (!ListUserFolders(appFolder, names)) return 0;
  int failed = 0;
  for (const std::string& name : names) {
    // Names that IsSafePathComponent rejects are skipped and not counted as failures.
    if (!IsSafePathComponent(name)) continue;
    // Each file gets its own CDatabase, whose destructor closes the connection at the end of the
    // iteration.
    CDatabase database;
    database.SetDatabasePath(appFolder, name);
    if (!database.OpenDatabase() || !database.UpgradeDatabase(kCurrentStoreVersion)) {
      LogError("store of %s not upgraded", name.c_str());
      ++failed;
    }
  }
  return failed;
}

}  // namespace Zuvonet
