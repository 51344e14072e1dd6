// The kit's conversation screen over the real facade and engine, against the fake
// messaging server on loopback and the store's real file: what the screen shows of a
// send ends as what the store holds.

#include "chatkit/ChatViewsKit.h"
#include "chatkit/ChatViewsKitConversationScreen.h"
#include "chatkit/ChatViewsKitEngine.h"
#include "messaging/client/config/ZVLocalConfiguration.h"
#include "messaging/client/core/ZVCore.h"
#include "messaging/client/ext/ZuvoIMLibExtensionManager.h"
#include "messaging/client/facade/ZVIMClient.h"
#include "messaging/client/navi/ZVNaviDataManager.h"
#include "messaging/client/records/ZVMessage.h"
#include "messaging/client/records/ZVStatus.h"
#include "messaging/core/base/FakeClock.h"
#include "messaging/core/base/ProtocolLog.h"
#include "messaging/core/client/ClientCore.h"
#include "messaging/core/net/Channel.h"
#include "messaging/core/store/MessageStore.h"
#include "platform/foundation/AppState.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/messaging/core/store/StoreRefusals.h"
#include "tests/support/FakeApiServer.h"
#include "tests/support/messaging/FakeMessagingScripts.h"
#include "tests/support/messaging/FakeMessagingServer.h"
#include "tests/support/ui/ScreenTest.h"

#include <QTemporaryDir>

namespace {

using farmlink::test::StubReply;

class KitOverEngineTest : public uitest::ScreenTest {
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
    std::shared_ptr<ZVIMClient> client;
    std::shared_ptr<ChatViewsKit> kit;

    void SetUp() override
    {
        uitest::ScreenTest::SetUp();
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
        ZVIMClient::Environment env;
        env.clock = clock;
        env.settings = &settings;
        env.navi = &navi;
        env.configuration = &config;
        env.extensions = &extensions;
        env.appState = &appState;
        env.naviServer = QUrl(naviServer.baseUrl() + "navi.xml");
        client = ZVIMClient::create(env);
        client->initIMClientWithAppKey("kit-over-engine");
        kit = ChatViewsKit::create(makeFacadeEngine(client));
        ChatViewsKit::setShared(kit);
        server.SetConnAck(0, "me");
        bool connected = false;
        client->connectWithToken("token-1", [&](const QString&) { connected = true; }, {}, {});
        ASSERT_TRUE(uitest::waitFor([&] { return connected; }));
        // The first pull is over: nothing of it comes between a send and its answer.
        ASSERT_TRUE(
            uitest::waitFor([&] { return !service.syncRequests().empty() && !Zuvonet::CurrentClient()->Syncing(); }));
    }
    void TearDown() override
    {
        uitest::ScreenTest::TearDown();
        ChatViewsKit::setShared(nullptr);
        kit.reset();
        Zuvonet::GetMessageStore().SetBusyTimeout(Zuvonet::kStoreBusyTimeoutMs);
        client->logout();
        Zuvonet::DestroyChannel(2);
        EXPECT_TRUE(fakemsg::WaitUntil([] { return Zuvonet::LiveChannelThreads() == 0; }, std::chrono::seconds(10)));
        pf::drainMainQueue(200);
        client->sendQueue().sync([] {});
        Zuvonet::ResetCurrentClient();
        Zuvonet::GetMessageStore().CloseMessageStore();
        Zuvonet::CloseProtocolLog();
        client.reset();
        pf::drainMainQueue();
        naviServer.stop();
        Zuvonet::SetIdleSelectInterval(1000);
        scopedCoreClock.reset();
    }
};

TEST_F(KitOverEngineTest, ATextTheServerHadWhileAnotherConnectionHeldTheStoreEndsSentOnce)
{
    auto screen = ChatViewsKitConversationScreen::initWithConversationType(kit, 1, "peer");
    auto nav = showInNavigation(screen);
    server.SetHoldReplies(true);  // the acknowledgement waits until the store is held
    uitest::type(screen->inputTextView(), QStringLiteral("今天浇水了吗？"));
    ASSERT_TRUE(uitest::tap(screen->sendButton()));
    // The text's own publish (a typing status may go too).
    const auto texts = [&] {
        int n = 0;
        for (const auto& p : server.packetsOfType(fakemsg::kPublish))
            n += p.topic == "ppMsgP";
        return n;
    };
    ASSERT_TRUE(server.WaitFor([&] { return texts() == 1; }));
    ASSERT_TRUE(uitest::waitFor([&] { return screen->messages().size() == 1; }));
    const auto shown = [&] { return screen->messages().at(0)->sentStatus; };
    ASSERT_EQ(shown(), ZVSentStatus::Sending);

    const std::string path = Zuvonet::GetMessageStore().DatabasePath();
    {
        Zuvonet::GetMessageStore().SetBusyTimeout(1);
        Zuvonet::testing::HeldWriter writer(path);
        server.SetHoldReplies(false);
        server.ReleaseHeld();
        // The server has it; the row cannot say so yet.
        ASSERT_TRUE(uitest::waitFor([&] { return shown() == ZVSentStatus::Failed; }));
    }
    // The lock is gone: once the row says "sent", so does the screen.
    ASSERT_TRUE(uitest::waitFor([&] { return shown() == ZVSentStatus::Sent; }));
    uitest::settle();
    ASSERT_EQ(screen->messages().size(), 1);
    EXPECT_EQ(shown(), ZVSentStatus::Sent);
    const QString uid = screen->messages().at(0)->messageUId.value_or(QString());
    EXPECT_TRUE(uid.startsWith("uid-")) << uid.toStdString();
    auto* cell = dynamic_cast<ChatViewsKitMessageCell*>(
        screen->conversationMessageTableView()->cellForRowAtIndexPath(ui::IndexPath(0, 0)));
    ASSERT_TRUE(cell);
    EXPECT_TRUE(cell->failedButton()->isHidden());
    Zuvonet::MessageRecord stored;
    ASSERT_TRUE(client->core().GetMessage(screen->messages().at(0)->messageId, stored));
    EXPECT_EQ(stored.sentStatus, ZVSentStatus::Sent);
    EXPECT_EQ(QString::fromStdString(stored.uid), uid);
    EXPECT_EQ(texts(), 1) << "sent twice";
}

}  // namespace
