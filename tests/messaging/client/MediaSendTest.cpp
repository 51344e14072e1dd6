// Picture and file sends on the fake core with a loopback upload host: already uploaded,
// full and scaled pictures, the local copy back after the send, upload failures, both
// upload-prepare forms, media downloads into the cache; through the facade, and the
// media service alone over a stand-in of the facade's store and send.
#include "messaging/client/content/ZVLocationFileMessages.h"
#include "messaging/client/content/ZVMediaMessages.h"
#include "messaging/client/content/ZVTextMessage.h"
#include "messaging/client/facade/ZVIMClient.h"
#include "messaging/client/facade/ZVMediaService.h"
#include "messaging/client/facade/ZVUserWrites.h"
#include "messaging/client/media/ZVAMRDataConverter.h"
#include "messaging/client/media/ZVFileUtility.h"
#include "messaging/client/media/ZVMediaUploader.h"
#include "messaging/client/navi/ZVNaviDataManager.h"
#include "messaging/client/records/ZVMessage.h"
#include "messaging/client/records/ZVStatus.h"
#include "platform/foundation/MainQueue.h"
#include "platform/net/HTTPClient.h"
#include "tests/messaging/client/FacadeSurroundings.h"
#include "tests/messaging/client/FakeCore.h"
#include "tests/messaging/client/TestFiles.h"
#include "tests/support/FakeApiServer.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <future>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <time.h>
#include <unistd.h>

namespace {

using farmlink::test::FakeApiServer;
using farmlink::test::StubReply;

// A solid-colour RGB32 picture of the given size for sends.
QImage sendPicture(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::darkYellow);
    return image;
}

// A facade on a fake core with a loopback upload host and a fake clock. heard records each
// callback as a text line, so a whole sequence of callbacks can be compared at once.
class MediaSendTest : public ::testing::Test {
protected:
    FacadeSurroundings around;
    FakeCore core;
    FakeApiServer uploads;
    std::shared_ptr<pf::FakeClock> clock = std::make_shared<pf::FakeClock>();
    std::shared_ptr<ZVIMClient> client;
    std::vector<std::string> heard;

    void SetUp() override
    {
        ASSERT_TRUE(uploads.start());
        // Every upload to "/" is answered with the name stored-1, the name the client then asks an
        // address for.
        uploads.setPathReply("/", StubReply::json(QJsonObject{{"name", "stored-1"}}));
        client = ZVIMClient::create(around.environment(&core, clock));
        client->initIMClientWithAppKey("key1");
        // The kept file opened before the case writes (a write meanwhile is kept).
        client->userWrites()->waitForKeeping();
        core.setInitialised(true);
        client->setCurrentUserId(QString("me"));
        ASSERT_TRUE(client->setServerInfo("nav.local:80", uploads.baseUrl().mid(7).chopped(1)));
        // Every SaveMessage answers row 42, so each message stored in these cases has id 42 and
        // the callbacks read "#42".
        core.setNumberAnswer("SaveMessage", 42);
    }
    void TearDown() override
    {
        // Settles before dropping the client, so queued sends and the main-queue work they post
        // finish while the fixture's members still exist.
        if (client)
            settle();
        client.reset();
        // What the test left unanswered is dropped while the fixture's members still exist.
        core.shutdown();
        pf::drainMainQueue();
    }
    void settle()
    {
        // The empty sync returns once everything queued on the send queue before it has run.
        // Draining the main queue afterwards runs what that work posted there.
        client->sendQueue().sync([] {});
        pf::drainMainQueue();
    }
    ZVIMClient::MediaProgress progress()
    {
        // Each callback becomes one line in heard: "progress p #id", "sent #id", or "error code
        // #id".
        return
            [this](int p, qint64 id) { heard.push_back("progress " + std::to_string(p) + " #" + std::to_string(id)); };
    }
    ZVIMClient::SendSuccess success()
    {
        return [this](qint64 id) { heard.push_back("sent #" + std::to_string(id)); };
    }
    ZVIMClient::SendError error()
    {
        return [this](int code, qint64 id) {
            heard.push_back("error " + std::to_string(code) + " #" + std::to_string(id));
        };
    }
    // Answers the token request, waits for the upload, answers the address request.
    void answerUpload(const std::string& url = "http://files/stored-1")
    {
        // The chain runs in order. The token answer starts the upload to the host, and the host's
        // name stored-1 leads to a GetDownloadUrl request. That address answer then leads to a
        // SendMessage.
        auto* token = core.listener<Zuvonet::TokenListener>("GetUploadToken");
        ASSERT_TRUE(token);
        core.onNetworkThread([&] { token->OnToken(0, "tok-1"); });
        ASSERT_TRUE(
            pf::runMainQueueUntil([&] { return core.listener<Zuvonet::TokenListener>("GetDownloadUrl"); }, 10000));
        auto* address = core.listener<Zuvonet::TokenListener>("GetDownloadUrl");
        // The address is asked for the name the upload host returned.
        EXPECT_EQ(core.lastCall("GetDownloadUrl")->args.at(1), "stored-1");
        // Counting sends before answering lets the wait below stop on a new SendMessage, not an
        // earlier one.
        const int sends = core.count("SendMessage");
        core.onNetworkThread([&] { address->OnToken(0, url); });
        // The address reaches the main queue, which queues the send.
        ASSERT_TRUE(pf::runMainQueueUntil(
            [&] {
                // The send queue is synced on each check because the send is queued there from the
                // main queue.
                client->sendQueue().sync([] {});
                return core.count("SendMessage") > sends;
            },
            10000));
    }
    void acknowledge(int status)
    {
        // Acknowledges the latest SendMessage with the given status, uid-1 and time 1000, then
        // settles so the result reaches heard.
        auto* l = core.listener<Zuvonet::PublishAckListener>("SendMessage");
        ASSERT_TRUE(l);
        core.onNetworkThread([&] { l->OnPublishAck(status, "uid-1", 1000); });
        settle();
    }
    farmlink::test::FormPart uploadedFile()
    {
        // The "file" part of the host's latest request; the case fails when there is none.
        const auto logged = uploads.requests();
        EXPECT_FALSE(logged.empty());
        for (const auto& part : logged.back().parts)
            if (part.name == "file")
                return part;
        ADD_FAILURE() << "no file part";
        return {};
    }
};

TEST_F(MediaSendTest, AnUploadedPictureIsSentAtOnce)
{
    auto image = ZVImageMessage::messageWithImage(sendPicture(100, 100));
    image->setImageUrl(QString("http://files/a.jpg"));
    auto m = client->sendMediaMessage(1, "peer", image, std::nullopt, std::nullopt, progress(), success(), error());
    ASSERT_TRUE(m);
    settle();
    // An image that already has an http address skips the upload. Progress 100 is reported at
    // once, no token is asked for, and there is exactly one send.
    EXPECT_EQ(heard, std::vector<std::string>{"progress 100 #42"});
    EXPECT_EQ(core.count("GetUploadToken"), 0);
    EXPECT_EQ(core.count("SendMessage"), 1);
}

TEST_F(MediaSendTest, PicturesAreUploadedFullOrScaledAndShowTheirLocalCopyAfterwards)
{
    struct Row {
        const char* name;
        bool full;
        QSize sent;
    };
    // Not full, a 2000x1000 picture is scaled by 0.48 to fit 960, giving 960x480. Full, it is sent
    // at 2000x1000.
    for (const Row& row : {Row{"scaled to fit 960", false, {960, 480}}, Row{"full size", true, {2000, 1000}}}) {
        SCOPED_TRACE(row.name);
        heard.clear();
        core.clearLog();
        auto image = ZVImageMessage::messageWithImage(sendPicture(2000, 1000));
        image->full = row.full;
        auto m =
            client->sendMediaMessage(1, "peer", image, QString("push"), std::nullopt, progress(), success(), error());
        ASSERT_TRUE(m);
        // Before the upload, imageUrl points at a local copy named after user me and row 42,
        // already on the disk.
        const QString local = image->imageUrl().value_or(QString());
        EXPECT_TRUE(local.endsWith("/me/ZVImageCache/Image_42")) << local.toStdString();
        EXPECT_TRUE(QFile::exists(local));
        answerUpload();
        const auto part = uploadedFile();
        EXPECT_EQ(QImage::fromData(part.content).size(), row.sent);
        // The file name is a generated upload key that starts with the MIME name, and the part's
        // content type is the MIME name itself.
        EXPECT_TRUE(part.fileName.startsWith("image_jpeg__ZV-"));
        EXPECT_EQ(part.contentType, "image_jpeg");
        auto send = core.lastCall("SendMessage");
        ASSERT_TRUE(send);
        // Argument 4 of SendMessage is the content JSON, whose imageUri must be the host's address
        // rather than the local copy.
        EXPECT_EQ(
            QJsonDocument::fromJson(QByteArray::fromStdString(send->args.at(4))).object().value("imageUri").toString(),
            "http://files/stored-1");
        acknowledge(0);
        // After the acknowledgement, imageUrl points at the local copy again.
        EXPECT_EQ(image->imageUrl(), local) << "the local copy again";
        EXPECT_EQ(heard.back(), "sent #42");
        EXPECT_EQ(m->sentStatus, ZVSentStatus::Sent);
    }
}

// A send the server has while another connection holds the store's write lock is told
// failed (33002) at once, as its row has it, and "sent" once the row says so: on every
// path a message goes out by, a picture showing its local copy again at each step.
TEST_F(MediaSendTest, ASendTheStoreHeldIsToldFailedThenSent)
{
    QTemporaryDir files;
    const QString document = files.filePath("report.pdf");
    ASSERT_TRUE(writeFile(document, "%PDF-1.4"));
    // A WAVE of 1600 zero bytes, which is silence.
    const QByteArray wave = ZVAMRDataConverter::waveHeader(1600) + QByteArray(1600, '\0');
    std::shared_ptr<ZVImageMessage> picture;
    struct Row {
        const char* name;
        std::function<std::shared_ptr<ZVMessage>()> send;
        bool uploads;
    };
    // The picture and the file go through an upload first. The voice message and the text are sent
    // directly, and the text's callbacks receive the message itself but log the same lines.
    const Row rows[] = {
        {"a picture, uploaded first",
         [&] {
             picture = ZVImageMessage::messageWithImage(sendPicture(40, 40));
             return client->sendMediaMessage(1, "peer", picture, std::nullopt, std::nullopt, progress(), success(),
                                             error());
         },
         true},
        {"a voice message",
         [&] {
             return client->sendMessage(1, "peer", ZVVoiceMessage::messageWithAudio(wave, 1), std::nullopt,
                                        std::nullopt, success(), error());
         },
         false},
        {"a file, uploaded first",
         [&] {
             return client->sendMediaMessage(1, "peer", ZVFileMessage::messageWithFile(document), std::nullopt,
                                             std::nullopt, progress(), success(), error());
         },
         true},
        {"a text, told with its message",
         [&] {
             return client->sendMessage(
                 1, "peer", ZVTextMessage::messageWithContent(QString("hi")), std::nullopt, std::nullopt,
                 [this](const std::shared_ptr<ZVMessage>& m) {
                     heard.push_back("sent #" + std::to_string(m->messageId));
                 },
                 [this](int code, const std::shared_ptr<ZVMessage>& m) {
                     heard.push_back("error " + std::to_string(code) + " #" + std::to_string(m->messageId));
                 });
         },
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        heard.clear();
        core.clearLog();
        picture.reset();
        auto m = row.send();
        ASSERT_TRUE(m);
        // The local path is taken right after the call, while the picture still shows its local
        // copy.
        const QString local = picture ? picture->imageUrl().value_or(QString()) : QString();
        settle();
        if (row.uploads)
            answerUpload();
        auto* l = core.listener<Zuvonet::PublishAckListener>("SendMessage");
        ASSERT_TRUE(l);
        bool taken = false;
        // The held acknowledgement must be taken and must report 33002 with the message marked
        // Failed. The same listener is then used again for the real acknowledgement.
        core.onNetworkThread([&] { taken = l->OnPublishAckHeld("uid-1", 1000); });
        settle();
        EXPECT_TRUE(taken);
        ASSERT_FALSE(heard.empty());
        EXPECT_EQ(heard.back(), "error 33002 #42");
        EXPECT_EQ(m->sentStatus, ZVSentStatus::Failed);
        if (picture) {
            EXPECT_EQ(picture->imageUrl(), local) << "the local copy again";
        }
        // The row is written: the same message turns sent.
        core.onNetworkThread([&] { l->OnPublishAck(0, "uid-1", 1000); });
        settle();
        EXPECT_EQ(heard.back(), "sent #42");
        EXPECT_EQ(m->sentStatus, ZVSentStatus::Sent);
        // The unique id comes from the acknowledgement that finally succeeded.
        EXPECT_EQ(m->messageUId, "uid-1");
        if (picture) {
            EXPECT_EQ(picture->imageUrl(), local) << "the local copy again";
        }
    }
}

TEST_F(MediaSendTest, FailedUploadsMarkTheMessageFailed)
{
    auto image = ZVImageMessage::messageWithImage(sendPicture(50, 50));
    auto m = client->sendMediaMessage(1, "peer", image, std::nullopt, std::nullopt, progress(), success(), error());
    auto* token = core.listener<Zuvonet::TokenListener>("GetUploadToken");
    // The token error 30003 is passed on unchanged as the error code. The stored row 42 is also
    // set Failed through SetMessageSentStatus.
    core.onNetworkThread([&] { token->OnToken(30003, ""); });
    settle();
    EXPECT_EQ(heard.back(), "error 30003 #42");
    EXPECT_EQ(m->sentStatus, ZVSentStatus::Failed);
    EXPECT_EQ(core.lastCall("SetMessageSentStatus")->args,
              (std::vector<std::string>{"42", std::to_string(ZVSentStatus::Failed)}));

    // The upload host refuses: 30002.
    heard.clear();
    // A 500 from the upload host ends in 30002. The wait is up to 10 s because the upload runs
    // over loopback.
    uploads.setPathReply("/", StubReply::raw("no", "text/plain", 500));
    m = client->sendMediaMessage(1, "peer", ZVImageMessage::messageWithImage(sendPicture(50, 50)), std::nullopt,
                                 std::nullopt, progress(), success(), error());
    core.onNetworkThread([&] { core.listener<Zuvonet::TokenListener>("GetUploadToken")->OnToken(0, "tok"); });
    // rfind(..., 0) == 0 is a prefix test: it waits until the last line heard is an error.
    ASSERT_TRUE(pf::runMainQueueUntil([&] { return !heard.empty() && heard.back().rfind("error", 0) == 0; }, 10000));
    EXPECT_EQ(heard.back(), "error 30002 #42");

    // Not media: refused before anything is stored.
    core.clearLog();
    // A text content is refused before anything is stored, so SaveMessage is never called.
    EXPECT_FALSE(client->sendMediaMessage(1, "peer", ZVTextMessage::messageWithContent(QString("hi")), std::nullopt,
                                          std::nullopt, progress(), success(), error()));
    EXPECT_EQ(core.count("SaveMessage"), 0);
}

TEST_F(MediaSendTest, UploadPrepareForms)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("report.pdf");
    ASSERT_TRUE(writeFile(path, "%PDF-1.4"));
    std::shared_ptr<ZVUploadMediaStatusListener> given;
    auto file = ZVFileMessage::messageWithFile(path);
    auto m = client->sendMediaMessage(
        1, "peer", file, std::nullopt, std::nullopt,
        [&](const std::shared_ptr<ZVUploadMediaStatusListener>& l) { given = l; }, progress(), success(), error());
    // The listener's currentMessage is the message the call returns.
    ASSERT_TRUE(given) << "called before returning";
    EXPECT_EQ(given->currentMessage, m);
    // updateBlock reports progress. successBlock with an address writes the file's new fileUrl
    // into the stored row through SetMessageContent, and then queues the send.
    given->updateBlock(50);
    given->successBlock("http://files/report.pdf");
    auto stored = core.lastCall("SetMessageContent");
    ASSERT_TRUE(stored) << "a file's new address is stored";
    EXPECT_EQ(
        QJsonDocument::fromJson(QByteArray::fromStdString(stored->args.at(1))).object().value("fileUrl").toString(),
        "http://files/report.pdf");
    settle();
    EXPECT_EQ(core.count("SendMessage"), 1);
    EXPECT_EQ(heard.front(), "progress 50 #42");

    // The picture-only form marks a failed upload failed as well.
    std::shared_ptr<ZVUploadImageStatusListener> imageListener;
    // The picture-only prepare form hands over an image listener.
    auto pic = client->sendImageMessage(
        1, "peer", ZVImageMessage::messageWithImage(sendPicture(40, 40)), std::nullopt, std::nullopt,
        [&](const std::shared_ptr<ZVUploadImageStatusListener>& l) { imageListener = l; }, progress(), success(),
        error());
    ASSERT_TRUE(imageListener);
    // errorBlock both marks the message Failed and reports the error to the caller.
    imageListener->errorBlock(30002);
    EXPECT_EQ(pic->sentStatus, ZVSentStatus::Failed);
    EXPECT_EQ(heard.back(), "error 30002 #42");
}

TEST_F(MediaSendTest, DownloadsGoIntoTheCacheAndCanBeCancelled)
{
    uploads.setPathReply("/media/p.jpg", StubReply::raw("JPEGDATA", "image/jpeg"));
    const QString url = uploads.baseUrl() + "media/p.jpg";
    std::optional<QString> path;
    std::optional<int> failed;
    bool called = false;
    client->downloadMediaFile(
        1, "peer", ZVMediaType::Audio, url, {}, [&](const QString&) { called = true; }, [&](int) { called = true; });
    settle();
    // Audio is not downloaded here: neither callback runs and nothing is kept running.
    EXPECT_FALSE(called) << "audio is not served";
    EXPECT_EQ(client->mediaService().runningDownloads(), 0u);

    // "../x" as a target id is refused with 33003 at once, before any settling.
    client->downloadMediaFile(1, "../x", ZVMediaType::Image, url, {}, {}, [&](int code) { failed = code; });
    EXPECT_EQ(failed, 33003) << "an unsafe target id";

    // Holding the replies keeps the request pending, so the running count can be seen while it
    // runs.
    uploads.holdReplies();
    client->downloadMediaFile(1, "peer", ZVMediaType::Image, url, {}, [&](const QString& p) { path = p; }, {});
    settle();
    EXPECT_EQ(client->mediaService().runningDownloads(), 1u) << "kept by the facade while it runs";
    uploads.releaseReplies();
    ASSERT_TRUE(pf::runMainQueueUntil([&] { return path.has_value(); }, 10000));
    // The file lands at the cache name for user me, a private conversation, image media and target
    // peer.
    EXPECT_EQ(*path, ZVFileUtility::getFileName("me", ZVFileUtility::getFileKey(url), 1, 1, "peer"));
    EXPECT_EQ(client->mediaService().runningDownloads(), 0u);

    // A received picture message's media.
    Zuvonet::MessageRecord row;
    row.rowId = 7;
    row.targetId = "peer";
    row.conversationType = 1;
    row.objectName = "ZV:ImgMsg";
    row.content = QJsonDocument(QJsonObject{{"content", ""}, {"imageUri", uploads.baseUrl() + "media/slow.jpg"}})
                      .toJson(QJsonDocument::Compact)
                      .toStdString();
    // A received picture row 7 whose imageUri points at a path answered only after 3 s.
    core.addStoredMessage(row);
    uploads.setPathReply("/media/slow.jpg", StubReply::raw("late", "image/jpeg").withDelay(3000));
    int cancelled = 0;
    failed.reset();
    // Asked twice, the second download replaces the first as the one downloadOf(7) tracks.
    client->downloadMediaMessage(
        7, {}, {}, [&](int code) { failed = code; }, [&] { ++cancelled; });
    client->downloadMediaMessage(
        7, {}, {}, [&](int code) { failed = code; }, [&] { ++cancelled; });
    settle();
    auto newer = client->mediaService().downloadOf(7);
    ASSERT_TRUE(newer);
    // Cancelling message 7 cancels the tracked download once. A second cancel finds nothing and
    // returns false.
    EXPECT_TRUE(client->cancelDownloadMediaMessage(7));
    EXPECT_EQ(cancelled, 1);
    EXPECT_FALSE(client->cancelDownloadMediaMessage(7));
    failed.reset();
    // Message 99 is not stored, so the call fails with 33003.
    client->downloadMediaMessage(99, {}, {}, [&](int code) { failed = code; }, {});
    settle();
    EXPECT_EQ(failed, 33003) << "no such message";

    // The first download of message 7, replaced by the second, still runs: the facade going
    // cancels it too, rather than calling its blocks later on a caller that has gone.
    EXPECT_EQ(client->mediaService().runningDownloads(), 1u);
    client.reset();
    pf::drainMainQueue();
    EXPECT_EQ(cancelled, 2);
}

TEST_F(MediaSendTest, UploadRepliesThatEndInFailure)
{
    struct Row {
        const char* name;
        StubReply reply;
        std::string outcome;
    };
    // A 401 with a Basic challenge, which must fail at once rather than wait for credentials.
    StubReply challenge = StubReply::raw("who are you", "text/plain", 401);
    challenge.headers = {{"WWW-Authenticate", "Basic realm=\"uploads\""}};
    // Three replies fail with 30002: a non-200 success status, a JSON answer with no "name", and a
    // password challenge. A name with an apostrophe is taken verbatim.
    const Row rows[] = {
        {"created, not ok", StubReply::json(QJsonObject{{"name", "stored-1"}}, 201), "error 30002 #42"},
        {"ok without a name", StubReply::json(QJsonObject{{"key", "stored-1"}}), "error 30002 #42"},
        {"a password asked for: failed at once, never waiting", challenge, "error 30002 #42"},
        {"an apostrophe in the name", StubReply::json(QJsonObject{{"name", "it's"}}), "address for it's"},
    };
    for (const Row& row : rows) {
        heard.clear();
        uploads.setPathReply("/", row.reply);
        core.clearLog();
        bool mainThread = false;
        client->sendMediaMessage(1, "peer", ZVImageMessage::messageWithImage(sendPicture(20, 20)), std::nullopt,
                                 std::nullopt, {}, success(), [&](int code, qint64 id) {
                                     // Records whether the error callback ran on the main queue.
                                     mainThread = pf::mainQueue().isCurrent();
                                     heard.push_back("error " + std::to_string(code) + " #" + std::to_string(id));
                                 });
        core.onNetworkThread([&] { core.listener<Zuvonet::TokenListener>("GetUploadToken")->OnToken(0, "tok"); });
        // Waits for either an error or an address request, whichever the row leads to.
        ASSERT_TRUE(pf::runMainQueueUntil(
            [&] { return !heard.empty() || core.listener<Zuvonet::TokenListener>("GetDownloadUrl"); }, 10000))
            << row.name;
        // When the upload got a name, the address request carries it verbatim, which the row
        // checks as "address for <name>". The request is then refused with 33003 so the send ends.
        if (auto* address = core.listener<Zuvonet::TokenListener>("GetDownloadUrl")) {
            EXPECT_EQ("address for " + core.lastCall("GetDownloadUrl")->args.at(1), row.outcome) << row.name;
            core.onNetworkThread([&] { address->OnToken(33003, ""); });
            settle();
            continue;
        }
        EXPECT_EQ(heard.back(), row.outcome) << row.name;
        EXPECT_TRUE(mainThread) << row.name << ": failures reach the caller on the main queue";
    }
}

// A file of any size costs the window's thread no wait for its bytes: they are read, and the
// request body built, elsewhere. A file that is a pipe shows where it is read: its bytes come
// only once the call returned, or only once the window's thread took a turn after the upload's
// own (a read on the calling thread, or a turn waiting for the body, would wait for them).
TEST_F(MediaSendTest, AFileIsReadForItsUploadOffTheCallingThread)
{
    // Multi-byte UTF-8 text, so the file's bytes and its length in characters differ.
    const QByteArray bytes = QByteArray("玉米种子 ").repeated(1 << 18).left(4 << 20);
    for (const char* until : {"the call returned", "the upload's turn ended"}) {
        SCOPED_TRACE(until);
        const bool call = QByteArray(until) == "the call returned";
        core.clearLog();
        QTemporaryDir dir;
        const QString path = dir.filePath("清单.bin");
        // Opening a fifo's write end blocks until a reader opens it, so the writer's bytes can
        // flow only once the client starts reading.
        ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        std::promise<void> returned;
        std::atomic<bool> writtenBeforeReturn{false};
        // The writer opens the pipe, waits up to 20 s for tell, then writes every byte. If the
        // wait times out, writtenBeforeReturn is set, which means the bytes had to come before the
        // signal.
        std::thread writer([&, done = returned.get_future()] {
            const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC);
            if (fd < 0)
                return;
            // Bounded only for a build that reads it on the window's thread, which waits for this.
            if (done.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
                writtenBeforeReturn = true;
            for (qint64 at = 0; at < bytes.size();) {
                const ssize_t n = ::write(fd, bytes.constData() + at, size_t(bytes.size() - at));
                if (n <= 0)
                    break;
                at += n;
            }
            ::close(fd);
        });
        // Let go on every way out: a writer still waiting for a reader is given one.
        bool told = false;
        // tell fulfils the promise at most once. The exchange keeps a second call from setting a
        // value a second time, which std::promise refuses with an exception.
        const auto tell = [&] {
            if (!std::exchange(told, true))
                returned.set_value();
        };
        const auto release = qScopeGuard([&] {
            tell();
            // Opening the read end without blocking gives a writer still blocked in open a reader.
            // join can then return even when the client never read.
            const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            writer.join();
            if (fd >= 0)
                ::close(fd);
        });
        // A pipe has no size of its own: its message states what will come through it.
        auto content = ZVFileMessage::messageWithFile(path);
        content->size = bytes.size();
        auto m =
            client->sendMediaMessage(1, "peer", content, std::nullopt, std::nullopt, progress(), success(), error());
        // In the first mode, the writer may go on as soon as the call has returned.
        if (call)
            tell();
        EXPECT_FALSE(writtenBeforeReturn) << "the call waited for the file's bytes";
        ASSERT_TRUE(m);
        auto* token = core.listener<Zuvonet::TokenListener>("GetUploadToken");
        ASSERT_TRUE(token);
        core.onNetworkThread([&] { token->OnToken(0, "tok-1"); });
        // The upload's turn is queued by now: this one comes after it.
        if (!call)
            pf::mainQueue().async([&] { tell(); });
        ASSERT_TRUE(
            pf::runMainQueueUntil([&] { return core.listener<Zuvonet::TokenListener>("GetDownloadUrl"); }, 60000));
        // Had the upload's turn waited for the body, the writer would have timed out and set the
        // flag.
        EXPECT_FALSE(writtenBeforeReturn) << "the window's thread waited for the upload's body";
        EXPECT_EQ(uploadedFile().content, bytes);
        // Answered, so the asking upload ends with the case.
        auto* address = core.listener<Zuvonet::TokenListener>("GetDownloadUrl");
        // The address request is refused with 33003, so this upload ends within the case.
        core.onNetworkThread([&] { address->OnToken(33003, ""); });
        settle();
    }
}

// No turn of the window's thread takes time of a file's size for its upload, from the call
// to the upload host's answer, whether the bytes are read from the file (a file sent as it is
// written) or are in hand (as a kept file's are, read back from where they were kept). (A
// turn's own processor time: what a busy machine does to its waits does not count.)
TEST_F(MediaSendTest, NoTurnOfTheWindowsThreadTakesTimeOfAFilesSizeForItsUpload)
{
    // 24 MiB, large enough that building the body on the window's thread would show in one turn.
    constexpr qint64 kFileBytes = 24 << 20;
    // Generous: a turn that built the body of 64 MB took about 900 ms of it.
    constexpr double kBoundMs = 100;
    QTemporaryDir dir;
    const QString path = dir.filePath("清单.bin");
    // Each repetition of the text is 13 bytes. kFileBytes/13 + 1 repetitions cover the size, and
    // left() trims the result to exactly kFileBytes.
    const QByteArray bytes = QByteArray("玉米种子 ").repeated(kFileBytes / 13 + 1).left(kFileBytes);
    ASSERT_TRUE(writeFile(path, bytes));
    // Reads only the calling thread's processor time, in ms, so time spent waiting does not count.
    const auto cpuMs = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1000 + double(t.tv_nsec) / 1e6;
    };
    const struct {
        const char* name;
        std::function<void()> send;
    } rows[] = {
        {"a file sent as it is written",
         [&] {
             client->sendMediaMessage(1, "peer", ZVFileMessage::messageWithFile(path), std::nullopt, std::nullopt,
                                      progress(), success(), error());
         }},
        {"bytes in hand", [&] { client->uploadWithMediaType(ZVMediaType::File, bytes, "清单.bin", {}, {}, {}); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        core.clearLog();
        double at = cpuMs();
        row.send();
        // The send call itself counts as the first turn.
        double longest = cpuMs() - at;
        auto* token = core.listener<Zuvonet::TokenListener>("GetUploadToken");
        ASSERT_TRUE(token);
        core.onNetworkThread([&] { token->OnToken(0, "tok-1"); });
        // Each look between two turns of the event loop.
        at = cpuMs();
        // The predicate runs between turns, so the gap between two calls is one turn's processor
        // time. The largest gap must stay under kBoundMs.
        ASSERT_TRUE(pf::runMainQueueUntil(
            [&] {
                const double now = cpuMs();
                longest = std::max(longest, now - std::exchange(at, now));
                return core.listener<Zuvonet::TokenListener>("GetDownloadUrl") != nullptr;
            },
            60000));
        EXPECT_LT(longest, kBoundMs) << "ms of one turn of the window's thread, for " << (kFileBytes >> 20) << " MB";
        // The host must receive the whole file.
        EXPECT_EQ(uploadedFile().content.size(), kFileBytes);
        core.onNetworkThread(
            [&] { core.listener<Zuvonet::TokenListener>("GetDownloadUrl")->OnToken(0, "http://files/stored-1"); });
        settle();
    }
}

// What the upload cannot send is told as what it is, apart from a network failure: a file the
// host takes nothing that large of (413), a host with no room left (507), a file changed on the
// disk since its message was made (cut to half, or grown), which the host never gets.
TEST_F(MediaSendTest, WhatTheUploadCannotSendIsToldAsWhatItIs)
{
    // Each message is made while the file holds 1000 bytes, then the file is rewritten to
    // onTheDisk bytes. 413 maps to TooLarge, 507 to QuotaFull and 500 to 30002, while a size that
    // differs from 1000 gives FileChanged.
    const struct {
        const char* name;
        int status;        // the host's answer
        qint64 onTheDisk;  // the file's size when it is sent (the message states 1000)
        int code;
    } rows[] = {
        {"over the host's limit", 413, 1000, ZVUploadError::TooLarge},
        {"the host's space full", 507, 1000, ZVUploadError::QuotaFull},
        {"the host fails", 500, 1000, 30002},
        {"cut to half on the disk", 200, 500, ZVUploadError::FileChanged},
        {"grown on the disk", 200, 1500, ZVUploadError::FileChanged},
    };
    QTemporaryDir dir;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        heard.clear();
        core.clearLog();
        // The host answers every upload with a JSON error and the row's status.
        uploads.setPathReply("/", StubReply::json(QJsonObject{{"error", "refused"}}, row.status));
        // The request count before the send, to check that a changed file never reaches the host.
        const size_t hostHad = uploads.requestsForPath("/").size();
        const QString path = dir.filePath(QStringLiteral("地块-%1.bin").arg(row.status));
        ASSERT_TRUE(writeFile(path, QByteArray(1000, 'x')));
        auto content = ZVFileMessage::messageWithFile(path);
        ASSERT_EQ(content->size, 1000);
        // The rewrite comes after the message recorded 1000 bytes, so the size on the disk differs
        // in the last two rows.
        ASSERT_TRUE(writeFile(path, QByteArray(int(row.onTheDisk), 'y')));
        auto m =
            client->sendMediaMessage(1, "peer", content, std::nullopt, std::nullopt, progress(), success(), error());
        ASSERT_TRUE(m);
        core.onNetworkThread([&] { core.listener<Zuvonet::TokenListener>("GetUploadToken")->OnToken(0, "tok"); });
        ASSERT_TRUE(
            pf::runMainQueueUntil([&] { return !heard.empty() && heard.back().rfind("error", 0) == 0; }, 10000));
        EXPECT_EQ(heard.back(), "error " + std::to_string(row.code) + " #" + std::to_string(m->messageId));
        EXPECT_EQ(m->sentStatus, ZVSentStatus::Failed);
        if (row.code == ZVUploadError::FileChanged) {
            EXPECT_EQ(uploads.requestsForPath("/").size(), hostHad) << "the host got the changed file";
        }
        // No row asks for an address, since every upload failed.
        EXPECT_EQ(core.count("GetDownloadUrl"), 0);
    }
}

TEST_F(MediaSendTest, AFileServerKeepsItsScheme)
{
    // An https address with its port is kept as given.
    ASSERT_TRUE(client->setServerInfo("nav.local:80", "https://files.example:8443"));
    EXPECT_EQ(client->fileServer(), "https://files.example:8443");
    EXPECT_EQ(client->mediaService().uploadServer(), QUrl("https://files.example:8443"));
    ASSERT_TRUE(client->setServerInfo("nav.local:80", "files.example:81"));
    EXPECT_EQ(client->fileServer(), "http://files.example:81");
}

// An upload server named by the navigation answer that does not answer at all is asked
// for again: the next upload goes where the navigation server says it is now. (A file
// server the app set is not the answer's to replace.)
TEST_F(MediaSendTest, AnUploadServerOfTheNavigationAnswerThatDoesNotAnswerIsAskedForAgain)
{
    FakeApiServer navigation;
    ASSERT_TRUE(navigation.start());
    // Builds a navigation XML answer with a fixed messaging server and the given upload server.
    auto answer = [](const QString& upload) {
        return "<navi><code>200</code><server>10.0.0.7:9000</server><uploadServer>" + upload + "</uploadServer></navi>";
    };
    const QUrl now(uploads.baseUrl());
    // This answer points at the live upload host.
    const QString moved = answer(QString("127.0.0.1:%1").arg(now.port()));
    navigation.setPathReply("/navi.xml", StubReply::raw(moved.toUtf8(), "text/xml"));
    const QString kept = answer("127.0.0.1:1");  // nothing listens there
    // Saved as the kept navigation answer for key1 and token tok, so the new client starts from
    // it.
    around.navi.saveNavi(kept, ZVNaviDataInfo::decodeWithXmlString(kept), "key1", "tok");
    // A facade without a file server of the app's, signed in under the kept answer.
    client.reset();
    pf::drainMainQueue();
    // The new client gets a navigation URL but no file server set by the app.
    client = ZVIMClient::create(around.environment(&core, clock, QUrl(navigation.baseUrl() + "navi.xml")));
    client->initIMClientWithAppKey("key1");
    // The kept file opened before the case writes (a write meanwhile is kept).
    client->userWrites()->waitForKeeping();
    client->setCurrentUserId(QString("me"));
    // The reconnect queue is synced and the main queue drained so the Connect call reaches the
    // core before it is acknowledged.
    client->connect("tok", {}, {}, {});
    client->reconnectQueue().sync([] {});
    pf::drainMainQueue();
    auto* connect = core.listener<Zuvonet::ConnectAckListener>("Connect");
    ASSERT_TRUE(connect);
    core.onNetworkThread([&] { connect->OnConnectAck(0, "me"); });
    pf::drainMainQueue();
    ASSERT_EQ(client->getConnectionStatus(), ZVConnectionStatus::Connected);
    // Before any upload, the upload server is the kept answer's address, where nothing answers.
    ASSERT_EQ(client->mediaService().uploadServer(), QUrl("http://127.0.0.1:1"));

    client->sendMediaMessage(1, "peer", ZVImageMessage::messageWithImage(sendPicture(20, 20)), std::nullopt,
                             std::nullopt, progress(), success(), error());
    core.onNetworkThread([&] { core.listener<Zuvonet::TokenListener>("GetUploadToken")->OnToken(0, "tok-1"); });
    // The upload to that address fails with 30002.
    ASSERT_TRUE(pf::runMainQueueUntil([&] { return !heard.empty() && heard.back().rfind("error", 0) == 0; }, 10000));
    EXPECT_EQ(heard.back(), "error 30002 #42");
    // That failure makes the client ask the navigation server again. The wait below lasts until
    // the upload server becomes the live host.
    ASSERT_TRUE(navigation.waitForRequestCount(1, 10000)) << "the upload server is asked for again";
    ASSERT_TRUE(pf::runMainQueueUntil(
        [&] { return client->mediaService().uploadServer() == QUrl(QString("http://127.0.0.1:%1").arg(now.port())); },
        10000));
    EXPECT_EQ(client->getConnectionStatus(), ZVConnectionStatus::Connected) << "the messaging server stayed";

    heard.clear();
    client->sendMediaMessage(1, "peer", ZVImageMessage::messageWithImage(sendPicture(20, 20)), std::nullopt,
                             std::nullopt, progress(), success(), error());
    answerUpload();
    // Exactly one request reached the live host, because the first upload went to port 1.
    EXPECT_EQ(uploads.requests().size(), 1u);
}

// The media service on the fake core, without a facade: what it asks of the facade's
// store and send is logged, the stored message is row 42, the current user "me".
class MediaServiceTest : public ::testing::Test {
protected:
    // Lines can come from the network thread, so every access takes the mutex. take() returns the
    // lines and empties the log, and has() tests for a prefix.
    struct Log {
        std::mutex mutex;
        std::vector<std::string> lines;
        void add(const std::string& line)
        {
            std::lock_guard lock(mutex);
            lines.push_back(line);
        }
        std::vector<std::string> take()
        {
            std::lock_guard lock(mutex);
            return std::exchange(lines, {});
        }
        bool has(const std::string& prefix)
        {
            std::lock_guard lock(mutex);
            for (const auto& l : lines)
                if (l.rfind(prefix, 0) == 0)
                    return true;
            return false;
        }
    };
    FacadeSurroundings around;
    FakeCore core;
    FakeApiServer uploads;
    Log asked;  // of the facade
    Log heard;  // by the caller
    std::shared_ptr<ZVMessage> stored7;
    // The facade's send and store, as the service uses them.
    struct Sending : ZVMessageSender {
        explicit Sending(MediaServiceTest& t) : test(t) { }
        MediaServiceTest& test;
        std::shared_ptr<ZVMessage> insertOutgoingMessage(int type, const QString& targetId, int sentStatus,
                                                         std::shared_ptr<ZVMessageContent> content, qint64) override
        {
            test.asked.add("insert " + targetId.toStdString() + " " + std::to_string(sentStatus));
            return std::make_shared<ZVMessage>(type, targetId, ZVMessage::Send, 42, std::move(content));
        }
        std::shared_ptr<ZVMessage> sendMessage(int type, const QString& targetId,
                                               std::shared_ptr<ZVMessageContent> content, const std::optional<QString>&,
                                               const std::optional<QString>&, SendSuccess, SendError) override
        {
            test.asked.add("send " + targetId.toStdString());
            return std::make_shared<ZVMessage>(type, targetId, ZVMessage::Send, 43, std::move(content));
        }
        std::shared_ptr<ZVMessage> sendSavedMessage(std::shared_ptr<ZVMessage> m, const std::optional<QString>& object,
                                                    const std::optional<QString>& push, const std::optional<QString>&,
                                                    SendSuccess success, SendError) override
        {
            test.asked.add("send saved #" + std::to_string(m->messageId) + " push " + push.value_or("-").toStdString() +
                           " object " + (object ? "local" : "none"));
            if (success)
                success(m->messageId);
            return m;
        }
    };
    // Only id 7 is known, returning whatever stored7 holds at the time. Status changes are logged
    // and always succeed.
    struct Store : ZVMessageStore {
        explicit Store(MediaServiceTest& t) : test(t) { }
        MediaServiceTest& test;
        std::shared_ptr<ZVMessage> getMessage(qint64 id) override { return id == 7 ? test.stored7 : nullptr; }
        bool setMessageSentStatus(qint64 id, int status) override
        {
            test.asked.add("status #" + std::to_string(id) + " " + std::to_string(status));
            return true;
        }
        bool deleteMessages(const QVariantList&) override { return false; }
    };
    std::shared_ptr<Sending> sending = std::make_shared<Sending>(*this);
    std::shared_ptr<Store> store = std::make_shared<Store>(*this);
    std::shared_ptr<ZVMediaService> media;

    void SetUp() override
    {
        ASSERT_TRUE(uploads.start());
        uploads.setPathReply("/", StubReply::json(QJsonObject{{"name", "stored-1"}}));
        core.setInitialised(true);
        // The service gets the fake core, the navigation data and the main executor. The current
        // user is always "me", and the file server is the upload host's address without its
        // trailing slash.
        ZVMediaService::Hooks h;
        h.core = &core;
        h.navi = &around.navi;
        h.main = pf::mainExecutor();
        h.currentUserId = [] { return std::optional<QString>("me"); };
        h.fileServer = [this] { return std::optional<QString>(uploads.baseUrl().chopped(1)); };
        media = std::make_shared<ZVMediaService>(std::move(h), sending, store);
    }
    void TearDown() override
    {
        // Drains before dropping the service so queued work runs, then again after the core shuts
        // down.
        pf::drainMainQueue();
        media.reset();
        core.shutdown();
        pf::drainMainQueue();
    }
    ZVMediaService::Progress progress()
    {
        return [this](int p, qint64 id) { heard.add("progress " + std::to_string(p) + " #" + std::to_string(id)); };
    }
    ZVMediaService::SendSuccess success()
    {
        return [this](qint64 id) { heard.add("sent #" + std::to_string(id)); };
    }
    ZVMediaService::SendError error()
    {
        return [this](int code, qint64 id) { heard.add("error " + std::to_string(code) + " #" + std::to_string(id)); };
    }
    // Answers the token request and waits for the address request.
    Zuvonet::TokenListener* answerToken()
    {
        auto* token = core.listener<Zuvonet::TokenListener>("GetUploadToken");
        EXPECT_TRUE(token);
        if (!token)
            return nullptr;
        core.onNetworkThread([&] { token->OnToken(0, "tok-1"); });
        EXPECT_TRUE(
            pf::runMainQueueUntil([&] { return core.listener<Zuvonet::TokenListener>("GetDownloadUrl"); }, 10000));
        return core.listener<Zuvonet::TokenListener>("GetDownloadUrl");
    }
};

TEST_F(MediaServiceTest, AnUploadGoesOutThroughTheFacadesStoreAndSend)
{
    auto image = ZVImageMessage::messageWithImage(sendPicture(50, 50));
    auto m = media->sendMediaMessage(1, "peer", image, QString("push"), std::nullopt, progress(), success(), error());
    ASSERT_TRUE(m);
    // The message is first inserted with Sending status, and nothing is sent yet.
    EXPECT_EQ(asked.take(), std::vector<std::string>{"insert peer " + std::to_string(ZVSentStatus::Sending)});
    EXPECT_TRUE(image->imageUrl().value_or(QString()).endsWith("/me/ZVImageCache/Image_42")) << "the user's cache";
    auto* address = answerToken();
    ASSERT_TRUE(address);
    core.onNetworkThread([&] { address->OnToken(0, "http://files/stored-1"); });
    ASSERT_TRUE(pf::runMainQueueUntil([&] { return asked.has("send saved"); }, 10000));
    // sendSavedMessage gets row 42, the push text "push" and an object.
    EXPECT_EQ(asked.take(), std::vector<std::string>{"send saved #42 push push object local"});
    // After the send, the image holds the host's address.
    EXPECT_EQ(image->imageUrl(), "http://files/stored-1") << "sent with the address, the local copy kept aside";
    auto said = heard.take();
    ASSERT_FALSE(said.empty());
    EXPECT_EQ(said.back(), "sent #42") << "after the upload's progress";

    // Already uploaded: sent at once, nothing stored here first.
    auto uploaded = ZVImageMessage::messageWithImage(sendPicture(10, 10));
    uploaded->setImageUrl(QString("http://files/a.jpg"));
    core.clearLog();
    ASSERT_TRUE(
        media->sendMediaMessage(1, "peer", uploaded, std::nullopt, std::nullopt, progress(), success(), error()));
    // An already uploaded picture goes through sendMessage, whose row 43 shows in the progress-100
    // line.
    EXPECT_EQ(asked.take(), std::vector<std::string>{"send peer"});
    EXPECT_EQ(heard.take(), std::vector<std::string>{"progress 100 #43"});
    EXPECT_EQ(core.count("GetUploadToken"), 0);

    // Not media: neither stored nor sent.
    EXPECT_FALSE(media->sendMediaMessage(1, "peer", ZVTextMessage::messageWithContent(QString("hi")), std::nullopt,
                                         std::nullopt, progress(), success(), error()));
    // The picture-only form also refuses a text content, and neither form reaches the facade.
    EXPECT_FALSE(media->sendImageMessage(1, "peer", ZVTextMessage::messageWithContent(QString("hi")), std::nullopt,
                                         std::nullopt, ZVMediaService::ImageUploadPrepare(), progress(), success(),
                                         error()));
    EXPECT_TRUE(asked.take().empty());
}

TEST_F(MediaServiceTest, AFailedUploadIsMarkedFailedThroughTheFacade)
{
    auto m = media->sendMediaMessage(1, "peer", ZVImageMessage::messageWithImage(sendPicture(50, 50)), std::nullopt,
                                     std::nullopt, progress(), success(), error());
    asked.take();
    core.onNetworkThread([&] { core.listener<Zuvonet::TokenListener>("GetUploadToken")->OnToken(30003, ""); });
    ASSERT_TRUE(pf::runMainQueueUntil([&] { return heard.has("error"); }, 10000));
    EXPECT_EQ(heard.take(), std::vector<std::string>{"error 30003 #42"});
    // The failure reaches the facade's store as a Failed status for row 42.
    EXPECT_EQ(asked.take(), std::vector<std::string>{"status #42 " + std::to_string(ZVSentStatus::Failed)});
    EXPECT_EQ(m->sentStatus, ZVSentStatus::Failed);
}

TEST_F(MediaServiceTest, AnUploadAnsweredAfterTheServiceWentSendsNothing)
{
    media->sendMediaMessage(1, "peer", ZVImageMessage::messageWithImage(sendPicture(50, 50)), std::nullopt,
                            std::nullopt, progress(), success(), error());
    asked.take();
    auto* address = answerToken();
    ASSERT_TRUE(address);
    heard.take();  // the upload's progress
    // The service is dropped before the address arrives, so the late answer must store and report
    // nothing.
    media.reset();
    core.onNetworkThread([&] { address->OnToken(0, "http://files/stored-1"); });
    pf::drainMainQueue();
    EXPECT_TRUE(asked.take().empty());
    EXPECT_TRUE(heard.take().empty());
}

TEST_F(MediaServiceTest, DownloadsAreKeptUntilTheyEndAndCancelledWhenTheServiceGoes)
{
    uploads.setPathReply("/media/p.jpg", StubReply::raw("JPEGDATA", "image/jpeg"));
    const QString url = uploads.baseUrl() + "media/p.jpg";
    std::optional<QString> path;
    uploads.holdReplies();
    media->downloadMediaFile(1, "peer", ZVMediaType::Image, url, {}, [&](const QString& p) { path = p; }, {});
    pf::drainMainQueue();
    EXPECT_EQ(media->runningDownloads(), 1u) << "kept by the service while it runs";
    uploads.releaseReplies();
    ASSERT_TRUE(pf::runMainQueueUntil([&] { return path.has_value(); }, 10000));
    EXPECT_EQ(*path, ZVFileUtility::getFileName("me", ZVFileUtility::getFileKey(url), 1, 1, "peer"));
    EXPECT_EQ(media->runningDownloads(), 0u);

    // A stored picture message's media, asked for twice (the answers held): the first is
    // replaced and still runs.
    auto picture = ZVImageMessage::messageWithImage(sendPicture(4, 4));
    picture->setImageUrl(uploads.baseUrl() + "media/slow.jpg");
    // stored7 makes row 7 a received picture whose address is on the held path.
    stored7 = std::make_shared<ZVMessage>(1, QString("peer"), ZVMessage::Receive, 7, picture);
    uploads.setPathReply("/media/slow.jpg", StubReply::raw("late", "image/jpeg"));
    uploads.holdReplies();
    int cancelled = 0;
    std::optional<int> failed;
    media->downloadMediaMessage(
        7, {}, {}, [&](int code) { failed = code; }, [&] { ++cancelled; });
    media->downloadMediaMessage(
        7, {}, {}, [&](int code) { failed = code; }, [&] { ++cancelled; });
    // Message 99 is unknown to the store, so it fails with 33003 without starting a download.
    media->downloadMediaMessage(99, {}, {}, [&](int code) { failed = code; }, {});
    pf::drainMainQueue();
    EXPECT_EQ(failed, 33003) << "no such message";
    // Both downloads of message 7 run: the replaced one and the newer one.
    EXPECT_EQ(media->runningDownloads(), 2u);
    // Dropping the service cancels every running download, so each cancel block runs once.
    media.reset();
    pf::drainMainQueue();
    EXPECT_EQ(cancelled, 2);

    // The cancelled transfers stop on the network thread, in turn: a request sent after them
    // comes back once they have, so none is still under way when the test ends.
    uploads.releaseReplies();
    bool answered = false;
    pf::HTTPRequest after;
    after.url = QUrl(url);
    // Its answer can come only after the cancelled transfers have stopped.
    auto task = pf::HTTPClient::send(after, pf::mainExecutor(), [&](const pf::HTTPResponse&) { answered = true; });
    ASSERT_TRUE(pf::runMainQueueUntil([&] { return answered; }, 10000));
}

TEST(MediaUploaderTest, AnswersAreReadAsJsonFirst)
{
    struct Row {
        QByteArray body;
        std::optional<QString> name;
    };
    // Standard JSON is read first, and single-quoted text is also accepted. A null name, or an
    // answer that is not JSON, gives none.
    const Row rows[] = {
        {R"({"name":"it's-1"})", QString("it's-1")},
        {"{'name':'x1'}", QString("x1")},
        {R"({"name":null})", std::nullopt},
        {"not json", std::nullopt},
    };
    for (const Row& row : rows)
        EXPECT_EQ(ZVMediaUploader::nameOfAnswer(row.body), row.name) << row.body.toStdString();
    // The token field comes first and the file's data last, followed by the closing boundary with
    // its trailing "--".
    const QByteArray body = ZVMediaUploader::multipartBody("t", "k", "image_jpeg", "DATA");
    EXPECT_TRUE(body.startsWith("----5a75766f6e6574\r\nContent-Disposition: form-data; name=\"token\"\r\n\r\nt\r\n"));
    EXPECT_TRUE(body.endsWith("DATA\r\n----5a75766f6e6574--\r\n"));
}

}  // namespace
