/*
 * Checks the notification centre and property observers. A post reaches each live observer of its
 * name in the order they were added, synchronously, with the sender and userInfo. Observers leave
 * by id, by observer and name, or by observer alone, and a QObject or shared_ptr observer stops
 * hearing once destroyed. During a post, an observer removed by an earlier handler is skipped, and
 * one added is heard only from the next post. The default centre delivers on the posting thread.
 * An ObservableProperty calls each observer with old and new values while its token lives.
 */
#include "platform/foundation/NotificationCenter.h"

#include "platform/foundation/KeyValueObserving.h"

#include <QObject>
#include <QPointF>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace pf;

namespace {
struct Topic {
    QString name;
};
}  // namespace

class NotificationCenterTest : public ::testing::Test {
protected:
    NotificationCenter center;  // a private centre: tests do not see each other
};

TEST_F(NotificationCenterTest, DeliversObjectAndUserInfoToObserversOfThatNameInOrder)
{
    // The model travels inside a QVariant and is recovered by qvariant_cast as the same shared
    // object.
    auto topic = std::make_shared<Topic>(Topic{"水稻"});
    std::vector<int> calls;
    std::shared_ptr<Topic> received;
    // The ints serve only as distinct addresses that identify observers.
    int observerA = 0, observerB = 0;
    center.addObserver(&observerA, "UIRefreshZiXunControllerTopView", [&](const Notification& n) {
        calls.push_back(1);
        received = qvariant_cast<std::shared_ptr<Topic>>(n.userInfo.value("key"));
        EXPECT_EQ(n.object.toString(), "sender");
    });
    center.addObserver(&observerB, "UIRefreshZiXunControllerTopView", [&](const Notification&) { calls.push_back(2); });
    center.addObserver(&observerB, "Other", [&](const Notification&) { calls.push_back(99); });

    center.postNotificationName("UIRefreshZiXunControllerTopView", QString("sender"),
                                {{"key", QVariant::fromValue(topic)}});
    // A was added before B, so it is called first; B's handler for "Other" is not called.
    EXPECT_EQ(calls, (std::vector<int>{1, 2}));
    ASSERT_TRUE(received);
    EXPECT_EQ(received->name, "水稻");
}

TEST_F(NotificationCenterTest, RemovedObserversAreNotCalled)
{
    int a = 0, b = 0;
    int aCalls = 0, bCalls = 0, bOther = 0;
    ObserverId idA = center.addObserver(&a, "N", [&](const Notification&) { ++aCalls; });
    center.addObserver(&b, "N", [&](const Notification&) { ++bCalls; });
    center.addObserver(&b, "M", [&](const Notification&) { ++bOther; });

    // Removing by id drops that one registration and leaves b's.
    center.removeObserver(idA);
    center.postNotificationName("N");
    EXPECT_EQ(aCalls, 0);
    EXPECT_EQ(bCalls, 1);

    center.removeObserver(&b, "N");  // one name only
    center.postNotificationName("N");
    center.postNotificationName("M");
    EXPECT_EQ(bCalls, 1);
    EXPECT_EQ(bOther, 1);

    center.removeObserver(&b);  // every name
    center.postNotificationName("M");
    EXPECT_EQ(bOther, 1);
    // observerCount counts the registrations left for a name.
    EXPECT_EQ(center.observerCount("M"), 0);
}

TEST_F(NotificationCenterTest, DeadObserversAreNeverCalled)
{
    int calls = 0;
    auto* qobj = new QObject();
    center.addObserver(qobj, "N", [&](const Notification&) { ++calls; });
    auto shared = std::make_shared<int>(0);
    // Passed as shared_ptr, the centre does not keep the int alive: the reset below is its last
    // owner.
    center.addObserver(shared, "N", [&](const Notification&) { ++calls; });
    center.postNotificationName("N");
    EXPECT_EQ(calls, 2);

    delete qobj;
    shared.reset();
    center.postNotificationName("N");
    EXPECT_EQ(calls, 2);
    // Destroyed observers are also gone from the count, not only skipped.
    EXPECT_EQ(center.observerCount("N"), 0);
}

TEST_F(NotificationCenterTest, ChangesMadeByAHandlerDuringAPost)
{
    int a = 0, b = 0, c = 0;
    int bCalls = 0, cCalls = 0;
    center.addObserver(&a, "N", [&](const Notification&) {
        center.removeObserver(&b);  // removed later in this same post: skipped at once
        center.addObserver(&c, "N", [&](const Notification&) { ++cCalls; });
    });
    center.addObserver(&b, "N", [&](const Notification&) { ++bCalls; });
    center.postNotificationName("N");
    EXPECT_EQ(bCalls, 0);
    EXPECT_EQ(cCalls, 0);  // added during the post: from the next one on
    center.removeObserver(&a);
    center.postNotificationName("N");
    // With a gone, only c is left, added during the first post, and it is called once.
    EXPECT_EQ(cCalls, 1);
}

// The default centre is one for the whole process: an observer added on this thread
// hears every post made on other threads, on the thread that posted it.
TEST(NotificationCenter, TheDefaultCenterDeliversPostsFromOtherThreadsOnThem)
{
    NotificationCenter& shared = NotificationCenter::defaultCenter();
    const QString name = QStringLiteral("TestPostedFromWorkers");
    std::mutex mutex;
    std::map<std::thread::id, int> heard;  // by the thread that delivered
    int observer = 0;
    shared.addObserver(&observer, name, [&](const Notification& n) {
        std::lock_guard<std::mutex> lock(mutex);
        // Four threads deliver at once, so the map is guarded.
        heard[std::this_thread::get_id()] += n.userInfo.value("count").toInt();
    });
    constexpr int kPosts = 200;
    std::vector<std::thread> posters;
    for (int t = 0; t < 4; ++t)
        posters.emplace_back([&] {
            for (int i = 0; i < kPosts; ++i)
                NotificationCenter::defaultCenter().postNotificationName(name, {}, {{"count", 1}});
        });
    std::vector<std::thread::id> ids;
    for (std::thread& poster : posters) {
        // The id is taken before join, because a joined thread no longer has one.
        ids.push_back(poster.get_id());
        poster.join();
    }
    // Removed before asserting, so the shared centre keeps no handler that captured these locals.
    shared.removeObserver(&observer);
    // One entry per poster and no more: nothing was delivered on the test thread.
    ASSERT_EQ(heard.size(), ids.size());
    for (const std::thread::id& id : ids)
        EXPECT_EQ(heard[id], kPosts);
    EXPECT_EQ(shared.observerCount(name), 0);
}

TEST(KeyValueObserving, ObserversSeeOldAndNewUntilTheirTokenGoes)
{
    ObservableProperty<QPointF> contentOffset("contentOffset", QPointF(0, 0));
    std::vector<std::pair<QPointF, QPointF>> seen;
    {
        // The token lives only in this block; when it goes, the observer goes with it.
        KVOToken token = contentOffset.observe([&](const QPointF& o, const QPointF& n) { seen.emplace_back(o, n); });
        contentOffset.set(QPointF(0, -64));
        contentOffset.set(QPointF(0, 120));
        EXPECT_EQ(contentOffset.observerCount(), 1);
    }
    // Set after the token is gone: not seen, so two changes were recorded.
    contentOffset.set(QPointF(0, 5));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], std::make_pair(QPointF(0, 0), QPointF(0, -64)));
    EXPECT_EQ(seen[1], std::make_pair(QPointF(0, -64), QPointF(0, 120)));
    EXPECT_EQ(contentOffset.observerCount(), 0);
}

TEST(KeyValueObserving, InitialCallAndATokenThatOutlivesTheProperty)
{
    KVOToken token;
    int calls = 0;
    {
        ObservableProperty<int> value("value", 3);
        // With true, the handler is called at once with the current value as both old and new, 3
        // and 3.
        token = value.observe(
            [&](int o, int n) {
                EXPECT_EQ(o, 3);
                EXPECT_EQ(n, 3);
                ++calls;
            },
            true);
        EXPECT_EQ(calls, 1);
    }
    // The token still reports active though its property is gone; reset must then do nothing
    // harmful.
    EXPECT_TRUE(token.isActive());
    token.reset();  // the property is gone: must be harmless
    EXPECT_FALSE(token.isActive());
}

TEST(KeyValueObserving, AnObserverMayStopObservingFromItsHandler)
{
    ObservableProperty<int> value;
    int first = 0, second = 0;
    KVOToken t2;
    KVOToken t1 = value.observe([&](int, int) {
        ++first;
        // On each set t1 runs first and resets t2 before t2's handler is reached, so second stays
        // 0 even on the first set.
        t2.reset();
    });
    t2 = value.observe([&](int, int) { ++second; });
    value.set(1);
    value.set(2);
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 0);
}
