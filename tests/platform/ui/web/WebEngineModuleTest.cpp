// The engine built as a module: nothing of it is in the process until the first web
// view is made, and the bridge scheme registered as it loads still reaches the app.
// Its own binary: the engine must not be linked, nor loaded by another test first.
#include "platform/ui/WebEngineModule.h"

#include "platform/ui/WebView.h"
#include "tests/support/FakeApiServer.h"

#include <QCoreApplication>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

using farmlink::test::FakeApiServer;
using farmlink::test::StubReply;

bool engineMapped()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt6WebEngineCore");
}

struct Recorder : ui::WebViewDelegate {
    QList<QUrl> asked;
    bool finished = false;
    bool shouldStartLoad(ui::WebView*, const QUrl& url, ui::WebNavigationType) override
    {
        asked.append(url);
        return url.scheme() != QLatin1String("zvjsbridge");
    }
    void webViewDidFinishLoad(ui::WebView*) override { finished = true; }
};

TEST(WebEngineModuleTest, TheFirstViewLoadsTheEngineAndItsBridgeScheme)
{
    EXPECT_FALSE(engineMapped()) << "linked or loaded before any view";
    ui::loadWebEngineOnFirstView(QStringLiteral(FARMLINK_WEB_MODULE), {"zvjsbridge"});
    EXPECT_FALSE(engineMapped()) << "loaded before the first view";
    EXPECT_FALSE(ui::webEngineModuleLoaded());

    std::unique_ptr<ui::WebView> view(ui::WebView::create());
    ASSERT_TRUE(ui::webEngineModuleLoaded());
    EXPECT_TRUE(engineMapped());
    EXPECT_STREQ(view->metaObject()->className(), "ui::WebEngineView");
    // The next view comes from the engine's own factory.
    EXPECT_STREQ(std::unique_ptr<ui::WebView>(ui::WebView::create())->metaObject()->className(), "ui::WebEngineView");

    FakeApiServer server;
    ASSERT_TRUE(server.start());
    server.setPathReply("/page", StubReply::raw("<html><body>page</body></html>", "text/html; charset=utf-8"));
    auto recorder = std::make_shared<Recorder>();
    view->setDelegate(recorder);
    view->resize(375, 0);
    view->loadRequest(QUrl(server.baseUrl() + "page"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder->finished; }, 60000));
    // A scheme registered after the application exists still reaches the delegate:
    // an unregistered one is blocked inside the engine.
    const QUrl bridge("zvjsbridge://PUBLIC_SERVICE?operationId=7");
    view->evaluateJavaScript(QStringLiteral("location.href = '%1'; 1").arg(bridge.toString()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return recorder->asked.contains(bridge); }, 10000));

    // A script still running when its view goes: the page answers it while the view is
    // being destroyed, and that answer must not reach the caller.
    bool answered = false;
    view->evaluateJavaScript(QStringLiteral("1"), [&](const QVariant&) { answered = true; });
    view.reset();
    QCoreApplication::processEvents();
    EXPECT_FALSE(answered);
}

}  // namespace
