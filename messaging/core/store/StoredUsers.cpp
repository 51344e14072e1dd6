// User and group rows: fetched users, push settings, the user's groups,
// discussions with their member lists, and followed public service accounts.
// A change of name also retitles the matching conversation.

#include "messaging/core/base/Clock.h"
#include "messaging/core/base/ProtocolLog.h"
#include "messaging/core/proto/Topics.h"
#include "messaging/core/store/MessageStore.h"
#include "messaging/core/store/StoreStatement.h"

#include <sqlite3.h>

#include <algorithm>
#include <string>

namespace Zuvonet {

// --- Users and push settings ---------------------------------------------------

bool CMessageStore::GetUserInfo(const char* userId, int type, UserRecord& record) {
  // Looks up one ZVT_USER row by id and category. The record is written only after a row is found,
  // so on false it keeps whatever the caller put in it.
  if (userId == nullptr) return false;
  StoreStatement statement(*this,
                           "SELECT user_name,portrait_url,block_push,user_settings FROM ZVT_USER WHERE "
                           "user_id=? AND category_id=?");
  if (!statement) return false;
  statement.BindText(1, userId);
  statement.BindInt(2, type);
  if (statement.Step() != SQLITE_ROW) return false;
  record.userId = userId;
  record.conversationType = type;
  record.name = statement.Text(0);
  record.portraitUrl = statement.Text(1);
  record.notificationStatus = statement.Int(2);
  record.settings = statement.Text(3);
  return true;
}

bool CMessageStore::SaveUserInfo(const char* userId, int type, const char* name, const char* portraitUrl) {
  // An existing row is updated and a missing one inserted; the binding order name, portrait, id,
  // category fits both statements.
  if (userId == nullptr) return false;
  // Update in place: replacing the row would drop the conversation's push
  // setting every time the user's name is fetched.
  StoreStatement statement(*this, HasUser(userId, type)
                                      ? "UPDATE ZVT_USER SET user_name=?,portrait_url=? WHERE user_id=? AND "
                                        "category_id=?"
                                      : "INSERT INTO ZVT_USER(user_name,portrait_url,user_id,category_id) "
                                        "VALUES(?,?,?,?)");
  bool done = false;
  if (statement) {
    statement.BindText(1, name);
    statement.BindText(2, portraitUrl);
    statement.BindText(3, userId);
    statement.BindInt(4, type);
    done = statement.Step() == SQLITE_DONE;
  }
  // The private conversation with this id is retitled whatever type was passed, and even when the
  // statement could not be prepared or the write failed.
  SetConversationTitle(userId, kConversationPrivate, name);
  return done;
}

// Both existence checks match on id and category together, so one id under two categories is two
// separate rows.
bool CMessageStore::HasUser(const char* userId, int type) {
  return RowExists("SELECT 1 FROM ZVT_USER WHERE user_id=? AND category_id=?", userId, type);
}

bool CMessageStore::HasGroup(const char* groupId, int type) {
  return RowExists("SELECT 1 FROM ZVT_GROUP WHERE group_id=? AND category_id=?", groupId, type);
}

bool CMessageStore::SetBlockPush(const char* targetId, int type, int value) {
  // Ids of a user type (IsUserType) go to ZVT_USER, all others to ZVT_GROUP. A missing row gets a
  // bare insert holding only the push setting, and the binding order value, id, category serves
  // all four statements.
  if (!IsStoreOpen() || targetId == nullptr) return false;
  const char* sql = nullptr;
  const bool publicService = type == kConversationAppPublicService || type == kConversationPublicService;
  // An account's row means it is followed: a setting alone must not make one.
  if (publicService && !HasUser(targetId, type)) return false;
  if (IsUserType(type)) {
    sql = HasUser(targetId, type) ? "UPDATE ZVT_USER SET block_push=? WHERE user_id=? AND category_id=?"
                                  : "INSERT INTO ZVT_USER(block_push,user_id,category_id) VALUES(?,?,?)";
  } else {
    sql = HasGroup(targetId, type) ? "UPDATE ZVT_GROUP SET block_push=? WHERE group_id=? AND category_id=?"
                                   : "INSERT INTO ZVT_GROUP(block_push,group_id,category_id) VALUES(?,?,?)";
  }
  StoreStatement statement(*this, sql);
  if (!statement) return false;
  statement.BindInt(1, value);
  statement.BindText(2, targetId);
  statement.BindInt(3, type);
  return statement.StepDone();
}

// --- Groups --------------------------------------------------------------------

bool CMessageStore::SaveGroup(const char* groupId, int type, const char* name, bool check) {
  if (groupId == nullptr) return false;
  // With check false no lookup is made and an INSERT is always tried, as AddGroup does; with check
  // true an existing row is renamed and keeps its create_time.
  const bool update = check && HasGroup(groupId, type);
  bool done = false;
  {
    // The braces end this statement's life before SetConversationTitle runs, so the group write is
    // finished before the conversation is touched.
    StoreStatement statement(*this,
                             update ? "UPDATE ZVT_GROUP SET group_name=? WHERE group_id=? AND category_id=?"
                                    : "INSERT INTO ZVT_GROUP(group_name,group_id,category_id,create_time) "
                                      "VALUES(?,?,?,?)");
    if (statement) {
      statement.BindText(1, name);
      statement.BindText(2, groupId);
      statement.BindInt(3, type);
      // Only the INSERT has a fourth placeholder, the creation time in milliseconds.
      if (!update) statement.BindInt64(4, NowMilliseconds());
      done = statement.Step() == SQLITE_DONE;
    }
  }
  SetConversationTitle(groupId, type, name);
  return done;
}

bool CMessageStore::AddGroup(const GroupRecord& group) {
  const std::string id = GroupRecordId(group);
  const std::string name = GroupRecordName(group);
  return SaveGroup(id.c_str(), kConversationGroup, name.c_str(), false);
}

bool CMessageStore::DeleteGroup(const char* groupId, int type) {
  // Besides the row, the group's conversation is removed through RemoveConversation, which runs
  // even when the DELETE failed; the result reports only the row delete.
  if (groupId == nullptr) return false;
  bool done = false;
  {
    StoreStatement statement(*this, "DELETE FROM ZVT_GROUP WHERE group_id=? AND category_id=?");
    if (statement) {
      statement.BindText(1, groupId);
      statement.BindInt(2, type);
      done = statement.Step() == SQLITE_DONE;
    }
  }
  RemoveConversation(groupId, type);
  return done;
}

bool CMessageStore::RemoveGroup(const char* groupId, int type) { return DeleteGroup(groupId, type); }

bool CMessageStore::RenameGroup(const char* groupId, int type, const char* name) {
  // Only an UPDATE is run, so a missing group is not created; an UPDATE that matches no row still
  // ends with SQLITE_DONE and returns true.
  if (groupId == nullptr) return false;
  bool done = false;
  {
    StoreStatement statement(*this, "UPDATE ZVT_GROUP SET group_name=? WHERE group_id=? AND category_id=?");
    if (statement) {
      statement.BindText(1, name);
      statement.BindText(2, groupId);
      statement.BindInt(3, type);
      done = statement.Step() == SQLITE_DONE;
    }
  }
  SetConversationTitle(groupId, type, name);
  return done;
}

std::vector<std::string> CMessageStore::GetGroupIds() {
  // Every group_id in the table is returned, whatever its category; a statement that cannot be
  // prepared gives an empty list.
  std::vector<std::string> ids;
  StoreStatement statement(*this, "SELECT group_id FROM ZVT_GROUP");
  if (!statement) return ids;
  while (statement.Step() == SQLITE_ROW)
    ids.push_back(statement.Text(0));
  return ids;
}

void CMessageStore::SyncGroups(const std::vector<GroupRecord>& groups) {
  if (!IsStoreOpen()) return;
  // Stored ids not in the incoming list are deleted, then every incoming group is saved. Example:
  // stored {g1,g2}, incoming {g2,g3} deletes g1, renames g2 and inserts g3.
  std::vector<std::string> stale = GetGroupIds();
  for (const GroupRecord& group : groups) {
    auto found = std::find(stale.begin(), stale.end(), GroupRecordId(group));
    if (found != stale.end()) stale.erase(found);
  }
  for (const std::string& id : stale)
    DeleteGroup(id.c_str(), kConversationGroup);
  for (const GroupRecord& group : groups) {
    const std::string id = GroupRecordId(group);
    const std::string name = GroupRecordName(group);
    // check is true here, so groups that already have a row are updated instead of inserted twice.
    SaveGroup(id.c_str(), kConversationGroup, name.c_str(), true);
  }
}

// --- Discussions -----------------------------------------------------------------

bool CMessageStore::SaveDiscussion(const char* discussionId, const DiscussionRecord& record, int memberCount,
                                   bool check) {
  if (discussionId == nullptr) return false;
  // The SQL's literal category 2 and kConversationDiscussion must name the same category, or
  // HasGroup will choose between UPDATE and INSERT on the wrong rows.
  const bool update = check && HasGroup(discussionId, kConversationDiscussion);
  bool done = false;
  {
    StoreStatement statement(*this,
                             update ? "UPDATE ZVT_GROUP SET group_name=?,admin_id=?,member_ids=?,"
                                      "invite_status=?,member_count=? WHERE group_id=? AND category_id=2"
                                    : "INSERT INTO ZVT_GROUP(group_name,admin_id,member_ids,invite_status,"
                                      "member_count,group_id,create_time,category_id) "
                                      "VALUES(?,?,?,?,?,?,?,2)");
    if (statement) {
      statement.BindText(1, record.name.c_str());
      statement.BindText(2, record.creatorId.c_str());
      statement.BindText(3, record.memberIds.c_str());
      statement.BindInt(4, record.inviteStatus);
      statement.BindInt(5, memberCount);
      statement.BindText(6, discussionId);
      // The UPDATE uses six placeholders and the INSERT seven; only the INSERT takes the creation
      // time.
      if (!update) statement.BindInt64(7, NowMilliseconds());
      done = statement.Step() == SQLITE_DONE;
    }
  }
  SetConversationTitle(discussionId, kConversationDiscussion, record.name.c_str());
  return done;
}

bool CMessageStore::GetDiscussion(const char* discussionId, DiscussionRecord& record) {
  // Fills the record only when a row is found; notificationStatus comes from block_push, the
  // column SetBlockPush writes for this id.
  if (discussionId == nullptr) return false;
  StoreStatement statement(*this,
                           "SELECT group_name,member_ids,admin_id,category_id,invite_status,block_push FROM "
                           "ZVT_GROUP WHERE group_id=? AND category_id=2");
  if (!statement) return false;
  statement.BindText(1, discussionId);
  if (statement.Step() != SQLITE_ROW) return false;
  record.discussionId = discussionId;
  record.name = statement.Text(0);
  record.memberIds = statement.Text(1);
  record.creatorId = statement.Text(2);
  record.conversationType = statement.Int(3);
  record.inviteStatus = statement.Int(4);
  record.notificationStatus = statement.Int(5);
  return true;
}

bool CMessageStore::SetDiscussionInviteStatus(const char* discussionId, int status) {
  // A discussion with no row gets a bare one holding only the invite status and category.
  if (discussionId == nullptr) return false;
  StoreStatement statement(*this,
                           HasGroup(discussionId, kConversationDiscussion)
                               ? "UPDATE ZVT_GROUP SET invite_status=? WHERE category_id=2 AND group_id=?"
                               : "INSERT INTO ZVT_GROUP(invite_status,group_id,category_id) VALUES(?,?,2)");
  if (!statement) return false;
  statement.BindInt(1, status);
  statement.BindText(2, discussionId);
  return statement.StepDone();
}

bool CMessageStore::GetDiscussionMemberIds(const char* discussionId, std::string& memberIds) {
  // member_ids is the line-feed separated list that AddDiscussionMembers and
  // RemoveDiscussionMember parse; memberIds is left untouched on false.
  if (discussionId == nullptr) return false;
  StoreStatement statement(*this, "SELECT member_ids FROM ZVT_GROUP WHERE category_id=2 AND group_id=?");
  if (!statement) return false;
  statement.BindText(1, discussionId);
  if (statement.Step() != SQLITE_ROW) return false;
  memberIds = statement.Text(0);
  return true;
}

namespace {

bool UpdateMemberList(CMessageStore& store, const char* discussionId, const std::string& memberIds,
                      int change) {
  // member_count is moved by change instead of being recounted from the list, so it stays right
  // only while change equals the number of entries added or removed.
  StoreStatement statement(
      store,
      "UPDATE ZVT_GROUP SET member_ids=?,member_count=member_count+? WHERE category_id=2 "
      "AND group_id=?");
  if (!statement) return false;
  statement.BindText(1, memberIds.c_str());
  statement.BindInt(2, change);
  statement.BindText(3, discussionId);
  return statement.StepDone();
}

}  // namespace

bool CMessageStore::AddDiscussionMembers(const char* discussionId, const std::vector<std::string>& userIds) {
  std::string members;
  // A discussion without a row or with an empty member list is refused, so this never starts a
  // list.
  if (!GetDiscussionMemberIds(discussionId, members) || members.empty()) return false;
  // A member already listed (or named twice) is listed and counted once.
  std::vector<std::string> listed;
  // Splits on line feeds, including the final piece: "a\nb" gives a and b, and a trailing line
  // feed would add an empty entry.
  for (size_t start = 0; start <= members.size();) {
    const size_t end = std::min(members.find('\n', start), members.size());
    listed.push_back(members.substr(start, end - start));
    start = end + 1;
  }
  int added = 0;
  // Example: list a,b and userIds b,c,c add c once, giving "a\nb\nc" and added 1.
  for (const std::string& id : userIds) {
    if (std::find(listed.begin(), listed.end(), id) != listed.end()) continue;
    listed.push_back(id);
    members += '\n';
    members += id;
    ++added;
  }
  // Nothing new means no write and success.
  if (added == 0) return true;
  return UpdateMemberList(*this, discussionId, members, added);
}

bool CMessageStore::RemoveDiscussionMember(const char* discussionId, const char* memberIds) {
  if (memberIds == nullptr) return false;
  std::string members;
  if (!GetDiscussionMemberIds(discussionId, members) || members.empty()) return false;
  // The appended line feed lets the last entry match the "\nid\n" pattern like the others.
  members += '\n';
  std::string pattern(1, '\n');
  pattern += memberIds;
  pattern += '\n';
  size_t at = members.find(pattern);
  // An id that is not found returns false without writing.
  if (at == std::string::npos) return false;
  int removed = 0;
  while (at != std::string::npos) {
    // The entry and its leading line feed go; the line feed after it stays.
    members.erase(at, pattern.size() - 1);
    ++removed;
    // From the line feed that stays, so a repeated entry right after goes too.
    at = members.find(pattern, at);
  }
  // Drops the line feed appended above before the list is stored.
  members.pop_back();
  return UpdateMemberList(*this, discussionId, members, -removed);
}

bool CMessageStore::RenameDiscussion(const char* discussionId, const char* name) {
  return RenameGroup(discussionId, kConversationDiscussion, name);
}

// --- Public service accounts -----------------------------------------------------

bool CMessageStore::SavePublicService(const char* accountId, int type, int64_t updateTime,
                                      const char* portraitUrl, const char* name, const char* profile) {
  // The profile is stored in user_settings, the column GetPublicServiceList reads back into
  // profile.
  if (accountId == nullptr) return false;
  // Update in place so that every pull keeps the account's push setting.
  StoreStatement statement(*this,
                           HasUser(accountId, type)
                               ? "UPDATE ZVT_USER SET update_time=?,user_settings=?,portrait_url=?,"
                                 "user_name=? WHERE user_id=? AND category_id=?"
                               : "INSERT INTO ZVT_USER(update_time,user_settings,portrait_url,user_name,"
                                 "user_id,category_id) VALUES(?,?,?,?,?,?)");
  if (!statement) return false;
  statement.BindInt64(1, updateTime);
  statement.BindText(2, profile);
  statement.BindText(3, portraitUrl);
  statement.BindText(4, name);
  statement.BindText(5, accountId);
  statement.BindInt(6, type);
  return statement.StepDone();
}

void CMessageStore::RemoveAccountData(const char* accountId, int type) {
  if (accountId == nullptr) return;
  // The three deletes run only while the connection is held and under m_generalMutex; a statement
  // that cannot be prepared is skipped and the others still run.
  auto hold = HoldConnectionUnlessEnded();
  if (!hold) return;
  CLockGuard guard(m_generalMutex);
  for (const char* sql : {"DELETE FROM ZVT_CONVERSATION WHERE target_id=? AND category_id=?",
                          "DELETE FROM ZVT_MESSAGE WHERE target_id=? AND category_id=?",
                          "DELETE FROM ZVT_USER WHERE user_id=? AND category_id=?"}) {
    StoreStatement statement(*this, sql);
    if (!statement) continue;
    statement.BindText(1, accountId);
    statement.BindInt(2, type);
    statement.Step();
  }
}

bool CMessageStore::GetPublicServiceList(std::vector<AccountRecord>& accounts) {
  // Categories 7 and 8 are the same set the digest and both delete methods use.
  StoreStatement statement(
      *this,
      "SELECT DISTINCT user_id,category_id,user_name,portrait_url,user_settings FROM ZVT_USER "
      "WHERE category_id IN(7,8)");
  if (!statement) return false;
  std::vector<AccountRecord> read;
  while (statement.Step() == SQLITE_ROW) {
    AccountRecord account;
    account.id = statement.Text(0);
    account.type = statement.Int(1);
    account.name = statement.Text(2);
    account.portraitUrl = statement.Text(3);
    account.profile = statement.Text(4);
    read.push_back(std::move(account));
  }
  // No rows returns false and leaves accounts unchanged.
  if (read.empty()) return false;
  accounts = std::move(read);
  return true;
}

void CMessageStore::GetPublicServiceDigest(std::string& digest, int64_t& latestUpdateTime) {
  StoreStatement statement(*this, "SELECT user_id,update_time FROM ZVT_USER WHERE category_id IN(7,8)");
  if (!statement) return;
  std::vector<std::string> ids;
  int64_t latest = 0;
  while (statement.Step() == SQLITE_ROW) {
    ids.push_back(statement.Text(0));
    latest = std::max(latest, statement.Int64(1));
  }
  // latestUpdateTime is written whenever the statement was prepared, 0 when no account has a row.
  latestUpdateTime = latest;
  // No ids, or only empty ones, leave the digest as it was.
  if (std::all_of(ids.begin(), ids.end(), [](const std::string& id) { return id.empty(); })) return;
  digest = SortedIdsDigest(std::move(ids));
}

bool CMessageStore::DeletePublicServices() {
  // Only the account rows go; their conversations and messages remain until
  // DeleteOrphanPublicServiceData runs.
  return ExecuteSql("DELETE FROM ZVT_USER WHERE category_id IN(7,8)");
}

bool CMessageStore::DeleteOrphanPublicServiceData() {
  // Removes conversations and messages in categories 7 and 8 with no ZVT_USER row of the same id
  // and category; the second delete runs even when the first fails.
  const bool conversations = ExecuteSql(
      "DELETE FROM ZVT_CONVERSATION WHERE ZVT_CONVERSATION.category_id IN(7,8) AND NOT EXISTS(SELECT 1 FROM "
      "ZVT_USER u WHERE u.user_id=ZVT_CONVERSATION.target_id AND "
      "u.category_id=ZVT_CONVERSATION.category_id)");
  const bool messages = ExecuteSql(
      "DELETE FROM ZVT_MESSAGE WHERE ZVT_MESSAGE.category_id IN(7,8) AND NOT EXISTS(SELECT 1 FROM ZVT_USER u "
      "WHERE u.user_id=ZVT_MESSAGE.target_id AND u.category_id=ZVT_MESSAGE.category_id)");
  if (!conversations || !messages) {
    // Each flag is logged as 1 for success and 0 for failure.
    LogInfo("Failed to delete account info:%d,%d.", conversations ? 1 : 0, messages ? 1 : 0);
  }
  return conversations && messages;
}

}  // namespace Zuvonet
