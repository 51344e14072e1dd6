#pragma once
// The commands that carry messages: publish one message, pull what arrived
// since the last sync, pull a chat room's recent messages, fetch older
// messages of a conversation from the server.

#include "messaging/core/api/Listeners.h"
#include "messaging/core/command/Command.h"
#include "messaging/core/store/MessageStore.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Zuvonet {

namespace pb {
class HistoryMessagesOuput;
}

// Topic and qos of a published message by conversation type and transfer
// kind (1 status, 2 and 3 the others).
struct MessageTopic {
  std::string topic;
  int qos = 1;
};
MessageTopic MessageTopicFor(int conversationType, int transferKind);

// History topic of a conversation type; null for types without one.
const char* HistoryTopicFor(int conversationType);

// A full page of a sync answer: more is waiting on the server.
inline constexpr int kSyncPageSize = 200;
// Full pages stored in one commit: each commit writes about the same index
// pages (the tail of every conversation's range) whatever its size.
inline constexpr int kSyncPagesPerCommit = 4;

// A full page waiting for the ones after it, to be stored in their commit.
struct CarriedSyncPage {
  std::unique_ptr<pb::HistoryMessagesOuput> page;
  bool isPull = false;
  std::optional<int64_t> askedFrom;  // ms, when it was asked ahead
};

class CMessageCommand : public CCommand {
 public:
  CMessageCommand(const char* targetId, int32_t conversationType, int32_t transferKind,
                  const char* objectName, const char* content, const char* pushText, const char* appData,
                  int64_t rowId, int32_t messageFlags, PublishAckListener* listener);

  void SendRequest() override;
  void DecodeResponse() override {}
  void NotifyResult() override;

  const std::string& topic() const { return m_topic; }
  int qos() const { return m_qos; }

 private:
  std::string m_targetId;
  int32_t m_conversationType;
  std::string m_topic;
  int m_qos;
  std::string m_objectName;
  std::string m_content;
  std::string m_pushText;
  std::string m_appData;
  int32_t m_messageFlags;
  int64_t m_rowId;
  PublishAckListener* m_listener;
};

// One page of the messages that arrived since the sync time. A full page asks
// for the next one before it stores itself (the answer travels while the page
// is written); that next page, asked from the time this one will leave, is
// kept only if the store holds the sync time it was asked from by the time it
// arrives, else it is dropped and asked again from the stored sync time.
// Full pages are stored kSyncPagesPerCommit at a time: a full page goes with
// the request for the next one, with the pages before it that wait too, and
// all are stored with the answer that ends the run in one transaction (a
// quarter of the commits, each writes about the same index pages). Nothing
// of them is delivered, nor the sync time moved, before that commit; when an
// answer fails, they are not stored at all and the next sync asks for them
// again.
class CSyncMessageCommand : public CCommand {
 public:
  explicit CSyncMessageCommand(bool isPull, std::optional<int64_t> askedFrom = std::nullopt);
  ~CSyncMessageCommand() override;
  // The pages before this one, to be stored with its answer; before sending.
  void Carry(std::vector<CarriedSyncPage> pages);

  void SendRequest() override;
  void DecodeResponse() override;
  void NotifyResult() override;

 private:
  int64_t m_isPull;
  bool m_stored = false;    // the answer's page (and sync time) committed
  bool m_complete = false;  // and it was the last page
  bool m_dropped = false;   // asked ahead of a page that did not reach its end
  uint64_t m_mark = 0;      // the client's sync mark as the request left
  std::optional<int64_t> m_askedFrom;  // ms, set when asked ahead
  std::vector<CarriedSyncPage> m_carried;  // the pages before, oldest first, not stored yet
  bool m_handedOn = false;  // the answer went with the request for the next page
  // No checkpoint between its pages: one when the last sync ends.
  BulkWriteScope m_bulk;
};

// One chat room's messages since a time. Only an answer that is read and
// stored clears the room's pulling flag; a pull that ends any other way
// leaves it set, and the room owes what that pull asked for.
class CChatMessageCommand : public CCommand {
 public:
  CChatMessageCommand(int64_t syncTime, const char* chatroomId, int32_t count);

  void SendRequest() override;
  void DecodeResponse() override;
  void NotifyResult() override;

 private:
  int64_t m_syncTime;
  std::string m_chatroomId;
  int32_t m_count;
  bool m_pulled = false;  // the answer is stored and the pull time moved
};

class CHistoryCommand : public CCommand {
 public:
  CHistoryCommand(const char* targetId, int32_t conversationType, int64_t recordTime, int32_t count,
                  HistoryMessageListener* listener);

  void SendRequest() override;
  void DecodeResponse() override;
  void NotifyResult() override;

 private:
  std::string m_targetId;
  int32_t m_conversationType;
  int64_t m_recordTime;
  int32_t m_count;
  HistoryMessageListener* m_listener;
  bool m_storeFailed = false;
};

}  // namespace Zuvonet
