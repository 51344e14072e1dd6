// The public service page bridge on the fake web view, the page screen's dispatch and
// handlers, and the consent screen's layout and answers.
#include "messaging/client/facade/ZVIMClient.h"
#include "messaging/client/facade/ZVIMInternalClient.h"
#include "messaging/client/records/ZVRecords.h"
#include "messaging/publicservice/ZVJSBridgeWebView.h"
#include "messaging/publicservice/ZVPublicServiceAuthorizationViewController.h"
#include "messaging/publicservice/ZVPublicServiceWebViewController.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Alert.h"
#include "platform/ui/BarItems.h"
#include "platform/ui/Button.h"
#include "platform/ui/EditMenu.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Snapshot.h"
#include "platform/ui/Window.h"
#include "tests/support/OwnFiles.h"

#include <QBuffer>
#include <QDir>
#include <QImage>

#include <gtest/gtest.h>

namespace {

const QString kPage = "http://127.0.0.1:8/ps/page.html";

// Records every notification as an (id, data) pair, and counts load questions, answering each with
// allow.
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

// Returns a solid green PNG, base64-encoded as a page would send it. The 4 by 3 default is the
// size checked after decoding.
QString pngBase64(int width = 4, int height = 3)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::green);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QString::fromLatin1(data.toBase64());
}

// Puts a bridge over a fake web view, with a Listener as its delegate. The view is owned here and
// deleted with the Bridge.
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
        // The bridge fetches a request's data by evaluating this script, so its result must be set
        // before navigating to kPrefix plus the id.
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
    // Each field comes as a type and a value. A number may arrive as text, a boolean as 1 or "0",
    // and an array as objN members put in index order. Fields with an unknown type, no value, a
    // value of the wrong kind or base64 that won't decode are left out.
    const Row rows[] = {
        {"text and number",
         R"({"task":{"type":"string","value":"getToken"},"n":{"type":"number","value":"2.5"}})",
         {{"task", "getToken"}, {"n", 2.5}}},
        {"boolean from a number and a text",
         R"({"a":{"type":"boolean","value":1},"b":{"type":"boolean","value":"0"}})",
         {{"a", true}, {"b", false}}},
        {"unknown kind dropped",
         R"({"x":{"type":"date","value":"1"},"y":{"type":"string","value":"k"}})",
         {{"y", "k"}}},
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
    // A line break after 20 characters must be skipped by the decoder, which still yields the 4 by
    // 3 image.
    b.call("3", QString(R"({"i":{"type":"image","value":"%1"}})").arg(image.left(20) + "\n" + image.mid(20)));
    ASSERT_EQ(b.listener->heard.size(), 1);
    EXPECT_EQ(b.listener->heard[0].second.value("i").value<QImage>().size(), QSize(4, 3)) << "line breaks skipped";

    // A small file may hold a huge picture: one wider than the bound is dropped unread.
    Bridge big;
    // A kMaxImageSide + 1 by 1 image is a small file whose width exceeds the bound. Only the image
    // field is dropped; the text field beside it still arrives.
    big.call("4", QString(R"({"i":{"type":"image","value":"%1"},"s":{"type":"string","value":"k"}})")
                      .arg(pngBase64(ZVJSBridgeWebView::kMaxImageSide + 1, 1)));
    ASSERT_EQ(big.listener->heard.size(), 1);
    EXPECT_EQ(big.listener->heard[0].second, (QVariantMap{{"s", "k"}}));
}

TEST(PublicServiceBridgeTest, OnlyTheOwnPageWithADigitIdIsHeard)
{
    struct Row {
        const char* name;
        QString origin;
        QString id;
    };
    // A request is heard only when the reported origin matches the allowed one and the id is
    // non-empty and all digits.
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
        // Each refusal must come before the fetch script runs, so no evaluated script calls the
        // JSON getter.
        for (const QString& s : b.view->scripts())
            EXPECT_FALSE(s.contains("getJsonString")) << "no data fetched";
    }

    // An ordinary link goes to the delegate; without one it loads.
    Bridge b;
    // With the delegate refusing, an ordinary link is not loaded and the delegate is asked exactly
    // once. Once the delegate is cleared, the same link loads.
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
    // An answer is a call with the id, 1 or 0 for doDelete, and the result JSON in single quotes.
    // In the third row the JSON text a'b\\c\n</script> becomes a\'b\\\\c\\n\x3c/script>:
    // backslashes are doubled, the quote is escaped and < is written as \x3c. A non-digit id gives
    // no script.
    const Row rows[] = {
        {"empty", "7", {}, true, QString("ZVJSBridge_retResultForObjectWithId(7,1,'')")},
        {"plain",
         "7",
         {{"status", "error"}},
         false,
         QString(R"(ZVJSBridge_retResultForObjectWithId(7,0,'{"status":"error"}'))")},
        {"quote, backslash, line break and tag escaped",
         "8",
         {{"t", "a'b\\c\n</script>"}},
         true,
         QString(R"(ZVJSBridge_retResultForObjectWithId(8,1,'{"t":"a\'b\\\\c\\n\x3c/script>"}'))")},
        {"id not digits", "8,0,alert(1)//", {}, true, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ZVJSBridgeWebView::resultScript(row.id, row.result, row.doDelete), row.script);
    }

    Bridge b;
    // The answer is evaluated only once the main queue drains, so the view holds no script right
    // after the call.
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
    // A line break is skipped and empty text gives empty data. A stray *, five characters without
    // padding, or no text at all give nullopt.
    const Row rows[] = {
        {QString("YWJj\nZA=="), QByteArray("abcd")},
        {QString(""), QByteArray()},
        {QString("YW*Jj"), std::nullopt},
        {QString("YWJjZ"), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const Row& row : rows)
        EXPECT_EQ(ZVJSBridgeWebView::dataWithBase64EncodedString(row.text), row.data)
            << row.text.value_or("<none>").toStdString();
}

// ---- the screens ------------------------------------------------------------------------

struct DataSource : ZVPublicServiceDataSource {
    // Handed back at once by the detail lookup; setting it to nullptr tests a token request
    // without details.
    std::shared_ptr<ZVDetailUserInfo> detail;
    // Returned from answersAuthorizationQuestion; false means no consent screen appears before a
    // token request.
    bool asks = true;
    // Counts authorization questions, each answered true at once.
    int questions = 0;
    void getCurrentUserDetailInfoWithCompletion(std::function<void(std::shared_ptr<ZVDetailUserInfo>)> done) override
    {
        done(detail);
    }
    bool answersAuthorizationQuestion() const override { return asks; }
    void isNeedAuthorizationForPublicServiceType(unsigned, const QString&, const QString&,
                                                 std::function<void(bool)> done) override
    {
        ++questions;
        done(true);
    }
};

// Holds stored consent decisions, keyed by a name and an origin joined with @, where 1 means
// agreed and 2 refused, as the tests below write and read them.
const char* kAuth = ZVJSPublicServiceEnableHandler::kAuthorizationKey;

class PublicServiceScreensTest : public ::testing::Test {
protected:
    ui::Window* window = nullptr;
    ui::FakeWebView* fake = nullptr;
    std::shared_ptr<ZVPublicServiceWebViewController> page;
    QStringList uploads;

    // Clears stored decisions, makes every new web view a fake one kept in fake, and swaps in an
    // uploader that records name and data and succeeds at once with tok-1.
    void SetUp() override
    {
        pf::UserDefaults::standardUserDefaults().removeObjectForKey(kAuth);
        ui::WebView::setFactory([this](QWidget* parent) {
            fake = new ui::FakeWebView(parent);
            return fake;
        });
        ZVJSPublicServiceEnableHandler::setUploader(
            [this](const QString& name, const QString& data, auto success, auto) {
                uploads << name + " " + data;
                success("tok-1");
            });
    }
    // Undoes SetUp and the data source, then drains the main queue so work queued by this test
    // does not run in the next one.
    void TearDown() override
    {
        delete window;
        ZVJSPublicServiceEnableHandler::setUploader({});
        ZVIMInternalClient::sharedZVIMInternalClient().setPublicServiceDataSource(nullptr);
        pf::UserDefaults::standardUserDefaults().removeObjectForKey(kAuth);
        ui::WebView::setFactory({});
        pf::drainMainQueue();
    }
    void open(const QString& url = kPage)
    {
        page = ZVPublicServiceWebViewController::initWithURLString(url);
        // Showing the window loads the page, and that is when the factory makes the fake view; the
        // assert below relies on this order.
        window = new ui::Window();
        window->setRootViewController(page);
        window->makeKeyAndVisible();
        ASSERT_TRUE(fake);
        fake->setScriptResult("location.origin", ZVJSBridgeWebView::originOf(QUrl(url)));
    }
    // The page calls with `task`; the last script the page got.
    QString ask(const QString& id, const QString& task)
    {
        // Sends a request whose only field is task and drains the queue so its answer is
        // evaluated. It returns the last answer sent so far, or an empty string if none was ever
        // sent.
        fake->setScriptResult("ZVJSBridge_getJsonStringForObjectWithId(" + id + ")",
                              QString(R"({"task":{"type":"string","value":"%1"}})").arg(task));
        fake->navigate(QUrl(QString(ZVJSBridgeWebView::kPrefix) + id));
        pf::drainMainQueue();
        const QStringList answers = fake->scripts().filter("ZVJSBridge_retResultForObjectWithId");
        return answers.isEmpty() ? QString() : answers.last();
    }
    static QString answer(const QString& id, const QString& json)
    {
        return QString("ZVJSBridge_retResultForObjectWithId(%1,1,'%2')").arg(id, json);
    }
    std::shared_ptr<DataSource> source(bool asks = true)
    {
        auto s = std::make_shared<DataSource>();
        // A user with id u9, a name and an http avatar, registered as the client's data source.
        s->detail = std::make_shared<ZVDetailUserInfo>(QString("u9"), QString("李四"), QString("http://x/p.png"));
        s->asks = asks;
        ZVIMInternalClient::sharedZVIMInternalClient().setPublicServiceDataSource(s);
        return s;
    }
};

TEST_F(PublicServiceScreensTest, TokenRequestsFollowTheHandlerInForce)
{
    // After registerWithClient the client builds this controller type. The page gets the bridge
    // script installed and loads the given address.
    ZVPublicServiceWebViewController::registerWithClient();
    auto made = ZVIMClient::sharedZVIMClient().getPublicServiceWebViewController(kPage);
    ASSERT_TRUE(std::dynamic_pointer_cast<ZVPublicServiceWebViewController>(made));
    open();
    EXPECT_EQ(fake->requestedUrl(), QUrl(kPage));
    EXPECT_EQ(fake->pageScriptList(), QStringList{ZVJSBridgeWebView::bridgeScript()}) << "installed for every page";

    const QString error = R"({"status":"error"})";
    // getToken is refused until a config request has succeeded.
    EXPECT_EQ(ask("1", "getToken"), answer("1", error)) << "before config";
    fake->setScriptResult("ZVJSBridge_getJsonStringForObjectWithId(2)",
                          R"({"task":{"type":"string","value":"config"},"appId":{"type":"string","value":"a1"},)"
                          R"("other":{"type":"string","value":"z"}})");
    fake->navigate(QUrl(QString(ZVJSBridgeWebView::kPrefix) + "2"));
    pf::drainMainQueue();
    EXPECT_EQ(fake->scripts().last(), answer("2", R"({"status":"success"})"));
    // Config keeps only the appId field; the other field is dropped.
    EXPECT_EQ(page->configuration(), (QVariantMap{{"appId", "a1"}}));
    EXPECT_EQ(ask("3", "getToken"), answer("3", error)) << "no data source, as in the app: an answer all the same";
    EXPECT_EQ(ask("4", "somethingElse"), answer("3", error)) << "an unknown task gets no answer";

    // Moving to another page resets the enabled state. getToken then fails even with a data
    // source, and nothing is uploaded.
    EXPECT_TRUE(fake->navigate(QUrl("http://127.0.0.1:8/ps/next.html")));
    EXPECT_EQ(page->currentUrl(), "http://127.0.0.1:8/ps/next.html");
    source();
    EXPECT_EQ(ask("5", "getToken"), answer("5", error)) << "a new page starts disabled";
    EXPECT_TRUE(uploads.isEmpty());

    // Non-web schemes are refused and leave the current address as it was.
    for (const char* refused : {"file:///etc/passwd", "javascript:alert(1)", "ftp://127.0.0.1/x"}) {
        EXPECT_FALSE(fake->navigate(QUrl(refused))) << refused;
        EXPECT_EQ(page->currentUrl(), "http://127.0.0.1:8/ps/next.html");
    }
}

TEST_F(PublicServiceScreensTest, StoredDecisionsCountForTheirOriginOnly)
{
    const QString here = "8sdj@http://127.0.0.1:8";
    struct Row {
        const char* name;
        QVariantMap stored;
        QString expected;
        bool asked;
    };
    // A stored refusal answers with code -1, and an agreement answers with the uploaded token,
    // both without asking. An entry with no origin or with another origin does not count, so the
    // consent screen appears and the data source is asked once.
    const Row rows[] = {
        {"refused here", {{here, 2}}, R"({"data":{"code":-1,"msg":"用户不同意"},"status":"error"})", false},
        {"agreed here", {{here, 1}}, R"({"data":{"token":"tok-1"},"status":"success"})", false},
        {"agreed without an origin", {{"8sdj", 1}}, "", true},
        {"agreed for another origin", {{"8sdj@http://127.0.0.1:9", 1}}, "", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        pf::UserDefaults::standardUserDefaults().setObject(row.stored, kAuth);
        auto s = source();
        open();
        ask("1", "config");
        const QString last = ask("2", "getToken");
        auto consent =
            std::dynamic_pointer_cast<ZVPublicServiceAuthorizationViewController>(page->presentedViewController());
        EXPECT_EQ(bool(consent), row.asked);
        EXPECT_EQ(s->questions, row.asked ? 1 : 0);
        if (!row.asked) {
            EXPECT_EQ(last, answer("2", row.expected));
            // An upload, of the name as JSON, happens only when a token is granted.
            EXPECT_EQ(uploads, row.expected.contains("tok") ? QStringList{R"(8sdj {"name":"李四"})"} : QStringList{});
        }
        uploads.clear();
        // Closing the window between rows lets the next row open a fresh page.
        delete window;
        window = nullptr;
        pf::drainMainQueue();
    }
}

TEST_F(PublicServiceScreensTest, ConsentIsStoredPerOriginBesideOtherDecisions)
{
    // An agreement stored under another name at the same origin does not cover this page, so
    // consent is still asked.
    pf::UserDefaults::standardUserDefaults().setObject(QVariantMap{{"7ps1@http://127.0.0.1:8", 1}}, kAuth);
    source();
    open();
    ask("1", "config");
    ask("2", "getToken");
    auto consent =
        std::dynamic_pointer_cast<ZVPublicServiceAuthorizationViewController>(page->presentedViewController());
    ASSERT_TRUE(consent);
    EXPECT_EQ(consent->serviceName(), "祖沃测试公众号");
    consent->confirmButton()->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
    pf::drainMainQueue();
    EXPECT_EQ(fake->scripts().last(), answer("2", R"({"data":{"token":"tok-1"},"status":"success"})"));
    // Reloading the defaults shows the new decision was written out beside the older one.
    pf::UserDefaults::resetStandardUserDefaults();  // as a restarted app reads it
    EXPECT_EQ(pf::UserDefaults::standardUserDefaults().dictionaryForKey(kAuth),
              (QVariantMap{{"7ps1@http://127.0.0.1:8", 1}, {"8sdj@http://127.0.0.1:8", 1}}));

    // Another origin is asked again; a refusal there is kept beside the agreement.
    EXPECT_TRUE(fake->navigate(QUrl("https://127.0.0.1:9/elsewhere")));
    fake->setScriptResult("location.origin", "https://127.0.0.1:9");
    ask("3", "config");
    ask("4", "getToken");
    consent = std::dynamic_pointer_cast<ZVPublicServiceAuthorizationViewController>(page->presentedViewController());
    ASSERT_TRUE(consent);
    consent->cancelButton()->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
    pf::drainMainQueue();
    EXPECT_EQ(fake->scripts().last(), answer("4", R"({"status":"error"})"));
    EXPECT_EQ(pf::UserDefaults::standardUserDefaults().dictionaryForKey(kAuth).value("8sdj@https://127.0.0.1:9"), 2);
    EXPECT_EQ(uploads.size(), 1);
}

TEST_F(PublicServiceScreensTest, ATokenIsNotGivenToAPageThatMovedOnOrWithoutDetails)
{
    auto s = source(false);
    std::function<void(const QString&)> pending;
    ZVJSPublicServiceEnableHandler::setUploader(
        [&](const QString&, const QString&, auto success, auto) { pending = success; });
    open();
    ask("1", "config");
    ask("2", "getToken");
    EXPECT_FALSE(page->presentedViewController()) << "a source that does not ask: no consent screen";
    ASSERT_TRUE(pending);
    // The page moves to another origin while the upload is pending, so finishing it must not hand
    // the token to the new page.
    fake->navigate(QUrl("http://127.0.0.1:7/other"));
    const int scripts = fake->scripts().size();
    pending("tok-2");
    pf::drainMainQueue();
    EXPECT_EQ(fake->scripts().size(), scripts) << "the token stays with the app";

    // Without user details the request is answered with an error.
    s->detail = nullptr;
    fake->setScriptResult("location.origin", "http://127.0.0.1:7");
    ask("3", "config");
    EXPECT_EQ(ask("4", "getToken"), answer("4", R"({"status":"error"})")) << "no details";
}

TEST_F(PublicServiceScreensTest, ProgressTitleAndOptionSheet)
{
    // A fake clock lets the delay before the progress bar hides be stepped by hand.
    pf::ScopedFakeClock clock;
    open();
    EXPECT_FALSE(page->progressView()->isHidden());
    ASSERT_TRUE(page->navigationItem()->rightBarButtonItem());
    fake->setScriptResult("document.title", "农事提醒");
    EXPECT_EQ(fake->loadCount(), 1);
    // The fake view reports 0.8 once loading starts and 1.0 when it finishes.
    EXPECT_EQ(page->progress(), 0.8) << "started";
    fake->finishLoad();
    pf::drainMainQueue();
    EXPECT_EQ(page->progress(), 1.0);
    EXPECT_EQ(page->title(), "农事提醒");
    EXPECT_FALSE(page->progressView()->isHidden());
    // Advancing 300 hides the bar, and it stays hidden on later navigations.
    clock->advance(300);
    pf::drainMainQueue();
    EXPECT_TRUE(page->progressView()->isHidden());
    fake->navigate(QUrl("http://127.0.0.1:8/ps/second.html"));
    EXPECT_TRUE(page->progressView()->isHidden()) << "never shown again";

    page->showOptionSheet();
    auto* sheet = ui::AlertBase::topAlert();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->buttonTitles(), (QStringList{"在浏览器中打开", "复制链接", "取消"}));
    EXPECT_TRUE(ui::snapshot(window, farmlink::test::ownFilePath("public-service-sheet.png")));
    // After the press, the pasteboard must hold the second page's address.
    ASSERT_TRUE(sheet->pressButton("复制链接"));
    pf::drainMainQueue();
    EXPECT_EQ(ui::Pasteboard::generalPasteboard().string(), "http://127.0.0.1:8/ps/second.html")
        << "the latest address, not the first";
}

TEST_F(PublicServiceScreensTest, ConsentLayoutAtTwoWidths)
{
    struct Row {
        double width;
        double confirmX, cancelX;
    };
    // Both rows have symmetric margins: at 375, 50.625 + 120 + 33.75 + 120 + 50.625 = 375; at 320,
    // 30 + 120 + 20 + 120 + 30 = 320. The 50-wide avatar is centred, at (375 - 50) / 2 = 162.5.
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
        // A file: address given as the avatar is not set on the image view.
        EXPECT_TRUE(consent->protialView()->imageURL().isEmpty()) << "only http and https are fetched";
        EXPECT_GT(consent->tipLabel()->frame().height, 20) << "a long name wraps";
        EXPECT_EQ(consent->tipLabel()->frame().y, 152);
        EXPECT_TRUE(
            ui::snapshot(consent->view(), farmlink::test::ownFilePath(QString("consent-%1.png").arg(int(row.width)))));
    }
}

}  // namespace
