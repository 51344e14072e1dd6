#pragma once
// Discussions (type 2), the application's groups (type 3) and chat rooms
// (type 4): the requests that create, change, join and leave them, and what
// each successful answer changes in the store.

#include "messaging/core/api/Listeners.h"
#include "messaging/core/api/Records.h"
#include "messaging/core/command/Command.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Zuvonet {

// Two phases: "crDiz" gives the new id, then "invtDiz" invites the members.
// The discussion is stored only once both succeeded.
class CCreateInviteDiscussionCommand : public CCommand {
 public:
  CCreateInviteDiscussionCommand(const char* name, const IdSlot* members, int32_t count,
                                 CreateDiscussionListener* listener);
  void SendRequest() override;
  void DecodeResponse() override;
  void NotifyResult() override;

 private:
  std::string m_name;
  std::vector<std::string> m_memberIds;
  std::string m_discussionId;
  bool m_decoded = false;
  int m_phase = 0;
  CreateDiscussionListener* m_listener;
};

class CInviteMemberDiscussionCommand : public CStatusCommand {
 public:
  CInviteMemberDiscussionCommand(const char* discussionId, const IdSlot* members, int32_t count,
                                 PublishAckListener* listener);
  void SendRequest() override;

 protected:
  void ApplySuccess() override;

 private:
  std::string m_discussionId;
  std::vector<std::string> m_memberIds;
};

class CDiscussionInfoCommand : public CCommand {
 public:
  CDiscussionInfoCommand(const char* discussionId, DiscussionInfoListener* listener);
  void SendRequest() override;
  void DecodeResponse() override;
  void NotifyResult() override;

 private:
  std::string m_discussionId;
  DiscussionRecord m_record;
  DiscussionInfoListener* m_listener;
};

class CQuitDiscussionCommand : public CStatusCommand {
 public:
  CQuitDiscussionCommand(const char* discussionId, PublishAckListener* listener);
  void SendRequest() override;

 protected:
  void ApplySuccess() override;

 private:
  std::string m_discussionId;
};

class CRenameDiscussionCommand : public CStatusCommand {
 public:
  CRenameDiscussionCommand(const char* discussionId, const char* name, PublishAckListener* listener);
  void SendRequest() override;

 protected:
  void ApplySuccess() override;

 private:
  std::string m_discussionId;
  std::string m_name;
};

class CRemoveMemberDiscussionCommand : public CStatusCommand {
 public:
  CRemoveMemberDiscussionCommand(const char* discussionId, const char* userId, PublishAckListener* listener);
  void SendRequest() override;

 protected:
  void ApplySuccess() override;

 private:
  std::string m_discussionId;
  std::string m_userId;
};

// Invite status: 0 open, 1 closed.
class CInviteStatusDiscussionCommand : public CStatusCommand {
 public:
  CInviteStatusDiscussionCommand(const char* discussionId, int32_t status, PublishAckListener* listener);
  void SendRequest() override;

 protected:
  void ApplySuccess() override;

 private:
  std::string m_discussionId;
  int32_t m_inviteStatus;
};

// Two phases: "uGcmpr" compares the digest of the sorted ids; unless the
// server has the same list, "pGrps" uploads the groups in id order.
class CSyncGroupCommand : public CCommand {
 public:
  CSyncGroupCommand(const GroupRecord* groups, int32_t count, PublishAckListener* listener);
  void SendRequest() override;
  void DecodeResponse() override;
  void NotifyResult() override;

 private:
  std::vector<GroupRecord> m_groups;  // sorted by id
  bool m_sameList = false;
  int m_phase = 0;
  PublishAckListener* m_listener;
};

class CJoinGroupCommand : public CStatusCommand {
 public:
  CJoinGroupCommand(const GroupRecord& group, PublishAckListener* listener);
  void SendRequest() override;

 protected:
  void ApplySuccess() override;

 private:
  GroupRecord m_group;
};

class CQuitGroupCommand : public CStatusCommand {
 public:
  CQuitGroupCommand(const char* groupId, PublishAckListener* listener);
  void SendRequest() override;

 protected:
  void ApplySuccess() override;

 private:
  std::string m_groupId;
};

// "joinChrm", or "joinChrmR" for a room that must exist already. Keep-local 0
// starts the room afresh (only once the join succeeded); a successful join
// pulls the room's recent messages.
class CJoinChatroomCommand : public CCommand {
 public:
  CJoinChatroomCommand(const char* roomId, int32_t conversationType, int32_t count, bool existingOnly,
                       bool keepLocal, PublishAckListener* listener);
  void SendRequest() override;
  void DecodeResponse() override {}
  void NotifyResult() override;

 private:
  std::string m_roomId;
  int32_t m_conversationType;
  int32_t m_count;
  bool m_existingOnly;
  bool m_keepLocal;
  PublishAckListener* m_listener;
};

class CQuitChatroomCommand : public CStatusCommand {
 public:
  CQuitChatroomCommand(const char* roomId, int32_t conversationType, PublishAckListener* listener);
  void SendRequest() override;

 protected:
  void ApplySuccess() override;

 private:
  std::string m_roomId;
  int32_t m_conversationType;
};

// Order: 0, 1 or 2 as the server defines them.
class CQueryChatroomInfoCommand : public CCommand {
 public:
  CQueryChatroomInfoCommand(const char* roomId, int32_t count, int32_t order, ChatroomInfoListener* listener);
  void SendRequest() override;
  void DecodeResponse() override;
  void NotifyResult() override;

 private:
  std::string m_roomId;
  int32_t m_count;
  int32_t m_order;
  ChatroomInfoListener* m_listener;
};

}  // namespace Zuvonet
