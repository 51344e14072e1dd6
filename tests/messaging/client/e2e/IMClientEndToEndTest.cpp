// The facade over the real core: navigation from a loopback HTTP server, the messaging
// server on loopback, connect, refused token, redirect, drop with back-off, kick.
#include "messaging/client/base/ZVUtilities.h"
#include "messaging/client/config/ZVLocalConfiguration.h"
#include "messaging/client/content/ZVCommandMessages.h"
#include "messaging/client/content/ZVLocationFileMessages.h"
#include "messaging/client/content/ZVMediaMessages.h"
#include "messaging/client/content/ZVTextMessage.h"
#include "messaging/client/core/ZVCore.h"
#include "messaging/client/ext/ZuvoIMLibExtensionManager.h"
#include "messaging/client/ext/ZuvoIMLibExtensionModule.h"
#include "messaging/client/facade/ZVIMClient.h"
#include "messaging/client/facade/ZVIMClientDelegates.h"
#include "messaging/client/facade/ZVKeptWrites.h"
#include "messaging/client/facade/ZVMediaService.h"
#include "messaging/client/facade/ZVUserWrites.h"
#include "messaging/client/navi/ZVNaviDataManager.h"
#include "messaging/client/navi/ZVNaviThread.h"
#include "messaging/client/records/ZVMessage.h"
#include "messaging/client/records/ZVStatus.h"
#include "messaging/core/api/ResultCodes.h"
#include "messaging/core/base/Clock.h"
#include "messaging/core/base/FakeClock.h"
#include "messaging/core/base/ProtocolLog.h"
#include "messaging/core/client/ClientCore.h"
#include "messaging/core/net/Channel.h"
#include "messaging/core/store/MessageStore.h"
#include "messaging/core/store/StoreVfs.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/AppState.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/messaging/core/store/StoreRefusals.h"
#include "tests/support/FakeApiServer.h"
#include "tests/support/ScopedObserver.h"
#include "tests/support/messaging/FakeMessagingScripts.h"
#include "tests/support/messaging/FakeMessagingServer.h"
#include "tests/support/messaging/WaveSound.h"
#include "tests/support/syscalls/SystemCalls.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sqlite3.h>
#include <thread>

namespace {

using farmlink::test::StubReply;

struct StatusRecorder : ZVConnectionStatusChangeDelegate {
    std::vector<qint64> seen;
    void onConnectionStatusChanged(qint64 status) override { seen.push_back(status); }
};

class IMClientEndToEndTest : public ::testing::Test {
protected:
    Zuvonet::FakeClock coreClock;
    std::unique_ptr<Zuvonet::ScopedClock> scopedCoreClock;
    fakemsg::FakeMessagingServer server;
    fakemsg::ScriptedService service{server};
    farmlink::test::FakeApiServer naviServer;
    QTemporaryDir dir;
    pf::UserDefaults settings{dir.filePath("settings")};
    ZVNaviDataManager navi{settings};
    ZuvoIMLibExtensionManager extensions{{}};
    ZVLocalConfiguration config{QVariantMap()};
    std::shared_ptr<pf::FakeClock> clock = std::make_shared<pf::FakeClock>();
    pf::AppState appState;
    std::shared_ptr<StatusRecorder> statuses = std::make_shared<StatusRecorder>();
    std::shared_ptr<ZVIMClient> client;

    std::atomic<int> successes{0}, errors{0}, incorrect{0}, lastError{0};
    QString userId;
    QString appKey;

    void SetUp() override
    {
        coreClock.SetAutoAdvance(true);
        scopedCoreClock = std::make_unique<Zuvonet::ScopedClock>(coreClock);
        Zuvonet::SetIdleSelectInterval(5);
        ASSERT_TRUE(naviServer.start());
        serveNavi(server.port());

        client = makeClient();
        // A key of its own per run: each gets fresh store folders.
        static int runs = 0;
        appKey = QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                 QString::number(++runs);
        client->initIMClientWithAppKey(appKey);
        // The kept file opened before the case writes (a write meanwhile is kept).
        client->userWrites()->waitForKeeping();
        client->setZVConnectionStatusChangeDelegate(statuses);
    }

    std::shared_ptr<ZVIMClient> makeClient()
    {
        ZVIMClient::Environment env;
        env.clock = clock;
        env.settings = &settings;
        env.navi = &navi;
        env.configuration = &config;
        env.extensions = &extensions;
        env.appState = &appState;
        env.naviServer = QUrl(naviServer.baseUrl() + "navi.xml");
        return ZVIMClient::create(env);
    }

    void TearDown() override
    {
        client->logout();
        Zuvonet::DestroyChannel(2);
        EXPECT_TRUE(fakemsg::WaitUntil([] { return Zuvonet::LiveChannelThreads() == 0; }, std::chrono::seconds(10)));
        settle();
        Zuvonet::ResetCurrentClient();
        Zuvonet::GetMessageStore().CloseMessageStore();
        Zuvonet::CloseProtocolLog();
        client.reset();
        pf::drainMainQueue();
        naviServer.stop();
        Zuvonet::SetIdleSelectInterval(1000);
        scopedCoreClock.reset();
    }

    void serveNavi(int port)
    {
        naviServer.setPathReply("/navi.xml",
                                StubReply::raw(QString("<navi><code>200</code><server>127.0.0.1:%1</server>"
                                                       "<uploadServer>http://127.0.0.1:1/</uploadServer></navi>")
                                                   .arg(port)
                                                   .toUtf8(),
                                               "text/xml"));
    }

    // The navigation names the upload host (the loopback HTTP server, each upload answered
    // "pic-1"); the messaging server hands out the upload token and the address.
    void serveUploads()
    {
        const QUrl base(naviServer.baseUrl());
        naviServer.setPathReply("/navi.xml",
                                StubReply::raw(QString("<navi><code>200</code><server>127.0.0.1:%1</server>"
                                                       "<uploadServer>127.0.0.1:%2</uploadServer></navi>")
                                                   .arg(server.port())
                                                   .arg(base.port())
                                                   .toUtf8(),
                                               "text/xml"));
        naviServer.setPathReply("/", StubReply::json(QJsonObject{{"name", "pic-1"}}));
        server.SetReply("qnTkn", fakemsg::Answered(0, fakemsg::EncodeToken(0, "upload-token")));
        server.SetReply("qnUrl",
                        fakemsg::Answered(0, fakemsg::EncodeStartTime(naviServer.baseUrl().toStdString() + "pic-1")));
    }
    // The bytes of each upload the upload host had.
    std::vector<QByteArray> uploaded() const
    {
        std::vector<QByteArray> out;
        for (const auto& request : naviServer.requestsForPath("/"))
            for (const auto& part : request.parts)
                if (part.name == "file")
                    out.push_back(part.content);
        return out;
    }

    void settle()
    {
        pf::drainMainQueue(200);
        if (client) {
            client->reconnectQueue().sync([] {});
            client->globalQueue().sync([] {});
        }
        pf::drainMainQueue(200);
    }

    bool waitFor(const std::function<bool()>& done, int ms = 10000)
    {
        return pf::runMainQueueUntil(
            [&] {
                if (client) {
                    client->reconnectQueue().sync([] {});
                    client->globalQueue().sync([] {});
                }
                return done();
            },
            ms);
    }

    void connect(const QString& token)
    {
        client->connectWithToken(
            token,
            [this](const QString& u) {
                userId = u;
                ++successes;
            },
            [this](int code) {
                lastError = code;
                ++errors;
            },
            [this] { ++incorrect; });
    }

    // Moves the facade's clock on in small steps until `done` holds (real time bounded).
    bool advanceUntil(const std::function<bool()>& done)
    {
        for (int i = 0; i < 400; ++i) {
            if (waitFor(done, 25))
                return true;
            clock->advance(100);
        }
        return false;
    }

    void expectSentOnceAfterTheNextStart(const QString& peer, const QString& text);
    // One write of a stand-in app process ("picture", "picture-app", "file", "voice",
    // "place"), kept at a moment ("lock", "connecting"), the app ending as told.
    struct KeptRow {
        QByteArray ending, what, when;
        bool uploadRefused = false;
    };
    void expectKeptOutlivesTheAppAndGoesOnce(const std::vector<KeptRow>& rows);
    // One write of a kind ("picture", "file", "voice", "text") kept under a lock, the app
    // killed before and after each flush and each write of a commit's frames of its way from
    // the call to "sent". At their starts ("before"), their ends ("after"), or both; of the
    // way's points, every `shares`-th from the `share`-th (from 0) on, so that a case's work
    // stays bounded.
    void expectEachKillShowsOnceAndGoesOnce(const QByteArray& what,
                                            const std::vector<const char*>& stages = {"before", "after"}, int share = 0,
                                            int shares = 1);
    void runWriterUnderLock(const QByteArray& what, const QString& key, const QString& peer,
                            const std::map<QString, QString>& env, QByteArrayList& said);
    // The four endings, under a lock and while connecting, for one kind.
    static std::vector<KeptRow> everyEnding(const char* what)
    {
        std::vector<KeptRow> rows;
        // (Signed out while the first connect is under way, the token is gone and what it
        // kept is set aside: WhatAGoneTokenKeptIsSetAsideAndToldOnce.)
        for (const char* when : {"lock", "connecting"})
            for (const char* ending : {"kill", "quit", "exit", "logout"})
                if (QByteArray(when) != "connecting" || QByteArray(ending) != "logout")
                    rows.push_back({ending, what, when});
        return rows;
    }

    // The app ends (its engine goes, no sign-out) and starts again on the same home.
    void endTheApp()
    {
        Zuvonet::DestroyChannel(2);
        ASSERT_TRUE(fakemsg::WaitUntil([] { return Zuvonet::LiveChannelThreads() == 0; }, std::chrono::seconds(10)));
        settle();
        client.reset();
        pf::drainMainQueue();
        Zuvonet::ResetCurrentClient();
    }
    void startAgain(const QString& key)
    {
        client = makeClient();
        client->initIMClientWithAppKey(key);
        // The kept file opened before the case writes (a write meanwhile is kept).
        client->userWrites()->waitForKeeping();
        client->setZVConnectionStatusChangeDelegate(statuses);
    }
    // Signs out and in with another token (past the core's reuse of a fresh channel).
    void signInAs(const QString& token)
    {
        client->logout();
        settle();
        coreClock.Advance(3000);
        connect(token);
        ASSERT_TRUE(waitFor([&] { return client->getConnectionStatus() == ZVConnectionStatus::Connected; }));
    }

    // Lets a scheduled reconnect fire and waits for the server to see it.
    void fireReconnect(int connections)
    {
        ASSERT_TRUE(client->hasReconnectTimer());
        for (int i = 0; i < 70 && server.connectionCount() < connections; ++i) {
            clock->advance(1000);
            settle();
        }
        ASSERT_TRUE(server.WaitForConnections(connections));
    }
};

TEST_F(IMClientEndToEndTest, ConnectsThroughNavigation)
{
    server.SetConnAck(0, "farmer-1");
    connect("token-1");
    ASSERT_TRUE(waitFor([&] { return successes > 0 || errors > 0; }));
    EXPECT_EQ(successes, 1);
    EXPECT_EQ(userId, "farmer-1");
    EXPECT_EQ(client->getConnectionStatus(), ZVConnectionStatus::Connected);
    EXPECT_EQ(client->currentUserId(), "farmer-1");
    EXPECT_EQ(statuses->seen.back(), ZVConnectionStatus::Connected);
    ASSERT_TRUE(server.lastConnect());
    EXPECT_EQ(naviServer.requestCount(), 1);
}

// The app frees its navigation cache once the facade is gone: an answer still on its way
// then writes nothing into it.
TEST_F(IMClientEndToEndTest, ANavigationAnswerComingAfterTheFacadeIsGoneWritesNothing)
{
    naviServer.holdReplies();
    connect("token-1");
    ASSERT_TRUE(naviServer.waitForRequestCount(1));
    client.reset();
    pf::drainMainQueue();
    naviServer.releaseReplies();
    // Another answer through the same thread and queue, asked for after the first was let go.
    pf::UserDefaults otherSettings{dir.filePath("other-settings")};
    ZVNaviDataManager other{otherSettings};
    std::atomic<bool> answered{false};
    ZVNaviThread::requestNavi(
        QUrl(naviServer.baseUrl() + "navi.xml"), appKey, "token-2", "1", 10.0, [&](bool) { answered = true; },
        [&](int, const QString&) { answered = true; }, other);
    ASSERT_TRUE(fakemsg::WaitUntil([&] { return answered.load(); }, std::chrono::seconds(60)));
    ZVNaviThread::networkThread()->sync([] {});
    EXPECT_TRUE(other.isServerAvailable(QStringLiteral("cmp")));
    EXPECT_FALSE(navi.isServerAvailable(QStringLiteral("cmp")));
    startAgain(appKey);
}

TEST_F(IMClientEndToEndTest, RefusedTokenIsDroppedAndReported)
{
    server.SetConnAck(4);
    connect("token-1");
    ASSERT_TRUE(waitFor([&] { return incorrect > 0 || errors > 0; }));
    EXPECT_EQ(incorrect, 1);
    EXPECT_EQ(client->getConnectionStatus(), ZVConnectionStatus::NotConnected);
    EXPECT_FALSE(client->currentToken());
    EXPECT_FALSE(client->hasReconnectTimer());
}

TEST_F(IMClientEndToEndTest, RedirectForgetsTheNavigationAndConnectsToTheNewServer)
{
    fakemsg::FakeMessagingServer second;
    second.SetConnAck(0, "farmer-2");
    server.SetConnAck(6);
    connect("token-1");
    ASSERT_TRUE(waitFor([&] { return errors > 0; }));
    EXPECT_EQ(lastError, 31006);
    // The unforced request after a redirect finds the new server: counted as changed,
    // so the facade reconnects at once.
    serveNavi(second.port());
    coreClock.Advance(3000);  // past the core's reuse of a fresh channel
    // The engine's clock moves with the facade's: a retry that reached the old server again
    // before the new address came (a slow machine) makes a fresh channel, which the engine
    // reuses ("too soon") until its own clock moves on.
    const auto linked = [&] { return client->getConnectionStatus() == ZVConnectionStatus::Connected; };
    for (int i = 0; i < 400 && !waitFor(linked, 25); ++i) {
        clock->advance(100);
        coreClock.Advance(100);
    }
    ASSERT_TRUE(linked());
    EXPECT_EQ(second.connectionCount(), 1);
    EXPECT_EQ(client->currentUserId(), "farmer-2");
}

TEST_F(IMClientEndToEndTest, DropThenBackOffReconnect)
{
    server.SetConnAck(0, "farmer-1");
    connect("token-1");
    ASSERT_TRUE(waitFor([&] { return client->getConnectionStatus() == ZVConnectionStatus::Connected; }));
    server.CloseClient(false);
    ASSERT_TRUE(waitFor([&] {
        return client->getConnectionStatus() == ZVConnectionStatus::NotConnected && client->hasReconnectTimer();
    }));
    EXPECT_EQ(client->retryCount(), 1);
    // The dropped channel stays the core's until a connect replaces it; one within its
    // first seconds of core time would be refused as too soon, and core time moves only
    // as fast as the loaded machine lets its threads run.
    coreClock.Advance(3000);  // past the core's reuse of a fresh channel
    fireReconnect(2);
    ASSERT_TRUE(waitFor([&] { return client->getConnectionStatus() == ZVConnectionStatus::Connected; }));
    EXPECT_EQ(client->retryCount(), 0);
    EXPECT_EQ(successes, 1) << "the app's success was for the first connect only";
}

TEST_F(IMClientEndToEndTest, KickPutsTheClientOffUntilTheAppConnectsAgain)
{
    server.SetConnAck(0, "farmer-1");
    connect("token-1");
    ASSERT_TRUE(waitFor([&] { return client->getConnectionStatus() == ZVConnectionStatus::Connected; }));
    ASSERT_TRUE(server.SendDisconnect(1));
    ASSERT_TRUE(waitFor([&] { return client->getConnectionStatus() == ZVConnectionStatus::KickedOff; }));
    clock->advance(70000);
    settle();
    EXPECT_EQ(server.connectionCount(), 1) << "no reconnect while put off";
    coreClock.Advance(3000);  // past the core's reuse of a fresh channel
    connect("token-1");
    ASSERT_TRUE(waitFor([&] { return client->getConnectionStatus() == ZVConnectionStatus::Connected; }));
    EXPECT_EQ(server.connectionCount(), 2);
}

TEST_F(IMClientEndToEndTest, TextIsStoredSendingThenSentWithTheServersId)
{
    server.SetConnAck(0, "farmer-1");
    connect("token-1");
    ASSERT_TRUE(waitFor([&] { return client->getConnectionStatus() == ZVConnectionStatus::Connected; }));

    qint64 acknowledged = -1;
    server.SetHoldReplies(true);  // the acknowledgement waits until the row was read
    auto message = client->sendMessage(1, "farmer-2", ZVTextMessage::messageWithContent(QString("今天浇水了吗？")),
                                       std::nullopt, std::nullopt, [&](qint64 id) { acknowledged = id; }, {});
    ASSERT_GT(message->messageId, 0);
    Zuvonet::MessageRecord stored;
    ASSERT_TRUE(client->core().GetMessage(message->messageId, stored));
    EXPECT_EQ(stored.sentStatus, ZVSentStatus::Sending);
    ASSERT_TRUE(server.WaitForCount(fakemsg::kPublish, 1));
    server.SetHoldReplies(false);
    server.ReleaseHeld();

    ASSERT_TRUE(waitFor([&] { return acknowledged == message->messageId; }));
    EXPECT_EQ(message->sentStatus, ZVSentStatus::Sent);
    EXPECT_EQ(message->messageUId, "uid-1");
    ASSERT_TRUE(client->core().GetMessage(message->messageId, stored));
    EXPECT_EQ(stored.sentStatus, ZVSentStatus::Sent);
    EXPECT_EQ(stored.uid, "uid-1");
    ASSERT_EQ(server.packetsOfType(fakemsg::kPublish).size(), 1u);
    EXPECT_EQ(server.packetsOfType(fakemsg::kPublish)[0].topic, "ppMsgP");
}

// Another connection holds the store's write lock for a while (on the engine's clock): the
// texts and the draft written meanwhile on the main thread wait for nothing there, and none
// is lost: once it frees, each text has its row, in the order written, and goes once.
TEST_F(IMClientEndToEndTest, TextsAndADraftWrittenWhileAnotherConnectionHoldsTheStoreAreKeptInOrderAndSentOnce)
{
    // The longest the main thread may wait for a lock it cannot have: two frames of sleep,
    // and (generously, for a busy machine) well under the seconds a wait for the lock took.
    constexpr long long kTwoFramesUs = 33000;
    constexpr qint64 kGenerousMs = 2500;
    const struct {
        const char* peer;
        int lockMs;
    } rows[] = {{"peer-6s", 6000}, {"peer-10s", 10000}, {"peer-60s", 60000}};
    server.SetConnAck(0, "farmer-1");
    connect("token-1");
    ASSERT_TRUE(waitFor([&] { return client->getConnectionStatus() == ZVConnectionStatus::Connected; }));
    const std::string path = Zuvonet::GetMessageStore().DatabasePath();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.peer);
        const QString peer = QString::fromUtf8(row.peer);
        const QStringList texts{peer + " 一", peer + " 二", peer + " 三"};
        std::vector<std::shared_ptr<ZVMessage>> sent;
        std::map<ZVMessage*, int> toldStored, toldSent, toldFailed;
        auto writer = std::make_unique<Zuvonet::testing::HeldWriter>(path);
        for (const QString& text : texts) {
            const long long slept = Zuvonet::StoreSleptMicroseconds();
            QElapsedTimer call;
            call.start();
            sent.push_back(client->sendMessage(
                1, peer, ZVTextMessage::messageWithContent(text), std::nullopt, std::nullopt,
                [&](const std::shared_ptr<ZVMessage>& m) { ++toldSent[m.get()]; },
                [&](int, const std::shared_ptr<ZVMessage>& m) { ++toldFailed[m.get()]; },
                [&](const std::shared_ptr<ZVMessage>& m) { ++toldStored[m.get()]; }));
            EXPECT_LE(Zuvonet::StoreSleptMicroseconds() - slept, kTwoFramesUs) << text.toStdString();
            EXPECT_LT(call.elapsed(), kGenerousMs) << text.toStdString();
            ASSERT_TRUE(sent.back());
            EXPECT_EQ(sent.back()->sentStatus, ZVSentStatus::Sending);
        }
        const long long slept = Zuvonet::StoreSleptMicroseconds();
        QElapsedTimer call;
        call.start();
        EXPECT_TRUE(client->saveTextMessageDraft(1, peer, QString("没写完的")));
        EXPECT_LE(Zuvonet::StoreSleptMicroseconds() - slept, kTwoFramesUs);
        EXPECT_LT(call.elapsed(), kGenerousMs);
        // Read back as written while the store cannot have it yet.
        EXPECT_EQ(client->getTextMessageDraft(1, peer), QString("没写完的"));
        coreClock.Advance(row.lockMs);
        settle();
        // Nothing went without its row.
        for (const auto& m : sent)
            EXPECT_EQ(toldSent[m.get()] + toldFailed[m.get()], 0);
        writer.reset();

        ASSERT_TRUE(waitFor([&] {
            return std::all_of(sent.begin(), sent.end(), [&](const auto& m) { return toldSent[m.get()] > 0; });
        }));
        settle();
        for (const auto& m : sent) {
            EXPECT_GT(m->messageId, 0);
            EXPECT_EQ(m->sentStatus, ZVSentStatus::Sent);
            EXPECT_EQ(toldSent[m.get()], 1);
            EXPECT_EQ(toldFailed[m.get()], 0);
            EXPECT_LE(toldStored[m.get()], 1);
        }
        // Each went to the server once, in the order written. The server logs a packet once it
        // has answered it, so the log can trail the "sent".
        const auto published = [&] {
            QStringList out;
            for (const auto& p : server.packetsOfType(fakemsg::kPublish)) {
                const std::string payload(p.payload.begin(), p.payload.end());
                for (const QString& text : texts)
                    if (p.targetId == row.peer && payload.find(text.toStdString()) != std::string::npos)
                        out << text;
            }
            return out;
        };
        EXPECT_TRUE(waitFor([&] { return published().size() >= texts.size(); }));
        settle();
        EXPECT_EQ(published(), texts);
        // The history read afresh holds all three, in order (newest first).
        const auto history = client->getLatestMessages(1, peer, 10);
        ASSERT_TRUE(history);
        QStringList stored;
        for (auto it = history->rbegin(); it != history->rend(); ++it)
            if (auto* text = dynamic_cast<ZVTextMessage*>((*it)->content.get()))
                stored << text->content.value_or(QString());
        EXPECT_EQ(stored, texts);
        for (int i = 0; i < int(sent.size()) && i < int(history->size()); ++i) {
            EXPECT_EQ(history->at(int(history->size()) - 1 - i)->messageId, sent[i]->messageId);
            EXPECT_EQ(history->at(int(history->size()) - 1 - i)->sentStatus, ZVSentStatus::Sent);
        }
        EXPECT_EQ(client->getTextMessageDraft(1, peer), QString("没写完的"));
        // Written after the texts, in the order written.
        std::string onFile;
        EXPECT_TRUE(
            waitFor([&] { return client->core().GetTextMessageDraft(row.peer, 1, onFile) && !onFile.empty(); }));
        EXPECT_EQ(onFile, "没写完的");
    }
}

// The server answers a connect only once told how: what is written meanwhile is written
// while the engine connects. Opened (unanswered: code 3) when it goes, so no reader waits.
struct ConnectGate {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<uint16_t> code;
    void open(uint16_t answer)
    {
        std::lock_guard lock(mutex);
        if (!code)
            code = answer;
        changed.notify_all();
    }
};

std::shared_ptr<ConnectGate> holdConnects(fakemsg::FakeMessagingServer& server)
{
    auto gate = std::make_shared<ConnectGate>();
    server.SetConnectHandler(
        [gate](int, const fakemsg::ConnectInfo&) -> std::optional<std::pair<uint16_t, std::string>> {
            std::unique_lock lock(gate->mutex);
            gate->changed.wait_for(lock, std::chrono::seconds(60), [&] { return gate->code.has_value(); });
            return std::make_pair(gate->code.value_or(3), std::string("farmer-1"));
        });
    return gate;
}

// The network answers nothing while it lives: the navigation host (its answer asked for again
// first) and the messaging server hold theirs until `let` runs; whatever ends the case, its end
// lets them go, the held connect refused (3).
class HeldNetwork {
public:
    HeldNetwork(ZVNaviDataManager& navi, farmlink::test::FakeApiServer& naviServer,
                fakemsg::FakeMessagingServer& server)
        : naviServer_(naviServer)
    {
        navi.setNaviDataOverTime();
        naviServer_.holdReplies();
        gate_ = holdConnects(server);
    }
    ~HeldNetwork() { let(3); }
    HeldNetwork(const HeldNetwork&) = delete;
    HeldNetwork& operator=(const HeldNetwork&) = delete;
    // Navigation answers; the held connect answers `code` (a later let changes nothing).
    void let(uint16_t code)
    {
        naviServer_.releaseReplies();
        gate_->open(code);
    }

private:
    farmlink::test::FakeApiServer& naviServer_;
    std::shared_ptr<ConnectGate> gate_;
};

// The publishes of `text` the server had.
int publishesOf(fakemsg::FakeMessagingServer& server, const QString& text)
{
    int n = 0;
    for (const auto& p : server.packetsOfType(fakemsg::kPublish)) {
        const std::string payload(p.payload.begin(), p.payload.end());
        n += payload.find(text.toStdString()) != std::string::npos;
    }
    return n;
}

// What the app itself stores before a send (a saved message, a picture) while another
// connection holds the store: the main thread waits a frame at most; a saved message no row
// holds is told failed and never goes, a picture is kept (neither uploaded nor sent yet).
TEST_F(IMClientEndToEndTest,
       WhatTheAppStoresBeforeASendWhileAnotherConnectionHoldsTheStoreWaitsForNothingAndNeverGoesWithoutARow)
{
    // Two frames of the store's own sleep; generously (a busy machine) well under the
    // seconds a wait for the lock took.
    constexpr long long kTwoFramesUs = 33000;
    constexpr qint64 kGenerousMs = 2500;
    using Send = std::function<std::shared_ptr<ZVMessage>(ZVIMClient&, ZVIMClient::SendError)>;
    auto picture = [] {
        QImage image(40, 20, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        return ZVImageMessage::messageWithImage(image);
    };
    const struct {
        const char* name;
        QString text;  // what the server would see of it
        bool kept;     // kept until the lock frees (a picture), else failed
        Send send;
    } cases[] = {
        {"saved, then sent", QStringLiteral("存下再发"), false,
         [](ZVIMClient& c, ZVIMClient::SendError error) {
             auto m = c.insertOutgoingMessage(1, "peer-l", ZVSentStatus::Sending,
                                              ZVTextMessage::messageWithContent(QStringLiteral("存下再发")));
             return c.sendSavedMessage(m, std::nullopt, std::nullopt, std::nullopt, {}, std::move(error));
         }},
        {"a picture the engine uploads", QString(), true,
         [picture](ZVIMClient& c, ZVIMClient::SendError error) {
             return c.sendMediaMessage(1, "peer-l", picture(), std::nullopt, std::nullopt, {}, {}, std::move(error));
         }},
        {"a picture the app uploads", QString(), true,
         [picture](ZVIMClient& c, ZVIMClient::SendError error) {
             return c.sendImageMessage(
                 1, "peer-l", picture(), std::nullopt, std::nullopt,
                 [](const std::shared_ptr<ZVUploadImageStatusListener>&) { ADD_FAILURE() << "uploaded"; }, {}, {},
                 std::move(error));
         }},
    };
    server.SetConnAck(0, "farmer-1");
    connect("token-1");
    ASSERT_TRUE(waitFor([&] { return client->getConnectionStatus() == ZVConnectionStatus::Connected; }));
    Zuvonet::testing::HeldWriter writer(Zuvonet::GetMessageStore().DatabasePath());
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const long long slept = Zuvonet::StoreSleptMicroseconds();
        QElapsedTimer call;
        call.start();
        int failed = 0;
        const auto m = row.send(*client, [&](int code, qint64) {
            EXPECT_EQ(code, Zuvonet::kErrStoreOpenFailed);
            ++failed;
        });
        EXPECT_LE(Zuvonet::StoreSleptMicroseconds() - slept, kTwoFramesUs);
        EXPECT_LT(call.elapsed(), kGenerousMs);
        ASSERT_TRUE(m);
        if (row.kept) {
            settle();
            EXPECT_EQ(failed, 0);
            EXPECT_EQ(m->sentStatus, ZVSentStatus::Sending);
            EXPECT_TRUE(ZVKeptWrites::isKeptId(m->messageId)) << m->messageId;
            continue;
        }
        ASSERT_TRUE(waitFor([&] { return failed > 0; }));
        EXPECT_EQ(failed, 1);
        EXPECT_EQ(m->sentStatus, ZVSentStatus::Failed);
        EXPECT_LE(m->messageId, 0);
    }
    settle();
    EXPECT_EQ(publishesOf(server, QStringLiteral("存下再发")), 0);
    EXPECT_TRUE(server.packetsOfType(fakemsg::kPublish).empty());
    // Signed out before the lock frees: what is kept stays for the next sign-in.
    client->logout();
    settle();
}

// What the conversation holds as the app reads it afresh: the texts and their statuses.
// The writer app in a process of its own, and its word line by line (each wait bounded only
// for a machine that never gets there).
struct WriterApp {
    QProcess process;
    QByteArray said;
    explicit WriterApp(const QStringList& arguments, const std::map<QString, QString>& environment = {})
    {
        process.setProgram(QStringLiteral(ZV_TEXT_WRITER));
        process.setArguments(arguments);
        if (!environment.empty()) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            for (const auto& [name, value] : environment)
                env.insert(name, value);
            process.setProcessEnvironment(env);
        }
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start();
    }
    QByteArray line()
    {
        while (!said.contains('\n') && process.waitForReadyRead(60000))
            said += process.readAllStandardOutput();
        const int end = int(said.indexOf('\n'));
        const QByteArray first = said.left(end);
        said.remove(0, end + 1);
        return first;
    }
    // Ends it as a SIGKILL would (nothing of the app runs after it) or waits for it to end
    // by itself; an app that ends by itself ends cleanly, whatever its engine was doing.
    void end(bool kill)
    {
        if (kill)
            process.kill();
        ASSERT_TRUE(process.waitForFinished(60000));
        if (kill) {
            EXPECT_EQ(process.exitStatus(), QProcess::CrashExit);
        } else {
            EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(process.exitCode(), 0);
        }
    }
};

QStringList conversationOf(ZVIMClient& client, const QString& peer)
{
    QStringList out;
    const auto latest = client.getLatestMessages(1, peer, 50);
    if (!latest)
        return out;
    for (auto it = latest->rbegin(); it != latest->rend(); ++it)
        if (auto* text = dynamic_cast<ZVTextMessage*>((*it)->content.get()))
            out << QString("%1 %2").arg(text->content.value_or(QString())).arg((*it)->sentStatus);
    return out;
}

// Written while the engine connects and the screen gone before the connect answers: the
// engine kept the text, and sends it once connected; the conversation is listed.
TEST_F(IMClientEndToEndTest, ATextWrittenWhileConnectingOutlivesItsScreenAndGoesOnceConnected)
{
    auto gate = holdConnects(server);
    connect("token-1");
    ASSERT_TRUE(waitFor([&] { return server.connectionCount() >= 1; }));
    ASSERT_EQ(client->getConnectionStatus(), ZVConnectionStatus::Connecting);
    const QString text = QStringLiteral("明天来拉玉米");
    {
        const auto written =
            client->sendMessage(1, "peer-a", ZVTextMessage::messageWithContent(text), std::nullopt, std::nullopt,
                                ZVIMClient::MessageSuccess(), ZVIMClient::MessageError());
        ASSERT_TRUE(written);
        EXPECT_EQ(written->sentStatus, ZVSentStatus::Sending);
    }  // its screen is gone
    EXPECT_EQ(conversationOf(*client, "peer-a"), QStringList{text + " 10"}) << "kept as being sent";
    gate->open(0);
    ASSERT_TRUE(waitFor([&] { return client->getConnectionStatus() == ZVConnectionStatus::Connected; }));
    ASSERT_TRUE(waitFor([&] { return conversationOf(*client, "peer-a") == QStringList{text + " 30"}; }))
        << conversationOf(*client, "peer-a").join(", ").toStdString();
    EXPECT_TRUE(waitFor([&] { return publishesOf(server, text) >= 1; })) << "logged once answered";
    settle();
    EXPECT_EQ(publishesOf(server, text), 1);
    const auto listed = client->getConversationList({1});
    ASSERT_TRUE(listed);
    EXPECT_TRUE(std::any_of(listed->begin(), listed->end(), [](const auto& c) { return c->targetId == "peer-a"; }));
}

// The connect refused: the text written meanwhile is told failed; the refused token can never
// send it, so it is set aside (out of its conversation) and the person told once.
TEST_F(IMClientEndToEndTest, ATextWrittenWhileAConnectIsRefusedIsFailedThenSetAsideAndToldOnce)
{
    int told = 0;
    const farmlink::test::ScopedObserver observer(ZVIMClient::keptWritesSetAsideNotification(),
                                                  [&](const pf::Notification&) { ++told; });
    auto gate = holdConnects(server);
    connect("token-1");
    ASSERT_TRUE(waitFor([&] { return server.connectionCount() >= 1; }));
    const QString text = QStringLiteral("种子到了没有");
    int failed = 0;
    const auto written =
        client->sendMessage(1, "peer-b", ZVTextMessage::messageWithContent(text), std::nullopt, std::nullopt,
                            ZVIMClient::MessageSuccess(), [&](int, const std::shared_ptr<ZVMessage>&) { ++failed; });
    ASSERT_TRUE(written);
    gate->open(4);  // the token refused
    ASSERT_TRUE(waitFor([&] { return incorrect > 0 || errors > 0; }));
    ASSERT_TRUE(waitFor([&] { return failed == 1; }));
    EXPECT_EQ(written->sentStatus, ZVSentStatus::Failed);
    EXPECT_TRUE(waitFor([&] { return told == 1; }));
    EXPECT_TRUE(conversationOf(*client, "peer-b").isEmpty())
        << conversationOf(*client, "peer-b").join(", ").toStdString();
    EXPECT_EQ(publishesOf(server, text), 0);
    settle();
    EXPECT_EQ(told, 1);
}

// The next start on the same home: a fresh facade, its connect answered; the text written
// before is in its conversation once, sent once.
void IMClientEndToEndTest::expectSentOnceAfterTheNextStart(const QString& peer, const QString& text)
{
    server.SetConnectHandler(nullptr);
    server.SetConnAck(0, "farmer-1");
    client = makeClient();
    client->initIMClientWithAppKey(appKey);
    client->setZVConnectionStatusChangeDelegate(statuses);
    connect("token-1");
    ASSERT_TRUE(waitFor([&] { return client->getConnectionStatus() == ZVConnectionStatus::Connected; }));
    ASSERT_TRUE(waitFor([&] { return conversationOf(*client, peer) == QStringList{text + " 30"}; }))
        << conversationOf(*client, peer).join(", ").toStdString();
    EXPECT_TRUE(waitFor([&] { return publishesOf(server, text) >= 1; })) << "logged once answered";
    settle();
    EXPECT_EQ(publishesOf(server, text), 1);
    EXPECT_EQ(conversationOf(*client, peer), QStringList{text + " 30"}) << "once";
}

// The app closed while the connect had not answered: after the next start the text is in its
// conversation once, sent once.
TEST_F(IMClientEndToEndTest, ATextWrittenWhileConnectingOutlivesTheAppAndGoesOnceAfterTheNextStart)
{
    auto gate = holdConnects(server);
    connect("token-1");
    ASSERT_TRUE(waitFor([&] { return server.connectionCount() >= 1; }));
    const QString text = QStringLiteral("收到请回复");
    ASSERT_TRUE(client->sendMessage(1, "peer-c", ZVTextMessage::messageWithContent(text), std::nullopt, std::nullopt,
                                    ZVIMClient::MessageSuccess(), ZVIMClient::MessageError()));
    // The app ends: its engine goes, no logout.
    Zuvonet::DestroyChannel(2);
    ASSERT_TRUE(fakemsg::WaitUntil([] { return Zuvonet::LiveChannelThreads() == 0; }, std::chrono::seconds(10)));
    settle();
    client.reset();
    pf::drainMainQueue();
    Zuvonet::ResetCurrentClient();
    gate->open(3);

    expectSentOnceAfterTheNextStart("peer-c", text);
}

// The app killed (a process of its own) while the connect had not answered, once it has
// kept the text: after the next start on the same home the text is in its conversation
// once, sent once.
TEST_F(IMClientEndToEndTest, ATextWrittenWhileConnectingOutlivesTheAppKilledAndGoesOnceAfterTheNextStart)
{
    auto gate = holdConnects(server);
    const QString text = QStringLiteral("猪饲料还有吗");
    WriterApp app({naviServer.baseUrl() + "navi.xml", appKey, dir.filePath("killed-app-settings"), "peer-k", text});
    ASSERT_TRUE(app.process.waitForStarted(60000));
    // Its word that the call returned with the text kept.
    const QByteArray said = app.line();
    ASSERT_TRUE(said.startsWith("kept ")) << said.toStdString();
    EXPECT_TRUE(ZVKeptWrites::isKeptId(said.mid(5).trimmed().toLongLong())) << said.toStdString();
    ASSERT_NO_FATAL_FAILURE(app.end(true));
    gate->open(3);

    // This process's facade read the home before the killed app wrote to it.
    client.reset();
    pf::drainMainQueue();
    expectSentOnceAfterTheNextStart("peer-k", text);
}

// Started again (after a kill) while the network answers nothing: navigation and the
// messaging server both hold. The store of the user the token named last opens as the connect
// begins, so the conversations and the names stored read at once; a text written then is kept
// and goes once after the answer.
using IMClientOfflineStartTest = IMClientEndToEndTest;

// The folder of what `key`'s app keeps.
QString keptFolder(const QString& key);
// The kinds of what the server had for `peer`, in order, with each body.
std::vector<std::pair<QString, QJsonObject>> kindsPublishedTo(fakemsg::FakeMessagingServer& server,
                                                              const QString& peer);

TEST_F(IMClientOfflineStartTest, WhatIsStoredReadsAtOnceWhileTheNetworkAnswersNothing)
{
    const QString peer = QStringLiteral("peer-s");
    const QString portrait = QStringLiteral("http://127.0.0.1:1/lao-li.png");
    server.SetConnAck(0, "farmer-1");
    server.SetReply("userInf", fakemsg::Answered(0, fakemsg::EncodeUserInfo(peer.toStdString(), "玉米种植户老李",
                                                                            portrait.toStdString())));
    connect("token-1");
    ASSERT_TRUE(waitFor([&] { return client->getConnectionStatus() == ZVConnectionStatus::Connected; }));
    const QString before = QStringLiteral("周六去看苗");
    ASSERT_TRUE(client->sendMessage(1, peer, ZVTextMessage::messageWithContent(before), std::nullopt, std::nullopt,
                                    ZVIMClient::MessageSuccess(), ZVIMClient::MessageError()));
    ASSERT_TRUE(waitFor([&] { return conversationOf(*client, peer) == QStringList{before + " 30"}; }));
    // Answers may come on the engine's thread: taken on the main one.
    std::shared_ptr<ZVUserInfo> learned;
    client->getUserInfo(
        peer, [&](const std::shared_ptr<ZVUserInfo>& u) { pf::mainQueue().async([&, u] { learned = u; }); },
        [](int) {});
    ASSERT_TRUE(waitFor([&] { return bool(learned); })) << "the name asked once while connected";

    // Killed: nothing of the engine stays open.
    endTheApp();
    Zuvonet::GetMessageStore().CloseMessageStore();
    HeldNetwork network(navi, naviServer, server);
    startAgain(appKey);
    int opened = 0;
    const farmlink::test::ScopedObserver told(ZVIMClient::storeOpenedNotification(),
                                              [&](const pf::Notification&) { ++opened; });
    connect("token-1");

    // Before any answer: the store opens off the main thread as the connect begins, and says
    // so; then the conversations and the stored name read.
    ASSERT_TRUE(waitFor([&] { return opened == 1; })) << "told once it opened";
    EXPECT_TRUE(client->isStoreReady());
    const auto listed = client->getConversationList({1});
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 1);
    EXPECT_EQ(listed->at(0)->targetId, peer);
    EXPECT_EQ(conversationOf(*client, peer), QStringList{before + " 30"});
    std::shared_ptr<ZVUserInfo> stored;
    int failed = 0;
    client->getUserInfo(
        peer, [&](const std::shared_ptr<ZVUserInfo>& u) { pf::mainQueue().async([&, u] { stored = u; }); },
        [&](int) { pf::mainQueue().async([&] { ++failed; }); });
    ASSERT_TRUE(waitFor([&] { return stored || failed > 0; }, 2000)) << "answered without the network";
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->storedName(), QStringLiteral("玉米种植户老李"));
    EXPECT_EQ(stored->portraitUri(), portrait);
    EXPECT_EQ(client->getConnectionStatus(), ZVConnectionStatus::Connecting) << "nothing answered meanwhile";

    // Written now: kept, and sent once after the answer.
    const QString text = QStringLiteral("到了吗");
    const auto written = client->sendMessage(1, peer, ZVTextMessage::messageWithContent(text), std::nullopt,
                                             std::nullopt, ZVIMClient::MessageSuccess(), ZVIMClient::MessageError());
    ASSERT_TRUE(written);
    EXPECT_TRUE(ZVKeptWrites::isKeptId(written->messageId));
    network.let(0);
    ASSERT_TRUE(waitFor([&] { return client->getConnectionStatus() == ZVConnectionStatus::Connected; }));
    EXPECT_TRUE(waitFor([&] { return publishesOf(server, text) >= 1; }));
    ASSERT_TRUE(waitFor([&] {
        return conversationOf(*client, peer) == QStringList{before + " 30", text + " 30"};
    })) << conversationOf(*client, peer).join(", ").toStdString();
    settle();
    EXPECT_EQ(publishesOf(server, text), 1) << "once";
}

// The store of the user the token named last and the kept file open as the app starts and
// its connect begins, off the window's thread: neither the init nor the connect call makes a
// folder, flushes or commits there on that thread. A text written before the store has opened
// is kept, and goes once after the answer, after what was stored.
TEST_F(IMClientOfflineStartTest, TheStoreAndTheKeptFileOpenOffTheWindowsThread)
{
    const auto window = std::this_thread::get_id();
    const QString peer = QStringLiteral("peer-open");
    server.SetConnAck(0, "farmer-1");
    connect("token-1");
    ASSERT_TRUE(waitFor([&] { return client->getConnectionStatus() == ZVConnectionStatus::Connected; }));
    const QString before = QStringLiteral("明早浇水");
    ASSERT_TRUE(client->sendMessage(1, peer, ZVTextMessage::messageWithContent(before), std::nullopt, std::nullopt,
                                    ZVIMClient::MessageSuccess(), ZVIMClient::MessageError()));
    ASSERT_TRUE(waitFor([&] { return conversationOf(*client, peer) == QStringList{before + " 30"}; }));
    client->userWrites()->waitForKeeping();
    const std::string store = syscalls::Resolved(
        QFileInfo(QString::fromStdString(Zuvonet::GetMessageStore().DatabasePath())).absolutePath().toStdString());
    const std::string kept = syscalls::Resolved(keptFolder(appKey).toStdString());

    endTheApp();
    Zuvonet::GetMessageStore().CloseMessageStore();
    // The next start makes the kept file afresh.
    ASSERT_TRUE(QDir(keptFolder(appKey)).removeRecursively());
    HeldNetwork network(navi, naviServer, server);
    std::mutex mutex;
    std::vector<std::string> onWindow;
    QString text;
    {
        // The kept file's own log takes a keep's commit on the caller's thread (as the store
        // does a write): only its folders and flushes count there.
        syscalls::Watch watch(
            [&](const syscalls::Call& call) {
                if (std::this_thread::get_id() != window)
                    return;
                const bool inStore = call.path.rfind(store, 0) == 0;
                const bool inKept = call.path.rfind(kept, 0) == 0 && call.kind != syscalls::Call::kWriteLog;
                if (!inStore && !inKept)
                    return;
                std::lock_guard lock(mutex);
                onWindow.push_back(std::to_string(call.kind) + " " + call.path);
            },
            true);
        startAgain(appKey);
        connect("token-1");
        // In the connect's own turn, the store not open yet.
        text = QStringLiteral("先别回");
        const auto written =
            client->sendMessage(1, peer, ZVTextMessage::messageWithContent(text), std::nullopt, std::nullopt,
                                ZVIMClient::MessageSuccess(), ZVIMClient::MessageError());
        ASSERT_TRUE(written);
        EXPECT_TRUE(ZVKeptWrites::isKeptId(written->messageId));
        ASSERT_TRUE(waitFor([&] { return client->isStoreReady(); })) << "opened without any answer";
        client->userWrites()->waitForKeeping();
        EXPECT_EQ(conversationOf(*client, peer), (QStringList{before + " 30", text + " 10"})) << "still sending";
        EXPECT_EQ(client->getConnectionStatus(), ZVConnectionStatus::Connecting) << "nothing answered meanwhile";
    }
    {
        std::lock_guard lock(mutex);
        std::string all;
        for (const auto& p : onWindow)
            all += p + "\n";
        EXPECT_EQ(all, "") << "on the window's thread";
    }

    network.let(0);
    ASSERT_TRUE(waitFor([&] { return client->getConnectionStatus() == ZVConnectionStatus::Connected; }));
    EXPECT_TRUE(waitFor([&] { return publishesOf(server, text) >= 1; }));
    ASSERT_TRUE(waitFor([&] {
        return conversationOf(*client, peer) == QStringList{before + " 30", text + " 30"};
    })) << conversationOf(*client, peer).join(", ").toStdString();
    settle();
    EXPECT_EQ(publishesOf(server, text), 1) << "once";
}

// The kept file opens on a slow disk as the app starts (its first flush held on the opening's
// thread): the init, the connect, the first writes (a text, a picture, a file, a text) and the
// reads of what they wrote return on the window's thread while it still opens, each write with
// an id of its own. Once it opened they go after what an earlier run kept, in the order
// written, once each, and the history shows them so.
TEST_F(IMClientOfflineStartTest, NothingOnTheWindowsThreadWaitsForTheKeptFilesOpening)
{
    const auto window = std::this_thread::get_id();
    const QString peer = QStringLiteral("peer-slow");
    const QString path = dir.filePath(QStringLiteral("地块图.txt"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("东边那块地 ").repeated(30));
    }
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    serveUploads();
    server.SetConnAck(0, "farmer-1");
    // Each stamped as the server takes it: the writer's history shows that order.
    service.SetPublishTimeStep(20);
    // What the history holds, as the app reads it afresh: "kind text status".
    auto history = [&] {
        QStringList out;
        const auto latest = client->getLatestMessages(1, peer, 50);
        if (!latest)
            return out;
        for (auto it = latest->rbegin(); it != latest->rend(); ++it) {
            const auto* text = dynamic_cast<const ZVTextMessage*>((*it)->content.get());
            out << QStringLiteral("%1 %2 %3")
                       .arg((*it)->objectName.value_or(QString()),
                            text ? text->content.value_or(QString()) : QStringLiteral("-"))
                       .arg((*it)->sentStatus);
        }
        return out;
    };
    auto send = [&](const QString& text) {
        return client->sendMessage(1, peer, ZVTextMessage::messageWithContent(text), std::nullopt, std::nullopt,
                                   ZVIMClient::MessageSuccess(), ZVIMClient::MessageError());
    };
    const QString sent = QStringLiteral("明早浇水"), earlier = QStringLiteral("上回没发出去的"),
                  first = QStringLiteral("刚开机写的"), last = QStringLiteral("图和单子都发了");
    connect("token-1");
    ASSERT_TRUE(waitFor([&] { return client->getConnectionStatus() == ZVConnectionStatus::Connected; }));
    ASSERT_TRUE(send(sent));
    ASSERT_TRUE(waitFor([&] { return conversationOf(*client, peer) == QStringList{sent + " 30"}; }));

    // An earlier run keeps a text it could not send (its connect never answered).
    endTheApp();
    Zuvonet::GetMessageStore().CloseMessageStore();
    {
        auto gate = holdConnects(server);
        struct Open {
            std::shared_ptr<ConnectGate> gate;
            ~Open() { gate->open(3); }
        } answered{gate};
        startAgain(appKey);
        coreClock.Advance(3000);
        connect("token-1");
        const auto kept = send(earlier);
        ASSERT_TRUE(kept);
        EXPECT_TRUE(ZVKeptWrites::isKeptId(kept->messageId));
        client->userWrites()->waitForKeeping();
        endTheApp();
    }
    server.SetConnectHandler(nullptr);
    Zuvonet::GetMessageStore().CloseMessageStore();

    HeldNetwork network(navi, naviServer, server);
    const std::string kept = syscalls::Resolved(keptFolder(appKey).toStdString()) + "/writes.db";
    // The opening's first flush of the kept file held until let go; bounded, for a window's
    // thread that waits for it.
    std::promise<void> letGo;
    const std::shared_future<void> opening = letGo.get_future().share();
    std::atomic<bool> held{false}, heldOut{false};
    struct Let {
        std::promise<void>& letGo;
        ~Let()
        {
            try {
                letGo.set_value();
            } catch (const std::future_error&) { }
        }
    } let{letGo};
    std::vector<std::shared_ptr<ZVMessage>> written;
    std::vector<qint64> ids;
    {
        syscalls::Watch watch([&](const syscalls::Call& call) {
            if ((call.kind != syscalls::Call::kFlushFile && call.kind != syscalls::Call::kFlushFolder) ||
                call.stage != syscalls::Call::kStarting || call.path.rfind(kept, 0) != 0 ||
                std::this_thread::get_id() == window || held.exchange(true))
                return;
            heldOut = opening.wait_for(std::chrono::seconds(20)) != std::future_status::ready;
        });
        // Started again, not waiting for the kept file's opening.
        client = makeClient();
        client->initIMClientWithAppKey(appKey);
        client->setZVConnectionStatusChangeDelegate(statuses);
        coreClock.Advance(3000);
        connect("token-1");
        written = {
            send(first),
            client->sendMediaMessage(1, peer, ZVImageMessage::messageWithImage(image), std::nullopt, std::nullopt, {},
                                     {}, {}),
            client->sendMediaMessage(1, peer, ZVFileMessage::messageWithFile(path), std::nullopt, std::nullopt, {}, {},
                                     {}),
            send(last),
        };
        for (const auto& m : written) {
            ASSERT_TRUE(m);
            EXPECT_TRUE(ZVKeptWrites::isKeptId(m->messageId)) << m->messageId;
            ids.push_back(m->messageId);
        }
        EXPECT_EQ(std::set<qint64>(ids.begin(), ids.end()).size(), written.size()) << "an id of its own each";
        // Read while it opens: what was written shows, still sending, by its id too.
        const QStringList meanwhile = history();
        for (const QString& line : {"ZV:TxtMsg " + first + " 10", QStringLiteral("ZV:ImgMsg - 10"),
                                    QStringLiteral("ZV:FileMsg - 10"), "ZV:TxtMsg " + last + " 10"})
            EXPECT_TRUE(meanwhile.contains(line)) << line.toStdString() << " in " << meanwhile.join(", ").toStdString();
        const auto one = client->getMessage(written.front()->messageId);
        ASSERT_TRUE(one);
        EXPECT_EQ(one->sentStatus, ZVSentStatus::Sending);
        EXPECT_TRUE(client->getConversationList({1}));
        EXPECT_FALSE(client->getTextMessageDraft(1, peer));
        // Still opening: each call above returned without it.
        EXPECT_TRUE(waitFor([&] { return held.load(); })) << "the opening reached the disk";
        EXPECT_FALSE(heldOut) << "the window's thread waited for the kept file's opening";
        letGo.set_value();
        client->userWrites()->waitForKeeping();
    }
    EXPECT_FALSE(heldOut) << "the window's thread waited for the kept file's opening";

    network.let(0);
    ASSERT_TRUE(waitFor([&] { return client->getConnectionStatus() == ZVConnectionStatus::Connected; }));
    const QStringList all{"ZV:TxtMsg " + sent + " 30",       "ZV:TxtMsg " + earlier + " 30",
                          "ZV:TxtMsg " + first + " 30",      QStringLiteral("ZV:ImgMsg - 30"),
                          QStringLiteral("ZV:FileMsg - 30"), "ZV:TxtMsg " + last + " 30"};
    EXPECT_TRUE(waitFor([&] { return history() == all; }, 20000)) << history().join(", ").toStdString();
    EXPECT_TRUE(waitFor([&] { return kindsPublishedTo(server, peer).size() >= 6; })) << "logged once answered";
    settle();
    QStringList arrived;
    for (const auto& [kind, body] : kindsPublishedTo(server, peer))
        arrived << kind + " " + (kind == "ZV:TxtMsg" ? body.value("content").toString() : QStringLiteral("-"));
    EXPECT_EQ(arrived,
              (QStringList{"ZV:TxtMsg " + sent, "ZV:TxtMsg " + earlier, "ZV:TxtMsg " + first,
                           QStringLiteral("ZV:ImgMsg -"), QStringLiteral("ZV:FileMsg -"), "ZV:TxtMsg " + last}))
        << "the peer has each once, in the order written: " << arrived.join(", ").toStdString();
    // Each id the writes were given names its message now, sent.
    for (size_t i = 0; i < ids.size(); ++i) {
        const auto named = client->getMessage(ids[i]);
        ASSERT_TRUE(named) << ids[i];
        EXPECT_EQ(named->messageId, written[i]->messageId) << "its row";
        EXPECT_EQ(named->sentStatus, ZVSentStatus::Sent);
    }
}

// Signed out as the connect begins, before its early opening of the store has run: that
// opening opens nothing, and nothing says the store opened.
TEST_F(IMClientOfflineStartTest, ASignOutOvertakingTheStoresOpeningLeavesItClosed)
{
    server.SetConnAck(0, "farmer-1");
    connect("token-1");
    ASSERT_TRUE(waitFor([&] { return client->getConnectionStatus() == ZVConnectionStatus::Connected; }));
    endTheApp();
    Zuvonet::GetMessageStore().CloseMessageStore();
    HeldNetwork network(navi, naviServer, server);
    startAgain(appKey);
    int opened = 0;
    const farmlink::test::ScopedObserver told(ZVIMClient::storeOpenedNotification(),
                                              [&](const pf::Notification&) { ++opened; });
    // The reconnect queue held, so the opening waits behind the sign-out.
    auto held = std::make_shared<std::promise<void>>();
    std::shared_future<void> release = held->get_future().share();
    struct Release {
        std::shared_ptr<std::promise<void>> held;
        ~Release()
        {
            try {
                held->set_value();
            } catch (const std::future_error&) { }
        }
    } releaser{held};
    client->reconnectQueue().async([release] { release.wait(); });
    connect("token-1");
    client->logout();
    pf::drainMainQueue();
    held->set_value();
    settle();
    EXPECT_FALSE(Zuvonet::GetMessageStore().IsStoreOpen()) << "no store left open after the sign-out";
    EXPECT_FALSE(client->isStoreReady());
    EXPECT_EQ(opened, 0);
}

// Started again while the network answers nothing: a text written then to someone never
// written to before is kept, and its conversation is listed with it (as its history shows
// it), newest first; a conversation the store has shows a newer kept text as its latest.
TEST_F(IMClientOfflineStartTest, AConversationOfKeptMessagesOnlyIsListedWhileTheNetworkAnswersNothing)
{
    const QString stored = QStringLiteral("peer-s"), fresh = QStringLiteral("peer-new");
    server.SetConnAck(0, "farmer-1");
    connect("token-1");
    ASSERT_TRUE(waitFor([&] { return client->getConnectionStatus() == ZVConnectionStatus::Connected; }));
    const QString before = QStringLiteral("周六去看苗");
    ASSERT_TRUE(client->sendMessage(1, stored, ZVTextMessage::messageWithContent(before), std::nullopt, std::nullopt,
                                    ZVIMClient::MessageSuccess(), ZVIMClient::MessageError()));
    ASSERT_TRUE(waitFor([&] { return conversationOf(*client, stored) == QStringList{before + " 30"}; }));
    endTheApp();
    Zuvonet::GetMessageStore().CloseMessageStore();
    HeldNetwork network(navi, naviServer, server);
    startAgain(appKey);
    connect("token-1");

    const QString first = QStringLiteral("种子到了"), second = QStringLiteral("明天来拿");
    for (const auto& [peer, text] : {std::pair{fresh, first}, std::pair{stored, second}}) {
        const auto written =
            client->sendMessage(1, peer, ZVTextMessage::messageWithContent(text), std::nullopt, std::nullopt,
                                ZVIMClient::MessageSuccess(), ZVIMClient::MessageError());
        ASSERT_TRUE(written);
        EXPECT_TRUE(ZVKeptWrites::isKeptId(written->messageId));
    }
    const auto listed = client->getConversationList({1});
    ASSERT_TRUE(listed);
    QStringList shown;
    for (const auto& c : *listed) {
        const auto* text = dynamic_cast<const ZVTextMessage*>(c->lastestMessage.get());
        shown << c->targetId.value_or(QString()) + ": " + (text ? text->content.value_or(QString()) : QString()) + " " +
                     QString::number(c->sentStatus);
    }
    EXPECT_EQ(shown, (QStringList{stored + ": " + second + " 10", fresh + ": " + first + " 10"}))
        << shown.join(", ").toStdString();
    EXPECT_EQ(client->getConnectionStatus(), ZVConnectionStatus::Connecting) << "nothing answered meanwhile";
    network.let(0);
    ASSERT_TRUE(waitFor([&] { return publishesOf(server, second) >= 1; }));
}

// The facade's end beside its own threads: what they reach outlives them.
using IMClientEndsEndToEndTest = IMClientEndToEndTest;

// Holds the navigation thread inside a navigation answer (as it tells the modules) until let go.
struct AnswerHoldingModule : ZuvoIMLibExtensionModule {
    std::mutex mutex;
    std::condition_variable changed;
    bool inside = false;
    bool letGo = false;
    void setConfiguration(const std::shared_ptr<const ZVNaviDataInfo>& navi) override
    {
        if (!navi)
            return;
        std::unique_lock lock(mutex);
        inside = true;
        changed.notify_all();
        changed.wait_for(lock, std::chrono::seconds(60), [&] { return letGo; });
    }
    bool waitInside()
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(60), [&] { return inside; });
    }
    void release()
    {
        std::lock_guard lock(mutex);
        letGo = true;
        changed.notify_all();
    }
};

// The app lets go of the facade while a navigation answer is being handled, then frees the
// navigation cache it lent: the facade goes at once, on the app's thread, and waits for the
// answer; nothing of it runs on the navigation thread after.
TEST_F(IMClientEndsEndToEndTest, TheFacadeLetGoWhileANavigationAnswerIsHandledGoesOnTheAppsThread)
{
    auto module = std::make_shared<AnswerHoldingModule>();
    ZuvoIMLibExtensionManager holding{{{"ZVLogManager", [module] { return module; }}}};
    pf::UserDefaults lentSettings{dir.filePath("lent-settings")};
    auto lent = std::make_unique<ZVNaviDataManager>(lentSettings);
    ZVIMClient::Environment env;
    env.clock = clock;
    env.settings = &settings;
    env.navi = lent.get();
    env.configuration = &config;
    env.extensions = &holding;
    env.appState = &appState;
    env.naviServer = QUrl(naviServer.baseUrl() + "navi.xml");
    auto facade = ZVIMClient::create(env);
    facade->initIMClientWithAppKey(appKey + "-lent");
    facade->connectWithToken(QStringLiteral("token-1"), {}, {}, {});
    ASSERT_TRUE(module->waitInside()) << "the answer reached the modules";

    const std::weak_ptr<ZVIMClient> weak = facade;
    // The answer goes on once the facade is gone (bounded: one the answer holds goes later).
    std::thread letGo([&] {
        fakemsg::WaitUntil([&] { return weak.expired(); }, std::chrono::seconds(10));
        module->release();
    });
    facade.reset();
    const bool goneAtOnce = weak.expired();
    // Gone, the facade reads nothing the app lent it any more (one still held is let be: its
    // end would read the freed cache on the navigation thread).
    if (goneAtOnce)
        lent.reset();
    letGo.join();
    EXPECT_TRUE(goneAtOnce) << "the navigation thread held the facade's last reference";
    EXPECT_TRUE(fakemsg::WaitUntil([&] { return weak.expired(); }, std::chrono::seconds(10)));
    ZVNaviThread::networkThread()->sync([] {});
    pf::drainMainQueue();
}

// Whichever thread lets go of the facade last (here one of the engine's: the navigation
// thread), it goes on the thread that made it: nothing of it ends while that thread is at
// work, and it is gone once the main queue ran.
TEST_F(IMClientEndsEndToEndTest, TheFacadeLetGoLastOnAnotherThreadGoesOnTheThreadThatMadeIt)
{
    const QString suspended = pf::AppState::didEnterBackgroundNotification();
    const int before = pf::NotificationCenter::defaultCenter().observerCount(suspended);
    auto facade = makeClient();
    facade->initIMClientWithAppKey(appKey + "-elsewhere");
    ASSERT_EQ(pf::NotificationCenter::defaultCenter().observerCount(suspended), before + 1) << "it hears the app";
    const std::weak_ptr<ZVIMClient> weak = facade;
    ZVNaviThread::networkThread()->sync([last = std::move(facade)]() mutable { last.reset(); });
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(pf::NotificationCenter::defaultCenter().observerCount(suspended), before + 1)
        << "it ended on the navigation thread";
    pf::drainMainQueue();
    EXPECT_EQ(pf::NotificationCenter::defaultCenter().observerCount(suspended), before) << "gone";
}

// An app ending with exit() while the navigation thread still posts to the main queue: what
// that thread reaches is never destroyed, so it posts on after every static's end and the
// process ends normally.
TEST_F(IMClientEndsEndToEndTest, AnAppExitingWhileTheNavigationThreadPostsEndsCleanly)
{
    WriterApp app({naviServer.baseUrl() + "navi.xml", appKey, dir.filePath("exiting-app-settings"), "peer-x", "退出",
                   "exit-posting"});
    ASSERT_TRUE(app.process.waitForStarted(60000));
    EXPECT_EQ(app.line(), "ended");
    app.process.waitForFinished(60000);
    EXPECT_EQ(app.process.exitStatus(), QProcess::NormalExit) << "ended by a signal";
    EXPECT_EQ(app.process.exitCode(), 0);
}

// A list of texts as one line (what a failed comparison shows).
std::string shown(const QStringList& texts) { return texts.join(QStringLiteral(" | ")).toStdString(); }

// Answers each connect as the account its token names ("token-2" is "farmer-2", any other
// "farmer-1"), once let through when held, and remembers whose each connection is.
struct Accounts {
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
    std::optional<uint16_t> code;  // the held connect's answer
    std::map<int, std::string> byConnection;

    void hold()
    {
        std::lock_guard lock(mutex);
        held = true;
        code.reset();
    }
    void open(uint16_t answer)
    {
        std::lock_guard lock(mutex);
        code = answer;
        held = false;
        changed.notify_all();
    }
    std::string of(int connection)
    {
        std::lock_guard lock(mutex);
        return byConnection[connection];
    }
    // Connects whose packet reached the handler (held there while held): a connection the
    // server accepted may still be closed before it says anything.
    size_t heard()
    {
        std::lock_guard lock(mutex);
        return byConnection.size();
    }
};

std::shared_ptr<Accounts> answerByToken(fakemsg::FakeMessagingServer& server)
{
    auto accounts = std::make_shared<Accounts>();
    server.SetConnectHandler(
        [accounts](int connection,
                   const fakemsg::ConnectInfo& info) -> std::optional<std::pair<uint16_t, std::string>> {
            const std::string said = info.clientId + info.userName.value_or("") + info.password.value_or("") +
                                     info.willTopic.value_or("") + info.willMessage.value_or("");
            const std::string user = said.find("token-2") != std::string::npos ? "farmer-2" : "farmer-1";
            std::unique_lock lock(accounts->mutex);
            accounts->byConnection[connection] = user;
            if (accounts->held || accounts->code) {
                accounts->changed.wait_for(lock, std::chrono::seconds(60), [&] { return accounts->code.has_value(); });
                const uint16_t code = accounts->code.value_or(3);
                accounts->code.reset();
                return std::make_pair(code, user);
            }
            return std::make_pair(uint16_t(0), user);
        });
    return accounts;
}

// The texts the server had for `peer`, in order, each with the account that sent it.
QStringList publishedTo(fakemsg::FakeMessagingServer& server, const QString& peer, Accounts* accounts = nullptr)
{
    QStringList out;
    for (const auto& p : server.packetsOfType(fakemsg::kPublish)) {
        fakemsg::UpStreamFields fields;
        if (p.targetId != peer.toStdString() || !fakemsg::DecodeUpStream(p.payload, fields) ||
            fields.className != "ZV:TxtMsg")
            continue;
        const QString text =
            QJsonDocument::fromJson(QByteArray::fromStdString(fields.content)).object().value("content").toString();
        out << (accounts ? QString::fromStdString(accounts->of(p.connection)) + ": " + text : text);
    }
    return out;
}

// What the conversation holds of each kind, as the app reads it afresh: "kind status".
QStringList kindsOf(ZVIMClient& client, const QString& peer)
{
    QStringList out;
    const auto latest = client.getLatestMessages(1, peer, 50);
    if (!latest)
        return out;
    for (auto it = latest->rbegin(); it != latest->rend(); ++it)
        out << QString("%1 %2").arg((*it)->objectName.value_or(QString())).arg((*it)->sentStatus);
    return out;
}

// The kinds of what the server had for `peer`, in order, with each body.
std::vector<std::pair<QString, QJsonObject>> kindsPublishedTo(fakemsg::FakeMessagingServer& server, const QString& peer)
{
    std::vector<std::pair<QString, QJsonObject>> out;
    for (const auto& p : server.packetsOfType(fakemsg::kPublish)) {
        fakemsg::UpStreamFields fields;
        if (p.targetId == peer.toStdString() && fakemsg::DecodeUpStream(p.payload, fields))
            out.emplace_back(QString::fromStdString(fields.className),
                             QJsonDocument::fromJson(QByteArray::fromStdString(fields.content)).object());
    }
    return out;
}

// The folder of what `key`'s app keeps.
QString keptFolder(const QString& key)
{
    return pf::AppHome::libraryPath() + QStringLiteral("/Messaging/") +
           QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Md5).toHex());
}
QStringList keptBytes(const QString& key)
{
    return QDir(keptFolder(key))
        .entryList({QStringLiteral("*.media"), QStringLiteral("*.media.part")}, QDir::Files, QDir::Name);
}

// Three texts written while another connection holds the store: each has an id no other
// message has from the moment it is written, and every later call with it (a delete, the
// "stored" and "sent") is that text's alone; the one deleted is never written nor sent.
TEST_F(IMClientEndToEndTest, EachTextWrittenUnderALockHasAnIdOfItsOwnAndADeleteTakesThatTextOnly)
{
    server.SetConnAck(0, "farmer-1");
    connect("token-1");
    ASSERT_TRUE(waitFor([&] { return client->getConnectionStatus() == ZVConnectionStatus::Connected; }));
    auto writer = std::make_unique<Zuvonet::testing::HeldWriter>(Zuvonet::GetMessageStore().DatabasePath());
    const QStringList texts{QStringLiteral("甲"), QStringLiteral("乙"), QStringLiteral("丙")};
    std::vector<std::shared_ptr<ZVMessage>> sent;
    std::map<ZVMessage*, int> toldStored, toldSent, toldFailed;
    for (const QString& text : texts)
        sent.push_back(client->sendMessage(
            1, "peer-id", ZVTextMessage::messageWithContent(text), std::nullopt, std::nullopt,
            [&](const std::shared_ptr<ZVMessage>& m) { ++toldSent[m.get()]; },
            [&](int, const std::shared_ptr<ZVMessage>& m) { ++toldFailed[m.get()]; },
            [&](const std::shared_ptr<ZVMessage>& m) { ++toldStored[m.get()]; }));
    std::set<qint64> ids;
    for (const auto& m : sent) {
        ASSERT_TRUE(m);
        EXPECT_NE(m->messageId, 0);
        EXPECT_NE(m->messageId, -1);
        ids.insert(m->messageId);
    }
    EXPECT_EQ(ids.size(), 3u) << "an id of each one's own";
    ASSERT_TRUE(client->deleteMessages({sent[2]->messageId}));
    EXPECT_EQ(shown(conversationOf(*client, "peer-id")), shown((QStringList{"甲 10", "乙 10"})));
    writer.reset();

    ASSERT_TRUE(waitFor([&] { return toldSent[sent[0].get()] == 1 && toldSent[sent[1].get()] == 1; }));
    EXPECT_TRUE(waitFor([&] { return publishedTo(server, "peer-id").size() >= 2; })) << "logged once answered";
    settle();
    EXPECT_EQ(shown(publishedTo(server, "peer-id")), shown((QStringList{"甲", "乙"})));
    EXPECT_EQ(shown(conversationOf(*client, "peer-id")), shown((QStringList{"甲 30", "乙 30"})));
    EXPECT_EQ(toldStored[sent[0].get()], 1);
    EXPECT_EQ(toldStored[sent[1].get()], 1);
    EXPECT_EQ(toldStored[sent[2].get()] + toldSent[sent[2].get()] + toldFailed[sent[2].get()], 0);
    EXPECT_NE(sent[0]->messageId, sent[1]->messageId);
}

// Holds a thread at one point until the test lets it go (at most a minute: a failing case
// never hangs the run, and its guard lets go whatever happened).
struct Hold {
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false, released = false;
    // On the held thread: says it is held, then waits.
    void stop()
    {
        std::unique_lock lock(mutex);
        if (held)
            return;
        held = true;
        changed.notify_all();
        changed.wait_for(lock, std::chrono::seconds(60), [&] { return released; });
    }
    bool isHeld()
    {
        std::lock_guard lock(mutex);
        return held;
    }
    void release()
    {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
};

// Three texts kept under a lock; the lock frees and the first's way from its entry to the
// engine is held at a step while the person deletes it. Until its send is handed to the
// engine the delete answers true and it never goes, nor shows again after a restart; once
// handed over it can no longer be stopped: the delete answers false, and it stays and goes
// once.
TEST_F(IMClientEndToEndTest, ADeleteAnswersTrueOnlyWhileItStillStopsTheSend)
{
    using Step = ZVUserWrites::Step;
    const struct {
        const char* name;
        Step step;
        bool stops;
        bool clears = false;  // the conversation cleared rather than the text deleted
    } rows[] = {
        {"its entry taken", Step::Taking, true},
        {"its row committed", Step::RowCommitted, true},
        {"its row flushed", Step::RowFlushed, true},
        {"its entry's removal committed", Step::EntryRemoved, true},
        {"removal flushed", Step::RemovalFlushed, true},
        {"its send about to be handed over", Step::HandingOver, true},
        {"its send handed over", Step::HandedOver, false},
        {"removal flushed, the conversation cleared", Step::RemovalFlushed, true, true},
    };
    server.SetConnAck(0, "farmer-1");
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString key = appKey + QStringLiteral("-delete-%1").arg(++n);
        const QString peer = QStringLiteral("peer-delete-%1").arg(n);
        endTheApp();
        startAgain(key);
        coreClock.Advance(3000);
        connect("token-1");
        ASSERT_TRUE(waitFor([&] { return client->getConnectionStatus() == ZVConnectionStatus::Connected; }));
        auto writer = std::make_unique<Zuvonet::testing::HeldWriter>(Zuvonet::GetMessageStore().DatabasePath());
        const QStringList texts{peer + " 一", peer + " 二", peer + " 三"};
        // A clear takes the two still kept too.
        const QStringList goes = row.clears ? QStringList() : row.stops ? texts.mid(1) : texts;
        QStringList shows;
        for (const QString& text : goes)
            shows << text + " 30";
        {
            // Watched from before the first text is written: its way may start (its entry taken)
            // as soon as it is kept. The oldest kept goes first: the first id seen at the step is
            // the first text's.
            auto hold = std::make_shared<Hold>();
            auto heldFor = std::make_shared<std::atomic<qint64>>(0);
            const auto writes = client->userWrites();
            writes->setStepWatch([hold, heldFor, step = row.step](Step at, qint64 kept, qint64) {
                qint64 none = 0;
                if (at == step && (heldFor->compare_exchange_strong(none, kept) || none == kept))
                    hold->stop();
            });
            // The server answers no send until the delete was made: one handed over is unanswered.
            struct LetGo {
                std::shared_ptr<Hold> hold;
                ZVUserWrites* writes;
                fakemsg::FakeMessagingServer& server;
                void now()
                {
                    hold->release();
                    server.SetHoldReplies(false);
                    server.ReleaseHeld();
                }
                ~LetGo()
                {
                    now();
                    writes->setStepWatch({});
                }
            } letGo{hold, writes.get(), server};
            std::vector<std::shared_ptr<ZVMessage>> sent;
            for (const QString& text : texts)
                sent.push_back(client->sendMessage(1, peer, ZVTextMessage::messageWithContent(text), std::nullopt,
                                                   std::nullopt, ZVIMClient::MessageSuccess(),
                                                   ZVIMClient::MessageError()));
            ASSERT_TRUE(sent[0] && ZVKeptWrites::isKeptId(sent[0]->messageId));
            const qint64 first = sent[0]->messageId;
            server.SetHoldReplies(true);
            writer.reset();
            ASSERT_TRUE(waitFor([&] { return hold->isHeld(); }));
            ASSERT_EQ(heldFor->load(), first) << "held on the first text's way";
            const bool deleted =
                row.clears ? client->clearMessages(1, peer) : client->deleteMessages({sent[0]->messageId});
            letGo.now();
            EXPECT_EQ(deleted, row.stops);
            EXPECT_TRUE(waitFor([&] { return conversationOf(*client, peer) == shows; }))
                << shown(conversationOf(*client, peer));
            // One text more once the way is done: the server has whatever went before it.
            client->sendQueue().sync([] {});
            const QString after = peer + "-after";
            client->sendMessage(1, after, ZVTextMessage::messageWithContent(QStringLiteral("后来的")), std::nullopt,
                                std::nullopt, ZVIMClient::MessageSuccess(), ZVIMClient::MessageError());
            EXPECT_TRUE(waitFor([&] { return !publishedTo(server, after).isEmpty(); })) << "logged once answered";
            EXPECT_TRUE(waitFor([&] { return publishedTo(server, peer).size() >= goes.size(); }));
            settle();
            EXPECT_EQ(shown(publishedTo(server, peer)), shown(goes));
        }
        endTheApp();
        startAgain(key);
        coreClock.Advance(3000);
        connect("token-1");
        ASSERT_TRUE(waitFor([&] { return client->getConnectionStatus() == ZVConnectionStatus::Connected; }));
        settle();
        EXPECT_EQ(shown(conversationOf(*client, peer)), shown(shows)) << "after a restart";
        EXPECT_EQ(shown(publishedTo(server, peer)), shown(goes)) << "once";
    }
}

// A row written at once whose send waits its turn (behind a kept text being handed over), and
// a picture written at once whose send waits for its upload: deleted before their turn, the
// delete answers true and they never go.
TEST_F(IMClientEndToEndTest, ARowWrittenAtOnceDeletedBeforeItsTurnNeverGoes)
{
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    serveUploads();
    server.SetConnAck(0, "farmer-1");
    connect("token-1");
    ASSERT_TRUE(waitFor([&] { return client->getConnectionStatus() == ZVConnectionStatus::Connected; }));
    for (const char* what : {"text", "picture"}) {
        SCOPED_TRACE(what);
        const QString peer = QStringLiteral("peer-turn-%1").arg(what);
        const bool text = QByteArray(what) == "text";
        QStringList goes;
        std::shared_ptr<ZVMessage> deleted;
        auto hold = std::make_shared<Hold>();
        const auto writes = client->userWrites();
        struct LetGo {
            std::shared_ptr<Hold> hold;
            ZVUserWrites* writes;
            farmlink::test::FakeApiServer& host;
            ~LetGo()
            {
                hold->release();
                host.releaseReplies();
                writes->setStepWatch({});
            }
        } letGo{hold, writes.get(), naviServer};
        if (text) {
            // A kept text's way held as its send is about to be handed over: the next text is
            // written at once, its send queued behind that one.
            writes->setStepWatch([hold](ZVUserWrites::Step at, qint64, qint64) {
                if (at == ZVUserWrites::Step::HandingOver)
                    hold->stop();
            });
            auto writer = std::make_unique<Zuvonet::testing::HeldWriter>(Zuvonet::GetMessageStore().DatabasePath());
            goes << peer + " 先发的";
            client->sendMessage(1, peer, ZVTextMessage::messageWithContent(goes.front()), std::nullopt, std::nullopt,
                                ZVIMClient::MessageSuccess(), ZVIMClient::MessageError());
            writer.reset();
            ASSERT_TRUE(waitFor([&] { return hold->isHeld(); }));
            deleted = client->sendMessage(1, peer, ZVTextMessage::messageWithContent(peer + " 删掉的"), std::nullopt,
                                          std::nullopt, ZVIMClient::MessageSuccess(), ZVIMClient::MessageError());
        } else {
            naviServer.holdReplies();
            const size_t uploads = naviServer.requestsForPath("/").size();
            deleted = client->sendMediaMessage(1, peer, ZVImageMessage::messageWithImage(image), std::nullopt,
                                               std::nullopt, {}, {}, {});
            ASSERT_TRUE(waitFor([&] { return naviServer.requestsForPath("/").size() > uploads; }));
        }
        ASSERT_TRUE(deleted && deleted->messageId > 0 && !ZVKeptWrites::isKeptId(deleted->messageId))
            << "written at once";
        const auto addresses = [&] {
            size_t n = 0;
            for (const auto& p : server.packetsOfType(fakemsg::kQuery))
                n += p.topic == "qnUrl";
            return n;
        };
        const size_t addressed = addresses();
        EXPECT_TRUE(client->deleteMessages({deleted->messageId}));
        hold->release();
        naviServer.releaseReplies();
        // The upload ends: its address asked for and answered, its turn come.
        if (!text) {
            ASSERT_TRUE(waitFor([&] { return addresses() > addressed; }));
        }
        // One text more once the way is done: the server has whatever went before it.
        settle();
        client->sendQueue().sync([] {});
        const QString after = peer + "-after";
        client->sendMessage(1, after, ZVTextMessage::messageWithContent(QStringLiteral("后来的")), std::nullopt,
                            std::nullopt, ZVIMClient::MessageSuccess(), ZVIMClient::MessageError());
        EXPECT_TRUE(waitFor([&] { return !publishedTo(server, after).isEmpty(); }));
        EXPECT_TRUE(waitFor([&] { return publishedTo(server, peer).size() >= goes.size(); }));
        settle();
        EXPECT_EQ(shown(publishedTo(server, peer)), shown(goes));
        EXPECT_EQ(kindsPublishedTo(server, peer).size(), size_t(goes.size()));
    }
}

// Two pictures the store refuses under another connection's lock: two messages, each kept
// with an id of its own; once the lock frees each is written, uploaded and sent once, and
// told sent once under its row's id.
TEST_F(IMClientEndToEndTest, TwoPicturesRefusedUnderALockAreTwoMessagesEachToldOnItsOwn)
{
    serveUploads();
    server.SetConnAck(0, "farmer-1");
    connect("token-1");
    ASSERT_TRUE(waitFor([&] { return client->getConnectionStatus() == ZVConnectionStatus::Connected; }));
    auto writer = std::make_unique<Zuvonet::testing::HeldWriter>(Zuvonet::GetMessageStore().DatabasePath());
    std::vector<std::shared_ptr<ZVMessage>> sent;
    std::map<qint64, int> toldSent, toldFailed;
    for (int i = 0; i < 2; ++i) {
        QImage image(40, 20, QImage::Format_RGB32);
        image.fill(i ? Qt::darkGreen : Qt::darkRed);
        sent.push_back(client->sendMediaMessage(
            1, "peer-pictures", ZVImageMessage::messageWithImage(image), std::nullopt, std::nullopt, {},
            [&](qint64 id) { ++toldSent[id]; }, [&](int, qint64 id) { ++toldFailed[id]; }));
        ASSERT_TRUE(sent.back());
    }
    EXPECT_NE(sent[0]->messageId, sent[1]->messageId);
    for (const auto& m : sent) {
        EXPECT_TRUE(ZVKeptWrites::isKeptId(m->messageId)) << m->messageId;
        EXPECT_EQ(m->sentStatus, ZVSentStatus::Sending);
    }
    EXPECT_TRUE(waitFor([&] { return keptBytes(appKey).size() == 2u; })) << "each one's bytes kept";
    settle();
    EXPECT_TRUE(toldFailed.empty());
    EXPECT_TRUE(uploaded().empty()) << "nothing goes without its row";
    writer.reset();

    ASSERT_TRUE(waitFor([&] { return toldSent.size() + toldFailed.size() >= 2; })) << toldSent.size();
    settle();
    EXPECT_TRUE(toldFailed.empty());
    for (const auto& m : sent) {
        EXPECT_GT(m->messageId, 0);
        EXPECT_EQ(toldSent[m->messageId], 1);
        EXPECT_EQ(m->sentStatus, ZVSentStatus::Sent);
    }
    EXPECT_LT(sent[0]->messageId, sent[1]->messageId) << "rows in the order written";
    // Each uploaded once; the two uploads run side by side, as live ones do, so either may
    // reach the server first.
    const auto pictures = uploaded();
    ASSERT_EQ(pictures.size(), 2u);
    int red = 0, green = 0;
    for (const auto& picture : pictures) {
        const QColor c = QImage::fromData(picture).pixelColor(5, 5);
        red += c.red() > c.green();
        green += c.green() > c.red();
    }
    EXPECT_EQ(red, 1);
    EXPECT_EQ(green, 1);
    const auto had = kindsPublishedTo(server, "peer-pictures");
    EXPECT_EQ(had.size(), 2u);
    EXPECT_EQ(shown(kindsOf(*client, "peer-pictures")), shown({"ZV:ImgMsg 30", "ZV:ImgMsg 30"}));
    EXPECT_TRUE(keptBytes(appKey).isEmpty()) << "gone with their entries";
}

// What another connection's lock kept from the store (three texts and a draft, or a draft
// alone) is on the disk before the calls return: the app killed, quit, exited or signed out
// before the lock frees, after the next start each text is in its conversation once and
// delivered once, in order, and the draft is there.
TEST_F(IMClientEndToEndTest, WhatALockKeptOutlivesEveryEndingOfTheAppAndGoesOnceAfterTheNextStart)
{
    const struct {
        const char* ending;
        bool killed;
    } rows[] = {{"kill", true}, {"quit", false}, {"exit", false}, {"logout", false}, {"kill-draft", true}};
    server.SetConnAck(0, "farmer-1");
    // This process's facade stays out of the home until the next start.
    client.reset();
    pf::drainMainQueue();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.ending);
        const QString key = appKey + row.ending;
        const QString peer = QStringLiteral("peer-%1").arg(row.ending);
        const QString text = QStringLiteral("记得关棚 %1").arg(row.ending);
        const bool textsToo = QByteArray(row.ending) != "kill-draft";
        WriterApp app({naviServer.baseUrl() + "navi.xml", key,
                       dir.filePath(QStringLiteral("settings-%1").arg(row.ending)), peer, text, row.ending});
        ASSERT_TRUE(app.process.waitForStarted(60000));
        const QByteArray store = app.line();
        ASSERT_TRUE(store.startsWith("store ")) << store.toStdString();
        auto writer = std::make_unique<Zuvonet::testing::HeldWriter>(store.mid(6).toStdString());
        app.process.write("go\n");
        const QByteArray kept = app.line();
        ASSERT_TRUE(kept.startsWith("kept ")) << kept.toStdString();
        ASSERT_NO_FATAL_FAILURE(app.end(row.killed));
        writer.reset();

        startAgain(key);
        coreClock.Advance(3000);
        connect("token-1");
        ASSERT_TRUE(waitFor([&] { return client->getConnectionStatus() == ZVConnectionStatus::Connected; }));
        const QStringList written = textsToo ? QStringList{text + " 1", text + " 2", text + " 3"} : QStringList();
        QStringList stored;
        for (const QString& t : written)
            stored << t + " 30";
        EXPECT_TRUE(waitFor([&] { return conversationOf(*client, peer) == stored; }))
            << conversationOf(*client, peer).join(", ").toStdString();
        EXPECT_TRUE(waitFor([&] { return publishedTo(server, peer).size() >= written.size(); }));
        std::string onFile;
        EXPECT_TRUE(
            waitFor([&] { return client->core().GetTextMessageDraft(peer.toUtf8(), 1, onFile) && !onFile.empty(); }));
        EXPECT_EQ(QString::fromStdString(onFile), text + " 草稿");
        settle();
        EXPECT_EQ(shown(publishedTo(server, peer)), shown(written)) << "once each, in order";
        EXPECT_EQ(shown(conversationOf(*client, peer)), shown(stored));
        endTheApp();
    }
    startAgain(appKey);
}

// A picture, a file, a voice or a place written under another connection's lock or while the connect
// has not answered is on the disk (its bytes in the app's home) before the call returns: the
// app killed, quit, exited or signed out before it could be written, after the next start it
// is written, uploaded from the bytes kept (the upload host has the bytes written) and sent
// once, nobody waiting; with the upload refused it shows failed in its conversation, and
// sent again from there it goes once. A voice and a place carry theirs in their bodies.
void IMClientEndToEndTest::expectKeptOutlivesTheAppAndGoesOnce(const std::vector<KeptRow>& rows)
{
    serveUploads();
    server.SetConnAck(0, "farmer-1");
    // This process's facade stays out of the home until the next start.
    client.reset();
    pf::drainMainQueue();
    int n = 0;
    for (const KeptRow& row : rows) {
        SCOPED_TRACE(
            (row.what + " " + row.when + " " + row.ending + (row.uploadRefused ? " refused" : "")).toStdString());
        ++n;
        const QString key = appKey + QString::number(n);
        const QString peer = QStringLiteral("peer-media-%1").arg(n);
        const QString path = dir.filePath(QStringLiteral("清单-%1.txt").arg(n));
        const QByteArray fileBytes = QByteArray("玉米种子 ").repeated(100 + n);
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(fileBytes);
        }
        std::shared_ptr<ConnectGate> gate;
        if (row.when == "connecting")
            gate = holdConnects(server);
        WriterApp app({naviServer.baseUrl() + "navi.xml", key, dir.filePath(QStringLiteral("settings-%1").arg(n)), peer,
                       path, row.ending, row.what, row.when});
        ASSERT_TRUE(app.process.waitForStarted(60000));
        std::unique_ptr<Zuvonet::testing::HeldWriter> writer;
        if (row.when == "lock") {
            const QByteArray store = app.line();
            ASSERT_TRUE(store.startsWith("store ")) << store.toStdString();
            writer = std::make_unique<Zuvonet::testing::HeldWriter>(store.mid(6).toStdString());
            app.process.write("go\n");
        }
        const QByteArray kept = app.line();
        ASSERT_TRUE(kept.startsWith("kept ")) << kept.toStdString();
        EXPECT_TRUE(ZVKeptWrites::isKeptId(kept.mid(5).trimmed().toLongLong())) << kept.toStdString();
        ASSERT_NO_FATAL_FAILURE(app.end(row.ending == "kill"));
        writer.reset();
        if (gate) {
            gate->open(3);
            server.SetConnectHandler(nullptr);
        }
        const bool media = row.what != "voice" && row.what != "place";
        EXPECT_EQ(keptBytes(key).size(), media ? 1u : 0u) << "its bytes in the app's home";

        const size_t uploadsBefore = uploaded().size();
        if (row.uploadRefused)
            naviServer.setPathReply("/", StubReply::json(QJsonObject{{"error", "full"}}, 500));
        startAgain(key);
        coreClock.Advance(3000);
        connect("token-1");
        ASSERT_TRUE(waitFor([&] { return client->getConnectionStatus() == ZVConnectionStatus::Connected; }));
        const QString kind = row.what.startsWith("picture") ? "ZV:ImgMsg"
                             : row.what == "file"           ? "ZV:FileMsg"
                             : row.what == "voice"          ? "ZV:VcMsg"
                                                            : "ZV:LBSMsg";
        const QStringList expected{kind + (row.uploadRefused ? " 20" : " 30")};
        EXPECT_TRUE(waitFor([&] { return kindsOf(*client, peer) == expected; })) << shown(kindsOf(*client, peer));
        if (!row.uploadRefused) {
            EXPECT_TRUE(waitFor([&] { return !kindsPublishedTo(server, peer).empty(); })) << "logged once answered";
        }
        settle();
        const auto had = kindsPublishedTo(server, peer);
        ASSERT_EQ(had.size(), row.uploadRefused ? 0u : 1u) << "once";
        if (!had.empty()) {
            EXPECT_EQ(had[0].first, kind);
            if (row.what == "voice") {
                EXPECT_EQ(had[0].second.value("duration").toInt(), 7);
            }
            if (row.what == "place") {
                EXPECT_EQ(had[0].second.value("poi").toString(), "合肥市");
            }
        }
        auto expectUploadedAsWritten = [&](size_t count) {
            const auto uploads = uploaded();
            ASSERT_EQ(uploads.size() - uploadsBefore, count);
            if (row.what == "file") {
                EXPECT_EQ(uploads.back(), fileBytes) << "the bytes written";
            }
            if (row.what.startsWith("picture")) {
                const QImage picture = QImage::fromData(uploads.back());
                EXPECT_EQ(picture.size(), QSize(40, 20));
                EXPECT_GT(picture.pixelColor(5, 5).green(), picture.pixelColor(5, 5).red());
            }
        };
        expectUploadedAsWritten(media ? 1u : 0u);
        EXPECT_TRUE(keptBytes(key).isEmpty()) << "gone with its entry";
        EXPECT_EQ(shown(kindsOf(*client, peer)), shown(expected));
        if (row.uploadRefused) {
            // Sent again as the conversation screen does: the failed row makes way for a send of
            // its content, which goes once, with what was written.
            naviServer.setPathReply("/", StubReply::json(QJsonObject{{"name", "pic-1"}}));
            const auto failed = client->getLatestMessages(1, peer, 1);
            ASSERT_TRUE(failed && failed->size() == 1);
            ASSERT_TRUE(client->deleteMessages({failed->front()->messageId}));
            int sentAgain = 0;
            ASSERT_TRUE(client->sendMediaMessage(1, peer, failed->front()->content, std::nullopt, std::nullopt, {},
                                                 [&](qint64) { ++sentAgain; }, {}));
            EXPECT_TRUE(waitFor([&] { return sentAgain == 1; }));
            settle();
            EXPECT_EQ(kindsPublishedTo(server, peer).size(), 1u) << "once";
            expectUploadedAsWritten(2u);
            EXPECT_EQ(shown(kindsOf(*client, peer)), shown({kind + " 30"}));
        }
        endTheApp();
    }
    startAgain(appKey);
}

// Every row starts an app process of its own: a suite for each kind, each in its bound.
class KeptPictureTest : public IMClientEndToEndTest { };
class KeptFileTest : public IMClientEndToEndTest { };
class KeptVoiceTest : public IMClientEndToEndTest { };
class KeptPlaceTest : public IMClientEndToEndTest { };

TEST_F(KeptPictureTest, WhatIsKeptWithItsBytesOutlivesEveryEndingOfTheAppAndGoesOnceAfterTheNextStart)
{
    auto rows = everyEnding("picture");
    // The app's own upload block never ran: after the next start the engine uploads it.
    rows.push_back({"kill", "picture-app", "lock"});
    rows.push_back({"kill", "picture", "lock", true});
    expectKeptOutlivesTheAppAndGoesOnce(rows);
}

TEST_F(KeptFileTest, WhatIsKeptWithItsBytesOutlivesEveryEndingOfTheAppAndGoesOnceAfterTheNextStart)
{
    auto rows = everyEnding("file");
    rows.push_back({"quit", "file", "connecting", true});
    expectKeptOutlivesTheAppAndGoesOnce(rows);
}

TEST_F(KeptVoiceTest, WhatIsKeptWithItsBytesOutlivesEveryEndingOfTheAppAndGoesOnceAfterTheNextStart)
{
    expectKeptOutlivesTheAppAndGoesOnce(everyEnding("voice"));
}

TEST_F(KeptPlaceTest, WhatIsKeptWithItsBytesOutlivesEveryEndingOfTheAppAndGoesOnceAfterTheNextStart)
{
    expectKeptOutlivesTheAppAndGoesOnce(everyEnding("place"));
}

// The kept file's entries (what is still to be written), read beside the app (a connection
// that can read the file's log whole, as its writer left it).
int keptEntries(const QString& key)
{
    sqlite3* db = nullptr;
    int n = -1;
    if (sqlite3_open_v2((keptFolder(key) + "/writes.db").toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM writes", -1, &s, nullptr) == SQLITE_OK &&
            sqlite3_step(s) == SQLITE_ROW)
            n = sqlite3_column_int(s, 0);
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return n;
}

// Runs the writer app, its one write of `what` kept under a lock, to its end: killed where
// `env` says, or told sent and killed then; what it said, line by line.
void IMClientEndToEndTest::runWriterUnderLock(const QByteArray& what, const QString& key, const QString& peer,
                                              const std::map<QString, QString>& env, QByteArrayList& said)
{
    const QString path = dir.filePath(QStringLiteral("清单-%1.txt").arg(key));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("玉米种子 ").repeated(100));
    }
    WriterApp app({naviServer.baseUrl() + "navi.xml", key, dir.filePath(QStringLiteral("settings-%1").arg(key)), peer,
                   what == "text" ? peer : path, "sent", what, "lock"},
                  env);
    ASSERT_TRUE(app.process.waitForStarted(60000));
    const QByteArray store = app.line();
    ASSERT_TRUE(store.startsWith("store ")) << store.toStdString();
    auto writer = std::make_unique<Zuvonet::testing::HeldWriter>(store.mid(6).toStdString());
    app.process.write("go\n");
    for (QByteArray line = app.line(); !line.isEmpty(); line = app.line()) {
        said << line;
        if (line.startsWith("kept "))
            writer.reset();
        if (line == "sent")
            break;
    }
    writer.reset();
    if (said.contains("sent"))
        app.process.kill();
    if (app.process.state() != QProcess::NotRunning) {
        ASSERT_TRUE(app.process.waitForFinished(60000));
    }
}

// A write kept under another connection's lock goes from its entry to its row and out: the
// app killed as any flush of that way starts or ends (each one the writer app met in a run
// to the end), after the next start the message shows once in its conversation and goes
// once: by itself when its entry was still kept, else (its row left failed) once sent again
// from there, unless it had gone already; and no bytes of it are left in the app's home.
void IMClientEndToEndTest::expectEachKillShowsOnceAndGoesOnce(const QByteArray& what,
                                                              const std::vector<const char*>& stages, int share,
                                                              int shares)
{
    serveUploads();
    server.SetConnAck(0, "farmer-1");
    client.reset();
    pf::drainMainQueue();
    const QString kind = what == "picture" ? "ZV:ImgMsg"
                         : what == "file"  ? "ZV:FileMsg"
                         : what == "voice" ? "ZV:VcMsg"
                                           : "ZV:TxtMsg";
    int n = 0;
    auto run = [&](const QString& key, const QString& peer, const std::map<QString, QString>& env,
                   QByteArrayList& said) { runWriterUnderLock(what, key, peer, env, said); };
    // Whatever ends here, the case ends with a facade of its own.
    struct Restart {
        IMClientEndToEndTest& test;
        ~Restart()
        {
            if (!test.client)
                test.startAgain(test.appKey);
        }
    } restart{*this};
    // The flushes and a log's writes (a commit's frames: with the log not flushed at each
    // commit, a kill between two flushes finds what the writes before it left) of a run to
    // the end, each as "<name> <n>" (a second run: what the first makes once for the home is
    // there by then).
    QStringList points;
    for (const char* run_ : {"-first", "-all"}) {
        points.clear();
        const QString key = appKey + run_;
        QByteArrayList said;
        ASSERT_NO_FATAL_FAILURE(run(key, QStringLiteral("peer%1").arg(run_), {{"FARMLINK_FLUSHES", "1"}}, said));
        ASSERT_TRUE(said.contains("sent")) << said.join(" | ").toStdString();
        std::map<QString, int> seen;
        for (const QByteArray& line : said)
            if (line.startsWith("flush ") || line.startsWith("write ")) {
                const QString name = QString::fromUtf8(line.startsWith("flush ") ? line.mid(6) : line);
                // A folder of the home's shared caches is made once for every app there.
                if (name.startsWith("folder ") && name != "folder app")
                    continue;
                points << QStringLiteral("%1 %2").arg(name).arg(++seen[name]);
            }
        ASSERT_FALSE(points.isEmpty());
    }
    QStringList shared;
    for (int i = share; i < points.size(); i += shares)
        shared << points[i];
    for (const QString& point : shared)
        for (const char* stage : stages) {
            const QString at = point + " " + stage;
            SCOPED_TRACE(at.toStdString());
            const QString key = appKey + QString::number(++n);
            const QString peer = QStringLiteral("peer-kill-%1").arg(n);
            QByteArrayList said;
            ASSERT_NO_FATAL_FAILURE(run(key, peer, {{"FARMLINK_KILL_AT", at}}, said));
            ASSERT_FALSE(said.contains("sent")) << "killed there";
            const bool kept =
                std::any_of(said.begin(), said.end(), [](const QByteArray& l) { return l.startsWith("kept "); });
            // Killed while its bytes were still being written (off the window's thread): a
            // picture shows failed, as a send that failed does, and never goes (its bytes went
            // with the app); a file is sent again from where it was chosen.
            const bool bytesLost = (what == "picture" || what == "file") && keptEntries(key) == 1 &&
                                   keptBytes(key).filter(QRegularExpression("\\.media$")).isEmpty();

            startAgain(key);
            coreClock.Advance(3000);
            connect("token-1");
            ASSERT_TRUE(waitFor([&] { return client->getConnectionStatus() == ZVConnectionStatus::Connected; }));
            // Settled: nothing left to write, the message sent or failed (or, killed before
            // the call returned, maybe never kept).
            const auto settled = [&] {
                const QStringList now = kindsOf(*client, peer);
                return !client->userWrites()->writerHasKept() &&
                       (now == QStringList{kind + " 30"} || now == QStringList{kind + " 20"} ||
                        (!kept && now.isEmpty()));
            };
            EXPECT_TRUE(waitFor(settled)) << shown(kindsOf(*client, peer)) << ", "
                                          << (client->userWrites()->writerHasKept() ? "still kept" : "none kept");
            const bool went = kindsOf(*client, peer) == QStringList{kind + " 30"};
            if (went) {
                EXPECT_TRUE(waitFor([&] { return !kindsPublishedTo(server, peer).empty(); }));
            }
            settle();
            const QStringList shownNow = kindsOf(*client, peer);
            EXPECT_LE(shownNow.size(), 1) << "shown once: " << shown(shownNow);
            if (kept) {
                EXPECT_EQ(shownNow.size(), 1) << shown(shownNow);
            }
            EXPECT_LE(kindsPublishedTo(server, peer).size(), 1u) << "went once";
            if (bytesLost && what == "picture") {
                EXPECT_EQ(shown(shownNow), shown({kind + " 20"}));
                EXPECT_TRUE(kindsPublishedTo(server, peer).empty());
            } else if (shownNow == QStringList{kind + " 20"} && kindsPublishedTo(server, peer).empty()) {
                // Sent again as the conversation screen does: it goes once.
                const auto failed = client->getLatestMessages(1, peer, 1);
                ASSERT_TRUE(failed && failed->size() == 1);
                ASSERT_TRUE(client->deleteMessages({failed->front()->messageId}));
                int sentAgain = 0;
                if (what == "picture" || what == "file")
                    ASSERT_TRUE(client->sendMediaMessage(1, peer, failed->front()->content, std::nullopt, std::nullopt,
                                                         {}, [&](qint64) { ++sentAgain; }, {}));
                else
                    ASSERT_TRUE(client->sendMessage(
                        1, peer, failed->front()->content, std::nullopt, std::nullopt,
                        [&](const std::shared_ptr<ZVMessage>&) { ++sentAgain; }, ZVIMClient::MessageError()));
                EXPECT_TRUE(waitFor([&] { return sentAgain == 1; }));
                EXPECT_TRUE(waitFor([&] { return !kindsPublishedTo(server, peer).empty(); }));
                settle();
                EXPECT_EQ(shown(kindsOf(*client, peer)), shown({kind + " 30"}));
            }
            if (kept && !(bytesLost && what == "picture")) {
                EXPECT_EQ(kindsPublishedTo(server, peer).size(), 1u)
                    << "went once; shown " << shown(shownNow) << ", now " << shown(kindsOf(*client, peer));
            }
            // Bytes a kill left that no entry names are gone by the next opening.
            EXPECT_EQ(shown(keptBytes(key)), shown({}));
            endTheApp();
        }
    startAgain(appKey);
}

// Every kill starts an app process of its own: a suite for each kind, each in its bound.
class KilledPictureTest : public IMClientEndToEndTest { };
class KilledFileTest : public IMClientEndToEndTest { };
class KilledVoiceTest : public IMClientEndToEndTest { };
class KilledTextTest : public IMClientEndToEndTest { };

// Each case a share of a way's kill points (every flush and every write of a commit's
// frames), run in its own bound: a picture's and a voice's ways have the most (a voice's
// entry is written in many frames), each in four shares; a file's and a text's in two.
TEST_F(KilledPictureTest, KilledAtAnyFlushOfItsWayItShowsOnceAndGoesOnce)
{
    expectEachKillShowsOnceAndGoesOnce("picture", {"before"}, 0, 2);
}

TEST_F(KilledPictureTest, KilledAtAnyFlushOfItsWayItShowsOnceAndGoesOnceInItsSecondHalf)
{
    expectEachKillShowsOnceAndGoesOnce("picture", {"before"}, 1, 2);
}

TEST_F(KilledPictureTest, KilledAsAnyFlushOfItsWayEndsItShowsOnceAndGoesOnce)
{
    expectEachKillShowsOnceAndGoesOnce("picture", {"after"}, 0, 2);
}

TEST_F(KilledPictureTest, KilledAsAnyFlushOfItsWayEndsItShowsOnceAndGoesOnceInItsSecondHalf)
{
    expectEachKillShowsOnceAndGoesOnce("picture", {"after"}, 1, 2);
}

TEST_F(KilledFileTest, KilledAtAnyFlushOfItsWayItShowsOnceAndGoesOnce)
{
    expectEachKillShowsOnceAndGoesOnce("file", {"before"});
}

TEST_F(KilledFileTest, KilledAsAnyFlushOfItsWayEndsItShowsOnceAndGoesOnce)
{
    expectEachKillShowsOnceAndGoesOnce("file", {"after"});
}

TEST_F(KilledVoiceTest, KilledAtAnyFlushOfItsWayItShowsOnceAndGoesOnce)
{
    expectEachKillShowsOnceAndGoesOnce("voice", {"before"}, 0, 2);
}

TEST_F(KilledVoiceTest, KilledAtAnyFlushOfItsWayItShowsOnceAndGoesOnceInItsSecondHalf)
{
    expectEachKillShowsOnceAndGoesOnce("voice", {"before"}, 1, 2);
}

TEST_F(KilledVoiceTest, KilledAsAnyFlushOfItsWayEndsItShowsOnceAndGoesOnce)
{
    expectEachKillShowsOnceAndGoesOnce("voice", {"after"}, 0, 2);
}

TEST_F(KilledVoiceTest, KilledAsAnyFlushOfItsWayEndsItShowsOnceAndGoesOnceInItsSecondHalf)
{
    expectEachKillShowsOnceAndGoesOnce("voice", {"after"}, 1, 2);
}

TEST_F(KilledTextTest, KilledAtAnyFlushOfItsWayItShowsOnceAndGoesOnce)
{
    expectEachKillShowsOnceAndGoesOnce("text", {"before"});
}

TEST_F(KilledTextTest, KilledAsAnyFlushOfItsWayEndsItShowsOnceAndGoesOnce)
{
    expectEachKillShowsOnceAndGoesOnce("text", {"after"});
}

// Killed after its row was written and before its entry left, a picture is still to go: after
// the next start, while the connect is unanswered, it shows sending wherever it is read (the
// store's opening failed the row it found sending; shown failed, it asks to be sent again),
// and once deleted it never goes, though its entry was still kept.
TEST_F(KilledPictureTest, OneWhoseRowWasWrittenShowsSendingUntilItGoesAndOnceDeletedNeverGoes)
{
    serveUploads();
    server.SetConnAck(0, "farmer-1");
    client.reset();
    pf::drainMainQueue();
    const QString key = appKey + "-row-left";
    const QString peer = QStringLiteral("peer-row-left");
    QByteArrayList said;
    ASSERT_NO_FATAL_FAILURE(
        runWriterUnderLock("picture", key, peer, {{"FARMLINK_KILL_AT", "image-cache 1 before"}}, said));
    ASSERT_FALSE(said.contains("sent")) << said.join(" | ").toStdString();
    ASSERT_EQ(keptEntries(key), 1) << "killed with its entry kept";

    auto gate = holdConnects(server);
    struct Open {
        std::shared_ptr<ConnectGate> gate;
        ~Open() { gate->open(3); }
    } answered{gate};
    startAgain(key);
    coreClock.Advance(3000);
    connect("token-1");
    ASSERT_TRUE(waitFor([&] { return client->isStoreReady(); }));
    const auto latest = client->getLatestMessages(1, peer, 10);
    ASSERT_TRUE(latest && latest->size() == 1);
    const qint64 row = latest->front()->messageId;
    EXPECT_GT(row, 0) << "its row";
    EXPECT_EQ(latest->front()->sentStatus, ZVSentStatus::Sending) << "in the conversation";
    const auto one = client->getMessage(row);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->sentStatus, ZVSentStatus::Sending) << "read by its id";
    const auto listed = client->getConversationList({1});
    ASSERT_TRUE(listed && listed->size() == 1);
    EXPECT_EQ(listed->front()->sentStatus, ZVSentStatus::Sending) << "in the list";

    ASSERT_TRUE(client->deleteMessages({row}));
    gate->open(0);
    ASSERT_TRUE(waitFor([&] { return client->getConnectionStatus() == ZVConnectionStatus::Connected; }));
    // Settled: nothing kept, nothing on its way.
    EXPECT_TRUE(waitFor([&] {
        return !client->userWrites()->writerHasKept() && kindsOf(*client, peer).filter(QStringLiteral(" 10")).isEmpty();
    })) << shown(kindsOf(*client, peer));
    settle();
    EXPECT_EQ(shown(kindsOf(*client, peer)), shown({}));
    EXPECT_TRUE(kindsPublishedTo(server, peer).empty()) << "a deleted picture went";
    EXPECT_TRUE(uploaded().empty());
    EXPECT_EQ(keptEntries(key), 0);
}

// A picture, a text, a voice and a file kept while the messaging port is shut to them
// (another connection's lock, or a connect not answered yet): the peer has them in the order
// written, and the writer's conversation shows them so while kept and once sent, with the
// app started again before they go or not. (The picture waits for its upload; what was
// written after it waits for the picture.)
TEST_F(IMClientEndToEndTest, WhatIsKeptGoesAndShowsInTheOrderWrittenBeforeAndAfterARestart)
{
    const struct {
        const char* when;
        bool restart;
    } rows[] = {{"lock", false}, {"lock", true}, {"connecting", false}, {"connecting", true}};
    const QStringList order{"ZV:ImgMsg", "ZV:TxtMsg", "ZV:VcMsg", "ZV:FileMsg"};
    auto withStatus = [&](int status) {
        QStringList out;
        for (const QString& kind : order)
            out << QStringLiteral("%1 %2").arg(kind).arg(status);
        return out;
    };
    const QString path = dir.filePath(QStringLiteral("订单.txt"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("玉米种子 ").repeated(50));
    }
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    serveUploads();
    server.SetConnAck(0, "farmer-1");
    // Each stamped as the server takes it: the writer's conversation shows that order.
    service.SetPublishTimeStep(20);
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.when) + (row.restart ? ", started again" : ""));
        const QString key = appKey + QStringLiteral("-order-%1").arg(++n);
        const QString peer = QStringLiteral("peer-order-%1").arg(n);
        const bool lock = QByteArray(row.when) == "lock";
        endTheApp();
        startAgain(key);
        coreClock.Advance(3000);
        std::shared_ptr<ConnectGate> gate;
        std::unique_ptr<Zuvonet::testing::HeldWriter> writer;
        if (lock) {
            connect("token-1");
            ASSERT_TRUE(waitFor([&] { return client->getConnectionStatus() == ZVConnectionStatus::Connected; }));
            writer = std::make_unique<Zuvonet::testing::HeldWriter>(Zuvonet::GetMessageStore().DatabasePath());
        } else {
            gate = holdConnects(server);
            const int before = server.connectionCount();
            connect("token-1");
            ASSERT_TRUE(waitFor([&] { return server.connectionCount() > before; }));
        }
        const std::shared_ptr<ZVMessage> written[] = {
            client->sendMediaMessage(1, peer, ZVImageMessage::messageWithImage(image), std::nullopt, std::nullopt, {},
                                     {}, {}),
            client->sendMessage(1, peer, ZVTextMessage::messageWithContent(QStringLiteral("图上是东边那块地")),
                                std::nullopt, std::nullopt, ZVIMClient::MessageSuccess(), ZVIMClient::MessageError()),
            client->sendMessage(1, peer, ZVVoiceMessage::messageWithAudio(fakemsg::waveOf(3), 3), std::nullopt,
                                std::nullopt, ZVIMClient::MessageSuccess(), ZVIMClient::MessageError()),
            client->sendMediaMessage(1, peer, ZVFileMessage::messageWithFile(path), std::nullopt, std::nullopt, {}, {},
                                     {}),
        };
        for (const auto& m : written) {
            ASSERT_TRUE(m);
            EXPECT_TRUE(ZVKeptWrites::isKeptId(m->messageId)) << m->messageId;
        }
        EXPECT_EQ(shown(kindsOf(*client, peer)), shown(withStatus(ZVSentStatus::Sending)));
        if (row.restart)
            endTheApp();
        writer.reset();
        if (gate) {
            gate->open(row.restart ? 3 : 0);
            server.SetConnectHandler(nullptr);
        }
        if (row.restart) {
            startAgain(key);
            coreClock.Advance(3000);
            connect("token-1");
        }
        ASSERT_TRUE(waitFor([&] { return client->getConnectionStatus() == ZVConnectionStatus::Connected; }));
        EXPECT_TRUE(waitFor([&] { return kindsOf(*client, peer) == withStatus(ZVSentStatus::Sent); }))
            << shown(kindsOf(*client, peer));
        EXPECT_TRUE(waitFor([&] { return kindsPublishedTo(server, peer).size() >= 4; })) << "logged once answered";
        settle();
        QStringList arrived;
        for (const auto& [kind, body] : kindsPublishedTo(server, peer))
            arrived << kind;
        EXPECT_EQ(shown(arrived), shown(order)) << "the peer has them in the order written";
        EXPECT_EQ(shown(kindsOf(*client, peer)), shown(withStatus(ZVSentStatus::Sent)));
    }
}

// A picture, a text, a voice, a file and a text kept under a lock; once it frees, the upload
// host hangs (takes each upload and answers only after the texts went, or then fails them),
// refuses at once, or answers late. What
// follows a picture or file whose upload makes no progress goes once the facade's clock
// passed the bound, not at the upload's time-out; an upload refused at once holds nothing
// back; while the uploads answer, what leaves keeps the order written, and the writer's
// history shows the order written before and after a restart, whatever failed or went late.
TEST_F(IMClientEndToEndTest, AStalledUploadHoldsWhatFollowsItNoLongerThanTheBound)
{
    const QStringList written{"ZV:ImgMsg", "ZV:TxtMsg", "ZV:VcMsg", "ZV:FileMsg", "ZV:TxtMsg"};
    const QStringList texts{"ZV:TxtMsg", "ZV:VcMsg", "ZV:TxtMsg"};
    const struct {
        const char* name;
        const char* host;  // "hangs", "fails", "refuses", "late"
    } rows[] = {{"the upload hangs", "hangs"},
                {"the upload hangs, then fails", "fails"},
                {"the upload is refused at once", "refuses"},
                {"the upload answers late", "late"}};
    const QString path = dir.filePath(QStringLiteral("清单.txt"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("化肥 ").repeated(40));
    }
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    serveUploads();
    server.SetConnAck(0, "farmer-1");
    const auto kinds = [&](const QString& peer) {
        QStringList out;
        for (const auto& [kind, body] : kindsPublishedTo(server, peer))
            out << kind;
        return out;
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString key = appKey + QStringLiteral("-stall-%1").arg(++n);
        const QString peer = QStringLiteral("peer-stall-%1").arg(n);
        const QByteArray host = row.host;
        endTheApp();
        startAgain(key);
        coreClock.Advance(3000);
        connect("token-1");
        ASSERT_TRUE(waitFor([&] { return client->getConnectionStatus() == ZVConnectionStatus::Connected; }));
        struct Host {
            farmlink::test::FakeApiServer& server;
            ~Host()
            {
                server.releaseReplies();
                server.setPathReply("/", StubReply::json(QJsonObject{{"name", "pic-1"}}));
            }
        } answersAgain{naviServer};
        if (host == "refuses" || host == "fails")
            naviServer.setPathReply("/", StubReply::json(QJsonObject{{"error", "refused"}}, 500));
        if (host != "refuses")
            naviServer.holdReplies();
        auto writer = std::make_unique<Zuvonet::testing::HeldWriter>(Zuvonet::GetMessageStore().DatabasePath());
        client->sendMediaMessage(1, peer, ZVImageMessage::messageWithImage(image), std::nullopt, std::nullopt, {}, {},
                                 {});
        client->sendMessage(1, peer, ZVTextMessage::messageWithContent(QStringLiteral("图上是东边那块地")),
                            std::nullopt, std::nullopt, ZVIMClient::MessageSuccess(), ZVIMClient::MessageError());
        client->sendMessage(1, peer, ZVVoiceMessage::messageWithAudio(fakemsg::waveOf(3), 3), std::nullopt,
                            std::nullopt, ZVIMClient::MessageSuccess(), ZVIMClient::MessageError());
        client->sendMediaMessage(1, peer, ZVFileMessage::messageWithFile(path), std::nullopt, std::nullopt, {}, {}, {});
        client->sendMessage(1, peer, ZVTextMessage::messageWithContent(QStringLiteral("看完回我")), std::nullopt,
                            std::nullopt, ZVIMClient::MessageSuccess(), ZVIMClient::MessageError());
        const size_t uploads = naviServer.requestsForPath("/").size();
        writer.reset();
        if (host == "refuses") {
            // Nothing to wait for: the texts go at once, the picture and the file failed.
            EXPECT_TRUE(waitFor([&] { return kinds(peer).size() >= 3; })) << shown(kinds(peer));
            settle();
            EXPECT_EQ(shown(kinds(peer)), shown(texts));
            continue;
        }
        // The picture's upload reached the host, which says nothing yet: nothing after it went.
        ASSERT_TRUE(waitFor([&] { return naviServer.requestsForPath("/").size() > uploads; }));
        settle();
        EXPECT_EQ(shown(kinds(peer)), shown({}));
        if (host == "late") {
            naviServer.releaseReplies();
            EXPECT_TRUE(waitFor([&] { return kinds(peer).size() >= 5; })) << shown(kinds(peer));
            settle();
            EXPECT_EQ(shown(kinds(peer)), shown(written)) << "in the order written";
            QStringList sent;
            for (const QString& kind : written)
                sent << kind + " 30";
            // The store marks each sent once its answer is written (it may trail the server's log).
            EXPECT_TRUE(waitFor([&] { return kindsOf(*client, peer) == sent; })) << shown(kindsOf(*client, peer));
            endTheApp();
            startAgain(key);
            EXPECT_EQ(shown(kindsOf(*client, peer)), shown(sent)) << "after a restart";
            continue;
        }
        // Hangs: the text and the voice go once the clock passed the bound after the picture's
        // last progress, the last text once it passed it after the file's.
        const long long start = clock->nowMs();
        EXPECT_TRUE(advanceUntil([&] { return kinds(peer).size() >= 2; })) << shown(kinds(peer));
        EXPECT_LE(clock->nowMs() - start, ZVUserWrites::kNoProgressMs + 1000);
        EXPECT_TRUE(advanceUntil([&] { return kinds(peer).size() >= 3; })) << shown(kinds(peer));
        EXPECT_LE(clock->nowMs() - start, 2 * (ZVUserWrites::kNoProgressMs + 1000));
        settle();
        EXPECT_EQ(shown(kinds(peer)), shown(texts));
        // The uploads go on: once answered, the picture and the file go too, or fail. The
        // writer's history keeps the order written either way.
        naviServer.releaseReplies();
        QStringList expected;
        for (const QString& kind : written) {
            const bool upload = kind == "ZV:ImgMsg" || kind == "ZV:FileMsg";
            expected << kind + (upload && host == "fails" ? " 20" : " 30");
        }
        if (host == "hangs") {
            EXPECT_TRUE(waitFor([&] { return kinds(peer).size() >= 5; })) << shown(kinds(peer));
        }
        EXPECT_TRUE(waitFor([&] { return kindsOf(*client, peer) == expected; })) << shown(kindsOf(*client, peer));
        endTheApp();
        startAgain(key);
        EXPECT_EQ(shown(kindsOf(*client, peer)), shown(expected)) << "after a restart";
    }
}

// A kept picture or file whose upload never makes a first step (the upload's address is
// never answered): the text after it goes once the clock passed the bound after its upload
// began, not without bound. One whose upload moves on now and then holds it while it does,
// and no longer than the bound after its last step.
TEST_F(IMClientEndToEndTest, AnUploadThatNeverBeginsHoldsWhatFollowsItNoLongerThanTheBound)
{
    const QString path = dir.filePath(QStringLiteral("地块.txt"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("东边 ").repeated(40));
    }
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    serveUploads();
    server.SetReply("qnTkn", fakemsg::Unanswered());
    server.SetConnAck(0, "farmer-1");
    connect("token-1");
    ASSERT_TRUE(waitFor([&] { return client->getConnectionStatus() == ZVConnectionStatus::Connected; }));
    const auto asked = [&] {
        size_t n = 0;
        for (const auto& p : server.packetsOfType(fakemsg::kQuery))
            n += p.topic == "qnTkn";
        return n;
    };
    const struct {
        const char* kind;
        int steps;  // its upload's steps, each a little before the bound ends
    } rows[] = {{"picture", 0}, {"file", 0}, {"picture", 2}};
    for (const auto& row : rows) {
        const char* kind = row.kind;
        SCOPED_TRACE(std::string(kind) + ", steps " + std::to_string(row.steps));
        const QString peer = QStringLiteral("peer-unbegun-%1-%2").arg(kind).arg(row.steps);
        const size_t before = asked();
        auto writer = std::make_unique<Zuvonet::testing::HeldWriter>(Zuvonet::GetMessageStore().DatabasePath());
        const auto media = QByteArray(kind) == "picture"
                               ? client->sendMediaMessage(1, peer, ZVImageMessage::messageWithImage(image),
                                                          std::nullopt, std::nullopt, {}, {}, {})
                               : client->sendMediaMessage(1, peer, ZVFileMessage::messageWithFile(path), std::nullopt,
                                                          std::nullopt, {}, {}, {});
        ASSERT_TRUE(media && ZVKeptWrites::isKeptId(media->messageId));
        const qint64 keptId = media->messageId;
        client->sendMessage(1, peer, ZVTextMessage::messageWithContent(QStringLiteral("收到回个话")), std::nullopt,
                            std::nullopt, ZVIMClient::MessageSuccess(), ZVIMClient::MessageError());
        writer.reset();
        // Its upload began: the address was asked for, and is never answered.
        ASSERT_TRUE(waitFor([&] { return asked() > before; }));
        settle();
        EXPECT_TRUE(kindsPublishedTo(server, peer).empty()) << "the text did not wait for the upload";
        for (int step = 0; step < row.steps; ++step) {
            for (long long t = 0; t < ZVUserWrites::kNoProgressMs - 1000; t += 100) {
                clock->advance(100);
                settle();
            }
            EXPECT_TRUE(kindsPublishedTo(server, peer).empty()) << "went while the upload moved on, step " << step;
            client->userWrites()->progressed(keptId);
        }
        const long long start = clock->nowMs();
        EXPECT_TRUE(advanceUntil([&] { return !kindsPublishedTo(server, peer).empty(); })) << "the text never went";
        EXPECT_LE(clock->nowMs() - start, ZVUserWrites::kNoProgressMs + 1000);
        settle();
        ASSERT_EQ(kindsPublishedTo(server, peer).size(), 1u);
        EXPECT_EQ(kindsPublishedTo(server, peer).front().first, "ZV:TxtMsg");
    }
}

// A picture kept under a lock is uploading (the host has it and has not answered) when a
// text is written: the text waits for it, and goes after it once it is uploaded.
TEST_F(IMClientEndToEndTest, ATextWrittenWhileAKeptPictureUploadsGoesAfterIt)
{
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    serveUploads();
    server.SetConnAck(0, "farmer-1");
    connect("token-1");
    ASSERT_TRUE(waitFor([&] { return client->getConnectionStatus() == ZVConnectionStatus::Connected; }));
    const QString peer = QStringLiteral("peer-uploading");
    struct Host {
        farmlink::test::FakeApiServer& server;
        ~Host() { server.releaseReplies(); }
    } answers{naviServer};
    naviServer.holdReplies();
    auto writer = std::make_unique<Zuvonet::testing::HeldWriter>(Zuvonet::GetMessageStore().DatabasePath());
    const auto picture = client->sendMediaMessage(1, peer, ZVImageMessage::messageWithImage(image), std::nullopt,
                                                  std::nullopt, {}, {}, {});
    ASSERT_TRUE(picture && ZVKeptWrites::isKeptId(picture->messageId));
    const size_t uploads = naviServer.requestsForPath("/").size();
    writer.reset();
    ASSERT_TRUE(waitFor([&] { return naviServer.requestsForPath("/").size() > uploads; }));
    client->sendMessage(1, peer, ZVTextMessage::messageWithContent(QStringLiteral("图传完了吗")), std::nullopt,
                        std::nullopt, ZVIMClient::MessageSuccess(), ZVIMClient::MessageError());
    settle();
    EXPECT_TRUE(kindsPublishedTo(server, peer).empty()) << "the text went before the picture";
    naviServer.releaseReplies();
    EXPECT_TRUE(waitFor([&] { return kindsPublishedTo(server, peer).size() >= 2; }));
    settle();
    QStringList arrived;
    for (const auto& [kind, body] : kindsPublishedTo(server, peer))
        arrived << kind;
    EXPECT_EQ(shown(arrived), shown({"ZV:ImgMsg", "ZV:TxtMsg"}));
}

// A picture the app uploads itself, kept under a lock with a text after it: once its row is
// written it is handed to the app's block, and the text goes at once (the facade's clock
// standing still), though the app never reports the upload.
TEST_F(IMClientEndToEndTest, WhatFollowsAPictureTheAppUploadsItselfGoesWithoutWaitingForIt)
{
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    server.SetConnAck(0, "farmer-1");
    connect("token-1");
    ASSERT_TRUE(waitFor([&] { return client->getConnectionStatus() == ZVConnectionStatus::Connected; }));
    const QString peer = QStringLiteral("peer-app-uploads");
    auto writer = std::make_unique<Zuvonet::testing::HeldWriter>(Zuvonet::GetMessageStore().DatabasePath());
    std::vector<std::shared_ptr<ZVUploadImageStatusListener>> handed;
    const auto picture = client->sendImageMessage(
        1, peer, ZVImageMessage::messageWithImage(image), std::nullopt, std::nullopt,
        [&](const std::shared_ptr<ZVUploadImageStatusListener>& l) { handed.push_back(l); }, {}, {}, {});
    ASSERT_TRUE(picture && ZVKeptWrites::isKeptId(picture->messageId));
    client->sendMessage(1, peer, ZVTextMessage::messageWithContent(QStringLiteral("图我自己传")), std::nullopt,
                        std::nullopt, ZVIMClient::MessageSuccess(), ZVIMClient::MessageError());
    writer.reset();
    EXPECT_TRUE(waitFor([&] { return !handed.empty() && !kindsPublishedTo(server, peer).empty(); }))
        << "handed " << handed.size();
    settle();
    QStringList arrived;
    for (const auto& [kind, body] : kindsPublishedTo(server, peer))
        arrived << kind;
    EXPECT_EQ(shown(arrived), shown({"ZV:TxtMsg"}));
}

// A picture or file the app uploads itself, kept under a lock: its upload block is not run
// while no row holds it; once the row is written it runs once, with the message under its
// row's id, and the address it reports goes once.
TEST_F(IMClientEndToEndTest, WhatTheAppUploadsItselfIsHandedToItsBlockOnceItsRowIsWritten)
{
    using Prepare = std::function<void(const std::shared_ptr<ZVUploadMediaStatusListener>&)>;
    using Send = std::function<std::shared_ptr<ZVMessage>(ZVIMClient&, Prepare, ZVIMClient::SendSuccess)>;
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    const QString path = dir.filePath(QStringLiteral("自己传.txt"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("自己传的文件");
    }
    const struct {
        const char* name;
        QString kind;
        Send send;
    } rows[] = {
        {"a picture, picture form", "ZV:ImgMsg",
         [&](ZVIMClient& c, Prepare prepare, ZVIMClient::SendSuccess success) {
             return c.sendImageMessage(
                 1, "peer-app", ZVImageMessage::messageWithImage(image), std::nullopt, std::nullopt,
                 [prepare](const std::shared_ptr<ZVUploadImageStatusListener>& l) { prepare(l); }, {}, success, {});
         }},
        {"a picture, media form", "ZV:ImgMsg",
         [&](ZVIMClient& c, Prepare prepare, ZVIMClient::SendSuccess success) {
             return c.sendMediaMessage(1, "peer-app", ZVImageMessage::messageWithImage(image), std::nullopt,
                                       std::nullopt, prepare, {}, success, {});
         }},
        {"a file", "ZV:FileMsg",
         [&](ZVIMClient& c, Prepare prepare, ZVIMClient::SendSuccess success) {
             return c.sendMediaMessage(1, "peer-app", ZVFileMessage::messageWithFile(path), std::nullopt, std::nullopt,
                                       prepare, {}, success, {});
         }},
    };
    server.SetConnAck(0, "farmer-1");
    connect("token-1");
    ASSERT_TRUE(waitFor([&] { return client->getConnectionStatus() == ZVConnectionStatus::Connected; }));
    size_t published = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto writer = std::make_unique<Zuvonet::testing::HeldWriter>(Zuvonet::GetMessageStore().DatabasePath());
        std::vector<std::shared_ptr<ZVUploadMediaStatusListener>> handed;
        int sent = 0;
        const auto m = row.send(
            *client, [&](const std::shared_ptr<ZVUploadMediaStatusListener>& l) { handed.push_back(l); },
            [&](qint64) { ++sent; });
        ASSERT_TRUE(m);
        EXPECT_TRUE(ZVKeptWrites::isKeptId(m->messageId));
        settle();
        EXPECT_TRUE(handed.empty()) << "no row holds it yet";
        writer.reset();
        ASSERT_TRUE(waitFor([&] { return !handed.empty(); }));
        settle();
        ASSERT_EQ(handed.size(), 1u) << "once";
        EXPECT_EQ(handed[0]->currentMessage, m);
        EXPECT_GT(m->messageId, 0) << "its row's id";
        handed[0]->successBlock(naviServer.baseUrl() + "mine-1");
        ASSERT_TRUE(waitFor([&] { return sent == 1; }));
        EXPECT_TRUE(waitFor([&] { return kindsPublishedTo(server, "peer-app").size() > published; }));
        settle();
        const auto had = kindsPublishedTo(server, "peer-app");
        ASSERT_EQ(had.size(), ++published) << "once";
        EXPECT_EQ(had.back().first, row.kind);
    }
}

// A picture kept under a lock: the call returns before its bytes are written (off the
// window's thread); they are whole on the disk under a name of their own before they are
// named as its entry's, the folder flushed after that, then the entry's log (a kill or a
// power cut at any moment leaves no bytes by that name half written).
TEST_F(IMClientEndToEndTest, AKeptPicturesBytesAreWholeOnTheDiskBeforeTheyAreNamedAsItsEntrys)
{
    server.SetConnAck(0, "farmer-1");
    connect("token-1");
    ASSERT_TRUE(waitFor([&] { return client->getConnectionStatus() == ZVConnectionStatus::Connected; }));
    // The connect's own flush of the kept file done first: still queued, it would flush the
    // picture's entry with it, before the bytes this case watches.
    client->userWrites()->waitForKeeping();
    Zuvonet::testing::HeldWriter writer(Zuvonet::GetMessageStore().DatabasePath());
    const std::string folder = syscalls::Resolved(keptFolder(appKey).toStdString());
    std::mutex mutex;
    std::vector<std::string> flushed;  // "file <path>" or "folder <path>", once done
    std::shared_ptr<ZVMessage> m;
    {
        syscalls::Watch watch([&](const syscalls::Call& call) {
            if (call.stage != syscalls::Call::kDone || call.kind == syscalls::Call::kMakeFolder)
                return;
            std::lock_guard lock(mutex);
            flushed.push_back((call.kind == syscalls::Call::kFlushFolder ? "folder " : "file ") + call.path);
        });
        QImage image(40, 20, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        m = client->sendMediaMessage(1, "peer-disk", ZVImageMessage::messageWithImage(image), std::nullopt,
                                     std::nullopt, {}, {}, {});
        ASSERT_TRUE(m);
        EXPECT_EQ(m->sentStatus, ZVSentStatus::Sending);
        client->userWrites()->waitForKeeping();
    }
    ASSERT_TRUE(ZVKeptWrites::isKeptId(m->messageId));
    const QStringList bytes = keptBytes(appKey);
    ASSERT_EQ(bytes.size(), 1u);
    EXPECT_TRUE(bytes[0].endsWith(".media")) << bytes[0].toStdString();
    std::lock_guard lock(mutex);
    const auto at = [&](const std::string& what, size_t from) {
        return std::find(flushed.begin() + std::ptrdiff_t(std::min(from, flushed.size())), flushed.end(), what) -
               flushed.begin();
    };
    const size_t file = size_t(at("file " + folder + "/" + bytes[0].toStdString() + ".part", 0));
    const size_t name = size_t(at("folder " + folder, file + 1));
    const size_t entry = size_t(at("file " + folder + "/writes.db-wal", name + 1));
    std::string all;
    for (const auto& f : flushed)
        all += f + "\n";
    EXPECT_LT(file, flushed.size()) << all;
    EXPECT_LT(name, flushed.size()) << "the folder after the bytes\n" << all;
    EXPECT_LT(entry, flushed.size()) << "the entry's log after both\n" << all;
}

// What is kept (a text, a draft, a picture, a file under another connection's lock; a text
// written while a connect is held, which its answer claims for the account) is never flushed
// on the window's thread: each call returns once it is on the file, as a write to the store
// does, and its flushes (and a picture's or file's bytes) come off that thread, before it is
// written and sent.
TEST_F(IMClientEndToEndTest, NothingKeptIsFlushedOnTheWindowsThread)
{
    const auto window = std::this_thread::get_id();
    const QString path = dir.filePath(QStringLiteral("清单.txt"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("玉米种子 ").repeated(50));
    }
    serveUploads();
    std::mutex mutex;
    std::vector<std::string> onWindow;  // flushes of the kept files on the window's thread
    std::string folder;
    syscalls::Watch watch([&](const syscalls::Call& call) {
        if (call.kind == syscalls::Call::kMakeFolder || std::this_thread::get_id() != window)
            return;
        std::lock_guard lock(mutex);
        if (!folder.empty() && call.path.rfind(folder, 0) == 0)
            onWindow.push_back(call.path);
    });
    const auto flushedOnWindow = [&] {
        std::lock_guard lock(mutex);
        std::string all;
        for (const auto& p : onWindow)
            all += p + " ";
        return all;
    };
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    // Under a lock.
    server.SetConnAck(0, "farmer-1");
    connect("token-1");
    ASSERT_TRUE(waitFor([&] { return client->getConnectionStatus() == ZVConnectionStatus::Connected; }));
    client->userWrites()->waitForKeeping();
    // Named outside the lock: naming it may flush the app's home, and the watch takes the lock.
    const std::string kept = syscalls::Resolved(keptFolder(appKey).toStdString());
    {
        std::lock_guard lock(mutex);
        folder = kept;
    }
    auto writer = std::make_unique<Zuvonet::testing::HeldWriter>(Zuvonet::GetMessageStore().DatabasePath());
    int sent = 0;
    ASSERT_TRUE(client->sendMessage(
        1, "peer-window", ZVTextMessage::messageWithContent(QStringLiteral("记得关棚")), std::nullopt, std::nullopt,
        [&](const std::shared_ptr<ZVMessage>&) { ++sent; }, ZVIMClient::MessageError()));
    ASSERT_TRUE(client->saveTextMessageDraft(1, "peer-window", QStringLiteral("没写完的")));
    ASSERT_TRUE(client->sendMediaMessage(1, "peer-window", ZVImageMessage::messageWithImage(image), std::nullopt,
                                         std::nullopt, {}, [&](qint64) { ++sent; }, {}));
    ASSERT_TRUE(client->sendMediaMessage(1, "peer-window", ZVFileMessage::messageWithFile(path), std::nullopt,
                                         std::nullopt, {}, [&](qint64) { ++sent; }, {}));
    EXPECT_EQ(flushedOnWindow(), "") << "under a lock";
    writer.reset();
    EXPECT_TRUE(waitFor([&] { return sent == 3; })) << sent;
    // While a connect is held, then claimed by its answer. (The kept file's opening and
    // closing, as the app starts and ends, are not keeps.)
    const QString key = appKey + "-claimed";
    {
        std::lock_guard lock(mutex);
        folder.clear();
    }
    endTheApp();
    startAgain(key);
    coreClock.Advance(3000);
    auto gate = holdConnects(server);
    const int before = server.connectionCount();
    connect("token-1");
    ASSERT_TRUE(waitFor([&] { return server.connectionCount() > before; }));
    const std::string claimed = syscalls::Resolved(keptFolder(key).toStdString());
    {
        std::lock_guard lock(mutex);
        folder = claimed;
    }
    ASSERT_TRUE(client->sendMessage(
        1, "peer-window", ZVTextMessage::messageWithContent(QStringLiteral("收到请回复")), std::nullopt, std::nullopt,
        [&](const std::shared_ptr<ZVMessage>&) { ++sent; }, ZVIMClient::MessageError()));
    gate->open(0);
    server.SetConnectHandler(nullptr);
    ASSERT_TRUE(waitFor([&] { return client->getConnectionStatus() == ZVConnectionStatus::Connected; }));
    EXPECT_TRUE(waitFor([&] { return sent == 4; })) << sent;
    EXPECT_EQ(flushedOnWindow(), "") << "while connecting, and at the connect's answer";
    {
        std::lock_guard lock(mutex);
        folder.clear();
    }
    endTheApp();
    startAgain(appKey);
}

// A kept picture's bytes are in the engine's cache, and its row points at them, before they
// leave with its entry: ended after that and before it went, the row shows failed with its
// picture, and is sent again from there.
TEST_F(IMClientEndToEndTest, AKeptPictureIsWhereItsRowPointsBeforeItsBytesLeave)
{
    server.SetConnAck(0, "farmer-1");
    connect("token-1");
    ASSERT_TRUE(waitFor([&] { return client->getConnectionStatus() == ZVConnectionStatus::Connected; }));
    auto writer = std::make_unique<Zuvonet::testing::HeldWriter>(Zuvonet::GetMessageStore().DatabasePath());
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    const auto m = client->sendMediaMessage(1, "peer-cache", ZVImageMessage::messageWithImage(image), std::nullopt,
                                            std::nullopt, {}, {}, {});
    ASSERT_TRUE(m && ZVKeptWrites::isKeptId(m->messageId));
    // (Rows of earlier cases had the same ids.)
    const QString cache = ZVUtilities::zuvoImageCacheDirectory() + QStringLiteral("/farmer-1/ZVImageCache");
    ASSERT_TRUE(QDir(cache).removeRecursively());
    const std::string keptLog = syscalls::Resolved(keptFolder(appKey).toStdString()) + "/writes.db-wal";
    const std::string storeLog = syscalls::Resolved(Zuvonet::GetMessageStore().DatabasePath() + "-wal");
    ASSERT_TRUE(waitFor([&] { return keptBytes(appKey).filter(QRegularExpression("\\.media$")).size() == 1; }));
    std::mutex mutex;
    bool rowFlushed = false;
    std::optional<QStringList> cachedAtRemoval;  // what the cache held as the entry left
    {
        // The entry's removal: the kept file's first flush once its row is on the disk.
        syscalls::Watch watch([&](const syscalls::Call& call) {
            if (call.kind != syscalls::Call::kFlushFile)
                return;
            std::lock_guard lock(mutex);
            if (call.path == storeLog && call.stage == syscalls::Call::kDone)
                rowFlushed = true;
            if (rowFlushed && call.path == keptLog && call.stage == syscalls::Call::kStarting && !cachedAtRemoval)
                cachedAtRemoval = QDir(cache).entryList({QStringLiteral("Image_*")}, QDir::Files);
        });
        writer.reset();
        ASSERT_TRUE(waitFor([&] { return m->messageId > 0; }));
        settle();
    }
    // Read under the lock, the store read after it: a flush's watch takes it.
    std::optional<QStringList> cached;
    {
        std::lock_guard lock(mutex);
        cached = cachedAtRemoval;
    }
    ASSERT_TRUE(cached) << "the entry left";
    EXPECT_EQ(*cached, QStringList{QStringLiteral("Image_%1").arg(m->messageId)});
    const auto stored = client->getMessage(m->messageId);
    auto* picture = stored ? dynamic_cast<ZVImageMessage*>(stored->content.get()) : nullptr;
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->imageUrl().value_or(QString()), cache + QStringLiteral("/Image_%1").arg(m->messageId));
}

// A kept file of the version before pictures were kept (its entries without media) still
// reads: its text goes once after the next start, and a picture kept after it goes too.
TEST_F(IMClientEndToEndTest, AKeptFileOfTheVersionBeforePicturesStillReadsAndKeepsPictures)
{
    const QString key = appKey + QStringLiteral("-older");
    const QString peer = QStringLiteral("peer-older");
    const QString text = QStringLiteral("旧版本留下的");
    ASSERT_TRUE(QDir().mkpath(keptFolder(key)));
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((keptFolder(key) + "/writes.db").toUtf8().constData(), &db), SQLITE_OK);
        const QByteArray body = QJsonDocument(QJsonObject{{"content", text}}).toJson(QJsonDocument::Compact);
        const QByteArray sql =
            QStringLiteral(
                "CREATE TABLE writes(id INTEGER PRIMARY KEY AUTOINCREMENT, kind INTEGER NOT NULL, account TEXT NOT "
                "NULL,"
                " token TEXT NOT NULL, type INTEGER NOT NULL, target TEXT NOT NULL, object_name TEXT NOT NULL,"
                " stored_body BLOB NOT NULL, sent_body BLOB NOT NULL, transfer INTEGER NOT NULL, push BLOB,"
                " push_data BLOB NOT NULL, mentions INTEGER NOT NULL, time INTEGER NOT NULL, failed INTEGER NOT NULL);"
                "CREATE TABLE set_aside AS SELECT * FROM writes WHERE 0;"
                "CREATE TABLE tokens(token TEXT PRIMARY KEY, account TEXT NOT NULL);"
                "INSERT INTO writes(kind, account, token, type, target, object_name, stored_body, sent_body, transfer,"
                " push, push_data, mentions, time, failed) VALUES(1, 'farmer-1', '', 1, '%1', 'ZV:TxtMsg',"
                " CAST('%2' AS BLOB), CAST('%2' AS BLOB), 3, NULL, CAST('' AS BLOB), 0, %3, 0);")
                .arg(peer, QString::fromUtf8(body))
                .arg(QDateTime::currentMSecsSinceEpoch() - 1000)
                .toUtf8();
        EXPECT_EQ(sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    serveUploads();
    server.SetConnAck(0, "farmer-1");
    endTheApp();
    startAgain(key);
    coreClock.Advance(3000);
    connect("token-1");
    ASSERT_TRUE(waitFor([&] { return client->getConnectionStatus() == ZVConnectionStatus::Connected; }));
    EXPECT_TRUE(waitFor([&] { return conversationOf(*client, peer) == QStringList{text + " 30"}; }))
        << shown(conversationOf(*client, peer));
    EXPECT_TRUE(waitFor([&] { return publishesOf(server, text) >= 1; }));

    auto writer = std::make_unique<Zuvonet::testing::HeldWriter>(Zuvonet::GetMessageStore().DatabasePath());
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    int sent = 0;
    const auto m = client->sendMediaMessage(1, peer, ZVImageMessage::messageWithImage(image), std::nullopt,
                                            std::nullopt, {}, [&](qint64) { ++sent; }, {});
    ASSERT_TRUE(m);
    EXPECT_EQ(m->sentStatus, ZVSentStatus::Sending);
    EXPECT_TRUE(waitFor([&] { return keptBytes(key).size() == 1u; })) << "kept with its bytes";
    writer.reset();
    EXPECT_TRUE(waitFor([&] { return sent == 1; }));
    settle();
    EXPECT_EQ(publishesOf(server, text), 1) << "once";
    EXPECT_EQ(kindsPublishedTo(server, peer).size(), 2u);
    endTheApp();
    startAgain(appKey);
}

// A kept picture deleted before its row is written never goes and its bytes are gone; one
// whose bytes are gone by the next start shows failed while the one written after it goes;
// one whose bytes the disk refuses is told failed once, shows failed and never goes.
TEST_F(IMClientEndToEndTest, AKeptPictureDeletedOrLostNeverGoesAndTheOthersDo)
{
    enum class Then { Deleted, BytesGoneByTheNextStart, DiskRefuses };
    const std::pair<Then, const char*> rows[] = {{Then::Deleted, "deleted"},
                                                 {Then::BytesGoneByTheNextStart, "bytes gone by the next start"},
                                                 {Then::DiskRefuses, "the disk refuses the bytes"}};
    serveUploads();
    server.SetConnAck(0, "farmer-1");
    // What each row was told outlives the row: a deleted picture's failure may be told after
    // the row ended, while the next one starts.
    std::deque<std::pair<std::map<qint64, int>, std::map<qint64, int>>> told;
    int n = 0;
    for (const auto& [then, name] : rows) {
        SCOPED_TRACE(name);
        const QString key = appKey + QString::number(++n);
        const QString peer = QStringLiteral("peer-lost-%1").arg(n);
        endTheApp();
        startAgain(key);
        coreClock.Advance(3000);
        connect("token-1");
        ASSERT_TRUE(waitFor([&] { return client->getConnectionStatus() == ZVConnectionStatus::Connected; }));
        // Where the first kept bytes would go, a folder: the disk refuses them.
        if (then == Then::DiskRefuses) {
            ASSERT_TRUE(QDir().mkpath(keptFolder(key) + "/kept-1.media"));
        }
        auto writer = std::make_unique<Zuvonet::testing::HeldWriter>(Zuvonet::GetMessageStore().DatabasePath());
        auto& thisRow = told.emplace_back();
        auto& toldSent = thisRow.first;
        auto& toldFailed = thisRow.second;
        std::vector<std::shared_ptr<ZVMessage>> sent;
        for (const auto colour : {Qt::darkRed, Qt::darkGreen}) {
            if (then == Then::DiskRefuses && colour == Qt::darkGreen)
                break;
            QImage image(40, 20, QImage::Format_RGB32);
            image.fill(colour);
            sent.push_back(client->sendMediaMessage(
                1, peer, ZVImageMessage::messageWithImage(image), std::nullopt, std::nullopt, {},
                [&](qint64 id) { ++toldSent[id]; }, [&](int, qint64 id) { ++toldFailed[id]; }));
            ASSERT_TRUE(sent.back());
        }
        const size_t uploadsBefore = uploaded().size();
        QStringList expected{"ZV:ImgMsg 30"};
        switch (then) {
        case Then::Deleted:
            ASSERT_TRUE(client->deleteMessages({sent[0]->messageId}));
            EXPECT_TRUE(waitFor([&] { return keptBytes(key).size() == 1u; })) << "its bytes gone with it";
            writer.reset();
            ASSERT_TRUE(waitFor([&] { return toldSent.size() + toldFailed.size() >= 1; }));
            break;
        case Then::BytesGoneByTheNextStart: {
            ASSERT_TRUE(waitFor([&] { return keptBytes(key).size() == 2u; }));
            const QStringList bytes = keptBytes(key);
            ASSERT_EQ(bytes.size(), 2u);
            endTheApp();
            writer.reset();
            ASSERT_TRUE(QFile::remove(keptFolder(key) + "/" + bytes[0]));
            startAgain(key);
            coreClock.Advance(3000);
            connect("token-1");
            ASSERT_TRUE(waitFor([&] { return client->getConnectionStatus() == ZVConnectionStatus::Connected; }));
            // The failed one was written first: it shows first, whatever time the other took.
            expected = QStringList{"ZV:ImgMsg 20", "ZV:ImgMsg 30"};
            break;
        }
        case Then::DiskRefuses:
            // Its bytes are written off the window's thread: refused there, it is told failed
            // then, and written failed once the store takes it.
            ASSERT_TRUE(waitFor([&] { return toldFailed.size() >= 1; }));
            EXPECT_EQ(toldFailed[sent[0]->messageId], 1);
            EXPECT_EQ(sent[0]->sentStatus, ZVSentStatus::Failed);
            writer.reset();
            expected = QStringList{"ZV:ImgMsg 20"};
            break;
        }
        const size_t goes = size_t(expected.filter(" 30").size());
        EXPECT_TRUE(waitFor([&] { return kindsOf(*client, peer) == expected; })) << shown(kindsOf(*client, peer));
        if (goes) {
            EXPECT_TRUE(waitFor([&] { return !kindsPublishedTo(server, peer).empty(); }));
        }
        settle();
        EXPECT_EQ(kindsPublishedTo(server, peer).size(), goes) << "once";
        const auto uploads = uploaded();
        ASSERT_EQ(uploads.size() - uploadsBefore, goes);
        if (goes) {
            const QColor c = QImage::fromData(uploads.back()).pixelColor(5, 5);
            EXPECT_GT(c.green(), c.red()) << "the other picture";
        }
        EXPECT_TRUE(keptBytes(key).isEmpty());
        EXPECT_EQ(shown(kindsOf(*client, peer)), shown(expected));
        if (then == Then::Deleted) {
            EXPECT_EQ(toldSent.size(), 1u);
            EXPECT_EQ(toldSent.count(sent[1]->messageId), 1u);
        }
        if (then == Then::DiskRefuses) {
            EXPECT_EQ(toldFailed.size(), 1u) << "told once";
        }
    }
}

// What is kept belongs to the account that wrote it: it is never sent, shown or counted as
// another's, never holds up another's sends, and goes once its own account signs in again.
TEST_F(IMClientEndToEndTest, WhatIsKeptGoesOnlyAsTheAccountThatWroteIt)
{
    enum class Way { ClosedBeforeTheAnswer, SignedOutAfterTheConnect, ConnectRefused, KeptWhileReconnecting };
    const struct {
        const char* name;
        Way way;
    } rows[] = {{"the app closed before the first connect answered", Way::ClosedBeforeTheAnswer},
                {"signed out right after the connect", Way::SignedOutAfterTheConnect},
                {"the connect refused", Way::ConnectRefused},
                {"kept while the engine connects again", Way::KeptWhileReconnecting}};
    auto accounts = answerByToken(server);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString key = appKey + QString::number(int(row.way));
        const QString peer = QStringLiteral("peer-way-%1").arg(int(row.way));
        const QString first = QStringLiteral("一号的话 %1").arg(int(row.way));
        const QString second = QStringLiteral("二号的话 %1").arg(int(row.way));
        endTheApp();
        startAgain(key);
        coreClock.Advance(3000);
        if (row.way == Way::KeptWhileReconnecting) {
            connect("token-1");
            ASSERT_TRUE(waitFor([&] { return client->getConnectionStatus() == ZVConnectionStatus::Connected; }));
            // The engine's retry waits on the facade's clock, which stays.
            server.CloseClient(false);
            ASSERT_TRUE(waitFor([&] { return client->getConnectionStatus() != ZVConnectionStatus::Connected; }));
        } else {
            accounts->hold();
            const size_t before = accounts->heard();
            connect("token-1");
            ASSERT_TRUE(waitFor([&] { return accounts->heard() > before; }));
        }
        ASSERT_TRUE(client->sendMessage(1, peer, ZVTextMessage::messageWithContent(first), std::nullopt, std::nullopt,
                                        ZVIMClient::MessageSuccess(), ZVIMClient::MessageError()));
        switch (row.way) {
        case Way::ClosedBeforeTheAnswer:
            endTheApp();
            accounts->open(3);
            startAgain(key);
            coreClock.Advance(3000);
            connect("token-2");
            ASSERT_TRUE(waitFor([&] { return client->getConnectionStatus() == ZVConnectionStatus::Connected; }));
            break;
        case Way::SignedOutAfterTheConnect:
            accounts->open(0);
            ASSERT_TRUE(waitFor([&] { return client->getConnectionStatus() == ZVConnectionStatus::Connected; }));
            signInAs("token-2");
            break;
        case Way::ConnectRefused:
            accounts->open(4);
            ASSERT_TRUE(waitFor([&] { return client->getConnectionStatus() != ZVConnectionStatus::Connecting; }));
            coreClock.Advance(3000);
            connect("token-2");
            ASSERT_TRUE(waitFor([&] { return client->getConnectionStatus() == ZVConnectionStatus::Connected; }));
            break;
        case Way::KeptWhileReconnecting:
            signInAs("token-2");
            break;
        }
        // The second's own text goes at once; nothing of the first's shows or goes as the second's.
        int secondSent = 0;
        ASSERT_TRUE(client->sendMessage(
            1, peer, ZVTextMessage::messageWithContent(second), std::nullopt, std::nullopt,
            [&](const std::shared_ptr<ZVMessage>&) { ++secondSent; }, ZVIMClient::MessageError()));
        ASSERT_TRUE(waitFor([&] { return secondSent == 1; }));
        EXPECT_TRUE(waitFor([&] { return publishedTo(server, peer).contains(second); }));
        settle();
        // (One kept while connecting may have gone as the first before it signed out.)
        const QStringList meanwhile = publishedTo(server, peer, accounts.get());
        EXPECT_EQ(meanwhile.count("farmer-2: " + second), 1) << shown(meanwhile);
        EXPECT_EQ(meanwhile.count("farmer-2: " + first), 0) << shown(meanwhile);
        EXPECT_EQ(shown(conversationOf(*client, peer)), shown(QStringList{second + " 30"}));

        // The first signs in again: a text refused with its connect was set aside with its token;
        // any other goes once (one in flight as the first signed out may have been failed by
        // that sign-out).
        signInAs("token-1");
        const bool refused = row.way == Way::ConnectRefused;
        const bool mayHaveFailed = row.way == Way::SignedOutAfterTheConnect;
        const auto settled = [&] {
            const QStringList now = conversationOf(*client, peer);
            return (!refused && now == QStringList{first + " 30"}) || (refused && now.isEmpty()) ||
                   (mayHaveFailed && now == QStringList{first + " 20"});
        };
        EXPECT_TRUE(waitFor(settled)) << shown(conversationOf(*client, peer));
        const bool sent = conversationOf(*client, peer) == QStringList{first + " 30"};
        if (sent) {
            EXPECT_TRUE(waitFor([&] { return publishedTo(server, peer).size() >= 2; }));
        }
        settle();
        const QStringList had = publishedTo(server, peer, accounts.get());
        EXPECT_EQ(had.count("farmer-2: " + second), 1) << shown(had);
        EXPECT_EQ(had.count("farmer-2: " + first), 0) << shown(had);
        EXPECT_EQ(had.count("farmer-1: " + first), sent ? 1 : int(had.size()) - 1) << shown(had);
        EXPECT_LE(had.count("farmer-1: " + first), 1) << shown(had);
    }
}

// A connect's answer makes what its token kept the account's at once, whatever the kept
// file's own thread is doing: a sign-out right after it (the thread still in a flush) finds
// nothing of the token unclaimed, so the text is never set aside and goes as its account.
TEST_F(IMClientEndToEndTest, AKeptTextIsTheAccountsFromItsConnectsAnswerThoughTheKeptFileIsBusy)
{
    auto accounts = answerByToken(server);
    int told = 0;
    const farmlink::test::ScopedObserver observer(ZVIMClient::keptWritesSetAsideNotification(),
                                                  [&](const pf::Notification&) { ++told; });
    const QString key = appKey + "-busy-claim", peer = QStringLiteral("peer-busy-claim");
    const QString text = QStringLiteral("一号忙时的话");
    endTheApp();
    startAgain(key);
    // Its opening (off the window's thread) done: the flush held is a keep's.
    client->userWrites()->waitForKeeping();
    coreClock.Advance(3000);
    accounts->hold();
    const size_t before = accounts->heard();
    connect("token-1");
    ASSERT_TRUE(waitFor([&] { return accounts->heard() > before; }));
    // The kept file's thread held inside its next flush until let go (whatever ends the case).
    const auto window = std::this_thread::get_id();
    const std::string folder = syscalls::Resolved(keptFolder(key).toStdString());
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        bool held = false, open = false;
        void let()
        {
            std::lock_guard lock(mutex);
            open = true;
            changed.notify_all();
        }
    } gate;
    const std::unique_ptr<Gate, void (*)(Gate*)> letGo(&gate, [](Gate* g) { g->let(); });
    syscalls::Watch watch([&](const syscalls::Call& call) {
        if (call.kind == syscalls::Call::kMakeFolder || call.stage != syscalls::Call::kStarting ||
            std::this_thread::get_id() == window || call.path.rfind(folder, 0) != 0)
            return;
        std::unique_lock lock(gate.mutex);
        gate.held = true;
        gate.changed.notify_all();
        gate.changed.wait(lock, [&] { return gate.open; });
    });
    ASSERT_TRUE(client->sendMessage(1, peer, ZVTextMessage::messageWithContent(text), std::nullopt, std::nullopt,
                                    ZVIMClient::MessageSuccess(), ZVIMClient::MessageError()));
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard lock(gate.mutex);
        return gate.held;
    })) << "the kept file's thread flushes";
    accounts->open(0);
    ASSERT_TRUE(waitFor([&] { return client->getConnectionStatus() == ZVConnectionStatus::Connected; }));
    signInAs("token-2");
    gate.let();
    client->userWrites()->waitForKeeping();
    settle();
    EXPECT_EQ(told, 0) << "nothing set aside";
    // Back as the first: its text goes once, or shows failed if the sign-out caught it in flight.
    signInAs("token-1");
    EXPECT_TRUE(waitFor([&] {
        const QStringList now = conversationOf(*client, peer);
        return now == QStringList{text + " 30"} || now == QStringList{text + " 20"};
    })) << shown(conversationOf(*client, peer));
    const bool went = conversationOf(*client, peer) == QStringList{text + " 30"};
    // The server logs a message once it has answered it: the app may show it sent first.
    if (went) {
        EXPECT_TRUE(waitFor([&] { return publishedTo(server, peer, accounts.get()).count("farmer-1: " + text) >= 1; }));
    }
    settle();
    const QStringList had = publishedTo(server, peer, accounts.get());
    EXPECT_EQ(had.count("farmer-2: " + text), 0) << shown(had);
    EXPECT_EQ(had.count("farmer-1: " + text), went ? 1 : int(had.size())) << shown(had);
    EXPECT_EQ(told, 0);
}

// Texts kept while the engine connects again by itself, then texts written at each moment
// around the connect's answer (as it answers, as the first and the last kept one is
// stored, after all went): every one goes once, in the order written, none left sending.
TEST_F(IMClientEndToEndTest, TextsWrittenAroundAConnectsAnswerGoOnceInOrder)
{
    enum class When { AtTheAnswer, AsTheFirstKeptIsStored, AsTheLastKeptIsStored, AfterTheKeptWent };
    server.SetConnAck(0, "farmer-1");
    connect("token-1");
    ASSERT_TRUE(waitFor([&] { return client->getConnectionStatus() == ZVConnectionStatus::Connected; }));
    struct AtConnected : ZVConnectionStatusChangeDelegate {
        std::function<void()> then;
        void onConnectionStatusChanged(qint64 status) override
        {
            if (status == ZVConnectionStatus::Connected && then)
                std::exchange(then, nullptr)();
        }
    };
    auto atConnected = std::make_shared<AtConnected>();
    client->setZVConnectionStatusChangeDelegate(atConnected);
    int connections = 1;
    for (int kept : {1, 3, 20})
        for (When when :
             {When::AtTheAnswer, When::AsTheFirstKeptIsStored, When::AsTheLastKeptIsStored, When::AfterTheKeptWent}) {
            const QString peer = QStringLiteral("peer-%1-%2").arg(kept).arg(int(when));
            SCOPED_TRACE(peer.toStdString());
            server.CloseClient(false);
            ASSERT_TRUE(waitFor([&] {
                return client->getConnectionStatus() != ZVConnectionStatus::Connected && client->hasReconnectTimer();
            }));
            QStringList texts;
            int sentCount = 0, failedCount = 0;
            std::vector<std::shared_ptr<ZVMessage>> written;
            std::function<void()> later;
            auto send = [&](const QString& text, ZVIMClient::MessageSuccess stored) {
                texts << text;
                written.push_back(client->sendMessage(
                    1, peer, ZVTextMessage::messageWithContent(text), std::nullopt, std::nullopt,
                    [&](const std::shared_ptr<ZVMessage>&) { ++sentCount; },
                    [&](int, const std::shared_ptr<ZVMessage>&) { ++failedCount; }, std::move(stored)));
            };
            const QString last = QStringLiteral("后来的");
            for (int i = 0; i < kept; ++i) {
                ZVIMClient::MessageSuccess stored;
                if ((when == When::AsTheFirstKeptIsStored && i == 0) ||
                    (when == When::AsTheLastKeptIsStored && i == kept - 1))
                    stored = [&](const std::shared_ptr<ZVMessage>&) { send(last, {}); };
                send(QStringLiteral("等着的 %1").arg(i), stored);
            }
            if (when == When::AtTheAnswer)
                atConnected->then = [&] { send(last, {}); };
            coreClock.Advance(3000);  // past the core's reuse of a fresh channel
            fireReconnect(++connections);
            ASSERT_TRUE(waitFor([&] { return client->getConnectionStatus() == ZVConnectionStatus::Connected; }));
            if (when == When::AfterTheKeptWent) {
                ASSERT_TRUE(waitFor([&] { return sentCount == kept; }));
                send(last, {});
            }
            ASSERT_TRUE(waitFor([&] { return sentCount == kept + 1; }))
                << sentCount << " of " << kept + 1 << ", failed " << failedCount;
            EXPECT_TRUE(waitFor([&] { return publishedTo(server, peer).size() >= texts.size(); }));
            settle();
            EXPECT_EQ(failedCount, 0);
            EXPECT_EQ(shown(publishedTo(server, peer)), shown(texts)) << "once each, in the order written";
            QStringList stored;
            for (const QString& t : texts)
                stored << t + " 30";
            EXPECT_EQ(shown(conversationOf(*client, peer)), shown(stored));
        }
}

// A kept text whose row an earlier run wrote before it ended (before taking the text out of
// what is kept, and so before sending it) goes once after the next start, its one row sent.
// One the run took out and ended before sending (its row alone left, "sending") shows failed
// after the next start and is never sent by itself; sent again from there it goes once.
TEST_F(IMClientEndToEndTest, AKeptTextWhoseRowWasWrittenBeforeTheAppEndedGoesOnce)
{
    const struct {
        const char* name;
        bool kept;        // the entry still kept
        bool rowWritten;  // its row written, sending
    } rows[] = {{"row written", true, true},
                {"row not written", true, false},
                {"taken out, ended before the send", false, true}};
    int row_ = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString key = appKey + QString::number(++row_);
        // The run that ends: connected, its store open.
        endTheApp();
        startAgain(key);
        server.SetConnAck(0, "farmer-1");
        coreClock.Advance(3000);
        connect("token-1");
        ASSERT_TRUE(waitFor([&] { return client->getConnectionStatus() == ZVConnectionStatus::Connected; }));
        const QString peer = QStringLiteral("peer-%1").arg(row_);
        const QString text = QStringLiteral("别忘了喂鸡 %1").arg(row_);
        const QString folder =
            pf::AppHome::libraryPath() + QStringLiteral("/Messaging/") +
            QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Md5).toHex());
        ASSERT_TRUE(QDir().mkpath(folder));
        // What the ended run left: the text kept (as the version before kept it), and maybe
        // its row, sending.
        const qint64 time = QDateTime::currentMSecsSinceEpoch() - 1000;
        const QByteArray body = QJsonDocument(QJsonObject{{"content", text}}).toJson(QJsonDocument::Compact);
        if (row.kept) {
            QFile file(folder + "/outbox.json");
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QJsonDocument(QJsonArray{QJsonObject{{"id", -1000000.0},
                                                            {"type", 1},
                                                            {"targetId", peer},
                                                            {"objectName", "ZV:TxtMsg"},
                                                            {"senderId", "farmer-1"},
                                                            {"storedBody", QString::fromUtf8(body)},
                                                            {"sentBody", QString::fromUtf8(body)},
                                                            {"time", double(time)},
                                                            {"failed", false}}})
                           .toJson(QJsonDocument::Compact));
        }
        if (row.rowWritten) {
            ASSERT_GT(Zuvonet::GetMessageStore()
                          .InsertMessageWithOutcome(peer.toStdString(), 1, "ZV:TxtMsg", "farmer-1", body.toStdString(),
                                                    0, 1, ZVSentStatus::Sending, 0, time, 0, "", 0, 0)
                          .rowId,
                      0);
        }
        endTheApp();
        appKey = key;
        if (row.kept) {
            expectSentOnceAfterTheNextStart(peer, text);
            continue;
        }
        // The process that ended had its store open; the next one opens it afresh.
        Zuvonet::GetMessageStore().CloseMessageStore();
        startAgain(key);
        coreClock.Advance(3000);
        connect("token-1");
        ASSERT_TRUE(waitFor([&] { return client->getConnectionStatus() == ZVConnectionStatus::Connected; }));
        EXPECT_TRUE(waitFor([&] { return conversationOf(*client, peer) == QStringList{text + " 20"}; }))
            << shown(conversationOf(*client, peer));
        settle();
        EXPECT_EQ(publishesOf(server, text), 0) << "never by itself";
        // Sent again as the conversation screen does: the failed row makes way for the send.
        const auto failed = client->getLatestMessages(1, peer, 1);
        ASSERT_TRUE(failed && failed->size() == 1);
        ASSERT_TRUE(client->deleteMessages({failed->front()->messageId}));
        int sent = 0;
        ASSERT_TRUE(client->sendMessage(
            1, peer, failed->front()->content, std::nullopt, std::nullopt,
            [&](const std::shared_ptr<ZVMessage>&) { ++sent; }, ZVIMClient::MessageError()));
        EXPECT_TRUE(waitFor([&] { return sent == 1; }));
        settle();
        EXPECT_EQ(publishesOf(server, text), 1) << "once";
        EXPECT_EQ(conversationOf(*client, peer), QStringList{text + " 30"});
    }
}

// What an earlier run kept does not read (the kept file garbage, cut short or emptied, the file an
// earlier version kept garbage, cut short or empty, one entry of it malformed, a second
// damage after one already set aside): what reads is kept and goes once; what does not is
// set aside under a name nothing has yet, and the person is told once.
TEST_F(IMClientEndToEndTest, WhatWasKeptAndDoesNotReadIsSetAsideAndTheRestGoes)
{
    const QByteArray garbage = QByteArray("not what was kept ").repeated(300);
    auto oldEntry = [](const QString& peer, const QString& text, const QString& target) {
        const QByteArray body = QJsonDocument(QJsonObject{{"content", text}}).toJson(QJsonDocument::Compact);
        return QJsonObject{{"id", -1000000.0},
                           {"type", 1},
                           {"targetId", target.isNull() ? peer : target},
                           {"objectName", "ZV:TxtMsg"},
                           {"senderId", "farmer-1"},
                           {"storedBody", QString::fromUtf8(body)},
                           {"sentBody", QString::fromUtf8(body)},
                           {"time", 1700000000000.0},
                           {"failed", false}};
    };
    // A kept file of three entries, cut at half its length.
    auto cutKeptFile = [](const QString& folder, const QString& peer) {
        {
            ZVKeptWrites kept(folder);
            for (int i = 0; i < 3; ++i) {
                ZVKeptWrites::Entry e;
                e.owner.account = QStringLiteral("farmer-1");
                e.message.type = 1;
                e.message.target = peer.toUtf8();
                e.message.objectName = "ZV:TxtMsg";
                e.message.storedBody = QByteArray(2000, 'x');
                e.message.sentBody = e.message.storedBody;
                kept.keep(e);
            }
        }
        QFile file(folder + "/writes.db");
        const qint64 size = file.size();
        file.resize(size / 2);
    };
    auto write = [](const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    const struct {
        const char* name;
        const char* file;       // what is damaged
        QStringList goes;       // what still goes
        const char* asideName;  // where the damage is set aside
        bool alreadyAside;      // a first damage already set aside there
    } rows[] = {
        {"kept file garbage", "writes.db", {}, "writes.db.unreadable", false},
        {"kept file cut short", "writes.db", {}, "writes.db.unreadable", false},
        {"kept file emptied", "writes.db", {}, "writes.db.unreadable", false},
        {"earlier file garbage", "outbox.json", {}, "outbox.json.unreadable", false},
        {"earlier file cut short", "outbox.json", {}, "outbox.json.unreadable", false},
        {"earlier file empty", "outbox.json", {}, "outbox.json.unreadable", false},
        {"earlier file with an entry that does not read",
         "outbox.json",
         {"读得出的 一", "读得出的 二"},
         "outbox.json.unreadable",
         false},
        {"a second damage", "outbox.json", {}, "outbox.json.unreadable-2", true},
    };
    server.SetConnAck(0, "farmer-1");
    int told = 0;
    const farmlink::test::ScopedObserver observer(QStringLiteral("kZVKeptWritesSetAsideNotification"),
                                                  [&](const pf::Notification&) { ++told; });
    int row_ = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString key = appKey + QString::number(++row_);
        const QString peer = QStringLiteral("peer-damage-%1").arg(row_);
        const QString folder =
            pf::AppHome::libraryPath() + QStringLiteral("/Messaging/") +
            QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Md5).toHex());
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString damaged = folder + "/" + row.file;
        if (row.alreadyAside)
            write(damaged + ".unreadable", "the first damage");
        QByteArray bytes;
        if (QByteArray(row.name) == "kept file cut short") {
            cutKeptFile(folder, peer);
        } else if (QByteArray(row.name) == "kept file emptied") {
            cutKeptFile(folder, peer);
            ASSERT_TRUE(QFile(damaged).resize(0));
        } else if (QByteArray(row.name) == "earlier file cut short") {
            const QByteArray whole = QJsonDocument(QJsonArray{oldEntry(peer, "一", {}), oldEntry(peer, "二", {})})
                                         .toJson(QJsonDocument::Compact);
            write(damaged, whole.left(whole.size() / 2));
        } else if (QByteArray(row.name) == "earlier file empty") {
            write(damaged, QByteArray());
        } else if (!row.goes.isEmpty()) {
            write(damaged, QJsonDocument(QJsonArray{oldEntry(peer, row.goes[0], {}), oldEntry(peer, "坏的", ""),
                                                    oldEntry(peer, row.goes[1], {})})
                               .toJson(QJsonDocument::Compact));
        } else {
            write(damaged, garbage);
        }
        QFile before(damaged);
        const QByteArray wasThere = before.open(QIODevice::ReadOnly) ? before.readAll() : QByteArray();
        before.close();

        endTheApp();
        told = 0;
        startAgain(key);
        // The file opens off the window's thread: told once it has.
        EXPECT_TRUE(waitFor([&] { return told >= 1; }));
        settle();
        EXPECT_EQ(told, 1) << "told once";
        // Set aside as it was (the entries that do not read, for an entry), nothing written over.
        QFile aside(folder + "/" + row.asideName);
        ASSERT_TRUE(aside.open(QIODevice::ReadOnly)) << row.asideName;
        const QByteArray setAside = aside.readAll();
        if (row.goes.isEmpty())
            EXPECT_EQ(setAside, wasThere);
        else
            EXPECT_TRUE(setAside.contains("坏的"));
        if (row.alreadyAside) {
            QFile first(damaged + ".unreadable");
            ASSERT_TRUE(first.open(QIODevice::ReadOnly));
            EXPECT_EQ(first.readAll(), QByteArray("the first damage"));
        }
        coreClock.Advance(3000);
        connect("token-1");
        ASSERT_TRUE(waitFor([&] { return client->getConnectionStatus() == ZVConnectionStatus::Connected; }));
        QStringList stored;
        for (const QString& t : row.goes)
            stored << t + " 30";
        EXPECT_TRUE(waitFor([&] { return conversationOf(*client, peer) == stored; }))
            << shown(conversationOf(*client, peer));
        EXPECT_TRUE(waitFor([&] { return publishedTo(server, peer).size() >= row.goes.size(); }));
        settle();
        EXPECT_EQ(shown(publishedTo(server, peer)), shown(row.goes));
        // The next start reads what is kept now: nothing more to tell.
        endTheApp();
        startAgain(key);
        // Its opening done, and any notice of it posted.
        client->userWrites()->waitForKeeping();
        settle();
        EXPECT_EQ(told, 1) << "once";
    }
}

// An entry of outbox.json, the file the version before kept; `sender` empty as that version
// wrote a text kept before a first connect named the account.
QJsonObject earlierEntry(const QString& peer, const QString& text, const QString& sender, qint64 time)
{
    const QByteArray body = QJsonDocument(QJsonObject{{"content", text}}).toJson(QJsonDocument::Compact);
    return QJsonObject{{"id", -1000000.0},
                       {"type", 1},
                       {"targetId", peer},
                       {"objectName", "ZV:TxtMsg"},
                       {"senderId", sender},
                       {"storedBody", QString::fromUtf8(body)},
                       {"sentBody", QString::fromUtf8(body)},
                       {"time", double(time)},
                       {"failed", false}};
}

// A text an earlier version kept with no sender (written while a fresh home's first connect
// was under way), in its file or already taken in by the version before: whose it is cannot
// be known, so it is set aside and the person told once; it never goes nor shows as the
// account that signs in next, nor as any other; the first's own kept text still goes.
TEST_F(IMClientEndToEndTest, AnEarlierTextWithNoSenderIsSetAsideAndNeverGoesAsAnyAccount)
{
    const struct {
        const char* name;
        bool takenIn;  // already in the kept file, as the version before took it in
    } rows[] = {{"in the earlier file", false}, {"taken in by the version before", true}};
    auto accounts = answerByToken(server);
    int told = 0;
    const farmlink::test::ScopedObserver observer(QStringLiteral("kZVKeptWritesSetAsideNotification"),
                                                  [&](const pf::Notification&) { ++told; });
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString key = appKey + QStringLiteral("-nobody-%1").arg(++n);
        const QString peer = QStringLiteral("peer-nobody-%1").arg(n);
        const QString nobodys = QStringLiteral("无主的话 %1").arg(n), firsts = QStringLiteral("一号的旧话 %1").arg(n),
                      seconds = QStringLiteral("二号的话 %1").arg(n);
        const qint64 time = QDateTime::currentMSecsSinceEpoch() - 1000;
        endTheApp();
        ASSERT_TRUE(QDir().mkpath(keptFolder(key)));
        if (row.takenIn) {
            ZVKeptWrites kept(keptFolder(key));
            for (const auto& [text, owner] : {std::pair{nobodys, ZVKeptWrites::Owner{{}, "*"}},
                                              std::pair{firsts, ZVKeptWrites::Owner{"farmer-1", {}}}}) {
                ZVKeptWrites::Entry e;
                e.owner = owner;
                e.time = time;
                e.message.type = 1;
                e.message.target = peer.toUtf8();
                e.message.objectName = "ZV:TxtMsg";
                e.message.storedBody = QJsonDocument(QJsonObject{{"content", text}}).toJson(QJsonDocument::Compact);
                e.message.sentBody = e.message.storedBody;
                ASSERT_TRUE(kept.keep(e));
            }
        } else {
            QFile file(keptFolder(key) + "/outbox.json");
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QJsonDocument(QJsonArray{earlierEntry(peer, nobodys, "", time),
                                                earlierEntry(peer, firsts, "farmer-1", time + 1)})
                           .toJson(QJsonDocument::Compact));
        }
        told = 0;
        startAgain(key);
        coreClock.Advance(3000);
        connect("token-2");
        ASSERT_TRUE(waitFor([&] { return client->getConnectionStatus() == ZVConnectionStatus::Connected; }));
        // The kept file opens off the window's thread: its notice may follow the answer.
        EXPECT_TRUE(waitFor([&] { return told >= 1; }));
        settle();
        EXPECT_EQ(told, 1) << "told once";
        // The second's own text goes; anything the second had kept would have gone before it.
        int sent = 0;
        ASSERT_TRUE(client->sendMessage(
            1, peer, ZVTextMessage::messageWithContent(seconds), std::nullopt, std::nullopt,
            [&](const std::shared_ptr<ZVMessage>&) { ++sent; }, ZVIMClient::MessageError()));
        ASSERT_TRUE(waitFor([&] { return sent == 1 && publishedTo(server, peer).contains(seconds); }));
        settle();
        EXPECT_EQ(shown(publishedTo(server, peer, accounts.get())), shown({"farmer-2: " + seconds}));
        EXPECT_EQ(shown(conversationOf(*client, peer)), shown({seconds + " 30"}));
        // The first's own goes once as the first; the one with no sender never.
        signInAs("token-1");
        EXPECT_TRUE(waitFor([&] { return publishedTo(server, peer).contains(firsts); }));
        settle();
        EXPECT_EQ(shown(publishedTo(server, peer, accounts.get())),
                  shown({"farmer-2: " + seconds, "farmer-1: " + firsts}));
        EXPECT_TRUE(waitFor([&] { return conversationOf(*client, peer) == QStringList{firsts + " 30"}; }))
            << shown(conversationOf(*client, peer));
        endTheApp();
        startAgain(key);
        // Its opening done, and any notice of it posted.
        client->userWrites()->waitForKeeping();
        settle();
        EXPECT_EQ(told, 1) << "once";
        client->logout();
    }
}

// The take-in of an earlier version's file stopped part way (the app ended after the texts
// were taken in and before the file went; a keep refused after the first text; the version
// before, which kept no record of a take-in, ended after the first text): the next start
// takes each text in once, and each goes once, in order.
TEST_F(IMClientEndToEndTest, AnEarlierFileIsTakenInOnceWhateverStopsItsTakeIn)
{
    enum class Stop { EndedBeforeTheFileWent, AKeepRefusedPartWay, TheVersionBeforeEndedPartWay };
    const struct {
        const char* name;
        Stop stop;
    } rows[] = {{"ended after the take-in, before the file went", Stop::EndedBeforeTheFileWent},
                {"a keep refused part way", Stop::AKeepRefusedPartWay},
                {"the version before ended part way", Stop::TheVersionBeforeEndedPartWay}};
    server.SetConnAck(0, "farmer-1");
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString key = appKey + QStringLiteral("-takein-%1").arg(++n);
        const QString peer = QStringLiteral("peer-takein-%1").arg(n);
        const QString folder = keptFolder(key), earlier = folder + "/outbox.json";
        QStringList texts;
        QJsonArray entries;
        const qint64 time = QDateTime::currentMSecsSinceEpoch() - 1000;
        for (const char* t : {"甲", "乙", "丙"}) {
            texts << QStringLiteral("%1 %2").arg(QString::fromUtf8(t)).arg(n);
            entries.append(earlierEntry(peer, texts.back(), "farmer-1", time + entries.size()));
        }
        const QByteArray bytes = QJsonDocument(entries).toJson(QJsonDocument::Compact);
        auto writeEarlier = [&] {
            QFile file(earlier);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        };
        // Refuses every keep after the first (a trigger of the kept file's own).
        auto refuseAfterTheFirst = [&](bool on) {
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open(QFile::encodeName(folder + "/writes.db").constData(), &db), SQLITE_OK);
            const char* sql =
                on ? "CREATE TRIGGER refuse BEFORE INSERT ON writes WHEN (SELECT COUNT(*) FROM writes) >= 1"
                     " BEGIN SELECT RAISE(ABORT, 'refused'); END;"
                   : "DROP TRIGGER refuse;";
            EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(db);
        };
        endTheApp();
        ASSERT_TRUE(QDir().mkpath(folder));
        if (row.stop == Stop::AKeepRefusedPartWay) {
            {
                ZVKeptWrites made(folder);
            }
            refuseAfterTheFirst(true);
        }
        if (row.stop == Stop::TheVersionBeforeEndedPartWay) {
            // What it left: the first text kept as the file had it, the file still there.
            ZVKeptWrites kept(folder);
            ZVKeptWrites::Entry e;
            e.owner.account = QStringLiteral("farmer-1");
            e.time = time;
            e.message.type = 1;
            e.message.target = peer.toUtf8();
            e.message.objectName = "ZV:TxtMsg";
            e.message.storedBody = entries[0].toObject().value("storedBody").toString().toUtf8();
            e.message.sentBody = e.message.storedBody;
            ASSERT_TRUE(kept.keep(e));
        }
        writeEarlier();
        if (row.stop != Stop::TheVersionBeforeEndedPartWay) {
            startAgain(key);
            settle();
            endTheApp();
        }
        if (row.stop == Stop::EndedBeforeTheFileWent) {
            EXPECT_FALSE(QFileInfo::exists(earlier)) << "taken in";
            writeEarlier();  // as the start that ended left it
        } else if (row.stop == Stop::AKeepRefusedPartWay) {
            EXPECT_TRUE(QFileInfo::exists(earlier)) << "left for the next start";
            refuseAfterTheFirst(false);
        }
        startAgain(key);
        coreClock.Advance(3000);
        connect("token-1");
        ASSERT_TRUE(waitFor([&] { return client->getConnectionStatus() == ZVConnectionStatus::Connected; }));
        // A text written now goes after every kept one.
        const QString later = QStringLiteral("后来的 %1").arg(n);
        int sent = 0;
        ASSERT_TRUE(client->sendMessage(
            1, peer, ZVTextMessage::messageWithContent(later), std::nullopt, std::nullopt,
            [&](const std::shared_ptr<ZVMessage>&) { ++sent; }, ZVIMClient::MessageError()));
        ASSERT_TRUE(waitFor([&] { return sent == 1 && publishedTo(server, peer).contains(later); }));
        settle();
        EXPECT_EQ(shown(publishedTo(server, peer)), shown(texts + QStringList{later}));
        EXPECT_FALSE(QFileInfo::exists(earlier));
        client->logout();
    }
}

// A text or a draft kept under another connection's lock leaves the kept file only once its
// row is on the disk (the store's log flushed after it was written): a power cut between the
// two loses neither. (The keep's own flush of the kept file comes first, off the window's
// thread.)
TEST_F(IMClientEndToEndTest, AKeptWriteLeavesTheKeptFileOnlyOnceItsRowIsOnTheDisk)
{
    const struct {
        const char* name;
        bool draft;
    } rows[] = {{"text", false}, {"draft", true}};
    server.SetConnAck(0, "farmer-1");
    connect("token-1");
    ASSERT_TRUE(waitFor([&] { return client->getConnectionStatus() == ZVConnectionStatus::Connected; }));
    settle();
    const std::string path = Zuvonet::GetMessageStore().DatabasePath();
    const std::string log = syscalls::Resolved(path + "-wal");
    const std::string keptLog = syscalls::Resolved((keptFolder(appKey) + "/writes.db-wal").toStdString());
    client->userWrites()->waitForKeeping();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString peer = QStringLiteral("peer-flush-%1").arg(row.name);
        auto writer = std::make_unique<Zuvonet::testing::HeldWriter>(path);
        std::mutex mutex;
        std::vector<std::string> flushed;  // "log" or "kept", in order, once done
        syscalls::Watch watch([&](const syscalls::Call& call) {
            if (call.kind != syscalls::Call::kFlushFile || call.stage != syscalls::Call::kDone)
                return;
            std::lock_guard lock(mutex);
            if (call.path == log)
                flushed.push_back("log");
            else if (call.path == keptLog)
                flushed.push_back("kept");
        });
        const auto kept = [&](size_t n) {
            std::lock_guard lock(mutex);
            return size_t(std::count(flushed.begin(), flushed.end(), "kept")) >= n;
        };
        int sent = 0;
        if (row.draft) {
            ASSERT_TRUE(client->saveTextMessageDraft(1, peer, QStringLiteral("没写完的")));
        } else {
            const auto m = client->sendMessage(
                1, peer, ZVTextMessage::messageWithContent(QStringLiteral("记得关棚")), std::nullopt, std::nullopt,
                [&](const std::shared_ptr<ZVMessage>&) { ++sent; }, ZVIMClient::MessageError());
            ASSERT_TRUE(m && ZVKeptWrites::isKeptId(m->messageId));
        }
        // The keep on the disk.
        client->userWrites()->waitForKeeping();
        ASSERT_TRUE(kept(1));
        size_t keptAt = 0;
        {
            std::lock_guard lock(mutex);
            keptAt = flushed.size();
        }
        writer.reset();
        // The entry's removal flushes the kept file.
        ASSERT_TRUE(waitFor([&] {
            std::lock_guard lock(mutex);
            return std::find(flushed.begin() + std::ptrdiff_t(keptAt), flushed.end(), "kept") != flushed.end();
        }));
        if (!row.draft) {
            EXPECT_TRUE(waitFor([&] { return sent == 1; }));
        }
        std::lock_guard lock(mutex);
        const auto removal = std::find(flushed.begin() + std::ptrdiff_t(keptAt), flushed.end(), "kept");
        EXPECT_NE(std::find(flushed.begin() + std::ptrdiff_t(keptAt), removal, "log"), removal)
            << "the row's log flushed before the entry left: " << flushed.size() << " flushes";
    }
}

struct Inbox : ZVIMClientReceiveMessageDelegate {
    std::mutex mutex;
    std::vector<std::pair<QString, int>> texts;  // content, left
    void onReceived(const std::shared_ptr<ZVMessage>& m, int left, const std::any&) override
    {
        const auto* text = dynamic_cast<const ZVTextMessage*>(m->content.get());
        std::lock_guard lock(mutex);
        texts.emplace_back(text ? text->content.value_or(QString()) : QString("?"), left);
    }
    size_t count()
    {
        std::lock_guard lock(mutex);
        return texts.size();
    }
};

TEST_F(IMClientEndToEndTest, OfflinePagesThenALiveMessageReachTheDelegateInOrder)
{
    fakemsg::ScriptedService paged(server, 2);
    std::vector<fakemsg::DownMessage> waiting;
    for (int i = 1; i <= 5; ++i) {
        fakemsg::DownMessage m;
        m.from = "farmer-2";
        m.content = QString(R"({"content":"第%1条"})").arg(i).toStdString();
        m.dataTime = 1700000000000 + i * 1000;
        m.msgId = "off-" + std::to_string(i);
        waiting.push_back(m);
    }
    paged.AddOffline(waiting);
    auto inbox = std::make_shared<Inbox>();
    client->setReceiveMessageDelegate(inbox);
    server.SetConnAck(0, "farmer-1");
    connect("token-1");
    ASSERT_TRUE(waitFor([&] { return inbox->count() >= 5; }));

    fakemsg::DownMessage live;
    live.from = "farmer-2";
    live.content = R"({"content":"在线消息"})";
    live.dataTime = 1700000100000;
    live.msgId = "live-1";
    ASSERT_TRUE(server.SendPublish("s_msg", "", 501, fakemsg::EncodeDownStream(live)));
    ASSERT_TRUE(waitFor([&] { return inbox->count() >= 6; }));
    client->receiveQueue().sync([] {});

    std::lock_guard lock(inbox->mutex);
    QStringList order;
    for (const auto& [text, left] : inbox->texts)
        order << text;
    EXPECT_EQ(order, (QStringList{"第1条", "第2条", "第3条", "第4条", "第5条", "在线消息"}));
    EXPECT_EQ(inbox->texts[4].second, 0) << "the last of the offline intake";
    EXPECT_EQ(inbox->texts[5].second, 0);
    EXPECT_GT(inbox->texts[0].second, 0);
}

// The texts of a page, in the page's order.
QStringList textsOf(const ZVIMClient::Messages& page)
{
    QStringList out;
    if (page)
        for (const auto& m : *page)
            if (auto* text = dynamic_cast<ZVTextMessage*>(m->content.get()))
                out << text->content.value_or(QString());
    return out;
}

// Rows 早1 早2 stored, then 锁1..锁5 kept under another connection's lock: the conversation is
// 早1 早2 锁1..锁5. Paged as the screen pages (the latest n, then older from the oldest shown
// until the start), forward from the oldest, and from each message either way, every
// message comes once, in order: while they are kept and again once their rows are written
// (the kept ids still name them).
TEST_F(IMClientEndToEndTest, PagingAConversationWithKeptMessagesShowsEachOnceInOrder)
{
    server.SetConnAck(0, "farmer-1");
    connect("token-1");
    ASSERT_TRUE(waitFor([&] { return client->getConnectionStatus() == ZVConnectionStatus::Connected; }));
    const QString peer = "peer-page";
    int sent = 0;
    auto send = [&](const QString& text) {
        return client->sendMessage(
            1, peer, ZVTextMessage::messageWithContent(text), std::nullopt, std::nullopt,
            [&](const std::shared_ptr<ZVMessage>&) { ++sent; }, ZVIMClient::MessageError());
    };
    const QStringList order{"早1", "早2", "锁1", "锁2", "锁3", "锁4", "锁5"};
    std::vector<qint64> ids;
    for (int i = 0; i < 2; ++i)
        ids.push_back(send(order[i])->messageId);
    ASSERT_TRUE(waitFor([&] { return sent == 2; }));
    auto writer = std::make_unique<Zuvonet::testing::HeldWriter>(Zuvonet::GetMessageStore().DatabasePath());
    for (int i = 2; i < order.size(); ++i) {
        ids.push_back(send(order[i])->messageId);
        ASSERT_TRUE(ZVKeptWrites::isKeptId(ids.back())) << ids.back();
    }
    auto line = [](const QStringList& l) { return l.join(' ').toStdString(); };
    auto reversed = [](QStringList l) {
        std::reverse(l.begin(), l.end());
        return l;
    };
    auto walks = [&](const char* phase) {
        SCOPED_TRACE(phase);
        for (int n : {1, 2, 3, 10}) {
            // The screen: newest first, older pages from the oldest shown.
            QStringList back;
            auto page = client->getLatestMessages(1, peer, n);
            for (int i = 0; i < 20 && page && !page->empty(); ++i) {
                back << textsOf(page);
                page = client->getHistoryMessages(1, peer, page->back()->messageId, n);
            }
            EXPECT_EQ(line(back), line(reversed(order))) << "pages of " << n;
            // Forward from the oldest.
            QStringList forward{order[0]};
            page = client->getHistoryMessages(1, peer, QString(), ids[0], false, n);
            for (int i = 0; i < 20 && page && !page->empty(); ++i) {
                forward << textsOf(page);
                page = client->getHistoryMessages(1, peer, QString(), page->back()->messageId, false, n);
            }
            EXPECT_EQ(line(forward), line(order)) << "pages of " << n;
        }
        for (int i = 0; i < int(ids.size()); ++i) {
            EXPECT_EQ(line(textsOf(client->getHistoryMessages(1, peer, QString(), ids[i], true, 10))),
                      line(reversed(order.mid(0, i))))
                << "older than " << order[i].toStdString();
            EXPECT_EQ(line(textsOf(client->getHistoryMessages(1, peer, QString(), ids[i], false, 10))),
                      line(order.mid(i + 1)))
                << "newer than " << order[i].toStdString();
            EXPECT_EQ(line(textsOf(client->getHistoryMessages(1, peer, QString(), ids[i], true, 1))),
                      line(reversed(order.mid(0, i)).mid(0, 1)))
                << "the one before " << order[i].toStdString();
        }
    };
    walks("kept");
    writer.reset();
    ASSERT_TRUE(waitFor([&] { return sent == int(order.size()); }));
    settle();
    walks("written");
}

// Every call taking a message id, given a kept one's id: while it is kept, a read answers
// from what is kept and a change is refused (the kept write owns its status, and the file
// keeps no extra); once its row is written, the call reaches that row.
TEST_F(IMClientEndToEndTest, EveryCallTakingAKeptIdReachesItsMessageWhileKeptAndOnceWritten)
{
    server.SetConnAck(0, "farmer-1");
    connect("token-1");
    ASSERT_TRUE(waitFor([&] { return client->getConnectionStatus() == ZVConnectionStatus::Connected; }));
    const QString peer = "peer-ids";
    auto rowOf = [&](const QString& text) -> std::shared_ptr<ZVMessage> {
        const auto latest = client->getLatestMessages(1, peer, 100);
        for (const auto& m : latest.value_or(QList<std::shared_ptr<ZVMessage>>()))
            if (textsOf(QList<std::shared_ptr<ZVMessage>>{m}) == QStringList{text} && m->messageId > 0)
                return m;
        return nullptr;
    };
    // The message as the app holds it from the write: read by its kept id, carrying that id.
    auto heldAs = [&](qint64 id) {
        auto m = client->getMessage(id);
        if (m)
            m->messageId = id;
        return m;
    };
    // A call given the kept id `id` of the text `text`: true when it did what it should.
    struct Call {
        const char* name;
        std::function<bool(qint64 id, const QString& text)> whileKept;
        std::function<bool(qint64 id, const QString& text)> onceWritten;
    };
    const std::vector<Call> calls{
        {"getMessage",
         [&](qint64 id, const QString& text) {
             const auto m = client->getMessage(id);
             return m && m->messageId == id && m->sentStatus == ZVSentStatus::Sending &&
                    textsOf(QList<std::shared_ptr<ZVMessage>>{m}) == QStringList{text};
         },
         [&](qint64 id, const QString& text) {
             const auto m = client->getMessage(id);
             const auto row = rowOf(text);
             return m && row && m->messageId == row->messageId && m->sentStatus == ZVSentStatus::Sent;
         }},
        {"getMessageSendTime",
         [&](qint64 id, const QString&) {
             const auto m = client->getMessage(id);
             return m && m->sentTime > 0 && client->getMessageSendTime(id) == m->sentTime;
         },
         [&](qint64 id, const QString& text) {
             const auto row = rowOf(text);
             return row && client->getMessageSendTime(id) > 0 &&
                    client->getMessageSendTime(id) == client->getMessageSendTime(row->messageId);
         }},
        {"setMessageExtra", [&](qint64 id, const QString&) { return !client->setMessageExtra(id, "留着"); },
         [&](qint64 id, const QString& text) {
             const auto row = rowOf(text);
             return client->setMessageExtra(id, "留着") && row &&
                    client->getMessage(row->messageId)->extra == QStringLiteral("留着");
         }},
        {"setMessageReceivedStatus",
         [&](qint64 id, const QString&) { return !client->setMessageReceivedStatus(id, 1); },
         [&](qint64 id, const QString& text) {
             const auto row = rowOf(text);
             return client->setMessageReceivedStatus(id, 1) && row &&
                    client->getMessage(row->messageId)->receivedStatus == 1;
         }},
        {"setMessageSentStatus",
         [&](qint64 id, const QString&) { return !client->setMessageSentStatus(id, ZVSentStatus::Failed); },
         [&](qint64 id, const QString& text) {
             const auto row = rowOf(text);
             return client->setMessageSentStatus(id, ZVSentStatus::Failed) && row &&
                    client->getMessage(row->messageId)->sentStatus == ZVSentStatus::Failed;
         }},
        {"deleteMessages",
         [&](qint64 id, const QString& text) {
             return client->deleteMessages({id}) && !client->getMessage(id) &&
                    !textsOf(client->getLatestMessages(1, peer, 100)).contains(text);
         },
         [&](qint64 id, const QString& text) {
             return client->deleteMessages({id}) && !rowOf(text) && !client->getMessage(id);
         }},
        {"recallMessage",
         [&](qint64 id, const QString&) {
             auto m = client->getMessage(id);
             int ok = 0, refused = 0;
             client->recallMessage(
                 m, [&](qint64) { ++ok; }, [&](int code) { refused = code; });
             return waitFor([&] { return refused != 0; }) && refused == Zuvonet::kErrParameterInvalid && ok == 0;
         },
         [&](qint64 id, const QString& text) {
             const auto row = rowOf(text);
             const auto m = heldAs(id);
             if (!row || !m)
                 return false;
             qint64 told = 0;
             client->recallMessage(
                 m, [&](qint64 recalled) { told = recalled; }, [](int) {});
             return waitFor([&] { return told != 0; }) &&
                    client->getMessage(row->messageId)->objectName == ZVRecallNotificationMessage::getObjectName();
         }},
        {"sendSavedMessage",
         [&](qint64 id, const QString&) {
             auto m = client->getMessage(id);
             int ok = 0, refused = 0;
             client->sendSavedMessage(
                 m, std::nullopt, std::nullopt, std::nullopt, [&](qint64) { ++ok; },
                 [&](int code, qint64) { refused = code; });
             return waitFor([&] { return refused != 0; }) && refused == Zuvonet::kErrParameterInvalid && ok == 0 &&
                    m->sentStatus == ZVSentStatus::Sending;
         },
         [&](qint64 id, const QString& text) {
             const auto row = rowOf(text);
             const auto m = heldAs(id);
             if (!row || !m)
                 return false;
             qint64 told = 0;
             client->sendSavedMessage(
                 m, std::nullopt, std::nullopt, std::nullopt, [&](qint64 sent) { told = sent; }, [](int, qint64) {});
             return waitFor([&] { return told != 0; }) && told == row->messageId &&
                    waitFor([&] { return publishedTo(server, peer).count(text) == 2; });
         }},
        // The last row: its "written" text is the only one after its "kept" one, the row
        // before's "written" text the one before.
        {"getHistoryMessages",
         [&](qint64 id, const QString&) {
             return textsOf(client->getHistoryMessages(1, peer, QString(), id, false, 100)) ==
                        QStringList{"getHistoryMessages written"} &&
                    textsOf(client->getHistoryMessages(1, peer, QString(), id, true, 1)) ==
                        QStringList{"sendSavedMessage written"};
         },
         [&](qint64 id, const QString& text) {
             const auto row = rowOf(text);
             const QStringList older = textsOf(client->getHistoryMessages(1, peer, QString(), id, true, 100));
             return row && textsOf(client->getHistoryMessages(1, peer, QString(), id, false, 100)).isEmpty() &&
                    older == textsOf(client->getHistoryMessages(1, peer, QString(), row->messageId, true, 100)) &&
                    !older.contains(text);
         }},
    };
    // Each call has a text of its own for each phase; all kept under the lock.
    auto writer = std::make_unique<Zuvonet::testing::HeldWriter>(Zuvonet::GetMessageStore().DatabasePath());
    int sent = 0;
    std::map<QString, qint64> kept;
    for (const Call& call : calls)
        for (const char* phase : {"kept", "written"}) {
            const QString text = QStringLiteral("%1 %2").arg(call.name, phase);
            const auto m = client->sendMessage(
                1, peer, ZVTextMessage::messageWithContent(text), std::nullopt, std::nullopt,
                [&](const std::shared_ptr<ZVMessage>&) { ++sent; }, ZVIMClient::MessageError());
            ASSERT_TRUE(m && ZVKeptWrites::isKeptId(m->messageId)) << text.toStdString();
            kept[text] = m->messageId;
        }
    for (const Call& call : calls) {
        const QString text = QStringLiteral("%1 kept").arg(call.name);
        EXPECT_TRUE(call.whileKept(kept[text], text)) << call.name << " while kept";
    }
    writer.reset();
    // The one deleted while kept never goes.
    ASSERT_TRUE(waitFor([&] { return sent == int(kept.size()) - 1; }));
    settle();
    for (const Call& call : calls) {
        const QString text = QStringLiteral("%1 written").arg(call.name);
        EXPECT_TRUE(call.onceWritten(kept[text], text)) << call.name << " once written";
    }
    // What was refused while kept left the row as written.
    const auto refused = rowOf(QStringLiteral("setMessageExtra kept"));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->extra.value_or(QString()), QString());
}

// Messages inserted while another connection holds the store each answer an id of their
// own (none a row, none 0 or -1), and each tries the store once (a frame at most) rather
// than for seconds, as counted by the statements the store begins on the calling thread.
TEST_F(IMClientEndToEndTest, MessagesInsertedUnderALockHaveIdsOfTheirOwnAndWaitAFrameAtMost)
{
    server.SetConnAck(0, "farmer-1");
    connect("token-1");
    ASSERT_TRUE(waitFor([&] { return client->getConnectionStatus() == ZVConnectionStatus::Connected; }));
    Zuvonet::testing::HeldWriter writer(Zuvonet::GetMessageStore().DatabasePath());
    // The store's tries, counted as the statements its connection begins on this thread: a
    // try of a frame is a few; a wait of seconds, hundreds.
    static std::atomic<int> statements{0};
    constexpr int kTriesOfAFrame = 5;  // one try begins a statement or two
    static std::thread::id caller;
    caller = std::this_thread::get_id();
    sqlite3* db = Zuvonet::testing::StoreConnection();
    sqlite3_trace_v2(
        db, SQLITE_TRACE_STMT,
        [](unsigned, void*, void*, void*) {
            if (std::this_thread::get_id() == caller)
                ++statements;
            return 0;
        },
        nullptr);
    struct Untrace {
        sqlite3* db;
        ~Untrace() { sqlite3_trace_v2(db, 0, nullptr, nullptr); }
    } untrace{db};

    auto text = [] { return ZVTextMessage::messageWithContent(QStringLiteral("锁下插入")); };
    const std::vector<std::pair<const char*, std::function<std::shared_ptr<ZVMessage>()>>> ways{
        {"incoming", [&] { return client->insertIncomingMessage(1, "peer-insert", "farmer-9", 0, text()); }},
        {"incoming again", [&] { return client->insertIncomingMessage(1, "peer-insert", "farmer-9", 0, text()); }},
        {"outgoing", [&] { return client->insertOutgoingMessage(1, "peer-insert", ZVSentStatus::Sent, text()); }},
        {"outgoing again", [&] { return client->insertOutgoingMessage(1, "peer-insert", ZVSentStatus::Sent, text()); }},
    };
    std::set<qint64> ids;
    for (const auto& [name, insert] : ways) {
        statements = 0;
        const auto m = insert();
        ASSERT_TRUE(m) << name;
        EXPECT_LE(m->messageId, -1000000000000) << name << ": no row, an id no other message has";
        ids.insert(m->messageId);
        EXPECT_LE(statements.load(), kTriesOfAFrame) << name << ": statements begun";
    }
    EXPECT_EQ(ids.size(), ways.size());
}

TEST_F(IMClientEndToEndTest, RecallRoundTripLeavesANoticeInTheSameRow)
{
    server.SetConnAck(0, "farmer-1");
    connect("token-1");
    ASSERT_TRUE(waitFor([&] { return client->getConnectionStatus() == ZVConnectionStatus::Connected; }));
    qint64 sent = -1;
    auto message = client->sendMessage(1, "farmer-2", ZVTextMessage::messageWithContent(QString("发错了")),
                                       std::nullopt, std::nullopt, [&](qint64 id) { sent = id; }, {});
    ASSERT_TRUE(waitFor([&] { return sent > 0; }));
    qint64 recalled = -1;
    client->recallMessage(message, [&](qint64 id) { recalled = id; }, {});
    ASSERT_TRUE(waitFor([&] { return recalled == message->messageId; }));

    auto stored = client->getMessage(message->messageId);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->objectName, "ZV:RcNtf");
    const auto* notice = dynamic_cast<const ZVRecallNotificationMessage*>(stored->content.get());
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->originalObjectName, "ZV:TxtMsg");
    EXPECT_EQ(notice->operatorId, "farmer-1");
    // The server logs a packet once it has answered it, so the log can trail the answer.
    ASSERT_TRUE(server.WaitForCount(fakemsg::kPublish, 2));
    const auto publishes = server.packetsOfType(fakemsg::kPublish);
    ASSERT_EQ(publishes.size(), 2u);
    fakemsg::UpStreamFields command;
    ASSERT_TRUE(fakemsg::DecodeUpStream(publishes[1].payload, command));
    EXPECT_EQ(command.className, "ZV:RcCmd");
    EXPECT_NE(command.content.find(message->messageUId.value_or(QString()).toStdString()), std::string::npos);
}

}  // namespace

namespace {

// The first connect refused once with an answer the engine retries after, a text written
// while connecting and one after the refusal; once the retry connected, the app asks for
// the connection again at once (the core answers a channel made moments ago itself): each
// text goes once, none stays "sending", and the facade says Connected while the socket is.
TEST_F(IMClientEndToEndTest, TextsAroundAFirstConnectRefusedOnceGoOnceAndTheStatusFollowsTheSocket)
{
    auto accounts = answerByToken(server);
    for (const uint16_t code : {3, 6, 7}) {
        SCOPED_TRACE(testing::Message() << "answer " << code);
        const QString key = appKey + "-refused-" + QString::number(code);
        const QString peer = QStringLiteral("peer-refused-%1").arg(code);
        endTheApp();
        startAgain(key);
        coreClock.Advance(3000);
        accounts->hold();
        const size_t before = accounts->heard();
        connect(QStringLiteral("token-refused-%1").arg(code));
        ASSERT_TRUE(waitFor([&] { return accounts->heard() > before; }));
        int sent = 0, failed = 0;
        auto send = [&](const QString& text) {
            client->sendMessage(
                1, peer, ZVTextMessage::messageWithContent(text), std::nullopt, std::nullopt,
                [&](const std::shared_ptr<ZVMessage>&) { ++sent; },
                [&](int, const std::shared_ptr<ZVMessage>&) { ++failed; });
        };
        send(QStringLiteral("连接中写的"));
        accounts->open(code);
        ASSERT_TRUE(waitFor([&] { return client->getConnectionStatus() != ZVConnectionStatus::Connecting; }));
        settle();
        // The engine tries again: after a timer, or at once when a redirect's fresh navigation
        // has already come back.
        ASSERT_TRUE(client->hasReconnectTimer() || client->getConnectionStatus() == ZVConnectionStatus::Connecting);
        send(QStringLiteral("被拒后写的"));
        coreClock.Advance(3000);
        ASSERT_TRUE(advanceUntil([&] { return client->getConnectionStatus() == ZVConnectionStatus::Connected; }));
        ASSERT_TRUE(waitFor([&] { return sent == 2; })) << "sent " << sent << ", failed " << failed;

        // Asked again while the channel is moments old.
        statuses->seen.clear();
        client->reconnect(ZVIMClient::SuccessBlock(), ZVIMClient::ErrorBlock());
        ASSERT_TRUE(advanceUntil([&] { return client->getConnectionStatus() != ZVConnectionStatus::Connecting; }));
        settle();
        EXPECT_EQ(client->getConnectionStatus(), ZVConnectionStatus::Connected);
        EXPECT_TRUE(std::find(statuses->seen.begin(), statuses->seen.end(), ZVConnectionStatus::NotConnected) ==
                    statuses->seen.end());
        send(QStringLiteral("连上后写的"));
        EXPECT_TRUE(waitFor([&] { return sent == 3; })) << "sent " << sent << ", failed " << failed;
        settle();
        EXPECT_EQ(failed, 0);
        EXPECT_EQ(shown(publishedTo(server, peer)), "连接中写的 | 被拒后写的 | 连上后写的");
        EXPECT_EQ(shown(conversationOf(*client, peer)), "连接中写的 30 | 被拒后写的 30 | 连上后写的 30");
        EXPECT_EQ(server.connectionCount(), before + 2) << "the connection asked again is the one standing";
    }
}

// A text kept while a fresh home's first connect had not answered belongs to that token until
// an answer names the account. A token that can never connect (refused, or signed out while
// it writes) leaves it nowhere to go: it is set aside and the person told once, nothing
// published, the next account's conversation clean.
TEST_F(IMClientEndToEndTest, WhatAGoneTokenKeptIsSetAsideAndToldOnce)
{
    auto accounts = answerByToken(server);
    int told = 0;
    const farmlink::test::ScopedObserver observer(ZVIMClient::keptWritesSetAsideNotification(),
                                                  [&](const pf::Notification&) { ++told; });
    const struct {
        const char* name;
        bool killed;    // the app killed before the answer, started again on the same home
        bool signsOut;  // signed out before the answer (else the token refused)
    } rows[] = {
        {"killed, then the token refused", true, false},
        {"signed out before the answer", false, true},
        {"killed, then signed out before the answer", true, true},
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ++n;
        const QString key = appKey + QStringLiteral("-gone-%1").arg(n);
        const QString peer = QStringLiteral("peer-gone-%1").arg(n);
        const QString text = QStringLiteral("没人认领的话 %1").arg(n);
        const QString token = QStringLiteral("token-gone-%1").arg(n);
        endTheApp();
        startAgain(key);
        coreClock.Advance(3000);
        accounts->hold();
        size_t before = accounts->heard();
        connect(token);
        ASSERT_TRUE(waitFor([&] { return accounts->heard() > before; }));
        const auto written =
            client->sendMessage(1, peer, ZVTextMessage::messageWithContent(text), std::nullopt, std::nullopt,
                                ZVIMClient::MessageSuccess(), ZVIMClient::MessageError());
        ASSERT_TRUE(written);
        ASSERT_TRUE(ZVKeptWrites::isKeptId(written->messageId));
        told = 0;
        if (row.killed) {
            endTheApp();
            accounts->open(3);
            // The ended run's connect takes that answer, not the next one's.
            ASSERT_TRUE(waitFor([&] {
                std::lock_guard lock(accounts->mutex);
                return !accounts->code.has_value();
            }));
            startAgain(key);
            coreClock.Advance(3000);
            accounts->hold();
            before = accounts->heard();
            connect(token);
            ASSERT_TRUE(waitFor([&] { return accounts->heard() > before; }));
        }
        if (row.signsOut) {
            client->logout();
            accounts->open(3);
            ASSERT_TRUE(waitFor([&] {
                std::lock_guard lock(accounts->mutex);
                return !accounts->code.has_value();
            }));
        } else {
            accounts->open(4);
            ASSERT_TRUE(waitFor([&] { return incorrect > 0; }));
        }
        EXPECT_TRUE(waitFor([&] { return told == 1; })) << "told " << told;
        EXPECT_TRUE(conversationOf(*client, peer).isEmpty()) << shown(conversationOf(*client, peer));

        // The same account signs in again with a token of its own.
        incorrect = 0;
        settle();
        coreClock.Advance(3000);
        connect(QStringLiteral("token-new-%1").arg(n));
        ASSERT_TRUE(waitFor([&] { return client->getConnectionStatus() == ZVConnectionStatus::Connected; }));
        settle();
        EXPECT_TRUE(publishedTo(server, peer).isEmpty()) << shown(publishedTo(server, peer));
        EXPECT_TRUE(conversationOf(*client, peer).isEmpty()) << shown(conversationOf(*client, peer));
        EXPECT_EQ(told, 1) << "once";
        client->logout();
        settle();
    }
}

// A token whose last answer named one account (the store shown before the answer is that
// account's) is answered as another: a server that hands one token to two users. What was
// written while the first account's store showed is set aside and told, and goes as
// neither account; the store the answer confirms is the other's.
TEST_F(IMClientEndToEndTest, WhatWasWrittenOverAnotherAccountsStoreThanTheAnswerNamesIsSetAsideAndTold)
{
    struct Answers {
        std::mutex mutex;
        std::condition_variable changed;
        std::string user = "farmer-1";
        bool held = false;
    };
    auto answers = std::make_shared<Answers>();
    server.SetConnectHandler(
        [answers](int, const fakemsg::ConnectInfo&) -> std::optional<std::pair<uint16_t, std::string>> {
            std::unique_lock lock(answers->mutex);
            answers->changed.wait_for(lock, std::chrono::seconds(60), [&] { return !answers->held; });
            return std::make_pair(uint16_t(0), answers->user);
        });
    const auto answerAs = [&](const char* user, bool held) {
        std::lock_guard lock(answers->mutex);
        answers->user = user;
        answers->held = held;
        answers->changed.notify_all();
    };
    struct Open {
        std::shared_ptr<Answers> answers;
        ~Open()
        {
            std::lock_guard lock(answers->mutex);
            answers->held = false;
            answers->changed.notify_all();
        }
    } open{answers};
    int told = 0;
    const farmlink::test::ScopedObserver observer(ZVIMClient::keptWritesSetAsideNotification(),
                                                  [&](const pf::Notification&) { ++told; });
    const QString peer = QStringLiteral("peer-of-one");
    connect("token-1");
    ASSERT_TRUE(waitFor([&] { return client->getConnectionStatus() == ZVConnectionStatus::Connected; }));
    ASSERT_EQ(userId, QStringLiteral("farmer-1"));

    endTheApp();
    startAgain(appKey);
    coreClock.Advance(3000);
    answerAs("farmer-2", true);
    const int before = server.connectionCount();
    connect("token-1");
    ASSERT_TRUE(waitFor([&] { return server.connectionCount() > before; }));
    ASSERT_TRUE(waitFor([&] { return client->isStoreReady(); }));
    EXPECT_NE(Zuvonet::GetMessageStore().DatabasePath().find("/farmer-1/"), std::string::npos) << "shown first";
    int failed = 0, sentOk = 0;
    const auto written = client->sendMessage(
        1, peer, ZVTextMessage::messageWithContent(QStringLiteral("写给一号的")), std::nullopt, std::nullopt,
        [&](const std::shared_ptr<ZVMessage>&) { ++sentOk; },
        [&](int, const std::shared_ptr<ZVMessage>&) { ++failed; });
    ASSERT_TRUE(written);
    ASSERT_TRUE(ZVKeptWrites::isKeptId(written->messageId));
    EXPECT_EQ(shown(conversationOf(*client, peer)), shown({QStringLiteral("写给一号的 10")}));

    answerAs("farmer-2", false);
    ASSERT_TRUE(waitFor([&] { return client->getConnectionStatus() == ZVConnectionStatus::Connected; }));
    EXPECT_EQ(userId, QStringLiteral("farmer-2"));
    EXPECT_NE(Zuvonet::GetMessageStore().DatabasePath().find("/farmer-2/"), std::string::npos) << "the answer's";
    EXPECT_TRUE(waitFor([&] { return told == 1 && failed == 1; })) << "told " << told << ", failed " << failed;
    EXPECT_EQ(written->sentStatus, ZVSentStatus::Failed);
    EXPECT_TRUE(conversationOf(*client, peer).isEmpty()) << shown(conversationOf(*client, peer));
    EXPECT_FALSE(client->userWrites()->writerHasKept());

    // The first account signs in again with a token of its own: nothing goes as it either.
    answerAs("farmer-1", false);
    ASSERT_NO_FATAL_FAILURE(signInAs(QStringLiteral("token-3")));
    EXPECT_EQ(userId, QStringLiteral("farmer-1"));
    // Settled: nothing of its kept, nothing on its way.
    EXPECT_TRUE(waitFor([&] {
        return !client->userWrites()->writerHasKept() && conversationOf(*client, peer).filter(" 10").isEmpty();
    })) << shown(conversationOf(*client, peer));
    EXPECT_TRUE(publishedTo(server, peer).isEmpty()) << shown(publishedTo(server, peer));
    EXPECT_TRUE(conversationOf(*client, peer).isEmpty()) << shown(conversationOf(*client, peer));
    EXPECT_EQ(told, 1) << "once";
    EXPECT_EQ(sentOk, 0);
}

TEST_F(IMClientEndToEndTest, DiscussionChatRoomAndPushBlockOverTheWire)
{
    server.SetConnAck(0, "farmer-1");
    connect("token-1");
    ASSERT_TRUE(waitFor([&] { return client->getConnectionStatus() == ZVConnectionStatus::Connected; }));

    // Creating: the server names the new discussion, then describes it.
    server.SetReply("crDiz", fakemsg::Answered(0, fakemsg::EncodeStartTime("disc-1")));
    fakemsg::ChannelInfo info;
    info.id = "disc-1";
    info.name = "Farm";
    info.members = {"farmer-1", "u2"};
    info.admin = "farmer-1";
    server.SetReply("dizInf", fakemsg::Answered(0, fakemsg::EncodeChannelInfo(info)));
    std::mutex mutex;
    std::shared_ptr<ZVDiscussion> created;
    std::atomic<int> failure{0};
    client->createDiscussion(
        "Farm", {"u2"},
        [&](const std::shared_ptr<ZVDiscussion>& d) {
            std::lock_guard lock(mutex);
            created = d;
        },
        [&](int code) { failure = code; });
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard lock(mutex);
        return created || failure != 0;
    }));
    ASSERT_TRUE(created) << failure.load();
    EXPECT_EQ(created->discussionId, "disc-1");
    EXPECT_EQ(created->discussionName, "Farm");
    EXPECT_EQ(created->memberIdList, (QStringList{"farmer-1", "u2"}));

    // Joining a room keeps it in the list and starts the heartbeat.
    std::atomic<int> joined{0};
    client->joinChatRoom(
        "room-1", 10, [&] { ++joined; }, [&](int code) { failure = code; });
    ASSERT_TRUE(waitFor([&] { return joined > 0 || failure != 0; }));
    ASSERT_EQ(joined, 1) << failure.load();
    ASSERT_TRUE(waitFor([&] { return client->chatRoomList() && client->chatRoomList()->count("room-1") == 1; }));
    EXPECT_TRUE(client->hasHeartbeatTimer());

    // Blocking a peer's push: answered 0 (blocked), then asked again from the cache.
    std::atomic<int> status{-1};
    client->setConversationNotificationStatus(
        1, "u2", true, [&](int s) { status = s; }, [&](int code) { failure = code; });
    ASSERT_TRUE(waitFor([&] { return status >= 0 || failure != 0; }));
    EXPECT_EQ(status, 0);
    settle();
    status = -1;
    client->getConversationNotificationStatus(1, "u2", [&](int s) { status = s; }, {});
    ASSERT_TRUE(waitFor([&] { return status >= 0; }));
    EXPECT_EQ(status, 0);
    int asked = 0;
    for (const auto& p : server.packets())
        asked += p.topic == "qryPPush";
    EXPECT_EQ(asked, 0) << "answered from the cache";
    // The server's log may trail its answer.
    EXPECT_TRUE(server.WaitFor([&] {
        int blocked = 0;
        for (const auto& p : server.packets())
            blocked += p.topic == "blkPPush";
        return blocked == 1;
    }));
}

}  // namespace

namespace {

TEST_F(IMClientEndToEndTest, APictureIsUploadedSentAndItsMediaDownloaded)
{
    // The navigation names the upload host (the loopback HTTP server) as "host:port".
    const QUrl base(naviServer.baseUrl());
    naviServer.setPathReply("/navi.xml", StubReply::raw(QString("<navi><code>200</code><server>127.0.0.1:%1</server>"
                                                                "<uploadServer>127.0.0.1:%2</uploadServer></navi>")
                                                            .arg(server.port())
                                                            .arg(base.port())
                                                            .toUtf8(),
                                                        "text/xml"));
    naviServer.setPathReply("/", StubReply::json(QJsonObject{{"name", "pic-1"}}));
    server.SetReply("qnTkn", fakemsg::Answered(0, fakemsg::EncodeToken(0, "upload-token")));
    server.SetReply("qnUrl",
                    fakemsg::Answered(0, fakemsg::EncodeStartTime(naviServer.baseUrl().toStdString() + "pic-1")));
    server.SetConnAck(0, "farmer-1");
    connect("token-1");
    ASSERT_TRUE(waitFor([&] { return client->getConnectionStatus() == ZVConnectionStatus::Connected; }));

    QImage image(1200, 600, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    auto content = ZVImageMessage::messageWithImage(image);
    std::atomic<qint64> sent{0};
    std::atomic<int> failure{0};
    auto m = client->sendMediaMessage(
        1, "peer", content, std::nullopt, std::nullopt, {}, [&](qint64 id) { sent = id; },
        [&](int code, qint64) { failure = code; });
    ASSERT_TRUE(m);
    ASSERT_TRUE(waitFor([&] { return sent != 0 || failure != 0; }));
    ASSERT_EQ(failure, 0);
    EXPECT_EQ(sent, m->messageId);
    EXPECT_EQ(m->sentStatus, ZVSentStatus::Sent);
    const QString local = content->imageUrl().value_or(QString());
    EXPECT_TRUE(local.endsWith(QString("/farmer-1/ZVImageCache/Image_%1").arg(m->messageId))) << local.toStdString();

    // What the upload host received: the token, a key, the scaled picture.
    const auto uploads = naviServer.requestsForPath("/");
    ASSERT_EQ(uploads.size(), 1u);
    QByteArray uploaded;
    QString token;
    for (const auto& part : uploads[0].parts) {
        if (part.name == "file")
            uploaded = part.content;
        if (part.name == "token")
            token = QString::fromUtf8(part.content);
    }
    EXPECT_EQ(token, "upload-token");
    EXPECT_EQ(QImage::fromData(uploaded).size(), QSize(960, 480));

    // The receiver's side: the address downloads into the cache.
    naviServer.setPathReply("/pic-1", StubReply::raw(uploaded, "image/jpeg"));
    std::optional<QString> path;
    client->downloadMediaFile(
        1, "peer", ZVMediaType::Image, naviServer.baseUrl() + "pic-1", {}, [&](const QString& p) { path = p; },
        [&](int code) { failure = code; });
    ASSERT_TRUE(waitFor([&] { return path.has_value() || failure != 0; }));
    ASSERT_TRUE(path);
    EXPECT_EQ(QImage(*path).size(), QSize(960, 480));
}

}  // namespace
