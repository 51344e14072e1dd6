// The conversation, discussion, user and public service entry points: their
// checks and failure values, and that good calls reach the open store.

#include "messaging/core/client/ClientCore.h"
#include "messaging/core/store/MessageStore.h"
#include "tests/messaging/core/e2e/E2eSupport.h"

#include <string>
#include <vector>

namespace e2e {
namespace {

using namespace Zuvonet;

class StoreEntriesTest : public E2eTest { };

TEST_F(StoreEntriesTest, FailureValuesWhileTheStoreIsClosed)
{
    Init();
    ASSERT_FALSE(GetMessageStore().IsStoreOpen());
    const int32_t types[] = {1, 3};
    std::vector<ConversationRecord> conversations;
    ConversationRecord conversation;
    DiscussionRecord discussion;
    UserRecord user;
    std::vector<AccountRecord> accounts;
    std::string draft;
    EXPECT_FALSE(GetConversationList(types, 2, conversations));
    EXPECT_FALSE(GetConversation("t", 1, conversation));
    EXPECT_FALSE(ClearConversations(types, 2));
    EXPECT_FALSE(SetConversationReceiptInfo("t", 1, 5, "1"));
    EXPECT_FALSE(SetConversationToTop("t", 1, true));
    EXPECT_EQ(GetTotalUnreadCount(), -1);
    EXPECT_EQ(GetUnreadCount("t", 1), -1);
    EXPECT_EQ(GetUnreadCountForTypes(types, 2), 0);
    EXPECT_EQ(GetMessageCount("t", 1), -1);
    EXPECT_FALSE(GetTextMessageDraft("t", 1, draft));
    EXPECT_FALSE(SaveTextMessageDraft("t", 1, "x"));
    EXPECT_FALSE(GetStoredDiscussionInfo("d", discussion));
    EXPECT_FALSE(RenameStoredDiscussion("d", "n"));
    EXPECT_FALSE(RemoveStoredDiscussionMembers("d", "m"));
    EXPECT_FALSE(GetStoredUserInfo("u", 1, user));
    EXPECT_FALSE(GetPublicServiceList(accounts));
    EXPECT_NE(ReadLog().find("database uninitialized"), std::string::npos);
}

TEST_F(StoreEntriesTest, BadArgumentsAreRefusedBeforeTheStore)
{
    Init();
    ASSERT_EQ(ConnectAndWait(), 0);
    ASSERT_TRUE(GetMessageStore().IsStoreOpen());
    ASSERT_TRUE(SaveTextMessageDraft("t", 1, "draft"));
    ASSERT_TRUE(GetMessageStore().SaveDiscussion("d", DiscussionRecord{"d", "talk", "me", "me\na", 2, 0, 0}, 2, false));
    ASSERT_TRUE(GetMessageStore().SaveUserInfo("u", 1, "User", ""));

    const int32_t types[] = {1};
    std::vector<ConversationRecord> conversations;
    ConversationRecord conversation;
    DiscussionRecord discussion;
    UserRecord user;
    std::string draft;
    EXPECT_FALSE(GetConversationList(nullptr, 1, conversations));
    EXPECT_FALSE(GetConversationList(types, 0, conversations));
    EXPECT_FALSE(GetConversation(nullptr, 1, conversation));
    EXPECT_FALSE(ClearConversations(types, 0));
    EXPECT_FALSE(ClearConversations(nullptr, 3));
    EXPECT_FALSE(SetConversationReceiptInfo(nullptr, 1, 5, "1"));
    EXPECT_FALSE(SetConversationToTop(nullptr, 1, true));
    EXPECT_EQ(GetUnreadCount(nullptr, 1), -1);
    EXPECT_EQ(GetUnreadCountForTypes(nullptr, 1), 0);
    EXPECT_EQ(GetUnreadCountForTypes(types, -1), 0);
    EXPECT_EQ(GetMessageCount(nullptr, 1), -1);
    EXPECT_FALSE(GetTextMessageDraft(nullptr, 1, draft));
    EXPECT_FALSE(SaveTextMessageDraft(nullptr, 1, "x"));
    EXPECT_FALSE(GetStoredDiscussionInfo(nullptr, discussion));
    EXPECT_FALSE(RenameStoredDiscussion("d", nullptr));
    EXPECT_FALSE(RenameStoredDiscussion(nullptr, "n"));
    EXPECT_FALSE(RemoveStoredDiscussionMembers("d", nullptr));
    EXPECT_FALSE(RemoveStoredDiscussionMembers(nullptr, "a"));
    for (int32_t type : {0, 9, -1})
        EXPECT_FALSE(GetStoredUserInfo("u", type, user)) << type;
    EXPECT_FALSE(GetStoredUserInfo(nullptr, 1, user));
    const std::string log = ReadLog();
    EXPECT_NE(log.find("parameter invalid, cnt: 1"), std::string::npos) << "null list";
    EXPECT_NE(log.find("parameter invalid, cnt: 0"), std::string::npos);

    // Nothing was changed by the refused calls; good ones reach the store.
    ASSERT_TRUE(GetTextMessageDraft("t", 1, draft));
    EXPECT_EQ(draft, "draft");
    ASSERT_TRUE(GetConversationList(types, 1, conversations));
    ASSERT_EQ(conversations.size(), 1u);
    EXPECT_EQ(conversations[0].draft, "draft");
    EXPECT_TRUE(SaveTextMessageDraft("t", 1, ""));
    ASSERT_TRUE(GetTextMessageDraft("t", 1, draft));
    EXPECT_EQ(draft, "");
    EXPECT_TRUE(SetConversationToTop("t", 1, true));
    ASSERT_TRUE(GetConversation("t", 1, conversation));
    EXPECT_EQ(conversation.top, 1);
    EXPECT_TRUE(RenameStoredDiscussion("d", "renamed"));
    EXPECT_TRUE(RemoveStoredDiscussionMembers("d", "a"));
    ASSERT_TRUE(GetStoredDiscussionInfo("d", discussion));
    EXPECT_EQ(discussion.name, "renamed");
    EXPECT_EQ(discussion.memberIds, "me");
    EXPECT_FALSE(RemoveStoredDiscussionMembers("d", "a"));
    ASSERT_TRUE(GetStoredUserInfo("u", 1, user));
    EXPECT_EQ(user.name, "User");
    EXPECT_EQ(GetTotalUnreadCount(), 0);
    EXPECT_EQ(GetMessageCount("t", 1), 0);
    const int32_t all[] = {1, 2, 3};
    EXPECT_TRUE(ClearConversations(all, 3));
    EXPECT_FALSE(GetConversationList(all, 3, conversations));
}

TEST_F(StoreEntriesTest, ReceiptInfoIsKeptWhileOfflineToo)
{
    // A receipt that could not be sent is marked whenever the store is open.
    ASSERT_TRUE(GetMessageStore().OpenMessageStore(storage + "/", "me"));
    ASSERT_TRUE(SaveTextMessageDraft("t", 1, "draft"));
    EXPECT_TRUE(SetConversationReceiptInfo("t", 1, 1234, "1"));
    ConversationRecord conversation;
    ASSERT_TRUE(GetConversation("t", 1, conversation));
    EXPECT_EQ(conversation.receiptTime, 1234);
    EXPECT_EQ(conversation.receiptMarker, 1);
    GetMessageStore().CloseMessageStore();
    EXPECT_FALSE(SetConversationReceiptInfo("t", 1, 5678, "1")) << "no store open";

    Init();
    ASSERT_EQ(ConnectAndWait(), 0);
    ASSERT_TRUE(SaveTextMessageDraft("t", 1, "draft"));
    Disconnect(2);
    ASSERT_FALSE(CurrentClient()->Connected());
    EXPECT_TRUE(SetConversationReceiptInfo("t", 1, 5678, "0"));
    ASSERT_TRUE(GetConversation("t", 1, conversation));
    EXPECT_EQ(conversation.receiptTime, 5678);
}

}  // namespace
}  // namespace e2e
