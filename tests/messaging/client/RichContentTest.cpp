// Cards, public-service contents and menu entries.
#include "messaging/client/content/ZVRichContentMessages.h"
#include "tests/messaging/client/ContentTestSupport.h"

#include <QJsonArray>

namespace {

// Each row pairs a content with the JSON it must encode to. The parsed JSON is compared rather
// than bytes, so key order does not matter.
TEST(RichContentTest, GoldenBodies)
{
    // The card with all five fields plus a sender must nest a user object whose id and name come
    // from the support helper.
    auto withUser = ZVRichContentMessage::messageWithTitle("T", "D", "http://i", "http://u", "x");
    withUser->senderUserInfo = user("u1");
    // A default-made command message has neither command nor data: its golden body writes the
    // command as an empty string and leaves the data key out.
    auto noCommand = std::make_shared<ZVPublicServiceCommandMessage>();
    // The first row shows that every absent optional field of a card is written as an empty
    // string, not left out.
    const std::pair<std::shared_ptr<ZVMessageContent>, const char*> rows[] = {
        {ZVRichContentMessage::messageWithTitle("T", std::nullopt, std::nullopt, std::nullopt, std::nullopt),
         R"({"title":"T","content":"","imageUri":"","url":"","extra":""})"},
        {withUser,
         R"({"title":"T","content":"D","imageUri":"http://i","url":"http://u","extra":"x","user":{"id":"u1","name":"user<u1>"}})"},
        {ZVPublicServiceCommandMessage::messageWithCommand("CLICK", "m1"), R"({"cmd":"CLICK","data":"m1"})"},
        {noCommand, R"({"cmd":""})"},
    };
    for (const auto& [content, golden] : rows)
        EXPECT_EQ(parsed(content->encode()), json(golden)) << golden;
    // Both public-service rich contents are only decoded here: encode gives an empty optional for
    // the single and the multi variant alike.
    EXPECT_FALSE(ZVPublicServiceRichContentMessage().encode()) << "received only";
    EXPECT_FALSE(ZVPublicServiceMultiRichContentMessage().encode());
    // The public-service command message carries no persistence bits at all.
    EXPECT_EQ(ZVPublicServiceCommandMessage::persistentFlag(), 0u);
    EXPECT_EQ(ZVPublicServiceMultiRichContentMessage::getObjectName(), "ZV:PSMultiImgTxtMsg");
}

TEST(RichContentTest, DecodingCardsAndArticles)
{
    // imageUri arrives as a number, not a string, so imageURL stays empty while the string fields
    // around it still decode; the user's icon key becomes the portrait.
    auto card = decoded<ZVRichContentMessage>(
        R"({"title":"T","content":"D","imageUri":5,"url":"http://u","user":{"id":"u1","icon":"i"}})");
    EXPECT_EQ(card->title, "T");
    EXPECT_EQ(card->digest, "D");
    EXPECT_FALSE(card->imageURL);
    EXPECT_EQ(card->senderUserInfo->portraitUri(), "i");
    // A top-level array is not an object, so decoding leaves every field unset, title included,
    // instead of failing.
    EXPECT_FALSE(decoded<ZVRichContentMessage>("[1]")->title);

    // The shared body puts a bare number before two article objects, and both public-service
    // decoders read it.
    const char* articles = R"({"extra":"e","articles":[3,{"title":"A","digest":"d","picurl":"p","url":"u"},
        {"title":"B"}],"user":{"id":"u1"}})";
    // The single variant skips the number and takes the first object, mapping picurl to imageURL.
    // It reads extra but ignores the user.
    auto first = decoded<ZVPublicServiceRichContentMessage>(articles);
    ASSERT_TRUE(first->richConent);
    EXPECT_EQ(first->richConent->title, "A");
    EXPECT_EQ(first->richConent->imageURL, "p");
    EXPECT_EQ(first->extra, "e");
    EXPECT_FALSE(first->senderUserInfo) << "no user is read";
    // When articles is an object rather than an array, no article is taken, yet extra still
    // decodes.
    auto notArray = decoded<ZVPublicServiceRichContentMessage>(R"({"extra":"e","articles":{"title":"A"}})");
    EXPECT_FALSE(notArray->richConent);
    EXPECT_EQ(notArray->extra, "e");

    // The multi variant keeps each object entry in order and drops the number, so three entries
    // give two articles; the message-level extra is not copied into them.
    auto multi = decoded<ZVPublicServiceMultiRichContentMessage>(articles);
    ASSERT_EQ(multi->richConents.size(), 2);
    EXPECT_EQ(multi->richConents[0]->title, "A");
    EXPECT_EQ(multi->richConents[1]->title, "B");
    EXPECT_FALSE(multi->richConents[0]->extra);
}

TEST(RichContentTest, MenuEntriesAndTheirCommands)
{
    // The array holds a group with two children, a bare number, and an item of type 3. The number
    // is dropped, leaving two items; the second child gives its type as the string "1".
    const auto items = ZVPublicServiceMenuItem::menuItemsFromJsonArray(QJsonDocument::fromJson(R"([
        {"id":"g","name":"Group","type":0,"children":[{"id":"m1","name":"Click","type":2},
                                                     {"id":"m2","type":"1","url":"http://v"}]},
        7,
        {"id":"m3","type":3}])")
                                                                           .array());
    ASSERT_EQ(items.size(), 2);
    ASSERT_EQ(items[0]->subMenuItems.size(), 2);
    // A type 2 child yields CLICK with its id as data, and the string type "1" still yields VIEW
    // with the url, so the type is read from either a number or a string.
    const struct {
        const ZVPublicServiceMenuItem* item;
        ZVText command, data;
    } rows[] = {
        {items[0]->subMenuItems[0].get(), "CLICK", "m1"},
        {items[0]->subMenuItems[1].get(), "VIEW", "http://v"},
    };
    for (const auto& r : rows) {
        auto cmd = ZVPublicServiceCommandMessage::messageFromMenuItem(*r.item);
        ASSERT_TRUE(cmd);
        EXPECT_EQ(cmd->command, r.command);
        EXPECT_EQ(cmd->data, r.data);
    }
    // Neither a type 0 group nor the type 3 item yields a command.
    EXPECT_FALSE(ZVPublicServiceCommandMessage::messageFromMenuItem(*items[0])) << "a group sends nothing";
    EXPECT_FALSE(ZVPublicServiceCommandMessage::messageFromMenuItem(*items[1]));

    // Groups nest only so deep.
    QJsonObject deep{{"id", "leaf"}, {"type", 2}};
    // The leaf is wrapped in 100 groups. The walk below follows first children, so it counts how
    // many levels the parser kept.
    for (int i = 0; i < 100; ++i)
        deep = QJsonObject{{"type", 0}, {"children", QJsonArray{deep}}};
    auto top = ZVPublicServiceMenuItem::menuItemFromJsonDic(deep);
    int depth = 0;
    for (auto it = top; it && !it->subMenuItems.isEmpty(); it = it->subMenuItems.first())
        ++depth;
    EXPECT_LE(depth, ZVPublicServiceMenuItem::kMaxDepth);
}

}  // namespace
