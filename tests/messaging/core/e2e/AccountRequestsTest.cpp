// Account and settings requests on loopback: blacklist, push blocking, quiet
// hours, the one-text answers, user information, public service accounts
// (follow, the pull after connect, search).

#include "messaging/core/base/Md5.h"
#include "messaging/core/client/ClientCore.h"
#include "messaging/core/net/Channel.h"
#include "messaging/core/store/MessageStore.h"
#include "tests/messaging/core/e2e/E2eSupport.h"
#include "tests/messaging/core/e2e/RequestSupport.h"

namespace e2e {
namespace {

using namespace Zuvonet;
using fakemsg::Answered;
using fakemsg::Unanswered;
using Call = std::function<void(Answers*)>;

// Adding and removing a blacklist entry are heard only as an ack carrying the server's status. A
// table then drives status queries and list fetches, and each case sets its own reply before it
// calls.
TEST_F(RequestTest, BlacklistRequestsAndTheirAnswers)
{
    Answers added;
    AddToBlacklist("u5", &added);
    ASSERT_EQ(added.Wait(), Lines("ack 0"));
    // Starting the target at "?" proves that OneRequest overwrote it. The add request goes out
    // with an empty target id, and the user id travels in the payload's startTime field instead.
    std::string target = "?";
    EXPECT_EQ(OneRequest(*server, "addBlack", &target).startTime, "u5");
    EXPECT_EQ(target, "");
    // The reply for rmBlack is set before the call, so the server answers with status 6, which the
    // listener hears unchanged as "ack 6".
    server->SetReply("rmBlack", Answered(6));
    Answers removed;
    RemoveFromBlacklist("u5", &removed);
    ASSERT_EQ(removed.Wait(), Lines("ack 6"));
    EXPECT_EQ(OneRequest(*server, "rmBlack").startTime, "u5");

    // Each case names itself for failure messages, issues one request through call, and makes the
    // server answer topic with reply; heard is what the listener must record.
    struct Case {
        const char* name;
        Call call;
        fakemsg::Reply reply;
        const char* topic;
        const char* heard;
    };
    // The status answer is not passed straight through. Status 1 is heard as success with value
    // 101, and status 0 as success with value 0; any other status, such as 4, is heard as that
    // status with value 0. The list drops empty ids, so {"a", "", "b", ""} is heard as a and b. An
    // empty reply gives an empty list, a refusal gives its status, and bytes that do not parse
    // give 33004.
    const Case cases[] = {
        {"status 1: blacklisted", [](Answers* a) { GetBlacklistStatus("u5", a); }, Answered(1), "blackStat",
         "biz 0 101"},
        {"status 0: not", [](Answers* a) { GetBlacklistStatus("u5", a); }, Answered(0), "blackStat", "biz 0 0"},
        {"other status", [](Answers* a) { GetBlacklistStatus("u5", a); }, Answered(4), "blackStat", "biz 4 0"},
        {"list skips empty ids", [](Answers* a) { GetBlacklist(a); },
         Answered(0, fakemsg::EncodeUsers({"a", "", "b", ""})), "getBlack", "blacklist a\nb"},
        {"empty list", [](Answers* a) { GetBlacklist(a); }, Answered(0), "getBlack", "blacklist "},
        {"list refused", [](Answers* a) { GetBlacklist(a); }, Answered(2), "getBlack", "error 2"},
        {"list not parsed", [](Answers* a) { GetBlacklist(a); }, Answered(0, {0x0a, 0x09}), "getBlack", "error 33004"},
    };
    // All cases share one server and topics repeat, so every case replaces the reply for its topic
    // before calling.
    for (const Case& c : cases) {
        server->SetReply(c.topic, c.reply);
        Answers answers;
        c.call(&answers);
        EXPECT_EQ(answers.Wait(), Lines(c.heard)) << c.name;
    }
    // The first of the three status queries is decoded to show that the queried user id also
    // travels in startTime, with nothing else to tell the calls apart.
    const auto status = Sent(*server, "blackStat", 1);
    ASSERT_FALSE(status.empty());
    fakemsg::RequestFields fields;
    ASSERT_TRUE(fakemsg::DecodeRequest("blackStat", status[0].payload, fields));
    EXPECT_EQ(fields.startTime, "u5");
}

// Push blocking: the operation and topic by type and flags, and what each
// server status turns into, in the answer and in the store.
TEST_F(RequestTest, PushBlockingByOperationAndStatus)
{
    // kBlock and kUnblock both go through SetConversationNotificationStatus, with true or false as
    // the block flag; kQuery goes through GetConversationNotificationStatus.
    enum Op { kBlock, kUnblock, kQuery };
    struct Case {
        int32_t type;
        Op op;
        uint16_t status;
        const char* topic;
        const char* heard;
        int64_t stored;  // block_push afterwards; -1: no row
    };
    // The type picks the topic family: 1, 5, 6, 7 and 8 use the P topics, and 2 and 3 use the D
    // topics. A successful block is heard and stored as 100, and a successful unblock as 0. A
    // query answered 1 means blocked (100), while 0 means not blocked (0). For block and unblock,
    // status 1 is a failure. Every failing status is heard with value 0 and writes no row.
    const Case cases[] = {
        {1, kBlock, 0, "blkPPush", "biz 0 100", 100},
        {1, kBlock, 1, "blkPPush", "biz 1 0", -1},
        {1, kBlock, 7, "blkPPush", "biz 7 0", -1},
        {1, kUnblock, 0, "unblkPPush", "biz 0 0", 0},
        {1, kUnblock, 1, "unblkPPush", "biz 1 0", -1},
        {1, kQuery, 0, "qryPPush", "biz 0 0", 0},
        {1, kQuery, 1, "qryPPush", "biz 0 100", 100},
        {1, kQuery, 7, "qryPPush", "biz 7 0", -1},
        {5, kQuery, 1, "qryPPush", "biz 0 100", 100},
        {6, kBlock, 0, "blkPPush", "biz 0 100", 100},
        {2, kBlock, 0, "blkDPush", "biz 0 100", 100},
        {2, kUnblock, 0, "unblkDPush", "biz 0 0", 0},
        {3, kQuery, 1, "qryDPush", "biz 0 100", 100},
        {3, kQuery, 0, "qryDPush", "biz 0 0", 0},
        {3, kUnblock, 1, "unblkDPush", "biz 1 0", -1},
        {3, kBlock, 9, "blkDPush", "biz 9 0", -1},
        // An account that is not followed gets no row from its setting.
        {8, kBlock, 0, "blkPPush", "biz 0 100", -1},
        {7, kQuery, 1, "qryPPush", "biz 0 100", -1},
    };
    // Each case gets a fresh target, t1, t2 and so on, so no case reads a row left by an earlier
    // one. before counts the earlier packets on the same topic, because several cases share a
    // topic.
    int index = 0;
    for (const Case& c : cases) {
        const std::string target = "t" + std::to_string(++index);
        SCOPED_TRACE(target + " " + c.topic + " status " + std::to_string(c.status));
        const size_t before = Sent(*server, c.topic).size();
        server->SetReply(c.topic, Answered(c.status));
        Answers answers;
        if (c.op == kQuery) {
            GetConversationNotificationStatus(target.c_str(), c.type, &answers);
        } else {
            SetConversationNotificationStatus(target.c_str(), c.type, c.op == kBlock, &answers);
        }
        EXPECT_EQ(answers.Wait(), Lines(c.heard));
        // Waiting for before + 1 packets selects this case's request. The request carries no
        // target id; the target goes up in startTime.
        const auto sent = Sent(*server, c.topic, before + 1);
        ASSERT_EQ(sent.size(), before + 1);
        EXPECT_EQ(sent.back().targetId, "");
        fakemsg::RequestFields fields;
        ASSERT_TRUE(fakemsg::DecodeRequest(c.topic, sent.back().payload, fields));
        EXPECT_EQ(fields.startTime, target);
        // Types 1, 5, 7 and 8 are read back from ZVT_USER, and the rest from ZVT_GROUP. So case
        // 10, type 6, goes up on blkPPush but is checked in ZVT_GROUP.
        const bool userRow = c.type == 1 || c.type == 5 || c.type == 7 || c.type == 8;
        EXPECT_EQ(StoreNumber(userRow ? "SELECT block_push FROM ZVT_USER WHERE user_id=?"
                                      : "SELECT block_push FROM ZVT_GROUP WHERE group_id=?",
                              target.c_str()),
                  c.stored);
    }
    // A followed account keeps the setting in its row, and stays the only one.
    ASSERT_TRUE(GetMessageStore().SavePublicService("mp-1", 8, 1, "", "Farm news", "{}"));
    // mp-1 is saved as a followed type 8 account first. Blocking it therefore stores 100, unlike
    // the unfollowed type 8 target t17 above, which got no row.
    Answers followed;
    SetConversationNotificationStatus("mp-1", 8, true, &followed);
    ASSERT_EQ(followed.Wait(), Lines("biz 0 100"));
    EXPECT_EQ(StoreNumber("SELECT block_push FROM ZVT_USER WHERE user_id=?", "mp-1"), 100);
    std::vector<AccountRecord> accounts;
    ASSERT_TRUE(GetPublicServiceList(accounts));
    EXPECT_EQ(accounts.size(), 1u);

    // With no reply, the query stays open until TimeOut expires it. TimeOut is given the count of
    // earlier qryPPush packets, and the late query is heard as status 30003 with value 0.
    server->SetReply("qryPPush", Unanswered());
    const size_t queries = Sent(*server, "qryPPush").size();
    Answers late;
    GetConversationNotificationStatus("t-late", 1, &late);
    TimeOut("qryPPush", queries);
    EXPECT_EQ(late.Wait(), Lines("biz 30003 0"));
}

// Setting quiet hours sends the start time in startTime and 480 in period. Removing them sends a
// payload whose nothing field is 0. Both are heard as an ack carrying the server's status.
TEST_F(RequestTest, QuietHours)
{
    Answers set;
    SetNotificationQuietHours("22:30:00", 480, &set);
    ASSERT_EQ(set.Wait(), Lines("ack 0"));
    const fakemsg::RequestFields added = OneRequest(*server, "addUnpush");
    EXPECT_EQ(added.startTime, "22:30:00");
    EXPECT_EQ(added.period, 480);
    server->SetReply("delUnpush", Answered(3));
    Answers removed;
    RemoveNotificationQuietHours(&removed);
    ASSERT_EQ(removed.Wait(), Lines("ack 3"));
    EXPECT_EQ(OneRequest(*server, "delUnpush").nothing, 0);

    struct Case {
        const char* name;
        fakemsg::Reply reply;
        const char* heard;
    };
    // A query answer is heard as its start and period only when its first field is 1. With 0, the
    // period of 60 is dropped, and the listener hears an empty start and 0, just as for an empty
    // answer. A refusal is heard as an error with its status.
    const Case cases[] = {
        {"set", Answered(0, fakemsg::EncodeQuietHours(1, "23:00:00", 60)), "quiet 23:00:00 60"},
        {"not set, with a period", Answered(0, fakemsg::EncodeQuietHours(0, "23:00:00", 60)), "quiet  0"},
        {"empty answer", Answered(0), "quiet  0"},
        {"refused", Answered(2), "error 2"},
    };
    for (const Case& c : cases) {
        server->SetReply("qryUnpush", c.reply);
        Answers answers;
        GetNotificationQuietHours(&answers);
        EXPECT_EQ(answers.Wait(), Lines(c.heard)) << c.name;
    }
    // As with push blocking, an unanswered quiet-hours query expires through TimeOut and reaches
    // the listener as error 30003.
    server->SetReply("qryUnpush", Unanswered());
    const size_t queries = Sent(*server, "qryUnpush").size();
    Answers late;
    GetNotificationQuietHours(&late);
    TimeOut("qryUnpush", queries);
    EXPECT_EQ(late.Wait(), Lines("error 30003"));
}

// Requests answered with one text (or none): what goes up, what the listener
// hears on success and on a server status.
TEST_F(RequestTest, OneTextAnswers)
{
    // Each case gets the same answer bytes twice: once with status 0, which gives success, and
    // once with status 5, which gives failure. sent checks the fields of the first request.
    struct Case {
        const char* name;
        const char* topic;
        Call call;
        std::function<void(const fakemsg::RequestFields&)> sent;
        fakemsg::Bytes answer;
        const char* success;
        const char* failure;  // heard for status 5
    };
    // Most cases are heard as "token <status> <text>", and a refusal drops the text even though
    // the answer still carries it. The VoIP token upload is heard with an empty text although the
    // server sends "x". The user data upload has no answer data and is heard as a plain ack. The
    // download is heard as "text" on success and "error 5" when refused.
    const Case cases[] = {
        {"upload token", "qnTkn", [](Answers* a) { GetUploadToken(2, a); },
         [](const fakemsg::RequestFields& f) { EXPECT_EQ(f.nothing, 2); }, fakemsg::EncodeToken(0, "tk-1"),
         "token 0 tk-1", "token 5 "},
        {"download address", "qnUrl", [](Answers* a) { GetDownloadUrl(1, "key-1", "a.jpg", a); },
         [](const fakemsg::RequestFields& f) {
             // The download address request packs its arguments into upStream: the number goes in
             // sessionId, the key in className and the file name in content.
             EXPECT_EQ(f.upStream.sessionId, 1);
             EXPECT_EQ(f.upStream.className, "key-1");
             EXPECT_EQ(f.upStream.content, "a.jpg");
         },
         fakemsg::EncodeStartTime("http://files/a.jpg"), "token 0 http://files/a.jpg", "token 5 "},
        {"user info upload", "upUExt", [](Answers* a) { UploadUserInfo("nick", "{\"x\":1}", 1, a); },
         [](const fakemsg::RequestFields& f) {
             // With 1 as the last argument, the user info goes up on upUExt, with the name in
             // userId and the extra text in userName. With 0, as in the next case, it goes on
             // ssoToken, and the test checks only that the name is in startTime.
             EXPECT_EQ(f.userId, "nick");
             EXPECT_EQ(f.userName, "{\"x\":1}");
         },
         fakemsg::EncodeStartTime("done"), "token 0 done", "token 5 "},
        {"single sign-on token", "ssoToken", [](Answers* a) { UploadUserInfo("name", "ignored", 0, a); },
         [](const fakemsg::RequestFields& f) { EXPECT_EQ(f.startTime, "name"); }, fakemsg::EncodeStartTime("sso"),
         "token 0 sso", "token 5 "},
        {"VoIP token", "upVoipT", [](Answers* a) { UploadVoIPDeviceToken("voip-1", a); },
         [](const fakemsg::RequestFields& f) { EXPECT_EQ(f.startTime, "voip-1"); }, fakemsg::EncodeStartTime("x"),
         "token 0 ", "token 5 "},
        {"VoIP key without extra", "qryVoipK", [](Answers* a) { GetVoIPMediaChannelInfo(3, "ch-1", nullptr, a); },
         [](const fakemsg::RequestFields& f) {
             // Passing nullptr for the extra argument sends an empty content field rather than
             // failing the request.
             EXPECT_EQ(f.upStream.sessionId, 3);
             EXPECT_EQ(f.upStream.className, "ch-1");
             EXPECT_EQ(f.upStream.content, "");
         },
         fakemsg::EncodeStartTime("key-9"), "token 0 key-9", "token 5 "},
        {"user data upload",
         "SuExtend",
         [](Answers* a) { UploadUserData("{\"farm\":2}", a); },
         [](const fakemsg::RequestFields& f) { EXPECT_EQ(f.startTime, "{\"farm\":2}"); },
         {},
         "ack 0",
         "ack 5"},
        {"user data download", "GuExtend", [](Answers* a) { DownloadUserData(a); },
         [](const fakemsg::RequestFields& f) { EXPECT_EQ(f.nothing, 0); }, fakemsg::EncodeExtend(0, "{\"farm\":3}"),
         "text {\"farm\":3}", "error 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The sent fields are checked after the first call, before the refused second call adds
        // another packet on the same topic.
        server->SetReply(c.topic, Answered(0, c.answer));
        Answers answers;
        c.call(&answers);
        EXPECT_EQ(answers.Wait(), Lines(c.success));
        c.sent(OneRequest(*server, c.topic));
        server->SetReply(c.topic, Answered(5, c.answer));
        Answers refused;
        c.call(&refused);
        EXPECT_EQ(refused.Wait(), Lines(c.failure));
    }
    // Without data in the answer the downloaded text is empty; a payload that
    // does not parse is a failure, not an empty success.
    server->SetReply("GuExtend", Answered(0));
    Answers empty;
    DownloadUserData(&empty);
    EXPECT_EQ(empty.Wait(), Lines("text "));
    // These answer bytes do not parse, so the token request is heard as 33004 with an empty text.
    server->SetReply("qnTkn", Answered(0, {0x12, 0x7f}));
    Answers broken;
    GetUploadToken(1, &broken);
    EXPECT_EQ(broken.Wait(), Lines("token 33004 "));
}

// GetUserInfo sends the id as the target with page 1. It hears "user <id> <name> <portrait>" and
// stores the row that GetStoredUserInfo reads back with type 1.
TEST_F(RequestTest, UserInfoIsStoredAsTheUserRow)
{
    server->SetReply("userInf", Answered(0, fakemsg::EncodeUserInfo("u9", "Li Lei", "http://p/u9.png")));
    Answers answers;
    GetUserInfo("u9", &answers);
    ASSERT_EQ(answers.Wait(), Lines("user u9 Li Lei http://p/u9.png"));
    std::string target;
    EXPECT_EQ(OneRequest(*server, "userInf", &target).page, 1);
    EXPECT_EQ(target, "u9");
    UserRecord user;
    ASSERT_TRUE(GetStoredUserInfo("u9", 1, user));
    EXPECT_EQ(user.name, "Li Lei");
    EXPECT_EQ(user.portraitUrl, "http://p/u9.png");

    struct Case {
        const char* name;
        fakemsg::Reply reply;
        const char* heard;
    };
    // Neither a refused answer, even one that carries user data, nor one that fails to parse
    // leaves a stored row for u10.
    const Case cases[] = {
        {"refused", Answered(3, fakemsg::EncodeUserInfo("u10", "X", "")), "error 3"},
        {"not parsed", Answered(0, {0x0a, 0x20, 0x01}), "error 33004"},
    };
    for (const Case& c : cases) {
        server->SetReply("userInf", c.reply);
        Answers heard;
        GetUserInfo("u10", &heard);
        EXPECT_EQ(heard.Wait(), Lines(c.heard)) << c.name;
        EXPECT_FALSE(GetStoredUserInfo("u10", 1, user)) << c.name;
    }
}

// Following a type 8 account sends its id on mpFollow and stores the returned entry. The type
// comes from the call, the name from the entry, and the extra becomes the profile. The entry gives
// no portrait, so portraitUrl is empty.
TEST_F(RequestTest, FollowStoresTheAccountAndUnfollowRemovesItsData)
{
    fakemsg::AccountEntry entry;
    entry.id = "mp-7";
    entry.time = 1234;
    entry.name = "Seed news";
    entry.extra = "{\"menu\":[]}";
    server->SetReply("mpFollow", Answered(0, fakemsg::EncodeFollow({entry})));
    Answers followed;
    SubscribePublicService("mp-7", 8, true, &followed);
    ASSERT_EQ(followed.Wait(), Lines("ack 0"));
    EXPECT_EQ(OneRequest(*server, "mpFollow").startTime, "mp-7");
    std::vector<AccountRecord> accounts;
    ASSERT_TRUE(GetPublicServiceList(accounts));
    ASSERT_EQ(accounts.size(), 1u);
    EXPECT_EQ(accounts[0].id, "mp-7");
    EXPECT_EQ(accounts[0].type, 8);
    EXPECT_EQ(accounts[0].name, "Seed news");
    EXPECT_EQ(accounts[0].portraitUrl, "");
    EXPECT_EQ(accounts[0].profile, "{\"menu\":[]}");

    // Type 7 has its own topics; a refused follow stores nothing.
    server->SetReply("mcFollow", Answered(2, fakemsg::EncodeFollow({entry})));
    Answers refused;
    SubscribePublicService("mc-1", 7, true, &refused);
    ASSERT_EQ(refused.Wait(), Lines("ack 2"));
    EXPECT_EQ(OneRequest(*server, "mcFollow").startTime, "mc-1");
    ASSERT_TRUE(GetPublicServiceList(accounts));
    EXPECT_EQ(accounts.size(), 1u);

    // A stored message for mp-7 makes the unfollow's clean-up visible. After a successful
    // unfollow, the account list is empty and the account's message count is 0.
    ASSERT_GT(GetMessageStore().InsertMessage("mp-7", 8, "ZV:TxtMsg", "mp-7", "{}", 1, 0, 30, 0, 5000, 0, "m1", 0, 0),
              0);
    Answers unfollowed;
    SubscribePublicService("mp-7", 8, false, &unfollowed);
    ASSERT_EQ(unfollowed.Wait(), Lines("ack 0"));
    EXPECT_EQ(OneRequest(*server, "mpUnFollow").startTime, "mp-7");
    // GetPublicServiceList reports false when no account is stored, as after the unfollow.
    EXPECT_FALSE(GetPublicServiceList(accounts));
    EXPECT_EQ(GetMessageCount("mp-7", 8), 0);
}

TEST_F(RequestTest, SearchSendsItsCodeAndHandsOverTheAccountsWithoutStoringThem)
{
    struct Code {
        int32_t business;
        int32_t search;
        int32_t code;
    };
    // Each row holds the business, the search kind and the code expected in the request's nothing
    // field. For example, business 1 with search 3 sends 33, and business 0 with search 1 sends
    // 51; business 2 and business -4, both with search 0, send 6.
    const Code codes[] = {{1, 0, 9}, {1, 3, 33}, {0, 0, 15}, {0, 1, 51}, {2, 0, 6}, {2, 1, 18}, {-4, 0, 6}};
    // The reply lists the accounts with types "mc" and "mp". The listener hears these as types 7
    // and 8, in the order the reply gives.
    fakemsg::AccountEntry mc;
    mc.type = "mc";
    mc.id = "mc-1";
    mc.name = "Coop";
    fakemsg::AccountEntry mp;
    mp.type = "mp";
    mp.id = "mp-1";
    mp.portrait = "http://p/mp";
    server->SetReply("schMp", Answered(0, fakemsg::EncodeAccounts(0, {mc, mp})));
    for (const Code& c : codes) {
        const size_t before = Sent(*server, "schMp").size();
        Answers answers;
        SearchPublicService("corn", c.business, c.search, &answers);
        EXPECT_EQ(answers.Wait(), Lines("accounts 2"));
        const auto sent = Sent(*server, "schMp", before + 1);
        ASSERT_EQ(sent.size(), before + 1);
        fakemsg::RequestFields fields;
        ASSERT_TRUE(fakemsg::DecodeRequest("schMp", sent.back().payload, fields));
        EXPECT_EQ(fields.nothing, c.code) << c.business << "," << c.search;
        EXPECT_EQ(fields.info, "corn");
        const auto found = answers.accounts();
        ASSERT_EQ(found.size(), 2u);
        EXPECT_EQ(found[0].type, 7);
        EXPECT_EQ(found[0].name, "Coop");
        EXPECT_EQ(found[1].type, 8);
        EXPECT_EQ(found[1].portraitUrl, "http://p/mp");
    }
    // Search results only reach the listener; after seven searches, no account has been stored.
    std::vector<AccountRecord> stored;
    EXPECT_FALSE(GetPublicServiceList(stored));

    struct Case {
        const char* name;
        fakemsg::Reply reply;
        const char* heard;
    };
    // A search with no match is heard as "accounts 0". A refused search is heard as an error with
    // its status.
    const Case cases[] = {
        {"none found", Answered(0, fakemsg::EncodeAccounts(0, {})), "accounts 0"},
        {"refused", Answered(3), "error 3"},
    };
    for (const Case& c : cases) {
        server->SetReply("schMp", c.reply);
        Answers answers;
        SearchPublicService("rice", 0, 0, &answers);
        EXPECT_EQ(answers.Wait(), Lines(c.heard)) << c.name;
    }
}

// The RequestTest connect does not ask for the pull, so even after Flush, no pullMp packet has
// been sent.
TEST_F(RequestTest, NoPublicServicePullUnlessConnectAsksForIt)
{
    Flush();
    EXPECT_TRUE(Sent(*server, "pullMp").empty());
}

// The followed accounts' pull that a connect asks for.
class PublicServicePullTest : public E2eTest {
protected:
    // SetUp initialises the client but does not connect it, so each test connects through
    // ConnectPulling with the pull requested.
    void SetUp() override
    {
        E2eTest::SetUp();
        Init();
    }
    // Connects asking for the pull and waits until its answer is handled.
    void ConnectPulling(size_t pullsBefore)
    {
        // The final true asks for the public service pull. pullsBefore lets a reconnect wait for
        // its own packet instead of one that was already counted.
        Connect("token-1", "127.0.0.1", server->port(), &connectRecorder, true);
        ASSERT_TRUE(WaitUntil([&] { return Sent(*server, "pullMp").size() == pullsBefore + 1; }));
        Flush();
    }
    // The current link is torn down with Disconnect and StopNetwork before connecting again. Pass
    // 1 after the first pull so that the wait is for the second one.
    void Reconnect(size_t pullsBefore)
    {
        Disconnect(2);
        StopNetwork();
        ConnectPulling(pullsBefore);
    }
    // This uses EXPECT_TRUE rather than ASSERT_TRUE because gtest's fatal assertions can only be
    // used in functions returning void.
    fakemsg::RequestFields LastPull()
    {
        fakemsg::RequestFields fields;
        EXPECT_TRUE(fakemsg::DecodeRequest("pullMp", Sent(*server, "pullMp").back().payload, fields));
        return fields;
    }
    // Sends one downstream message on s_msg, with the given sender, type and msgId and with a
    // fixed time and status. Flush lets the client finish handling it before the caller checks the
    // store.
    void Publish(const std::string& from, int32_t type, const std::string& uid)
    {
        fakemsg::DownMessage message;
        message.from = from;
        message.type = type;
        message.msgId = uid;
        message.dataTime = 9000;
        message.status = 0x30;
        ASSERT_TRUE(server->SendPublish("s_msg", "", 700, fakemsg::EncodeDownStream(message), 0));
        Flush();
    }
};

// The first pull sends deadline 0 and an empty token because nothing is followed yet. The answer's
// two accounts are stored as user rows under their types: 7 for mc and 8 for mp.
TEST_F(PublicServicePullTest, PullWithNoAccountsThenAFullReplaceWithNone)
{
    fakemsg::AccountEntry mc;
    mc.type = "mc";
    mc.id = "b-mc";
    mc.time = 20;
    mc.name = "Coop";
    fakemsg::AccountEntry mp;
    mp.type = "mp";
    mp.id = "a-mp";
    mp.time = 10;
    server->SetReply("pullMp", Answered(0, fakemsg::EncodeAccounts(0, {mc, mp})));
    ConnectPulling(0);
    EXPECT_EQ(LastPull().deadline, 0);
    EXPECT_EQ(LastPull().token, "");
    std::vector<AccountRecord> accounts;
    ASSERT_TRUE(GetPublicServiceList(accounts));
    ASSERT_EQ(accounts.size(), 2u);
    UserRecord account;
    ASSERT_TRUE(GetStoredUserInfo("b-mc", 7, account));
    EXPECT_EQ(account.name, "Coop");
    ASSERT_TRUE(GetStoredUserInfo("a-mp", 8, account));

    // Known accounts: only messages of followed ones are stored.
    Publish("a-mp", 8, "from-followed");
    Publish("x-mp", 8, "from-unfollowed");
    MessageRecord message;
    EXPECT_TRUE(GetMessageByUId("from-followed", message));
    EXPECT_FALSE(GetMessageByUId("from-unfollowed", message));
    // Both published messages reach the listener even though only the followed account's message
    // is stored. Records named Test:Flush are left out, so only the two published messages are
    // counted.
    size_t delivered = 0;
    for (const auto& r : recorder.received())
        delivered += r.record.objectName != "Test:Flush" ? 1 : 0;
    EXPECT_EQ(delivered, 2u) << "both delivered";

    // The next pull sends the digest and the newest update time; status 1 with
    // no accounts replaces the list with nothing and drops their data.
    server->SetReply("pullMp", Answered(0, fakemsg::EncodeAccounts(1, {})));
    Reconnect(1);
    // The deadline is the newest time among the followed accounts: b-mc has 20 and a-mp has 10.
    // The token is the MD5 hex of the ids joined in sorted order, "a-mpb-mc", even though the
    // reply listed mc first.
    EXPECT_EQ(LastPull().deadline, 20);
    EXPECT_EQ(LastPull().token, CMd5(std::string("a-mpb-mc")).HexDigest());
    EXPECT_FALSE(GetPublicServiceList(accounts));
    EXPECT_EQ(GetMessageCount("a-mp", 8), 0);
    ConversationRecord conversation;
    EXPECT_FALSE(GetConversation("a-mp", 8, conversation));
}

// The pull fails with status 4, so no followed list is known, and a message from an account that
// was never pulled is still stored.
TEST_F(PublicServicePullTest, AFailedPullKeepsStoringEveryPublicServiceMessage)
{
    server->SetReply("pullMp", Answered(4));
    ConnectPulling(0);
    Publish("x-mp", 8, "while-unknown");
    MessageRecord message;
    EXPECT_TRUE(GetMessageByUId("while-unknown", message));
}

}  // namespace
}  // namespace e2e
