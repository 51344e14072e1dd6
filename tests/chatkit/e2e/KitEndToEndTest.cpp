// The kit in this process as the first sandbox account (the real engine through the
// sandbox's navigation and messaging server), the second account in a driver process:
// the waiting messages listed, text both ways, typing, "已读", and what was sent while
// the driver was away arriving in order when it comes back.

#include "chatkit/ChatViewsKit.h"
#include "chatkit/ChatViewsKitConversationList.h"
#include "chatkit/ChatViewsKitConversationScreen.h"
#include "chatkit/ChatViewsKitMedia.h"
#include "messaging/client/content/ZVLocationFileMessages.h"
#include "messaging/client/content/ZVMediaMessages.h"
#include "messaging/client/content/ZVTextMessage.h"
#include "messaging/client/facade/ZVIMClient.h"
#include "messaging/client/records/ZVMessage.h"
#include "messaging/core/store/MessageStore.h"
#include "platform/media/Audio.h"
#include "platform/ui/Label.h"
#include "platform/ui/Snapshot.h"
#include "tests/messaging/core/store/StoreRefusals.h"
#include "tests/support/sandbox/ChatDriverProcess.h"
#include "tests/support/sandbox/kit/KitScreenTest.h"
#include "tools/sandbox/Sandbox.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

constexpr const char* kFirst = "10000001";
constexpr const char* kSecond = "10000002";
// What goes through the sandbox (uploads, a second process) comes when it comes on a busy
// machine: a wait ends at the event, this only bounds a fault.
constexpr int kArrives = 60000;

class KitEndToEndTest : public sandboxtest::KitScreenTest {
protected:
    // A home of its own: the engine's store of one test never answers for the next.
    KitEndToEndTest()
        : KitScreenTest(QStringLiteral("kit-e2e"), /*ownHome=*/true, [](const QString& l) {
              if (qEnvironmentVariableIsSet("E2E_LOG"))
                  fprintf(stderr, "SB %s\n", qPrintable(l));
          })
    { }
    // The first seed account signed in on the kit and connected; the second's token, for its
    // driver, in `second`.
    void connectFirst(QString* second)
    {
        const QString first = loginToken("13800000000");
        *second = loginToken("13800000001");
        ASSERT_FALSE(first.isEmpty());
        bool connected = false;
        kit->connectWithToken(first, [&](const QString& id) { connected = id == kFirst; }, {}, {});
        ASSERT_TRUE(uitest::waitFor([&] { return connected; }, kArrives));
    }
    static void snapshot(ui::View* view, const QString& name)
    {
        QDir().mkpath(QStringLiteral(FARMLINK_SNAPSHOT_DIR));
        ui::snapshot(view, QStringLiteral(FARMLINK_SNAPSHOT_DIR) + "/" + name);
    }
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
    auto names = std::make_shared<Names>();
    kit->setUserInfoDataSource(names);
    QString second;
    ASSERT_NO_FATAL_FAILURE(connectFirst(&second));

    // The waiting messages, listed under the peer's name with their badge.
    auto list = std::make_shared<ChatViewsKitConversationList>(kit);
    show(list);
    ASSERT_TRUE(uitest::waitFor(
        [&] {
            list->refreshConversationTableViewIfNeeded();
            return list->conversationListDataSource().size() == 1 &&
                   list->conversationListDataSource().first()->unreadMessageCount == 3;
        },
        kArrives));
    uitest::settle();
    auto* cell = dynamic_cast<ChatViewsKitConversationCell*>(
        list->conversationListTableView()->cellForRowAtIndexPath(ui::IndexPath(0, 0)));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->titleLabel()->text(), "玉米种植户老李");
    EXPECT_TRUE(cell->digestLabel()->text().contains("测土配方施肥"));
    EXPECT_EQ(cell->badgeView()->text(), "3");
    snapshot(list->view(), "chatkit-list.png");

    ChatDriverProcess driver(box->messagingPort(), second);
    ASSERT_TRUE(uitest::waitFor([&] { return driver.count("CONNACK 0 " + QString(kSecond)) == 1; }, kArrives));

    // Opening the chat tells the peer how far we read.
    auto nav = showInNavigation(ChatViewsKitConversationScreen::initWithConversationType(kit, 1, kSecond));
    auto* screen = dynamic_cast<ChatViewsKitConversationScreen*>(uitest::topController(nav.get()));
    ASSERT_TRUE(screen);
    screen->setTitle(QStringLiteral("玉米种植户老李"));
    EXPECT_EQ(texts(*screen).size(), 3);
    ASSERT_TRUE(
        uitest::waitFor([&] { return driver.count("RECV " + QString(kFirst) + " ZV:ReadNtf") == 1; }, kArrives));

    // Text both ways.
    uitest::type(screen->inputTextView(), QStringLiteral("好的，周六一起去"));
    ASSERT_TRUE(uitest::tap(screen->sendButton()));
    ASSERT_TRUE(uitest::waitFor(
        [&] { return driver.linesStartingWith("RECV " + QString(kFirst) + " ZV:TxtMsg").size() == 1; }, kArrives));
    EXPECT_TRUE(
        driver.linesStartingWith("RECV " + QString(kFirst) + " ZV:TxtMsg").first().contains("好的，周六一起去"));
    // The typing status travels on its own and may be printed after the text.
    EXPECT_TRUE(uitest::waitFor([&] { return driver.count("RECV " + QString(kFirst) + " ZV:TypSts") >= 1; }, 5000))
        << "typing went out while typing";
    ASSERT_TRUE(uitest::waitFor([&] { return screen->messages().last()->sentStatus == ZVSentStatus::Sent; }, kArrives));
    const qint64 ourTime = screen->messages().last()->sentTime;

    driver.command("typing " + QString(kFirst));
    ASSERT_TRUE(
        uitest::waitFor([&] { return screen->title() == ChatViewsKitConversationScreen::kTypingTitle; }, kArrives));
    driver.command("send " + QString(kFirst) + " 我带上测土的样品");
    ASSERT_TRUE(uitest::waitFor([&] { return texts(*screen).contains("我带上测土的样品"); }, kArrives));
    EXPECT_TRUE(uitest::waitFor([&] { return screen->title() == "玉米种植户老李"; }, 5000))
        << "the peer's message ends the typing notice";

    // The peer's receipt: "已读" under our message.
    driver.command("receipt " + QString(kFirst) + " " + QString::number(ourTime));
    ASSERT_TRUE(uitest::waitFor([&] { return screen->messages()[3]->sentStatus == ZVSentStatus::Read; }, kArrives));
    uitest::settle();
    EXPECT_TRUE(uitest::findLabel(screen->view(), QStringLiteral("已读")));
    snapshot(nav->view(), "chatkit-conversation.png");

    // The driver is away while three go out; back, it gets all three in order.
    driver.command("disconnect");
    ASSERT_TRUE(uitest::waitFor(
        [&] { return driver.count("DISCONNECTED") == 1 && !box->messaging()->isOnline(kSecond); }, kArrives));
    for (const QString& t : {QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三")}) {
        uitest::type(screen->inputTextView(), t);
        ASSERT_TRUE(uitest::tap(screen->sendButton()));
    }
    // Kept beside the sandbox's seeded picture and voice for the second account.
    ASSERT_TRUE(uitest::waitFor([&] { return box->messaging()->keptCount(kSecond) == 2 + 3; }, kArrives));
    driver.command("connect");
    ASSERT_TRUE(uitest::waitFor([&] { return driver.count("RECV " + QString(kFirst) + " ZV:TxtMsg") == 4; }, kArrives));
    const QStringList got = driver.linesStartingWith("RECV " + QString(kFirst) + " ZV:TxtMsg");
    EXPECT_TRUE(got[1].contains("\"一\"") && got[2].contains("\"二\"") && got[3].contains("\"三\""))
        << got.join('\n').toStdString();
}

// Three texts sent from the screen while another connection holds the engine's store: 删除 of
// the third takes that one only, from the screen and the engine; the others go once, in order.
TEST_F(KitEndToEndTest, DeletingTheThirdOfThreeTextsWrittenUnderALockTakesThatOneOnly)
{
    QString second;
    ASSERT_NO_FATAL_FAILURE(connectFirst(&second));
    ChatDriverProcess driver(box->messagingPort(), second);
    ASSERT_TRUE(uitest::waitFor([&] { return driver.count("CONNACK 0 " + QString(kSecond)) == 1; }, kArrives));
    auto nav = showInNavigation(ChatViewsKitConversationScreen::initWithConversationType(kit, 1, kSecond));
    auto* screen = dynamic_cast<ChatViewsKitConversationScreen*>(uitest::topController(nav.get()));
    ASSERT_TRUE(screen);
    const int before = int(texts(*screen).size());
    auto writer = std::make_unique<Zuvonet::testing::HeldWriter>(Zuvonet::GetMessageStore().DatabasePath());
    for (const QString& t : {QStringLiteral("甲"), QStringLiteral("乙"), QStringLiteral("丙")}) {
        uitest::type(screen->inputTextView(), t);
        ASSERT_TRUE(uitest::tap(screen->sendButton()));
    }
    ASSERT_EQ(texts(*screen).mid(before), (QStringList{"甲", "乙", "丙"}));
    screen->deleteMessage(screen->messages().last()->messageId);
    EXPECT_EQ(texts(*screen).mid(before), (QStringList{"甲", "乙"}));
    writer.reset();
    // A text after them: once it is there, whatever went before it has.
    uitest::type(screen->inputTextView(), QStringLiteral("丁"));
    ASSERT_TRUE(uitest::tap(screen->sendButton()));
    const QString received = "RECV " + QString(kFirst) + " ZV:TxtMsg";
    ASSERT_TRUE(
        uitest::waitFor([&] { return driver.linesStartingWith(received).join('\n').contains("丁"); }, kArrives));
    const QStringList got = driver.linesStartingWith(received);
    ASSERT_EQ(got.size(), 3) << got.join('\n').toStdString();
    EXPECT_TRUE(got[0].contains("\"甲\"") && got[1].contains("\"乙\"") && got[2].contains("\"丁\""))
        << got.join('\n').toStdString();
    EXPECT_EQ(texts(*screen).mid(before), (QStringList{"甲", "乙", "丁"}));
}

// A picture and a file written from the screen while another connection holds the engine's
// store show at once as being sent, under ids of their own; once the lock frees each is
// uploaded and goes once, and the rows the screen shows end sent under their rows' ids. With
// the screen closed meanwhile they go all the same.
TEST_F(KitEndToEndTest, PicturesAndFilesWrittenUnderALockShowAtOnceAndGoOnce)
{
    QString second;
    ASSERT_NO_FATAL_FAILURE(connectFirst(&second));
    ChatDriverProcess driver(box->messagingPort(), second);
    ASSERT_TRUE(uitest::waitFor([&] { return driver.count("CONNACK 0 " + QString(kSecond)) == 1; }, kArrives));
    const QString from = "RECV " + QString(kFirst) + " ";
    QTemporaryDir files;
    const QString path = files.filePath(QStringLiteral("种子清单.txt"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("玉米 20 斤\n").repeated(50));
    }
    for (const bool closed : {false, true}) {
        SCOPED_TRACE(closed ? "screen closed" : "screen open");
        auto nav = showInNavigation(ChatViewsKitConversationScreen::initWithConversationType(kit, 1, kSecond));
        auto* screen = dynamic_cast<ChatViewsKitConversationScreen*>(uitest::topController(nav.get()));
        ASSERT_TRUE(screen);
        const int before = int(screen->messages().size());
        const int pictures = driver.count(from + "ZV:ImgMsg"), sentFiles = driver.count(from + "ZV:FileMsg");
        auto writer = std::make_unique<Zuvonet::testing::HeldWriter>(Zuvonet::GetMessageStore().DatabasePath());
        QImage photo(80, 60, QImage::Format_RGB32);
        photo.fill(QColor(90, 150, 70));
        screen->sendPictures({photo}, false);
        screen->sendFile(path);
        ASSERT_EQ(int(screen->messages().size()), before + 2) << "shown at once";
        const auto written = screen->messages().mid(before);
        for (const auto& m : written) {
            EXPECT_EQ(m->sentStatus, ZVSentStatus::Sending);
            EXPECT_LT(m->messageId, -1) << "an id of its own";
        }
        EXPECT_NE(written[0]->messageId, written[1]->messageId);
        if (closed) {
            show(std::make_shared<ui::ViewController>());
            nav.reset();
            screen = nullptr;
        }
        writer.reset();
        ASSERT_TRUE(uitest::waitFor(
            [&] {
                return driver.count(from + "ZV:ImgMsg") == pictures + 1 &&
                       driver.count(from + "ZV:FileMsg") == sentFiles + 1;
            },
            kArrives))
            << driver.lines().join(QLatin1Char(10)).toStdString();
        if (screen) {
            EXPECT_TRUE(uitest::waitFor(
                [&] {
                    return written[0]->sentStatus == ZVSentStatus::Sent && written[1]->sentStatus == ZVSentStatus::Sent;
                },
                kArrives));
            for (const auto& m : written) {
                EXPECT_GT(m->messageId, 0) << "its row's id";
                EXPECT_GE(screen->messages().indexOf(m), before) << "the row follows";
            }
        }
        uitest::settle();
        EXPECT_EQ(driver.count(from + "ZV:ImgMsg"), pictures + 1) << "once";
        EXPECT_EQ(driver.count(from + "ZV:FileMsg"), sentFiles + 1) << "once";
    }
}

TEST_F(KitEndToEndTest, PicturesVoicesAndPlacesBothWaysThroughTheUploadHost)
{
    kit->setUserInfoDataSource(std::make_shared<Names>());
    QString second;
    ASSERT_NO_FATAL_FAILURE(connectFirst(&second));
    const QUrl upload(box->baseUrl(sandbox::Host::Upload));
    ChatDriverProcess driver(box->messagingPort(), second,
                             QStringLiteral("%1:%2").arg(upload.host()).arg(upload.port()));
    const QString from = "RECV " + QString(kFirst) + " ";
    // The sandbox's seeded picture and voice for the second account arrive first.
    ASSERT_TRUE(uitest::waitFor(
        [&] { return driver.count(from + "ZV:ImgMsg") == 1 && driver.count(from + "ZV:VcMsg") == 1; }, kArrives));

    auto nav = showInNavigation(ChatViewsKitConversationScreen::initWithConversationType(kit, 1, kSecond));
    auto* screen = dynamic_cast<ChatViewsKitConversationScreen*>(uitest::topController(nav.get()));
    ASSERT_TRUE(screen);
    screen->setTitle(QStringLiteral("玉米种植户老李"));

    // Ours: a picture (uploaded, then its address sent), a voice, a place.
    QImage photo(800, 600, QImage::Format_RGB32);
    photo.fill(QColor(90, 150, 70));
    screen->sendPictures({photo}, false);
    ASSERT_TRUE(uitest::waitFor([&] { return driver.count(from + "ZV:ImgMsg") == 2; }, kArrives))
        << "status " << screen->messages().last()->sentStatus << " "
        << driver.lines().join(QLatin1Char(10)).toStdString();
    const QString line = driver.linesStartingWith(from + "ZV:ImgMsg").last();
    const QJsonObject body = QJsonDocument::fromJson(line.mid(line.indexOf('{')).toUtf8()).object();
    const QUrl address(body.value("imageUri").toString());
    ASSERT_TRUE(address.isValid()) << line.toStdString();
    const auto fetched = sandboxtest::fetch(address);
    ASSERT_TRUE(fetched);
    EXPECT_EQ(QImage::fromData(*fetched).size(), QSize(800, 600));
    EXPECT_FALSE(QImage::fromData(QByteArray::fromBase64(body.value("content").toString().toLatin1())).isNull())
        << "the thumbnail travels in the body";
    ASSERT_TRUE(uitest::waitFor([&] { return screen->messages().last()->sentStatus == ZVSentStatus::Sent; }, kArrives));

    screen->sendVoice(pf::voiceSample(), 3);
    ASSERT_TRUE(uitest::waitFor([&] { return driver.count(from + "ZV:VcMsg") == 2; }, kArrives));
    const QString voiceLine = driver.linesStartingWith(from + "ZV:VcMsg").last();
    const QJsonObject voiceBody = QJsonDocument::fromJson(voiceLine.mid(voiceLine.indexOf('{')).toUtf8()).object();
    EXPECT_EQ(voiceBody.value("duration").toInt(), 3);
    EXPECT_TRUE(QByteArray::fromBase64(voiceBody.value("content").toString().toLatin1()).startsWith("#!AMR\n"));

    screen->sendPlace(31.82, 117.23, QStringLiteral("安徽省合肥市"));
    ASSERT_TRUE(uitest::waitFor([&] { return driver.count(from + "ZV:LBSMsg") == 1; }, kArrives));
    EXPECT_TRUE(driver.linesStartingWith(from + "ZV:LBSMsg").first().contains("安徽省合肥市"));

    // The peer's: a picture through the upload host, a voice from the sample, a place.
    QTemporaryDir files;
    QImage theirs(640, 480, QImage::Format_RGB32);
    theirs.fill(QColor(200, 170, 60));
    ASSERT_TRUE(theirs.save(files.filePath("big.jpg"), "JPEG"));
    ASSERT_TRUE(theirs.scaled(160, 120).save(files.filePath("thumb.jpg"), "JPEG"));
    const auto amr = ZVIMClient::encodeWAVEToAMR(pf::voiceSample(), 1, 16);
    ASSERT_TRUE(amr);
    QFile amrFile(files.filePath("voice.amr"));
    ASSERT_TRUE(amrFile.open(QIODevice::WriteOnly));
    amrFile.write(*amr);
    amrFile.close();
    const int before = int(screen->messages().size());
    driver.command(
        QStringLiteral("picture %1 %2 %3").arg(kFirst, files.filePath("big.jpg"), files.filePath("thumb.jpg")));
    driver.command(QStringLiteral("voice %1 %2 3").arg(kFirst, amrFile.fileName()));
    driver.command(QStringLiteral("place %1 30.5 114.3 武汉市洪山区").arg(kFirst));
    ASSERT_TRUE(uitest::waitFor([&] { return screen->messages().size() == before + 3; }, kArrives))
        <<
        [&] {
            QStringList n;
            for (int i = before; i < screen->messages().size(); ++i)
                n << screen->messages()[i]->objectName.value_or("?");
            return n.join(",").toStdString();
        }()
        << " "
        << driver.lines().filter(QRegularExpression("^(SENT|PICTURE|UNKNOWN)")).join(QLatin1Char(32)).toStdString();
    // The picture comes after its upload, maybe after the others.
    auto find = [&](auto pred) {
        for (int i = before; i < screen->messages().size(); ++i)
            if (pred(screen->messages()[i]->content.get()))
                return screen->messages()[i];
        return std::shared_ptr<ZVMessage>();
    };
    const auto picture = find([](ZVMessageContent* c) { return dynamic_cast<ZVImageMessage*>(c) != nullptr; });
    const auto voice = find([](ZVMessageContent* c) { return dynamic_cast<ZVVoiceMessage*>(c) != nullptr; });
    const auto place = find([](ZVMessageContent* c) { return dynamic_cast<ZVLocationMessage*>(c) != nullptr; });
    ASSERT_TRUE(picture && voice && place);
    auto* pictureContent = dynamic_cast<ZVImageMessage*>(picture->content.get());
    ASSERT_TRUE(pictureContent);
    EXPECT_EQ(pictureContent->thumbnailImage().size(), QSize(160, 120));
    auto* voiceContent = dynamic_cast<ZVVoiceMessage*>(voice->content.get());
    ASSERT_TRUE(voiceContent);
    pf::WaveFormat format;
    ASSERT_TRUE(pf::readWave(voiceContent->wavAudioData().value_or(QByteArray()), &format));
    EXPECT_GT(format.durationMs(), 2000);
    auto* placeContent = dynamic_cast<ZVLocationMessage*>(place->content.get());
    ASSERT_TRUE(placeContent);
    EXPECT_EQ(placeContent->locationName, "武汉市洪山区");
    uitest::settle();
    snapshot(nav->view(), "chatkit-media.png");

    // Played once: received status 2 in the store too.
    screen->tapMessage(voice->messageId);
    EXPECT_EQ(client->getMessage(voice->messageId)->receivedStatus, 2);
    ChatViewsKitMedia::stopPlaying();

    // The picture's original, downloaded for the viewer.
    screen->tapMessage(picture->messageId);
    uitest::settle();
    auto* viewer = dynamic_cast<ChatViewsKitPictureViewer*>(uitest::topController(nav.get()));
    ASSERT_TRUE(viewer);
    ASSERT_TRUE(uitest::waitFor([&] { return viewer->hasOriginal(); }, kArrives))
        << uitest::textOf(viewer->statusLabel()).toStdString();
    EXPECT_EQ(viewer->imageView()->image().size().width, 640);
}

}  // namespace
