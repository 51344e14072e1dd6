// The content registry's whole start-up order and its lookups by class.
#include "messaging/client/content/ZVCommandMessages.h"
#include "messaging/client/content/ZVMessageMapper.h"
#include "messaging/client/content/ZVRichContentMessages.h"
#include "messaging/client/content/ZVTextMessage.h"
#include "messaging/client/facade/ZVIMClient.h"
#include "messaging/client/facade/ZVUserWrites.h"
#include "messaging/client/records/ZVMessage.h"
#include "messaging/client/records/ZVStatus.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/MainQueue.h"
#include "tests/messaging/client/FacadeSurroundings.h"
#include "tests/messaging/client/FakeCore.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// A freshly started client registers every built-in kind with the core in a fixed order, and each
// kind carries its flag as text.
TEST(RegistryTest, StartUpRegistersTheBuiltInKindsInOrderThenTheLocationKinds)
{
    FacadeSurroundings around;
    FakeCore core;
    // The fake clock keeps timers under the test's control, and the fake core logs every call it
    // receives.
    auto client = ZVIMClient::create(around.environment(&core, std::make_shared<pf::FakeClock>()));
    client->initIMClientWithAppKey("key1");
    // The kept file opened before the case writes (a write meanwhile is kept).
    client->userWrites()->waitForKeeping();
    // Each registration is logged with the type name as its first argument and the flag as its
    // second.
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& c : core.callsTo("RegisterMessageType"))
        got.emplace_back(c.args.at(0), c.args.at(1));
    // The order matters as much as the flags, because the whole list is compared at once.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"ZV:TxtMsg", "3"},      {"ZV:ImgMsg", "3"},  {"ZV:VcMsg", "3"},      {"ZV:DizNtf", "1"},
        {"ZV:ImgTextMsg", "3"},  {"ZV:GrpNtf", "1"},  {"ZV:ContactNtf", "1"}, {"ZV:ProfileNtf", "1"},
        {"ZV:CmdNtf", "1"},      {"ZV:InfoNtf", "1"}, {"ZV:LBSMsg", "3"},     {"ZV:PSMultiImgTxtMsg", "3"},
        {"ZV:PSImgTxtMsg", "3"}, {"ZV:PSCmd", "0"},   {"ZV:ReadNtf", "0"},    {"ZV:CmdMsg", "0"},
        {"ZV:TypSts", "0"},      {"ZV:CSCha", "0"},   {"ZV:CsChaR", "0"},     {"ZV:CsHs", "0"},
        {"ZV:CsHsR", "0"},       {"ZV:CsSp", "0"},    {"ZV:CsEnd", "0"},      {"ZV:CsUpdate", "0"},
        {"ZV:CsPullEva", "0"},   {"ZV:RcCmd", "0"},   {"ZV:RcNtf", "1"},      {"ZV:FileMsg", "3"},
        {"ZV:RLStart", "3"},     {"ZV:RLQuit", "0"},  {"ZV:RL", "0"},         {"ZV:RLJoin", "0"},
        {"ZV:RLEnd", "3"},
    };
    // Registrations after these are allowed, so only the first `expected.size()` calls are
    // compared. The assertion guards the truncation below.
    ASSERT_GE(got.size(), expected.size());
    got.resize(expected.size());
    EXPECT_EQ(got, expected);
    // The client is destroyed first, and then the main queue is drained, so work it posted while
    // shutting down runs while `core` and `around` still exist.
    client.reset();
    pf::drainMainQueue();
}

// A class nobody else registers, brought under a name that is taken.
struct LateComer : ZVMessageContent {
    // The macro gives this class the name already held by the text class, with flag 1.
    ZV_MESSAGE_CONTENT("ZV:TxtMsg", 1)
};

// Registering a second class under a taken name still sends the new flag to the core, but the
// registry's name-to-class map is left unchanged.
TEST(RegistryTest, ATakenNameKeepsItsFirstClassWhileTheCoreHearsTheLaterFlag)
{
    FacadeSurroundings around;
    FakeCore core;
    auto client = ZVIMClient::create(around.environment(&core, std::make_shared<pf::FakeClock>()));
    client->initIMClientWithAppKey("key1");
    // The kept file opened before the case writes (a write meanwhile is kept).
    client->userWrites()->waitForKeeping();
    // This registration goes through the client, so it reaches both the shared registry and the
    // core.
    client->registerMessageType<LateComer>();
    const auto last = core.lastCall("RegisterMessageType");
    ASSERT_TRUE(last);
    EXPECT_EQ(last->args, (std::vector<std::string>{"ZV:TxtMsg", "1"})) << "the core keeps the last flag given";
    auto& mapper = ZVMessageMapper::sharedMapper();
    // A lookup by name still builds the first class registered under that name.
    EXPECT_TRUE(std::dynamic_pointer_cast<ZVTextMessage>(mapper.messageContentWithTypeIdentifier("ZV:TxtMsg", {})))
        << "the registry keeps the first class";
    // The late class was never recorded under any name, so its identifier comes back empty.
    EXPECT_EQ(mapper.messageTypeIdentifierForClass<LateComer>(), QString());
    client.reset();
    pf::drainMainQueue();
}

// The shared registry can build a content of a given class straight from a body, and it can give
// the identifier a class was registered under.
TEST(RegistryTest, ContentsByClass)
{
    auto& mapper = ZVMessageMapper::sharedMapper();
    mapper.registerMessageType<ZVTextMessage>();
    auto text = mapper.messageContentWithClass<ZVTextMessage>(QByteArray(R"({"content":"麦"})"));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->content, QString("麦"));
    // A body that does not decode still gives an instance of the class, with its fields unset.
    auto empty = mapper.messageContentWithClass<ZVTextMessage>(QByteArray("not json"));
    ASSERT_TRUE(empty) << "a content of the class even when the body does not decode";
    EXPECT_FALSE(empty->content);
    EXPECT_EQ(mapper.messageTypeIdentifierForClass<ZVTextMessage>(), "ZV:TxtMsg");
}

}  // namespace

namespace {

// Encodes the object into a Coder, then archives and unarchives it through the keyed archiver. It
// returns the unarchived coder. If unarchiving fails, the `EXPECT` records the failure and the
// directly encoded coder is returned, so callers can still inspect keys.
pf::Coder roundTrip(const pf::Coding& object)
{
    pf::Coder coder;
    object.encodeWithCoder(coder);
    const QByteArray bytes = pf::KeyedArchiver::archivedDataWithRootObject(object, "test");
    auto back = pf::KeyedUnarchiver::coderWithData(bytes, "test");
    EXPECT_TRUE(back);
    return back.value_or(coder);
}

// A copy of a message drops `messageUId` but shares its content. The archive holds twelve keys,
// and `messageUId` is not among them.
TEST(RecordsArchiveTest, MessagesCopyWithoutTheUniqueIdAndArchiveTwelveKeys)
{
    ZVMessageMapper::sharedMapper().registerMessageType<ZVTextMessage>();
    // The arguments are conversation type 3, target "g1", the direction, message id 2^31 + 7, and
    // the content.
    ZVMessage m(3, QString("g1"), ZVMessage::Receive, (1LL << 31) + 7,
                ZVTextMessage::messageWithContent(QString("稻")));
    m.senderUserId = QString("u2");
    m.receivedStatus = ZVReceivedStatus::Read;
    m.sentStatus = ZVSentStatus::Sent;
    m.receivedTime = 1700000000123;
    m.sentTime = 1700000000001;
    m.extra = QString("x");
    m.messageUId = QString("uid-1");
    EXPECT_FALSE(m.copy()->messageUId);
    EXPECT_EQ(m.copy()->content, m.content) << "shared, not copied";

    const pf::Coder coder = roundTrip(m);
    // The twelve keys are conversationType, targetId, messageId, messageDirection, senderUserId,
    // receivedStatus, sentStatus, receivedTime, sentTime, objectName, extra and content.
    EXPECT_EQ(coder.values().size(), 12);
    ZVMessage back;
    back.initWithCoder(coder);
    EXPECT_EQ(back.conversationType, 3);
    EXPECT_EQ(back.targetId, "g1");
    EXPECT_EQ(back.messageId, (1LL << 31) + 7);
    EXPECT_EQ(back.messageDirection, ZVMessage::Receive);
    EXPECT_EQ(back.senderUserId, "u2");
    // The received status comes back as its integer value, here 1, from Read.
    EXPECT_EQ(back.receivedStatus, 1);
    EXPECT_EQ(back.sentStatus, ZVSentStatus::Sent);
    EXPECT_EQ(back.receivedTime, 1700000000123);
    EXPECT_EQ(back.sentTime, 1700000000001);
    EXPECT_EQ(back.objectName, "ZV:TxtMsg");
    EXPECT_EQ(back.extra, "x");
    EXPECT_FALSE(back.messageUId);
    // The content is rebuilt as the text class from the archived objectName and body.
    auto* text = dynamic_cast<ZVTextMessage*>(back.content.get());
    ASSERT_TRUE(text);
    EXPECT_EQ(text->content, QString("稻"));
}

// A conversation survives the archive round trip except for `lastestMessageUId` and
// `hasUnreadMentioned`. Its description is JSON text.
TEST(RecordsArchiveTest, ConversationsArchiveSixteenKeysAndDescribeThemselves)
{
    ZVConversation c;
    c.conversationType = 1;
    c.targetId = QString("u2");
    c.conversationTitle = QString("老李");
    c.unreadMessageCount = 4;
    c.isTop = true;
    c.receivedTime = 5;
    c.sentTime = 6;
    c.draft = QString("d");
    c.objectName = QString("ZV:TxtMsg");
    c.senderUserId = QString("u2");
    c.senderUserName = QString("Li");
    c.lastestMessageId = 9;
    c.lastestMessage = ZVTextMessage::messageWithContent(QString("hi"));
    c.jsonDict = QJsonObject{{"content", "hi"}};
    c.lastestMessageUId = QString("uid");
    c.hasUnreadMentioned = true;
    ZVConversation back;
    back.initWithCoder(roundTrip(c));
    EXPECT_EQ(back.conversationTitle, QString("老李"));
    EXPECT_EQ(back.unreadMessageCount, 4u);
    EXPECT_TRUE(back.isTop);
    EXPECT_EQ(back.draft, "d");
    EXPECT_EQ(back.senderUserName, "Li");
    EXPECT_EQ(back.lastestMessageId, 9);
    EXPECT_EQ(back.jsonDict, c.jsonDict);
    ASSERT_TRUE(dynamic_cast<ZVTextMessage*>(back.lastestMessage.get()));
    EXPECT_FALSE(back.lastestMessageUId) << "not archived";
    EXPECT_FALSE(back.hasUnreadMentioned) << "not archived";
    // `description()` produces JSON text, so it is parsed here to check single keys and the key
    // count.
    const QJsonObject d = QJsonDocument::fromJson(c.description().toUtf8()).object();
    EXPECT_EQ(d.value("targetId").toString(), "u2");
    EXPECT_EQ(d.value("unreadMessageCount").toInt(), 4);
    EXPECT_EQ(d.keys().size(), 8);
}

}  // namespace

namespace {

// `encode()` may give no data. In that case an empty object is returned, so `keys()` is empty and
// `contains` is false.
QJsonObject noticeBodyOf(const ZVMessageContent& c)
{
    const auto data = c.encode();
    return data ? QJsonDocument::fromJson(*data).object() : QJsonObject();
}

// Plain notice and command contents leave unset fields out when encoding. When decoding, they
// accept numbers given as text, objects read as JSON text, and bodies that are not JSON.
TEST(PlainContentsTest, CommandRecallGroupAndArticleBodies)
{
    // Encoding: fields only when set; no "mentionedInfo".
    auto command = ZVCommandMessage::messageWithName(QString("sync"), std::nullopt);
    // The second argument of `messageWithName` is absent, so only "name" is written.
    EXPECT_EQ(noticeBodyOf(*command).keys(), QStringList{"name"});
    ZVRecallNotificationMessage notice;
    notice.operatorId = QString("u1");
    notice.originalObjectName = QString("ZV:TxtMsg");
    EXPECT_FALSE(noticeBodyOf(notice).contains("recallTime")) << "0 is left out";
    notice.recallTime = 1700000000000;
    // JSON numbers are read back as double, and 1.7e12 is exact in a double.
    EXPECT_EQ(noticeBodyOf(notice).value("recallTime").toDouble(), 1700000000000.0);

    // Reading.
    ZVRecallNotificationMessage read;
    read.decodeWithData(
        QByteArray(R"({"operatorId":"u2","recallTime":"1700000000123","originalObjectName":"ZV:ImgMsg"})"));
    EXPECT_EQ(read.recallTime, 1700000000123) << "a number given as text";
    EXPECT_EQ(read.operatorId, "u2");

    ZVGroupNotificationMessage group;
    group.decodeWithData(QByteArray(R"({"operation":"Add","data":{"ids":["a"]},"message":"m"})"));
    EXPECT_EQ(group.data, QString(R"({"ids":["a"]})")) << "an object read as its compact JSON text";
    ZVGroupNotificationMessage broken;
    // A body that is not JSON leaves `operation` unset but is kept byte for byte in `rawJSONData`.
    broken.decodeWithData(QByteArray("not json"));
    EXPECT_FALSE(broken.operation);
    EXPECT_EQ(broken.rawJSONData, QByteArray("not json"));

    ZVPublicServiceMultiRichContentMessage articles;
    // The bare number 3 in "articles" is skipped, so three entries give two rich contents.
    // "picurl" is read into `imageURL`.
    articles.decodeWithData(QByteArray(
        R"({"articles":[{"title":"a","picurl":"http://p/1"},3,{"title":"b","digest":"d","url":"http://u"}],"extra":"x"})"));
    ASSERT_EQ(articles.richConents.size(), 2);
    EXPECT_EQ(articles.richConents[0]->title, "a");
    EXPECT_EQ(articles.richConents[0]->imageURL, "http://p/1");
    EXPECT_EQ(articles.richConents[1]->url, "http://u");
    // This content is never encoded, so `encode()` gives no data.
    EXPECT_FALSE(articles.encode()) << "only received";
}

}  // namespace
