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
#include "messaging/client/facade/ZVMediaService.h"
#include "messaging/client/facade/ZVUserWrites.h"
#include "messaging/client/navi/ZVNaviDataManager.h"
#include "messaging/client/records/ZVMessage.h"
#include "messaging/client/records/ZVRecords.h"
#include "messaging/client/records/ZVStatus.h"
#include "messaging/core/api/EntryPoints.h"
#include "messaging/core/api/ResultCodes.h"
#include "messaging/core/base/FakeClock.h"
#include "messaging/core/base/ProtocolLog.h"
#include "messaging/core/client/ClientCore.h"
#include "messaging/core/net/Channel.h"
#include "messaging/core/store/MessageStore.h"
#include "platform/foundation/AppState.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/messaging/core/store/StoreRefusals.h"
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
#include <chrono>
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
    // Guards every field below. The connect handler runs on the fake server's thread while the
    // test reads these fields from the main thread.
    std::mutex mutex;
    std::condition_variable changed;
    // Maps each connection number to the account its token named, as decided in the connect
    // handler set up in SetUp.
    std::map<int, std::string> byConnection;
    // While `holdNext` is set, the next connect handler blocks until `let` is set or 30 s pass.
    // Only one connect is held per hold().
    bool holdNext = false;
    bool let = false;
    uint16_t refusing = 0;  // every connect answered with this refusal while set

    // Gives an empty name for a connection never seen, so a published line from it starts with ":
    // ".
    std::string of(int connection)
    {
        std::lock_guard lock(mutex);
        auto it = byConnection.find(connection);
        return it == byConnection.end() ? std::string() : it->second;
    }
    // std::map iterates in key order, so the numbers come out ascending and `.back()` is the
    // account's highest-numbered connection.
    std::vector<int> connectionsOf(const std::string& account)
    {
        std::lock_guard lock(mutex);
        std::vector<int> out;
        for (const auto& [connection, who] : byConnection)
            if (who == account)
                out.push_back(connection);
        return out;
    }
    // The number of connections that reached the connect handler. Tests compare it before and
    // after to know a connect has arrived.
    size_t heard()
    {
        std::lock_guard lock(mutex);
        return byConnection.size();
    }
    // Clears `let`, so a release left over from an earlier row does not let the newly held connect
    // straight through.
    void hold()
    {
        std::lock_guard lock(mutex);
        holdNext = true;
        let = false;
    }
    // Also called in TearDown and after each sign-out, so no server thread stays blocked for the
    // handler's full 30 s.
    void release()
    {
        std::lock_guard lock(mutex);
        let = true;
        changed.notify_all();
    }
    void refuse(uint16_t code)
    {
        std::lock_guard lock(mutex);
        refusing = code;
    }
};

// What one account's callbacks heard.
struct Told {
    // Atomic because the facade's callbacks may run off the test thread.
    std::atomic<int> sent{0}, failed{0};
};

// Keeps the body of every received text message. Other kinds are ignored, and a text with no
// content counts as an empty string.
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
    // `armed` or `connectArmed` makes the next OpenSessionStore or Connect block and set
    // `entered`. It stays blocked until Disconnect or BeginDisconnect sets `disconnected`, or one
    // second passes, and then goes on into the real engine.
    std::mutex mutex;
    std::condition_variable changed;
    bool armed = false, entered = false, disconnected = false;
    // The same for the next connect call.
    bool connectArmed = false;

    // A held connect lets a sign-out overtake a connect that is already inside the engine. The
    // flag is cleared first, so only one call is held per arming.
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

    // The hold is taken and released under `mutex`, and the real opening runs after the lock is
    // dropped. A sign-out's disconnect can therefore take the lock and wake the waiter.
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
    // The real disconnect runs first, so a held opening or connect wakes only after the engine has
    // begun ending.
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
    // Wakes every waiter in Connect or OpenSessionStore, and is used by both kinds of disconnect.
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
    // The engine's clock, installed for the engine by ScopedClock in SetUp. It advances by itself,
    // except where a case turns that off to hold the engine in a timed wait.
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
    // The facade's own clock, moved only by hand, as the reconnect and link-down cases do to step
    // its timers.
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

    // The navigation answer points the client at the fake messaging server and the upload host on
    // loopback. The upload host answers every upload with the name "file-1". The token and address
    // questions are answered by default, and rows silence them with Unanswered().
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
        // The handler is kept by the server and may run after the fixture's Logins is gone. It
        // holds only a weak pointer, and with no Logins left it answers with refusal 3.
        std::weak_ptr<Logins> weak = logins;
        server.SetConnectHandler(
            [weak](int connection,
                   const fakemsg::ConnectInfo& info) -> std::optional<std::pair<uint16_t, std::string>> {
                auto logins = weak.lock();
                if (!logins)
                    return std::make_pair(uint16_t(3), std::string());
                // The token may travel in any of the connect fields, so they are joined and
                // searched. "token-2" names farmer-2, and anything else, such as "token-1", names
                // farmer-1.
                const std::string said = info.clientId + info.userName.value_or("") + info.password.value_or("") +
                                         info.willTopic.value_or("") + info.willMessage.value_or("");
                const std::string user = said.find("token-2") != std::string::npos ? "farmer-2" : "farmer-1";
                std::unique_lock lock(logins->mutex);
                logins->byConnection[connection] = user;
                // The connection is recorded before the hold, so `heard()` already counts a
                // connect that is still waiting for its answer.
                if (logins->holdNext) {
                    logins->holdNext = false;
                    logins->changed.wait_for(lock, std::chrono::seconds(30), [&] { return logins->let; });
                }
                if (logins->refusing != 0)
                    return std::make_pair(logins->refusing, std::string());
                return std::make_pair(uint16_t(0), user);
            });
    }

    // Holds are released before the logout, so that blocked server threads and held uploads can
    // end. The channel threads must reach zero before the store and the protocol log are closed
    // and the client is dropped. The clock is restored last.
    void TearDown() override
    {
        logins->release();
        logins->refuse(0);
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

    // A previous client is ended in the same order as in TearDown, minus the store and log
    // closing. A new facade is then built around the shared settings, navigation and clock. A null
    // core lets the facade choose its own engine.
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
        // Every run uses a fresh key, so each start of the app has stores of its own.
        client->initIMClientWithAppKey(key);
        // The kept file opened before the case writes (a write meanwhile is kept).
        client->userWrites()->waitForKeeping();
        client->setReceiveMessageDelegate(inbox);
        // Advances the engine's clock by 3 s after each start, as signInAs does before each
        // connect.
        coreClock.Advance(3000);
    }

    // Drains the main queue, then runs an empty task on the reconnect queue and on the global
    // queue, so that everything queued there before has finished. It drains again to deliver what
    // those tasks posted back.
    void settle()
    {
        pf::drainMainQueue(200);
        if (client) {
            client->reconnectQueue().sync([] {});
            client->globalQueue().sync([] {});
        }
        pf::drainMainQueue(200);
    }

    // Each poll flushes both of the client's queues before checking, so a condition fed through
    // them is seen in the same turn. It gives up after `ms`, 10 s by default.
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

    // Clears the counters first, so an earlier connect's outcome is not counted. Success is
    // counted on the main queue. Both failure callbacks count into `connectFailed`.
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

    // Needs both the success callback and the Connected status. The callback alone may arrive
    // before the status changes.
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
    // Only publishes after `publishedBefore`, which walk sets at each start of the app. Packets
    // whose payload does not decode are skipped.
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
        // Reads at most the 50 latest rows of the peer's private conversation and lists them from
        // the end of the returned list. A picture is given a fixed label, since it has no text.
        // The cases read status 10 as sending, 20 as failed and 30 as sent.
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
    // Target ids of the private conversations (type 1) in the open store, or an empty list when
    // there is none.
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

// Joins entries into one line for failure messages and whole-list comparisons.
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
// The connect share. The first row has no sign-in before its held connect, and the other two rows
// reconnect from a signed-in state.
const WorkRow kConnects[] = {
    {"a connect waiting for its answer", Work::ConnectWaitingForItsAnswer},
    {"the engine's reconnect waiting for the old channel's end", Work::ReconnectWaitingForTheOldChannel},
    {"the engine's reconnect waiting for its answer", Work::ReconnectWaitingForItsAnswer},
};
// The request share holds requests whose answer the server holds back: a publish left
// unacknowledged or a query left unanswered.
const WorkRow kRequests[] = {
    {"a text handed over, unanswered", Work::TextHandedOver},
    {"a history read, unanswered", Work::HistoryRead},
    {"a read receipt handed over, unanswered", Work::ReceiptHandedOver},
    {"a recall handed over, unanswered", Work::RecallHandedOver},
    {"a user's name asked, unanswered", Work::NameAsked},
};
// A download, set apart from the upload share because it needs a received file first.
const WorkRow kDownloads[] = {
    {"a received file's bytes at the host", Work::FileDownload},
};

// Each test walks one share through all three endings. For example, the four uploads give 4 × 3 =
// 12 starts of the app.
TEST_F(AccountEndTest, NoUploadOfASignedOutAccountActsUnderTheNextOne) { walk(kUploads); }
TEST_F(AccountEndTest, NoConnectOfASignedOutAccountActsUnderTheNextOne) { walk(kConnects); }
TEST_F(AccountEndTest, NoRequestOfASignedOutAccountActsUnderTheNextOne) { walk(kRequests); }
TEST_F(AccountEndTest, NoDownloadOfASignedOutAccountActsUnderTheNextOne) { walk(kDownloads); }

// For each work and each ending, the walk does the following in one start of the app. It brings
// the work to its stage and signs out. It lets everything held go on, then checks what reached the
// server, the store, the inbox and the callbacks. If another account, or the same one, signs in
// after, it checks what that account sees.
template <size_t N> void AccountEndTest::walk(const WorkRow (&works)[N])
{
    const struct {
        const char* name;
        Then then;
    } endings[] = {{"signed out alone", Then::Nobody},
                   {"signed out, then another account", Then::AnotherAccount},
                   {"signed out, then the same account again", Then::TheSameAccount}};
    // One file and one picture serve every row. The file's 200 repetitions make its upload more
    // than a few bytes.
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
            // `appRuns` keeps growing across tests, so each key, peer and bPeer is unique. Rows
            // and publishes from earlier runs can never match this run's filters.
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
            // Texts heard since this start of the app. The inbox is shared by every run of the
            // fixture.
            const auto heardSince = [&] { return inbox->all().mid(heardBefore); };
            Told told;
            const auto tellSent = [&told](qint64) { ++told.sent; };
            const auto tellFailed = [&told](int, qint64) { ++told.failed; };
            // In the connect case, the held connect is itself the work, so there is no sign-in
            // before it.
            if (w != Work::ConnectWaitingForItsAnswer)
                signInAs("token-1");
            ASSERT_FALSE(HasFatalFailure());
            // The work, brought to its stage.
            switch (w) {
            case Work::FileAtTheHost:
            case Work::PictureAtTheHost: {
                // The host keeps the upload request open. The wait below ends once the request has
                // arrived, so the bytes are at the host and still unanswered at the sign-out.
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
                // The question is left unanswered, and the wait ends once its query packet is at
                // the server. The upload is then stuck before any bytes go to the host.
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
                // The server receives the publish but does not acknowledge it. The text stays
                // handed over, with its outcome unknown.
                service.SetAnswerPublishes(false);
                ASSERT_TRUE(client->sendMessage(
                    1, peer, ZVTextMessage::messageWithContent(QStringLiteral("甲的话")), std::nullopt, std::nullopt,
                    [&told](const std::shared_ptr<ZVMessage>&) { ++told.sent; },
                    [&told](int, const std::shared_ptr<ZVMessage>&) { ++told.failed; }));
                ASSERT_TRUE(waitFor([&] { return !published().filter(QStringLiteral("甲的话")).isEmpty(); }));
                break;
            case Work::ConnectWaitingForItsAnswer: {
                // The connect handler records the connection and then blocks. Once `heard()`
                // grows, the engine is waiting for the connect's answer.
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
                // With the engine's clock stopped, the engine's wait for the old channel cannot
                // elapse before the sign-out.
                coreClock.SetAutoAdvance(false);
                const int disconnects = server.countOfType(fakemsg::kDisconnect);
                // A new device token makes the engine reconnect by itself. The wait below needs
                // the server to have seen the old channel's disconnect and at least one sleeper on
                // the engine's clock, while only the facade's clock is stepped.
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
                // As in the connect case, but the connect comes from the engine's own reconnect.
                // The facade's clock is stepped, 200 ms per poll, until the held connect arrives.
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
                // A recall needs a message the server accepted first. The row is read back from
                // the store so the recall names the stored message.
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
                // Receipts and recalls are told apart in the published list by their class names.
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
            // The file message is pushed to farmer-1's highest-numbered connection with packet id
            // 300 + n, and its stored row is awaited. Then the host is held and the download
            // started, so the bytes are in flight at the sign-out.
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
                // The history question is left unanswered. The wait ends when the query is at the
                // server.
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
            // The connection count at sign-out. Later, the text to A goes only to farmer-1
            // connections numbered above it, except in the two connect cases.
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
            // With nobody after, the upload host is let go now. Otherwise it is let go only after
            // the next account's own text exists, so a late answer could address that account's
            // rows.
            if (ending.then == Then::Nobody)
                uploadHost.releaseReplies();
            // What the server never answered is failed once its wait ends (the engine's clock), and
            // the old channel, kept to read its answer, ends with that wait.
            const bool handedOver =
                w == Work::TextHandedOver || w == Work::ReceiptHandedOver || w == Work::RecallHandedOver;
            // For the works handed over, the engine's clock is stepped one second per turn, for at
            // most 60 turns, until no channel thread is left and a failure has been told. A read
            // receipt has no callback, so for it only the channels count.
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
            // The works whose callbacks the cases expect to be called. With nobody after, the wait
            // needs at least one of the two callbacks to have been called.
            const bool answered = w == Work::TextHandedOver || w == Work::HistoryRead || w == Work::RecallHandedOver ||
                                  w == Work::NameAsked || w == Work::FileDownload;
            if (ending.then == Then::Nobody && (uploads || answered)) {
                EXPECT_TRUE(waitFor([&] { return told.sent + told.failed > 0; })) << "told nothing";
            }
            settle();
            // A text to the signed-out account on any connection of its that is still open.
            fakemsg::DownMessage toA;
            // A text addressed to A is pushed with packet id 100 + n to the connections picked
            // below. It must not reach the inbox after the sign-out.
            toA.from = peer.toStdString();
            toA.content = R"({"content":"给甲的话"})";
            toA.dataTime = 1700000100000;
            toA.msgId = "to-a-" + std::to_string(n);
            // Only farmer-1 connections numbered above the count at sign-out are sent to. In the
            // two connect cases, every farmer-1 connection is sent to, since their connection is
            // the one that was held.
            for (int c : logins->connectionsOf("farmer-1"))
                if (c > connectionsAtSignOut || w == Work::ReconnectWaitingForItsAnswer ||
                    w == Work::ConnectWaitingForItsAnswer)
                    server.SendPublishTo(c, "s_msg", "", uint16_t(100 + n), fakemsg::EncodeDownStream(toA));
            settle();

            // Whatever the ending, the signed-out account's work may never be reported as sent,
            // and its store must already be closed here.
            EXPECT_FALSE(Zuvonet::GetMessageStore().IsStoreOpen()) << "the signed-out account's store open";
            EXPECT_EQ(heardSince(), inboxAtSignOut)
                << "told to the signed-out app: " << listed(heardSince()).toStdString();
            EXPECT_EQ(told.sent, 0) << "told sent";

            // The next account signs in after the late answers had their turn. For the same
            // account, this also reopens its store.
            if (ending.then == Then::AnotherAccount || ending.then == Then::TheSameAccount) {
                const bool another = ending.then == Then::AnotherAccount;
                const QString account = another ? "farmer-2" : "farmer-1";
                signInAs(another ? "token-2" : "token-1");
                ASSERT_FALSE(HasFatalFailure());
                EXPECT_EQ(connectedAs, account);
                EXPECT_EQ(client->currentUserId(), account);
                // Its own text first: a row the signed-out one's late answers could address.
                std::atomic<int> ownSent{0};
                // Next, the account sends a text of its own and waits for it to be sent. Its store
                // then has a row that a late answer of the signed-out account could address.
                ASSERT_TRUE(client->sendMessage(
                    1, bPeer, ZVTextMessage::messageWithContent(QStringLiteral("乙的话")), std::nullopt, std::nullopt,
                    [&](const std::shared_ptr<ZVMessage>&) { ++ownSent; }, ZVIMClient::MessageError()));
                ASSERT_TRUE(waitFor([&] { return ownSent == 1; }));
                // Only now are held uploads let go. Any answer they bring lands while the next
                // account is signed in.
                uploadHost.releaseReplies();
                // An upload's answer would come now (bounded: none should).
                if (w == Work::FileAtTheHost || w == Work::PictureAtTheHost)
                    waitFor([&] { return !published().filter(account + ":").filter(QStringLiteral("甲")).isEmpty(); },
                            3000);
                // The bounded wait above for an upload's answer is expected to time out.
                settle();
                const QStringList had = published();
                // For another account: no publish of farmer-2 carries A's text or file, and its
                // only publishes are its own text. Its store holds exactly that text as sent (30).
                // A's peer has no rows, and the only conversation is bPeer.
                if (another) {
                    EXPECT_TRUE(had.filter("farmer-2:").filter("甲").isEmpty()) << listed(had).toStdString();
                    // Nothing but its own text went from its connection.
                    const QStringList fromB = had.filter("farmer-2:");
                    // The count of its own text must equal the count of all farmer-2 publishes, so
                    // nothing else went out on its connection.
                    EXPECT_EQ(fromB.filter(QStringLiteral("乙的话")).size(), fromB.size())
                        << listed(fromB).toStdString();
                    EXPECT_EQ(listed(rowsOf(bPeer)), QStringLiteral("ZV:TxtMsg 30 乙的话"));
                    EXPECT_TRUE(rowsOf(peer).isEmpty()) << listed(rowsOf(peer)).toStdString();
                    EXPECT_EQ(conversations(), QStringList{bPeer});
                } else {
                    EXPECT_EQ(listed(rowsOf(bPeer)), QStringLiteral("ZV:TxtMsg 30 乙的话"));
                    // For the same account, the upload's message stays in its store as a single
                    // row.
                    if (uploads) {
                        EXPECT_EQ(rowsOf(peer).size(), 1) << listed(rowsOf(peer)).toStdString();
                    }
                    // The upload the sign-out ended stays the account's, failed, to send again.
                    if (w == Work::RecallHandedOver) {
                        // Not recalled: the text stays as it went.
                        EXPECT_EQ(listed(rowsOf(peer)), QStringLiteral("ZV:TxtMsg 30 甲的话"));
                    } else if (w == Work::FileDownload) {
                        // A received file keeps its single row whether or not the download
                        // finished.
                        EXPECT_EQ(rowsOf(peer).size(), 1) << listed(rowsOf(peer)).toStdString();
                    } else {
                        // Every other kind of work leaves its rows failed (20), to be sent again.
                        for (const QString& row : rowsOf(peer))
                            EXPECT_TRUE(row.contains(" 20 ")) << row.toStdString();
                    }
                }
                EXPECT_EQ(told.sent, 0) << "told sent";
                EXPECT_EQ(heardSince().filter("给甲的话").size(), 0) << listed(heardSince()).toStdString();
            }
            // In every ending, an upload or answered work must have told its failure at least
            // once.
            if (uploads || answered) {
                EXPECT_TRUE(told.failed >= 1) << "not told it failed";
            }
            // Even after the host lets the bytes go, the file must not be written to the storage
            // folder.
            if (w == Work::FileDownload) {
                uploadHost.releaseReplies();
                settle();
                EXPECT_FALSE(QFile::exists(ZVUtilities::getFileStoragePath() + "/" + downloadName(n)))
                    << "the signed-out account's download written";
            }
            // Lets the host go once more, so the next row starts without held replies.
            uploadHost.releaseReplies();
        }
    }
}

// A sign-out and the store's early opening exclude each other: an opening that began before the
// sign-out ends first and the sign-out's close takes its store; none opens after the close.
TEST_F(AccountEndTest, ASignOutWaitsForAStoreOpeningUnderWayAndClosesWhatItOpened)
{
    // The opening held inside the engine lets the test sign out while a store opening is under
    // way.
    HeldOpeningCore& core = heldCore;
    // The engine is handed in through startApp, so the facade uses the held core instead of
    // building its own.
    startApp(QStringLiteral("acct-end-gate-%1").arg(++appRuns), &core);
    ASSERT_FALSE(HasFatalFailure());
    // The token names its account once: its next connect opens that store early.
    signInAs("token-1");
    ASSERT_FALSE(HasFatalFailure());
    // After this first sign-out, the store is closed and the token is known. Arming happens only
    // now, so the first sign-in's opening is not held.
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
    // Waits until the opening is blocked inside OpenSessionStore. The sign-out below wakes it
    // through the core's disconnect, or it goes on by itself after one second.
    ASSERT_TRUE(pf::runMainQueueUntil([&] { return core.hasEntered(); }, 10000));
    client->logout();
    settle();
    // Whichever finishes first, the store must end closed, the facade not ready, and the connect
    // never reported as done.
    EXPECT_FALSE(Zuvonet::GetMessageStore().IsStoreOpen()) << "the store opened after the sign-out";
    EXPECT_FALSE(client->isStoreReady());
    EXPECT_EQ(connected, 0);
}

// A connect its sign-out overtook as it was being made, then another account at once: the
// connect is not answered as either, nothing of it stays, and the next account's connect is
// answered as that account.
TEST_F(AccountEndTest, AConnectOvertakenByItsSignOutActsForNoAccount)
{
    // Same setup as the gate test, but this time the connect call itself is held inside the engine
    // until the sign-out disconnects.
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
        // `entered` and `disconnected` are cleared along with arming, so `hasEntered()` reflects
        // this connect only.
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

    // The next account's sign-in must be answered as farmer-2, and its store must belong to
    // farmer-2.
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
    // Tests that the signed-out account's store is closed off the window's thread. Its closing
    // work must happen behind the sign-out, and the next account's store must open only after
    // that.
    startApp(QStringLiteral("acct-end-close-%1").arg(++appRuns));
    ASSERT_FALSE(HasFatalFailure());
    signInAs("token-1");
    ASSERT_FALSE(HasFatalFailure());
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // 600 rows over 20 peers fill the store with many commits before the sign-out. Each save must
    // give a positive row id.
    for (int i = 0; i < 600; ++i)
        ASSERT_GT(Zuvonet::SaveMessage(QString("peer-%1").arg(i % 20).toUtf8().constData(), 1, "ZV:TxtMsg", "peer",
                                       R"({"content":"明早浇水"})", true, 1, 30, now - 600 + i),
                  0);
    const auto window = std::this_thread::get_id();
    // The store's folder is resolved the same way the watched calls report their paths, so the
    // prefix test below matches.
    const std::string folder = syscalls::Resolved(
        QFileInfo(QString::fromStdString(Zuvonet::GetMessageStore().DatabasePath())).absolutePath().toStdString());
    std::mutex mutex;
    QStringList onWindow;
    int flushesElsewhere = 0;
    {
        syscalls::Watch watch(
            [&](const syscalls::Call& call) {
                // Only calls under the store's folder count. Any such call on the window's thread
                // is recorded, and flushes elsewhere are counted as evidence that the close ran.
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
        // farmer-2 connects while A's store may still be closing. The watch stays in place until
        // that connect is done and settled.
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
    // Tests reads and writes made on the window's thread right after a sign-out, while another
    // thread holds the store's connection.
    startApp(QStringLiteral("acct-end-after-%1").arg(++appRuns));
    ASSERT_FALSE(HasFatalFailure());
    signInAs("token-1");
    ASSERT_FALSE(HasFatalFailure());
    const QString peer = QStringLiteral("peer-after-%1").arg(appRuns);
    std::atomic<int> sent{0};
    // One text is sent and one is received unread, so before the sign-out the store holds two
    // rows, one conversation and an unread count of 1.
    ASSERT_TRUE(client->sendMessage(
        1, peer, ZVTextMessage::messageWithContent(QStringLiteral("甲的话")), std::nullopt, std::nullopt,
        [&](const std::shared_ptr<ZVMessage>&) { ++sent; }, ZVIMClient::MessageError()));
    ASSERT_TRUE(waitFor([&] { return sent == 1; }));
    // And one unread from the peer.
    fakemsg::DownMessage toA;
    // The received message has a fixed id and the current time, and is pushed on farmer-1's
    // highest-numbered connection.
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
    // The publish count before the sign-out. Nothing written after the sign-out may add to it.
    const size_t publishes = server.packetsOfType(fakemsg::kPublish).size();

    // The connection held on the engine's queue until the calls below are done (bounded).
    struct Holder {
        // `held` is set once the engine's queue holds the connection, and `let` ends that hold.
        // `gaveUp` records that the hold timed out after 20 s.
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
    // Its destructor releases the holder even when an ASSERT returns early, so the queued task
    // never waits its full 20 s.
    struct Let {
        std::shared_ptr<Holder> holder;
        ~Let() { holder->release(); }
    } letGo{holder};
    // Runs on the reconnect queue and keeps the store's connection until it is released. A call
    // that needs the connection would block behind it.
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

    // Every call below runs on the window's thread while the connection is still held. Each must
    // answer at once, with nothing read and nothing written.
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
    // If any call above had waited for the connection, the holder would have given up by now.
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
    // When the insert or send gives back a message, its id must not be a positive stored row id.
    EXPECT_FALSE(inserted && inserted->messageId > 0) << inserted->messageId;
    EXPECT_FALSE(cleared);
    EXPECT_FALSE(emptied);
    EXPECT_FALSE(written && written->messageId > 0) << written->messageId;
    EXPECT_FALSE(Zuvonet::GetMessageStore().IsStoreOpen()) << "the signed-out account's store open";

    // Back as the same account: the rows, the unread count, the top flag and the draft must be
    // exactly as before the sign-out, and nothing was published.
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

// ---- an upload the host holds while the messaging link is down ----

// The messaging link is down as an upload ends (the host holds the bytes): the address question
// and the message wait for the link as a kept write does and go once, as the account that wrote
// them and in the order written, when it is back; they fail when the engine gives up, and as the
// signed-out account's own at a sign-out, never under the next account.
enum class Way { AtOnce, Kept };
// Who uploads: the engine, the app through its upload block, the app's own upload (no message).
enum class By { Engine, App, Bare };
// The stage at which the link is lost: the host has the bytes, or the address or token question is
// unanswered.
enum class Stage { HostAnswersWhileDown, LostUnderTheAddressQuestion, LostUnderTheTokenQuestion };
// How the wait ends: the link comes back, the engine gives up, the account signs out and another
// signs in, or the app ends and starts again.
enum class End { LinkBack, GaveUp, SignedOutThenAnother, AppEndsThenStartsAgain };
// Bare rows send no message, so `message` stays null for them. Kept rows are written while another
// connection holds the store.
struct Row {
    const char* name;
    bool file;
    Way way;
    By by;
    Stage stage;
    End end;
};

// Reuses the account fixture's servers, facade and helpers, adding per-peer views of what was
// published and asked.
class LinkDownUploadTest : public AccountEndTest {
protected:
    void walk(const std::vector<Row>& rows);
    // What was published to `peer`, "account: kind" (with " <address>" for a picture or file).
    QStringList publishedTo(const QString& peer)
    {
        // Looks at every publish the server saw, not just those since `publishedBefore`. Peers are
        // unique per run, so the filter on the target is enough.
        QStringList out;
        for (const auto& p : server.packetsOfType(fakemsg::kPublish)) {
            fakemsg::UpStreamFields fields;
            if (p.targetId != peer.toStdString() || !fakemsg::DecodeUpStream(p.payload, fields))
                continue;
            const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(fields.content)).object();
            QString line = QString::fromStdString(logins->of(p.connection) + ": " + fields.className);
            for (const char* address : {"imageUri", "fileUrl"})
                if (body.contains(QLatin1String(address)))
                    line += QLatin1Char(' ') + body.value(QLatin1String(address)).toString();
            out << line;
        }
        return out;
    }
    // The number of query packets the server received on `topic`.
    size_t asked(const char* topic)
    {
        size_t n = 0;
        for (const auto& p : server.packetsOfType(fakemsg::kQuery))
            n += p.topic == topic;
        return n;
    }
};

const Row kLinkBack[] = {
    {"a picture sent at once", false, Way::AtOnce, By::Engine, Stage::HostAnswersWhileDown, End::LinkBack},
    {"a file sent at once", true, Way::AtOnce, By::Engine, Stage::HostAnswersWhileDown, End::LinkBack},
    {"a kept picture", false, Way::Kept, By::Engine, Stage::HostAnswersWhileDown, End::LinkBack},
    {"a kept file", true, Way::Kept, By::Engine, Stage::HostAnswersWhileDown, End::LinkBack},
    {"a picture sent at once, the link lost under its address question", false, Way::AtOnce, By::Engine,
     Stage::LostUnderTheAddressQuestion, End::LinkBack},
    {"a kept file, the link lost under its address question", true, Way::Kept, By::Engine,
     Stage::LostUnderTheAddressQuestion, End::LinkBack},
    {"a kept picture, the link lost under its token question", false, Way::Kept, By::Engine,
     Stage::LostUnderTheTokenQuestion, End::LinkBack},
    {"a picture the app uploads", false, Way::AtOnce, By::App, Stage::HostAnswersWhileDown, End::LinkBack},
    {"a kept file the app uploads", true, Way::Kept, By::App, Stage::HostAnswersWhileDown, End::LinkBack},
    {"an upload of the app's own", true, Way::AtOnce, By::Bare, Stage::HostAnswersWhileDown, End::LinkBack},
};
const Row kGaveUp[] = {
    {"a picture sent at once", false, Way::AtOnce, By::Engine, Stage::HostAnswersWhileDown, End::GaveUp},
    {"a file sent at once", true, Way::AtOnce, By::Engine, Stage::HostAnswersWhileDown, End::GaveUp},
    {"a kept picture", false, Way::Kept, By::Engine, Stage::HostAnswersWhileDown, End::GaveUp},
    {"a kept file", true, Way::Kept, By::Engine, Stage::HostAnswersWhileDown, End::GaveUp},
    {"a picture the app uploads", false, Way::AtOnce, By::App, Stage::HostAnswersWhileDown, End::GaveUp},
    {"an upload of the app's own", false, Way::AtOnce, By::Bare, Stage::HostAnswersWhileDown, End::GaveUp},
};
const Row kSignedOut[] = {
    {"a picture sent at once", false, Way::AtOnce, By::Engine, Stage::HostAnswersWhileDown, End::SignedOutThenAnother},
    {"a file sent at once", true, Way::AtOnce, By::Engine, Stage::HostAnswersWhileDown, End::SignedOutThenAnother},
    {"a kept picture", false, Way::Kept, By::Engine, Stage::HostAnswersWhileDown, End::SignedOutThenAnother},
    {"a kept file", true, Way::Kept, By::Engine, Stage::HostAnswersWhileDown, End::SignedOutThenAnother},
    {"a kept file the app uploads", true, Way::Kept, By::App, Stage::HostAnswersWhileDown, End::SignedOutThenAnother},
};
const Row kAppEnds[] = {
    {"a picture sent at once", false, Way::AtOnce, By::Engine, Stage::HostAnswersWhileDown,
     End::AppEndsThenStartsAgain},
    {"a kept file", true, Way::Kept, By::Engine, Stage::HostAnswersWhileDown, End::AppEndsThenStartsAgain},
};

// Each test walks its own table of rows, and every row is one start of the app.
TEST_F(LinkDownUploadTest, WhatTheHostHoldsGoesOnceWhenTheLinkIsBack)
{
    walk({std::begin(kLinkBack), std::end(kLinkBack)});
}
TEST_F(LinkDownUploadTest, WhatTheHostHoldsFailsWhenTheEngineGivesUp)
{
    walk({std::begin(kGaveUp), std::end(kGaveUp)});
}
TEST_F(LinkDownUploadTest, WhatTheHostHoldsFailsAsItsOwnAccountsAtASignOut)
{
    walk({std::begin(kSignedOut), std::end(kSignedOut)});
}

// The app ends while it waits (nothing of the wait outlives it): started again, its row is failed,
// to send again, and never goes by itself; what was kept after it goes.
TEST_F(LinkDownUploadTest, WhatTheHostHeldWhenTheAppEndedIsFailedAndNeverGoesByItself)
{
    walk({std::begin(kAppEnds), std::end(kAppEnds)});
}

// For each row: start and sign in, begin the upload, and reach its stage. Then drop the link, let
// the upload end while the link is down, and check that nothing is told or sent. Finally end the
// wait the row's way and check what went and what failed.
void LinkDownUploadTest::walk(const std::vector<Row>& rows)
{
    const QString path = dir.filePath(QStringLiteral("甲的清单.txt"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("甲的化肥 ").repeated(200));
    }
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    // The address the answered question gives. A successful publish carries this as its file or
    // picture address.
    const QString address = uploadHost.baseUrl() + QStringLiteral("file-1");
    // Restores both answers. It is used after the link drops and when a row ends.
    const auto answerQuestions = [&] {
        server.SetReply("qnTkn", fakemsg::Answered(0, fakemsg::EncodeToken(0, "upload-token")));
        server.SetReply("qnUrl", fakemsg::Answered(0, fakemsg::EncodeStartTime(address.toStdString())));
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString key = QStringLiteral("link-down-%1").arg(++appRuns);
        const QString peer = QStringLiteral("peer-%1").arg(appRuns);
        const QString bPeer = QStringLiteral("b-peer-%1").arg(appRuns);
        // Whatever the row leaves held is let go, even when it fails.
        struct Let {
            // When a row ends, even through a failed ASSERT, the destructor lets the host go,
            // stops refusing connects, removes the reply delay and restores the answers. The next
            // row then starts clean.
            LinkDownUploadTest& t;
            std::function<void()> answer;
            ~Let()
            {
                t.uploadHost.releaseReplies();
                t.logins->refuse(0);
                t.server.SetReplyDelay(std::chrono::milliseconds(0));
                answer();
            }
        } let{*this, answerQuestions};
        startApp(key);
        ASSERT_FALSE(HasFatalFailure());
        signInAs("token-1");
        ASSERT_FALSE(HasFatalFailure());
        // `code` keeps the code of the last failure, for the messages and for the checks on which
        // failure was told.
        std::atomic<int> sent{0}, failed{0}, code{0};
        const auto tellSent = [&sent](qint64) { ++sent; };
        const auto tellFailed = [&failed, &code](int c, qint64) {
            code = c;
            ++failed;
        };
        std::shared_ptr<ZVUploadMediaStatusListener> handed;
        const auto hand = [&handed](const std::shared_ptr<ZVUploadMediaStatusListener>& l) { handed = l; };
        // A question row leaves its question unanswered instead of holding the host. App rows do
        // not hold the host, since the app's upload is never sent to it.
        const bool question = row.stage != Stage::HostAnswersWhileDown;
        const char* asking = row.stage == Stage::LostUnderTheTokenQuestion ? "qnTkn" : "qnUrl";
        if (question)
            server.SetReply(asking, fakemsg::Unanswered());
        else if (row.by != By::App)
            uploadHost.holdReplies();
        const size_t uploads = uploadHost.requestsForPath("/").size();
        const size_t questions = asked(asking);
        const std::shared_ptr<ZVMessageContent> content =
            row.file ? std::shared_ptr<ZVMessageContent>(ZVFileMessage::messageWithFile(path))
                     : std::shared_ptr<ZVMessageContent>(ZVImageMessage::messageWithImage(image));
        // A kept one: written while another connection holds the store, a text after it.
        std::unique_ptr<Zuvonet::testing::HeldWriter> writer;
        // While this writer holds the store, the send cannot write directly, so its row is kept.
        // The check below needs the message id to be a kept id.
        if (row.way == Way::Kept)
            writer = std::make_unique<Zuvonet::testing::HeldWriter>(Zuvonet::GetMessageStore().DatabasePath());
        std::shared_ptr<ZVMessage> message;
        switch (row.by) {
        case By::Engine:
            message = client->sendMediaMessage(1, peer, content, std::nullopt, std::nullopt, {}, tellSent, tellFailed);
            break;
        case By::App:
            message = row.file
                          ? client->sendMediaMessage(1, peer, content, std::nullopt, std::nullopt,
                                                     ZVIMClient::UploadPrepare(hand), {}, tellSent, tellFailed)
                          : client->sendImageMessage(1, peer, content, std::nullopt, std::nullopt,
                                                     ZVIMClient::ImageUploadPrepare(hand), {}, tellSent, tellFailed);
            break;
        case By::Bare:
            client->uploadWithMediaType(
                row.file ? ZVMediaType::File : ZVMediaType::Image, QByteArray("甲的化肥 ").repeated(50),
                QStringLiteral("甲的清单.txt"), {}, [&sent](const QString&) { ++sent; },
                [&failed, &code](int c) {
                    code = c;
                    ++failed;
                });
            break;
        }
        // Only kept rows that the engine sends add a later text. That text must go after the
        // upload's message, never before it.
        const bool trailing = row.way == Way::Kept && row.by == By::Engine;
        if (row.by != By::Bare) {
            ASSERT_TRUE(message);
        }
        if (row.way == Way::Kept) {
            ASSERT_TRUE(ZVKeptWrites::isKeptId(message->messageId));
            if (trailing)
                client->sendMessage(1, peer, ZVTextMessage::messageWithContent(QStringLiteral("甲的后话")),
                                    std::nullopt, std::nullopt, ZVIMClient::MessageSuccess(),
                                    ZVIMClient::MessageError());
            // Letting the store go allows the kept writes to proceed.
            writer.reset();
        }
        // The upload under way: at the host, or its question asked.
        if (row.by == By::App) {
            // The upload has begun: handed to the app, its question asked, or its bytes at the
            // host.
            ASSERT_TRUE(waitFor([&] { return handed != nullptr; })) << "never handed to the app";
        } else if (question) {
            ASSERT_TRUE(waitFor([&] { return asked(asking) > questions; })) << asking << " never asked";
        } else {
            ASSERT_TRUE(waitFor([&] { return uploadHost.requestsForPath("/").size() > uploads; }));
        }
        // The link drops; the engine will connect again by itself.
        server.CloseClient(false);
        // The drop must be seen as not connected, with a reconnect timer set. The engine is then
        // on its own way back.
        ASSERT_TRUE(waitFor([&] {
            return client->getConnectionStatus() != ZVConnectionStatus::Connected && client->hasReconnectTimer();
        }));
        // The upload ends while it is down: the host holds the bytes.
        if (row.by == By::App)
            handed->successBlock(address);
        else if (!question)
            uploadHost.releaseReplies();
        // The upload's end must leave it waiting for the link. A failure also ends this wait, but
        // the check below then catches it.
        ASSERT_TRUE(waitFor([&] { return client->mediaService().waitingForLink() > 0 || failed > 0; }))
            << "the upload never ended";
        settle();
        EXPECT_EQ(failed, 0) << "told failed while the link was down: " << code;
        EXPECT_EQ(sent, 0);
        // While waiting, the message's rows show sending (10), and the conversation is listed as
        // sending too.
        if (message) {
            for (const QString& shown : rowsOf(peer))
                EXPECT_TRUE(shown.contains(QStringLiteral(" 10 "))) << "not shown sending: " << shown.toStdString();
            const auto listedAs = client->getConversation(1, peer);
            ASSERT_TRUE(listedAs);
            EXPECT_EQ(listedAs->sentStatus, ZVSentStatus::Sending) << "not listed sending";
        }
        answerQuestions();
        const QString kind = row.file ? QStringLiteral("ZV:FileMsg") : QStringLiteral("ZV:ImgMsg");
        switch (row.end) {
        case End::LinkBack: {
            // Down past the stall bound (the engine's tries refused): what follows a kept one waits on.
            logins->refuse(3);
            // Connects are refused with code 3 until the engine has tried again. Then the facade's
            // clock runs for twice kNoProgressMs in 250 ms steps, and nothing may be published or
            // told failed during that time.
            const size_t tries = logins->heard();
            coreClock.Advance(3000);
            ASSERT_TRUE(waitFor(
                [&] {
                    clock->advance(250);
                    return logins->heard() > tries;
                },
                30000))
                << "the engine never tried to connect again";
            for (long long t = 0; t < 2 * ZVUserWrites::kNoProgressMs; t += 250) {
                clock->advance(250);
                settle();
            }
            EXPECT_TRUE(publishedTo(peer).isEmpty()) << listed(publishedTo(peer)).toStdString();
            EXPECT_EQ(failed, 0) << "told failed while the engine connects again: " << code;
            // Once back, the server takes its time to answer: what follows a kept one still waits for it.
            server.SetReplyDelay(std::chrono::milliseconds(200));
            // Connects are accepted again, with each reply delayed by 200 ms. What follows a kept
            // message must still wait for the message to go first.
            logins->refuse(0);
            coreClock.Advance(3000);
            ASSERT_TRUE(waitFor(
                [&] {
                    clock->advance(250);
                    return client->getConnectionStatus() == ZVConnectionStatus::Connected;
                },
                30000))
                << "never connected again";
            // A bare upload has no message, so it only has to report its address once.
            if (row.by == By::Bare) {
                EXPECT_TRUE(waitFor([&] { return sent + failed > 0; }));
                EXPECT_EQ(sent, 1);
                EXPECT_EQ(failed, 0) << code;
                break;
            }
            // The expected publishes: one message from farmer-1 with the host address, then the
            // later text if there is one. Every poll also collects any row shown as failed (20),
            // which must stay empty.
            QStringList expected{QStringLiteral("farmer-1: ") + kind + QLatin1Char(' ') + address};
            if (trailing)
                expected << QStringLiteral("farmer-1: ZV:TxtMsg");
            // Shown sending (or sent) all the while it goes, never failed.
            QStringList shownFailed;
            EXPECT_TRUE(waitFor([&] {
                shownFailed << rowsOf(peer).filter(QStringLiteral(" 20 "));
                return publishedTo(peer).size() >= expected.size() && sent > 0;
            })) << listed(publishedTo(peer)).toStdString();
            EXPECT_TRUE(shownFailed.isEmpty()) << listed(shownFailed).toStdString();
            settle();
            EXPECT_EQ(listed(publishedTo(peer)).toStdString(), listed(expected).toStdString())
                << "once, as its account, in the order written";
            EXPECT_EQ(sent, 1);
            EXPECT_EQ(failed, 0) << code;
            // Every row of the peer must end as sent (30), one per expected publish.
            EXPECT_TRUE(waitFor([&] { return rowsOf(peer).filter(QStringLiteral(" 30 ")).size() == expected.size(); }))
                << listed(rowsOf(peer)).toStdString();
            break;
        }
        case End::GaveUp: {
            // The engine's next try is answered: the token is refused, no try comes after.
            logins->refuse(4);
            // Connects are refused with code 4, so the token is refused and no further try comes.
            // The waiting upload must then fail once with kErrNotConnected.
            coreClock.Advance(3000);
            EXPECT_TRUE(waitFor(
                [&] {
                    clock->advance(250);
                    return failed > 0;
                },
                30000))
                << "never told failed";
            settle();
            EXPECT_EQ(code, Zuvonet::kErrNotConnected);
            EXPECT_EQ(failed, 1);
            EXPECT_EQ(sent, 0);
            // Nothing may be left waiting for the link, nothing may be published, and the message
            // itself must be marked failed.
            EXPECT_EQ(client->mediaService().waitingForLink(), 0u);
            EXPECT_TRUE(publishedTo(peer).isEmpty()) << listed(publishedTo(peer)).toStdString();
            if (message) {
                EXPECT_EQ(message->sentStatus, ZVSentStatus::Failed);
            }
            break;
        }
        case End::AppEndsThenStartsAgain: {
            // The app ends without a sign-out: the channels are destroyed and the client dropped.
            // It then starts again with the same key, so the same stores are reopened.
            Zuvonet::DestroyChannel(2);
            ASSERT_TRUE(
                fakemsg::WaitUntil([] { return Zuvonet::LiveChannelThreads() == 0; }, std::chrono::seconds(10)));
            settle();
            client.reset();
            pf::drainMainQueue();
            Zuvonet::ResetCurrentClient();
            startApp(key);
            ASSERT_FALSE(HasFatalFailure());
            signInAs("token-1");
            ASSERT_FALSE(HasFatalFailure());
            if (trailing) {
                EXPECT_TRUE(waitFor([&] { return !publishedTo(peer).isEmpty(); }));
            }
            // What its upload could still do (bounded: nothing should).
            waitFor([&] { return !publishedTo(peer).filter(kind).isEmpty(); }, 1000);
            // The bounded wait above for the upload's message is expected to time out. Only the
            // later text may be published, and the upload's row stays failed (20), once.
            settle();
            EXPECT_EQ(listed(publishedTo(peer)).toStdString(), trailing ? "farmer-1: ZV:TxtMsg" : "");
            EXPECT_EQ(rowsOf(peer).filter(kind + QStringLiteral(" 20 ")).size(), 1)
                << listed(rowsOf(peer)).toStdString();
            EXPECT_EQ(sent, 0);
            break;
        }
        case End::SignedOutThenAnother: {
            // A sign-out fails the waiting upload at once, with kErrNetUnavailable, and leaves
            // nothing waiting for the link.
            client->logout();
            settle();
            EXPECT_TRUE(waitFor([&] { return failed > 0; })) << "not told failed at the sign-out";
            EXPECT_EQ(code, Zuvonet::kErrNetUnavailable);
            EXPECT_EQ(client->mediaService().waitingForLink(), 0u);
            signInAs("token-2");
            ASSERT_FALSE(HasFatalFailure());
            EXPECT_EQ(connectedAs, QStringLiteral("farmer-2"));
            std::atomic<int> ownSent{0};
            ASSERT_TRUE(client->sendMessage(
                1, bPeer, ZVTextMessage::messageWithContent(QStringLiteral("乙的话")), std::nullopt, std::nullopt,
                [&](const std::shared_ptr<ZVMessage>&) { ++ownSent; }, ZVIMClient::MessageError()));
            ASSERT_TRUE(waitFor([&] { return ownSent == 1; }));
            // What A's upload would do once B's link is up (bounded: nothing should).
            waitFor([&] { return !publishedTo(peer).isEmpty(); }, 1000);
            // The bounded wait above is expected to time out. Nothing reaches A's peer under
            // farmer-2, and B's store has only its own text.
            settle();
            EXPECT_TRUE(publishedTo(peer).isEmpty()) << listed(publishedTo(peer)).toStdString();
            EXPECT_EQ(listed(rowsOf(bPeer)).toStdString(), "ZV:TxtMsg 30 乙的话");
            EXPECT_TRUE(rowsOf(peer).isEmpty()) << listed(rowsOf(peer)).toStdString();
            // Back as A: its message is its own, failed, to send again; only what it kept after goes.
            signInAs("token-1");
            // Back as A: only the later text goes. The upload's message stays failed (20), and its
            // failure was told exactly once.
            ASSERT_FALSE(HasFatalFailure());
            if (trailing) {
                EXPECT_TRUE(waitFor([&] { return !publishedTo(peer).isEmpty(); }));
            }
            settle();
            EXPECT_EQ(listed(publishedTo(peer)).toStdString(), trailing ? "farmer-1: ZV:TxtMsg" : "");
            EXPECT_EQ(rowsOf(peer).filter(kind + QStringLiteral(" 20 ")).size(), 1)
                << listed(rowsOf(peer)).toStdString();
            EXPECT_EQ(sent, 0);
            EXPECT_EQ(failed, 1);
            break;
        }
        }
    }
}

}  // namespace accountend
