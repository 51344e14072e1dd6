// The core interface: the fake's answers follow the core's rules, and the adapter
// reaches the real core.
#include "messaging/client/core/ZVNativeCore.h"
#include "tests/messaging/client/FakeCore.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

namespace {

// One listener of every kind; records the codes it heard and where.
struct AnyListener : Zuvonet::PublishAckListener,
                     Zuvonet::BizAckListener,
                     Zuvonet::TokenListener,
                     Zuvonet::ConnectAckListener,
                     Zuvonet::UserInfoListener,
                     Zuvonet::DiscussionInfoListener,
                     Zuvonet::CreateDiscussionListener,
                     Zuvonet::ChatroomInfoListener,
                     Zuvonet::BlacklistInfoListener,
                     Zuvonet::PushSettingListener,
                     Zuvonet::AccountListener,
                     Zuvonet::HistoryMessageListener {
    // codes gathers every status heard, in order. thread keeps the thread of the latest callback,
    // so a test can tell an immediate answer from one given on the network thread.
    std::vector<int32_t> codes;
    std::thread::id thread;
    void heard(int32_t code)
    {
        codes.push_back(code);
        thread = std::this_thread::get_id();
    }
    void OnPublishAck(int32_t s, const std::string&, int64_t) override { heard(s); }
    void OnBizAck(int32_t s, int32_t) override { heard(s); }
    void OnToken(int32_t s, const std::string&) override { heard(s); }
    void OnConnectAck(int32_t s, const std::string&) override { heard(s); }
    void OnUserInfo(const std::string&, const std::string&, const std::string&) override { heard(0); }
    void OnDiscussionInfo(const Zuvonet::DiscussionRecord&, int32_t) override { heard(0); }
    void OnResultText(const std::string&) override { heard(0); }
    void OnChatroomInfo(int32_t, const Zuvonet::UserRecord*, int32_t) override { heard(0); }
    void OnBlacklist(const std::string&) override { heard(0); }
    void OnPushSetting(const std::string&, int32_t) override { heard(0); }
    void OnAccounts(const Zuvonet::AccountRecord*, int32_t) override { heard(0); }
    void OnHistoryMessages(const Zuvonet::MessageRecord*, int32_t) override { heard(0); }
    void OnError(int32_t code) override { heard(code); }
};

using Call = std::function<void(ZVCore&, AnyListener*)>;
struct Entry {
    const char* name;
    Call valid;
    // invalid makes the same request with an argument the fake is expected to reject with 33003.
    Call invalid;  // null when the entry checks no argument
};

const std::vector<Entry>& entries()
{
    // The invalid variants change a single value against the valid call: a null string, upload
    // kind 0, chat room arguments 10 and 3, quiet minutes 1440 where 1439 passes, and subscription
    // kind 1 where 7 passes.
    static const std::vector<Entry> rows = {
        {"Connect", [](ZVCore& c, AnyListener* l) { c.Connect("tok", "127.0.0.1", 80, l, false); },
         [](ZVCore& c, AnyListener* l) { c.Connect(nullptr, "127.0.0.1", 80, l, false); }},
        {"SendMessage",
         [](ZVCore& c, AnyListener* l) { c.SendMessage("u1", 1, 3, "ZV:TxtMsg", "{}", "", "", 5, l, false); },
         [](ZVCore& c, AnyListener* l) { c.SendMessage("u1", 1, 3, nullptr, "{}", "", "", 5, l, false); }},
        {"GetDiscussionInfo", [](ZVCore& c, AnyListener* l) { c.GetDiscussionInfo("d1", l); },
         [](ZVCore& c, AnyListener* l) { c.GetDiscussionInfo(nullptr, l); }},
        {"GetUploadToken", [](ZVCore& c, AnyListener* l) { c.GetUploadToken(1, l); },
         [](ZVCore& c, AnyListener* l) { c.GetUploadToken(0, l); }},
        {"QueryChatRoomInfo", [](ZVCore& c, AnyListener* l) { c.QueryChatRoomInfo("r1", 0, 0, l); },
         [](ZVCore& c, AnyListener* l) { c.QueryChatRoomInfo("r1", 10, 3, l); }},
        {"SetNotificationQuietHours",
         [](ZVCore& c, AnyListener* l) { c.SetNotificationQuietHours("22:00:00", 1439, l); },
         [](ZVCore& c, AnyListener* l) { c.SetNotificationQuietHours("22:00:00", 1440, l); }},
        {"SubscribePublicService", [](ZVCore& c, AnyListener* l) { c.SubscribePublicService("p1", 7, true, l); },
         [](ZVCore& c, AnyListener* l) { c.SubscribePublicService("p1", 1, true, l); }},
        {"GetRemoteHistoryMessages", [](ZVCore& c, AnyListener* l) { c.GetRemoteHistoryMessages("u1", 1, 0, 20, l); },
         [](ZVCore& c, AnyListener* l) { c.GetRemoteHistoryMessages(nullptr, 1, 0, 20, l); }},
        {"GetBlacklist", [](ZVCore& c, AnyListener* l) { c.GetBlacklist(l); }, nullptr},
        {"DownloadUserData", [](ZVCore& c, AnyListener* l) { c.DownloadUserData(l); }, nullptr},
    };
    return rows;
}

TEST(FakeCoreTest, RequestsFollowTheCoresChecks)
{
    // Each entry gets a fresh fake, so counts and kept listeners from one entry never reach the
    // next.
    for (const Entry& e : entries()) {
        SCOPED_TRACE(e.name);
        FakeCore core;
        AnyListener none;
        // The call is still recorded (count 1), but no listener is kept for it.
        e.valid(core, nullptr);  // no listener: logged, nothing answers
        EXPECT_EQ(core.count(e.name), 1);
        EXPECT_EQ(core.listener<AnyListener>(e.name), nullptr);

        AnyListener early;
        e.valid(core, &early);  // before InitClient
        // Before InitClient the fake answers 33001 at once, on the calling thread, without sending
        // anything.
        EXPECT_EQ(early.codes, std::vector<int32_t>{33001});
        EXPECT_EQ(early.thread, std::this_thread::get_id());

        ASSERT_TRUE(core.InitClient("key", "app", "dev", "/tmp", "/tmp"));
        if (e.invalid) {
            AnyListener bad;
            e.invalid(core, &bad);
            // After InitClient, a bad argument gets 33003 immediately.
            EXPECT_EQ(bad.codes, std::vector<int32_t>{33003});
        }
        AnyListener good;
        e.valid(core, &good);
        EXPECT_TRUE(good.codes.empty()) << "a sent request answers later";
        // At disconnect the unanswered request is dropped with 30003 (the connect's
        // long-lived listener waits on).
        core.Disconnect(2);
        const bool connect = std::string(e.name) == "Connect";
        // Connect's listener is not dropped at disconnect, so it hears nothing. Every other
        // pending request hears 30003 exactly once.
        EXPECT_EQ(good.codes, connect ? std::vector<int32_t>{} : std::vector<int32_t>{30003});
        core.shutdown();
        // shutdown must not answer a request that disconnect already dropped.
        EXPECT_EQ(good.codes.size(), connect ? 0u : 1u) << "dropped once";
    }
}

TEST(FakeCoreTest, TestAnswersAWaitingRequestOnTheNetworkThread)
{
    FakeCore core;
    core.setInitialised(true);
    AnyListener l;
    core.SendMessage("u1", 1, 3, "ZV:TxtMsg", R"({"content":"hi"})", nullptr, "", 7, &l, true);
    auto call = core.lastCall("SendMessage");
    ASSERT_TRUE(call);
    // Arguments are kept as strings: the null extra is recorded as "<null>", the number as "7" and
    // the flag as "true".
    EXPECT_EQ(call->args, (std::vector<std::string>{"u1", "1", "3", "ZV:TxtMsg", R"({"content":"hi"})", "<null>", "",
                                                    "7", "true"}));
    auto* waiting = core.listener<Zuvonet::PublishAckListener>("SendMessage");
    ASSERT_EQ(waiting, static_cast<Zuvonet::PublishAckListener*>(&l));
    std::thread::id network;
    core.onNetworkThread([&] {
        network = std::this_thread::get_id();
        waiting->OnPublishAck(0, "uid-1", 1000);
    });
    // These checks run right after onNetworkThread returns, so they expect the callback to have
    // finished by then, on a thread other than the test's.
    EXPECT_EQ(l.codes, std::vector<int32_t>{0});
    EXPECT_EQ(l.thread, network);
    EXPECT_NE(network, std::this_thread::get_id());
}

TEST(FakeCoreTest, ChatRoomNotificationStatusAnswersAtOnceUnsent)
{
    FakeCore core;
    AnyListener l;
    core.GetConversationNotificationStatus("room", Zuvonet::kConversationChatRoom, &l);
    EXPECT_EQ(l.codes, std::vector<int32_t>{0});
    EXPECT_EQ(core.listener<AnyListener>("GetConversationNotificationStatus"), nullptr);
}

TEST(FakeCoreTest, StoreEntriesAnswerScriptedValues)
{
    FakeCore core;
    // Store entries answer 0 until a value is scripted for them. Afterwards the scripted number,
    // flag and current user id are returned.
    EXPECT_EQ(core.GetTotalUnreadCount(), 0);
    core.setNumberAnswer("GetTotalUnreadCount", 4);
    core.setBoolAnswer("ClearMessages", true);
    core.setCurrentUserId("me");
    EXPECT_EQ(core.GetTotalUnreadCount(), 4);
    EXPECT_TRUE(core.ClearMessages("u1", 1, false));
    std::string id;
    EXPECT_TRUE(core.GetCurrentUserId(id));
    EXPECT_EQ(id, "me");
}

// The adapter speaks to the real core, which checks the listener, then the arguments,
// then the client.
TEST(NativeCoreTest, ReachesTheRealCore)
{
    ZVNativeCore core;
    AnyListener bad, early;
    // The real core checks arguments before the client: a null token is refused with 33003 even
    // though InitClient never ran.
    core.Connect(nullptr, "127.0.0.1", 80, &bad, false);
    EXPECT_EQ(bad.codes, std::vector<int32_t>{33003});
    core.SendMessage("u1", 1, 3, "ZV:TxtMsg", "{}", "", "", 1, &early, false);
    EXPECT_EQ(early.codes, std::vector<int32_t>{33001});
    // With no store open the unread count is -1, and deleting with a null list and zero count
    // returns false.
    EXPECT_EQ(core.GetTotalUnreadCount(), -1) << "no store is open";
    AnyListener badRequest, earlyRequest;
    core.GetDiscussionInfo(nullptr, &badRequest);
    EXPECT_EQ(badRequest.codes, std::vector<int32_t>{33003});
    core.GetBlacklist(&earlyRequest);
    EXPECT_EQ(earlyRequest.codes, std::vector<int32_t>{33001});
    EXPECT_FALSE(core.DeleteMessages(nullptr, 0));
}

TEST(NativeCoreTest, SharedCoreCanBeReplaced)
{
    auto fake = std::make_shared<FakeCore>();
    ZVCore::setShared(fake);
    ZVCore::shared().SetLogLevel(1);
    EXPECT_EQ(fake->count("SetLogLevel"), 1);
    ZVCore::setShared(nullptr);
    EXPECT_NE(dynamic_cast<ZVNativeCore*>(&ZVCore::shared()), nullptr);
}

}  // namespace
