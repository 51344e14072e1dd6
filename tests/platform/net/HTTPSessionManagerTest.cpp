/*
 * Tests the HTTP session manager against a local fake API server, plus the URL builders and the
 * reachability notifier. Most tests use the NetTest fixture: its `server` stubs and logs requests,
 * and `Outcome` records what `onSuccess`/`onFailure` saw, whether the call came on the main
 * thread, and when it was done. `wait` and `runMainQueueUntil` pump the main queue until that
 * happens. Two tests run without the fixture: the framing test brings its own cut-reply server,
 * and the reachability tests drive the shared notifier directly.
 */
#include "NetTestSupport.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/MainQueue.h"
#include "platform/net/APIURL.h"
#include "platform/net/Reachability.h"
#include "tests/support/CutReplyServer.h"

#include <QCoreApplication>
#include <QJsonArray>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <utility>
#include <zlib.h>

using namespace pf;
using farmlink::test::StubReply;

namespace {

// Takes the reply by value and returns the copy with one more Content-Encoding header appended, so
// the caller's reply is never changed.
StubReply withCoding(StubReply r, const QByteArray& coding)
{
    r.headers.append(qMakePair(QByteArray("Content-Encoding"), coding));
    return r;
}

// A body sent with the content coding it names ("deflate": a zlib stream, here
// qCompress's without its size prefix).
StubReply deflated(const QByteArray& plain)
{
    // Uses compression level 9. The text/html type keeps the reply inside the manager's default
    // acceptable set, so only the coding decides the outcome.
    return withCoding(StubReply::raw(qCompress(plain, 9).mid(4), "text/html"), "deflate");
}

// `plain` as one gzip member.
QByteArray gzipped(const QByteArray& plain)
{
    // Zero-initialising leaves zalloc, zfree and opaque null, which makes zlib use its default
    // allocator.
    z_stream s{};
    // Window bits of MAX_WBITS + 16 ask zlib for a gzip header and trailer instead of a zlib
    // wrapper; memLevel 8 is zlib's usual default.
    deflateInit2(&s, 9, Z_DEFLATED, MAX_WBITS + 16, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives an upper bound on the output for this stream's settings, so the single
    // Z_FINISH call below has room to finish in one pass.
    QByteArray out(static_cast<qsizetype>(deflateBound(&s, static_cast<uLong>(plain.size()))), '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.constData()));
    s.avail_in = static_cast<uInt>(plain.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = static_cast<uInt>(out.size());
    deflate(&s, Z_FINISH);
    // The buffer was sized to the bound, so trimming to total_out keeps only the bytes deflate
    // actually wrote.
    out.truncate(static_cast<qsizetype>(s.total_out));
    deflateEnd(&s);
    return out;
}

// 16 MB of JSON that shrinks a thousandfold: more than the network layer inflates.
QByteArray hugeRows()
{
    // Builds the body in three steps: 16 MiB of '0', with each non-overlapping "00" replaced by
    // "0,", closed by "0]}". That gives 8,388,608 "0," pairs plus a final 0, so about 8.4 million
    // zeros in one array, all highly repetitive.
    QByteArray body = "{\"timeline\":[";
    body += QByteArray(16 * 1024 * 1024, '0').replace("00", "0,");
    body += "0]}";
    return body;
}

}  // namespace

TEST_F(NetTest, PostSendsTheJsonBodyAndCompletesOnTheMainQueue)
{
    auto m = HTTPSessionManager::manager();
    Outcome o;
    m->POST(mainApiURL("Public", "changeSexjk"), {{"uid", "7"}, {"sex", "女"}}, onSuccess(o), onFailure(o));
    // Completion is posted to the main queue, so even a reply that is already here cannot finish
    // before POST returns.
    EXPECT_FALSE(o.done) << "completion must not run inline";
    ASSERT_TRUE(wait(o));
    ASSERT_TRUE(o.value);
    EXPECT_TRUE(o.onMainThread);
    EXPECT_EQ(o.value->toObject().value("message").toString(), "ok");

    // The fake server files requests by their mod and act query values.
    auto logged = server.requestsFor("Public", "changeSexjk");
    ASSERT_EQ(logged.size(), 1u);
    const auto& r = logged[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/index.php");
    // mainApiURL always puts app=wap, mod and act first, in that order, on /index.php.
    EXPECT_EQ(r.queryItems,
              (QList<QPair<QString, QString>>{{"app", "wap"}, {"mod", "Public"}, {"act", "changeSexjk"}}));
    EXPECT_TRUE(r.contentType.startsWith("application/json"));
    // A POST with parameters sends them as a JSON object body, keeping the non-ASCII value intact.
    EXPECT_EQ(r.json.toObject(), (QJsonObject{{"uid", "7"}, {"sex", "女"}}));
    // A finished task no longer counts as running.
    EXPECT_EQ(m->runningTaskCount(), 0);
}

// The signed-in user's token goes with every main API request, whatever its method or
// body, once; it goes to no other host or path, and no empty token is sent.
TEST_F(NetTest, MainApiRequestsCarryTheSessionTokenAndNothingElseDoes)
{
    // The destructor clears the static token provider even when an ASSERT returns early, so later
    // tests send no token.
    struct Unset {
        ~Unset() { HTTPSessionManager::setSessionToken(nullptr); }
    } unset;
    // The token holds a space, an ampersand and an equals sign, so it only arrives intact if it is
    // percent-encoded as one value.
    HTTPSessionManager::setSessionToken([] { return QStringLiteral("tok &=1"); });
    auto m = HTTPSessionManager::manager();
    const struct {
        const char* name;
        std::function<void(Outcome&)> send;
        const char* action;
    } sent[] = {
        {"GET",
         [&](Outcome& o) {
             m->GET(mainApiURL("Profile", "userInfojk", {{"uid", "7"}}), {}, onSuccess(o), onFailure(o));
         },
         "userInfojk"},
        {"GET with parameters",
         [&](Outcome& o) {
             m->GET(mainApiURL("News", "newsjk"), {{"uid", "7"}}, onSuccess(o), onFailure(o));
         },
         "newsjk"},
        {"JSON POST",
         [&](Outcome& o) {
             m->POST(mainApiURL("Public", "changeSexjk"), {{"uid", "7"}}, onSuccess(o), onFailure(o));
         },
         "changeSexjk"},
        {"POST without a body",
         [&](Outcome& o) { m->POST(mainApiURL("Public", "avatarUplodejk"), {}, onSuccess(o), onFailure(o)); },
         "avatarUplodejk"},
        {"multipart POST",
         [&](Outcome& o) {
             m->POST(
                 mainApiURL("Question", "addQuestionjk"), {{"uid", "7"}},
                 [](MultipartFormData& f) { f.appendPartWithFormData("x", "y"); }, onSuccess(o), onFailure(o));
         },
         "addQuestionjk"},
    };
    // For each form of request, the token must arrive decoded exactly as provided and appear
    // exactly once among the query items.
    for (const auto& row : sent) {
        SCOPED_TRACE(row.name);
        Outcome o;
        row.send(o);
        ASSERT_TRUE(wait(o));
        const auto r = server.lastRequest();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->action(), row.action);
        EXPECT_EQ(r->queryValue("token"), "tok &=1");
        EXPECT_EQ(
            std::count_if(r->queryItems.begin(), r->queryItems.end(), [](const auto& i) { return i.first == "token"; }),
            1);
    }

    // These addresses must come back from withSessionToken unchanged. A URL that already names a
    // token keeps its own, and other paths, pages, hosts and ports of the main host get none.
    const QString main = Config::shared().mainApiHost();
    const struct {
        const char* name;
        QUrl url;
        QString query;  // as sent
    } addresses[] = {
        {"a request naming its own token", mainApiURL("Zhuanti", "getfriendlistjk", {{"token", "own"}}),
         "app=wap&mod=Zhuanti&act=getfriendlistjk&token=own"},
        {"another path of the main host", hostURL(main, "think1/index.php", {{"mod", "Seeds"}}), "mod=Seeds"},
        {"a page of the main host", hostURL(main, "almanac.html"), ""},
        {"another host", QUrl("http://elsewhere.example/index.php?mod=Public"), "mod=Public"},
        {"another port", QUrl("http://127.0.0.1:1/index.php?mod=Public"), "mod=Public"},
    };
    for (const auto& row : addresses) {
        SCOPED_TRACE(row.name);
        // The query is compared fully encoded, so both the order of the items and their encoding
        // are checked.
        EXPECT_EQ(HTTPSessionManager::withSessionToken(row.url).query(QUrl::FullyEncoded), row.query);
    }
    // On a plain main API URL the token is appended last, encoded as tok%20%26%3D1.
    EXPECT_EQ(HTTPSessionManager::withSessionToken(mainApiURL("News", "newsjk")).query(QUrl::FullyEncoded),
              "app=wap&mod=News&act=newsjk&token=tok%20%26%3D1");

    // A provider that returns an empty string counts as signed out and adds nothing.
    HTTPSessionManager::setSessionToken([] { return QString(); });  // signed out
    EXPECT_EQ(HTTPSessionManager::withSessionToken(mainApiURL("News", "newsjk")), mainApiURL("News", "newsjk"));
    // A null provider also leaves the URL as it was.
    HTTPSessionManager::setSessionToken(nullptr);
    EXPECT_EQ(HTTPSessionManager::withSessionToken(mainApiURL("News", "newsjk")), mainApiURL("News", "newsjk"));
}

TEST_F(NetTest, PostWithoutParametersSendsNoBody)
{
    auto m = HTTPSessionManager::manager();
    Outcome o;
    // With empty parameters the only values travel in the URL query.
    m->POST(mainApiURL("Question", "questiondetailjk", {{"question_id", "12"}}), {}, onSuccess(o), onFailure(o));
    ASSERT_TRUE(wait(o));
    auto r = server.lastRequest();
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->body.isEmpty());
    EXPECT_EQ(r->queryValue("question_id"), "12");
}

TEST_F(NetTest, ChineseAndReservedCharactersInQueryValuesArePercentEncoded)
{
    // The value contains &, =, +, /, ?, # and % so that any unencoded character would split it or
    // add a second "act".
    const QString value = "水稻 稻瘟病&act=x+1/?#%";
    auto m = HTTPSessionManager::manager();
    Outcome o;
    m->GET(mainApiURL("Zhuanti", "searchQuestionjk", {{"key", value}, {"uid", "3"}}), {{"city", "沈阳"}}, onSuccess(o),
           onFailure(o));
    ASSERT_TRUE(wait(o));
    auto r = server.lastRequest();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->method, "GET");
    EXPECT_EQ(r->queryValue("key"), value);
    EXPECT_EQ(r->action(), "searchQuestionjk");  // the value did not add a second "act"
    EXPECT_EQ(r->queryValue("uid"), "3");
    EXPECT_EQ(r->queryValue("city"), "沈阳");  // GET parameters join the query
    // Six items: app, mod and act, the URL's key and uid, and the GET parameter city.
    EXPECT_EQ(r->queryItems.size(), 6);
    // Checks the raw query so that the encoding itself is seen, not just the decoded value; for
    // example + must travel as %2B and & as %26.
    EXPECT_TRUE(r->rawQuery.contains("key=%E6%B0%B4%E7%A8%BB%20%E7%A8%BB%E7%98%9F%E7%97%85%26act%3Dx%2B1%2F%3F%23%25"))
        << r->rawQuery.constData();
}

TEST(APIURLTest, SeparateHostsEncodeEachValue)
{
    // Config is a process-wide singleton, so the three values are saved here and put back at the
    // end. The checks are EXPECTs, which never return early, so the restore always runs.
    auto& c = Config::shared();
    const QString seeds = c.host(Config::kSeeds), store = c.host(Config::kAppStore), id = c.key(Config::kAppStoreId);
    c.setHost(Config::kSeeds, "http://10.0.0.5:8000");
    c.setHost(Config::kAppStore, "https://store.example/");
    c.setKey(Config::kAppStoreId, "12&x=1");
    // The seeds host keeps its port and gets the think1/index.php path; each value, including the
    // space in "1 0", is encoded on its own.
    EXPECT_EQ(seedsURL("Seeds", "seedListjk", {{"limit", "15"}, {"id", "1 0"}}).toString(QUrl::FullyEncoded),
              "http://10.0.0.5:8000/think1/index.php?app=wap&mod=Seeds&act=seedListjk&limit=15&id=1%200");
    // A trailing slash on the store host still yields a single slash before "lookup". The id's &
    // and = are encoded, so it stays one query value.
    EXPECT_EQ(appStoreLookupURL().toString(QUrl::FullyEncoded), "https://store.example/lookup?id=12%26x%3D1");
    c.setHost(Config::kSeeds, seeds);
    c.setHost(Config::kAppStore, store);
    c.setKey(Config::kAppStoreId, id);
}

TEST_F(NetTest, PriceHostPathsAreRoutedByPath)
{
    // priceURL carries the action in the path (/index.php/Jk/<action>) rather than in the query,
    // so the stub is matched by path.
    server.setPathReply("/index.php/Jk/cityListjk", StubReply::json(QJsonObject{{"list", QJsonArray{"沈阳"}}}));
    auto m = HTTPSessionManager::manager();
    Outcome o;
    m->POST(priceURL("cityListjk"), {{"uid", "1"}}, onSuccess(o), onFailure(o));
    ASSERT_TRUE(wait(o));
    ASSERT_TRUE(o.value);
    EXPECT_EQ(o.value->toObject().value("list").toArray().at(0).toString(), "沈阳");
    EXPECT_EQ(server.requestsForPath("/index.php/Jk/cityListjk").size(), 1u);
}

TEST_F(NetTest, RepliesAreJudgedByTheirContentType)
{
    struct Case {
        QByteArray contentType;
        QSet<QString> accepted;  // empty: the manager's default set
        bool ok;
    };
    // Default set: application/json, text/json, text/javascript and text/html pass, matched
    // without regard to case or parameters. text/plain, XML and a missing type fail. A set given
    // through setAcceptableContentTypes replaces the default, so JSON then fails.
    const std::vector<Case> cases = {
        {"application/json", {}, true},
        {"text/json", {}, true},
        {"text/javascript", {}, true},
        {"text/html; charset=utf-8", {}, true},
        {"TEXT/HTML", {}, true},
        {"text/plain", {}, false},
        {"application/xml", {}, false},
        {"", {}, false},
        {"text/html", {"text/html"}, true},
        {"application/json", {"text/html"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.contentType.toStdString());
        server.setReply("Question", "questionListjk", StubReply::raw(R"({"message":"OK"})", c.contentType));
        // A fresh manager for each case keeps a set installed by an earlier case from carrying
        // over.
        auto m = HTTPSessionManager::manager();
        if (!c.accepted.isEmpty())
            m->setAcceptableContentTypes(c.accepted);
        Outcome o;
        m->POST(mainApiURL("Question", "questionListjk"), {}, onSuccess(o), onFailure(o));
        ASSERT_TRUE(wait(o));
        EXPECT_EQ(o.value.has_value(), c.ok);
        if (!c.ok) {
            ASSERT_TRUE(o.error);
            EXPECT_EQ(o.error->kind, HTTPError::Kind::ContentType);
            // A content-type failure still hands back the raw body it refused.
            EXPECT_EQ(o.error->body, QByteArray(R"({"message":"OK"})"));
        }
    }
}

TEST_F(NetTest, EachFailureKindReachesTheFailureCallback)
{
    struct Case {
        const char* name;
        StubReply reply;
        HTTPError::Kind kind;
        int status;
    };
    // Non-2xx statuses fail as HTTPStatus, even with a JSON body. A 200 whose body is not JSON
    // fails as Parse. A 200 whose body the network layer cannot deliver whole fails as Body.
    const std::vector<Case> cases = {
        {"server error with JSON", StubReply::json(QJsonObject{{"message", "no"}}, 500), HTTPError::Kind::HTTPStatus,
         500},
        {"not found", StubReply::raw("missing", "text/html", 404), HTTPError::Kind::HTTPStatus, 404},
        {"html page", StubReply::raw("<html><body>Fatal error</body></html>", "text/html"), HTTPError::Kind::Parse,
         200},
        {"truncated JSON", StubReply::raw(R"({"message":"ok")", "text/html"), HTTPError::Kind::Parse, 200},
        // Headers promising 64 bytes, then the connection closes.
        {"dropped connection", StubReply::dropped(), HTTPError::Kind::Body, 200},
        // A good status with a body the network layer refuses is no empty success.
        {"a body that is not the gzip it says",
         withCoding(StubReply::raw("these words were never compressed by anyone", "text/html"), "gzip"),
         HTTPError::Kind::Body, 200},
        {"a body past the inflating limit", deflated(hugeRows()), HTTPError::Kind::Body, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // queueReply serves this reply to the next request for the action only.
        server.queueReply("Public", "dologinjk", c.reply);
        auto m = HTTPSessionManager::manager();
        Outcome o;
        m->POST(mainApiURL("Public", "dologinjk"), {{"phone", "1"}}, onSuccess(o), onFailure(o));
        ASSERT_TRUE(wait(o));
        ASSERT_TRUE(o.error);
        EXPECT_FALSE(o.value);
        EXPECT_TRUE(o.onMainThread);
        EXPECT_EQ(o.error->kind, c.kind);
        if (c.status >= 0) {
            EXPECT_EQ(o.error->statusCode, c.status);
        }
        EXPECT_FALSE(o.error->message.isEmpty());
    }
}

TEST_F(NetTest, RefusedConnectionAndTimeOutAreTransportFailures)
{
    // The second server is started only to get an address and then stopped, so connecting to it is
    // refused.
    farmlink::test::FakeApiServer gone;
    ASSERT_TRUE(gone.start());
    const QString deadBase = gone.baseUrl();
    gone.stop();
    {
        auto m = HTTPSessionManager::manager();
        Outcome o;
        m->GET(hostURL(deadBase, "index.php"), {}, onSuccess(o), onFailure(o));
        ASSERT_TRUE(wait(o));
        ASSERT_TRUE(o.error);
        EXPECT_EQ(o.error->kind, HTTPError::Kind::Transport);
        // A transport failure never got a status, so it reports 0.
        EXPECT_EQ(o.error->statusCode, 0);
    }
    {
        server.setReply("News", "newsListjk", StubReply().withDelay(10000));  // cut short by TearDown
        auto m = HTTPSessionManager::manager();
        // The 100 ms timeout ends the request long before the 10 s delay; it fails as Transport,
        // not as a status or body error.
        m->setTimeoutInterval(100);
        Outcome o;
        m->POST(mainApiURL("News", "newsListjk"), {}, onSuccess(o), onFailure(o));
        ASSERT_TRUE(wait(o));
        ASSERT_TRUE(o.error);
        EXPECT_EQ(o.error->kind, HTTPError::Kind::Transport);
    }
}

TEST_F(NetTest, DeadlineOnTheClockFailsAnUnansweredRequestOnce)
{
    // The deadline is measured on a fake clock, so the test moves time itself instead of sleeping.
    pf::ScopedFakeClock clock;
    server.holdReplies();
    auto m = HTTPSessionManager::manager();
    m->setDeadline(15000);
    Outcome late, quick;
    m->POST(mainApiURL("Public", "dologinjk"), {{"phone", "1"}}, onSuccess(late), onFailure(late));
    // Waits until the request has reached the held server, so it is in flight when the clock
    // moves.
    ASSERT_TRUE(pf::runMainQueueUntil([&] { return server.requestCount() == 1; }));
    // One millisecond short of the 15000 ms deadline; draining the queue shows nothing has fired
    // yet.
    clock->advance(14999);
    pf::drainMainQueue();
    EXPECT_FALSE(late.done);
    // Reaching the deadline fails the request during advance itself, with no draining; timedOut
    // tells it apart from other transport errors.
    clock->advance(1);
    ASSERT_TRUE(late.done);
    ASSERT_TRUE(late.error);
    EXPECT_EQ(late.error->kind, HTTPError::Kind::Transport);
    EXPECT_TRUE(late.error->timedOut);
    EXPECT_EQ(m->runningTaskCount(), 0);

    // A request answered in time is untouched by its deadline.
    server.releaseReplies();
    m->POST(mainApiURL("Public", "dologinjk"), {{"phone", "2"}}, onSuccess(quick), onFailure(quick));
    ASSERT_TRUE(wait(quick));
    EXPECT_TRUE(quick.value);
    // Once a reply is in, its deadline timer is gone, so advancing past it fails nothing and
    // leaves no timer pending.
    clock->advance(20000);
    EXPECT_EQ(clock->pendingTimerCount(), 0);
}

TEST_F(NetTest, CompressedRepliesAreRead)
{
    // A deflate body is inflated before it is parsed.
    server.queueReply("Public", "a", deflated(R"({"message":"ok"})"));
    auto m = HTTPSessionManager::manager();
    Outcome o;
    m->POST(mainApiURL("Public", "a"), {}, onSuccess(o), onFailure(o));
    ASSERT_TRUE(wait(o));
    ASSERT_TRUE(o.value);
    EXPECT_EQ(o.value->toObject().value("message").toString(), "ok");
}

// Many requests, every second reply cut short, each reaching the client as its row
// names it: none of the cut ones succeeds, and each fails as a body cut short (or, cut
// inside, one that does not parse) with the status that came before the cut. The
// requests go in waves no wider than the network layer's connections to one host: it
// fails every request still queued for a host when a reply there is cut, and those
// would never reach the server.
TEST_F(NetTest, RepliesCutShortNeverSucceed)
{
    const QByteArray body = R"({"message":"ok","rows":[1,2,3,4,5,6,7,8,9]})";
    const struct {
        const char* name;
        StubReply cut;
        bool mayFailToParse;  // part of the body came
    } cases[] = {
        {"a length promised, cut after the headers", StubReply::dropped(), false},
        {"chunked, cut after the headers", StubReply::chunkedCut(body, 0), false},
        {"chunked, cut inside the body", StubReply::chunkedCut(body, body.size() / 2), true},
    };
    constexpr int kRequests = 400;
    // kWave clients, each sending one request per wave.
    constexpr int kWave = 4;  // one a manager, fewer than the layer's 6 connections to a host
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::mutex mutex;
        int served = 0;
        std::set<int> cutPages;  // the requests the server answered with a cut reply
        // The fallback answers every request that has no stub. By arrival order, even-numbered
        // ones get the whole body and odd-numbered ones get the cut reply. The mutex guards the
        // counter and set that the test reads at the end.
        server.setFallback([&](const farmlink::test::LoggedRequest& r) -> std::optional<StubReply> {
            std::lock_guard<std::mutex> lock(mutex);
            if (served++ % 2 == 0)
                return StubReply::raw(body, "text/html; charset=utf-8");
            // Records the cut request's page taken from its JSON body (-1 if missing), so outcomes
            // can be matched to the replies they got.
            cutPages.insert(r.json.toObject().value("page").toInt(-1));
            return c.cut;
        });
        std::vector<std::shared_ptr<HTTPSessionManager>> clients;
        for (int i = 0; i < kWave; ++i) {
            clients.push_back(HTTPSessionManager::manager());
            // Now and then the network layer sees a cut reply's connection close and never
            // ends the reply: it ends at the transfer timeout, as a body cut short.
            clients.back()->setTimeoutInterval(3000);
        }
        std::vector<Outcome> outcomes(kRequests);
        // Request i goes to client i % kWave, and each wave must finish within 30 s before the
        // next is sent.
        for (int first = 0; first < kRequests; first += kWave) {
            for (int i = first; i < first + kWave; ++i)
                clients[size_t(i % kWave)]->POST(mainApiURL("Public", "listjk"), {{"page", i}},
                                                 onSuccess(outcomes[size_t(i)]), onFailure(outcomes[size_t(i)]));
            ASSERT_TRUE(pf::runMainQueueUntil(
                [&] {
                    return std::all_of(outcomes.begin() + first, outcomes.begin() + first + kWave,
                                       [](const Outcome& o) { return o.done; });
                },
                30000));
        }
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(served, kRequests) << "every request reached the server";
        // Pages are distinct, so exactly half the requests were cut.
        EXPECT_EQ(int(cutPages.size()), kRequests / 2);
        int cutShort = 0;
        for (int i = 0; i < kRequests; ++i) {
            SCOPED_TRACE(i);
            const Outcome& o = outcomes[size_t(i)];
            if (!cutPages.count(i)) {
                ASSERT_TRUE(o.value) << (o.error ? o.error->message.toStdString() : std::string());
                EXPECT_EQ(o.value->toObject().value("rows").toArray().size(), 9);
                continue;
            }
            ASSERT_TRUE(o.error) << "a cut reply never succeeds";
            ++cutShort;
            EXPECT_EQ(o.error->statusCode, 200) << "the status came before the cut";
            // Parse is allowed only when part of the body came; every other cut must fail as Body.
            if (!(c.mayFailToParse && o.error->kind == HTTPError::Kind::Parse)) {
                EXPECT_EQ(o.error->kind, HTTPError::Kind::Body) << o.error->message.toStdString();
            }
        }
        EXPECT_EQ(cutShort, kRequests / 2);
        // Resets the server and drops pooled connections so the next case starts on fresh
        // connections.
        server.clearReplies();
        HTTPSessionManager::closeIdleConnections();
    }
}

// Requests ask for gzip and deflate; a reply reads only when its body decodes whole.
TEST_F(NetTest, RepliesAreReadOnlyInACodingAskedForAndWhole)
{
    const QByteArray plain = R"({"message":"ok","rows":[1,2,3]})";
    // Dropping qCompress's 4-byte size prefix leaves a zlib stream.
    const QByteArray zlibStream = qCompress(plain, 9).mid(4);
    struct Case {
        const char* name;
        StubReply reply;
        bool ok;
    };
    // "bare deflate" drops the 2-byte zlib header and the 4-byte Adler-32 trailer, leaving raw
    // deflate, which is still read. "deflate without its end" loses the trailer and 2 more bytes,
    // so it never completes. Codings not asked for fail even when the bytes are plain.
    const std::vector<Case> cases = {
        {"plain", StubReply::raw(plain, "text/html"), true},
        {"identity", withCoding(StubReply::raw(plain, "text/html"), "identity"), true},
        {"gzip", withCoding(StubReply::raw(gzipped(plain), "text/html"), "gzip"), true},
        {"deflate", withCoding(StubReply::raw(zlibStream, "text/html"), "deflate"), true},
        {"bare deflate", withCoding(StubReply::raw(zlibStream.mid(2).chopped(4), "text/html"), "deflate"), true},
        {"gzip cut in half",
         withCoding(StubReply::raw(gzipped(plain).left(gzipped(plain).size() / 2), "text/html"), "gzip"), false},
        {"deflate without its end", withCoding(StubReply::raw(zlibStream.chopped(6), "text/html"), "deflate"), false},
        {"one byte of gzip", withCoding(StubReply::raw("\x1f", "text/html"), "gzip"), false},
        {"br never asked for", withCoding(StubReply::raw("\x1b", "text/html"), "br"), false},
        {"br of plain bytes", withCoding(StubReply::raw(plain, "text/html"), "br"), false},
        {"compress", withCoding(StubReply::raw(plain, "text/html"), "compress"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.queueReply("Public", "coded", c.reply);
        auto m = HTTPSessionManager::manager();
        Outcome o;
        m->POST(mainApiURL("Public", "coded"), {}, onSuccess(o), onFailure(o));
        ASSERT_TRUE(wait(o));
        // Every request asks for exactly these two codings.
        EXPECT_EQ(server.lastRequest()->header("Accept-Encoding"), "gzip, deflate");
        if (c.ok) {
            ASSERT_TRUE(o.value) << (o.error ? o.error->message.toStdString() : "");
            EXPECT_EQ(o.value->toObject().value("rows").toArray().size(), 3);
        } else {
            ASSERT_TRUE(o.error);
            EXPECT_EQ(o.error->kind, HTTPError::Kind::Body) << o.error->message.toStdString();
            EXPECT_EQ(o.error->statusCode, 200);
        }
    }
}

// A reply of the main API always carries a body: an empty 2xx one was cut or lost, and
// a request that reads JSON fails on it.
TEST_F(NetTest, EmptyBodiesFail)
{
    // Each of these bodies has nothing to parse: nothing at all, white space only, a byte-order
    // mark alone, a chunked body with no data, or a 201 with no body.
    const struct {
        const char* name;
        StubReply reply;
    } cases[] = {
        {"no body", StubReply::raw("", "text/html")},
        {"white space only", StubReply::raw(" \r\n", "text/html")},
        {"a byte-order mark only", StubReply::raw("\xEF\xBB\xBF", "application/json")},
        {"empty, chunked",
         [] {
             // The same empty body, this time sent chunked.
             StubReply r = StubReply::raw("", "text/html");
             r.chunked = true;
             return r;
         }()},
        {"empty, 201", StubReply::raw("", "text/html", 201)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.queueReply("Public", "a", c.reply);
        auto m = HTTPSessionManager::manager();
        Outcome o;
        m->POST(mainApiURL("Public", "a"), {}, onSuccess(o), onFailure(o));
        ASSERT_TRUE(wait(o));
        ASSERT_TRUE(o.error) << "no success with nothing in it";
        EXPECT_EQ(o.error->kind, HTTPError::Kind::Body) << o.error->message.toStdString();
        // Each failure keeps the status of its stub, 201 for the last row.
        EXPECT_EQ(o.error->statusCode, c.reply.status);
    }
}

TEST_F(NetTest, MarkedBodiesStillParse)
{
    // A leading byte-order mark and surrounding white space are skipped, and a top-level array is
    // accepted as a value.
    server.queueReply("Public", "a", StubReply::raw("\xEF\xBB\xBF {\"message\":\"ok\"}\n", "text/html"));
    server.queueReply("Public", "a", StubReply::raw("[1,2,3]", "application/json"));
    // A stray byte and a cut-off sequence costs a mark, not the page.
    server.queueReply("Public", "a",
                      StubReply::raw("{\"title\":\"a\xFF"
                                     "b\",\"t2\":\"c\xE7\x8E\"}",
                                     "text/html"));
    std::vector<QJsonValue> got;
    for (int i = 0; i < 3; ++i) {
        auto m = HTTPSessionManager::manager();
        Outcome o;
        m->POST(mainApiURL("Public", "a"), {}, onSuccess(o), onFailure(o));
        ASSERT_TRUE(wait(o));
        ASSERT_TRUE(o.value) << i;
        got.push_back(*o.value);
    }
    EXPECT_EQ(got[0].toObject().value("message").toString(), "ok");
    EXPECT_EQ(got[1].toArray().size(), 3);
    // The invalid byte turns into U+FFFD and the rest of the string is kept.
    EXPECT_EQ(got[2].toObject().value("title").toString(), QString("a") + QChar(0xFFFD) + "b");
    // Only the start is pinned, because the text after the cut-off sequence may decode in more
    // than one way.
    EXPECT_TRUE(got[2].toObject().value("t2").toString().startsWith(QString("c") + QChar(0xFFFD)));
}

// A reply with an array past the bound keeps its first elements and says it was cut,
// wherever the array sits; a callback that takes the value alone gets the same value.
TEST_F(NetTest, AReplyCutAtTheArrayBoundSaysSo)
{
    // Arrays longer than kMaxArrayElements are cut to that many elements.
    const int bound = int(HTTPSessionManager::kMaxArrayElements);
    struct Case {
        const char* name;
        StubReply reply;
        const char* key;  // the array's member, in "meta" when nested
        bool nested;
        int kept;
        bool cut;
    };
    // A 12000-element array keeps `bound` elements and reports cut. Exactly `bound` elements is
    // not a cut. Three elements pass unchanged. A nested array is cut the same way.
    const Case cases[] = {
        {"12,000 rows", farmlink::test::hugeListReply("list", 12000), "list", false, bound, true},
        {"rows at the bound", farmlink::test::hugeListReply("list", bound), "list", false, bound, false},
        {"a few rows", farmlink::test::hugeListReply("list", 3), "list", false, 3, false},
        {"nested in an object",
         StubReply::json(
             QJsonObject{{"meta", QJsonObject{{"pictures", QJsonArray::fromStringList(QStringList(12000, "p"))}}}}),
         "pictures", true, bound, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Two copies are queued, one for each of the two GETs below.
        server.queueReply("Public", "listjk", c.reply);
        server.queueReply("Public", "listjk", c.reply);
        auto m = HTTPSessionManager::manager();
        std::optional<ReplyInfo> info;
        QJsonValue withInfo;
        // The two-argument form also gets ReplyInfo; this call passes an empty failure callback.
        m->GET(mainApiURL("Public", "listjk"), {},
               [&](const QJsonValue& v, const ReplyInfo& i) {
                   withInfo = v;
                   info = i;
               },
               {});
        Outcome alone;
        m->GET(mainApiURL("Public", "listjk"), {}, onSuccess(alone), onFailure(alone));
        ASSERT_TRUE(pf::runMainQueueUntil([&] { return info && alone.done; }, 10000));
        ASSERT_TRUE(alone.value);
        EXPECT_EQ(info->cut, c.cut);
        const QJsonObject holder = c.nested ? withInfo.toObject().value("meta").toObject() : withInfo.toObject();
        EXPECT_EQ(holder.value(c.key).toArray().size(), c.kept);
        // The value-only callback gets the same already-cut value.
        EXPECT_EQ(*alone.value, withInfo);
    }
}

// A reply whose body its framing did not end fails as a body cut short, even when what
// came parses (the whole JSON before a missing 0-chunk, or short of a declared length
// only by a trailing blank): a thousand replies, four at once, beside busy loops, every
// cut of the shared table, written by a server as exact bytes with a clean close.
TEST(HTTPSessionManagerFramingTest, RepliesCutShortOfTheirFramingFailAsABodyCutShort)
{
    // The trailing blank means a body short of its declared length by that blank alone still
    // parses, so only the framing check can reject it.
    const QByteArray body = R"({"message":"ok","rows":[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16]})" + QByteArray(" ");
    // Each row is a name plus the exact bytes of a reply cut short of its framing.
    const auto rows = farmlink::test::repliesCutShort(body, "text/html; charset=utf-8");
    const int kRows = int(rows.size());
    constexpr int kReplies = 1000;
    constexpr int kAtOnce = 4;
    farmlink::test::CutReplyServer server;
    ASSERT_TRUE(server.start());
    // Each row is served at its own path, so the URL alone picks the cut.
    for (int r = 0; r < kRows; ++r)
        server.setReply(QString("/cut/%1").arg(r), rows[size_t(r)].bytes);
    std::vector<std::shared_ptr<HTTPSessionManager>> managers;
    for (int i = 0; i < kAtOnce; ++i)
        managers.push_back(HTTPSessionManager::manager());
    // Successes per row; ADD_FAILURE fires only on a row's first success, so a bad row is reported
    // once instead of in every round.
    std::vector<int> succeeded(size_t(kRows), 0);
    {
        // The busy loops add load only while this scope lasts, and all the cut replies are read
        // under it.
        farmlink::test::BusyLoops busy;
        for (int first = 0; first < kReplies; first += kAtOnce) {
            std::vector<Outcome> outcomes(kAtOnce);
            for (int k = 0; k < kAtOnce; ++k) {
                auto& o = outcomes[size_t(k)];
                // (first + k) % kRows cycles through the rows, so over 1000 replies each row is
                // served many times.
                const QUrl url = server.url(QString("/cut/%1").arg((first + k) % kRows));
                managers[size_t(k)]->GET(
                    url, {},
                    [&o](const QJsonValue& v) {
                        o.value = v;
                        o.done = true;
                    },
                    [&o](const HTTPError& e) {
                        o.error = e;
                        o.done = true;
                    });
            }
            ASSERT_TRUE(runMainQueueUntil(
                [&] { return std::all_of(outcomes.begin(), outcomes.end(), [](const Outcome& o) { return o.done; }); },
                60000))
                << "reply " << first;
            for (int k = 0; k < kAtOnce; ++k) {
                const int row = (first + k) % kRows;
                SCOPED_TRACE(rows[size_t(row)].name);
                const Outcome& o = outcomes[size_t(k)];
                if (o.value) {
                    if (++succeeded[size_t(row)] == 1)
                        ADD_FAILURE() << "succeeded";
                    continue;
                }
                ASSERT_TRUE(o.error);
                EXPECT_EQ(o.error->kind, HTTPError::Kind::Body) << o.error->message.toStdString();
                EXPECT_EQ(o.error->statusCode, 200);
                EXPECT_TRUE(o.error->message.startsWith("body cut short")) << o.error->message.toStdString();
            }
        }
    }
    for (int r = 0; r < kRows; ++r)
        EXPECT_EQ(succeeded[size_t(r)], 0) << rows[size_t(r)].name;
    // The same server with whole replies must succeed, which shows the failures above come from
    // the cuts.
    for (const auto& whole : farmlink::test::repliesWhole(body, "text/html; charset=utf-8")) {
        SCOPED_TRACE(whole.name);
        server.setReply("/whole", whole.bytes);
        Outcome o;
        managers[0]->GET(
            server.url("/whole"), {},
            [&o](const QJsonValue& v) {
                o.value = v;
                o.done = true;
            },
            [&o](const HTTPError& e) {
                o.error = e;
                o.done = true;
            });
        ASSERT_TRUE(runMainQueueUntil([&] { return o.done; }, 60000));
        ASSERT_TRUE(o.value) << o.error->message.toStdString();
        EXPECT_EQ(o.value->toObject().value("rows").toArray().size(), 16);
    }
}

// A reply of thousands of rows is cut and parsed on a worker, so the main thread goes on
// meanwhile: a cancel that comes after its last byte but before its value is handed over
// drops it, as does the manager's release, and each reply still comes whole, on the main
// thread, in order, a body that is not JSON as a parse failure.
TEST_F(NetTest, LargeRepliesAreReadOffTheMainThread)
{
    const int bound = int(HTTPSessionManager::kMaxArrayElements);
    // 40000 rows make a body over 256 KB, large enough to be read on a worker; only `bound` rows
    // survive.
    const StubReply rows = farmlink::test::hugeListReply("list", 40000);  // over 256 KB
    // The trailing comma makes this 400 KB body invalid JSON.
    const QByteArray notJson = "{\"text\":\"" + QByteArray(400 * 1024, 'a') + "\",}";
    QObject context;
    // Run right after the last byte of a reply came, before anything queued later.
    std::function<void()> onArrival;
    auto m = HTTPSessionManager::manager();
    // The observer posts the pending action to the main queue and clears it with std::exchange, so
    // it runs once. The action lands after the reply's last byte and before the value is handed
    // over.
    HTTPSessionManager::setArrivalObserver([&] {
        if (onArrival)
            QMetaObject::invokeMethod(&context, std::exchange(onArrival, nullptr), Qt::QueuedConnection);
    });
    // Clears the static observer even if an ASSERT leaves early.
    struct Unobserve {
        ~Unobserve() { HTTPSessionManager::setArrivalObserver(nullptr); }
    } unobserve;

    struct Case {
        const char* name;
        bool releaseManager;  // else the task alone is cancelled
    };
    for (const Case c : {Case{"the task cancelled", false}, Case{"the manager released", true}}) {
        SCOPED_TRACE(c.name);
        // A separate manager, so releasing it leaves `m` working.
        auto doomed = HTTPSessionManager::manager();
        server.queueReply("Public", "listjk", rows);
        int calls = 0;
        HTTPTaskPtr task = doomed->GET(
            mainApiURL("Public", "listjk"), {}, [&](const QJsonValue&) { ++calls; },
            [&](const HTTPError&) { ++calls; });
        // Either releases the only owner of `doomed` or cancels the task, which drops the reply
        // already read.
        onArrival = [&] {
            if (c.releaseManager)
                doomed.reset();
            else
                task->cancel();
        };
        // Ends once the observer has taken the action.
        ASSERT_TRUE(runMainQueueUntil([&] { return !onArrival; }, 10000));
        // Replies are read in the order they came: once a later one is in, the dropped
        // one's turn has passed.
        server.queueReply("Public", "listjk", rows);
        Outcome later;
        m->GET(mainApiURL("Public", "listjk"), {}, onSuccess(later), onFailure(later));
        ASSERT_TRUE(wait(later, 10000));
        EXPECT_EQ(calls, 0);
        // The total across all managers is zero, so neither the cancel nor the release left a task
        // behind.
        EXPECT_EQ(HTTPSessionManager::runningTaskTotal(), 0);
        ASSERT_TRUE(later.value);
        EXPECT_TRUE(later.onMainThread);
        EXPECT_EQ(later.value->toObject().value("list").toArray().size(), bound);
    }

    server.queueReply("Public", "listjk", rows);
    server.queueReply("Public", "listjk", StubReply::raw(notJson, "text/html"));
    server.queueReply("Public", "listjk", farmlink::test::hugeListReply("list", 3));
    Outcome first, broken, small;
    m->GET(mainApiURL("Public", "listjk"), {}, onSuccess(first), onFailure(first));
    // The loop above sent four requests, so a count of 5 means `first` has reached the server
    // before `broken` is sent. The queued replies then go out in the intended order.
    ASSERT_TRUE(runMainQueueUntil([&] { return server.requestCount() >= 5; }, 10000));
    m->GET(mainApiURL("Public", "listjk"), {}, onSuccess(broken), onFailure(broken));
    ASSERT_TRUE(wait(first, 10000));
    ASSERT_TRUE(wait(broken, 10000));
    // `small` is sent only after both large replies are done.
    m->GET(mainApiURL("Public", "listjk"), {}, onSuccess(small), onFailure(small));
    ASSERT_TRUE(wait(small, 10000));
    ASSERT_TRUE(first.value);
    EXPECT_EQ(first.value->toObject().value("list").toArray().size(), bound);
    ASSERT_TRUE(broken.error);
    EXPECT_EQ(broken.error->kind, HTTPError::Kind::Parse);
    // A parse failure on a worker still carries the whole raw body and reaches the main thread.
    EXPECT_EQ(broken.error->body, notJson);
    EXPECT_TRUE(broken.onMainThread);
    ASSERT_TRUE(small.value);
    EXPECT_EQ(small.value->toObject().value("list").toArray().size(), 3);
}

// A success callback given as an empty function or a null pointer stays empty.
TEST(ReplySuccessUnit, EmptyCallbacksStayEmpty)
{
    // Every empty form, whether an empty function, a null function pointer, nullptr or no
    // argument, converts to false.
    EXPECT_FALSE(ReplySuccess(std::function<void(const QJsonValue&)>()));
    EXPECT_FALSE(ReplySuccess(std::function<void(const QJsonValue&, const ReplyInfo&)>()));
    EXPECT_FALSE(ReplySuccess(static_cast<void (*)(const QJsonValue&)>(nullptr)));
    EXPECT_FALSE(ReplySuccess(nullptr));
    EXPECT_FALSE(ReplySuccess());
    bool ran = false;
    ReplySuccess([&](const QJsonValue&) { ran = true; })(QJsonValue(1));
    EXPECT_TRUE(ran);
}

TEST_F(NetTest, NoCompletionRunsAfterCancelAll)
{
    // The cancelled request's reply is due well before the later request's reply.
    server.setReply("Question", "slowjk", StubReply().withDelay(150));
    server.setReply("Question", "slowerjk", StubReply().withDelay(400));
    auto m = HTTPSessionManager::manager();
    int cancelledCalls = 0;
    m->POST(
        mainApiURL("Question", "slowjk"), {}, [&](const QJsonValue&) { ++cancelledCalls; },
        [&](const HTTPError&) { ++cancelledCalls; });
    m->GET(
        mainApiURL("Question", "slowjk"), {}, [&](const QJsonValue&) { ++cancelledCalls; },
        [&](const HTTPError&) { ++cancelledCalls; });
    // Both requests have reached the server, so the cancel drops requests in flight, not unsent
    // ones.
    ASSERT_TRUE(runMainQueueUntil([&] { return server.requestCount() >= 2; }));
    m->cancelAllOperations();
    // The count drops to zero at once, not when the replies arrive.
    EXPECT_EQ(m->runningTaskCount(), 0);

    Outcome later;
    m->POST(mainApiURL("Question", "slowerjk"), {}, onSuccess(later), onFailure(later));
    ASSERT_TRUE(wait(later));
    EXPECT_TRUE(later.value) << "the manager keeps working after a cancel";
    EXPECT_EQ(cancelledCalls, 0);
}

TEST_F(NetTest, ReleasingTheManagerCancelsAndOneTaskCanBeCancelledAlone)
{
    server.setReply("Question", "slowjk", StubReply().withDelay(150));
    server.setReply("Question", "slowerjk", StubReply().withDelay(400));
    int dead = 0;
    auto m = HTTPSessionManager::manager();
    m->POST(
        mainApiURL("Question", "slowjk"), {}, [&](const QJsonValue&) { ++dead; }, [&](const HTTPError&) { ++dead; });
    auto other = HTTPSessionManager::manager();
    HTTPTaskPtr single = other->POST(
        mainApiURL("Question", "slowjk"), {}, [&](const QJsonValue&) { ++dead; }, [&](const HTTPError&) { ++dead; });
    Outcome kept;
    other->POST(mainApiURL("Question", "slowerjk"), {}, onSuccess(kept), onFailure(kept));
    // All three requests are in flight before anything is cancelled.
    ASSERT_TRUE(runMainQueueUntil([&] { return server.requestCount() >= 3; }));
    m.reset();  // the screen went away
    single->cancel();
    EXPECT_TRUE(single->isCancelled());
    // Releasing `m` cancels only `m`'s task, and cancelling `single` leaves other's slowerjk
    // request running.
    EXPECT_EQ(other->runningTaskCount(), 1);
    ASSERT_TRUE(wait(kept));
    EXPECT_TRUE(kept.value);
    EXPECT_EQ(dead, 0);
}

TEST_F(NetTest, ACompletionMayReleaseItsOwnManager)
{
    auto m = HTTPSessionManager::manager();
    bool done = false;
    m->POST(
        mainApiURL("Public", "changeSexjk"), {},
        [&](const QJsonValue&) {
            // The manager has to outlive its own callback even after its last owner is released
            // inside it.
            m.reset();  // last owner gone inside its own callback
            done = true;
        },
        [&](const HTTPError&) { done = true; });
    ASSERT_TRUE(runMainQueueUntil([&] { return done; }));
    EXPECT_FALSE(m);
    EXPECT_TRUE(drainMainQueue());
}

TEST_F(NetTest, MultipartUploadCarriesFieldsAndFiles)
{
    server.setPathReply("/upload", StubReply::json(QJsonObject{{"key", "q/1.jpg"}}, 200, "application/json"));
    // The length is given explicitly because the bytes contain zeros, which would end a C-string
    // length early.
    const QByteArray jpeg("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11);
    auto m = HTTPSessionManager::manager();
    Outcome o;
    m->POST(
        hostURL(Config::shared().uploadHost(), "upload"), {{"token", "up-token"}, {"key", "q/1.jpg"}},
        [&](MultipartFormData& form) { form.appendPartWithFileData(jpeg, "file", "图片\"1.jpg", "image/jpeg"); },
        onSuccess(o), onFailure(o));
    ASSERT_TRUE(wait(o));
    ASSERT_TRUE(o.value);
    EXPECT_EQ(o.value->toObject().value("key").toString(), "q/1.jpg");
    auto r = server.lastRequest();
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->contentType.startsWith("multipart/form-data"));
    ASSERT_TRUE(r->part("token"));
    EXPECT_EQ(r->part("token")->content, "up-token");
    ASSERT_TRUE(r->part("file"));
    EXPECT_EQ(r->part("file")->content, jpeg);
    EXPECT_EQ(r->part("file")->contentType, "image/jpeg");
    EXPECT_EQ(r->part("file")->fileName, "图片1.jpg");  // the quote could not break the header
}

TEST(HTTPSessionManagerUnit, MediaTypeOfAContentTypeHeader)
{
    // mediaType trims, lowercases and drops parameters; an empty header gives an empty type.
    EXPECT_EQ(HTTPSessionManager::mediaType("Text/HTML; charset=UTF-8"), "text/html");
    EXPECT_EQ(HTTPSessionManager::mediaType(" application/json "), "application/json");
    EXPECT_EQ(HTTPSessionManager::mediaType(""), "");
}

TEST(Reachability, StatusChangesReachTheChangeBlockOnce)
{
    // The shared notifier outlives the test, so the change block is cleared at the end.
    auto& r = Reachability::sharedManager();
    std::vector<Reachability::Status> seen;
    r.setReachabilityStatusChangeBlock([&](Reachability::Status s) { seen.push_back(s); });
    r.setStatus(Reachability::Status::NotReachable);
    // Setting the same status again is no change and is not reported.
    r.setStatus(Reachability::Status::NotReachable);
    EXPECT_FALSE(r.isReachable());
    r.setStatus(Reachability::Status::ReachableViaWiFi);
    EXPECT_TRUE(r.isReachable());
    EXPECT_EQ(seen, (std::vector<Reachability::Status>{Reachability::Status::NotReachable,
                                                       Reachability::Status::ReachableViaWiFi}));
    r.setReachabilityStatusChangeBlock(nullptr);
}

TEST(Reachability, FollowersHearEveryChangeAndOneMayRemoveAnotherMeanwhile)
{
    auto& r = Reachability::sharedManager();
    // Starting from WiFi makes the NotReachable below a change.
    r.setStatus(Reachability::Status::ReachableViaWiFi);
    std::vector<int> heard;
    Reachability::FollowerId second = 0;
    // The first follower removes the second each time it is called, so the second never hears
    // anything.
    const auto first = r.addFollower([&](Reachability::Status s) {
        heard.push_back(10 + int(s));
        r.removeFollower(second);
    });
    second = r.addFollower([&](Reachability::Status s) { heard.push_back(20 + int(s)); });
    r.setReachabilityStatusChangeBlock([&](Reachability::Status s) { heard.push_back(int(s)); });
    r.setStatus(Reachability::Status::NotReachable);
    r.setStatus(Reachability::Status::ReachableViaWWAN);
    // The change block is called before followers. Each change gives int(s) and then 10 + int(s),
    // with NotReachable as 0 and ReachableViaWWAN as 1, and nothing from the removed second
    // follower.
    EXPECT_EQ(heard, (std::vector<int>{0, 10, 1, 11}));
    r.removeFollower(first);
    r.setReachabilityStatusChangeBlock(nullptr);
    r.setStatus(Reachability::Status::ReachableViaWiFi);
    // With the follower removed and the block cleared, the last change reaches no one.
    EXPECT_EQ(heard.size(), 4u);
}
