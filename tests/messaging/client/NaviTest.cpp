// The navigation answer, its cache and the navigation request.
#include "messaging/client/navi/ZVNaviDataManager.h"
#include "messaging/client/navi/ZVNaviThread.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Config.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/FakeApiServer.h"
#include "tests/support/TlsTestServer.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <future>

namespace {

using farmlink::test::StubReply;

const QString kGood = R"(<?xml version="1.0" encoding="UTF-8"?>
<navi>
  <code>200</code>
  <server>10.0.0.5:8443</server>
  <uploadServer>http://127.0.0.1:18082/</uploadServer>
  <location>{"configure":1,"conversationTypes":[1,2],"maxParticipant":5,"refreshInterval":10,"distanceFilter":50}</location>
  <voipCallInfo>{"strategy":1,"callEngine":[{"engineType":2}]}</voipCallInfo>
  <monitor>1</monitor>
  <openMp>0</openMp>
</navi>)";

QString navi(const QString& inner) { return "<navi><code>200</code>" + inner + "</navi>"; }

// Each row decodes one answer and checks every field, so the rows read as the decoding rules. Code
// 200 without uploadServer is not a success, yet server is still read. The code inside an error
// element becomes the response code. Text that is not well-formed is still read when the server is
// an IPv4 address, but yields nothing with a host name. Monitor 1 turns on error logs, 2 turns on
// both logs, and 0 and 3 turn on neither. openMp 0 turns the public service off.
TEST(NaviDataInfoTest, AnswersAsATable)
{
    struct Row {
        const char* name;
        QString xml;
        bool success;
        qint64 code;
        QString server, upload;
        bool errorLog, allLog, publicService, openLocation;
    };
    const QString up = "<uploadServer>http://up.local/x</uploadServer>";
    // The empty row shows that public service and location read true when their elements are
    // missing, so the true values in most rows are defaults rather than decoded values.
    const Row rows[] = {
        {"good", kGood, true, 200, "10.0.0.5:8443", "http://127.0.0.1:18082/", true, false, false, true},
        {"no uploadServer", navi("<server>1.2.3.4:80</server>"), false, 200, "1.2.3.4:80", "", false, false, true,
         true},
        {"refusal", "<error><code>403</code></error>", false, 403, "", "", false, false, true, true},
        {"not XML, IPv4 server",
         "<navi> <code>200</code>\n<server>1.2.3.4:80</server><uploadServer>http://up.local/x</uploadServer>"
         "<monitor>2</monitor><openMp>0</openMp><bad>",
         true, 200, "1.2.3.4:80", "http://up.local/x", true, true, false, true},
        {"not XML, host name server",
         "<navi><code>200</code><server>nav.local:80</server><uploadServer>http://up.local/x</uploadServer><bad>",
         false, 0, "", "", false, false, true, true},
        {"monitor 0", navi("<server>1.2.3.4:80</server>" + up + "<monitor>0</monitor>"), true, 200, "1.2.3.4:80",
         "http://up.local/x", false, false, true, true},
        {"monitor 2", navi("<server>1.2.3.4:80</server>" + up + "<monitor>2</monitor>"), true, 200, "1.2.3.4:80",
         "http://up.local/x", true, true, true, true},
        {"monitor 3", navi("<server>1.2.3.4:80</server>" + up + "<monitor>3</monitor>"), true, 200, "1.2.3.4:80",
         "http://up.local/x", false, false, true, true},
        {"location closed",
         navi("<server>1.2.3.4:80</server>" + up + R"(<location>{"configure":0,"maxParticipant":9}</location>)"), true,
         200, "1.2.3.4:80", "http://up.local/x", false, false, true, false},
        {"openMp 0", navi("<server>1.2.3.4:80</server>" + up + "<openMp>0</openMp>"), true, 200, "1.2.3.4:80",
         "http://up.local/x", false, false, false, true},
        {"empty", "", false, 0, "", "", false, false, true, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        auto info = ZVNaviDataInfo::decodeWithXmlString(r.xml);
        // Decoding returns an object for every row, including empty and malformed text, so a
        // failure shows only in isSuccess and responseCode.
        ASSERT_TRUE(info);
        EXPECT_EQ(info->isSuccess, r.success);
        EXPECT_EQ(info->responseCode, r.code);
        EXPECT_EQ(info->server, r.server);
        EXPECT_EQ(info->uploadServer, r.upload);
        EXPECT_EQ(info->uploadErrorLog, r.errorLog);
        EXPECT_EQ(info->uploadAllLog, r.allLog);
        EXPECT_EQ(info->isPublicServiceEnabled, r.publicService);
        EXPECT_EQ(info->isOpenLocation, r.openLocation);
    }
}

TEST(NaviDataInfoTest, LocationAndVoipSettings)
{
    // The location JSON of kGood fills the type list and the three numbers, and its callEngine
    // array of one element becomes the VoIP list.
    auto good = ZVNaviDataInfo::decodeWithXmlString(kGood);
    EXPECT_EQ(good->locationSupportConversationTypes, (QList<qint64>{1, 2}));
    EXPECT_EQ(good->locationMaxParticipant, 5);
    EXPECT_EQ(good->locationRefreshInterval, 10);
    EXPECT_EQ(good->locationDistanceFilter, 50);
    ASSERT_TRUE(good->voipCallInfoList);
    EXPECT_EQ(good->voipCallInfoList->size(), 1);

    // parserLocation fills the info passed to it, and each block starts from a fresh default info,
    // so the open flag checked is either the parser's result or the default true.
    ZVNaviDataInfo info;
    ZVNaviDataInfo::parserLocation(R"({"configure":0,"maxParticipant":9})", info);
    EXPECT_FALSE(info.isOpenLocation);
    EXPECT_EQ(info.locationMaxParticipant, 0) << "a closed location reads no other key";
    ZVNaviDataInfo open;
    ZVNaviDataInfo::parserLocation(R"({"maxParticipant":9})", open);
    EXPECT_TRUE(open.isOpenLocation);
    EXPECT_EQ(open.locationMaxParticipant, 0) << "without configure nothing is read";
    // Text that is not JSON leaves the flag where it was, still true from the call above.
    ZVNaviDataInfo::parserLocation("not json", open);
    EXPECT_TRUE(open.isOpenLocation);

    // The list is preset to a one-element array before each call, so the check shows the parser
    // clears it: strategy 2 with an empty callEngine, strategy 1 without callEngine, and text that
    // is not JSON all leave no list.
    for (const char* voip : {R"({"strategy":2,"callEngine":[]})", R"({"strategy":1})", "{{"}) {
        ZVNaviDataInfo v;
        v.voipCallInfoList = QJsonArray{1};
        ZVNaviDataInfo::parserVoIPConfig(voip, v);
        EXPECT_FALSE(v.voipCallInfoList) << voip;
    }
}

// Members are built in declaration order: the temporary directory before the settings file inside
// it, the clock before the cache, and the cache on top of the settings, which also lets a second
// manager on the same settings read what this one stored.
class NaviCacheTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    pf::ScopedFakeClock clock{QDateTime::fromSecsSinceEpoch(1'800'000'000)};
    pf::UserDefaults settings{dir.filePath("settings")};
    ZVNaviDataManager cache{settings};

    // Decodes and saves under the key "key", so tests can fill the cache without a server.
    void store(const QString& xml, const QString& token = "tok")
    {
        cache.saveNavi(xml, ZVNaviDataInfo::decodeWithXmlString(xml), "key", token);
    }
    void advanceSeconds(qint64 s) { clock->setCurrentDateTime(clock->currentDateTime().addSecs(s)); }
};

TEST_F(NaviCacheTest, ReuseWindowAgeingAndToken)
{
    EXPECT_TRUE(cache.needRequestNavi("key", "tok")) << "empty cache";
    store(kGood);
    EXPECT_EQ(cache.getNaviTimestamp(), 1'800'000'000) << "plain seconds since 1970, whatever the zone";
    EXPECT_FALSE(cache.needRequestNavi("key", "tok"));
    // The cached answer belongs to one key and one token, and a change of either forces a new
    // request.
    EXPECT_TRUE(cache.needRequestNavi("key", "other token"));
    EXPECT_TRUE(cache.needRequestNavi("other key", "tok"));
    // The answer is reused up to and including 7200 s after it was saved, and is stale one second
    // later.
    advanceSeconds(7200);
    EXPECT_FALSE(cache.needRequestNavi("key", "tok")) << "7200 s: reused";
    advanceSeconds(1);
    EXPECT_TRUE(cache.needRequestNavi("key", "tok")) << "7201 s: stale";

    store(kGood);
    // setNaviDataOverTime moves the stored timestamp back by 7201 s, which makes the answer stale
    // at once. Here it was saved at 1'800'007'201 after the two advances, so the result is
    // 1'800'000'000.
    cache.setNaviDataOverTime();
    EXPECT_EQ(cache.getNaviTimestamp(), 1'800'000'000 + 7201 - 7201);
    EXPECT_TRUE(cache.needRequestNavi("key", "tok"));

    // Writing the settings key directly sets the timestamp the cache reads; a value of 7199,
    // smaller than the 7201 s the call would subtract, is left as it is.
    settings.setInteger(7199, "ZV_NAVIDATAINFO_TIMESTAMP");
    cache.setNaviDataOverTime();
    EXPECT_EQ(cache.getNaviTimestamp(), 7199) << "below two hours: unchanged";
}

// The token is kept as a derived value: isNaviToken still matches the original text, getNaviToken
// returns something else, and the flushed settings file does not contain the original.
TEST_F(NaviCacheTest, TokenIsKeptOnlyAsADigest)
{
    store(kGood, "secret-token-value");
    EXPECT_TRUE(cache.isNaviToken("secret-token-value"));
    EXPECT_FALSE(cache.isNaviToken("other"));
    EXPECT_NE(cache.getNaviToken(), "secret-token-value");
    settings.synchronize();
    QFile f(settings.filePath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_FALSE(f.readAll().contains("secret-token-value"));
}

TEST_F(NaviCacheTest, ChangedServerFlagObserversAndClearing)
{
    // Counts every refresh and keeps the last info pushed, so a notification can be told apart
    // from a changed-server result.
    struct Observer : ZVNaviObserver {
        int calls = 0;
        std::shared_ptr<const ZVNaviDataInfo> last;
        void OnNaviDataRefresh(const std::shared_ptr<const ZVNaviDataInfo>& n) override
        {
            ++calls;
            last = n;
        }
    };
    auto observer = std::make_shared<Observer>();
    cache.addNaviObserver(observer);
    const QString other = navi("<server>10.0.0.6:8443</server><uploadServer>http://up.local/x</uploadServer>");
    auto info = ZVNaviDataInfo::decodeWithXmlString(kGood);
    // saveNavi returns true when the server differs from the stored one, the first save included,
    // yet the observer is called on every save, three times here.
    EXPECT_TRUE(cache.saveNavi(kGood, info, "key", "tok")) << "first answer ever";
    EXPECT_EQ(observer->last, info);
    EXPECT_FALSE(cache.saveNavi(kGood, info, "key", "tok")) << "same server";
    EXPECT_TRUE(cache.saveNavi(other, ZVNaviDataInfo::decodeWithXmlString(other), "key", "tok"));
    EXPECT_EQ(observer->calls, 3);
    // getNaviServerInfo splits the stored server for "cmp" at the colon into host and port; "voip"
    // and any other name give no value with this answer.
    EXPECT_EQ(cache.getNaviServerInfo("cmp"), QStringList({"10.0.0.6", "8443"}));
    EXPECT_TRUE(cache.isServerAvailable("cmp"));
    EXPECT_FALSE(cache.getNaviServerInfo("voip"));
    EXPECT_FALSE(cache.getNaviServerInfo("other"));

    cache.removeNaviObserver(observer);
    store(kGood);
    EXPECT_EQ(observer->calls, 3);

    ASSERT_TRUE(cache.getNaviData());
    cache.clearNaviData();
    EXPECT_EQ(cache.getNaviData(), nullptr) << "the forgotten answer is not served from memory";
    EXPECT_FALSE(cache.isServerAvailable("cmp"));
    EXPECT_TRUE(cache.needRequestNavi("key", "tok"));

    // A new process reads the stored answer back.
    store(kGood);
    ZVNaviDataManager restarted(settings);
    auto back = restarted.getNaviData();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->server, "10.0.0.5:8443");
}

// Each test starts a local API server in SetUp and stops it in TearDown, and its cache starts with
// nothing stored.
class NaviRequestTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    pf::UserDefaults settings{dir.filePath("settings")};
    ZVNaviDataManager cache{settings};
    farmlink::test::FakeApiServer server;

    struct Result {
        bool ok = false;
        bool changed = false;
        int code = 0;
        QString text;
    };

    void SetUp() override { ASSERT_TRUE(server.start()); }
    void TearDown() override { server.stop(); }

    // Runs one request and waits up to 10 s for its outcome. Both callbacks fulfil the same
    // promise, which can be set only once, so only one of success and failure may be called per
    // request.
    Result request(const QString& token = "tok", double timeout = 10)
    {
        std::promise<Result> done;
        ZVNaviThread::requestNavi(
            QUrl(server.baseUrl() + "navi.xml"), "appkey1", token, "2.7.0", timeout,
            [&](bool changed) {
                done.set_value({true, changed, 0, {}});
            },
            [&](int code, const QString& text) {
                done.set_value({false, false, code, text});
            },
            cache);
        auto f = done.get_future();
        EXPECT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        return f.get();
    }
};

TEST_F(NaviRequestTest, SendsTheFormAndStoresAGoodAnswer)
{
    server.setPathReply("/navi.xml", StubReply::raw(kGood.toUtf8(), "text/xml"));
    // The token holds characters that form encoding must escape: + becomes %2B, / becomes %2F and
    // = becomes %3D in the body checked below.
    Result r = request("a+b/c=");
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.changed);
    auto logged = server.lastRequest();
    ASSERT_TRUE(logged);
    EXPECT_EQ(logged->method, "POST");
    EXPECT_EQ(logged->body, "token=a%2Bb%2Fc%3D&v=2.7.0");
    EXPECT_EQ(logged->header("User-Agent"), "Zuvonet");
    EXPECT_EQ(logged->header("appId"), "appkey1");
    EXPECT_EQ(logged->header("Content-Length"), QString::number(logged->body.size()));
    // The good answer is cached under the app key sent in the appId header, together with the
    // token.
    EXPECT_FALSE(cache.needRequestNavi("appkey1", "a+b/c="));
    EXPECT_FALSE(request("a+b/c=").changed) << "same server again";
}

// Each failing reply maps to a code and a text. A server value that does not split into exactly
// host and port, an empty body, or a body longer than kMaxAnswerBytes gives 30008. A 403 as either
// the status or the body code gives 31004. Other error statuses, including 401 with 401 and 500
// even with a good body, give 30007. A dropped connection gives 30004.
TEST_F(NaviRequestTest, FailuresAsATable)
{
    struct Row {
        const char* name;
        StubReply reply;
        int code;
        QString text;
    };
    // A 401 that asks for credentials, which must fail at once instead of waiting for them.
    StubReply challenge = StubReply::raw("<error/>", "text/xml", 401);
    challenge.headers = {{"WWW-Authenticate", "Basic realm=\"navi\""}};
    const Row rows[] = {
        {"server without port",
         StubReply::raw(navi("<server>10.0.0.5</server><uploadServer>u</uploadServer>").toUtf8(), "text/xml"), 30008,
         "no server info found"},
        {"server of three parts",
         StubReply::raw(navi("<server>10.0.0.5:80:1</server><uploadServer>u</uploadServer>").toUtf8(), "text/xml"),
         30008, "no server info found"},
        {"empty body", StubReply::raw("", "text/xml"), 30008, "navi data error"},
        {"401 with 403", StubReply::raw("<error><code>403</code></error>", "text/xml", 401), 31004, ""},
        {"403 with 401", StubReply::raw("<error><code>401</code></error>", "text/xml", 403), 31004, ""},
        {"401 with 401", StubReply::raw("<error><code>401</code></error>", "text/xml", 401), 30007, ""},
        {"a challenge for credentials is failed, not left waiting", challenge, 30007, ""},
        {"500", StubReply::raw(kGood.toUtf8(), "text/xml", 500), 30007, ""},
        {"dropped", StubReply::dropped(), 30004, ""},
        {"oversized", StubReply::raw(QByteArray(ZVNaviThread::kMaxAnswerBytes + 1, ' ') + kGood.toUtf8(), "text/xml"),
         30008, "navi data error"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        server.setPathReply("/navi.xml", row.reply);
        Result r = request();
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.code, row.code);
        EXPECT_EQ(r.text, row.text);
        EXPECT_TRUE(cache.needRequestNavi("appkey1", "tok")) << "nothing stored";
    }
}

TEST(NaviThreadTest, DefaultAddressIsOnTheNavigationHost)
{
    EXPECT_EQ(ZVNaviThread::defaultURL().toString(), pf::Config::shared().navigationHost() + "navi.xml");
    EXPECT_EQ(ZVNaviThread::defaultURL().host(), "127.0.0.1");
}

// A TLS server whose certificate is not trusted fails with 30004, the same code as a dropped
// connection, and nothing is stored.
TEST_F(NaviRequestTest, UntrustedCertificateIsATransferFailure)
{
    farmlink::test::TlsTestServer tls;
    ASSERT_TRUE(tls.start());
    // Atomic because a callback may run on another thread while runMainQueueUntil polls it;
    // success writes -1 so that a success also ends the wait and fails the check.
    std::atomic<int> code{0};
    ZVNaviThread::requestNavi(
        QUrl(tls.baseUrl() + "navi.xml"), "appkey1", "tok", "2.7.0", 10, [&](bool) { code = -1; },
        [&](int c, const QString&) { code = c; }, cache);
    ASSERT_TRUE(pf::runMainQueueUntil([&] { return code.load() != 0; }, 10000));
    EXPECT_EQ(code.load(), 30004);
    EXPECT_TRUE(cache.needRequestNavi("appkey1", "tok"));
}

TEST_F(NaviRequestTest, TimeOut)
{
    // The reply is delayed 3000 ms while the request allows 0.3, so the time-out fires first and
    // reports 30004.
    server.setPathReply("/navi.xml", StubReply::raw(kGood.toUtf8(), "text/xml").withDelay(3000));
    Result r = request("tok", 0.3);
    EXPECT_EQ(r.code, 30004);
}

}  // namespace
