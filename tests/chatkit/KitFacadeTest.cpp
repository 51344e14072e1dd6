// The kit's facade: user-info questions and answers, fan-out of received messages on
// the main thread, connect blocks on the main thread.

#include "chatkit/ChatViewsKitConversationList.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/chatkit/KitFixture.h"

#include <QCoreApplication>
#include <QThread>

#include <thread>

namespace {

// Answers what the test says, when it says.
struct Source : ChatViewsKitUserInfoSource {
    // Each question's callback is kept by id, replacing any earlier one for that id. asked records
    // every question in order, so a repeated question would show up twice.
    std::map<QString, std::function<void(std::shared_ptr<ZVUserInfo>)>> waiting;
    QStringList asked;
    void getUserInfoWithUserId(const QString& id, std::function<void(std::shared_ptr<ZVUserInfo>)> done) override
    {
        asked << id;
        waiting[id] = std::move(done);
    }
};

// For each delivery it records whether it ran on the application's main thread and the count of
// messages left.
struct Delegate : ChatViewsKitReceiveDelegate {
    QList<bool> onMain;
    QList<int> left;
    void onZVIMReceiveMessage(const std::shared_ptr<ZVMessage>&, int l) override
    {
        onMain << (QThread::currentThread() == QCoreApplication::instance()->thread());
        left << l;
    }
};

using KitFacadeTest = KitTest;

TEST_F(KitFacadeTest, AsksOncePerIdKeepsTheDefaultWithoutAnswerAndRedrawsOnALateOne)
{
    auto source = std::make_shared<Source>();
    kit->setUserInfoDataSource(source);
    int redraws = 0;
    pf::NotificationCenter::defaultCenter().addObserver(this, ChatViewsKit::kUserInfoNotification,
                                                        [&](const pf::Notification&) { ++redraws; });

    // Until the source answers, the kit returns a default: the name is the id and the portrait is
    // "placehoderImage".
    auto shown = kit->userInfo("10000002");
    EXPECT_EQ(shown->name(), "10000002") << "the id until the source answers";
    EXPECT_EQ(shown->portraitUri(), "placehoderImage");
    kit->userInfo("10000002");
    kit->userInfo("10000002");
    EXPECT_EQ(source->asked, QStringList{"10000002"}) << "one question per id";

    // A late answer, from another thread: kept, and the lists redraw.
    std::thread([&] {
        source->waiting["10000002"](std::make_shared<ZVUserInfo>("10000002", "老李", "http://x/p.png"));
    }).join();
    uitest::settle();
    EXPECT_EQ(kit->userInfo("10000002")->name(), "老李");
    EXPECT_EQ(kit->userInfo("10000002")->portraitUri(), "http://x/p.png");
    EXPECT_EQ(redraws, 1);

    // Never answered: asked again at the next reload, not before.
    kit->userInfo("10000009");
    kit->userInfo("10000009");
    // questionsAsked counts per id: repeated calls to userInfo while a question is unanswered do
    // not ask again, and only forgetUnanswered opens the way for a second question.
    EXPECT_EQ(kit->questionsAsked("10000009"), 1);
    kit->forgetUnanswered();
    kit->userInfo("10000009");
    EXPECT_EQ(kit->questionsAsked("10000009"), 2);
    EXPECT_EQ(kit->questionsAsked("10000002"), 1) << "answered ids are not asked again";

    // Sign-out forgets, and an answer of the earlier user's time is dropped.
    auto late = source->waiting["10000009"];
    kit->logout();
    late(std::make_shared<ZVUserInfo>("10000009", "陌生人", ""));
    uitest::settle();
    EXPECT_EQ(kit->userInfo("10000002")->name(), "10000002");
    EXPECT_EQ(kit->userInfo("10000009")->name(), "10000009");
    pf::NotificationCenter::defaultCenter().removeObserver(this);
}

// Names that change together (a friend list handed over, answers that came in one go)
// are told in one notice naming them all, so each list redraws once; what did not change
// is not told.
TEST_F(KitFacadeTest, NamesThatChangeTogetherAreToldOnce)
{
    // Each notice contributes the list of ids it names.
    QList<QStringList> told;
    pf::NotificationCenter::defaultCenter().addObserver(
        this, ChatViewsKit::kUserInfoNotification,
        [&](const pf::Notification& n) { told << ChatViewsKit::userIdsOf(n); });
    QStringList ids;
    for (int i = 0; i < 1000; ++i)
        ids << QString::number(20000000 + i);
    // All 1000 ids are refreshed before a single settle, and the first call is expected to give
    // one notice with the ids in the order they were handed over.
    const auto handOver = [&](const QString& portrait) {
        for (const QString& id : std::as_const(ids))
            kit->refreshUserInfoCache(std::make_shared<ZVUserInfo>(id, "农户" + id, portrait), id);
        uitest::settle();
    };
    handOver("");
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told[0], ids);
    handOver("");
    EXPECT_EQ(told.size(), 1) << "nothing changed, nothing told";
    // One id gets a new name and portrait, and the notice names only that id.
    kit->refreshUserInfoCache(std::make_shared<ZVUserInfo>(ids[7], "农户", "http://x/7.png"), ids[7]);
    uitest::settle();
    ASSERT_EQ(told.size(), 2);
    EXPECT_EQ(told[1], QStringList{ids[7]});

    // The source's late answers, come together from another thread.
    auto source = std::make_shared<Source>();
    kit->setUserInfoDataSource(source);
    kit->userInfo("10000002");
    kit->userInfo("10000003");
    // Both answers run on one worker thread before the settle, so they reach the main thread
    // together and come as one notice in answer order.
    std::thread([&] {
        source->waiting["10000002"](std::make_shared<ZVUserInfo>("10000002", "老李", ""));
        source->waiting["10000003"](std::make_shared<ZVUserInfo>("10000003", "小王", ""));
    }).join();
    uitest::settle();
    ASSERT_EQ(told.size(), 3);
    EXPECT_EQ(told[2], (QStringList{"10000002", "10000003"}));
    pf::NotificationCenter::defaultCenter().removeObserver(this);
}

TEST_F(KitFacadeTest, ALongRunKeepsABoundedNumberOfUsersForgettingTheLeastRecentlyUsed)
{
    auto source = std::make_shared<Source>();
    kit->setUserInfoDataSource(source);
    const auto answer = [&](const QString& id) {
        source->waiting[id](std::make_shared<ZVUserInfo>(id, "name " + id, ""));
        uitest::settle();
    };
    const QString kept = "kept";        // used all along
    const QString pending = "pending";  // asked first, never answered
    // pending is asked first and never answered. kept is answered, then used again after each new
    // id, so it stays the most recently used.
    kit->userInfo(pending);
    kit->userInfo(kept);
    answer(kept);
    // There are three times as many new ids as the bound allows. After each new id is asked and
    // answered, the number of users kept must never go over kChatViewsKit::kUsersKept.
    for (int i = 0; i < 3 * ChatViewsKit::kUsersKept; ++i) {
        const QString id = QString::number(10000000 + i);
        kit->userInfo(id);
        answer(id);
        kit->userInfo(kept);
        ASSERT_LE(kit->usersKept(), ChatViewsKit::kUsersKept) << i;
    }
    EXPECT_EQ(kit->userInfo(kept)->name(), "name kept");
    EXPECT_EQ(kit->questionsAsked(kept), 1) << "a user in use stays answered";
    // An unanswered question keeps its place even though it is the oldest entry.
    EXPECT_EQ(kit->questionsAsked(pending), 1) << "a question on its way keeps its place";
    const QString first = "10000000";
    // The first new id was evicted, so it has no question counted. Asking for it again returns its
    // id as name and puts a second question to the source.
    EXPECT_EQ(kit->questionsAsked(first), 0) << "the least recently used are forgotten";
    EXPECT_EQ(kit->userInfo(first)->name(), first);
    EXPECT_EQ(source->asked.count(first), 2) << "a forgotten user is asked again";
    const QString last = QString::number(10000000 + 3 * ChatViewsKit::kUsersKept - 1);
    EXPECT_EQ(kit->userInfo(last)->name(), "name " + last);
    EXPECT_EQ(kit->questionsAsked(last), 1);
}

TEST_F(KitFacadeTest, ReceivedMessagesReachTheAppAndTheListsOnTheMainThread)
{
    auto delegate = std::make_shared<Delegate>();
    kit->setReceiveMessageDelegate(delegate);
    QList<bool> hookOnMain;
    pf::NotificationCenter::defaultCenter().addObserver(
        this, ChatViewsKit::kMessageNotification, [&](const pf::Notification& n) {
            hookOnMain << (QThread::currentThread() == QCoreApplication::instance()->thread());
            EXPECT_TRUE(qvariant_cast<std::shared_ptr<ZVMessage>>(n.object));
        });
    auto message = engine->store(1, "10000002", "你好", true, 1000);
    // Both deliveries are made from a worker thread, with 1 and then 0 messages left. waitFor
    // blocks until the delegate has seen both, and then the delegate and the notification must
    // each have run twice on the main thread, in order.
    std::thread([&] {
        kit->onReceived(message, 1, {});
        kit->onReceived(message, 0, {});
    }).join();
    ASSERT_TRUE(uitest::waitFor([&] { return delegate->left.size() == 2; }));
    EXPECT_EQ(delegate->onMain, (QList<bool>{true, true}));
    EXPECT_EQ(delegate->left, (QList<int>{1, 0}));
    EXPECT_EQ(hookOnMain, (QList<bool>{true, true}));
    pf::NotificationCenter::defaultCenter().removeObserver(this);
}

TEST_F(KitFacadeTest, ConnectOutcomesRunOnTheMainThread)
{
    QStringList seen;
    auto run = [&] {
        kit->connectWithToken(
            "t",
            [&](const QString& id) {
                seen << "ok " + id +
                            (QThread::currentThread() == QCoreApplication::instance()->thread() ? " main" : "");
            },
            [&](int code) { seen << QString("error %1").arg(code); }, [&] { seen << "rejected"; });
    };
    // Each run replaces the blocks the fake engine holds, so each outcome below answers the latest
    // connect. Success and error are fired from worker threads and rejection from the main thread.
    // Only the success block records its thread, shown by the " main" suffix.
    run();
    std::thread([&] { engine->connectSuccess("10000001"); }).join();
    run();
    std::thread([&] { engine->connectError(30008); }).join();
    run();
    engine->connectRejected();
    uitest::settle();
    EXPECT_EQ(seen, (QStringList{"ok 10000001 main", "error 30008", "rejected"}));
}

}  // namespace
