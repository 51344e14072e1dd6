// Real-time location contents.
#include "messaging/client/content/ZVRealTimeLocationMessages.h"
#include "tests/messaging/client/ContentTestSupport.h"

namespace {

// Reduces a location to its latitude and longitude, so positions compare as one ZVCoordinate and
// any other fields of pf::Location are ignored.
ZVCoordinate coordinate(const pf::Location& l) { return {l.latitude, l.longitude}; }

TEST(LocationShareContentTest, GoldenBodiesNamesAndDigests)
{
    // Built with no extra, so its body is an empty object; it is kept as a named value for the
    // ZVStatusMessage check at the end.
    auto quit = ZVRealTimeLocationQuitMessage::messageWithExtra(std::nullopt);
    auto join = ZVRealTimeLocationJoinMessage::messageWithExtra("e");
    // The sender is encoded under "user" with the keys id, name and icon, next to "extra".
    join->senderUserInfo = user("u1", "Ann", "p");
    // Bodies are compared as parsed JSON, so key order and number spelling do not matter. A
    // default-built status content still writes both coordinates as 0 rather than leaving them
    // out.
    const std::pair<std::shared_ptr<ZVMessageContent>, const char*> rows[] = {
        {ZVRealTimeLocationStatusMessage::messageWithLocation({39.9, 116.4}), R"({"latitude":39.9,"longitude":116.4})"},
        {std::make_shared<ZVRealTimeLocationStatusMessage>(), R"({"latitude":0,"longitude":0})"},
        {ZVRealTimeLocationStartMessage::messageWithExtra("x"), R"({"extra":"x"})"},
        {quit, R"({})"},
        {join, R"({"extra":"e","user":{"id":"u1","name":"Ann","icon":"p"}})"},
    };
    // The golden text is streamed on failure, so the failing row is named.
    for (const auto& [content, golden] : rows)
        EXPECT_EQ(parsed(content->encode()), json(golden)) << golden;

    // Each tuple holds the object name, flag and conversation digest of a fresh default instance.
    // The status row gives nullopt directly instead of calling conversationDigest.
    const std::tuple<QString, quint32, ZVText> traits[] = {
        {ZVRealTimeLocationStartMessage().objectName(), ZVRealTimeLocationStartMessage().flag(),
         ZVRealTimeLocationStartMessage().conversationDigest()},
        {ZVRealTimeLocationStatusMessage().objectName(), ZVRealTimeLocationStatusMessage().flag(), std::nullopt},
        {ZVRealTimeLocationJoinMessage().objectName(), ZVRealTimeLocationJoinMessage().flag(),
         ZVRealTimeLocationJoinMessage().conversationDigest()},
        {ZVRealTimeLocationQuitMessage().objectName(), ZVRealTimeLocationQuitMessage().flag(),
         ZVRealTimeLocationQuitMessage().conversationDigest()},
        {ZVRealTimeLocationEndMessage().objectName(), ZVRealTimeLocationEndMessage().flag(),
         ZVRealTimeLocationEndMessage().conversationDigest()},
    };
    // Start and end share flag 3, status and join share 0x10, and quit has 0. Join has no digest,
    // while start, quit and end each have a digest text.
    const std::tuple<QString, quint32, ZVText> expected[] = {
        {"ZV:RLStart", 3, "开始位置共享"}, {"ZV:RL", 0x10, std::nullopt},     {"ZV:RLJoin", 0x10, std::nullopt},
        {"ZV:RLQuit", 0, "退出位置共享"},  {"ZV:RLEnd", 3, "位置共享已结束"},
    };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(traits[i], expected[i]) << i;
    EXPECT_TRUE(dynamic_cast<ZVStatusMessage*>(join.get())) << "join is a status content";
    EXPECT_FALSE(dynamic_cast<ZVStatusMessage*>(quit.get()));
}

TEST(LocationShareContentTest, DecodingPositionsAndSenders)
{
    // A key beside the coordinates, here "extra", is still read into the content.
    auto at = decoded<ZVRealTimeLocationStatusMessage>(R"({"latitude":39.9,"longitude":116.4,"extra":"e"})");
    ASSERT_TRUE(at->location);
    EXPECT_EQ(coordinate(*at->location), (ZVCoordinate{39.9, 116.4}));
    EXPECT_EQ(at->extra, "e");
    // A missing longitude reads as 0 while latitude still decodes: {"latitude":39.9} gives (39.9,
    // 0).
    EXPECT_EQ(coordinate(*decoded<ZVRealTimeLocationStatusMessage>(R"({"latitude":39.9})")->location),
              (ZVCoordinate{39.9, 0}));
    EXPECT_EQ(coordinate(*decoded<ZVRealTimeLocationStatusMessage>(R"({"latitude":"39.9","longitude":[1]})")->location),
              (ZVCoordinate{0, 0}))
        << "a coordinate that is no number reads 0";
    // A top-level array leaves location unset, unlike a wrongly typed coordinate, which reads 0.
    EXPECT_FALSE(decoded<ZVRealTimeLocationStatusMessage>("[1]")->location);

    // Fields are checked by type. The numeric name 7 gives no stored name, the numeric extra 3
    // gives no extra, and the string id is kept.
    auto start = decoded<ZVRealTimeLocationStartMessage>(R"({"user":{"id":"u1","name":7,"icon":"i"},"extra":3})");
    ASSERT_TRUE(start->senderUserInfo);
    EXPECT_EQ(start->senderUserInfo->userId(), "u1");
    EXPECT_EQ(start->senderUserInfo->storedName(), std::nullopt) << "a number is no name";
    EXPECT_EQ(start->senderUserInfo->portraitUri(), std::nullopt) << "no icon fall-back here";
    EXPECT_FALSE(start->extra);

    auto join = ZVRealTimeLocationJoinMessage::messageWithExtra(std::nullopt);
    join->senderUserInfo = user("u1", "Ann", "p");
    // Round trip of a join content with no extra: decoding its own encoding must give back an
    // equal sender.
    auto back = decoded<ZVRealTimeLocationJoinMessage>(*join->encode());
    ASSERT_TRUE(back->senderUserInfo);
    EXPECT_TRUE(back->senderUserInfo->isEqual(*join->senderUserInfo));
    // A numeric extra is dropped for quit just as for start.
    EXPECT_FALSE(decoded<ZVRealTimeLocationQuitMessage>(R"({"extra":5})")->extra);
}

}  // namespace
