// Pictures, voice, places and files in the kit's conversation screen over the fake
// engine: what each plug-in sends, the voice rules, played status, upload progress.

#include "chatkit/ChatViewsKitConversationScreen.h"
#include "chatkit/ChatViewsKitFiles.h"
#include "chatkit/ChatViewsKitMedia.h"
#include "chatkit/ChatViewsKitPickers.h"
#include "chatkit/ChatViewsKitPlace.h"
#include "messaging/client/content/ZVLocationFileMessages.h"
#include "messaging/client/content/ZVMediaMessages.h"
#include "messaging/client/records/ZVStatus.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Config.h"
#include "platform/media/CaptureDevice.h"
#include "platform/media/Location.h"
#include "platform/media/Photos.h"
#include "platform/ui/PhotoPicker.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Snapshot.h"
#include "tests/chatkit/KitFixture.h"
#include "tests/support/OwnFiles.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

namespace {

// Fixture for conversation-screen tests. open() shows conversation type 1 with target 10000002
// inside a navigation controller. storeReceived() seeds the fake engine's store before or after
// opening. sent() and cellOf() read back what the engine was handed and what the table draws.
// TearDown stops any playing voice and reloads the location device before the kit goes, so neither
// state reaches the next test.
class KitMediaTest : public KitTest {
protected:
    // Sets the fixture's screen before returning it, so cellOf() and the test bodies always work
    // on the last screen opened. nav is filled only when a pointer is passed.
    std::shared_ptr<ChatViewsKitConversationScreen> open(std::shared_ptr<ui::NavigationController>* nav = nullptr)
    {
        screen = ChatViewsKitConversationScreen::initWithConversationType(kit, 1, "10000002");
        screen->setTitle(QStringLiteral("老李"));
        auto n = showNav(screen);
        if (nav)
            *nav = n;
        return screen;
    }
    void TearDown() override
    {
        ChatViewsKitMedia::stopPlaying();
        pf::LocationDevice::shared().reload();
        KitTest::TearDown();
    }
    // What was sent, in order.
    std::vector<std::shared_ptr<ZVMessageContent>> sent() const
    {
        std::vector<std::shared_ptr<ZVMessageContent>> out;
        // Each held entry is one message handed to the engine, in the order it was handed. Tests
        // that clear held start counting again from zero.
        for (const auto& h : engine->held)
            out.push_back(h.message->content);
        return out;
    }
    ChatViewsKitMessageCell* cellOf(qint64 id)
    {
        // The row is looked up on every call, so the index follows any reload of the screen's
        // messages. The result is null when the id is not shown or the cell is not a message cell.
        for (int row = 0; row < int(screen->messages().size()); ++row)
            if (screen->messages()[row]->messageId == id)
                return dynamic_cast<ChatViewsKitMessageCell*>(
                    screen->conversationMessageTableView()->cellForRowAtIndexPath(ui::IndexPath(0, row)));
        return nullptr;
    }
    std::shared_ptr<ZVMessage> storeReceived(std::shared_ptr<ZVMessageContent> content, qint64 time)
    {
        // Ids come from engine->nextId, so they never repeat within one engine. A message stored
        // before open() is part of the screen's first read.
        auto m = std::make_shared<ZVMessage>(1, QString("10000002"), ZVMessage::Receive, engine->nextId++, content);
        m->objectName = content->objectName();
        m->senderUserId = QString("10000002");
        // The sent time decides where the message sits among the others, so tests pass rising
        // times to fix the order.
        m->sentTime = time;
        engine->messages[FakeChatEngine::key(1, "10000002")] << m;
        return m;
    }
    static QImage picture(QColor c, QSize size = {300, 200})
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(c);
        return image;
    }

    // Null until open() is called.
    std::shared_ptr<ChatViewsKitConversationScreen> screen;
};

TEST_F(KitMediaTest, EachPlugInSendsItsKind)
{
    std::shared_ptr<ui::NavigationController> nav;
    open(&nav);
    // The plus button shows the board. Its four buttons carry kTitles in order, and the steps
    // below use 0 for photos, 1 for the camera, 2 for the place and 3 for the file.
    ASSERT_TRUE(uitest::tap(screen->plusButton()));
    ASSERT_FALSE(screen->pluginBoard()->isHidden());
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(uitest::textOf(screen->pluginBoard()->button(i)), ChatViewsKitPluginBoard::kTitles[i]);

    // 拍摄: the viewfinder, then the shot to keep or take again; the kept one goes out
    // and into the album.
    pf::Config::shared().setDevice(
        QJsonObject{{"camera", QJsonObject{{"available", true}, {"authorization", "authorized"}}}});
    // The album size is taken before the shot, so the kept shot's save shows as before + 1.
    const size_t before = pf::PhotoLibrary::shared().cameraRollAssets().size();
    ASSERT_TRUE(uitest::tap(screen->pluginBoard()->button(1)));
    uitest::settle();
    auto* camera = dynamic_cast<ChatViewsKitCameraScreen*>(uitest::topController(nav.get()));
    ASSERT_TRUE(camera);
    EXPECT_TRUE(camera->isViewfinderRunning());
    EXPECT_FALSE(camera->pictureView()->image().isNull()) << "the viewfinder shows what the camera sees";
    EXPECT_TRUE(camera->useButton()->isHidden());
    // Taking a shot stops the viewfinder and shows the keep and retake buttons in place of the
    // running preview.
    ASSERT_TRUE(uitest::tap(camera->shutterButton()));
    EXPECT_TRUE(camera->hasShot());
    EXPECT_FALSE(camera->isViewfinderRunning());
    EXPECT_FALSE(camera->useButton()->isHidden());
    EXPECT_EQ(uitest::textOf(camera->useButton()), "使用照片");
    EXPECT_EQ(uitest::textOf(camera->retakeButton()), "重拍");
    shoot(window(), "kit_camera_shot");
    // Retaking drops the shot and restarts the viewfinder, and still nothing has been handed to
    // the engine.
    ASSERT_TRUE(uitest::tap(camera->retakeButton()));
    EXPECT_FALSE(camera->hasShot());
    EXPECT_TRUE(camera->isViewfinderRunning());
    EXPECT_TRUE(sent().empty()) << "nothing goes out before the user keeps a shot";
    ASSERT_TRUE(uitest::tap(camera->shutterButton()));
    // Keeping the shot pops back to the conversation and sends one image message. The image is not
    // full size, and a copy goes to the album.
    ASSERT_TRUE(uitest::tap(camera->useButton()));
    uitest::settle();
    EXPECT_EQ(uitest::topController(nav.get()), screen.get());
    ASSERT_EQ(sent().size(), 1u);
    auto* shot = dynamic_cast<ZVImageMessage*>(sent()[0].get());
    ASSERT_TRUE(shot);
    EXPECT_FALSE(shot->originalImage.isNull());
    EXPECT_FALSE(shot->isFull());
    EXPECT_EQ(pf::PhotoLibrary::shared().cameraRollAssets().size(), before + 1);

    // 照片: two chosen with "原图", each its own full-size message.
    pf::PhotoLibrary::shared().saveImage(picture(Qt::red));
    pf::PhotoLibrary::shared().saveImage(picture(Qt::green));
    ASSERT_TRUE(uitest::tap(screen->pluginBoard()->button(0)));
    uitest::settle();
    auto pickerNav = std::dynamic_pointer_cast<ui::NavigationController>(screen->presentedViewController());
    ASSERT_TRUE(pickerNav);
    auto picker = std::dynamic_pointer_cast<ui::PhotoPickerController>(pickerNav->viewControllers().front());
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->model().options().maxImagesCount, 9);
    const auto roll = picker->shownAssets();
    ASSERT_GE(roll.size(), 2u);
    // Both of the newest two are picked, and asking for the original photo makes each one its own
    // full-size message. sent() then holds 1 + 2 = 3.
    picker->model().toggle(roll[roll.size() - 1]);
    picker->model().toggle(roll[roll.size() - 2]);
    picker->model().setSelectOriginalPhoto(true);
    picker->done();
    uitest::settle();
    ASSERT_EQ(sent().size(), 3u);
    for (int i : {1, 2}) {
        auto* p = dynamic_cast<ZVImageMessage*>(sent()[i].get());
        ASSERT_TRUE(p);
        EXPECT_TRUE(p->isFull());
    }

    // 位置: the device's place, its name from the geocoder, the map drawn here.
    pf::LocationDevice::shared().configure(QJsonObject{{"authorization", "whenInUse"},
                                                       {"latitude", 31.82},
                                                       {"longitude", 117.23},
                                                       {"locality", "合肥市"},
                                                       {"administrativeArea", "安徽省"}});
    // The place picker appears only after the location answers, so the test polls until it is the
    // top controller.
    ASSERT_TRUE(uitest::tap(screen->pluginBoard()->button(2)));
    ChatViewsKitPlacePicker* placePicker = nullptr;
    ASSERT_TRUE(uitest::waitFor([&] {
        placePicker = dynamic_cast<ChatViewsKitPlacePicker*>(uitest::topController(nav.get()));
        return placePicker != nullptr;
    }));
    // The address is the administrative area followed by the locality, 安徽省 then 合肥市, with nothing
    // between them.
    EXPECT_EQ(placePicker->addressLabel()->text(), "安徽省合肥市");
    EXPECT_FALSE(placePicker->mapView()->image().isNull());
    shoot(window(), "kit_place_picker");
    // The picker shows the place, but nothing goes out until its send button is tapped.
    EXPECT_EQ(sent().size(), 3u) << "nothing goes out before 发送";
    ASSERT_TRUE(uitest::tap(placePicker->sendButton()));
    ASSERT_TRUE(uitest::waitFor([&] { return sent().size() == 4; }));
    EXPECT_EQ(uitest::topController(nav.get()), screen.get());
    auto* place = dynamic_cast<ZVLocationMessage*>(sent()[3].get());
    ASSERT_TRUE(place);
    EXPECT_EQ(place->location, (ZVCoordinate{31.82, 117.23}));
    EXPECT_EQ(place->locationName, "安徽省合肥市");
    // The thumbnail is the very picture ChatViewsKitMapPicture::draw gives for the same
    // coordinates at its default size.
    EXPECT_EQ(place->thumbnailImage, ChatViewsKitMapPicture::draw(31.82, 117.23)) << "already 816 x 480";

    // 文件: a file of the user's documents.
    UserHome home;
    // The document goes under the temporary home's Documents, so the chooser lists it without
    // touching the machine's real home.
    QDir().mkpath(home.path() + "/Documents");
    QFile doc(home.path() + "/Documents/施肥表.xlsx");
    ASSERT_TRUE(doc.open(QIODevice::WriteOnly));
    doc.write(QByteArray(2048, 'x'));
    doc.close();
    ASSERT_TRUE(uitest::tap(screen->pluginBoard()->button(3)));
    uitest::settle();
    auto* chooser = dynamic_cast<ChatViewsKitFileChooser*>(uitest::topController(nav.get()));
    ASSERT_TRUE(chooser);
    // The file is chosen by its full path's index in files(). The message then carries the base
    // name, the 2048 bytes written and the extension as its type.
    chooser->choose(int(chooser->files().indexOf(doc.fileName())));
    uitest::settle();
    ASSERT_EQ(sent().size(), 5u);
    auto* file = dynamic_cast<ZVFileMessage*>(sent()[4].get());
    ASSERT_TRUE(file);
    EXPECT_EQ(file->name, "施肥表.xlsx");
    EXPECT_EQ(file->size, 2048);
    EXPECT_EQ(file->type, "xlsx");
    EXPECT_EQ(uitest::topController(nav.get()), screen.get());
    // The upload callbacks are the camera shot, the two photos and the file, 1 + 2 + 1 = 4. The
    // place registers no progress.
    QFile::remove(doc.fileName());

    // Pictures and files went the upload road, the place the plain one.
    EXPECT_EQ(engine->progresses.size(), 4u);
}

// Leaving the camera or the place picker without keeping anything sends nothing.
TEST_F(KitMediaTest, PickersLeftWithoutKeepingSendNothing)
{
    std::shared_ptr<ui::NavigationController> nav;
    open(&nav);
    pf::Config::shared().setDevice(
        QJsonObject{{"camera", QJsonObject{{"available", true}, {"authorization", "authorized"}}}});
    // Camera and location are both set up front, so each way out below gets as far as its own
    // cancel.
    pf::LocationDevice::shared().configure(QJsonObject{
        {"authorization", "whenInUse"}, {"latitude", 31.82}, {"longitude", 117.23}, {"locality", "合肥市"}});
    // There are three ways out: the camera cancelled before a shot, the camera left through the
    // back button after a shot but before keeping it, and the place picker cancelled. Each lambda
    // returns whether it reached its way out.
    const std::function<bool()> leaves[] = {
        [&] {
            screen->takePicture();
            uitest::settle();
            auto* camera = dynamic_cast<ChatViewsKitCameraScreen*>(uitest::topController(nav.get()));
            return camera && uitest::tap(camera->cancelButton());
        },
        [&] {
            screen->takePicture();
            uitest::settle();
            auto* camera = dynamic_cast<ChatViewsKitCameraScreen*>(uitest::topController(nav.get()));
            return camera && uitest::tap(camera->shutterButton()) && uitest::tap(nav->navigationBar()->backItemView());
        },
        [&] {
            screen->sendCurrentLocation();
            ChatViewsKitPlacePicker* picker = nullptr;
            return uitest::waitFor([&] {
                       picker = dynamic_cast<ChatViewsKitPlacePicker*>(uitest::topController(nav.get()));
                       return picker != nullptr;
                   }) &&
                   uitest::tap(picker->cancelButton());
        },
    };
    // sent() is never cleared here, so checking it empty after every step proves that none of the
    // three ways sent anything. The capture count proves the viewfinder was stopped on each way
    // out, not only hidden.
    for (size_t i = 0; i < std::size(leaves); ++i) {
        ASSERT_TRUE(leaves[i]()) << i;
        uitest::settle();
        EXPECT_EQ(uitest::topController(nav.get()), screen.get()) << i;
        EXPECT_TRUE(sent().empty()) << i;
        EXPECT_EQ(pf::CaptureSession::runningCount(), 0) << i << ": the viewfinder stopped";
    }
}

TEST_F(KitMediaTest, PlaceDeniedSaysSoAndSendsNothing)
{
    open();
    // Coordinates are given but the authorization is denied. The screen must show its HUD text and
    // send nothing.
    pf::LocationDevice::shared().configure(QJsonObject{{"authorization", "denied"}, {"latitude", 1}, {"longitude", 2}});
    screen->sendCurrentLocation();
    // The denial arrives after the request, so the test waits for the HUD text instead of reading
    // it at once.
    ASSERT_TRUE(uitest::waitFor([] { return ui::ProgressHUD::lastText() == "请在设置中允许使用位置"; }));
    EXPECT_TRUE(sent().empty());
}

TEST_F(KitMediaTest, VoiceRules)
{
    // A null seconds value means nothing may be sent. An empty hud means the HUD is not checked
    // for that row.
    struct Row {
        const char* name;
        long long holdMs;
        bool slideUp;
        std::optional<qint64> seconds;  // what is sent
        QString hud;
    };
    // Each row gives a hold and its result. 500 ms is too short and shows kTooShort. 1000 ms sends
    // 1 second. Sliding up cancels even after 3000 ms. 61000 ms sends 60 seconds, so a recording
    // stops at 60 seconds.
    const Row rows[] = {
        {"half a second: too short", 500, false, std::nullopt, ChatViewsKitVoiceInput::kTooShort},
        {"one second", 1000, false, 1, {}},
        {"slid up: cancelled", 3000, true, std::nullopt, {}},
        {"61 seconds: sent at 60", 61000, false, 60, {}},
    };
    open();
    // The voice button swaps the text view for the hold-to-talk button.
    ASSERT_TRUE(uitest::tap(screen->voiceButton()));
    EXPECT_FALSE(screen->holdButton()->isHidden());
    EXPECT_TRUE(screen->inputTextView()->isHidden());
    for (const Row& r : rows) {
        // A new fake clock for each row makes the held time exactly holdMs. Clearing held and the
        // HUD checks each row on its own.
        pf::ScopedFakeClock clock;
        engine->held.clear();
        ui::ProgressHUD::dismiss();
        auto* voice = screen->voiceInput();
        voice->press();
        EXPECT_EQ(voice->hint(), ChatViewsKitVoiceInput::kSlideUp) << r.name;
        EXPECT_FALSE(screen->recordingHint()->isHidden()) << r.name;
        if (r.slideUp) {
            // Sliding up while still pressed turns the hint into the release-to-cancel text before
            // the release.
            voice->move(true);
            EXPECT_EQ(screen->recordingHint()->text(), ChatViewsKitVoiceInput::kReleaseToCancel) << r.name;
        }
        clock->advance(r.holdMs);
        voice->release();
        EXPECT_FALSE(voice->isRecording()) << r.name;
        EXPECT_TRUE(screen->recordingHint()->isHidden()) << r.name;
        ASSERT_EQ(sent().size(), r.seconds ? 1u : 0u) << r.name;
        if (r.seconds) {
            auto* v = dynamic_cast<ZVVoiceMessage*>(sent()[0].get());
            ASSERT_TRUE(v) << r.name;
            EXPECT_EQ(v->duration, *r.seconds) << r.name;
            pf::WaveFormat f;
            // The wave data itself lasts as long as the sent duration. For the 61-second row that
            // is 60000 ms, so the audio is cut too, not only the number.
            ASSERT_TRUE(pf::readWave(v->wavAudioData().value_or(QByteArray()), &f)) << r.name;
            EXPECT_EQ(f.durationMs(), *r.seconds * 1000) << r.name;
            // The body carries AMR: the converter ran.
            const QJsonObject body = QJsonDocument::fromJson(*v->encode()).object();
            EXPECT_TRUE(QByteArray::fromBase64(body.value("content").toString().toLatin1()).startsWith("#!AMR\n"));
        }
        if (!r.hud.isEmpty()) {
            EXPECT_EQ(ui::ProgressHUD::lastText(), r.hud) << r.name;
        }
    }
}

TEST_F(KitMediaTest, AVoicePlaysOnceAtATimeAndIsMarkedPlayed)
{
    // The fake clock drives both the wave animation and the end of playback, so the advances below
    // are exact.
    pf::ScopedFakeClock clock;
    const QByteArray wave = pf::makeWave(QByteArray(16000 * 2, '\1'));  // 2 s
    auto first = storeReceived(ZVVoiceMessage::messageWithAudio(wave, 2), 1000);
    auto second = storeReceived(ZVVoiceMessage::messageWithAudio(pf::makeWave(QByteArray(16000, '\2')), 1), 2000);
    open();
    // An unplayed received voice shows the red dot, and its summary gives its duration in seconds.
    auto* cell = cellOf(first->messageId);
    ASSERT_TRUE(cell);
    EXPECT_FALSE(cell->unplayedDot()->isHidden()) << "a red dot until played";
    EXPECT_EQ(cell->mediaView()->summary(), "voice 2\"");

    // Tapping plays the voice, sets receivedStatus to 2 on the message and logs one
    // received-status call with its id and 2. The dot goes away.
    screen->tapMessage(first->messageId);
    EXPECT_EQ(first->receivedStatus, 2);
    EXPECT_EQ(engine->logged("received status"), QStringList{QString("received status %1 2").arg(first->messageId)});
    EXPECT_TRUE(cellOf(first->messageId)->unplayedDot()->isHidden());
    EXPECT_EQ(ChatViewsKitMedia::playingMessageId(), first->messageId);
    // The playing bubble's waves go round as it plays.
    EXPECT_EQ(cellOf(first->messageId)->mediaView()->summary(), "voice 2\" playing 1");
    // Every 300 ms the playing bubble's wave frame moves 1, 2, 3 and then back to 1. The other
    // voice's bubble stays still.
    clock->advance(300);
    EXPECT_EQ(cellOf(first->messageId)->mediaView()->summary(), "voice 2\" playing 2");
    clock->advance(300);
    EXPECT_EQ(cellOf(first->messageId)->mediaView()->summary(), "voice 2\" playing 3");
    clock->advance(300);
    EXPECT_EQ(cellOf(first->messageId)->mediaView()->summary(), "voice 2\" playing 1");
    EXPECT_EQ(cellOf(second->messageId)->mediaView()->summary(), "voice 1\"");

    // At 900 + 500 = 1400 ms into the first voice's 2 seconds, tapping the second switches
    // playback to it. After 1000 ms more, the 1-second voice has ended and nothing plays.
    clock->advance(500);
    screen->tapMessage(second->messageId);
    EXPECT_EQ(ChatViewsKitMedia::playingMessageId(), second->messageId) << "the second stops the first";
    clock->advance(1000);
    EXPECT_EQ(ChatViewsKitMedia::playingMessageId(), 0);

    screen->tapMessage(first->messageId);
    // Two calls are logged, one for the first voice and one for the second. Tapping the already
    // played first voice adds none.
    EXPECT_EQ(engine->logged("received status").size(), 2) << "a played voice is not marked again";
    // Tapping the voice that is playing stops it, and its bubble goes back to the still summary.
    screen->tapMessage(first->messageId);
    EXPECT_EQ(ChatViewsKitMedia::playingMessageId(), 0) << "a second tap stops it";
    EXPECT_EQ(cellOf(first->messageId)->mediaView()->summary(), "voice 2\"");
}

TEST_F(KitMediaTest, LeavingTheScreenStopsTheVoice)
{
    pf::ScopedFakeClock clock;
    auto voice = storeReceived(ZVVoiceMessage::messageWithAudio(pf::makeWave(QByteArray(16000 * 3, '\1')), 3), 1000);
    std::shared_ptr<ui::NavigationController> nav;
    open(&nav);
    screen->tapMessage(voice->messageId);
    ASSERT_EQ(ChatViewsKitMedia::playingMessageId(), voice->messageId);
    // Another screen goes over it.
    nav->pushViewController(std::make_shared<ui::ViewController>(), false);
    EXPECT_EQ(ChatViewsKitMedia::playingMessageId(), 0);
    EXPECT_FALSE(ChatViewsKitMedia::player().isPlaying());
}

TEST_F(KitMediaTest, UploadProgressShowsOnTheBubbleUntilTheSendEnds)
{
    open();
    // One picture, not full size. It is held by the engine with a progress callback stored under
    // its message id.
    screen->sendPictures({picture(Qt::blue)}, false);
    ASSERT_EQ(engine->held.size(), 1u);
    const qint64 id = engine->held[0].message->messageId;
    // The bubble shows 0% before any progress. Calling the stored callback with 40 shows 40%.
    EXPECT_EQ(cellOf(id)->mediaView()->summary(), "picture 0%");
    engine->progresses[id](40);
    EXPECT_EQ(cellOf(id)->mediaView()->summary(), "picture 40%");
    // Once the send is answered, the percentage leaves the bubble.
    engine->answerSend(true);
    EXPECT_EQ(cellOf(id)->mediaView()->summary(), "picture");

    // A file that cannot be read is not sent.
    screen->sendFile(pf::AppHome::documentsPath() + "/none.pdf");
    EXPECT_EQ(ui::ProgressHUD::lastText(), "文件无法发送");
    EXPECT_EQ(engine->held.size(), 0u);
}

// A file the upload host takes nothing that large of, a host with no room left, a file changed
// on the disk since it was chosen: the person is told which, when it fails and again when sent
// again it fails again; a failure of another kind says none of these.
TEST_F(KitMediaTest, AFileTheUploadCannotSendSaysWhy)
{
    using Screen = ChatViewsKitConversationScreen;
    // Each upload error code is paired with the screen text that must name it.
    const struct {
        const char* name;
        int code;
        QString text;
    } rows[] = {
        {"over the host's limit", ZVUploadError::TooLarge, Screen::kTooLargeToUploadText},
        {"the host's space full", ZVUploadError::QuotaFull, Screen::kUploadSpaceFullText},
        {"changed on the disk since it was chosen", ZVUploadError::FileChanged, Screen::kFileChangedText},
    };
    open();
    const QString path = pf::AppHome::documentsPath() + "/收成照片合集.zip";
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(1000, 'z'));
    }
    qint64 id = 0;
    // Takes the single held send and clears held, so the resend is the only entry next time. It
    // marks the message failed, calls the send's failure callback with the code and keeps the id
    // for cellOf().
    const auto failWith = [&](int code) {
        ASSERT_EQ(engine->held.size(), 1u);
        auto h = engine->held.front();
        engine->held.clear();
        h.message->sentStatus = ZVSentStatus::Failed;
        h.failed(code, h.message);
        id = h.message->messageId;
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ui::ProgressHUD::reset();
        screen->sendFile(path);
        // The first failure uses code 30003, and none of the three texts may show for it.
        ASSERT_NO_FATAL_FAILURE(failWith(30003));
        for (const auto& other : rows)
            EXPECT_NE(ui::ProgressHUD::lastText(), other.text) << "a failure of another kind";
        // Tapping the failed bubble sends again. That resend fails with the row's code and must
        // show the row's text as an error HUD.
        ASSERT_TRUE(cellOf(id) && cellOf(id)->onFailedTap);
        cellOf(id)->onFailedTap();
        ASSERT_NO_FATAL_FAILURE(failWith(row.code));
        EXPECT_EQ(ui::ProgressHUD::lastKind(), ui::HUDKind::Error);
        EXPECT_EQ(ui::ProgressHUD::lastText(), row.text);
        // The HUD is reset before the second resend, so the "told again" check reads a new showing
        // and not the one left from before.
        ui::ProgressHUD::reset();
        ASSERT_TRUE(cellOf(id) && cellOf(id)->onFailedTap);
        cellOf(id)->onFailedTap();
        ASSERT_NO_FATAL_FAILURE(failWith(row.code));
        EXPECT_EQ(ui::ProgressHUD::lastText(), row.text) << "told again";
    }
    QFile::remove(path);
}

TEST_F(KitMediaTest, TapsOpenTheViewerTheMapAndDownloadFiles)
{
    // A 1200 x 800 picture stored as received. The viewer first shows it without its original.
    auto pic = ZVImageMessage::messageWithImage(picture(Qt::darkGreen, {1200, 800}));
    auto pm = storeReceived(pic, 1000);
    QImage map = ChatViewsKitMapPicture::draw(30, 120);
    auto place = storeReceived(ZVLocationMessage::messageWithLocationImage(map, {30, 120}, QString("田头")), 2000);
    auto fileContent = std::make_shared<ZVFileMessage>();
    fileContent->name = QString("报告.pdf");
    fileContent->size = 5000;
    fileContent->fileUrl = QString("http://files/报告.pdf");
    auto fm = storeReceived(fileContent, 3000);
    std::shared_ptr<ui::NavigationController> nav;
    open(&nav);

    // Tapping the picture opens the viewer and starts a download recorded under the message id.
    screen->tapMessage(pm->messageId);
    uitest::settle();
    auto* viewer = dynamic_cast<ChatViewsKitPictureViewer*>(uitest::topController(nav.get()));
    ASSERT_TRUE(viewer);
    EXPECT_FALSE(viewer->hasOriginal());
    ASSERT_TRUE(engine->downloads.count(pm->messageId));
    const QString originalPath = pf::AppHome::documentsPath() + "/original.jpg";
    ASSERT_TRUE(picture(Qt::darkGreen, {1200, 800}).save(originalPath));
    // Completing the download with a saved 1200-wide file gives the viewer its original at full
    // width.
    engine->downloads[pm->messageId].done(originalPath);
    EXPECT_TRUE(viewer->hasOriginal());
    EXPECT_EQ(viewer->imageView()->image().size().width, 1200);
    const size_t inAlbum = pf::PhotoLibrary::shared().cameraRollAssets().size();
    // Saving from the viewer adds one asset to the album.
    viewer->save();
    EXPECT_EQ(pf::PhotoLibrary::shared().cameraRollAssets().size(), inAlbum + 1);
    QFile::remove(originalPath);
    nav->popViewControllerAnimated(false);
    uitest::settle();

    // Tapping the place opens the map screen, named with the place name the message carries.
    screen->tapMessage(place->messageId);
    uitest::settle();
    auto* mapScreen = dynamic_cast<ChatViewsKitMapScreen*>(uitest::topController(nav.get()));
    ASSERT_TRUE(mapScreen);
    EXPECT_EQ(mapScreen->nameLabel()->text(), "田头");
    nav->popViewControllerAnimated(false);
    uitest::settle();

    // Tapping the file starts its download. Progress 30 shows 5000 bytes as 4.9 KB (5000 / 1024 ≈
    // 4.88) with 30%.
    screen->tapMessage(fm->messageId);
    ASSERT_TRUE(engine->downloads.count(fm->messageId));
    engine->downloads[fm->messageId].progress(30);
    EXPECT_EQ(cellOf(fm->messageId)->mediaView()->summary(), "file 报告.pdf 4.9 KB 30%");
    // The engine names the place from the folder the app was started in; the notice names
    // it in full, since the app's home is not the documents folder the person opens.
    const QString downloaded = pf::AppHome::documentsPath() + "/MyFile/报告.pdf";
    UserHome::write(downloaded, 5000);
    // The engine reports the path relative to the current folder. The notice must still give the
    // absolute path, which starts with '/'.
    engine->downloads[fm->messageId].done(QDir::current().relativeFilePath(downloaded));
    const QString inFull = QFileInfo(downloaded).absoluteFilePath();
    ASSERT_TRUE(inFull.startsWith('/'));
    EXPECT_EQ(ui::ProgressHUD::lastText(), "已下载到 " + inFull);
    EXPECT_EQ(cellOf(fm->messageId)->mediaView()->summary(), "file 报告.pdf 4.9 KB");
    // Tapping the downloaded file again shows where it lies.
    screen->tapMessage(fm->messageId);
    EXPECT_EQ(ui::ProgressHUD::lastText(), "文件位于 " + inFull);
    QFile::remove(downloaded);
}

// The app's home is not where the person's file chooser starts: a path is named in full.
TEST(FilePlaceTest, APathIsShownInFullWhereverTheAppWasStarted)
{
    // The documents folder is made absolute and cleaned, so each expected path below can be built
    // from it.
    const QString docs = QDir::cleanPath(QFileInfo(pf::AppHome::documentsPath()).absoluteFilePath());
    ASSERT_TRUE(docs.startsWith('/'));
    // Relative paths are resolved against the current folder, and "." and ".." are removed. A path
    // outside the app's home is kept as it is. A sibling of the app root whose name starts the
    // same is made absolute but stays a sibling. An empty path stays empty.
    const struct {
        const char* name;
        QString path, shown;
    } cases[] = {
        {"absolute", docs + "/MyFile/a.pdf", docs + "/MyFile/a.pdf"},
        {"from the start folder", QDir::current().relativeFilePath(docs + "/MyFile/a.pdf"), docs + "/MyFile/a.pdf"},
        {"with a detour", docs + "/MyFile/../MyFile/./a.pdf", docs + "/MyFile/a.pdf"},
        {"the user's own file", "/srv/farm/计划.pdf", "/srv/farm/计划.pdf"},
        {"beside the home, sharing its name's start", pf::AppHome::root() + "-2/a.pdf",
         QDir::cleanPath(QFileInfo(pf::AppHome::root()).absoluteFilePath()) + "-2/a.pdf"},
        {"nothing", "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChatViewsKitFiles::shownPath(c.path), c.shown) << c.name;
}

// Also when it was kept under a home given relative to the folder the app started in.
TEST_F(KitMediaTest, AnOwnPictureShowsItsLocalCopyWithoutADownload)
{
    // The temporary home lies under the current folder, so a path into it can be given relative
    // without "..".
    QTemporaryDir relativeHome(QDir::current().filePath("kit-home-XXXXXX"));
    ASSERT_TRUE(relativeHome.isValid());
    const QString inRelativeHome = relativeHome.filePath("Library/Caches/Zuvonet/me/ZVImageCache/Image_7");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(inRelativeHome).path()));
    const struct {
        const char* name;
        QString file, kept;
    } rows[] = {
        {"kept in full", pf::AppHome::documentsPath() + "/own.jpg", pf::AppHome::documentsPath() + "/own.jpg"},
        {"kept relative", inRelativeHome, QDir::current().relativeFilePath(inRelativeHome)},
    };
    std::vector<qint64> ids;
    for (const auto& row : rows) {
        // A relative kept path must go down from the current folder only. With ".." the row would
        // test another case.
        ASSERT_FALSE(row.kept.contains("..")) << row.name;
        ASSERT_TRUE(picture(Qt::magenta, {900, 600}).save(row.file, "JPG")) << row.name;
        // Each picture is an own message, already sent, whose image URI is either the absolute or
        // the relative path.
        auto content = ZVImageMessage::messageWithImageURI(row.kept);
        auto m = std::make_shared<ZVMessage>(1, QString("10000002"), ZVMessage::Send, engine->nextId++, content);
        m->sentStatus = ZVSentStatus::Sent;
        engine->messages[FakeChatEngine::key(1, "10000002")] << m;
        ids.push_back(m->messageId);
    }
    std::shared_ptr<ui::NavigationController> nav;
    open(&nav);
    // Each own picture opens with its original at 900 wide and asks the engine for no download.
    for (size_t i = 0; i < ids.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        screen->tapMessage(ids[i]);
        uitest::settle();
        auto* viewer = dynamic_cast<ChatViewsKitPictureViewer*>(uitest::topController(nav.get()));
        ASSERT_TRUE(viewer);
        EXPECT_TRUE(viewer->hasOriginal());
        EXPECT_EQ(viewer->imageView()->image().size().width, 900);
        EXPECT_TRUE(engine->downloads.empty());
        nav->popViewControllerAnimated(false);
        uitest::settle();
        QFile::remove(rows[i].file);
    }
}

// A peer chooses a place's or a file's name: one of 5 MB is laid out no further than the
// bubble's one line needs, at every paint; a short one shows whole.
TEST_F(KitMediaTest, ANameOfAnyLengthLaysOutABoundedPartOfIt)
{
    // A very long name made by repeating a short mixed-script pattern.
    const QString huge = QString("大棚a").repeated(5 * 1024 * 1024 / 4);  // 5 MB in UTF-8
    auto placeNamed = [](const QString& name) {
        return ZVLocationMessage::messageWithLocationImage(ChatViewsKitMapPicture::draw(31, 117, 300, 200),
                                                           ZVCoordinate{31, 117}, name);
    };
    auto fileNamed = [](const QString& name) {
        auto file = std::make_shared<ZVFileMessage>();
        file->name = name;
        file->size = 2048;
        file->type = QString("pdf");
        return file;
    };
    struct Row {
        const char* name;
        std::shared_ptr<ZVMessageContent> content;
        QString shownStart, shownEnd;
        bool whole;
    };
    // A long place keeps its start and ends with "…". A long file keeps its start and its end, up
    // to ".pdf". Short names show whole with no "…".
    const Row rows[] = {
        {"a place of 5 MB", placeNamed(huge), "大棚a大棚", QString(QChar(0x2026)), false},
        {"a file of 5 MB keeps its end", fileNamed(huge + ".pdf"), "大棚a", "a.pdf", false},
        {"a short place", placeNamed("合肥"), "合肥", "合肥", true},
        {"a short file", fileNamed("种植记录.pdf"), "种植记录.pdf", "种植记录.pdf", true},
    };
    std::vector<qint64> ids;
    for (const auto& row : rows)
        ids.push_back(storeReceived(row.content, 1000 + qint64(ids.size()))->messageId);
    open();
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].name);
        auto* cell = cellOf(ids[i]);
        ASSERT_TRUE(cell);
        auto* media = cell->mediaView();
        // Two paints per bubble. Each one must lay out at most 2 * kNameEnds units, so the bound
        // holds on every paint and not only the first.
        for (int paint = 0; paint < 2; ++paint) {
            media->grab();
            EXPECT_GT(media->nameLaidOut(), 0);
            EXPECT_LE(media->nameLaidOut(), 2 * ChatViewsKitMediaView::kNameEnds);
            EXPECT_TRUE(media->drawnName().startsWith(rows[i].shownStart)) << media->drawnName().left(20).toStdString();
            EXPECT_TRUE(media->drawnName().endsWith(rows[i].shownEnd)) << media->drawnName().right(20).toStdString();
            EXPECT_EQ(media->drawnName().contains(QChar(0x2026)), !rows[i].whole);
        }
    }
}

// A place sent with a name of any length goes out, is kept and shows with a bounded
// start of it: the coordinate whole, the name cut whole characters, marked with "…".
TEST_F(KitMediaTest, APlaceSentWithANameOfAnyLengthSendsABoundedStartOfIt)
{
    const QString huge = QString("大棚🌽a").repeated(5 * 1024 * 1024 / 8);  // 5 MB in UTF-8
    // The longest place name that goes out unchanged.
    const int max = ChatViewsKitConversationScreen::kMaxPlaceName;
    const struct {
        const char* name;
        QString place, sent;
    } rows[] = {
        {"5 MB", huge, huge.left(max - 1) + QChar(0x2026)},
        {"an emoji across the cut", QString(max - 2, 'a') + "🌽b", QString(max - 2, 'a') + QChar(0x2026)},
        {"just at the limit", QString(max, 'a'), QString(max, 'a')},
        {"short", "安徽省合肥市", "安徽省合肥市"},
    };
    open();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        screen->sendPlace(31.82, 117.23, row.place);
        ASSERT_FALSE(engine->held.empty());
        const auto sent = engine->held.back().message;
        // Answering each send before the next keeps held.back() pointing at this row's message.
        engine->answerSend(true, 4000);
        auto* place = dynamic_cast<ZVLocationMessage*>(sent->content.get());
        ASSERT_TRUE(place);
        EXPECT_EQ(place->location.latitude, 31.82);
        EXPECT_EQ(place->location.longitude, 117.23);
        const QString name = place->locationName.value_or(QString());
        // The sizes are compared first, and a mismatch prints only 20 units from each end, so a
        // failure does not dump the 5 MB name.
        EXPECT_EQ(name.size(), row.sent.size());
        EXPECT_TRUE(name == row.sent) << name.left(20).toStdString() << " … " << name.right(20).toStdString();
        uitest::settle();
        auto* cell = cellOf(sent->messageId);
        ASSERT_TRUE(cell);
        // Even the name as kept and shown in the bubble is laid out within the same bound as a
        // received one.
        cell->mediaView()->grab();
        EXPECT_LE(cell->mediaView()->nameLaidOut(), 2 * ChatViewsKitMediaView::kNameEnds);
    }
}

// A place's name sent past its bound and a file's name laid out from its two ends are cut
// between characters: a flag, a family or a toned emoji across a cut stays out whole.
TEST_F(KitMediaTest, NamesAreCutBetweenCharacters)
{
    const QString flag = QStringLiteral("🇨🇳");                    // 4 units
    const QString family = QStringLiteral("👨‍👩‍👧");  // 8 units
    const QString toned = QStringLiteral("👍🏽");             // 4 units

    // A file's name: its first and last kNameEnds units at most, each cut between characters.
    const int ends = ChatViewsKitMediaView::kNameEnds;
    // 300 'm' keep the start's cut and the end's cut apart, so each row tests one cut alone.
    const QString middle(300, 'm');
    const struct {
        const char* name;
        QString file;
        int laidOut;
    } files[] = {
        {"a flag across the start's cut", QString(ends - 2, 'a') + flag + middle + ".pdf", 2 * ends - 2},
        {"a family across the start's cut", QString(ends - 3, 'a') + family + middle + ".pdf", 2 * ends - 3},
        {"a toned thumb across the start's cut", QString(ends - 2, 'a') + toned + middle + ".pdf", 2 * ends - 2},
        {"a flag across the end's cut", middle + flag + QString(ends - 2, 'z'), 2 * ends - 2},
        {"a family across the end's cut", middle + family + QString(ends - 3, 'z'), 2 * ends - 3},
        {"a toned thumb across the end's cut", middle + toned + QString(ends - 2, 'z'), 2 * ends - 2},
    };
    std::vector<qint64> ids;
    for (const auto& row : files) {
        auto file = std::make_shared<ZVFileMessage>();
        file->name = row.file;
        file->size = 2048;
        file->type = QString("pdf");
        ids.push_back(storeReceived(file, 1000 + qint64(ids.size()))->messageId);
    }
    open();
    for (size_t i = 0; i < std::size(files); ++i) {
        SCOPED_TRACE(files[i].name);
        auto* cell = cellOf(ids[i]);
        ASSERT_TRUE(cell);
        cell->mediaView()->grab();
        EXPECT_EQ(cell->mediaView()->nameLaidOut(), files[i].laidOut);
    }

    // A file's type: its first four units at most, cut between characters; the bubble
    // draws what the type so cut draws.
    const struct {
        const char* name;
        QString type, drawnAs;
    } types[] = {
        {"a family across the type's cut", "ab" + family, "ab"},
        {"a toned thumb across the type's cut", "abc" + toned, "abc"},
    };
    // The first file's bubble and the message it shows. drawnWith changes that message's type in
    // place and paints the bubble again.
    auto* bubble = cellOf(ids[0]);
    ASSERT_TRUE(bubble);
    ZVFileMessage* shown = nullptr;
    for (const auto& m : screen->messages())
        if (m->messageId == ids[0])
            shown = dynamic_cast<ZVFileMessage*>(m->content.get());
    ASSERT_TRUE(shown);
    auto drawnWith = [&](const QString& type) {
        shown->type = type;
        return bubble->mediaView()->grab().toImage();
    };
    // The type must change the picture, or the equal pictures below would prove nothing.
    ASSERT_FALSE(drawnWith("pdf") == drawnWith("ab")) << "the type is drawn";
    // Only the first four units of the type are drawn. "ab" plus the 8-unit family would split the
    // family at unit 4, so it draws as "ab". "abc" plus the toned thumb splits at unit 4 and draws
    // as "abc".
    for (const auto& row : types) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(drawnWith(row.type) == drawnWith(row.drawnAs))
            << "drawn otherwise than " << row.drawnAs.toStdString();
    }
    // The type is put back, so the message shows as stored.
    shown->type = QString("pdf");

    // A place's name past its bound goes out as its start and "…".
    const int max = ChatViewsKitConversationScreen::kMaxPlaceName;
    // max - 3 'a' plus a 4-unit flag is max + 1 units, and the max - 1 cut falls inside the flag,
    // so max - 3 'a' and "…" go out. The family row is max - 6 + 8 + 1 = max + 3, cut inside the
    // family, and sends max - 6 'a' and "…".
    const struct {
        const char* name;
        QString place, sent;
    } places[] = {
        {"a flag across the cut", QString(max - 3, 'a') + flag, QString(max - 3, 'a') + QChar(0x2026)},
        {"a family across the cut", QString(max - 6, 'a') + family + "b", QString(max - 6, 'a') + QChar(0x2026)},
        {"a toned thumb across the cut", QString(max - 3, 'a') + toned, QString(max - 3, 'a') + QChar(0x2026)},
    };
    for (const auto& row : places) {
        SCOPED_TRACE(row.name);
        screen->sendPlace(31.82, 117.23, row.place);
        ASSERT_FALSE(engine->held.empty());
        const auto sent = engine->held.back().message;
        engine->answerSend(true, 4000);
        auto* place = dynamic_cast<ZVLocationMessage*>(sent->content.get());
        ASSERT_TRUE(place);
        EXPECT_EQ(place->locationName.value_or(QString()), row.sent);
    }
}

TEST_F(KitMediaTest, SnapshotOfEveryKind)
{
    storeReceived(ZVTextMessage::messageWithContent(QStringLiteral("看看这块地")), 1000);
    storeReceived(ZVImageMessage::messageWithImage(ChatViewsKitMapPicture::draw(31, 117, 600, 400)), 2000);
    auto voice = storeReceived(ZVVoiceMessage::messageWithAudio(pf::voiceSample(), 3), 3000);
    // A peer's picture too large to decode: the placeholder.
    auto bigContent = std::make_shared<ZVImageMessage>();
    auto& big = bigContent;
    // A 4000 x 10 one-bit PNG, base64 in the JSON content field and decoded as a peer's picture.
    // Its thumbnail stays null, so the bubble shows the placeholder.
    big->decodeWithData(QJsonDocument(QJsonObject{{"content", QString::fromLatin1([] {
                                                       QImage huge(4000, 10, QImage::Format_Mono);
                                                       huge.fill(0);
                                                       QByteArray b;
                                                       QBuffer buf(&b);
                                                       buf.open(QIODevice::WriteOnly);
                                                       huge.save(&buf, "PNG");
                                                       return b.toBase64();
                                                   }())}})
                            .toJson());
    auto bigMessage = storeReceived(bigContent, 3500);
    auto fileContent = std::make_shared<ZVFileMessage>();
    fileContent->name = QString("种植记录.pdf");
    fileContent->size = 123456;
    fileContent->type = QString("pdf");
    storeReceived(fileContent, 3600);
    open();
    EXPECT_TRUE(bigContent->thumbnailImage().isNull()) << bigMessage->messageId << ": a placeholder shows";
    // A place and a voice are sent and answered, and a picture is left in flight at 40%, so the
    // snapshot holds sent, received and uploading bubbles together.
    screen->sendPlace(31.82, 117.23, QStringLiteral("安徽省合肥市"));
    engine->answerSend(true, 4000);
    screen->sendVoice(pf::voiceSample(), 12);
    engine->answerSend(true, 5000);
    screen->sendPictures({picture(Qt::darkCyan, {400, 300})}, false);
    engine->progresses[engine->held.back().message->messageId](40);
    uitest::settle();
    EXPECT_TRUE(ui::snapshot(window(), farmlink::test::ownFilePath("kit_media_conversation.png")));
    // A second snapshot with the plug-in board open over the same conversation.
    ASSERT_TRUE(uitest::tap(screen->plusButton()));
    uitest::settle();
    EXPECT_TRUE(ui::snapshot(window(), farmlink::test::ownFilePath("kit_media_board.png")));
    // The received voice is never tapped, so its received status stays 0 through both snapshots.
    EXPECT_EQ(voice->receivedStatus, 0);
}

}  // namespace
