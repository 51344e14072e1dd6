// The store on its own, against the fake core: checks made before the core is asked,
// what the watch observer hears, and the clearing that waits behind the sends.
#include "messaging/client/content/ZVTextMessage.h"
#include "messaging/client/facade/ZVClientState.h"
#include "messaging/client/facade/ZVIMClientDelegates.h"
#include "messaging/client/facade/ZVStoreService.h"
#include "messaging/client/records/ZVMessage.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/SerialQueue.h"
#include "tests/messaging/client/FakeCore.h"

#include <gtest/gtest.h>

#include <mutex>

namespace {

struct StoreWatch : ZVWatchKitStatusDelegate {
    std::mutex mutex;
    QStringList heard;
    void add(const QString& s)
    {
        std::lock_guard lock(mutex);
        heard << s;
    }
    void notifyWatchKitDeleteMessages(const QList<qint64>& ids) override { add(QString("delete %1").arg(ids.size())); }
    void notifyWatchKitClearMessages(int type, const QString& target) override
    {
        add(QString("clear %1 %2").arg(type).arg(target));
    }
    void notifyWatchKitClearUnReadStatus(int type, const QString& target) override
    {
        add(QString("unread %1 %2").arg(type).arg(target));
    }
    void notifyWatchKitClearConversations(const QList<int>& types) override
    {
        add(QString("conversations %1").arg(types.size()));
    }
};

class StoreServiceTest : public ::testing::Test {
protected:
    FakeCore core;
    // Serial queue whose executor is handed to the store; the second test blocks it to show that
    // clearing waits behind what is already queued.
    pf::SerialQueue sendQueue{"test.send"};
    std::shared_ptr<StoreWatch> watch = std::make_shared<StoreWatch>();
    // Members are initialised in declaration order, so watch must come before state and state
    // before store, or an empty pointer is passed on.
    std::shared_ptr<ZVClientState> state = watchedBy(watch);
    ZVStoreService store{core, sendQueue.executor(), state};

    // Builds a fresh client state that already carries the given watch, so the store sees the
    // watch from its first call.
    static std::shared_ptr<ZVClientState> watchedBy(std::shared_ptr<StoreWatch> watch)
    {
        auto state = std::make_shared<ZVClientState>();
        state->setWatch(std::move(watch));
        return state;
    }

    // The fake core answers true to the four boolean calls these tests reach, so any failure
    // result comes from the store's own checks.
    void SetUp() override
    {
        core.setBoolAnswer("ClearMessages", true);
        core.setBoolAnswer("ClearConversations", true);
        core.setBoolAnswer("DeleteMessages", true);
        core.setBoolAnswer("ClearUnreadStatus", true);
    }
    // Shuts the fake core down after each test.
    void TearDown() override { core.shutdown(); }
};

TEST_F(StoreServiceTest, ArgumentsAreCheckedBeforeTheCoreIsAsked)
{
    QVariantList tooMany;
    // The loop uses <= so the list holds kMaxTypes + 1 entries, one more than allowed; with
    // kMaxTypes 3 it would add four.
    for (int i = 0; i <= ZVStoreService::kMaxTypes; ++i)
        tooMany << 1;
    struct Row {
        const char* name;
        std::function<bool()> failed;  // the call gave its failure result
    };
    const Row rows[] = {
        {"no types", [&] { return !store.getConversationList({}); }},
        {"a type that is not a number",
         [&] {
             // A string among the types fails the whole call, even though the first entry is a
             // number.
             return !store.getConversationList({1, QString("2")});
         }},
        {"too many types", [&] { return !store.getConversationList(tooMany); }},
        {"unread of no types", [&] { return store.getUnreadCount(QVariantList()) == 0; }},
        {"clear no types", [&] { return !store.clearConversations({}); }},
        {"no target", [&] { return !store.getConversation(1, ""); }},
        {"remove no target", [&] { return !store.removeConversation(1, ""); }},
        {"history of no target", [&] { return !store.getHistoryMessages(1, "", QString(), -1, true, 5); }},
        {"history before -1", [&] { return !store.getHistoryMessages(1, "peer", QString(), -2, true, 5); }},
        {"latest none", [&] { return !store.getLatestMessages(1, "peer", 0); }},
        {"mentions outside groups", [&] { return !store.getUnreadMentionedMessages(1, "peer"); }},
        {"delete no ids", [&] { return !store.deleteMessages({}); }},
        {"delete an id that is not a number",
         [&] {
             return !store.deleteMessages({1, QString("x")});
         }},
        {"extra of row 0", [&] { return !store.setMessageExtra(0, "x"); }},
        {"an empty extra", [&] { return !store.setMessageExtra(5, ""); }},
        {"sent status of row 0", [&] { return !store.setMessageSentStatus(0, ZVSentStatus::Failed); }},
        {"draft of no target", [&] { return !store.getTextMessageDraft(1, ""); }},
    };
    // SCOPED_TRACE labels any failed expectation with the row name, so this single loop still
    // reports which case went wrong.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(row.failed());
    }
    // Checked after all rows: no argument check may fall through to the fake core, which records
    // every call it gets.
    EXPECT_TRUE(core.calls().empty()) << "the core was never asked";
    EXPECT_TRUE(watch->heard.isEmpty());

    // A chat room keeps no unread state: answered without the core.
    EXPECT_TRUE(store.clearMessagesUnreadStatus(4, "room"));
    // With a timestamp as well, type 4 still returns true without a core call.
    EXPECT_TRUE(store.clearMessagesUnreadStatus(4, "room", 1000));
    EXPECT_TRUE(core.calls().empty());
}

TEST_F(StoreServiceTest, TheWatchHearsDeletionsAndClearingsAndCompactingWaitsBehindTheSends)
{
    // Each of these calls reaches the core and is expected to report to the watch once, in call
    // order.
    EXPECT_TRUE(store.deleteMessages({7, 8}));
    EXPECT_TRUE(store.clearMessages(1, "peer"));
    EXPECT_TRUE(store.clearMessagesUnreadStatus(1, "peer"));
    EXPECT_TRUE(store.clearConversations({1, 3}));
    EXPECT_EQ(watch->heard, (QStringList{"delete 2", "clear 1 peer", "unread 1 peer", "conversations 2"}));
    // The plain clear passes "false" as its third argument; the compacting delete below passes
    // "true".
    EXPECT_EQ(core.lastCall("ClearMessages")->args.at(2), "false");

    // Compacting: the send queue is held, so the clearing waits behind what is on it.
    std::mutex held;
    // Locking before posting makes the queued task block, so anything the store puts on the send
    // queue stays behind it until the unlock.
    held.lock();
    sendQueue.async([&] { std::lock_guard wait(held); });
    int posted = 0;
    pf::NotificationCenter::defaultCenter().addObserver(this, ZVStoreService::clearConversationMessagesNotification(),
                                                        [&](const pf::Notification&) { ++posted; });
    bool done = false;
    // This delete by conversation does its clearing on the send queue; the success block records
    // whether it ran there, and the failure block must not run.
    store.deleteMessages(
        1, "peer", [&] { done = sendQueue.isCurrent(); }, [](int) { ADD_FAILURE(); });
    // The single call is still the earlier clearMessages: the compacting clear has not reached the
    // core while the queue is held.
    EXPECT_EQ(core.count("ClearMessages"), 1) << "not yet";
    held.unlock();
    // An empty sync task returns only after everything queued before it, including the clearing,
    // has run.
    sendQueue.sync([] {});
    // Removed before the checks so the observer, which captures locals by reference, does not
    // outlive this test.
    pf::NotificationCenter::defaultCenter().removeObserver(this);
    EXPECT_TRUE(done) << "the success block ran on the send queue";
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(core.lastCall("ClearMessages")->args.at(2), "true");
    EXPECT_EQ(watch->heard.last(), "clear 1 peer");

    int code = 0;
    // An empty target makes the failure block run during the call itself, without going through
    // the queue.
    store.deleteMessages(1, "", {}, [&](int c) { code = c; });
    EXPECT_EQ(code, 33003) << "no target: at once";
}

TEST_F(StoreServiceTest, AStoredMessageWhoseContentCannotBeReadIsStillFound)
{
    Zuvonet::MessageRecord r;
    r.rowId = 9;
    r.uid = "u9";
    r.targetId = "peer";
    r.conversationType = 1;
    r.objectName = ZVTextMessage::getObjectName().toStdString();
    // Content bytes that the text message cannot read.
    r.content = "\xff\xfe";
    core.addStoredMessage(r);
    // Both lookups, by row id and by uid, must return the same record.
    for (const auto& m : {store.getMessage(9), store.getMessageByUId("u9")}) {
        ASSERT_TRUE(m);
        EXPECT_EQ(m->messageId, 9);
        EXPECT_FALSE(m->content) << "found, without the content it cannot read";
    }
    // Row 10 was never stored, so this lookup gives nothing.
    EXPECT_FALSE(store.getMessage(10));
}

}  // namespace

// Outside the fixture, so the state starts with no watch, and the watch is set only after the
// store is built.
TEST(StoreServiceOnTheFacadeState, TheWatchIsTheOneTheStateHoldsAtEachCall)
{
    FakeCore core;
    core.setBoolAnswer("ClearMessages", true);
    pf::SerialQueue sendQueue{"test.send"};
    auto state = std::make_shared<ZVClientState>();
    ZVStoreService store(core, sendQueue.executor(), state);
    auto watch = std::make_shared<StoreWatch>();

    // No watch is set yet: the call still succeeds and nothing is recorded.
    EXPECT_TRUE(store.clearMessages(1, "before"));
    state->setWatch(watch);
    EXPECT_TRUE(store.clearMessages(1, "set"));
    // Once retired, the state no longer passes the watch on, so "gone" is never heard.
    state->retire();
    EXPECT_TRUE(store.clearMessages(1, "gone"));
    EXPECT_EQ(watch->heard, (QStringList{"clear 1 set"})) << "set after the store was made, dropped once retired";
    // Shut down here since this test has no fixture TearDown.
    core.shutdown();
}
