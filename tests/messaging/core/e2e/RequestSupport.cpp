/*
 * Collects the callbacks of server-request entry points: Answers turns each one into a text line
 * under one mutex, wakes any waiter and keeps the records handed over. Sent polls the fake
 * server's recorded packets for one topic, and OneRequest checks there is exactly one qos-1 query
 * and decodes it. StoreNumber reads one number through the message store's SQL. RequestTest starts
 * each test initialised, connected and past its first sync, with helpers for time-outs and stored
 * records.
 */
#include "tests/messaging/core/e2e/RequestSupport.h"

#include "messaging/core/client/ClientCore.h"
#include "messaging/core/store/MessageStore.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

namespace e2e {

using namespace Zuvonet;

// Every callback ends here; callbacks may run on the network thread, so the line is appended under
// the mutex and all waiters are woken.
void Answers::Add(std::string line)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.push_back(std::move(line));
    m_changed.notify_all();
}

void Answers::OnPublishAck(int32_t status, const std::string&, int64_t) { Add("ack " + std::to_string(status)); }
void Answers::OnBizAck(int32_t status, int32_t value)
{
    Add("biz " + std::to_string(status) + " " + std::to_string(value));
}
void Answers::OnToken(int32_t status, const std::string& text) { Add("token " + std::to_string(status) + " " + text); }
void Answers::OnError(int32_t code) { Add("error " + std::to_string(code)); }
void Answers::OnResultText(const std::string& text) { Add("text " + text); }
void Answers::OnUserInfo(const std::string& userId, const std::string& name, const std::string& portraitUrl)
{
    Add("user " + userId + " " + name + " " + portraitUrl);
}
// The record is stored in a block of its own that releases the mutex before Add locks it again, so
// a test woken by the line already finds the discussion in place.
void Answers::OnDiscussionInfo(const DiscussionRecord& discussion, int32_t count)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_discussion = discussion;
    }
    Add("discussion " + discussion.discussionId + " " + std::to_string(count));
}
void Answers::OnChatroomInfo(int32_t total, const UserRecord* members, int32_t count)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The members pointer must cover count records; a count of 0 leaves the vector empty.
        m_members.assign(members, members + count);
    }
    Add("room " + std::to_string(total) + " " + std::to_string(count));
}
void Answers::OnBlacklist(const std::string& userIds) { Add("blacklist " + userIds); }
void Answers::OnPushSetting(const std::string& startTime, int32_t spanMinutes)
{
    Add("quiet " + startTime + " " + std::to_string(spanMinutes));
}
void Answers::OnAccounts(const AccountRecord* accounts, int32_t count)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_accounts.assign(accounts, accounts + count);
    }
    Add("accounts " + std::to_string(count));
}
void Answers::OnHistoryMessages(const MessageRecord*, int32_t count) { Add("history " + std::to_string(count)); }

std::vector<std::string> Answers::lines()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines;
}

// Returns the lines whether the count was reached or the timeout passed, so a timeout shows up as
// a failed comparison in the test.
std::vector<std::string> Answers::Wait(size_t count, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait_for(lock, timeout, [&] { return m_lines.size() >= count; });
    return m_lines;
}

DiscussionRecord Answers::discussion()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_discussion;
}

std::vector<UserRecord> Answers::members()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_members;
}

std::vector<AccountRecord> Answers::accounts()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_accounts;
}

std::vector<fakemsg::ClientPacket> Sent(const fakemsg::FakeMessagingServer& server, const std::string& topic,
                                        size_t atLeast)
{
    std::vector<fakemsg::ClientPacket> out;
    // Rebuilds out from the server's full record on each try and reports whether atLeast packets
    // match; an atLeast of 0 succeeds on the first check, with no wait.
    auto collect = [&] {
        out.clear();
        for (auto& packet : server.packets())
            if (packet.topic == topic)
                out.push_back(packet);
        return out.size() >= atLeast;
    };
    if (!collect())
        fakemsg::WaitUntil(collect);
    return out;
}

fakemsg::RequestFields OneRequest(const fakemsg::FakeMessagingServer& server, const std::string& topic,
                                  std::string* targetId)
{
    fakemsg::RequestFields fields;
    const auto packets = Sent(server, topic, 1);
    EXPECT_EQ(packets.size(), 1u) << topic;
    // When nothing arrived, the failed expectation is already recorded and empty fields are
    // returned.
    if (packets.empty())
        return fields;
    EXPECT_EQ(packets[0].type, fakemsg::kQuery) << topic;
    EXPECT_EQ(packets[0].qos, 1) << topic;
    EXPECT_TRUE(fakemsg::DecodeRequest(topic, packets[0].payload, fields)) << topic;
    if (targetId)
        *targetId = packets[0].targetId;
    return fields;
}

// Returns -1 both when the statement cannot be prepared and when the query gives no row; the
// parameter is bound at position 1.
int64_t StoreNumber(const char* sql, const char* parameter)
{
    CMessageStore& store = GetMessageStore();
    sqlite3_stmt* statement = store.PrepareStatement(sql);
    if (statement == nullptr)
        return -1;
    CMessageStore::BindTextOrNull(statement, 1, parameter);
    const int64_t value = sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : -1;
    store.FinalizeStatement(statement);
    return value;
}

void RequestTest::SetUp()
{
    E2eTest::SetUp();
    Init();
    ASSERT_EQ(ConnectAndWait(), 0);
    // Waits for the service to record a sync request and for the client to stop syncing, so no
    // test starts while the first sync is still running.
    ASSERT_TRUE(WaitUntil([&] { return !service->syncRequests().empty() && !CurrentClient()->Syncing(); }));
}

void RequestTest::TimeOut(const std::string& topic, size_t sentBefore)
{
    // Waits in real time for a request beyond the sentBefore already seen, then moves the fake
    // clock 31 s on with that request still unanswered.
    ASSERT_TRUE(WaitUntil([&] { return Sent(*server, topic).size() > sentBefore; }));
    clock.Advance(31000);
}

void RequestTest::StoreDiscussion(const char* id, const char* members, int count)
{
    DiscussionRecord record;
    record.name = "old";
    record.creatorId = "user-1";
    record.memberIds = members;
    ASSERT_TRUE(GetMessageStore().SaveDiscussion(id, record, count, false));
}

IdSlotList RequestTest::Slots(const std::vector<std::string>& ids)
{
    IdSlotList slots;
    // EXPECT rather than ASSERT here, because gtest's ASSERT macros can only be used in functions
    // returning void.
    EXPECT_TRUE(MakeIdSlots(ids, slots));
    return slots;
}

GroupRecord RequestTest::Group(const std::string& id, const std::string& name)
{
    GroupRecord group;
    EXPECT_TRUE(SetGroupRecord(group, id, name));
    return group;
}

}  // namespace e2e
