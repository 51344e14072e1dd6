// The kit in this process as the first sandbox account (the real engine through the
// sandbox's navigation and messaging server), the second account in a driver process:
// the waiting messages listed, text both ways, typing, "已读", and what was sent while
// the driver was away arriving in order when it comes back.

#include "tests/chatkit/e2e/ChatDriverProcess.h"

#include "chatkit/ChatViewsKit.h"
#include "chatkit/ChatViewsKitConversationList.h"
#include "chatkit/ChatViewsKitConversationScreen.h"
#include "messaging/client/config/ZVLocalConfiguration.h"
#include "messaging/client/content/ZVTextMessage.h"
#include "messaging/client/ext/ZuvoIMLibExtensionManager.h"
#include "messaging/client/facade/ZVIMClient.h"
#include "messaging/client/navi/ZVNaviDataManager.h"
#include "messaging/client/records/ZVMessage.h"
#include "messaging/core/api/EntryPoints.h"
#include "messaging/core/client/ClientCore.h"
#include "messaging/core/net/Channel.h"
#include "messaging/core/store/MessageStore.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Label.h"
#include "platform/ui/Snapshot.h"
#include "tests/support/ui/ScreenTest.h"
#include "tools/sandbox/Sandbox.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUrl>

#include <httplib.h>

#include <gtest/gtest.h>

namespace {

constexpr const char* kFirst = "10000001";
constexpr const char* kSecond = "10000002";

class KitEndToEndTest : public uitest::ScreenTest {
protected:
    void SetUp() override
    {
        uitest::ScreenTest::SetUp();
        ASSERT_TRUE(state.isValid());
        box = std::make_unique<sandbox::Sandbox>(
            QDir(qEnvironmentVariable("FARMLINK_SOURCE_DIR")).filePath("tools/sandbox/data"),
            state.filePath("accounts.json"));
        box->setLogger([](const QString&) { });
        ASSERT_TRUE(box->start(0, 0, 0, 0));
        settings = std::make_unique<pf::UserDefaults>(state.filePath("settings"));
        navi = std::make_unique<ZVNaviDataManager>(*settings);
        ZVIMClient::Environment env;
        env.settings = settings.get();
        env.navi = navi.get();
        env.configuration = &config;
        env.extensions = &extensions;
        env.appState = &appState;
        env.clock = std::make_shared<pf::FakeClock>();
        env.naviServer = QUrl(box->baseUrl(sandbox::Host::Navigation) + "navi.xml");
        client = ZVIMClient::create(env);
        kit = ChatViewsKit::create(makeFacadeEngine(client));
        ChatViewsKit::setShared(kit);
        kit->initWithAppKey(QStringLiteral("kit-e2e"));
    }
    void TearDown() override
    {
        uitest::ScreenTest::TearDown();
        client->logout();
        Zuvonet::DestroyChannel(2);
        EXPECT_TRUE(uitest::waitFor([] { return Zuvonet::LiveChannelThreads() == 0; }, 10000));
        pf::drainMainQueue();
        Zuvonet::ResetCurrentClient();
        Zuvonet::GetMessageStore().CloseMessageStore();
        ChatViewsKit::setShared(nullptr);
        kit.reset();
        client.reset();
        pf::drainMainQueue();
        box.reset();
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
    static void snapshot(ui::View* view, const QString& name)
    {
        QDir().mkpath(QStringLiteral(FARMLINK_SNAPSHOT_DIR));
        ui::snapshot(view, QStringLiteral(FARMLINK_SNAPSHOT_DIR) + "/" + name);
    }

    QTemporaryDir state;
    std::unique_ptr<sandbox::Sandbox> box;
    std::unique_ptr<pf::UserDefaults> settings;
    std::unique_ptr<ZVNaviDataManager> navi;
    ZVLocalConfiguration config{QVariantMap()};
    ZuvoIMLibExtensionManager extensions{{}};
    pf::AppState appState;
    std::shared_ptr<ZVIMClient> client;
    std::shared_ptr<ChatViewsKit> kit;
};

// Names the two seed accounts as the app's source would.
struct Names : ChatViewsKitUserInfoSource {
    void getUserInfoWithUserId(const QString& id, std::function<void(std::shared_ptr<ZVUserInfo>)> done) override
    {
        if (id == kSecond)
            done(std::make_shared<ZVUserInfo>(id, QStringLiteral("玉米种植户老李"), QString()));
        else if (id == kFirst)
            done(std::make_shared<ZVUserInfo>(id, QStringLiteral("演示农户"), QString()));
    }
};

QStringList texts(const ChatViewsKitConversationScreen& screen)
{
    QStringList out;
    for (const auto& m : screen.messages())
        if (auto* t = dynamic_cast<const ZVTextMessage*>(m->content.get()))
            out << t->content.value_or(QString());
    return out;
}

TEST_F(KitEndToEndTest, TwoAccountsChatSeeTypingAndReadAndCatchUpAfterBeingAway)
{
    const QString first = login("13800000000"), second = login("13800000001");
    ASSERT_FALSE(first.isEmpty());
    auto names = std::make_shared<Names>();
    kit->setUserInfoDataSource(names);
    bool connected = false;
    kit->connectWithToken(first, [&](const QString& id) { connected = id == kFirst; }, {}, {});
    ASSERT_TRUE(uitest::waitFor([&] { return connected; }, 15000));

    // The waiting messages, listed under the peer's name with their badge.
    auto list = std::make_shared<ChatViewsKitConversationList>();
    show(list);
    ASSERT_TRUE(uitest::waitFor(
        [&] {
            list->refreshConversationTableViewIfNeeded();
            return list->conversationListDataSource().size() == 1 &&
                   list->conversationListDataSource().first()->unreadMessageCount == 3;
        },
        15000));
    uitest::settle();
    auto* cell = dynamic_cast<ChatViewsKitConversationCell*>(
        list->conversationListTableView()->cellForRowAtIndexPath(ui::IndexPath(0, 0)));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->titleLabel()->text(), "玉米种植户老李");
    EXPECT_TRUE(cell->digestLabel()->text().contains("测土配方施肥"));
    EXPECT_EQ(cell->badgeView()->text(), "3");
    snapshot(list->view(), "chatkit-list.png");

    ChatDriverProcess driver(box->messagingPort(), second);
    ASSERT_TRUE(uitest::waitFor([&] { return driver.count("CONNACK 0 " + QString(kSecond)) == 1; }, 15000));

    // Opening the chat tells the peer how far we read.
    auto nav = showInNavigation(ChatViewsKitConversationScreen::initWithConversationType(1, kSecond));
    auto* screen = dynamic_cast<ChatViewsKitConversationScreen*>(uitest::topController(nav.get()));
    ASSERT_TRUE(screen);
    screen->setTitle(QStringLiteral("玉米种植户老李"));
    EXPECT_EQ(texts(*screen).size(), 3);
    ASSERT_TRUE(uitest::waitFor([&] { return driver.count("RECV " + QString(kFirst) + " ZV:ReadNtf") == 1; }, 10000));

    // Text both ways.
    uitest::type(screen->inputTextView(), QStringLiteral("好的，周六一起去"));
    ASSERT_TRUE(uitest::tap(screen->sendButton()));
    ASSERT_TRUE(uitest::waitFor([&] { return driver.linesStartingWith("RECV " + QString(kFirst) + " ZV:TxtMsg").size() == 1; }, 10000));
    EXPECT_TRUE(driver.linesStartingWith("RECV " + QString(kFirst) + " ZV:TxtMsg").first().contains("好的，周六一起去"));
    // The typing status travels on its own and may be printed after the text.
    EXPECT_TRUE(uitest::waitFor([&] { return driver.count("RECV " + QString(kFirst) + " ZV:TypSts") >= 1; }, 5000))
        << "typing went out while typing";
    ASSERT_TRUE(uitest::waitFor([&] { return screen->messages().last()->sentStatus == 30; }, 10000));
    const qint64 ourTime = screen->messages().last()->sentTime;

    driver.command("typing " + QString(kFirst));
    ASSERT_TRUE(uitest::waitFor([&] { return screen->title() == ChatViewsKitConversationScreen::kTypingTitle; }, 10000));
    driver.command("send " + QString(kFirst) + " 我带上测土的样品");
    ASSERT_TRUE(uitest::waitFor([&] { return texts(*screen).contains("我带上测土的样品"); }, 10000));
    EXPECT_TRUE(uitest::waitFor([&] { return screen->title() == "玉米种植户老李"; }, 5000))
        << "the peer's message ends the typing notice";

    // The peer's receipt: "已读" under our message.
    driver.command("receipt " + QString(kFirst) + " " + QString::number(ourTime));
    ASSERT_TRUE(uitest::waitFor([&] { return screen->messages()[3]->sentStatus == 50; }, 10000));
    uitest::settle();
    EXPECT_TRUE(uitest::findLabel(screen->view(), QStringLiteral("已读")));
    snapshot(nav->view(), "chatkit-conversation.png");

    // The driver is away while three go out; back, it gets all three in order.
    driver.command("disconnect");
    ASSERT_TRUE(uitest::waitFor([&] { return driver.count("DISCONNECTED") == 1 && !box->messaging()->isOnline(kSecond); }, 10000));
    for (const QString& t : {QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三")}) {
        uitest::type(screen->inputTextView(), t);
        ASSERT_TRUE(uitest::tap(screen->sendButton()));
    }
    // Kept beside the sandbox's seeded picture and voice for the second account.
    ASSERT_TRUE(uitest::waitFor([&] { return box->messaging()->keptCount(kSecond) == 2 + 3; }, 10000));
    driver.command("connect");
    ASSERT_TRUE(uitest::waitFor([&] { return driver.count("RECV " + QString(kFirst) + " ZV:TxtMsg") == 4; }, 15000));
    const QStringList got = driver.linesStartingWith("RECV " + QString(kFirst) + " ZV:TxtMsg");
    EXPECT_TRUE(got[1].contains("\"一\"") && got[2].contains("\"二\"") && got[3].contains("\"三\"")) << got.join('\n').toStdString();
}

} // namespace
