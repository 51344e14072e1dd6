// The facade on a fake core and a fake clock: start-up, app life, push tokens,
// reachability, connect checks, the result table, back-off, watchdog, chat rooms.
#include "messaging/client/config/ZVLocalConfiguration.h"
#include "messaging/client/content/ZVMessageMapper.h"
#include "messaging/client/content/ZVRealTimeLocationMessages.h"
#include "messaging/client/ext/ZuvoIMLibExtensionManager.h"
#include "messaging/client/facade/ZVBridges.h"
#include "messaging/client/facade/ZVIMClient.h"
#include "messaging/client/facade/ZVRealTimeLocationService.h"
#include "messaging/client/facade/ZVUserWrites.h"
#include "messaging/client/log/ZVLogger.h"
#include "messaging/client/navi/ZVNaviDataManager.h"
#include "messaging/client/navi/ZVNaviThread.h"
#include "messaging/client/records/ZVMessage.h"
#include "messaging/core/api/ResultCodes.h"
#include "platform/foundation/Config.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/Reachability.h"
#include "tests/messaging/client/FakeCore.h"
#include "tests/support/FakeApiServer.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <thread>

namespace {

using farmlink::test::StubReply;

QString naviXml(const QString& server = "10.0.0.7:9000")
{
    return "<navi><code>200</code><server>" + server +
           "</server><uploadServer>http://127.0.0.1:1/</uploadServer><openMp>1</openMp></navi>";
}

// Keeps every status the facade hands to the connection-status delegate, in arrival order; the
// tests clear `seen` just before the step whose statuses they compare.
struct StatusRecorder : ZVConnectionStatusChangeDelegate {
    std::vector<qint64> seen;
    void onConnectionStatusChanged(qint64 status) override { seen.push_back(status); }
};

// Handed to the extension manager under the name "ZVLogManager", so the facade's module calls land
// here: the app key at initialisation, the token and user id after a successful connect, each
// status as an int, and a count of logout events.
struct RecordingModule : ZuvoIMLibExtensionModule {
    std::vector<int> statuses;
    QString appKey, token, userId;
    int logouts = 0;
    void setAppKey(const QString& k) override { appKey = k; }
    void setCurrentToken(const QString& t) override { token = t; }
    void setUserId(const QString& u) override { userId = u; }
    void notifyConnectionStatusChanged(int s) override { statuses.push_back(s); }
    void notifyLogoutEvent() override { ++logouts; }
};

// What a connect's callbacks heard.
struct Outcome {
    // Atomic because the blocks may run on the global queue while the test thread reads the
    // counts; `userId` is a plain string and is read only after `settle()` has let the success
    // block finish.
    std::atomic<int> successes{0}, errors{0}, incorrect{0};
    std::atomic<int> lastError{0};
    // Records whether the latest error block ran on the main queue, which is how ConnectChecks
    // tells a synchronous refusal from one posted to the global queue.
    std::atomic<bool> errorOnMain{false};
    QString userId;
    // Each block captures `this` as a raw pointer, so the Outcome has to stay alive for as long as
    // any connect holding its blocks can still answer.
    ZVIMClient::SuccessBlock success()
    {
        return [this](const QString& u) {
            userId = u;
            ++successes;
        };
    }
    ZVIMClient::ErrorBlock error()
    {
        return [this](int c) {
            errorOnMain = pf::mainQueue().isCurrent();
            lastError = c;
            ++errors;
        };
    }
    ZVIMClient::TokenIncorrectBlock tokenIncorrect()
    {
        return [this] { ++incorrect; };
    }
};

// Member order matters: each member is built from the ones declared above it (settings inside the
// temporary directory, navigation data on those settings, the extension manager on the module),
// and `client`, which points at most of them, is released first in TearDown.
class IMClientTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // The settings file sits in a fresh temporary directory, so every test starts with no stored
    // app key, device tokens or navigation answer.
    pf::UserDefaults settings{dir.filePath("settings")};
    ZVNaviDataManager navi{settings};
    std::shared_ptr<RecordingModule> module = std::make_shared<RecordingModule>();
    // The factory returns the fixture's single RecordingModule, so each lookup of that module name
    // by the facade yields the same object the tests inspect.
    ZuvoIMLibExtensionManager extensions{{{"ZVLogManager", [this] { return module; }}}};
    // Read only when `make()` builds the configuration, so a test sets it before calling `make()`
    // or `connected()`.
    QVariantMap configSections;
    std::unique_ptr<ZVLocalConfiguration> config;
    FakeCore core;
    // Shared with the client: its timers (grace period, back-off, watchdog, heartbeat, delayed
    // reconnect) fire only when a test advances this clock.
    std::shared_ptr<pf::FakeClock> clock = std::make_shared<pf::FakeClock>();
    pf::AppState appState;
    farmlink::test::FakeApiServer naviServer;
    std::shared_ptr<StatusRecorder> statuses = std::make_shared<StatusRecorder>();
    std::shared_ptr<ZVIMClient> client;

    // A server that fails to start ends the test here, before any case runs against it.
    void SetUp() override { ASSERT_TRUE(naviServer.start()); }
    // Runs queued work while the client still exists, releases the client, shuts the core down,
    // answers any connect left pending, stops the server and finally runs whatever those answers
    // posted to the main queue.
    void TearDown() override
    {
        settle();
        client.reset();
        // What the test left unanswered is dropped while the fixture's members still exist; a
        // connect's own listener is freed by its answer.
        core.shutdown();
        answerPendingConnects();
        naviServer.stop();
        pf::drainMainQueue();
    }

    // A connect's own listener is freed by its answer: those left unanswered hear the end.
    void answerPendingConnects()
    {
        // Ends only because each answer frees that listener, so `pendingConnect()` returns the
        // next unanswered one or null.
        while (auto* l = pendingConnect())
            l->OnConnectAck(Zuvonet::kErrResponseTimeout, "");
    }

    // Each call builds a new configuration from `configSections` and a new client, replacing the
    // one in `client`; with `init` false the app key is not set and no status delegate is
    // attached, leaving both to the test.
    ZVIMClient& make(bool init = true)
    {
        config = std::make_unique<ZVLocalConfiguration>(configSections);
        ZVIMClient::Environment env;
        env.core = &core;
        env.clock = clock;
        env.settings = &settings;
        env.navi = &navi;
        env.configuration = config.get();
        env.extensions = &extensions;
        env.appState = &appState;
        // The facade is expected to report this address unchanged from `naviServer()` until
        // `setServerInfo` replaces it.
        env.naviServer = QUrl(naviServer.baseUrl() + "navi.xml");
        env.bundleIdentifier = "com.farmlink.test";
        client = ZVIMClient::create(env);
        if (init) {
            client->initIMClientWithAppKey("key1");
            // The kept file opened before the case writes (a write meanwhile is kept).
            client->userWrites()->waitForKeeping();
            // Attached last, so statuses raised before this point are not recorded.
            client->setZVConnectionStatusChangeDelegate(statuses);
        }
        return *client;
    }

    // Lets every hop, queued connect and callback run.
    void settle()
    {
        // Three rounds because a hop on one queue can post to another that posts back; each empty
        // `sync` returns once everything queued before it on that queue has run, and the final
        // drain takes what the last round posted.
        for (int i = 0; i < 3; ++i) {
            pf::drainMainQueue();
            if (client) {
                client->reconnectQueue().sync([] {});
                client->globalQueue().sync([] {});
                client->receiveQueue().sync([] {});
            }
        }
        pf::drainMainQueue();
    }

    void cacheNavi(const QString& token)
    {
        navi.saveNavi(naviXml(), ZVNaviDataInfo::decodeWithXmlString(naviXml()), "key1", token);
    }

    // The listener the core last received with a Connect call, or null once that connect has been
    // answered and its listener freed.
    Zuvonet::ConnectAckListener* pendingConnect() { return core.listener<Zuvonet::ConnectAckListener>("Connect"); }

    // The pending connect's own listener answers; with none pending (answered already, or its
    // connect not made yet), the facade's bridge answers as the core's earlier answers did.
    void answerConnect(int code, const std::string& userId = "u1")
    {
        Zuvonet::ConnectAckListener* l = pendingConnect();
        if (!l && client)
            l = client->zvConnectAckListener();
        ASSERT_TRUE(l);
        // Delivered on the core's network thread as the real core would; `settle()` then runs the
        // hops the answer queues on the facade's side.
        core.onNetworkThread([&] { l->OnConnectAck(code, userId); });
        settle();
    }

    // A connected client with the token "tok".
    void connected(Outcome& outcome)
    {
        // Any ASSERT failure here returns only from this helper, so callers that go on assume the
        // client reached Connected.
        make();
        cacheNavi("tok");
        client->connect("tok", outcome.success(), outcome.error(), outcome.tokenIncorrect());
        settle();
        answerConnect(0);
        ASSERT_EQ(client->getConnectionStatus(), ZVConnectionStatus::Connected);
    }

    // A status code from the core, through the status bridge.
    void report(int code)
    {
        // Only the main queue is drained, so work the status bridge posts to the other queues may
        // still be pending; tests that need it call `settle()` afterwards.
        core.onNetworkThread([&] { client->zvConnectExceptionListener()->OnException(code, ""); });
        pf::drainMainQueue();
    }

    // The first argument of every NotifyEnvironmentChanged call since the core's last
    // `clearLog()`, oldest first.
    std::vector<std::string> envCodes()
    {
        std::vector<std::string> codes;
        for (const auto& c : core.callsTo("NotifyEnvironmentChanged"))
            codes.push_back(c.args.at(0));
        return codes;
    }
};

TEST_F(IMClientTest, InitialisesTheCoreRegistersContentsAndTellsTheModules)
{
    make();
    // InitClient is expected to receive the app key, the bundle identifier and an empty third
    // argument; the app key is also stored under "zvAppKey".
    auto init = core.lastCall("InitClient");
    ASSERT_TRUE(init);
    EXPECT_EQ(init->args.at(0), "key1");
    EXPECT_EQ(init->args.at(1), "com.farmlink.test");
    EXPECT_EQ(init->args.at(2), "");
    EXPECT_EQ(settings.stringForKey("zvAppKey"), "key1");

    std::map<std::string, std::string> flags;
    // A map keeps one flag per type, the last registered; a status content such as "ZV:RLJoin" is
    // registered with flag 0.
    for (const auto& c : core.callsTo("RegisterMessageType"))
        flags[c.args.at(0)] = c.args.at(1);
    EXPECT_EQ(flags["ZV:TxtMsg"], "3");
    EXPECT_EQ(flags["ZV:RcCmd"], "0");
    EXPECT_EQ(flags["ZV:RLJoin"], "0") << "a status content goes to the core as 0";
    EXPECT_EQ(flags["ZV:RLStart"], "3");
    EXPECT_EQ(ZVMessageMapper::sharedMapper().messageTypeIdentifierForClass<ZVRealTimeLocationJoinMessage>(),
              "ZV:RLJoin");
    // The text content is expected to be the first type registered.
    EXPECT_EQ(core.callsTo("RegisterMessageType").front().args.at(0), "ZV:TxtMsg");

    EXPECT_EQ(core.messageListener(), client->zvListener());
    EXPECT_EQ(core.exceptionListener(), client->zvConnectExceptionListener());
    EXPECT_TRUE(client->realTimeLocationService()->isConfigured());
    EXPECT_EQ(client->realTimeLocationService()->receiveMessageListener(), client->zvListener());
    EXPECT_EQ(module->appKey, "key1");
    EXPECT_EQ(client->naviServer(), naviServer.baseUrl() + "navi.xml");
    EXPECT_EQ(client->getConnectionStatus(), ZVConnectionStatus::NotConnected);
    // The running mode is 1 after initialising in the foreground; BackgroundGrace… checks that it
    // turns 0 in the background.
    EXPECT_EQ(client->sdkRunningMode(), 1u);
}

TEST_F(IMClientTest, AnEmptyKeyInitialisesNothingButTheObservers)
{
    // Built without initialising, so the empty key below is the first and only one passed.
    make(false);
    client->initIMClientWithAppKey("");
    EXPECT_EQ(core.count("InitClient"), 0);
    EXPECT_EQ(core.count("RegisterMessageType"), 0);
    appState.enterBackground();
    // No core calls were made, yet the app-state observers are in place: entering the background
    // still sends code "102" to the core.
    EXPECT_EQ(envCodes(), std::vector<std::string>{"102"});
    appState.enterForeground();
}

TEST_F(IMClientTest, BackgroundGraceEndsInCode107ThenTheTaskEndsASecondLater)
{
    Outcome o;
    connected(o);
    appState.enterBackground();
    EXPECT_EQ(client->sdkRunningMode(), 0u);
    EXPECT_EQ(envCodes().back(), "102");
    // Entering the background starts one background task that stays open through the grace period.
    EXPECT_EQ(appState.backgroundTaskCount(), 1);

    // The grace lasts 120000 ms: at 119999 ms the client is still running, and the next
    // millisecond sends code 107, suspends it and disconnects.
    clock->advance(119999);
    EXPECT_FALSE(client->isSuspended());
    clock->advance(1);
    EXPECT_EQ(envCodes().back(), "107");
    EXPECT_TRUE(client->isSuspended());
    EXPECT_EQ(client->getConnectionStatus(), ZVConnectionStatus::NotConnected);
    // The background task outlives the suspension by 1000 ms: at the 121000 ms mark its count
    // drops to 0.
    EXPECT_EQ(appState.backgroundTaskCount(), 1);
    clock->advance(1000);
    EXPECT_EQ(appState.backgroundTaskCount(), 0);

    // Suspended: a lost connection schedules no retry.
    client->startRetry();
    EXPECT_FALSE(client->hasReconnectTimer());

    // Returning sends code 103, clears the suspension and starts a reconnect at once.
    appState.enterForeground();
    EXPECT_FALSE(client->isSuspended());
    EXPECT_EQ(envCodes().back(), "103");
    EXPECT_EQ(client->getConnectionStatus(), ZVConnectionStatus::Connecting) << "returning reconnects";
}

TEST_F(IMClientTest, ForegroundWithinTheGraceKeepsTheConnection)
{
    Outcome o;
    connected(o);
    appState.enterBackground();
    // Coming back at 60000 ms cancels the grace: another 120000 ms (180000 ms in all) sends no 107
    // and leaves the connection as it was.
    clock->advance(60000);
    appState.enterForeground();
    clock->advance(120000);
    const auto codes = envCodes();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), "107"), 0);
    EXPECT_EQ(client->getConnectionStatus(), ZVConnectionStatus::Connected) << "reconnect does nothing while connected";
    EXPECT_EQ(appState.backgroundTaskCount(), 0);
}

TEST_F(IMClientTest, ForceKeepAliveStartsNoGraceAndExpiryEndsTheTask)
{
    // With ForceKeepAlive in the Connection section no grace starts, so ten minutes in the
    // background neither suspends the client nor ends its task.
    configSections = {{"Connection", QVariantMap{{"ForceKeepAlive", true}}}};
    make();
    appState.enterBackground();
    clock->advance(10 * 60 * 1000);
    EXPECT_FALSE(client->isSuspended());
    EXPECT_EQ(appState.backgroundTaskCount(), 1);
    // The task ends only when the app state expires it; the expiry reaches the facade through the
    // main queue, hence the drain before the count is checked.
    appState.expireBackgroundTasks();
    pf::drainMainQueue();
    EXPECT_EQ(appState.backgroundTaskCount(), 0);
    appState.enterForeground();
}

TEST_F(IMClientTest, InitialisingInTheBackgroundStartsTheGraceAtOnce)
{
    // The app is already in the background when the client is made, so initialisation sets mode 0
    // and the 120000 ms grace counts from there.
    appState.enterBackground();
    make();
    EXPECT_EQ(client->sdkRunningMode(), 0u);
    clock->advance(120000);
    EXPECT_TRUE(client->isSuspended());
    appState.enterForeground();
}

TEST_F(IMClientTest, DeviceTokens)
{
    Outcome o;
    connected(o);
    // A new token is handed to the core, stored under "zvDeviceToken" and, while connected, drops
    // the connection.
    client->setDeviceToken(QString("abc123"));
    EXPECT_EQ(core.lastCall("SetDeviceToken")->args.at(0), "abc123");
    EXPECT_EQ(settings.stringForKey("zvDeviceToken"), "abc123");
    EXPECT_EQ(client->getConnectionStatus(), ZVConnectionStatus::NotConnected) << "a new token while connected";
    core.clearLog();
    // The reconnect waits 300 ms on the main queue: nothing has happened at 299 ms, and the next
    // millisecond starts it.
    clock->advance(299);
    settle();
    EXPECT_EQ(client->getConnectionStatus(), ZVConnectionStatus::NotConnected);
    clock->advance(1);
    EXPECT_EQ(client->getConnectionStatus(), ZVConnectionStatus::Connecting)
        << "reconnects 0.3 s later on the main queue";

    // The same token again: handed to the core, nothing else.
    client->setDeviceToken(QString("abc123"));
    // The log was cleared above, so a count of 1 means the repeated token reached the core again
    // without a second reconnect or disconnect.
    EXPECT_EQ(core.count("SetDeviceToken"), 1);
    EXPECT_EQ(client->getConnectionStatus(), ZVConnectionStatus::Connecting);

    // While connecting: only stored. From another thread: posted to the main queue.
    std::thread([&] { client->setDeviceToken(QString("def456")); }).join();
    settle();
    EXPECT_EQ(settings.stringForKey("zvDeviceToken"), "def456");
    EXPECT_EQ(client->getConnectionStatus(), ZVConnectionStatus::Connecting);

    client->setVoIPDeviceToken(QString("voip1"));
    EXPECT_EQ(settings.stringForKey("zvVoIPDeviceToken"), "voip1");
    // A value that is not text counts as an empty token and leaves the stored one in place.
    client->setVoIPDeviceToken(QVariant(42));
    EXPECT_EQ(client->voipDeviceToken(), "voip1") << "a non-text token counts as empty";
}

TEST_F(IMClientTest, ReachabilityChanges)
{
    // `reported` is the first status the delegate hears after the change and `after` the status
    // left once it is handled; `env` is compared only where set.
    struct Row {
        qint64 status;  // before
        std::optional<int> reachability;
        qint64 reported;  // first status the delegate hears
        qint64 after;
        const char* env;  // code passed to the core, or null
    };
    using namespace ZVConnectionStatus;
    // Reachability 0 reports NetworkUnavailable and ends NotConnected with code 101; 1 and 2
    // report their kind and reconnect; no value reports Connecting; a kicked or signed-out client
    // keeps its status.
    const Row rows[] = {
        {Connected, 0, NetworkUnavailable, NotConnected, "101"},
        {Connected, 1, ViaWiFi, Connecting, nullptr},
        {Connected, 2, ViaCellular, Connecting, nullptr},
        {Connected, std::nullopt, Connecting, Connecting, nullptr},
        {KickedOff, 0, NetworkUnavailable, KickedOff, nullptr},
        {SignedOut, 2, ViaCellular, SignedOut, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.status);
        Outcome o;
        // `connected()` builds a new client for each row, replacing the one released at the end of
        // the previous row.
        connected(o);
        client->setEnviromentChangedListener(0);
        if (row.status != Connected)
            report(row.status == KickedOff ? 31010 : 0);
        if (row.status == SignedOut)
            client->disconnect();
        statuses->seen.clear();
        core.clearLog();
        client->networkChanged(row.reachability);
        ASSERT_FALSE(statuses->seen.empty());
        EXPECT_EQ(statuses->seen.at(0), row.reported);
        EXPECT_EQ(client->getConnectionStatus(), row.after);
        if (row.env) {
            EXPECT_EQ(envCodes(), std::vector<std::string>{row.env});
        }
        settle();
        client.reset();
    }
}

TEST_F(IMClientTest, ReachabilityReachesTheFacadeThroughTheMonitor)
{
    Outcome o;
    connected(o);
    // The shared manager is process-wide, and this test leaves it reachable via Wi-Fi.
    auto& r = pf::Reachability::sharedManager();
    r.setStatus(pf::Reachability::Status::NotReachable);
    EXPECT_EQ(client->getConnectionStatus(), ZVConnectionStatus::NotConnected);
    EXPECT_EQ(envCodes().back(), "101");
    r.setStatus(pf::Reachability::Status::ReachableViaWiFi);
    EXPECT_EQ(client->getConnectionStatus(), ZVConnectionStatus::Connecting);
}

TEST_F(IMClientTest, ConnectChecks)
{
    std::vector<QString> lines;
    // The sink catches every log line so the loop below can check that none of them contains the
    // refused token.
    ZVLogger::sharedLogger().setConsoleSink([&](const QString& l) { lines.push_back(l); });
    make();
    Outcome o;
    // A token with a leading space is refused with -1000 synchronously on the calling main thread,
    // keeps no token, leaves the status NotConnected and sends no device info.
    client->connect(" secret-token", o.success(), o.error(), o.tokenIncorrect());
    EXPECT_EQ(o.lastError, -1000) << "synchronously";
    EXPECT_TRUE(o.errorOnMain);
    EXPECT_EQ(client->getConnectionStatus(), ZVConnectionStatus::NotConnected);
    EXPECT_FALSE(client->currentToken());
    ZVLogger::sharedLogger().setConsoleSink(nullptr);
    for (const QString& l : lines)
        EXPECT_FALSE(l.contains("secret-token")) << l.toStdString();
    EXPECT_EQ(core.count("SetDeviceInfo"), 0);

    cacheNavi("tok");
    // With a kept answer the connect moves to Connecting at once and first sends device info whose
    // first argument is "Apple".
    client->connect("tok", o.success(), o.error(), o.tokenIncorrect());
    EXPECT_EQ(client->getConnectionStatus(), ZVConnectionStatus::Connecting);
    EXPECT_EQ(core.lastCall("SetDeviceInfo")->args.at(0), "Apple");

    Outcome other;
    // A second connect while the first is in progress is refused with -1000, this time from the
    // global queue, and the first token stays current.
    client->connect("tok2", other.success(), other.error(), other.tokenIncorrect());
    settle();
    EXPECT_EQ(other.lastError, -1000);
    EXPECT_FALSE(other.errorOnMain) << "asynchronously, on the global queue";
    EXPECT_EQ(client->currentToken(), "tok");

    answerConnect(30003);
    EXPECT_EQ(client->getConnectionStatus(), ZVConnectionStatus::NotConnected);
    Outcome again;
    // After the failure answered with 30003, connecting again with the same token is refused with
    // 34001.
    client->connect("tok", again.success(), again.error(), again.tokenIncorrect());
    EXPECT_EQ(again.lastError, 34001) << "same token after a failure";

    report(31010);
    EXPECT_EQ(client->getConnectionStatus(), ZVConnectionStatus::KickedOff);
    // Once kicked (31010), the same token is accepted again and connecting starts.
    client->connect("tok", again.success(), again.error(), again.tokenIncorrect());
    EXPECT_EQ(client->getConnectionStatus(), ZVConnectionStatus::Connecting) << "after a kick the same token connects";
}

TEST_F(IMClientTest, ConnectFromAnotherThreadIsPostedNotWaitedFor)
{
    make();
    cacheNavi("tok");
    Outcome o;
    // The main thread waits for this thread: a synchronous hop would never return.
    std::thread([&] { client->connectWithToken("tok", o.success(), o.error(), o.tokenIncorrect()); }).join();
    // Right after the join nothing has reached the core; the posted connect runs only when the
    // test thread drains the main queue.
    EXPECT_EQ(core.count("Connect"), 0);
    settle();
    auto c = core.lastCall("Connect");
    ASSERT_TRUE(c);
    // Connect is expected to receive the token, the host and port split from the kept server
    // element, and "true".
    EXPECT_EQ(c->args, (std::vector<std::string>{"tok", "10.0.0.7", "9000", "true"}));
    answerConnect(0, "farmer-7");
    // A successful answer carries its user id to the success block, the facade's current user and
    // user info, and the module, along with the token.
    EXPECT_EQ(o.successes, 1);
    EXPECT_EQ(o.userId, "farmer-7");
    EXPECT_EQ(client->currentUserId(), "farmer-7");
    ASSERT_TRUE(client->currentUserInfo());
    EXPECT_EQ(client->currentUserInfo()->userId(), "farmer-7");
    EXPECT_EQ(module->userId, "farmer-7");
    EXPECT_EQ(module->token, "tok");
    EXPECT_EQ(statuses->seen.back(), ZVConnectionStatus::Connected);
}

TEST_F(IMClientTest, ConnectResultTable)
{
    // Kept: the answer stays and needs no request; Cleared: the answer is gone; Aged: the answer
    // stays but the next connect asks the server again.
    enum Navi { Kept, Cleared, Aged };
    struct Row {
        int code;
        Navi navi;
        bool retry;
    };
    // Connects with a kept answer and fails with the row's code: what every failure does.
    auto fail = [&](const Row& row, Outcome& o) {
        make();
        cacheNavi("tok");
        client->connect("tok", o.success(), o.error(), o.tokenIncorrect());
        settle();
        answerConnect(row.code);
        EXPECT_EQ(client->getConnectionStatus(), ZVConnectionStatus::NotConnected);
        EXPECT_EQ(client->hasReconnectTimer(), row.retry);
        EXPECT_EQ(navi.getNaviData() != nullptr, row.navi != Cleared);
        EXPECT_EQ(navi.needRequestNavi("key1", "tok"), row.navi != Kept);
        EXPECT_EQ(o.successes, 0);
    };
    // Resets the client, the navigation answer and the core log so each row starts from a fresh
    // connect, while the fixture's settings and configuration stay.
    auto forget = [&] {
        settle();
        client.reset();
        navi.clearNaviData();
        core.clearLog();
    };

    // The error block hears these; the token stays.
    const Row errors[] = {
        {31001, Kept, false},   {31010, Kept, false},   {33001, Kept, false}, {-1000, Kept, false},
        {31006, Cleared, true}, {33003, Cleared, true}, {31003, Aged, true},  {30004, Aged, true},
    };
    for (const Row& row : errors) {
        SCOPED_TRACE(row.code);
        Outcome o;
        fail(row, o);
        EXPECT_EQ(o.lastError, row.code);
        EXPECT_EQ(o.errors, 1);
        EXPECT_EQ(o.incorrect, 0);
        EXPECT_EQ(client->currentToken(), "tok");
        EXPECT_EQ(statuses->seen.back(), ZVConnectionStatus::NotConnected);
        forget();
    }

    // The token refused: its own block hears it, and the token goes.
    const Row refused[] = {{31004, Kept, false}};
    for (const Row& row : refused) {
        SCOPED_TRACE(row.code);
        Outcome o;
        fail(row, o);
        EXPECT_EQ(o.incorrect, 1);
        EXPECT_EQ(o.errors, 0);
        EXPECT_FALSE(client->currentToken()) << "token dropped";
        forget();
    }
}

TEST_F(IMClientTest, TokenRefusedDuringAReconnectIsReportedAs31004)
{
    Outcome o;
    connected(o);
    // A lost connection (30011) leaves NotConnected with a reconnect timer whose first delay is
    // 1000 ms, after which the status turns Connecting.
    report(30011);  // lost: not connected, retried
    EXPECT_EQ(client->getConnectionStatus(), ZVConnectionStatus::NotConnected);
    ASSERT_TRUE(client->hasReconnectTimer());
    clock->advance(1000);
    settle();
    EXPECT_EQ(client->getConnectionStatus(), ZVConnectionStatus::Connecting);
    // A further 100 ms is advanced before answering, as in the other reconnect tests here.
    clock->advance(100);
    settle();
    statuses->seen.clear();
    answerConnect(31004);
    // A refusal during a reconnect is told to the delegate as TokenIncorrect alone, and the token
    // is dropped.
    EXPECT_EQ(statuses->seen, (std::vector<qint64>{ZVConnectionStatus::TokenIncorrect}));
    EXPECT_FALSE(client->currentToken());
}

TEST_F(IMClientTest, BackOffDelays)
{
    // The delay doubles from 1 s and is capped by the second argument: step 6 gives 64, step 7
    // would give 128 and is held at 64; with a cap of 10, step 4 would give 16 and is held at 10.
    const std::vector<quint64> plain = {1, 2, 4, 8, 16, 32, 64, 64};
    const std::vector<quint64> capped = {1, 2, 4, 8, 10, 10, 10, 10};
    for (qint64 i = 0; i < 8; ++i) {
        EXPECT_EQ(ZVIMClient::retryDelaySeconds(i, 64), plain[i]) << i;
        EXPECT_EQ(ZVIMClient::retryDelaySeconds(i, 10), capped[i]) << i;
    }

    // The timers themselves, with every reconnect failing at once.
    configSections = {{"Connection", QVariantMap{{"MaxReconnectTimer", 10}}}};
    Outcome o;
    connected(o);
    report(30002);
    std::vector<long long> waited;
    // Advances in 500 ms steps until the reconnect starts (at most 70 s), records the whole
    // seconds waited, then fails that reconnect with 30003 so the next delay doubles.
    for (int i = 0; i < 6; ++i) {
        long long ms = 0;
        while (client->getConnectionStatus() != ZVConnectionStatus::Connecting && ms < 70000) {
            clock->advance(500);
            ms += 500;
            settle();
        }
        waited.push_back(ms / 1000);
        clock->advance(100);
        settle();
        answerConnect(30003);
    }
    EXPECT_EQ(waited, (std::vector<long long>{1, 2, 4, 8, 10, 10}));

    // A pending timer is not replaced and not counted.
    const qint64 count = client->retryCount();
    client->startRetry();
    EXPECT_EQ(client->retryCount(), count);
}

TEST_F(IMClientTest, WatchdogEndsAReconnectThatNeverHearsBack)
{
    Outcome o;
    connected(o);
    report(30002);
    // The first retry fires at 1000 ms and starts a reconnect guarded by a connect timer.
    clock->advance(1000);
    settle();
    EXPECT_EQ(client->getConnectionStatus(), ZVConnectionStatus::Connecting);
    EXPECT_TRUE(client->hasConnectTimer());
    // The connect timer lasts 120000 ms: at 119999 ms still Connecting, and the next millisecond
    // ends the attempt as NotConnected with a new reconnect timer.
    clock->advance(119999);
    EXPECT_EQ(client->getConnectionStatus(), ZVConnectionStatus::Connecting);
    clock->advance(1);
    EXPECT_EQ(client->getConnectionStatus(), ZVConnectionStatus::NotConnected);
    EXPECT_TRUE(client->hasReconnectTimer());
}

TEST_F(IMClientTest, APendingReconnectDoesNothingAfterDisconnect)
{
    Outcome o;
    connected(o);
    report(30013);
    ASSERT_TRUE(client->hasReconnectTimer());
    client->disconnect();
    // A disconnect while a retry is pending sends "2" to the core's Disconnect and one logout
    // event to the module.
    EXPECT_EQ(core.lastCall("Disconnect")->args.at(0), "2");
    EXPECT_EQ(module->logouts, 1);
    const int connects = core.count("Connect");
    // 70 s covers the pending retry, yet no Connect is made: the user's disconnect leaves
    // SignedOut, with no token and no user info.
    clock->advance(70000);
    settle();
    EXPECT_EQ(client->getConnectionStatus(), ZVConnectionStatus::SignedOut);
    EXPECT_EQ(core.count("Connect"), connects);
    EXPECT_FALSE(client->currentToken());
    EXPECT_FALSE(client->currentUserInfo());

    client->logout();
    // A logout sends "4" instead of the disconnect's "2".
    EXPECT_EQ(core.lastCall("Disconnect")->args.at(0), "4");
}

// The navigation answer carries a digest of the signed-out user's token: a logout
// forgets it, a disconnect (the same user comes back) keeps it.
TEST_F(IMClientTest, LogoutForgetsTheNavigationAnswerADisconnectKeepsIt)
{
    // Each row signs out through a pointer to a member function, called on the client with `->*`.
    const struct {
        const char* name;
        void (ZVIMClient::*signOut)();
        bool kept;
    } rows[] = {{"disconnect", &ZVIMClient::disconnect, true}, {"logout", &ZVIMClient::logout, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Outcome o;
        connected(o);
        // The successful connect has stored the navigation answer in the settings; the row's
        // sign-out then either keeps or removes both it and its token key.
        ASSERT_TRUE(settings.objectForKey("ZV_NAVIDATAINFO_XML").isValid());
        (client.get()->*row.signOut)();
        settle();
        EXPECT_EQ(client->getConnectionStatus(), ZVConnectionStatus::SignedOut);
        EXPECT_EQ(settings.objectForKey("ZV_NAVIDATAINFO_XML").isValid(), row.kept);
        EXPECT_EQ(settings.objectForKey("ZV_NAVIDATAINFO_TOKEN").isValid(), row.kept);
        EXPECT_EQ(navi.needRequestNavi("key1", "tok"), !row.kept);
        client.reset();
    }
}

TEST_F(IMClientTest, AResultQueuedUnderAnOldTokenTouchesNothingOfTheNewOne)
{
    make();
    cacheNavi("old");
    Outcome first;
    client->connect("old", first.success(), first.error(), first.tokenIncorrect());
    settle();
    auto* l = pendingConnect();
    ASSERT_TRUE(l);
    // The success answer for the old token is queued on the main queue but has not run when the
    // logout and the new connect happen.
    core.onNetworkThread([&] { l->OnConnectAck(0, "u-old"); });  // queued on the main queue
    client->logout();
    cacheNavi("new");
    Outcome second;
    client->connect("new", second.success(), second.error(), second.tokenIncorrect());
    // Running the stale answer now calls neither success block, leaves the new connect in
    // Connecting and does not make "u-old" the current user.
    settle();
    EXPECT_EQ(first.successes, 0);
    EXPECT_EQ(second.successes, 0);
    EXPECT_EQ(client->getConnectionStatus(), ZVConnectionStatus::Connecting);
    EXPECT_NE(client->currentUserId(), "u-old");
    answerConnect(0, "u-new");
    EXPECT_EQ(second.successes, 1);
}

TEST_F(IMClientTest, StatusBridgeFollowsTheTable)
{
    struct Row {
        int code;
        qint64 status;
        bool retry;
    };
    using namespace ZVConnectionStatus;
    // Each code maps to one status and whether a retry starts; 33005 keeps Connected with no
    // retry, and a code outside the table gives Unknown with a retry.
    const Row rows[] = {{30002, NotConnected, true}, {30011, NotConnected, true}, {31011, NotConnected, true},
                        {30013, NotConnected, true}, {30012, NotConnected, true}, {2003, TableEight, true},
                        {33005, Connected, false},   {31010, KickedOff, true},    {4242, Unknown, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.code);
        Outcome o;
        connected(o);
        statuses->seen.clear();
        // Called straight from the test thread and followed by `settle()`, unlike `report()`,
        // which uses the network thread and drains only the main queue.
        client->zvConnectExceptionListener()->OnException(row.code, "");
        settle();
        EXPECT_EQ(client->getConnectionStatus(), row.status);
        EXPECT_EQ(client->hasReconnectTimer(), row.retry);
        // The delegate hears exactly one status per code.
        EXPECT_EQ(statuses->seen, std::vector<qint64>{row.status});
        client.reset();
    }
}

TEST_F(IMClientTest, ChatRoomsRejoinWithClampedCountsAndKeepAHeartbeat)
{
    Outcome o;
    connected(o);
    struct Row {
        int asked;
        const char* sent;
    };
    // The message count asked for is clamped: 200 is sent as 50, -5 as -1, and 20 is sent
    // unchanged.
    for (const Row& row : {Row{200, "50"}, Row{-5, "-1"}, Row{20, "20"}}) {
        client->rejoinChatRoom("room1", row.asked, {}, {});
        EXPECT_EQ(core.lastCall("JoinChatRoom")->args.at(2), row.sent);
    }
    // An empty room id reaches the core with nothing, so the join count stays at the three above.
    client->rejoinChatRoom("", 10, {}, {});
    EXPECT_EQ(core.count("JoinChatRoom"), 3);

    int joined = 0;
    client->rejoinChatRoom("room2", 10, [&] { ++joined; }, {});
    auto* l = core.listener<Zuvonet::PublishAckListener>("JoinChatRoom");
    // A join acknowledged with 0 runs the success block, enters the room once in the room list and
    // starts the heartbeat timer.
    core.onNetworkThread([&] { l->OnPublishAck(0, "", 0); });
    settle();
    EXPECT_EQ(joined, 1);
    EXPECT_EQ(client->chatRoomList()->count("room2"), 1u);
    ASSERT_TRUE(client->hasHeartbeatTimer());

    client->setEnviromentChangedListener(0);
    core.clearLog();
    // Each heartbeat tick of 15000 ms sends code 105 while connected.
    clock->advance(15000);
    EXPECT_EQ(envCodes(), std::vector<std::string>{"105"});
    report(30002);  // not connected: the heartbeat sends nothing
    core.clearLog();
    // After the connection is lost the tick sends nothing, but the heartbeat timer stays.
    clock->advance(15000);
    EXPECT_TRUE(envCodes().empty());
    EXPECT_TRUE(client->hasHeartbeatTimer());

    // The reconnect's success rejoins the rooms of this connection.
    clock->advance(1000 - 0);
    settle();
    clock->advance(100);
    settle();
    answerConnect(0);
    settle();
    auto join = core.lastCall("JoinChatRoom");
    ASSERT_TRUE(join);
    EXPECT_EQ(join->args.at(0), "room2");
    // The rejoin after the reconnect's success is expected to send -1 for the count rather than
    // the 10 asked for at the first join.
    EXPECT_EQ(join->args.at(2), "-1");
}

TEST_F(IMClientTest, NavigationStageAgainstTheNavigationServer)
{
    make();
    naviServer.setPathReply("/navi.xml", StubReply::raw(naviXml("127.0.0.1:4567").toUtf8(), "text/xml"));
    Outcome o;
    // No answer is cached, so the connect asks the fake server first and connects to the address
    // in its reply.
    client->connect("tok", o.success(), o.error(), o.tokenIncorrect());
    // Waits on the main queue, up to 10 s, for the connect to reach the core or for an error.
    ASSERT_TRUE(pf::runMainQueueUntil([&] { return core.count("Connect") == 1 || o.errors > 0; }, 10000));
    settle();
    auto c = core.lastCall("Connect");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->args.at(1), "127.0.0.1");
    EXPECT_EQ(c->args.at(2), "4567");
    answerConnect(0);
    // The answer fetched for this connect is fresh, so the server has been asked exactly once.
    EXPECT_EQ(naviServer.requestCount(), 1) << "a fresh answer is not asked for again";

    // Refused token at the navigation server: handled as a failed connect.
    client->logout();
    navi.clearNaviData();
    // A 401 reply from the navigation server is handled as a refused token: the token-incorrect
    // block runs and the client stays NotConnected.
    naviServer.setPathReply("/navi.xml", StubReply::raw("<navi><code>403</code></navi>", "text/xml", 401));
    Outcome refused;
    client->connect("tok2", refused.success(), refused.error(), refused.tokenIncorrect());
    ASSERT_TRUE(pf::runMainQueueUntil([&] { return refused.incorrect > 0 || refused.errors > 0; }, 10000));
    settle();
    EXPECT_EQ(refused.incorrect, 1);
    EXPECT_EQ(client->getConnectionStatus(), ZVConnectionStatus::NotConnected);
}

TEST_F(IMClientTest, SettingsAndPushPayloads)
{
    make();
    // Without a file server the call fails and the navigation address stays as it was.
    EXPECT_FALSE(client->setServerInfo("nav.local:80", ""));
    EXPECT_EQ(client->naviServer(), naviServer.baseUrl() + "navi.xml");
    EXPECT_TRUE(client->setServerInfo("nav.local:80", "files.local"));
    EXPECT_EQ(client->fileServer(), "http://files.local");
    // The navigation request carries the token: https unless the settings file names
    // that server over http on purpose.
    const QString configured = pf::Config::shared().navigationHost();
    const struct {
        const char* configuredHost;
        const char* server;
        const char* address;
    } servers[] = {
        {"http://127.0.0.1:18083/", "nav.example.com", "https://nav.example.com/navi.xml"},
        {"http://127.0.0.1:18083/", "nav.local:80", "https://nav.local:80/navi.xml"},
        {"http://127.0.0.1:18083/", "127.0.0.1:18083", "http://127.0.0.1:18083/navi.xml"},
        {"http://127.0.0.1:18083/", "127.0.0.1:18084", "https://127.0.0.1:18084/navi.xml"},
        {"http://nav.local/", "NAV.local:80", "http://NAV.local:80/navi.xml"},
        {"https://nav.local/", "nav.local", "https://nav.local/navi.xml"},
    };
    for (const auto& s : servers) {
        pf::Config::shared().setHost(pf::Config::kNavigation, s.configuredHost);
        EXPECT_TRUE(client->setServerInfo(s.server, "files.local"));
        EXPECT_EQ(client->naviServer(), s.address) << s.configuredHost << " " << s.server;
    }
    pf::Config::shared().setHost(pf::Config::kNavigation, configured);

    // Setting a token creates the chat-room list and the conversation notification cache, and
    // clearing it drops both.
    client->setCurrentToken(QString("t"));
    EXPECT_TRUE(client->chatRoomList());
    EXPECT_TRUE(client->conversationNotifyCache());
    client->clearCurrentToken();
    EXPECT_FALSE(client->chatRoomList());
    EXPECT_FALSE(client->conversationNotifyCache());

    client->setCurrentUserId(QString("u1"));
    // A profile whose user id differs from the current user id is refused.
    client->setCurrentUserInfo(std::make_shared<ZVUserInfo>(QString("u2"), QString("x"), std::nullopt));
    EXPECT_FALSE(client->currentUserInfo()) << "another user's profile is refused";

    const QVariantMap ext{{"k", "v"}};
    auto payload = [](const QVariant& zv) { return QVariant(QVariantMap{{"zv", zv}}); };
    struct Row {
        const char* name;
        QVariant payload;
        bool found;
    };
    // An extra is found only when "zv" is a map whose cType is "SYS" or "PH" and whose "ext" is a
    // map; the extra returned is that "ext" map.
    const Row rows[] = {
        {"SYS", payload(QVariantMap{{"cType", "SYS"}, {"ext", ext}}), true},
        {"PH", payload(QVariantMap{{"cType", "PH"}, {"ext", ext}}), true},
        {"other kind", payload(QVariantMap{{"cType", "PM"}, {"ext", ext}}), false},
        {"ext a text", payload(QVariantMap{{"cType", "PH"}, {"ext", "v"}}), false},
        {"zv a text", payload(QString("zv")), false},
        {"none", QVariant(), false},
    };
    for (const Row& row : rows) {
        const auto extra = ZVIMClient::getPushExtraFromRemoteNotification(row.payload);
        EXPECT_EQ(extra.has_value(), row.found) << row.name;
        if (extra) {
            EXPECT_EQ(*extra, ext);
        }
    }
    // Launch options yield an extra only through the remote-notification key, whose value is then
    // read as a push payload.
    EXPECT_FALSE(ZVIMClient::getPushExtraFromLaunchOptions({}));
    EXPECT_TRUE(ZVIMClient::getPushExtraFromLaunchOptions(
        {{"UIApplicationLaunchOptionsRemoteNotificationKey", rows[0].payload}}));
}

}  // namespace

namespace {

// A status content that no other part of the receive chain handles; the receive test registers it
// under "T:Ping".
class PingStatus : public ZVStatusMessage {
    ZV_MESSAGE_CONTENT("T:Ping", 0x10)
};

struct ReceiveRecorder : ZVIMClientReceiveMessageDelegate {
    // The delegate runs on the receive queue while the test thread reads, so both sides take this
    // mutex.
    std::mutex mutex;
    std::vector<std::shared_ptr<ZVMessage>> messages;
    std::vector<int> lefts;
    std::vector<std::any> objects;
    // Stays true only while every call arrives on the client's receive queue; `client` has to be
    // set before any message arrives, because it is dereferenced here.
    bool onReceiveQueue = true;
    ZVIMClient* client = nullptr;
    void onReceived(const std::shared_ptr<ZVMessage>& m, int left, const std::any& object) override
    {
        std::lock_guard lock(mutex);
        onReceiveQueue = onReceiveQueue && client->receiveQueue().isCurrent();
        messages.push_back(m);
        lefts.push_back(left);
        objects.push_back(object);
    }
};

TEST_F(IMClientTest, ReceiveBridgeHandsMessagesToTheDelegateOnTheReceiveQueue)
{
    make();
    auto recorder = std::make_shared<ReceiveRecorder>();
    recorder->client = client.get();
    // The object given here is handed back with every received message, which is how the test
    // checks "context" below.
    client->setReceiveMessageDelegate(recorder, std::string("context"));

    Zuvonet::MessageRecord text;
    text.targetId = "u2";
    text.senderId = "u2";
    text.objectName = "ZV:TxtMsg";
    text.content = R"({"content":"玉米长势不错"})";
    text.uid = "uid-1";
    text.conversationType = 1;
    text.rowId = 7;
    text.received = true;
    // A status kind that nothing in the chain takes for itself.
    client->registerMessageType(
        "T:Ping", ZVMessageContent::kStatus, [] { return std::make_shared<PingStatus>(); }, typeid(PingStatus));
    Zuvonet::MessageRecord status = text;
    status.objectName = "T:Ping";
    status.content = "{}";
    Zuvonet::MessageRecord nameless = text;
    nameless.objectName.clear();
    nameless.content = R"({"raw":1})";
    Zuvonet::MessageRecord broken = text;
    broken.content = "\xff\xfe";
    // One batch, as the core hands a page over: the count of those still to come.
    core.onNetworkThread([&] {
        // Starting from 4 and decrementing before each call gives counts of 3, 2, 1 and 0 for the
        // four records.
        int left = 4;
        for (const auto* r : {&text, &status, &nameless, &broken})
            core.messageListener()->OnReceived(*r, --left, false, false);
    });
    settle();

    std::lock_guard lock(recorder->mutex);
    // A record whose content is not text still reaches the app (the core stored it and
    // counts it unread), with no content, as the store reads it.
    ASSERT_EQ(recorder->messages.size(), 4u);
    EXPECT_TRUE(recorder->onReceiveQueue);
    EXPECT_EQ(recorder->messages[0]->messageDirection, ZVMessage::Receive);
    EXPECT_EQ(recorder->messages[0]->messageUId, "uid-1");
    EXPECT_EQ(std::any_cast<std::string>(recorder->objects[0]), "context");
    // The first record's count of 3 reaches the delegate unchanged.
    EXPECT_EQ(recorder->lefts[0], 3);
    EXPECT_FALSE(recorder->messages[1]->messageUId) << "a status content keeps no unique id";
    ASSERT_TRUE(recorder->messages[2]->content);
    // A record with no object name still reaches the app with its JSON kept raw.
    EXPECT_EQ(recorder->messages[2]->content->rawJSONData, QByteArray(R"({"raw":1})"));
    EXPECT_FALSE(recorder->messages[3]->content);
    // The undecodable record keeps its row id, object name and unique id although its content is
    // empty.
    EXPECT_EQ(recorder->messages[3]->messageId, 7);
    EXPECT_EQ(recorder->messages[3]->objectName, "ZV:TxtMsg");
    EXPECT_EQ(recorder->messages[3]->messageUId, "uid-1");
}

TEST_F(IMClientTest, VoIPTokenIsUploadedAfterEachConnectWhenOneIsStored)
{
    Outcome o;
    connected(o);
    // No VoIP token was stored when the first connect succeeded, so nothing was uploaded.
    EXPECT_EQ(core.count("UploadVoIPDeviceToken"), 0);
    client->setVoIPDeviceToken(QString("voip-1"));
    report(30002);
    clock->advance(1000);
    settle();
    clock->advance(100);
    settle();
    // The reconnect after the lost connection succeeds, and the stored VoIP token is uploaded
    // after it.
    answerConnect(0);
    auto upload = core.lastCall("UploadVoIPDeviceToken");
    ASSERT_TRUE(upload);
    EXPECT_EQ(upload->args.at(0), "voip-1");
    auto* l = core.listener<Zuvonet::TokenListener>("UploadVoIPDeviceToken");
    ASSERT_TRUE(l);
    core.onNetworkThread([&] { l->OnToken(24002, ""); });  // answered once; the bridge is gone after
}

// ---- the connect and status bridges, state by state --------------------------------------

struct WatchStatus : ZVWatchKitStatusDelegate {
    // Records statuses handed to the watch delegate, which the table tests compare apart from the
    // main delegate.
    std::vector<qint64> seen;
    void notifyWatchKitConnectionStatusChanged(qint64 status) override { seen.push_back(status); }
};

TEST_F(IMClientTest, ConnectAnswerByCodeAsATable)
{
    // What the blocks heard and whether they ran off the main queue.
    struct Blocks {
        std::mutex mutex;
        std::vector<std::string> heard;
        // Stays true only if every block ran off the main queue.
        bool offMain = true;
        void add(std::string s)
        {
            std::lock_guard lock(mutex);
            offMain = offMain && !pf::mainQueue().isCurrent();
            heard.push_back(std::move(s));
        }
    };
    enum Navi { Kept, Cleared, Aged };
    struct Row {
        const char* name;
        int code;
        bool withIncorrectBlock;
        bool disconnectFirst;
        std::vector<std::string> heard;
        Navi navi;
        qint64 status;
        bool retry;
        std::vector<qint64> told;  // the delegate and the modules, after the 10 of the connect
    };
    using namespace ZVConnectionStatus;
    // A refusal with no token-incorrect block runs no block but still tells TokenIncorrect; an
    // answer after the user disconnected runs no block, tells nothing and leaves SignedOut.
    const Row rows[] = {
        {"connected", 0, true, false, {"success u1"}, Kept, Connected, false, {Connected}},
        {"socket disconnected", 30011, true, false, {"error 30011"}, Aged, NotConnected, true, {NotConnected}},
        {"token incorrect without its block", 31004, false, false, {}, Kept, NotConnected, false, {TokenIncorrect}},
        {"navigation refused", 31006, true, false, {"error 31006"}, Cleared, NotConnected, true, {NotConnected}},
        {"answer after the user disconnected", 30003, true, true, {}, Kept, SignedOut, false, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        make();
        auto watch = std::make_shared<WatchStatus>();
        client->setWatchKitStatusDelegate(watch);
        cacheNavi("tok");
        Blocks blocks;
        client->connect(
            "tok", [&](const QString& u) { blocks.add("success " + u.toStdString()); },
            [&](int c) { blocks.add("error " + std::to_string(c)); },
            row.withIncorrectBlock ? ZVIMClient::TokenIncorrectBlock([&] { blocks.add("incorrect"); })
                                   : ZVIMClient::TokenIncorrectBlock());
        settle();
        auto* l = pendingConnect();
        ASSERT_TRUE(l);
        // Disconnecting here happens after the connect reached the core and before its answer
        // arrives.
        if (row.disconnectFirst)
            client->disconnect();
        statuses->seen.clear();
        module->statuses.clear();
        core.onNetworkThread([&] { l->OnConnectAck(row.code, "u1"); });
        settle();
        {
            std::lock_guard lock(blocks.mutex);
            EXPECT_EQ(blocks.heard, row.heard);
            EXPECT_TRUE(blocks.offMain) << "blocks run on the global queue";
        }
        EXPECT_EQ(client->getConnectionStatus(), row.status);
        EXPECT_EQ(client->hasReconnectTimer(), row.retry);
        EXPECT_EQ(navi.getNaviData() != nullptr, row.navi != Cleared);
        EXPECT_EQ(navi.needRequestNavi("key1", "tok"), row.navi != Kept);
        EXPECT_EQ(statuses->seen, row.told);
        EXPECT_EQ(module->statuses, std::vector<int>(row.told.begin(), row.told.end()));
        // The watch delegate hears the row's final status once, and nothing for the answer that
        // came after the disconnect.
        EXPECT_EQ(watch->seen, row.disconnectFirst ? std::vector<qint64>{} : std::vector<qint64>{row.status});

        // The blocks were released: a second answer without a connect call reaches none.
        core.onNetworkThread([&] { client->zvConnectAckListener()->OnConnectAck(row.code, "u1"); });
        settle();
        std::lock_guard lock(blocks.mutex);
        EXPECT_EQ(blocks.heard, row.heard);
        client.reset();
        navi.clearNaviData();
        core.clearLog();
    }
}

TEST_F(IMClientTest, TheNavigationAnswerIsAskedAgainOncePerConnectCall)
{
    struct Row {
        int code;
        int asked;  // navigation requests after two answers to one connect call
    };
    // Codes 0 and 31006 ask the navigation server once even after two answers to one connect call;
    // 30011 does not ask.
    for (const Row& row : {Row{0, 1}, Row{31006, 1}, Row{30011, 0}}) {
        SCOPED_TRACE(row.code);
        make();
        naviServer.clearLog();
        cacheNavi("tok");
        Outcome o;
        client->connect("tok", o.success(), o.error(), o.tokenIncorrect());
        settle();
        // Aged, so that a refresh asks the server (a fresh answer is reused).
        navi.setNaviDataOverTime();
        answerConnect(row.code);
        answerConnect(row.code);
        // A request of our own goes after any the answers started on the one navigation thread.
        std::atomic<bool> done{false};
        // The last numeric argument and the version text are passed as in the other direct
        // requests here; either callback marks the request done.
        ZVNaviThread::requestNavi(
            QUrl(naviServer.baseUrl() + "navi.xml"), "key1", "tok", "2.7.0", 10, [&](bool) { done = true; },
            [&](int, const QString&) { done = true; }, navi);
        ASSERT_TRUE(pf::runMainQueueUntil([&] { return done.load(); }, 10000));
        // The test's own request is the last of `asked + 1`, so waiting for that count guarantees
        // the refreshes started by the answers have arrived.
        ASSERT_TRUE(naviServer.waitForRequestCount(row.asked + 1));
        EXPECT_EQ(naviServer.requestCount(), row.asked + 1);
        settle();
        client.reset();
        navi.clearNaviData();
        core.clearLog();
    }
}

// A failed connect ages the kept answer: the retry asks the navigation server before it
// connects (a server that moved is found at once), and takes the kept address only when
// the navigation server cannot tell. A connection lost under a fresh answer is retried on
// it without asking.
TEST_F(IMClientTest, ARetryAfterAFailedConnectAsksWhereTheServerIsFirst)
{
    struct Row {
        const char* name;
        bool lostAfterConnecting;  // else the connect itself failed (30002)
        StubReply navigation;
        int asked;                // navigation requests by the retry
        const char* connectedTo;  // the retry's address; none: no connect
    };
    const StubReply moved = StubReply::raw(naviXml("127.0.0.1:4567").toUtf8(), "text/xml");
    // A moved server is found by the retry's single request; a failing navigation server leaves
    // the kept address; a refused token ends the retry without connecting; a loss under a fresh
    // answer reconnects without asking.
    const Row rows[] = {
        {"the server moved", false, moved, 1, "127.0.0.1:4567"},
        {"navigation failing", false, StubReply::raw("busy", "text/plain", 503), 1, "10.0.0.7:9000"},
        {"navigation refuses the token", false, StubReply::raw("<navi><code>403</code></navi>", "text/xml", 401), 1,
         nullptr},
        {"lost under a fresh answer", true, moved, 0, "10.0.0.7:9000"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        make();
        naviServer.clearLog();
        naviServer.setPathReply("/navi.xml", row.navigation);
        cacheNavi("tok");
        Outcome o;
        client->connect("tok", o.success(), o.error(), o.tokenIncorrect());
        settle();
        // Either the connect succeeds and the connection is then lost (30011), or the connect
        // itself fails with 30002; both leave a reconnect timer.
        if (row.lostAfterConnecting) {
            answerConnect(0);
            report(30011);
        } else {
            answerConnect(30002);
        }
        ASSERT_TRUE(client->hasReconnectTimer());
        statuses->seen.clear();
        // The first retry is due at 1000 ms; the further 100 ms matches the other reconnect tests.
        clock->advance(1000);
        settle();
        clock->advance(100);
        settle();
        // Waits up to 10 s for the retry's Connect or for the status to leave Connecting, since
        // the retry may first wait for the navigation server.
        ASSERT_TRUE(pf::runMainQueueUntil(
            [&] {
                return core.count("Connect") == 2 || client->getConnectionStatus() != ZVConnectionStatus::Connecting;
            },
            10000));
        settle();
        EXPECT_EQ(naviServer.requestCount(), row.asked);
        if (row.connectedTo) {
            ASSERT_EQ(core.count("Connect"), 2);
            const auto c = core.lastCall("Connect");
            // Host and port are rejoined so the row can name the address as one text.
            EXPECT_EQ(c->args.at(1) + ":" + c->args.at(2), row.connectedTo);
            answerConnect(0);
            EXPECT_EQ(client->getConnectionStatus(), ZVConnectionStatus::Connected);
        } else {
            EXPECT_EQ(core.count("Connect"), 1);
            // With the token refused there is no second Connect, the delegate last hears
            // TokenIncorrect and the token is gone.
            EXPECT_EQ(statuses->seen.back(), ZVConnectionStatus::TokenIncorrect);
            EXPECT_FALSE(client->currentToken());
        }
        // A refresh the connect started goes before a request of our own on the one
        // navigation thread: none reaches the next row's count.
        std::atomic<bool> done{false};
        ZVNaviThread::requestNavi(
            QUrl(naviServer.baseUrl() + "navi.xml"), "key1", "tok", "2.7.0", 10, [&](bool) { done = true; },
            [&](int, const QString&) { done = true; }, navi);
        ASSERT_TRUE(pf::runMainQueueUntil([&] { return done.load(); }, 10000));
        settle();
        client.reset();
        navi.clearNaviData();
        core.clearLog();
    }
}

TEST_F(IMClientTest, StatusChangesByStateAsATable)
{
    enum State { Connected, Connecting, Kicked, Disconnected, Suspended, Retrying };
    struct Row {
        const char* name;
        State state;
        int code;
        qint64 status;
        bool retry;
        std::vector<qint64> told;   // the delegate
        std::vector<qint64> watch;  // the watch delegate
    };
    namespace Status = ZVConnectionStatus;
    // While connecting a code changes nothing; kicked or signed out, only the watch hears; while
    // suspended the code is ignored; 10004 during a retry counts as connected and stops the retry.
    const Row rows[] = {
        {"connecting: only logged", Connecting, 30011, Status::Connecting, false, {}, {}},
        {"kicked: only the watch", Kicked, 30011, Status::KickedOff, true, {}, {Status::KickedOff}},
        {"disconnected by the user: only the watch",
         Disconnected,
         30011,
         Status::SignedOut,
         false,
         {},
         {Status::SignedOut}},
        {"suspended: ignored", Suspended, 31010, Status::NotConnected, false, {}, {}},
        {"10004 is connected and stops the retry",
         Retrying,
         10004,
         Status::Connected,
         false,
         {Status::Connected},
         {Status::Connected}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Outcome o;
        // The Connecting row leaves its connect unanswered; every other row starts from a
        // connected client.
        if (row.state == Connecting) {
            make();
            cacheNavi("tok");
            client->connect("tok", o.success(), o.error(), o.tokenIncorrect());
        } else {
            connected(o);
        }
        switch (row.state) {
        case Kicked:
            report(31010);
            break;
        case Disconnected:
            client->disconnect();
            break;
        case Suspended:
            appState.enterBackground();
            // 120000 ms in the background ends the grace, which the Suspended row needs before its
            // code arrives.
            clock->advance(120000);
            ASSERT_TRUE(client->isSuspended());
            break;
        case Retrying:
            report(30011);
            ASSERT_TRUE(client->hasReconnectTimer());
            break;
        default:
            break;
        }
        // A fresh watch delegate after the setup, so it hears only what the row's code causes.
        auto watch = std::make_shared<WatchStatus>();
        client->setWatchKitStatusDelegate(watch);
        statuses->seen.clear();
        std::vector<QString> lines;
        ZVLogger::sharedLogger().setConsoleSink([&](const QString& l) { lines.push_back(l); });
        report(row.code);
        ZVLogger::sharedLogger().setConsoleSink(nullptr);
        EXPECT_EQ(client->getConnectionStatus(), row.status);
        EXPECT_EQ(client->hasReconnectTimer(), row.retry);
        EXPECT_EQ(statuses->seen, row.told);
        EXPECT_EQ(watch->seen, row.watch);
        // Every row, ignored ones included, is expected to log the code after
        // "ZVConnectionStatusChangeListener ==>".
        const bool logged = std::any_of(lines.begin(), lines.end(), [&](const QString& l) {
            return l.contains(QString("ZVConnectionStatusChangeListener ==>%1").arg(row.code));
        });
        EXPECT_TRUE(logged);
        // Restores the foreground so the next row is not made in the background.
        if (row.state == Suspended)
            appState.enterForeground();
        settle();
        client.reset();
        // The Connecting row's connect, and any a row started, is answered before the next row
        // looks for a pending one.
        answerPendingConnects();
        navi.clearNaviData();
        core.clearLog();
    }
}

// Run once under ThreadSanitizer (see the note of this change): the receive chain and
// the discussion refreshes it starts, while navigation answers on the navigation thread
// reconfigure location sharing (which registers its contents with the registry).
TEST_F(IMClientTest, ReceivingAndDiscussionRefreshesWhileTheNavigationThreadReconfiguresLocation)
{
    make();
    auto recorder = std::make_shared<ReceiveRecorder>();
    recorder->client = client.get();
    client->setReceiveMessageDelegate(recorder, {});
    std::atomic<int> reloads{0};
    // The observer is keyed by the address of `reloads` and is removed before `reloads` goes out
    // of scope.
    pf::NotificationCenter::defaultCenter().addObserver(&reloads, ZVIMClient::needReloadDiscussionListNotification(),
                                                        [&](const pf::Notification&) { ++reloads; });
    naviServer.setPathReply("/navi.xml", StubReply::raw(naviXml().toUtf8(), "text/xml"));
    // Counted before the refreshes, because initialisation has already registered its own types.
    const int registeredBefore = core.count("RegisterMessageType");

    constexpr int kRefreshes = 8, kRounds = 20;
    std::atomic<int> navigated{0};
    // Eight requests under tokens "tok0" to "tok7", each answered with the same server, run on the
    // navigation thread while the network thread below delivers messages.
    for (int i = 0; i < kRefreshes; ++i)
        ZVNaviThread::requestNavi(
            QUrl(naviServer.baseUrl() + "navi.xml"), "key1", QString("tok%1").arg(i), "2.7.0", 10,
            [&](bool) { ++navigated; }, [&](int, const QString&) { ++navigated; }, navi);
    std::thread network([&] {
        Zuvonet::MessageRecord text;
        text.targetId = text.senderId = "u2";
        text.objectName = "ZV:TxtMsg";
        text.content = R"({"content":"麦田"})";
        text.conversationType = 1;
        text.received = true;
        Zuvonet::MessageRecord notice = text;
        notice.targetId = "disc";
        notice.objectName = "ZV:DizNtf";
        notice.content = R"({"type":1,"operator":"u2","extension":"u3"})";
        notice.conversationType = 2;
        Zuvonet::DiscussionRecord answer;
        answer.discussionId = "disc";
        answer.name = "田间";
        answer.memberIds = "u2\nu3";
        // Each round delivers a text and then a discussion notice as one batch of two, the notice
        // last with a count of 0.
        for (int i = 0; i < kRounds; ++i) {
            core.messageListener()->OnReceived(text, 1, false, false);
            core.messageListener()->OnReceived(notice, 0, false, false);
            // The refresh that notice started, answered from here as the core would.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            // Waits up to 10 s for the (i+1)-th info request, so each answer goes to the request
            // that round's notice started.
            while (core.count("GetDiscussionInfo") < i + 1 && std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
            if (auto* l = core.listener<Zuvonet::DiscussionInfoListener>("GetDiscussionInfo"))
                l->OnDiscussionInfo(answer, 1);
        }
    });
    EXPECT_TRUE(pf::runMainQueueUntil([&] { return navigated.load() == kRefreshes; }, 20000));
    network.join();
    settle();
    // The discussion refreshes finish on their own queue, which is flushed before the counts are
    // read.
    client->discussionQueue().sync([] {});
    pf::NotificationCenter::defaultCenter().removeObserver(&reloads);

    {
        std::lock_guard lock(recorder->mutex);
        // Every round's text and notice reach the delegate: 2 × 20 = 40 messages.
        EXPECT_EQ(recorder->messages.size(), size_t(2 * kRounds)) << "the notices reach the app too";
    }
    EXPECT_EQ(core.count("GetDiscussionInfo"), kRounds);
    EXPECT_EQ(reloads.load(), kRounds);
    // Each of the eight navigation answers registers the five location contents again, 5 × 8 = 40
    // registrations beyond the count taken before.
    EXPECT_EQ(core.count("RegisterMessageType") - registeredBefore, 5 * kRefreshes)
        << "each answer registers the five location contents again";
    EXPECT_TRUE(client->realTimeLocationService()->isConfigured());
}

}  // namespace
