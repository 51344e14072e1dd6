/*
 * Checks that AccountModel behaves as one shared account and that it is stored safely through
 * pf::UserDefaults under the "user" key. Every way of obtaining it hands back the same object, and
 * a later login reply overwrites it, clearing any field whose key is missing. Storing and reading
 * back must keep no clear password, while still letting the typed password be checked. Archives
 * built by hand with pf::KeyedArchiver cover missing keys, foreign classes and unreadable data.
 * The fixture removes the stored account around every test so that no archive carries over.
 */
#include "common/AccountModel.h"

#include "platform/foundation/UserDefaults.h"

#include <QFile>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// The uid is a JSON number so that the test can see it turned into text. The reply's password
// differs from the one set at login in the storage test.
QJsonObject loginReply()
{
    return QJsonObject{{"phone", "13800001111"},    {"uid", 42},         {"role", "农户"}, {"message", "ok"},
                       {"image", "http://x/a.png"}, {"yun_token", "yt"}, {"token", "tk"},  {"name", "老王"},
                       {"password", "secret1"}};
}

class AccountModelTest : public ::testing::Test {
protected:
    // storedAccount reads the shared standard defaults, so clearing the archive both before and
    // after each test keeps one test's account out of the next.
    void SetUp() override { AccountModel::removeStored(); }
    void TearDown() override { AccountModel::removeStored(); }
};

TEST_F(AccountModelTest, EveryWayYieldsTheOneInstance)
{
    auto a = AccountModel::create();
    auto b = AccountModel::sharedAccountModel();
    auto c = a->copy();
    auto d = AccountModel::accountModelDict(loginReply());
    // Even decoding an archive yields the shared instance rather than a new object, so a decode
    // overwrites what every other handle sees.
    auto e = AccountModel::unarchive(d->archivedData());
    EXPECT_EQ(a.get(), b.get());
    EXPECT_EQ(a.get(), c.get());
    EXPECT_EQ(a.get(), d.get());
    EXPECT_EQ(a.get(), e.get());
}

TEST_F(AccountModelTest, ReplyFillsAllFieldsAndAMissingKeyClearsOne)
{
    auto account = AccountModel::accountModelDict(loginReply());
    EXPECT_EQ(account->phone(), "13800001111");
    EXPECT_EQ(account->uid(), "42");  // numbers become texts
    EXPECT_EQ(account->role(), "农户");
    EXPECT_EQ(account->yun_token(), "yt");
    EXPECT_EQ(account->token(), "tk");
    EXPECT_EQ(account->name(), "老王");
    EXPECT_EQ(account->password(), "secret1");

    QJsonObject later = loginReply();
    later.remove("token");
    later["uid"] = "43";
    // The reply goes into the same instance. The dropped token key empties token instead of
    // keeping "tk", and uid takes the new "43".
    AccountModel::accountModelDict(later);
    EXPECT_TRUE(account->token().isEmpty());
    EXPECT_EQ(account->uid(), "43");
}

TEST_F(AccountModelTest, StoredRoundTripKeepsNoClearPassword)
{
    auto account = AccountModel::accountModelDict(loginReply());
    // The typed password replaces the reply's one. After storing, neither the archive nor the
    // defaults file may contain it in clear, and the file must be readable and writable by its
    // owner only (0600).
    account->setPassword("typed-at-login");
    ASSERT_TRUE(account->store());

    auto& defaults = pf::UserDefaults::standardUserDefaults();
    const QByteArray archive = defaults.dataForKey("user");
    ASSERT_FALSE(archive.isEmpty());
    EXPECT_FALSE(archive.contains("typed-at-login"));
    QFile file(defaults.filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("typed-at-login"));
    struct stat st { };
    ASSERT_EQ(::stat(defaults.filePath().toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Another login changes the memory; decoding the stored archive refills it.
    account->setUid("999");
    // The memory now holds uid 999, so only a decode of the file can give back 42. The reset makes
    // storedAccount read the file again.
    pf::UserDefaults::resetStandardUserDefaults();  // as after a restart
    auto decoded = AccountModel::storedAccount();
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->uid(), "42");
    EXPECT_EQ(decoded->name(), "老王");
    EXPECT_TRUE(decoded->password().isEmpty());
    // Only the password typed at login matches. The reply's password and the empty string are both
    // refused.
    EXPECT_TRUE(decoded->matchesPassword("typed-at-login"));
    EXPECT_FALSE(decoded->matchesPassword("secret1"));
    EXPECT_FALSE(decoded->matchesPassword(""));
}

TEST_F(AccountModelTest, DecodingAnArchiveWithoutAKeyLeavesItEmpty)
{
    auto account = AccountModel::accountModelDict(loginReply());
    pf::Coder coder;
    account->encodeWithCoder(coder);
    QVariantMap values = coder.values();
    values.remove("yun_token");
    values.remove("password");
    // Partial writes a prepared map under the AccountModel class name, which gives an archive that
    // is otherwise genuine but lacks two keys.
    struct Partial : pf::Coding {
        QVariantMap values;
        void encodeWithCoder(pf::Coder& c) const override { c.setValues(values); }
        void initWithCoder(const pf::Coder&) override { }
    } partial;
    partial.values = values;
    const QByteArray data = pf::KeyedArchiver::archivedDataWithRootObject(partial, "AccountModel");

    auto decoded = AccountModel::unarchive(data);
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(decoded->yun_token().isEmpty());
    EXPECT_EQ(decoded->uid(), "42");
    // With no password key in the archive, the empty string is accepted.
    EXPECT_TRUE(decoded->matchesPassword(""));  // no password stored
}

TEST_F(AccountModelTest, UnreadableOrForeignUserIsNoAccount)
{
    auto account = AccountModel::accountModelDict(loginReply());
    // Other archives a plausible uid under a different class name, so storedAccount must reject it
    // by class and not merely by its keys.
    struct Other : pf::Coding {
        void encodeWithCoder(pf::Coder& c) const override { c.encodeObject("1", "uid"); }
        void initWithCoder(const pf::Coder&) override { }
    } other;
    const QVariant cases[] = {
        QVariant(),                                                                   // nothing stored
        QVariant(QByteArray("not an archive")),                                       // garbage bytes
        QVariant(pf::KeyedArchiver::archivedDataWithRootObject(other, "CityModel")),  // foreign object
        QVariant(QStringLiteral("user")),                                             // wrong kind
    };
    // Each round either writes the stored value or removes the key, and expects no account. The
    // shared instance must keep uid 42, so a failed decode leaves memory alone.
    for (const QVariant& stored : cases) {
        auto& defaults = pf::UserDefaults::standardUserDefaults();
        if (stored.isValid())
            defaults.setObject(stored, "user");
        else
            defaults.removeObjectForKey("user");
        EXPECT_FALSE(AccountModel::storedAccount()) << stored.typeName();
        EXPECT_EQ(account->uid(), "42");  // the instance is untouched
    }
}

}  // namespace
