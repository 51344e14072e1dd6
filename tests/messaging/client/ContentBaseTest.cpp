// Content base, text message, user record and the content registry.
#include "messaging/client/content/ZVMessageMapper.h"
#include "messaging/client/content/ZVTextMessage.h"
#include "tests/messaging/client/ContentTestSupport.h"

#include <atomic>
#include <thread>

namespace {

TEST(TextMessageTest, GoldenBodies)
{
    // Builds a "hi" message that carries the given sender record, so the rows can check how that
    // record is written under "user".
    auto withSender = [](std::shared_ptr<ZVUserInfo> u) {
        auto m = ZVTextMessage::messageWithContent(QStringLiteral("hi"));
        m->senderUserInfo = std::move(u);
        return m;
    };
    // Builds a "hi" message that mentions u2 and u3 with the given mention type. The goldens
    // expect the id list to be written for type 2 but left out for type 1.
    auto withMention = [](quint32 type) {
        auto m = ZVTextMessage::messageWithContent(QStringLiteral("hi"));
        m->mentionedInfo = std::make_shared<ZVMentionedInfo>(type, QStringList{"u2", "u3"}, QStringLiteral("@u2"));
        return m;
    };
    auto extra = ZVTextMessage::messageWithContent(QStringLiteral("hi"));
    extra->extra = QStringLiteral("x");
    // Each row pairs a message with its exact expected body. With no content, "content" is still
    // written as an empty string. A sender with only an id gets the fallback name "user<u1>" and
    // no icon key, and a portrait is written under "icon".
    const std::pair<std::shared_ptr<ZVTextMessage>, const char*> rows[] = {
        {ZVTextMessage::messageWithContent(QStringLiteral("hi")), R"({"content":"hi"})"},
        {ZVTextMessage::messageWithContent(std::nullopt), R"({"content":""})"},
        {extra, R"({"content":"hi","extra":"x"})"},
        {withSender(user("u1")), R"({"content":"hi","user":{"name":"user<u1>","id":"u1"}})"},
        {withSender(user("u1", "Ann", "http://p/1.png")),
         R"({"content":"hi","user":{"name":"Ann","id":"u1","icon":"http://p/1.png"}})"},
        {withMention(1), R"({"content":"hi","mentionedInfo":{"type":1,"mentionedContent":"@u2"}})"},
        {withMention(2),
         R"({"content":"hi","mentionedInfo":{"type":2,"userIdList":["u2","u3"],"mentionedContent":"@u2"}})"},
    };
    // The golden text is streamed on failure, so a failing row names itself.
    for (const auto& [message, golden] : rows)
        EXPECT_EQ(parsed(message->encode()), json(golden)) << golden;
    EXPECT_EQ(ZVTextMessage::getObjectName(), "ZV:TxtMsg");
    EXPECT_EQ(ZVTextMessage::persistentFlag(), 3u);
}

TEST(TextMessageTest, DecodingReadsTypesAndNothingElse)
{
    // The id list mixes a string and the number 5. Only "me" survives, so list entries that are
    // not strings are dropped rather than converted.
    auto m = decoded<ZVTextMessage>(R"({"content":"hi","extra":"e","user":{"id":"u1","name":"Ann","icon":"i"},
        "mentionedInfo":{"type":2,"userIdList":["me",5],"mentionedContent":"@me"}})");
    EXPECT_EQ(m->content, "hi");
    EXPECT_EQ(m->extra, "e");
    ASSERT_TRUE(m->senderUserInfo);
    // The record has no "portrait" key, so the "icon" value is read as the portrait.
    EXPECT_EQ(m->senderUserInfo->portraitUri(), "i") << "icon when no portrait";
    ASSERT_TRUE(m->mentionedInfo);
    EXPECT_EQ(m->mentionedInfo->userIdList, QStringList{"me"});
    EXPECT_TRUE(m->mentionedInfo->isMentionedMe("me"));
    EXPECT_FALSE(m->mentionedInfo->isMentionedMe("other"));
    EXPECT_EQ(m->conversationDigest(), "hi");

    EXPECT_EQ(
        decoded<ZVTextMessage>(R"({"user":{"id":"u1","portrait":"p","icon":"i"}})")->senderUserInfo->portraitUri(), "p")
        << "portrait beats icon";
    // Content that is an object is kept as its compact JSON text rather than rejected.
    EXPECT_EQ(decoded<ZVTextMessage>(R"({"content":{"a":1}})")->content, R"({"a":1})");

    // Bodies with every field of the wrong type, a JSON array, a bare string, broken JSON and an
    // empty body. Each one must leave all four fields unset and must not throw.
    const char* nothing[] = {R"({"content":5,"extra":[1],"user":"u1","mentionedInfo":3})", "[1,2]", "\"text\"",
                             "{broken", ""};
    for (const char* body : nothing) {
        auto empty = decoded<ZVTextMessage>(body);
        EXPECT_FALSE(empty->content) << body;
        EXPECT_FALSE(empty->extra) << body;
        EXPECT_FALSE(empty->senderUserInfo) << body;
        EXPECT_FALSE(empty->mentionedInfo) << body;
    }
    auto kept = ZVTextMessage::messageWithContent(QStringLiteral("keep"));
    // A missing body is not the same as an empty one: nothing is decoded, so "keep" stays.
    kept->decodeWithData(std::nullopt);
    EXPECT_EQ(kept->content, "keep") << "no body leaves the content unchanged";
}

// A round trip through the keyed archive keeps only content and extra. The sender record set
// before archiving comes back empty.
TEST(TextMessageTest, ArchiveKeepsContentAndExtraOnly)
{
    auto m = ZVTextMessage::messageWithContent(QStringLiteral("hi"));
    m->extra = QStringLiteral("x");
    m->senderUserInfo = user("u1");
    const QByteArray data = pf::KeyedArchiver::archivedDataWithRootObject(*m, "ZVTextMessage");
    auto back = pf::KeyedUnarchiver::unarchiveObjectWithData<ZVTextMessage>(data, "ZVTextMessage");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->content, "hi");
    EXPECT_EQ(back->extra, "x");
    EXPECT_FALSE(back->senderUserInfo);
}

TEST(UserInfoTest, NameFallBackEqualityAndArchive)
{
    // The display name falls back to "user<id>" when no name is given. With neither a name nor an
    // id there is no name at all.
    EXPECT_EQ(user("u1")->name(), "user<u1>");
    EXPECT_EQ(user("u1", "Ann")->name(), "Ann");
    EXPECT_EQ(user(std::nullopt)->name(), std::nullopt) << "neither name nor id: no display name";

    struct Row {
        ZVUserInfo a, b;
        bool equal;
    };
    // Two records are equal only when id, name and portrait all match. A record without an id
    // never equals another: the fourth row has identical names and still compares unequal.
    const Row rows[] = {
        {ZVUserInfo("u1", {}, {}), ZVUserInfo("u1", {}, {}), true},
        {ZVUserInfo("u1", "Ann", {}), ZVUserInfo("u1", "Bob", {}), false},
        {ZVUserInfo("u1", {}, "p"), ZVUserInfo("u1", {}, {}), false},
        {ZVUserInfo({}, "Ann", {}), ZVUserInfo({}, "Ann", {}), false},
        {ZVUserInfo("u1", {}, {}), ZVUserInfo("u2", {}, {}), false},
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.a.isEqual(r.b), r.equal) << r.a.userId().value_or("-").toStdString();

    const ZVUserInfo u1("u1", {}, "p");
    auto back = pf::KeyedUnarchiver::unarchiveObjectWithData<ZVUserInfo>(
        pf::KeyedArchiver::archivedDataWithRootObject(u1, ZVUserInfo::kArchiveClass), ZVUserInfo::kArchiveClass);
    ASSERT_TRUE(back);
    // The archive stores the name as read through the fallback, so the unarchived record holds
    // "user<u1>" as its own name.
    EXPECT_EQ(back->storedName(), "user<u1>") << "archived as read";
    EXPECT_EQ(back->portraitUri(), "p");
}

TEST(MessageMapperTest, FirstRegistrationWinsAndBodiesAreDecoded)
{
    ZVMessageMapper mapper;
    EXPECT_TRUE(mapper.registerMessageType<ZVTextMessage>());
    // A second class under a name already taken is refused with false, and the earlier mapping
    // stays.
    EXPECT_FALSE(mapper.registerMessageType<ZVUnknownMessage>("ZV:TxtMsg")) << "the first class keeps the name";
    EXPECT_EQ(mapper.messageTypeIdentifierForClass<ZVTextMessage>(), "ZV:TxtMsg");
    // A class that never won a registration maps to an empty string.
    EXPECT_EQ(mapper.messageTypeIdentifierForClass<ZVUnknownMessage>(), QString());

    auto c = mapper.messageContentWithTypeIdentifier("ZV:TxtMsg", QByteArray(R"({"content":"hi"})"));
    auto text = std::dynamic_pointer_cast<ZVTextMessage>(c);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->content, "hi");
    // An unregistered name yields no content at all. A registered name with bad JSON still yields
    // an object of the right class, only with nothing filled in.
    EXPECT_EQ(mapper.messageContentWithTypeIdentifier("ZV:Nope", QByteArray("{}")), nullptr);
    auto bad = std::dynamic_pointer_cast<ZVTextMessage>(
        mapper.messageContentWithTypeIdentifier("ZV:TxtMsg", QByteArray("not json")));
    ASSERT_TRUE(bad) << "bad JSON under a known name gives an empty content";
    EXPECT_FALSE(bad->content);
}

TEST(MessageMapperTest, ReadsWhileAnotherThreadRegisters)
{
    ZVMessageMapper mapper;
    mapper.registerMessageType<ZVTextMessage>();
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    // The reader decodes over and over while the main thread registers 2000 new names, to exercise
    // reads running alongside writes.
    std::thread reader([&] {
        while (!stop.load()) {
            auto c = mapper.messageContentWithTypeIdentifier("ZV:TxtMsg", QByteArray(R"({"content":"x"})"));
            if (c)
                ++reads;
        }
    });
    // Waits for the first successful read, so the registrations overlap reading instead of
    // finishing before the reader starts.
    while (reads.load() == 0)
        std::this_thread::yield();
    for (int i = 0; i < 2000; ++i)
        mapper.registerMessageType<ZVUnknownMessage>(QStringLiteral("ZV:Kind%1").arg(i));
    stop = true;
    reader.join();
    EXPECT_GT(reads.load(), 0);
    // The last name registered resolves even with no body, which shows that every registration
    // took effect.
    EXPECT_TRUE(mapper.messageContentWithTypeIdentifier("ZV:Kind1999", std::nullopt));
}

}  // namespace
