#pragma once
// Listeners of the server-request entry points: every call becomes one line
// ("ack 0", "error 30003", "biz 0 100", "token 0 abc", ...) and the records
// handed over are kept.

#include "messaging/core/api/Listeners.h"
#include "messaging/core/api/Records.h"
#include "tests/messaging/core/e2e/E2eSupport.h"
#include "tests/support/messaging/FakeMessagingScripts.h"
#include "tests/support/messaging/FakeMessagingServer.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace e2e {

class Answers : public Zuvonet::PublishAckListener,
                public Zuvonet::BizAckListener,
                public Zuvonet::TokenListener,
                public Zuvonet::UserInfoListener,
                public Zuvonet::DiscussionInfoListener,
                public Zuvonet::CreateDiscussionListener,
                public Zuvonet::ChatroomInfoListener,
                public Zuvonet::BlacklistInfoListener,
                public Zuvonet::PushSettingListener,
                public Zuvonet::AccountListener,
                public Zuvonet::HistoryMessageListener {
public:
    void OnPublishAck(int32_t status, const std::string& uid, int64_t sentTime) override;
    void OnBizAck(int32_t status, int32_t value) override;
    void OnToken(int32_t status, const std::string& text) override;
    void OnError(int32_t code) override;
    void OnResultText(const std::string& text) override;
    void OnUserInfo(const std::string& userId, const std::string& name, const std::string& portraitUrl) override;
    void OnDiscussionInfo(const Zuvonet::DiscussionRecord& discussion, int32_t count) override;
    void OnChatroomInfo(int32_t total, const Zuvonet::UserRecord* members, int32_t count) override;
    void OnBlacklist(const std::string& userIds) override;
    void OnPushSetting(const std::string& startTime, int32_t spanMinutes) override;
    void OnAccounts(const Zuvonet::AccountRecord* accounts, int32_t count) override;
    void OnHistoryMessages(const Zuvonet::MessageRecord* messages, int32_t count) override;

    std::vector<std::string> lines();
    // The lines once there are `count` of them (real-time wait), else what came.
    std::vector<std::string> Wait(size_t count = 1, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    Zuvonet::DiscussionRecord discussion();
    std::vector<Zuvonet::UserRecord> members();
    std::vector<Zuvonet::AccountRecord> accounts();

private:
    void Add(std::string line);

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_lines;
    Zuvonet::DiscussionRecord m_discussion;
    std::vector<Zuvonet::UserRecord> m_members;
    std::vector<Zuvonet::AccountRecord> m_accounts;
};

// The requests the server received on a topic, in order, once there are at
// least `atLeast` of them (real-time wait): the server records a request just
// after answering it.
std::vector<fakemsg::ClientPacket> Sent(const fakemsg::FakeMessagingServer& server, const std::string& topic,
                                        size_t atLeast = 0);
// The one request on a topic (a failed expectation when there is not exactly
// one), decoded.
fakemsg::RequestFields OneRequest(const fakemsg::FakeMessagingServer& server, const std::string& topic,
                                  std::string* targetId = nullptr);

// One number the store's SQL gives for a text parameter (-1 when no row).
int64_t StoreNumber(const char* sql, const char* parameter);

class RequestTest : public E2eTest {
protected:
    // Initialised and connected, the first sync done.
    void SetUp() override;
    static std::vector<std::string> Lines(const std::string& line) { return {line}; }
    static Zuvonet::IdSlotList Slots(const std::vector<std::string>& ids);
    static Zuvonet::GroupRecord Group(const std::string& id, const std::string& name);
    // A discussion named "old" created by "user-1".
    static void StoreDiscussion(const char* id, const char* members, int count);
    static int64_t MemberCount(const char* id)
    {
        return StoreNumber("SELECT member_count FROM ZVT_GROUP WHERE group_id=?", id);
    }
    // A time-out: the request goes out unanswered and the wait limit passes.
    void TimeOut(const std::string& topic, size_t sentBefore = 0);
};

}  // namespace e2e
