// The entry points' checking frame and the message topic table, without a
// server.

#include "messaging/core/api/ResultCodes.h"
#include "messaging/core/client/ClientCore.h"
#include "messaging/core/command/MessageCommands.h"
#include "messaging/core/store/MessageStore.h"
#include "tests/messaging/core/e2e/E2eSupport.h"

namespace e2e {
namespace {

using namespace Zuvonet;

// The cases pin down the topic table. Kind 1 gives QoS 0 for types 1, 3, 4 and 6, but types 7 and
// 8 keep QoS 1 and one topic whatever the kind. The combinations 0/3 and 9/7 get the same topic as
// 1/3.
TEST(MessageTopics, TopicAndQosFollowTheConversationTypeAndTransferKind)
{
    struct Case {
        int type, kind;
        const char* topic;
        int qos;
    };
    const Case cases[] = {
        {1, 3, "ppMsgP", 1},  {1, 2, "ppMsgN", 1},  {1, 1, "ppMsgS", 0},   {6, 3, "ppMsgP", 1},
        {6, 1, "ppMsgS", 0},  {0, 3, "ppMsgP", 1},  {9, 7, "ppMsgP", 1},   {2, 3, "pdMsgP", 1},
        {3, 1, "pgMsgS", 0},  {5, 2, "pcMsgN", 1},  {4, 1, "chatMsgS", 0}, {4, 2, "chatMsg", 1},
        {4, 3, "chatMsg", 1}, {7, 1, "pmcMsgN", 1}, {8, 1, "pmpMsgN", 1},  {8, 3, "pmpMsgN", 1},
    };
    for (const Case& c : cases) {
        // The type and kind go into each failure message, so a broken row of the table is named in
        // the output.
        const MessageTopic topic = MessageTopicFor(c.type, c.kind);
        EXPECT_EQ(topic.topic, c.topic) << c.type << "/" << c.kind;
        EXPECT_EQ(topic.qos, c.qos) << c.type << "/" << c.kind;
    }
    // Types 4, 7 and 8 have no history topic, so HistoryTopicFor returns null for them.
    const std::pair<int, const char*> history[] = {{1, "qryPMsg"}, {2, "qryDMsg"}, {3, "qryGMsg"}, {5, "qryCMsg"},
                                                   {6, "qrySMsg"}, {4, nullptr},   {7, nullptr},   {8, nullptr}};
    for (const auto& [type, topic] : history) {
        const char* got = HistoryTopicFor(type);
        // Both sides are mapped to "none" before comparing, so a null pointer is never turned into
        // a std::string and a missing topic prints readably.
        EXPECT_EQ(got ? std::string(got) : "none", topic ? std::string(topic) : "none") << type;
    }
}

// Reuses E2eTest's fixture under a suite name of its own.
class FrameTest : public E2eTest { };

// The order of checks is listener, then arguments, then client. The call without a listener
// answers nobody. A null token or object name gives kErrParameterInvalid even with no client. Only
// valid arguments reach the client check and get kErrClientUninitialized. So there are two connect
// answers and three publish answers.
TEST_F(FrameTest, ListenerEntriesCheckListenerThenArgumentsThenClient)
{
    ASSERT_EQ(CurrentClient(), nullptr);
    Recorder listener;
    // No listener: only a log line.
    Connect("t", "h", 1, nullptr, false);
    SendMessage("t", 1, 3, "ZV:TxtMsg", "{}", "", "", 0, nullptr, false);
    // Arguments are checked before the client, even before InitClient.
    Connect(nullptr, "h", 1, &listener, false);
    Connect("t", "h", 1, &listener, false);
    SendMessage(nullptr, 1, 3, "ZV:TxtMsg", "{}", "", "", 0, &listener, false);
    SendMessage("t", 1, 3, nullptr, "{}", "", "", 0, &listener, false);
    SendMessage("t", 1, 3, "ZV:TxtMsg", "{}", "", "", 0, &listener, false);
    const auto connects = listener.connectAcks();
    ASSERT_EQ(connects.size(), 2u);
    EXPECT_EQ(connects[0].status, kErrParameterInvalid);
    EXPECT_EQ(connects[0].text, "parameter invalid");
    EXPECT_EQ(connects[1].status, kErrClientUninitialized);
    EXPECT_EQ(connects[1].text, "client uninitialized");
    const auto publishes = listener.publishAcks();
    ASSERT_EQ(publishes.size(), 3u);
    EXPECT_EQ(publishes[0].status, kErrParameterInvalid);
    EXPECT_EQ(publishes[1].status, kErrParameterInvalid);
    EXPECT_EQ(publishes[2].status, kErrClientUninitialized);
    // Publish answers from these checks carry no text and time 0, while the connect answers above
    // carry the error's text.
    for (const auto& ack : publishes) {
        EXPECT_EQ(ack.text, "");
        EXPECT_EQ(ack.time, 0);
    }
    // With no client, the getters return their failure values: false, 0 and false.
    std::string userId;
    EXPECT_FALSE(GetCurrentUserId(userId));
    EXPECT_EQ(GetDeltaTime(), 0);
    EXPECT_FALSE(RegisterMessageType("ZV:TxtMsg", 3));
}

// Init alone opens no store. Each store entry then returns its own failure value: -1 for a new
// row, 0 for a send time, false otherwise. Each also logs "database uninitialized".
TEST_F(FrameTest, StoreEntriesFailWithTheirValueWhileTheStoreIsClosed)
{
    Init();
    ASSERT_FALSE(GetMessageStore().IsStoreOpen());
    MessageRecord record;
    std::vector<MessageRecord> records;
    const int64_t ids[] = {1};
    EXPECT_EQ(SaveMessage("t", 1, "ZV:TxtMsg", "u", "{}", false, 0, 10, 0), -1);
    EXPECT_FALSE(GetHistoryMessages("t", 1, "", -1, 10, records, true));
    EXPECT_FALSE(GetUnreadMentionedMessages("t", 1, records));
    EXPECT_FALSE(DeleteMessages(ids, 1));
    EXPECT_FALSE(GetMessage(1, record));
    EXPECT_FALSE(GetMessageByUId("u", record));
    EXPECT_EQ(GetMessageSendTime(1), 0);
    EXPECT_FALSE(SetMessageExtra(1, "x"));
    EXPECT_FALSE(ClearMessages("t", 1, false));
    EXPECT_FALSE(ClearUnreadStatus("t", 1));
    const std::string log = ReadLog();
    EXPECT_NE(log.find("database uninitialized"), std::string::npos);
}

// The store is open after the connect, so every failure here comes from the argument checks. These
// are null strings, a count of 0, a null id list, a row of 0 and a negative row.
TEST_F(FrameTest, StoreEntriesRejectBadArgumentsBeforeTouchingTheStore)
{
    Init();
    ASSERT_EQ(ConnectAndWait(), 0);
    MessageRecord record;
    std::vector<MessageRecord> records;
    const int64_t ids[] = {1};
    EXPECT_EQ(SaveMessage(nullptr, 1, "ZV:TxtMsg", "u", "{}", false, 0, 10, 0), -1);
    EXPECT_EQ(SaveMessage("t", 1, nullptr, "u", "{}", false, 0, 10, 0), -1);
    EXPECT_EQ(SaveMessage("t", 1, "ZV:TxtMsg", nullptr, "{}", false, 0, 10, 0), -1);
    EXPECT_FALSE(GetHistoryMessages(nullptr, 1, "", -1, 10, records, true));
    EXPECT_FALSE(DeleteMessages(ids, 0));
    EXPECT_FALSE(DeleteMessages(nullptr, 1));
    EXPECT_FALSE(GetMessageByUId(nullptr, record));
    EXPECT_FALSE(SetMessageExtra(0, "x"));
    EXPECT_FALSE(SetMessageReceivedStatus(0, 1));
    EXPECT_FALSE(SetMessageSentStatus(-1, 30));
    EXPECT_FALSE(SetMessageContent(1, nullptr, "ZV:TxtMsg"));
    EXPECT_FALSE(RemoveConversation(nullptr, 1));
    // The zero count of DeleteMessages is the call that writes this log text.
    EXPECT_NE(ReadLog().find("parameter invalid, cnt:0"), std::string::npos);

    // And with good arguments they reach the open store.
    const int64_t row = SaveMessage("t", 1, "ZV:TxtMsg", "user-1", "{}", true, 0, 30, 1234);
    ASSERT_GT(row, 0);
    EXPECT_TRUE(SetMessageExtra(row, "extra"));
    // The new content and object name are read back through GetMessage below.
    EXPECT_TRUE(SetMessageContent(row, "{\"b\":2}", "ZV:Other"));
    ASSERT_TRUE(GetMessage(row, record));
    EXPECT_EQ(record.extra, "extra");
    EXPECT_EQ(record.objectName, "ZV:Other");
    // SaveMessage's last argument becomes the stored send time, here 1234.
    EXPECT_EQ(GetMessageSendTime(row), 1234);
    // A single row is deleted by passing its address with a count of 1. The GetMessage that
    // follows proves the row is gone.
    EXPECT_TRUE(DeleteMessages(&row, 1));
    EXPECT_FALSE(GetMessage(row, record));
}

// The size is asserted straight after SendMessage returns. With no connection, kErrNotConnected is
// therefore given on the calling thread, with no wait.
TEST_F(FrameTest, ASendWithoutAConnectionFailsAtOnce)
{
    Init();
    Recorder listener;
    SendMessage("t", 1, 3, "ZV:TxtMsg", "{}", "", "", 0, &listener, false);
    ASSERT_EQ(listener.publishAcks().size(), 1u) << "answered before the entry point returned";
    EXPECT_EQ(listener.publishAcks()[0].status, kErrNotConnected);
}

// InitClient returns null for a null key or a storage or log folder that does not exist. It leaves
// neither a client nor a timer thread behind.
TEST_F(FrameTest, InitClientChecksItsArgumentsAndFolders)
{
    EXPECT_EQ(InitClient(nullptr, "a", "d", storage.c_str(), logs.c_str()), nullptr);
    EXPECT_EQ(InitClient("k", "a", "d", (root + "/missing").c_str(), logs.c_str()), nullptr);
    EXPECT_EQ(InitClient("k", "a", "d", storage.c_str(), (root + "/missing").c_str()), nullptr);
    EXPECT_EQ(CurrentClient(), nullptr);
    EXPECT_EQ(CClientCore::LiveTimerThreads(), 0);
}

}  // namespace
}  // namespace e2e
