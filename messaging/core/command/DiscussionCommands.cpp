/*
 * Builds and answers the discussion, group and chat-room requests. Each command copies its
 * caller's texts when it is built. SendRequest fills a protobuf input and queries a topic,
 * DecodeResponse reads the answer payload, and NotifyResult tells the listener and ends the
 * command. The two-phase commands keep m_phase and call SendRequest again from NotifyResult, so
 * one object carries both requests. Status-only commands put their store change in ApplySuccess,
 * which CStatusCommand runs only on success and before the acknowledgement. The chat-room commands
 * also reach the client core through a downcast that can give null.
 */
#include "messaging/core/command/DiscussionCommands.h"

#include "messaging/core/api/ResultCodes.h"
#include "messaging/core/base/ProtocolLog.h"
#include "messaging/core/client/ClientCore.h"
#include "messaging/core/command/MessageCommands.h"
#include "messaging/core/proto/Topics.h"
#include "messaging/core/store/MessageStore.h"
#include "proto/Payload.pb.h"

#include <algorithm>
#include <cstring>

namespace Zuvonet {

namespace {

// Null or a count below 1 gives no ids, so a negative count never reaches the size_t cast.
std::vector<std::string> SlotIds(const IdSlot* members, int32_t count) {
  if (members == nullptr || count < 1) return {};
  return IdSlotTexts(members, static_cast<size_t>(count));
}

// Puts a newline between ids and none at the end; for example {"a","b"} gives "a\nb", and an empty
// list gives "".
std::string JoinLines(const std::vector<std::string>& ids) {
  std::string text;
  for (const std::string& id : ids) {
    if (!text.empty()) text += '\n';
    text += id;
  }
  return text;
}

// Several requests use this input only for its page field: 0 for the info, quit and join requests,
// and the invite status for "pdOpen".
pb::ChannelInfosInput Page(int32_t page) {
  pb::ChannelInfosInput input;
  input.set_page(page);
  return input;
}

// The one text (a name or a user id) is sent in this input's starttime field. The create answer
// carries its id back in the same field.
pb::AddUnpushPeriodInput DiscussionTextInput(const std::string& text) {
  pb::AddUnpushPeriodInput input;
  input.set_starttime(text);
  return input;
}

// Null when the client is not a CClientCore, so every caller checks it.
CClientCore* CoreOf(ICommandClient* client) { return dynamic_cast<CClientCore*>(client); }

}  // namespace

// --- Discussions -------------------------------------------------------------------

CCreateInviteDiscussionCommand::CCreateInviteDiscussionCommand(const char* name, const IdSlot* members,
                                                               int32_t count,
                                                               CreateDiscussionListener* listener)
    : m_name(CopyText(name)), m_memberIds(SlotIds(members, count)), m_listener(listener) {}

// Phase 0 sends the name with no target. Phase 1 is reached only from NotifyResult after an id
// came back, and it invites the members under that id.
void CCreateInviteDiscussionCommand::SendRequest() {
  if (m_phase == 0) {
    const pb::AddUnpushPeriodInput input = DiscussionTextInput(m_name);
    Query("crDiz", "", 1, &input);
    return;
  }
  pb::ChannelInvitationInput input;
  for (const std::string& id : m_memberIds)
    input.add_users(id);
  Query("invtDiz", m_discussionId, 1, &input);
}

// Only the create answer is read. A rejected payload leaves m_decoded false, so NotifyResult
// reports a failure.
void CCreateInviteDiscussionCommand::DecodeResponse() {
  if (m_phase != 0) return;
  pb::AddUnpushPeriodInput answer;
  if (!ParsePayload(answer)) return;
  m_discussionId = answer.starttime();
  m_decoded = true;
}

void CCreateInviteDiscussionCommand::NotifyResult() {
  if (m_phase == 0) {
    // Moving to phase 1 reuses this object for the second request, so nothing may touch it after
    // SendRequest.
    if (Status() == kResultSuccess && m_decoded && !m_discussionId.empty()) {
      m_phase = 1;
      SendRequest();  // this may be gone on return
      return;
    }
    // A success without an id must not reach the caller as the success code.
    const int32_t status = Status() == kResultSuccess ? kErrAnswerInvalid : Status();
    if (m_listener) m_listener->OnError(status);
    End();
    return;
  }
  // A failed invite reports its status and stores nothing.
  if (Status() != kResultSuccess) {
    if (m_listener) m_listener->OnError(Status());
    End();
    return;
  }
  // The stored record lists the creator first and then the invited ids. For example, user "u"
  // inviting "a" and "b" stores "u\na\nb" with a member count of 3.
  DiscussionRecord record;
  record.discussionId = m_discussionId;
  record.name = m_name;
  record.creatorId = CurrentUserId();
  std::vector<std::string> members{CurrentUserId()};
  members.insert(members.end(), m_memberIds.begin(), m_memberIds.end());
  record.memberIds = JoinLines(members);
  record.conversationType = kConversationDiscussion;
  record.inviteStatus = 0;
  GetMessageStore().SaveDiscussion(m_discussionId.c_str(), record, static_cast<int>(members.size()), false);
  // On success the listener gets the new id, not a status.
  if (m_listener) m_listener->OnResultText(m_discussionId);
  End();
}

CInviteMemberDiscussionCommand::CInviteMemberDiscussionCommand(const char* discussionId,
                                                               const IdSlot* members, int32_t count,
                                                               PublishAckListener* listener)
    : CStatusCommand(listener),
      m_discussionId(CopyText(discussionId)),
      m_memberIds(SlotIds(members, count)) {}

void CInviteMemberDiscussionCommand::SendRequest() {
  pb::ChannelInvitationInput input;
  for (const std::string& id : m_memberIds)
    input.add_users(id);
  Query("invtDiz", m_discussionId, 1, &input);
}

// Runs only after a successful answer, through CStatusCommand::NotifyResult, before the listener
// hears OnPublishAck.
void CInviteMemberDiscussionCommand::ApplySuccess() {
  GetMessageStore().AddDiscussionMembers(m_discussionId.c_str(), m_memberIds);
}

CDiscussionInfoCommand::CDiscussionInfoCommand(const char* discussionId, DiscussionInfoListener* listener)
    : m_discussionId(CopyText(discussionId)), m_listener(listener) {}

void CDiscussionInfoCommand::SendRequest() {
  const pb::ChannelInfosInput input = Page(0);
  Query("dizInf", m_discussionId, 1, &input);
}

// The record is stored here, during decoding. Its member text and count cover only the ids the
// answer lists in firsttenuserids.
void CDiscussionInfoCommand::DecodeResponse() {
  pb::ChannelInfoOutput answer;
  if (!ParsePayload(answer)) return;
  std::vector<std::string> members(answer.firsttenuserids().begin(), answer.firsttenuserids().end());
  m_record.memberIds = JoinLines(members);
  m_record.discussionId = answer.channelid();
  m_record.name = answer.channelname();
  m_record.conversationType = answer.type();
  m_record.creatorId = answer.adminuserid();
  m_record.inviteStatus = answer.openstatus();
  GetMessageStore().SaveDiscussion(m_record.discussionId.c_str(), m_record, static_cast<int>(members.size()),
                                   true);
}

// On success the listener gets the record with a count of 1. Any other status, including the one a
// rejected payload leaves, goes to OnError.
void CDiscussionInfoCommand::NotifyResult() {
  SuccessOrError(m_listener,
                 [&](DiscussionInfoListener& listener) { listener.OnDiscussionInfo(m_record, 1); });
  End();
}

CQuitDiscussionCommand::CQuitDiscussionCommand(const char* discussionId, PublishAckListener* listener)
    : CStatusCommand(listener), m_discussionId(CopyText(discussionId)) {}

void CQuitDiscussionCommand::SendRequest() {
  const pb::ChannelInfosInput input = Page(0);
  Query("quitDiz", m_discussionId, 1, &input);
}

void CQuitDiscussionCommand::ApplySuccess() {
  GetMessageStore().RemoveGroup(m_discussionId.c_str(), kConversationDiscussion);
}

CRenameDiscussionCommand::CRenameDiscussionCommand(const char* discussionId, const char* name,
                                                   PublishAckListener* listener)
    : CStatusCommand(listener), m_discussionId(CopyText(discussionId)), m_name(CopyText(name)) {}

void CRenameDiscussionCommand::SendRequest() {
  const pb::AddUnpushPeriodInput input = DiscussionTextInput(m_name);
  Query("rename", m_discussionId, 1, &input);
}

void CRenameDiscussionCommand::ApplySuccess() {
  GetMessageStore().RenameDiscussion(m_discussionId.c_str(), m_name.c_str());
}

CRemoveMemberDiscussionCommand::CRemoveMemberDiscussionCommand(const char* discussionId, const char* userId,
                                                               PublishAckListener* listener)
    : CStatusCommand(listener), m_discussionId(CopyText(discussionId)), m_userId(CopyText(userId)) {}

void CRemoveMemberDiscussionCommand::SendRequest() {
  const pb::AddUnpushPeriodInput input = DiscussionTextInput(m_userId);
  Query("evctDiz", m_discussionId, 1, &input);
}

void CRemoveMemberDiscussionCommand::ApplySuccess() {
  GetMessageStore().RemoveDiscussionMember(m_discussionId.c_str(), m_userId.c_str());
}

CInviteStatusDiscussionCommand::CInviteStatusDiscussionCommand(const char* discussionId, int32_t status,
                                                               PublishAckListener* listener)
    : CStatusCommand(listener), m_discussionId(CopyText(discussionId)), m_inviteStatus(status) {}

// The invite status is sent in the page field.
void CInviteStatusDiscussionCommand::SendRequest() {
  const pb::ChannelInfosInput input = Page(m_inviteStatus);
  Query("pdOpen", m_discussionId, 1, &input);
}

void CInviteStatusDiscussionCommand::ApplySuccess() {
  GetMessageStore().SetDiscussionInviteStatus(m_discussionId.c_str(), m_inviteStatus);
}

// --- Groups ------------------------------------------------------------------------

CSyncGroupCommand::CSyncGroupCommand(const GroupRecord* groups, int32_t count, PublishAckListener* listener)
    : m_listener(listener) {
  // A null list or a count below 1 leaves the list empty. The sort then gives the same id order to
  // both the phase-0 digest and the phase-1 upload.
  if (groups != nullptr && count > 0) m_groups.assign(groups, groups + count);
  // Unsigned byte order of the ids, read within their field.
  std::sort(m_groups.begin(), m_groups.end(),
            [](const GroupRecord& a, const GroupRecord& b) { return GroupRecordId(a) < GroupRecordId(b); });
}

// Phase 0 sends no target, only the current user id and the digest of the sorted ids, in the
// userid and username fields. Phase 1 uploads each group's id and name in the same order.
void CSyncGroupCommand::SendRequest() {
  if (m_phase == 0) {
    std::vector<std::string> ids;
    ids.reserve(m_groups.size());
    for (const GroupRecord& group : m_groups)
      ids.push_back(GroupRecordId(group));
    pb::GetUserInfoOutput input;
    input.set_userid(CurrentUserId());
    input.set_username(SortedIdsDigest(std::move(ids)));
    Query("uGcmpr", "", 1, &input);
    return;
  }
  pb::GroupInput input;
  for (const GroupRecord& group : m_groups) {
    pb::GroupInfo* info = input.add_groupinfo();
    info->set_userid(GroupRecordId(group));
    info->set_username(GroupRecordName(group));
  }
  Query("pGrps", "", 1, &input);
}

// With no payload, m_sameList stays false, so a successful answer without one still leads to the
// upload. A nothing() of 0 marks the lists as equal.
void CSyncGroupCommand::DecodeResponse() {
  if (m_phase != 0 || Payload() == nullptr) return;
  pb::DownUserExtendOutput answer;
  if (!ParsePayload(answer)) return;
  m_sameList = answer.nothing() == 0;
}

void CSyncGroupCommand::NotifyResult() {
  // Only a successful phase 0 that found a different list goes on. An equal list or a failed
  // compare reports the phase-0 status and ends.
  if (m_phase == 0 && Status() == kResultSuccess && !m_sameList) {
    m_phase = 1;
    SendRequest();  // this may be gone on return
    return;
  }
  // The store is synced only after a successful upload, never after the compare alone.
  if (m_phase == 1 && Status() == kResultSuccess) GetMessageStore().SyncGroups(m_groups);
  if (m_listener) m_listener->OnPublishAck(Status(), "", 0);
  End();
}

CJoinGroupCommand::CJoinGroupCommand(const GroupRecord& group, PublishAckListener* listener)
    : CStatusCommand(listener), m_group(group) {}

void CJoinGroupCommand::SendRequest() {
  pb::GroupInput input;
  input.add_groupinfo();  // one entry with empty fields
  Query("joinGrp", GroupRecordId(m_group), 1, &input);
}

void CJoinGroupCommand::ApplySuccess() { GetMessageStore().AddGroup(m_group); }

CQuitGroupCommand::CQuitGroupCommand(const char* groupId, PublishAckListener* listener)
    : CStatusCommand(listener), m_groupId(CopyText(groupId)) {}

// Sends no payload.
void CQuitGroupCommand::SendRequest() { Query("exitGrp", m_groupId, 1, nullptr); }

void CQuitGroupCommand::ApplySuccess() {
  GetMessageStore().RemoveGroup(m_groupId.c_str(), kConversationGroup);
}

// --- Chat rooms --------------------------------------------------------------------

CJoinChatroomCommand::CJoinChatroomCommand(const char* roomId, int32_t conversationType, int32_t count,
                                           bool existingOnly, bool keepLocal, PublishAckListener* listener)
    : m_roomId(CopyText(roomId)),
      m_conversationType(conversationType),
      m_count(count),
      m_existingOnly(existingOnly),
      m_keepLocal(keepLocal),
      m_listener(listener) {}

void CJoinChatroomCommand::SendRequest() {
  const pb::ChannelInfosInput input = Page(0);
  Query(m_existingOnly ? "joinChrmR" : "joinChrm", m_roomId, 1, &input);
}

void CJoinChatroomCommand::NotifyResult() {
  // When the client is not a core, the store is still reset but no pull starts.
  CClientCore* core = CoreOf(Client());
  if (Status() == kResultSuccess) {
    CMessageStore& store = GetMessageStore();
    // A failed first join keeps what the room had.
    if (!m_keepLocal) {
      // Setting the pull time to 0 and clearing the conversation and its messages makes the room
      // start afresh.
      if (core) core->SetChatroomPullTime(m_roomId, 0);
      store.RemoveConversation(m_roomId.c_str(), m_conversationType);
      store.ClearMessages(m_roomId.c_str(), m_conversationType, false);
    }
    int64_t latest = 0;
    // A failed lookup counts as no stored message.
    if (!store.GetLatestSendTime(kConversationChatRoom, m_roomId.c_str(), false, latest)) latest = 0;
    if (core) {
      core->SetChatroomQuit(m_roomId, false);
      // The pull starts from the later of the newest stored send time and the core's pull time.
      // For example, stored 5000 and core 7000 pull from 7000.
      latest = std::max(latest, core->GetChatroomPullTime(m_roomId));
      // With no time to start from and a negative count, no pull is made.
      if (latest > 0 || m_count >= 0) {
        // The pull is its own self-deleting command on the same core. It is sent before this
        // command's listener hears the acknowledgement.
        auto* pull = new CChatMessageCommand(latest, m_roomId.c_str(), m_count);
        pull->Attach(core);
        pull->SendRequest();
      }
    }
  }
  if (m_listener) m_listener->OnPublishAck(Status(), "", 0);
  End();
}

CQuitChatroomCommand::CQuitChatroomCommand(const char* roomId, int32_t conversationType,
                                           PublishAckListener* listener)
    : CStatusCommand(listener), m_roomId(CopyText(roomId)), m_conversationType(conversationType) {}

void CQuitChatroomCommand::SendRequest() {
  const pb::ChannelInfosInput input = Page(0);
  Query("exitChrm", m_roomId, 1, &input);
}

// Marks the room quit and sets its pull time to 0 in the core, then drops its conversation and
// messages from the store.
void CQuitChatroomCommand::ApplySuccess() {
  if (CClientCore* core = CoreOf(Client())) {
    core->SetChatroomPullTime(m_roomId, 0);
    core->SetChatroomQuit(m_roomId, true);
  }
  CMessageStore& store = GetMessageStore();
  store.RemoveConversation(m_roomId.c_str(), m_conversationType);
  store.ClearMessages(m_roomId.c_str(), m_conversationType, false);
}

CQueryChatroomInfoCommand::CQueryChatroomInfoCommand(const char* roomId, int32_t count, int32_t order,
                                                     ChatroomInfoListener* listener)
    : m_roomId(CopyText(roomId)), m_count(count), m_order(order), m_listener(listener) {}

void CQueryChatroomInfoCommand::SendRequest() {
  pb::ChannelInfosInput input;
  // The count is sent in the page field and the order in the number field.
  input.set_page(m_count);
  input.set_number(m_order);
  Query("queryChrmI", m_roomId, 1, &input);
}

// The listener hears the members here, during decoding. Each entry's token becomes the userId and
// its deadline the time. A rejected payload skips this, and NotifyResult then reports OnError.
void CQueryChatroomInfoCommand::DecodeResponse() {
  pb::QueryChatroomInfoOutput answer;
  if (!ParsePayload(answer)) return;
  LogInfo("chatroom member count:%d", answer.usertotalnums());
  std::vector<UserRecord> members;
  members.reserve(static_cast<size_t>(answer.userinfos_size()));
  for (const pb::ChatroomMember& entry : answer.userinfos()) {
    UserRecord member;
    member.userId = entry.token();
    member.time = entry.deadline();
    members.push_back(std::move(member));
  }
  if (m_listener) {
    m_listener->OnChatroomInfo(answer.usertotalnums(), members.empty() ? nullptr : members.data(),
                               static_cast<int32_t>(members.size()));
  }
}

// A success is not reported again here, because OnChatroomInfo already told the listener.
void CQueryChatroomInfoCommand::NotifyResult() {
  if (Status() != kResultSuccess && m_listener) m_listener->OnError(Status());
  End();
}

}  // namespace Zuvonet
