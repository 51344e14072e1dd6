// The facade over the real core: navigation from a loopback HTTP server, the messaging
// server on loopback, connect, refused token, redirect, drop with back-off, kick.
#include "messaging/client/config/ZVLocalConfiguration.h"
#include "messaging/client/content/ZVCommandMessages.h"
#include "messaging/client/content/ZVMediaMessages.h"
#include "messaging/client/content/ZVTextMessage.h"
#include "messaging/client/core/ZVCore.h"
#include "messaging/client/ext/ZuvoIMLibExtensionManager.h"
#include "messaging/client/facade/ZVIMClient.h"
#include "messaging/client/facade/ZVIMClientDelegates.h"
#include "messaging/client/facade/ZVOutbox.h"
#include "messaging/client/navi/ZVNaviDataManager.h"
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
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/messaging/core/store/StoreRefusals.h"
#include "tests/support/FakeApiServer.h"
#include "tests/support/messaging/FakeMessagingScripts.h"
#include "tests/support/messaging/FakeMessagingServer.h"

#include <QElapsedTimer>
#include <QImage>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>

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
    ASSERT_TRUE(advanceUntil([&] { return client->getConnectionStatus() == ZVConnectionStatus::Connected; }));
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
        std::string onFile;
        EXPECT_TRUE(client->core().GetTextMessageDraft(row.peer, 1, onFile));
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
// connection holds the store: the main thread waits a frame at most, and what no row holds
// is told failed and never goes (neither uploaded nor sent).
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
        Send send;
    } cases[] = {
        {"saved, then sent", QStringLiteral("存下再发"),
         [](ZVIMClient& c, ZVIMClient::SendError error) {
             auto m = c.insertOutgoingMessage(1, "peer-l", ZVSentStatus::Sending,
                                              ZVTextMessage::messageWithContent(QStringLiteral("存下再发")));
             return c.sendSavedMessage(m, std::nullopt, std::nullopt, std::nullopt, {}, std::move(error));
         }},
        {"a picture the engine uploads", QString(),
         [picture](ZVIMClient& c, ZVIMClient::SendError error) {
             return c.sendMediaMessage(1, "peer-l", picture(), std::nullopt, std::nullopt, {}, {}, std::move(error));
         }},
        {"a picture the app uploads", QString(),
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
        ASSERT_TRUE(waitFor([&] { return failed > 0; }));
        EXPECT_EQ(failed, 1);
        EXPECT_EQ(m->sentStatus, ZVSentStatus::Failed);
        EXPECT_LE(m->messageId, 0);
    }
    settle();
    EXPECT_EQ(publishesOf(server, QStringLiteral("存下再发")), 0);
    EXPECT_TRUE(server.packetsOfType(fakemsg::kPublish).empty());
}

// What the conversation holds as the app reads it afresh: the texts and their statuses.
QStringList conversationOf(ZVIMClient& client, const QString& peer)
{
    QStringList out;
    const auto latest = client.getLatestMessages(1, peer, 20);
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

// The connect refused: the text written meanwhile is told failed and is still in its
// conversation when it is read afresh (the engine never had a store for the user).
TEST_F(IMClientEndToEndTest, ATextWrittenWhileAConnectIsRefusedIsFailedAndStaysInItsConversation)
{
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
    EXPECT_EQ(conversationOf(*client, "peer-b"), QStringList{text + " 20"});
    EXPECT_EQ(publishesOf(server, text), 0);
    // Sent again by the user: the failed one makes way for it.
    ASSERT_TRUE(client->deleteMessages({written->messageId}));
    EXPECT_TRUE(conversationOf(*client, "peer-b").isEmpty());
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
    QProcess app;
    app.setProgram(QStringLiteral(ZV_TEXT_WRITER));
    app.setArguments({naviServer.baseUrl() + "navi.xml", appKey, dir.filePath("killed-app-settings"), "peer-k", text});
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app.start();
    ASSERT_TRUE(app.waitForStarted(60000));
    // Its word that the call returned with the text kept (bounded only for a machine that
    // never gets there).
    QByteArray said;
    while (!said.contains('\n') && app.waitForReadyRead(60000))
        said += app.readAllStandardOutput();
    ASSERT_TRUE(said.startsWith("kept ")) << said.toStdString();
    EXPECT_TRUE(ZVOutbox::isKeptId(said.mid(5).trimmed().toLongLong())) << said.toStdString();
    app.kill();  // SIGKILL: nothing of the app runs after it
    ASSERT_TRUE(app.waitForFinished(60000));
    EXPECT_EQ(app.exitStatus(), QProcess::CrashExit);
    gate->open(3);

    // This process's facade read the home before the killed app wrote to it.
    client.reset();
    pf::drainMainQueue();
    expectSentOnceAfterTheNextStart("peer-k", text);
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
