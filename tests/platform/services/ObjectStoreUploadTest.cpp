/*
 * Checks the object-store upload manager against a local fake server. A helper runs one putData
 * and waits for its completion; tests then check the parsed reply and the multipart request the
 * server logged. Every kind of failure must complete with no object. A manager destroyed while its
 * request is held must never call back.
 */
#include "platform/services/ObjectStoreUpload.h"

#include "platform/foundation/MainQueue.h"
#include "platform/net/HTTPSessionManager.h"
#include "tests/support/FakeApiServer.h"

#include <QJsonArray>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using farmlink::test::FakeApiServer;
using farmlink::test::StubReply;

class ObjectStoreUploadTest : public ::testing::Test {
protected:
    // Each test starts its own fake server, and a failed start aborts the test before any upload.
    void SetUp() override { ASSERT_TRUE(server.start()); }
    // Uploads once and waits for the completion.
    std::optional<QJsonObject> put(const QByteArray& data, const QString& key, const QString& token)
    {
        // The manager lives only for this call, so every put uses a fresh manager aimed at the
        // fake server's base URL.
        pf::ObjectStoreUploadManager upload(server.baseUrl());
        bool done = false;
        std::optional<QJsonObject> got;
        upload.putData(data, key, token, [&](const QString& k, const std::optional<QJsonObject>& resp) {
            EXPECT_EQ(k, key);
            got = resp;
            done = true;
        });
        // qWaitFor spins the event loop so the reply can be delivered; on timeout got stays empty,
        // which callers read as a failure.
        EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 5000));
        return got;
    }
    FakeApiServer server;
};

TEST_F(ObjectStoreUploadTest, SendsTokenKeyAndFileAndGivesTheReply)
{
    server.setPathReply("/",
                        StubReply::json(QJsonObject{{"key", "/1700000000"}, {"hash", "abc"}}, 200, "application/json"));
    // Four escaped bytes plus " picture" make 12, and the explicit size keeps the array to exactly
    // those bytes.
    const QByteArray jpeg("\xff\xd8\xff\xe0 picture", 12);  // the literal's bytes, no more
    const auto resp = put(jpeg, "/1700000000", "tok-1");
    ASSERT_TRUE(resp.has_value());
    EXPECT_EQ(resp->value("hash").toString(), "abc");
    const auto logged = server.requestsForPath("/");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].method, "POST");
    ASSERT_NE(logged[0].part("token"), nullptr);
    EXPECT_EQ(logged[0].part("token")->content, "tok-1");
    EXPECT_EQ(logged[0].part("key")->content, "/1700000000");
    EXPECT_EQ(logged[0].part("file")->content, jpeg);
}

TEST_F(ObjectStoreUploadTest, EveryFailureCompletesWithNothing)
{
    // Each case is one way the reply can fail: an error status, a body that is not JSON, JSON that
    // is an array rather than an object, and a connection dropped with no reply.
    const std::pair<const char*, StubReply> cases[] = {
        {"refused by the store", StubReply::json(QJsonObject{{"error", "bad token"}}, 401)},
        {"not JSON", StubReply::raw("<html>", "text/html")},
        {"an array", StubReply::json(QJsonArray{1})},
        {"dropped", StubReply::dropped()},
    };
    for (const auto& [name, reply] : cases) {
        SCOPED_TRACE(name);
        server.setPathReply("/", reply);
        EXPECT_FALSE(put("x", "/1", "t").has_value());
    }
}

TEST_F(ObjectStoreUploadTest, NoCompletionAfterTheManagerIsGone)
{
    // Replies are held so the request is still in flight when the manager goes out of scope at the
    // end of the block.
    server.holdReplies();
    bool called = false;
    {
        pf::ObjectStoreUploadManager upload(server.baseUrl());
        upload.putData("x", "/1", "t", [&](const QString&, const std::optional<QJsonObject>&) { called = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return server.requestCount() == 1; }, 5000));
    }
    server.releaseReplies();
    // Every request's completion returned or was cancelled; then what they queued runs.
    ASSERT_TRUE(QTest::qWaitFor([] { return pf::HTTPSessionManager::runningTaskTotal() == 0; }, 30000));
    ASSERT_TRUE(pf::drainMainQueue());
    EXPECT_FALSE(called);
}

}  // namespace
