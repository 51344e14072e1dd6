// The search screen with both result pages against the fake main API: the field and
// its button, the news results with their topic header and paging, the two pages kept
// in step, the one busy HUD, and replies that come late or fail.

#include "common/Extensions.h"
#include "common/Paging.h"
#include "common/SharedBusyHUD.h"
#include "features/news/WenZhangXiangqingController.h"
#include "features/news/ZiXunCollectionCell.h"
#include "features/news/ZiXunSearchResultViewController.h"
#include "features/news/ZiXunSearchViewController.h"
#include "features/questions/WenDaSearchResultViewController.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/RefreshControls.h"
#include "platform/ui/Snapshot.h"
#include "tests/features/news/NewsFixture.h"
#include "tests/support/QtTestMain.h"

#include <QDir>

namespace newstest {
namespace {

// Builds count articles numbered from first, each with nid "n<number>" and the same source and
// time; the numbering lets the paging test count 0–4, 5–9 and 10–11 as 12 rows.
QJsonArray articles(int first, int count)
{
    QJsonArray a;
    for (int n = first; n < first + count; ++n)
        a.append(QJsonObject{{"nid", QStringLiteral("n%1").arg(n)},
                             {"title", QStringLiteral("小麦文章%1").arg(n)},
                             {"image", ""},
                             {"from", "农民日报"},
                             {"created", "1765500000"}});
    return a;
}

// A topic with tid 100, 12 news and 3 questions; an undefined name leaves the "name" key out,
// which is a different case from an empty name.
QJsonObject topic(const QJsonValue& name, bool focus = false)
{
    QJsonObject t{{"tid", "100"}, {"image", ""}, {"isFocus", focus}, {"countNews", "12"}, {"countQuestion", "3"}};
    if (!name.isUndefined())
        t.insert("name", name);
    return t;
}

// An undefined topic omits "topic", and the default null hasmore omits "hasmore", so tests can
// send replies with either key absent.
QJsonObject reply(const QJsonValue& topic, const QJsonArray& list, const char* time, const QJsonValue& hasmore = {})
{
    QJsonObject o{{"list", list}, {"time", time}};
    if (!topic.isUndefined())
        o.insert("topic", topic);
    if (!hasmore.isNull())
        o.insert("hasmore", hasmore);
    return o;
}

class SearchTest : public NewsScreenTest {
protected:
    // Pushes the search screen over a plain controller so it has a back button, and stubs the
    // question search with an empty list. It also records every topic posted under the question
    // page's top-view notification in toQuestions_.
    void SetUp() override
    {
        NewsScreenTest::SetUp();
        // HUD state is global, so it is reset to keep the last kind and text of earlier tests from
        // leaking in.
        ui::ProgressHUD::reset();
        server_.setReply("Zhuanti", "searchQuestionjk", StubReply::json(QJsonObject{{"list", QJsonArray{}}}));
        screen_ = std::make_shared<ZiXunSearchViewController>();
        nav_ = showInNavigation(std::make_shared<ui::ViewController>());
        nav_->pushViewController(screen_, false);
        uitest::settle();
        news_ = screen_->newsPage();
        questions_ = screen_->questionPage();
        ASSERT_TRUE(news_ && questions_);
        // The news page's view must already be loaded, since the tests read its subviews at once.
        ASSERT_NE(news_->viewIfLoaded(), nullptr);
        questionTop_ = pf::NotificationCenter::defaultCenter().addObserver(
            this, "UIRefreshWenDaControllerTopView", [this](const pf::Notification& n) {
                toQuestions_.push_back(qvariant_cast<SearchTopicModelPtr>(n.userInfo.value("key")));
            });
    }
    void TearDown() override
    {
        // The observer is removed before the pages are released, so no notification reaches the
        // fixture during teardown.
        pf::NotificationCenter::defaultCenter().removeObserver(questionTop_);
        news_.reset();
        questions_.reset();
        screen_.reset();
        nav_.reset();
        NewsScreenTest::TearDown();
        // Once the screen is gone, no busy-HUD holder may remain.
        EXPECT_EQ(SharedBusyHUD::holders(), 0);
    }
    void type(const QString& text)
    {
        // Clearing first makes type() replace the field's text instead of appending to it.
        uitest::clearText(screen_->searchBar()->textField());
        uitest::type(screen_->searchBar()->textField(), text);
    }
    void search(const QString& text)
    {
        type(text);
        // The bar's cancel button serves as the confirm button; its title is checked in the first
        // test.
        ASSERT_TRUE(uitest::tap(screen_->searchBar()->cancelButton()));
    }
    bool idle(ListPager* p)
    {
        // waitFor gives false on timeout, so the helper fails when a pager stays busy with its
        // first or next page.
        return uitest::waitFor([&] { return !p->isLoadingFirstPage() && !p->isLoadingNextPage(); });
    }
    bool settled() { return idle(news_->pager()) && idle(questions_->pager()); }
    std::vector<LoggedRequest> searches() const { return server_.requestsFor("Zhuanti", "searchNewsjk"); }
    // Counts topic headers on the news page; repeated searches must never make this more than one.
    int headers() const { return int(uitest::findSubviews<SearchTopicView>(news_->view(), false).size()); }

    std::shared_ptr<ZiXunSearchViewController> screen_;
    std::shared_ptr<ui::NavigationController> nav_;
    std::shared_ptr<ZiXunSearchResultViewController> news_;
    std::shared_ptr<WenDaSearchResultViewController> questions_;
    pf::ObserverId questionTop_ = 0;
    std::vector<SearchTopicModelPtr> toQuestions_;
};

TEST_F(SearchTest, TheFieldAsksForWordsAndItsButtonOrReturnSearches)
{
    EXPECT_EQ(screen_->navigationItem()->titleView(), screen_->searchBar());
    // The field leaves the back button clear.
    ASSERT_NE(nav_->navigationBar()->backItemView(), nullptr);
    EXPECT_GE(screen_->searchBar()->x(), nav_->navigationBar()->backItemView()->frame().maxX());
    EXPECT_TRUE(screen_->searchBar()->isEditing());
    EXPECT_EQ(screen_->searchBar()->placeholder(), "资讯/问答/知识库");
    EXPECT_EQ(screen_->searchBar()->cancelButton()->title(), "确定");
    EXPECT_EQ(screen_->home()->titleButton(0)->title(), "资讯");
    EXPECT_EQ(screen_->home()->titleButton(1)->title(), "问答");
    // Before any search both pages are empty.
    EXPECT_TRUE(news_->topView()->isHidden());
    EXPECT_TRUE(news_->tableView()->isHidden());
    EXPECT_TRUE(news_->promptLabel()->isHidden());

    // Confirming an empty field shows an info prompt and sends nothing; a typed return with no
    // words does the same.
    ASSERT_TRUE(uitest::tap(screen_->searchBar()->cancelButton()));
    EXPECT_EQ(ui::ProgressHUD::lastKind(), ui::HUDKind::Info);
    EXPECT_EQ(ui::ProgressHUD::lastText(), "请输入搜索内容!");
    uitest::type(screen_->searchBar()->textField(), "\n");
    uitest::settle();
    EXPECT_TRUE(searches().empty());
    EXPECT_TRUE(server_.requestsFor("Zhuanti", "searchQuestionjk").empty());

    // Blanks are no words; the keyboard's return searches as the button does.
    server_.setReply("Zhuanti", "searchNewsjk", StubReply::json(reply(topic("小麦"), articles(0, 2), "1")));
    ui::ProgressHUD::reset();
    // A single blank counts as no words, so the prompt shows again.
    type(" ");
    uitest::type(screen_->searchBar()->textField(), "\n");
    uitest::settle();
    EXPECT_TRUE(searches().empty());
    EXPECT_EQ(ui::ProgressHUD::lastText(), "请输入搜索内容!");
    // Words are sent exactly as typed, leading blank included, and one return starts one news
    // search and one question search and ends editing.
    type(" 小麦");
    uitest::type(screen_->searchBar()->textField(), "\n");
    ASSERT_TRUE(settled());
    ASSERT_EQ(searches().size(), 1u);
    EXPECT_EQ(searches()[0].json.toObject().value("search"), " 小麦");
    EXPECT_EQ(server_.requestsFor("Zhuanti", "searchQuestionjk").size(), 1u);
    EXPECT_FALSE(screen_->searchBar()->isEditing());
}

TEST_F(SearchTest, ANamedTopicShowsTheHeaderOverTheArticlesElseThePrompt)
{
    // The header and table show only for a topic with a non-empty name, even with no articles;
    // otherwise the prompt shows. Each case's name is also its search text, so the request body
    // can be checked against it.
    const struct {
        const char* name;
        QJsonValue topic;
        int rows;
        bool header;
    } cases[] = {
        {"named topic", topic("小麦"), 5, true},
        {"no topic", QJsonValue::Undefined, 3, false},
        {"topic without a name", topic(QJsonValue::Undefined), 3, false},
        {"topic with an empty name", topic(""), 3, false},
        {"named topic, no articles", topic("小麦", true), 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server_.setReply("Zhuanti", "searchNewsjk", StubReply::json(reply(c.topic, articles(0, c.rows), "7")));
        search(QString::fromUtf8(c.name));
        ASSERT_TRUE(settled());
        EXPECT_FALSE(ui::ProgressHUD::isVisible());
        EXPECT_EQ(news_->topView()->isHidden(), !c.header);
        EXPECT_EQ(news_->tableView()->isHidden(), !c.header);
        EXPECT_EQ(news_->promptLabel()->isHidden(), c.header);
        // The list holds only this reply's rows, never rows left from the previous case.
        EXPECT_EQ(int(news_->listArray().size()), c.rows);
        // One header and one list, however many searches.
        EXPECT_EQ(headers(), 1);
        const LoggedRequest last = searches().back();
        EXPECT_EQ(last.method, "POST");
        // The page size of 5 goes in the query; the body holds the user, the words and time "0"
        // for a first page.
        EXPECT_EQ(last.queryValue("limit"), "5");
        EXPECT_EQ(last.json.toObject(),
                  (QJsonObject{{"uid", kUid}, {"search", QString::fromUtf8(c.name)}, {"time", "0"}}));
    }
    EXPECT_EQ(news_->promptLabel()->text(), "暂无数据！");
    // The prompt is 100 high and 375 wide, 30% of the way down the page.
    EXPECT_EQ(news_->promptLabel()->frame(), ui::Rect(0, news_->view()->height() * 0.3, 375, 100));

    // The picture address is escaped as every other row's: "%" and "#" included.
    const QString picture = "http://127.0.0.1:1/图 片%20#1.jpg";
    QJsonObject named = topic("小麦");
    named.insert("image", picture);
    server_.setReply("Zhuanti", "searchNewsjk", StubReply::json(reply(named, articles(0, 5), "7")));
    search("小麦");
    ASSERT_TRUE(settled());
    SearchTopicView* header = news_->topView();
    EXPECT_EQ(header->iconView()->imageURL(), PictureAddress::url(picture));
    // Header at y 99, 60 high; the table starts at 159 = 99 + 60 and fills the rest of the view.
    EXPECT_EQ(header->frame(), ui::Rect(0, 99, 375, 60));
    EXPECT_EQ(news_->tableView()->frame(), ui::Rect(0, 159, 375, news_->view()->height() - 159));
    EXPECT_EQ(header->nameLabel()->text(), "小麦");
    EXPECT_EQ(header->countLabel()->text(), "12篇文章/3个问题");
    EXPECT_EQ(uitest::lowContrastTexts(header), QStringList()) << "every text reads on the orange header";
    EXPECT_EQ(header->iconView()->frame(), ui::Rect(10, 5, 48, 48));
    EXPECT_EQ(header->nameLabel()->frame().origin(), ui::Point(68, 10));
    // Row 4 is the fifth article, so its title ends in 4.
    auto* cell = dynamic_cast<ZiXunCollectionCell*>(news_->tableView()->cellForRowAtIndexPath({0, 4}));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->titleLab()->text(), "小麦文章4");
    EXPECT_EQ(cell->fromLab()->text(), "农民日报");

    QString dir = qEnvironmentVariable("FARMLINK_TEST_SNAPSHOTS");
    if (dir.isEmpty())
        dir = QString::fromLocal8Bit(farmlink::test::testHomePath()) + "/snapshots";
    QDir().mkpath(dir);
    EXPECT_TRUE(ui::snapshot(window(), dir + "/search-results.png"));

    // Dragging the list puts the keyboard away; a row opens its article by "nid".
    screen_->searchBar()->becomeFirstResponder();
    // A 40-point drag ends editing; tapping row 1 then pushes the article screen for nid "n1".
    uitest::scrollBy(news_->tableView(), 40);
    EXPECT_FALSE(screen_->searchBar()->isEditing());
    ASSERT_TRUE(uitest::tapRow(news_->tableView(), {0, 1}));
    uitest::settle();
    auto* article = dynamic_cast<WenZhangXiangqingController*>(nav_->topViewController().get());
    ASSERT_NE(article, nullptr);
    EXPECT_EQ(article->ID(), "n1");
}

TEST_F(SearchTest, LoadMoreSendsTheWordsSearchedAndItsCursor)
{
    // Three replies are served in order: cursors t1, t2 and t3 with hasmore false, true and false.
    server_.queueReply("Zhuanti", "searchNewsjk", StubReply::json(reply(topic("小麦"), articles(0, 5), "t1", false)));
    server_.queueReply("Zhuanti", "searchNewsjk", StubReply::json(reply(topic("小麦"), articles(5, 5), "t2", true)));
    server_.queueReply("Zhuanti", "searchNewsjk", StubReply::json(reply(topic("小麦"), articles(10, 2), "t3", false)));
    search("小麦");
    ASSERT_TRUE(settled());
    // The first page's "hasmore" is not read: the footer stays ready.
    EXPECT_NE(news_->tableView()->loadMoreFooter()->state(), ui::RefreshState::NoMoreData);

    type("小麦 玉米");  // typed, not confirmed
    // Two scrolls to the end load the second and third pages, 5 + 5 + 2 = 12 rows.
    ASSERT_TRUE(uitest::scrollToEnd(news_->tableView()));
    ASSERT_TRUE(settled());
    EXPECT_FALSE(news_->tableView()->loadMoreFooter()->isHidden());
    ASSERT_TRUE(uitest::scrollToEnd(news_->tableView()));
    ASSERT_TRUE(settled());
    EXPECT_EQ(news_->listArray().size(), 12u);
    const auto sent = searches();
    ASSERT_EQ(sent.size(), 3u);
    // Follow-up pages send the last confirmed words, not the typed ones, with the previous reply's
    // time as the cursor.
    EXPECT_EQ(sent[1].json.toObject(), (QJsonObject{{"uid", kUid}, {"search", "小麦"}, {"time", "t1"}}));
    EXPECT_EQ(sent[2].json.toObject(), (QJsonObject{{"uid", kUid}, {"search", "小麦"}, {"time", "t2"}}));
    // The third reply's hasmore of false ends paging, hiding the footer in its no-more-data state,
    // while the second reply's true kept it shown.
    EXPECT_EQ(news_->tableView()->loadMoreFooter()->state(), ui::RefreshState::NoMoreData);
    EXPECT_TRUE(news_->tableView()->loadMoreFooter()->isHidden());
}

TEST_F(SearchTest, BothPagesKeepOneSubscribeState)
{
    // Both searches return the same unsubscribed topic, tid 100, so both pages show the same
    // header.
    const QJsonObject found = reply(topic("小麦", false), articles(0, 1), "1");
    server_.setReply("Zhuanti", "searchNewsjk", StubReply::json(found));
    server_.setReply("Zhuanti", "searchQuestionjk", StubReply::json(found));
    search("小麦");
    ASSERT_TRUE(settled());
    ui::Button* newsButton = news_->topView()->focusButton();
    ui::Button* questionButton = questions_->topView()->focusButton();
    // The frame is kept to check that the button stays in place when its title changes.
    const ui::Rect place = newsButton->frame();
    EXPECT_EQ(newsButton->title(), "＋订阅");

    // A subscribe here ("ok" in lower case counts) shows on the question page.
    server_.setReply("Zhuanti", "focusjk", StubReply::json(QJsonObject{{"message", "ok"}}));
    server_.clearLog();
    ASSERT_TRUE(uitest::tap(newsButton));
    ASSERT_TRUE(uitest::waitFor([&] { return !news_->isTogglingFocus(); }));
    EXPECT_EQ(server_.requestsFor("Zhuanti", "focusjk")[0].json.toObject(),
              (QJsonObject{{"uid", kUid}, {"cid", "100"}, {"isFocus", false}}));
    EXPECT_EQ(newsButton->title(), "取消订阅");
    EXPECT_EQ(newsButton->frame(), place);
    // Exactly one notification carried the new state to the question page.
    ASSERT_EQ(toQuestions_.size(), 1u);
    EXPECT_EQ(questionButton->title(), "取消订阅");

    // The question page unsubscribes: this page's own record follows, so its next
    // toggle subscribes again.
    server_.setReply("Zhuanti", "focusjk", StubReply::json(QJsonObject{{"message", "OK"}}));
    ASSERT_TRUE(uitest::tap(questionButton));
    ASSERT_TRUE(uitest::waitFor([&] { return !questions_->isTogglingFocus(); }));
    EXPECT_EQ(newsButton->title(), "＋订阅");
    EXPECT_FALSE(news_->searchTopicM()->isFocus);
    server_.clearLog();
    ASSERT_TRUE(uitest::tap(newsButton));
    ASSERT_TRUE(uitest::waitFor([&] { return !news_->isTogglingFocus(); }));
    // The question page's unsubscribe updated this page's record, so this tap again sends false
    // and subscribes.
    EXPECT_EQ(server_.requestsFor("Zhuanti", "focusjk")[0].json.toObject().value("isFocus"), QJsonValue(false));
    EXPECT_EQ(newsButton->title(), "取消订阅");
    EXPECT_EQ(questionButton->title(), "取消订阅");

    // A topic the page does not show changes nothing here.
    auto other = std::make_shared<SearchTopicModel>(*news_->searchTopicM());
    other->tid = "999";
    other->isFocus = false;
    pf::NotificationCenter::defaultCenter().postNotificationName("UIRefreshZiXunControllerTopView", {},
                                                                 {{"key", QVariant::fromValue(other)}});
    EXPECT_TRUE(news_->searchTopicM()->isFocus);
    EXPECT_EQ(newsButton->title(), "取消订阅");
}

TEST_F(SearchTest, TheBusyHUDEndsWhenBothSearchesHaveEnded)
{
    // One reply in each case is delayed by 200 ms, and the busy HUD must last until both searches
    // end; a failed news search ends in an error HUD instead of none.
    const struct {
        const char* name;
        StubReply news;
        StubReply questions;
        ui::HUDKind after;
    } cases[] = {
        {"news first", StubReply::json(reply(topic("小麦"), articles(0, 1), "1")),
         StubReply::json(QJsonObject{{"list", QJsonArray{}}}).withDelay(200), ui::HUDKind::None},
        {"questions first", StubReply::json(reply(topic("小麦"), articles(0, 1), "1")).withDelay(200),
         StubReply::json(QJsonObject{{"list", QJsonArray{}}}), ui::HUDKind::None},
        {"news fails", StubReply::json(QJsonObject{}, 500).withDelay(200),
         StubReply::json(QJsonObject{{"list", QJsonArray{}}}), ui::HUDKind::Error},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ui::ProgressHUD::reset();
        server_.setReply("Zhuanti", "searchNewsjk", c.news);
        server_.setReply("Zhuanti", "searchQuestionjk", c.questions);
        search("小麦");
        // Right after the tap the HUD is busy and masks the screen.
        EXPECT_EQ(ui::ProgressHUD::kind(), ui::HUDKind::Busy);
        EXPECT_TRUE(ui::ProgressHUD::isMasked());
        // Whichever answers first, the cover stays for the other.
        ASSERT_TRUE(uitest::waitFor(
            [&] { return !news_->pager()->isLoadingFirstPage() || !questions_->pager()->isLoadingFirstPage(); }));
        EXPECT_EQ(ui::ProgressHUD::kind(), ui::HUDKind::Busy);
        ASSERT_TRUE(settled());
        EXPECT_EQ(ui::ProgressHUD::kind(), c.after);
        EXPECT_EQ(SharedBusyHUD::holders(), 0);
    }
    // The failing last case leaves its error text as the HUD's last text.
    EXPECT_EQ(ui::ProgressHUD::lastText(), "搜索失败！");
}

TEST_F(SearchTest, AnOlderSearchsReplyNeverReplacesANewerOne)
{
    server_.clearReplies();
    // Answers according to the words sent: "old" gets five rows after 150 ms and anything else two
    // rows at once, so the older reply arrives last.
    server_.setFallback([](const LoggedRequest& r) -> std::optional<StubReply> {
        const QString text = r.json.toObject().value("search").toString();
        StubReply answer = StubReply::json(reply(topic(text), articles(0, text == "old" ? 5 : 2), "1"));
        return text == "old" ? answer.withDelay(150) : answer;
    });
    search("old");
    // A second search while the first is on its way (the return key needs no tap).
    type("new");
    // Starts the second search directly while the first reply is still delayed.
    screen_->clickConfirmButton();
    ASSERT_TRUE(settled());
    ASSERT_TRUE(uitest::waitForRepliesHandled());  // the old reply too, unless dropped
    // Two rows and the name "new" show that the late reply to "old" was dropped.
    EXPECT_EQ(news_->listArray().size(), 2u);
    EXPECT_EQ(news_->topView()->nameLabel()->text(), "new");
    EXPECT_EQ(news_->searchText(), "new");
    EXPECT_FALSE(ui::ProgressHUD::isVisible());
}

TEST_F(SearchTest, FailuresSayWhatFailedAndKeepWhatShows)
{
    // A good first search leaves five rows, a header and cursor t1; every failure below must keep
    // them.
    server_.setReply("Zhuanti", "searchNewsjk", StubReply::json(reply(topic("小麦"), articles(0, 5), "t1")));
    search("小麦");
    ASSERT_TRUE(settled());
    // A new search with other words, which the case's reply makes fail.
    auto searchAgain = [&] {
        search("玉米");
        ASSERT_TRUE(settled());
    };
    // Asks for the next page; after the failure the footer must leave its refreshing state.
    auto loadMore = [&] {
        ASSERT_TRUE(uitest::scrollToEnd(news_->tableView()));
        ASSERT_TRUE(settled());
        EXPECT_NE(news_->tableView()->loadMoreFooter()->state(), ui::RefreshState::Refreshing);
        // The list shown is still the words that found it, not those of the failed search.
        EXPECT_EQ(searches().back().json.toObject(), (QJsonObject{{"uid", kUid}, {"search", "小麦"}, {"time", "t1"}}));
    };
    // Taps subscribe; after the failure the button still offers subscribing.
    auto toggle = [&] {
        ASSERT_TRUE(uitest::tap(news_->topView()->focusButton()));
        ASSERT_TRUE(uitest::waitFor([&] { return !news_->isTogglingFocus(); }));
        EXPECT_EQ(news_->topView()->focusButton()->title(), "＋订阅");
    };
    // Each case installs one failing reply for the action it runs; a toggle fails both on a non-OK
    // message and on HTTP 502, even when the message is "OK".
    const struct {
        const char* name;
        const char* action;
        StubReply reply;
        std::function<void()> act;
        const char* hud;
    } cases[] = {
        {"search refused", "searchNewsjk", StubReply::json(QJsonObject{}, 500), searchAgain, "搜索失败！"},
        {"search not JSON", "searchNewsjk", StubReply::raw("<html>", "text/html"), searchAgain, "搜索失败！"},
        {"more dropped", "searchNewsjk", StubReply::dropped(), loadMore, "加载失败！"},
        {"toggle refused", "focusjk", StubReply::json(QJsonObject{{"message", "fail"}}), toggle, "操作失败！"},
        {"toggle failed", "focusjk", StubReply::json(QJsonObject{{"message", "OK"}}, 502), toggle, "操作失败！"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ui::ProgressHUD::reset();
        server_.setReply("Zhuanti", c.action, c.reply);
        c.act();
        EXPECT_EQ(ui::ProgressHUD::lastKind(), ui::HUDKind::Error);
        EXPECT_EQ(ui::ProgressHUD::lastText(), QString::fromUtf8(c.hud));
        EXPECT_EQ(news_->listArray().size(), 5u);
        EXPECT_FALSE(news_->topView()->isHidden());
        // A failed toggle posts nothing to the question page.
        EXPECT_TRUE(toQuestions_.empty());
    }
}

}  // namespace
}  // namespace newstest
