// Message and conversation objects from the core's records, and the small records.
#include "messaging/client/content/ZVLocationFileMessages.h"
#include "messaging/client/content/ZVMessageMapper.h"
#include "messaging/client/content/ZVTextMessage.h"
#include "messaging/client/records/ZVMessage.h"
#include "messaging/client/records/ZVRecords.h"
#include "platform/foundation/AppHome.h"
#include "tests/messaging/client/ContentTestSupport.h"

#include <QImage>

namespace {

// Builds a core message record as if "u1" had sent a text message to "u2" and this device received
// it. The uid and sent time are fixed. `rowId` defaults to 5, so a caller passes a larger value
// only when it tests how wide the id field is.
Zuvonet::MessageRecord record(const std::string& content, int64_t rowId = 5)
{
    Zuvonet::MessageRecord r;
    r.targetId = "u2";
    r.senderId = "u1";
    r.objectName = "ZV:TxtMsg";
    r.content = content;
    r.uid = "uid-1";
    r.conversationType = 1;
    r.rowId = rowId;
    r.received = true;
    r.sentTime = 1700000000123;
    return r;
}

// Each record field checked here must reach the matching ZVMessage member. Content is decoded
// through the mapper passed in, which knows only the text class.
TEST(RecordsTest, MessagesFromRecords)
{
    ZVMessageMapper mapper;
    mapper.registerMessageType<ZVTextMessage>();
    // 2^31 + 7 = 2147483655 is just past the 32-bit signed range, so any narrowing on the way to
    // `messageId` would wrap it to a negative number.
    const int64_t bigRow = (int64_t(1) << 31) + 7;
    // The record's objectName "ZV:TxtMsg" selects the registered text class, and the JSON body is
    // decoded into it.
    auto m = ZVMessage::fromRecord(record(R"({"content":"hi"})", bigRow), mapper);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->messageId, bigRow) << "row ids above 2^31 stay whole";
    EXPECT_EQ(m->messageDirection, ZVMessage::Receive);
    EXPECT_EQ(m->sentTime, 1700000000123);
    EXPECT_EQ(m->messageUId, "uid-1");
    // `content` is held as the base content type, so the cast confirms that the mapper built the
    // registered class rather than some generic content.
    auto text = std::dynamic_pointer_cast<ZVTextMessage>(m->content);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->content, "hi");

    EXPECT_EQ(ZVMessage::fromRecord(record("{\"content\":\"\xff\xfe\"}"), mapper), nullptr)
        << "content that is not UTF-8 leaves the message out";
    auto unknown = record("{}");
    unknown.objectName = "ZV:Nope";
    EXPECT_EQ(ZVMessage::fromRecord(unknown, mapper)->content, nullptr);

    // The constructor below fills `objectName` from the shared registry, not from the local
    // mapper, so the text class is registered there first.
    ZVMessageMapper::sharedMapper().registerMessageType<ZVTextMessage>();
    ZVMessage made(1, QStringLiteral("u2"), ZVMessage::Send, 0, ZVTextMessage::messageWithContent("x"));
    EXPECT_EQ(made.objectName, "ZV:TxtMsg");
    // The fourth constructor argument is the message id, not a time. `sentTime` is filled by the
    // constructor, and this check only asserts a real millisecond clock reading rather than 0.
    EXPECT_GT(made.sentTime, 1600000000000);
}

// Conversation records are mapped field by field, and their latest message is decoded from
// `objectName` and `content`, just as messages are.
TEST(RecordsTest, ConversationsFromRecords)
{
    ZVMessageMapper mapper;
    mapper.registerMessageType<ZVTextMessage>();
    Zuvonet::ConversationRecord r;
    r.targetId = "u2";
    r.title = "Ann";
    r.conversationType = 1;
    // `top` is an integer flag in the record but a bool in the conversation.
    r.top = 1;
    r.unreadCount = 3;
    r.objectName = "ZV:TxtMsg";
    r.content = R"({"content":"latest"})";
    // 2^33 needs more than 32 bits, so the latest message id must be carried as a 64-bit value.
    r.latestMessageId = (int64_t(1) << 33);
    r.hasUnreadMention = true;
    auto c = ZVConversation::fromRecord(r, mapper);
    EXPECT_TRUE(c->isTop);
    EXPECT_EQ(c->unreadMessageCount, 3u);
    EXPECT_EQ(c->lastestMessageId, int64_t(1) << 33);
    // `jsonDict` is an optional parsed copy of the record's content, and it is present only when
    // that content is a JSON object.
    ASSERT_TRUE(c->jsonDict);
    EXPECT_EQ(c->jsonDict->value("content").toString(), "latest");
    EXPECT_TRUE(std::dynamic_pointer_cast<ZVTextMessage>(c->lastestMessage));
    EXPECT_TRUE(c->hasUnreadMentioned);

    // The same record is reused with only its body changed, so every difference in `plain` comes
    // from the content alone.
    r.content = "not json";
    auto plain = ZVConversation::fromRecord(r, mapper);
    EXPECT_FALSE(plain->jsonDict);
    auto empty = std::dynamic_pointer_cast<ZVTextMessage>(plain->lastestMessage);
    ASSERT_TRUE(empty) << "a known kind with a body that is not JSON gives an empty content";
    EXPECT_FALSE(empty->content);
}

// A content class nobody registered.
struct MadeHereOnly : ZVMessageContent { };

// The message direction and the conversation fields are decided by the record and the registry
// together, shown here one case per row.
TEST(RecordsTest, WhatTheRecordDecidesAsATable)
{
    ZVMessageMapper mapper;
    mapper.registerMessageType<ZVTextMessage>();

    // The content class has no registered identifier, yet the constructor accepts it.
    ZVMessage made(1, QStringLiteral("u2"), ZVMessage::Send, 0, std::make_shared<MadeHereOnly>());
    EXPECT_FALSE(made.objectName) << "an unregistered class names nothing";
    EXPECT_TRUE(std::dynamic_pointer_cast<MadeHereOnly>(made.content)) << "yet keeps its content";

    // Sent by this user from another device: the core clears the received flag.
    auto mine = record(R"({"content":"hi"})");
    // `received == false` maps to Send, whoever the sender is.
    mine.received = false;
    EXPECT_EQ(ZVMessage::fromRecord(mine, mapper)->messageDirection, ZVMessage::Send);

    // `json` is whether `jsonDict` is expected, `latest` is whether a latest message is expected,
    // and `isTop` is the expected pin state.
    struct Row {
        const char* name;
        const char* objectName;
        const char* content;
        int32_t top;
        bool json;
        bool latest;
        bool isTop;
    };
    // The rows show three rules. An unregistered kind still parses its JSON but gets no latest
    // message. Both 7 and -1 pin the conversation, so any non-zero `top` counts. A registered kind
    // yields a latest message even when its body is not JSON.
    const Row rows[] = {
        {"unregistered kind", "ZV:Nope", R"({"a":1})", 0, true, false, false},
        {"any non-zero top flag", "ZV:TxtMsg", R"({"content":"x"})", 7, true, true, true},
        {"negative top flag", "ZV:TxtMsg", "not json", -1, false, true, true},
    };
    // Each row builds a fresh record, so no field carries over from the previous row.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Zuvonet::ConversationRecord r;
        r.targetId = "u2";
        r.objectName = row.objectName;
        r.content = row.content;
        r.top = row.top;
        auto c = ZVConversation::fromRecord(r, mapper);
        // `objectName` is copied as given, even for a kind the mapper does not know.
        EXPECT_EQ(c->objectName, row.objectName);
        EXPECT_EQ(c->jsonDict.has_value(), row.json);
        EXPECT_EQ(c->lastestMessage != nullptr, row.latest);
        EXPECT_EQ(c->isTop, row.isTop);
    }
}

// Two groups are equal only when their id, name and portrait all match and the id is set.
// Archiving keeps all three.
TEST(RecordsTest, GroupEqualityAndArchive)
{
    const ZVGroup g1("g1", "Farmers", "p");
    EXPECT_TRUE(g1.isEqual(ZVGroup("g1", "Farmers", "p")));
    // The portrait alone differs here ("p" versus "q"), and that is enough to make the groups
    // unequal.
    EXPECT_FALSE(g1.isEqual(ZVGroup("g1", "Farmers", "q")));
    // Two groups without an id are never equal, even when every other field matches.
    EXPECT_FALSE(ZVGroup({}, "x", {}).isEqual(ZVGroup({}, "x", {})));
    // The same root key "ZVGroup" must be used to archive and to unarchive.
    auto back = pf::KeyedUnarchiver::unarchiveObjectWithData<ZVGroup>(
        pf::KeyedArchiver::archivedDataWithRootObject(g1, "ZVGroup"), "ZVGroup");
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->isEqual(g1));
}

// Encoding writes only the parts that are set. Decoding brings back a present but empty part as
// present.
TEST(RecordsTest, UserDataRoundTrip)
{
    ZVUserData data;
    data.personalInfo = std::make_shared<ZVPersonalInfo>();
    data.personalInfo->realName = QStringLiteral("张三");
    data.contactInfo = std::make_shared<ZVContactInfo>();
    data.appVersion = QStringLiteral("1.0");
    // Both sides are compared as parsed JSON, so key order does not matter. The unset
    // `accountInfo` and the empty `contactInfo` fields are left out of the text.
    EXPECT_EQ(json(data.encode().toUtf8().constData()),
              json(R"({"personalInfo":{"realName":"张三"},"contactInfo":{},"appVersion":"1.0"})"));
    auto back = ZVUserData::decodeWithJsonString(data.encode());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->personalInfo->realName, "张三");
    ASSERT_TRUE(back->contactInfo) << "a present empty part comes back present";
    EXPECT_FALSE(back->contactInfo->tel);
    EXPECT_FALSE(back->accountInfo);
    EXPECT_EQ(back->appVersion, "1.0");
    // A default user data object encodes to an empty JSON object, not to nulls.
    EXPECT_EQ(json(ZVUserData().encode().toUtf8().constData()), QJsonObject());
    EXPECT_FALSE(ZVUserData::decodeWithJsonString(QStringLiteral("not json"))->personalInfo) << "empty, not none";
    // Text that is absent decodes like bad text: an object comes back, with every field unset.
    EXPECT_FALSE(ZVUserData::decodeWithJsonString(std::nullopt)->appVersion);
}

// `initContent` merges a JSON profile body into an existing profile. The cases show what a later
// call with absent, empty or broken text keeps.
TEST(RecordsTest, PublicServiceProfileContent)
{
    ZVPublicServiceProfile p;
    p.initContent(QStringLiteral(R"({"introduction":"farm news","follow":"1","isGlobal":true,
        "menu":[{"id":"g","type":0},{"id":"v","type":1,"url":"http://v","children":[{"id":"x","type":2}]}]})"));
    EXPECT_EQ(p.introduction, "farm news");
    EXPECT_TRUE(p.isFollowed());
    EXPECT_TRUE(p.isGlobal());
    ASSERT_TRUE(p.menu);
    ASSERT_EQ(p.menu->menuItems.size(), 2);
    EXPECT_TRUE(p.menu->menuItems[0]->subMenuItems.isEmpty()) << "a group without children";
    EXPECT_TRUE(p.menu->menuItems[1]->subMenuItems.isEmpty()) << "a view entry never has sub-items";
    p.initContent(std::nullopt);
    EXPECT_TRUE(p.menu) << "absent text changes nothing";
    // This call is not a no-op: the empty menu leaves the old menu, but "follow" is now absent, so
    // `isFollowed()` turns false.
    p.initContent(QStringLiteral(R"({"menu":[]})"));
    EXPECT_TRUE(p.menu) << "an empty menu leaves the menu";
    EXPECT_FALSE(p.isFollowed());
    ZVPublicServiceProfile fresh;
    // Broken JSON on a fresh profile sets no field.
    fresh.initContent(QStringLiteral("{broken"));
    EXPECT_FALSE(fresh.introduction);
}

// Location contents make a thumbnail and a fallback name from the map and coordinate. File
// contents derive their type, name and local path from the file path.
TEST(RecordsTest, LocationAndFileContents)
{
    // The map is 1632×1200. Fitting it to a height of 480 gives 1632 × 480 / 1200 = 652.8, which
    // rounds to the width of 653 checked below.
    QImage map(1632, 1200, QImage::Format_RGB32);
    map.fill(Qt::green);
    auto place = ZVLocationMessage::messageWithLocationImage(map, {39.9, 116.4}, std::nullopt);
    // With no name given, the name is built from the coordinate with six decimals, longitude
    // first, then latitude.
    EXPECT_EQ(place->locationName, "116.400000 39.900000");
    EXPECT_EQ(place->thumbnailImage.size(), QSize(653, 480)) << "the whole map, fitted";
    auto back = decoded<ZVLocationMessage>(*place->encode());
    EXPECT_EQ(back->location, (ZVCoordinate{39.9, 116.4}));
    EXPECT_EQ(back->thumbnailImage.size(), QSize(653, 480));
    auto noImage = ZVLocationMessage::messageWithLocationImage(QImage(), {1, 2}, "farm");
    // Without an image, "content" is still written, as an empty string, while "poi" carries the
    // given name.
    EXPECT_EQ(parsed(noImage->encode()), json(R"({"longitude":2,"latitude":1,"poi":"farm","content":""})"));
    // A latitude given as text is not read, and the whole coordinate stays at its default.
    auto textLat = decoded<ZVLocationMessage>(R"({"latitude":"39","longitude":116,"poi":"p"})");
    EXPECT_EQ(textLat->location, ZVCoordinate{}) << "a text latitude keeps the coordinate";
    EXPECT_EQ(textLat->locationName, "p");

    // A path without an extension gets the type "bin", and the name is the part after the last
    // slash.
    auto noExt = ZVFileMessage::messageWithFile("/data/README");
    EXPECT_EQ(noExt->type, "bin");
    EXPECT_EQ(noExt->name, "README");
    EXPECT_EQ(noExt->conversationDigest(), "[文件] README");
    // A path without any slash yields no name, so "name" is left out of the encoded body.
    auto noSlash = ZVFileMessage::messageWithFile("notes.txt");
    EXPECT_FALSE(noSlash->name);
    EXPECT_FALSE(parsed(noSlash->encode()).contains("name"));
    // The stored path is under an old home. `localPath()` rebuilds it under the current app root
    // from the "/Documents/..." part.
    auto moved = ZVFileMessage::messageWithFile("/old/home/Documents/MyFile/a.pdf");
    moved->fileUrl = QString("");
    EXPECT_EQ(moved->localPath(), pf::AppHome::root() + "/Documents/MyFile/a.pdf");
    EXPECT_FALSE(parsed(moved->encode()).contains("fileUrl")) << "an empty address is not written";
}

}  // namespace
