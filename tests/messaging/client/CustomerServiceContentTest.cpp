// Customer-service signalling contents.
#include "messaging/client/content/ZVCustomerServiceMessages.h"
#include "tests/messaging/client/ContentTestSupport.h"

namespace {

// Builds one content of each sendable kind with only some fields set and compares each encoded
// body with a golden JSON object, so the check is on keys and values and not on the raw bytes.
TEST(CustomerServiceContentTest, GoldenBodies)
{
    auto onlyUser = std::make_shared<ZVCustomerServiceInfo>();
    onlyUser->userId = QStringLiteral("v1");
    auto onlyPhone = std::make_shared<ZVCustomerServiceInfo>();
    onlyPhone->mobileNo = QStringLiteral("138");
    onlyPhone->listUrl = QStringList{"a", "b"};
    auto handshake = std::make_shared<ZVCSHandShakeMessage>();
    handshake->info = onlyUser;
    auto human = std::make_shared<ZVCSEvaluateMessage>();
    human->type = 1;
    human->source = 5;
    human->cid = QStringLiteral("s1");
    auto change = std::make_shared<ZVCSChangeModeMessage>();
    change->uid = QStringLiteral("u");
    change->pid = QStringLiteral("p");
    change->groupid = QStringLiteral("g");
    auto suspend = std::make_shared<ZVCSSuspendMessage>();
    suspend->uid = QStringLiteral("u");
    suspend->cid = QStringLiteral("c");

    // The expected bodies differ in what they keep: contactInfo and requestInfo appear even when
    // empty (see the hand-shake row), while userInfo is left out entirely when no user field is
    // set.
    EXPECT_EQ(QJsonDocument::fromJson(onlyPhone->encode()).object(),
              json(R"({"contactInfo":{"mobileNo":"138"},"requestInfo":{"listUrl":["a","b"]}})"));
    // Golden rows: the evaluation's numeric type 1 is expected as the string "1", suggest and
    // isresolve appear with defaults though never set, and both the evaluation's and the suspend's
    // cid go out under the key "sid".
    const std::pair<std::shared_ptr<ZVMessageContent>, const char*> rows[] = {
        {handshake, R"({"userInfo":{"userId":"v1"},"contactInfo":{},"requestInfo":{}})"},
        {human, R"({"sid":"s1","source":5,"suggest":"","isresolve":0,"type":"1"})"},
        {change, R"({"uid":"u","pid":"p","groupid":"g"})"},
        {suspend, R"({"uid":"u","sid":"c"})"},
    };
    // The golden text is streamed into each failure so a mismatch names its row.
    for (const auto& [content, golden] : rows)
        EXPECT_EQ(parsed(content->encode()), json(golden)) << golden;
    // A hand-shake with no info, and a terminate message, are expected to yield no body at all
    // rather than an empty object.
    EXPECT_FALSE(ZVCSHandShakeMessage().encode()) << "no visitor, no body";
    EXPECT_FALSE(ZVCSTerminateMessage().encode()) << "received only";
}

// The groups array mixes objects with a bare number; the expectations show the non-object entry is
// skipped, online accepts both 1 and false, and the string "5" in evaluateList becomes the integer
// 5.
TEST(CustomerServiceContentTest, HandshakeAnswer)
{
    auto a = decoded<ZVCSHandShakeResponseMessage>(R"({"status":1,"msg":"ok","data":{"sid":"s1","uid":"u1",
        "pid":"p1","companyName":"Farm","isblack":"0","serviceType":4,"robotName":"Bot","robotIcon":"i",
        "robotWelcome":"hi","notAutoCha":true,"robotSessionNoEva":1,"humanSessionNoEva":0,
        "groups":[{"id":"g1","name":"A","online":1},7,{"id":"g2","name":"B","online":false}],
        "evaluateList":[{"description":"good","value":"5"}]}})");
    EXPECT_EQ(a->code, 1);
    EXPECT_EQ(a->cid, "s1");
    EXPECT_EQ(a->type, 4);
    EXPECT_TRUE(a->requiredChangMode);
    EXPECT_TRUE(a->robotSessionNoEva);
    EXPECT_FALSE(a->isBlack);
    EXPECT_EQ(a->robotLogo, "i");
    ASSERT_EQ(a->groupList.size(), 2);
    EXPECT_EQ(a->groupList[0].groupId, "g1");
    EXPECT_TRUE(a->groupList[0].online);
    EXPECT_FALSE(a->groupList[1].online);
    ASSERT_EQ(a->humanEvaluationItems.size(), 1);
    EXPECT_EQ(a->humanEvaluationItems[0].value, 5);

    // With status 0 only msg is read: the sid and the one-element groups inside data are expected
    // to stay unset and empty.
    auto closed =
        decoded<ZVCSHandShakeResponseMessage>(R"({"status":0,"msg":"busy","data":{"sid":"s1","groups":[{}]}})");
    EXPECT_EQ(closed->msg, "busy");
    EXPECT_FALSE(closed->cid) << "status 0 reads no data";
    EXPECT_TRUE(closed->groupList.isEmpty());

    // Wrongly shaped groups (an object) and evaluateList (a number) are expected to leave the
    // lists empty rather than fail; text that is not JSON leaves msg unset.
    auto bad = decoded<ZVCSHandShakeResponseMessage>(R"({"status":1,"data":{"groups":{"id":"g"},"evaluateList":3}})");
    EXPECT_TRUE(bad->groupList.isEmpty());
    EXPECT_FALSE(decoded<ZVCSHandShakeResponseMessage>("not json")->msg);
}

TEST(CustomerServiceContentTest, EndUpdateAndChangeModeAnswers)
{
    EXPECT_EQ(decoded<ZVCSTerminateMessage>(R"({"code":0,"sid":"s1"})")->cid, "s1");
    // With both keys present the terminate message takes cid; with sid alone, sid fills cid.
    EXPECT_EQ(decoded<ZVCSTerminateMessage>(R"({"code":0,"sid":"s1","cid":"c1"})")->cid, "c1") << "cid wins";
    // serviceStatus arrives as the string "2" and is expected as the integer 2; a body that does
    // not parse leaves cid unset.
    auto update = decoded<ZVCSUpdateMessage>(R"({"sid":"s2","serviceStatus":"2"})");
    EXPECT_EQ(update->cid, "s2");
    EXPECT_EQ(update->serviceStatus, 2);
    auto broken = decoded<ZVCSUpdateMessage>("{x");
    EXPECT_FALSE(broken->cid);

    // The rows expect a false code to give result 2 and keep msg whatever data.status says, a true
    // code to take result from data.status, and a body without data, or one that is an array, to
    // leave result 0 and errMsg unset.
    const struct {
        const char* body;
        qint32 result;
        ZVText errMsg;
    } rows[] = {
        {R"({"code":false,"msg":"no agent","data":{"status":1}})", 2, "no agent"},
        {R"({"code":1})", 0, std::nullopt},
        {R"({"code":true,"data":{"status":4}})", 4, std::nullopt},
        {"[]", 0, std::nullopt},
    };
    for (const auto& r : rows) {
        auto m = decoded<ZVCSChangeModeResponseMessage>(r.body);
        EXPECT_EQ(m->result, r.result) << r.body;
        EXPECT_EQ(m->errMsg, r.errMsg) << r.body;
    }
    // The evaluation pull carries its id under msgId.
    EXPECT_EQ(decoded<ZVCSPullEvaluateMessage>(R"({"msgId":"d1"})")->evaluateId, "d1");
}

}  // namespace
