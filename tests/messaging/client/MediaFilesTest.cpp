// The media cache layout, upload keys and names, atomic saving and free names, and
// downloads against a loopback server.
#include "messaging/client/base/ZVUtilities.h"
#include "messaging/client/media/ZVDownload.h"
#include "messaging/client/media/ZVFileUtility.h"
#include "platform/foundation/MainQueue.h"
#include "tests/support/CutReplyServer.h"
#include "tests/support/FakeApiServer.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using farmlink::test::FakeApiServer;
using farmlink::test::StubReply;

TEST(MediaFilesTest, CachePathsKeysAndNames)
{
    // The key is 32 characters long, is the same for the same address, and differs between
    // addresses.
    const QString key = ZVFileUtility::getFileKey("http://h/a.jpg");
    EXPECT_EQ(key.size(), 32);
    EXPECT_EQ(key, ZVFileUtility::getFileKey("http://h/a.jpg"));
    EXPECT_NE(key, ZVFileUtility::getFileKey("http://h/b.jpg"));
    const QString cache = ZVUtilities::zuvoImageCacheDirectory();
    struct Row {
        int conversation, media;
        QString user, target;
        QString tail;  // empty: refused
    };
    // The conversation type picks the folder: 1 private, 2 discussion, 3 group, 4 chatroom, 5
    // reception, and 6 and 7 private again. The media type picks the subfolder: 1 image, 2 audio,
    // 3 video, 4 file, and 9 image. The last four rows give an empty string instead of a path: a
    // target of "../etc" or "a/b", and a user of ".." or empty.
    const Row rows[] = {
        {1, 1, "u1", "u2", "/u1/Cache/private/u2/image/"},
        {2, 3, "u1", "d1", "/u1/Cache/discussion/d1/video/"},
        {3, 4, "u1", "g1", "/u1/Cache/group/g1/file/"},
        {4, 2, "u1", "r1", "/u1/Cache/chatroom/r1/audio/"},
        {5, 9, "u1", "cs", "/u1/Cache/reception/cs/image/"},
        {6, 1, "u1", "p", "/u1/Cache/private/p/image/"},
        {7, 1, "u1", "p", "/u1/Cache/private/p/image/"},
        {1, 1, "u1", "../etc", ""},
        {1, 1, "u1", "a/b", ""},
        {1, 1, "..", "u2", ""},
        {1, 1, "", "u2", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE((row.user + "/" + row.target).toStdString());
        // The key is joined straight onto the folder tail as the file's name.
        const QString path = ZVFileUtility::getFileName(row.user, key, row.conversation, row.media, row.target);
        EXPECT_EQ(path, row.tail.isEmpty() ? QString() : cache + row.tail + key);
    }
    // Types 1 to 3 map to image, audio and video names with "_" in place of "/". Type 4 and an
    // unknown type such as 0 map to octet-stream.
    for (auto [media, mime] : {std::pair{1, "image_jpeg"},
                               {2, "audio_amr"},
                               {3, "video_3gpp"},
                               {4, "application_octet-stream"},
                               {0, "application_octet-stream"}})
        EXPECT_EQ(ZVFileUtility::getMimeType(media), mime);
    // The upload key is the MIME name, a double underscore, and "ZV-" with today's date, followed
    // by more parts. Splitting on "_" gives six pieces, the third one empty, so two pieces follow
    // the date.
    const QString upload = ZVFileUtility::generateKey("audio_amr");
    EXPECT_TRUE(upload.startsWith("audio_amr__ZV-" + QDate::currentDate().toString("yyyy-MM-dd") + "_"))
        << upload.toStdString();
    EXPECT_EQ(upload.split('_').size(), 6);
}

TEST(MediaFilesTest, SavingAndFreeNames)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a/b/pic.jpg");
    // A free path is returned unchanged, even though its parent folders do not exist yet.
    EXPECT_EQ(ZVFileUtility::getUniqueFileName(path), path);
    ASSERT_TRUE(ZVFileUtility::saveFile(path, "one"));
    // Once a name is taken, a counter goes before the extension and the lowest free one wins:
    // pic_1.jpg, then pic_2.jpg.
    EXPECT_EQ(ZVFileUtility::getUniqueFileName(path), dir.filePath("a/b/pic_1.jpg"));
    ASSERT_TRUE(ZVFileUtility::saveFile(dir.filePath("a/b/pic_1.jpg"), "two"));
    EXPECT_EQ(ZVFileUtility::getUniqueFileName(path), dir.filePath("a/b/pic_2.jpg"));
    ASSERT_TRUE(ZVFileUtility::saveFile(dir.filePath("a/noext"), "x"));
    // Without an extension, the counter is appended at the end.
    EXPECT_EQ(ZVFileUtility::getUniqueFileName(dir.filePath("a/noext")), dir.filePath("a/noext_1"));
    // saveFile creates missing parent folders, as "a/b" shows, but refuses a bare name with no
    // folder.
    EXPECT_FALSE(ZVFileUtility::saveFile("no-slash", "x"));
    EXPECT_TRUE(ZVFileUtility::isFileExist(path));
    // isFileExist is false for a folder, even one that exists.
    EXPECT_FALSE(ZVFileUtility::isFileExist(dir.filePath("a")));
}

// Each case records every callback of its downloads: progress values in order, the saved path, the
// failure code and the number of cancels.
class DownloadTest : public ::testing::Test {
protected:
    FakeApiServer server;
    QTemporaryDir dir;
    QString localPath;
    std::vector<int> progress;
    std::optional<QString> saved;
    std::optional<int> failed;
    int cancelled = 0;

    void SetUp() override
    {
        ASSERT_TRUE(server.start());
        // The cache subfolder does not exist yet; a download has to create it.
        localPath = dir.filePath("cache/pic.jpg");
    }
    // Builds a download of the fake server's base address plus path into localPath, recording each
    // outcome in the fixture.
    std::shared_ptr<ZVDownload> make(const QString& path)
    {
        return ZVDownload::initWithRequestUrl(
            server.baseUrl() + path, localPath, [this](int p) { progress.push_back(p); },
            [this](const QString& p) { saved = p; }, [this](int code) { failed = code; }, [this] { ++cancelled; }, {});
    }
    // Starts the download and runs the main queue until it saves or fails, for up to 10 s.
    void run(const std::shared_ptr<ZVDownload>& d)
    {
        d->start();
        ASSERT_TRUE(pf::runMainQueueUntil([&] { return saved || failed; }, 10000));
    }
    // Files left in the cache folder, where any temporary file of a download would also show.
    QStringList leftovers() const { return QDir(dir.filePath("cache")).entryList(QDir::Files); }
};

TEST_F(DownloadTest, CompletedRepliesAreSavedUnderAFreeName)
{
    const QByteArray body(1000, 'x');
    struct Row {
        const char* name;
        StubReply reply;
        bool progress;
    };
    // A 206 reply whose Content-Range gives the total after the slash, so progress can be computed
    // from it.
    StubReply partial = StubReply::raw(body, "image/jpeg", 206);
    partial.headers = {{"Content-Range", "bytes 0-999/1000"}};
    // A chunked reply has no length, so no progress can be reported.
    StubReply unsized = StubReply::raw(body, "image/jpeg");
    unsized.chunked = true;
    const Row rows[] = {
        {"200 with length", StubReply::raw(body, "image/jpeg"), true},
        {"206 length after the slash", partial, true},
        {"200 without length", unsized, false},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        progress.clear();
        saved.reset();
        failed.reset();
        server.setPathReply("/f", row.reply);
        run(make("f"));
        ASSERT_TRUE(saved);
        // Each row leaves its file behind, so the nth save finds the earlier names taken and
        // writes pic_n.jpg. The saved callback must report that name.
        const QString expected = n == 0 ? localPath : dir.filePath(QString("cache/pic_%1.jpg").arg(n));
        EXPECT_EQ(*saved, expected) << "the path actually written";
        QFile f(*saved);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), body);
        // With a known length, progress must end at 100. Without one, it is never reported.
        if (row.progress) {
            ASSERT_FALSE(progress.empty());
            EXPECT_EQ(progress.back(), 100);
        } else {
            EXPECT_TRUE(progress.empty());
        }
        ++n;
    }
    // Exactly the three saved files remain, one per row, so no temporary file was left.
    EXPECT_EQ(leftovers().size(), 3) << "no temporary file stays";
}

TEST_F(DownloadTest, FailuresLeaveNothingBehind)
{
    struct Row {
        const char* name;
        StubReply reply;
        qint64 cap;
        int code;
    };
    const QByteArray picture(3000, 'j');
    // Every row fails with 30002 and saves nothing: an error status, a dropped connection, a body
    // 10 bytes long or one byte short of its length, and a 5000-byte body against a 1000-byte cap.
    const Row rows[] = {
        {"404", StubReply::raw("gone", "text/plain", 404), -1, 30002},
        {"dropped connection", StubReply::dropped(), -1, 30002},
        {"closed after 10 bytes", StubReply::lengthCut(picture, "image/jpeg", 10), -1, 30002},
        {"closed one byte short", StubReply::lengthCut(picture, "image/jpeg", picture.size() - 1), -1, 30002},
        {"over the cap", StubReply::raw(QByteArray(5000, 'y'), "image/jpeg"), 1000, 30002},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        saved.reset();
        failed.reset();
        server.setPathReply("/f", row.reply);
        auto d = make("f");
        // A cap of -1 leaves the download's own limit in place.
        if (row.cap > 0)
            d->setMaxBytes(row.cap);
        run(d);
        EXPECT_EQ(failed, row.code);
        EXPECT_FALSE(saved);
        EXPECT_TRUE(leftovers().isEmpty());
    }
    // No folder can be made: -1.
    QFile blocker(dir.filePath("file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    failed.reset();
    localPath = dir.filePath("file/sub/x.jpg");
    auto d = make("f");
    d->start();
    // The failure is already reported when start() returns, without running the main queue.
    EXPECT_EQ(failed, -1);
}

// A download whose body its framing did not end is never saved, not even as an empty
// file: every cut of the shared table, a thousand downloads, four at once, beside busy
// loops, from a server that writes exact bytes and closes cleanly; each fails with the
// network's code and leaves nothing behind. Framed whole, the same bytes are saved.
TEST_F(DownloadTest, DownloadsCutShortOfTheirFramingAreNeverSaved)
{
    // A 4096-byte body made of two runs of different letters.
    const QByteArray picture = QByteArray(3072, 'j') + QByteArray(1024, 'k');
    const auto rows = farmlink::test::repliesCutShort(picture, "image/jpeg");
    const int kRows = int(rows.size());
    constexpr int kDownloads = 1000;
    constexpr int kAtOnce = 4;
    farmlink::test::CutReplyServer cutServer;
    ASSERT_TRUE(cutServer.start());
    // Each row is served under its own path.
    for (int r = 0; r < kRows; ++r)
        cutServer.setReply(QString("/cut/%1").arg(r), rows[size_t(r)].bytes);
    std::vector<int> savedCount(size_t(kRows), 0);
    {
        farmlink::test::BusyLoops busy;
        // Downloads run in rounds of four, 250 rounds in all. Row number = download number modulo
        // the row count, so each row is fetched many times.
        for (int first = 0; first < kDownloads; first += kAtOnce) {
            struct Ended {
                std::optional<QString> saved;
                std::optional<int> failed;
            };
            // ended is sized once and never grows, so the references captured by each download's
            // callbacks stay valid for the round.
            std::vector<Ended> ended(kAtOnce);
            std::vector<std::shared_ptr<ZVDownload>> downloads;
            for (int k = 0; k < kAtOnce; ++k) {
                Ended& e = ended[size_t(k)];
                downloads.push_back(ZVDownload::initWithRequestUrl(
                    cutServer.url(QString("/cut/%1").arg((first + k) % kRows)).toString(),
                    dir.filePath(QString("cache/cut-%1.jpg").arg(first + k)), {},
                    [&e](const QString& p) { e.saved = p; }, [&e](int code) { e.failed = code; }, {}, {}));
                downloads.back()->start();
            }
            // A round ends only when all four downloads have either saved or failed, within 60 s.
            ASSERT_TRUE(pf::runMainQueueUntil(
                [&] {
                    return std::all_of(ended.begin(), ended.end(), [](const Ended& e) { return e.saved || e.failed; });
                },
                60000))
                << "download " << first;
            for (int k = 0; k < kAtOnce; ++k) {
                const int row = (first + k) % kRows;
                SCOPED_TRACE(rows[size_t(row)].name);
                if (ended[size_t(k)].saved) {
                    // Only a row's first save adds a failure, with the saved size, so a row that
                    // saves every time does not flood the output. savedCount still counts every
                    // save.
                    if (++savedCount[size_t(row)] == 1)
                        ADD_FAILURE() << "saved " << QFileInfo(*ended[size_t(k)].saved).size() << " bytes";
                    continue;
                }
                EXPECT_EQ(ended[size_t(k)].failed, 30002);
            }
        }
    }
    for (int r = 0; r < kRows; ++r)
        EXPECT_EQ(savedCount[size_t(r)], 0) << rows[size_t(r)].name;
    // The server must have served all 1000 downloads, so none ended before its request went out.
    EXPECT_EQ(cutServer.served(), kDownloads) << "every cut reply was served";
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(", ").toStdString();
    // Each whole framing of the same bytes must be saved byte for byte, each under its own name.
    for (const auto& whole : farmlink::test::repliesWhole(picture, "image/jpeg")) {
        SCOPED_TRACE(whole.name);
        saved.reset();
        failed.reset();
        cutServer.setReply("/whole", whole.bytes);
        localPath = dir.filePath(QString("whole/%1.jpg").arg(whole.name));
        auto d = ZVDownload::initWithRequestUrl(
            cutServer.url("/whole").toString(), localPath, {}, [this](const QString& p) { saved = p; },
            [this](int code) { failed = code; }, {}, {});
        run(d);
        ASSERT_TRUE(saved);
        QFile f(*saved);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), picture);
    }
}

TEST_F(DownloadTest, CancelStopsTheTransferAndCallsOnlyCancel)
{
    // The reply is delayed 3 s so that the cancel lands while the transfer is under way.
    server.setPathReply("/slow", StubReply::raw("late", "image/jpeg").withDelay(3000));
    auto d = make("slow");
    d->start();
    // Cancels only after the request has reached the server.
    ASSERT_TRUE(pf::runMainQueueUntil([&] { return server.requestCount() > 0; }, 5000));
    d->cancel();
    // A second cancel adds nothing: the cancel block runs once.
    d->cancel();
    // Runs the main queue for 200 ms so that any late saved or failed callback would show.
    pf::drainMainQueue(200);
    EXPECT_EQ(cancelled, 1);
    EXPECT_FALSE(saved);
    EXPECT_FALSE(failed);
    EXPECT_TRUE(leftovers().isEmpty());
}

}  // namespace
