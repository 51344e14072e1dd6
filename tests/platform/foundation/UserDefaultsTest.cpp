/*
 * Tests a key-value store kept in a file. Each UserDefaults is built on a file path. A second
 * instance on the same path reads back what the first wrote, which is what a restarted process
 * would see. The cases cover round-trips of each value kind, removal, file permissions, damaged
 * files, typed reads of the wrong kind, and refusal of values that are not property lists. They
 * also cover the shared standard instance, which resetStandardUserDefaults reloads in place.
 */
#include "platform/foundation/UserDefaults.h"

#include "platform/foundation/AppHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPoint>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace pf;

class UserDefaultsTest : public ::testing::Test {
protected:
    // Each test gets a fresh directory that is removed afterwards. path() nests inside it, so the
    // store has to create the Library/Preferences folders itself.
    QTemporaryDir dir;
    QString path() const { return dir.filePath("Library/Preferences/test.settings"); }
};

TEST_F(UserDefaultsTest, EveryKindSurvivesAReloadFromTheFile)
{
    // The explicit length of 9 keeps the embedded zero byte: 3 escaped bytes plus the 6 of
    // "binary". Without it the constructor would stop at the zero.
    const QByteArray archive("\x00\x01\xff"
                             "binary",
                             9);
    const QVariantList cities{"北京", "上海"};
    const QVariantMap nav{{"server", "127.0.0.1:9000"}, {"expires", 3600}, {"list", QVariantList{1, true}}};
    {
        UserDefaults d(path());
        // setObject takes the value first and the key second.
        d.setObject(QString("沈阳"), "ChangeCity");
        d.setBool(true, "swithCity");
        // This value is beyond the 32-bit range, so it checks that the integer is not narrowed.
        d.setInteger(1234567890123LL, "big");
        d.setDouble(2.5, "ratio");
        d.setObject(cities, "PelmarCommonCityArray");
        d.setObject(nav, "navigation");
        d.setObject(archive, "user");
        EXPECT_TRUE(d.synchronize());
    }
    UserDefaults again(path());  // what a restarted process reads
    EXPECT_EQ(again.stringForKey("ChangeCity"), "沈阳");
    EXPECT_TRUE(again.boolForKey("swithCity"));
    EXPECT_EQ(again.integerForKey("big"), 1234567890123LL);
    EXPECT_DOUBLE_EQ(again.doubleForKey("ratio"), 2.5);
    EXPECT_EQ(again.arrayForKey("PelmarCommonCityArray"), cities);
    // The same array also reads as a string list, because every element is a string.
    EXPECT_EQ(again.stringArrayForKey("PelmarCommonCityArray"), (QStringList{"北京", "上海"}));
    EXPECT_EQ(again.dictionaryForKey("navigation"), nav);
    EXPECT_EQ(again.dataForKey("user"), archive);
}

TEST_F(UserDefaultsTest, RemovalAndNullAreStoredToo)
{
    {
        UserDefaults d(path());
        d.setObject(QString("x"), "a");
        d.setObject(QString("y"), "b");
        d.removeObjectForKey("a");
        // Setting an invalid QVariant clears the key the same way removeObjectForKey does. After
        // the reload neither key exists and the store is empty.
        d.setObject(QVariant(), "b");
    }
    UserDefaults again(path());
    EXPECT_FALSE(again.objectForKey("a").isValid());
    EXPECT_FALSE(again.objectForKey("b").isValid());
    EXPECT_TRUE(again.dictionaryRepresentation().isEmpty());
}

TEST_F(UserDefaultsTest, FileIsOwnerOnlyAndNoTemporaryFileStays)
{
    UserDefaults d(path());
    d.setObject(QString("secret-ish"), "k");
    QFileInfo info(path());
    ASSERT_TRUE(info.exists());
    // Qt's User bits reflect the running process's own access, so they are masked out. What
    // remains must be exactly owner read and write, with nothing for group or others.
    EXPECT_EQ(info.permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_FALSE(info.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther));
    // The settings file must be the only file in the folder, so no temporary file from writing may
    // be left behind.
    EXPECT_EQ(QDir(info.absolutePath()).entryList(QDir::Files), QStringList{"test.settings"});
}

TEST_F(UserDefaultsTest, AnUnreadableFileGivesAnEmptyStoreThatStillWorks)
{
    const QList<QByteArray> damaged = {
        QByteArray(), QByteArray("garbage that is no settings file"),
        QByteArray("FLUD"),                               // magic cut short
        QByteArray::fromHex("464c55440000000100000005"),  // a map that claims 5 entries and stops
    };
    for (const QByteArray& bytes : damaged) {
        // The folder is created on each pass because it may not exist yet on the first one.
        QDir().mkpath(QFileInfo(path()).absolutePath());
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        f.close();
        UserDefaults d(path());
        // The hex dump of the bytes marks which damaged case failed.
        EXPECT_TRUE(d.dictionaryRepresentation().isEmpty()) << bytes.toHex().constData();
        d.setObject(QString("v"), "k");
        // A fresh instance reads the new value, so the write replaced the damaged file.
        EXPECT_EQ(UserDefaults(path()).stringForKey("k"), "v");
    }
}

TEST_F(UserDefaultsTest, TypedReadsOfTheWrongKindGiveEmptyValues)
{
    UserDefaults d(path());
    d.setObject(QString("12"), "numericText");
    d.setObject(QString("abc"), "text");
    d.setObject(QVariantList{"a", 1}, "mixed");
    d.setInteger(0, "zero");
    // Numeric text converts: "12" gives 12 and true, while "abc" gives 0 and false.
    EXPECT_EQ(d.integerForKey("numericText"), 12);
    EXPECT_TRUE(d.boolForKey("numericText"));
    EXPECT_EQ(d.integerForKey("text"), 0);
    EXPECT_FALSE(d.boolForKey("text"));
    EXPECT_TRUE(d.arrayForKey("text").isEmpty());
    // A list is not a dictionary, and a list holding a number is not a string array, so both reads
    // come back empty.
    EXPECT_TRUE(d.dictionaryForKey("mixed").isEmpty());
    EXPECT_TRUE(d.stringArrayForKey("mixed").isEmpty());
    EXPECT_TRUE(d.dataForKey("text").isEmpty());
    // A stored 0 reads as false; a missing key gives false and a null string.
    EXPECT_FALSE(d.boolForKey("zero"));
    EXPECT_FALSE(d.boolForKey("missing"));
    EXPECT_TRUE(d.stringForKey("missing").isNull());
}

TEST_F(UserDefaultsTest, ValuesThatAreNotPropertyListsAreRefused)
{
    UserDefaults d(path());
    // A shared_ptr in a QVariant is refused, and so is a QPoint nested in an otherwise allowed
    // list; neither key is stored.
    EXPECT_FALSE(d.setObject(QVariant::fromValue(std::make_shared<int>(1)), "p"));
    EXPECT_FALSE(d.setObject(QVariantList{QVariant::fromValue(QPoint(1, 2))}, "nested"));
    EXPECT_FALSE(d.objectForKey("p").isValid());
    EXPECT_FALSE(d.objectForKey("nested").isValid());
}

TEST(StandardUserDefaults, LivesUnderTheAppHomeAndReloadsLikeARestart)
{
    UserDefaults& d = UserDefaults::standardUserDefaults();
    // The shared store's file lies inside AppHome's preferences folder.
    EXPECT_TRUE(d.filePath().startsWith(AppHome::preferencesPath() + "/"));
    d.setObject(QString("沈阳"), "ChangeCity");
    // Reset reloads the shared store from its file, and the value is still there.
    UserDefaults::resetStandardUserDefaults();
    EXPECT_EQ(UserDefaults::standardUserDefaults().stringForKey("ChangeCity"), "沈阳");
    // Services keep a reference to the shared store: it stays the same object and reads
    // what the file holds.
    EXPECT_EQ(&UserDefaults::standardUserDefaults(), &d);
    EXPECT_EQ(d.stringForKey("ChangeCity"), "沈阳");
    // Removes the key so later tests see the shared store without it.
    UserDefaults::standardUserDefaults().removeObjectForKey("ChangeCity");
}
