#pragma once
// The topics of the engine's packets and the payload message each one carries
// (type names of Payload.proto, "" for none). Shared by the core and the test
// server.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace Zuvonet {

enum class PacketKind { Publish, Query };

struct TopicInfo {
  const char* topic;
  PacketKind packet;
  bool fromServer;      // S PUBLISH; otherwise sent by the client
  const char* request;  // payload the sender writes
  const char* answer;   // payload of the acknowledgement
};

inline constexpr const char* kTopicServerMessage = "s_msg";
inline constexpr const char* kTopicServerNotify = "s_ntf";

const std::vector<TopicInfo>& TopicTable();
// The entry of a topic, or null for one the table does not know.
const TopicInfo* FindTopic(std::string_view topic);
// Full payload type name ("Zuvonet.pb.UpStreamMessage") of a table type name.
std::string PayloadTypeName(const char* shortName);

// Lower-case hex MD5 of the ids sorted ascending (byte order) and joined with
// no separator; the empty set gives the digest of the empty text.
std::string SortedIdsDigest(std::vector<std::string> ids);

// The search code of a public service search ("schMp") by business type and
// search type.
int SearchAccountCode(int businessType, int searchType);

}  // namespace Zuvonet
