/*
 * Exercises the topic store behind VLTopicTool against a real SQLite file. SetUp removes the store
 * and creates the table. Each test then saves ReDianModel items through saveTopics and reads them
 * back through topicWithParams, whose since_id and max_id parameters pick a page of ids compared
 * as numbers and returned highest first. Helpers build numbered items and expected id lists, and
 * rawInsert writes rows straight into t_topic so tests can plant rows the tool did not write.
 * Other tests reopen the table, delete the store from under the tool, or replace the file with
 * junk bytes, and check what saving and reading do then.
 */
#include "features/news/VLTopicTool.h"
#include "platform/foundation/AppHome.h"

#include <QFile>

#include <gtest/gtest.h>

#include <sqlite3.h>

namespace {

// Every field is a fixed string derived from id, so a read-back can be compared field by field;
// the created value is later expected back from createdSeconds().
ReDianModelPtr item(int id)
{
    auto m = std::make_shared<ReDianModel>();
    m->setNews_id(QString::number(id));
    m->setNews_title(QStringLiteral("新闻 %1").arg(id));
    m->setCreated(QStringLiteral("1765500000"));
    m->setLeastTime(QStringLiteral("1765400000"));
    return m;
}

// Inclusive at both ends and ascending: items(101, 130) gives 30 items, which is the order
// saveTopics receives them in.
std::vector<ReDianModelPtr> items(int from, int to)
{
    std::vector<ReDianModelPtr> out;
    for (int id = from; id <= to; ++id)
        out.push_back(item(id));
    return out;
}

// Converts ids to ints so expected lists compare numerically; a non-numeric id would come out as 0
// from toInt.
std::vector<int> ids(const std::vector<ReDianModelPtr>& topics)
{
    std::vector<int> out;
    for (const auto& t : topics)
        out.push_back(t->news_id().toInt());
    return out;
}

// Descending and inclusive, the order reads return: range(130, 126) is 130, 129, 128, 127, 126. It
// is empty when high < low.
std::vector<int> range(int high, int low)
{
    std::vector<int> out;
    for (int id = high; id >= low; --id)
        out.push_back(id);
    return out;
}

// Writes a row behind the tool's back, as another build of the app might have.
void rawInsert(const QByteArray& blob, const char* newsId)
{
    // Opens a separate connection to the path the tool uses. An ASSERT inside this void helper
    // only returns from the helper, so a failed open or prepare skips the insert while the calling
    // test goes on.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(VLTopicTool::databasePath().toUtf8().constData(), &db), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT INTO t_topic(topic, news_id) VALUES (?, ?);", -1, &s, nullptr), SQLITE_OK);
    // SQLITE_TRANSIENT makes SQLite copy the bytes before the call returns, so blob and newsId
    // need not outlive the step.
    sqlite3_bind_blob(s, 1, blob.constData(), int(blob.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(s, 2, newsId, -1, SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(s), SQLITE_DONE);
    sqlite3_finalize(s);
    sqlite3_close(db);
}

class NewsCacheTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both steps must succeed, so a test never sees rows left by an earlier one.
        ASSERT_TRUE(VLTopicTool::removeStore());
        ASSERT_TRUE(VLTopicTool::creatTable());
    }
    void TearDown() override { VLTopicTool::removeStore(); }
};

TEST_F(NewsCacheTest, EmptyTableReadsEmptyForEveryParameterSet)
{
    // One check passes max_id as an int and the other passes since_id as a string; both value
    // types are accepted and read nothing from an empty table.
    EXPECT_TRUE(VLTopicTool::topicWithParams().empty());
    EXPECT_TRUE(VLTopicTool::topicWithParams({{"since_id", "5"}}).empty());
    EXPECT_TRUE(VLTopicTool::topicWithParams({{"max_id", 5}}).empty());
    // The file exists after creatTable in SetUp even though no row was ever stored.
    EXPECT_TRUE(QFile::exists(VLTopicTool::databasePath()));
}

struct ReadCase {
    const char* name;
    QVariantMap params;
    std::vector<int> expected;
};

TEST_F(NewsCacheTest, ReadsPagesByNumericId)
{
    // The ids 9 and 10 sort above 101..130 as text but below them as numbers, which is what the
    // cases below tell apart.
    ASSERT_TRUE(VLTopicTool::saveTopics(items(101, 130)));
    ASSERT_TRUE(VLTopicTool::saveTopics(items(9, 10)));
    // Pages hold at most 15 rows, highest id first. since_id takes ids above it: for since 9, 31
    // ids qualify and the newest 15 come back. max_id takes ids at or below it. No parameter gives
    // the newest 15.
    const ReadCase cases[] = {
        {"since 125", {{"since_id", "125"}}, range(130, 126)},
        {"max 115", {{"max_id", "115"}}, range(115, 101)},
        {"no parameter", {}, range(130, 116)},
        // Ids compare as numbers: 10 above 9, both below 101.
        {"max 100", {{"max_id", 100}}, {10, 9}},
        {"since 9", {{"since_id", "9"}}, range(130, 116)},
        {"max 9", {{"max_id", "9"}}, {9}},
        // A value that is not an id cannot widen the query.
        {"since injected", {{"since_id", "0 OR 1=1"}}, {}},
        {"max injected", {{"max_id", "1); DROP TABLE t_topic;--"}}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ids(VLTopicTool::topicWithParams(c.params)), c.expected) << c.name;
    // An int max_id of 10 reads the same rows as the string form, so the bound is inclusive either
    // way.
    EXPECT_EQ(ids(VLTopicTool::topicWithParams({{"max_id", 10}})), (std::vector<int>{10, 9}));
}

TEST_F(NewsCacheTest, SavingAPageTwiceKeepsOneRowPerIdWithTheLatestValues)
{
    ASSERT_TRUE(VLTopicTool::saveTopics(items(1, 5)));
    auto again = items(1, 5);
    // Changing one title before resaving shows whether the second save updates the stored row or
    // keeps the first value.
    again[2]->setNews_title(QStringLiteral("改过的标题"));
    ASSERT_TRUE(VLTopicTool::saveTopics(again));
    const auto read = VLTopicTool::topicWithParams();
    // Five rows, not ten, and highest first, so read[2] is id 3, the item whose title changed.
    EXPECT_EQ(ids(read), range(5, 1));
    EXPECT_EQ(read[2]->news_title(), "改过的标题");
}

TEST_F(NewsCacheTest, StoredItemsRoundTripAndSurviveReopening)
{
    auto m = item(77);
    m->setImage(QStringLiteral("http://127.0.0.1/77.png"));
    m->setFrom(QStringLiteral("农民日报"));
    ASSERT_TRUE(VLTopicTool::saveTopics({m}));
    // Reopening an existing store must keep its rows.
    ASSERT_TRUE(VLTopicTool::creatTable());
    const auto read = VLTopicTool::topicWithParams();
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0]->image(), m->image());
    EXPECT_EQ(read[0]->news_title(), m->news_title());
    EXPECT_EQ(read[0]->from(), "农民日报");
    // The value set through setCreated reads back through createdSeconds.
    EXPECT_EQ(read[0]->createdSeconds(), "1765500000");
    EXPECT_EQ(read[0]->leastTime(), "1765400000");
}

TEST_F(NewsCacheTest, BadRowsAreSkippedAndOldDuplicatesFolded)
{
    ASSERT_TRUE(VLTopicTool::saveTopics(items(1, 3)));
    const QByteArray bad[] = {
        "bplist00\x01\x02",                    // a foreign archive
        R"({"news_id":"50","news_title":7})",  // a text of the wrong type
        R"(["news_id","51"])",                 // not an object
        R"({"news_title":"no id"})",           // no id
        QByteArray(70 * 1024, 'x'),            // oversized
    };
    // Ids 50 to 54 go to the five bad blobs in order, so none shares an id with the saved rows
    // 1..3.
    int id = 50;
    for (const auto& blob : bad)
        rawInsert(blob, QByteArray::number(id++).constData());
    // Every planted row is skipped on read, and only the three rows saved by the tool come back.
    EXPECT_EQ(ids(VLTopicTool::topicWithParams()), range(3, 1));

    // A file from before ids were unique: reopening keeps the newest row of an id.
    rawInsert(VLTopicTool::encodeTopic(*item(2)), "2");
    ASSERT_TRUE(VLTopicTool::creatTable());
    // After reopening, id 2 must appear once among 3, 2, 1.
    EXPECT_EQ(ids(VLTopicTool::topicWithParams()), range(3, 1));
}

TEST_F(NewsCacheTest, AFileRemovedUnderItIsMadeAnew)
{
    ASSERT_TRUE(VLTopicTool::saveTopics(items(1, 3)));
    // Deletes the store file while the tool still points at its path; the read must then come back
    // empty rather than fail.
    ASSERT_TRUE(pf::AppHome::removeDocumentsAndCaches());
    EXPECT_TRUE(VLTopicTool::topicWithParams().empty());
    ASSERT_TRUE(VLTopicTool::saveTopics(items(4, 5)));
    // The next save recreates the file and holds only the new rows 4 and 5.
    EXPECT_TRUE(QFile::exists(VLTopicTool::databasePath()));
    EXPECT_EQ(ids(VLTopicTool::topicWithParams()), range(5, 4));
}

TEST_F(NewsCacheTest, AnUnopenableFileStoresNothingAndReadsEmpty)
{
    // The store is removed first so QFile creates a fresh file at the database path.
    ASSERT_TRUE(VLTopicTool::removeStore());
    QFile junk(VLTopicTool::databasePath());
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    // 4096 bytes that do not form a SQLite header; creatTable and saveTopics both return false,
    // and a read falls back to empty.
    junk.write(QByteArray(4096, '\x7f'));
    junk.close();
    EXPECT_FALSE(VLTopicTool::creatTable());
    EXPECT_FALSE(VLTopicTool::saveTopics(items(1, 2)));
    EXPECT_TRUE(VLTopicTool::topicWithParams().empty());
}

}  // namespace
