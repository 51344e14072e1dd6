// Conversation rows: list order, the latest message and counts of a record,
// drafts, top flag, receipt columns, unread counts and clearing.

#include "StoreFixture.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace Zuvonet::testing {
namespace {

constexpr int64_t kListNow = 1700000000000;

class ConversationTest : public StoreTest {
protected:
    std::vector<ConversationRecord> List(const std::vector<int32_t>& types)
    {
        std::vector<ConversationRecord> records;
        m_store.GetConversationList(types, records);
        return records;
    }
    static std::vector<std::string> Targets(const std::vector<ConversationRecord>& records)
    {
        std::vector<std::string> targets;
        for (const ConversationRecord& record : records)
            targets.push_back(record.targetId);
        return targets;
    }
    // The message flags the counts read, set directly.
    int64_t Message(const char* target, int type, int64_t sentTime, int notCounted, int mentioned,
                    const char* content = "{}")
    {
        return m_store.InsertMessage(target, type, "ZV:TxtMsg", "peer", content, 1, notCounted, 30, 0, sentTime, 0, "",
                                     0, mentioned);
    }
};

TEST_F(ConversationTest, ListPutsPinnedFirstThenLatestActivity)
{
    Received("old", 1, "{}", kListNow + 1000);
    Received("pinned", 3, "{}", kListNow + 100);
    Received("new", 1, "{}", kListNow + 3000);
    Received("room", 4, "{}", kListNow + 9000);
    m_clock.Advance(2000);
    // No message: placed by the time of its draft.
    ASSERT_TRUE(m_store.SaveDraft("draft", 1, "hello"));
    ASSERT_TRUE(m_store.SetConversationToTop("pinned", 3, true));

    EXPECT_EQ(Targets(List({1, 3})), (std::vector<std::string>{"pinned", "new", "draft", "old"}));
    EXPECT_EQ(Targets(List({1})), (std::vector<std::string>{"new", "draft", "old"}));
    EXPECT_EQ(Targets(List({4, 3})), (std::vector<std::string>{"pinned", "room"}));

    m_clock.Advance(10);
    ASSERT_TRUE(m_store.SetConversationToTop("old", 1, true));
    // Pinned ones among themselves go by their latest message, not the pin.
    EXPECT_EQ(Targets(List({1, 3})), (std::vector<std::string>{"old", "pinned", "new", "draft"}));
    ASSERT_TRUE(m_store.SetConversationToTop("pinned", 3, false));
    EXPECT_EQ(Targets(List({1, 3})), (std::vector<std::string>{"old", "new", "draft", "pinned"}));

    std::vector<ConversationRecord> records{ConversationRecord()};
    EXPECT_FALSE(m_store.GetConversationList({}, records));
    EXPECT_FALSE(m_store.GetConversationList({6, 7}, records));
    EXPECT_EQ(records.size(), 1u) << "no match leaves the caller's list alone";
}

TEST_F(ConversationTest, RecordCarriesTheLatestMessageAndCounts)
{
    Message("peer", 1, kListNow + 10, 0, 0, "{\"n\":1}");
    // Read but mentioning: counts as a mention, not as unread.
    Message("peer", 1, kListNow + 20, 1, 1, "{\"n\":2}");
    const int64_t latest = m_store.InsertMessage("peer", 1, "ZV:ImgMsg", "other", "{\"n\":3}trailing", 1, 1, 30,
                                                 kListNow + 5, kListNow + 30, 0, "uid-3", 1, 0);
    ASSERT_TRUE(m_store.SetConversationTitle("peer", 1, "Peer"));
    ASSERT_TRUE(m_store.SetConversationReceiptInfo("peer", 1, 123456789012LL, "7"));
    ASSERT_TRUE(m_store.SetBlockPush("peer", 1, 1));

    ConversationRecord record;
    ASSERT_TRUE(m_store.GetConversation("peer", 1, record));
    EXPECT_EQ(record.targetId, "peer");
    EXPECT_EQ(record.conversationType, 1);
    EXPECT_EQ(record.title, "Peer");
    EXPECT_EQ(record.notificationStatus, 1);
    EXPECT_EQ(record.unreadCount, 1);
    EXPECT_TRUE(record.hasUnreadMention);
    EXPECT_EQ(record.receiptTime, 123456789012LL);
    EXPECT_EQ(record.receiptMarker, 7);
    EXPECT_EQ(record.latestMessageId, latest);
    EXPECT_EQ(record.objectName, "ZV:ImgMsg");
    EXPECT_EQ(record.senderId, "other");
    EXPECT_EQ(record.content, "{\"n\":3}");
    EXPECT_EQ(record.uid, "uid-3");
    EXPECT_EQ(record.latestReceived, 1);
    EXPECT_EQ(record.receivedStatus, 1);
    EXPECT_EQ(record.sentStatus, 30);
    EXPECT_EQ(record.sentTime, kListNow + 30);
    EXPECT_EQ(record.receivedTime, kListNow + 5);
    EXPECT_EQ(record.lastTime, kListNow + 10) << "the first message made the row";

    // The list fills the same record.
    const std::vector<ConversationRecord> list = List({1});
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].latestMessageId, record.latestMessageId);
    EXPECT_EQ(list[0].unreadCount, record.unreadCount);
    EXPECT_EQ(list[0].hasUnreadMention, record.hasUnreadMention);
    EXPECT_EQ(list[0].notificationStatus, record.notificationStatus);
    EXPECT_EQ(list[0].content, record.content);
    EXPECT_EQ(list[0].receiptMarker, record.receiptMarker);

    // A group's push setting lives in its group row.
    Received("team", 3, "{}", kListNow);
    ASSERT_TRUE(m_store.SetBlockPush("team", 3, 1));
    ASSERT_TRUE(m_store.GetConversation("team", 3, record));
    EXPECT_EQ(record.notificationStatus, 1);
    EXPECT_FALSE(record.hasUnreadMention);
}

TEST_F(ConversationTest, ConversationWithoutMessagesAndMissingRows)
{
    ASSERT_TRUE(m_store.SaveDraft("quiet", 2, "draft"));
    ConversationRecord record;
    ASSERT_TRUE(m_store.GetConversation("quiet", 2, record));
    EXPECT_EQ(record.latestMessageId, -1);
    EXPECT_EQ(record.receivedStatus, 1);
    EXPECT_EQ(record.sentStatus, 30);
    EXPECT_EQ(record.content, "");
    EXPECT_EQ(record.title, "");
    EXPECT_EQ(record.draft, "draft");
    EXPECT_EQ(record.unreadCount, 0);
    EXPECT_EQ(record.sentTime, kListNow);
    EXPECT_EQ(record.lastTime, kListNow);
    EXPECT_EQ(record.latestReceived, 0);

    // A NULL last time reads as the current time.
    ASSERT_TRUE(m_store.ExecuteSql("UPDATE ZVT_CONVERSATION SET last_time=NULL"));
    m_clock.Advance(500);
    ASSERT_TRUE(m_store.GetConversation("quiet", 2, record));
    EXPECT_EQ(record.lastTime, kListNow + 500);
    EXPECT_EQ(record.sentTime, kListNow + 500);

    ConversationRecord untouched;
    untouched.title = "kept";
    EXPECT_FALSE(m_store.GetConversation("missing", 2, untouched));
    EXPECT_FALSE(m_store.GetConversation(nullptr, 2, untouched));
    EXPECT_EQ(untouched.title, "kept");
}

// The list must give what one aggregate per conversation gives: the message
// with the highest send time, the unread and the mention counts.
TEST_F(ConversationTest, ListMatchesOneAggregatePerConversation)
{
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t bound) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % bound;
    };
    {
        StoreTransaction transaction(m_store);
        int64_t time = kListNow;
        for (int i = 0; i < 400; ++i) {
            const std::string target = std::string("t").append(std::to_string(next(12)));
            const int type = next(2) ? 1 : 3;
            // Distinct times in shuffled order, so the latest is not the last insert.
            time += 1 + next(5);
            const int64_t sent = (i % 7 == 0) ? time - 100000 : time;
            Message(target.c_str(), type, sent, static_cast<int>(next(2)), next(5) == 0 ? 1 : 0);
        }
        ASSERT_TRUE(transaction.Commit());
    }
    ASSERT_TRUE(m_store.ClearUnreadStatusUntil("t3", 1, kListNow + 300));
    ASSERT_TRUE(m_store.SaveDraft("empty", 1, "x"));

    // One aggregate over the conversation's messages, as a single statement
    // would read it.
    auto aggregate = [this](const ConversationRecord& record, const char* columns) {
        sqlite3_stmt* statement = m_store.PrepareStatement(std::string("SELECT ") + columns +
                                                           " FROM ZVT_MESSAGE WHERE target_id=? AND category_id=?");
        CMessageStore::BindTextOrNull(statement, 1, record.targetId.c_str());
        sqlite3_bind_int(statement, 2, record.conversationType);
        int64_t value = -2;
        if (sqlite3_step(statement) == SQLITE_ROW)
            value = sqlite3_column_int64(statement, 0);
        m_store.FinalizeStatement(statement);
        return value;
    };
    const std::vector<ConversationRecord> list = List({1, 3});
    ASSERT_GE(list.size(), 20u);
    for (const ConversationRecord& record : list) {
        EXPECT_EQ(record.latestMessageId, aggregate(record, "IFNULL(id,-1),MAX(send_time)")) << record.targetId;
        EXPECT_EQ(record.unreadCount, aggregate(record, "IFNULL(SUM(CASE extra_column1 WHEN 0 THEN 1 ELSE 0 END),0)"))
            << record.targetId;
        EXPECT_EQ(record.hasUnreadMention,
                  aggregate(record, "IFNULL(SUM(CASE extra_column3 WHEN 1 THEN 1 ELSE 0 END),0)") > 0)
            << record.targetId;
        if (record.latestMessageId > 0) {
            EXPECT_EQ(record.sentTime, aggregate(record, "MAX(send_time)")) << record.targetId;
        }
    }
}

// The kept unread counts equal a count of the rows after every kind of change.
TEST_F(ConversationTest, UnreadCountsFollowEveryChangeOfTheirRows)
{
    const int64_t a1 = Message("a", 1, kListNow + 1, 0, 0);
    const int64_t a2 = Message("a", 1, kListNow + 2, 0, 1);
    Message("a", 1, kListNow + 3, 0, 0);
    Message("b", 3, kListNow + 4, 0, 0);
    Message("b", 3, kListNow + 5, 0, 0);
    Message("sys", 5, kListNow + 6, 0, 0);
    struct Step {
        const char* name;
        std::function<void()> change;
    };
    const std::vector<Step> steps = {
        {"inserted, counted", [&] { Message("c", 1, kListNow + 7, 0, 0); }},
        {"inserted, not counted", [&] { Message("c", 1, kListNow + 8, 1, 0); }},
        {"marked read", [&] { ASSERT_TRUE(m_store.SetMessageReceivedStatus(a1, 1)); }},
        {"marked unread again", [&] { ASSERT_TRUE(m_store.SetMessageReceivedStatus(a1, 0)); }},
        {"cleared up to a time", [&] { ASSERT_TRUE(m_store.ClearUnreadStatusUntil("a", 1, kListNow + 1)); }},
        {"deleted", [&] { ASSERT_TRUE(m_store.DeleteMessages({a2})); }},
        {"conversation cleared of unread", [&] { ASSERT_TRUE(m_store.ClearUnreadStatus("b", 3)); }},
        {"unread again", [&] { Message("b", 3, kListNow + 9, 0, 0); }},
        {"conversation removed", [&] { ASSERT_TRUE(m_store.RemoveConversation("b", 3)); }},
        {"rolled back",
         [&] {
             StoreTransaction transaction(m_store);
             Message("c", 1, kListNow + 10, 0, 0);
         }},
        // Changed before the transaction that inserted them commits.
        {"inserted and read in one transaction",
         [&] {
             StoreTransaction transaction(m_store);
             const int64_t row = Message("d", 1, kListNow + 11, 0, 0);
             Message("d", 1, kListNow + 12, 0, 0);
             ASSERT_TRUE(m_store.SetMessageReceivedStatus(row, 1));
             ASSERT_TRUE(transaction.Commit());
         }},
        {"inserted and deleted in one transaction",
         [&] {
             StoreTransaction transaction(m_store);
             const int64_t row = Message("e", 1, kListNow + 13, 0, 0);
             ASSERT_TRUE(m_store.DeleteMessages({row}));
             ASSERT_TRUE(transaction.Commit());
         }},
        {"messages cleared", [&] { ASSERT_TRUE(m_store.ClearMessages("a", 1, false)); }},
        {"messages cleared and compacted", [&] { ASSERT_TRUE(m_store.ClearMessages("c", 1, true)); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        for (const auto& [target, type] :
             std::vector<std::pair<std::string, int>>{{"a", 1}, {"b", 3}, {"c", 1}, {"d", 1}, {"e", 1}, {"sys", 5}}) {
            EXPECT_EQ(m_store.GetMessageCount(target.c_str(), type, true),
                      Scalar("SELECT COUNT(*) FROM ZVT_MESSAGE WHERE extra_column1=0 AND target_id='" + target + "'"))
                << target;
        }
        EXPECT_EQ(m_store.GetTotalUnreadCount(),
                  Scalar("SELECT COUNT(*) FROM ZVT_MESSAGE WHERE extra_column1=0 AND category_id!=5"));
        EXPECT_EQ(m_store.GetUnreadCountForTypes({3, 5}),
                  Scalar("SELECT COUNT(*) FROM ZVT_MESSAGE WHERE extra_column1=0 AND category_id IN(3,5)"));
    }
    EXPECT_EQ(m_store.GetUnreadCountForTypes({5}), 1) << "the rows went; the counts are still read";
}

// A transaction's inserts (a page of received messages) add their unread
// counts once per conversation as it commits; one whose counts cannot be
// added is not stored.
TEST_F(ConversationTest, APageAddsItsUnreadCountsAtItsEndOrIsNotStored)
{
    auto countsMatchRows = [this] {
        for (const auto& [target, type] : std::vector<std::pair<std::string, int>>{{"a", 1}, {"b", 3}, {"c", 1}}) {
            EXPECT_EQ(m_store.GetMessageCount(target.c_str(), type, true),
                      Scalar("SELECT COUNT(*) FROM ZVT_MESSAGE WHERE extra_column1=0 AND target_id='" + target + "'"))
                << target;
        }
    };
    Received("a", 1, "{}", kListNow + 1, "u1");
    {
        StoreTransaction page(m_store);
        Received("a", 1, "{}", kListNow + 2, "u2");
        Received("a", 1, "{}", kListNow + 3, "u3");
        EXPECT_EQ(Received("a", 1, "{}", kListNow + 4, "u1"), -1) << "a duplicate is not counted";
        Received("b", 3, "{}", kListNow + 5, "u5");
        Message("b", 3, kListNow + 6, 1, 0);  // not counted
        Sent("c", 1, "{}", kListNow + 7);     // own: never counted
        EXPECT_EQ(m_store.GetMessageCount("a", 1, true), 1) << "counted at the end, not row by row";
        {
            // A savepoint rolled back takes its rows' counts along; one released
            // hands them to the transaction.
            StoreTransaction rolledBack(m_store);
            Received("b", 3, "{}", kListNow + 11, "u11");
        }
        {
            StoreTransaction released(m_store);
            Received("c", 1, "{}", kListNow + 12, "u12");
            ASSERT_TRUE(released.Commit());
        }
        ASSERT_TRUE(page.Commit());
    }
    EXPECT_EQ(m_store.GetMessageCount("a", 1, true), 3);
    EXPECT_EQ(m_store.GetMessageCount("b", 3, true), 1);
    EXPECT_EQ(m_store.GetMessageCount("c", 1, true), 1);
    countsMatchRows();

    // Rows on their own count themselves too.
    const int64_t c1 = Received("c", 1, "{}", kListNow + 8, "u8");
    ASSERT_TRUE(m_store.DeleteMessages({c1}));
    Received("c", 1, "{}", kListNow + 9, "u9");
    countsMatchRows();

    {
        const int64_t before = Scalar("SELECT COUNT(*) FROM ZVT_MESSAGE");
        StoreTransaction page(m_store);
        Received("a", 1, "{}", kListNow + 10, "u10");
        // Nowhere to add the counts.
        ASSERT_TRUE(m_store.ExecuteSql("ALTER TABLE ZVT_UNREAD RENAME TO ZVT_UNREAD_elsewhere"));
        EXPECT_FALSE(page.Commit());
        EXPECT_EQ(Scalar("SELECT COUNT(*) FROM ZVT_MESSAGE"), before) << "nothing of the page stays";
        countsMatchRows();
    }
    // The refusal ended with its transaction.
    Received("a", 1, "{}", kListNow + 13, "u13");
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM ZVT_MESSAGE WHERE extra_column5='u13'"), 1);
    countsMatchRows();
}

// The list reads each latest message through the message index and its
// counts from the partial indexes (the flag is implied by the index, so the
// table rows are not read), not from every message row.
TEST_F(ConversationTest, ListStatementsUseTheIndexes)
{
    auto plan = [this](const std::string& sql) {
        sqlite3_stmt* statement = m_store.PrepareStatement("EXPLAIN QUERY PLAN " + sql);
        std::string details;
        while (statement && sqlite3_step(statement) == SQLITE_ROW) {
            details += CMessageStore::ColumnText(statement, 3) + "\n";
        }
        m_store.FinalizeStatement(statement);
        return details;
    };
    const std::string latest =
        plan("SELECT id FROM ZVT_MESSAGE WHERE target_id=? AND category_id=? ORDER BY send_time DESC,id DESC LIMIT 1");
    EXPECT_NE(latest.find("INDEX zvt_mi"), std::string::npos) << latest;
    EXPECT_EQ(latest.find("TEMP B-TREE"), std::string::npos) << latest;
    const std::string counts =
        plan("SELECT (SELECT IFNULL(SUM(unread),0) FROM ZVT_UNREAD WHERE target_id=?1 AND category_id=?2),"
             "(SELECT COUNT(*) FROM ZVT_MESSAGE WHERE target_id=?1 AND category_id=?2 AND extra_column3=1)");
    EXPECT_NE(counts.find("SEARCH ZVT_UNREAD USING INDEX"), std::string::npos) << counts;
    EXPECT_NE(counts.find("USING INDEX zvt_mention"), std::string::npos) << counts;
}

TEST_F(ConversationTest, RemovedConversationComesBackEmptyWithOldMessagesRead)
{
    Received("peer", 1, "{}", kListNow + 1);
    Received("peer", 1, "{}", kListNow + 2, "", 1);
    ASSERT_TRUE(m_store.SetConversationTitle("peer", 1, "Peer"));
    ASSERT_TRUE(m_store.RemoveConversation("peer", 1));
    EXPECT_TRUE(List({1}).empty());
    EXPECT_EQ(m_store.GetMessageCount("peer", 1, false), 2);
    EXPECT_EQ(m_store.GetMessageCount("peer", 1, true), 0);

    Received("peer", 1, "{}", kListNow + 3);
    ConversationRecord record;
    ASSERT_TRUE(m_store.GetConversation("peer", 1, record));
    EXPECT_EQ(record.title, "");
    EXPECT_EQ(record.unreadCount, 1);
    EXPECT_FALSE(record.hasUnreadMention);
    EXPECT_EQ(m_store.GetMessageCount("peer", 1, false), 3);
}

TEST_F(ConversationTest, DraftsRoundTripThroughBoundText)
{
    // Quotes and statement text stay data.
    const char* const targets[] = {"plain", "it's", "x'); DROP TABLE ZVT_MESSAGE;--", "\xE4\xBD\xA0\xE5\xA5\xBD"};
    for (const char* target : targets) {
        std::string draft = "none";
        EXPECT_FALSE(m_store.GetDraft(target, 1, draft)) << target;
        EXPECT_EQ(draft, "none");
        ASSERT_TRUE(m_store.SaveDraft(target, 1, target)) << target;
        ASSERT_TRUE(m_store.GetDraft(target, 1, draft)) << target;
        EXPECT_EQ(draft, target);
        ASSERT_TRUE(m_store.SaveDraft(target, 1, "second"));
        ASSERT_TRUE(m_store.GetDraft(target, 1, draft));
        EXPECT_EQ(draft, "second");
        ASSERT_TRUE(m_store.SaveDraft(target, 1, nullptr));
        ASSERT_TRUE(m_store.GetDraft(target, 1, draft));
        EXPECT_EQ(draft, "");
    }
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM ZVT_CONVERSATION WHERE draft_message IS NULL"), 4);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM ZVT_CONVERSATION WHERE conversation_title IS NULL"), 4);
    EXPECT_TRUE(m_store.StoreTableExists("ZVT_MESSAGE"));

    // A draft on a conversation with messages keeps its row and title.
    Received("peer", 1, "{}", kListNow + 1);
    ASSERT_TRUE(m_store.SetConversationTitle("peer", 1, "Peer"));
    ASSERT_TRUE(m_store.SaveDraft("peer", 1, "typing"));
    ConversationRecord record;
    ASSERT_TRUE(m_store.GetConversation("peer", 1, record));
    EXPECT_EQ(record.draft, "typing");
    EXPECT_EQ(record.title, "Peer");
    EXPECT_EQ(List({1}).size(), 5u);
}

TEST_F(ConversationTest, TopFlagStampsTimesOnlyWhenSet)
{
    Received("peer", 1, "{}", kListNow - 5000);
    m_clock.Advance(100);
    ASSERT_TRUE(m_store.SetConversationToTop("peer", 1, true));
    EXPECT_EQ(Scalar("SELECT is_top FROM ZVT_CONVERSATION"), 1);
    EXPECT_EQ(Scalar("SELECT last_time FROM ZVT_CONVERSATION"), kListNow + 100);
    EXPECT_EQ(Scalar("SELECT top_time FROM ZVT_CONVERSATION"), kListNow + 100);
    m_clock.Advance(100);
    ASSERT_TRUE(m_store.SetConversationToTop("peer", 1, false));
    EXPECT_EQ(Scalar("SELECT is_top FROM ZVT_CONVERSATION"), 0);
    EXPECT_EQ(Scalar("SELECT last_time FROM ZVT_CONVERSATION"), kListNow + 100);
    EXPECT_EQ(Scalar("SELECT top_time FROM ZVT_CONVERSATION"), kListNow + 100);
    // No row: done, nothing made.
    EXPECT_TRUE(m_store.SetConversationToTop("nobody", 1, true));
    EXPECT_TRUE(m_store.SetConversationReceiptInfo("nobody", 1, 1, "1"));
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM ZVT_CONVERSATION"), 1);
}

TEST_F(ConversationTest, UnreadCountsByConversationAndType)
{
    Message("a", 1, kListNow + 1, 0, 0);
    Message("a", 1, kListNow + 2, 0, 0);
    Message("a", 1, kListNow + 3, 1, 0);
    Message("g", 3, kListNow + 4, 0, 1);
    Message("cs", 5, kListNow + 5, 0, 0);
    Message("cs", 5, kListNow + 6, 0, 0);
    Sent("a", 1, "{}", kListNow + 7);

    EXPECT_EQ(m_store.GetTotalUnreadCount(), 3) << "customer service is left out";
    EXPECT_EQ(m_store.GetUnreadCountForTypes({5}), 2);
    EXPECT_EQ(m_store.GetUnreadCountForTypes({1, 3, 5}), 5);
    EXPECT_EQ(m_store.GetUnreadCountForTypes({2}), 0);
    EXPECT_EQ(m_store.GetUnreadCountForTypes({}), -1);
    EXPECT_EQ(m_store.GetMessageCount("a", 1, true), 2);
    EXPECT_EQ(m_store.GetMessageCount("a", 1, false), 4);
    EXPECT_EQ(m_store.GetMessageCount("a", 3, false), 0);

    ASSERT_TRUE(m_store.ClearUnreadStatus("a", 1));
    EXPECT_EQ(m_store.GetTotalUnreadCount(), 1);
    EXPECT_EQ(m_store.GetMessageCount("a", 1, true), 0);

    m_store.CloseMessageStore();
    EXPECT_EQ(m_store.GetTotalUnreadCount(), -1);
    EXPECT_EQ(m_store.GetMessageCount("a", 1, true), -1);
    EXPECT_EQ(m_store.GetUnreadCountForTypes({1}), -1);
    std::vector<ConversationRecord> records;
    EXPECT_FALSE(m_store.GetConversationList({1}, records));
    EXPECT_FALSE(m_store.SaveDraft("a", 1, "x"));
}

TEST_F(ConversationTest, ClearConversationsTakesRowsAndMessagesOfTheGivenTypesOnly)
{
    Received("p", 1, "{}", kListNow + 1);
    Received("g", 3, "{}", kListNow + 2);
    Received("d", 2, "{}", kListNow + 3);
    Received("s", 6, "{}", kListNow + 4);
    ASSERT_TRUE(m_store.SaveDraft("p2", 1, "draft"));

    EXPECT_FALSE(m_store.ClearConversations({}));
    ASSERT_TRUE(m_store.ClearConversations({1, 3}));
    EXPECT_EQ(Targets(List({1, 2, 3, 6})), (std::vector<std::string>{"s", "d"}));
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM ZVT_MESSAGE WHERE category_id IN(1,3)"), 0);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM ZVT_MESSAGE"), 2);
}

}  // namespace
}  // namespace Zuvonet::testing
