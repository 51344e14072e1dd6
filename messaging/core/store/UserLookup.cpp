#include "messaging/core/store/UserLookup.h"

#include "messaging/core/base/FileUtil.h"
#include "messaging/core/base/ProtocolLog.h"
#include "messaging/core/store/MessageStore.h"

#include <sqlite3.h>

#include <vector>

namespace Zuvonet {

bool HasSession(const std::string& storePath, const std::string& sessionId) {
  sqlite3* db = nullptr;
  // Read-only: a lookup must never create or change a user's file.
  if (sqlite3_open_v2(storePath.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX, nullptr) !=
      SQLITE_OK) {
    LogError("open:%s,error:%s\n", storePath.c_str(), db ? sqlite3_errmsg(db) : "out of memory");
    sqlite3_close_v2(db);
    return false;
  }
  // The user's own connection may be writing: wait for it rather than miss
  // the session (and make it wait for this read in turn).
  sqlite3_busy_timeout(db, kStoreOtherConnectionBusyTimeoutMs);
  bool found = false;
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT 1 FROM ZVT_SESSION WHERE session_id=?", -1, &statement, nullptr) ==
      SQLITE_OK) {
    sqlite3_bind_text(statement, 1, sessionId.c_str(), static_cast<int>(sessionId.size()), SQLITE_STATIC);
    found = sqlite3_step(statement) == SQLITE_ROW;
  }
  sqlite3_finalize(statement);
  sqlite3_close_v2(db);
  return found;
}

std::string FindUserBySession(const std::string& appFolder, const std::string& sessionId) {
  if (sessionId.empty()) return {};
  std::vector<std::string> names;
  if (!ListUserFolders(appFolder, names)) return {};
  for (const std::string& name : names) {
    if (HasSession(appFolder + "/" + name + "/" + kStoreFileName, sessionId)) return name;
  }
  return {};
}

}  // namespace Zuvonet
