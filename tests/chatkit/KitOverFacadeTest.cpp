// The kit's conversation screen over the real facade on the fake core: what the
// screen shows of a send is what the facade's bridges wrote on the message, and the
// signed-in user's new name and portrait reach the facade and their own bubbles.

#include "chatkit/ChatViewsKit.h"
#include "chatkit/ChatViewsKitConversationScreen.h"
#include "chatkit/ChatViewsKitEngine.h"
#include "messaging/client/content/ZVMediaMessages.h"
#include "messaging/client/facade/ZVUserWrites.h"
#include "messaging/client/records/ZVMessage.h"
#include "messaging/client/records/ZVStatus.h"
#include "messaging/client/records/ZVUserInfo.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ProgressHUD.h"
#include "tests/messaging/client/FacadeSurroundings.h"
#include "tests/messaging/client/FakeCore.h"
#include "tests/support/ui/ScreenTest.h"

#include <QImage>

namespace {

class KitOverFacadeTest : public uitest::ScreenTest {
protected:
    FacadeSurroundings around;
    FakeCore core;
    std::shared_ptr<pf::FakeClock> clock = std::make_shared<pf::FakeClock>();
    std::shared_ptr<ZVIMClient> client;
    std::shared_ptr<ChatViewsKit> kit;

    void SetUp() override
    {
        uitest::ScreenTest::SetUp();
        client = ZVIMClient::create(around.environment(&core, clock));
        client->initIMClientWithAppKey("key1");
        // The kept file opened before the case writes (a write meanwhile is kept).
        client->userWrites()->waitForKeeping();
        client->setCurrentUserId(QString("me"));
        core.setNumberAnswer("SaveMessage", 42);
        kit = ChatViewsKit::create(makeFacadeEngine(client));
        ChatViewsKit::setShared(kit);
    }
    void TearDown() override
    {
        uitest::ScreenTest::TearDown();
        ChatViewsKit::setShared(nullptr);
        kit.reset();
        client->sendQueue().sync([] {});
        pf::drainMainQueue();
        client.reset();
        core.shutdown();
        pf::drainMainQueue();
    }
};

// The app makes its kit, then initialises the engine through it: the engine's
// initialisation forgets its status delegate, and the kit must still hear every status
// (a screen waiting for the connect, the chat tab's list).
TEST_F(KitOverFacadeTest, TheKitHearsTheConnectionStatusAfterInitialisingTheEngine)
{
    kit->initWithAppKey("key1");
    QList<qint64> told;
    pf::NotificationCenter::defaultCenter().addObserver(
        this, ChatViewsKit::kConnectionNotification,
        [&](const pf::Notification& n) { told << n.userInfo.value("status").toLongLong(); });
    // An empty token: refused at once, told as not connected.
    kit->connectWithToken(QString(), {}, {}, {});
    EXPECT_TRUE(pf::runMainQueueUntil([&] { return told.contains(ZVConnectionStatus::NotConnected); }, 5000))
        << told.size();
    pf::NotificationCenter::defaultCenter().removeObserver(this);
}

TEST_F(KitOverFacadeTest, ARefusedSendShowsTheFailedMarkTheBridgeWrote)
{
    struct Row {
        const char* name;
        std::function<void(ChatViewsKitConversationScreen&)> send;
        // Refuses the send at the core: the publish for a text, the upload for a picture.
        std::function<void(FakeCore&)> refuse;
    };
    const Row rows[] = {
        {"text",
         [](ChatViewsKitConversationScreen& s) {
             uitest::type(s.inputTextView(), QStringLiteral("你好"));
             ASSERT_TRUE(uitest::tap(s.sendButton()));
         },
         [](FakeCore& c) {
             // The text's own send: a typing status or a receipt may be on its way too.
             auto* l = c.listener<Zuvonet::PublishAckListener>(
                 "SendMessage", [](const std::vector<std::string>& args) { return args.at(3) == "ZV:TxtMsg"; });
             ASSERT_TRUE(l);
             c.onNetworkThread([&] { l->OnPublishAck(30003, "", 0); });
         }},
        {"picture",
         [](ChatViewsKitConversationScreen& s) {
             QImage photo(40, 30, QImage::Format_RGB32);
             photo.fill(Qt::green);
             s.sendPictures({photo}, false);
         },
         [](FakeCore& c) {
             auto* l = c.listener<Zuvonet::TokenListener>("GetUploadToken");
             ASSERT_TRUE(l);
             c.onNetworkThread([&] { l->OnToken(30003, ""); });
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto screen = ChatViewsKitConversationScreen::initWithConversationType(kit, 1, "peer");
        auto nav = showInNavigation(screen);
        row.send(*screen);
        client->sendQueue().sync([] {});
        uitest::settle();
        ASSERT_EQ(screen->messages().size(), 1);
        row.refuse(core);
        uitest::settle();
        ASSERT_TRUE(
            uitest::waitFor([&] { return screen->messages().at(0)->sentStatus == ZVSentStatus::Failed; }, 5000));
        uitest::settle();
        auto* cell = dynamic_cast<ChatViewsKitMessageCell*>(
            screen->conversationMessageTableView()->cellForRowAtIndexPath(ui::IndexPath(0, 0)));
        ASSERT_TRUE(cell);
        EXPECT_FALSE(cell->failedButton()->isHidden());
        EXPECT_TRUE(cell->spinnerView()->isHidden());
        core.clearLog();
    }
}

// A text the store refuses (its row not written, nothing to keep it in, as on a full
// disk) is told failed at once; its words are in no conversation, so they go back to
// where they were typed: into the input while its screen shows (no bubble left for them,
// the draft holding them once the screen goes), or into the draft when the screen went
// before the refusal came. Either way a notice says so.
TEST_F(KitOverFacadeTest, WordsTheStoreRefusedGoBackToWhereTheyWereTyped)
{
    const QString words = QStringLiteral("今天浇水了吗？");
    // What the kit asked the engine to keep as the conversation's draft.
    auto drafts = [&] {
        QStringList out;
        for (const auto& call : core.callsTo("SaveTextMessageDraft"))
            if (call.args.at(0) == "peer")
                out << QString::fromStdString(call.args.at(2));
        return out;
    };
    for (const bool screenStays : {true, false}) {
        SCOPED_TRACE(screenStays ? "the screen shows" : "the screen went first");
        core.clearLog();
        core.setNumberAnswer("SaveMessage", 0);  // the store's write refused
        ui::ProgressHUD::reset();
        auto root = std::make_shared<ui::ViewController>();
        auto nav = showInNavigation(root);
        auto screen = ChatViewsKitConversationScreen::initWithConversationType(kit, 1, "peer");
        nav->pushViewController(screen, false);
        uitest::settle();
        uitest::type(screen->inputTextView(), words);
        screen->sendText();
        EXPECT_EQ(screen->inputTextView()->text(), "") << "sent";
        if (!screenStays) {
            nav->popToRootViewControllerAnimated(false);
            screen.reset();
        }
        // The refusal is told on the main queue, at once.
        client->sendQueue().sync([] {});
        uitest::settle();
        EXPECT_EQ(core.count("SaveMessage"), 1) << "the store was asked";
        EXPECT_EQ(ui::ProgressHUD::lastKind(), ui::HUDKind::Error);
        if (screenStays) {
            EXPECT_EQ(ui::ProgressHUD::lastText(), ChatViewsKitConversationScreen::kRefusedToInputText);
            EXPECT_EQ(screen->inputTextView()->text(), words) << "the words are back in the input";
            EXPECT_TRUE(screen->messages().isEmpty()) << "no bubble for what nothing holds";
            nav->popToRootViewControllerAnimated(false);
            uitest::settle();
        } else {
            EXPECT_EQ(ui::ProgressHUD::lastText(), ChatViewsKitConversationScreen::kRefusedToDraftText);
        }
        EXPECT_EQ(drafts(), QStringList{words}) << "the draft holds them once the screen is gone";
        nav.reset();
        screen.reset();
        uitest::settle();
    }
    core.setNumberAnswer("SaveMessage", 42);
}

// The app names its users as they were when the kit first asked.
struct AppNames : ChatViewsKitUserInfoSource {
    void getUserInfoWithUserId(const QString& id, std::function<void(std::shared_ptr<ZVUserInfo>)> done) override
    {
        done(std::make_shared<ZVUserInfo>(id, "old " + id, "http://127.0.0.1:9/old-" + id + ".png"));
    }
};

TEST_F(KitOverFacadeTest, ANewNameAndPortraitOfTheSignedInUserReachTheFacadeAndTheirBubbles)
{
    struct Row {
        const char* who;
        bool signedIn;
    };
    for (const Row& row : {Row{"me", true}, Row{"peer", false}}) {
        SCOPED_TRACE(row.who);
        auto names = std::make_shared<AppNames>();
        kit->setUserInfoDataSource(names);
        client->setCurrentUserInfo(std::make_shared<ZVUserInfo>(QString("me"), QString("old me"), std::nullopt));
        auto screen = ChatViewsKitConversationScreen::initWithConversationType(kit, 1, "peer");
        auto nav = showInNavigation(screen);
        uitest::type(screen->inputTextView(), QStringLiteral("你好"));
        ASSERT_TRUE(uitest::tap(screen->sendButton()));
        client->sendQueue().sync([] {});
        uitest::settle();
        ASSERT_EQ(screen->messages().size(), 1);
        auto portrait = [&] {
            auto* cell = dynamic_cast<ChatViewsKitMessageCell*>(
                screen->conversationMessageTableView()->cellForRowAtIndexPath(ui::IndexPath(0, 0)));
            return cell ? cell->portraitView()->imageURL().toString() : QString("<no cell>");
        };
        ASSERT_EQ(portrait(), "http://127.0.0.1:9/old-me.png");

        const QString fresh = QString("http://127.0.0.1:9/new-%1.png").arg(row.who);
        kit->refreshUserInfoCache(std::make_shared<ZVUserInfo>(row.who, "new name", fresh), row.who);
        uitest::settle();

        auto me = client->currentUserInfo();
        ASSERT_TRUE(me);
        EXPECT_EQ(me->userId(), "me");
        EXPECT_EQ(me->storedName(), row.signedIn ? "new name" : "old me");
        EXPECT_EQ(me->portraitUri(), row.signedIn ? std::optional<QString>(fresh) : std::nullopt);
        EXPECT_EQ(portrait(), row.signedIn ? fresh : "http://127.0.0.1:9/old-me.png");
        EXPECT_EQ(kit->userInfo(row.who)->portraitUri(), fresh);

        nav.reset();
        screen.reset();
        uitest::settle();
        kit->askAgain();
        core.clearLog();
    }
}

}  // namespace
