// User and group rows: fetched users and push settings, groups and their
// sync, discussions and member lists, public service accounts.

#include "StoreFixture.h"
#include "messaging/core/base/Md5.h"

#include <algorithm>
#include <string>
#include <vector>

namespace Zuvonet::testing {
namespace {

constexpr int64_t kUsersNow = 1700000000000;

// Fixture helpers over StoreTest's m_store, Scalar and Received, so the test bodies can check
// store rows and conversation titles with one-line expectations.
class UsersTest : public StoreTest {
protected:
    // Returns the stored conversation title, or "(no row)" when GetConversation finds nothing, so
    // one EXPECT_EQ covers both a renamed conversation and a deleted one.
    std::string Title(const char* target, int type)
    {
        ConversationRecord record;
        return m_store.GetConversation(target, type, record) ? record.title : "(no row)";
    }
    // The table name is joined straight into the SQL, so callers pass only fixed table names such
    // as ZVT_USER.
    int64_t Count(const std::string& table) { return Scalar("SELECT COUNT(*) FROM " + table); }
    // SetGroupRecord failing is a non-fatal expectation here: the test goes on, and the record is
    // returned as it stands.
    static GroupRecord Group(const std::string& id, const std::string& name)
    {
        GroupRecord group;
        EXPECT_TRUE(SetGroupRecord(group, id, name));
        return group;
    }
};

// The order matters: the conversation exists and its push setting is blocked before the name
// fetch, so the test shows that SaveUserInfo keeps block_push at 1 on both the user row and the
// conversation.
TEST_F(UsersTest, FetchedUserKeepsThePushSettingAndTitlesThePrivateConversation)
{
    Received("u1", 1, "{}", kUsersNow);
    ASSERT_TRUE(m_store.SetBlockPush("u1", 1, 1));
    ASSERT_TRUE(m_store.SaveUserInfo("u1", 1, "Wang", "http://p/1.png"));

    UserRecord user;
    // Preset so the later check at 47 shows that GetUserInfo leaves the time field alone rather
    // than overwriting it.
    user.time = 42;
    ASSERT_TRUE(m_store.GetUserInfo("u1", 1, user));
    EXPECT_EQ(user.userId, "u1");
    EXPECT_EQ(user.conversationType, 1);
    EXPECT_EQ(user.name, "Wang");
    EXPECT_EQ(user.portraitUrl, "http://p/1.png");
    EXPECT_EQ(user.notificationStatus, 1) << "a name fetch must not unblock the conversation";
    EXPECT_EQ(user.time, 42);
    EXPECT_EQ(Title("u1", 1), "Wang");
    ConversationRecord record;
    ASSERT_TRUE(m_store.GetConversation("u1", 1, record));
    EXPECT_EQ(record.notificationStatus, 1);

    // A second fetch renames in place.
    ASSERT_TRUE(m_store.SaveUserInfo("u1", 1, "Wang Wu", nullptr));
    ASSERT_TRUE(m_store.GetUserInfo("u1", 1, user));
    EXPECT_EQ(user.name, "Wang Wu");
    // A null portrait is stored so that it reads back as an empty string, not as the earlier URL.
    EXPECT_EQ(user.portraitUrl, "");
    // Still one row, so the second save updated the (u1, 1) row instead of adding one.
    EXPECT_EQ(Count("ZVT_USER"), 1);

    // Lookups are keyed on both id and conversation type: the same id under type 5, or a null id,
    // finds nothing.
    EXPECT_FALSE(m_store.GetUserInfo("u1", 5, user));
    EXPECT_FALSE(m_store.GetUserInfo(nullptr, 1, user));
    EXPECT_TRUE(m_store.HasUser("u1", 1));
    EXPECT_FALSE(m_store.HasUser("u1", 7));
}

TEST_F(UsersTest, PushSettingGoesToTheUserOrGroupTableByType)
{
    struct Case {
        int type;
        const char* table;
    };
    // Types 1, 5, 7 and 8 go to ZVT_USER and types 2, 3 and 6 go to ZVT_GROUP, which gives the
    // totals of 4 and 3 checked after the loop.
    const Case cases[] = {{1, "ZVT_USER"},  {5, "ZVT_USER"},  {7, "ZVT_USER"}, {8, "ZVT_USER"},
                          {2, "ZVT_GROUP"}, {3, "ZVT_GROUP"}, {6, "ZVT_GROUP"}};
    for (const Case& c : cases) {
        // Ids "t1", "t2" and so on differ per type, so each case adds exactly one row to its
        // table.
        const std::string id = std::string("t").append(std::to_string(c.type));
        if (c.type == 7 || c.type == 8) {
            // A public service row means a followed account: the setting alone
            // makes none; the followed account's row takes it.
            EXPECT_FALSE(m_store.SetBlockPush(id.c_str(), c.type, 1)) << c.type;
            EXPECT_FALSE(m_store.HasUser(id.c_str(), c.type)) << c.type;
            ASSERT_TRUE(m_store.SavePublicService(id.c_str(), c.type, 1, "", "account", "{}"));
        }
        ASSERT_TRUE(m_store.SetBlockPush(id.c_str(), c.type, 1)) << c.type;
        // The repeated call also returns true and adds no row, so an existing row is updated in
        // place.
        ASSERT_TRUE(m_store.SetBlockPush(id.c_str(), c.type, 1)) << "second time updates";
        // The conversation is made only after the setting is stored, and it still shows status 1,
        // so a new conversation takes the stored setting. Offsetting the time by the type keeps
        // the message times distinct.
        Received(id.c_str(), c.type, "{}", kUsersNow + c.type);
        ConversationRecord record;
        ASSERT_TRUE(m_store.GetConversation(id.c_str(), c.type, record)) << c.type;
        EXPECT_EQ(record.notificationStatus, 1) << c.type;
    }
    EXPECT_EQ(Count("ZVT_USER"), 4);
    EXPECT_EQ(Count("ZVT_GROUP"), 3);
    // A group row made by the setting alone has the table's defaults.
    EXPECT_EQ(Scalar("SELECT member_count FROM ZVT_GROUP WHERE group_id='t3'"), 1);
    EXPECT_EQ(Scalar("SELECT invite_status FROM ZVT_GROUP WHERE group_id='t3'"), 1);
    EXPECT_EQ(Scalar("SELECT group_name IS NULL FROM ZVT_GROUP WHERE group_id='t3'"), 1);
    ASSERT_TRUE(m_store.SetBlockPush("t3", 3, 0));
    EXPECT_EQ(Scalar("SELECT block_push FROM ZVT_GROUP WHERE group_id='t3'"), 0);

    // With the store closed, SetBlockPush reports failure instead of writing.
    m_store.CloseMessageStore();
    EXPECT_FALSE(m_store.SetBlockPush("t1", 1, 0));
}

TEST_F(UsersTest, GroupsSaveRenameAndDeleteRetitleTheirConversations)
{
    Received("g1", 3, "{}", kUsersNow + 1, "", 1);
    ASSERT_TRUE(m_store.AddGroup(Group("g1", "Farmers")));
    EXPECT_EQ(Title("g1", 3), "Farmers");
    // A plain insert of a stored id fails, the title is set all the same.
    EXPECT_FALSE(m_store.AddGroup(Group("g1", "Again")));
    EXPECT_EQ(Title("g1", 3), "Again");
    // The create time stays kUsersNow, not the message time kUsersNow + 1, and the failed second
    // AddGroup does not change it.
    EXPECT_EQ(Scalar("SELECT create_time FROM ZVT_GROUP WHERE group_id='g1'"), kUsersNow);

    // Unlike AddGroup, SaveGroup succeeds on an id that is already stored and renames the group.
    ASSERT_TRUE(m_store.SaveGroup("g1", 3, "Growers", true));
    EXPECT_EQ(Title("g1", 3), "Growers");
    ASSERT_TRUE(m_store.RenameGroup("g1", 3, "Orchard"));
    EXPECT_EQ(Title("g1", 3), "Orchard");
    EXPECT_TRUE(m_store.HasGroup("g1", 3));
    EXPECT_FALSE(m_store.HasGroup("g1", 2));

    ASSERT_TRUE(m_store.DeleteGroup("g1", 3));
    EXPECT_FALSE(m_store.HasGroup("g1", 3));
    EXPECT_EQ(Title("g1", 3), "(no row)");
    // Deleting the group drops its row and its conversation, but its one message stays, now
    // counted as read.
    EXPECT_EQ(m_store.GetMessageCount("g1", 3, false), 1);
    EXPECT_EQ(m_store.GetMessageCount("g1", 3, true), 0) << "its messages are marked read";
    EXPECT_FALSE(m_store.DeleteGroup(nullptr, 3));
}

// Setup: A and C are stored groups, and D is a type-2 discussion. Syncing to [A, B] renames A,
// adds B and removes C along with its conversation. D is left alone because the sync only replaces
// type-3 groups.
TEST_F(UsersTest, GroupSyncMakesTheStoredGroupsMatchTheList)
{
    for (const char* id : {"A", "B", "C"})
        Received(id, 3, "{}", kUsersNow);
    Received("D", 2, "{}", kUsersNow);
    ASSERT_TRUE(m_store.SaveGroup("A", 3, "old A", false));
    ASSERT_TRUE(m_store.SaveGroup("C", 3, "C", false));
    DiscussionRecord discussion;
    discussion.name = "talk";
    discussion.memberIds = "me\nyou";
    ASSERT_TRUE(m_store.SaveDiscussion("D", discussion, 2, false));

    m_store.SyncGroups({Group("A", "new A"), Group("B", "B")});

    std::vector<std::string> ids = m_store.GetGroupIds();
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string>{"A", "B", "D"}));
    EXPECT_EQ(Title("A", 3), "new A");
    EXPECT_EQ(Title("B", 3), "B");
    EXPECT_EQ(Title("C", 3), "(no row)");
    EXPECT_EQ(Title("D", 2), "talk");
    // Exactly one row carries the new name under category 3, so the rename did not leave a
    // duplicate row.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM ZVT_GROUP WHERE group_name='new A' AND category_id=3"), 1);

    // When closed, SyncGroups writes nothing and GetGroupIds returns an empty list rather than
    // failing.
    m_store.CloseMessageStore();
    m_store.SyncGroups({Group("X", "X")});
    EXPECT_TRUE(m_store.GetGroupIds().empty());
}

TEST_F(UsersTest, DiscussionRoundTripAndInviteStatus)
{
    DiscussionRecord saved;
    saved.discussionId = "d1";
    saved.name = "Harvest";
    saved.creatorId = "me";
    saved.memberIds = "me\na\nb";
    saved.inviteStatus = 0;
    Received("d1", 2, "{}", kUsersNow);
    // The third argument becomes member_count. With false, the call inserts, and inserting an id
    // that is already stored fails (see 184). With true, the row is replaced.
    ASSERT_TRUE(m_store.SaveDiscussion("d1", saved, 3, false));
    EXPECT_EQ(Title("d1", 2), "Harvest");

    DiscussionRecord read;
    ASSERT_TRUE(m_store.GetDiscussion("d1", read));
    EXPECT_EQ(read.discussionId, "d1");
    EXPECT_EQ(read.name, "Harvest");
    EXPECT_EQ(read.creatorId, "me");
    EXPECT_EQ(read.memberIds, "me\na\nb");
    // The row is stored as conversation type 2, whatever the caller's other fields say.
    EXPECT_EQ(read.conversationType, 2);
    EXPECT_EQ(read.inviteStatus, 0);
    EXPECT_EQ(read.notificationStatus, 0);

    saved.name = "Harvest 2";
    saved.inviteStatus = 1;
    ASSERT_TRUE(m_store.SaveDiscussion("d1", saved, 3, true));
    ASSERT_TRUE(m_store.GetDiscussion("d1", read));
    EXPECT_EQ(read.name, "Harvest 2");
    EXPECT_EQ(read.inviteStatus, 1);
    EXPECT_FALSE(m_store.SaveDiscussion("d1", saved, 3, false)) << "an insert of a stored id fails";

    ASSERT_TRUE(m_store.SetDiscussionInviteStatus("d1", 0));
    ASSERT_TRUE(m_store.GetDiscussion("d1", read));
    EXPECT_EQ(read.inviteStatus, 0);
    // Unknown discussion: a row with only id and status.
    ASSERT_TRUE(m_store.SetDiscussionInviteStatus("d2", 0));
    ASSERT_TRUE(m_store.GetDiscussion("d2", read));
    EXPECT_EQ(read.name, "");
    EXPECT_EQ(read.memberIds, "");

    ASSERT_TRUE(m_store.RenameDiscussion("d1", "Renamed"));
    EXPECT_EQ(Title("d1", 2), "Renamed");
    ASSERT_TRUE(m_store.GetDiscussion("d1", read));
    EXPECT_EQ(read.name, "Renamed");

    // A group of the same id is not a discussion.
    ASSERT_TRUE(m_store.SaveGroup("g", 3, "group", false));
    // GetDiscussion only matches type-2 rows, so a type-3 group with this id is not returned.
    EXPECT_FALSE(m_store.GetDiscussion("g", read));
    EXPECT_FALSE(m_store.GetDiscussion(nullptr, read));
}

TEST_F(UsersTest, MemberListRemovalAndAddition)
{
    struct Case {
        const char* name;
        const char* stored;
        int count;
        const char* remove;
        bool removed;
        const char* left;
        int countLeft;
    };
    // These cases show the removal rules. The first entry (the creator) is never removed. Only
    // whole lines match, so "a" does not match "ab". Every repeat of a name is removed, and
    // member_count becomes the number of lines left, for example 4 falling to 2.
    const Case cases[] = {
        {"middle", "me\na\nb", 3, "a", true, "me\nb", 2},
        {"last", "me\na\nb", 3, "b", true, "me\na", 2},
        {"first is the creator", "me\na\nb", 3, "me", false, "me\na\nb", 3},
        {"not a member", "me\na\nb", 3, "x", false, "me\na\nb", 3},
        {"part of an id", "me\nab\nb", 3, "a", false, "me\nab\nb", 3},
        {"repeated entry", "me\na\na\nb", 4, "a", true, "me\nb", 2},
        {"empty list", "", 0, "a", false, "", 0},
    };
    for (const Case& c : cases) {
        DiscussionRecord discussion;
        discussion.name = c.name;
        discussion.memberIds = c.stored;
        // Passing true replaces the same "d" row each time, so no case carries over into the next.
        // The single row checked at 246 confirms this.
        ASSERT_TRUE(m_store.SaveDiscussion("d", discussion, c.count, true)) << c.name;
        EXPECT_EQ(m_store.RemoveDiscussionMember("d", c.remove), c.removed) << c.name;
        std::string members;
        ASSERT_TRUE(m_store.GetDiscussionMemberIds("d", members));
        EXPECT_EQ(members, c.left) << c.name;
        EXPECT_EQ(Scalar("SELECT member_count FROM ZVT_GROUP WHERE group_id='d'"), c.countLeft) << c.name;
    }
    EXPECT_FALSE(m_store.RemoveDiscussionMember("missing", "a"));
    EXPECT_FALSE(m_store.RemoveDiscussionMember("d", nullptr));

    // Adding appends in order; an empty or missing list takes nothing.
    EXPECT_FALSE(m_store.AddDiscussionMembers("d", {"x"}));
    std::string members;
    ASSERT_TRUE(m_store.GetDiscussionMemberIds("d", members));
    EXPECT_EQ(members, "");
    // A missing discussion is not created by an add: ZVT_GROUP still has its one row.
    EXPECT_FALSE(m_store.AddDiscussionMembers("missing", {"x"}));
    EXPECT_EQ(Count("ZVT_GROUP"), 1);

    DiscussionRecord discussion;
    discussion.memberIds = "me";
    // The list is reset to just "me" with a count of 1, so after adding two members the count is 1
    // + 2 = 3.
    ASSERT_TRUE(m_store.SaveDiscussion("d", discussion, 1, true));
    ASSERT_TRUE(m_store.AddDiscussionMembers("d", {"b", "c"}));
    ASSERT_TRUE(m_store.GetDiscussionMemberIds("d", members));
    EXPECT_EQ(members, "me\nb\nc");
    EXPECT_EQ(Scalar("SELECT member_count FROM ZVT_GROUP WHERE group_id='d'"), 3);
    // Members already listed, or named twice, are listed and counted once.
    ASSERT_TRUE(m_store.AddDiscussionMembers("d", {"c", "me", "e", "e", "b"}));
    ASSERT_TRUE(m_store.GetDiscussionMemberIds("d", members));
    EXPECT_EQ(members, "me\nb\nc\ne");
    EXPECT_EQ(Scalar("SELECT member_count FROM ZVT_GROUP WHERE group_id='d'"), 4);
}

TEST_F(UsersTest, PublicServiceAccountsListDigestAndRemoval)
{
    std::vector<AccountRecord> accounts;
    std::string digest = "unchanged";
    int64_t latest = 99;
    // With no accounts, the list call returns false, and the digest call sets latest to 0 but
    // leaves the digest string unchanged.
    EXPECT_FALSE(m_store.GetPublicServiceList(accounts));
    m_store.GetPublicServiceDigest(digest, latest);
    EXPECT_EQ(digest, "unchanged");
    EXPECT_EQ(latest, 0);

    ASSERT_TRUE(m_store.SavePublicService("zeta", 8, 500, "http://p/z", "Zeta", "{\"menu\":[]}"));
    ASSERT_TRUE(m_store.SavePublicService("alpha", 7, 700, "http://p/a", "Alpha", "{}"));
    // A type-1 user is not a public service account, so the list holds just the two accounts.
    ASSERT_TRUE(m_store.SaveUserInfo("person", 1, "Person", ""));
    ASSERT_TRUE(m_store.GetPublicServiceList(accounts));
    ASSERT_EQ(accounts.size(), 2u);
    std::sort(accounts.begin(), accounts.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    EXPECT_EQ(accounts[0].id, "alpha");
    EXPECT_EQ(accounts[0].type, 7);
    EXPECT_EQ(accounts[0].name, "Alpha");
    EXPECT_EQ(accounts[0].portraitUrl, "http://p/a");
    EXPECT_EQ(accounts[1].profile, "{\"menu\":[]}");

    m_store.GetPublicServiceDigest(digest, latest);
    // The digest is the MD5 hex of the account ids joined with alpha before zeta, even though zeta
    // was saved first. latest is the largest of the saved numbers 500 and 700.
    EXPECT_EQ(digest, CMd5(std::string("alphazeta")).HexDigest());
    EXPECT_EQ(latest, 700);

    // A later pull keeps the account's push setting.
    ASSERT_TRUE(m_store.SetBlockPush("zeta", 8, 1));
    ASSERT_TRUE(m_store.SavePublicService("zeta", 8, 800, "http://p/z2", "Zeta 2", "{}"));
    UserRecord user;
    ASSERT_TRUE(m_store.GetUserInfo("zeta", 8, user));
    EXPECT_EQ(user.notificationStatus, 1);
    EXPECT_EQ(user.name, "Zeta 2");
    // Three rows after the second save of zeta: it updated zeta's row, taking the new name but
    // keeping block_push.
    EXPECT_EQ(Count("ZVT_USER"), 3);

    // Messages of a followed account make its conversation, titled by it.
    Received("zeta", 8, "{}", kUsersNow);
    EXPECT_EQ(Title("zeta", 8), "Zeta 2");
    // Removing the account data drops its conversation, its messages and its user row.
    m_store.RemoveAccountData("zeta", 8);
    EXPECT_EQ(Title("zeta", 8), "(no row)");
    EXPECT_EQ(m_store.GetMessageCount("zeta", 8, false), 0);
    EXPECT_FALSE(m_store.HasUser("zeta", 8));
    // Unfollowed: a later message is kept without a conversation row.
    Received("zeta", 8, "{}", kUsersNow + 1);
    EXPECT_EQ(Title("zeta", 8), "(no row)");
    EXPECT_EQ(m_store.GetMessageCount("zeta", 8, false), 1);

    // Orphans of types 7 and 8 go; other types stay.
    Received("alpha", 7, "{}", kUsersNow + 2);
    ASSERT_TRUE(m_store.InsertConversation("gone", 7, kUsersNow, ""));
    Received("person", 1, "{}", kUsersNow + 3);
    ASSERT_TRUE(m_store.DeleteOrphanPublicServiceData());
    // alpha is still followed, so its message and conversation stay. The "gone" conversation has
    // no account row, so it is deleted, and so is zeta's later message from 305. That leaves one
    // type-7/8 message and two conversations: alpha's and person's.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM ZVT_MESSAGE WHERE category_id IN(7,8)"), 1);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM ZVT_CONVERSATION"), 2);

    ASSERT_TRUE(m_store.DeletePublicServices());
    // Public service rows are gone afterwards, but the type-1 user row survives.
    EXPECT_FALSE(m_store.GetPublicServiceList(accounts));
    EXPECT_TRUE(m_store.HasUser("person", 1));
}

}  // namespace
}  // namespace Zuvonet::testing
