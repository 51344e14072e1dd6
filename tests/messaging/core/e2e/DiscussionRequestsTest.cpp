// Discussions and groups on loopback: what each request sends, what the
// listener hears and what the store holds after success, a server status and
// a time-out.

#include "messaging/core/api/ResultCodes.h"
#include "messaging/core/base/Md5.h"
#include "messaging/core/client/ClientCore.h"
#include "messaging/core/command/DiscussionCommands.h"
#include "messaging/core/store/MessageStore.h"
#include "tests/messaging/core/e2e/E2eSupport.h"
#include "tests/messaging/core/e2e/RequestSupport.h"

#include <cstring>

namespace e2e {
namespace {

using namespace Zuvonet;
using fakemsg::Answered;
using fakemsg::Unanswered;

// Creation sends the name in startTime with no target. The invitation then goes to the returned
// id, d-9, with the member ids. The stored discussion lists the creator user-1 before u2 and u3,
// for 3 members in all.
TEST_F(RequestTest, CreateInviteSendsBothPhasesAndStoresTheDiscussionWithTheCreatorFirst)
{
    server->SetReply("crDiz", Answered(0, fakemsg::EncodeStartTime("d-9")));
    const IdSlotList members = Slots({"u2", "u3"});
    Answers answers;
    CreateInviteDiscussion("Farm talk", members.data(), 2, &answers);
    ASSERT_EQ(answers.Wait(), Lines("text d-9"));

    std::string target = "?";
    EXPECT_EQ(OneRequest(*server, "crDiz", &target).startTime, "Farm talk");
    EXPECT_EQ(target, "");
    const fakemsg::RequestFields invite = OneRequest(*server, "invtDiz", &target);
    EXPECT_EQ(target, "d-9");
    EXPECT_EQ(invite.users, (std::vector<std::string>{"u2", "u3"}));

    DiscussionRecord stored;
    ASSERT_TRUE(GetStoredDiscussionInfo("d-9", stored));
    EXPECT_EQ(stored.name, "Farm talk");
    EXPECT_EQ(stored.creatorId, "user-1");
    EXPECT_EQ(stored.memberIds, "user-1\nu2\nu3");
    EXPECT_EQ(stored.inviteStatus, 0);
    EXPECT_EQ(MemberCount("d-9"), 3);
}

TEST_F(RequestTest, CreateFailuresStoreNothing)
{
    struct Case {
        const char* name;
        fakemsg::Reply create;
        fakemsg::Reply invite;
        const char* heard;
        bool invited;
    };
    // When the invitation is refused, d-1 is still not stored. When the creation is refused, or
    // its answer lacks an id or fails to parse, no invitation is sent; a missing id and an
    // unparsable answer are both heard as 33004.
    const Case cases[] = {
        {"invitation refused", Answered(0, fakemsg::EncodeStartTime("d-1")), Answered(7), "error 7", true},
        {"creation refused", Answered(3), Answered(0), "error 3", false},
        {"answer without an id", Answered(0), Answered(0), "error 33004", false},
        {"answer that does not parse", Answered(0, {0xff, 0xff}), Answered(0), "error 33004", false},
    };
    for (const Case& c : cases) {
        const size_t invitesBefore = Sent(*server, "invtDiz").size();
        server->SetReply("crDiz", c.create);
        server->SetReply("invtDiz", c.invite);
        Answers answers;
        // The invitation is sent even with a null member list and a count of 0, as the first case
        // shows.
        CreateInviteDiscussion("n", nullptr, 0, &answers);
        EXPECT_EQ(answers.Wait(), Lines(c.heard)) << c.name;
        Flush();
        const size_t invites = invitesBefore + (c.invited ? 1 : 0);
        EXPECT_EQ(Sent(*server, "invtDiz", invites).size(), invites) << c.name;
        DiscussionRecord stored;
        EXPECT_FALSE(GetStoredDiscussionInfo("d-1", stored)) << c.name;
    }
    // No answer to the invitation: the wait limit fails the whole creation.
    server->SetReply("crDiz", Answered(0, fakemsg::EncodeStartTime("d-2")));
    server->SetReply("invtDiz", Unanswered());
    const size_t invites = Sent(*server, "invtDiz").size();
    Answers answers;
    CreateInviteDiscussion("n", nullptr, 0, &answers);
    // TimeOut starts from the count of earlier invitations, so only the new unanswered one
    // expires. The creation then fails as a whole.
    TimeOut("invtDiz", invites);
    EXPECT_EQ(answers.Wait(), Lines("error 30003"));
    DiscussionRecord stored;
    EXPECT_FALSE(GetStoredDiscussionInfo("d-2", stored));
}

TEST_F(RequestTest, DiscussionCommandsSendTheirPayloadAndChangeTheStoreOnlyOnSuccess)
{
    struct Case {
        const char* name;
        const char* topic;
        std::function<void(Answers*)> call;
        std::function<void(const fakemsg::RequestFields&)> sent;
        std::function<void()> changed;  // checked after success only
    };
    // The duplicate u4 goes up in the request exactly as given.
    const IdSlotList invited = Slots({"u3", "u4", "u4"});
    const Case cases[] = {
        {"invite", "invtDiz", [&](Answers* a) { InviteMemberDiscussion("d", invited.data(), 3, a); },
         [](const fakemsg::RequestFields& f) {
             EXPECT_EQ(f.users, (std::vector<std::string>{"u3", "u4", "u4"}));
         },
         [] {
             DiscussionRecord d;
             ASSERT_TRUE(GetStoredDiscussionInfo("d", d));
             EXPECT_EQ(d.memberIds, "user-1\nu2\nu3\nu4") << "a listed member is not listed twice";
             EXPECT_EQ(MemberCount("d"), 4);
         }},
        {"rename", "rename", [](Answers* a) { RenameDiscussion("d", "new name", a); },
         [](const fakemsg::RequestFields& f) { EXPECT_EQ(f.startTime, "new name"); },
         [] {
             DiscussionRecord d;
             ASSERT_TRUE(GetStoredDiscussionInfo("d", d));
             EXPECT_EQ(d.name, "new name");
         }},
        {"remove member", "evctDiz", [](Answers* a) { RemoveMemberDiscussion("d", "u2", a); },
         [](const fakemsg::RequestFields& f) { EXPECT_EQ(f.startTime, "u2"); },
         [] {
             DiscussionRecord d;
             ASSERT_TRUE(GetStoredDiscussionInfo("d", d));
             EXPECT_EQ(d.memberIds, "user-1\nu3");
             EXPECT_EQ(MemberCount("d"), 2);
         }},
        {"close invitations", "pdOpen", [](Answers* a) { SetInviteStatusDiscussion("d", 1, a); },
         [](const fakemsg::RequestFields& f) { EXPECT_EQ(f.page, 1); },
         [] {
             DiscussionRecord d;
             ASSERT_TRUE(GetStoredDiscussionInfo("d", d));
             EXPECT_EQ(d.inviteStatus, 1);
         }},
        {"quit", "quitDiz", [](Answers* a) { QuitDiscussion("d", a); },
         [](const fakemsg::RequestFields& f) { EXPECT_EQ(f.page, 0); },
         [] {
             DiscussionRecord d;
             EXPECT_FALSE(GetStoredDiscussionInfo("d", d));
             ConversationRecord conversation;
             EXPECT_FALSE(GetConversation("d", kConversationDiscussion, conversation));
         }},
    };
    // Each command runs first with status 9 and then with status 0. Both runs start from a fresh
    // discussion whose members are user-1, u2 and u3 and whose name is "old".
    for (const Case& c : cases) {
        for (uint16_t status : {uint16_t{9}, uint16_t{0}}) {
            SCOPED_TRACE(std::string(c.name) + " status " + std::to_string(status));
            GetMessageStore().RemoveGroup("d", kConversationDiscussion);
            StoreDiscussion("d", "user-1\nu2\nu3", 3);
            // The draft gives the discussion a conversation, so the quit case can show that the
            // conversation is removed.
            ASSERT_TRUE(SaveTextMessageDraft("d", kConversationDiscussion, "draft"));
            const size_t before = Sent(*server, c.topic).size();
            server->SetReply(c.topic, Answered(status));
            Answers answers;
            c.call(&answers);
            EXPECT_EQ(answers.Wait(), Lines("ack " + std::to_string(status)));
            const auto packets = Sent(*server, c.topic, before + 1);
            ASSERT_EQ(packets.size(), before + 1);
            EXPECT_EQ(packets.back().targetId, "d");
            fakemsg::RequestFields fields;
            ASSERT_TRUE(fakemsg::DecodeRequest(c.topic, packets.back().payload, fields));
            c.sent(fields);
            // On failure, the members, name and invite status all keep their starting values,
            // whichever command was sent.
            if (status == 0) {
                c.changed();
            } else {
                DiscussionRecord d;
                ASSERT_TRUE(GetStoredDiscussionInfo("d", d));
                EXPECT_EQ(d.memberIds, "user-1\nu2\nu3");
                EXPECT_EQ(d.name, "old");
                EXPECT_EQ(d.inviteStatus, 0);
            }
        }
    }
    // A time-out reaches the listener as 30003.
    server->SetReply("quitDiz", Unanswered());
    Answers answers;
    QuitDiscussion("d", &answers);
    // The quit case above already sent two quitDiz packets, with status 9 and status 0, so TimeOut
    // starts from 2.
    TimeOut("quitDiz", 2);
    EXPECT_EQ(answers.Wait(), Lines("ack 30003"));
}

TEST_F(RequestTest, DiscussionInfoIsDecodedAndStored)
{
    fakemsg::ChannelInfo info;
    info.members = {"admin", "u2"};
    info.id = "d-5";
    info.name = "Seeds";
    info.admin = "admin";
    info.openStatus = 1;
    server->SetReply("dizInf", Answered(0, fakemsg::EncodeChannelInfo(info)));
    Answers answers;
    GetDiscussionInfo("d-5", &answers);
    // The heard line is the id followed by openStatus. The record it hands over maps admin to
    // creatorId and openStatus to inviteStatus, with conversation type 2.
    ASSERT_EQ(answers.Wait(), Lines("discussion d-5 1"));
    std::string target;
    EXPECT_EQ(OneRequest(*server, "dizInf", &target).page, 0);
    EXPECT_EQ(target, "d-5");
    const DiscussionRecord heard = answers.discussion();
    EXPECT_EQ(heard.name, "Seeds");
    EXPECT_EQ(heard.creatorId, "admin");
    EXPECT_EQ(heard.memberIds, "admin\nu2");
    EXPECT_EQ(heard.inviteStatus, 1);
    EXPECT_EQ(heard.conversationType, 2);
    DiscussionRecord stored;
    ASSERT_TRUE(GetStoredDiscussionInfo("d-5", stored));
    EXPECT_EQ(stored.memberIds, "admin\nu2");
    EXPECT_EQ(MemberCount("d-5"), 2);

    // A second answer updates the row in place.
    info.members = {"admin"};
    info.name = "Seeds 2";
    server->SetReply("dizInf", Answered(0, fakemsg::EncodeChannelInfo(info)));
    Answers again;
    GetDiscussionInfo("d-5", &again);
    ASSERT_EQ(again.Wait(), Lines("discussion d-5 1"));
    ASSERT_TRUE(GetStoredDiscussionInfo("d-5", stored));
    EXPECT_EQ(stored.name, "Seeds 2");
    EXPECT_EQ(MemberCount("d-5"), 1);

    server->SetReply("dizInf", Answered(4));
    Answers refused;
    GetDiscussionInfo("d-6", &refused);
    EXPECT_EQ(refused.Wait(), Lines("error 4"));
    EXPECT_FALSE(GetStoredDiscussionInfo("d-6", stored));
}

// The compare sends the current user id and the MD5 of the sorted ids joined, "abc", even though
// the groups are given as b, a, c. An answer of 1 leads to an upload in id order, and the stored
// groups then replace the stale one.
TEST_F(RequestTest, GroupSyncComparesTheSortedDigestThenUploadsInIdOrder)
{
    GetMessageStore().SaveGroup("stale", kConversationGroup, "Stale", false);
    const GroupRecord groups[] = {Group("b", "B"), Group("a", "A"), Group("c", "C")};
    server->SetReply("uGcmpr", Answered(0, fakemsg::EncodeExtend(1)));
    Answers answers;
    SyncGroups(groups, 3, &answers);
    ASSERT_EQ(answers.Wait(), Lines("ack 0"));

    const fakemsg::RequestFields compare = OneRequest(*server, "uGcmpr");
    EXPECT_EQ(compare.userId, "user-1");
    EXPECT_EQ(compare.userName, CMd5(std::string("abc")).HexDigest());
    const fakemsg::RequestFields upload = OneRequest(*server, "pGrps");
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(upload.groups, (Pairs{{"a", "A"}, {"b", "B"}, {"c", "C"}}));
    EXPECT_FALSE(GetMessageStore().HasGroup("stale", kConversationGroup));
    for (const char* id : {"a", "b", "c"})
        EXPECT_TRUE(GetMessageStore().HasGroup(id, kConversationGroup)) << id;
}

TEST_F(RequestTest, GroupSyncStopsOnlyWhenTheServerHasTheSameList)
{
    struct Case {
        const char* name;
        fakemsg::Reply compare;
        fakemsg::Reply upload;
        const char* heard;
        bool uploaded;
        bool stored;
    };
    // Only a compare answer of 0 skips the upload; an answer with no payload counts as a different
    // list. A refused compare uploads nothing. A refused upload stores nothing.
    const Case cases[] = {
        {"same list", Answered(0, fakemsg::EncodeExtend(0)), Answered(0), "ack 0", false, false},
        {"no payload", Answered(0), Answered(0), "ack 0", true, true},
        {"compare refused", Answered(6), Answered(0), "ack 6", false, false},
        {"upload refused", Answered(0, fakemsg::EncodeExtend(1)), Answered(8), "ack 8", true, false},
    };
    const GroupRecord group = Group("g1", "G");
    for (const Case& c : cases) {
        GetMessageStore().RemoveGroup("g1", kConversationGroup);
        const size_t uploads = Sent(*server, "pGrps").size();
        server->SetReply("uGcmpr", c.compare);
        server->SetReply("pGrps", c.upload);
        Answers answers;
        SyncGroups(&group, 1, &answers);
        EXPECT_EQ(answers.Wait(), Lines(c.heard)) << c.name;
        const size_t expected = uploads + (c.uploaded ? 1 : 0);
        EXPECT_EQ(Sent(*server, "pGrps", expected).size(), expected) << c.name;
        EXPECT_EQ(GetMessageStore().HasGroup("g1", kConversationGroup), c.stored) << c.name;
    }

    // An empty list still compares: the digest of the empty text.
    server->SetReply("uGcmpr", Answered(0, fakemsg::EncodeExtend(0)));
    Answers empty;
    // The command is sent directly with a null list and a count of 0. The wait is for the fifth
    // compare packet, after the four from the cases above.
    CurrentClient()->SendCommand(new CSyncGroupCommand(nullptr, 0, &empty));
    ASSERT_EQ(empty.Wait(), Lines("ack 0"));
    const auto compares = Sent(*server, "uGcmpr", 5);
    fakemsg::RequestFields fields;
    ASSERT_TRUE(fakemsg::DecodeRequest("uGcmpr", compares.back().payload, fields));
    EXPECT_EQ(fields.userName, CMd5(std::string()).HexDigest());

    // An upload left unanswered fails the sync when the wait limit passes.
    GetMessageStore().RemoveGroup("g1", kConversationGroup);
    server->SetReply("uGcmpr", Answered(0, fakemsg::EncodeExtend(1)));
    server->SetReply("pGrps", Unanswered());
    const size_t uploads = Sent(*server, "pGrps").size();
    Answers late;
    SyncGroups(&group, 1, &late);
    // The unanswered upload expires through TimeOut, so the sync is heard as 30003 and g1 is not
    // stored.
    TimeOut("pGrps", uploads);
    EXPECT_EQ(late.Wait(), Lines("ack 30003"));
    EXPECT_FALSE(GetMessageStore().HasGroup("g1", kConversationGroup));
}

TEST_F(RequestTest, JoinAndQuitGroup)
{
    const GroupRecord group = Group("g7", "Growers");
    Answers joined;
    JoinGroup(&group, &joined);
    ASSERT_EQ(joined.Wait(), Lines("ack 0"));
    std::string target;
    const fakemsg::RequestFields join = OneRequest(*server, "joinGrp", &target);
    EXPECT_EQ(target, "g7");
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    // The join goes to the group id as the target and carries a single group entry with empty
    // fields. A refused quit keeps the group, and the quit request has no payload.
    EXPECT_EQ(join.groups, (Pairs{{"", ""}})) << "one entry with empty fields";
    EXPECT_TRUE(GetMessageStore().HasGroup("g7", kConversationGroup));

    server->SetReply("exitGrp", Answered(2));
    Answers refused;
    QuitGroup("g7", &refused);
    ASSERT_EQ(refused.Wait(), Lines("ack 2"));
    EXPECT_TRUE(GetMessageStore().HasGroup("g7", kConversationGroup));
    EXPECT_TRUE(Sent(*server, "exitGrp", 1)[0].payload.empty()) << "no payload";

    server->SetReply("exitGrp", Answered(0));
    Answers quit;
    QuitGroup("g7", &quit);
    ASSERT_EQ(quit.Wait(), Lines("ack 0"));
    EXPECT_FALSE(GetMessageStore().HasGroup("g7", kConversationGroup));
}

// Ids that fill their whole slot or field without a terminating zero are read
// up to its end, never into the next slot or the group's name.
TEST_F(RequestTest, IdsFillingTheirWholeSlotStopAtItsEnd)
{
    // Slot 0 is filled with 'x' to its full size without a terminator. It must come out as exactly
    // that many characters, with no characters of u2 after them.
    IdSlotList slots(2);
    std::memset(slots[0].id, 'x', sizeof slots[0].id);
    std::strcpy(slots[1].id, "u2");
    Answers invited;
    InviteMemberDiscussion("d", slots.data(), 2, &invited);
    ASSERT_EQ(invited.Wait(), Lines("ack 0"));
    EXPECT_EQ(OneRequest(*server, "invtDiz").users,
              (std::vector<std::string>{std::string(sizeof slots[0].id, 'x'), "u2"}));

    GroupRecord group;
    // The whole record is zeroed, and then groupId is filled to its end with 'g'. The id has no
    // terminator, and the name must not run into it, either in the join target or in the uploaded
    // pair.
    std::memset(&group, 0, sizeof group);
    std::memset(group.groupId, 'g', sizeof group.groupId);
    std::strcpy(group.groupName, "Name");
    Answers joined;
    JoinGroup(&group, &joined);
    ASSERT_EQ(joined.Wait(), Lines("ack 0"));
    std::string target;
    OneRequest(*server, "joinGrp", &target);
    EXPECT_EQ(target, std::string(sizeof group.groupId, 'g'));

    server->SetReply("uGcmpr", Answered(0, fakemsg::EncodeExtend(1)));
    Answers synced;
    SyncGroups(&group, 1, &synced);
    ASSERT_EQ(synced.Wait(), Lines("ack 0"));
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(OneRequest(*server, "pGrps").groups, (Pairs{{std::string(sizeof group.groupId, 'g'), "Name"}}));
}

}  // namespace
}  // namespace e2e
