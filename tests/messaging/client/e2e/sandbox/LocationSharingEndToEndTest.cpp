// Location sharing between two accounts through the sandbox: this process's facade as
// the first seed account, the driver process as the second. Each sees the other join
// with a place; when the driver quits, this side goes back to sharing alone.

#include "messaging/client/facade/ZVIMClient.h"
#include "messaging/client/facade/ZVRealTimeLocationService.h"
#include "messaging/client/location/ZVRealTimeLocation.h"
#include "platform/foundation/MainQueue.h"
#include "platform/media/Location.h"
#include "tests/support/sandbox/ChatDriverProcess.h"
#include "tests/support/sandbox/SandboxClient.h"

#include <QJsonObject>

#include <gtest/gtest.h>

#include <mutex>

namespace {

// The ids the two logins are expected to connect as. The connect callback must report kFirst, and
// the driver must print a CONNACK line with kSecond.
const QString kFirst = QStringLiteral("10000001");
const QString kSecond = QStringLiteral("10000002");

// Turns each sharing callback into one line of text ("join <id>", "quit <id>", "place <id>
// <latitude>") so waits can poll with has(). Every read or write of calls, including the failure
// message below, holds the mutex.
struct SharingSeen : ZVRealTimeLocationObserver {
    std::mutex mutex;
    QStringList calls;
    void add(const QString& s)
    {
        std::lock_guard lock(mutex);
        calls << s;
    }
    bool has(const QString& s)
    {
        std::lock_guard lock(mutex);
        return calls.contains(s);
    }
    void onParticipantsJoin(const QString& id) override { add("join " + id); }
    void onParticipantsQuit(const QString& id) override { add("quit " + id); }
    void onReceiveLocation(const pf::Location& l, const QString& id) override
    {
        // QString::number uses format 'g' with six significant digits by default, so 31.82 prints
        // as "31.82" and 31.7 as "31.7", the exact text the waits match.
        add("place " + id + " " + QString::number(l.latitude));
    }
};

// Gives up after 15 s by default. A false result fails the ASSERT that wraps each wait.
bool waitForSharing(const std::function<bool()>& done, int ms = 15000) { return pf::runMainQueueUntil(done, ms); }

class LocationSharingEndToEndTest : public ::testing::Test, protected sandboxtest::SandboxClient {
protected:
    // The location device gets a fixed authorization and place, so this side's own place is heard
    // at latitude 31.82.
    void SetUp() override
    {
        ASSERT_TRUE(startSandbox(/*ownHome=*/true));
        createClient();
        client->initWithAppKey(QStringLiteral("location-e2e"));
        pf::LocationDevice::shared().configure(
            QJsonObject{{"authorization", "whenInUse"}, {"latitude", 31.82}, {"longitude", 117.23}});
    }
    // Undoes SetUp in reverse: the engine stops before the sandbox, then the device that SetUp
    // configured is reloaded.
    void TearDown() override
    {
        stopEngine();
        stopSandbox();
        pf::LocationDevice::shared().reload();
    }
};

TEST_F(LocationSharingEndToEndTest, TwoAccountsShareInAPrivateChatUntilOneQuits)
{
    // Only the first token is checked here. The second goes to the driver process, and its CONNACK
    // line below checks it.
    const QString first = loginToken("13800000000"), second = loginToken("13800000001");
    ASSERT_FALSE(first.isEmpty());
    bool connected = false;
    // connected turns true only if the callback reports kFirst. Any other id leaves it false until
    // the wait times out.
    client->connectWithToken(first, [&](const QString& id) { connected = id == kFirst; }, {}, {});
    ASSERT_TRUE(waitForSharing([&] { return connected; }));
    client->setCurrentUserInfo(std::make_shared<ZVUserInfo>(kFirst, QStringLiteral("演示农户"), QString()));
    // The driver joins the sandbox's messaging port as the second account and prints lines that
    // count() matches.
    ChatDriverProcess driver(box->messagingPort(), second);
    ASSERT_TRUE(waitForSharing([&] { return driver.count("CONNACK 0 " + kSecond) == 1; }))
        << driver.lines().join("\n").toStdString();

    std::shared_ptr<ZVRealTimeLocationProxy> sharing;
    // The callback must run inside this call, since sharing is checked on the next line without
    // any wait.
    client->realTimeLocationService()->getRealTimeLocation(
        1, kSecond, [&](const std::shared_ptr<ZVRealTimeLocationProxy>& p) { sharing = p; }, {});
    ASSERT_TRUE(sharing) << "a private chat is handed out at once";
    auto heard = std::make_shared<SharingSeen>();
    sharing->addRealTimeLocationObserver(heard);
    // What both sides heard, for a failure's message.
    auto both = [&] {
        std::lock_guard lock(heard->mutex);
        return ("here: " + heard->calls.join(" | ") + "\ndriver: " + driver.lines().join("\n")).toStdString();
    };

    // This side starts and knows its own place; the driver hears of it and joins.
    sharing->startRealTimeLocation();
    // Status 2 is what this side shows while it shares alone. It returns to 2 after the driver
    // quits.
    ASSERT_TRUE(waitForSharing([&] { return sharing->getStatus() == 2 && heard->has("place " + kFirst + " 31.82"); }))
        << both();
    // The last id names who joined, so here the driver has heard this side join.
    ASSERT_TRUE(waitForSharing([&] { return driver.count("SHARE-JOIN " + kFirst + " " + kFirst) == 1; })) << both();
    driver.command("share-join " + kFirst);

    // Each sees the other join with a place.
    ASSERT_TRUE(waitForSharing([&] {
        // The driver's own place arrives at latitude 31.7.
        return heard->has("join " + kSecond) && heard->has("place " + kSecond + " 31.7");
    })) << both();
    // With two sharing the status is 3, and the participants are listed in the order they joined.
    EXPECT_EQ(sharing->getStatus(), 3);
    EXPECT_EQ(sharing->getParticipants(), (QStringList{kFirst, kSecond}));
    ASSERT_TRUE(waitForSharing([&] {
        // Checked with >= 1 because this side's place may reach the driver more than once. The
        // line carries both coordinates.
        return driver.count("SHARE-PLACE " + kFirst + " " + kFirst + " 31.82 117.23") >= 1;
    })) << both();
    EXPECT_EQ(driver.count("SHARE-JOIN " + kFirst + " " + kSecond), 1) << "the driver itself joined";
    EXPECT_EQ(driver.count("RECV " + kFirst + " ZV:RLStart"), 1) << "the start reached the driver once";

    // The driver quits: this side shares alone again.
    driver.command("share-quit " + kFirst);
    // After the quit, the status falls back from 3 to 2.
    ASSERT_TRUE(waitForSharing([&] { return heard->has("quit " + kSecond) && sharing->getStatus() == 2; })) << both();
    EXPECT_EQ(sharing->getParticipants(), QStringList{kFirst});
    // Removed while heard and sharing are still alive.
    sharing->removeRealTimeLocationObserver(heard);
}

}  // namespace
