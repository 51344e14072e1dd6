#pragma once
// How the core answers its callers. The core never deletes a listener; texts,
// records and arrays passed in live only during the call. Listener calls come
// on the caller's thread for rejected calls, else on the network thread, and
// never while a core lock is held.

#include "messaging/core/api/Records.h"

#include <cstdint>
#include <string>

namespace Zuvonet {

class MessageListener {
 public:
  virtual ~MessageListener() = default;
  // left: messages still to come in this batch; offline: the batch answers
  // the pull right after connect; more: that answer was full.
  virtual void OnReceived(const MessageRecord& message, int32_t left, bool offline, bool more) = 0;
};

class ExceptionListener {
 public:
  virtual ~ExceptionListener() = default;
  virtual void OnException(int32_t code, const std::string& text) = 0;
};

class ConnectAckListener {
 public:
  virtual ~ConnectAckListener() = default;
  virtual void OnConnectAck(int32_t code, const std::string& userId) = 0;
};

class UserInfoListener {
 public:
  virtual ~UserInfoListener() = default;
  virtual void OnUserInfo(const std::string& userId, const std::string& name,
                          const std::string& portraitUrl) = 0;
  virtual void OnError(int32_t code) = 0;
};

class PublishAckListener {
 public:
  virtual ~PublishAckListener() = default;
  // status 0 is success; sentTime in milliseconds.
  virtual void OnPublishAck(int32_t status, const std::string& uid, int64_t sentTime) = 0;
  // The server has the message, but its row cannot say "sent" yet (another
  // connection holds the store's write lock). A listener that takes it
  // (true) treats the send as failed (33002) for now and hears the final
  // status once more through OnPublishAck: 0 once the row is written and
  // flushed, 33002 when it never will be. Otherwise it hears
  // OnPublishAck(33002) now and nothing later.
  virtual bool OnPublishAckHeld(const std::string& /*uid*/, int64_t /*sentTime*/) { return false; }
};

class TokenListener {
 public:
  virtual ~TokenListener() = default;
  virtual void OnToken(int32_t status, const std::string& text) = 0;
};

class DiscussionInfoListener {
 public:
  virtual ~DiscussionInfoListener() = default;
  virtual void OnDiscussionInfo(const DiscussionRecord& discussion, int32_t count) = 0;
  virtual void OnError(int32_t code) = 0;
};

class CreateDiscussionListener {
 public:
  virtual ~CreateDiscussionListener() = default;
  virtual void OnResultText(const std::string& text) = 0;
  virtual void OnError(int32_t code) = 0;
};

class BizAckListener {
 public:
  virtual ~BizAckListener() = default;
  // value: kBizPushBlocked, kBizBlacklisted or 0.
  virtual void OnBizAck(int32_t status, int32_t value) = 0;
};

class ChatroomInfoListener {
 public:
  virtual ~ChatroomInfoListener() = default;
  // members is null when count is 0.
  virtual void OnChatroomInfo(int32_t totalMemberCount, const UserRecord* members, int32_t count) = 0;
  virtual void OnError(int32_t code) = 0;
};

class BlacklistInfoListener {
 public:
  virtual ~BlacklistInfoListener() = default;
  // User ids separated by "\n".
  virtual void OnBlacklist(const std::string& userIds) = 0;
  virtual void OnError(int32_t code) = 0;
};

class PushSettingListener {
 public:
  virtual ~PushSettingListener() = default;
  // startTime is empty when the server gave none.
  virtual void OnPushSetting(const std::string& startTime, int32_t spanMinutes) = 0;
  virtual void OnError(int32_t code) = 0;
};

class AccountListener {
 public:
  virtual ~AccountListener() = default;
  virtual void OnAccounts(const AccountRecord* accounts, int32_t count) = 0;
  virtual void OnError(int32_t code) = 0;
};

class HistoryMessageListener {
 public:
  virtual ~HistoryMessageListener() = default;
  virtual void OnHistoryMessages(const MessageRecord* messages, int32_t count) = 0;
  virtual void OnError(int32_t code) = 0;
};

}  // namespace Zuvonet
