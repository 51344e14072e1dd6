// Client helpers: Base64, path tests and repair, folders, text size.
#include "messaging/client/base/ZVUtilities.h"
#include "platform/foundation/AppHome.h"

#include <QBuffer>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

TEST(UtilitiesTest, Base64BothWays)
{
    // "hi!" is three bytes, exactly one 24-bit group, so it encodes to four characters with no
    // padding. "h" only partly fills a group and gets two "=".
    EXPECT_EQ(ZVUtilities::base64EncodedStringFrom("hi!"), "aGkh");
    EXPECT_EQ(ZVUtilities::base64EncodedStringFrom("h"), "aA==");
    EXPECT_EQ(ZVUtilities::base64EncodedStringFrom(QByteArray()), "");

    // Each row pairs input text with the bytes expected. A std::nullopt in `data` means decoding
    // must refuse.
    const struct {
        std::optional<QString> text;
        // The rows show that white space and "=" are skipped wherever they appear. Padding is
        // optional, so "aA" still gives "h". A character outside the alphabet, such as "*" or "_",
        // is refused, and so is a last group of one character ("aGkhb").
        std::optional<QByteArray> data;
    } rows[] = {
        {QString("aGkh"), QByteArray("hi!")}, {QString(" aG\nkh \t"), QByteArray("hi!")},  // white space skipped
        {QString("aA=="), QByteArray("h")},   {QString("aA"), QByteArray("h")},            // padding optional
        {QString("a=A="), QByteArray("h")},                                                // "=" skipped anywhere
        {QString(""), QByteArray("")},        {QString("aG*h"), std::nullopt},             // outside the alphabet
        {QString("aGkhb"), std::nullopt},                                    // a last group of one character
        {QString("aGk_"), std::nullopt},      {std::nullopt, std::nullopt},  // absent text: none, no crash
    };
    // value_or gives the absent row a readable label in the failure message.
    for (const auto& r : rows)
        EXPECT_EQ(ZVUtilities::dataWithBase64EncodedString(r.text), r.data)
            << r.text.value_or("<absent>").toStdString();
}

TEST(UtilitiesTest, PathTestsAndRepair)
{
    // Any scheme counts as remote, including ftp, and the scheme is compared without regard to
    // case ("HTTPS"). A bare path or an empty text is not remote.
    const std::pair<const char*, bool> remote[] = {
        {"http://a", true}, {"HTTPS://a", true}, {"ftp://x", true}, {"/tmp/a", false}, {"", false}};
    for (auto [t, r] : remote)
        EXPECT_EQ(ZVUtilities::isRemoteUrl(t), r) << t;
    const std::pair<const char*, bool> local[] = {{"/a", true},        {"~/a", true},  {"FILE:///a", true},
                                                  {"file://a", false}, {"a/b", false}, {"", false}};
    for (auto [t, r] : local)
        EXPECT_EQ(ZVUtilities::isLocalPath(t), r) << t;

    // Repairs move a path whose part before Documents, Library/Caches or tmp belongs to some other
    // home under the current root, keeping the rest of the path.
    const QString home = pf::AppHome::root();
    // A real file is written under the documents folder so that the last repair row can show that
    // an existing path comes back untouched.
    QFile existing(QDir(pf::AppHome::documentsPath()).filePath("here.txt"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    // The Library/Caches row keeps its inner "Documents" as part of the tail rather than cutting
    // there. A path escaping with "..", an unknown top folder ("other") and a remote URL all come
    // back as given.
    const std::pair<QString, QString> repairs[] = {
        {"/old/home/Documents/MyFile/a.pdf", home + "/Documents/MyFile/a.pdf"},
        {"/old/home/Library/Caches/x/Documents/b", home + "/Library/Caches/x/Documents/b"},
        {"/old/home/tmp/c", home + "/tmp/c"},
        {"/old/home/Documents/../../etc/passwd", "/old/home/Documents/../../etc/passwd"},
        {"/old/home/other/d", "/old/home/other/d"},
        {"http://host/Documents/e", "http://host/Documents/e"},
        {existing.fileName(), existing.fileName()},
    };
    for (const auto& [in, out] : repairs)
        EXPECT_EQ(ZVUtilities::getCorrectedFilePath(in), out) << in.toStdString();

    // Each folder helper is derived from pf::AppHome, so these values follow whatever root the
    // test environment gives.
    EXPECT_EQ(ZVUtilities::zuvoImageCacheDirectory(), pf::AppHome::cachesPath() + "/Zuvonet");
    EXPECT_EQ(ZVUtilities::applicationDocumentsDirectory(), home + "/Documents");
    EXPECT_EQ(ZVUtilities::getFileStoragePath(), home + "/Documents/MyFile");
}

TEST(UtilitiesTest, TextDrawingSizeWrapsWithinTheWidth)
{
    QFont font;
    font.setPixelSize(14);
    // The bound is 200 wide and 1000 high. A single word must have a positive width.
    const QSizeF one = ZVUtilities::getTextDrawingSize("word", font, {200, 1000});
    // Forty copies of "word " cannot fit in 200 pixels at 14 px. So the text must wrap: its width
    // stays within 200 and its height grows past three single lines.
    const QSizeF many = ZVUtilities::getTextDrawingSize(QString("word ").repeated(40), font, {200, 1000});
    EXPECT_GT(one.width(), 0);
    EXPECT_LE(many.width(), 200);
    EXPECT_GT(many.height(), one.height() * 3);
}

TEST(UtilitiesTest, ThumbnailsAndFitting)
{
    struct Row {
        const char* name;
        QSize image;
        QSizeF target;
        QSize thumbnail;
    };
    // For example, 4800x1000 is 4.8 to 1. Scaled to a height of 100 it is 480x100, and its middle
    // 240 columns are kept, giving 240x100. By contrast, 1200x900 is only fitted, to 240x180, and
    // 60x40 is enlarged to 240x160. At exactly 2.4 to 1, 2400x1000 scales to 240x100 with no cut.
    const Row thumbnails[] = {
        {"wide panorama: 480 x 100 cut to its middle 240", {4800, 1000}, {240, 240}, {240, 100}},
        {"tall strip", {1000, 4800}, {240, 240}, {100, 240}},
        {"ordinary picture fitted", {1200, 900}, {240, 240}, {240, 180}},
        {"small picture enlarged", {60, 40}, {240, 240}, {240, 160}},
        {"long picture under other settings cut to them", {4800, 1000}, {120, 120}, {120, 50}},
        {"exactly 2.4 to 1: scaled, not cut", {2400, 1000}, {240, 240}, {240, 100}},
    };
    for (const Row& r : thumbnails) {
        QImage image(r.image, QImage::Format_RGB32);
        image.fill(Qt::blue);
        const auto t = ZVUtilities::generateThumbnail(image, r.target);
        ASSERT_TRUE(t) << r.name;
        EXPECT_EQ(t->size(), r.thumbnail) << r.name;
    }
    // The cut is the middle: a picture whose middle alone is red gives a red thumbnail.
    QImage marked(4800, 1000, QImage::Format_RGB32);
    // The red band covers source columns 1200 to 3599, the middle half of the width. That is
    // exactly the 240 of 480 scaled columns the cut keeps, so both edge columns of the thumbnail
    // must be red.
    marked.fill(Qt::white);
    for (int x = 2400 - 1200; x < 2400 + 1200; ++x)
        for (int y = 0; y < 1000; ++y)
            marked.setPixel(x, y, qRgb(255, 0, 0));
    const QImage mid = *ZVUtilities::generateThumbnail(marked, {240, 240});
    EXPECT_EQ(mid.pixelColor(0, 50).red(), 255);
    EXPECT_EQ(mid.pixelColor(239, 50).green(), 0);

    // Fitting keeps the whole picture within the target. For 100x100 into 816x480, the height is
    // the limit, giving 480x480. For 1632x1200, the scale 480/1200 = 0.4 gives 652.8, rounded to
    // 653 x 480. For 1632x480, the width is the limit at 0.5, giving 816x240.
    const Row fits[] = {{"small map enlarged", {100, 100}, {816, 480}, {480, 480}},
                        {"large map fitted whole", {1632, 1200}, {816, 480}, {653, 480}},
                        {"wide map fitted whole", {1632, 480}, {816, 480}, {816, 240}}};
    for (const Row& r : fits) {
        QImage image(r.image, QImage::Format_RGB32);
        image.fill(Qt::green);
        EXPECT_EQ(ZVUtilities::imageByScalingAndCropSize(image, r.target)->size(), r.thumbnail) << r.name;
    }
    // A null image gives no result.
    EXPECT_FALSE(ZVUtilities::imageByScalingAndCropSize(QImage(), {816, 480}));
}

TEST(UtilitiesTest, PeerPicturesDecodeOnlyWithinTheBound)
{
    // Builds a PNG of the given size in one-bit colour. This keeps the encoded bytes small even
    // for the 5000-pixel row.
    auto png = [](QSize size) {
        QImage image(size, QImage::Format_Mono);
        image.fill(0);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    };
    const struct {
        const char* name;
        QByteArray data;
        bool decoded;
    } rows[] = {
        {"thumbnail", png({240, 100}), true},
        {"at the bound", png({ZVUtilities::kMaxPeerImageSide, 10}), true},
        {"one pixel past the bound", png({ZVUtilities::kMaxPeerImageSide + 1, 10}), false},
        {"tall past the bound", png({10, 5000}), false},
        {"not a picture", QByteArray("not a picture at all"), false},
        {"nothing", QByteArray(), false},
    };
    for (const auto& r : rows)
        EXPECT_EQ(!ZVUtilities::imageFromData(r.data).isNull(), r.decoded) << r.name;
}

TEST(UtilitiesTest, DeviceDescription)
{
    // Known model ids map to a readable name. An unknown id, such as "iPhone9,1" or a desktop
    // description, is returned as it stands.
    const std::pair<const char*, const char*> models[] = {{"iPhone7,2", "iPhone 6 (A1549/A1586)"},
                                                          {"iPad2,4", "iPad 2 (A1395+New Chip)"},
                                                          {"x86_64", "iPhone Simulator"},
                                                          {"iPhone9,1", "iPhone9,1"},
                                                          {"debian x86_64", "debian x86_64"}};
    for (auto [id, name] : models)
        EXPECT_EQ(ZVUtilities::deviceModelName(id), name) << id;
    // This machine's own model id is not in the table, so it passes through unchanged.
    EXPECT_EQ(ZVUtilities::deviceModelName(ZVUtilities::currentDeviceModel()), ZVUtilities::currentDeviceModel())
        << "this machine's model id goes out unchanged";

    using S = pf::Reachability::Status;
    // Each reachability status has its own label, and Unknown maps to the empty text.
    const std::pair<S, const char*> networks[] = {{S::NotReachable, "ZV_NotReachable"},
                                                  {S::ReachableViaWiFi, "WIFI"},
                                                  {S::ReachableViaWWAN, "WWAN"},
                                                  {S::Unknown, ""}};
    for (auto [status, name] : networks)
        EXPECT_EQ(ZVUtilities::networkName(status), name);
    // The test machine has no SIM card, so the carrier is expected to be empty.
    EXPECT_EQ(ZVUtilities::currentCarrier(), "") << "no SIM card: empty text";
}

}  // namespace
