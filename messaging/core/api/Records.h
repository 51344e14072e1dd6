#pragma once
// Plain records handed between the core and the client layer. A record passed
// to a listener lives only during the call; arrays returned through entry
// points are std::vectors owned by the caller.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Zuvonet {

// Conversation types.
enum ConversationType : int32_t {
  kConversationPrivate = 1,
  kConversationDiscussion = 2,
  kConversationGroup = 3,
  kConversationChatRoom = 4,
  kConversationCustomerService = 5,
  kConversationSystem = 6,
  kConversationAppPublicService = 7,
  kConversationPublicService = 8,
};

// Sent status of a message.
enum SentStatus : int32_t {
  kSentSending = 10,
  kSentFailed = 20,
  kSentSent = 30,
  kSentRead = 50,
};

// Received status of a message.
enum ReceivedStatus : int32_t {
  kReceivedUnread = 0,
  kReceivedRead = 1,
  kReceivedMarkedByServer = 8,
};

struct MessageRecord {
  std::string targetId;
  std::string senderId;
  std::string objectName;
  std::string content;  // the content's JSON text
  std::string extra;
  std::string uid;  // server's unique id; empty until known
  int32_t conversationType = 0;
  int64_t rowId = 0;  // 0 when not stored, -1 when the store refused it
  bool received = false;
  int32_t receivedStatus = 0;
  int32_t sentStatus = 0;
  int64_t sentTime = 0;      // ms, server send time
  int64_t receivedTime = 0;  // ms, local receive time
  int32_t reserved = 0;
};

struct ConversationRecord {
  std::string targetId;
  std::string title;
  std::string draft;
  std::string extra;
  int32_t conversationType = 0;
  int32_t top = 0;
  int32_t notificationStatus = 0;
  int32_t unreadCount = 0;
  int64_t lastTime = 0;
  int64_t receiptTime = 0;
  int32_t receiptMarker = 0;
  bool hasUnreadMention = false;
  // Latest message.
  std::string senderId;
  std::string objectName;
  std::string content;
  std::string uid;
  int64_t latestMessageId = -1;
  int32_t latestReceived = 0;
  int32_t receivedStatus = 0;
  int32_t sentStatus = 0;
  int64_t sentTime = 0;
  int64_t receivedTime = 0;
};

struct DiscussionRecord {
  std::string discussionId;
  std::string name;
  std::string creatorId;
  std::string memberIds;  // ids separated by "\n"
  int32_t conversationType = kConversationDiscussion;
  int32_t inviteStatus = 0;  // 0 open
  int32_t notificationStatus = 0;
};

// A stored user or public service row, and a chat room member (user id and
// join time only).
struct UserRecord {
  std::string userId;
  int32_t conversationType = 0;
  std::string name;
  std::string portraitUrl;
  int32_t notificationStatus = 0;
  std::string settings;  // a public service account's profile JSON
  int64_t time = 0;
};
using ChatroomMemberRecord = UserRecord;

struct AccountRecord {
  std::string id;
  std::string name;
  int32_t type = 0;  // 7 or 8
  std::string portraitUrl;
  std::string profile;  // JSON
};

// Fixed 320-byte block: NUL-terminated id (64 bytes) and name (256 bytes).
struct GroupRecord {
  char groupId[64];
  char groupName[256];
};
static_assert(sizeof(GroupRecord) == 320, "GroupRecord is a fixed 320-byte block");

// Fills a group record; false (record left empty) when a text does not fit.
bool SetGroupRecord(GroupRecord& record, const std::string& id, const std::string& name);
// Reads the texts without trusting the terminator.
std::string GroupRecordId(const GroupRecord& record);
std::string GroupRecordName(const GroupRecord& record);

// One slot of an id slot list: a NUL-terminated user id in 320 bytes.
struct IdSlot {
  char id[320];
};
static_assert(sizeof(IdSlot) == 320, "IdSlot is a fixed 320-byte slot");
using IdSlotList = std::vector<IdSlot>;

// False (list left empty) when an id does not fit a slot.
bool MakeIdSlots(const std::vector<std::string>& ids, IdSlotList& slots);
std::string IdSlotText(const IdSlot& slot);
std::vector<std::string> IdSlotTexts(const IdSlot* slots, size_t count);

}  // namespace Zuvonet
