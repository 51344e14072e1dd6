// The public service page bridge on the fake web view, the page screen's dispatch and
// handlers, and the consent screen's layout and answers.
#include "messaging/client/facade/ZVIMClient.h"
#include "messaging/publicservice/ZVJSBridgeWebView.h"
#include "messaging/publicservice/ZVPublicServiceAuthorizationViewController.h"
#include "messaging/publicservice/ZVPublicServiceWebViewController.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Snapshot.h"
#include "platform/ui/Window.h"

#include <QBuffer>
#include <QDir>
#include <QImage>

#include <gtest/gtest.h>

namespace {

const QString kPage = "http://127.0.0.1:8/ps/page.html";

struct Listener : ZVJSBridgeWebViewDelegate {
    QList<QPair<QString, QVariantMap>> heard;
    int asked = 0;
    bool allow = true;
    void webViewDidReceiveJSNotification(ZVJSBridgeWebView*, const QVariantMap& d, const QString& id) override
    {
        heard.append({id, d});
    }
    bool shouldStartLoad(ui::WebView*, const QUrl&, ui::WebNavigationType) override
    {
        ++asked;
        return allow;
    }
};

QString pngBase64()
{
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::green);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QString::fromLatin1(data.toBase64());
}

struct Bridge {
    ui::FakeWebView* view = new ui::FakeWebView();
    std::shared_ptr<ZVJSBridgeWebView> bridge = ZVJSBridgeWebView::create(view);
    std::shared_ptr<Listener> listener = std::make_shared<Listener>();
    Bridge()
    {
        bridge->setBridgeDelegate(listener);
        bridge->setAllowedOrigin(QUrl(kPage));
        view->setScriptResult("location.origin", "http://127.0.0.1:8");
    }
    ~Bridge() { delete view; }
    // The page asks with `id` and has `json` ready for it; true when the view went there.
    bool call(const QString& id, const QString& json)
    {
        view->setScriptResult("ZVJSBridge_getJsonStringForObjectWithId(" + id + ")", json);
        return view->navigate(QUrl(QString(ZVJSBridgeWebView::kPrefix) + id));
    }
};

TEST(PublicServiceBridgeTest, RequestsAreRefusedFetchedAndTranslated)
{
    const QString image = pngBase64();
    struct Row {
        const char* name;
        QString json;
        QVariantMap expected;
    };
    const Row rows[] = {
        {"text and number", R"({"task":{"type":"string","value":"getToken"},"n":{"type":"number","value":"2.5"}})",
         {{"task", "getToken"}, {"n", 2.5}}},
        {"boolean from a number and a text", R"({"a":{"type":"boolean","value":1},"b":{"type":"boolean","value":"0"}})",
         {{"a", true}, {"b", false}}},
        {"unknown kind dropped", R"({"x":{"type":"date","value":"1"},"y":{"type":"string","value":"k"}})", {{"y", "k"}}},
        {"array in index order, a member without a value left out",
         R"({"l":{"type":"array","value":{"obj1":{"type":"string","value":"b"},"obj0":{"type":"string","value":"a"},"obj2":{"type":"string"}}}})",
         {{"l", QVariantList{"a", "b"}}}},
        {"image with a stray star dropped", R"({"i":{"type":"image","value":"iVBO*Rw0K"}})", {}},
        {"text where a text must be", R"({"s":{"type":"string","value":3}})", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Bridge b;
        EXPECT_FALSE(b.call("12", row.json)) << "the bridge navigation is refused";
        ASSERT_EQ(b.listener->heard.size(), 1);
        EXPECT_EQ(b.listener->heard[0].first, "12");
        EXPECT_EQ(b.listener->heard[0].second, row.expected);
        EXPECT_EQ(b.listener->asked, 0) << "a bridge call is not a load for the delegate";
    }

    Bridge b;
    b.call("3", QString(R"({"i":{"type":"image","value":"%1"}})").arg(image.left(20) + "\n" + image.mid(20)));
    ASSERT_EQ(b.listener->heard.size(), 1);
    EXPECT_EQ(b.listener->heard[0].second.value("i").value<QImage>().size(), QSize(4, 3)) << "line breaks skipped";
}

TEST(PublicServiceBridgeTest, OnlyTheOwnPageWithADigitIdIsHeard)
{
    struct Row {
        const char* name;
        QString origin;
        QString id;
    };
    const Row rows[] = {
        {"another origin", "http://127.0.0.1:9", "5"},
        {"id with a script", "http://127.0.0.1:8", "5);alert(1"},
        {"empty id", "http://127.0.0.1:8", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Bridge b;
        b.view->setScriptResult("location.origin", row.origin);
        EXPECT_FALSE(b.call(row.id, R"({"task":{"type":"string","value":"x"}})"));
        EXPECT_TRUE(b.listener->heard.isEmpty());
        for (const QString& s : b.view->scripts())
            EXPECT_FALSE(s.contains("getJsonString")) << "no data fetched";
    }

    // An ordinary link goes to the delegate; without one it loads.
    Bridge b;
    b.listener->allow = false;
    EXPECT_FALSE(b.view->navigate(QUrl("http://127.0.0.1:8/other")));
    EXPECT_EQ(b.listener->asked, 1);
    b.bridge->setBridgeDelegate({});
    EXPECT_TRUE(b.view->navigate(QUrl("http://127.0.0.1:8/other")));
}

TEST(PublicServiceBridgeTest, AnswersAreEscapedScriptStrings)
{
    struct Row {
        const char* name;
        QString id;
        QVariantMap result;
        bool doDelete;
        std::optional<QString> script;
    };
    const Row rows[] = {
        {"empty", "7", {}, true, QString("ZVJSBridge_retResultForObjectWithId(7,1,'')")},
        {"plain", "7", {{"status", "error"}}, false,
         QString(R"(ZVJSBridge_retResultForObjectWithId(7,0,'{"status":"error"}'))")},
        {"quote, backslash, line break and tag escaped", "8", {{"t", "a'b\\c\n</script>"}}, true,
         QString(R"(ZVJSBridge_retResultForObjectWithId(8,1,'{"t":"a\'b\\\\c\\n\x3c/script>"}'))")},
        {"id not digits", "8,0,alert(1)//", {}, true, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ZVJSBridgeWebView::resultScript(row.id, row.result, row.doDelete), row.script);
    }

    Bridge b;
    b.bridge->sendResultEventWithCallbackId("4", {{"token", "secret"}}, true);
    EXPECT_TRUE(b.view->scripts().isEmpty()) << "evaluated on the main queue";
    pf::drainMainQueue();
    EXPECT_EQ(b.view->scripts().last(), R"(ZVJSBridge_retResultForObjectWithId(4,1,'{"token":"secret"}'))");
}

TEST(PublicServiceBridgeTest, Base64Decoding)
{
    struct Row {
        std::optional<QString> text;
        std::optional<QByteArray> data;
    };
    const Row rows[] = {
        {QString("YWJj\nZA=="), QByteArray("abcd")},
        {QString(""), QByteArray()},
        {QString("YW*Jj"), std::nullopt},
        {QString("YWJjZ"), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const Row& row : rows)
        EXPECT_EQ(ZVJSBridgeWebView::dataWithBase64EncodedString(row.text), row.data) << row.text.value_or("<none>").toStdString();
}

// ---- the screens ------------------------------------------------------------------------

class PublicServiceScreensTest : public ::testing::Test {
protected:
    ui::Window* window = nullptr;
    void TearDown() override
    {
        delete window;
        ZVPublicServiceWebViewController::setTokenSource({});
        ui::WebView::setFactory({});
        pf::drainMainQueue();
    }
};

TEST_F(PublicServiceScreensTest, ThePageOpensItsAddressAndDispatchesTasks)
{
    ui::FakeWebView* fake = nullptr;
    ZVPublicServiceWebViewController::registerWithClient();
    auto page = ZVIMClient::sharedZVIMClient().getPublicServiceWebViewController(kPage);
    ASSERT_TRUE(page);
    ui::WebView::setFactory([&fake](QWidget* parent) {
        fake = new ui::FakeWebView(parent);
        return fake;
    });
    page->setPublicService(7, "ps1", "Seeds");
    window = new ui::Window();
    window->setRootViewController(page);
    window->makeKeyAndVisible();
    ASSERT_TRUE(fake);
    EXPECT_EQ(fake->requestedUrl(), QUrl(kPage));
    fake->setScriptResult("location.origin", "http://127.0.0.1:8");

    auto ask = [&](const QString& id, const QString& json) {
        fake->setScriptResult("ZVJSBridge_getJsonStringForObjectWithId(" + id + ")", json);
        fake->navigate(QUrl(QString(ZVJSBridgeWebView::kPrefix) + id));
        pf::drainMainQueue();
    };
    ask("1", R"({"task":{"type":"string","value":"config"},"appId":{"type":"string","value":"a1"},)"
             R"("other":{"type":"string","value":"z"}})");
    EXPECT_EQ(page->configuration(), (QVariantMap{{"appId", "a1"}}));

    // No token source: the disabling handler refuses.
    ask("2", R"({"task":{"type":"string","value":"getToken"}})");
    EXPECT_EQ(fake->scripts().last(), R"(ZVJSBridge_retResultForObjectWithId(2,1,'{"status":"error"}'))");
    EXPECT_FALSE(page->presentedViewController());
}

TEST_F(PublicServiceScreensTest, WithATokenSourceTheUserIsAskedFirst)
{
    ZVPublicServiceWebViewController::setTokenSource([](int type, const QString& id) {
        return QString("tok-%1-%2").arg(type).arg(id);
    });
    ui::FakeWebView* fake = nullptr;
    ui::WebView::setFactory([&fake](QWidget* parent) {
        fake = new ui::FakeWebView(parent);
        return fake;
    });
    auto page = ZVPublicServiceWebViewController::initWithURLString(kPage);
    page->setPublicService(8, "ps2", "Weather");
    window = new ui::Window();
    window->setRootViewController(page);
    window->makeKeyAndVisible();
    fake->setScriptResult("location.origin", "http://127.0.0.1:8");
    for (bool confirm : {false, true}) {
        SCOPED_TRACE(confirm);
        fake->setScriptResult("ZVJSBridge_getJsonStringForObjectWithId(9)", R"({"task":{"type":"string","value":"getToken"}})");
        fake->navigate(QUrl(QString(ZVJSBridgeWebView::kPrefix) + "9"));
        auto consent = std::dynamic_pointer_cast<ZVPublicServiceAuthorizationViewController>(page->presentedViewController());
        ASSERT_TRUE(consent);
        EXPECT_EQ(consent->serviceName(), "Weather");
        EXPECT_EQ(consent->serviceProtialUrl(), ZVPublicServiceWebViewController::portraitAddress());
        (confirm ? consent->confirmButton() : consent->cancelButton())->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
        pf::drainMainQueue();
        EXPECT_FALSE(page->presentedViewController());
        EXPECT_EQ(fake->scripts().last(),
                  confirm ? QString(R"(ZVJSBridge_retResultForObjectWithId(9,1,'{"status":"success","token":"tok-8-ps2"}'))")
                          : QString(R"(ZVJSBridge_retResultForObjectWithId(9,1,'{"status":"error"}'))"));
    }
}

TEST_F(PublicServiceScreensTest, ConsentLayoutAtTwoWidths)
{
    struct Row {
        double width;
        double confirmX, cancelX;
    };
    for (const Row& row : {Row{375, 50.625, 204.375}, Row{320, 30, 170}}) {
        SCOPED_TRACE(row.width);
        std::optional<bool> answer;
        auto consent = std::make_shared<ZVPublicServiceAuthorizationViewController>(
            QString("农业气象服务号，为种植户提供每日天气与农事提醒"), QString("file:///etc/passwd"),
            [&](bool ok) { answer = ok; });
        consent->setView(new ui::View(ui::Rect{0, 0, row.width, 667}));
        consent->viewDidLoad();
        EXPECT_EQ(consent->confirmButton()->frame().x, row.confirmX);
        EXPECT_EQ(consent->cancelButton()->frame().x, row.cancelX);
        EXPECT_EQ(consent->confirmButton()->frame().width, 120);
        EXPECT_EQ(consent->protialView()->frame().x, (row.width - 50) / 2);
        EXPECT_TRUE(consent->protialView()->imageURL().isEmpty()) << "only http and https are fetched";
        EXPECT_GT(consent->tipLabel()->frame().height, 20) << "a long name wraps";
        EXPECT_EQ(consent->tipLabel()->frame().y, 152);
        EXPECT_TRUE(ui::snapshot(consent->view(),
                                 QDir::temp().filePath(QString("consent-%1.png").arg(int(row.width)))));
    }
}

}  // namespace
