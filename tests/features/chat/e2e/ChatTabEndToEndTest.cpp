// The end goal on one machine: the sandbox, this process signed in as the first seed
// account and using the chat tab as a person would, the second account in a driver
// process. The waiting messages listed under the friend's name with the badge; text,
// a picture and a voice both ways; typing and "已读"; the engine away (as in the
// background) while three messages come, then back: all three in order, counted by the
// badge.

#include "chatkit/ChatViewsKit.h"
#include "chatkit/ChatViewsKitConversationList.h"
#include "chatkit/ChatViewsKitConversationScreen.h"
#include "chatkit/ChatViewsKitEngine.h"
#include "chatkit/ChatViewsKitMedia.h"
#include "features/chat/HuiHuaViewController.h"
#include "features/chat/LiaoTianViewController.h"
#include "features/chat/VLConversationViewController.h"
#include "messaging/client/content/ZVMediaMessages.h"
#include "messaging/client/content/ZVTextMessage.h"
#include "messaging/client/records/ZVMessage.h"
#include "messaging/client/records/ZVStatus.h"
#include "platform/media/Audio.h"
#include "platform/ui/Snapshot.h"
#include "platform/ui/TabBarController.h"
#include "tests/features/chat/e2e/SandboxChatTest.h"
#include "tests/support/sandbox/ChatDriverProcess.h"
#include "tests/support/ui/ListTestHelpers.h"

#include <QDir>
#include <QJsonDocument>
#include <QTemporaryDir>

namespace {

// kFirst is the account this process signs in as and whose online state the sandbox reports;
// kSecond is the account the driver process runs as, and every check for the peer's messages
// matches on it as the sender.
const QString kFirst = QStringLiteral("10000001");
const QString kSecond = QStringLiteral("10000002");

// The fixture builds its own five-tab shell around the chat screen; tabs holds it, and
// releaseScreens resets that pointer, dropping this fixture's hold on the screens.
class ChatTabEndToEndTest : public SandboxChatTest {
protected:
    ChatTabEndToEndTest() : SandboxChatTest(QStringLiteral("chat-tab-e2e")) { }
    void releaseScreens() override { tabs.reset(); }
    // Only index 3 holds the chat screen, the other four being empty stacks, so badge() and the
    // later pops read the same index; the selection comes after show(), and settle() runs pending
    // UI work before the caller reads the chat page.
    std::shared_ptr<LiaoTianViewController> showChatTab()
    {
        auto chat = std::make_shared<LiaoTianViewController>(kit);
        tabs = std::make_shared<ui::TabBarController>();
        std::vector<ui::ViewControllerPtr> children;
        for (int i = 0; i < 5; ++i)
            children.push_back(std::make_shared<ui::NavigationController>(
                i == 3 ? ui::ViewControllerPtr(chat) : std::make_shared<ui::ViewController>()));
        tabs->setViewControllers(children);
        show(tabs);
        tabs->setSelectedIndex(3);
        uitest::settle();
        return chat;
    }
    // The tab badge is expected to total unread messages across conversations, e.g. three private
    // plus one group message gives "4".
    QString badge() const { return tabs->viewControllers()[3]->tabBarItem()->badgeValue(); }

    std::shared_ptr<ui::TabBarController> tabs;
};

// Only text bodies are collected, in screen order, so size() counts text messages, not all rows; a
// text with no content adds an empty string.
QStringList texts(const ChatViewsKitConversationScreen& screen)
{
    QStringList out;
    for (const auto& m : screen.messages())
        if (auto* t = dynamic_cast<const ZVTextMessage*>(m->content.get()))
            out << t->content.value_or(QString());
    return out;
}

// The first message of the peer's with a content of this kind.
template <class Content> std::shared_ptr<ZVMessage> received(const ChatViewsKitConversationScreen& screen)
{
    // First match wins; null until such a message arrives, so waitFor can poll this.
    for (const auto& m : screen.messages())
        if (m->senderUserId == kSecond && dynamic_cast<const Content*>(m->content.get()))
            return m;
    return nullptr;
}

TEST_F(ChatTabEndToEndTest, TwoSeedAccountsChatThroughTheChatTab)
{
    // Storing the first login makes it the signed-in account whose token the chat screen connects
    // with; the second login's token is only read, to hand to the driver.
    ASSERT_TRUE(AccountModel::accountModelDict(login("13800000000"))->store());
    const QString second = login("13800000001").value("yun_token").toString();

    auto chat = showChatTab();
    HuiHuaViewController* page = chat->conversationPage().get();
    ASSERT_TRUE(uitest::waitFor([&] { return bool(page->chatList()); }, 15000)) << "connected with the stored token";
    auto list = page->chatList();
    // The list may fill after the connect, so each round refreshes first; only the first visible
    // private cell decides a round, and it must show the friend's name and a badge of 3.
    ASSERT_TRUE(uitest::waitFor(
        [&] {
            list->refreshConversationTableViewIfNeeded();
            for (auto* c : list->conversationListTableView()->visibleCells()) {
                auto* cell = dynamic_cast<ChatViewsKitConversationCell*>(c);
                if (cell && cell->model()->conversationType == ZVConversationType::Private)
                    return cell->titleLabel()->text() == "玉米种植户老李" && cell->badgeView()->text() == "3";
            }
            return false;
        },
        15000))
        << "the waiting messages under the friend's name";
    // Three private waiting messages plus the group's one give "4".
    ASSERT_TRUE(uitest::waitFor([&] { return badge() == "4"; })) << "three private, one in the group";
    // mkpath also succeeds when the folder already exists, so the snapshots below have somewhere
    // to go.
    QDir().mkpath(QStringLiteral(FARMLINK_SNAPSHOT_DIR));
    ui::snapshot(window(), QStringLiteral(FARMLINK_SNAPSHOT_DIR "/chat-tab-sandbox.png"));

    const QUrl upload(box->baseUrl(sandbox::Host::Upload));
    // The driver gets the messaging port, the second account's token and the upload host as
    // "host:port" taken from the upload base URL.
    ChatDriverProcess driver(box->messagingPort(), second,
                             QStringLiteral("%1:%2").arg(upload.host()).arg(upload.port()));
    ASSERT_TRUE(uitest::waitFor([&] { return driver.count("CONNACK 0 " + kSecond) == 1; }, 15000));

    // Into the conversation, as a person would.
    int privateRow = 0;
    // The index of the first private row in the data source doubles as the table row in section 0
    // that is tapped.
    while (list->conversationListDataSource()[privateRow]->conversationType != ZVConversationType::Private)
        ++privateRow;
    ASSERT_TRUE(uitest::tapRow(list->conversationListTableView(), ui::IndexPath(0, privateRow)));
    uitest::settle();
    auto* screen = uitest::visibleControllerAs<VLConversationViewController>(window());
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->title(), "玉米种植户老李");
    EXPECT_EQ(texts(*screen).size(), 3);
    // Opening the conversation is expected to send exactly one read notice, which the driver logs.
    ASSERT_TRUE(uitest::waitFor([&] { return driver.count("RECV " + kFirst + " ZV:ReadNtf") == 1; }, 10000));

    uitest::type(screen->inputTextView(), QStringLiteral("收到，周六见"));
    ASSERT_TRUE(uitest::tap(screen->sendButton()));
    ASSERT_TRUE(uitest::waitFor([&] { return driver.count("RECV " + kFirst + " ZV:TxtMsg") == 1; }, 10000));
    // Delivery to the driver is checked first, then the local row's status; its sentTime is kept
    // because the receipt command names our message by it.
    ASSERT_TRUE(uitest::waitFor([&] { return screen->messages().last()->sentStatus == ZVSentStatus::Sent; }, 10000));
    const qint64 ours = screen->messages().last()->sentTime;

    driver.command("typing " + kFirst);
    ASSERT_TRUE(uitest::waitFor([&] { return screen->title() == "对方正在输入..."; }, 10000));
    driver.command("send " + kFirst + " 好，我带上样品");
    ASSERT_TRUE(uitest::waitFor([&] { return texts(*screen).contains("好，我带上样品"); }, 10000));
    // The receipt carries our message's sent time, so the "已读" label should appear for that
    // message.
    driver.command("receipt " + kFirst + " " + QString::number(ours));
    ASSERT_TRUE(uitest::waitFor([&] { return uitest::findLabel(screen->view(), "已读") != nullptr; }, 10000));
    ui::snapshot(window(), QStringLiteral(FARMLINK_SNAPSHOT_DIR "/chat-conversation-sandbox.png"));

    // A picture and a voice each way. Ours: the picture through the upload host (its
    // address and a thumbnail in the body), the voice as AMR.
    const QString from = "RECV " + kFirst + " ";
    // Each count starts at 1 from the sandbox's own waiting picture and voice, so our sends show
    // as a count of 2 and the last line of each kind is ours.
    const QStringList media{from + "ZV:ImgMsg", from + "ZV:VcMsg"};
    ASSERT_TRUE(uitest::waitFor([&] { return driver.count(media[0]) == 1 && driver.count(media[1]) == 1; }, 15000))
        << "the sandbox's own waiting picture and voice for the second account";
    // A solid 800x600 image: the address in the body must fetch back at the same size, which shows
    // the full picture was uploaded, not just the thumbnail.
    QImage photo(800, 600, QImage::Format_RGB32);
    photo.fill(QColor(90, 150, 70));
    screen->sendPictures({photo}, false);
    ASSERT_TRUE(uitest::waitFor([&] { return driver.count(media[0]) == 2; }, 15000));
    const QString pictureLine = driver.linesStartingWith(media[0]).last();
    // The JSON body starts at the first '{' of the driver's line; its imageUri is fetched straight
    // from the upload host.
    const QUrl address(QJsonDocument::fromJson(pictureLine.mid(pictureLine.indexOf('{')).toUtf8())
                           .object()
                           .value("imageUri")
                           .toString());
    const auto fetched = sandboxtest::fetch(address);
    ASSERT_TRUE(fetched) << pictureLine.toStdString();
    EXPECT_EQ(QImage::fromData(*fetched).size(), QSize(800, 600));
    // The duration passed here, 3, must come back in the body, and the base64 content must decode
    // to data starting with the AMR header.
    screen->sendVoice(pf::voiceSample(), 3);
    ASSERT_TRUE(uitest::waitFor([&] { return driver.count(media[1]) == 2; }, 10000));
    const QString voiceLine = driver.linesStartingWith(media[1]).last();
    const QJsonObject voiceBody = QJsonDocument::fromJson(voiceLine.mid(voiceLine.indexOf('{')).toUtf8()).object();
    EXPECT_EQ(voiceBody.value("duration").toInt(), 3);
    EXPECT_TRUE(QByteArray::fromBase64(voiceBody.value("content").toString().toLatin1()).startsWith("#!AMR\n"));

    // Theirs: a picture the driver uploads, a voice from the sample.
    QTemporaryDir files;
    // 640x480 original and 160x120 thumbnail; the received message must report the thumbnail's
    // size, checked below.
    QImage theirs(640, 480, QImage::Format_RGB32);
    theirs.fill(QColor(200, 170, 60));
    ASSERT_TRUE(theirs.save(files.filePath("big.jpg"), "JPEG"));
    ASSERT_TRUE(theirs.scaled(160, 120).save(files.filePath("thumb.jpg"), "JPEG"));
    // The driver's voice command takes a file path, so the sample is encoded to AMR and written
    // out here.
    const auto amr = ZVIMClient::encodeWAVEToAMR(pf::voiceSample(), 1, 16);
    ASSERT_TRUE(amr);
    QFile amrFile(files.filePath("voice.amr"));
    // The write must return the full size; a short write fails the assertion.
    ASSERT_TRUE(amrFile.open(QIODevice::WriteOnly) && amrFile.write(*amr) == amr->size());
    amrFile.close();
    driver.command(
        QStringLiteral("picture %1 %2 %3").arg(kFirst, files.filePath("big.jpg"), files.filePath("thumb.jpg")));
    driver.command(QStringLiteral("voice %1 %2 3").arg(kFirst, amrFile.fileName()));
    ASSERT_TRUE(
        uitest::waitFor([&] { return received<ZVImageMessage>(*screen) && received<ZVVoiceMessage>(*screen); }, 15000));
    const auto picture = received<ZVImageMessage>(*screen);
    const auto voice = received<ZVVoiceMessage>(*screen);
    EXPECT_EQ(dynamic_cast<const ZVImageMessage*>(picture->content.get())->thumbnailImage().size(), QSize(160, 120));
    pf::WaveFormat format;
    // The received voice is read back as WAV; a clip sent with duration 3 must last over 2000 ms.
    ASSERT_TRUE(pf::readWave(
        dynamic_cast<const ZVVoiceMessage*>(voice->content.get())->wavAudioData().value_or(QByteArray()), &format));
    EXPECT_GT(format.durationMs(), 2000);
    screen->tapMessage(voice->messageId);  // played: marked so in the store
    EXPECT_EQ(client->getMessage(voice->messageId)->receivedStatus, 2);
    // Stops the playback the tap started, before the snapshot.
    ChatViewsKitMedia::stopPlaying();
    uitest::settle();
    ui::snapshot(window(), QStringLiteral(FARMLINK_SNAPSHOT_DIR "/chat-conversation-media-sandbox.png"));

    // Back to the list; the engine goes away as in the background while three come.
    dynamic_cast<ui::NavigationController*>(tabs->viewControllers()[3].get())->popViewControllerAnimated(false);
    uitest::settle();
    client->disconnect(true);
    // The sandbox must see the account offline before the driver sends, so the three messages are
    // kept by the server rather than delivered live.
    ASSERT_TRUE(uitest::waitFor([&] { return !box->messaging()->isOnline(kFirst); }, 10000));
    for (const char* t : {"一", "二", "三"})
        driver.command("send " + kFirst + " " + QString::fromUtf8(t));
    ASSERT_TRUE(uitest::waitFor([&] { return box->messaging()->keptCount(kFirst) >= 3; }, 10000));
    // Back in the foreground: the same token connects again.
    ChatViewsKit::shared().connectWithToken(AccountModel::storedAccount()->yun_token(), {}, {}, {});
    // The private conversation's earlier three were read when it was opened, so after reconnecting
    // "4" means the three new ones plus the group's one.
    ASSERT_TRUE(uitest::waitFor([&] { return badge() == "4"; }, 15000))
        << "three while away and the group's one: " << badge().toStdString();
    list->refreshConversationTableViewIfNeeded();
    // The loop walks the result backwards, so the expected oldest-first order holds only if
    // latestMessages returns the newest first.
    auto messages = ChatViewsKit::shared().engine().latestMessages(1, kSecond, 3);
    ASSERT_EQ(messages.size(), 3);
    QStringList order;
    for (auto it = messages.rbegin(); it != messages.rend(); ++it)
        order << dynamic_cast<const ZVTextMessage*>((*it)->content.get())->content.value_or("");
    EXPECT_EQ(order, (QStringList{"一", "二", "三"}));

    // The seeded group's waiting message is listed; a discussion the driver makes with
    // us shows up, and what we write there reaches it.
    auto rowOf = [&](int type, const QString& id) {
        // Refreshes before each scan; an empty pointer means no such row yet, so callers can test
        // it as a bool inside waitFor.
        list->refreshConversationTableViewIfNeeded();
        for (const auto& m : list->conversationListDataSource())
            if (m->conversationType == type && m->targetId == id)
                return m;
        return std::shared_ptr<ChatViewsKitConversationModel>();
    };
    // The seeded group is looked up as type 3 with id "group-1"; the discussion below as type 2.
    EXPECT_TRUE(rowOf(3, "group-1")) << "the group's waiting message";
    // Named as the messaging server names the group, not by its id.
    auto titleOf = [&](int type, const QString& id) {
        // rowOf is called only for its refresh; settle() then lets cells lay out, a row whose cell
        // is not given back is skipped, and an empty string means no titled cell was found.
        rowOf(type, id);
        uitest::settle();
        for (int row = 0; row < int(list->conversationListDataSource().size()); ++row)
            if (list->conversationListDataSource()[row]->targetId == id)
                if (auto* cell = dynamic_cast<ChatViewsKitConversationCell*>(
                        list->conversationListTableView()->cellForRowAtIndexPath(ui::IndexPath(0, row))))
                    return cell->titleLabel()->text();
        return QString();
    };
    EXPECT_TRUE(uitest::waitFor([&] { return titleOf(3, "group-1") == QStringLiteral("玉米种植交流群"); }, 10000))
        << titleOf(3, "group-1").toStdString();
    // With a member who is nobody's friend: the app has no name for them, the engine has.
    driver.command("discussion 周末看地 " + kFirst + ",10000003");
    ASSERT_TRUE(uitest::waitFor([&] { return driver.count("DISCUSSION diz-") == 1; }, 10000));
    // The id is the second space-separated field of the first DISCUSSION line, e.g. "DISCUSSION
    // diz-7 周末看地" gives "diz-7".
    const QString discussion = driver.linesStartingWith("DISCUSSION ").first().section(' ', 1);
    ASSERT_TRUE(uitest::waitFor([&] { return bool(rowOf(2, discussion)); }, 10000)) << "the invitation notice";
    // The row is named as the discussion is, not by its id.
    ASSERT_TRUE(uitest::waitFor(
        [&] {
            rowOf(2, discussion);
            uitest::settle();
            for (int row = 0; row < int(list->conversationListDataSource().size()); ++row)
                if (list->conversationListDataSource()[row]->targetId == discussion)
                    if (auto* cell = dynamic_cast<ChatViewsKitConversationCell*>(
                            list->conversationListTableView()->cellForRowAtIndexPath(ui::IndexPath(0, row))))
                        return cell->titleLabel()->text() == QStringLiteral("周末看地");
            return false;
        },
        10000));
    // Poll until the engine reports the name of the member who is nobody's friend.
    ASSERT_TRUE(
        uitest::waitFor([&] { return ChatViewsKit::shared().userInfo("10000003")->name() == "果园主小王"; }, 10000))
        << ChatViewsKit::shared().userInfo("10000003")->name().value_or("").toStdString();
    driver.command("write 2 " + discussion + " 大家周六早上八点村口集合");
    ASSERT_TRUE(uitest::waitFor(
        [&] {
            auto m = rowOf(2, discussion);
            // The driver's write into the discussion must reach this row as at least one unread
            // message before the screen is opened.
            return m && m->unreadMessageCount >= 1;
        },
        10000));
    auto nav = dynamic_cast<ui::NavigationController*>(tabs->viewControllers()[3].get());
    // The discussion screen is pushed directly with its type and id, not by tapping its row.
    auto talk = std::make_shared<VLConversationViewController>(kit, 2, discussion);
    nav->pushViewController(talk, false);
    uitest::settle();
    EXPECT_TRUE(texts(*talk).contains("大家周六早上八点村口集合"));
    EXPECT_EQ(talk->title(), QStringLiteral("周末看地"));
    // The driver's words carry its name over the bubble.
    const int last = int(talk->messages().size()) - 1;
    // The last row is the driver's message just written; in a multi-member conversation its bubble
    // must show the sender's name, that of the second account.
    auto* bubble = dynamic_cast<ChatViewsKitMessageCell*>(
        talk->conversationMessageTableView()->cellForRowAtIndexPath(ui::IndexPath(0, last)));
    ASSERT_TRUE(bubble);
    EXPECT_FALSE(bubble->nameLabel()->isHidden());
    EXPECT_EQ(bubble->nameLabel()->text(), QStringLiteral("玉米种植户老李"));
    uitest::type(talk->inputTextView(), QStringLiteral("收到"));
    ASSERT_TRUE(uitest::tap(talk->sendButton()));
    // RECV-IN lines name the conversation type, its id and our account, so this confirms our text
    // arrived inside the discussion.
    ASSERT_TRUE(uitest::waitFor(
        [&] { return driver.count("RECV-IN 2 " + discussion + " " + kFirst + " ZV:TxtMsg") == 1; }, 10000));
    // In the group too.
    nav->popViewControllerAnimated(false);
    auto group = std::make_shared<VLConversationViewController>(kit, 3, QStringLiteral("group-1"));
    nav->pushViewController(group, false);
    uitest::settle();
    // Texts are joined so the seeded group message's phrase is found whichever text row holds it.
    EXPECT_TRUE(texts(*group).join("").contains("发玉米种子"));
    uitest::type(group->inputTextView(), QStringLiteral("好的"));
    ASSERT_TRUE(uitest::tap(group->sendButton()));
    ASSERT_TRUE(
        uitest::waitFor([&] { return driver.count("RECV-IN 3 group-1 " + kFirst + " ZV:TxtMsg") == 1; }, 10000));
}

}  // namespace
