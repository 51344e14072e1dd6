#include "NetTestSupport.h"
#include "platform/net/APIURL.h"

using namespace pf;
using farmlink::test::StubReply;

namespace {
QString messageOf(const Outcome& o)
{
    return o.value ? o.value->toObject().value("message").toString() : QString("<failed>");
}
}  // namespace

class FakeApiServerTest : public NetTest {
protected:
    QString call(const QString& mod, const QString& act)
    {
        auto m = HTTPSessionManager::manager();
        Outcome o;
        m->POST(mainApiURL(mod, act), {}, onSuccess(o), onFailure(o));
        EXPECT_TRUE(wait(o));
        return messageOf(o);
    }
};

TEST_F(FakeApiServerTest, ReplyLookupOrder)
{
    server.setReply("Public", "dologinjk", StubReply::json(QJsonObject{{"message", "standing"}}));
    server.queueReply("Public", "dologinjk", StubReply::json(QJsonObject{{"message", "first"}}));
    server.queueReply("Public", "dologinjk", StubReply::json(QJsonObject{{"message", "second"}}));
    server.setFallback([](const farmlink::test::LoggedRequest& r) -> std::optional<StubReply> {
        if (r.action() == "fixturejk")
            return StubReply::json(QJsonObject{{"message", "fixture"}});
        return std::nullopt;
    });
    EXPECT_EQ(call("Public", "dologinjk"), "first");
    EXPECT_EQ(call("Public", "dologinjk"), "second");
    EXPECT_EQ(call("Public", "dologinjk"), "standing");
    EXPECT_EQ(call("News", "fixturejk"), "fixture");
    EXPECT_EQ(call("News", "otherjk"), "ok");  // the default reply
    // The same action name in another module is another route.
    EXPECT_EQ(call("Profile", "dologinjk"), "ok");

    server.clearReplies();
    EXPECT_EQ(call("Public", "dologinjk"), "ok");
}

TEST_F(FakeApiServerTest, TheDefaultReplyIsOkLabelledTextHtml)
{
    auto m = HTTPSessionManager::manager();
    m->setAcceptableContentTypes({"text/html"});
    Outcome o;
    m->GET(mainApiURL("Question", "questionListjk", {{"time", "0"}}), {}, onSuccess(o), onFailure(o));
    ASSERT_TRUE(wait(o));
    EXPECT_EQ(messageOf(o), "ok");
}

TEST_F(FakeApiServerTest, LogKeepsEveryRequestUntilCleared)
{
    call("Public", "sendSMSjk");
    call("Public", "savejk");
    ASSERT_EQ(server.requestCount(), 2);
    EXPECT_EQ(server.requests()[0].action(), "sendSMSjk");
    EXPECT_EQ(server.requests()[1].action(), "savejk");
    EXPECT_EQ(server.requestsFor("Public", "savejk").size(), 1u);
    server.clearLog();
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_FALSE(server.lastRequest());
}

TEST(FakeApiServerLifecycle, StopsPromptlyWhileAReplyIsHeld)
{
    farmlink::test::FakeApiServer s;
    ASSERT_TRUE(s.start());
    EXPECT_TRUE(s.isRunning());
    EXPECT_GT(s.port(), 0);
    s.setDefaultReply(StubReply().withDelay(60000));
    auto m = HTTPSessionManager::manager();
    m->POST(QUrl(s.baseUrl() + "index.php"), {}, nullptr, nullptr);
    ASSERT_TRUE(runMainQueueUntil([&] { return s.requestCount() == 1; }));
    s.stop();  // must not wait out the 60 s
    EXPECT_FALSE(s.isRunning());
    m->cancelAllOperations();
}
