#pragma once
// The commands that carry messages: publish one message, pull what arrived
// since the last sync, pull a chat room's recent messages, fetch older
// messages of a conversation from the server.

#include "messaging/core/api/Listeners.h"
#include "messaging/core/command/Command.h"
#include "messaging/core/store/MessageStore.h"

#include <cstdint>
#include <string>

namespace Zuvonet {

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
  uint64_t m_opening;  // of the store file the row is in
  PublishAckListener* m_listener;
};

// One page of the messages that arrived since the stored sync time. The
// page and its sync time are committed before anything asks past them: the
// server drops what a request's sync time says the client holds. With more
// waiting, the server's notification that comes with a full page asks for
// the next one (AfterSync), from the sync time this page stored. Nothing of
// a page is delivered before its commit; a page that is not stored is asked
// for again by the next sync.
class CSyncMessageCommand : public CCommand {
 public:
  explicit CSyncMessageCommand(bool isPull);

  void SendRequest() override;
  void DecodeResponse() override;
  void NotifyResult() override;

 private:
  int64_t m_isPull;
  bool m_stored = false;    // the answer's page (and sync time) committed
  bool m_complete = false;  // and it was the last page
  bool m_heldAll = true;    // the store took every message of it it should hold
  uint64_t m_mark = 0;      // the client's sync mark as the request left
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
