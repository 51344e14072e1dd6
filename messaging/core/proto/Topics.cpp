/*
 * Holds a fixed table that maps each packet topic to its packet kind, its direction and the short
 * names of the payload types its request and acknowledgement carry. TopicTable builds the table
 * once and keeps it for the life of the process. FindTopic looks a topic up in it by name, and
 * PayloadTypeName turns a short name into the full payload type name. Two helpers that do not use
 * the table produce an MD5 digest of an id set that does not depend on input order, and a numeric
 * code for public service searches.
 */
#include "messaging/core/proto/Topics.h"

#include "messaging/core/base/Md5.h"

#include <algorithm>

namespace Zuvonet {

namespace {

// One-letter aliases that keep each table row short; only BuildTable uses them.
constexpr PacketKind P = PacketKind::Publish;
constexpr PacketKind Q = PacketKind::Query;

// Puts the 16 message topics first, then the query and server rows in the order written. Every
// field points to a string literal, so the entries stay valid for the life of the process.
std::vector<TopicInfo> BuildTable() {
  std::vector<TopicInfo> table;
  // Messages: status messages ("S") go with qos 0, the others with qos 1. The
  // server also publishes the user's own messages sent from elsewhere on a
  // "<prefix>Msg" topic with an UpStreamMessage; those are matched by prefix.
  static const char* const kMessageTopics[] = {"ppMsgS",  "ppMsgN",  "ppMsgP",  "pdMsgS",  "pdMsgN", "pdMsgP",
                                               "pgMsgS",  "pgMsgN",  "pgMsgP",  "pcMsgS",  "pcMsgN", "pcMsgP",
                                               "pmcMsgN", "pmpMsgN", "chatMsg", "chatMsgS"};
  // Each message topic is a client Publish whose acknowledgement carries no payload, shown by the
  // empty answer.
  for (const char* topic : kMessageTopics)
    table.push_back({topic, P, false, "UpStreamMessage", ""});

  // The fields are topic, packet kind, fromServer, request payload and answer payload; an empty
  // name means no payload. Only the last two rows, the server topics, have fromServer set.
  const TopicInfo queries[] = {
      {"pullMsg", Q, false, "SyncRequestMsg", "HistoryMessagesOuput"},
      {"chrmPull", Q, false, "ChrmPullMsg", "HistoryMessagesOuput"},
      {"qryPMsg", Q, false, "HistoryMessageInput", "HistoryMessagesOuput"},
      {"qryDMsg", Q, false, "HistoryMessageInput", "HistoryMessagesOuput"},
      {"qryGMsg", Q, false, "HistoryMessageInput", "HistoryMessagesOuput"},
      {"qryCMsg", Q, false, "HistoryMessageInput", "HistoryMessagesOuput"},
      {"qrySMsg", Q, false, "HistoryMessageInput", "HistoryMessagesOuput"},
      {"crDiz", Q, false, "AddUnpushPeriodInput", "AddUnpushPeriodInput"},
      {"invtDiz", Q, false, "ChannelInvitationInput", ""},
      {"dizInf", Q, false, "ChannelInfosInput", "ChannelInfoOutput"},
      {"quitDiz", Q, false, "ChannelInfosInput", ""},
      {"rename", Q, false, "AddUnpushPeriodInput", ""},
      {"evctDiz", Q, false, "AddUnpushPeriodInput", ""},
      {"pdOpen", Q, false, "ChannelInfosInput", ""},
      {"uGcmpr", Q, false, "GetUserInfoOutput", "DownUserExtendOutput"},
      {"pGrps", Q, false, "GroupInput", ""},
      {"joinGrp", Q, false, "GroupInput", ""},
      {"exitGrp", Q, false, "", ""},
      {"joinChrm", Q, false, "ChannelInfosInput", ""},
      {"joinChrmR", Q, false, "ChannelInfosInput", ""},
      {"exitChrm", Q, false, "ChannelInfosInput", ""},
      {"queryChrmI", Q, false, "ChannelInfosInput", "QueryChatroomInfoOutput"},
      {"addBlack", Q, false, "AddUnpushPeriodInput", ""},
      {"rmBlack", Q, false, "AddUnpushPeriodInput", ""},
      {"blackStat", Q, false, "AddUnpushPeriodInput", ""},
      {"getBlack", Q, false, "ChannelInfosInput", "ChannelInvitationInput"},
      {"blkPPush", Q, false, "AddUnpushPeriodInput", ""},
      {"unblkPPush", Q, false, "AddUnpushPeriodInput", ""},
      {"qryPPush", Q, false, "AddUnpushPeriodInput", ""},
      {"blkDPush", Q, false, "AddUnpushPeriodInput", ""},
      {"unblkDPush", Q, false, "AddUnpushPeriodInput", ""},
      {"qryDPush", Q, false, "AddUnpushPeriodInput", ""},
      {"addUnpush", Q, false, "AddUnpushPeriodInput", ""},
      {"delUnpush", Q, false, "DownUserExtendOutput", ""},
      {"qryUnpush", Q, false, "DownUserExtendOutput", "QueryUnpushPeriodOutput"},
      {"qnTkn", Q, false, "DownUserExtendOutput", "GetQNupTokenOutput"},
      {"qnUrl", Q, false, "UpStreamMessage", "AddUnpushPeriodInput"},
      {"userInf", Q, false, "ChannelInfosInput", "GetUserInfoOutput"},
      {"mpFollow", Q, false, "AddUnpushPeriodInput", "MPFollowOutput"},
      {"mcFollow", Q, false, "AddUnpushPeriodInput", "MPFollowOutput"},
      {"mpUnFollow", Q, false, "AddUnpushPeriodInput", ""},
      {"mcUnFollow", Q, false, "AddUnpushPeriodInput", ""},
      {"pullMp", Q, false, "GetQNupTokenOutput", "PullMpOutput"},
      {"schMp", Q, false, "DownUserExtendOutput", "PullMpOutput"},
      {"SuExtend", Q, false, "AddUnpushPeriodInput", ""},
      {"GuExtend", Q, false, "DownUserExtendOutput", "DownUserExtendOutput"},
      {"upUExt", Q, false, "GetUserInfoOutput", "AddUnpushPeriodInput"},
      {"ssoToken", Q, false, "AddUnpushPeriodInput", "AddUnpushPeriodInput"},
      {"upVoipT", Q, false, "AddUnpushPeriodInput", ""},
      {"qryVoipK", Q, false, "UpStreamMessage", "AddUnpushPeriodInput"},
      {kTopicServerMessage, P, true, "DownStreamMessage", ""},
      {kTopicServerNotify, P, true, "NotifyMsg", ""},
  };
  table.insert(table.end(), std::begin(queries), std::end(queries));
  return table;
}

}  // namespace

// The function-local static is set up once, even when first calls race. The heap vector is never
// freed, so this reference and the pointers FindTopic returns stay valid to the end.
const std::vector<TopicInfo>& TopicTable() {
  // Never destroyed: the network thread may still read it while exit() runs.
  static const auto& table = *new std::vector<TopicInfo>(BuildTable());
  return table;
}

// Scans the table in order and compares names exactly. FindTopic("pullMsg") gives the entry whose
// request is SyncRequestMsg, while "ppMsg" or "PULLMSG" gives null, because there is no prefix
// match or case folding here.
const TopicInfo* FindTopic(std::string_view topic) {
  for (const TopicInfo& info : TopicTable()) {
    if (topic == info.topic) return &info;
  }
  return nullptr;
}

// Null and empty both give an empty string, so a table's "" still means no payload. "NotifyMsg"
// gives "Zuvonet.pb.NotifyMsg".
std::string PayloadTypeName(const char* shortName) {
  if (shortName == nullptr || *shortName == '\0') return {};
  return std::string("Zuvonet.pb.") + shortName;
}

// Takes the ids by value so the sort leaves the caller's vector alone. Because of the sort,
// {"b","a"} and {"a","b"} both hash the text "ab". Duplicates are kept, so {"a","a"} hashes "aa".
std::string SortedIdsDigest(std::vector<std::string> ids) {
  std::sort(ids.begin(), ids.end());
  CMd5 md5;
  for (const std::string& id : ids)
    md5.Update(id.data(), id.size());
  return md5.HexDigest();
}

// Only searchType 0 counts as exact; any other value takes the second code of the pair. Business
// types 1 and 0 have pairs of their own, and every other value falls to the default: business 0
// with search 2 returns 51.
int SearchAccountCode(int businessType, int searchType) {
  const bool exact = searchType == 0;
  switch (businessType) {
    case 1:
      return exact ? 9 : 33;
    case 0:
      return exact ? 15 : 51;
    default:
      return exact ? 6 : 18;
  }
}

}  // namespace Zuvonet
