/*
 * Drives the article detail screen against a stub server and checks what it shows and sends. Each
 * screen test queues a canned "newsdetailjk" reply, pushes a WenZhangXiangqingController onto a
 * navigation stack and waits for the request and the parsed meta. It then drives the body cell's
 * fake web view, setting a scroll height and finishing or failing the load. The checks cover
 * sections, headers, heights, notices, like and collect, tag and author pages, sharing and the
 * comment composer. The fixture's open and openWhole hold the push-then-wait order every case
 * depends on, and nav_ keeps the stack alive between steps. Two standalone tests cover the
 * toolbar's layout and count titles and the tag strip's buttons.
 */
#include "app/AppDelegate.h"
#include "features/chat/GeRenZhuYeViewController.h"
#include "features/companies/ChanPinHomeViewController.h"
#include "features/companies/QiYeZhuYeViewController.h"
#include "features/news/CommentViewController.h"
#include "features/news/DingYueXiangQingViewController.h"
#include "features/news/WenZhangToolBar.h"
#include "features/news/WenZhangXiangqingController.h"
#include "platform/services/ShareService.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/WebEngineModule.h"
#include "tests/features/news/NewsFixture.h"
#include "tests/support/ui/HandAnimationClock.h"
#include "tests/support/ui/ListTestHelpers.h"

namespace newstest {
namespace {

// Builds one comment record in the reply's shape; the user name is derived from uid, and the time
// is fixed so every comment carries the same ctime.
QJsonObject comment(const QString& id, const QString& uid, const QString& content)
{
    return QJsonObject{
        {"comment_id", id}, {"uid", uid}, {"uname", "用户" + uid}, {"content", content}, {"ctime", "1765500000"}};
}

// Builds a whole newsdetailjk reply. The meta has a title, an HTML body with one image,
// vote_number "12" and both flags false. It is followed by `comments` comment rows and, if tags is
// set, three tags, one for each topic_type the screen branches on ("tag", "company" and empty with
// a product_id). metaExtra adds meta fields or overwrites existing ones, e.g.
// {{"comment_number","5"}} gives the article its own count.
QJsonObject articleReply(int comments = 3, bool tags = true, const QJsonObject& metaExtra = {})
{
    QJsonObject meta{{"news_id", "2060"},
                     {"news_title", "小麦春季田间管理要点"},
                     {"created", "1765490000"},
                     {"from", "农民日报"},
                     {"news_content", "<p>正文</p><img src=\"http://127.0.0.1:1/a.png\">"},
                     {"vote_number", "12"},
                     {"hits", "345"},
                     {"iscollect", false},
                     {"islike", false}};
    // QJsonObject::insert replaces an existing key, so a case can override vote_number, islike or
    // news_content as well as add fields.
    for (auto it = metaExtra.begin(); it != metaExtra.end(); ++it)
        meta.insert(it.key(), it.value());
    QJsonArray list;
    for (int i = 0; i < comments; ++i)
        list.append(comment(QString::number(i + 1), i % 2 ? "10000001" : "10000000", "<span>评论</span>"));
    QJsonArray tagList;
    // Tag order is the row order in section 1: the tap cases use row 0 as the topic, row 1 as the
    // company and row 2 as the product.
    if (tags)
        tagList = QJsonArray{QJsonObject{{"name", "小麦"}, {"ncrid", "31"}, {"topic_type", "tag"}},
                             QJsonObject{{"name", "丰收种业"}, {"ncrid", "8001"}, {"topic_type", "company"}},
                             QJsonObject{{"name", "复合肥"}, {"product_id", "501"}, {"topic_type", ""}}};
    // votes is always empty; with tags false, tag is an empty array, which the "bare" case expects
    // to give no tag rows and an empty header.
    return QJsonObject{{"message", "ok"}, {"meta", meta}, {"comment", list}, {"votes", QJsonArray{}}, {"tag", tagList}};
}

class ArticleScreenTest : public NewsScreenTest {
protected:
    // ShareService and ProgressHUD are shared singletons, so they are reset for each test;
    // otherwise one test's share requests or HUD text would be seen by the next.
    void SetUp() override
    {
        NewsScreenTest::SetUp();
        // Company and product pages come through the app's makers.
        AppDelegate::installShellScreens();
        pf::ShareService::shared().reset();
        ui::ProgressHUD::reset();
    }
    void TearDown() override
    {
        // Drops the fixture's reference to the stack before the base fixture tears down, so
        // screens pushed during the test are not held past it by this member.
        nav_.reset();
        NewsScreenTest::TearDown();
    }
    // Queues the reply, then pushes a fresh article with the given id. The stack is created on
    // first use with a blank root, and later calls push onto the same stack. The body page is left
    // unloaded, so bodyShown is still false on return.
    std::shared_ptr<WenZhangXiangqingController> open(const QJsonObject& reply, const QString& id = "2060")
    {
        server_.queueReply("News", "newsdetailjk", StubReply::json(reply));
        auto article = std::make_shared<WenZhangXiangqingController>();
        article->setID(id);
        if (!nav_)
            nav_ = showInNavigation(std::make_shared<ui::ViewController>());
        // The count is taken before the push so the wait below sees this article's own request,
        // not ones earlier articles on the stack already logged.
        const size_t before = server_.requestsFor("News", "newsdetailjk").size();
        nav_->pushViewController(article, false);
        uitest::settle();
        EXPECT_TRUE(uitest::waitFor([&] { return server_.requestsFor("News", "newsdetailjk").size() > before; }));
        // The result is not checked: either the meta parsed or a failure HUD showed. Callers
        // assert metaM themselves, so an article whose request failed is still returned.
        uitest::waitFor([&] { return article->metaM() != nullptr || ui::ProgressHUD::isVisible(); });
        return article;
    }
    // The article as a person meets it once its body's page has loaded (of height 0).
    std::shared_ptr<WenZhangXiangqingController> openWhole(const QJsonObject& reply, const QString& id = "2060")
    {
        // When the body cell has no fake web view yet, no load is finished here and the wait below
        // passes or fails on whatever the screen does next.
        auto article = open(reply, id);
        if (auto* web = page(article.get()))
            web->finishLoad();
        EXPECT_TRUE(uitest::waitFor([&] { return article->bodyShown(); }));
        return article;
    }
    // Section 0 row 0 is the cell holding the title, date, body page and share row; the cast
    // yields null if no cell is made for that row or it is another type.
    static MetaCell* bodyCell(WenZhangXiangqingController* a)
    {
        return dynamic_cast<MetaCell*>(a->tableView()->cellForRowAtIndexPath({0, 0}));
    }
    // Null when there is no body cell or its web view is not the recording FakeWebView, so callers
    // must check before driving the load.
    static ui::FakeWebView* page(WenZhangXiangqingController* a)
    {
        auto* cell = bodyCell(a);
        return cell ? dynamic_cast<ui::FakeWebView*>(cell->webView()) : nullptr;
    }
    // Used after a tap to see which screen was pushed; it is valid only while nav_ is set.
    ui::ViewController* top() const { return nav_->topViewController().get(); }

    std::shared_ptr<ui::NavigationController> nav_;
};

// Every reply gives three sections: one body row, the tag rows and the comment rows. A reply with
// 12,000 comments keeps 10,000 rows and shows the cut notice. The comment header takes the
// article's comment_number when present ("12000个评论", or "5个评论" over three listed rows); without it
// a cut list reads "10000+个评论".
TEST_F(ArticleScreenTest, SectionsAndHeadersFollowTheReply)
{
    const struct {
        const char* name;
        QJsonObject reply;
        int tags, comments;
        const char* tagHeader;
        const char* commentHeader;
        bool cutNotice;
    } cases[] = {
        {"bare", articleReply(0, false), 0, 0, "", "", false},
        {"full", articleReply(3, true), 3, 3, "相关标签", "3个评论", false},
        {"the article's own count", articleReply(3, true, {{"comment_number", "5"}}), 3, 3, "相关标签", "5个评论",
         false},
        {"no lists", QJsonObject{{"meta", QJsonObject{{"news_id", "1"}}}}, 0, 0, "", "", false},
        // A reply cut at the bound: the rows kept show, the count is never theirs as if whole.
        {"12,000 comments counted by the article", articleReply(12000, true, {{"comment_number", "12000"}}), 3, 10000,
         "相关标签", "12000个评论", true},
        {"12,000 comments, no count", articleReply(12000, true), 3, 10000, "相关标签", "10000+个评论", true},
    };
    for (const auto& c : cases) {
        // The HUD is reset per case so the notice check sees only this case's text; the stack is
        // reused, each case pushing another article on top.
        ui::ProgressHUD::reset();
        auto a = openWhole(c.reply);
        ASSERT_TRUE(a->metaM()) << c.name;
        ui::TableView* t = a->tableView();
        EXPECT_EQ(t->numberOfSections(), 3) << c.name;
        EXPECT_EQ(t->numberOfRowsInSection(0), 1) << c.name;
        EXPECT_EQ(t->numberOfRowsInSection(1), c.tags) << c.name;
        EXPECT_EQ(t->numberOfRowsInSection(2), c.comments) << c.name;
        EXPECT_EQ(a->titleForHeaderInSection(t, 1), QString::fromUtf8(c.tagHeader)) << c.name;
        EXPECT_EQ(a->titleForHeaderInSection(t, 2), QString::fromUtf8(c.commentHeader)) << c.name;
        // The cut notice must appear for exactly the two cut cases and never for a whole list.
        EXPECT_EQ(ui::ProgressHUD::lastText() == QStringLiteral("只显示前10000条！"), c.cutNotice) << c.name;
    }
    // Only the last article's request is checked: a POST whose query carries the article id, the
    // signed-in kUid and the action name.
    const LoggedRequest r = server_.requestsFor("News", "newsdetailjk").back();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.queryValue("id"), "2060");
    EXPECT_EQ(r.queryValue("uid"), kUid);
    EXPECT_EQ(r.queryValue("act"), "newsdetailjk");
}

// A cut article's notice goes with the article: popped at once after its notice, or
// popped before its reply came, the screen below shows none.
TEST_F(ArticleScreenTest, APoppedArticleTakesItsCutNoticeAlong)
{
    const QString cut = QStringLiteral("只显示前10000条！");
    // The first half pops an article right after its cut notice showed, and the notice must be
    // gone from the screen below.
    auto article = openWhole(articleReply(12000, true));
    ASSERT_EQ(ui::ProgressHUD::text(), cut);
    nav_->popViewControllerAnimated(false);
    uitest::settle();
    EXPECT_FALSE(ui::ProgressHUD::isVisible()) << ui::ProgressHUD::text().toStdString();

    // The reply reaches the article a turn after its pop, while it is still kept.
    ui::ProgressHUD::reset();
    // Holding replies keeps the queued detail reply back until it is released, so the article is
    // popped while its request is still out.
    server_.holdReplies();
    server_.queueReply("News", "newsdetailjk", StubReply::json(articleReply(12000, true)));
    auto late = std::make_shared<WenZhangXiangqingController>();
    late->setID("2061");
    const size_t before = server_.requestsFor("News", "newsdetailjk").size();
    nav_->pushViewController(late, false);
    ASSERT_TRUE(uitest::waitFor([&] { return server_.requestsFor("News", "newsdetailjk").size() > before; }));
    nav_->popViewControllerAnimated(false);
    uitest::settle();
    server_.releaseReplies();
    // The test's shared_ptr keeps the popped article alive, so it still parses the late reply; the
    // check after it is that its notice never reaches the root screen.
    ASSERT_TRUE(uitest::waitFor([&] { return late->metaM() != nullptr; }));
    uitest::settle();
    EXPECT_FALSE(ui::ProgressHUD::isVisible()) << ui::ProgressHUD::text().toStdString();
    // Only the blank root remains after both pops.
    EXPECT_EQ(nav_->viewControllers().size(), 1u);
}

// A few comments are measured as the article opens, so its end is known; of thousands, a
// comment far from sight is measured only once it is scrolled to.
TEST_F(ArticleScreenTest, ThousandsOfCommentsAreMeasuredAsTheyComeNear)
{
    // A long text gives each comment a measured height above a single line; the index appended to
    // it keeps every text distinct.
    const QString text = QStringLiteral("这个方法好，我们村去年就是这么管的，返青期追肥要看苗情，弱苗早追，旺苗晚追。");
    // For these two counts, an exact last-row height is expected for 3 comments before any
    // scrolling, and not expected for 2000. That marks which lists are measured whole as the
    // article opens.
    for (const int comments : {3, 2000}) {
        SCOPED_TRACE(comments);
        QJsonObject reply = articleReply(0, false);
        QJsonArray list;
        for (int i = 0; i < comments; ++i)
            list.append(comment(QString::number(i + 1), "10000001", text + QString::number(i)));
        reply.insert("comment", list);
        auto a = openWhole(reply);
        // The comment list may fill after the body shows, so its size is awaited before the last
        // row is looked at.
        ASSERT_TRUE(uitest::waitFor([&] { return a->commentArray().size() == size_t(comments); }));
        uitest::settle();
        ui::TableView* table = a->tableView();
        const ui::IndexPath last{WenZhangXiangqingController::Comments, comments - 1};
        // The last comment's own measured height; the helper then checks the row is shown at that
        // height once it is brought into view.
        const double own = a->commentArray().back()->cellHeight();
        EXPECT_EQ(table->rectForRowAtIndexPath(last).height == own, comments < 200);
        uitest::expectRowShownAtItsHeight(table, last, own);
        // Each article is popped so the next count starts again from the root.
        nav_->popViewControllerAnimated(false);
        uitest::settle();
    }
}

// Refused, non-object meta, HTTP 500, malformed JSON, a dropped connection and an empty 200 must
// all end alike: no meta, no comment rows and the same failure HUD text.
TEST_F(ArticleScreenTest, FailedOrRefusedArticleRequests)
{
    // Refused, failed or unreadable: the screen says so the same way.
    const struct {
        const char* name;
        StubReply reply;
    } cases[] = {
        {"error reply", StubReply::json(QJsonObject{{"message", "error"}})},
        {"meta not an object", StubReply::json(QJsonObject{{"meta", "x"}})},
        {"HTTP 500", StubReply::json(articleReply(), 500)},
        {"malformed", StubReply::raw("{\"meta\":", "text/html")},
        {"dropped", StubReply::dropped()},
        {"an empty 200", StubReply::raw("", "text/html")},
    };
    for (const auto& c : cases) {
        ui::ProgressHUD::reset();
        server_.queueReply("News", "newsdetailjk", c.reply);
        auto a = std::make_shared<WenZhangXiangqingController>();
        a->setID("9");
        // Each case gets a new stack with the article as its root, so showing it starts the
        // request without an open() wait.
        nav_ = showInNavigation(a);
        // Waits for any HUD text, then compares it, so a wrong message fails the equality check
        // rather than timing out.
        ASSERT_TRUE(uitest::waitFor([] { return !ui::ProgressHUD::lastText().isEmpty(); })) << c.name;
        EXPECT_FALSE(a->metaM()) << c.name;
        EXPECT_EQ(a->tableView()->numberOfRowsInSection(2), 0) << c.name;
        EXPECT_EQ(ui::ProgressHUD::lastText(), "获取失败") << c.name;
        // Releasing the stack and settling lets the previous article go before the next case
        // queues its reply.
        nav_.reset();
        uitest::settle();
    }
}

TEST_F(ArticleScreenTest, BodyReportsItsHeightOnlyWhenItChanges)
{
    // open() leaves the body page unloaded, so its load settings and navigation policy can be
    // checked before any height is reported.
    auto a = open(articleReply());
    ui::FakeWebView* web = page(a.get());
    ASSERT_TRUE(web);
    EXPECT_FALSE(web->pageScriptsEnabled());
    EXPECT_FALSE(web->isScrollEnabled());
    // The body is loaded with an image max-width style put in front of the reply's HTML and with
    // an empty base URL.
    EXPECT_TRUE(web->loadedHTML().startsWith("<style>img{max-width: 355.000000px;height: auto;}</style><p>正文</p>"));
    EXPECT_TRUE(web->baseUrl().isEmpty());
    // Only the cell's own load: nothing the page starts, of any kind.
    for (auto kind :
         {ui::WebNavigationType::LinkClicked, ui::WebNavigationType::FormSubmitted, ui::WebNavigationType::BackForward,
          ui::WebNavigationType::Reload, ui::WebNavigationType::FormResubmitted, ui::WebNavigationType::Other,
          ui::WebNavigationType::Typed, ui::WebNavigationType::Redirect, ui::WebNavigationType::SubFrame})
        EXPECT_FALSE(web->navigate(QUrl("http://127.0.0.1:1/elsewhere"), kind)) << int(kind);

    // The fake answers the page's height script with 500, standing for a body 500 units tall.
    web->setScriptResult("document.documentElement.scrollHeight", 500);
    web->finishLoad();
    ASSERT_TRUE(uitest::waitFor([&] { return a->bodyShown(); }));
    const double total = a->cellHeight();
    EXPECT_EQ(a->metaM()->cellHeight, total);
    // A lower bound only: the cell adds the title, date and share row to the body's 500.
    EXPECT_GT(total, 500 + 120 + 50);
    // After the load, the first script the app runs on the page works on document.images.
    EXPECT_TRUE(web->appScripts().first().contains("document.images"));

    // The reload that followed gives the same page again; its measure reports nothing.
    web = page(a.get());
    ASSERT_TRUE(web);
    int reports = 0;
    // The counter's address is the observer key; it is removed at the end so no later post touches
    // this local.
    pf::NotificationCenter::defaultCenter().addObserver(&reports, "UIRefreshTableViewNotification",
                                                        [&](const pf::Notification&) { ++reports; });
    web->setScriptResult("document.documentElement.scrollHeight", 500);
    web->finishLoad();
    uitest::settle();
    // Reporting the same 500 again must post no refresh notification.
    EXPECT_EQ(reports, 0);
    web->setScriptResult("document.documentElement.scrollHeight", 700);
    web->finishLoad();
    ASSERT_TRUE(uitest::waitFor([&] { return reports == 1; }));
    // 700 − 500 = 200, and the cell grows by exactly that, so the parts around the body keep their
    // size.
    EXPECT_EQ(a->cellHeight(), total + 200);
    pf::NotificationCenter::defaultCenter().removeObserver(&reports);
}

// The page is drawn once, with its body: until the body has measured itself the title
// and date show alone (no share row, tags or comments under them to jump down), then all
// of it at once, the title where it was. A body too big for the engine says so instead
// of leaving the screen blank, and a body that fails to load still lets the rest show.
TEST_F(ArticleScreenTest, ThePageShowsOnceWithItsBodyAndAnOversizedBodySaysItCannotShow)
{
    const struct {
        const char* name;
        QString content;
        bool readable;
        bool fails;
    } cases[] = {
        {"a usual body", "<p>正文</p>", true, false},
        {"a body that fails to load", "<p>正文</p>", true, true},
        {"just under the limit", "<p>" + QString(int(MetaCell::kMaxBodyBytes) - 200, 'a') + "</p>", true, false},
        {"over the limit in Chinese", "<p>" + QString(int(MetaCell::kMaxBodyBytes) / 2, QChar(0x9EA6)) + "</p>", false,
         false},
        {"5 MB", "<p>" + QString(5 << 20, 'a') + "</p>", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto a = open(articleReply(3, true, {{"news_content", c.content}}));
        ui::FakeWebView* web = page(a.get());
        ASSERT_TRUE(web);
        MetaCell* cell = bodyCell(a.get());
        ASSERT_TRUE(cell);
        ui::TableView* t = a->tableView();
        // Before the body finished: the title and date, nothing under them.
        EXPECT_FALSE(a->bodyShown());
        EXPECT_GT(cell->titleLab()->frame().height, 0);
        EXPECT_GT(cell->timeLabel()->frame().maxY(), cell->titleLab()->frame().maxY());
        EXPECT_TRUE(cell->shareView()->isHidden());
        EXPECT_LT(a->cellHeight(), cell->timeLabel()->frame().maxY() + 50);
        EXPECT_EQ(t->numberOfRowsInSection(1), 0);
        EXPECT_EQ(t->numberOfRowsInSection(2), 0);
        EXPECT_TRUE(a->titleForHeaderInSection(t, 2).isEmpty());
        // The title frame is kept so it can be compared after the body shows, proving the title
        // does not move.
        const ui::Rect title = cell->titleLab()->frame();
        // An oversized body loads the unreadable-body text instead; a readable one loads its
        // content plus the prepended style, so the HTML is longer than the content.
        EXPECT_EQ(web->loadedHTML().contains(QString::fromUtf8(MetaCell::kUnreadableBody)), !c.readable);
        EXPECT_EQ(web->loadedHTML().size() > c.content.size(), c.readable);

        web->setScriptResult("document.documentElement.scrollHeight", 400);
        // Both a failed and a finished load must end in bodyShown, so a failing body still lets
        // the tags and comments show.
        c.fails ? web->failLoad() : web->finishLoad();
        ASSERT_TRUE(uitest::waitFor([&] { return a->bodyShown(); }));
        uitest::settle();
        cell = bodyCell(a.get());
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->titleLab()->frame(), title);
        EXPECT_FALSE(cell->shareView()->isHidden());
        // A failed body leaves a line saying so in its place.
        EXPECT_EQ(cell->shareView()->y(),
                  cell->timeLabel()->frame().maxY() + 15 + (c.fails ? MetaCell::kNoticeHeight : 400));
        EXPECT_EQ(cell->noticeLabel() && !cell->noticeLabel()->isHidden(), c.fails);
        if (c.fails) {
            EXPECT_EQ(cell->noticeLabel()->text(), "正文无法显示");
        }
        EXPECT_EQ(t->numberOfRowsInSection(1), 3);
        EXPECT_EQ(t->numberOfRowsInSection(2), 3);
        EXPECT_EQ(a->titleForHeaderInSection(t, 2), "3个评论");
        // Each case's article is released before the next one opens on a new stack.
        nav_.reset();
        uitest::settle();
    }
}

// The first article slides in at once with its title: its body's page, whose making
// starts the web engine and holds the main thread meanwhile, is made once the screen is
// in. With the engine up, a later article's page is made as its reply comes.
TEST_F(ArticleScreenTest, TheFirstArticleSlidesInBeforeItsPageStartsTheWebEngine)
{
    // The engine set up as the app does, from a module that does not load here: the
    // first view is where it would start, and then falls back to a plain one.
    ui::loadWebEngineOnFirstView(QStringLiteral("no-such-web-engine-module.so"), {});
    // Until the first web view is made, making one is expected to start the engine; the module
    // path cannot load, so that start fails.
    ASSERT_TRUE(ui::webViewStartsEngine());
    nav_ = showInNavigation(std::make_shared<ui::ViewController>());
    // The first pass is the article whose page would start the engine; the second runs after the
    // engine attempt, so its page is made as its reply arrives.
    for (const bool startsEngine : {true, false}) {
        SCOPED_TRACE(startsEngine ? "the first article" : "a later article");
        server_.queueReply("News", "newsdetailjk", StubReply::json(articleReply()));
        auto article = std::make_shared<WenZhangXiangqingController>();
        article->setID("2060");
        // With instant animation off, the push slides on the hand clock; 100 units in, the slide
        // is still running while the reply is parsed.
        uitest::HandAnimationClock clock;
        ui::Animation::setInstant(false);
        nav_->pushViewController(article, true);
        uitest::settle();
        clock.advanceBy(100);
        ASSERT_TRUE(uitest::waitFor([&] { return article->metaM() != nullptr; }));
        ASSERT_GE(ui::Animation::runningCount(), 1);
        MetaCell* cell = bodyCell(article.get());
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->titleLab()->text(), "小麦春季田间管理要点");
        // The first article has its title laid out but no page yet during the slide; a later one
        // already has its page.
        EXPECT_EQ(cell->webView() == nullptr, startsEngine);

        // A further 300 units take the slide past its end, after which the first article's page is
        // made.
        clock.advanceBy(300);
        // The first page stands in while the module loads; here it fails to, and every
        // article, the first and a later one, says its body cannot show at once rather
        // than waiting for it.
        ASSERT_TRUE(uitest::waitFor([&] { return cell->webView() != nullptr; }));
        EXPECT_TRUE(cell->webView()->loadedHTML().contains("<p>正文</p>"));
        // Once the module has failed to load, making a web view no longer counts as starting the
        // engine.
        EXPECT_TRUE(uitest::waitFor([] { return !ui::webViewStartsEngine(); }));
        ASSERT_TRUE(uitest::waitFor([&] { return article->bodyShown(); }));
        // Told by the failed load: the wait for a body that never reports shows no line.
        cell = bodyCell(article.get());
        ASSERT_TRUE(cell && cell->noticeLabel());
        EXPECT_FALSE(cell->noticeLabel()->isHidden());
        EXPECT_EQ(cell->noticeLabel()->text(), "正文无法显示");
        // Instant animation is turned back on before the pop so the pop and the next pass do not
        // wait on the hand clock.
        ui::Animation::setInstant(true);
        nav_->popViewControllerAnimated(false);
        uitest::settle();
    }
    // Plain recording views again for the tests after.
    ui::WebView::setFactory({});
}

// Reported heights of 300 and 900 must give the second article a cell 600 taller, while the first
// keeps its own height; one article's measure must not change another's.
TEST_F(ArticleScreenTest, TwoArticlesOnOneStackKeepTheirOwnHeights)
{
    auto first = open(articleReply());
    page(first.get())->setScriptResult("document.documentElement.scrollHeight", 300);
    page(first.get())->finishLoad();
    ASSERT_TRUE(uitest::waitFor([&] { return first->bodyShown(); }));
    const double firstHeight = first->cellHeight();

    auto second = open(articleReply(), "2059");
    page(second.get())->setScriptResult("document.documentElement.scrollHeight", 900);
    page(second.get())->finishLoad();
    ASSERT_TRUE(uitest::waitFor([&] { return second->bodyShown(); }));
    EXPECT_EQ(second->cellHeight(), firstHeight + 600);
    EXPECT_EQ(first->cellHeight(), firstHeight);
}

// type 0 is the like button (btnArr index 0), 1 the collect button. The request carries the flag
// as it was before the tap, and the reply's flag sets the new state, HUD text and count. Tracing
// the count from 12: an accepted like gives 13, an unlike gives 11, and a refused or repeated like
// stays 12. "abc" counts as 0, so a like gives 1, and unliking from 0 stays at 0. A reply without
// the flag leaves everything unchanged and shows no HUD. Collecting never moves the count.
TEST_F(ArticleScreenTest, LikeAndCollectFollowTheReply)
{
    const struct {
        const char* name;
        int type;
        QJsonObject meta;
        QJsonObject reply;
        bool on;
        const char* count;
        const char* hud;
    } cases[] = {
        {"like", 0, {}, {{"islike", true}}, true, "13", "已赞"},
        {"unlike", 0, {{"islike", true}}, {{"islike", false}}, false, "11", "已取消赞"},
        {"like refused", 0, {}, {{"islike", false}}, false, "12", "已取消赞"},
        {"like again", 0, {{"islike", true}}, {{"islike", true}}, true, "12", "已赞"},
        {"not a number", 0, {{"vote_number", "abc"}}, {{"islike", "1"}}, true, "1", "已赞"},
        {"never below 0", 0, {{"vote_number", "0"}, {"islike", true}}, {{"islike", 0}}, false, "0", "已取消赞"},
        {"no flag in reply", 0, {}, {{"message", "ok"}}, false, "12", ""},
        {"collect", 1, {}, {{"iscollect", true}}, true, "12", "已收藏"},
        {"uncollect", 1, {{"iscollect", true}}, {{"iscollect", false}}, false, "12", "已取消收藏"},
        {"collect refused", 1, {}, {{"iscollect", false}}, false, "12", "已取消收藏"},
    };
    for (const auto& c : cases) {
        // Each case opens a new stack and clears the HUD, so its meta starts from articleReply
        // plus the case's fields.
        nav_.reset();
        ui::ProgressHUD::reset();
        auto a = open(articleReply(0, false, c.meta));
        ASSERT_TRUE(a->metaM()) << c.name;
        const bool before = c.type == 0 ? a->metaM()->islike : a->metaM()->iscollect;
        const char* action = c.type == 0 ? "likejk" : "collectjk";
        server_.queueReply("News", action, StubReply::json(c.reply));
        const size_t sent = server_.requestsFor("News", action).size();
        ui::Button* button = a->toolbar()->btnArr().at(c.type);
        ASSERT_TRUE(uitest::tap(button)) << c.name;
        ASSERT_TRUE(uitest::waitFor([&] { return server_.requestsFor("News", action).size() > sent; })) << c.name;
        const LoggedRequest r = server_.requestsFor("News", action).back();
        const char* flag = c.type == 0 ? "islike" : "iscollect";
        EXPECT_EQ(r.json.toObject().value(flag), QJsonValue(before)) << c.name;
        EXPECT_EQ(r.json.toObject().value("news_id").toString(), "2060") << c.name;
        EXPECT_EQ(r.json.toObject().value("uid").toString(), kUid) << c.name;
        // When no HUD is expected, waiting for the reply to be handled keeps the state checks from
        // running before the reply is applied.
        if (*c.hud)
            ASSERT_TRUE(uitest::waitFor([] { return ui::ProgressHUD::isVisible(); })) << c.name;
        else
            ASSERT_TRUE(uitest::waitForRepliesHandled()) << c.name;
        EXPECT_EQ(ui::ProgressHUD::lastText(), QString::fromUtf8(c.hud)) << c.name;
        EXPECT_EQ(c.type == 0 ? a->metaM()->islike : a->metaM()->iscollect, c.on) << c.name;
        EXPECT_EQ(button->isSelected(), c.on) << c.name;
        // The like button's title is checked for collect cases too, to show collecting leaves the
        // vote count alone.
        EXPECT_EQ(a->toolbar()->likeBtn()->title(ui::ControlStateNormal), QString::fromUtf8(c.count)) << c.name;
    }
}

TEST_F(ArticleScreenTest, TagsAndAuthorsOpenTheirPages)
{
    // Two comments give one row per author uid; the three tags give one row per topic_type.
    auto a = openWhole(articleReply(2, true));
    const struct {
        const char* name;
        ui::IndexPath row;
        std::function<bool(ui::ViewController*)> opened;
    } cases[] = {
        {"topic tag",
         {1, 0},
         [](ui::ViewController* vc) {
             auto* p = dynamic_cast<DingYueXiangQingViewController*>(vc);
             return p && p->ID() == "31" && p->name() == "小麦";
         }},
        {"company tag",
         {1, 1},
         [](ui::ViewController* vc) {
             auto* p = dynamic_cast<QiYeZhuYeViewController*>(vc);
             return p && p->cid() == "8001" && p->uid() == kUid;
         }},
        {"product tag",
         {1, 2},
         [](ui::ViewController* vc) {
             auto* p = dynamic_cast<ChanPinHomeViewController*>(vc);
             return p && p->ID() == "501";
         }},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(uitest::tapRow(a->tableView(), c.row)) << c.name;
        uitest::settle();
        EXPECT_TRUE(c.opened(top())) << c.name;
        // Each page is popped so the next tap lands on the article again.
        nav_->popViewControllerAnimated(false);
        uitest::settle();
    }
    const struct {
        const char* name;
        int row;
        std::function<bool(ui::ViewController*)> opened;
    } authors[] = {
        {"company 10000000", 0,
         [](ui::ViewController* vc) {
             auto* p = dynamic_cast<QiYeZhuYeViewController*>(vc);
             return p && p->cid() == "10000000" && p->uid() == kUid;
         }},
        {"person 10000001", 1,
         [](ui::ViewController* vc) {
             auto* p = dynamic_cast<GeRenZhuYeViewController*>(vc);
             return p && p->taid() == "10000001" && p->uid() == kUid;
         }},
    };
    for (const auto& c : authors) {
        // Scrolled into view first so the row has a made cell to tap.
        a->tableView()->scrollToRowAtIndexPath({2, c.row}, ui::TableViewScrollPosition::Middle, false);
        uitest::settle();
        auto* cell = dynamic_cast<CommentCell*>(a->tableView()->cellForRowAtIndexPath({2, c.row}));
        ASSERT_TRUE(cell) << c.name;
        // The comment's span markup is not shown; the label holds only its text.
        EXPECT_EQ(cell->contentLabel()->text(), "评论") << c.name;
        ASSERT_TRUE(uitest::tap(cell->iconBtn())) << c.name;
        uitest::settle();
        EXPECT_TRUE(c.opened(top())) << c.name;
        nav_->popViewControllerAnimated(false);
        uitest::settle();
    }
}

// Each tile title must map to the platform number listed with it. The shared page uses the article
// title as both title and description, carries a thumbnail and has a link whose query is built
// from the article id. The article is the presenter.
TEST_F(ArticleScreenTest, SharingGoesToThePlatformTheTileNames)
{
    auto a = open(articleReply());
    auto& share = pf::ShareService::shared();
    const struct {
        const char* title;
        int platform;
    } tiles[] = {{"微信好友", 1}, {"朋友圈", 2}, {"QQ好友", 4}, {"微博", 0}};
    for (const auto& t : tiles) {
        a->shareTextToWechat(QString::fromUtf8(t.title));
        ASSERT_FALSE(share.shareRequests().empty());
        const auto r = share.shareRequests().back();
        EXPECT_EQ(r.platform, t.platform) << t.title;
        EXPECT_EQ(r.page.title, "小麦春季田间管理要点");
        EXPECT_EQ(r.page.description, "小麦春季田间管理要点");
        EXPECT_FALSE(r.page.thumbnail.isNull());
        EXPECT_EQ(QUrl(r.page.webpageURL).query(), "app=news&mod=Index&act=detail&id=2060");
        EXPECT_EQ(r.presenter, a.get());
    }
    // The body's tiles share the same way.
    auto* cell = bodyCell(a.get());
    ASSERT_TRUE(cell);
    // The body's second share button goes through the same mapping and ends on platform 2.
    cell->shareView()->clickShareButton(cell->shareView()->buttons().at(1));
    EXPECT_EQ(share.shareRequests().back().platform, 2);
    // The toolbar's share opens the menu; the pick is shared.
    ASSERT_TRUE(uitest::tap(a->toolbar()->retweetBtn()));
    EXPECT_TRUE(share.isMenuShown());
    ASSERT_TRUE(share.choose(4));
    EXPECT_EQ(share.shareRequests().back().platform, 4);
}

// The comment button presents a stack whose top is the composer for this article. Send is off
// until text is typed. Each send sets a delayed reply and disables send while the HUD is masked.
// Refused and failed replies run first because they keep the composer open. The stored reply
// closes the composer and reloads the article with two comments.
TEST_F(ArticleScreenTest, ComposerClosesOnlyOnAStoredComment)
{
    auto a = open(articleReply(1));
    const struct {
        const char* name;
        StubReply reply;
        bool stored;
    } cases[] = {
        {"refused", StubReply::json(QJsonObject{{"message", "error"}}), false},
        {"failed", StubReply::json(QJsonObject{}, 500), false},
        {"stored", StubReply::json(comment("77", kUid, "<span>好文章 &lt;赞&gt;</span>")), true},
    };
    ASSERT_TRUE(uitest::tap(a->toolbar()->commentBtn()));
    uitest::settle();
    auto* stack = dynamic_cast<ui::NavigationController*>(a->presentedViewController().get());
    ASSERT_TRUE(stack);
    auto* composer = dynamic_cast<CommentViewController*>(stack->topViewController().get());
    ASSERT_TRUE(composer);
    EXPECT_EQ(composer->ID(), "2060");
    EXPECT_EQ(composer->title(), "新评论");
    // What is typed shows below the bar, down to the keyboard while it is up, to the
    // bottom once it is down.
    const ui::Point textTop = composer->textView()->convertPoint({0, 0}, nullptr);
    EXPECT_GE(textTop.y, ui::NavigationBar::kHeight);
    ASSERT_TRUE(ui::Keyboard::isVisible());
    EXPECT_EQ(textTop.y + composer->textView()->height(), ui::Keyboard::frame().y);
    ui::Keyboard::hide();
    EXPECT_EQ(textTop.y + composer->textView()->height(), ui::Window::mainScreenBounds().height);
    ui::Keyboard::show();
    EXPECT_TRUE(composer->textView()->isFirstResponder());
    EXPECT_FALSE(composer->sendItem()->isEnabled());
    // The typed angle brackets are sent escaped and wrapped in a span, as the content check in the
    // loop shows.
    uitest::type(composer->textView(), "好文章 <赞>");
    EXPECT_TRUE(composer->sendItem()->isEnabled());

    for (const auto& c : cases) {
        // The 100 delay keeps the reply back long enough to see the busy state between the send
        // and its answer.
        server_.queueReply("News", "addCommentjk", c.reply.withDelay(100));
        // The detail reply with two comments serves the reload that a stored comment starts.
        server_.queueReply("News", "newsdetailjk", StubReply::json(articleReply(2)));
        const size_t loads = server_.requestsFor("News", "newsdetailjk").size();
        ui::ProgressHUD::reset();
        composer->send();
        // Busy, and no second send, until the reply.
        EXPECT_FALSE(composer->sendItem()->isEnabled()) << c.name;
        EXPECT_TRUE(ui::ProgressHUD::isMasked()) << c.name;
        ASSERT_TRUE(uitest::waitFor([&] { return !ui::ProgressHUD::isMasked(); })) << c.name;
        const LoggedRequest r = server_.requestsFor("News", "addCommentjk").back();
        EXPECT_EQ(r.json.toObject().value("content").toString(), "<span>好文章 &lt;赞&gt;</span>") << c.name;
        EXPECT_EQ(r.json.toObject().value("news_id").toString(), "2060") << c.name;
        if (c.stored) {
            ASSERT_TRUE(uitest::waitFor([&] { return !a->presentedViewController(); })) << c.name;
            ASSERT_TRUE(uitest::waitFor([&] { return a->commentArray().size() == 2; })) << c.name;
            EXPECT_GT(server_.requestsFor("News", "newsdetailjk").size(), loads) << c.name;
        } else {
            EXPECT_EQ(ui::ProgressHUD::lastText(), "评论失败") << c.name;
            EXPECT_TRUE(a->presentedViewController()) << c.name;
            // On failure, the typed text is kept as typed, not escaped, and send is enabled again
            // so it can be retried.
            EXPECT_EQ(composer->textView()->text(), "好文章 <赞>") << c.name;
            EXPECT_TRUE(composer->sendItem()->isEnabled()) << c.name;
        }
    }
}

// Records each toolbar delegate call as its type and the meta passed with it.
struct ToolbarTaps : WenZhangToolBarDelegate {
    std::vector<std::pair<int, MetaModelPtr>> taps;
    void wenZhangToolbar(WenZhangToolBar*, ui::Button*, int type, const MetaModelPtr& m) override
    {
        taps.emplace_back(type, m);
    }
};

TEST(WenZhangToolBarTest, ShowsTheRecordAndHandsOnTaps)
{
    // At width 376, each of the four buttons is 94 wide at x = 94·i. The three dividers sit
    // between them, the last at x = 3·94 = 282, 1 wide and 20 tall, 10 down.
    WenZhangToolBar bar(ui::Rect(0, 0, 376, 40));
    bar.layoutIfNeeded();
    EXPECT_EQ(bar.likeBtn()->title(), "0");
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(bar.btnArr()[i]->frame(), ui::Rect(94 * i, 0, 94, 40));
    ASSERT_EQ(bar.dividersArr().size(), 3);
    EXPECT_EQ(bar.dividersArr()[2]->frame(), ui::Rect(282, 10, 1, 20));

    // A liked meta selects the like button and titles it with the vote count. A later meta without
    // vote_number blanks that title, and its collect flag selects the collect button.
    auto liked = MetaModel::fromJson(QJsonObject{{"islike", true}, {"vote_number", "7"}});
    bar.setMetaM(liked);
    EXPECT_TRUE(bar.likeBtn()->isSelected());
    EXPECT_FALSE(bar.collectBtn()->isSelected());
    EXPECT_EQ(bar.likeBtn()->title(), "7");
    bar.setMetaM(MetaModel::fromJson(QJsonObject{{"iscollect", true}}));
    EXPECT_EQ(bar.likeBtn()->title(), "");
    EXPECT_TRUE(bar.collectBtn()->isSelected());

    // The toolbar takes the delegate as a shared_ptr; the comment tap reports type 2, and the
    // share tap reports type 3 with the bar's current meta.
    auto taps = std::make_shared<ToolbarTaps>();
    bar.setDelegate(taps);
    bar.commentBtn()->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
    bar.retweetBtn()->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
    ASSERT_EQ(taps->taps.size(), 2u);
    EXPECT_EQ(taps->taps[0].first, 2);
    EXPECT_EQ(taps->taps[1].first, 3);
    EXPECT_EQ(taps->taps[1].second, bar.metaM());

    // setBtn titles a count below 10000 as the plain number and 0 as the given label. From 10000
    // up it uses 万 with one decimal, dropping a trailing .0: 15000 gives 1.5万, 100000 gives 10万
    // and 120000 gives 12万.
    const struct {
        int count;
        const char* title;
    } counts[] = {{0, "赞"},        {1, "1"},         {9999, "9999"},  {10000, "1万"},
                  {15000, "1.5万"}, {120000, "12万"}, {100000, "10万"}};
    ui::Button b;
    for (const auto& c : counts) {
        WenZhangToolBar::setBtn(&b, c.count, QStringLiteral("赞"));
        EXPECT_EQ(b.title(), QString::fromUtf8(c.title)) << c.count;
    }
}

// A strip given one record shows no buttons. With three records it shows two, one for each record
// after the first, so the second button carries the third record's name. The buttons are laid left
// to right from x = 0 with a gap of 10.
TEST(TopViewTest, OneButtonPerRecordAfterTheFirst)
{
    auto tag = [](const char* name) {
        auto t = std::make_shared<tagModel>();
        t->name = QString::fromUtf8(name);
        return t;
    };
    TopView strip(ui::Rect(0, 0, 375, 40));
    strip.setMetaArr({tag("小麦")});
    EXPECT_TRUE(strip.subviews().isEmpty());
    strip.setMetaArr({tag("小麦"), tag("玉米"), tag("丰收种业")});
    strip.layoutIfNeeded();
    ASSERT_EQ(strip.subviews().size(), 2);
    auto* second = dynamic_cast<ui::Button*>(strip.subviews()[1]);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->title(), "丰收种业");
    EXPECT_EQ(strip.subviews()[0]->x(), 0);
    EXPECT_EQ(second->x(), strip.subviews()[0]->frame().maxX() + 10);
}

}  // namespace
}  // namespace newstest
