// The message rows of the store: insert with duplicate checks, reads, history
// pages, status and flag changes, deletes.

#include "messaging/core/base/Clock.h"
#include "messaging/core/base/FileUtil.h"
#include "messaging/core/base/ProtocolLog.h"
#include "messaging/core/store/MessageStore.h"
#include "messaging/core/store/StoreStatement.h"

#include <sqlite3.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <optional>

namespace Zuvonet {

namespace {

// Before 31 December 1974: a corrected time this small means a bad offset.
constexpr int64_t kEarliestPlausibleTime = 157680000000LL;

const char* const kMessageColumns =
    "SELECT id,content,message_direction,read_status,receive_time,send_time,clazz_name,send_status,"
    "sender_id,IFNULL(extra_content,''),IFNULL(extra_column5,'') FROM ZVT_MESSAGE ";

bool HasText(const char* text) { return text != nullptr && *text != '\0'; }

// The statements of every insert.
const KeptSql kDuplicateByUid{0, "SELECT 1 FROM ZVT_MESSAGE WHERE extra_column5=?"};
const KeptSql kDuplicateWithoutUid{
    1,
    "SELECT 1 FROM ZVT_MESSAGE WHERE target_id=? AND category_id=? AND send_time=? "
    "AND sender_id IS ? AND clazz_name IS ? AND content IS ? AND IFNULL(extra_column5,'')=''"};
const KeptSql kInsertMessage{
    2,
    "INSERT INTO ZVT_MESSAGE(target_id,category_id,clazz_name,sender_id,content,message_direction,"
    "read_status,send_status,receive_time,send_time,extra_column1,extra_column5,extra_column3,extra_column6) "
    "VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?)"};
const KeptSql kConversationExists{3, "SELECT 1 FROM ZVT_CONVERSATION WHERE target_id=? AND category_id=?"};
// And of every acknowledgement (slots 4 and 5 are the transaction's).
// The row answered takes the server's time, as its peer sees it: a sent row
// never moves after that, so no reply ends up above what it answers.
const KeptSql kSendResultSent{6,
                              "UPDATE ZVT_MESSAGE SET extra_column5=?,send_status=30,send_time=? WHERE id=?"};
const KeptSql kSendResultFailed{7, "UPDATE ZVT_MESSAGE SET extra_column5=?,send_status=20 WHERE id=?"};
// Own rows not answered (sending or failed) keep the order written around the
// row answered: those written before it that sort after it, and those written
// after it that sort before it, take its time; ties go by id. Such rows have
// no uid, so the partial index of those finds them at once. A chat room's
// rows are left as they are: a join asks the room for what came after them.
const KeptSql kUnsentAroundAnswered{
    8,
    "UPDATE ZVT_MESSAGE SET send_time=?1 WHERE IFNULL(extra_column5,'')='' "
    "AND target_id=(SELECT target_id FROM ZVT_MESSAGE WHERE id=?2) "
    "AND category_id=(SELECT category_id FROM ZVT_MESSAGE WHERE id=?2 AND category_id<>4) "
    "AND message_direction=0 AND send_status IN(10,20) AND id<>?2 "
    "AND CASE WHEN id>?2 THEN send_time<?1 ELSE send_time>?1 END"};
// The newest row of a conversation later than a time, for a row of the user's
// written after it (none, as a rule: the range is empty).
const KeptSql kNewestTime{9,
                          "SELECT send_time FROM ZVT_MESSAGE WHERE target_id=? AND category_id=? AND "
                          "send_time>? ORDER BY send_time DESC LIMIT 1"};

// Reads a row of kMessageColumns; target id and type come from the caller.
MessageRecord ReadHistoryRow(const StoreStatement& row, const char* targetId, int type) {
  MessageRecord record;
  record.targetId = targetId ? targetId : "";
  record.conversationType = type;
  record.rowId = row.Int64(0);
  record.content = TrimAfterLastBrace(row.Text(1));
  record.received = row.Int(2) != 0;
  record.receivedStatus = row.Int(3);
  record.receivedTime = row.Int64(4);
  record.sentTime = row.Int64(5);
  record.objectName = row.Text(6);
  record.sentStatus = row.Int(7);
  record.senderId = row.Text(8);
  record.extra = row.Text(9);
  record.uid = row.Text(10);
  return record;
}

}  // namespace

bool CMessageStore::RowExists(const char* sql, StoreText id, int type) {
  StoreStatement statement(*this, sql);
  if (!statement) return false;
  statement.BindText(1, id);
  statement.BindInt(2, type);
  return statement.Step() == SQLITE_ROW;
}

bool CMessageStore::IsDuplicate(StoreText targetId, int type, int64_t sentTime, StoreText senderId,
                                StoreText objectName, StoreText content, StoreText uid, StoreText origin) {
  // A row written from an origin is known by it alone: its content may have
  // changed since, and another message may have the same.
  if (!origin.empty()) return RowOfOrigin(origin) != 0;
  if (!uid.empty()) {
    StoreStatement statement(*this, kDuplicateByUid);
    if (!statement) return false;
    statement.BindText(1, uid);
    return statement.Step() == SQLITE_ROW;
  }
  // Without the server's id, only the same message again is a duplicate: two
  // different messages of one sender may share a millisecond.
  // Such rows are few (sends not yet acknowledged, messages without an id):
  // an index of their own ends the search at once.
  StoreStatement statement(*this, kDuplicateWithoutUid);
  if (!statement) return false;
  statement.BindText(1, targetId);
  statement.BindInt(2, type);
  statement.BindInt64(3, sentTime);
  statement.BindText(4, senderId);
  statement.BindText(5, objectName);
  statement.BindText(6, content);
  return statement.Step() == SQLITE_ROW;
}

int64_t CMessageStore::RowOfOrigin(StoreText origin) {
  if (origin.empty() || !IsStoreOpen()) return 0;
  StoreStatement statement(*this, "SELECT id FROM ZVT_MESSAGE WHERE extra_column6=? LIMIT 1");
  if (!statement) return 0;
  statement.BindText(1, origin);
  return statement.Step() == SQLITE_ROW ? statement.Int64(0) : 0;
}

int64_t CMessageStore::InsertMessage(StoreText targetId, int type, StoreText objectName, StoreText senderId,
                                     StoreText content, int direction, int notCounted, int sentStatus,
                                     int64_t receivedTime, int64_t sentTime, int64_t clockOffset,
                                     StoreText uid, int receivedStatus, int mentioned) {
  const InsertResult result = InsertMessageWithOutcome(targetId, type, objectName, senderId, content,
                                                       direction, notCounted, sentStatus, receivedTime,
                                                       sentTime, clockOffset, uid, receivedStatus, mentioned);
  if (result.outcome == InsertResult::Outcome::kClosed) return 0;
  return result.outcome == InsertResult::Outcome::kStored ? result.rowId : -1;
}

InsertResult CMessageStore::InsertMessageWithOutcome(StoreText targetId, int type, StoreText objectName,
                                                     StoreText senderId, StoreText content, int direction,
                                                     int notCounted, int sentStatus, int64_t receivedTime,
                                                     int64_t sentTime, int64_t clockOffset, StoreText uid,
                                                     int receivedStatus, int mentioned, StoreText origin) {
  using Outcome = InsertResult::Outcome;
  if (!IsStoreOpen()) return {Outcome::kClosed, 0};
  auto hold = HoldConnectionUnlessEnded();
  if (!hold) return {Outcome::kClosed, 0};
  CLockGuard guard(m_insertMutex);
  // The checks, the row and its conversation in one transaction; inside a
  // sync page's, that one serves.
  // A caller's transaction the database rolled back under it (a full disk,
  // an I/O error) takes no more rows: one now would be written alone, outside
  // the page it belongs to, and never told of once that page is fetched again.
  if (m_transactionDepth > 0 && !InTransaction()) return {};
  std::optional<StoreTransaction> transaction;
  if (!InTransaction()) {
    transaction.emplace(*this);
    if (!transaction->Began()) return {};
  }

  const int64_t corrected = NowMilliseconds() - clockOffset;
  auto supplied = [corrected]() {
    return corrected >= kEarliestPlausibleTime ? corrected : NowMilliseconds();
  };
  if (sentTime < 1) sentTime = supplied();
  if (receivedTime < 1) receivedTime = supplied();

  std::string currentUser;
  if ((direction & 1) == 0) {
    currentUser = CurrentUserId();
    senderId = currentUser;
    if (receivedStatus == 0) receivedStatus = kReceivedRead;
    notCounted = 1;
  }
  if (type == kConversationChatRoom) {
    if (receivedStatus == 0) receivedStatus = kReceivedRead;
    notCounted = 1;
  }

  // A row of the user's not yet answered (written now or kept since it was
  // written) sorts no earlier than what the conversation holds: own rows
  // written before it may hold the server's times by now, and what came from
  // others came before it was written (or before it goes, which gives it the
  // server's later time). Before the duplicate check, so the same message
  // again finds the time it was given.
  if ((direction & 1) == 0 && uid.empty() && (sentStatus == kSentSending || sentStatus == kSentFailed)) {
    StoreStatement newest(*this, kNewestTime);
    if (!newest) return {};
    newest.BindText(1, targetId);
    newest.BindInt(2, type);
    newest.BindInt64(3, sentTime);
    if (newest.Step() == SQLITE_ROW) sentTime = std::max(sentTime, newest.Int64(0));
  }

  if (IsDuplicate(targetId, type, sentTime, senderId, objectName, content, uid, origin))
    return {Outcome::kDuplicate};

  int64_t rowId = -1;
  {
    StoreStatement statement(*this, kInsertMessage);
    if (!statement) return {};
    statement.BindText(1, targetId);
    statement.BindInt(2, type);
    statement.BindText(3, objectName);
    statement.BindText(4, senderId);
    statement.BindText(5, content);
    statement.BindInt(6, direction);
    statement.BindInt(7, receivedStatus);
    statement.BindInt(8, sentStatus);
    statement.BindInt64(9, receivedTime);
    statement.BindInt64(10, sentTime);
    statement.BindInt(11, notCounted);
    // No uid is stored as NULL: such rows stay out of the uid index.
    statement.BindText(12, uid.empty() ? StoreText(nullptr) : uid);
    statement.BindInt(13, mentioned);
    statement.BindText(14, origin.empty() ? StoreText(nullptr) : origin);
    // The connection is shared by every thread: hold it from the insert to
    // reading its row id, so another thread's insert cannot come between.
    sqlite3* db = sqlite3_db_handle(statement.get());
    sqlite3_mutex_enter(sqlite3_db_mutex(db));
    if (statement.Step() == SQLITE_DONE) rowId = sqlite3_last_insert_rowid(db);
    sqlite3_mutex_leave(sqlite3_db_mutex(db));
  }
  if (rowId < 0) return {};
  LogInfo("last_insert_rowid:%lld", static_cast<long long>(rowId));
  // Counted once per conversation as the transaction commits.
  if (notCounted == 0 && !m_unreadCounts.empty()) ++m_unreadCounts.back()[{targetId.str(), type}];

  if (m_knownConversations == nullptr || m_knownConversations->count({targetId.str(), type}) == 0) {
    const bool publicService = type == kConversationAppPublicService || type == kConversationPublicService;
    bool exists = false;
    {
      StoreStatement statement(*this, kConversationExists);
      statement.BindText(1, targetId);
      statement.BindInt(2, type);
      exists = statement && statement.Step() == SQLITE_ROW;
    }
    if (!exists && !publicService) {
      exists = InsertConversation(targetId, type, sentTime, "");
    } else if (!exists &&
               RowExists("SELECT 1 FROM ZVT_USER WHERE user_id=? AND category_id=?", targetId, type)) {
      exists = InsertConversation(targetId, type, sentTime, "");
      if (exists) {
        ExecuteSql(
            "UPDATE ZVT_CONVERSATION SET conversation_title=(SELECT user_name FROM ZVT_USER WHERE "
            "ZVT_CONVERSATION.target_id=user_id AND ZVT_CONVERSATION.category_id=category_id) "
            "WHERE category_id IN(7,8)");
      }
    }
    if (exists && m_knownConversations != nullptr) m_knownConversations->emplace(targetId.str(), type);
  }
  if (transaction && !transaction->Commit()) return {};
  return {Outcome::kStored, rowId};
}

bool CMessageStore::InsertConversation(StoreText targetId, int type, int64_t lastTime, const char* title) {
  if (targetId.null()) return false;
  if (lastTime == 0) lastTime = NowMilliseconds();
  StoreStatement statement(
      *this,
      "INSERT INTO ZVT_CONVERSATION(target_id,category_id,last_time,conversation_title) VALUES(?,?,?,?)");
  if (!statement) return false;
  statement.BindText(1, targetId);
  statement.BindInt(2, type);
  statement.BindInt64(3, lastTime);
  statement.BindText(4, title);
  return statement.Step() == SQLITE_DONE;
}

bool CMessageStore::GetHistoryMessages(const char* targetId, int type, const char* objectName,
                                       int64_t anchorRowId, int count, bool older,
                                       std::vector<MessageRecord>& records) {
  if (!IsStoreOpen()) return false;
  int64_t anchorTime = 0;
  // Messages sharing the anchor's send time are told apart by row id, so a
  // page never skips them.
  int64_t anchorId = anchorRowId;
  if (anchorRowId == -1) {
    // Past every message: the same page as one past the store's newest send
    // time, without scanning the whole table for it.
    anchorTime = INT64_MAX;
    anchorId = INT64_MAX;
  } else {
    StoreStatement anchor(*this, "SELECT send_time FROM ZVT_MESSAGE WHERE id=?");
    if (!anchor) return false;
    anchor.BindInt64(1, anchorRowId);
    if (anchor.Step() == SQLITE_ROW) anchorTime = anchor.Int64(0);
  }

  const bool byName = HasText(objectName);
  std::string sql = std::string(kMessageColumns) + "WHERE target_id=? AND category_id=? AND (send_time,id)" +
                    (older ? "<(?,?)" : ">(?,?)");
  if (byName) sql += " AND clazz_name=?";
  sql += older ? " ORDER BY send_time DESC,id DESC LIMIT ?" : " ORDER BY send_time ASC,id ASC LIMIT ?";

  StoreStatement statement(*this, sql);
  if (!statement) return false;
  int index = 1;
  statement.BindText(index++, targetId);
  statement.BindInt(index++, type);
  statement.BindInt64(index++, anchorTime);
  statement.BindInt64(index++, anchorId);
  if (byName) statement.BindText(index++, objectName);
  statement.BindInt(index++, count);

  records.clear();
  while (statement.Step() == SQLITE_ROW)
    records.push_back(ReadHistoryRow(statement, targetId, type));
  return !records.empty();
}

bool CMessageStore::GetUnreadMentionedMessages(const char* targetId, int type,
                                               std::vector<MessageRecord>& records) {
  records.clear();
  StoreStatement statement(*this, std::string(kMessageColumns) +
                                      "WHERE extra_column3=1 AND target_id=? AND category_id=? "
                                      "ORDER BY send_time DESC LIMIT 10");
  if (!statement) return false;
  statement.BindText(1, targetId);
  statement.BindInt(2, type);
  while (statement.Step() == SQLITE_ROW)
    records.push_back(ReadHistoryRow(statement, targetId, type));
  std::reverse(records.begin(), records.end());
  return !records.empty();
}

bool CMessageStore::ReadMessage(StoreText uid, int64_t rowId, MessageRecord& record) {
  const bool byUid = !uid.null();
  std::string sql =
      "SELECT target_id, category_id,content,message_direction,read_status,receive_time,send_time,clazz_name,"
      "send_status,sender_id,IFNULL(extra_content,''),";
  sql += byUid ? "id FROM ZVT_MESSAGE WHERE extra_column5=?"
               : "IFNULL(extra_column5,'') FROM ZVT_MESSAGE WHERE id=?";
  StoreStatement statement(*this, sql);
  if (!statement) return false;
  if (byUid) {
    statement.BindText(1, uid);
  } else {
    statement.BindInt64(1, rowId);
  }
  if (statement.Step() != SQLITE_ROW) return false;
  record.targetId = statement.Text(0);
  record.conversationType = statement.Int(1);
  record.content = TrimAfterLastBrace(statement.Text(2));
  record.received = statement.Int(3) != 0;
  record.receivedStatus = statement.Int(4);
  record.receivedTime = statement.Int64(5);
  record.sentTime = statement.Int64(6);
  record.objectName = statement.Text(7);
  record.sentStatus = statement.Int(8);
  record.senderId = statement.Text(9);
  record.extra = statement.Text(10);
  if (byUid) {
    record.uid = uid.str();
    record.rowId = statement.Int64(11);
  } else {
    record.uid = statement.Text(11);
    record.rowId = rowId;
  }
  record.reserved = 0;
  return true;
}

bool CMessageStore::GetMessage(int64_t rowId, MessageRecord& record) {
  return ReadMessage(nullptr, rowId, record);
}

bool CMessageStore::GetMessageByUId(StoreText uid, MessageRecord& record) {
  if (uid.null()) return false;
  return ReadMessage(uid, 0, record);
}

int64_t CMessageStore::GetMessageSendTime(int64_t rowId) {
  if (rowId <= 0) return 0;
  StoreStatement statement(*this, "SELECT send_time FROM ZVT_MESSAGE WHERE id=?");
  if (!statement) return 0;
  statement.BindInt64(1, rowId);
  return statement.Step() == SQLITE_ROW ? statement.Int64(0) : 0;
}

bool CMessageStore::GetLatestSendTime(int type, const char* targetId, bool received, int64_t& time) {
  std::string sql = "SELECT DISTINCT MAX(send_time) FROM ZVT_MESSAGE";
  if (type != 0) {
    sql += " WHERE category_id=? AND target_id=? ";
    sql += received ? "AND message_direction=1" : "AND send_status=30";
  }
  StoreStatement statement(*this, sql);
  if (!statement) return false;
  if (type != 0) {
    statement.BindInt(1, type);
    statement.BindText(2, targetId);
  }
  const int code = statement.Step();
  if (code == SQLITE_ROW) {
    time = statement.Int64(0);
    return true;
  }
  if (code == SQLITE_DONE) {
    time = 0;
    return true;
  }
  return false;
}

RowUpdate CMessageStore::SetMessageSendResult(int64_t rowId, int64_t sentTime, StoreText uid) {
  const bool sent = sentTime >= 1;
  RowUpdate update;
  auto hold = HoldConnectionUnlessEnded();
  if (!hold) return update;
  // The row and the unsent rows around it together, so no crash leaves half of it.
  std::optional<StoreTransaction> transaction;
  if (sent && !InTransaction()) {
    transaction.emplace(*this);
    if (!transaction->Began()) return update;
  }
  {
    StoreStatement statement(*this, sent ? kSendResultSent : kSendResultFailed);
    if (!statement) return update;
    int index = 1;
    statement.BindText(index++, uid.empty() ? StoreText(nullptr) : uid);
    if (sent) statement.BindInt64(index++, sentTime);
    statement.BindInt64(index++, rowId);
    update.done = statement.Step() == SQLITE_DONE;
    if (update.done) update.changed = sqlite3_changes(sqlite3_db_handle(statement.get()));
  }
  if (!sent || !update.done || update.changed == 0) return update;
  {
    StoreStatement around(*this, kUnsentAroundAnswered);
    if (!around) return {};
    around.BindInt64(1, sentTime);
    around.BindInt64(2, rowId);
    if (around.Step() != SQLITE_DONE) return {};
  }
  if (transaction && !transaction->Commit()) return {};
  return update;
}

bool CMessageStore::SetMessageExtra(int64_t rowId, const char* text) {
  StoreStatement statement(*this, "UPDATE ZVT_MESSAGE SET extra_content=? WHERE id=?");
  if (!statement) return false;
  statement.BindText(1, text);
  statement.BindInt64(2, rowId);
  return statement.Step() == SQLITE_DONE;
}

bool CMessageStore::SetMessageReceivedStatus(int64_t rowId, int status) {
  StoreStatement statement(*this, std::string("UPDATE ZVT_MESSAGE SET read_status=?, extra_column1=") +
                                      (status > 0 ? "1" : "0") + ",extra_column3=0 WHERE id=?");
  if (!statement) return false;
  statement.BindInt(1, status);
  statement.BindInt64(2, rowId);
  return statement.Step() == SQLITE_DONE;
}

bool CMessageStore::SetMessageSentStatus(int64_t rowId, int status) {
  StoreStatement statement(*this, "UPDATE ZVT_MESSAGE SET send_status=? WHERE id=?");
  if (!statement) return false;
  statement.BindInt(1, status);
  statement.BindInt64(2, rowId);
  return statement.Step() == SQLITE_DONE;
}

bool CMessageStore::SetMessageContent(int64_t rowId, const char* content, const char* objectName) {
  const bool withName = HasText(objectName);
  StoreStatement statement(*this, std::string("UPDATE ZVT_MESSAGE SET content=?") +
                                      (withName ? ",clazz_name=?,extra_column3=0" : "") + " WHERE id=?");
  if (!statement) return false;
  int index = 1;
  statement.BindText(index++, content);
  if (withName) statement.BindText(index++, objectName);
  statement.BindInt64(index++, rowId);
  return statement.Step() == SQLITE_DONE;
}

bool CMessageStore::MarkSentMessagesRead(const char* targetId, int type, int64_t time) {
  StoreStatement statement(
      *this,
      "UPDATE ZVT_MESSAGE SET send_status=50 WHERE send_status=30 AND message_direction=0 "
      "AND target_id=? AND category_id=? AND send_time<=?");
  if (!statement) return false;
  statement.BindText(1, targetId);
  statement.BindInt(2, type);
  statement.BindInt64(3, time);
  return statement.Step() == SQLITE_DONE;
}

bool CMessageStore::ClearUnreadStatusUntil(const char* targetId, int type, int64_t time) {
  StoreStatement statement(*this,
                           "UPDATE ZVT_MESSAGE SET read_status=1,extra_column1=1,extra_column3=0 WHERE "
                           "message_direction=1 AND target_id=? AND category_id=? AND send_time<=?");
  if (!statement) return false;
  statement.BindText(1, targetId);
  statement.BindInt(2, type);
  statement.BindInt64(3, time);
  return statement.Step() == SQLITE_DONE;
}

bool CMessageStore::ClearUnreadStatus(const char* targetId, int type) {
  StoreStatement statement(
      *this,
      "UPDATE ZVT_MESSAGE SET read_status=(case read_status when 0 then 1 else read_status "
      "end),extra_column1=1,extra_column3=0 WHERE target_id=? AND category_id=?");
  if (!statement) return false;
  statement.BindText(1, targetId);
  statement.BindInt(2, type);
  return statement.Step() == SQLITE_DONE;
}

bool CMessageStore::DeleteMessages(const std::vector<int64_t>& rowIds) {
  if (rowIds.empty()) return false;
  // Bound in chunks well below SQLite's limit on parameters.
  constexpr size_t kChunk = 500;
  bool done = true;
  for (size_t start = 0; start < rowIds.size(); start += kChunk) {
    const size_t count = std::min(kChunk, rowIds.size() - start);
    std::string sql = "DELETE FROM ZVT_MESSAGE WHERE id IN(";
    for (size_t i = 0; i < count; ++i)
      sql += i == 0 ? "?" : ",?";
    sql += ")";
    StoreStatement statement(*this, sql);
    if (!statement) return false;
    for (size_t i = 0; i < count; ++i)
      statement.BindInt64(static_cast<int>(i + 1), rowIds[start + i]);
    done = statement.Step() == SQLITE_DONE && done;
  }
  return done;
}

bool CMessageStore::ClearMessages(const char* targetId, int type, bool compact) {
  bool done = false;
  {
    StoreStatement statement(*this, "DELETE FROM ZVT_MESSAGE WHERE target_id=? AND category_id=?");
    if (!statement) return false;
    statement.BindText(1, targetId);
    statement.BindInt(2, type);
    done = statement.Step() == SQLITE_DONE;
  }
  if (compact) return ExecuteSql("VACUUM");
  return done;
}

bool CMessageStore::RemoveConversation(const char* targetId, int type) {
  if (targetId == nullptr) return false;
  bool done = false;
  {
    StoreStatement statement(*this, "DELETE FROM ZVT_CONVERSATION WHERE target_id=? AND category_id=?");
    if (!statement) return false;
    statement.BindText(1, targetId);
    statement.BindInt(2, type);
    done = statement.Step() == SQLITE_DONE;
  }
  ClearUnreadStatus(targetId, type);
  return done;
}

}  // namespace Zuvonet
