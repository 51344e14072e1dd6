// The kit's conversation screen over the real facade and engine, against the fake
// messaging server on loopback and the store's real file: what the screen shows of a
// send ends as what the store holds.

#include "chatkit/ChatViewsKit.h"
#include "chatkit/ChatViewsKitConversationScreen.h"
#include "chatkit/ChatViewsKitConversationSettings.h"
#include "chatkit/ChatViewsKitEngine.h"
#include "messaging/client/config/ZVLocalConfiguration.h"
#include "messaging/client/core/ZVCore.h"
#include "messaging/client/ext/ZuvoIMLibExtensionManager.h"
#include "messaging/client/facade/ZVIMClient.h"
#include "messaging/client/facade/ZVUserWrites.h"
#include "messaging/client/navi/ZVNaviDataManager.h"
#include "messaging/client/records/ZVMessage.h"
#include "messaging/client/records/ZVStatus.h"
#include "messaging/core/base/FakeClock.h"
#include "messaging/core/base/ProtocolLog.h"
#include "messaging/core/client/ClientCore.h"
#include "messaging/core/net/Channel.h"
#include "messaging/core/store/MessageStore.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/AppState.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/EditMenu.h"
#include "platform/ui/ProgressHUD.h"
#include "tests/messaging/core/store/StoreRefusals.h"
#include "tests/support/FakeApiServer.h"
#include "tests/support/messaging/FakeMessagingScripts.h"
#include "tests/support/messaging/FakeMessagingServer.h"
#include "tests/support/ui/ListTestHelpers.h"
#include "tests/support/ui/ScreenTest.h"

#include <QCryptographicHash>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include <sqlite3.h>

namespace {

using farmlink::test::StubReply;

// The disk full, as the engine meets it: the store's file can grow no more (SQLite's
// "database or disk is full") and the file that keeps what the store cannot take yet
// refuses every new entry. Room again once it goes.
class FullDisk {
public:
    explicit FullDisk(const QString& keptFile) : keptFile_(keptFile)
    {
        storePages(1);  // never below the pages in use: the current count is the limit
        keptRefuses(true);
    }
    ~FullDisk()
    {
        storePages(1073741823);
        keptRefuses(false);
    }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

private:
    static void storePages(int most)
    {
        auto hold = Zuvonet::GetMessageStore().HoldConnection();
        const std::string sql = "PRAGMA max_page_count=" + std::to_string(most);
        EXPECT_EQ(sqlite3_exec(Zuvonet::testing::StoreConnection(), sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    }
    void keptRefuses(bool on) const
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(keptFile_).constData(), &db), SQLITE_OK);
        const char* sql =
            on ? "CREATE TRIGGER disk_full BEFORE INSERT ON writes BEGIN SELECT RAISE(ABORT, 'disk full'); END;"
               : "DROP TRIGGER disk_full;";
        EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }
    QString keptFile_;
};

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
        // The kept file opened before the case writes (a write meanwhile is kept).
        client->userWrites()->waitForKeeping();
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
    // A conversation of its own, new on each run: the store outlives a case (and a run of it).
    static int runs = 0;
    auto screen =
        ChatViewsKitConversationScreen::initWithConversationType(kit, 1, QStringLiteral("peer-held-%1").arg(++runs));
    auto nav = showInNavigation(screen);
    ASSERT_TRUE(screen->messages().isEmpty());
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

// A text sent while the disk is full is told failed at once: its words go back into the
// input, no bubble left for what nothing holds; sent again from there once there is room,
// it is stored and goes once.
TEST_F(KitOverEngineTest, ATextTheFullDiskRefusedGoesBackIntoTheInputAndOnceThereIsRoom)
{
    // A conversation of its own, new on each run: the store outlives a case (and a run of it).
    static int runs = 0;
    auto screen =
        ChatViewsKitConversationScreen::initWithConversationType(kit, 1, QStringLiteral("peer-full-%1").arg(++runs));
    auto nav = showInNavigation(screen);
    ASSERT_TRUE(screen->messages().isEmpty());
    // Longer than a page of the store's file: its row needs the file to grow.
    const QString words = QStringLiteral("今天浇水了吗？") + QString(1500, QChar(0x6c34));
    const auto texts = [&] {
        int n = 0;
        for (const auto& p : server.packetsOfType(fakemsg::kPublish))
            n += p.topic == "ppMsgP";
        return n;
    };
    const QString kept =
        pf::AppHome::libraryPath() + "/Messaging/" +
        QString::fromLatin1(QCryptographicHash::hash("kit-over-engine", QCryptographicHash::Md5).toHex()) +
        "/writes.db";
    ASSERT_TRUE(QFile::exists(kept)) << kept.toStdString();
    {
        FullDisk full(kept);
        screen->inputTextView()->setText(words);
        ASSERT_TRUE(uitest::tap(screen->sendButton()));
        client->sendQueue().sync([] {});
        uitest::settle();
        EXPECT_EQ(ui::ProgressHUD::lastText(), ChatViewsKitConversationScreen::kRefusedToInputText);
        EXPECT_EQ(screen->inputTextView()->text(), words) << "the words are back in the input";
        EXPECT_TRUE(screen->messages().isEmpty()) << "no bubble for what nothing holds";
    }
    EXPECT_EQ(texts(), 0);
    ASSERT_TRUE(uitest::tap(screen->sendButton()));
    ASSERT_TRUE(uitest::waitFor(
        [&] { return screen->messages().size() == 1 && screen->messages().at(0)->sentStatus == ZVSentStatus::Sent; }));
    EXPECT_EQ(screen->inputTextView()->text(), "");
    Zuvonet::MessageRecord stored;
    ASSERT_TRUE(client->core().GetMessage(screen->messages().at(0)->messageId, stored));
    EXPECT_NE(QString::fromStdString(stored.content).indexOf(words), -1) << "stored as typed";
    EXPECT_EQ(texts(), 1) << "sent once";
}

// 删除 on a text over a link that answers nothing (connected, the text handed over): the
// engine keeps it, so the bubble stays "sending", the person is told, and once the answer
// comes it shows sent, once. A text already sent goes from the screen and the store.
TEST_F(KitOverEngineTest, ADeleteTheEngineRefusedKeepsTheBubbleAsItIs)
{
    const auto texts = [&] {
        int n = 0;
        for (const auto& p : server.packetsOfType(fakemsg::kPublish))
            n += p.topic == "ppMsgP";
        return n;
    };
    static int runs = 0;
    for (const bool stalled : {true, false}) {
        SCOPED_TRACE(stalled ? "handed over, unanswered" : "sent");
        ui::ProgressHUD::reset();
        const int before = texts();
        auto screen = ChatViewsKitConversationScreen::initWithConversationType(
            kit, 1, QStringLiteral("peer-delete-%1").arg(++runs));
        auto nav = showInNavigation(screen);
        server.SetHoldReplies(stalled);
        uitest::type(screen->inputTextView(), QStringLiteral("今天浇水了吗？"));
        ASSERT_TRUE(uitest::tap(screen->sendButton()));
        ASSERT_TRUE(server.WaitFor([&] { return texts() == before + 1; }));
        ASSERT_TRUE(uitest::waitFor([&] { return screen->messages().size() == 1; }));
        const auto shown = screen->messages().at(0);
        if (!stalled) {
            ASSERT_TRUE(uitest::waitFor([&] { return shown->sentStatus == ZVSentStatus::Sent; }));
        }
        ASSERT_EQ(shown->sentStatus, stalled ? ZVSentStatus::Sending : ZVSentStatus::Sent);
        const qint64 row = shown->messageId;

        screen->showMenuForRow(0);
        ASSERT_TRUE(ui::EditMenu::shared().chooseItem("删除"));
        uitest::settle();
        Zuvonet::MessageRecord stored;
        if (!stalled) {
            EXPECT_TRUE(screen->messages().isEmpty());
            EXPECT_FALSE(client->core().GetMessage(row, stored)) << "still stored";
            EXPECT_EQ(ui::ProgressHUD::lastText(), "");
            continue;
        }
        EXPECT_EQ(ui::ProgressHUD::lastText(), ChatViewsKitConversationScreen::kDeleteRefusedText);
        ASSERT_EQ(screen->messages().size(), 1) << "the bubble went, the engine kept it";
        EXPECT_EQ(screen->messages().at(0)->sentStatus, ZVSentStatus::Sending);
        EXPECT_TRUE(client->core().GetMessage(row, stored));

        server.SetHoldReplies(false);
        server.ReleaseHeld();
        ASSERT_TRUE(uitest::waitFor([&] {
            return !screen->messages().isEmpty() && screen->messages().at(0)->sentStatus == ZVSentStatus::Sent;
        }));
        uitest::settle();
        EXPECT_EQ(screen->messages().size(), 1);
        EXPECT_EQ(texts(), before + 1) << "sent once";
    }
}

// A discussion read once is grown by another device; on a slow network its settings opened
// again show the engine's stored copy, but 添加成员 counts what the server answers: the
// picker waits for that answer, and the places it leaves are the ones left on the server.
TEST_F(KitOverEngineTest, AddingMembersCountsTheServersAnswerNotTheStoredCopy)
{
    constexpr int most = ChatViewsKitMemberPicker::kMostMembers;
    QStringList friends;
    for (int i = 0; i < 20; ++i)
        friends << QStringLiteral("friend-%1").arg(i);
    kit->setFriendsProvider([friends] { return ChatViewsKit::Friends(friends); });
    // A discussion of its own, new on each run: the store outlives a case.
    static int runs = 0;
    const QString id = QStringLiteral("diz-grown-%1").arg(++runs);
    const auto holding = [&id](int count) {
        fakemsg::ChannelInfo info;
        info.id = id.toStdString();
        info.name = "合作社";
        info.admin = "me";
        info.members.push_back("me");
        for (int i = 1; i < count; ++i)
            info.members.push_back("member-" + std::to_string(i));
        return fakemsg::Answered(0, fakemsg::EncodeChannelInfo(info));
    };
    const auto readings = [&] {
        int n = 0;
        for (const auto& p : server.packetsOfType(fakemsg::kQuery))
            n += p.topic == "dizInf";
        return n;
    };
    server.SetReply("dizInf", holding(290));
    auto nav = showInNavigation(std::make_shared<ui::ViewController>());
    const auto openSettings = [&] {
        nav->pushViewController(std::make_shared<ChatViewsKitConversationSettings>(kit, 2, id), false);
        uitest::settle();
        return uitest::topController(nav.get())->view();
    };
    ui::View* settings = openSettings();
    ASSERT_TRUE(uitest::waitFor([&] { return uitest::findLabel(settings, "    成员（290）") != nullptr; }));
    nav->popViewControllerAnimated(false);
    uitest::settle();

    // Another device added nine; the network is slow now.
    server.SetReply("dizInf", holding(299));
    server.SetHoldReplies(true);
    const int before = readings();
    settings = openSettings();
    ASSERT_TRUE(uitest::waitFor([&] { return uitest::findLabel(settings, "    成员（290）") != nullptr; }))
        << "the stored copy shows at once";
    uitest::scrollToEnd(uitest::findSubview<ui::ScrollView>(settings));
    ASSERT_TRUE(uitest::tapButton("添加成员"));
    uitest::settle();
    EXPECT_EQ(ui::ProgressHUD::text(), ChatViewsKitConversationSettings::kReadingMembersText);
    EXPECT_FALSE(dynamic_cast<ChatViewsKitMemberPicker*>(uitest::topController(nav.get())))
        << "the picker opened on the stored copy";
    ASSERT_TRUE(uitest::waitFor([&] { return readings() > before; })) << "the server was not asked";

    server.SetHoldReplies(false);
    server.ReleaseHeld();
    ChatViewsKitMemberPicker* picker = nullptr;
    ASSERT_TRUE(uitest::waitFor(
        [&] { return (picker = dynamic_cast<ChatViewsKitMemberPicker*>(uitest::topController(nav.get()))); }));
    EXPECT_EQ(picker->taken(), 299) << "the picker counts what the server holds";
    EXPECT_TRUE(uitest::findLabel(settings, "    成员（299）", false)) << "the settings show it too";
    int picked = 0;
    for (const QString& id : friends) {
        const auto chosen = picker->chosen().size();
        picker->toggle(id);
        picked += picker->chosen().size() > chosen;
    }
    EXPECT_EQ(picked, most - 299) << "only the places left on the server are taken";
}

// Texts the full disk refused reach the chat that shows them when the refusal comes (it is
// told on the main queue, after the person's next moves), in the order written, before what
// was typed since, and are still there once the person leaves it: sent, back, the same chat
// opened again; two refused in a row with words typed since; the chat covered meanwhile.
TEST_F(KitOverEngineTest, WordsTheFullDiskRefusedReachTheChatThatShowsThemInTheOrderWritten)
{
    const QString kept =
        pf::AppHome::libraryPath() + "/Messaging/" +
        QString::fromLatin1(QCryptographicHash::hash("kit-over-engine", QCryptographicHash::Md5).toHex()) +
        "/writes.db";
    ASSERT_TRUE(QFile::exists(kept)) << kept.toStdString();
    // Longer than a page of the store's file: a row of it needs the file to grow.
    const QString filler = QString(1500, QChar(0x6c34));
    enum class Then { OpenedAgain, Stays, Covered };
    const struct {
        const char* name;
        QStringList sent;
        Then then;
        QString typedSince;
    } rows[] = {
        {"sent, back, the same chat opened again", {"一"}, Then::OpenedAgain, {}},
        {"two refused in a row, words typed since", {"一", "二"}, Then::Stays, "四"},
        {"two refused while another screen covers the chat", {"一", "二"}, Then::Covered, {}},
    };
    static int runs = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ui::ProgressHUD::reset();
        const QString peer = QStringLiteral("peer-refused-%1").arg(++runs);
        auto nav = showInNavigation(std::make_shared<ui::ViewController>());
        // No turn of the main queue between the sends and the moves: the refusals come after.
        const auto open = [&] {
            auto screen = ChatViewsKitConversationScreen::initWithConversationType(kit, 1, peer);
            nav->pushViewController(screen, false);
            return screen;
        };
        auto screen = open();
        uitest::settle();
        QStringList expected;
        {
            FullDisk full(kept);
            for (const QString& words : row.sent) {
                screen->inputTextView()->setText(words + filler);
                screen->sendText();
                ASSERT_EQ(screen->inputTextView()->text(), "") << "sent";
                expected << words + filler;
            }
            switch (row.then) {
            case Then::OpenedAgain:
                nav->popToRootViewControllerAnimated(false);
                screen = open();
                break;
            case Then::Stays:
                screen->inputTextView()->editor()->insertPlainText(row.typedSince);
                break;
            case Then::Covered:
                nav->pushViewController(std::make_shared<ui::ViewController>(), false);
                break;
            }
            ASSERT_TRUE(ui::ProgressHUD::lastText().isEmpty()) << "the refusals came before the moves";
        }
        // Room again for the draft, then the refusals are told.
        uitest::settle();
        if (!row.typedSince.isEmpty())
            expected << row.typedSince;
        const QString whole = expected.join(QChar(u'\n'));
        if (row.then == Then::Covered) {
            EXPECT_EQ(ui::ProgressHUD::lastText(), ChatViewsKitConversationScreen::kRefusedToDraftText);
            EXPECT_EQ(kit->engine().draft(1, peer).value_or(QString()), whole) << "the draft holds them";
            nav->popViewControllerAnimated(false);
            uitest::settle();
        } else {
            EXPECT_EQ(ui::ProgressHUD::lastText(), ChatViewsKitConversationScreen::kRefusedToInputText);
        }
        EXPECT_EQ(screen->inputTextView()->text(), whole) << "in the input of the chat that shows";
        EXPECT_TRUE(screen->messages().isEmpty()) << "no bubble for what nothing holds";
        // Leaving saves the input as the draft: the words are still there.
        nav->popToRootViewControllerAnimated(false);
        screen.reset();
        uitest::settle();
        EXPECT_EQ(kit->engine().draft(1, peer).value_or(QString()), whole) << "lost to a later save";
    }
}

// What the full disk refused, told after its account signed out (the engine's store closed
// by then): no other account's store gets the words, and the account that wrote them finds
// them in its draft for that chat when it signs in again, and is told.
TEST_F(KitOverEngineTest, WordsRefusedAfterASignOutReachTheirAccountsDraftOnItsNextSignIn)
{
    const QString kept =
        pf::AppHome::libraryPath() + "/Messaging/" +
        QString::fromLatin1(QCryptographicHash::hash("kit-over-engine", QCryptographicHash::Md5).toHex()) +
        "/writes.db";
    ASSERT_TRUE(QFile::exists(kept)) << kept.toStdString();
    const QString words = QStringLiteral("今天浇水了吗？") + QString(1500, QChar(0x6c34));
    const auto signIn = [&](const char* user, const QString& token) {
        server.SetConnAck(0, user);
        bool connected = false;
        kit->connectWithToken(token, [&](const QString&) { connected = true; }, {}, {});
        return uitest::waitFor([&] { return connected; });
    };
    static int runs = 0;
    for (const bool otherBetween : {false, true}) {
        SCOPED_TRACE(otherBetween ? "another account signed in between" : "nobody signed in between");
        ui::ProgressHUD::reset();
        const QString peer = QStringLiteral("peer-signed-out-%1").arg(++runs);
        auto nav = showInNavigation(std::make_shared<ui::ViewController>());
        auto screen = ChatViewsKitConversationScreen::initWithConversationType(kit, 1, peer);
        nav->pushViewController(screen, false);
        uitest::settle();
        {
            FullDisk full(kept);
            screen->inputTextView()->setText(words);
            screen->sendText();
            nav->popToRootViewControllerAnimated(false);
            client->sendQueue().sync([] {});
        }
        // The store's refusal is told after the sign-out (which closes the store).
        kit->logout();
        ASSERT_TRUE(ui::ProgressHUD::lastText().isEmpty());
        uitest::settle();
        EXPECT_FALSE(client->currentUserId());
        if (otherBetween) {
            ASSERT_TRUE(signIn("other", "token-2"));
            uitest::settle();
            EXPECT_EQ(kit->engine().draft(1, peer).value_or(QString()), "") << "in another account's draft";
            kit->logout();
            uitest::settle();
        }
        EXPECT_NE(ui::ProgressHUD::lastText(), ChatViewsKitConversationScreen::kRefusedToDraftText)
            << "told saved while nothing keeps them";
        ASSERT_TRUE(signIn("me", "token-1"));
        ASSERT_TRUE(uitest::waitFor([&] { return kit->engine().draft(1, peer).has_value(); }))
            << "not in their account's draft";
        EXPECT_EQ(kit->engine().draft(1, peer).value_or(QString()), words);
        EXPECT_EQ(ui::ProgressHUD::lastText(), ChatViewsKitConversationScreen::kRefusedToDraftText);
    }
}

// Three texts the full disk refused, together past what the input holds: the input takes the
// ones that fit whole, the draft keeps all three, and the notice says where; leaving and
// opening the chat again cuts nothing.
TEST_F(KitOverEngineTest, RefusedTextsPastWhatTheInputHoldsAreKeptWhole)
{
    const QString kept =
        pf::AppHome::libraryPath() + "/Messaging/" +
        QString::fromLatin1(QCryptographicHash::hash("kit-over-engine", QCryptographicHash::Md5).toHex()) +
        "/writes.db";
    ASSERT_TRUE(QFile::exists(kept)) << kept.toStdString();
    QStringList texts;
    for (const char* start : {"一", "二", "三"})
        texts << QString::fromUtf8(start) + QString(1500, QChar(0x6c34));
    const QString all = texts.join(QChar(u'\n'));
    const QString fits = texts.mid(0, 2).join(QChar(u'\n'));
    ASSERT_GT(all.size(), ChatViewsKitConversationScreen::kMaxTextLength);
    static int runs = 0;
    const QString peer = QStringLiteral("peer-past-input-%1").arg(++runs);
    auto nav = showInNavigation(std::make_shared<ui::ViewController>());
    auto screen = ChatViewsKitConversationScreen::initWithConversationType(kit, 1, peer);
    nav->pushViewController(screen, false);
    uitest::settle();
    {
        FullDisk full(kept);
        for (const QString& t : texts) {
            screen->inputTextView()->setText(t);
            screen->sendText();
        }
        client->sendQueue().sync([] {});
    }
    uitest::settle();
    EXPECT_EQ(ui::ProgressHUD::lastText(), ChatViewsKitConversationScreen::kRefusedBeyondInputText);
    EXPECT_EQ(screen->inputTextView()->text(), fits) << "the input takes those that fit whole";
    EXPECT_EQ(kit->engine().draft(1, peer).value_or(QString()), all) << "the draft holds every one";
    nav->popToRootViewControllerAnimated(false);
    uitest::settle();
    EXPECT_EQ(kit->engine().draft(1, peer).value_or(QString()), all) << "cut by leaving";
    screen = ChatViewsKitConversationScreen::initWithConversationType(kit, 1, peer);
    nav->pushViewController(screen, false);
    uitest::settle();
    EXPECT_EQ(screen->inputTextView()->text(), fits);
    nav->popToRootViewControllerAnimated(false);
    uitest::settle();
    EXPECT_EQ(kit->engine().draft(1, peer).value_or(QString()), all) << "cut by opening and leaving";
}

}  // namespace
