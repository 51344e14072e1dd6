// The checks of the server-request entry points: the listener, the arguments
// (33003) and the client (33001), each answered once on the caller's thread.
// Past the checks, without a connection, the command fails at once with 30002.

#include "messaging/core/api/ResultCodes.h"
#include "tests/messaging/core/e2e/E2eSupport.h"
#include "tests/messaging/core/e2e/RequestSupport.h"

#include <functional>

namespace e2e {
namespace {

using namespace Zuvonet;

// Builds two id slots from "u2" and "u3" once and keeps them for the whole process, so every entry
// can pass a count of 2 that matches what the pointer holds, in either test.
const IdSlot* Slots()
{
    static const IdSlotList slots = [] {
        IdSlotList list;
        MakeIdSlots({"u2", "u3"}, list);
        return list;
    }();
    return slots.data();
}

// One group record, "g1" named "Group", built on first use and kept alive, so SyncGroups with a
// count of 1 and JoinGroup both point at a valid record.
const GroupRecord* Groups()
{
    static const GroupRecord group = [] {
        GroupRecord record;
        SetGroupRecord(record, "g1", "Group");
        return record;
    }();
    return &group;
}

using Call = std::function<void(Answers*)>;

// One server-request entry point, called with arguments that pass every argument check, and the
// single line an Answers listener must hear in each state; the line's first word shows which
// listener method the entry reports through.
struct Entry {
    const char* name;
    Call call;             // with valid arguments
    const char* noClient;  // heard before InitClient
    const char* notSent;   // heard once initialised, without a connection
};

// All 34 entries, built once. A "token" expectation ends in a space because Answers::OnToken
// writes the status, a space and then the text, so an empty text gives "token 33001 "; only
// UploadUserInfo brings a text before InitClient. Each "biz" line carries a value of 0 after the
// status.
const std::vector<Entry>& Entries()
{
    static const std::vector<Entry> entries = {
        {"CreateInviteDiscussion", [](Answers* a) { CreateInviteDiscussion("n", Slots(), 2, a); }, "error 33001",
         "error 30002"},
        {"InviteMemberDiscussion", [](Answers* a) { InviteMemberDiscussion("d", Slots(), 2, a); }, "ack 33001",
         "ack 30002"},
        {"QuitDiscussion", [](Answers* a) { QuitDiscussion("d", a); }, "ack 33001", "ack 30002"},
        {"RemoveMemberDiscussion", [](Answers* a) { RemoveMemberDiscussion("d", "u", a); }, "ack 33001", "ack 30002"},
        {"GetDiscussionInfo", [](Answers* a) { GetDiscussionInfo("d", a); }, "error 33001", "error 30002"},
        {"RenameDiscussion", [](Answers* a) { RenameDiscussion("d", "n", a); }, "ack 33001", "ack 30002"},
        {"SetInviteStatusDiscussion", [](Answers* a) { SetInviteStatusDiscussion("d", 1, a); }, "ack 33001",
         "ack 30002"},
        {"GetUserInfo", [](Answers* a) { GetUserInfo("u", a); }, "error 33001", "error 30002"},
        {"GetUploadToken", [](Answers* a) { GetUploadToken(1, a); }, "token 33001 ", "token 30002 "},
        {"GetDownloadUrl", [](Answers* a) { GetDownloadUrl(1, "k", "f", a); }, "token 33001 ", "token 30002 "},
        {"AddToBlacklist", [](Answers* a) { AddToBlacklist("u", a); }, "ack 33001", "ack 30002"},
        {"RemoveFromBlacklist", [](Answers* a) { RemoveFromBlacklist("u", a); }, "ack 33001", "ack 30002"},
        {"GetBlacklistStatus", [](Answers* a) { GetBlacklistStatus("u", a); }, "biz 33001 0", "biz 30002 0"},
        {"GetBlacklist", [](Answers* a) { GetBlacklist(a); }, "error 33001", "error 30002"},
        {"SetConversationNotificationStatus", [](Answers* a) { SetConversationNotificationStatus("u", 1, true, a); },
         "biz 33001 0", "biz 30002 0"},
        {"GetConversationNotificationStatus", [](Answers* a) { GetConversationNotificationStatus("u", 1, a); },
         "biz 33001 0", "biz 30002 0"},
        {"SyncGroups", [](Answers* a) { SyncGroups(Groups(), 1, a); }, "ack 33001", "ack 30002"},
        {"JoinGroup", [](Answers* a) { JoinGroup(Groups(), a); }, "ack 33001", "ack 30002"},
        {"QuitGroup", [](Answers* a) { QuitGroup("g", a); }, "ack 33001", "ack 30002"},
        {"JoinChatRoom", [](Answers* a) { JoinChatRoom("r", 4, 10, a, false); }, "ack 33001", "ack 30002"},
        {"JoinExistChatRoom", [](Answers* a) { JoinExistChatRoom("r", 4, 10, a); }, "ack 33001", "ack 30002"},
        {"QuitChatRoom", [](Answers* a) { QuitChatRoom("r", 4, a); }, "ack 33001", "ack 30002"},
        {"QueryChatRoomInfo", [](Answers* a) { QueryChatRoomInfo("r", 0, 0, a); }, "error 33001", "error 30002"},
        {"SetNotificationQuietHours", [](Answers* a) { SetNotificationQuietHours("22:00:00", 1439, a); }, "ack 33001",
         "ack 30002"},
        {"RemoveNotificationQuietHours", [](Answers* a) { RemoveNotificationQuietHours(a); }, "ack 33001", "ack 30002"},
        {"GetNotificationQuietHours", [](Answers* a) { GetNotificationQuietHours(a); }, "error 33001", "error 30002"},
        {"GetRemoteHistoryMessages", [](Answers* a) { GetRemoteHistoryMessages("u", 1, 0, 10, a); }, "error 33001",
         "error 30002"},
        {"SubscribePublicService", [](Answers* a) { SubscribePublicService("mp", 8, true, a); }, "ack 33001",
         "ack 30002"},
        {"SearchPublicService", [](Answers* a) { SearchPublicService("k", 0, 0, a); }, "error 33001", "error 30002"},
        {"UploadUserData", [](Answers* a) { UploadUserData("{}", a); }, "ack 33001", "ack 30002"},
        {"DownloadUserData", [](Answers* a) { DownloadUserData(a); }, "error 33001", "error 30002"},
        {"UploadUserInfo", [](Answers* a) { UploadUserInfo("n", "{}", 1, a); }, "token 33001 client uninitialized",
         "token 30002 "},
        {"UploadVoIPDeviceToken", [](Answers* a) { UploadVoIPDeviceToken("t", a); }, "token 33001 ", "token 30002 "},
        {"GetVoIPMediaChannelInfo", [](Answers* a) { GetVoIPMediaChannelInfo(1, "c", nullptr, a); }, "token 33001 ",
         "token 30002 "},
    };
    return entries;
}

// Wraps one expected line in a vector to compare with Answers::lines(), so equality also proves
// that exactly one answer came.
std::vector<std::string> Lines(const char* line) { return {line}; }

// Both passes share one fixture, uninitialised first, because Init can only move the client
// forward.
TEST_F(E2eTest, EveryRequestEntryChecksItsListenerAndTheClientAndAnswersOnce)
{
    // Pins the table's size, so an entry dropped from it fails here instead of going unchecked.
    ASSERT_EQ(Entries().size(), 34u);
    for (const Entry& e : Entries()) {
        Answers answers;
        // The lines are read straight after the call, with no wait, so the answer must have come
        // on this thread before the call returned.
        e.call(&answers);
        EXPECT_EQ(answers.lines(), Lines(e.noClient)) << e.name << " before InitClient";
        // A null listener must not crash; that nothing was sent is checked once, against the
        // server's packets at the end.
        e.call(nullptr);  // no listener: nothing to answer, nothing sent
    }
    // Init creates the client but connects nothing: every entry now passes the client check and
    // fails at the sending step with 30002 instead of 33001.
    Init();
    for (const Entry& e : Entries()) {
        Answers answers;
        e.call(&answers);
        EXPECT_EQ(answers.lines(), Lines(e.notSent)) << e.name << " without a connection";
        e.call(nullptr);
    }
    // Across both passes, 136 calls in all (34 entries, each with and without a listener, before
    // and after Init), the fake server received no packet.
    EXPECT_EQ(server->packets().size(), 0u);
}

// One argument combination, the client state it runs in, and the single line expected; an empty
// heard means the listener must hear nothing.
struct ArgumentCase {
    const char* name;
    bool initialized;
    Call call;
    const char* heard;  // "" for nothing
};

TEST_F(E2eTest, RequestEntryArgumentChecks)
{
    // Rejections sit next to neighbours that pass the checks and then fail with 30002, marking
    // each edge: creating with 0 members and no slots passes, order 2 passes where 3 and -1 fail,
    // quiet hours of 1 minute pass where 0 and 1440 fail. The cases run before Init show which
    // check comes first: GetUploadToken(0) reports 33001, UploadVoIPDeviceToken(nullptr) reports
    // 33003 even without a client, and a chat-room push status is answered "biz 0 0".
    const ArgumentCase cases[] = {
        {"create without name", true, [](Answers* a) { CreateInviteDiscussion(nullptr, Slots(), 2, a); },
         "error 33003"},
        {"create with members but no slots", true, [](Answers* a) { CreateInviteDiscussion("n", nullptr, 2, a); },
         "error 33003"},
        {"create with no members", true, [](Answers* a) { CreateInviteDiscussion("n", nullptr, 0, a); }, "error 30002"},
        {"invite without id", true, [](Answers* a) { InviteMemberDiscussion(nullptr, Slots(), 2, a); }, "ack 33003"},
        {"quit without id", true, [](Answers* a) { QuitDiscussion(nullptr, a); }, "ack 33003"},
        {"remove without member", true, [](Answers* a) { RemoveMemberDiscussion("d", nullptr, a); }, "ack 33003"},
        {"remove without id", true, [](Answers* a) { RemoveMemberDiscussion(nullptr, "u", a); }, "ack 33003"},
        {"info without id", true, [](Answers* a) { GetDiscussionInfo(nullptr, a); }, "error 33003"},
        {"rename without name", true, [](Answers* a) { RenameDiscussion("d", nullptr, a); }, "ack 33003"},
        {"invite status without id", true, [](Answers* a) { SetInviteStatusDiscussion(nullptr, 0, a); }, "ack 33003"},
        {"user info without id", true, [](Answers* a) { GetUserInfo(nullptr, a); }, "error 33003"},
        {"upload token of type 0", true, [](Answers* a) { GetUploadToken(0, a); }, "token 33003 Parameter error!"},
        {"download address of type 0", true, [](Answers* a) { GetDownloadUrl(0, "k", "f", a); },
         "token 33003 Parameter error!"},
        {"download address without key", true, [](Answers* a) { GetDownloadUrl(1, nullptr, "f", a); },
         "token 33003 Parameter error!"},
        {"upload token of type 0 before init", false, [](Answers* a) { GetUploadToken(0, a); }, "token 33001 "},
        {"blacklist add without id", true, [](Answers* a) { AddToBlacklist(nullptr, a); }, "ack 33003"},
        {"blacklist remove without id", true, [](Answers* a) { RemoveFromBlacklist(nullptr, a); }, "ack 33003"},
        {"blacklist status without id", true, [](Answers* a) { GetBlacklistStatus(nullptr, a); }, "biz 33003 0"},
        {"block push without target", true, [](Answers* a) { SetConversationNotificationStatus(nullptr, 1, true, a); },
         "biz 33003 0"},
        {"block push of type 9", true, [](Answers* a) { SetConversationNotificationStatus("t", 9, true, a); },
         "biz 33003 0"},
        {"block push of type 0", true, [](Answers* a) { SetConversationNotificationStatus("t", 0, false, a); },
         "biz 33003 0"},
        {"push status of an empty target", true, [](Answers* a) { GetConversationNotificationStatus("", 1, a); },
         "biz 33003 0"},
        {"push status of a chat room, no client", false,
         [](Answers* a) { GetConversationNotificationStatus("room", 4, a); }, "biz 0 0"},
        {"push status of type 9", true, [](Answers* a) { GetConversationNotificationStatus("t", 9, a); },
         "biz 33003 0"},
        {"group sync of none", true, [](Answers* a) { SyncGroups(Groups(), 0, a); }, "ack 33003"},
        {"group sync without records", true, [](Answers* a) { SyncGroups(nullptr, 1, a); }, "ack 33003"},
        {"join group without record", true, [](Answers* a) { JoinGroup(nullptr, a); }, "ack 33003"},
        {"quit group without id", true, [](Answers* a) { QuitGroup(nullptr, a); }, "ack 33003"},
        {"join room without id", true, [](Answers* a) { JoinChatRoom(nullptr, 4, 10, a, true); }, "ack 33003"},
        {"join existing room without id", true, [](Answers* a) { JoinExistChatRoom(nullptr, 4, 10, a); }, "ack 33003"},
        {"quit room without id", true, [](Answers* a) { QuitChatRoom(nullptr, 4, a); }, "ack 33003"},
        {"room info without id", true, [](Answers* a) { QueryChatRoomInfo(nullptr, 0, 0, a); }, "error 33003"},
        {"room info count -1", true, [](Answers* a) { QueryChatRoomInfo("r", -1, 0, a); }, "error 33003"},
        {"room info order -1", true, [](Answers* a) { QueryChatRoomInfo("r", 5, -1, a); }, "error 33003"},
        {"room info order 3", true, [](Answers* a) { QueryChatRoomInfo("r", 5, 3, a); }, "error 33003"},
        {"room info order 2", true, [](Answers* a) { QueryChatRoomInfo("r", 5, 2, a); }, "error 30002"},
        {"quiet hours without start", true, [](Answers* a) { SetNotificationQuietHours(nullptr, 60, a); }, "ack 33003"},
        {"quiet hours of 0 minutes", true, [](Answers* a) { SetNotificationQuietHours("22:00:00", 0, a); },
         "ack 33003"},
        {"quiet hours of 1 minute", true, [](Answers* a) { SetNotificationQuietHours("22:00:00", 1, a); }, "ack 30002"},
        {"quiet hours of 1440 minutes", true, [](Answers* a) { SetNotificationQuietHours("22:00:00", 1440, a); },
         "ack 33003"},
        {"history without target", true, [](Answers* a) { GetRemoteHistoryMessages(nullptr, 1, 0, 10, a); },
         "error 33003"},
        {"history of a chat room", true, [](Answers* a) { GetRemoteHistoryMessages("r", 4, 0, 10, a); }, "error 33003"},
        {"subscribe of type 1", true, [](Answers* a) { SubscribePublicService("mp", 1, true, a); }, "ack 33003"},
        {"subscribe without id", true, [](Answers* a) { SubscribePublicService(nullptr, 7, false, a); }, "ack 33003"},
        {"search without keyword", true, [](Answers* a) { SearchPublicService(nullptr, 0, 0, a); }, "error 33003"},
        {"user data without text", true, [](Answers* a) { UploadUserData(nullptr, a); }, "ack 33003"},
        {"user info upload without data", true, [](Answers* a) { UploadUserInfo("n", nullptr, 1, a); },
         "token 33003 parameter invalid"},
        {"VoIP token missing", true, [](Answers* a) { UploadVoIPDeviceToken(nullptr, a); }, "token 33003 "},
        {"VoIP token missing before init", false, [](Answers* a) { UploadVoIPDeviceToken(nullptr, a); },
         "token 33003 "},
        {"VoIP channel missing", true, [](Answers* a) { GetVoIPMediaChannelInfo(1, nullptr, "x", a); }, "token 33003 "},
    };
    // The uninitialised pass runs first, since Init cannot be undone; each case runs only in the
    // pass matching its initialized flag.
    for (bool initialized : {false, true}) {
        if (initialized)
            Init();
        for (const ArgumentCase& c : cases) {
            if (c.initialized != initialized)
                continue;
            Answers answers;
            c.call(&answers);
            // An empty heard string becomes an empty vector, so such a case passes only if the
            // listener got no line at all.
            const std::vector<std::string> heard = *c.heard ? Lines(c.heard) : std::vector<std::string>{};
            EXPECT_EQ(answers.lines(), heard) << c.name;
        }
    }
}

// The return value says whether a request went out: false without a client, without a listener,
// without a target and for conversation type 4, and true only once connected.
TEST_F(E2eTest, RemoteHistoryEntryTellsWhetherItSent)
{
    Answers answers;
    EXPECT_FALSE(GetRemoteHistoryMessages("u", 1, 0, 10, &answers)) << "no client";
    Init();
    // Even after Init, a null listener makes the call report that nothing was sent.
    EXPECT_FALSE(GetRemoteHistoryMessages("u", 1, 0, 10, nullptr));
    EXPECT_FALSE(GetRemoteHistoryMessages(nullptr, 1, 0, 10, &answers));
    EXPECT_FALSE(GetRemoteHistoryMessages("r", 4, 0, 10, &answers)) << "no history for chat rooms";
    ASSERT_EQ(ConnectAndWait(), 0);
    Answers sent;
    // The reply is set before the request, so the fake server answers "qryPMsg" with status 0 and
    // an empty history. The answer arrives on the network thread, hence Wait rather than lines().
    server->SetReply("qryPMsg", fakemsg::Answered(0, fakemsg::EncodeHistoryAnswer(0, {})));
    EXPECT_TRUE(GetRemoteHistoryMessages("u", 1, 0, 10, &sent));
    EXPECT_EQ(sent.Wait(), Lines("history 0"));
}

}  // namespace
}  // namespace e2e
