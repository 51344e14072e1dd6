#pragma once
// The signed-in user's store file: messages, conversations, users, groups,
// the login session and the sync time. One instance for the process
// (GetMessageStore); it opens the file of the user who connects.
//
// Locks: the insert mutex, then the general mutex, never the other way; no
// operation holding the general mutex calls ExecuteSql.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "messaging/core/api/Records.h"
#include "messaging/core/base/Mutex.h"

struct sqlite3;
struct sqlite3_stmt;

namespace Zuvonet {

inline constexpr const char* kStoreFileName = "storage";

class CMessageStore {
 public:
  CMessageStore();
  ~CMessageStore();
  CMessageStore(const CMessageStore&) = delete;
  CMessageStore& operator=(const CMessageStore&) = delete;

  // --- Life and state -------------------------------------------------------
  // `folder` ends with "/"; the file is folder + "storage".
  bool OpenMessageStore(const std::string& folder, const std::string& userId);
  bool IsStoreOpen() const;
  void CloseMessageStore();
  bool ResetSendingMessages();
  std::string CurrentUserId() const;
  std::string DatabasePath() const;

  // --- Statement functions --------------------------------------------------
  sqlite3_stmt* PrepareStatement(const std::string& sql, int* resultCode = nullptr);
  void FinalizeStatement(sqlite3_stmt* statement);
  bool ExecuteSql(const std::string& sql);
  // Binds the text (not copied) or NULL for a null pointer; -1 for no statement.
  static int BindTextOrNull(sqlite3_stmt* statement, int index, const char* text);
  static std::string ColumnText(sqlite3_stmt* statement, int column);
  bool StoreTableExists(const std::string& name);
  bool StoreIndexExists(const std::string& name);
  std::string ReadStoreVersion();

  // --- Transactions (connection-wide; no rollback) --------------------------
  bool BeginTransaction();
  bool CommitTransaction();

  // --- Session and sync rows ------------------------------------------------
  bool SaveSession(const std::string& sessionId);
  bool GetSyncTime(int64_t& time);
  bool SetSyncTime(int64_t time);
  bool ClearSyncTime();

  // --- Stored messages ------------------------------------------------------
  // The new row id; -1 for a duplicate or a failed insert; 0 with the store
  // closed. Direction 0 is sent by the current user, 1 received. A received or
  // sent time below 1 is supplied by the store.
  int64_t InsertMessage(const char* targetId, int type, const char* objectName, const char* senderId,
                        const char* content, int direction, int notCounted, int sentStatus,
                        int64_t receivedTime, int64_t sentTime, int64_t clockOffset, const char* uid,
                        int receivedStatus, int mentioned);
  bool InsertConversation(const char* targetId, int type, int64_t lastTime, const char* title);

  // Anchor -1 starts from the newest message. Older pages come newest first,
  // newer pages oldest first. An empty object name means any.
  bool GetHistoryMessages(const char* targetId, int type, const char* objectName, int64_t anchorRowId,
                          int count, bool older, std::vector<MessageRecord>& records);
  // At most the 10 newest unread mentions, oldest first.
  bool GetUnreadMentionedMessages(const char* targetId, int type, std::vector<MessageRecord>& records);
  bool GetMessage(int64_t rowId, MessageRecord& record);
  bool GetMessageByUId(const char* uid, MessageRecord& record);
  int64_t GetMessageSendTime(int64_t rowId);
  // Type 0: newest sent time of the whole store; otherwise of the
  // conversation's received messages, or of its sent ones with status 30.
  bool GetLatestSendTime(int type, const char* targetId, bool received, int64_t& time);

  bool SetMessageSendResult(int64_t rowId, int64_t sentTime, const char* uid);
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

 private:
  bool OpenStoreFile();
  void CreateSchema();
  bool ReadMessage(const char* uid, int64_t rowId, MessageRecord& record);
  bool RowExists(const char* sql, const char* id, int type);
  bool IsDuplicate(const char* targetId, int type, int64_t sentTime, const char* senderId,
                   const char* objectName, const char* content, const char* uid);

  std::atomic<sqlite3*> m_db{nullptr};
  mutable std::mutex m_identityMutex;  // guards the two texts below (leaf lock)
  std::string m_databasePath;
  std::string m_currentUserId;
  Mutex m_generalMutex;
  Mutex m_insertMutex;
};

CMessageStore& GetMessageStore();

}  // namespace Zuvonet
