// The app's own start on a new app home, against the disk as the system keeps it: the
// home and its folders made by the platform, the facade's storage folder, the engine's
// folders under it. A folder is on the disk once its name is, and its name once the
// folder holding it is flushed after it was made (the system's fsync and mkdir as the
// process calls them): every folder made on the way must be so before the server is
// told anything it may forget, or a power cut takes the store with what it acknowledged.
#include "messaging/client/config/ZVLocalConfiguration.h"
#include "messaging/client/ext/ZuvoIMLibExtensionManager.h"
#include "messaging/client/facade/ZVIMClient.h"
#include "messaging/client/navi/ZVNaviDataManager.h"
#include "messaging/client/records/ZVStatus.h"
#include "messaging/core/base/Clock.h"
#include "messaging/core/base/FakeClock.h"
#include "messaging/core/base/ProtocolLog.h"
#include "messaging/core/client/ClientCore.h"
#include "messaging/core/net/Channel.h"
#include "messaging/core/store/MessageStore.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/FakeApiServer.h"
#include "tests/support/messaging/FakeMessagingScripts.h"
#include "tests/support/messaging/FakeMessagingServer.h"
#include "tests/support/syscalls/SystemCalls.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

using farmlink::test::StubReply;

// The folders the system made, its folder flushes, and the server's acknowledgements,
// in one order.
class FolderJournal {
public:
    struct Entry {
        enum Kind { kMade, kFlushStarting, kFlushDone, kAcknowledged } kind;
        std::string path;
        std::thread::id thread;
    };

    void acknowledged()
    {
        std::lock_guard lock(mutex_);
        entries_.push_back({Entry::kAcknowledged, "", std::this_thread::get_id()});
    }

    // Each folder made before the first acknowledgement whose parent was not flushed
    // after it and before then.
    std::vector<std::string> unnamedAtFirstAcknowledgement(std::vector<std::string>* made) const
    {
        std::lock_guard lock(mutex_);
        const auto& e = entries_;
        size_t ack = 0;
        while (ack < e.size() && e[ack].kind != Entry::kAcknowledged)
            ++ack;
        std::vector<std::string> faults;
        if (ack == e.size()) {
            faults.push_back("nothing was acknowledged");
            return faults;
        }
        for (size_t i = 0; i < ack; ++i) {
            if (e[i].kind != Entry::kMade)
                continue;
            made->push_back(e[i].path);
            const std::string parent = e[i].path.substr(0, e[i].path.rfind('/'));
            bool named = false;
            for (size_t j = i + 1; j < ack && !named; ++j) {
                if (e[j].kind != Entry::kFlushStarting || e[j].path != parent)
                    continue;
                for (size_t k = j + 1; k < ack; ++k) {
                    if (e[k].kind == Entry::kFlushDone && e[k].path == parent && e[k].thread == e[j].thread) {
                        named = true;
                        break;
                    }
                }
            }
            if (!named)
                faults.push_back(e[i].path + " made, " + parent + " not flushed before the first acknowledgement");
        }
        return faults;
    }

private:
    void record(const syscalls::Call& call)
    {
        if (call.kind == syscalls::Call::kFlushFile || call.stage == syscalls::Call::kFailed)
            return;
        const auto kind = call.kind == syscalls::Call::kMakeFolder  ? Entry::kMade
                          : call.stage == syscalls::Call::kStarting ? Entry::kFlushStarting
                                                                    : Entry::kFlushDone;
        std::lock_guard lock(mutex_);
        entries_.push_back({kind, call.path, std::this_thread::get_id()});
    }

    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    syscalls::Watch watch_{[this](const syscalls::Call& call) { record(call); }};
};

class AppStartDiskOrderTest : public ::testing::Test {
protected:
    Zuvonet::FakeClock coreClock;
    std::unique_ptr<Zuvonet::ScopedClock> scopedCoreClock;
    fakemsg::FakeMessagingServer server;
    farmlink::test::FakeApiServer naviServer;
    QTemporaryDir above;
    QByteArray previousHome = qgetenv("FARMLINK_HOME");
    QString home;
    FolderJournal journal;
    std::unique_ptr<pf::UserDefaults> settings;
    std::unique_ptr<ZVNaviDataManager> navi;
    ZuvoIMLibExtensionManager extensions{{}};
    ZVLocalConfiguration config{QVariantMap()};
    pf::AppState appState;
    std::shared_ptr<ZVIMClient> client;

    void SetUp() override
    {
        coreClock.SetAutoAdvance(true);
        scopedCoreClock = std::make_unique<Zuvonet::ScopedClock>(coreClock);
        Zuvonet::SetIdleSelectInterval(5);
        ASSERT_TRUE(naviServer.start());
        naviServer.setPathReply("/navi.xml",
                                StubReply::raw(QString("<navi><code>200</code><server>127.0.0.1:%1</server>"
                                                       "<uploadServer>http://127.0.0.1:1/</uploadServer></navi>")
                                                   .arg(server.port())
                                                   .toUtf8(),
                                               "text/xml"));
        // A home no start has made yet, in a folder that is on the disk.
        ASSERT_TRUE(above.isValid());
        home = QString::fromStdString(syscalls::Resolved(above.path().toStdString())) + "/home";
        qputenv("FARMLINK_HOME", home.toUtf8());
        server.SetAckHandler([this](int, uint16_t) { journal.acknowledged(); });
    }

    void TearDown() override
    {
        if (client) {
            client->logout();
            Zuvonet::DestroyChannel(2);
            EXPECT_TRUE(
                fakemsg::WaitUntil([] { return Zuvonet::LiveChannelThreads() == 0; }, std::chrono::seconds(10)));
            pf::drainMainQueue(200);
        }
        Zuvonet::ResetCurrentClient();
        Zuvonet::GetMessageStore().CloseMessageStore();
        Zuvonet::CloseProtocolLog();
        client.reset();
        pf::drainMainQueue();
        naviServer.stop();
        Zuvonet::SetIdleSelectInterval(1000);
        scopedCoreClock.reset();
        qputenv("FARMLINK_HOME", previousHome);
    }

    // As the app starts: its settings in the home's preferences, then the facade.
    void start()
    {
        settings = std::make_unique<pf::UserDefaults>(pf::AppHome::preferencesPath() + "/farmlink.settings");
        navi = std::make_unique<ZVNaviDataManager>(*settings);
        ZVIMClient::Environment env;
        env.clock = std::make_shared<pf::FakeClock>();
        env.settings = settings.get();
        env.navi = navi.get();
        env.configuration = &config;
        env.extensions = &extensions;
        env.appState = &appState;
        env.naviServer = QUrl(naviServer.baseUrl() + "navi.xml");
        client = ZVIMClient::create(env);
        client->initIMClientWithAppKey("start-key");
    }

    bool waitFor(const std::function<bool()>& done)
    {
        return pf::runMainQueueUntil(
            [&] {
                client->reconnectQueue().sync([] {});
                client->globalQueue().sync([] {});
                return done();
            },
            10000);
    }

    // Signs in and has a message pushed and acknowledged.
    void signInAndReceive()
    {
        server.SetConnAck(0, "farmer-1");
        client->connectWithToken(
            "token-1", [](const QString&) {}, [](int) {}, [] {});
        ASSERT_TRUE(waitFor([&] { return client->getConnectionStatus() == ZVConnectionStatus::Connected; }));
        fakemsg::DownMessage text;
        text.from = "farmer-2";
        text.content = R"({"content":"明天收玉米"})";
        text.dataTime = 1700000000000;
        text.msgId = "pushed-1";
        const int acked = server.countOfType(fakemsg::kPubAck);
        ASSERT_TRUE(server.SendPublish("s_msg", "", 301, fakemsg::EncodeDownStream(text), 1));
        ASSERT_TRUE(server.WaitForCount(fakemsg::kPubAck, acked + 1));
    }

    // Every folder the store rests on, from the home down, was made in this start.
    void expectNamedBeforeTheAcknowledgement(const QStringList& expectedMade)
    {
        std::vector<std::string> made;
        for (const std::string& fault : journal.unnamedAtFirstAcknowledgement(&made))
            ADD_FAILURE() << fault;
        for (const QString& folder : expectedMade)
            EXPECT_NE(std::find(made.begin(), made.end(), (home + folder).toStdString()), made.end())
                << (home + folder).toStdString() << " was not made before the acknowledgement";
        EXPECT_TRUE(QFile::exists(home + "/Documents/start-key/farmer-1/storage"));
    }
};

TEST_F(AppStartDiskOrderTest, EveryFolderOfAFreshHomeIsNamedOnTheDiskBeforeAMessageIsAcknowledged)
{
    start();
    ASSERT_NO_FATAL_FAILURE(signInAndReceive());
    expectNamedBeforeTheAcknowledgement({"", "/Library", "/Library/Preferences", "/Library/Caches", "/Documents",
                                         "/Documents/start-key", "/Documents/start-key/farmer-1"});
}

// An earlier start made the home's folders and ended before any flush: this start
// finds them made and must still name each on the disk before it acknowledges.
TEST_F(AppStartDiskOrderTest, FoldersAnEarlierStartMadeAreNamedOnTheDiskBeforeAMessageIsAcknowledged)
{
    const QStringList folders = {"",
                                 "/Library",
                                 "/Library/Preferences",
                                 "/Library/Caches",
                                 "/Documents",
                                 "/Documents/start-key",
                                 "/Documents/start-key/farmer-1"};
    for (const QString& folder : folders)
        ASSERT_EQ(::mkdir(QFile::encodeName(home + folder).constData(), 0700), 0);
    start();
    ASSERT_NO_FATAL_FAILURE(signInAndReceive());
    expectNamedBeforeTheAcknowledgement(folders);
}

}  // namespace
