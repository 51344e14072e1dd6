/*
 * Checks the keyed archive with an Account model that writes six fields to a Coder under string
 * keys and reads them back with the typed decoders, so both sides must use the same keys. An
 * archive carries the class name given when it was made, and unarchiving names the class it
 * expects. Also covers a factory that supplies the instance to fill, damaged bytes giving nothing,
 * and what the typed decoders return for missing or mistyped keys.
 */
#include "platform/foundation/KeyedArchiver.h"

#include <gtest/gtest.h>

using namespace pf;

namespace {
struct Account : Coding {
    QString phone, uid, token;
    qint64 role = 0;
    bool vip = false;
    QByteArray avatar;
    void encodeWithCoder(Coder& c) const override
    {
        c.encodeObject(phone, "phone");
        c.encodeObject(uid, "uid");
        c.encodeObject(token, "token");
        c.encodeInteger(role, "role");
        c.encodeBool(vip, "vip");
        // The avatar goes under "image", not under its field name, and is read back with that same
        // key.
        c.encodeObject(avatar, "image");
    }
    void initWithCoder(const Coder& c) override
    {
        phone = c.decodeStringForKey("phone");
        uid = c.decodeStringForKey("uid");
        token = c.decodeStringForKey("token");
        role = c.decodeIntegerForKey("role");
        vip = c.decodeBoolForKey("vip");
        avatar = c.decodeDataForKey("image");
    }
};

QByteArray sampleArchive()
{
    Account a;
    a.phone = "13800138000";
    a.uid = "42";
    a.token = "t-秘密";
    a.role = 2;
    a.vip = true;
    // The length is given because the bytes hold a zero, which would otherwise end the array
    // early.
    a.avatar = QByteArray("\x89PNG\0\1", 6);
    return KeyedArchiver::archivedDataWithRootObject(a, "AccountModel");
}
}  // namespace

TEST(KeyedArchiver, RoundTripsAModel)
{
    auto back = KeyedUnarchiver::unarchiveObjectWithData<Account>(sampleArchive(), "AccountModel");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->phone, "13800138000");
    EXPECT_EQ(back->uid, "42");
    EXPECT_EQ(back->token, "t-秘密");
    EXPECT_EQ(back->role, 2);
    EXPECT_TRUE(back->vip);
    EXPECT_EQ(back->avatar, QByteArray("\x89PNG\0\1", 6));
}

TEST(KeyedArchiver, DecodesIntoASharedInstanceWhenGivenOne)
{
    auto shared = std::make_shared<Account>();
    // The factory's instance is the one filled and returned, not a fresh one.
    auto back =
        KeyedUnarchiver::unarchiveObjectWithData<Account>(sampleArchive(), "AccountModel", [&] { return shared; });
    EXPECT_EQ(back, shared);
    EXPECT_EQ(shared->uid, "42");
}

TEST(KeyedArchiver, UnreadableArchivesGiveNothing)
{
    const QByteArray good = sampleArchive();
    std::vector<std::pair<std::string, QByteArray>> cases = {
        {"empty", QByteArray()},
        {"text", QByteArray("not an archive at all")},
        {"trailing garbage", good + QByteArray("xyz")},
        {"zeros", QByteArray(good.size(), '\0')},
    };
    // Every truncation of a good archive.
    for (int n = 1; n < good.size(); ++n)
        cases.push_back({"cut at " + std::to_string(n), good.left(n)});
    // Every single-byte corruption in the header and class name area.
    for (int i = 0; i < std::min<int>(good.size(), 40); ++i) {
        QByteArray b = good;
        // XOR with 0x5a changes every byte it touches, so each case differs from the good archive
        // in exactly one place.
        b[i] = static_cast<char>(b[i] ^ 0x5a);
        cases.push_back({"flip " + std::to_string(i), b});
    }
    for (const auto& [name, bytes] : cases)
        EXPECT_FALSE(KeyedUnarchiver::unarchiveObjectWithData<Account>(bytes, "AccountModel")) << name;
}

TEST(KeyedArchiver, AnArchiveOfAnotherClassIsRefused)
{
    // The class name alone decides: the same bytes open under the name they were made with and not
    // under another.
    EXPECT_FALSE(KeyedUnarchiver::coderWithData(sampleArchive(), "ZVMessage"));
    EXPECT_TRUE(KeyedUnarchiver::coderWithData(sampleArchive(), "AccountModel"));
}

TEST(KeyedArchiver, TypedDecodingOfMissingOrMistypedKeys)
{
    Coder c;
    c.encodeObject(QString("7"), "text");
    c.encodeInteger(5, "n");
    // A key of the wrong type gives the zero value: the string "7" is not turned into 7.
    EXPECT_EQ(c.decodeIntegerForKey("text"), 0);
    EXPECT_EQ(c.decodeStringForKey("n"), QString());
    EXPECT_FALSE(c.decodeBoolForKey("missing"));
    // An integer, however, is read as a double: 5 gives 5.0.
    EXPECT_DOUBLE_EQ(c.decodeDoubleForKey("n"), 5.0);
    EXPECT_TRUE(c.decodeDataForKey("text").isEmpty());
}
