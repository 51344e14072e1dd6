// The content registry's whole start-up order and its lookups by class.
#include "messaging/client/content/ZVMessageMapper.h"
#include "messaging/client/content/ZVTextMessage.h"
#include "messaging/client/facade/ZVIMClient.h"
#include "platform/foundation/MainQueue.h"
#include "tests/messaging/client/FacadeSurroundings.h"
#include "tests/messaging/client/FakeCore.h"

#include <gtest/gtest.h>

namespace {

TEST(RegistryTest, StartUpRegistersTheBuiltInKindsInOrderThenTheLocationKinds)
{
    FacadeSurroundings around;
    FakeCore core;
    auto client = ZVIMClient::create(around.environment(&core, std::make_shared<pf::FakeClock>()));
    client->initIMClientWithAppKey("key1");
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& c : core.callsTo("RegisterMessageType"))
        got.emplace_back(c.args.at(0), c.args.at(1));
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"ZV:TxtMsg", "3"},   {"ZV:ImgMsg", "3"},      {"ZV:VcMsg", "3"},     {"ZV:DizNtf", "1"},
        {"ZV:ImgTextMsg", "3"}, {"ZV:GrpNtf", "1"},    {"ZV:ContactNtf", "1"}, {"ZV:ProfileNtf", "1"},
        {"ZV:CmdNtf", "1"},   {"ZV:InfoNtf", "1"},     {"ZV:LBSMsg", "3"},    {"ZV:PSMultiImgTxtMsg", "3"},
        {"ZV:PSImgTxtMsg", "3"}, {"ZV:PSCmd", "0"},    {"ZV:ReadNtf", "0"},   {"ZV:CmdMsg", "0"},
        {"ZV:TypSts", "0"},   {"ZV:CSCha", "0"},       {"ZV:CsChaR", "0"},    {"ZV:CsHs", "0"},
        {"ZV:CsHsR", "0"},    {"ZV:CsSp", "0"},        {"ZV:CsEnd", "0"},     {"ZV:CsUpdate", "0"},
        {"ZV:CsPullEva", "0"}, {"ZV:RcCmd", "0"},      {"ZV:RcNtf", "1"},     {"ZV:FileMsg", "3"},
        {"ZV:RLStart", "3"},  {"ZV:RLQuit", "0"},      {"ZV:RL", "0"},        {"ZV:RLJoin", "0"},
        {"ZV:RLEnd", "3"},
    };
    ASSERT_GE(got.size(), expected.size());
    got.resize(expected.size());
    EXPECT_EQ(got, expected);
    client.reset();
    pf::drainMainQueue();
}

TEST(RegistryTest, ContentsByClass)
{
    auto& mapper = ZVMessageMapper::sharedMapper();
    mapper.registerMessageType<ZVTextMessage>();
    auto text = mapper.messageContentWithClass<ZVTextMessage>(QByteArray(R"({"content":"麦"})"));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->content, QString("麦"));
    auto empty = mapper.messageContentWithClass<ZVTextMessage>(QByteArray("not json"));
    ASSERT_TRUE(empty) << "a content of the class even when the body does not decode";
    EXPECT_FALSE(empty->content);
    EXPECT_EQ(mapper.messageTypeIdentifierForClass<ZVTextMessage>(), "ZV:TxtMsg");
}

}  // namespace
