// The payload schema and the topic table, as the core and the test server use them.

#include "messaging/core/proto/Topics.h"
#include "proto/Payload.pb.h"

#include <gtest/gtest.h>

#include <google/protobuf/descriptor.h>
#include <set>
#include <string>

namespace Zuvonet {
namespace {

// Checks that payload messages survive a serialize-and-parse round trip, and that fields never set
// read back as empty or zero. Also checks that each topic in the topic table appears once and
// names only payload types the generated schema holds. A few chosen topics are checked for their
// packet kind and their payload names. Finally it checks that SortedIdsDigest sorts ids bytewise
// before hashing, and how SearchAccountCode maps a business type and a flag to a code.
TEST(Payload, TextsCarryAnyBytesAndAbsentFieldsReadEmpty)
{
    pb::DownStreamMessage message;
    // The length of 4 keeps the embedded zero byte. Without it the string would end at the zero
    // byte, two bytes in.
    const std::string notUtf8("\xff\xfe\x00x", 4);
    message.set_fromuserid(notUtf8);
    message.set_type(3);
    message.set_datatime(1700000000123LL);
    message.set_direction(1);
    pb::DownStreamMessage read;
    // The message goes through its serialized bytes, so parsing must accept bytes that are not
    // UTF-8.
    ASSERT_TRUE(read.ParseFromString(message.SerializeAsString()));
    EXPECT_EQ(read.fromuserid(), notUtf8);
    EXPECT_EQ(read.datatime(), 1700000000123LL);  // 64-bit times keep their high half
    EXPECT_EQ(read.groupid(), "");
    EXPECT_EQ(read.msgid(), "");
    EXPECT_EQ(read.status(), 0);

    pb::HistoryMessagesOuput empty;
    // Empty input is a valid message with every field unset.
    ASSERT_TRUE(empty.ParseFromString(""));
    EXPECT_EQ(empty.list_size(), 0);
    EXPECT_EQ(empty.synctime(), 0);
}

// Every message named in the table exists in the schema, so the core and the
// test server can build any topic's payload by name.
TEST(Topics, TableNamesRealPayloadsAndKnownTopics)
{
    // The generated pool knows only the message types compiled into this binary.
    const auto* pool = google::protobuf::DescriptorPool::generated_pool();
    std::set<std::string> topics;
    for (const TopicInfo& info : TopicTable()) {
        EXPECT_TRUE(topics.insert(info.topic).second) << "twice: " << info.topic;
        for (const char* name : {info.request, info.answer}) {
            // An empty name means the topic carries no payload on that side.
            if (*name == '\0')
                continue;
            EXPECT_NE(pool->FindMessageTypeByName(PayloadTypeName(name)), nullptr) << info.topic << " " << name;
        }
    }
    struct Case {
        const char* topic;
        PacketKind packet;
        const char* request;
        const char* answer;
    };
    // For example, exitGrp is a query with neither a request nor an answer payload.
    const Case cases[] = {
        {"ppMsgN", PacketKind::Publish, "UpStreamMessage", ""},
        {"chatMsg", PacketKind::Publish, "UpStreamMessage", ""},
        {"pullMsg", PacketKind::Query, "SyncRequestMsg", "HistoryMessagesOuput"},
        {"exitGrp", PacketKind::Query, "", ""},
        {"qnUrl", PacketKind::Query, "UpStreamMessage", "AddUnpushPeriodInput"},
        {"s_ntf", PacketKind::Publish, "NotifyMsg", ""},
    };
    for (const Case& c : cases) {
        const TopicInfo* info = FindTopic(c.topic);
        ASSERT_NE(info, nullptr) << c.topic;
        EXPECT_EQ(info->packet, c.packet) << c.topic;
        EXPECT_STREQ(info->request, c.request) << c.topic;
        EXPECT_STREQ(info->answer, c.answer) << c.topic;
    }
    EXPECT_EQ(FindTopic("nope"), nullptr);
    EXPECT_TRUE(FindTopic("s_msg")->fromServer);
}

TEST(Topics, SortedIdsDigestAndSearchCodes)
{
    EXPECT_EQ(SortedIdsDigest({}), "d41d8cd98f00b204e9800998ecf8427e");
    // The ids sort to a, b, c and are joined with no separator, which gives the hash of "abc".
    EXPECT_EQ(SortedIdsDigest({"b", "a", "c"}), "900150983cd24fb0d6963f7d28e17f72");  // md5("abc")
    // Byte order: upper case sorts before lower case.
    EXPECT_EQ(SortedIdsDigest({"b", "B"}), SortedIdsDigest({"Bb"}));

    // Row b pairs with businessTypes[b]. For example, business type 1 with flag 0 gives 9, and
    // with flag 1 gives 33.
    const int codes[3][2] = {{9, 33}, {15, 51}, {6, 18}};
    const int businessTypes[3] = {1, 0, 2};
    for (int b = 0; b < 3; ++b) {
        EXPECT_EQ(SearchAccountCode(businessTypes[b], 0), codes[b][0]);
        EXPECT_EQ(SearchAccountCode(businessTypes[b], 1), codes[b][1]);
    }
}

}  // namespace
}  // namespace Zuvonet
