// Conversation rows: the list and single reads with their latest message and
// counts, top flag, drafts, titles, receipt columns and unread counts.

#include "messaging/core/base/Clock.h"
#include "messaging/core/base/FileUtil.h"
#include "messaging/core/store/MessageStore.h"
#include "messaging/core/store/StoreStatement.h"

#include <sqlite3.h>

#include <algorithm>
#include <string>

namespace Zuvonet {

namespace {

// Types are numbers, so the list may be written into the statement.
std::string TypeList(const std::vector<int32_t>& types) {
  std::string list;
  for (int32_t type : types) {
    if (!list.empty()) list += ",";
    list += std::to_string(type);
  }
  return list;
}

struct LatestMessage {
  bool found = false;
  std::string content, objectName, senderId, uid;
  int64_t id = -1;
  int direction = 0;
  int readStatus = 1;
  int sendStatus = 30;
  int64_t receiveTime = 0;
  int64_t sendTime = 0;
  int unread = 0;
  int mentions = 0;
};

// Completes conversation rows. Its statements are prepared once per read and
// run again for every row. The latest message comes from the (target, type,
// send time) index; the two counts are read apart, from the partial indexes
// of unread and mentioning messages.
class ConversationReader {
 public:
  explicit ConversationReader(CMessageStore& store)
      : m_userPush(store, "SELECT block_push FROM ZVT_USER WHERE user_id=? AND category_id=?"),
        m_groupPush(store, "SELECT block_push FROM ZVT_GROUP WHERE group_id=? AND category_id=?"),
        m_latest(
            store,
            "SELECT IFNULL(content,''),IFNULL(clazz_name,''),IFNULL(sender_id,''),id,"
            "IFNULL(message_direction,0),IFNULL(read_status,1),IFNULL(send_status,30),IFNULL(receive_time,0),"
            "IFNULL(send_time,0),IFNULL(extra_column5,'') FROM ZVT_MESSAGE WHERE target_id=? AND "
            "category_id=? ORDER BY send_time DESC,id DESC LIMIT 1"),
        m_counts(
            store,
            "SELECT (SELECT IFNULL(SUM(unread),0) FROM ZVT_UNREAD WHERE target_id=?1 AND category_id=?2),"
            "(SELECT COUNT(*) FROM ZVT_MESSAGE WHERE target_id=?1 AND category_id=?2 AND extra_column3=1)") {}

  // The push setting of the conversation's user (types 1, 5, 7, 8) or group
  // row; 0 without one.
  int ReadBlockPush(const char* targetId, int type) {
    StoreStatement& statement = IsUserType(type) ? m_userPush : m_groupPush;
    if (!Rebind(statement, targetId, type)) return 0;
    return statement.Step() == SQLITE_ROW ? statement.Int(0) : 0;
  }

  // False when it cannot be read; `latest` is then untouched.
  bool ReadLatestMessage(const char* targetId, int type, LatestMessage& latest) {
    LatestMessage read;
    if (!Rebind(m_latest, targetId, type)) return false;
    const int code = m_latest.Step();
    if (code == SQLITE_ROW) {
      read.found = true;
      read.content = TrimAfterLastBrace(m_latest.Text(0));
      read.objectName = m_latest.Text(1);
      read.senderId = m_latest.Text(2);
      read.id = m_latest.Int64(3);
      read.direction = m_latest.Int(4);
      read.readStatus = m_latest.Int(5);
      read.sendStatus = m_latest.Int(6);
      read.receiveTime = m_latest.Int64(7);
      read.sendTime = m_latest.Int64(8);
      read.uid = m_latest.Text(9);
    } else if (code != SQLITE_DONE) {
      return false;
    }
    if (read.found) {
      if (!Rebind(m_counts, targetId, type) || m_counts.Step() != SQLITE_ROW) return false;
      read.unread = m_counts.Int(0);
      read.mentions = m_counts.Int(1);
    }
    latest = std::move(read);
    return true;
  }

 private:
  static bool Rebind(StoreStatement& statement, const char* targetId, int type) {
    if (!statement) return false;
    sqlite3_reset(statement.get());
    statement.BindText(1, targetId);
    statement.BindInt(2, type);
    return true;
  }

  StoreStatement m_userPush, m_groupPush, m_latest, m_counts;
};

// The row's own columns, as the list and the single read select them.
struct ConversationRow {
  std::string targetId;
  int type = 0;
  std::string title, draft, extra;
  int top = 0;
  int64_t lastTime = 0;
  int64_t receiptTime = 0;
  int receiptMarker = 0;
};

// Completes the row with its push setting and latest message. A part that
// cannot be read stays at its empty value.
ConversationRecord CompleteRow(ConversationReader& reader, const ConversationRow& row) {
  ConversationRecord record;
  record.targetId = row.targetId;
  record.conversationType = row.type;
  record.title = row.title;
  record.draft = row.draft;
  record.extra = row.extra;
  record.top = row.top;
  record.lastTime = row.lastTime;
  record.receiptTime = row.receiptTime;
  record.receiptMarker = row.receiptMarker;
  record.notificationStatus = reader.ReadBlockPush(row.targetId.c_str(), row.type);

  LatestMessage latest;
  reader.ReadLatestMessage(row.targetId.c_str(), row.type, latest);
  record.unreadCount = latest.unread;
  record.hasUnreadMention = latest.mentions != 0;
  record.senderId = latest.senderId;
  record.objectName = latest.objectName;
  record.uid = latest.uid;
  record.content = latest.content;
  record.latestMessageId = latest.id;
  record.latestReceived = latest.direction != 0 ? 1 : 0;
  record.receivedStatus = latest.readStatus;
  record.sentStatus = latest.sendStatus;
  record.sentTime = latest.found ? latest.sendTime : row.lastTime;
  record.receivedTime = latest.receiveTime;
  return record;
}

// Reads the columns title..receipt marker starting at `first`.
void ReadRowColumns(const StoreStatement& statement, int first, ConversationRow& row) {
  row.title = statement.Text(first);
  row.draft = statement.Text(first + 1);
  row.top = statement.Int(first + 2);
  row.lastTime = statement.Int64(first + 3);
  row.extra = statement.Text(first + 4);
  row.receiptTime = statement.Int64(first + 5);
  row.receiptMarker = statement.Int(first + 6);
}

int64_t CountOrFailure(StoreStatement& statement) {
  if (!statement || statement.Step() != SQLITE_ROW) return -1;
  return statement.Int64(0);
}

}  // namespace

bool CMessageStore::GetConversationList(const std::vector<int32_t>& types,
                                        std::vector<ConversationRecord>& records) {
  const std::string list = TypeList(types);
  if (list.empty()) return false;

  std::vector<ConversationRow> rows;
  {
    StoreStatement statement(
        *this,
        "SELECT "
        "target_id,category_id,IFNULL(conversation_title,''),IFNULL(draft_message,''),IFNULL(is_top,0),"
        "IFNULL(last_time,?),IFNULL(extra_column5,''),IFNULL(extra_column2,''),IFNULL(extra_column4,'') "
        "FROM ZVT_CONVERSATION WHERE category_id IN(" +
            list + ") ORDER BY IFNULL(is_top,0) DESC");
    if (!statement) return false;
    statement.BindInt64(1, NowMilliseconds());
    while (statement.Step() == SQLITE_ROW) {
      ConversationRow row;
      row.targetId = statement.Text(0);
      row.type = statement.Int(1);
      ReadRowColumns(statement, 2, row);
      rows.push_back(std::move(row));
    }
  }
  if (rows.empty()) return false;

  std::vector<ConversationRecord> read;
  read.reserve(rows.size());
  ConversationReader reader(*this);
  for (const ConversationRow& row : rows)
    read.push_back(CompleteRow(reader, row));
  std::stable_sort(read.begin(), read.end(), [](const ConversationRecord& a, const ConversationRecord& b) {
    if (a.top != b.top) return a.top > b.top;
    return a.sentTime > b.sentTime;
  });
  records = std::move(read);
  return true;
}

bool CMessageStore::GetConversation(const char* targetId, int type, ConversationRecord& record) {
  if (targetId == nullptr) return false;
  auto hold = HoldConnectionUnlessEnded();
  if (!hold) return false;
  CLockGuard guard(m_generalMutex);
  ConversationRow row;
  {
    StoreStatement statement(
        *this,
        "SELECT IFNULL(conversation_title,''),IFNULL(draft_message,''),IFNULL(is_top,0),IFNULL(last_time,?),"
        "IFNULL(extra_column5,''),IFNULL(extra_column2,''),IFNULL(extra_column4,'') FROM ZVT_CONVERSATION "
        "WHERE target_id=? AND category_id=?");
    if (!statement) return false;
    statement.BindInt64(1, NowMilliseconds());
    statement.BindText(2, targetId);
    statement.BindInt(3, type);
    if (statement.Step() != SQLITE_ROW) return false;
    row.targetId = targetId;
    row.type = type;
    ReadRowColumns(statement, 0, row);
  }
  ConversationReader reader(*this);
  record = CompleteRow(reader, row);
  return true;
}

bool CMessageStore::ClearConversations(const std::vector<int32_t>& types) {
  const std::string list = TypeList(types);
  if (list.empty()) return false;
  if (!ExecuteSql("DELETE FROM ZVT_CONVERSATION WHERE category_id IN(" + list + ")")) return false;
  return ExecuteSql("DELETE FROM ZVT_MESSAGE WHERE category_id IN(" + list + ")");
}

bool CMessageStore::SetConversationToTop(const char* targetId, int type, bool top) {
  StoreStatement statement(*this, std::string("UPDATE ZVT_CONVERSATION SET is_top=?") +
                                      (top ? ",last_time=?,top_time=?" : "") +
                                      " WHERE target_id=? AND category_id=?");
  if (!statement) return false;
  int index = 1;
  statement.BindInt(index++, top ? 1 : 0);
  if (top) {
    const int64_t now = NowMilliseconds();
    statement.BindInt64(index++, now);
    statement.BindInt64(index++, now);
  }
  statement.BindText(index++, targetId);
  statement.BindInt(index++, type);
  return statement.StepDone();
}

bool CMessageStore::GetDraft(const char* targetId, int type, std::string& text) {
  StoreStatement statement(*this,
                           "SELECT draft_message FROM ZVT_CONVERSATION WHERE target_id=? AND category_id=?");
  if (!statement) return false;
  statement.BindText(1, targetId);
  statement.BindInt(2, type);
  if (statement.Step() != SQLITE_ROW) return false;
  text = statement.Text(0);
  return true;
}

bool CMessageStore::SaveDraft(const char* targetId, int type, const char* text) {
  if (targetId == nullptr) return false;
  const bool exists =
      RowExists("SELECT 1 FROM ZVT_CONVERSATION WHERE target_id=? AND category_id=?", targetId, type);
  StoreStatement statement(*this, exists
                                      ? "UPDATE ZVT_CONVERSATION SET draft_message=? WHERE target_id=? AND "
                                        "category_id=?"
                                      : "INSERT INTO ZVT_CONVERSATION(draft_message,target_id,category_id,"
                                        "last_time) VALUES(?,?,?,?)");
  if (!statement) return false;
  statement.BindText(1, text);
  statement.BindText(2, targetId);
  statement.BindInt(3, type);
  if (!exists) statement.BindInt64(4, NowMilliseconds());
  return statement.StepDone();
}

bool CMessageStore::SetConversationTitle(const char* targetId, int type, const char* title) {
  StoreStatement statement(
      *this, "UPDATE ZVT_CONVERSATION SET conversation_title=? WHERE target_id=? AND category_id=?");
  if (!statement) return false;
  statement.BindText(1, title);
  statement.BindText(2, targetId);
  statement.BindInt(3, type);
  return statement.StepDone();
}

bool CMessageStore::SetConversationReceiptInfo(const char* targetId, int type, int64_t receiptTime,
                                               const char* flag) {
  StoreStatement statement(
      *this,
      "UPDATE ZVT_CONVERSATION SET extra_column2=?,extra_column4=? WHERE target_id=? AND category_id=?");
  if (!statement) return false;
  statement.BindInt64(1, receiptTime);
  statement.BindText(2, flag);
  statement.BindText(3, targetId);
  statement.BindInt(4, type);
  return statement.StepDone();
}

int64_t CMessageStore::GetTotalUnreadCount() {
  StoreStatement statement(*this, "SELECT IFNULL(SUM(unread),0) FROM ZVT_UNREAD WHERE category_id != 5");
  return CountOrFailure(statement);
}

int64_t CMessageStore::GetMessageCount(const char* targetId, int type, bool unreadOnly) {
  StoreStatement statement(
      *this, unreadOnly ? "SELECT IFNULL(SUM(unread),0) FROM ZVT_UNREAD WHERE target_id=? AND category_id=?"
                        : "SELECT COUNT(*) FROM ZVT_MESSAGE WHERE target_id=? AND category_id=?");
  if (!statement) return -1;
  statement.BindText(1, targetId);
  statement.BindInt(2, type);
  return CountOrFailure(statement);
}

int64_t CMessageStore::GetUnreadCountForTypes(const std::vector<int32_t>& types) {
  const std::string list = TypeList(types);
  if (list.empty()) return -1;
  StoreStatement statement(*this,
                           "SELECT IFNULL(SUM(unread),0) FROM ZVT_UNREAD WHERE category_id IN(" + list + ")");
  return CountOrFailure(statement);
}

}  // namespace Zuvonet
