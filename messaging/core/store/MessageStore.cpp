#include "messaging/core/store/MessageStore.h"

#include "messaging/core/base/Clock.h"
#include "messaging/core/base/ProtocolLog.h"
#include "messaging/core/store/Database.h"
#include "messaging/core/store/StoreSchema.h"
#include "messaging/core/store/StoreStatement.h"
#include "messaging/core/store/StoreVfs.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <map>
#include <sys/stat.h>
#include <system_error>
#include <utility>

namespace Zuvonet {

namespace {
// A group conversation that older engines left in every store.
const char* const kStaleGroupConversation = "2764D3FE-5E9F-43D1-A81E-8751EF3F352C";
const char* const kUidIndex =
    "CREATE INDEX zvt_uid ON ZVT_MESSAGE (extra_column5) WHERE extra_column5 IS NOT NULL";
}  // namespace

CMessageStore& GetMessageStore() {
  // Never destroyed: the network thread may still write while exit() runs. The file is
  // still closed then, under the store's lock, and later calls find it closed.
  static CMessageStore& store = *[] {
    auto* made = new CMessageStore;
    std::atexit([] { GetMessageStore().CloseMessageStore(); });
    return made;
  }();
  return store;
}

CMessageStore::CMessageStore() = default;

CMessageStore::~CMessageStore() { CloseMessageStore(); }

bool CMessageStore::IsStoreOpen() const { return m_db.load() != nullptr; }

std::string CMessageStore::CurrentUserId() const {
  std::lock_guard<std::mutex> lock(m_identityMutex);
  return m_currentUserId;
}

std::string CMessageStore::DatabasePath() const {
  std::lock_guard<std::mutex> lock(m_identityMutex);
  return m_databasePath;
}

bool CMessageStore::OpenMessageStore(const std::string& folder, const std::string& userId) {
  // An account ended and its file not closed yet: none opens before that close.
  if (Ending()) {
    LogInfo("store ended, not opened before its close");
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(m_identityMutex);
    if (m_db.load() != nullptr && userId == m_currentUserId) return true;
    m_currentUserId = userId;
    m_databasePath = folder + kStoreFileName;
  }
  if (!OpenStoreFile()) return false;
  if (!UpgradeStoreFile()) {
    CloseMessageStore();
    return false;
  }
  if (ReadStoreVersion().empty()) CreateSchema();
  // The message index serves the conversation list, history pages and the
  // duplicate check of uid-less messages; keep it rather than dropping it.
  ExecuteSql("CREATE INDEX IF NOT EXISTS zvt_mi ON ZVT_MESSAGE (target_id, category_id, send_time)");
  // Only rows with a uid: a message saved before it is sent has none (NULL)
  // and writes no entry here, nor does its acknowledgement remove one.
  std::string uidIndex;
  {
    StoreStatement statement(*this, "SELECT sql FROM sqlite_master WHERE type='index' AND name='zvt_uid'");
    if (statement && statement.Step() == SQLITE_ROW) uidIndex = statement.Text(0);
  }
  if (!uidIndex.empty() && uidIndex != kUidIndex) ExecuteSql("DROP INDEX zvt_uid");
  ExecuteSql(std::string(kUidIndex).replace(0, 12, "CREATE INDEX IF NOT EXISTS"));
  // Rows without a uid (sends not yet acknowledged, messages without one)
  // are few: their duplicate check ends at once even where many acknowledged
  // rows of the conversation share a send time.
  ExecuteSql(
      "CREATE INDEX IF NOT EXISTS zvt_nouid ON ZVT_MESSAGE (target_id, category_id, send_time, content) "
      "WHERE IFNULL(extra_column5,'')=''");
  // Unread counts (conversation list, badges) are kept per conversation in
  // the same transaction as the rows they count.
  if (!KeepUnreadCounts()) {
    CloseMessageStore();
    return false;
  }
  // Rows written from an origin are found by it (the user's kept writes).
  ExecuteSql(
      "CREATE INDEX IF NOT EXISTS zvt_origin ON ZVT_MESSAGE (extra_column6) WHERE extra_column6 IS NOT NULL");
  // Mentions are few: their partial index stays small.
  ExecuteSql(
      "CREATE INDEX IF NOT EXISTS zvt_mention ON ZVT_MESSAGE (target_id, category_id) WHERE extra_column3=1");
  // Nothing can still be on its way when a store is opened.
  ResetSendingMessages();
  RemoveConversation(kStaleGroupConversation, kConversationGroup);
  return true;
}

namespace {

// An insert's count is added by the store as its transaction commits, once
// per conversation (InsertMessage is the only way rows come in). Every later
// change of a message's counted flag, conversation or existence moves the
// counts by trigger; a count still owed by the open transaction may make one
// go below zero until the commit adds it.
const char* const kUnreadTable =
    "CREATE TABLE IF NOT EXISTS ZVT_UNREAD (target_id VARCHAR (64), category_id SMALLINT, "
    "unread INTEGER NOT NULL DEFAULT 0, UNIQUE (target_id, category_id))";
const char* const kUnreadTriggers[][2] = {
    {"zvt_unread_delete",
     "CREATE TRIGGER zvt_unread_delete AFTER DELETE ON ZVT_MESSAGE WHEN old.extra_column1=0 BEGIN "
     "INSERT INTO ZVT_UNREAD(target_id,category_id,unread) VALUES(old.target_id,old.category_id,-1) "
     "ON CONFLICT(target_id,category_id) DO UPDATE SET unread=unread-1; END"},
    {"zvt_unread_update",
     "CREATE TRIGGER zvt_unread_update AFTER UPDATE OF extra_column1,target_id,category_id ON ZVT_MESSAGE "
     "WHEN old.extra_column1=0 OR new.extra_column1=0 BEGIN "
     "INSERT INTO ZVT_UNREAD(target_id,category_id,unread) SELECT old.target_id,old.category_id,-1 "
     "WHERE old.extra_column1=0 ON CONFLICT(target_id,category_id) DO UPDATE SET unread=unread-1; "
     "INSERT INTO ZVT_UNREAD(target_id,category_id,unread) SELECT new.target_id,new.category_id,1 "
     "WHERE new.extra_column1=0 ON CONFLICT(target_id,category_id) DO UPDATE SET unread=unread+1; END"},
};

}  // namespace

bool CMessageStore::KeepUnreadCounts() {
  std::map<std::string, std::string> triggers;
  {
    StoreStatement statement(
        *this, "SELECT name,sql FROM sqlite_master WHERE type='trigger' AND name LIKE 'zvt_unread_%'");
    while (statement && statement.Step() == SQLITE_ROW)
      triggers[statement.Text(0)] = statement.Text(1);
  }
  // The counts are right wherever both of these are: the layout before this
  // one also had them, and an insert trigger besides.
  const bool kept = StoreTableExists("ZVT_UNREAD") && triggers.count("zvt_unread_delete") &&
                    triggers.count("zvt_unread_update");
  bool current = kept && triggers.size() == 2;
  for (const auto& [name, sql] : kUnreadTriggers)
    current = current && triggers[name] == sql;
  if (current) return true;
  // From the layout counted by an insert trigger: the triggers are made
  // anew and the counts kept. From a file before the counts, or one whose
  // message table an upgrade made anew (its triggers went with the old
  // one): counted once, all at once.
  StoreTransaction transaction(*this);
  if (!transaction.Began()) return false;
  bool done = ExecuteSql("DROP TRIGGER IF EXISTS zvt_unread_insert") &&
              ExecuteSql("DROP TRIGGER IF EXISTS zvt_unread_delete") &&
              ExecuteSql("DROP TRIGGER IF EXISTS zvt_unread_update") && ExecuteSql(kUnreadTable);
  for (const auto& [name, sql] : kUnreadTriggers)
    done = done && ExecuteSql(sql);
  if (!kept) {
    done = done && ExecuteSql("DELETE FROM ZVT_UNREAD") &&
           ExecuteSql(
               "INSERT INTO ZVT_UNREAD(target_id,category_id,unread) SELECT target_id,category_id,COUNT(*) "
               "FROM ZVT_MESSAGE WHERE extra_column1=0 GROUP BY target_id,category_id");
  }
  done = done && ExecuteSql("DROP INDEX IF EXISTS zvt_unread");
  if (!done) return false;
  return transaction.Commit();
}

bool CMessageStore::AddUnreadCounts() {
  if (m_unreadCounts.empty()) return true;
  for (const auto& [conversation, count] : m_unreadCounts.front()) {
    StoreStatement statement(
        *this,
        "INSERT INTO ZVT_UNREAD(target_id,category_id,unread) VALUES(?,?,?) "
        "ON CONFLICT(target_id,category_id) DO UPDATE SET unread=unread+excluded.unread");
    if (!statement) return false;
    statement.BindText(1, conversation.first);
    statement.BindInt(2, conversation.second);
    statement.BindInt64(3, count);
    if (!statement.StepDone()) return false;
  }
  m_unreadCounts.front().clear();
  return true;
}

bool CMessageStore::OpenStoreFile() {
  // An ending asked meanwhile waits for its own close.
  CloseStoreFile(false);
  // The threading mode is chosen per connection: reconfiguring the library
  // would disturb every other SQLite connection of the process.
  if (sqlite3_threadsafe() == 0) {
    LogError("failed to set serialized:%d,ver:%s", SQLITE_MISUSE, sqlite3_libversion());
  }
  const std::string path = DatabasePath();
  // The file holds the user's messages: readable by the owner only. SQLite
  // gives its journal the same mode.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::fchmod(fd, 0600);
    ::close(fd);
  }
  sqlite3* db = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
  // Its own file layer: each frame of the log in one write (StoreVfs.h).
  if (sqlite3_open_v2(path.c_str(), &db, flags, StoreVfsName()) != SQLITE_OK) {
    LogError("open:%s,error:%s\n", path.c_str(), db ? sqlite3_errmsg(db) : "out of memory");
    sqlite3_close_v2(db);
    return false;
  }
  // The session lookup opens the file too; a statement waits a moment for
  // its lock instead of failing at once (OnBusy).
  sqlite3_busy_handler(db, &CMessageStore::OnBusy, this);
  ApplyJournalSettings(db);
  // Replaces the automatic checkpoint, which would run inside a user's send.
  sqlite3_wal_hook(db, &CMessageStore::OnWalCommit, this);
  m_walPagesAtRequest = 0;
  m_walCopied = 0;
  // A refusal on another file says nothing of this one's lock.
  m_lockRefusedAt = 0;
  {
    std::lock_guard<std::mutex> lock(m_sendResultMutex);
    ++m_opening;
    m_db.store(db);
  }
  return true;
}

int CMessageStore::OnWalCommit(void* self, sqlite3* db, const char* name, int pages) {
  auto* store = static_cast<CMessageStore*>(self);
  store->m_walPages = pages;
  store->m_commits.fetch_add(1, std::memory_order_relaxed);
  // Commits on the connection are one at a time: so are these calls.
  if (pages < store->m_walPagesAtRequest) store->m_walPagesAtRequest = 0;  // the log started afresh
  const int copied = store->m_walCopied.load();
  if (pages >= kWalMaxPages) {
    // Bounds the log of a very long sync; the next write starts it afresh.
    // The store's thread has copied and synced most of it by then.
    sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  } else if (copied > 0 && pages >= copied && pages - copied <= kWalCatchUpPages) {
    // The store's thread copied all but the commits that came while it
    // copied. Only a log copied to its end starts afresh, and with commits
    // coming faster than its copy and syncs that never happens there: these
    // few pages are copied here, where no commit comes meanwhile. A log that
    // never starts afresh keeps growing, and every flush of a growing file
    // writes its length too.
    store->m_walCopied = 0;
    sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  } else if (store->m_bulkWrites.load() == 0) {
    // Once per kWalCheckpointPages of log: a log that could not start afresh
    // (a commit came while it was copied) stays long, and asking on every
    // commit would keep the store's thread syncing beside every send.
    if (pages >= kWalCheckpointPages && pages >= store->m_walPagesAtRequest + kWalCheckpointPages) {
      store->m_walPagesAtRequest = pages;
      store->RequestCheckpoint();
    }
  } else if (pages >= kWalBulkCheckpointPages && pages >= store->m_walPagesAtRequest + kWalCheckpointPages) {
    // A log that keeps growing under a sync does not start afresh: copy it
    // back behind the writer, a slice at a time, so that the bound above
    // finds little left to copy or sync on the writer's thread.
    store->m_walPagesAtRequest = pages;
    store->RequestCheckpoint();
  }
  return SQLITE_OK;
}

void CMessageStore::BeginBulkWrites() { ++m_bulkWrites; }

void CMessageStore::EndBulkWrites() {
  if (--m_bulkWrites == 0 && IsStoreOpen() && m_walPages.load() >= kWalCheckpointPages) RequestCheckpoint();
}

bool CMessageStore::CheckpointNow() {
  sqlite3* db = m_db.load();
  if (db == nullptr) return false;
  auto hold = HoldConnection();
  return sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr) == SQLITE_OK;
}

void CMessageStore::RequestCheckpoint() {
  std::lock_guard<std::mutex> lock(m_checkpointMutex);
  if (m_checkpointStop) return;
  m_checkpointWanted = true;
  EnsureStoreThread();
  m_checkpointWake.notify_one();
}

void CMessageStore::EnsureStoreThread() {
  // The caller holds m_checkpointMutex.
  if (m_checkpointThread.joinable()) return;
  try {
    m_checkpointThread = std::thread([this] { CheckpointLoop(); });
  } catch (const std::system_error&) {
    LogError("pthread_create checkpoint thread");
  }
}

uint64_t CMessageStore::QueueSendResult(int64_t rowId, int64_t sentTime, const std::string& uid,
                                        uint64_t opening) {
  uint64_t ticket = 0;
  {
    std::lock_guard<std::mutex> lock(m_sendResultMutex);
    if (m_db.load() == nullptr || (opening != 0 && opening != m_opening)) return 0;
    ticket = ++m_lastTicket;
    m_queuedSendResults.push_back({rowId, sentTime, uid, m_opening, ticket});
    m_sendResultsQueued.store(true, std::memory_order_release);
  }
  std::lock_guard<std::mutex> lock(m_checkpointMutex);
  // Closing writes them itself.
  if (m_checkpointStop || m_closing || m_sendResultsDue) return ticket;
  m_sendResultsDue = true;
  m_sendResultsTime = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSendResultDelayMs);
  EnsureStoreThread();
  m_checkpointWake.notify_one();
  return ticket;
}

void CMessageStore::WriteQueuedSendResults() {
  auto hold = HoldConnection();
  WriteSendResultsHeld();
}

uint64_t CMessageStore::Opening() {
  std::lock_guard<std::mutex> lock(m_sendResultMutex);
  return m_db.load() != nullptr ? m_opening : 0;
}

CMessageStore::SendResultState CMessageStore::SendResultStateOf(uint64_t ticket,
                                                                std::function<void(bool)> whenWritten) {
  SendResultState state = SendResultState::kWritten;
  {
    auto hold = HoldConnection();
    std::lock_guard<std::mutex> lock(m_sendResultMutex);
    auto isIt = [ticket](const QueuedSendResult& result) { return result.ticket == ticket; };
    if (std::any_of(m_queuedSendResults.begin(), m_queuedSendResults.end(), isIt) ||
        std::any_of(m_carriedSendResults.begin(), m_carriedSendResults.end(), isIt)) {
      if (!whenWritten) return SendResultState::kQueued;
      m_sendResultWatchers[ticket] = std::move(whenWritten);
      state = SendResultState::kQueued;
    } else if (m_droppedTickets.erase(ticket) != 0) {
      state = SendResultState::kDropped;
    }
  }
  if (state == SendResultState::kQueued) {
    // Watched: the store's thread tries the write again until it is taken.
    std::lock_guard<std::mutex> lock(m_checkpointMutex);
    if (!m_checkpointStop && !m_closing && !m_sendResultsDue) {
      m_sendResultsDue = true;
      m_sendResultsTime = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSendResultRetryMs);
      EnsureStoreThread();
      m_checkpointWake.notify_one();
    }
    return state;
  }
  if (whenWritten) whenWritten(state == SendResultState::kWritten && FlushCommits());
  return state;
}

void CMessageStore::SendResultsEnded(const std::vector<QueuedSendResult>& results, bool written) {
  bool due = false;
  {
    std::lock_guard<std::mutex> lock(m_sendResultMutex);
    for (const QueuedSendResult& result : results) {
      auto watcher = m_sendResultWatchers.find(result.ticket);
      if (watcher != m_sendResultWatchers.end()) {
        m_dueWatchers.emplace_back(std::move(watcher->second), written);
        m_sendResultWatchers.erase(watcher);
        due = true;
      } else if (!written) {
        m_droppedTickets.insert(result.ticket);
      }
    }
  }
  if (!due) return;
  std::lock_guard<std::mutex> lock(m_checkpointMutex);
  // Closing runs them itself.
  if (m_checkpointStop || m_closing) return;
  m_watchersDue = true;
  EnsureStoreThread();
  m_checkpointWake.notify_one();
}

void CMessageStore::RunDueWatchers(std::vector<std::pair<std::function<void(bool)>, bool>> due) {
  if (due.empty()) return;
  // "Written" is told only once the commit is on the disk.
  const bool anyWritten =
      std::any_of(due.begin(), due.end(), [](const auto& watcher) { return watcher.second; });
  const bool flushed = anyWritten && FlushCommits();
  for (auto& [watcher, written] : due)
    watcher(written && flushed);
}

void CMessageStore::WaitForConnection() {
  ++m_connectionWaiters;
  m_connectionMutex.lock();
  --m_connectionWaiters;
}

void CMessageStore::WriteSendResultsHeld() {
  sqlite3* db = m_db.load();
  if (m_writingSendResults || db == nullptr) return;
  const bool inTransaction = InTransaction();
  // A savepoint rolled back would take them away unseen: they wait for a
  // statement outside it, the next transaction or the store's thread.
  if (inTransaction && m_transactionDepth != 1) return;
  std::vector<QueuedSendResult> results, dropped;
  {
    std::lock_guard<std::mutex> lock(m_sendResultMutex);
    results.swap(m_queuedSendResults);
    m_sendResultsQueued.store(false, std::memory_order_release);
    // Rows of a file closed since mean nothing in this one.
    const uint64_t opening = m_opening;
    auto stale = std::stable_partition(
        results.begin(), results.end(),
        [opening](const QueuedSendResult& result) { return result.opening == opening; });
    dropped.assign(std::make_move_iterator(stale), std::make_move_iterator(results.end()));
    results.erase(stale, results.end());
  }
  if (!dropped.empty()) SendResultsEnded(dropped, false);
  if (results.empty()) return;
  m_writingSendResults = true;
  if (inTransaction) {
    // Committed with the transaction; back in the queue if it rolls back.
    WriteSendResultRows(results);
    m_carriedSendResults.insert(m_carriedSendResults.end(), std::make_move_iterator(results.begin()),
                                std::make_move_iterator(results.end()));
  } else {
    const bool done = StepKeptAsIs(kBeginImmediate) && WriteSendResultRows(results) && StepKeptAsIs(kCommit);
    if (!done) {
      LogError("send results not written:%s", sqlite3_errmsg(db));
      if (InTransaction()) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
      RequeueSendResults(results);
    } else {
      SendResultsEnded(results, true);
    }
  }
  m_writingSendResults = false;
}

bool CMessageStore::WriteSendResultRows(const std::vector<QueuedSendResult>& results) {
  bool done = true;
  for (const QueuedSendResult& result : results) {
    if (!SetMessageSendResult(result.rowId, result.sentTime, result.uid)) {
      LogError("send result of %lld not stored", static_cast<long long>(result.rowId));
      done = false;
    }
  }
  return done;
}

void CMessageStore::RequeueSendResults(std::vector<QueuedSendResult>& results) {
  if (results.empty()) return;
  std::lock_guard<std::mutex> lock(m_sendResultMutex);
  // Ahead of any queued since: they were acknowledged first.
  m_queuedSendResults.insert(m_queuedSendResults.begin(), std::make_move_iterator(results.begin()),
                             std::make_move_iterator(results.end()));
  m_sendResultsQueued.store(true, std::memory_order_release);
  results.clear();
}

void CMessageStore::CheckpointLoop() {
  // A connection of its own: the writers go on while it copies; a passive
  // checkpoint never waits for them.
  sqlite3* db = nullptr;
  std::unique_lock<std::mutex> lock(m_checkpointMutex);
  auto sendResultsDue = [this] {
    return m_sendResultsDue && std::chrono::steady_clock::now() >= m_sendResultsTime;
  };
  for (;;) {
    while (!m_checkpointWanted && !m_checkpointStop && !sendResultsDue() && !m_watchersDue) {
      if (m_sendResultsDue) {
        m_checkpointWake.wait_until(lock, m_sendResultsTime);
      } else {
        m_checkpointWake.wait(lock);
      }
    }
    if (m_checkpointStop) break;
    if (m_watchersDue) {
      m_watchersDue = false;
      lock.unlock();
      std::vector<std::pair<std::function<void(bool)>, bool>> due;
      {
        std::lock_guard<std::mutex> results(m_sendResultMutex);
        due.swap(m_dueWatchers);
      }
      RunDueWatchers(std::move(due));
      lock.lock();
      continue;
    }
    if (sendResultsDue()) {
      // Usually a save has carried them by now and there is nothing to write.
      m_sendResultsDue = false;
      lock.unlock();
      WriteQueuedSendResults();
      bool watched = false;
      {
        std::lock_guard<std::mutex> results(m_sendResultMutex);
        watched = m_sendResultsQueued.load() && !m_sendResultWatchers.empty();
      }
      lock.lock();
      // Refused again: someone waits to hear when it is written.
      if (watched && !m_sendResultsDue) {
        m_sendResultsDue = true;
        m_sendResultsTime = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSendResultRetryMs);
      }
      continue;
    }
    m_checkpointWanted = false;
    const std::string path = DatabasePath();
    lock.unlock();
    if (db == nullptr) {
      if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, StoreVfsName()) != SQLITE_OK) {
        sqlite3_close_v2(db);
        db = nullptr;
      } else {
        // A new connection sees the log only once it has read the file.
        sqlite3_wal_autocheckpoint(db, 0);
        sqlite3_exec(db, "SELECT COUNT(*) FROM sqlite_master", nullptr, nullptr, nullptr);
      }
    }
    int code = SQLITE_CANTOPEN;
    // What was committed while it copied is copied too while it is little:
    // only a log copied to its end starts afresh at the next write.
    int copied = 0;
    for (int pass = 0; db != nullptr && pass < 4; ++pass) {
      int log = 0;
      code = sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, &log, &copied);
      if (code != SQLITE_OK || log <= copied || log - copied > kWalCatchUpPages) break;
    }
    // The writer copies what came meanwhile at its next commit.
    m_walCopied = code == SQLITE_OK ? copied : 0;
    if (code != SQLITE_OK && code != SQLITE_BUSY) LogError("checkpoint:%d", code);
    ++m_checkpointsRun;
    lock.lock();
  }
  lock.unlock();
  sqlite3_close_v2(db);
}

bool CMessageStore::FlushCommits() {
  const int target = m_commits.load();
  std::unique_lock<std::mutex> lock(m_flushMutex);
  while (m_flushedCommits < target) {
    if (m_flushing) {
      // The flush under way may have begun before the commits waited for:
      // look again once it ends.
      m_flushDone.wait(lock);
      continue;
    }
    m_flushing = true;
    // Every commit counted here has its frames on the file.
    const int covered = m_commits.load();
    const std::string path = DatabasePath();
    lock.unlock();
    const bool flushed = IsStoreOpen() && FlushStoreFile(path + "-wal");
    lock.lock();
    m_flushing = false;
    m_flushDone.notify_all();
    if (!flushed) {
      LogError("store log not flushed:%s", path.c_str());
      return false;
    }
    m_flushedCommits = std::max(m_flushedCommits, covered);
  }
  return true;
}

void CMessageStore::StopCheckpointer() {
  {
    std::lock_guard<std::mutex> lock(m_checkpointMutex);
    m_checkpointStop = true;
  }
  m_checkpointWake.notify_all();
  if (m_checkpointThread.joinable()) m_checkpointThread.join();
  std::lock_guard<std::mutex> lock(m_checkpointMutex);
  m_checkpointThread = std::thread();
  m_checkpointStop = false;
  m_checkpointWanted = false;
  m_sendResultsDue = false;
}

void ApplyJournalSettings(sqlite3* db) {
  // Checkpoints (the only syncs) every 4,000 pages rather than 1,000: a long
  // offline sync syncs a quarter as often; the log stays below ~16 MB.
  if (sqlite3_exec(db, "PRAGMA journal_mode=WAL;PRAGMA synchronous=NORMAL;PRAGMA wal_autocheckpoint=4000",
                   nullptr, nullptr, nullptr) != SQLITE_OK) {
    LogError("journal settings:%s", sqlite3_errmsg(db));
  }
}

void CMessageStore::SetBusyTimeout(int milliseconds) {
  m_busyTimeoutMs = milliseconds;
  // OnBusy reads the bound itself; installing it again puts it back where a
  // test had set a handler of its own.
  if (sqlite3* db = m_db.load()) sqlite3_busy_handler(db, &CMessageStore::OnBusy, this);
}

namespace {
thread_local bool t_lockRefused = false;
}  // namespace

bool CMessageStore::LockRefusedHere() { return t_lockRefused; }

void CMessageStore::ForgetLockRefusal() { t_lockRefused = false; }

int CMessageStore::OnBusy(void* self, int count) {
  auto* store = static_cast<CMessageStore*>(self);
  constexpr int kStepMs = 2;
  const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count();
  const int64_t refusedAt = store->m_lockRefusedAt.load();
  const int waited = count * kStepMs;
  const int bound = store->m_busyTimeoutMs.load();
  // Refused a moment ago, and held still: refused again at once.
  const bool refusedLately = count == 0 && refusedAt != 0 && now - refusedAt < kStoreLockRefusedMs;
  if (refusedLately || waited >= bound) {
    store->m_lockRefusedAt = now;
    t_lockRefused = true;
    return 0;
  }
  // Through the store's file layer, which tests watch.
  if (sqlite3_vfs* vfs = sqlite3_vfs_find(StoreVfsName()))
    vfs->xSleep(vfs, std::min(kStepMs, bound - waited) * 1000);
  else
    sqlite3_sleep(std::min(kStepMs, bound - waited));
  return 1;
}

bool CMessageStore::UpgradeStoreFile() {
  // Engine start brings every file up already; this catches a file that
  // arrived since. A file with tables is stamped only by the upgrade, never
  // by the creation of a new one.
  CDatabase database;
  database.SetPath(DatabasePath());
  if (!database.OpenDatabase()) return false;
  std::map<std::string, std::string> backups;
  const bool fresh = database.ReadDatabaseVersion("ZVT_VERSION").empty() &&
                     !database.TableExists("ZVT_MESSAGE") && !database.GetBackupTables(backups);
  if (fresh || database.UpgradeDatabase(kCurrentStoreVersion)) return true;
  LogError("store %s cannot be brought to %s", DatabasePath().c_str(), kCurrentStoreVersion);
  return false;
}

void CMessageStore::CreateSchema() {
  // All or nothing: a half-made file would look like an old layout.
  StoreTransaction transaction(*this);
  for (const auto& [key, sql] : GetCreateStatements(kCurrentStoreVersion)) {
    if (!sql.empty()) ExecuteSql(sql);
  }
  ExecuteSql(GetVersionStatement(kCurrentStoreVersion));
  transaction.Commit();
}

void CMessageStore::EndStore() { m_endsAsked.fetch_add(1, std::memory_order_acq_rel); }

void CMessageStore::CloseMessageStore() { CloseStoreFile(true); }

void CMessageStore::CloseStoreFile(bool settle) {
  // One close at a time: a sign-out's close runs on the engine's queue while
  // the process' own end (or an opening) may close too; two joining the
  // checkpointer at once never return.
  std::unique_lock<std::mutex> closing(m_closeMutex);
  const uint64_t asked = m_endsAsked.load(std::memory_order_acquire);
  {
    std::lock_guard<std::mutex> lock(m_checkpointMutex);
    m_closing = true;
  }
  // Its connection must never be the file's last one: that one removes the log.
  StopCheckpointer();
  std::vector<std::pair<std::function<void(bool)>, bool>> due;
  {
    auto hold = HoldConnection();
    // Acknowledged sends still queued are written before the file goes, and
    // every commit is put on the disk.
    WriteSendResultsHeld();
    if (m_db.load() != nullptr) FlushCommits();
    for (auto& [sql, statements] : m_idleStatements) {
      for (sqlite3_stmt* statement : statements)
        sqlite3_finalize(statement);
    }
    m_idleStatements.clear();
    for (sqlite3_stmt*& statement : m_keptStatements)
      sqlite3_finalize(std::exchange(statement, nullptr));
    sqlite3* db = nullptr;
    std::vector<QueuedSendResult> dropped;
    {
      std::lock_guard<std::mutex> lock(m_sendResultMutex);
      db = m_db.exchange(nullptr);
      dropped.swap(m_queuedSendResults);
      m_sendResultsQueued.store(false, std::memory_order_release);
    }
    m_carriedSendResults.clear();
    // What could not be written now never will be: its rows stay unsent.
    SendResultsEnded(dropped, false);
    {
      std::lock_guard<std::mutex> lock(m_sendResultMutex);
      due.swap(m_dueWatchers);
    }
    if (db != nullptr && sqlite3_close(db) != SQLITE_OK) {
      LogInfo("close:%s, message:%s\n", DatabasePath().c_str(), sqlite3_errmsg(db));
      // Statements still open: let SQLite free the handle once they are done.
      sqlite3_close_v2(db);
    }
  }
  {
    std::lock_guard<std::mutex> lock(m_checkpointMutex);
    m_closing = false;
    m_watchersDue = false;
  }
  if (settle) {
    // Closed: the endings asked before this close are over (a later one waits for its own).
    uint64_t settled = m_endsSettled.load(std::memory_order_acquire);
    while (settled < asked &&
           !m_endsSettled.compare_exchange_weak(settled, asked, std::memory_order_acq_rel)) {
    }
  }
  closing.unlock();
  RunDueWatchers(std::move(due));
}

bool CMessageStore::ResetSendingMessages() {
  return ExecuteSql("UPDATE ZVT_MESSAGE SET send_status=20 WHERE send_status=10");
}

sqlite3_stmt* CMessageStore::PrepareStatement(const std::string& sql, int* resultCode) {
  sqlite3* db = m_db.load();
  if (db == nullptr) {
    if (resultCode) *resultCode = -1;
    return nullptr;
  }
  sqlite3_stmt* statement = nullptr;
  const int code = sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr);
  if (resultCode) *resultCode = code;
  if (code != SQLITE_OK) {
    LogError("prepare_v2:%d,%s\n", code, sqlite3_errmsg(db));
    sqlite3_finalize(statement);
    return nullptr;
  }
  return statement;
}

sqlite3_stmt* CMessageStore::AcquireStatement(const std::string& sql) {
  auto idle = m_idleStatements.find(sql);
  if (idle != m_idleStatements.end() && !idle->second.empty()) {
    sqlite3_stmt* statement = idle->second.back();
    idle->second.pop_back();
    return statement;
  }
  sqlite3* db = m_db.load();
  if (db == nullptr) return nullptr;
  sqlite3_stmt* statement = nullptr;
  const int code = sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
  if (code != SQLITE_OK) {
    LogError("prepare_v2:%d,%s\n", code, sqlite3_errmsg(db));
    sqlite3_finalize(statement);
    return nullptr;
  }
  return statement;
}

sqlite3_stmt* CMessageStore::AcquireKeptStatement(const KeptSql& sql) {
  sqlite3_stmt*& kept = m_keptStatements[sql.slot];
  if (kept != nullptr) return std::exchange(kept, nullptr);
  // Not prepared yet, or in use further up this thread's stack.
  return AcquireStatement(sql.text);
}

void CMessageStore::ReleaseKeptStatement(const KeptSql& sql, sqlite3_stmt* statement) {
  if (statement == nullptr) return;
  sqlite3_stmt*& kept = m_keptStatements[sql.slot];
  if (kept != nullptr || m_db.load() != sqlite3_db_handle(statement)) {
    FinalizeStatement(statement);
    return;
  }
  sqlite3_reset(statement);
  sqlite3_clear_bindings(statement);
  kept = statement;
}

void CMessageStore::ReleaseStatement(const std::string& sql, sqlite3_stmt* statement) {
  if (statement == nullptr) return;
  // Texts made of id lists differ on every call: not worth keeping.
  constexpr size_t kMaxKept = 96;
  std::vector<sqlite3_stmt*>& idle = m_idleStatements[sql];
  if (m_db.load() != sqlite3_db_handle(statement) || idle.size() >= 2 || m_idleStatements.size() > kMaxKept) {
    FinalizeStatement(statement);
    if (idle.empty()) m_idleStatements.erase(sql);
    return;
  }
  if (sqlite3_reset(statement) != SQLITE_OK)
    LogError("finalize:%s", sqlite3_errmsg(sqlite3_db_handle(statement)));
  sqlite3_clear_bindings(statement);
  idle.push_back(statement);
}

void CMessageStore::FinalizeStatement(sqlite3_stmt* statement) {
  if (statement == nullptr) return;
  sqlite3* db = sqlite3_db_handle(statement);
  if (sqlite3_finalize(statement) != SQLITE_OK) LogError("finalize:%s", sqlite3_errmsg(db));
}

bool CMessageStore::ExecuteSql(const std::string& sql) {
  if (m_db.load() == nullptr) return false;
  auto hold = HoldConnectionForStatement();
  if (!hold) return false;
  return ExecuteSqlAsIs(sql);
}

bool CMessageStore::StepKeptAsIs(const KeptSql& sql) {
  if (m_db.load() == nullptr) return false;
  auto hold = HoldConnectionUnlessEnded();
  if (!hold) return false;
  CLockGuard guard(m_generalMutex);
  sqlite3_stmt* statement = AcquireKeptStatement(sql);
  if (statement == nullptr) return false;
  const int code = sqlite3_step(statement);
  if (code != SQLITE_DONE) LogError("%s:%s", sql.text, sqlite3_errmsg(sqlite3_db_handle(statement)));
  ReleaseKeptStatement(sql, statement);
  return code == SQLITE_DONE;
}

bool CMessageStore::ExecuteSqlAsIs(const std::string& sql) {
  sqlite3* db = m_db.load();
  if (db == nullptr) return false;
  auto hold = HoldConnectionUnlessEnded();
  if (!hold) return false;
  CLockGuard guard(m_generalMutex);
  char* error = nullptr;
  const int code = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  if (code != SQLITE_OK) {
    LogError("%s", error ? error : sqlite3_errstr(code));
    sqlite3_free(error);
    return false;
  }
  return true;
}

int CMessageStore::BindTextOrNull(sqlite3_stmt* statement, int index, StoreText text) {
  if (statement == nullptr) return -1;
  if (text.null()) return sqlite3_bind_null(statement, index);
  return sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
}

std::string CMessageStore::ColumnText(sqlite3_stmt* statement, int column) {
  if (statement == nullptr) return {};
  const unsigned char* text = sqlite3_column_text(statement, column);
  if (text == nullptr) return {};
  return std::string(reinterpret_cast<const char*>(text),
                     static_cast<size_t>(sqlite3_column_bytes(statement, column)));
}

bool CMessageStore::StoreTableExists(const std::string& name) {
  StoreStatement statement(*this, "SELECT name FROM sqlite_master WHERE type='table' AND name=?");
  if (!statement) return false;
  statement.BindText(1, name.c_str());
  return statement.Step() == SQLITE_ROW;
}

bool CMessageStore::StoreIndexExists(const std::string& name) {
  StoreStatement statement(*this, "SELECT name FROM sqlite_master WHERE type='index' AND name=?");
  if (!statement) return false;
  statement.BindText(1, name.c_str());
  return statement.Step() == SQLITE_ROW;
}

std::string CMessageStore::ReadStoreVersion() {
  if (!StoreTableExists("ZVT_VERSION")) return {};
  StoreStatement statement(*this, "SELECT database_version FROM ZVT_VERSION");
  if (!statement || statement.Step() != SQLITE_ROW) return {};
  return statement.Text(0);
}

bool CMessageStore::InTransaction() {
  sqlite3* db = m_db.load();
  return db != nullptr && sqlite3_get_autocommit(db) == 0;
}

StoreTransaction::StoreTransaction(CMessageStore& store)
    : m_store(store), m_hold(store.HoldConnectionUnlessEnded()) {
  // The store ended: nothing begins.
  if (!m_hold) return;
  // Only this thread can have one open: the others wait for the hold.
  m_nested = m_store.InTransaction();
  // Immediate: a read that later wants to write would not wait for the lock.
  m_open = m_nested ? m_store.ExecuteSqlAsIs("SAVEPOINT zv_nested") : m_store.StepKeptAsIs(kBeginImmediate);
  m_began = m_open;
  if (!m_open) return;
  ++m_store.m_transactionDepth;
  if (m_nested) {
    m_store.m_unreadCounts.emplace_back();
    return;
  }
  m_store.m_unreadCounts.assign(1, {});
  // Queued send results ride on this commit instead of one of their own.
  m_store.WriteSendResultsHeld();
}

StoreTransaction::~StoreTransaction() {
  if (m_open) Rollback();
}

bool StoreTransaction::Commit() {
  if (!m_open) return false;
  if (m_nested) {
    if (!m_store.ExecuteSqlAsIs("RELEASE zv_nested")) {
      Rollback();
      return false;
    }
    m_open = false;
    --m_store.m_transactionDepth;
    // Its rows' counts now belong to the level around it.
    auto& levels = m_store.m_unreadCounts;
    if (levels.size() >= 2) {
      for (const auto& [conversation, count] : levels.back())
        levels[levels.size() - 2][conversation] += count;
      levels.pop_back();
    }
    return true;
  }
  // No row is ever stored without its count.
  if (!m_store.AddUnreadCounts()) {
    LogError("commit refused: the unread counts of its inserts were not stored");
    Rollback();
    return false;
  }
  if (m_store.StepKeptAsIs(kCommit)) {
    m_open = false;
    --m_store.m_transactionDepth;
    m_store.m_unreadCounts.clear();
    std::vector<CMessageStore::QueuedSendResult> carried;
    carried.swap(m_store.m_carriedSendResults);
    m_store.SendResultsEnded(carried, true);
    return true;
  }
  Rollback();
  return false;
}

void StoreTransaction::Rollback() {
  m_open = false;
  --m_store.m_transactionDepth;
  if (m_nested) {
    // The counts of the rows it takes away go with them.
    if (m_store.m_unreadCounts.size() >= 2) m_store.m_unreadCounts.pop_back();
    m_store.ExecuteSqlAsIs("ROLLBACK TO zv_nested;RELEASE zv_nested");
    return;
  }
  // A failed commit may have ended the transaction already.
  if (m_store.InTransaction()) m_store.ExecuteSqlAsIs("rollback transaction");
  m_store.m_unreadCounts.clear();
  m_store.RequeueSendResults(m_store.m_carriedSendResults);
}

bool CMessageStore::SaveSession(const std::string& sessionId) {
  const std::string userId = CurrentUserId();
  StoreStatement statement(
      *this, "REPLACE INTO ZVT_SESSION(target_id,category_id,session_id,session_time) VALUES(?,1,?,?)");
  if (!statement) return false;
  statement.BindText(1, userId.c_str());
  statement.BindText(2, sessionId.c_str());
  statement.BindInt64(3, NowMilliseconds());
  return statement.Step() == SQLITE_DONE;
}

bool CMessageStore::GetSyncTime(int64_t& time) {
  if (!IsStoreOpen()) return false;
  const std::string userId = CurrentUserId();
  StoreStatement statement(*this, "SELECT sync_time FROM ZVT_SYNC WHERE user_id=?");
  if (!statement) return false;
  statement.BindText(1, userId.c_str());
  if (statement.Step() != SQLITE_ROW) return false;
  time = statement.Int64(0);
  return true;
}

bool CMessageStore::ClearSyncTime() { return ExecuteSql("DELETE FROM ZVT_SYNC"); }

bool CMessageStore::SetSyncTime(int64_t time) {
  if (!IsStoreOpen()) return false;
  int64_t stored = 0;
  if (!GetSyncTime(stored)) ClearSyncTime();
  // The sync time never moves back.
  if (stored >= time) return false;
  const std::string userId = CurrentUserId();
  StoreStatement statement(*this, "REPLACE INTO ZVT_SYNC(user_id,sync_time) VALUES(?,?)");
  if (!statement) return false;
  statement.BindText(1, userId.c_str());
  statement.BindInt64(2, time);
  return statement.Step() == SQLITE_DONE;
}

}  // namespace Zuvonet
