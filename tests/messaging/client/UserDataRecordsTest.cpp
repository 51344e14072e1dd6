// User data, detail info and public-service menus: round trips and the shapes that must
// never fail.
#include "messaging/client/content/ZVRichContentMessages.h"
#include "messaging/client/facade/ZVIMInternalClient.h"
#include "messaging/client/records/ZVRecords.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// QJsonDocument gives an empty object for text that is not JSON and for a top level that is an
// array, so the rows that expect nothing compare against {}.
QJsonObject object(const QString& text) { return QJsonDocument::fromJson(text.toUtf8()).object(); }

// Each row is decoded, written again and compared as a parsed object, so the key order of encode()
// does not matter. `full` fills each part of the record, and `extra` is set to a null QString so
// that an empty but present text goes through the round trip.
TEST(UserDataRecordsTest, EncodingAndDecodingNeverFail)
{
    ZVUserData full;
    full.personalInfo = std::make_shared<ZVPersonalInfo>();
    full.personalInfo->realName = QStringLiteral("王五");
    full.personalInfo->comment = QStringLiteral("say \"hi\"");
    full.accountInfo = std::make_shared<ZVAccountInfo>();
    full.accountInfo->appUserId = QStringLiteral("a1");
    full.contactInfo = std::make_shared<ZVContactInfo>();
    full.contactInfo->weiXin = QStringLiteral("wx");
    full.clientInfo = std::make_shared<ZVClientInfo>();
    full.clientInfo->mobilePhoneManufacturers = QStringLiteral("maker");
    full.extra = QString();

    // An absent `text` stands for decoding from no string at all, which must still give a record.
    struct Row {
        const char* name;
        std::optional<QString> text;
        QJsonObject reencoded;  // what the decoded record writes again
    };
    // In the "a part that is no object" row, contactInfo holds a string, so it is dropped while
    // the valid appVersion "2" is kept. The re-encoded object therefore carries only appVersion.
    const Row rows[] = {
        {"empty record", QStringLiteral("{}"), {}},
        {"empty part present", QStringLiteral(R"({"clientInfo":{}})"), object(R"({"clientInfo":{}})")},
        {"every part", full.encode(), object(full.encode())},
        {"not JSON", QStringLiteral("<html>"), {}},
        {"absent", std::nullopt, {}},
        {"a part that is no object", QStringLiteral(R"({"contactInfo":"tel","appVersion":"2"})"),
         object(R"({"appVersion":"2"})")},
        {"top level an array", QStringLiteral("[1]"), {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto decoded = ZVUserData::decodeWithJsonString(row.text);
        // Every row, including "<html>", "[1]" and absent input, must give a record and never
        // fail.
        ASSERT_TRUE(decoded) << "never absent";
        EXPECT_EQ(object(decoded->encode()), row.reencoded);
    }
    auto back = ZVUserData::decodeWithJsonString(full.encode());
    // The escaped quotes inside the comment must come back as they were written.
    EXPECT_EQ(back->personalInfo->comment, "say \"hi\"");
    EXPECT_EQ(back->extra, QString()) << "an empty text stays present";
    // appVersion was never set on `full`, so it must decode as absent, not as an empty text.
    EXPECT_FALSE(back->appVersion);
    // A default record writes no keys at all.
    EXPECT_EQ(ZVUserData().encode(), "{}");
}

// Only the name is serialized. The id and the portrait address are left out, and a quote in the
// name is escaped.
TEST(UserDataRecordsTest, DetailInfoCarriesTheNameOnly)
{
    EXPECT_EQ(ZVDetailUserInfo(QString("u1"), QString("李\"四"), QString("http://x/p.png")).jsonString(),
              R"({"name":"李\"四"})");
    // An absent name is written as an empty string rather than being left out or replaced.
    EXPECT_EQ(ZVDetailUserInfo(QString("u1"), std::nullopt, std::nullopt).jsonString(), R"({"name":""})")
        << "no fall-back name is sent";
}

// Menus nest to any depth. An entry without "children", or a type 2 entry that has children, ends
// up with no sub-items.
TEST(UserDataRecordsTest, MenusOfAnyDepthAndWithoutChildren)
{
    ZVPublicServiceProfile p;
    // "g" holds the group "g2", and "g2" holds a type 2 entry and a type 1 entry with a url. "c2"
    // is type 2 but lists a child, which must be dropped. "lone" is a group with no children key.
    p.initContent(QStringLiteral(R"({"menu":[
        {"id":"g","name":"农事","type":0,"children":[
            {"id":"g2","type":0,"children":[{"id":"c","type":2},{"id":"v","type":1,"url":"http://v"}]},
            {"id":"c2","type":2,"children":[{"id":"no","type":2}]}]},
        {"id":"lone","type":0}]})"));
    ASSERT_TRUE(p.menu);
    const auto& items = p.menu->menuItems;
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0]->name, "农事");
    ASSERT_EQ(items[0]->subMenuItems.size(), 2);
    const auto& inner = items[0]->subMenuItems[0]->subMenuItems;
    ASSERT_EQ(inner.size(), 2);
    EXPECT_EQ(inner[0]->id, "c");
    EXPECT_EQ(inner[1]->url, "http://v");
    // The type field is unsigned, hence the 1u literal.
    EXPECT_EQ(inner[1]->type, 1u);
    EXPECT_TRUE(items[0]->subMenuItems[1]->subMenuItems.isEmpty()) << "a click entry has no sub-items";
    EXPECT_TRUE(items[1]->subMenuItems.isEmpty()) << "a group without children";
    // The content has no field about following, so the profile must report not followed.
    EXPECT_FALSE(p.isFollowed());

    ZVPublicServiceProfile none;
    // Content with no "menu" key leaves `menu` null, not an empty menu.
    none.initContent(QStringLiteral(R"({"introduction":"x"})"));
    EXPECT_FALSE(none.menu);
    // An empty list gives no items.
    EXPECT_EQ(ZVIMInternalClient::generatePublicServiceMenuItems(QVariantList{}).size(), 0);
}

}  // namespace
