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
#include "messaging/client/navi/ZVNaviDataManager.h"
#include "messaging/client/records/ZVMessage.h"
#include "messaging/client/records/ZVStatus.h"
#include "messaging/core/base/Clock.h"
#include "messaging/core/base/FakeClock.h"
#include "messaging/core/base/ProtocolLog.h"
#include "messaging/core/client/ClientCore.h"
#include "messaging/core/net/Channel.h"
#include "messaging/core/store/MessageStore.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/FakeApiServer.h"
#include "tests/support/messaging/FakeMessagingScripts.h"
#include "tests/support/messaging/FakeMessagingServer.h"

#include <QImage>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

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

    void SetUp() override
    {
        coreClock.SetAutoAdvance(true);
        scopedCoreClock = std::make_unique<Zuvonet::ScopedClock>(coreClock);
        Zuvonet::SetIdleSelectInterval(5);
        ASSERT_TRUE(naviServer.start());
        serveNavi(server.port());

        ZVIMClient::Environment env;
        env.clock = clock;
        env.settings = &settings;
        env.navi = &navi;
        env.configuration = &config;
        env.extensions = &extensions;
        env.appState = &appState;
        env.naviServer = QUrl(naviServer.baseUrl() + "navi.xml");
        client = ZVIMClient::create(env);
        // A key of its own per run: each gets fresh store folders.
        static int runs = 0;
        client->initIMClientWithAppKey(
            QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
            QString::number(++runs));
        client->setZVConnectionStatusChangeDelegate(statuses);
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
