/*
 * Implements the account and settings commands: blacklist, push blocking, quiet hours, tokens and
 * addresses, user info and data, and public service accounts. In each command, SendRequest packs
 * its arguments into a protobuf message and calls Query with a topic string. DecodeResponse parses
 * the answer into members, and some commands also write to the message store. NotifyResult reads
 * those members, reports to the listener and calls End, so it only has decoded data once
 * DecodeResponse has run. Commands whose conversation type has no topic skip Query and call
 * OnResult with kErrParameterInvalid instead.
 */
#include "messaging/core/command/AccountCommands.h"

#include "messaging/core/api/ResultCodes.h"
#include "messaging/core/base/ProtocolLog.h"
#include "messaging/core/client/ClientCore.h"
#include "messaging/core/proto/Topics.h"
#include "messaging/core/store/MessageStore.h"
#include "proto/Payload.pb.h"

namespace Zuvonet {

namespace {

// Puts one string into the starttime field, whatever it means. Many requests reuse this message as
// a one-string payload: user ids, tokens, user data, account ids.
pb::AddUnpushPeriodInput StartTime(const std::string& text) {
  pb::AddUnpushPeriodInput input;
  input.set_starttime(text);
  return input;
}

// Carries one integer in the nothing field. Requests that need no argument send 0, and the upload
// token request sends the media type.
pb::DownUserExtendOutput Nothing(int32_t value) {
  pb::DownUserExtendOutput input;
  input.set_nothing(value);
  return input;
}

// The number goes into sessionid, first into classname and second into content. The download
// address request fills them with media type, file key and file name; the VoIP key request fills
// them with type, channel id and extra.
pb::UpStreamMessage ThreeFields(int32_t number, const std::string& first, const std::string& second) {
  pb::UpStreamMessage input;
  input.set_sessionid(number);
  input.set_classname(first);
  input.set_content(second);
  return input;
}

// "mc" accounts are of type 7, every other of type 8.
int32_t AccountType(const std::string& type) {
  // Any other text, including an empty one, maps to kConversationPublicService.
  return type == "mc" ? kConversationAppPublicService : kConversationPublicService;
}

// These five types share the person push topics in BlockPushOperationFor; every other in-range
// type uses the discussion topics.
bool IsUserLikeType(int32_t type) {
  return type == kConversationPrivate || type == kConversationCustomerService ||
         type == kConversationSystem || type == kConversationAppPublicService ||
         type == kConversationPublicService;
}

}  // namespace

// --- Blacklist -------------------------------------------------------------------

CAddBlacklistCommand::CAddBlacklistCommand(const char* userId, PublishAckListener* listener)
    : CStatusCommand(listener), m_userId(CopyText(userId)) {}

void CAddBlacklistCommand::SendRequest() {
  const pb::AddUnpushPeriodInput input = StartTime(m_userId);
  Query("addBlack", "", 1, &input);
}

CRemoveBlacklistCommand::CRemoveBlacklistCommand(const char* userId, PublishAckListener* listener)
    : CStatusCommand(listener), m_userId(CopyText(userId)) {}

void CRemoveBlacklistCommand::SendRequest() {
  const pb::AddUnpushPeriodInput input = StartTime(m_userId);
  Query("rmBlack", "", 1, &input);
}

CBlacklistStatusCommand::CBlacklistStatusCommand(const char* userId, BizAckListener* listener)
    : m_userId(CopyText(userId)), m_listener(listener) {}

void CBlacklistStatusCommand::SendRequest() {
  const pb::AddUnpushPeriodInput input = StartTime(m_userId);
  Query("blackStat", "", 1, &input);
}

void CBlacklistStatusCommand::NotifyResult() {
  if (m_listener) {
    // Only status 1 becomes a success with kBizBlacklisted. Every other status, failures included,
    // is passed through unchanged with kBizNone, so the listener must check the first argument.
    if (Status() == 1) {
      m_listener->OnBizAck(kResultSuccess, kBizBlacklisted);
    } else {
      m_listener->OnBizAck(Status(), kBizNone);
    }
  }
  // End runs whether or not a listener was given.
  End();
}

void CBlacklistInfoCommand::SendRequest() {
  pb::ChannelInfosInput input;
  input.set_page(0);
  Query("getBlack", "", 1, &input);
}

void CBlacklistInfoCommand::DecodeResponse() {
  pb::ChannelInvitationInput answer;
  if (!ParsePayload(answer)) return;
  // Skips empty ids and joins the rest with newlines, with no trailing separator. For example,
  // users "a", "" and "b" give "a\nb". If parsing fails, the list stays empty.
  for (const std::string& id : answer.users()) {
    if (id.empty()) continue;
    if (!m_userIds.empty()) m_userIds += '\n';
    m_userIds += id;
  }
}

void CBlacklistInfoCommand::NotifyResult() {
  SuccessOrError(m_listener, [&](BlacklistInfoListener& listener) { listener.OnBlacklist(m_userIds); });
  End();
}

// --- Push blocking and quiet hours --------------------------------------------------

BlockPushOperation BlockPushOperationFor(int32_t conversationType, bool set, bool block) {
  // An out-of-range type gets operation -1 and a null topic, which SendRequest turns into
  // kErrParameterInvalid without sending anything.
  if (conversationType < kConversationPrivate || conversationType > kConversationPublicService) {
    return {-1, nullptr};
  }
  // When set is false, block is ignored and the query operation is returned. For example,
  // kConversationPrivate with set true and block false gives {1, "unblkPPush"}.
  if (IsUserLikeType(conversationType)) {
    if (!set) return {4, "qryPPush"};
    return block ? BlockPushOperation{0, "blkPPush"} : BlockPushOperation{1, "unblkPPush"};
  }
  if (!set) return {5, "qryDPush"};
  return block ? BlockPushOperation{2, "blkDPush"} : BlockPushOperation{3, "unblkDPush"};
}

CBlockPushCommand::CBlockPushCommand(const char* targetId, int32_t conversationType, bool block,
                                     BizAckListener* listener, bool set)
    : m_operation(BlockPushOperationFor(conversationType, set, block)),
      m_targetId(CopyText(targetId)),
      m_conversationType(conversationType),
      m_listener(listener) {}

void CBlockPushCommand::SendRequest() {
  if (m_operation.topic == nullptr) {
    // No topic for this type: fails like a bad argument, without a request.
    OnResult(kErrParameterInvalid, nullptr);
    return;
  }
  const pb::AddUnpushPeriodInput input = StartTime(m_targetId);
  Query(m_operation.topic, "", 1, &input);
}

void CBlockPushCommand::NotifyResult() {
  // Operations are recovered from their codes: 4 and 5 are queries, 0 and 2 are blocks, and
  // unblocks (1 and 3) report kBizNone on success.
  const bool query = m_operation.operation == 4 || m_operation.operation == 5;
  const bool block = m_operation.operation == 0 || m_operation.operation == 2;
  int32_t status = Status();
  int32_t value = kBizNone;
  // Worked cases: a successful block gives kBizPushBlocked. A query answered with kResultSuccess
  // means not blocked and gives kBizNone. A query answered with 1 is rewritten to success with
  // kBizPushBlocked. Any other status is reported unchanged.
  if (Status() == kResultSuccess) {
    value = block ? kBizPushBlocked : kBizNone;
  } else if (Status() == 1 && query) {
    // For a query the server's status 1 means push is blocked.
    status = kResultSuccess;
    value = kBizPushBlocked;
  }
  // The store is written only on success, so a failed request leaves the locally stored flag as it
  // was.
  if (status == kResultSuccess) GetMessageStore().SetBlockPush(m_targetId.c_str(), m_conversationType, value);
  if (m_listener) m_listener->OnBizAck(status, value);
  End();
}

CAddPushSettingCommand::CAddPushSettingCommand(const char* startTime, int32_t spanMinutes,
                                               PublishAckListener* listener)
    : CStatusCommand(listener), m_startTime(CopyText(startTime)), m_spanMinutes(spanMinutes) {}

void CAddPushSettingCommand::SendRequest() {
  pb::AddUnpushPeriodInput input = StartTime(m_startTime);
  // The span in minutes travels in period, next to the start time.
  input.set_period(m_spanMinutes);
  Query("addUnpush", "", 1, &input);
}

void CRemovePushSettingCommand::SendRequest() {
  const pb::DownUserExtendOutput input = Nothing(0);
  Query("delUnpush", "", 1, &input);
}

void CQueryPushSettingCommand::SendRequest() {
  const pb::DownUserExtendOutput input = Nothing(0);
  Query("qryUnpush", "", 1, &input);
}

void CQueryPushSettingCommand::DecodeResponse() {
  pb::QueryUnpushPeriodOutput answer;
  if (!ParsePayload(answer)) return;
  // Any isunpush value other than 1 leaves the start time empty and the span 0, and that is what
  // the listener receives.
  if (answer.isunpush() != 1) return;
  m_startTime = answer.starttime();
  m_spanMinutes = answer.period();
}

void CQueryPushSettingCommand::NotifyResult() {
  SuccessOrError(m_listener,
                 [&](PushSettingListener& listener) { listener.OnPushSetting(m_startTime, m_spanMinutes); });
  End();
}

// --- Answers that are one text -------------------------------------------------------

void CTokenCommand::NotifyResult() {
  // On failure the text is replaced by an empty string, even if DecodeResponse filled m_text.
  if (m_listener) m_listener->OnToken(Status(), Status() == kResultSuccess ? m_text : std::string());
  End();
}

CGetUploadTokenCommand::CGetUploadTokenCommand(int32_t mediaType, TokenListener* listener)
    : CTokenCommand(listener), m_mediaType(mediaType) {}

void CGetUploadTokenCommand::SendRequest() {
  const pb::DownUserExtendOutput input = Nothing(m_mediaType);
  Query("qnTkn", "", 1, &input);
}

void CGetUploadTokenCommand::DecodeResponse() {
  pb::GetQNupTokenOutput answer;
  // If parsing fails, m_text stays empty and a success still reports "".
  if (ParsePayload(answer)) m_text = answer.token();
}

CGetDownloadUrlCommand::CGetDownloadUrlCommand(int32_t mediaType, const char* fileKey, const char* fileName,
                                               TokenListener* listener)
    : CTokenCommand(listener),
      m_mediaType(mediaType),
      m_fileKey(CopyText(fileKey)),
      m_fileName(CopyText(fileName)) {}

void CGetDownloadUrlCommand::SendRequest() {
  const pb::UpStreamMessage input = ThreeFields(m_mediaType, m_fileKey, m_fileName);
  Query("qnUrl", "", 1, &input);
}

void CGetDownloadUrlCommand::DecodeResponse() {
  pb::AddUnpushPeriodInput answer;
  // The download address comes back in the starttime field.
  if (ParsePayload(answer)) m_text = answer.starttime();
}

CUploadUserInfoCommand::CUploadUserInfoCommand(const char* name, const char* data, int32_t mode,
                                               TokenListener* listener)
    : CTokenCommand(listener), m_name(CopyText(name)), m_data(CopyText(data)), m_mode(mode) {}

void CUploadUserInfoCommand::SendRequest() {
  if (m_mode == 0) {
    const pb::AddUnpushPeriodInput input = StartTime(m_name);
    Query("ssoToken", "", 1, &input);
    return;
  }
  // In upUExt the name is sent as userid and the data as username; in mode 0 the data is never
  // sent.
  pb::GetUserInfoOutput input;
  input.set_userid(m_name);
  input.set_username(m_data);
  Query("upUExt", "", 1, &input);
}

void CUploadUserInfoCommand::DecodeResponse() {
  pb::AddUnpushPeriodInput answer;
  if (ParsePayload(answer)) m_text = answer.starttime();
}

CVoIPTokenCommand::CVoIPTokenCommand(const char* token, TokenListener* listener)
    : CTokenCommand(listener), m_token(CopyText(token)) {}

void CVoIPTokenCommand::SendRequest() {
  // DecodeResponse is empty for this command, so a success reports an empty text.
  const pb::AddUnpushPeriodInput input = StartTime(m_token);
  Query("upVoipT", "", 1, &input);
}

CGetVoIPKeyCommand::CGetVoIPKeyCommand(int32_t type, const char* channelId, const char* extra,
                                       TokenListener* listener)
    : CTokenCommand(listener), m_type(type), m_channelId(CopyText(channelId)), m_extra(CopyText(extra)) {}

void CGetVoIPKeyCommand::SendRequest() {
  const pb::UpStreamMessage input = ThreeFields(m_type, m_channelId, m_extra);
  Query("qryVoipK", "", 1, &input);
}

void CGetVoIPKeyCommand::DecodeResponse() {
  pb::AddUnpushPeriodInput answer;
  if (ParsePayload(answer)) m_text = answer.starttime();
}

// --- Users and user data ---------------------------------------------------------------

CUserInfoCommand::CUserInfoCommand(const char* userId, UserInfoListener* listener)
    : m_userId(CopyText(userId)), m_listener(listener) {}

void CUserInfoCommand::SendRequest() {
  pb::ChannelInfosInput input;
  input.set_page(1);
  // This is the only command here that passes a non-empty second argument to Query: the requested
  // user id.
  Query("userInf", m_userId, 1, &input);
}

void CUserInfoCommand::DecodeResponse() {
  pb::GetUserInfoOutput answer;
  if (!ParsePayload(answer)) return;
  // The listener and the store get the id from the answer, not the requested m_userId. The row is
  // saved with m_type, which is always 1.
  m_answerUserId = answer.userid();
  m_name = answer.username();
  m_portraitUrl = answer.userportrait();
  // A row without an id could never be found again.
  if (!m_answerUserId.empty()) {
    GetMessageStore().SaveUserInfo(m_answerUserId.c_str(), m_type, m_name.c_str(), m_portraitUrl.c_str());
  }
}

void CUserInfoCommand::NotifyResult() {
  SuccessOrError(m_listener, [&](UserInfoListener& listener) {
    listener.OnUserInfo(m_answerUserId, m_name, m_portraitUrl);
  });
  End();
}

CUploadUserDataCommand::CUploadUserDataCommand(const char* data, PublishAckListener* listener)
    : CStatusCommand(listener), m_data(CopyText(data)) {}

void CUploadUserDataCommand::SendRequest() {
  const pb::AddUnpushPeriodInput input = StartTime(m_data);
  Query("SuExtend", "", 1, &input);
}

void CDownloadUserDataCommand::SendRequest() {
  const pb::DownUserExtendOutput input = Nothing(0);
  Query("GuExtend", "", 1, &input);
}

void CDownloadUserDataCommand::DecodeResponse() {
  pb::DownUserExtendOutput answer;
  // The user data comes back in the info field; on a parse failure it stays empty.
  if (ParsePayload(answer)) m_data = answer.info();
}

void CDownloadUserDataCommand::NotifyResult() {
  SuccessOrError(m_listener, [&](CreateDiscussionListener& listener) { listener.OnResultText(m_data); });
  End();
}

// --- Public service accounts -----------------------------------------------------------

CSubscribeCommand::CSubscribeCommand(const char* accountId, int32_t conversationType, bool follow,
                                     PublishAckListener* listener)
    : CStatusCommand(listener),
      m_accountId(CopyText(accountId)),
      m_conversationType(conversationType),
      m_follow(follow),
      m_topic(nullptr) {
  // Only the two public service types get a topic. Any other type leaves m_topic null, and
  // SendRequest then fails with kErrParameterInvalid.
  if (conversationType == kConversationPublicService) m_topic = follow ? "mpFollow" : "mpUnFollow";
  if (conversationType == kConversationAppPublicService) m_topic = follow ? "mcFollow" : "mcUnFollow";
}

void CSubscribeCommand::SendRequest() {
  if (m_topic == nullptr) {
    OnResult(kErrParameterInvalid, nullptr);
    return;
  }
  const pb::AddUnpushPeriodInput input = StartTime(m_accountId);
  Query(m_topic, "", 1, &input);
}

void CSubscribeCommand::DecodeResponse() {
  LogInfo("targetId:%s, categoryId is %d", m_accountId.c_str(), m_conversationType);
  CMessageStore& store = GetMessageStore();
  // Unfollowing removes the local account data without reading the payload.
  if (!m_follow) {
    store.RemoveAccountData(m_accountId.c_str(), m_conversationType);
    return;
  }
  pb::MPFollowOutput answer;
  // A follow saves only the first returned entry. An unparsable or empty answer leaves the store
  // unchanged.
  if (!ParsePayload(answer) || answer.info_size() == 0) return;
  const pb::MpInfo& info = answer.info(0);
  store.SavePublicService(info.mpid().c_str(), m_conversationType, info.time(), info.portraiturl().c_str(),
                          info.name().c_str(), info.extra().c_str());
}

void CAccountCommand::SendRequest() {
  std::string digest;
  int64_t deadline = 0;
  // The store supplies a digest and deadline describing what it holds, and both go up so the
  // server can compare them with its list.
  GetMessageStore().GetPublicServiceDigest(digest, deadline);
  pb::GetQNupTokenOutput input;
  input.set_deadline(deadline);
  input.set_token(digest);
  Query("pullMp", "", 1, &input);
}

void CAccountCommand::DecodeResponse() {
  pb::PullMpOutput answer;
  if (!ParsePayload(answer)) return;
  LogInfo("public service::mStatus=%d,nSize:%d", answer.status(), answer.info_size());
  CMessageStore& store = GetMessageStore();
  // Status 1 clears all stored services before the entries are saved. Otherwise the entries are
  // saved over the existing ones, and orphan cleanup runs in both cases, as long as parsing
  // succeeded.
  if (answer.status() == 1) store.DeletePublicServices();
  for (const pb::PullMpInfo& info : answer.info()) {
    store.SavePublicService(info.mpid().c_str(), AccountType(info.type()), info.time(),
                            info.portraiturl().c_str(), info.name().c_str(), info.extra().c_str());
  }
  store.DeleteOrphanPublicServiceData();
}

void CAccountCommand::NotifyResult() {
  // If Client() is not a CClientCore, nothing is recorded. Otherwise the list counts as known only
  // when the status is kResultSuccess.
  if (CClientCore* core = dynamic_cast<CClientCore*>(Client()))
    core->SetPublicServicesKnown(Status() == kResultSuccess);
  End();
}

CSearchAccountCommand::CSearchAccountCommand(const char* keyword, int32_t businessType, int32_t searchType,
                                             AccountListener* listener)
    : m_keyword(CopyText(keyword)),
      m_businessType(businessType),
      m_searchType(searchType),
      m_listener(listener) {}

void CSearchAccountCommand::SendRequest() {
  pb::DownUserExtendOutput input;
  // The nothing field carries the code from SearchAccountCode for the business and search types;
  // the keyword travels in info.
  input.set_nothing(SearchAccountCode(m_businessType, m_searchType));
  input.set_info(m_keyword);
  Query("schMp", "", 1, &input);
}

void CSearchAccountCommand::DecodeResponse() {
  pb::PullMpOutput answer;
  if (!ParsePayload(answer)) return;
  std::vector<AccountRecord> accounts;
  accounts.reserve(static_cast<size_t>(answer.info_size()));
  for (const pb::PullMpInfo& info : answer.info()) {
    AccountRecord account;
    account.id = info.mpid();
    account.name = info.name();
    account.type = AccountType(info.type());
    account.portraitUrl = info.portraiturl();
    account.profile = info.extra();
    accounts.push_back(std::move(account));
  }
  // Results are delivered here rather than in NotifyResult. An empty list is passed as nullptr
  // with count 0, and the array belongs to a local vector that is only valid during the callback.
  if (m_listener) {
    m_listener->OnAccounts(accounts.empty() ? nullptr : accounts.data(),
                           static_cast<int32_t>(accounts.size()));
  }
}

void CSearchAccountCommand::NotifyResult() {
  // On success nothing more is reported, since OnAccounts was already called; only a failing
  // status reaches OnError.
  if (Status() != kResultSuccess && m_listener) m_listener->OnError(Status());
  End();
}

}  // namespace Zuvonet
