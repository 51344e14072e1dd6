// Log collection and upload against the fake server, on the fake clock.
#include "messaging/client/log/ZVGzip.h"
#include "messaging/client/log/ZVLogManager.h"
#include "messaging/client/log/ZVLogUploader.h"
#include "messaging/client/log/ZVLogger.h"
#include "messaging/client/navi/ZVNaviDataInfo.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/messaging/client/FakeCore.h"
#include "tests/messaging/client/TestFiles.h"
#include "tests/support/FakeApiServer.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <thread>

namespace {

using farmlink::test::StubReply;

// Start of the fake clock in seconds since the epoch; stored times in the rows are written
// relative to it.
constexpr qint64 kStart = 1'800'000'000;
constexpr qint64 kHour = 3600;

// A navi configuration carrying monitor value m; the tests use 0, 1 and 2.
std::shared_ptr<ZVNaviDataInfo> monitor(qint64 m)
{
    auto n = std::make_shared<ZVNaviDataInfo>();
    n->applyMonitor(m);
    return n;
}

class LogUploadTest : public ::testing::Test {
protected:
    // Holds both the settings file and the log directory, so restart keeps stored times.
    QTemporaryDir dir;
    std::shared_ptr<FakeCore> core = std::make_shared<FakeCore>();
    pf::ScopedFakeClock clock{QDateTime::fromSecsSinceEpoch(kStart)};
    pf::UserDefaults settings{dir.filePath("settings")};
    farmlink::test::FakeApiServer server;
    std::unique_ptr<ZVLogger> logger;
    std::unique_ptr<ZVLogManager> manager;

    void SetUp() override
    {
        ZVCore::setShared(core);
        ASSERT_TRUE(server.start());
        restart();
    }
    // A fresh logger and module over the same stored settings, as after an app start.
    void restart()
    {
        // The manager is dropped before the logger because it is built on a reference to that
        // logger.
        manager.reset();
        logger.reset();
        logger = std::make_unique<ZVLogger>(dir.filePath("Zuvonet"));
        manager = std::make_unique<ZVLogManager>(*logger, settings, [this] { return QUrl(server.baseUrl()); });
        manager->setAppKey("appkey1");
        manager->setCurrentToken("tok+en");
    }
    void TearDown() override
    {
        // Same order as in restart; the server stops only after nothing can send to it.
        manager.reset();
        logger.reset();
        server.stop();
        ZVCore::setShared(nullptr);
    }

    void configure(qint64 m)
    {
        manager->setConfiguration(monitor(m));
        // The flush lets the configuration be fully handled before the test checks its effects.
        manager->flush();
    }
    // The fake clock counts milliseconds.
    void advance(qint64 seconds) { clock->advance(seconds * 1000); }
    // Real time for the loopback round trip, bounded.
    bool waitUntil(const std::function<bool()>& done)
    {
        // Up to 500 rounds of 10 ms, about five seconds. Both queues are flushed each round so
        // work posted by the reply gets run.
        for (int i = 0; i < 500; ++i) {
            manager->flush();
            logger->flush();
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // True when no request arrives within 200 ms.
    bool noUploadFor200ms() { return !server.waitForRequestCount(1, 200); }
};

TEST_F(LogUploadTest, CollectionRule)
{
    struct Row {
        const char* name;
        std::optional<qint64> caughtAgo, startedAgo;
        qint64 monitor;
        bool collects, saveAll, uploadsAtOnce;
    };
    // 259201 is three days and a second, so nothing is collected; 259200 still collects. A start
    // three hours old is past the two-hour window and uploads at once. Monitor 2 also saves all
    // log lines.
    const Row rows[] = {
        {"first request", std::nullopt, std::nullopt, 1, true, false, false},
        {"monitor 2", std::nullopt, std::nullopt, 2, true, true, false},
        {"three days and a second", 259201, 10, 1, false, false, false},
        {"three days exactly", 259200, 10, 1, true, false, false},
        {"start three hours old", 100, 3 * kHour, 1, true, false, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Each row starts from a fresh logger and manager with both stored times removed.
        restart();
        settings.removeObjectForKey("zvLogCatchTime");
        settings.removeObjectForKey("zvLogStartTime");
        if (r.caughtAgo)
            settings.setDouble(double(kStart - *r.caughtAgo), "zvLogCatchTime");
        if (r.startedAgo)
            settings.setDouble(double(kStart - *r.startedAgo), "zvLogStartTime");
        server.clearLog();
        configure(r.monitor);
        EXPECT_EQ(manager->logEnabled(), r.collects);
        EXPECT_EQ(logger->saveAllLog(), r.saveAll);
        // A stored catch time is kept; without one, the current time kStart is written.
        EXPECT_EQ(settings.integerForKey("zvLogCatchTime"), r.caughtAgo ? kStart - *r.caughtAgo : kStart);
        if (r.collects && !r.startedAgo) {
            EXPECT_EQ(settings.integerForKey("zvLogStartTime"), kStart);
        }
        if (r.uploadsAtOnce) {
            EXPECT_TRUE(server.waitForRequestCount(1));
            // After the immediate upload, the start time is reset to the current time.
            EXPECT_TRUE(waitUntil([&] { return settings.integerForKey("zvLogStartTime") == kStart; }));
        } else {
            EXPECT_TRUE(noUploadFor200ms());
            EXPECT_EQ(logger->loging(), r.collects);
        }
    }
}

TEST_F(LogUploadTest, UploadsEveryTwoHoursUntilAnAnswerStopsAsking)
{
    configure(1);
    logger->log("diagnostic line", 5, true);
    // 7199 seconds is one short of two hours, so nothing is sent yet.
    advance(7199);
    EXPECT_TRUE(noUploadFor200ms());
    advance(1);
    ASSERT_TRUE(server.waitForRequestCount(1));
    // A 2xx empties both logs and starts a new window.
    ASSERT_TRUE(waitUntil([&] { return settings.integerForKey("zvLogStartTime") == kStart + 7200; }));
    logger->flush();  // the logs are reset on the logger's own queue
    // The main log is empty and the stack log holds one line break.
    EXPECT_EQ(readFile(logger->logFilePath()), QByteArray());
    EXPECT_EQ(readFile(logger->stackLogFilePath()), "\n");
    EXPECT_TRUE(logger->loging());

    advance(7200);
    EXPECT_TRUE(server.waitForRequestCount(2));
    ASSERT_TRUE(waitUntil([&] { return settings.integerForKey("zvLogStartTime") == kStart + 14400; }));

    // Monitor 0 stops collecting, removes the catch time and keeps the start time, so no later
    // window uploads.
    configure(0);
    EXPECT_FALSE(manager->logEnabled());
    EXPECT_FALSE(logger->loging());
    EXPECT_EQ(settings.objectForKey("zvLogCatchTime"), QVariant()) << "catch time removed";
    EXPECT_EQ(settings.integerForKey("zvLogStartTime"), kStart + 14400) << "start time kept";
    server.clearLog();
    advance(7200);
    EXPECT_TRUE(noUploadFor200ms());
}

TEST_F(LogUploadTest, OnlyA2xxEmptiesTheLogs)
{
    struct Row {
        const char* name;
        StubReply reply;
        bool success;
        int code;
    };
    const Row rows[] = {
        {"200", StubReply::raw("ok", "text/plain"), true, 0},
        {"204", StubReply::raw("", "text/plain", 204), true, 0},
        {"500", StubReply::raw("down", "text/plain", 500), false, 500},
        {"transport", StubReply::dropped(), false, -1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        server.setPathReply("/", r.reply);
        // Each row fires exactly one of the two callbacks, which fulfils the promise.
        std::promise<std::pair<bool, int>> done;
        manager->uploadLog(
            [&](const QString& date) {
                // Success is reported with a date text, and a non-empty date counts as success.
                done.set_value({!date.isEmpty(), 0});
            },
            [&](int code) {
                done.set_value({false, code});
            });
        auto f = done.get_future();
        ASSERT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        const auto [ok, code] = f.get();
        EXPECT_EQ(ok, r.success);
        // A code of -1 in a row only requires some nonzero code.
        if (r.code > 0) {
            EXPECT_EQ(code, r.code);
        } else if (r.code < 0) {
            EXPECT_NE(code, 0);
        }
    }

    // A failed pass keeps the lines and turns file logging back on.
    server.setPathReply("/", StubReply::raw("down", "text/plain", 500));
    // With the server answering 500, the line survives the pass, logging turns back on and the
    // window start stays kStart.
    configure(1);
    logger->log("kept line", 5, true);
    server.clearLog();
    advance(7200);
    ASSERT_TRUE(server.waitForRequestCount(1));
    ASSERT_TRUE(waitUntil([&] { return logger->loging(); }));
    EXPECT_TRUE(readFile(logger->logFilePath()).contains("kept line"));
    EXPECT_EQ(settings.integerForKey("zvLogStartTime"), kStart);
}

TEST_F(LogUploadTest, RequestCarriesTheGzippedLogsAsOneFormPart)
{
    // A stored device token, read back by fileName when building the request.
    settings.setObject("devtoken", "zvDeviceToken");
    logger->startLog();
    logger->log("marker line", 5, true);
    logger->flush();
    ZVLogUploader uploader;
    const QByteArray payload = logger->getExistingLog();
    pf::HTTPRequest req =
        uploader.request(QUrl(server.baseUrl()), payload, "appkey1", "tok+en", ZVLogUploader::fileName(settings));
    // The body ends with the payload, two CRLFs, then the closing delimiter built from the
    // boundary.
    const QByteArray end = "\r\n\r\n--" + uploader.randomBoundary().toUtf8() + "--\r\n";
    EXPECT_TRUE(req.body.endsWith(payload + end)) << "payload, two line breaks, the closing delimiter";
    EXPECT_EQ(uploader.randomBoundary().size(), 32);

    std::promise<int> done;
    pf::SerialQueue q("test.upload");
    // The upload goes out with an empty token.
    uploader.uploadFileWithURL(QUrl(server.baseUrl()), payload, "appkey1", "", q.executor(),
                               [&](const pf::HTTPResponse& r) { done.set_value(r.statusCode); });
    EXPECT_EQ(done.get_future().get(), 200);
    auto logged = server.lastRequest();
    ASSERT_TRUE(logged);
    EXPECT_EQ(logged->path, "/");
    EXPECT_EQ(logged->header("ZV-App-Key"), "appkey1");
    // No header with an empty value is sent; the token header is absent, not blank.
    EXPECT_FALSE(logged->headers.contains({"ZV-User-Token", ""})) << "an empty token leaves its header out";
    EXPECT_EQ(logged->header("ZV-User-Token"), QString());
    const auto* part = logged->part("fileLog");
    ASSERT_NE(part, nullptr);
    EXPECT_TRUE(part->fileName.endsWith(".gzip"));
    EXPECT_EQ(part->contentType, "application/octet-stream");
    // The part content may end with the CRLF before the delimiter, so it is chopped before
    // gunzipping. The payload is sent as is, so its bytes are the gzip stream.
    auto text = ZVGzip::gunzippedData(part->content.endsWith("\r\n") ? part->content.chopped(2) : part->content);
    ASSERT_TRUE(text);
    // The SDK section comes first, then a blank line and the stack section.
    EXPECT_TRUE(text->startsWith("[SDK LOG]\n"));
    EXPECT_TRUE(text->contains("marker line"));
    EXPECT_TRUE(text->contains("\n\n[STACK LOG]\n"));
}

}  // namespace
