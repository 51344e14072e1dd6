// Place and file contents: the cases the records test leaves out.
#include "messaging/client/content/ZVLocationFileMessages.h"
#include "messaging/client/log/ZVLogger.h"
#include "platform/foundation/AppHome.h"

#include <QBuffer>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// Encodes the content and parses the bytes back into a JSON object, so tests can check the wire
// form. If encode yields nothing, the parse fails and the object is empty, so every lookup falls
// back to its default.
QJsonObject bodyOf(const ZVMessageContent& c) { return QJsonDocument::fromJson(c.encode().value_or("")).object(); }

// Returns PNG bytes of a one-bit image of the given size, filled with index 1. The tests Base64
// these bytes into a content field to get a map image of exactly that size.
QByteArray pngOf(QSize size)
{
    QImage image(size, QImage::Format_Mono);
    image.fill(1);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

TEST(LocationFileContentsTest, PlaceReading)
{
    QImage small(100, 100, QImage::Format_RGB32);
    small.fill(Qt::yellow);
    auto place = ZVLocationMessage::messageWithLocationImage(small, {31.82, 117.23}, QString("合肥"));
    // A 100×100 source comes out as a 480×480 thumbnail, so the image is scaled up to fit whole.
    // The description prints longitude before latitude, each with six decimals.
    EXPECT_EQ(place->thumbnailImage.size(), QSize(480, 480)) << "fitted whole, enlarged";
    EXPECT_EQ(place->description(), "location info (117.230000, 31.820000)");

    struct Row {
        const char* name;
        QByteArray body;
        ZVCoordinate location;
        ZVText poi;
        bool thumbnail;
    };
    // The 4000×10 image is past the size bound that the third row relies on. The 816×480 image is
    // small enough to be kept as a thumbnail.
    const QString big = QString::fromLatin1(pngOf({4000, 10}).toBase64());
    const QString fine = QString::fromLatin1(pngOf({816, 480}).toBase64());
    const Row rows[] = {
        {"empty content: no thumbnail", R"({"latitude":1,"longitude":2,"content":""})", {1, 2}, std::nullopt, false},
        {"a map",
         QString(R"({"latitude":1,"longitude":2,"poi":"p","content":"%1"})").arg(fine).toUtf8(),
         {1, 2},
         QString("p"),
         true},
        {"a peer's map past the size bound: none (a placeholder shows)",
         QString(R"({"latitude":1,"longitude":2,"content":"%1"})").arg(big).toUtf8(),
         {1, 2},
         std::nullopt,
         false},
        {"content not Base64", R"({"latitude":1,"longitude":2,"content":"**"})", {1, 2}, std::nullopt, false},
        {"longitude missing keeps the coordinate", R"({"latitude":1,"poi":"q"})", {}, QString("q"), false},
    };
    // Each row decodes into a fresh message, so no field can carry over from an earlier row. A
    // missing longitude leaves the default coordinate, while the poi is still read.
    for (const Row& r : rows) {
        ZVLocationMessage m;
        m.decodeWithData(r.body);
        EXPECT_EQ(m.location, r.location) << r.name;
        EXPECT_EQ(m.locationName, r.poi) << r.name;
        EXPECT_EQ(!m.thumbnailImage.isNull(), r.thumbnail) << r.name;
    }

    // Bytes that are not JSON leave the content as it was and log once.
    QStringList lines;
    // Routes console output into `lines` and drops the level to 0 so the decode error is not
    // filtered out. The old level is saved first and restored after the decode.
    ZVLogger::sharedLogger().setConsoleSink([&](const QString& line) { lines << line; });
    const quint64 level = ZVLogger::sharedLogger().consoleLogLevel();
    ZVLogger::sharedLogger().setConsoleLogLevel(0);
    ZVLocationMessage kept;
    kept.location = {5, 6};
    kept.locationName = QString("farm");
    kept.decodeWithData(QByteArray("not json"));
    ZVLogger::sharedLogger().setConsoleLogLevel(level);
    // The sink is cleared before the assertions so later logging no longer writes into this test's
    // local list.
    ZVLogger::sharedLogger().setConsoleSink(nullptr);
    EXPECT_EQ(kept.location, (ZVCoordinate{5, 6}));
    EXPECT_EQ(kept.locationName, "farm");
    // Counts only lines containing "decode error", which must appear exactly once. On failure, all
    // captured lines are printed.
    EXPECT_EQ(lines.filter("decode error").size(), 1) << lines.join("\n").toStdString();
}

TEST(LocationFileContentsTest, FileAddressesAndPaths)
{
    struct Row {
        const char* name;
        QByteArray body;
        QString localPath;
        ZVText fileUrl;
    };
    // The expected re-rooted path is built from the current home root, so the row holds whatever
    // root this run has.
    const QString home = pf::AppHome::root();
    const Row rows[] = {
        {"a remote address is never corrected", R"({"fileUrl":"http://h/Documents/a.pdf","name":"a.pdf","size":3})", "",
         QString("http://h/Documents/a.pdf")},
        {"an old home's path is re-rooted", R"({"localPath":"/var/old/Documents/MyFile/b.txt"})",
         home + "/Documents/MyFile/b.txt", std::nullopt},
        {"a path that climbs stays as it is", R"({"localPath":"/var/old/Documents/../../etc/passwd"})",
         "/var/old/Documents/../../etc/passwd", std::nullopt},
    };
    for (const Row& r : rows) {
        ZVFileMessage m;
        m.decodeWithData(r.body);
        // `localPath()` is optional, and an absent path compares as "" through `value_or`.
        EXPECT_EQ(m.localPath().value_or(""), r.localPath) << r.name;
        EXPECT_EQ(m.fileUrl, r.fileUrl) << r.name;
        if (r.fileUrl) {
            // For rows with an address, encoding again must carry that address out unchanged.
            EXPECT_EQ(bodyOf(m).value("fileUrl").toString(), *r.fileUrl) << r.name;
        }
    }
    ZVFileMessage untyped;
    untyped.name = QString("x");
    // A file content given only a name encodes its type as "bin" and its size as 0.
    EXPECT_EQ(bodyOf(untyped).value("type").toString(), "bin");
    EXPECT_EQ(untyped.type, "bin") << "the content itself says bin after encoding";
    // Passing -1 as the default makes a missing "size" key fail here instead of passing as 0.
    EXPECT_EQ(bodyOf(untyped).value("size").toInt(-1), 0);
    ZVFileMessage junk;
    // Decoding a JSON array, not an object, leaves the name unset and the size at 0.
    junk.decodeWithData(QByteArray("[1,2]"));
    EXPECT_FALSE(junk.name);
    EXPECT_EQ(junk.size, 0);
}

}  // namespace
