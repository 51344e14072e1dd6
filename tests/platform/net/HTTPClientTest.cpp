// The engine's HTTP client against the fake server on loopback.
#include "platform/net/HTTPClient.h"

#include "platform/foundation/MainQueue.h"
#include "platform/foundation/SerialQueue.h"
#include "tests/support/CutReplyServer.h"
#include "tests/support/FakeApiServer.h"
#include "tests/support/TlsTestServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>

using namespace pf;
using farmlink::test::StubReply;

namespace {

// Starts a fake server in SetUp and stops it in TearDown. Every completion must land on the serial
// queue.
class HTTPClientTest : public ::testing::Test {
protected:
    farmlink::test::FakeApiServer server;
    SerialQueue queue{"test.http.completion"};

    void SetUp() override { ASSERT_TRUE(server.start()); }
    void TearDown() override { server.stop(); }

    HTTPRequest post(const QString& path, const QByteArray& body = "a=1")
    {
        HTTPRequest r;
        r.method = "POST";
        // mid(1) drops the path's leading slash, because baseUrl already ends with one.
        r.url = QUrl(server.baseUrl() + path.mid(1));
        r.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
        r.body = body;
        return r;
    }

    // Sends and waits for the completion; it must arrive on `queue`.
    HTTPResponse run(const HTTPRequest& req, HTTPCallbacks cb = {})
    {
        std::promise<HTTPResponse> done;
        // Overwrites any completion in cb; the other callbacks pass through unchanged.
        cb.completion = [&](const HTTPResponse& r) {
            EXPECT_TRUE(queue.isCurrent());
            done.set_value(r);
        };
        HTTPClient::send(req, queue.executor(), cb);
        auto f = done.get_future();
        // After ten seconds without a completion, records a failure and returns an empty response.
        if (f.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << "no completion";
            return {};
        }
        return f.get();
    }
};

TEST_F(HTTPClientTest, SendsHeadersAndRawBodyAndGivesStatusHeadersAndData)
{
    // A 40000-byte body with status 201 and an extra header. The data callbacks must add up to the
    // whole body.
    StubReply reply = StubReply::raw(QByteArray(40000, 'x'), "text/xml", 201);
    reply.headers = {{"X-Answer", "yes"}};
    server.setPathReply("/navi.xml", reply);

    HTTPRequest req = post("/navi.xml", "token=a%2Bb&v=2.7.0");
    req.headers.append(qMakePair(QByteArray("User-Agent"), QByteArray("Zuvonet")));
    req.headers.append(qMakePair(QByteArray("appId"), QByteArray("key1")));
    qint64 chunks = 0, lastDown = 0;
    HTTPCallbacks cb;
    cb.data = [&](const QByteArray& c) { chunks += c.size(); };
    cb.downloadProgress = [&](qint64 got, qint64) { lastDown = got; };
    HTTPResponse r = run(req, cb);

    EXPECT_EQ(r.outcome, HTTPResponse::Completed);
    EXPECT_EQ(r.statusCode, 201);
    EXPECT_TRUE(r.isSuccess());
    // Header lookup ignores case, so X-Answer is found as x-answer.
    EXPECT_EQ(r.header("x-answer"), "yes");
    EXPECT_EQ(r.body.size(), 40000);
    EXPECT_EQ(chunks, 40000) << "every chunk reached the data callback before the completion";
    EXPECT_EQ(lastDown, 40000);

    auto logged = server.lastRequest();
    ASSERT_TRUE(logged);
    EXPECT_EQ(logged->method, "POST");
    EXPECT_EQ(logged->body, "token=a%2Bb&v=2.7.0");
    EXPECT_EQ(logged->header("User-Agent"), "Zuvonet");
    EXPECT_EQ(logged->header("appId"), "key1");
    // The body "token=a%2Bb&v=2.7.0" is 11 + 1 + 7 = 19 bytes, sent exactly as given.
    EXPECT_EQ(logged->header("Content-Length"), "19");
}

TEST_F(HTTPClientTest, OutcomesOfFailedTransfers)
{
    server.setPathReply("/err", StubReply::raw("oops", "text/plain", 500));
    server.setPathReply("/drop", StubReply::dropped());
    server.setPathReply("/slow", StubReply::raw("late", "text/plain").withDelay(3000));
    server.setPathReply("/big", StubReply::raw(QByteArray(5000, 'b'), "text/plain"));

    HTTPResponse err = run(post("/err"));
    EXPECT_EQ(err.outcome, HTTPResponse::Completed);
    EXPECT_EQ(err.statusCode, 500);
    EXPECT_FALSE(err.isSuccess());
    EXPECT_EQ(err.body, "oops");

    // A reply dropped without any answer is a transport outcome, not a status.
    EXPECT_EQ(run(post("/drop")).outcome, HTTPResponse::Transport);

    HTTPRequest slow = post("/slow");
    slow.timeoutMs = 300;
    // A 300 ms timeout against a reply held for 3 s.
    EXPECT_EQ(run(slow).outcome, HTTPResponse::TimedOut);

    HTTPRequest big = post("/big");
    big.maxBodyBytes = 4096;
    HTTPResponse tooLarge = run(big);
    // 5000 bytes over a 4096-byte limit gives TooLarge and no partial body.
    EXPECT_EQ(tooLarge.outcome, HTTPResponse::TooLarge);
    EXPECT_TRUE(tooLarge.body.isEmpty());

    // Uses the port of a server that was started and then stopped, so the connection is refused
    // and networkError is set.
    HTTPRequest refused = post("/x");
    farmlink::test::FakeApiServer closed;
    ASSERT_TRUE(closed.start());
    refused.url = QUrl(closed.baseUrl() + "x");
    closed.stop();
    HTTPResponse r = run(refused);
    EXPECT_EQ(r.outcome, HTTPResponse::Transport);
    EXPECT_NE(r.networkError, 0);
}

TEST_F(HTTPClientTest, DownloadsIntoAFileAndReportsUploadProgress)
{
    server.setPathReply("/file", StubReply::raw("file body", "application/octet-stream"));
    QTemporaryDir dir;
    HTTPRequest req = post("/file", QByteArray(100000, 'u'));
    req.headers = {{"Content-Type", "application/octet-stream"}};
    req.downloadPath = dir.filePath("got.bin");
    qint64 sent = 0;
    HTTPCallbacks cb;
    // Keeps the largest value reported; it must reach the full 100000 bytes sent.
    cb.uploadProgress = [&](qint64 s, qint64) { sent = std::max(sent, s); };
    HTTPResponse r = run(req, cb);
    EXPECT_EQ(r.statusCode, 200);
    // With downloadPath set, the body goes to the file: body stays empty and filePath echoes the
    // path.
    EXPECT_TRUE(r.body.isEmpty());
    EXPECT_EQ(r.filePath, req.downloadPath);
    QFile f(req.downloadPath);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "file body");
    EXPECT_EQ(sent, 100000);

    HTTPRequest bad = post("/file");
    // A directory that does not exist gives FileError.
    bad.downloadPath = dir.filePath("no/such/dir/x");
    EXPECT_EQ(run(bad).outcome, HTTPResponse::FileError);
}

// A body shorter than the length its reply declared never completes, whether kept in
// memory or written to a file, and whatever order the close and the last bytes reach the
// client in: many rounds, a few at once.
TEST_F(HTTPClientTest, RepliesCutShortNeverComplete)
{
    // 4064 bytes in all: 64 'p' followed by 4000 'q'.
    const QByteArray body = QByteArray(64, 'p') + QByteArray(4000, 'q');
    const struct {
        const char* name;
        StubReply reply;
    } rows[] = {
        {"length declared, closed after the headers", StubReply::lengthCut(body, "image/jpeg", 0)},
        {"length declared, closed after 10 bytes", StubReply::lengthCut(body, "image/jpeg", 10)},
        {"length declared, closed one byte short", StubReply::lengthCut(body, "image/jpeg", body.size() - 1)},
    };
    constexpr int kRounds = 200;
    constexpr int kAtOnce = 4;  // fewer than the connections the network layer opens to a host
    QTemporaryDir dir;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        server.setPathReply("/cut", row.reply);
        int completed = 0;
        // Sends kAtOnce requests per round. Odd-numbered ones write to a file, so both memory and
        // file are tried in every round.
        for (int first = 0; first < kRounds; first += kAtOnce) {
            std::mutex mutex;
            std::condition_variable ended;
            std::vector<HTTPResponse> responses;
            for (int i = first; i < first + kAtOnce; ++i) {
                HTTPRequest req = post("/cut");
                if (i % 2 == 1)
                    req.downloadPath = dir.filePath(QString("cut-%1").arg(i));
                // Completions arrive on the queue while this thread waits, so the mutex guards the
                // vector.
                HTTPClient::send(req, queue.executor(), [&](const HTTPResponse& r) {
                    std::lock_guard lock(mutex);
                    responses.push_back(r);
                    ended.notify_all();
                });
            }
            std::unique_lock lock(mutex);
            ASSERT_TRUE(ended.wait_for(lock, std::chrono::seconds(60), [&] { return responses.size() == kAtOnce; }))
                << "round " << first;
            for (const HTTPResponse& r : responses) {
                if (r.outcome == HTTPResponse::Completed) {
                    ++completed;
                    ADD_FAILURE() << "completed with " << r.body.size() << " bytes, file \"" << r.filePath.toStdString()
                                  << "\"";
                    continue;
                }
                EXPECT_EQ(r.outcome, HTTPResponse::Transport) << r.errorText.toStdString();
                EXPECT_TRUE(r.filePath.isEmpty());
                EXPECT_TRUE(r.body.isEmpty());
            }
            if (completed > 0)
                break;  // the first round that completes tells enough
        }
        EXPECT_EQ(completed, 0);
        // The cut replies must really have been served, or the check proves nothing.
        EXPECT_GT(server.requestsForPath("/cut").size(), 0u) << "the cut replies were served";
        server.clearLog();
    }
    // A body that came whole still completes, as sent.
    server.setPathReply("/whole", StubReply::raw(body, "image/jpeg"));
    HTTPResponse whole = run(post("/whole"));
    EXPECT_EQ(whole.outcome, HTTPResponse::Completed);
    EXPECT_EQ(whole.body, body);
    // The request asked for identity encoding, that is, an uncompressed body.
    EXPECT_EQ(server.lastRequest()->header("Accept-Encoding"), "identity");
}

// A body is whole only when its framing says so. A server writes exact bytes and closes
// cleanly: chunked bodies cut right after the headers, inside a chunk, after a chunk's
// size line, or whole but without the closing 0-chunk; declared lengths never reached.
// A thousand replies, four at once, each row to memory and to a file, beside busy loops
// on every core: none completes, each fails as a transport error. The same bytes framed
// whole complete.
TEST(HTTPClientFramingTest, RepliesCutShortOfTheirFramingNeverComplete)
{
    // 4096 bytes: 3072 'p' followed by 1024 'q'.
    const QByteArray body = QByteArray(3072, 'p') + QByteArray(1024, 'q');
    const auto rows = farmlink::test::repliesCutShort(body, "application/octet-stream");
    const int kRows = int(rows.size());
    constexpr int kReplies = 1000;
    constexpr int kAtOnce = 4;
    farmlink::test::CutReplyServer server;
    ASSERT_TRUE(server.start());
    // Each row is served on its own path, /cut/0, /cut/1 and so on.
    for (int r = 0; r < kRows; ++r)
        server.setReply(QString("/cut/%1").arg(r), rows[size_t(r)].bytes);
    SerialQueue queue("test.http.framing");
    QTemporaryDir dir;
    std::vector<int> completed(kRows, 0);
    {
        farmlink::test::BusyLoops busy;
        for (int first = 0; first < kReplies; first += kAtOnce) {
            std::mutex mutex;
            std::condition_variable ended;
            struct Ended {
                int row;
                QString file;
                HTTPResponse response;
            };
            std::vector<Ended> responses;
            for (int i = first; i < first + kAtOnce; ++i) {
                const int row = i % kRows;
                HTTPRequest req;
                req.url = server.url(QString("/cut/%1").arg(row));
                // The row cycles with i. After each full cycle of rows, the output switches
                // between memory and a file, so every row is tried both ways.
                if ((i / kRows) % 2 == 1)
                    req.downloadPath = dir.filePath(QString("cut-%1").arg(i));
                // row and file are captured by value, because the loop moves on before the
                // completion runs.
                HTTPClient::send(req, queue.executor(), [&, row, file = req.downloadPath](const HTTPResponse& r) {
                    std::lock_guard lock(mutex);
                    responses.push_back({row, file, r});
                    ended.notify_all();
                });
            }
            std::unique_lock lock(mutex);
            ASSERT_TRUE(ended.wait_for(lock, std::chrono::seconds(60), [&] { return responses.size() == kAtOnce; }))
                << "reply " << first;
            for (const auto& [row, file, r] : responses) {
                SCOPED_TRACE(rows[size_t(row)].name);
                if (r.outcome == HTTPResponse::Completed) {
                    // Counts completions per row but reports only the first for each row.
                    if (++completed[size_t(row)] == 1)
                        ADD_FAILURE() << "completed with " << r.body.size() << " bytes in memory, "
                                      << QFileInfo(file).size() << " in the file";
                    continue;
                }
                EXPECT_EQ(r.outcome, HTTPResponse::Transport) << r.errorText.toStdString();
                // A cut body must fail with this specific error text, not just any transport
                // error.
                EXPECT_TRUE(r.errorText.startsWith("reply body cut short")) << r.errorText.toStdString();
                EXPECT_TRUE(r.filePath.isEmpty());
                EXPECT_TRUE(r.body.isEmpty());
            }
        }
    }
    for (int r = 0; r < kRows; ++r)
        EXPECT_EQ(completed[size_t(r)], 0) << rows[size_t(r)].name;
    // Every one of the kReplies requests reached the server.
    EXPECT_EQ(server.served(), kReplies) << "every cut reply was served";
    // Framed whole, the same bytes complete, in memory and in a file.
    for (const auto& whole : farmlink::test::repliesWhole(body, "application/octet-stream")) {
        SCOPED_TRACE(whole.name);
        server.setReply("/whole", whole.bytes);
        // The empty QString means the body is kept in memory; the other entry writes a file.
        for (const QString& file : {QString(), dir.filePath("whole")}) {
            std::promise<HTTPResponse> done;
            HTTPRequest req;
            req.url = server.url("/whole");
            req.downloadPath = file;
            HTTPClient::send(req, queue.executor(), [&](const HTTPResponse& r) { done.set_value(r); });
            auto f = done.get_future();
            ASSERT_EQ(f.wait_for(std::chrono::seconds(60)), std::future_status::ready);
            const HTTPResponse r = f.get();
            EXPECT_EQ(r.outcome, HTTPResponse::Completed) << r.errorText.toStdString();
            if (file.isEmpty()) {
                EXPECT_EQ(r.body, body);
            } else {
                QFile got(file);
                ASSERT_TRUE(got.open(QIODevice::ReadOnly));
                EXPECT_EQ(got.readAll(), body);
            }
        }
    }
}

TEST_F(HTTPClientTest, NothingRunsAfterCancel)
{
    // Held replies keep the request open while it is cancelled.
    server.holdReplies();
    std::atomic<int> calls{0};
    HTTPCallbacks cb;
    cb.completion = [&](const HTTPResponse&) { ++calls; };
    cb.data = [&](const QByteArray&) { ++calls; };
    auto task = HTTPClient::send(post("/held"), queue.executor(), cb);
    // Cancels only after the server has the request, so this case covers cancelling during a
    // transfer.
    ASSERT_TRUE(server.waitForRequestCount(1));
    task->cancel();
    EXPECT_TRUE(task->isCancelled());
    server.releaseReplies();
    // A later request on the same path completes; the cancelled one stays silent.
    HTTPResponse after = run(post("/held"));
    EXPECT_EQ(after.statusCode, 200);
    // An empty sync flushes any callback already queued before the count is checked.
    queue.sync([] {});
    EXPECT_EQ(calls.load(), 0);

    // Cancelled at once: the network thread may or may not have sent it by then, but its
    // answer is held until the cancel returned, so no callback may run at all. The marker's
    // transfer starts after the abort on the network thread, so its completion comes last.
    server.holdReplies();
    auto early = HTTPClient::send(post("/early"), queue.executor(), cb);
    early->cancel();
    server.releaseReplies();
    // The marker's completion arrives last, so any callback from the early request would already
    // have run.
    run(post("/marker"));
    EXPECT_EQ(calls.load(), 0);
}

}  // namespace

namespace {

// Certificates get the default checks: a self-signed one fails the handshake.
TEST(HTTPClientTlsTest, RefusesAnUntrustedCertificate)
{
    farmlink::test::TlsTestServer tls;
    ASSERT_TRUE(tls.start());
    SerialQueue queue("test.tls");
    std::atomic<bool> done{false};
    HTTPResponse response;
    HTTPRequest req;
    req.url = QUrl(tls.baseUrl() + "navi.xml");
    HTTPClient::send(req, queue.executor(), [&](const HTTPResponse& r) {
        response = r;
        done = true;
    });
    // Spins the main queue for up to 10000 ms. The completion runs on the serial queue, which is
    // why done is atomic.
    ASSERT_TRUE(pf::runMainQueueUntil([&] { return done.load(); }, 10000));
    EXPECT_EQ(response.outcome, HTTPResponse::Transport);
    // The self-signed certificate fails as a handshake error.
    EXPECT_EQ(response.networkError, int(QNetworkReply::SslHandshakeFailedError));
}

}  // namespace
