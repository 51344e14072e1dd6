// One public service page round trip in the real engine: the page asks through the
// bridge scheme, the app fetches the request, answers, and the page receives it.
#include "messaging/publicservice/ZVJSBridgeWebView.h"
#include "messaging/publicservice/ZVPublicServiceWebViewController.h"
#include "platform/ui/Window.h"
#include "platform/ui/web/WebEngineView.h"
#include "tests/support/FakeApiServer.h"

#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using farmlink::test::FakeApiServer;
using farmlink::test::StubReply;

// The comma expression registers the bridge scheme while this file's statics are initialized,
// before any test body runs, and yields true; each test asserts it so that the registration is
// both used and known to have happened.
const bool kScheme = (ui::registerWebBridgeScheme("zvjsbridge"), true);

// A page that defines the two bridge hooks itself. Object 5 is stored as typed entries: the bridge
// reads it through the getter and must turn the number entry '4' into a number. Results pushed
// through the other hook collect in `answers` as [id, flag, text]. ask() returns 1 so that
// evaluating it completes with a value.
const QByteArray kAskingPage = "<html><body>page<script>"
                               "var store={5:{task:{type:'string',value:'getToken'},n:{type:'number',value:'4'}}};"
                               "var answers=[];"
                               "function ZVJSBridge_getJsonStringForObjectWithId(id){return JSON.stringify(store[id]);}"
                               "function ZVJSBridge_retResultForObjectWithId(id,del,text){answers.push([id,del,text]);}"
                               "function ask(){location.href='zvjsbridge://PUBLIC_SERVICE?operationId=5';return 1;}"
                               "</script></body></html>";

// Answers every bridge notification at once, within the same call, with a fixed status. The
// finished count lets a test tell real page loads from bridge navigations.
struct Answerer : ZVJSBridgeWebViewDelegate {
    QVariantMap heard;
    QString id;
    int finished = 0;
    void webViewDidReceiveJSNotification(ZVJSBridgeWebView* view, const QVariantMap& d, const QString& i) override
    {
        heard = d;
        id = i;
        view->sendResultEventWithCallbackId(i, {{"status", "it's fine"}}, true);
    }
    void webViewDidFinishLoad(ui::WebView*) override { ++finished; }
};

// Spins the event loop for up to 10 s until the engine hands back the script's value. On a timeout
// it records a test failure and returns an invalid QVariant.
QVariant bridgeEval(ui::WebView& view, const QString& script)
{
    QVariant result;
    bool done = false;
    view.evaluateJavaScript(script, [&](const QVariant& v) {
        result = v;
        done = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));
    return result;
}

TEST(PublicServiceBridgeWebTest, ARequestAndItsAnswerGoRoundTheRealEngine)
{
    ASSERT_TRUE(kScheme);
    FakeApiServer server;
    ASSERT_TRUE(server.start());
    server.setPathReply("/ps/page.html", StubReply::raw(kAskingPage, "text/html; charset=utf-8"));
    auto* engine = new ui::WebEngineView();
    engine->resize(375, 400);
    auto bridge = ZVJSBridgeWebView::create(engine);
    auto answerer = std::make_shared<Answerer>();
    bridge->setBridgeDelegate(answerer);
    // baseUrl() ends in a slash, so this joins to the "/ps/page.html" path the server answers.
    const QUrl page(server.baseUrl() + "ps/page.html");
    bridge->setAllowedOrigin(page);
    engine->loadRequest(page);
    // Up to 60 s, since the first load also starts the engine.
    ASSERT_TRUE(QTest::qWaitFor([&] { return answerer->finished > 0; }, 60000));

    bridgeEval(*engine, "ask()");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !answerer->id.isEmpty(); }, 10000));
    EXPECT_EQ(answerer->id, "5");
    EXPECT_EQ(answerer->heard.value("task").toString(), "getToken");
    EXPECT_EQ(answerer->heard.value("n").toDouble(), 4.0);
    QString answers;
    // The answer reaches the page asynchronously, so the page is polled. JSON.stringify of the
    // still-empty array gives "[]".
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            answers = bridgeEval(*engine, "JSON.stringify(answers)").toString();
            return answers != "[]";
        },
        10000));
    // The page sees id 5 as a number, the `true` flag as 1, and the result dictionary as JSON
    // text.
    EXPECT_EQ(answers, R"([[5,1,"{\"status\":\"it's fine\"}"]])");
    // Navigating to the bridge scheme must not count as a page load.
    EXPECT_EQ(answerer->finished, 1) << "the bridge call was no load";
    delete engine;
}

// The page defines nothing itself: the app's bridge script is there before the page's
// own scripts, on the first page and on the next one, and quotes in values arrive intact.
const QByteArray kBridgePage = "<html><head><title>t</title><script>"
                               "var got=[];"
                               "function ask(){var o=new ZVJSBridgeObj();o.addObject('task','config');"
                               "o.addObject('q','say \"hi\" \\\\ }');o.addObject('n',3);o.addObject('skip',undefined);"
                               "o.addObject('l',['a',true]);o.sendBridgeObject(function(r){got.push(r);});return 1;}"
                               "</script></head><body>bridge</body></html>";

// The page defines neither hook. Both come from the added bridge script, which must run before the
// page's own scripts on each of the two loads.
TEST(PublicServiceBridgeWebTest, TheBridgeScriptIsOnEveryPageAndValuesAreEscaped)
{
    ASSERT_TRUE(kScheme);
    FakeApiServer server;
    ASSERT_TRUE(server.start());
    server.setPathReply("/ps/a.html", StubReply::raw(kBridgePage, "text/html; charset=utf-8"));
    server.setPathReply("/ps/b.html", StubReply::raw(kBridgePage, "text/html; charset=utf-8"));
    auto* engine = new ui::WebEngineView();
    engine->resize(375, 400);
    auto bridge = ZVJSBridgeWebView::create(engine);
    auto answerer = std::make_shared<Answerer>();
    bridge->setBridgeDelegate(answerer);
    engine->addPageScript(ZVJSBridgeWebView::bridgeScript());
    for (const char* path : {"ps/a.html", "ps/b.html"}) {
        SCOPED_TRACE(path);
        const QUrl page(server.baseUrl() + path);
        bridge->setAllowedOrigin(page);
        // Cleared per page, and the current finish count taken as a baseline, so each wait sees
        // only this page's load and notification.
        answerer->id.clear();
        answerer->heard.clear();
        const int finished = answerer->finished;
        engine->loadRequest(page);
        ASSERT_TRUE(QTest::qWaitFor([&] { return answerer->finished > finished; }, 60000));
        bridgeEval(*engine, "ask()");
        ASSERT_TRUE(QTest::qWaitFor([&] { return !answerer->id.isEmpty(); }, 10000));
        // The bridge object's ids restart with each page.
        EXPECT_EQ(answerer->id, "0") << "each page counts from 0";
        EXPECT_EQ(answerer->heard.value("task").toString(), "config");
        EXPECT_EQ(answerer->heard.value("q").toString(), R"(say "hi" \ })");
        EXPECT_EQ(answerer->heard.value("n").toDouble(), 3.0);
        // An entry whose value is undefined is left out of the notification.
        EXPECT_FALSE(answerer->heard.contains("skip"));
        EXPECT_EQ(answerer->heard.value("l").toList(), (QVariantList{"a", true}));
        QString got;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                got = bridgeEval(*engine, "JSON.stringify(got)").toString();
                return got != "[]";
            },
            10000));
        // The page's callback receives the result as JSON text, not as an object.
        EXPECT_EQ(got, R"(["{\"status\":\"it's fine\"}"])");
    }
    delete engine;
}

// The sandbox's sample page in the page screen on the real engine: it configures, asks
// for the token and shows the answer ("error": no data source, as in the app).
TEST(PublicServiceBridgeWebTest, TheSamplePageConfiguresAndIsAnswered)
{
    ASSERT_TRUE(kScheme);
    // ctest sets the source directory, and the sample page is read from the source tree.
    const QString source = qEnvironmentVariable("FARMLINK_SOURCE_DIR");
    ASSERT_FALSE(source.isEmpty()) << "run through ctest";
    QFile file(source + "/tools/sandbox/data/main/publicservice.html");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    FakeApiServer server;
    ASSERT_TRUE(server.start());
    server.setPathReply("/publicservice.html", StubReply::raw(file.readAll(), "text/html; charset=utf-8"));
    // Makes every WebView the controller creates a WebEngineView. The factory is cleared at the
    // end so that later tests get the default again.
    ui::WebView::setFactory([](QWidget* parent) { return new ui::WebEngineView(parent); });
    auto page = ZVPublicServiceWebViewController::initWithURLString(server.baseUrl() + "publicservice.html");
    auto* window = new ui::Window();
    window->setRootViewController(page);
    window->makeKeyAndVisible();
    QString shown;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            shown =
                bridgeEval(*page->bridgeView()->webView(), "document.getElementById('answer').textContent").toString();
            // The page writes "error" into its answer element once the bridge round trip
            // completes.
            return shown == "error";
        },
        60000))
        << shown.toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return page->title() == "农事服务号"; }, 10000)) << page->title().toStdString();
    // Progress 1.0 once the load has fully completed.
    EXPECT_EQ(page->progress(), 1.0);
    EXPECT_EQ(page->configuration().value("appId"), "sandbox");
    delete window;
    ui::WebView::setFactory({});
}

}  // namespace
