// Location sharing between two accounts through the sandbox: this process's facade as
// the first seed account, the driver process as the second. Each sees the other join
// with a place; when the driver quits, this side goes back to sharing alone.

#include "tests/chatkit/e2e/ChatDriverProcess.h"

#include "messaging/client/config/ZVLocalConfiguration.h"
#include "messaging/client/ext/ZuvoIMLibExtensionManager.h"
#include "messaging/client/facade/ZVIMClient.h"
#include "messaging/client/facade/ZVRealTimeLocationService.h"
#include "messaging/client/location/ZVRealTimeLocation.h"
#include "messaging/client/navi/ZVNaviDataManager.h"
#include "messaging/core/api/EntryPoints.h"
#include "messaging/core/client/ClientCore.h"
#include "messaging/core/net/Channel.h"
#include "messaging/core/store/MessageStore.h"
#include "platform/foundation/AppState.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/Location.h"
#include "tools/sandbox/Sandbox.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUrl>

#include <httplib.h>

#include <gtest/gtest.h>

#include <mutex>

namespace {

const QString kFirst = QStringLiteral("10000001");
const QString kSecond = QStringLiteral("10000002");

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
        add("place " + id + " " + QString::number(l.latitude));
    }
};

bool waitForSharing(const std::function<bool()>& done, int ms = 15000) { return pf::runMainQueueUntil(done, ms); }

class LocationSharingEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(state.isValid());
        previousHome = qgetenv("FARMLINK_HOME");
        qputenv("FARMLINK_HOME", state.filePath("home").toUtf8());
        box = std::make_unique<sandbox::Sandbox>(
            QDir(qEnvironmentVariable("FARMLINK_SOURCE_DIR")).filePath("tools/sandbox/data"),
            state.filePath("accounts.json"));
        ASSERT_TRUE(box->start(0, 0, 0, 0));
        settings = std::make_unique<pf::UserDefaults>(state.filePath("settings"));
        navi = std::make_unique<ZVNaviDataManager>(*settings);
        ZVIMClient::Environment env;
        env.settings = settings.get();
        env.navi = navi.get();
        env.configuration = &config;
        env.extensions = &extensions;
        env.appState = &appState;
        env.clock = clock;
        env.naviServer = QUrl(box->baseUrl(sandbox::Host::Navigation) + "navi.xml");
        client = ZVIMClient::create(env);
        client->initWithAppKey(QStringLiteral("location-e2e"));
        pf::LocationDevice::shared().configure(
            QJsonObject{{"authorization", "whenInUse"}, {"latitude", 31.82}, {"longitude", 117.23}});
    }
    void TearDown() override
    {
        client->logout();
        Zuvonet::DestroyChannel(2);
        EXPECT_TRUE(waitForSharing([] { return Zuvonet::LiveChannelThreads() == 0; }, 10000));
        pf::drainMainQueue();
        Zuvonet::ResetCurrentClient();
        Zuvonet::GetMessageStore().CloseMessageStore();
        client.reset();
        pf::drainMainQueue();
        box.reset();
        pf::LocationDevice::shared().reload();
        qputenv("FARMLINK_HOME", previousHome);
    }
    QString login(const QString& phone)
    {
        const QUrl base(box->baseUrl(sandbox::Host::MainApi));
        httplib::Client http(base.host().toStdString(), base.port());
        const QJsonObject body{{"phone", phone}, {"password", "farm1234"}};
        auto res = http.Post("/index.php?app=wap&mod=Public&act=dologinjk", QJsonDocument(body).toJson().toStdString(),
                             "application/json");
        if (!res)
            return {};
        return QJsonDocument::fromJson(QByteArray::fromStdString(res->body)).object().value("yun_token").toString();
    }

    QByteArray previousHome;
    QTemporaryDir state;
    std::shared_ptr<pf::FakeClock> clock = std::make_shared<pf::FakeClock>();
    std::unique_ptr<sandbox::Sandbox> box;
    std::unique_ptr<pf::UserDefaults> settings;
    std::unique_ptr<ZVNaviDataManager> navi;
    ZVLocalConfiguration config{QVariantMap()};
    ZuvoIMLibExtensionManager extensions{{}};
    pf::AppState appState;
    std::shared_ptr<ZVIMClient> client;
};

TEST_F(LocationSharingEndToEndTest, TwoAccountsShareInAPrivateChatUntilOneQuits)
{
    const QString first = login("13800000000"), second = login("13800000001");
    ASSERT_FALSE(first.isEmpty());
    bool connected = false;
    client->connectWithToken(first, [&](const QString& id) { connected = id == kFirst; }, {}, {});
    ASSERT_TRUE(waitForSharing([&] { return connected; }));
    client->setCurrentUserInfo(std::make_shared<ZVUserInfo>(kFirst, QStringLiteral("演示农户"), QString()));
    ChatDriverProcess driver(box->messagingPort(), second);
    ASSERT_TRUE(waitForSharing([&] { return driver.count("CONNACK 0 " + kSecond) == 1; })) << driver.lines().join("\n").toStdString();

    std::shared_ptr<ZVRealTimeLocationProxy> sharing;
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
    ASSERT_TRUE(waitForSharing([&] { return sharing->getStatus() == 2 && heard->has("place " + kFirst + " 31.82"); }))
        << both();
    ASSERT_TRUE(waitForSharing([&] { return driver.count("SHARE-JOIN " + kFirst + " " + kFirst) == 1; }))
        << both();
    driver.command("share-join " + kFirst);

    // Each sees the other join with a place.
    ASSERT_TRUE(waitForSharing([&] { return heard->has("join " + kSecond) && heard->has("place " + kSecond + " 31.7"); }))
        << both();
    EXPECT_EQ(sharing->getStatus(), 3);
    EXPECT_EQ(sharing->getParticipants(), (QStringList{kFirst, kSecond}));
    ASSERT_TRUE(waitForSharing([&] { return driver.count("SHARE-PLACE " + kFirst + " " + kFirst + " 31.82 117.23") >= 1; }))
        << both();
    EXPECT_EQ(driver.count("SHARE-JOIN " + kFirst + " " + kSecond), 1) << "the driver itself joined";
    EXPECT_EQ(driver.count("RECV " + kFirst + " ZV:RLStart"), 1) << "the start reached the driver once";

    // The driver quits: this side shares alone again.
    driver.command("share-quit " + kFirst);
    ASSERT_TRUE(waitForSharing([&] { return heard->has("quit " + kSecond) && sharing->getStatus() == 2; })) << both();
    EXPECT_EQ(sharing->getParticipants(), QStringList{kFirst});
    sharing->removeRealTimeLocationObserver(heard);
}

}  // namespace
