#include "platform/foundation/AppHome.h"
#include "platform/foundation/Config.h"
#include "tests/support/QtTestMain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace pf;

namespace {
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}
}  // namespace

TEST(AppHome, FoldersLiveUnderFarmlinkHome)
{
    const QString root = QDir::cleanPath(QString::fromUtf8(farmlink::test::testHomePath()));
    EXPECT_EQ(AppHome::root(), root);
    const QStringList expected = {root + "/Documents", root + "/Library/Caches", root + "/Library/Preferences",
                                  root + "/tmp"};
    const QStringList got = {AppHome::documentsPath(), AppHome::cachesPath(), AppHome::preferencesPath(),
                             AppHome::tmpPath()};
    EXPECT_EQ(got, expected);
    for (const QString& p : got)
        EXPECT_TRUE(QFileInfo(p).isDir()) << p.toStdString();
}

TEST(AppHome, RemovingDocumentsAndCachesKeepsPreferences)
{
    writeFile(AppHome::documentsPath() + "/topic.sqlite", "db");
    writeFile(AppHome::cachesPath() + "/images/a/b.png", "png");
    writeFile(AppHome::preferencesPath() + "/keep.settings", "keep");
    EXPECT_TRUE(AppHome::removeDocumentsAndCaches());
    EXPECT_FALSE(QFileInfo::exists(AppHome::root() + "/Documents/topic.sqlite"));
    EXPECT_FALSE(QFileInfo::exists(AppHome::root() + "/Library/Caches/images"));
    EXPECT_TRUE(QFileInfo::exists(AppHome::preferencesPath() + "/keep.settings"));
    // They come back, empty, when asked for.
    EXPECT_TRUE(QDir(AppHome::documentsPath()).isEmpty());
}

// What is made under the home is the owner's alone, by whatever writes it; a folder of
// the home left open by an earlier run is closed again when asked for.
TEST(AppHome, WhatIsMadeUnderTheHomeIsOwnerOnly)
{
    ASSERT_TRUE(QFile::setPermissions(AppHome::documentsPath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                                    QFile::ReadOther | QFile::ExeOther));
    writeFile(AppHome::cachesPath() + "/images/a/b.png", "png");
    writeFile(AppHome::documentsPath() + "/topic.sqlite", "db");
    const QFile::Permissions others =
        QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    const QString paths[] = {AppHome::root() + "/Library",
                             AppHome::cachesPath(),
                             AppHome::cachesPath() + "/images",
                             AppHome::cachesPath() + "/images/a",
                             AppHome::cachesPath() + "/images/a/b.png",
                             AppHome::documentsPath(),
                             AppHome::documentsPath() + "/topic.sqlite",
                             AppHome::tmpPath()};
    for (const QString& p : paths)
        EXPECT_EQ(QFile::permissions(p) & others, QFile::Permissions()) << p.toStdString();
    EXPECT_FALSE(QFile::permissions(AppHome::documentsPath() + "/topic.sqlite") & QFile::ExeOwner);
}

TEST(Config, ReadsHostsAndKeysFromTheFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("farmlink.json");
    writeFile(path, R"({"hosts":{"mainApi":"http://10.0.0.5:81","price":"http://p.example/"},
                       "keys":{"messagingAppKey":"abc123def4567","qqAppId":"1234567890"}})");
    Config c(path);
    EXPECT_EQ(c.loadedPath(), path);
    EXPECT_EQ(c.mainApiHost(), "http://10.0.0.5:81/");  // a slash is added
    EXPECT_EQ(c.priceHost(), "http://p.example/");
    EXPECT_EQ(c.uploadHost(), "http://127.0.0.1:18082/");  // not in the file: default
    EXPECT_EQ(c.key(Config::kMessagingAppKey), "abc123def4567");
    EXPECT_EQ(c.key(Config::kQQAppId), "1234567890");
    EXPECT_EQ(c.key(Config::kWechatAppSecret), "");
}

TEST(Config, MissingOrMalformedFilesFallBackToTheLocalSandbox)
{
    QTemporaryDir dir;
    const QString bad = dir.filePath("bad.json");
    writeFile(bad, "{ not json");
    const QString wrongTypes = dir.filePath("types.json");
    writeFile(wrongTypes, R"({"hosts":{"mainApi":42},"keys":["x"]})");
    for (const QString& path : {QString(), dir.filePath("missing.json"), bad, wrongTypes}) {
        Config c(path);
        EXPECT_TRUE(c.mainApiHost().startsWith("http://127.0.0.1:")) << path.toStdString();
        EXPECT_TRUE(c.navigationHost().startsWith("http://127.0.0.1:"));
        EXPECT_EQ(c.key(Config::kShareAppKey), "");
    }
}

TEST(Config, EnvironmentNamesTheFileAndOverridesApplyInMemory)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("env.json");
    writeFile(path, R"({"hosts":{"navigation":"http://127.0.0.1:1/nav"}})");
    const QByteArray old = qgetenv("FARMLINK_CONFIG");
    qputenv("FARMLINK_CONFIG", path.toUtf8());
    EXPECT_EQ(Config::locateConfigFile(), path);
    Config c(Config::locateConfigFile());
    EXPECT_EQ(c.navigationHost(), "http://127.0.0.1:1/nav/");
    c.setHost(Config::kMainApi, "http://127.0.0.1:5555");
    c.setKey("shareAppKey", "k");
    EXPECT_EQ(c.mainApiHost(), "http://127.0.0.1:5555/");
    EXPECT_EQ(c.key("shareAppKey"), "k");
    if (old.isEmpty())
        qunsetenv("FARMLINK_CONFIG");
    else
        qputenv("FARMLINK_CONFIG", old);
}

TEST(Config, TheShippedFileParsesAndPointsAtLoopback)
{
    const QString src = qEnvironmentVariable("FARMLINK_SOURCE_DIR");
    if (src.isEmpty())
        GTEST_SKIP() << "FARMLINK_SOURCE_DIR not set";
    Config c(src + "/config/farmlink.json");
    ASSERT_FALSE(c.loadedPath().isEmpty());
    for (const char* h : {Config::kMainApi, Config::kPrice, Config::kUpload, Config::kNavigation})
        EXPECT_TRUE(c.host(h).startsWith("http://127.0.0.1:")) << h;
    for (const char* k : {Config::kShareAppKey, Config::kWechatAppId, Config::kWechatAppSecret, Config::kQQAppId,
                          Config::kRedirectUrl, Config::kMessagingAppKey})
        EXPECT_FALSE(c.key(k).isEmpty()) << k;
}
