// Notifications, read receipt, command, recall and group contents.
#include "messaging/client/content/ZVCommandMessages.h"
#include "messaging/client/content/ZVNotificationMessages.h"
#include "tests/messaging/client/ContentTestSupport.h"

namespace {

// Sets the sender to u1 named Ann and returns the same pointer, so a row can carry a sender
// inline.
template <class T> std::shared_ptr<T> withSender(std::shared_ptr<T> c)
{
    c->senderUserInfo = user("u1", "Ann");
    return c;
}

// Each row encodes one content and compares the JSON with its golden text. Contact and command
// contents omit a null extra. A profile body leaves out its sender while an information body
// writes it. A read receipt omits lastMessageSendTime when it is 0 and adds messageUId when that
// is set.
TEST(NotificationContentTest, GoldenBodies)
{
    // Null values given to the factory encode as empty strings, while a field reset after the
    // factory drops its key; these two copies show both cases.
    auto cleared = ZVDiscussionNotificationMessage::notificationWithType(3, "op", "ext");
    cleared->operatorId.reset();
    auto noExtension = ZVDiscussionNotificationMessage::notificationWithType(3, "op", "ext");
    noExtension->extension.reset();
    auto receiptUid = ZVReadReceiptMessage::notificationWithLastMessageSendTime(0);
    receiptUid->messageUId = QStringLiteral("m9");
    auto recall = std::make_shared<ZVRecallNotificationMessage>();
    recall->operatorId = QStringLiteral("u2");
    recall->originalObjectName = QStringLiteral("ZV:TxtMsg");
    // Copied from recall so that the two rows differ only in recallTime.
    auto recallTimed = std::make_shared<ZVRecallNotificationMessage>(*recall);
    recallTimed->recallTime = 1700000000123;
    auto recallCmd = std::make_shared<ZVRecallCommandMessage>();
    recallCmd->messageUId = QStringLiteral("m1");

    const std::pair<std::shared_ptr<ZVMessageContent>, const char*> rows[] = {
        {withSender(ZVInformationNotificationMessage::notificationWithMessage("hello", "x")),
         R"({"message":"hello","extra":"x","user":{"id":"u1","name":"Ann"}})"},
        {ZVContactNotificationMessage::notificationWithOperation("Request", "u1", "u2", "hi", std::nullopt),
         R"({"operation":"Request","sourceUserId":"u1","targetUserId":"u2","message":"hi"})"},
        {withSender(ZVProfileNotificationMessage::notificationWithOperation("Update", "{}", std::nullopt)),
         R"({"operation":"Update","data":"{}"})"},
        {ZVCommandNotificationMessage::notificationWithName("refresh", std::nullopt), R"({"name":"refresh"})"},
        {ZVDiscussionNotificationMessage::notificationWithType(1, std::nullopt, std::nullopt),
         R"({"type":1,"operator":"","extension":""})"},
        {cleared, R"({"type":3})"},
        {noExtension, R"({"type":3,"operator":"op"})"},
        {ZVReadReceiptMessage::notificationWithLastMessageSendTime(0), R"({"type":1})"},
        {ZVReadReceiptMessage::notificationWithLastMessageSendTime(1700000000123),
         R"({"type":1,"lastMessageSendTime":1700000000123})"},
        {receiptUid, R"({"type":1,"messageUId":"m9"})"},
        {ZVCommandMessage::messageWithName("sync", std::nullopt), R"({"name":"sync"})"},
        {recallCmd, R"({"messageUId":"m1"})"},
        {recall, R"({"operatorId":"u2","originalObjectName":"ZV:TxtMsg"})"},
        {recallTimed, R"({"operatorId":"u2","originalObjectName":"ZV:TxtMsg","recallTime":1700000000123})"},
        {ZVGroupNotificationMessage::notificationWithOperation("Add", "u1", "{}", "joined", std::nullopt),
         R"({"operation":"Add","operatorUserId":"u1","data":"{}","message":"joined"})"},
    };
    for (const auto& [content, golden] : rows)
        EXPECT_EQ(parsed(content->encode()), json(golden)) << golden;
}

TEST(NotificationContentTest, ObjectNamesAndFlags)
{
    // Every notification kind listed here has persistent flag 1, and each object name is checked
    // against its fixed text.
    const std::tuple<QString, QString, quint32> rows[] = {
        {ZVInformationNotificationMessage::getObjectName(), "ZV:InfoNtf",
         ZVInformationNotificationMessage::persistentFlag()},
        {ZVContactNotificationMessage::getObjectName(), "ZV:ContactNtf",
         ZVContactNotificationMessage::persistentFlag()},
        {ZVProfileNotificationMessage::getObjectName(), "ZV:ProfileNtf",
         ZVProfileNotificationMessage::persistentFlag()},
        {ZVCommandNotificationMessage::getObjectName(), "ZV:CmdNtf", ZVCommandNotificationMessage::persistentFlag()},
        {ZVDiscussionNotificationMessage::getObjectName(), "ZV:DizNtf",
         ZVDiscussionNotificationMessage::persistentFlag()},
        {ZVGroupNotificationMessage::getObjectName(), "ZV:GrpNtf", ZVGroupNotificationMessage::persistentFlag()},
        {ZVRecallNotificationMessage::getObjectName(), "ZV:RcNtf", ZVRecallNotificationMessage::persistentFlag()},
    };
    for (const auto& [name, expected, flag] : rows) {
        EXPECT_EQ(name, expected);
        EXPECT_EQ(flag, 1u) << expected.toStdString();
    }
    // The read receipt and the command carry flag 0 instead.
    EXPECT_EQ(ZVReadReceiptMessage::persistentFlag(), 0u);
    EXPECT_EQ(ZVCommandMessage::persistentFlag(), 0u);
    EXPECT_EQ(ZVRecallCommandMessage::getObjectName(), "ZV:RcCmd");
}

// A string field takes a JSON string, and an object is kept as its JSON text, while a number
// leaves the field absent. The user object fills senderUserInfo for contact and profile bodies.
// rawJSONData stays empty for a body that is an object.
TEST(NotificationContentTest, DecodingTypesAndRawBodies)
{
    auto contact = decoded<ZVContactNotificationMessage>(R"({"operation":"Accept","sourceUserId":{"a":1},
        "targetUserId":7,"message":"ok","user":{"id":"u5"}})");
    EXPECT_EQ(contact->operation, "Accept");
    EXPECT_EQ(contact->sourceUserId, R"({"a":1})");
    EXPECT_FALSE(contact->targetUserId) << "a number is absent";
    EXPECT_EQ(contact->senderUserInfo->userId(), "u5");
    EXPECT_FALSE(contact->rawJSONData);

    auto profile = decoded<ZVProfileNotificationMessage>(R"({"operation":"x","user":{"id":"u1"}})");
    EXPECT_TRUE(profile->senderUserInfo) << "a profile body's user is read";

    // A body that is a JSON string, an array, or not JSON at all sets no field, and contact, group
    // and information contents keep it whole in rawJSONData.
    for (const char* body : {"\"abc\"", "[1,2]", "{broken"}) {
        auto c = decoded<ZVContactNotificationMessage>(body);
        EXPECT_FALSE(c->operation);
        EXPECT_EQ(c->rawJSONData, QByteArray(body)) << "the body is kept whole";
        EXPECT_EQ(decoded<ZVGroupNotificationMessage>(body)->rawJSONData, QByteArray(body));
        EXPECT_EQ(decoded<ZVInformationNotificationMessage>(body)->rawJSONData, QByteArray(body));
    }

    // The digest of an information notice is its message, and it is absent when there is no
    // message.
    EXPECT_EQ(decoded<ZVInformationNotificationMessage>(R"({"message":"m"})")->conversationDigest(), "m");
    EXPECT_EQ(decoded<ZVInformationNotificationMessage>(R"({})")->conversationDigest(), std::nullopt);

    // type must be a JSON number, so the string "2" leaves it 0; the newline in extension survives
    // decoding.
    auto disc = decoded<ZVDiscussionNotificationMessage>(R"({"type":"2","operator":"u1","extension":"u2\nu3"})");
    EXPECT_EQ(disc->type, 0) << "a text is no number";
    EXPECT_EQ(disc->operatorId, "u1");
    EXPECT_EQ(disc->extension, "u2\nu3");

    // An object under data is kept as its compact JSON text.
    EXPECT_EQ(decoded<ZVGroupNotificationMessage>(R"({"data":{"k":"v"}})")->data, R"({"k":"v"})");
}

// Read receipt numbers accept JSON numbers or numeric strings, while arrays, objects and text that
// is not a number give 0.
TEST(NotificationContentTest, ReadReceiptAndRecallNumbers)
{
    struct Row {
        const char* body;
        qint64 time;
        quint32 type;
    };
    const Row rows[] = {
        {R"({"lastMessageSendTime":1700000000123,"type":1})", 1700000000123, 1},
        {R"({"lastMessageSendTime":"1700000000123","type":"1"})", 1700000000123, 1},
        {R"({"lastMessageSendTime":[1],"type":{"a":1}})", 0, 0},
        {R"({"lastMessageSendTime":"soon"})", 0, 0},
    };
    for (const Row& r : rows) {
        auto receipt = decoded<ZVReadReceiptMessage>(r.body);
        EXPECT_EQ(receipt->lastMessageSendTime, r.time) << r.body;
        EXPECT_EQ(receipt->type, r.type) << r.body;
    }

    // In a recall notice the name fields must be JSON strings, while recallTime also accepts a
    // numeric string; a recall command's messageUId must be a string as well.
    auto recall = decoded<ZVRecallNotificationMessage>(
        R"({"operatorId":5,"recallTime":"1700000000123","originalObjectName":{"x":1}})");
    EXPECT_FALSE(recall->operatorId) << "a number is absent";
    EXPECT_FALSE(recall->originalObjectName) << "an object is absent";
    EXPECT_EQ(recall->recallTime, 1700000000123);
    EXPECT_FALSE(decoded<ZVRecallCommandMessage>(R"({"messageUId":123})")->messageUId);
    EXPECT_EQ(decoded<ZVRecallCommandMessage>(R"({"messageUId":"m1"})")->messageUId, "m1");
}

// An archive round trip keeps each content's own fields but not senderUserInfo, and the same key,
// "C" or "D", names the root on both sides.
TEST(NotificationContentTest, ArchivesKeepTheirOwnFields)
{
    auto contact = ZVContactNotificationMessage::notificationWithOperation("Request", "u1", "u2", "hi", "x");
    contact->senderUserInfo = user("u1");
    auto c = pf::KeyedUnarchiver::unarchiveObjectWithData<ZVContactNotificationMessage>(
        pf::KeyedArchiver::archivedDataWithRootObject(*contact, "C"), "C");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->operation, "Request");
    EXPECT_EQ(c->targetUserId, "u2");
    EXPECT_EQ(c->extra, "x");
    EXPECT_FALSE(c->senderUserInfo);

    auto disc = ZVDiscussionNotificationMessage::notificationWithType(4, "op", "ext");
    auto d = pf::KeyedUnarchiver::unarchiveObjectWithData<ZVDiscussionNotificationMessage>(
        pf::KeyedArchiver::archivedDataWithRootObject(*disc, "D"), "D");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->type, 4);
    EXPECT_EQ(d->operatorId, "op");
    EXPECT_EQ(d->extension, "ext");
}

}  // namespace
