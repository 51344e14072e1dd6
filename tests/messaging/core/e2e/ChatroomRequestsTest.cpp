// Chat rooms on loopback: join (first, existing-only, rejoin), the pull that
// follows a join, quit, and the room's member information.

#include "messaging/core/client/ClientCore.h"
#include "messaging/core/store/MessageStore.h"
#include "tests/messaging/core/e2e/E2eSupport.h"
#include "tests/messaging/core/e2e/RequestSupport.h"

namespace e2e {
namespace {

using namespace Zuvonet;
using fakemsg::Answered;
using fakemsg::Unanswered;

// Helpers for chat room state. Each one works on the room's messages or its conversation of type
// kConversationChatRoom.
class ChatroomTest : public RequestTest {
protected:
    // A message of the room as a pull would have stored it (sent status 30).
    static void StoreRoomMessage(const char* room, int64_t time, const char* uid)
    {
        // The insert must report a positive result. The stored message also gives the room a
        // conversation, which the join cases check is kept or removed.
        ASSERT_GT(GetMessageStore().InsertMessage(room, kConversationChatRoom, "ZV:TxtMsg", "peer", "{}", 1, 1, 30, 0,
                                                  time, 0, uid, 1, 0),
                  0);
    }
    static int64_t RoomMessages(const char* room) { return GetMessageCount(room, kConversationChatRoom); }
    static bool HasRoomConversation(const char* room)
    {
        ConversationRecord conversation;
        return GetConversation(room, kConversationChatRoom, conversation);
    }
};

TEST_F(ChatroomTest, JoinPullsByCountAndKeepLocalAndFailedJoinsKeepTheRoom)
{
    struct Case {
        const char* name;
        int32_t count;
        bool rejoin;
        uint16_t status;
        bool pulled;
        int64_t pullFrom;
        bool kept;  // the stored message and conversation are still there
    };
    // A first join with count -1 sends no pull, and the other first joins pull from 0. A rejoin
    // always pulls, starting from 5000, the time of the stored message. A successful first join
    // clears the stored message and conversation, while a rejoin keeps them. A join failed with
    // status 5 pulls nothing and keeps both.
    const Case cases[] = {
        {"first join of -1", -1, false, 0, false, 0, false}, {"first join of 0", 0, false, 0, true, 0, false},
        {"first join of 20", 20, false, 0, true, 0, false},  {"rejoin of -1", -1, true, 0, true, 5000, true},
        {"rejoin of 10", 10, true, 0, true, 5000, true},     {"failed first join", 10, false, 5, false, 0, true},
        {"failed rejoin", 10, true, 5, false, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from exactly one stored message at time 5000 and a quit mark on the
        // room, so that no state leaks from the previous case.
        ClearMessages("room-1", kConversationChatRoom, false);
        StoreRoomMessage("room-1", 5000, "m-5000");
        ASSERT_TRUE(HasRoomConversation("room-1"));
        CurrentClient()->SetChatroomQuit("room-1", true);
        const size_t joins = Sent(*server, "joinChrm").size();
        const size_t pulls = Sent(*server, "chrmPull").size();
        server->SetReply("joinChrm", Answered(c.status));
        server->SetReply("chrmPull", Answered(0, fakemsg::EncodeHistoryAnswer(0, {})));
        Answers answers;
        JoinChatRoom("room-1", kConversationChatRoom, c.count, &answers, c.rejoin);
        ASSERT_EQ(answers.Wait(), Lines("ack " + std::to_string(c.status)));

        const auto join = Sent(*server, "joinChrm", joins + 1);
        ASSERT_EQ(join.size(), joins + 1);
        EXPECT_EQ(join.back().targetId, "room-1");
        fakemsg::RequestFields fields;
        ASSERT_TRUE(fakemsg::DecodeRequest("joinChrm", join.back().payload, fields));
        // Every join request carries page 0, whatever the count or the rejoin flag.
        EXPECT_EQ(fields.page, 0);

        if (c.pulled) {
            ASSERT_TRUE(WaitUntil([&] { return Sent(*server, "chrmPull").size() == pulls + 1; }));
            const auto pull = Sent(*server, "chrmPull").back();
            fakemsg::ChatroomPullFields pullFields;
            ASSERT_TRUE(fakemsg::DecodeChatroomPull(pull.payload, pullFields));
            EXPECT_EQ(pull.targetId, "room-1");
            EXPECT_EQ(pullFields.syncTime, c.pullFrom);
            EXPECT_EQ(pullFields.count, c.count);
        }
        // Flushing before the count check proves that no extra pull was sent, in particular none
        // for a first join of -1 or for a failed join.
        Flush();
        EXPECT_EQ(Sent(*server, "chrmPull", pulls + (c.pulled ? 1 : 0)).size(), pulls + (c.pulled ? 1 : 0));
        EXPECT_EQ(RoomMessages("room-1"), c.kept ? 1 : 0);
        EXPECT_EQ(HasRoomConversation("room-1"), c.kept);
        EXPECT_EQ(CurrentClient()->ChatroomQuit("room-1"), c.status != 0) << "a successful join clears the quit mark";
    }
}

// JoinExistChatRoom sends on joinChrmR and never on joinChrm. Even with the count -1, it drops the
// room's stored message, unlike a plain first join of -1 above.
TEST_F(ChatroomTest, JoinExistingRoomUsesItsOwnTopicAndStartsAfresh)
{
    StoreRoomMessage("room-2", 7000, "m-7000");
    Answers answers;
    JoinExistChatRoom("room-2", kConversationChatRoom, -1, &answers);
    ASSERT_EQ(answers.Wait(), Lines("ack 0"));
    std::string target;
    EXPECT_EQ(OneRequest(*server, "joinChrmR", &target).page, 0);
    EXPECT_EQ(target, "room-2");
    EXPECT_TRUE(Sent(*server, "joinChrm").empty());
    EXPECT_EQ(RoomMessages("room-2"), 0);

    server->SetReply("joinChrmR", Unanswered());
    Answers late;
    JoinExistChatRoom("room-2", kConversationChatRoom, -1, &late);
    // One joinChrmR packet was already sent by the first call, so TimeOut starts from a count of
    // 1. The unanswered join is then heard as ack 30003.
    TimeOut("joinChrmR", 1);
    EXPECT_EQ(late.Wait(), Lines("ack 30003"));
}

// A quit refused with status 3 keeps the message, leaves the quit mark unset and keeps the pull
// time of 9000. A successful quit removes the message and the conversation, sets the quit mark and
// resets the pull time to 0.
TEST_F(ChatroomTest, QuitRemovesTheRoomOnlyOnSuccess)
{
    StoreRoomMessage("room-3", 9000, "m-9000");
    CurrentClient()->SetChatroomPullTime("room-3", 9000);
    server->SetReply("exitChrm", Answered(3));
    Answers refused;
    QuitChatRoom("room-3", kConversationChatRoom, &refused);
    ASSERT_EQ(refused.Wait(), Lines("ack 3"));
    EXPECT_EQ(RoomMessages("room-3"), 1);
    EXPECT_FALSE(CurrentClient()->ChatroomQuit("room-3"));
    EXPECT_EQ(CurrentClient()->GetChatroomPullTime("room-3"), 9000);

    server->SetReply("exitChrm", Answered(0));
    Answers quit;
    QuitChatRoom("room-3", kConversationChatRoom, &quit);
    ASSERT_EQ(quit.Wait(), Lines("ack 0"));
    const auto sent = Sent(*server, "exitChrm", 2);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].targetId, "room-3");
    EXPECT_EQ(RoomMessages("room-3"), 0);
    EXPECT_FALSE(HasRoomConversation("room-3"));
    EXPECT_TRUE(CurrentClient()->ChatroomQuit("room-3"));
    EXPECT_EQ(CurrentClient()->GetChatroomPullTime("room-3"), 0);
}

TEST_F(ChatroomTest, RoomInfoHandsOverTheMembersWithTheirJoinTimes)
{
    server->SetReply("queryChrmI",
                     Answered(0, fakemsg::EncodeChatroomInfo(120, {{"u1", 1700000000123}, {"u2", 1700000000456}})));
    Answers answers;
    QueryChatRoomInfo("room-4", 2, 1, &answers);
    // "room 120 2" is the total of 120 from the answer followed by the 2 members handed over. Each
    // member keeps its full 64-bit join time, such as 1700000000123.
    ASSERT_EQ(answers.Wait(), Lines("room 120 2"));
    std::string target;
    const fakemsg::RequestFields request = OneRequest(*server, "queryChrmI", &target);
    EXPECT_EQ(target, "room-4");
    EXPECT_EQ(request.page, 2);
    EXPECT_EQ(request.number, 1);
    const auto members = answers.members();
    ASSERT_EQ(members.size(), 2u);
    EXPECT_EQ(members[0].userId, "u1");
    EXPECT_EQ(members[0].time, 1700000000123);
    EXPECT_EQ(members[1].userId, "u2");

    struct Case {
        const char* name;
        fakemsg::Reply reply;
        const char* heard;
    };
    const Case cases[] = {
        {"no members", Answered(0, fakemsg::EncodeChatroomInfo(7, {})), "room 7 0"},
        {"empty answer", Answered(0), "room 0 0"},
        {"refused", Answered(2), "error 2"},
        {"not parsed", Answered(0, {0x0a, 0x05, 0x01}), "error 33004"},
    };
    for (const Case& c : cases) {
        server->SetReply("queryChrmI", c.reply);
        Answers heard;
        QueryChatRoomInfo("room-4", 0, 0, &heard);
        EXPECT_EQ(heard.Wait(), Lines(c.heard)) << c.name;
        // Flushing after each case shows that the listener was called exactly once, even for an
        // empty or unparsable answer.
        Flush();
        EXPECT_EQ(heard.lines().size(), 1u) << c.name << ": one call only";
    }
}

}  // namespace
}  // namespace e2e
