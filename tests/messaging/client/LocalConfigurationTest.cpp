// The engine's settings file.
#include "messaging/client/config/PropertyList.h"
#include "messaging/client/config/ZVLocalConfiguration.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Holds the value each accessor should return, in the order that expectFields checks them; mode is
// the voice mode index that voiceEncodeBitRate returns, not a bit rate.
struct Fields {
    int mode;
    bool suspend;
    float quality;
    quint64 w, h, tw, th;
    float thumbQuality;
    bool keepAlive;
    quint64 reconnect;
    bool receipts;
    quint64 interval;
    QString path;
};

// Uses EXPECT rather than ASSERT, so one call reports every mismatching field. The float fields
// are compared within a few ULPs rather than exactly.
void expectFields(const ZVLocalConfiguration& c, const Fields& f)
{
    EXPECT_EQ(c.voiceEncodeBitRate(), f.mode);
    EXPECT_EQ(c.csSuspendWhenLeave(), f.suspend);
    EXPECT_FLOAT_EQ(c.imageQuality(), f.quality);
    EXPECT_EQ(c.imageWidth(), f.w);
    EXPECT_EQ(c.imageHeight(), f.h);
    EXPECT_EQ(c.thumbnailWidth(), f.tw);
    EXPECT_EQ(c.thumbnailHeight(), f.th);
    EXPECT_FLOAT_EQ(c.thumbnailQuality(), f.thumbQuality);
    EXPECT_EQ(c.forceKeepAlive(), f.keepAlive);
    EXPECT_EQ(c.maxReconnectTimer(), f.reconnect);
    EXPECT_EQ(c.messageReadReceiptEnabled(), f.receipts);
    EXPECT_EQ(c.minMessageReceiveInterval(), f.interval);
    EXPECT_EQ(c.fileMessageRelativePath(), f.path);
}

// The values a configuration reports for any key that is absent, unreadable or rejected by a rule;
// mode 5 is also where unlisted bit rates land.
const Fields kDefaults{5, true, 0.3f, 960, 960, 240, 240, 0.3f, false, 64, false, 0, "Documents/MyFile"};

// Wraps a dict body in an XML plist header and root, and returns a path inside the temporary
// directory. The QFile goes out of scope on return, which flushes and closes the file before the
// caller reads it.
QString writePlist(const QTemporaryDir& dir, const QByteArray& dict)
{
    const QString path = dir.filePath("ZVConfig.plist");
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + dict + "</dict></plist>\n");
    return path;
}

TEST(LocalConfigurationTest, MissingBrokenAndSampleFilesGiveTheDefaults)
{
    QTemporaryDir dir;
    // Traces pile up within a scope, so failures further down also carry this label.
    SCOPED_TRACE("missing");
    expectFields(ZVLocalConfiguration(dir.filePath("none.plist")), kDefaults);
    expectFields(ZVLocalConfiguration(QString()), kDefaults);
    {
        SCOPED_TRACE("not a property list");
        QFile f(dir.filePath("bad.plist"));
        f.open(QIODevice::WriteOnly);
        // A truncated document with unclosed elements, which must not yield partial values.
        f.write("<plist><dict><key>Voice</key>");
        // Closing flushes the bytes before the configuration opens the file.
        f.close();
        expectFields(ZVLocalConfiguration(f.fileName()), kDefaults);
    }
    SCOPED_TRACE("the shipped sample");
    // ASSERT stops the test here, because reading an empty path would only repeat the check made
    // above.
    ASSERT_FALSE(ZVLocalConfiguration::settingsFilePath().isEmpty());
    expectFields(ZVLocalConfiguration(ZVLocalConfiguration::settingsFilePath()), kDefaults);
}

TEST(LocalConfigurationTest, FullFile)
{
    QTemporaryDir dir;
    const QString path = writePlist(dir, R"(
        <key>Voice</key><dict><key>AudioEncodingBitRate</key><integer>12200</integer></dict>
        <key>CustomerService</key><dict><key>SuspendWhenLeave</key><false/></dict>
        <key>Image</key><dict>
          <key>ImageQuality</key><real>0.8</real>
          <key>ImageWidth</key><integer>0</integer><key>ImageHeight</key><integer>1280</integer>
          <key>ThumbnailWidth</key><integer>120</integer><key>ThumbnailHeight</key><integer>90</integer>
          <key>ThumbnailQuality</key><real>0.5</real></dict>
        <key>Connection</key><dict><key>ForceKeepAlive</key><true/><key>MaxReconnectTimer</key><integer>30</integer></dict>
        <key>Message</key><dict><key>ReadReceiptEnabled</key><true/><key>MinReceiveInterval</key><integer>200</integer></dict>
        <key>File</key><dict><key>RelativePath</key><string>Documents/Files</string></dict>)");
    // 12200 maps to mode 7, and a width of 0 is kept as written rather than replaced by the
    // default.
    expectFields(ZVLocalConfiguration(path),
                 Fields{7, false, 0.8f, 0, 1280, 120, 90, 0.5f, true, 30, true, 200, "Documents/Files"});
}

TEST(LocalConfigurationTest, PartialFileAndRules)
{
    QTemporaryDir dir;
    const QString path = writePlist(dir, R"(
        <key>Voice</key><dict><key>AudioEncodingBitRate</key><integer>12000</integer></dict>
        <key>Connection</key><dict><key>MaxReconnectTimer</key><integer>0</integer></dict>
        <key>Message</key><dict><key>MinReceiveInterval</key><integer>-5</integer>
          <key>ReadReceiptEnabled</key><string>YES</string></dict>
        <key>File</key><dict><key>RelativePath</key><string></string></dict>)");
    // Each rule falls back to the default here: 12000 is not a listed rate, so it becomes mode 5;
    // a reconnect timer of 0 gives 64; an interval of -5 gives 0; an empty path gives the default
    // path.
    Fields f = kDefaults;
    f.receipts = true;  // a text read as a boolean
    expectFields(ZVLocalConfiguration(path), f);

    // The listed rates map in ascending order to modes 0 through 7, and any other rate, including
    // 0, maps to 5.
    const std::pair<int, int> rates[] = {{4750, 0}, {5150, 1},  {5900, 2},  {6700, 3},  {7400, 4},
                                         {7950, 5}, {10200, 6}, {12200, 7}, {12000, 5}, {0, 5}};
    for (auto [rate, mode] : rates)
        EXPECT_EQ(ZVLocalConfiguration::voiceModeForBitRate(rate), mode) << rate;

    // The map constructor applies the same rules as a file, so a negative timer of -3 gives the
    // default 64.
    EXPECT_EQ(
        ZVLocalConfiguration(QVariantMap{{"Connection", QVariantMap{{"MaxReconnectTimer", -3}}}}).maxReconnectTimer(),
        64u);
}

TEST(PropertyListTest, ReadsEveryKindAndRejectsBrokenDocuments)
{
    // A successful parse yields a value holding the root; the data element comes back
    // base64-decoded as a byte array.
    auto v = plist::parse(R"(<plist><dict><key>a</key><array><integer>-2</integer><real>1.5</real><true/>
        <string>x</string><data>aGk=</data></array><key>b</key><dict/></dict></plist>)");
    ASSERT_TRUE(v);
    const QVariantList a = v->toMap().value("a").toList();
    ASSERT_EQ(a.size(), 5);
    EXPECT_EQ(a[0].toLongLong(), -2);
    EXPECT_EQ(a[1].toDouble(), 1.5);
    EXPECT_EQ(a[2].toBool(), true);
    EXPECT_EQ(a[3].toString(), "x");
    EXPECT_EQ(a[4].toByteArray(), "hi");
    // An empty dict element parses to an empty map, not to a failure.
    EXPECT_TRUE(v->toMap().value("b").toMap().isEmpty());

    // These cover an empty input, a missing plist root, a key without a value, a value without a
    // key, a non-numeric integer, an unknown element and an unclosed document.
    for (const char* bad :
         {"", "<dict/>", "<plist><dict><key>a</key></dict></plist>", "<plist><dict><string>x</string></dict></plist>",
          "<plist><integer>x</integer></plist>", "<plist><foo/></plist>", "<plist><dict>"})
        EXPECT_FALSE(plist::parse(bad)) << bad;
}

}  // namespace
