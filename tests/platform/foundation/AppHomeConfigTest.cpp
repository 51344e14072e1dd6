/*
 * Checks the app's home folder layout and its config reader. The AppHome tests check where each
 * folder lives, that removal at logout spares Preferences, and that what is written under the home
 * carries no group or other permissions. They also check that each folder a getter makes is
 * followed by a flush of its parent. FolderFlushes gathers that evidence by watching system calls
 * while a single getter runs. The Config tests read hosts and keys from a JSON file, fall back to
 * loopback defaults when the file is missing or malformed, locate the file through
 * FARMLINK_CONFIG, and check the shipped file.
 */
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Config.h"
#include "tests/support/QtTestMain.h"
#include "tests/support/syscalls/SystemCalls.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

using namespace pf;

namespace {
// Makes the parent folders first. An ASSERT failure here returns only from this helper, and the
// calling test carries on.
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
    // Documents is first opened to others, so the getter called inside writeFile must close it
    // again for the check below to pass.
    ASSERT_TRUE(QFile::setPermissions(AppHome::documentsPath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                                    QFile::ReadOther | QFile::ExeOther));
    writeFile(AppHome::cachesPath() + "/images/a/b.png", "png");
    writeFile(AppHome::documentsPath() + "/topic.sqlite", "db");
    // Every group and other bit; no path below may have any of them.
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
    // The stored file must not be executable by its owner either.
    EXPECT_FALSE(QFile::permissions(AppHome::documentsPath() + "/topic.sqlite") & QFile::ExeOwner);
}

// The folders the system made and the folders it flushed, in order.
class FolderFlushes {
public:
    // Each folder made whose parent was not flushed after it, so that a power cut may
    // take its name, and with it all it holds.
    std::vector<std::string> unnamed(std::vector<std::string>* made) const
    {
        // For each made folder, the parent is its path up to the last '/'. It counts as named only
        // if a flush of that exact parent comes later; making /h/farmlink/Documents, for example,
        // needs a later flush of /h/farmlink. Each made path is also added to made.
        std::lock_guard lock(mutex_);
        std::vector<std::string> faults;
        for (size_t i = 0; i < entries_.size(); ++i) {
            if (!entries_[i].made)
                continue;
            made->push_back(entries_[i].path);
            const std::string parent = entries_[i].path.substr(0, entries_[i].path.rfind('/'));
            bool named = false;
            for (size_t j = i + 1; j < entries_.size() && !named; ++j)
                named = !entries_[j].made && entries_[j].path == parent;
            if (!named)
                faults.push_back(entries_[i].path + " made, " + parent + " not flushed after");
        }
        return faults;
    }

private:
    struct Entry {
        bool made;  // else a folder flushed
        std::string path;
    };
    void record(const syscalls::Call& call)
    {
        // Keeps only folder creations and flushes that reached kDone; every other call is dropped.
        const bool made = call.kind == syscalls::Call::kMakeFolder;
        if (!made && (call.kind != syscalls::Call::kFlushFolder || call.stage != syscalls::Call::kDone))
            return;
        std::lock_guard lock(mutex_);
        entries_.push_back({made, call.path});
    }

    // Guards entries_ between record and unnamed; it is mutable so the const unnamed can take it.
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    // Declared last, the watch is constructed after the fields record writes to and destroyed
    // before them, so those fields exist for as long as the watch does.
    syscalls::Watch watch_{[this](const syscalls::Call& call) { record(call); }};
};

// Every folder a getter makes, and every one made above it, is named on the disk
// before the getter returns: a power cut after it leaves what is stored there. A
// logout forgets what it removed: made again, a folder is named again, even with the
// inode of the one removed (as the file system often hands out).
TEST(AppHome, WhatAGetterMakesIsNamedOnTheDisk)
{
    struct Case {
        const char* name;
        // before sets up state without being watched; get runs under the watch and returns the
        // folder it should have made.
        std::function<void()> before;  // not watched
        std::function<QString()> get;
    };
    const QString sub = "/Sowing/2024";
    const Case cases[] = {
        {"the home", {}, [] { return AppHome::root(); }},
        {"Documents", {}, [] { return AppHome::documentsPath(); }},
        {"Library", {}, [] { return AppHome::libraryPath(); }},
        {"Caches", {}, [] { return AppHome::cachesPath(); }},
        {"Preferences", {}, [] { return AppHome::preferencesPath(); }},
        {"tmp", {}, [] { return AppHome::tmpPath(); }},
        {"a folder in Documents",
         {},
         [&] {
             EXPECT_TRUE(AppHome::makeFolder(AppHome::documentsPath() + sub));
             return AppHome::documentsPath() + sub;
         }},
        {"Documents after a logout", [] { AppHome::documentsPath(); },
         [] {
             EXPECT_TRUE(AppHome::removeDocumentsAndCaches());
             return AppHome::documentsPath();
         }},
        {"Caches after a logout", [] { AppHome::cachesPath(); },
         [] {
             EXPECT_TRUE(AppHome::removeDocumentsAndCaches());
             return AppHome::cachesPath();
         }},
        {"a folder in Documents after a logout", [&] { AppHome::makeFolder(AppHome::documentsPath() + sub); },
         [&] {
             EXPECT_TRUE(AppHome::removeDocumentsAndCaches());
             EXPECT_TRUE(AppHome::makeFolder(AppHome::documentsPath() + sub));
             return AppHome::documentsPath() + sub;
         }},
    };
    // Each case gets a home of its own under this temporary folder.
    QTemporaryDir above;
    ASSERT_TRUE(above.isValid());
    const QByteArray previousHome = qgetenv("FARMLINK_HOME");
    int n = 0;
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        // A home of its own, not yet made: nothing of it was named in this process.
        qputenv("FARMLINK_HOME", QFile::encodeName(above.filePath(QString("home-%1/farmlink").arg(++n))));
        if (tc.before)
            tc.before();
        std::vector<std::string> made;
        std::vector<std::string> faults;
        QString folder;
        {
            // The watch exists only in this block, so only the calls made by get are recorded, and
            // the faults are gathered before it ends.
            FolderFlushes flushes;
            folder = tc.get();
            faults = flushes.unnamed(&made);
        }
        EXPECT_TRUE(QFileInfo(folder).isDir()) << folder.toStdString();
        // The folder's own path, in the form syscalls::Resolved gives, must be among those made
        // during get.
        const std::string own = syscalls::Resolved(QFile::encodeName(folder).toStdString());
        EXPECT_NE(std::find(made.begin(), made.end(), own), made.end()) << own << " was not made";
        EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
    }
    // Puts the environment back for the tests that follow.
    qputenv("FARMLINK_HOME", previousHome);
}

TEST(Config, ReadsHostsAndKeysFromTheFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("farmlink.json");
    writeFile(path, R"({"hosts":{"mainApi":"http://10.0.0.5:81","price":"http://p.example/"},
                       "keys":{"messagingAppKey":"abc123def4567","qqAppId":"1234567890"}})");
    Config c(path);
    EXPECT_EQ(c.loadedPath(), path);
    // mainApi gains a trailing slash. uploadHost, absent from the file, keeps its loopback
    // default, and an absent key reads empty.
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
    // An empty path, a missing file, bad JSON and fields of the wrong type all leave the loopback
    // defaults and empty keys.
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
    // FARMLINK_CONFIG names the file that locateConfigFile returns.
    EXPECT_EQ(Config::locateConfigFile(), path);
    Config c(Config::locateConfigFile());
    EXPECT_EQ(c.navigationHost(), "http://127.0.0.1:1/nav/");
    // An override gains the trailing slash as well.
    c.setHost(Config::kMainApi, "http://127.0.0.1:5555");
    c.setKey("shareAppKey", "k");
    EXPECT_EQ(c.mainApiHost(), "http://127.0.0.1:5555/");
    EXPECT_EQ(c.key("shareAppKey"), "k");
    // Restores the variable, unsetting it if it was empty before.
    if (old.isEmpty())
        qunsetenv("FARMLINK_CONFIG");
    else
        qputenv("FARMLINK_CONFIG", old);
}

TEST(Config, TheShippedFileParsesAndPointsAtLoopback)
{
    const QString src = qEnvironmentVariable("FARMLINK_SOURCE_DIR");
    // Skipped when the source tree location is not given.
    if (src.isEmpty())
        GTEST_SKIP() << "FARMLINK_SOURCE_DIR not set";
    Config c(src + "/config/farmlink.json");
    ASSERT_FALSE(c.loadedPath().isEmpty());
    // Every host in the shipped file points at loopback, and every key has a value.
    for (const char* h : {Config::kMainApi, Config::kPrice, Config::kUpload, Config::kNavigation})
        EXPECT_TRUE(c.host(h).startsWith("http://127.0.0.1:")) << h;
    for (const char* k : {Config::kShareAppKey, Config::kWechatAppId, Config::kWechatAppSecret, Config::kQQAppId,
                          Config::kRedirectUrl, Config::kMessagingAppKey})
        EXPECT_FALSE(c.key(k).isEmpty()) << k;
}
