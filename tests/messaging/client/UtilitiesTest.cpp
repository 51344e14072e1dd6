// Client helpers: Base64, path tests and repair, folders, text size.
#include "messaging/client/base/ZVUtilities.h"
#include "platform/foundation/AppHome.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

TEST(UtilitiesTest, Base64BothWays)
{
    EXPECT_EQ(ZVUtilities::base64EncodedStringFrom("hi!"), "aGkh");
    EXPECT_EQ(ZVUtilities::base64EncodedStringFrom("h"), "aA==");
    EXPECT_EQ(ZVUtilities::base64EncodedStringFrom(QByteArray()), "");

    const struct {
        std::optional<QString> text;
        std::optional<QByteArray> data;
    } rows[] = {
        {QString("aGkh"), QByteArray("hi!")}, {QString(" aG\nkh \t"), QByteArray("hi!")},  // white space skipped
        {QString("aA=="), QByteArray("h")},   {QString("aA"), QByteArray("h")},            // padding optional
        {QString("a=A="), QByteArray("h")},                                                // "=" skipped anywhere
        {QString(""), QByteArray("")},        {QString("aG*h"), std::nullopt},             // outside the alphabet
        {QString("aGkhb"), std::nullopt},                                    // a last group of one character
        {QString("aGk_"), std::nullopt},      {std::nullopt, std::nullopt},  // absent text: none, no crash
    };
    for (const auto& r : rows)
        EXPECT_EQ(ZVUtilities::dataWithBase64EncodedString(r.text), r.data)
            << r.text.value_or("<absent>").toStdString();
}

TEST(UtilitiesTest, PathTestsAndRepair)
{
    const std::pair<const char*, bool> remote[] = {
        {"http://a", true}, {"HTTPS://a", true}, {"ftp://x", true}, {"/tmp/a", false}, {"", false}};
    for (auto [t, r] : remote)
        EXPECT_EQ(ZVUtilities::isRemoteUrl(t), r) << t;
    const std::pair<const char*, bool> local[] = {{"/a", true},        {"~/a", true},  {"FILE:///a", true},
                                                  {"file://a", false}, {"a/b", false}, {"", false}};
    for (auto [t, r] : local)
        EXPECT_EQ(ZVUtilities::isLocalPath(t), r) << t;

    const QString home = pf::AppHome::root();
    QFile existing(QDir(pf::AppHome::documentsPath()).filePath("here.txt"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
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

    EXPECT_EQ(ZVUtilities::zuvoImageCacheDirectory(), pf::AppHome::cachesPath() + "/Zuvonet");
    EXPECT_EQ(ZVUtilities::applicationDocumentsDirectory(), home + "/Documents");
    EXPECT_EQ(ZVUtilities::getFileStoragePath(), home + "/Documents/MyFile");
}

TEST(UtilitiesTest, TextDrawingSizeWrapsWithinTheWidth)
{
    QFont font;
    font.setPixelSize(14);
    const QSizeF one = ZVUtilities::getTextDrawingSize("word", font, {200, 1000});
    const QSizeF many = ZVUtilities::getTextDrawingSize(QString("word ").repeated(40), font, {200, 1000});
    EXPECT_GT(one.width(), 0);
    EXPECT_LE(many.width(), 200);
    EXPECT_GT(many.height(), one.height() * 3);
}

}  // namespace
