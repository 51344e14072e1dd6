// The real engine behind ui::WebView, against a loopback page server.
#include "platform/ui/web/WebEngineView.h"

#include "platform/ui/ScrollView.h"
#include "tests/support/FakeApiServer.h"

#include <QHostAddress>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QQuickWindow>
#include <QTcpServer>
#include <QTest>
#include <QWebEngineView>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace {

// Bridge schemes must exist before the QApplication is made.
const bool kSchemeRegistered = (ui::registerWebBridgeScheme("zvjsbridge"), true);

using farmlink::test::FakeApiServer;
using farmlink::test::StubReply;

// Every load of /page and of the Index/detail route serves this document, so its title and the
// global double() function show which page is current; for example double(21) answers 42.
const QByteArray kPage = "<html><head><title>Farm page</title></head><body style='margin:0'>"
                         "<div style='height:300px'>hello</div>"
                         "<script>function double(x){return x*2;}</script></body></html>";

// The delegate records each navigation it is asked about, together with its kind, and logs load
// reports as "start", "finish" and "fail". Its rules apply in order: refuseAll refuses everything,
// the bridge scheme is always refused, and a link click is refused only when allowLinks is false.
// Every other kind is allowed.
struct Recorder : ui::WebViewDelegate {
    QStringList events;
    QList<QUrl> asked;
    QList<ui::WebNavigationType> kinds;
    bool allowLinks = true;
    bool refuseAll = false;  // as a view that shows only its own load
    // The URL and its kind are appended before any decision is made, so a refused navigation still
    // shows up in asked. asked and kinds grow together, which lets a test find a URL's kind at the
    // same index.
    bool shouldStartLoad(ui::WebView*, const QUrl& url, ui::WebNavigationType type) override
    {
        asked.append(url);
        kinds.append(type);
        if (refuseAll)
            return false;
        if (url.scheme() == "zvjsbridge")
            return false;
        return type != ui::WebNavigationType::LinkClicked || allowLinks;
    }
    void webViewDidStartLoad(ui::WebView*) override { events << "start"; }
    void webViewDidFinishLoad(ui::WebView*) override { events << "finish"; }
    void didFailLoad(ui::WebView*, const QString&) override { events << "fail"; }
    // Tests clear events before each load, so this returns true once that load has ended either
    // way.
    bool settled() const { return events.contains("finish") || events.contains("fail"); }
};

// This turns the callback-based evaluateJavaScript into a blocking call by running the event loop
// for up to 10 s. If no answer comes in time, it records a non-fatal failure and returns the
// still-invalid QVariant.
QVariant evaluate(ui::WebView& view, const QString& script)
{
    QVariant result;
    bool done = false;
    view.evaluateJavaScript(script, [&](const QVariant& v) {
        result = v;
        done = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 10000)) << script.toStdString();
    return result;
}

class WebEngineViewTest : public ::testing::Test {
protected:
    // The server is started and its routes are set before the view exists. The view gets a width
    // of 375 and a height of 0, and it is never shown.
    void SetUp() override
    {
        // The registration ran during static initialisation, before the test runner made the
        // application, so this check only confirms that the initialiser was evaluated.
        ASSERT_TRUE(kSchemeRegistered);
        ASSERT_TRUE(server.start());
        server.setPathReply("/page", StubReply::raw(kPage, "text/html; charset=utf-8"));
        server.setReply("Index", "detail", StubReply::raw(kPage, "text/html; charset=utf-8"));
        server.setPathReply("/dropped", StubReply::dropped());
        view = std::make_unique<ui::WebEngineView>();
        view->resize(375, 0);
        recorder = std::make_shared<Recorder>();
        view->setDelegate(recorder);
    }
    void waitSettled()
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return recorder->settled(); }, 60000));
    }

    // The text is appended with no separator, so callers pass paths without a leading slash, as in
    // url("page") for the route set as "/page".
    QUrl url(const QString& pathAndQuery) const { return QUrl(server.baseUrl() + pathAndQuery); }

    FakeApiServer server;
    std::unique_ptr<ui::WebEngineView> view;
    std::shared_ptr<Recorder> recorder;
};

// Each case clears the events, loads, and waits. It then expects exactly start followed by finish,
// and no longer loading, before running its scripts against the loaded page.
TEST_F(WebEngineViewTest, LoadsReportAndScriptsAnswer)
{
    struct Case {
        const char* name;
        std::function<void(ui::WebEngineView&)> load;
        std::vector<std::pair<QString, QVariant>> scripts;
    };
    const QString body =
        QStringLiteral("<html><head><title>Body</title></head><body style='margin:0'><div style='height:420px'>x</div>"
                       "<script>function echo(s){return 'got '+s;}</script></body></html>");
    const std::vector<Case> cases = {
        {"a page of the main API",
         [&](auto& v) { v.loadRequest(url("index.php?app=question&mod=Index&act=detail&id=42")); },
         {{"document.title", QString("Farm page")}, {"double(21)", 42.0}}},
        // Measured as the article cell does: a view of height 0 that is never shown.
        {"an HTML string",
         [&](auto& v) { v.loadHTMLString(body); },
         {{"document.body.offsetHeight", 420.0},
          {"echo('wheat')", QString("got wheat")},
          {"document.title", QString("Body")}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recorder->events.clear();
        c.load(*view);
        waitSettled();
        EXPECT_EQ(recorder->events, QStringList({"start", "finish"}));
        EXPECT_FALSE(view->isLoading());
        for (const auto& [script, expected] : c.scripts) {
            const QVariant got = evaluate(*view, script);
            // JavaScript numbers come back as doubles, so numeric expectations use
            // EXPECT_DOUBLE_EQ and everything else is compared as a string; for example,
            // offsetHeight answers 420.0.
            if (expected.typeId() == QMetaType::Double)
                EXPECT_DOUBLE_EQ(got.toDouble(), expected.toDouble()) << script.toStdString();
            else
                EXPECT_EQ(got.toString(), expected.toString()) << script.toStdString();
        }
    }
    // Exactly one Index/detail request was made, carrying id=42. That request comes from the first
    // case only, because the HTML-string case fetches nothing.
    const auto logged = server.requestsFor("Index", "detail");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].queryValue("id"), "42");
    // The last load was the HTML string: loadedHTML holds it and requestedUrl is empty.
    EXPECT_TRUE(view->loadedHTML().contains("echo"));
    EXPECT_EQ(view->requestedUrl(), QUrl());
    // A script that throws answers with nothing rather than hanging the caller.
    EXPECT_FALSE(evaluate(*view, "no_such_function()").isValid());
}

TEST_F(WebEngineViewTest, FailedLoadsReportFailureNotFinish)
{
    // A port that was bound and released: nothing listens there.
    int deadPort = 0;
    {
        // The listener closes when tmp leaves the block, which leaves a port number with nothing
        // behind it.
        QTcpServer tmp;
        ASSERT_TRUE(tmp.listen(QHostAddress::LocalHost));
        deadPort = tmp.serverPort();
    }
    const std::vector<std::pair<const char*, QUrl>> cases = {
        {"connection refused", QUrl(QStringLiteral("http://127.0.0.1:%1/gone").arg(deadPort))},
        {"connection dropped mid-reply", url("dropped")},
    };
    // Both failures must report start and then fail, never finish. requestedUrl keeps the failed
    // address, and the delegate was asked about it first.
    for (const auto& [name, address] : cases) {
        SCOPED_TRACE(name);
        recorder->events.clear();
        view->loadRequest(address);
        waitSettled();
        EXPECT_EQ(recorder->events, QStringList({"start", "fail"}));
        EXPECT_EQ(view->requestedUrl(), address);
        EXPECT_TRUE(recorder->asked.contains(address));
        EXPECT_FALSE(view->isLoading());
    }
}

TEST_F(WebEngineViewTest, BridgeCallsAndRefusedLinksAreNeitherLoadsNorFailures)
{
    recorder->allowLinks = false;
    view->loadRequest(url("page"));
    waitSettled();
    recorder->events.clear();
    // The page calls the app through the bridge scheme.
    const QUrl bridge("zvjsbridge://PUBLIC_SERVICE?operationId=7");
    evaluate(*view, "location.href = 'zvjsbridge://PUBLIC_SERVICE?operationId=7'; 1");
    // The test waits on asked rather than events, because a refused navigation produces no load
    // report.
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder->asked.contains(bridge); }, 10000));
    // A link the delegate refuses.
    const QUrl other = url("elsewhere");
    evaluate(*view,
             QStringLiteral("var a=document.createElement('a');a.href='%1';document.body.appendChild(a);a.click();1")
                 .arg(other.toString()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder->asked.contains(other); }, 10000));
    // The page is still there, and nothing was reported: a report of either would
    // arrive before the next load's.
    EXPECT_EQ(evaluate(*view, "double(4)").toDouble(), 8.0);
    // A refused link never reaches the network.
    EXPECT_TRUE(server.requestsForPath("/elsewhere").empty());
    view->loadRequest(url("page"));
    waitSettled();
    // events was cleared right after the first load settled, so this equality covers the bridge
    // call, the refused link and the new load.
    EXPECT_EQ(recorder->events, QStringList({"start", "finish"}));
}

// Loads the page itself starts reach the delegate by their own kind, so a view that
// allows only the app's load keeps its page.
TEST_F(WebEngineViewTest, RefreshesRedirectsAndFramesAreAskedByTheirKind)
{
    // Each case holds the markup that triggers a navigation, the URL it targets, and the kind the
    // delegate must see.
    struct Case {
        const char* name;
        QString html;
        QUrl target;
        ui::WebNavigationType kind;
    };
    const std::vector<Case> cases = {
        {"meta refresh",
         QStringLiteral("<meta http-equiv='refresh' content='0;url=%1'>x").arg(url("refreshed").toString()),
         url("refreshed"), ui::WebNavigationType::Redirect},
        {"a frame", QStringLiteral("<iframe src='%1'></iframe>x").arg(url("framed").toString()), url("framed"),
         ui::WebNavigationType::SubFrame},
    };
    // Every navigation the delegate is asked about is refused. The HTML string still has to settle
    // with its own div in place, which shows that the refresh or frame was refused without
    // replacing the page.
    recorder->refuseAll = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recorder->events.clear();
        recorder->asked.clear();
        recorder->kinds.clear();
        view->loadHTMLString(QStringLiteral("<html><body>%1<div id='own'>own</div></body></html>").arg(c.html));
        ASSERT_TRUE(QTest::qWaitFor([&] { return recorder->asked.contains(c.target); }, 20000));
        // The index of the target in asked gives its kind in kinds, because Recorder appends to
        // both lists together.
        EXPECT_EQ(recorder->kinds.at(recorder->asked.indexOf(c.target)), c.kind);
        waitSettled();
        EXPECT_EQ(evaluate(*view, "document.getElementById('own') ? 'own' : 'gone'").toString(), "own");
        // No request for the target reached the server, so the refusal came before any fetch.
        EXPECT_TRUE(server.requestsForPath(c.target.path()).empty());
    }
}

TEST_F(WebEngineViewTest, AppScriptsRunInTheirOwnWorldWhilePageScriptsAreOff)
{
    // Page scripts are off, scrolling is off, and only http(s) navigations are followed; all three
    // are set before the load.
    view->setPageScriptsEnabled(false);
    view->setScrollEnabled(false);
    view->setFollowsOnlyHTTP(true);
    view->loadHTMLString(QStringLiteral(
        "<html><body style='margin:0'><img width='900' height='10' src='data:,'>"
        "<div id='d' style='height:2000px'>x</div>"
        "<script>window.pageRan = true; document.getElementById('d').textContent = 'changed';</script></body></html>"));
    waitSettled();
    // The page's own script never ran (the text is unchanged); the app's world sees the
    // document and can change it.
    QVariant text;
    bool done = false;
    view->evaluateAppScript(
        "var imgs=document.images;for(var i=0;i<imgs.length;i++){if(imgs[i].width>100)imgs[i].width=100;}"
        "[document.getElementById('d').textContent, typeof window.pageRan, document.images[0].width,"
        " getComputedStyle(document.documentElement).overflow].join('|')",
        [&](const QVariant& v) {
            text = v;
            done = true;
        });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));
    // Each field of the expected string has a source. "x" means the page script never changed the
    // text, and "undefined" means pageRan was never set. "100" is the 900-wide image clamped by
    // the app script. "hidden" is the root overflow this test expects from
    // setScrollEnabled(false).
    EXPECT_EQ(text.toString(), "x|undefined|100|hidden");

    // Only http(s) is followed: a link to a local file is refused before the delegate.
    recorder->asked.clear();
    // The file URL is assigned first, and the web URL then serves as a marker. Once the web URL
    // has been asked, the file URL would already appear in asked if it had reached the delegate.
    recorder->events.clear();
    const QUrl local("file:///etc/hostname");
    view->evaluateAppScript(QStringLiteral("location.href='%1';1").arg(local.toString()));
    const QUrl web = url("page");
    view->evaluateAppScript(QStringLiteral("location.href='%1';1").arg(web.toString()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder->asked.contains(web); }, 10000));
    EXPECT_FALSE(recorder->asked.contains(local));
}

// A page shown at full height inside a list (an article body among its rows): the
// wheel, a drag and the paging keys over it move the list; a click still follows a link.
TEST_F(WebEngineViewTest, InputOverAPageThatDoesNotScrollMovesTheList)
{
    // The list is 400 tall with 3000 of content. The page sits at y 100, is 1500 tall and has its
    // own scrolling off, so it never scrolls itself and any movement must come from the list.
    ui::ScrollView list(ui::Rect(0, 0, 375, 400));
    list.setContentSize({375, 3000});
    auto* body = new ui::WebEngineView(&list);
    body->setFrame(ui::Rect(0, 100, 375, 1500));
    body->setScrollEnabled(false);
    body->setDelegate(recorder);
    recorder->allowLinks = false;
    const QUrl link = url("linked");
    body->loadHTMLString(QStringLiteral("<html><body style='margin:0'><a id='a' href='%1' style='display:block;"
                                        "height:200px'>link</a><p style='height:1200px'>some text to select</p>"
                                        "</body></html>")
                             .arg(link.toString()));
    list.show();
    waitSettled();
    QWidget* input = nullptr;
    // The engine's focus proxy is the widget that actually receives input. It appears only after
    // the view is shown, so the test polls for it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (input = body->engineView()->focusProxy()) != nullptr; }, 10000));
    // This maps a y inside the input widget, at x 100, to global coordinates for the event
    // constructors.
    auto at = [&](double y) { return QPointF(input->mapToGlobal(QPoint(100, int(y)))); };
    auto offset = [&] { return list.contentOffset().y; };

    // An angleDelta of -120 is one wheel notch toward the bottom, so the list offset must grow
    // past 0.
    QWheelEvent wheel(QPointF(100, 500), at(500), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(input, &wheel);
    EXPECT_GT(offset(), 0) << "wheel";

    const double beforeDrag = offset();
    auto mouse = [&](QEvent::Type type, double y, Qt::MouseButtons buttons) {
        QMouseEvent e(type, QPointF(100, y), at(y), Qt::LeftButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(input, &e);
    };
    // The press lands at y 900 and moves upward in 20-pixel steps to 700, a 200-pixel drag. The
    // list must move by more than 100, and no text may be selected even though the drag crosses
    // the paragraph.
    mouse(QEvent::MouseButtonPress, 900, Qt::LeftButton);
    for (int y = 880; y >= 700; y -= 20)
        mouse(QEvent::MouseMove, y, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, 700, Qt::NoButton);
    EXPECT_GT(offset(), beforeDrag + 100) << "drag";
    EXPECT_EQ(evaluate(*body, "window.getSelection().toString()").toString(), "");

    const double beforeKey = offset();
    // End must take the list to exactly its maximum offset, and PageUp must then move it back
    // below that maximum.
    QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::NoModifier);
    QCoreApplication::sendEvent(input, &end);
    EXPECT_EQ(offset(), list.maximumContentOffset().y) << "End";
    EXPECT_GT(offset(), beforeKey);
    QKeyEvent pageUp(QEvent::KeyPress, Qt::Key_PageUp, Qt::NoModifier);
    QCoreApplication::sendEvent(input, &pageUp);
    EXPECT_LT(offset(), list.maximumContentOffset().y) << "PageUp";

    // With the list back at 0, a press and release at y 50 land inside the 200-pixel link. The
    // delegate is asked about the link, which it refuses because allowLinks is false, and the list
    // must not move.
    list.setContentOffset({0, 0});
    mouse(QEvent::MouseButtonPress, 50, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, 50, Qt::NoButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return recorder->asked.contains(link); }, 10000)) << "click";
    EXPECT_EQ(offset(), 0);
}

TEST(WebViewFactory, EngineInstallMakesEngineViews)
{
    // Before installWebEngine, WebView::create yields a FakeWebView; after the install, it yields
    // a WebEngineView. Each created view is owned and dropped at once by a temporary unique_ptr.
    EXPECT_NE(dynamic_cast<ui::FakeWebView*>(std::unique_ptr<ui::WebView>(ui::WebView::create()).get()), nullptr);
    ui::installWebEngine();
    EXPECT_NE(dynamic_cast<ui::WebEngineView*>(std::unique_ptr<ui::WebView>(ui::WebView::create()).get()), nullptr);
    // The engine's set-up block and Chromium's own log lines stay off the terminal.
    EXPECT_FALSE(QLoggingCategory("qt.webenginecontext").isInfoEnabled());
    // The Chromium flags are read from the environment that installWebEngine leaves behind.
    EXPECT_TRUE(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").contains("--log-level=3"));
    // Pages are composited in software: no GL context, so no GL driver in the process.
    EXPECT_EQ(QQuickWindow::sceneGraphBackend(), QStringLiteral("software"));
    EXPECT_TRUE(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").contains("--disable-gpu"));
    // The test ends by setting an empty factory.
    ui::WebView::setFactory({});
}

}  // namespace
