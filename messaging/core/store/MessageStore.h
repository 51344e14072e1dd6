#pragma once
// The signed-in user's store file: messages, conversations, users, groups,
// the login session and the sync time. One instance for the process
// (GetMessageStore); it opens the file of the user who connects.
//
// Locks: the connection hold (recursive; every statement and transaction
// takes it), then the insert mutex, then the general mutex, never another
// way; no operation holding the general mutex calls ExecuteSql.

#include "messaging/core/api/Records.h"
#include "messaging/core/base/Mutex.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace Zuvonet {

inline constexpr const char* kStoreFileName = "storage";
// How long a statement of the store's connection waits for another
// connection's lock on the file: a frame. That lock may be held for a minute,
// and meanwhile the network thread's connection would go unread, the app's
// window freeze and every other user of the store wait behind the statement.
// What it refuses is left for later (send results: queued, told held, tried
// again by the store's thread) or refused at once; a read answers with what
// the file has. Within kStoreLockRefusedMs of a wait that ended refused, a
// statement meeting the lock does not wait at all (it is most likely held
// still).
inline constexpr int kStoreBusyTimeoutMs = 15;
inline constexpr int kStoreLockRefusedMs = 100;
// The store's other connections (the upgrade at engine start, the session
// lookup) hold nobody else up while they wait.
inline constexpr int kStoreOtherConnectionBusyTimeoutMs = 5000;
// How long the app's save of what the user wrote (a message, a draft) keeps
// trying against that lock, not holding the store between tries.
inline constexpr int kStoreSavePatienceMs = 5000;

// A text bound with its length, so that a NUL byte inside it is stored too;
// a null pointer binds SQL NULL. Refers to its source, which must outlive it.
class StoreText {
 public:
  StoreText(const char* text) : m_data(text), m_size(text ? std::strlen(text) : 0) {}
  StoreText(const std::string& text) : m_data(text.data()), m_size(text.size()) {}
  const char* data() const { return m_data; }
  size_t size() const { return m_size; }
  bool null() const { return m_data == nullptr; }
  bool empty() const { return m_size == 0; }
  std::string str() const { return m_data ? std::string(m_data, m_size) : std::string(); }

 private:
  const char* m_data;
  size_t m_size;
};

// An UPDATE of rows by id: whether it ran, and how many rows it changed.
struct RowUpdate {
  bool done = false;
  int changed = 0;
  explicit operator bool() const { return done; }
};

// What an insert of a message did: a duplicate is already held, a failure is
// not, though both leave no new row.
struct InsertResult {
  enum class Outcome { kStored, kDuplicate, kFailed, kClosed };
  Outcome outcome = Outcome::kFailed;
  int64_t rowId = -1;  // the new row's id when stored
  bool held() const { return outcome == Outcome::kStored || outcome == Outcome::kDuplicate; }
};

// A statement with a slot of its own in the store (KeptSql::kSlots of them).
struct KeptSql {
  static constexpr int kSlots = 10;
  int slot;
  const char* text;
};

// Transactions of the store's connection (slots 4 and 5).
inline constexpr KeptSql kBeginImmediate{4, "BEGIN IMMEDIATE"};
inline constexpr KeptSql kCommit{5, "COMMIT"};

class CMessageStore;

// The hold of the store's connection (CMessageStore::HoldConnection), counted so that the
// store knows which thread holds it: a thread that holds it finishes what it began, even once
// the store ends.
class ConnectionHold {
 public:
  ConnectionHold() = default;
  ConnectionHold(ConnectionHold&& other) noexcept : m_store(std::exchange(other.m_store, nullptr)) {}
  ConnectionHold& operator=(ConnectionHold&& other) noexcept {
    if (this != &other) {
      Release();
      m_store = std::exchange(other.m_store, nullptr);
    }
    return *this;
  }
  ~ConnectionHold() { Release(); }
  ConnectionHold(const ConnectionHold&) = delete;
  ConnectionHold& operator=(const ConnectionHold&) = delete;
  // False when the store refused it (ended) or it was given up.
  bool owns_lock() const { return m_store != nullptr; }
  explicit operator bool() const { return m_store != nullptr; }

 private:
  friend class CMessageStore;
  explicit ConnectionHold(CMessageStore* store) : m_store(store) {}
  inline void Release();
  CMessageStore* m_store = nullptr;
};

class CMessageStore {
 public:
  CMessageStore();
  ~CMessageStore();
  CMessageStore(const CMessageStore&) = delete;
  CMessageStore& operator=(const CMessageStore&) = delete;

  // --- Life and state -------------------------------------------------------
  // `folder` ends with "/"; the file is folder + "storage".
  // False while an ending (EndStore) waits for its close.
  bool OpenMessageStore(const std::string& folder, const std::string& userId);
  bool IsStoreOpen() const;
  // Settles every EndStore asked before it began.
  void CloseMessageStore();
  // The account's end: from now on every read and write is refused at once on every thread
  // but one that holds the connection already (it finishes what it began), and no file opens,
  // until CloseMessageStore closes it. Never waits: the close (its closing checkpoint) runs
  // where the caller chooses.
  void EndStore();
  // Whether an EndStore waits for its close.
  bool Ending() const {
    return m_endsAsked.load(std::memory_order_acquire) != m_endsSettled.load(std::memory_order_acquire);
  }
  // Open, and serving this thread (not ended, or held by it).
  bool Serves() const { return IsStoreOpen() && !Refuses(); }
  // Ended, and this thread does not hold the connection: refused without waiting for it.
  bool Refuses() const {
    return Ending() && m_holder.load(std::memory_order_acquire) != std::this_thread::get_id();
  }
  bool ResetSendingMessages();
  std::string CurrentUserId() const;
  std::string DatabasePath() const;

  // --- Statement functions --------------------------------------------------
  sqlite3_stmt* PrepareStatement(const std::string& sql, int* resultCode = nullptr);
  void FinalizeStatement(sqlite3_stmt* statement);
  // A prepared statement of `sql` kept for reuse (null when it cannot be
  // prepared), and its return, reset. The caller holds the connection.
  sqlite3_stmt* AcquireStatement(const std::string& sql);
  void ReleaseStatement(const std::string& sql, sqlite3_stmt* statement);
  sqlite3_stmt* AcquireKeptStatement(const KeptSql& sql);
  void ReleaseKeptStatement(const KeptSql& sql, sqlite3_stmt* statement);
  bool ExecuteSql(const std::string& sql);
  // Binds the text (not copied) or NULL for a null pointer; -1 for no statement.
  static int BindTextOrNull(sqlite3_stmt* statement, int index, StoreText text);
  static std::string ColumnText(sqlite3_stmt* statement, int column);
  bool StoreTableExists(const std::string& name);
  bool StoreIndexExists(const std::string& name);
  std::string ReadStoreVersion();

  // Every statement and transaction on the one connection holds this for its
  // life, so another thread's statement never joins an open transaction.
  // Taken before the insert and the general mutex.
  ConnectionHold HoldConnection() {
    if (!m_connectionMutex.try_lock()) WaitForConnection();
    if (m_holdDepth++ == 0) m_holder.store(std::this_thread::get_id(), std::memory_order_release);
    return ConnectionHold(this);
  }
  // The same, refused at once (an empty hold) by an ended store: a read or write made after
  // the account's end never waits for its close.
  ConnectionHold HoldConnectionUnlessEnded() {
    if (Refuses()) return ConnectionHold();
    return HoldConnection();
  }
  // The hold of a statement: queued send results are written first, unless
  // another connection's lock refuses them (the store's thread tries again).
  // Empty when the store refuses it.
  ConnectionHold HoldConnectionForStatement() {
    ConnectionHold hold = HoldConnectionUnlessEnded();
    if (hold && m_sendResultsQueued.load(std::memory_order_acquire)) WriteSendResultsHeld();
    return hold;
  }
  // Threads waiting for the hold now (tests).
  int ConnectionWaiters() const { return m_connectionWaiters.load(); }
  // Applies to the open connection and the next ones (tests shorten it).
  void SetBusyTimeout(int milliseconds);
  // Whether a wait of this thread for another connection's lock ended
  // refused since ForgetLockRefusal.
  static bool LockRefusedHere();
  static void ForgetLockRefusal();

  // --- Checkpoints of the write-ahead log -----------------------------------
  // Nobody waits on a checkpoint: once the log passes kWalCheckpointPages the
  // store's own thread copies it back on a connection of its own. While a
  // bulk write (a sync) runs, none starts until the last one ends or the log
  // passes kWalBulkCheckpointPages; past kWalMaxPages the committing writer
  // checkpoints at once. The writer also copies the few pages committed while
  // the store's thread copied, so that the log starts afresh.
  void BeginBulkWrites();
  void EndBulkWrites();
  // Checkpoints the log on the caller's thread now (benches, tests).
  bool CheckpointNow();
  // Checkpoints the store's thread has run since the store was made (tests).
  int CheckpointsRun() const { return m_checkpointsRun.load(); }
  // Commits on the store's connection since the store was made (tests).
  int Commits() const { return m_commits.load(); }
  // Pages in the log after the last commit on the store's connection (tests).
  int WalPages() const { return m_walPages.load(); }

  // --- Flushes ----------------------------------------------------------------
  // A commit is on the file once it returns, and on the disk only once the log
  // is flushed: a power cut may roll back what is not. Whatever the server
  // may forget once told (an acknowledgement, a sync from a stored time, a
  // "sent") waits for this. Returns once every commit made on the connection
  // before the call is flushed; callers on several threads share one flush
  // (a group commit), and none is done when nothing was committed since the
  // last. False when the flush failed or no store is open.
  bool FlushCommits();

  // --- Session and sync rows ------------------------------------------------
  bool SaveSession(const std::string& sessionId);
  bool GetSyncTime(int64_t& time);
  bool SetSyncTime(int64_t time);
  bool ClearSyncTime();

  // --- Stored messages ------------------------------------------------------
  // The new row id; -1 for a duplicate or a failed insert; 0 with the store
  // closed. Direction 0 is sent by the current user, 1 received. A received or
  // sent time below 1 is supplied by the store.
  int64_t InsertMessage(StoreText targetId, int type, StoreText objectName, StoreText senderId,
                        StoreText content, int direction, int notCounted, int sentStatus,
                        int64_t receivedTime, int64_t sentTime, int64_t clockOffset, StoreText uid,
                        int receivedStatus, int mentioned);
  // The same insert, telling a refused duplicate from a failure. A row with an
  // origin (what the caller wrote it from) is that origin's only row: a second
  // insert of it is a duplicate, whatever the first row holds by then.
  InsertResult InsertMessageWithOutcome(StoreText targetId, int type, StoreText objectName,
                                        StoreText senderId, StoreText content, int direction, int notCounted,
                                        int sentStatus, int64_t receivedTime, int64_t sentTime,
                                        int64_t clockOffset, StoreText uid, int receivedStatus, int mentioned,
                                        StoreText origin = StoreText(nullptr));
  // The row written from `origin`; 0 when none is.
  int64_t RowOfOrigin(StoreText origin);
  bool InsertConversation(StoreText targetId, int type, int64_t lastTime, const char* title);

  // Anchor -1 starts from the newest message. Older pages come newest first,
  // newer pages oldest first. An empty object name means any.
  bool GetHistoryMessages(const char* targetId, int type, const char* objectName, int64_t anchorRowId,
                          int count, bool older, std::vector<MessageRecord>& records);
  // At most the 10 newest unread mentions, oldest first.
  bool GetUnreadMentionedMessages(const char* targetId, int type, std::vector<MessageRecord>& records);
  bool GetMessage(int64_t rowId, MessageRecord& record);
  bool GetMessageByUId(StoreText uid, MessageRecord& record);
  int64_t GetMessageSendTime(int64_t rowId);
  // Type 0: newest sent time of the whole store; otherwise of the
  // conversation's received messages, or of its sent ones with status 30.
  bool GetLatestSendTime(int type, const char* targetId, bool received, int64_t& time);

  // Not done on a store error; done with no change when the row is gone.
  // Sent: the row takes the server's time; the own rows not answered that
  // would sort on the wrong side of it (by the order written) take that time
  // too. `changed` counts the row answered alone.
  RowUpdate SetMessageSendResult(int64_t rowId, int64_t sentTime, StoreText uid);
  // The same update without a commit of its own on the caller's path: the
  // next transaction on the connection (a save's) carries it, or the store's
  // thread writes it with any others after kSendResultDelayMs. Every
  // statement of the store writes what waits first, so no read misses it.
  // A kill before it is written leaves the message failed, never sending.
  // Returns the result's ticket; 0 (nothing queued, the row never says
  // "sent") when no file is open, or another than `opening` (0: any).
  uint64_t QueueSendResult(int64_t rowId, int64_t sentTime, const std::string& uid, uint64_t opening = 0);
  // Writes the queued results now (the store's thread, closing, tests).
  void WriteQueuedSendResults();
  // Where a queued result stands; a transaction carrying it has ended by the
  // answer. Dropped: its file closed before it could be written, so its row
  // never says "sent". Told once per ticket, unless `whenWritten` is given.
  enum class SendResultState { kQueued, kWritten, kDropped };
  // With `whenWritten`, a result still queued is watched: the function runs
  // once, with true after it is committed and flushed, with false once it
  // can no longer be (the file closed first, or the flush failed), on the
  // store's thread or the closing one. A result no longer queued runs it at
  // once on the caller's thread.
  SendResultState SendResultStateOf(uint64_t ticket, std::function<void(bool written)> whenWritten = {});
  // The opening of the file now, 0 while none is open.
  uint64_t Opening();
  bool SetMessageExtra(int64_t rowId, const char* text);
  bool SetMessageReceivedStatus(int64_t rowId, int status);
  bool SetMessageSentStatus(int64_t rowId, int status);
  bool SetMessageContent(int64_t rowId, const char* content, const char* objectName);
  bool MarkSentMessagesRead(const char* targetId, int type, int64_t time);
  bool ClearUnreadStatusUntil(const char* targetId, int type, int64_t time);
  bool ClearUnreadStatus(const char* targetId, int type);

  bool DeleteMessages(const std::vector<int64_t>& rowIds);
  bool ClearMessages(const char* targetId, int type, bool compact);

  // --- Conversations used by the messages' own paths ------------------------
  bool RemoveConversation(const char* targetId, int type);

  // --- Stored conversations -------------------------------------------------
  // Pinned first, then by the latest activity (latest message, else the
  // row's last time). False and no records when nothing matches.
  bool GetConversationList(const std::vector<int32_t>& types, std::vector<ConversationRecord>& records);
  // False (record untouched) when the conversation has no row.
  bool GetConversation(const char* targetId, int type, ConversationRecord& record);
  bool ClearConversations(const std::vector<int32_t>& types);
  bool SetConversationToTop(const char* targetId, int type, bool top);
  bool GetDraft(const char* targetId, int type, std::string& text);
  // A null text stores NULL; a missing row is created.
  bool SaveDraft(const char* targetId, int type, const char* text);
  bool SetConversationTitle(const char* targetId, int type, const char* title);
  bool SetConversationReceiptInfo(const char* targetId, int type, int64_t receiptTime, const char* flag);
  // Counts are -1 on failure.
  int64_t GetTotalUnreadCount();
  int64_t GetMessageCount(const char* targetId, int type, bool unreadOnly);
  int64_t GetUnreadCountForTypes(const std::vector<int32_t>& types);

  // --- Stored users and push settings ---------------------------------------
  bool GetUserInfo(const char* userId, int type, UserRecord& record);
  // Keeps the row's push setting and profile; retitles the private
  // conversation with the name.
  bool SaveUserInfo(const char* userId, int type, const char* name, const char* portraitUrl);
  bool HasUser(const char* userId, int type);
  bool HasGroup(const char* groupId, int type);
  // Types 1, 5, 7 and 8 keep it in ZVT_USER, the others in ZVT_GROUP.
  bool SetBlockPush(const char* targetId, int type, int value);

  // --- Groups and discussions -----------------------------------------------
  bool SaveGroup(const char* groupId, int type, const char* name, bool check);
  bool AddGroup(const GroupRecord& group);
  bool DeleteGroup(const char* groupId, int type);
  bool RemoveGroup(const char* groupId, int type);
  bool RenameGroup(const char* groupId, int type, const char* name);
  std::vector<std::string> GetGroupIds();
  void SyncGroups(const std::vector<GroupRecord>& groups);

  bool SaveDiscussion(const char* discussionId, const DiscussionRecord& record, int memberCount, bool check);
  bool GetDiscussion(const char* discussionId, DiscussionRecord& record);
  bool SetDiscussionInviteStatus(const char* discussionId, int status);
  bool GetDiscussionMemberIds(const char* discussionId, std::string& memberIds);
  bool AddDiscussionMembers(const char* discussionId, const std::vector<std::string>& userIds);
  // The first entry (the creator) is never removed.
  bool RemoveDiscussionMember(const char* discussionId, const char* memberIds);
  bool RenameDiscussion(const char* discussionId, const char* name);

  // --- Public service accounts (types 7 and 8) ------------------------------
  // Keeps the row's push setting.
  bool SavePublicService(const char* accountId, int type, int64_t updateTime, const char* portraitUrl,
                         const char* name, const char* profile);
  void RemoveAccountData(const char* accountId, int type);
  bool GetPublicServiceList(std::vector<AccountRecord>& accounts);
  // Outputs are left as they were when nothing can be read.
  void GetPublicServiceDigest(std::string& digest, int64_t& latestUpdateTime);
  bool DeletePublicServices();
  bool DeleteOrphanPublicServiceData();

 private:
  friend class StoreTransaction;
  friend class ConnectionHold;
  void ReleaseConnection() {
    if (--m_holdDepth == 0) m_holder.store(std::thread::id(), std::memory_order_release);
    m_connectionMutex.unlock();
  }
  // The close; `settle`: the EndStore calls asked before it are settled by it.
  void CloseStoreFile(bool settle);
  bool OpenStoreFile();
  bool UpgradeStoreFile();
  // ExecuteSql without writing queued send results first (the transaction's
  // own statements).
  bool ExecuteSqlAsIs(const std::string& sql);
  // The same for a kept statement: a transaction's begin and commit are not
  // parsed anew each time.
  bool StepKeptAsIs(const KeptSql& sql);
  bool KeepUnreadCounts();
  bool InTransaction();
  void CreateSchema();
  bool ReadMessage(StoreText uid, int64_t rowId, MessageRecord& record);
  bool RowExists(const char* sql, StoreText id, int type);
  bool IsDuplicate(StoreText targetId, int type, int64_t sentTime, StoreText senderId, StoreText objectName,
                   StoreText content, StoreText uid, StoreText origin);

  // Queued send results, and the ones the open transaction carries (given
  // back to the queue when it rolls back).
  struct QueuedSendResult {
    int64_t rowId;
    int64_t sentTime;
    std::string uid;
    uint64_t opening;  // the opening of the file they belong to
    uint64_t ticket;
  };
  void WriteSendResultsHeld();
  bool WriteSendResultRows(const std::vector<QueuedSendResult>& results);
  void RequeueSendResults(std::vector<QueuedSendResult>& results);
  // Results now committed (true) or never to be (false): their watchers are
  // due. The caller holds no lock of the send results.
  void SendResultsEnded(const std::vector<QueuedSendResult>& results, bool written);
  // Runs due watchers: a flush first for the written ones.
  void RunDueWatchers(std::vector<std::pair<std::function<void(bool)>, bool>> due);
  void EnsureStoreThread();
  std::mutex m_sendResultMutex;  // leaf lock: guards the queue, the opening count and the four below
  std::vector<QueuedSendResult> m_queuedSendResults;
  uint64_t m_opening = 0;
  uint64_t m_lastTicket = 0;
  std::set<uint64_t> m_droppedTickets;  // until told
  std::map<uint64_t, std::function<void(bool)>> m_sendResultWatchers;
  std::vector<std::pair<std::function<void(bool)>, bool>> m_dueWatchers;  // with written or not
  std::atomic<bool> m_sendResultsQueued{false};
  // Guarded by the connection hold.
  std::vector<QueuedSendResult> m_carriedSendResults;
  bool m_writingSendResults = false;
  int m_transactionDepth = 0;

  friend class KnownConversationsScope;
  // Conversations known to have their row while a KnownConversationsScope
  // lives; guarded by the connection hold (the scope holds it).
  std::set<std::pair<std::string, int>>* m_knownConversations = nullptr;

  // Unread counts of the open transaction's inserts per conversation, one
  // map per savepoint level (the first is the transaction's own), added to
  // ZVT_UNREAD once per conversation as it commits: it refuses to commit
  // when they cannot be. Guarded by the connection hold.
  std::vector<std::map<std::pair<std::string, int>, int64_t>> m_unreadCounts;
  bool AddUnreadCounts();

  std::atomic<sqlite3*> m_db{nullptr};
  mutable std::mutex m_identityMutex;  // guards the two texts below (leaf lock)
  std::string m_databasePath;
  std::string m_currentUserId;
  std::recursive_mutex m_connectionMutex;
  std::atomic<int> m_connectionWaiters{0};
  // The thread holding the connection (none: the default id) and how deep; the depth is
  // guarded by the hold.
  std::atomic<std::thread::id> m_holder{};
  int m_holdDepth = 0;
  // EndStore calls asked, and those a close has settled (only grows).
  std::atomic<uint64_t> m_endsAsked{0};
  std::atomic<uint64_t> m_endsSettled{0};
  void WaitForConnection();
  // Idle prepared statements by SQL text; guarded by the connection hold.
  std::map<std::string, std::vector<sqlite3_stmt*>> m_idleStatements;
  sqlite3_stmt* m_keptStatements[KeptSql::kSlots] = {};  // idle ones; guarded by the connection hold
  Mutex m_generalMutex;
  Mutex m_insertMutex;
  std::atomic<int> m_busyTimeoutMs{kStoreBusyTimeoutMs};
  std::atomic<int64_t> m_lockRefusedAt{0};  // steady ms of the last refused wait, 0 none
  // Waits of the connection for another connection's lock (kStoreBusyTimeoutMs).
  static int OnBusy(void* self, int count);

  static int OnWalCommit(void* self, sqlite3* db, const char* name, int pages);
  void RequestCheckpoint();
  void CheckpointLoop();
  void StopCheckpointer();
  std::atomic<int> m_bulkWrites{0};
  std::atomic<int> m_walPages{0};   // in the log after the last commit
  int m_walPagesAtRequest = 0;      // the log's size when a checkpoint was last asked
  std::atomic<int> m_walCopied{0};  // log pages the store's thread copied last; 0 once the writer went on
  std::mutex m_closeMutex;          // taken first by a close, held until the file is closed
  std::mutex m_checkpointMutex;     // leaf lock: guards the three below
  std::condition_variable m_checkpointWake;
  bool m_checkpointWanted = false;
  bool m_checkpointStop = false;
  bool m_sendResultsDue = false;  // the store's thread writes them at m_sendResultsTime
  bool m_watchersDue = false;     // the store's thread runs m_dueWatchers
  bool m_closing = false;         // no store's thread starts meanwhile
  std::chrono::steady_clock::time_point m_sendResultsTime;
  std::thread m_checkpointThread;
  std::atomic<int> m_checkpointsRun{0};
  std::atomic<int> m_commits{0};

  std::mutex m_flushMutex;  // leaf lock: guards the three below
  std::condition_variable m_flushDone;
  bool m_flushing = false;
  int m_flushedCommits = 0;  // every commit up to this count is on the disk
};

// Log pages after which the store's thread checkpoints, then once every
// kWalCheckpointPages more while the log cannot start afresh, and the bound
// past which even a sync's writer does (4 KB pages: 4 MB and 64 MB). While a
// sync runs, the store's thread starts only past kWalBulkCheckpointPages
// (16 MB).
inline constexpr int kWalCheckpointPages = 1000;
inline constexpr int kWalMaxPages = 16384;
inline constexpr int kWalBulkCheckpointPages = 4096;
// Pages committed during a checkpoint that the store's thread copies at once.
inline constexpr int kWalCatchUpPages = 256;
// How long a queued send result waits for a transaction to carry it before
// the store's thread writes it (with every other one queued by then).
inline constexpr int kSendResultDelayMs = 10;
// How soon the store's thread tries again a refused write of results that are
// watched (another connection's lock is usually held for a while).
inline constexpr int kSendResultRetryMs = 100;

// For a run of inserts in one transaction (a page of received messages): a
// conversation whose row was found or made is not looked up again. Holds the
// connection for its life, so nothing else can remove a row meanwhile; make it
// inside the transaction and end it before the transaction ends.
class KnownConversationsScope {
 public:
  explicit KnownConversationsScope(CMessageStore& store)
      : m_store(store), m_hold(store.HoldConnectionUnlessEnded()) {
    if (!m_hold) return;
    m_outer = m_store.m_knownConversations;
    if (m_outer == nullptr) m_store.m_knownConversations = &m_known;
  }
  ~KnownConversationsScope() {
    if (m_hold && m_outer == nullptr) m_store.m_knownConversations = nullptr;
  }
  KnownConversationsScope(const KnownConversationsScope&) = delete;
  KnownConversationsScope& operator=(const KnownConversationsScope&) = delete;

 private:
  CMessageStore& m_store;
  ConnectionHold m_hold;
  std::set<std::pair<std::string, int>>* m_outer = nullptr;
  std::set<std::pair<std::string, int>> m_known;
};

// Holds the store in bulk-write mode for its life.
class BulkWriteScope {
 public:
  explicit BulkWriteScope(CMessageStore& store) : m_store(store) { m_store.BeginBulkWrites(); }
  ~BulkWriteScope() { m_store.EndBulkWrites(); }
  BulkWriteScope(const BulkWriteScope&) = delete;
  BulkWriteScope& operator=(const BulkWriteScope&) = delete;

 private:
  CMessageStore& m_store;
};

inline void ConnectionHold::Release() {
  if (m_store != nullptr) std::exchange(m_store, nullptr)->ReleaseConnection();
}

CMessageStore& GetMessageStore();

// Write-ahead log, synced at checkpoints and by FlushCommits: a killed process
// loses no committed write; a power cut may lose the commits not yet flushed,
// never the file. Every connection the core opens on a store file uses it.
void ApplyJournalSettings(sqlite3* db);

// A transaction its caller holds: begun on construction, rolled back as it
// leaves scope unless Commit succeeded. Other threads' statements wait for it.
class StoreTransaction {
 public:
  explicit StoreTransaction(CMessageStore& store);
  ~StoreTransaction();
  StoreTransaction(const StoreTransaction&) = delete;
  StoreTransaction& operator=(const StoreTransaction&) = delete;

  // False when the transaction could not begin or commit; it is then rolled
  // back and none of its writes (the sync time included) remain.
  bool Commit();
  // Whether it began: when not, the caller writes nothing (each write would
  // otherwise commit on its own).
  bool Began() const { return m_began; }

 private:
  void Rollback();

  CMessageStore& m_store;
  ConnectionHold m_hold;
  bool m_open = false;
  bool m_began = false;
  bool m_nested = false;  // inside another of this thread's: a savepoint
};

}  // namespace Zuvonet
