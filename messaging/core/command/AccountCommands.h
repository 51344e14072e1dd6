#pragma once
// The user's account and settings on the server: blacklist, push blocking per
// conversation, quiet hours, media upload tokens and download addresses, user
// information, public service accounts, extended user data and VoIP.

#include "messaging/core/api/Listeners.h"
#include "messaging/core/command/Command.h"

#include <cstdint>
#include <string>

namespace Zuvonet {

// --- Blacklist -------------------------------------------------------------------

class CAddBlacklistCommand : public CStatusCommand {
 public:
  CAddBlacklistCommand(const char* userId, PublishAckListener* listener);
  void SendRequest() override;

 private:
  std::string m_userId;
};

class CRemoveBlacklistCommand : public CStatusCommand {
 public:
  CRemoveBlacklistCommand(const char* userId, PublishAckListener* listener);
  void SendRequest() override;

 private:
  std::string m_userId;
};

// Server status 1: blacklisted, OnBizAck(0, 101); 0: OnBizAck(0, 0).
class CBlacklistStatusCommand : public CCommand {
 public:
  CBlacklistStatusCommand(const char* userId, BizAckListener* listener);
  void SendRequest() override;
  void DecodeResponse() override {}
  void NotifyResult() override;

 private:
  std::string m_userId;
  BizAckListener* m_listener;
};

class CBlacklistInfoCommand : public CCommand {
 public:
  explicit CBlacklistInfoCommand(BlacklistInfoListener* listener) : m_listener(listener) {}
  void SendRequest() override;
  void DecodeResponse() override;
  void NotifyResult() override;

 private:
  std::string m_userIds;
  BlacklistInfoListener* m_listener;
};

// --- Push blocking and quiet hours --------------------------------------------------

// Operations: 0 block, 1 unblock, 4 query for user-like conversations; 2, 3
// and 5 for discussions, groups and chat rooms; -1 for a type without one.
struct BlockPushOperation {
  int operation;
  const char* topic;  // null when the type has none
};
BlockPushOperation BlockPushOperationFor(int32_t conversationType, bool set, bool block);

class CBlockPushCommand : public CCommand {
 public:
  CBlockPushCommand(const char* targetId, int32_t conversationType, bool block, BizAckListener* listener,
                    bool set);
  void SendRequest() override;
  void DecodeResponse() override {}
  void NotifyResult() override;

 private:
  BlockPushOperation m_operation;
  std::string m_targetId;
  int32_t m_conversationType;
  BizAckListener* m_listener;
};

class CAddPushSettingCommand : public CStatusCommand {
 public:
  CAddPushSettingCommand(const char* startTime, int32_t spanMinutes, PublishAckListener* listener);
  void SendRequest() override;

 private:
  std::string m_startTime;
  int32_t m_spanMinutes;
};

class CRemovePushSettingCommand : public CStatusCommand {
 public:
  explicit CRemovePushSettingCommand(PublishAckListener* listener) : CStatusCommand(listener) {}
  void SendRequest() override;
};

class CQueryPushSettingCommand : public CCommand {
 public:
  explicit CQueryPushSettingCommand(PushSettingListener* listener) : m_listener(listener) {}
  void SendRequest() override;
  void DecodeResponse() override;
  void NotifyResult() override;

 private:
  std::string m_startTime;
  int32_t m_spanMinutes = 0;
  PushSettingListener* m_listener;
};

// --- Answers that are one text -------------------------------------------------------

// Success: OnToken(0, text decoded from the answer); failure:
// OnToken(status, "").
class CTokenCommand : public CCommand {
 public:
  explicit CTokenCommand(TokenListener* listener) : m_listener(listener) {}
  void NotifyResult() override;

 protected:
  std::string m_text;

 private:
  TokenListener* m_listener;
};

class CGetUploadTokenCommand : public CTokenCommand {
 public:
  CGetUploadTokenCommand(int32_t mediaType, TokenListener* listener);
  void SendRequest() override;
  void DecodeResponse() override;

 private:
  int32_t m_mediaType;
};

class CGetDownloadUrlCommand : public CTokenCommand {
 public:
  CGetDownloadUrlCommand(int32_t mediaType, const char* fileKey, const char* fileName,
                         TokenListener* listener);
  void SendRequest() override;
  void DecodeResponse() override;

 private:
  int32_t m_mediaType;
  std::string m_fileKey;
  std::string m_fileName;
};

// Mode 0 sends "ssoToken" with the name only; any other mode "upUExt".
class CUploadUserInfoCommand : public CTokenCommand {
 public:
  CUploadUserInfoCommand(const char* name, const char* data, int32_t mode, TokenListener* listener);
  void SendRequest() override;
  void DecodeResponse() override;

 private:
  std::string m_name;
  std::string m_data;
  int32_t m_mode;
};

class CVoIPTokenCommand : public CTokenCommand {
 public:
  CVoIPTokenCommand(const char* token, TokenListener* listener);
  void SendRequest() override;
  void DecodeResponse() override {}

 private:
  std::string m_token;
};

class CGetVoIPKeyCommand : public CTokenCommand {
 public:
  CGetVoIPKeyCommand(int32_t type, const char* channelId, const char* extra, TokenListener* listener);
  void SendRequest() override;
  void DecodeResponse() override;

 private:
  int32_t m_type;
  std::string m_channelId;
  std::string m_extra;
};

// --- Users and user data ---------------------------------------------------------------

// Stores the answer as the user's row (type 1).
class CUserInfoCommand : public CCommand {
 public:
  CUserInfoCommand(const char* userId, UserInfoListener* listener);
  void SendRequest() override;
  void DecodeResponse() override;
  void NotifyResult() override;

 private:
  std::string m_userId;
  int32_t m_type = 1;
  std::string m_answerUserId;
  std::string m_name;
  std::string m_portraitUrl;
  UserInfoListener* m_listener;
};

class CUploadUserDataCommand : public CStatusCommand {
 public:
  CUploadUserDataCommand(const char* data, PublishAckListener* listener);
  void SendRequest() override;

 private:
  std::string m_data;
};

class CDownloadUserDataCommand : public CCommand {
 public:
  explicit CDownloadUserDataCommand(CreateDiscussionListener* listener) : m_listener(listener) {}
  void SendRequest() override;
  void DecodeResponse() override;
  void NotifyResult() override;

 private:
  std::string m_data;
  CreateDiscussionListener* m_listener;
};

// --- Public service accounts (types 7 and 8) ---------------------------------------------

class CSubscribeCommand : public CStatusCommand {
 public:
  CSubscribeCommand(const char* accountId, int32_t conversationType, bool follow,
                    PublishAckListener* listener);
  void SendRequest() override;
  void DecodeResponse() override;

 private:
  std::string m_accountId;
  int32_t m_conversationType;
  bool m_follow;
  const char* m_topic;  // null for a type without one
};

// The followed accounts' list, pulled by the client core after connect: a
// digest of what the store holds goes up; status 1 in the answer means the
// full list follows and replaces the stored one.
class CAccountCommand : public CCommand {
 public:
  CAccountCommand() = default;
  void SendRequest() override;
  void DecodeResponse() override;
  void NotifyResult() override;
};

class CSearchAccountCommand : public CCommand {
 public:
  CSearchAccountCommand(const char* keyword, int32_t businessType, int32_t searchType,
                        AccountListener* listener);
  void SendRequest() override;
  void DecodeResponse() override;
  void NotifyResult() override;

 private:
  std::string m_keyword;
  int32_t m_businessType;
  int32_t m_searchType;
  AccountListener* m_listener;
};

}  // namespace Zuvonet
