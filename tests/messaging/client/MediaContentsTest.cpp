// Picture and voice contents: bodies, lazy thumbnail and WAVE, paths from bodies, and
// the picture operations they use.
#include "messaging/client/base/ZVUtilities.h"
#include "messaging/client/content/ZVMediaMessages.h"
#include "messaging/client/media/ZVAMRDataConverter.h"
#include "messaging/client/media/ZVFileUtility.h"

#include <QBuffer>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A solid-colour RGB32 picture of the given size, for cases where only the dimensions matter.
QImage picture(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    return image;
}

// The JSON object a content encodes to, which is the body as it would be sent.
QJsonObject mediaBodyOf(const ZVMessageContent& c) { return QJsonDocument::fromJson(*c.encode()).object(); }

// Builds 16-bit little-endian PCM of a 300 Hz sine sampled at 8000 Hz with amplitude 6000, behind
// a WAVE header sized for that PCM. 8000 samples make one second.
QByteArray toneWave(int samples)
{
    QByteArray pcm(samples * 2, '\0');
    for (int i = 0; i < samples; ++i)
        qToLittleEndian<qint16>(qint16(6000 * std::sin(2 * M_PI * 300 * i / 8000.0)), pcm.data() + 2 * i);
    return ZVAMRDataConverter::waveHeader(pcm.size()) + pcm;
}

TEST(MediaContentsTest, PictureBodies)
{
    auto m = ZVImageMessage::messageWithImage(picture(800, 400));
    // An 800x400 picture fitted into the thumbnail box keeps its 2:1 shape and becomes 240x120.
    EXPECT_EQ(m->thumbnailImage().size(), QSize(240, 120)) << "the configured thumbnail size";
    QJsonObject body = mediaBodyOf(*m);
    // Until full or an address is set, the body carries only the Base64 thumbnail under "content".
    EXPECT_EQ(body.keys(), QStringList{"content"});
    EXPECT_FALSE(body.value("content").toString().isEmpty());
    m->full = true;
    m->setImageUrl(QString("http://h/p.jpg"));
    body = mediaBodyOf(*m);
    EXPECT_EQ(body.value("full"), QJsonValue(true));
    EXPECT_EQ(body.value("imageUri").toString(), "http://h/p.jpg");

    ZVImageMessage empty;
    // A content with no thumbnail still encodes, with an empty "content" string.
    EXPECT_EQ(mediaBodyOf(empty).value("content").toString(), "") << "a missing thumbnail never fails encoding";

    // Received: cheap decode, thumbnail on first read, Base64 with stray characters.
    QString base64 = body.value("content").toString();
    // Inserts a line break and a star inside the Base64 text; decoding must skip them and still
    // yield the thumbnail.
    base64.insert(10, "\n*");
    struct Row {
        const char* name;
        QJsonObject body;
        bool full;
        std::optional<QString> url;
    };
    // A file inside this device's image cache for user u1. This is the one kind of local path a
    // received body may keep.
    const QString own = ZVUtilities::zuvoImageCacheDirectory() + "/u1/ZVImageCache/Image_3";
    ASSERT_TRUE(ZVFileUtility::saveFile(own, "jpeg"));
    // An http address is kept. An absolute path outside the cache and a file: address are dropped
    // to no address, while the device's own cache path stays. "full" is true only when the body
    // says so.
    const Row rows[] = {
        {"without full", {{"content", base64}, {"imageUri", "http://h/x.jpg"}}, false, QString("http://h/x.jpg")},
        {"full true", {{"content", base64}, {"full", true}}, true, std::nullopt},
        {"a path on someone's device is dropped",
         {{"content", base64}, {"imageUri", "/etc/passwd"}},
         false,
         std::nullopt},
        {"a file address is dropped", {{"content", base64}, {"imageUri", "file:///etc/passwd"}}, false, std::nullopt},
        {"this device's own cache path stays", {{"content", base64}, {"imageUri", own}}, false, own},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ZVImageMessage r;
        // Decoding keeps the Base64 text, and the thumbnail is made when thumbnailImage() is first
        // read. It must still come out 240x120.
        r.decodeWithData(QJsonDocument(row.body).toJson());
        EXPECT_EQ(r.isFull(), row.full);
        EXPECT_EQ(r.imageUrl(), row.url);
        EXPECT_EQ(r.thumbnailImage().size(), QSize(240, 120));
    }
}

TEST(MediaContentsTest, VoiceBodiesConvertOnce)
{
    const QByteArray wave = toneWave(8000);
    auto m = ZVVoiceMessage::messageWithAudio(wave, 1);
    const QJsonObject body = mediaBodyOf(*m);
    EXPECT_EQ(body.value("duration").toInt(), 1);
    const QByteArray amr = QByteArray::fromBase64(body.value("content").toString().toLatin1());
    // The body carries the audio as Base64 AMR, recognisable by its header line.
    EXPECT_TRUE(amr.startsWith("#!AMR\n"));

    ZVVoiceMessage r;
    r.decodeWithData(QJsonDocument(body).toJson());
    ASSERT_TRUE(r.amrBase64Content());
    // The WAVE is made from the AMR on first read, and the AMR text is then released. A second
    // read returns the same WAVE without converting again.
    const auto first = r.wavAudioData();
    ASSERT_TRUE(first);
    EXPECT_FALSE(r.amrBase64Content()) << "released once converted";
    EXPECT_EQ(r.wavAudioData(), first);
    // The expected size is 48 plus the input size rounded down to a multiple of 320. For example,
    // a 16,100-byte input gives 48 + 50 × 320 = 16,048.
    EXPECT_EQ(first->size(), 48 + (wave.size() / 320) * 320);

    ZVVoiceMessage none;
    // With no audio, the body still has an empty "content" and a "duration" key.
    const QJsonObject silent = mediaBodyOf(none);
    EXPECT_EQ(silent.value("content").toString(), "");
    EXPECT_TRUE(silent.contains("duration"));
}

TEST(MediaContentsTest, PictureSizesTreatZeroAsNoBound)
{
    struct Row {
        QSize image;
        QSizeF target;
        QSize fitted;
    };
    // Sizes fit inside the target, keep their shape and are never enlarged, and a zero target side
    // has no bound. For 4000x3000 into 960x960, the scale is min(0.24, 0.32) = 0.24, giving
    // 960x720. With width 0, only the height bounds it: 0.32 gives 1280x960. 0x0 leaves the size
    // alone, 500x400 is not enlarged, and 240x2400 scales by 0.1 to 24x240.
    const Row rows[] = {
        {{4000, 3000}, {960, 960}, {960, 720}}, {{500, 400}, {960, 960}, {500, 400}},
        {{4000, 3000}, {0, 960}, {1280, 960}},  {{4000, 3000}, {0, 0}, {4000, 3000}},
        {{240, 2400}, {240, 240}, {24, 240}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(ZVUtilities::fittedSize(row.image, row.target), row.fitted)
            << row.image.width() << "x" << row.image.height() << " into " << row.target.width() << "x"
            << row.target.height();
    // The compressed JPEG must decode to the same fitted size as the table's first row.
    const auto jpeg = ZVUtilities::compressedImageAndScalingSize(picture(4000, 3000), {960, 960}, 0.3);
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(QImage::fromData(*jpeg).size(), QSize(960, 720));
    // A null image gives no thumbnail rather than an empty one.
    EXPECT_FALSE(ZVUtilities::generateThumbnail(QImage(), {240, 240}));
}

// A home given relative to the folder the app starts in (as scripts/run gives it): what
// the client keeps under it is named in full, a picture an earlier start kept under the
// relative name still opens, and a peer's relative path is never taken.
TEST(RelativeHomeTest, KeptPathsAreInFullAndOnesKeptRelativeStillOpen)
{
    // The folder is made inside the current folder so that its path can be given relative to it.
    QTemporaryDir folder(QDir::current().filePath("relative-home-XXXXXX"));
    ASSERT_TRUE(folder.isValid());
    const QString relativeHome = QDir::current().relativeFilePath(folder.path());
    // The relative form must neither be absolute nor climb with "..", so it names a place under
    // the start folder.
    ASSERT_FALSE(relativeHome.startsWith('/'));
    ASSERT_FALSE(relativeHome.contains(".."));
    const QByteArray previous = qgetenv("FARMLINK_HOME");
    // The home variable is set to the relative path for this case; the guard below puts the
    // previous value back on every way out, including a failed ASSERT.
    qputenv("FARMLINK_HOME", relativeHome.toUtf8());
    const auto restore = qScopeGuard([&] { qputenv("FARMLINK_HOME", previous); });
    // The full, cleaned path that the relative home must resolve to.
    const QString home = QDir::cleanPath(folder.path());

    // Every directory the client derives is under the full home, never the relative form.
    EXPECT_EQ(ZVUtilities::zuvoImageCacheDirectory(), home + "/Library/Caches/Zuvonet");
    EXPECT_EQ(ZVUtilities::applicationDocumentsDirectory(), home + "/Documents");
    EXPECT_TRUE(ZVUtilities::getFileStoragePath().startsWith(home + "/Documents"));

    // A picture saved under the home, so that rows pointing at it have a file to find.
    const QString picture = "/Library/Caches/Zuvonet/u1/ZVImageCache/Image_9";
    ASSERT_TRUE(ZVFileUtility::saveFile(home + picture, "jpeg"));
    // A relative address is kept only when it names the kept picture, and it is read back as the
    // full path. A peer's relative or climbing path gives no address, and an http address passes
    // through.
    const struct {
        const char* name;
        QString uri;
        std::optional<QString> read;
    } rows[] = {
        {"kept relative by an earlier start", relativeHome + picture, home + picture},
        {"kept in full", home + picture, home + picture},
        {"a peer's relative path", "notes/x.jpg", std::nullopt},
        {"a peer's climbing path", "../../etc/passwd", std::nullopt},
        {"an address", "http://h/x.jpg", QString("http://h/x.jpg")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ZVImageMessage m;
        m.decodeWithData(QJsonDocument(QJsonObject{{"content", ""}, {"imageUri", row.uri}}).toJson());
        EXPECT_EQ(m.imageUrl(), row.read);
    }
    // A relative path from another start folder is re-rooted under the home, as a moved
    // home's full path is.
    EXPECT_EQ(ZVUtilities::getCorrectedFilePath("old/start/Documents/MyFile/a.pdf"), home + "/Documents/MyFile/a.pdf");
    EXPECT_EQ(ZVUtilities::getCorrectedFilePath("old/Documents/../../x"), "old/Documents/../../x");
    EXPECT_EQ(ZVUtilities::getCorrectedFilePath("notes/x.jpg"), "notes/x.jpg");
    // Only a plain relative path counts. Empty, absolute, home-tilde and scheme addresses all do
    // not.
    EXPECT_TRUE(ZVUtilities::isRelativePath("a/b"));
    for (const char* other : {"", "/a", "~/a", "http://h/a", "file:///a", "data:x"})
        EXPECT_FALSE(ZVUtilities::isRelativePath(other)) << other;
}

}  // namespace
