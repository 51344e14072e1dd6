#pragma once
// A store file on a connection of its own, for the work done before the store
// object opens it: bringing every user's file up to the current layout at
// engine start. A step renames each changed table to its "_back" form,
// creates it anew, copies the rows back and drops the backups, and commits
// all of it with its version row in one transaction: a run stopped at any
// point leaves the file at the version it was stepping from, and the next
// run steps again (backups left by an engine that stepped without one are
// used as they are found).

#include <functional>
#include <map>
#include <string>
#include <vector>

struct sqlite3;

namespace Zuvonet {

class CDatabase {
 public:
  CDatabase() = default;
  virtual ~CDatabase();
  CDatabase(const CDatabase&) = delete;
  CDatabase& operator=(const CDatabase&) = delete;

  // folder + "/" + user + "/storage"; an empty folder means a file in memory.
  void SetDatabasePath(const std::string& folder, const std::string& userName);
  void SetPath(const std::string& path) { m_path = path; }
  bool OpenDatabase();
  void CloseDatabase();
  bool IsOpen() const { return m_db != nullptr; }
  // Tests: the connection, for hooks.
  sqlite3* Handle() const { return m_db; }

  bool ExecuteDatabaseSql(const std::string& sql);
  bool TableExists(const std::string& name);
  // Version text of the first row of `table` ("ZVT_VERSION" or its backup);
  // empty when there is none.
  std::string ReadDatabaseVersion(const std::string& table);
  bool RenameTable(const std::string& from, const std::string& to);
  // Known table name -> its backup's name, for every backup in the file.
  bool GetBackupTables(std::map<std::string, std::string>& tables);
  void DropBackupTables();

  // One step to `version`: recreates the tables that version changed and
  // carries every column the old and new layouts share. False (backups kept)
  // when a table cannot be recreated or its rows cannot be carried.
  bool ApplySchemaVersion(const std::string& version);
  // From 1.2000: only the user table changes.
  bool RebuildUserTable(const std::string& version);
  // Brings the file to `target`; false when it cannot (a version this engine
  // does not know is left alone).
  bool UpgradeDatabase(const std::string& target);

  // Tests: every statement after the first `count` fails, as if the process
  // had stopped there; a negative count turns it off.
  static void StopAfterStatementsForTesting(int count);

 private:
  class StepTransaction;
  void PrepareToWrite();
  bool CopyBack(const std::string& table);
  std::vector<std::string> Columns(const std::string& table);

  sqlite3* m_db = nullptr;
  std::string m_path;
};

// Brings the store file of every user folder under `appFolder` to the
// current version; the number of files that could not be.
int UpgradeUserDatabases(const std::string& appFolder);

}  // namespace Zuvonet
