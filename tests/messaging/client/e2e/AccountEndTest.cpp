// An account's end ends everything it began: the facade over the real engine, the messaging
// server and an upload host on loopback. Each kind of work the account has in flight at its
// sign-out (an upload at each stage, a text handed over, a connect and the engine's own
// reconnect at each stage, a history read), then nobody, another account or the same one
// again: nothing of one account is sent as, stored in, shown to or told to another.
#include "messaging/client/base/ZVUtilities.h"
#include "messaging/client/config/ZVLocalConfiguration.h"
#include "messaging/client/content/ZVLocationFileMessages.h"
#include "messaging/client/content/ZVMediaMessages.h"
#include "messaging/client/content/ZVTextMessage.h"
#include "messaging/client/core/ZVNativeCore.h"
#include "messaging/client/ext/ZuvoIMLibExtensionManager.h"
#include "messaging/client/facade/ZVIMClient.h"
#include "messaging/client/facade/ZVIMClientDelegates.h"
#include "messaging/client/navi/ZVNaviDataManager.h"
#include "messaging/client/records/ZVMessage.h"
#include "messaging/client/records/ZVRecords.h"
#include "messaging/client/records/ZVStatus.h"
#include "messaging/core/api/EntryPoints.h"
#include "messaging/core/base/FakeClock.h"
#include "messaging/core/base/ProtocolLog.h"
#include "messaging/core/client/ClientCore.h"
#include "messaging/core/net/Channel.h"
#include "messaging/core/store/MessageStore.h"
#include "platform/foundation/AppState.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/FakeApiServer.h"
#include "tests/support/messaging/FakeMessagingScripts.h"
#include "tests/support/messaging/FakeMessagingServer.h"
#include "tests/support/syscalls/SystemCalls.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace accountend {

using farmlink::test::StubReply;

// Who each connection of the server is (by the token it carried), and a hold on the next
// connect's answer.
struct Logins {
    std::mutex mutex;
    std::condition_variable changed;
    std::map<int, std::string> byConnection;
    bool holdNext = false;
    bool let = false;

    std::string of(int connection)
    {
        std::lock_guard lock(mutex);
        auto it = byConnection.find(connection);
        return it == byConnection.end() ? std::string() : it->second;
    }
    std::vector<int> connectionsOf(const std::string& account)
    {
        std::lock_guard lock(mutex);
        std::vector<int> out;
        for (const auto& [connection, who] : byConnection)
            if (who == account)
                out.push_back(connection);
        return out;
    }
    size_t heard()
    {
        std::lock_guard lock(mutex);
        return byConnection.size();
    }
    void hold()
    {
        std::lock_guard lock(mutex);
        holdNext = true;
        let = false;
    }
    void release()
    {
        std::lock_guard lock(mutex);
        let = true;
        changed.notify_all();
    }
};

// What one account's callbacks heard.
struct Told {
    std::atomic<int> sent{0}, failed{0};
};

struct Inbox : ZVIMClientReceiveMessageDelegate {
    std::mutex mutex;
    QStringList texts;
    void onReceived(const std::shared_ptr<ZVMessage>& message, int, const std::any&) override
    {
        std::lock_guard lock(mutex);
        if (auto* text = dynamic_cast<ZVTextMessage*>(message->content.get()))
            texts << text->content.value_or(QString());
    }
    QStringList all()
    {
        std::lock_guard lock(mutex);
        return texts;
    }
};

enum class Work {
    FileAtTheHost,
    PictureAtTheHost,
    UploadWaitingForItsToken,
    UploadWaitingForItsAddress,
    TextHandedOver,
    ConnectWaitingForItsAnswer,
    ReconnectWaitingForTheOldChannel,
    ReconnectWaitingForItsAnswer,
    HistoryRead,
    ReceiptHandedOver,
    RecallHandedOver,
    NameAsked,
    FileDownload,
};
enum class Then { Nobody, AnotherAccount, TheSameAccount };
// Each start of the app has a key of its own: fresh stores.
int appRuns = 0;
struct WorkRow {
    const char* name;
    Work work;
};

// The real engine, its store's early opening held once it began until a sign-out is done
// with the engine (or, as a sign-out waits for an opening under way, a while has passed).
class HeldOpeningCore : public ZVNativeCore {
public:
    std::mutex mutex;
    std::condition_variable changed;
    bool armed = false, entered = false, disconnected = false;
    // The same for the next connect call.
    bool connectArmed = false;

    void Connect(const char* token, const char* host, uint16_t port, Zuvonet::ConnectAckListener* listener,
                 bool pullPublicServices) override
    {
        {
            std::unique_lock lock(mutex);
            if (connectArmed) {
                connectArmed = false;
                entered = true;
                changed.notify_all();
                changed.wait_for(lock, std::chrono::seconds(1), [&] { return disconnected; });
            }
        }
        ZVNativeCore::Connect(token, host, port, listener, pullPublicServices);
    }

    bool OpenSessionStore(const char* token) override
    {
        {
            std::unique_lock lock(mutex);
            if (armed) {
                armed = false;
                entered = true;
                changed.notify_all();
                changed.wait_for(lock, std::chrono::seconds(1), [&] { return disconnected; });
            }
        }
        return ZVNativeCore::OpenSessionStore(token);
    }
    void Disconnect(int32_t code) override
    {
        ZVNativeCore::Disconnect(code);
        ended();
    }
    void BeginDisconnect(int32_t code) override
    {
        ZVNativeCore::BeginDisconnect(code);
        ended();
    }
    void ended()
    {
        std::lock_guard lock(mutex);
        disconnected = true;
        changed.notify_all();
    }
    bool hasEntered()
    {
        std::lock_guard lock(mutex);
        return entered;
    }
};

class AccountEndTest : public ::testing::Test {
protected:
    Zuvonet::FakeClock coreClock;
    std::unique_ptr<Zuvonet::ScopedClock> scopedCoreClock;
    fakemsg::FakeMessagingServer server;
    fakemsg::ScriptedService service{server};
    farmlink::test::FakeApiServer naviServer;
    farmlink::test::FakeApiServer uploadHost;
    QTemporaryDir dir;
    pf::UserDefaults settings{dir.filePath("settings")};
    ZVNaviDataManager navi{settings};
    ZuvoIMLibExtensionManager extensions{{}};
    ZVLocalConfiguration config{QVariantMap()};
    std::shared_ptr<pf::FakeClock> clock = std::make_shared<pf::FakeClock>();
    pf::AppState appState;
    std::shared_ptr<Inbox> inbox = std::make_shared<Inbox>();
    std::shared_ptr<Logins> logins = std::make_shared<Logins>();
    // Outlives the facade that may use it.
    HeldOpeningCore heldCore;
    std::shared_ptr<ZVIMClient> client;
    // The last connect's outcome.
    std::atomic<int> connected{0}, connectFailed{0};
    QString connectedAs;

    void SetUp() override
    {
        coreClock.SetAutoAdvance(true);
        scopedCoreClock = std::make_unique<Zuvonet::ScopedClock>(coreClock);
        Zuvonet::SetIdleSelectInterval(5);
        ASSERT_TRUE(naviServer.start());
        ASSERT_TRUE(uploadHost.start());
        const QUrl host(uploadHost.baseUrl());
        naviServer.setPathReply("/navi.xml",
                                StubReply::raw(QString("<navi><code>200</code><server>127.0.0.1:%1</server>"
                                                       "<uploadServer>127.0.0.1:%2</uploadServer></navi>")
                                                   .arg(server.port())
                                                   .arg(host.port())
                                                   .toUtf8(),
                                               "text/xml"));
        uploadHost.setPathReply("/", StubReply::json(QJsonObject{{"name", "file-1"}}));
        server.SetReply("qnTkn", fakemsg::Answered(0, fakemsg::EncodeToken(0, "upload-token")));
        server.SetReply("qnUrl",
                        fakemsg::Answered(0, fakemsg::EncodeStartTime(uploadHost.baseUrl().toStdString() + "file-1")));
        std::weak_ptr<Logins> weak = logins;
        server.SetConnectHandler(
            [weak](int connection,
                   const fakemsg::ConnectInfo& info) -> std::optional<std::pair<uint16_t, std::string>> {
                auto logins = weak.lock();
                if (!logins)
                    return std::make_pair(uint16_t(3), std::string());
                const std::string said = info.clientId + info.userName.value_or("") + info.password.value_or("") +
                                         info.willTopic.value_or("") + info.willMessage.value_or("");
                const std::string user = said.find("token-2") != std::string::npos ? "farmer-2" : "farmer-1";
                std::unique_lock lock(logins->mutex);
                logins->byConnection[connection] = user;
                if (logins->holdNext) {
                    logins->holdNext = false;
                    logins->changed.wait_for(lock, std::chrono::seconds(30), [&] { return logins->let; });
                }
                return std::make_pair(uint16_t(0), user);
            });
    }

    void TearDown() override
    {
        logins->release();
        uploadHost.releaseReplies();
        coreClock.SetAutoAdvance(true);
        coreClock.Advance(5000);
        if (client)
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
        uploadHost.stop();
        Zuvonet::SetIdleSelectInterval(1000);
        scopedCoreClock.reset();
    }

    void startApp(const QString& key, ZVCore* core = nullptr)
    {
        if (client) {
            client->logout();
            Zuvonet::DestroyChannel(2);
            ASSERT_TRUE(
                fakemsg::WaitUntil([] { return Zuvonet::LiveChannelThreads() == 0; }, std::chrono::seconds(10)));
            settle();
            client.reset();
            pf::drainMainQueue();
            Zuvonet::ResetCurrentClient();
        }
        ZVIMClient::Environment env;
        env.clock = clock;
        env.settings = &settings;
        env.navi = &navi;
        env.configuration = &config;
        env.extensions = &extensions;
        env.appState = &appState;
        env.naviServer = QUrl(naviServer.baseUrl() + "navi.xml");
        env.core = core;
        client = ZVIMClient::create(env);
        client->initIMClientWithAppKey(key);
        client->setReceiveMessageDelegate(inbox);
        coreClock.Advance(3000);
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
        connected = 0;
        connectFailed = 0;
        client->connectWithToken(
            token,
            [this](const QString& u) {
                pf::mainQueue().async([this, u] {
                    connectedAs = u;
                    ++connected;
                });
            },
            [this](int) { ++connectFailed; }, [this] { ++connectFailed; });
    }

    void signInAs(const QString& token)
    {
        coreClock.Advance(3000);
        connect(token);
        ASSERT_TRUE(
            waitFor([&] { return connected > 0 && client->getConnectionStatus() == ZVConnectionStatus::Connected; }));
    }

    // What was published, each "account: kind body-text" (the account the connection carried).
    // Of this start of the app only.
    size_t publishedBefore = 0;
    QStringList published()
    {
        QStringList out;
        const auto all = server.packetsOfType(fakemsg::kPublish);
        for (size_t i = publishedBefore; i < all.size(); ++i) {
            const auto& p = all[i];
            fakemsg::UpStreamFields fields;
            if (!fakemsg::DecodeUpStream(p.payload, fields))
                continue;
            out << QString::fromStdString(logins->of(p.connection) + ": " + fields.className + " " + fields.content);
        }
        return out;
    }
    // The open store's rows of `peer`: "kind status body".
    QStringList rowsOf(const QString& peer)
    {
        QStringList out;
        const auto latest = client->getLatestMessages(1, peer, 50);
        if (!latest)
            return out;
        for (auto it = latest->rbegin(); it != latest->rend(); ++it) {
            QString body;
            if (auto* text = dynamic_cast<ZVTextMessage*>((*it)->content.get()))
                body = text->content.value_or(QString());
            else if (auto* file = dynamic_cast<ZVFileMessage*>((*it)->content.get()))
                body = file->name.value_or(QString());
            else if (dynamic_cast<ZVImageMessage*>((*it)->content.get()))
                body = QStringLiteral("甲的图");
            out << QString("%1 %2 %3").arg((*it)->objectName.value_or(QString())).arg((*it)->sentStatus).arg(body);
        }
        return out;
    }
    // Each kind of work in flight at a sign-out, then nobody, another account, the same one.
    template <size_t N> void walk(const WorkRow (&works)[N]);
    QStringList conversations()
    {
        QStringList out;
        const auto list = client->getConversationList(QVariantList{1});
        if (list)
            for (const auto& c : *list)
                out << c->targetId.value_or(QString());
        return out;
    }
};

QString listed(const QStringList& list) { return list.join(QStringLiteral(" | ")); }
// The name of the file the peer sends in row `n`.
QString downloadName(int n) { return QStringLiteral("甲收的清单-%1.txt").arg(n); }

// Every kind of work an account has in flight, in three shares.
const WorkRow kUploads[] = {
    {"a file's bytes at the upload host", Work::FileAtTheHost},
    {"a picture's bytes at the upload host", Work::PictureAtTheHost},
    {"an upload waiting for its token", Work::UploadWaitingForItsToken},
    {"an upload waiting for its address", Work::UploadWaitingForItsAddress},
};
const WorkRow kConnects[] = {
    {"a connect waiting for its answer", Work::ConnectWaitingForItsAnswer},
    {"the engine's reconnect waiting for the old channel's end", Work::ReconnectWaitingForTheOldChannel},
    {"the engine's reconnect waiting for its answer", Work::ReconnectWaitingForItsAnswer},
};
const WorkRow kRequests[] = {
    {"a text handed over, unanswered", Work::TextHandedOver},
    {"a history read, unanswered", Work::HistoryRead},
    {"a read receipt handed over, unanswered", Work::ReceiptHandedOver},
    {"a recall handed over, unanswered", Work::RecallHandedOver},
    {"a user's name asked, unanswered", Work::NameAsked},
};
const WorkRow kDownloads[] = {
    {"a received file's bytes at the host", Work::FileDownload},
};

TEST_F(AccountEndTest, NoUploadOfASignedOutAccountActsUnderTheNextOne) { walk(kUploads); }
TEST_F(AccountEndTest, NoConnectOfASignedOutAccountActsUnderTheNextOne) { walk(kConnects); }
TEST_F(AccountEndTest, NoRequestOfASignedOutAccountActsUnderTheNextOne) { walk(kRequests); }
TEST_F(AccountEndTest, NoDownloadOfASignedOutAccountActsUnderTheNextOne) { walk(kDownloads); }

template <size_t N> void AccountEndTest::walk(const WorkRow (&works)[N])
{
    const struct {
        const char* name;
        Then then;
    } endings[] = {{"signed out alone", Then::Nobody},
                   {"signed out, then another account", Then::AnotherAccount},
                   {"signed out, then the same account again", Then::TheSameAccount}};
    const QString path = dir.filePath(QStringLiteral("甲的清单.txt"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("甲的化肥 ").repeated(200));
    }
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    int n = 0;
    for (const auto& work : works) {
        for (const auto& ending : endings) {
            SCOPED_TRACE(std::string(work.name) + ", " + ending.name);
            ++n;
            const QString key = QStringLiteral("acct-end-%1").arg(++appRuns);
            const QString peer = QStringLiteral("peer-%1").arg(appRuns);
            const QString bPeer = QStringLiteral("b-peer-%1").arg(appRuns);
            const Work w = work.work;
            const bool uploads = w == Work::FileAtTheHost || w == Work::PictureAtTheHost ||
                                 w == Work::UploadWaitingForItsToken || w == Work::UploadWaitingForItsAddress;
            startApp(key);
            ASSERT_FALSE(HasFatalFailure());
            publishedBefore = server.packetsOfType(fakemsg::kPublish).size();
            const int heardBefore = int(inbox->all().size());
            const auto heardSince = [&] { return inbox->all().mid(heardBefore); };
            Told told;
            const auto tellSent = [&told](qint64) { ++told.sent; };
            const auto tellFailed = [&told](int, qint64) { ++told.failed; };
            if (w != Work::ConnectWaitingForItsAnswer)
                signInAs("token-1");
            ASSERT_FALSE(HasFatalFailure());
            // The work, brought to its stage.
            switch (w) {
            case Work::FileAtTheHost:
            case Work::PictureAtTheHost: {
                uploadHost.holdReplies();
                const size_t before = uploadHost.requestsForPath("/").size();
                auto content = w == Work::FileAtTheHost
                                   ? std::shared_ptr<ZVMessageContent>(ZVFileMessage::messageWithFile(path))
                                   : std::shared_ptr<ZVMessageContent>(ZVImageMessage::messageWithImage(image));
                ASSERT_TRUE(
                    client->sendMediaMessage(1, peer, content, std::nullopt, std::nullopt, {}, tellSent, tellFailed));
                ASSERT_TRUE(waitFor([&] { return uploadHost.requestsForPath("/").size() > before; }));
                break;
            }
            case Work::UploadWaitingForItsToken:
            case Work::UploadWaitingForItsAddress: {
                const char* held = w == Work::UploadWaitingForItsToken ? "qnTkn" : "qnUrl";
                server.SetReply(held, fakemsg::Unanswered());
                ASSERT_TRUE(client->sendMediaMessage(1, peer, ZVFileMessage::messageWithFile(path), std::nullopt,
                                                     std::nullopt, {}, tellSent, tellFailed));
                ASSERT_TRUE(waitFor([&] {
                    for (const auto& p : server.packetsOfType(fakemsg::kQuery))
                        if (p.topic == held)
                            return true;
                    return false;
                }));
                break;
            }
            case Work::TextHandedOver:
                service.SetAnswerPublishes(false);
                ASSERT_TRUE(client->sendMessage(
                    1, peer, ZVTextMessage::messageWithContent(QStringLiteral("甲的话")), std::nullopt, std::nullopt,
                    [&told](const std::shared_ptr<ZVMessage>&) { ++told.sent; },
                    [&told](int, const std::shared_ptr<ZVMessage>&) { ++told.failed; }));
                ASSERT_TRUE(waitFor([&] { return !published().filter(QStringLiteral("甲的话")).isEmpty(); }));
                break;
            case Work::ConnectWaitingForItsAnswer: {
                logins->hold();
                const size_t before = logins->heard();
                connect("token-1");
                ASSERT_TRUE(waitFor([&] { return logins->heard() > before; }));
                break;
            }
            case Work::ReconnectWaitingForTheOldChannel: {
                // The engine's own reconnect (a new device token) waits in the engine for the
                // old channel's end, on the engine's clock, which stays until the sign-out.
                coreClock.Advance(3000);
                coreClock.SetAutoAdvance(false);
                const int disconnects = server.countOfType(fakemsg::kDisconnect);
                client->setDeviceToken(QStringLiteral("device-%1").arg(n));
                // The old channel is told to go as the wait begins (the engine's queue is in it:
                // not waited on).
                ASSERT_TRUE(pf::runMainQueueUntil(
                    [&] {
                        clock->advance(100);
                        return server.countOfType(fakemsg::kDisconnect) > disconnects && coreClock.Sleepers() >= 1;
                    },
                    10000));
                break;
            }
            case Work::ReconnectWaitingForItsAnswer: {
                coreClock.Advance(3000);
                logins->hold();
                const size_t before = logins->heard();
                client->setDeviceToken(QStringLiteral("device-%1").arg(n));
                ASSERT_TRUE(waitFor([&] {
                    clock->advance(200);
                    return logins->heard() > before;
                }));
                break;
            }
            case Work::ReceiptHandedOver:
            case Work::RecallHandedOver: {
                std::shared_ptr<ZVMessage> said;
                if (w == Work::RecallHandedOver) {
                    std::atomic<int> saidSent{0};
                    said = client->sendMessage(
                        1, peer, ZVTextMessage::messageWithContent(QStringLiteral("甲的话")), std::nullopt,
                        std::nullopt, [&](const std::shared_ptr<ZVMessage>&) { ++saidSent; },
                        ZVIMClient::MessageError());
                    ASSERT_TRUE(said);
                    ASSERT_TRUE(waitFor([&] { return saidSent == 1; }));
                    said = client->getLatestMessages(1, peer, 1)->at(0);
                }
                service.SetAnswerPublishes(false);
                const char* kind = w == Work::RecallHandedOver ? "ZV:RcCmd" : "ZV:ReadNtf";
                if (w == Work::RecallHandedOver)
                    client->recallMessage(
                        said, [&told](qint64) { ++told.sent; }, [&told](int) { ++told.failed; });
                else
                    client->sendReadReceiptMessage(1, peer, QDateTime::currentMSecsSinceEpoch());
                ASSERT_TRUE(waitFor([&] { return !published().filter(kind).isEmpty(); }));
                break;
            }
            case Work::NameAsked:
                server.SetReply("userInf", fakemsg::Unanswered());
                client->getUserInfo(
                    peer, [&told](const std::shared_ptr<ZVUserInfo>&) { ++told.sent; },
                    [&told](int) { ++told.failed; });
                ASSERT_TRUE(waitFor([&] {
                    for (const auto& p : server.packetsOfType(fakemsg::kQuery))
                        if (p.topic == "userInf")
                            return true;
                    return false;
                }));
                break;
            case Work::FileDownload: {
                // A file the peer sent A, its bytes held at the host as A downloads them.
                uploadHost.setPathReply("/a-file", StubReply::raw(QByteArray("甲的化肥 ").repeated(50), "text/plain"));
                fakemsg::DownMessage file;
                file.from = peer.toStdString();
                file.className = "ZV:FileMsg";
                file.content = QJsonDocument(QJsonObject{{"name", downloadName(n)},
                                                         {"size", 650},
                                                         {"type", "txt"},
                                                         {"fileUrl", uploadHost.baseUrl() + "a-file"}})
                                   .toJson(QJsonDocument::Compact)
                                   .toStdString();
                file.dataTime = QDateTime::currentMSecsSinceEpoch();
                file.msgId = "file-to-a-" + std::to_string(n);
                server.SendPublishTo(logins->connectionsOf("farmer-1").back(), "s_msg", "", uint16_t(300 + n),
                                     fakemsg::EncodeDownStream(file));
                ASSERT_TRUE(waitFor([&] { return rowsOf(peer).size() == 1; }));
                const qint64 row = client->getLatestMessages(1, peer, 1)->at(0)->messageId;
                uploadHost.holdReplies();
                const size_t before = uploadHost.requestsForPath("/a-file").size();
                client->downloadMediaMessage(
                    row, {}, [&told](const QString&) { ++told.sent; }, [&told](int) { ++told.failed; },
                    [&told] { ++told.failed; });
                ASSERT_TRUE(waitFor([&] { return uploadHost.requestsForPath("/a-file").size() > before; }));
                break;
            }
            case Work::HistoryRead:
                server.SetReply("qryPMsg", fakemsg::Unanswered());
                client->getRemoteHistoryMessages(
                    1, peer, 0, 10, [&told](const QList<std::shared_ptr<ZVMessage>>&) { ++told.sent; },
                    [&told](int) { ++told.failed; });
                ASSERT_TRUE(waitFor([&] {
                    for (const auto& p : server.packetsOfType(fakemsg::kQuery))
                        if (p.topic == "qryPMsg")
                            return true;
                    return false;
                }));
                break;
            }
            ASSERT_FALSE(HasFatalFailure());
            const int connectionsAtSignOut = server.connectionCount();
            const QStringList inboxAtSignOut = heardSince();

            client->logout();
            pf::drainMainQueue(200);
            // What was held goes on as the network would.
            coreClock.SetAutoAdvance(true);
            coreClock.Advance(2000);
            settle();
            logins->release();
            service.SetAnswerPublishes(true);
            server.SetReply("qnTkn", fakemsg::Answered(0, fakemsg::EncodeToken(0, "upload-token")));
            server.SetReply(
                "qnUrl", fakemsg::Answered(0, fakemsg::EncodeStartTime(uploadHost.baseUrl().toStdString() + "file-1")));
            server.SetReply("qryPMsg", fakemsg::Answered(0, fakemsg::EncodeHistoryAnswer(0, {})));
            server.SetReply("userInf",
                            fakemsg::Answered(0, fakemsg::EncodeUserInfo(peer.toStdString(), "甲的朋友", "")));
            if (ending.then == Then::Nobody)
                uploadHost.releaseReplies();
            // What the server never answered is failed once its wait ends (the engine's clock), and
            // the old channel, kept to read its answer, ends with that wait.
            const bool handedOver =
                w == Work::TextHandedOver || w == Work::ReceiptHandedOver || w == Work::RecallHandedOver;
            const auto waiting = [&] {
                return Zuvonet::LiveChannelThreads() > 0 || (w != Work::ReceiptHandedOver && told.failed == 0);
            };
            for (int i = 0; handedOver && waiting() && i < 60; ++i) {
                coreClock.Advance(1000);
                settle();
            }
            // Whatever of the signed-out account still runs has its turn: its channels end, and
            // what it sent with nobody after it is told how it ended.
            EXPECT_TRUE(waitFor([&] { return Zuvonet::LiveChannelThreads() == 0; })) << "a channel still live";
            const bool answered = w == Work::TextHandedOver || w == Work::HistoryRead || w == Work::RecallHandedOver ||
                                  w == Work::NameAsked || w == Work::FileDownload;
            if (ending.then == Then::Nobody && (uploads || answered)) {
                EXPECT_TRUE(waitFor([&] { return told.sent + told.failed > 0; })) << "told nothing";
            }
            settle();
            // A text to the signed-out account on any connection of its that is still open.
            fakemsg::DownMessage toA;
            toA.from = peer.toStdString();
            toA.content = R"({"content":"给甲的话"})";
            toA.dataTime = 1700000100000;
            toA.msgId = "to-a-" + std::to_string(n);
            for (int c : logins->connectionsOf("farmer-1"))
                if (c > connectionsAtSignOut || w == Work::ReconnectWaitingForItsAnswer ||
                    w == Work::ConnectWaitingForItsAnswer)
                    server.SendPublishTo(c, "s_msg", "", uint16_t(100 + n), fakemsg::EncodeDownStream(toA));
            settle();

            EXPECT_FALSE(Zuvonet::GetMessageStore().IsStoreOpen()) << "the signed-out account's store open";
            EXPECT_EQ(heardSince(), inboxAtSignOut)
                << "told to the signed-out app: " << listed(heardSince()).toStdString();
            EXPECT_EQ(told.sent, 0) << "told sent";

            if (ending.then == Then::AnotherAccount || ending.then == Then::TheSameAccount) {
                const bool another = ending.then == Then::AnotherAccount;
                const QString account = another ? "farmer-2" : "farmer-1";
                signInAs(another ? "token-2" : "token-1");
                ASSERT_FALSE(HasFatalFailure());
                EXPECT_EQ(connectedAs, account);
                EXPECT_EQ(client->currentUserId(), account);
                // Its own text first: a row the signed-out one's late answers could address.
                std::atomic<int> ownSent{0};
                ASSERT_TRUE(client->sendMessage(
                    1, bPeer, ZVTextMessage::messageWithContent(QStringLiteral("乙的话")), std::nullopt, std::nullopt,
                    [&](const std::shared_ptr<ZVMessage>&) { ++ownSent; }, ZVIMClient::MessageError()));
                ASSERT_TRUE(waitFor([&] { return ownSent == 1; }));
                uploadHost.releaseReplies();
                // An upload's answer would come now (bounded: none should).
                if (w == Work::FileAtTheHost || w == Work::PictureAtTheHost)
                    waitFor([&] { return !published().filter(account + ":").filter(QStringLiteral("甲")).isEmpty(); },
                            3000);
                settle();
                const QStringList had = published();
                if (another) {
                    EXPECT_TRUE(had.filter("farmer-2:").filter("甲").isEmpty()) << listed(had).toStdString();
                    // Nothing but its own text went from its connection.
                    const QStringList fromB = had.filter("farmer-2:");
                    EXPECT_EQ(fromB.filter(QStringLiteral("乙的话")).size(), fromB.size())
                        << listed(fromB).toStdString();
                    EXPECT_EQ(listed(rowsOf(bPeer)), QStringLiteral("ZV:TxtMsg 30 乙的话"));
                    EXPECT_TRUE(rowsOf(peer).isEmpty()) << listed(rowsOf(peer)).toStdString();
                    EXPECT_EQ(conversations(), QStringList{bPeer});
                } else {
                    EXPECT_EQ(listed(rowsOf(bPeer)), QStringLiteral("ZV:TxtMsg 30 乙的话"));
                    if (uploads) {
                        EXPECT_EQ(rowsOf(peer).size(), 1) << listed(rowsOf(peer)).toStdString();
                    }
                    // The upload the sign-out ended stays the account's, failed, to send again.
                    if (w == Work::RecallHandedOver) {
                        // Not recalled: the text stays as it went.
                        EXPECT_EQ(listed(rowsOf(peer)), QStringLiteral("ZV:TxtMsg 30 甲的话"));
                    } else if (w == Work::FileDownload) {
                        EXPECT_EQ(rowsOf(peer).size(), 1) << listed(rowsOf(peer)).toStdString();
                    } else {
                        for (const QString& row : rowsOf(peer))
                            EXPECT_TRUE(row.contains(" 20 ")) << row.toStdString();
                    }
                }
                EXPECT_EQ(told.sent, 0) << "told sent";
                EXPECT_EQ(heardSince().filter("给甲的话").size(), 0) << listed(heardSince()).toStdString();
            }
            if (uploads || answered) {
                EXPECT_TRUE(told.failed >= 1) << "not told it failed";
            }
            if (w == Work::FileDownload) {
                uploadHost.releaseReplies();
                settle();
                EXPECT_FALSE(QFile::exists(ZVUtilities::getFileStoragePath() + "/" + downloadName(n)))
                    << "the signed-out account's download written";
            }
            uploadHost.releaseReplies();
        }
    }
}

// A sign-out and the store's early opening exclude each other: an opening that began before the
// sign-out ends first and the sign-out's close takes its store; none opens after the close.
TEST_F(AccountEndTest, ASignOutWaitsForAStoreOpeningUnderWayAndClosesWhatItOpened)
{
    HeldOpeningCore& core = heldCore;
    startApp(QStringLiteral("acct-end-gate-%1").arg(++appRuns), &core);
    ASSERT_FALSE(HasFatalFailure());
    // The token names its account once: its next connect opens that store early.
    signInAs("token-1");
    ASSERT_FALSE(HasFatalFailure());
    client->logout();
    settle();
    ASSERT_FALSE(Zuvonet::GetMessageStore().IsStoreOpen());
    {
        std::lock_guard lock(core.mutex);
        core.armed = true;
        core.disconnected = false;
    }
    coreClock.Advance(3000);
    connect("token-1");
    ASSERT_TRUE(pf::runMainQueueUntil([&] { return core.hasEntered(); }, 10000));
    client->logout();
    settle();
    EXPECT_FALSE(Zuvonet::GetMessageStore().IsStoreOpen()) << "the store opened after the sign-out";
    EXPECT_FALSE(client->isStoreReady());
    EXPECT_EQ(connected, 0);
}

// A connect its sign-out overtook as it was being made, then another account at once: the
// connect is not answered as either, nothing of it stays, and the next account's connect is
// answered as that account.
TEST_F(AccountEndTest, AConnectOvertakenByItsSignOutActsForNoAccount)
{
    HeldOpeningCore& core = heldCore;
    startApp(QStringLiteral("acct-end-overtaken-%1").arg(++appRuns), &core);
    ASSERT_FALSE(HasFatalFailure());
    signInAs("token-1");
    ASSERT_FALSE(HasFatalFailure());
    client->logout();
    settle();
    {
        std::lock_guard lock(core.mutex);
        core.connectArmed = true;
        core.entered = false;
        core.disconnected = false;
    }
    coreClock.Advance(3000);
    connect("token-1");
    ASSERT_TRUE(pf::runMainQueueUntil([&] { return core.hasEntered(); }, 10000));
    client->logout();
    settle();
    // Whatever the overtaken connect made has had its answer.
    EXPECT_TRUE(waitFor([&] { return Zuvonet::LiveChannelThreads() == 0; })) << "a channel still live";
    settle();
    EXPECT_NE(client->getConnectionStatus(), ZVConnectionStatus::Connected);
    EXPECT_FALSE(client->currentUserId()) << client->currentUserId()->toStdString();
    EXPECT_FALSE(Zuvonet::GetMessageStore().IsStoreOpen()) << "the signed-out account's store open";
    EXPECT_EQ(connected, 0);

    signInAs("token-2");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(connectedAs, "farmer-2");
    EXPECT_EQ(client->currentUserId(), "farmer-2");
    EXPECT_EQ(Zuvonet::GetMessageStore().CurrentUserId(), "farmer-2");
}

// The signed-out account's store closes off the window's thread: its closing checkpoint (a log
// of some hundreds of commits to copy back) and its flushes run behind the sign-out, never in
// it, and it is closed before the next account's store, asked for at once, opens.
TEST_F(AccountEndTest, TheSignedOutStoreClosesOffTheWindowsThread)
{
    startApp(QStringLiteral("acct-end-close-%1").arg(++appRuns));
    ASSERT_FALSE(HasFatalFailure());
    signInAs("token-1");
    ASSERT_FALSE(HasFatalFailure());
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (int i = 0; i < 600; ++i)
        ASSERT_GT(Zuvonet::SaveMessage(QString("peer-%1").arg(i % 20).toUtf8().constData(), 1, "ZV:TxtMsg", "peer",
                                       R"({"content":"明早浇水"})", true, 1, 30, now - 600 + i),
                  0);
    const auto window = std::this_thread::get_id();
    const std::string folder = syscalls::Resolved(
        QFileInfo(QString::fromStdString(Zuvonet::GetMessageStore().DatabasePath())).absolutePath().toStdString());
    std::mutex mutex;
    QStringList onWindow;
    int flushesElsewhere = 0;
    {
        syscalls::Watch watch(
            [&](const syscalls::Call& call) {
                if (call.path.rfind(folder, 0) != 0)
                    return;
                std::lock_guard lock(mutex);
                if (std::this_thread::get_id() == window)
                    onWindow << QString("%1 %2").arg(call.kind).arg(QString::fromStdString(call.path));
                else if (call.kind == syscalls::Call::kFlushFile)
                    ++flushesElsewhere;
            },
            true);
        client->logout();
        // Another account at once: its store opens only once this one's has closed.
        coreClock.Advance(3000);
        connect("token-2");
        EXPECT_TRUE(
            waitFor([&] { return connected > 0 && client->getConnectionStatus() == ZVConnectionStatus::Connected; }));
        settle();
    }
    EXPECT_EQ(connectedAs, "farmer-2");
    EXPECT_TRUE(Zuvonet::GetMessageStore().IsStoreOpen()) << "the next account's store closed";
    EXPECT_EQ(Zuvonet::GetMessageStore().CurrentUserId(), "farmer-2");
    std::lock_guard lock(mutex);
    EXPECT_EQ(listed(onWindow).toStdString(), "") << "the store closed on the window's thread";
    EXPECT_GT(flushesElsewhere, 0) << "no close of the store seen";
}

// Read and written on the window's thread right after a sign-out, while something holds the
// store's connection (a statement of another thread, the close itself): every read answers
// empty and every write is refused, at once, and the account finds nothing of them in its
// store when it signs in again.
TEST_F(AccountEndTest, WhatIsReadOrWrittenRightAfterASignOutTouchesNoSignedOutStore)
{
    startApp(QStringLiteral("acct-end-after-%1").arg(++appRuns));
    ASSERT_FALSE(HasFatalFailure());
    signInAs("token-1");
    ASSERT_FALSE(HasFatalFailure());
    const QString peer = QStringLiteral("peer-after-%1").arg(appRuns);
    std::atomic<int> sent{0};
    ASSERT_TRUE(client->sendMessage(
        1, peer, ZVTextMessage::messageWithContent(QStringLiteral("甲的话")), std::nullopt, std::nullopt,
        [&](const std::shared_ptr<ZVMessage>&) { ++sent; }, ZVIMClient::MessageError()));
    ASSERT_TRUE(waitFor([&] { return sent == 1; }));
    // And one unread from the peer.
    fakemsg::DownMessage toA;
    toA.from = peer.toStdString();
    toA.content = R"({"content":"给甲的话"})";
    toA.dataTime = QDateTime::currentMSecsSinceEpoch();
    toA.msgId = "to-a-after";
    const int heard = int(inbox->all().size());
    server.SendPublishTo(logins->connectionsOf("farmer-1").back(), "s_msg", "", uint16_t(77),
                         fakemsg::EncodeDownStream(toA));
    ASSERT_TRUE(waitFor([&] { return int(inbox->all().size()) > heard; }));
    settle();
    const QStringList rowsBefore = rowsOf(peer);
    ASSERT_EQ(rowsBefore.size(), 2) << listed(rowsBefore).toStdString();
    ASSERT_EQ(conversations(), QStringList{peer});
    ASSERT_EQ(client->getTotalUnreadCount(), 1);
    const size_t publishes = server.packetsOfType(fakemsg::kPublish).size();

    // The connection held on the engine's queue until the calls below are done (bounded).
    struct Holder {
        std::mutex mutex;
        std::condition_variable changed;
        bool held = false, let = false, gaveUp = false;
        void release()
        {
            std::lock_guard lock(mutex);
            let = true;
            changed.notify_all();
        }
    };
    auto holder = std::make_shared<Holder>();
    struct Let {
        std::shared_ptr<Holder> holder;
        ~Let() { holder->release(); }
    } letGo{holder};
    client->reconnectQueue().async([holder] {
        auto hold = Zuvonet::GetMessageStore().HoldConnection();
        std::unique_lock lock(holder->mutex);
        holder->held = true;
        holder->changed.notify_all();
        if (!holder->changed.wait_for(lock, std::chrono::seconds(20), [&] { return holder->let; }))
            holder->gaveUp = true;
    });
    {
        std::unique_lock lock(holder->mutex);
        ASSERT_TRUE(holder->changed.wait_for(lock, std::chrono::seconds(10), [&] { return holder->held; }));
    }

    client->logout();
    const auto list = client->getConversationList(QVariantList{1});
    const auto latest = client->getLatestMessages(1, peer, 10);
    const auto conversation = client->getConversation(1, peer);
    const int unread = client->getTotalUnreadCount();
    const auto draftRead = client->getTextMessageDraft(1, peer);
    const bool drafted = client->saveTextMessageDraft(1, peer, QStringLiteral("乙的草稿"));
    const bool topped = client->setConversationToTop(1, peer, true);
    const auto inserted = client->insertOutgoingMessage(1, peer, ZVSentStatus::Sent,
                                                        ZVTextMessage::messageWithContent(QStringLiteral("乙插的话")));
    const bool cleared = client->clearMessagesUnreadStatus(1, peer);
    const bool emptied = client->clearMessages(1, peer);
    const auto written =
        client->sendMessage(1, peer, ZVTextMessage::messageWithContent(QStringLiteral("乙写的话")), std::nullopt,
                            std::nullopt, ZVIMClient::MessageSuccess(), ZVIMClient::MessageError());
    bool waited = false;
    {
        std::lock_guard lock(holder->mutex);
        waited = holder->gaveUp;
    }
    holder->release();
    settle();

    EXPECT_FALSE(waited) << "the window's thread waited for the store";
    EXPECT_TRUE(!list || list->isEmpty()) << "the signed-out account's conversations shown";
    EXPECT_TRUE(!latest || latest->isEmpty()) << "the signed-out account's messages shown";
    EXPECT_FALSE(conversation) << "the signed-out account's conversation shown";
    EXPECT_LE(unread, 0) << "the signed-out account's unread count shown";
    EXPECT_FALSE(draftRead && !draftRead->isEmpty());
    EXPECT_FALSE(drafted);
    EXPECT_FALSE(topped);
    EXPECT_FALSE(inserted && inserted->messageId > 0) << inserted->messageId;
    EXPECT_FALSE(cleared);
    EXPECT_FALSE(emptied);
    EXPECT_FALSE(written && written->messageId > 0) << written->messageId;
    EXPECT_FALSE(Zuvonet::GetMessageStore().IsStoreOpen()) << "the signed-out account's store open";

    signInAs("token-1");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(listed(rowsOf(peer)).toStdString(), listed(rowsBefore).toStdString());
    EXPECT_EQ(client->getTotalUnreadCount(), 1);
    const auto after = client->getConversation(1, peer);
    ASSERT_TRUE(after);
    EXPECT_FALSE(after->isTop);
    EXPECT_EQ(client->getTextMessageDraft(1, peer).value_or(QString()), QString());
    settle();
    EXPECT_EQ(server.packetsOfType(fakemsg::kPublish).size(), publishes) << "sent after the sign-out";
}

}  // namespace accountend
