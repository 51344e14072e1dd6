// Message rows: insert and duplicates, conversation creation, reads, history
// pages, flags and counts, updates and deletes.

#include "StoreFixture.h"

#include <map>
#include <string>
#include <vector>

namespace Zuvonet::testing {
namespace {

constexpr int64_t kNow = 1700000000000;

TEST_F(StoreTest, InsertKeepsDifferentMessagesAndDropsRepeats)
{
    struct Insert {
        const char* name;
        const char* sender;
        const char* content;
        int64_t sentTime;
        const char* uid;
        bool kept;
    };
    // In order, against one conversation.
    const Insert inserts[] = {
        {"first with uid", "a", "{\"n\":1}", 1000, "uid-1", true},
        {"same uid again", "a", "{\"n\":9}", 2000, "uid-1", false},
        {"other uid, same millisecond", "a", "{\"n\":2}", 1000, "uid-2", true},
        {"without uid", "b", "{\"n\":3}", 3000, "", true},
        {"same message without uid again", "b", "{\"n\":3}", 3000, "", false},
        {"other message, same sender and millisecond", "b", "{\"n\":4}", 3000, "", true},
        {"null uid, same millisecond, other content", "b", "{\"n\":5}", 3000, nullptr, true},
        {"same content, other sender", "c", "{\"n\":3}", 3000, "", true},
    };
    int kept = 0;
    for (const Insert& insert : inserts) {
        const int64_t rowId = m_store.InsertMessage("peer", 1, "ZV:TxtMsg", insert.sender, insert.content, 1, 0, 30, 0,
                                                    insert.sentTime, 0, insert.uid, 0, 0);
        if (insert.kept) {
            EXPECT_GT(rowId, 0) << insert.name;
            ++kept;
        } else {
            EXPECT_EQ(rowId, -1) << insert.name;
        }
        EXPECT_EQ(Scalar("SELECT COUNT(*) FROM ZVT_MESSAGE"), kept) << insert.name;
    }
}

// A row written from an origin (what the caller wrote it from) is that origin's alone and is
// found by it, whatever it holds since: the same origin again is a duplicate even once the
// row's content changed; another origin with the very same message is a row of its own.
TEST_F(StoreTest, ARowWrittenFromAnOriginIsKnownByItWhateverItHoldsSince)
{
    const auto insert = [&](const char* content, const char* origin) {
        return m_store.InsertMessageWithOutcome("peer", 1, "ZV:ImgMsg", "", content, 0, 0, 10, 0, 4000, 0, "", 0, 0,
                                                origin);
    };
    const auto first = insert("{\"imageUri\":\"\"}", "file-a:1");
    ASSERT_EQ(first.outcome, InsertResult::Outcome::kStored);
    EXPECT_EQ(m_store.RowOfOrigin("file-a:1"), first.rowId);
    // Pointed elsewhere after it was written (as a picture is at its cache).
    ASSERT_TRUE(m_store.SetMessageContent(first.rowId, "{\"imageUri\":\"/cache/Image_1\"}", ""));
    EXPECT_EQ(insert("{\"imageUri\":\"\"}", "file-a:1").outcome, InsertResult::Outcome::kDuplicate);
    EXPECT_EQ(insert("{\"imageUri\":\"/cache/Image_1\"}", "file-a:1").outcome, InsertResult::Outcome::kDuplicate);
    EXPECT_EQ(m_store.RowOfOrigin("file-a:1"), first.rowId);
    // The same message from another origin (another file's entry of the same key) is its own.
    const auto other = insert("{\"imageUri\":\"\"}", "file-b:1");
    EXPECT_EQ(other.outcome, InsertResult::Outcome::kStored);
    EXPECT_NE(other.rowId, first.rowId);
    EXPECT_EQ(m_store.RowOfOrigin("file-b:1"), other.rowId);
    EXPECT_EQ(m_store.RowOfOrigin("file-c:1"), 0);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM ZVT_MESSAGE"), 2);
}

TEST_F(StoreTest, SentMessageTwiceWithSameTimeIsADuplicate)
{
    EXPECT_GT(Sent("peer", 1, "{}", 5000), 0);
    EXPECT_EQ(Sent("peer", 1, "{}", 5000), -1);
    // Without a time each insert takes the corrected current time.
    const int64_t first = Sent("peer", 1, "{}", 0);
    m_clock.Advance(1);
    const int64_t second = Sent("peer", 1, "{}", 0);
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    EXPECT_EQ(m_store.GetMessageSendTime(first), kNow);
    EXPECT_EQ(m_store.GetMessageSendTime(second), kNow + 1);
}

// Each duplicate check reads only its own few candidates: a uid through the
// uid index, a uid-less message through the index of uid-less rows, never the
// message index, where every acknowledged row of a busy conversation may
// share one send time (a server that answers many sends within a second).
TEST_F(StoreTest, DuplicateChecksSearchTheirOwnIndexes)
{
    const struct {
        const char* sql;
        const char* index;
    } checks[] = {
        {"SELECT 1 FROM ZVT_MESSAGE WHERE extra_column5=?", "zvt_uid"},
        {"SELECT 1 FROM ZVT_MESSAGE WHERE target_id=? AND category_id=? AND send_time=? AND sender_id IS ? AND "
         "clazz_name IS ? AND content IS ? AND IFNULL(extra_column5,'')=''",
         "zvt_nouid"},
    };
    for (const auto& check : checks) {
        sqlite3_stmt* statement = m_store.PrepareStatement(std::string("EXPLAIN QUERY PLAN ") + check.sql);
        ASSERT_NE(statement, nullptr);
        std::string plan;
        while (sqlite3_step(statement) == SQLITE_ROW)
            plan += CMessageStore::ColumnText(statement, 3) + "\n";
        m_store.FinalizeStatement(statement);
        EXPECT_NE(plan.find(std::string("INDEX ") + check.index + " ("), std::string::npos) << plan;
    }
}

TEST_F(StoreTest, InsertRewritesSentAndChatRoomMessages)
{
    MessageRecord record;
    const int64_t sent = m_store.InsertMessage("peer", 1, "ZV:TxtMsg", "someone", "{}", 0, 0, 10, 0, 1, 0, "", 0, 0);
    ASSERT_TRUE(m_store.GetMessage(sent, record));
    EXPECT_EQ(record.senderId, "me");
    EXPECT_EQ(record.receivedStatus, 1);
    EXPECT_FALSE(record.received);
    EXPECT_EQ(Scalar("SELECT extra_column1 FROM ZVT_MESSAGE WHERE id=" + std::to_string(sent)), 1);

    const int64_t room = Received("room", 4, "{}", 2);
    ASSERT_TRUE(m_store.GetMessage(room, record));
    EXPECT_EQ(record.receivedStatus, 1);
    EXPECT_EQ(Scalar("SELECT extra_column1 FROM ZVT_MESSAGE WHERE id=" + std::to_string(room)), 1);

    const int64_t plain = Received("peer", 1, "{}", 3);
    EXPECT_EQ(Scalar("SELECT extra_column1 FROM ZVT_MESSAGE WHERE id=" + std::to_string(plain)), 0);
}

TEST_F(StoreTest, SuppliedTimesUseTheClockOffsetUnlessImplausible)
{
    MessageRecord record;
    int64_t rowId = m_store.InsertMessage("peer", 1, "ZV:TxtMsg", "p", "{\"a\":1}", 1, 0, 30, 0, 0, 500, "", 0, 0);
    ASSERT_TRUE(m_store.GetMessage(rowId, record));
    EXPECT_EQ(record.sentTime, kNow - 500);
    EXPECT_EQ(record.receivedTime, kNow - 500);
    // An offset that puts the corrected time before 31 December 1974.
    rowId = m_store.InsertMessage("peer", 1, "ZV:TxtMsg", "p", "{\"a\":2}", 1, 0, 30, 0, 0, kNow - 1000, "", 0, 0);
    ASSERT_TRUE(m_store.GetMessage(rowId, record));
    EXPECT_EQ(record.sentTime, kNow);
    EXPECT_EQ(record.receivedTime, kNow);
}

TEST_F(StoreTest, FirstMessageCreatesTheConversationOnce)
{
    Received("peer", 1, "{\"a\":1}", 1000);
    Received("peer", 1, "{\"a\":2}", 9000);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM ZVT_CONVERSATION WHERE target_id='peer' AND category_id=1 "
                     "AND conversation_title='' AND last_time=1000"),
              1);

    // A public service account without its row gets no conversation until the
    // row exists; then every public service conversation takes its title.
    Received("acct", 8, "{\"a\":3}", 1000);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM ZVT_CONVERSATION WHERE target_id='acct'"), 0);
    ASSERT_TRUE(m_store.ExecuteSql("INSERT INTO ZVT_USER(user_id,category_id,user_name) VALUES('acct',8,'Farm News')"));
    Received("acct", 8, "{\"a\":4}", 2000);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM ZVT_CONVERSATION WHERE target_id='acct' AND conversation_title='Farm News'"),
              1);
}

// A page of received messages remembers the conversations it found or made,
// only those, and only while its scope lives.
TEST_F(StoreTest, APageOfInsertsRemembersItsConversationsOnlyWhileItLasts)
{
    {
        StoreTransaction page(m_store);
        {
            KnownConversationsScope known(m_store);
            Received("peer", 1, "{\"a\":1}", 1000);
            Received("peer", 1, "{\"a\":2}", 2000);
            Received("acct", 8, "{\"a\":3}", 1000);  // no account row yet: no conversation
            ASSERT_TRUE(
                m_store.ExecuteSql("INSERT INTO ZVT_USER(user_id,category_id,user_name) VALUES('acct',8,'Farm News')"));
            Received("acct", 8, "{\"a\":4}", 2000);
        }
        ASSERT_TRUE(page.Commit());
    }
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM ZVT_CONVERSATION WHERE target_id='peer' AND last_time=1000"), 1);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM ZVT_CONVERSATION WHERE target_id='acct' AND conversation_title='Farm News'"),
              1);

    ASSERT_TRUE(m_store.RemoveConversation("peer", 1));
    Received("peer", 1, "{\"a\":5}", 3000);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM ZVT_CONVERSATION WHERE target_id='peer' AND last_time=3000"), 1)
        << "a conversation removed after the page is made again";
}

TEST_F(StoreTest, HistoryPagesDoNotSkipMessagesSharingASendTime)
{
    // Send times with runs of equal values, in another conversation too.
    const int64_t times[] = {100, 200, 200, 200, 200, 200, 300, 300, 400};
    std::vector<int64_t> rowIds;
    for (size_t i = 0; i < std::size(times); ++i) {
        rowIds.push_back(Received("peer", 1, ("{\"i\":" + std::to_string(i) + "}").c_str(), times[i]));
        Received("other", 1, ("{\"i\":" + std::to_string(i) + "}").c_str(), times[i]);
    }
    for (int pageSize : {1, 2, 3, 4}) {
        // Older pages from the newest message down.
        std::vector<int64_t> seen;
        int64_t anchor = -1;
        std::vector<MessageRecord> page;
        while (m_store.GetHistoryMessages("peer", 1, "", anchor, pageSize, true, page)) {
            EXPECT_LE(page.size(), static_cast<size_t>(pageSize));
            for (const MessageRecord& record : page)
                seen.push_back(record.rowId);
            anchor = page.back().rowId;
        }
        EXPECT_EQ(seen, std::vector<int64_t>(rowIds.rbegin(), rowIds.rend())) << pageSize;

        // Newer pages from the oldest message up.
        seen = {rowIds.front()};
        anchor = rowIds.front();
        while (m_store.GetHistoryMessages("peer", 1, "", anchor, pageSize, false, page)) {
            for (const MessageRecord& record : page)
                seen.push_back(record.rowId);
            anchor = page.back().rowId;
        }
        EXPECT_EQ(seen, rowIds) << pageSize;
    }
    std::vector<MessageRecord> page;
    EXPECT_FALSE(m_store.GetHistoryMessages("peer", 1, "", -1, 20, false, page));
    EXPECT_TRUE(page.empty());
}

TEST_F(StoreTest, HistoryFiltersByObjectNameAndFillsRecords)
{
    Received("peer", 1, "{\"text\":\"hi\"}", 100, "u1", 0, "p", "ZV:TxtMsg");
    const int64_t image = Received("peer", 1, "{\"img\":1}\x01junk", 200, "u2", 0, "p", "ZV:ImgMsg");
    Received("peer", 1, "{\"text\":\"yo\"}", 300, "u3", 0, "p", "ZV:TxtMsg");
    ASSERT_TRUE(m_store.SetMessageExtra(image, "extra"));

    std::vector<MessageRecord> page;
    ASSERT_TRUE(m_store.GetHistoryMessages("peer", 1, "ZV:ImgMsg", -1, 20, true, page));
    ASSERT_EQ(page.size(), 1u);
    const MessageRecord& record = page[0];
    EXPECT_EQ(record.rowId, image);
    EXPECT_EQ(record.targetId, "peer");
    EXPECT_EQ(record.conversationType, 1);
    EXPECT_EQ(record.content, "{\"img\":1}");  // stray bytes after the object dropped
    EXPECT_EQ(record.objectName, "ZV:ImgMsg");
    EXPECT_EQ(record.extra, "extra");
    EXPECT_EQ(record.uid, "u2");
    EXPECT_TRUE(record.received);
    EXPECT_EQ(record.sentTime, 200);
    EXPECT_EQ(record.sentStatus, 30);

    MessageRecord byUid;
    ASSERT_TRUE(m_store.GetMessageByUId("u2", byUid));
    EXPECT_EQ(byUid.rowId, image);
    EXPECT_EQ(byUid.content, record.content);
    EXPECT_FALSE(m_store.GetMessageByUId("nope", byUid));

    // A content without "}" is returned whole.
    const int64_t plain = Received("peer", 1, "no braces", 400);
    ASSERT_TRUE(m_store.GetMessage(plain, byUid));
    EXPECT_EQ(byUid.content, "no braces");
}

TEST_F(StoreTest, UnreadAndMentionFlags)
{
    auto unread = [this] { return Scalar("SELECT COUNT(*) FROM ZVT_MESSAGE WHERE extra_column1=0"); };
    auto mentions = [this] { return Scalar("SELECT COUNT(*) FROM ZVT_MESSAGE WHERE extra_column3=1"); };

    std::vector<int64_t> ids;
    for (int i = 0; i < 12; ++i)
        ids.push_back(Received("grp", 3, ("{\"m\":" + std::to_string(i) + "}").c_str(), 100 + i, "", 1));
    const int64_t plain = Received("grp", 3, "{\"p\":1}", 50);
    Sent("grp", 3, "{\"s\":1}", 60);
    EXPECT_EQ(unread(), 13);
    EXPECT_EQ(mentions(), 12);

    std::vector<MessageRecord> mentioned;
    ASSERT_TRUE(m_store.GetUnreadMentionedMessages("grp", 3, mentioned));
    ASSERT_EQ(mentioned.size(), 10u);
    EXPECT_EQ(mentioned.front().rowId, ids[2]);  // the ten newest, oldest first
    EXPECT_EQ(mentioned.back().rowId, ids[11]);

    ASSERT_TRUE(m_store.SetMessageReceivedStatus(ids[11], 1));
    EXPECT_EQ(unread(), 12);
    EXPECT_EQ(mentions(), 11);
    ASSERT_TRUE(m_store.SetMessageReceivedStatus(ids[11], 0));  // back to unread, mention stays cleared
    EXPECT_EQ(unread(), 13);
    EXPECT_EQ(mentions(), 11);

    ASSERT_TRUE(m_store.SetMessageContent(ids[10], "{\"recalled\":1}", "ZV:RcNtf"));
    EXPECT_EQ(mentions(), 10);

    ASSERT_TRUE(m_store.SetMessageReceivedStatus(plain, 2));
    ASSERT_TRUE(m_store.ClearUnreadStatusUntil("grp", 3, 104));  // 50 (plain) and 100..104
    EXPECT_EQ(unread(), 7);
    MessageRecord record;
    ASSERT_TRUE(m_store.GetMessage(plain, record));
    EXPECT_EQ(record.receivedStatus, 1);

    ASSERT_TRUE(m_store.SetMessageReceivedStatus(plain, 2));
    ASSERT_TRUE(m_store.ClearUnreadStatus("grp", 3));
    EXPECT_EQ(unread(), 0);
    EXPECT_EQ(mentions(), 0);
    ASSERT_TRUE(m_store.GetMessage(plain, record));
    EXPECT_EQ(record.receivedStatus, 2);  // a status above 0 is kept
    ASSERT_TRUE(m_store.GetMessage(ids[0], record));
    EXPECT_EQ(record.receivedStatus, 1);
    EXPECT_FALSE(m_store.GetUnreadMentionedMessages("grp", 3, mentioned));
}

// Row ids are 64-bit: every update and read by row id must reach a row past 2^31.
TEST_F(StoreTest, RowIdsAbove32BitsReachTheirRows)
{
    ASSERT_TRUE(m_store.ExecuteSql(
        "INSERT INTO ZVT_MESSAGE(id,target_id,category_id,send_time) VALUES(3000000000,'seed',1,1)"));
    // The row a 32-bit bind would reach instead must stay untouched.
    const int64_t truncated = static_cast<int64_t>(static_cast<int32_t>(3000000001LL));
    ASSERT_TRUE(m_store.ExecuteSql("INSERT INTO ZVT_MESSAGE(id,target_id,category_id,send_time,send_status) VALUES(" +
                                   std::to_string(truncated) + ",'low',1,2,10)"));
    const int64_t rowId = Sent("peer", 1, "{}", 5000);
    ASSERT_EQ(rowId, 3000000001LL);

    ASSERT_TRUE(m_store.SetMessageSendResult(rowId, 7000, "srv-1"));
    MessageRecord record;
    ASSERT_TRUE(m_store.GetMessage(rowId, record));
    EXPECT_EQ(record.rowId, rowId);
    EXPECT_EQ(record.sentStatus, 30);
    EXPECT_EQ(record.sentTime, 7000);
    EXPECT_EQ(record.uid, "srv-1");
    EXPECT_EQ(m_store.GetMessageSendTime(rowId), 7000);

    // A failed send keeps the earlier time.
    ASSERT_TRUE(m_store.SetMessageSendResult(rowId, 0, "srv-2"));
    ASSERT_TRUE(m_store.GetMessage(rowId, record));
    EXPECT_EQ(record.sentStatus, 20);
    EXPECT_EQ(record.sentTime, 7000);
    EXPECT_EQ(record.uid, "srv-2");

    ASSERT_TRUE(m_store.SetMessageSentStatus(rowId, 50));
    ASSERT_TRUE(m_store.SetMessageExtra(rowId, "x"));
    ASSERT_TRUE(m_store.GetMessage(rowId, record));
    EXPECT_EQ(record.sentStatus, 50);
    EXPECT_EQ(record.extra, "x");

    ASSERT_TRUE(m_store.SetMessageReceivedStatus(rowId, 1));
    ASSERT_TRUE(m_store.SetMessageContent(rowId, "{\"new\":1}", "ZV:TxtMsg"));
    ASSERT_TRUE(m_store.GetMessage(truncated, record));
    EXPECT_EQ(record.sentStatus, 10);
    EXPECT_EQ(record.uid, "");
    EXPECT_EQ(record.extra, "");
    EXPECT_EQ(record.content, "");

    std::vector<MessageRecord> page;
    ASSERT_TRUE(m_store.GetHistoryMessages("peer", 1, "", -1, 10, true, page));
    EXPECT_EQ(page.at(0).rowId, rowId);
    ASSERT_TRUE(m_store.DeleteMessages({rowId}));
    EXPECT_FALSE(m_store.GetMessage(rowId, record));
    EXPECT_TRUE(m_store.GetMessage(3000000000LL, record));
    EXPECT_TRUE(m_store.GetMessage(truncated, record));
}

// One conversation shows in one order on both sides: a row the server answered keeps the
// server's time, as its peer sees it, and never moves again (no reply shows above what it
// answers); own rows not answered (sending, failed) keep the order written around it. Each
// row of the table writes and answers in turn ("own" rows sending, "theirs" received), then
// reads the history. Rows of others, an own row of the server's from before, and another
// conversation keep their times.
TEST_F(StoreTest, AnAnsweredRowKeepsTheServersTimeAndUnsentOwnRowsKeepTheOrderWritten)
{
    struct Op {
        enum { Own, Theirs, Answer, Fail } what;
        const char* name;
        int64_t time = 0;  // written, or the server's
    };
    const struct {
        const char* name;
        std::vector<Op> ops;
        const char* shown;
    } rows[] = {
        {"a text goes while a picture before it uploads, the peer replies, then the picture goes",
         {{Op::Own, "t0", 1000},
          {Op::Answer, "t0", 1100},
          {Op::Own, "picture", 1200},
          {Op::Own, "t1", 1300},
          {Op::Answer, "t1", 1400},
          {Op::Theirs, "r1", 1500},
          {Op::Answer, "picture", 1600}},
         "t0 t1 r1 picture"},
        {"the same picture fails",
         {{Op::Own, "t0", 1000},
          {Op::Answer, "t0", 1100},
          {Op::Own, "picture", 1200},
          {Op::Own, "t1", 1300},
          {Op::Answer, "t1", 1400},
          {Op::Theirs, "r1", 1500},
          {Op::Fail, "picture"}},
         "t0 picture t1 r1"},
        {"the picture and the file answer late",
         {{Op::Own, "picture", 1000},
          {Op::Own, "text", 1001},
          {Op::Own, "voice", 1002},
          {Op::Own, "file", 1003},
          {Op::Own, "last", 1004},
          {Op::Answer, "text", 2000},
          {Op::Answer, "voice", 2020},
          {Op::Answer, "last", 2040},
          {Op::Answer, "picture", 2100},
          {Op::Answer, "file", 2120}},
         "text voice last picture file"},
        {"the picture and the file fail",
         {{Op::Own, "picture", 1000},
          {Op::Own, "text", 1001},
          {Op::Own, "voice", 1002},
          {Op::Own, "file", 1003},
          {Op::Own, "last", 1004},
          {Op::Answer, "text", 2000},
          {Op::Answer, "voice", 2020},
          {Op::Answer, "last", 2040},
          {Op::Fail, "picture"},
          {Op::Fail, "file"}},
         "picture text voice file last"},
        {"the picture and the file still sending",
         {{Op::Own, "picture", 1000},
          {Op::Own, "text", 1001},
          {Op::Own, "voice", 1002},
          {Op::Own, "file", 1003},
          {Op::Own, "last", 1004},
          {Op::Answer, "text", 2000},
          {Op::Answer, "voice", 2020},
          {Op::Answer, "last", 2040}},
         "picture text voice file last"},
        {"a picture answered first: the unsent after it stay after it",
         {{Op::Own, "picture", 1000},
          {Op::Own, "text", 1001},
          {Op::Own, "file", 1002},
          {Op::Answer, "picture", 2000},
          {Op::Fail, "file"}},
         "picture text file"},
        {"the server's times below the times written",
         {{Op::Own, "picture", 1000},
          {Op::Own, "text", 1001},
          {Op::Own, "voice", 1002},
          {Op::Own, "file", 1003},
          {Op::Own, "last", 1004},
          {Op::Answer, "text", 500},
          {Op::Answer, "voice", 520},
          {Op::Answer, "last", 540},
          {Op::Fail, "picture"},
          {Op::Fail, "file"}},
         "picture text voice file last"},
    };
    const int64_t elsewhere = Sent("elsewhere", 1, "{\"n\":\"elsewhere\"}", 1003);
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string peer = "peer-" + std::to_string(++n);
        const int64_t theirs = Received(peer.c_str(), 1, "{\"n\":\"theirs\"}", 700);
        // Sent from another device long before, written here only now.
        const int64_t before = m_store.InsertMessage(peer.c_str(), 1, "ZV:TxtMsg", "", "{\"n\":\"before\"}", 0, 0, 30,
                                                     0, 900, 0, ("uid-before-" + peer).c_str(), 0, 0);
        ASSERT_GT(before, 0);
        std::map<std::string, int64_t> ids;
        std::map<int64_t, std::string> names{{theirs, "theirs"}, {before, "before"}};
        for (const Op& op : row.ops) {
            const std::string content = std::string("{\"n\":\"") + op.name + "\"}";
            if (op.what == Op::Own)
                ids[op.name] = Sent(peer.c_str(), 1, content.c_str(), op.time);
            else if (op.what == Op::Theirs)
                ids[op.name] = Received(peer.c_str(), 1, content.c_str(), op.time, (peer + op.name).c_str());
            else
                ASSERT_TRUE(m_store.SetMessageSendResult(ids.at(op.name), op.what == Op::Answer ? op.time : 0,
                                                         op.what == Op::Answer ? peer + "-" + op.name : ""));
            ASSERT_GT(ids.at(op.name), 0) << op.name;
            names[ids.at(op.name)] = op.name;
        }
        // Written after the answers, with a time before theirs: after every own row still.
        const int64_t later = Sent(peer.c_str(), 1, "{\"n\":\"later\"}", 1005);
        names[later] = "later";

        std::vector<MessageRecord> page;
        ASSERT_TRUE(m_store.GetHistoryMessages(peer.c_str(), 1, "", -1, 20, true, page));
        std::string shown, times;
        for (auto it = page.rbegin(); it != page.rend(); ++it) {
            times += names[it->rowId] + "@" + std::to_string(it->sentTime) + " ";
            if (it->rowId != theirs && it->rowId != before && it->rowId != later)
                shown += (shown.empty() ? "" : " ") + names[it->rowId];
        }
        EXPECT_EQ(shown, row.shown) << times;
        EXPECT_EQ(names[page.front().rowId], "later") << times;
        EXPECT_EQ(m_store.GetMessageSendTime(theirs), 700);
        EXPECT_EQ(m_store.GetMessageSendTime(before), 900);
        for (const Op& op : row.ops) {
            if (op.what == Op::Answer || op.what == Op::Theirs) {
                EXPECT_EQ(m_store.GetMessageSendTime(ids.at(op.name)), op.time) << op.name << " " << times;
            }
        }
        ConversationRecord conversation;
        ASSERT_TRUE(m_store.GetConversation(peer.c_str(), 1, conversation));
        EXPECT_EQ(conversation.latestMessageId, later);
    }
    EXPECT_EQ(m_store.GetMessageSendTime(elsewhere), 1003);
}

// A chat room's join asks for what came after the newest sent own row: its sent rows keep the
// server's time though an own row written before holds a later one.
TEST_F(StoreTest, AChatRoomsSentRowKeepsTheServersTime)
{
    const int64_t first = Sent("room-1", 4, "{\"n\":0}", 5000);
    const int64_t second = Sent("room-1", 4, "{\"n\":1}", 5001);
    ASSERT_TRUE(m_store.SetMessageSendResult(second, 3000, "room-uid-1"));
    EXPECT_EQ(m_store.GetMessageSendTime(second), 3000);
    EXPECT_EQ(m_store.GetMessageSendTime(first), 5000);
    int64_t latest = -1;
    ASSERT_TRUE(m_store.GetLatestSendTime(4, "room-1", false, latest));
    EXPECT_EQ(latest, 3000);
}

TEST_F(StoreTest, SentMessagesMarkedReadUpToATime)
{
    const int64_t a = Sent("peer", 1, "{\"a\":1}", 100);
    const int64_t b = Sent("peer", 1, "{\"a\":2}", 200);
    const int64_t c = Sent("peer", 1, "{\"a\":3}", 300);
    const int64_t in = Received("peer", 1, "{\"a\":4}", 150);
    for (int64_t id : {a, b, c})
        ASSERT_TRUE(m_store.SetMessageSendResult(id, m_store.GetMessageSendTime(id), ""));
    ASSERT_TRUE(m_store.MarkSentMessagesRead("peer", 1, 200));
    MessageRecord record;
    const std::pair<int64_t, int> expected[] = {{a, 50}, {b, 50}, {c, 30}, {in, 30}};
    for (const auto& [id, status] : expected) {
        ASSERT_TRUE(m_store.GetMessage(id, record));
        EXPECT_EQ(record.sentStatus, status) << id;
    }

    int64_t time = -5;
    ASSERT_TRUE(m_store.GetLatestSendTime(1, "peer", false, time));
    EXPECT_EQ(time, 300);
    ASSERT_TRUE(m_store.GetLatestSendTime(1, "peer", true, time));
    EXPECT_EQ(time, 150);
    ASSERT_TRUE(m_store.GetLatestSendTime(1, "nobody", true, time));
    EXPECT_EQ(time, 0);
    ASSERT_TRUE(m_store.GetLatestSendTime(0, nullptr, true, time));
    EXPECT_EQ(time, 300);
}

TEST_F(StoreTest, DeletesAndClears)
{
    std::vector<int64_t> ids;
    {
        StoreTransaction transaction(m_store);
        for (int i = 0; i < 1200; ++i)
            ids.push_back(Received("peer", 1, ("{\"i\":" + std::to_string(i) + "}").c_str(), 1 + i));
        ASSERT_TRUE(transaction.Commit());
    }
    const int64_t keep = Received("other", 1, "{}", 5);
    EXPECT_FALSE(m_store.DeleteMessages({}));
    ASSERT_TRUE(m_store.DeleteMessages(std::vector<int64_t>(ids.begin(), ids.begin() + 1100)));
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM ZVT_MESSAGE"), 101);

    ASSERT_TRUE(m_store.ClearMessages("peer", 1, true));
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM ZVT_MESSAGE"), 1);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM ZVT_CONVERSATION WHERE target_id='peer'"), 1);
    MessageRecord record;
    EXPECT_TRUE(m_store.GetMessage(keep, record));

    // Removing a conversation keeps its messages and marks them read.
    Received("other", 1, "{\"n\":2}", 6);
    ASSERT_TRUE(m_store.RemoveConversation("other", 1));
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM ZVT_CONVERSATION WHERE target_id='other'"), 0);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM ZVT_MESSAGE WHERE target_id='other' AND extra_column1=0"), 0);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM ZVT_MESSAGE WHERE target_id='other'"), 2);
}

}  // namespace
}  // namespace Zuvonet::testing
