// The tag question list and the question search results against a FakeApiServer,
// each on its host page of the news tab: requests and cursors ("hasMore" and "hasmore"), the
// header's topic and subscribe toggle, the notifications between the two result pages,
// and replies that race.

#include "common/Paging.h"
#include "common/PlaceholderViewController.h"
#include "common/ShellScreens.h"
#include "features/news/DingYueXiangQingViewController.h"
#include "features/news/ZiXunSearchResultViewController.h"
#include "features/news/ZiXunSearchViewController.h"
#include "features/questions/WenDaFlagTableViewController.h"
#include "features/questions/WenDaSearchResultViewController.h"
#include "features/questions/WenDaXiangQingViewController.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/HTTPSessionManager.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/RefreshControls.h"
#include "tests/features/questions/QuestionFixture.h"

namespace questiontest {
namespace {

// Polls until the pager exists and neither its first nor its next page is loading. A null pager
// never counts as idle, so the wait times out and returns false.
bool idle(ListPager* pager)
{
    return uitest::waitFor([&] { return pager && !pager->isLoadingFirstPage() && !pager->isLoadingNextPage(); });
}

// Ids follow n. "question_id" (qN) and "qid" (kN) differ, so a test can tell which key a screen
// opened the question by.
QJsonObject item(int n, const char* topicType = "tag")
{
    return QJsonObject{{"question_id", QStringLiteral("q%1").arg(n)},
                       {"qid", QStringLiteral("k%1").arg(n)},
                       {"question_title", QStringLiteral("问题%1").arg(n)},
                       {"answer_number", "1"},
                       {"created", "1797033600"},
                       {"topic_id", QStringLiteral("t%1").arg(n)},
                       {"topic_name", "小麦"},
                       {"topic_type", topicType},
                       {"product_id", QStringLiteral("p%1").arg(n)}};
}

// Builds items first to first + count − 1, so items(10, 2) gives q10 and q11.
QJsonArray items(int first, int count)
{
    QJsonArray a;
    for (int n = first; n < first + count; ++n)
        a.append(item(n));
    return a;
}

// ---- tag question list ----------------------------------------------------------------

class TagQuestionsTest : public QuestionScreenTest {
protected:
    void TearDown() override
    {
        // The stack is released before the base teardown.
        nav_.reset();
        QuestionScreenTest::TearDown();
    }
    // The topic page with its question page shown.
    std::shared_ptr<WenDaFlagTableViewController> showTagList(const QString& id)
    {
        server.setReply("Zhuanti", "tagdetailjk",
                        StubReply::json(QJsonObject{{"topic", QJsonObject{{"ncrid", id}, {"name", "小麦"}}}}));
        auto page = std::make_shared<DingYueXiangQingViewController>();
        page->setID(id);
        page->setName(QStringLiteral("小麦"));
        nav_ = shell::makeStack(page);
        show(nav_);
        if (!uitest::waitFor([&] { return page->home() != nullptr; }))
            return nullptr;
        page->home()->selectPage(1);
        uitest::settle();
        auto list = page->questionPage();
        if (list)
            uitest::waitFor([&] { return list->pager() != nullptr; });
        if (list)
            idle(list->pager());
        return list;
    }
    // Every tag-list request logged so far, oldest first.
    std::vector<LoggedRequest> requests() const { return server.requestsFor("Question", "questionTagjk"); }
    std::shared_ptr<ui::NavigationController> nav_;
};

TEST_F(TagQuestionsTest, PagesByTagAndCursorWithCapitalHasMore)
{
    server.queueReply(
        "Question", "questionTagjk",
        StubReply::json(QJsonObject{{"timeline", items(0, 10)}, {"leastTimestamp", "170"}, {"hasMore", true}}));
    server.queueReply(
        "Question", "questionTagjk",
        StubReply::json(QJsonObject{{"timeline", items(10, 2)}, {"leastTimestamp", "160"}, {"hasMore", false}}));
    // The id contains a space so the check below shows it is sent exactly as given.
    auto list = showTagList("t 7");
    ASSERT_TRUE(list);
    ASSERT_EQ(list->dataArray().size(), 10u);
    ASSERT_TRUE(uitest::scrollToEnd(list->tableView()));
    ASSERT_TRUE(idle(list->pager()));
    EXPECT_EQ(list->dataArray().size(), 12u);
    // The second page says no more. With rows above it, the footer shows its no-more state rather
    // than hiding.
    EXPECT_EQ(list->tableView()->loadMoreFooter()->state(), ui::RefreshState::NoMoreData);
    EXPECT_FALSE(list->tableView()->loadMoreFooter()->isHidden());

    const auto sent = requests();
    ASSERT_EQ(sent.size(), 2u);
    const char* cursors[] = {"0", "170"};
    for (int i = 0; i < 2; ++i) {
        // Each request is a POST with an empty body and every value in the query string. The first
        // has cursor "0", and the second has the first page's leastTimestamp, "170".
        EXPECT_EQ(sent[i].method, "POST");
        EXPECT_TRUE(sent[i].body.isEmpty());
        const QList<QPair<QString, QString>> query = {{"app", "wap"},   {"mod", "Question"}, {"act", "questionTagjk"},
                                                      {"tagid", "t 7"}, {"limit", "10"},     {"created", cursors[i]}};
        EXPECT_EQ(sent[i].queryItems, query);
    }

    // "hasmore" is not this list's flag: a first page with only it is the last.
    server.queueReply(
        "Question", "questionTagjk",
        StubReply::json(QJsonObject{{"timeline", items(0, 3)}, {"leastTimestamp", "1"}, {"hasmore", true}}));
    ASSERT_TRUE(uitest::pullToRefresh(list->tableView()));
    ASSERT_TRUE(idle(list->pager()));
    EXPECT_EQ(list->dataArray().size(), 3u);
    EXPECT_TRUE(list->tableView()->loadMoreFooter()->isHidden());
    EXPECT_TRUE(list->promptLabel()->isHidden());

    // A reply without "timeline" yields no rows, so the empty prompt shows.
    server.queueReply("Question", "questionTagjk", StubReply::json(QJsonObject{{"hasMore", false}}));
    ASSERT_TRUE(uitest::pullToRefresh(list->tableView()));
    ASSERT_TRUE(idle(list->pager()));
    EXPECT_FALSE(list->promptLabel()->isHidden());
    EXPECT_EQ(list->promptLabel()->text(), "暂无数据！");
}

TEST_F(TagQuestionsTest, RowsOpenTheQuestionAndTagsFollowTheTopicType)
{
    QJsonArray rows{item(0, "tag"), item(1, "company"), item(2, ""), item(3, "seed")};
    server.setReply("Question", "questionTagjk", StubReply::json(QJsonObject{{"timeline", rows}}));
    auto list = showTagList("t0");
    ASSERT_TRUE(list);
    ASSERT_EQ(list->dataArray().size(), 4u);

    // A row tap opens the detail by "question_id" (q1), not by "qid".
    ASSERT_TRUE(uitest::tapRow(list->tableView(), {0, 1}));
    auto* detail = dynamic_cast<WenDaXiangQingViewController*>(nav_->topViewController().get());
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->question_id(), "q1");
    nav_->popViewControllerAnimated(false);

    // The tag route by row: "tag" gives the topic page, "company" the company page, and both ""
    // and "seed" the product page.
    const char* opened[] = {"DingYueXiangQingViewController", "QiYeZhuYeViewController", "ChanPinHomeViewController",
                            "ChanPinHomeViewController"};
    for (int row = 0; row < 4; ++row) {
        SCOPED_TRACE(row);
        // Calls the delegate method directly with a null cell, so only the frame model decides the
        // screen.
        list->stateCell(nullptr, list->dataArray()[row]);
        auto* screen = dynamic_cast<PlaceholderViewController*>(nav_->topViewController().get());
        ASSERT_NE(screen, nullptr);
        EXPECT_EQ(screen->placeholderName(), opened[row]);
        nav_->popViewControllerAnimated(false);
    }
}

TEST_F(TagQuestionsTest, TheAppOpensTheNewsTabsTopicPageAndSearchScreen)
{
    // Registers the news tab's screens as the outside screens, so the topic factory builds a real
    // topic page from the id and name it is given. The registration is cleared at the end so later
    // tests get placeholders again.
    AppDelegate::installShellScreens();
    auto topic =
        std::dynamic_pointer_cast<DingYueXiangQingViewController>(questions::outsideScreens().topicPage("100", "小麦"));
    ASSERT_TRUE(topic);
    EXPECT_EQ(topic->ID(), "100");
    EXPECT_EQ(topic->name(), "小麦");
    EXPECT_TRUE(std::dynamic_pointer_cast<ZiXunSearchViewController>(questions::outsideScreens().searchScreen()));
    questions::installOutsideScreens({});
}

// ---- search results -------------------------------------------------------------------

class SearchResultsTest : public QuestionScreenTest {
protected:
    void SetUp() override
    {
        QuestionScreenTest::SetUp();
        // The search screen hosts both result pages. page_ is its question page, which every test
        // here drives.
        screen_ = std::make_shared<ZiXunSearchViewController>();
        nav_ = shell::makeStack(screen_);
        show(nav_);
        page_ = screen_->questionPage();
        ASSERT_TRUE(page_);
        // Collects the topic models the question page posts for the news page. They arrive under
        // the userInfo key "key".
        newsTop_ = pf::NotificationCenter::defaultCenter().addObserver(
            this, "UIRefreshZiXunControllerTopView", [this](const pf::Notification& n) {
                newsTopModels_.push_back(qvariant_cast<SearchTopicModelPtr>(n.userInfo.value("key")));
            });
    }
    void TearDown() override
    {
        // The observer's lambda captures this, so it is removed before the fixture's members go.
        pf::NotificationCenter::defaultCenter().removeObserver(newsTop_);
        page_.reset();
        screen_.reset();
        nav_.reset();
        QuestionScreenTest::TearDown();
    }
    // An ASSERT failure inside this void helper only returns from the helper. The caller goes on,
    // and its own checks then fail.
    void search(const QString& text)
    {
        uitest::clearText(screen_->searchBar()->textField());
        uitest::type(screen_->searchBar()->textField(), text);
        ASSERT_TRUE(uitest::tapButton("确定"));
    }
    // Both result pages, as both search and share one busy cover.
    bool settled() { return idle(page_->pager()) && idle(screen_->newsPage()->pager()); }
    std::vector<LoggedRequest> searches() const { return server.requestsFor("Zhuanti", "searchQuestionjk"); }
    // An undefined name leaves the key out altogether, which is unlike an empty name, where the
    // key is present.
    static QJsonObject topic(const QJsonValue& name, bool focus)
    {
        QJsonObject t{{"tid", "100"}, {"image", ""}, {"isFocus", focus}, {"countNews", "3"}, {"countQuestion", "9"}};
        if (!name.isUndefined())
            t.insert("name", name);
        return t;
    }
    // Undefined topic or hasmore values are left out of the reply, so a case can omit either key.
    static QJsonObject reply(const QJsonValue& topic, const QJsonArray& list, const QJsonValue& hasmore,
                             const char* time)
    {
        QJsonObject o{{"list", list}, {"time", time}};
        if (!topic.isUndefined())
            o.insert("topic", topic);
        if (!hasmore.isUndefined())
            o.insert("hasmore", hasmore);
        return o;
    }

    std::shared_ptr<ZiXunSearchViewController> screen_;
    std::shared_ptr<ui::NavigationController> nav_;
    std::shared_ptr<WenDaSearchResultViewController> page_;
    pf::ObserverId newsTop_ = 0;
    std::vector<SearchTopicModelPtr> newsTopModels_;
};

TEST_F(SearchResultsTest, TopicHeaderAndRowsFollowTheReply)
{
    EXPECT_TRUE(screen_->searchBar()->isEditing());
    EXPECT_EQ(screen_->searchBar()->placeholder(), "资讯/问答/知识库");
    const struct {
        const char* text;
        QJsonValue topic;
        int rows;
        bool header;
        bool prompt;
    } cases[] = {
        {"named", topic("小麦", false), 3, true, false},
        {"empty name", topic("", false), 0, true, false},  // an empty name is still a topic
        {"no name", topic(QJsonValue::Undefined, false), 2, false, false},
        {"no topic", QJsonValue::Undefined, 2, false, false},  // the questions found still show
        {"nothing", QJsonValue::Undefined, 0, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        server.setReply("Zhuanti", "searchQuestionjk", StubReply::json(reply(c.topic, items(0, c.rows), false, "5")));
        search(QString::fromUtf8(c.text));
        ASSERT_TRUE(settled());
        EXPECT_FALSE(ui::ProgressHUD::isVisible());
        EXPECT_EQ(int(page_->listArray().size()), c.rows);
        EXPECT_EQ(page_->topView()->isHidden(), !c.header);
        EXPECT_FALSE(page_->tableView()->isHidden());
        EXPECT_EQ(page_->tableView()->y(), c.header ? 159 : 99);
        EXPECT_EQ(page_->promptLabel()->isHidden(), !c.prompt);
        const LoggedRequest last = searches().back();
        // The page size, 8, goes in the query. The body carries the user, the confirmed text and
        // cursor "0" for a first page.
        EXPECT_EQ(last.queryValue("limit"), "8");
        EXPECT_EQ(last.json.toObject(),
                  (QJsonObject{{"uid", "42"}, {"search", QString::fromUtf8(c.text)}, {"time", "0"}}));
    }
    // The named topic's header.
    server.setReply("Zhuanti", "searchQuestionjk",
                    StubReply::json(reply(topic("小麦", true), items(0, 1), false, "5")));
    search("小麦");
    ASSERT_TRUE(settled());
    EXPECT_EQ(page_->topView()->nameLabel()->text(), "小麦");
    EXPECT_EQ(page_->topView()->countLabel()->text(), "3篇文章/9个问题");
    EXPECT_EQ(page_->topView()->focusButton()->title(), "取消订阅");
    // The header is 60 tall under the 99-point top. Its subscribe button ends 20 short of the
    // right edge and is level with the name.
    EXPECT_EQ(page_->topView()->frame(), ui::Rect(0, 99, 375, 60));
    EXPECT_EQ(page_->topView()->iconView()->frame(), ui::Rect(10, 5, 48, 48));
    EXPECT_EQ(page_->topView()->focusButton()->x() + page_->topView()->focusButton()->width(), 375 - 20);
    EXPECT_EQ(page_->topView()->focusButton()->y(), page_->topView()->nameLabel()->y());

    // Dragging the results puts the keyboard away.
    screen_->searchBar()->becomeFirstResponder();
    ASSERT_TRUE(screen_->searchBar()->isEditing());
    // A 40-point drag of the results ends the search bar's editing.
    uitest::scrollBy(page_->tableView(), 40);
    EXPECT_FALSE(screen_->searchBar()->isEditing());

    // A row opens its question by "qid".
    ASSERT_TRUE(uitest::tapRow(page_->tableView(), {0, 0}));
    auto* detail = dynamic_cast<WenDaXiangQingViewController*>(nav_->topViewController().get());
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->question_id(), "k0");
}

TEST_F(SearchResultsTest, EmptySearchAsksForTextAndSendsNothing)
{
    ui::ProgressHUD::reset();
    // An empty field gives the prompt and no request is logged.
    ASSERT_TRUE(uitest::tapButton("确定"));
    EXPECT_EQ(ui::ProgressHUD::lastText(), "请输入搜索内容!");
    uitest::settle();
    EXPECT_TRUE(searches().empty());
}

// Return in the field searches as "确定" does, an empty field included.
TEST_F(SearchResultsTest, ReturnSearchesAsConfirmDoes)
{
    ui::ProgressHUD::reset();
    // Return in an empty field gives the same prompt. Return after text searches and ends editing.
    uitest::type(screen_->searchBar()->textField(), "\n");
    EXPECT_EQ(ui::ProgressHUD::lastText(), "请输入搜索内容!");
    server.queueReply("Zhuanti", "searchQuestionjk",
                      StubReply::json(reply(topic("玉米", false), items(0, 2), false, "t1")));
    uitest::type(screen_->searchBar()->textField(), "玉米\n");
    ASSERT_TRUE(uitest::waitFor([&] { return !searches().empty(); }));
    ASSERT_TRUE(settled());
    EXPECT_EQ(searches().back().json.toObject().value("search").toString(), "玉米");
    EXPECT_EQ(page_->listArray().size(), 2u);
    EXPECT_FALSE(screen_->searchBar()->isEditing());
}

TEST_F(SearchResultsTest, LoadMoreKeepsTheConfirmedTextAndLowerCaseHasmore)
{
    server.queueReply("Zhuanti", "searchQuestionjk",
                      StubReply::json(reply(topic("小麦", false), items(0, 8), false, "t1")));
    server.queueReply("Zhuanti", "searchQuestionjk",
                      StubReply::json(reply(topic("小麦", false), items(8, 8), true, "t2")));
    server.queueReply("Zhuanti", "searchQuestionjk",
                      StubReply::json(reply(topic("小麦", false), items(16, 2), false, "t3")));
    search("小麦");
    ASSERT_TRUE(settled());
    // A first page that says no more leaves the footer ready.
    EXPECT_NE(page_->tableView()->loadMoreFooter()->state(), ui::RefreshState::NoMoreData);

    // Typed but not confirmed: later pages still search the confirmed text.
    uitest::type(screen_->searchBar()->textField(), "苗");
    ASSERT_TRUE(uitest::scrollToEnd(page_->tableView()));
    ASSERT_TRUE(settled());
    ASSERT_TRUE(uitest::scrollToEnd(page_->tableView()));
    ASSERT_TRUE(settled());
    // Eight from each of the first two pages plus two from the third make 18.
    EXPECT_EQ(page_->listArray().size(), 18u);
    const auto sent = searches();
    ASSERT_EQ(sent.size(), 3u);
    // Later pages carry the confirmed text and, as the cursor, the previous reply's "time": t1,
    // then t2.
    EXPECT_EQ(sent[1].json.toObject(), (QJsonObject{{"uid", "42"}, {"search", "小麦"}, {"time", "t1"}}));
    EXPECT_EQ(sent[2].json.toObject(), (QJsonObject{{"uid", "42"}, {"search", "小麦"}, {"time", "t2"}}));
    // The last page's "hasmore" false: no-more state, hidden.
    EXPECT_EQ(page_->tableView()->loadMoreFooter()->state(), ui::RefreshState::NoMoreData);
    EXPECT_TRUE(page_->tableView()->loadMoreFooter()->isHidden());
}

// A later page that fails says so; the questions found stay.
TEST_F(SearchResultsTest, AFailedLaterPageSaysSoAndKeepsTheRows)
{
    // The sample's two rows would raise the count to ten if a failure case were taken as a page.
    const auto failures = listFailureKinds(StubReply::json(reply(topic("小麦", false), items(8, 2), false, "t2")));
    server.setReply("Zhuanti", "searchQuestionjk",
                    StubReply::json(reply(topic("小麦", false), items(0, 8), true, "t1")));
    search("小麦");
    ASSERT_TRUE(settled());
    ASSERT_EQ(page_->listArray().size(), 8u);
    for (const auto& f : failures) {
        SCOPED_TRACE(f.name);
        server.setReply("Zhuanti", "searchQuestionjk", f.reply);
        if (f.serverDown) {
            server.stop();
            pf::HTTPSessionManager::closeIdleConnections();
        }
        ui::ProgressHUD::reset();
        // Scrolling back to the top first lets the scroll to the end start a fresh load-more each
        // round.
        uitest::scrollTo(page_->tableView(), page_->tableView()->minimumContentOffset());
        ASSERT_TRUE(uitest::scrollToEnd(page_->tableView()));
        ASSERT_TRUE(uitest::waitFor([] { return !ui::ProgressHUD::lastText().isEmpty(); }, 5000));
        EXPECT_EQ(ui::ProgressHUD::lastKind(), ui::HUDKind::Error);
        EXPECT_EQ(ui::ProgressHUD::lastText(), "加载失败！");
        EXPECT_TRUE(uitest::waitFor([&] { return !page_->pager()->isLoadingNextPage(); }));
        EXPECT_EQ(page_->listArray().size(), 8u);
    }
}

// A search answered with a million rows: the page keeps the first rows up to the bound,
// builds cells for the rows in sight only, and a row still opens its question.
TEST_F(SearchResultsTest, AMillionRowAnswerKeepsTheBoundAndAnswersTaps)
{
    server.setReply("Zhuanti", "searchQuestionjk",
                    farmlink::test::hugeListReply("list", 1000000, {{"topic", topic("小麦", false)}, {"time", "t1"}}));
    search("小麦");
    ASSERT_TRUE(settled());
    // The list keeps only kMaxArrayElements rows of the million in the reply.
    EXPECT_EQ(page_->listArray().size(), size_t(pf::HTTPSessionManager::kMaxArrayElements));
    // Its rows name no time to page on from: the list says it shows only part.
    EXPECT_EQ(ui::ProgressHUD::lastText(), "只显示前10000条！");
    uitest::settle();
    // Only rows in sight get cells, at most 20, however many rows the list holds.
    EXPECT_LE(page_->tableView()->visibleCells().size(), 20);
    ASSERT_TRUE(uitest::tapRow(page_->tableView(), {0, 0}));
    EXPECT_NE(dynamic_cast<WenDaXiangQingViewController*>(nav_->topViewController().get()), nullptr);
}

// A search that fails leaves the list shown, and its later pages keep the words that
// found it, not those of the failed search.
TEST_F(SearchResultsTest, AFailedSearchLeavesTheListWithItsOwnWords)
{
    server.setReply("Zhuanti", "searchQuestionjk",
                    StubReply::json(reply(topic("小麦", false), items(0, 8), true, "t1")));
    search("小麦");
    ASSERT_TRUE(settled());
    // A 500 with an empty object makes the new search fail, with its own "搜索失败！" text.
    server.setReply("Zhuanti", "searchQuestionjk", StubReply::json(QJsonObject{}, 500));
    ui::ProgressHUD::reset();
    search("玉米");
    ASSERT_TRUE(settled());
    EXPECT_EQ(ui::ProgressHUD::lastText(), "搜索失败！");
    EXPECT_EQ(page_->listArray().size(), 8u);
    // The page keeps the words of the search that filled it.
    EXPECT_EQ(page_->searchText(), "小麦");

    server.setReply("Zhuanti", "searchQuestionjk",
                    StubReply::json(reply(topic("小麦", false), items(8, 2), false, "t2")));
    ASSERT_TRUE(uitest::scrollToEnd(page_->tableView()));
    ASSERT_TRUE(settled());
    // The next page asks with the kept words and the kept cursor t1, not with anything from the
    // failed search.
    EXPECT_EQ(searches().back().json.toObject(), (QJsonObject{{"uid", "42"}, {"search", "小麦"}, {"time", "t1"}}));
    EXPECT_EQ(page_->listArray().size(), 10u);
}

TEST_F(SearchResultsTest, AnOlderSearchReplyNeverReplacesANewerOne)
{
    // Answers by the search text. "old" gets five rows after a 150 ms delay and anything else two
    // rows at once, so the older reply arrives last.
    server.setFallback([](const LoggedRequest& r) -> std::optional<StubReply> {
        const QString text = r.json.toObject().value("search").toString();
        const int count = text == "old" ? 5 : 2;
        StubReply reply = StubReply::json(QJsonObject{{"list", items(0, count)}, {"time", "1"}});
        return text == "old" ? reply.withDelay(150) : reply;
    });
    search("old");
    // A second search while the first is on its way (the return key needs no tap).
    uitest::clearText(screen_->searchBar()->textField());
    uitest::type(screen_->searchBar()->textField(), "new");
    // Confirming directly stands in for the return key, with no tap needed.
    screen_->clickConfirmButton();
    ASSERT_TRUE(settled());
    ASSERT_TRUE(uitest::waitForRepliesHandled());  // the old reply too, unless dropped
    // Two rows and "new" show that the late five-row reply was not applied.
    EXPECT_EQ(page_->listArray().size(), 2u);
    EXPECT_EQ(page_->searchText(), "new");
    EXPECT_FALSE(ui::ProgressHUD::isVisible());
}

TEST_F(SearchResultsTest, SubscribeToggleAndTheNewsPagesUpdates)
{
    server.setReply("Zhuanti", "searchQuestionjk",
                    StubReply::json(reply(topic("小麦", false), items(0, 1), false, "1")));
    search("小麦");
    ASSERT_TRUE(settled());
    ui::Button* button = page_->topView()->focusButton();
    EXPECT_EQ(button->title(), "＋订阅");

    // A refusal changes nothing and the user is told.
    ui::ProgressHUD::reset();
    // A "message" other than "ok" is a refusal. The title stays, an error shows and nothing is
    // posted to the news page.
    server.setReply("Zhuanti", "focusjk", StubReply::json(QJsonObject{{"message", "fail"}}));
    ASSERT_TRUE(uitest::tap(button));
    ASSERT_TRUE(uitest::waitFor([&] { return !page_->isTogglingFocus(); }));
    EXPECT_EQ(button->title(), "＋订阅");
    EXPECT_EQ(ui::ProgressHUD::lastKind(), ui::HUDKind::Error);
    EXPECT_TRUE(newsTopModels_.empty());

    // The service's "ok" in any case is a change made.
    server.setReply("Zhuanti", "focusjk", StubReply::json(QJsonObject{{"message", "ok"}}));
    server.clearLog();
    ASSERT_TRUE(uitest::tap(button));
    ASSERT_TRUE(uitest::waitFor([&] { return !page_->isTogglingFocus(); }));
    EXPECT_EQ(button->title(), "取消订阅");
    ASSERT_EQ(newsTopModels_.size(), 1u);
    EXPECT_TRUE(newsTopModels_[0]->isFocus);
    ASSERT_EQ(server.requestsFor("Zhuanti", "focusjk").size(), 1u);
    // The body sends the state before the toggle, false here, with the topic id as "cid".
    EXPECT_EQ(server.requestsFor("Zhuanti", "focusjk")[0].json.toObject(),
              (QJsonObject{{"uid", "42"}, {"cid", "100"}, {"isFocus", false}}));

    // The news page unsubscribed the same topic: the header and the next toggle follow it.
    auto fromNews = std::make_shared<SearchTopicModel>(*page_->searchTopicM());
    fromNews->isFocus = false;
    pf::NotificationCenter::defaultCenter().postNotificationName("UIRefreshWenDaControllerTopView", {},
                                                                 {{"key", QVariant::fromValue(fromNews)}});
    EXPECT_EQ(button->title(), "＋订阅");
    server.clearLog();
    ASSERT_TRUE(uitest::tap(button));
    ASSERT_TRUE(uitest::waitFor([&] { return !page_->isTogglingFocus(); }));
    EXPECT_EQ(server.requestsFor("Zhuanti", "focusjk")[0].json.toObject().value("isFocus"), QJsonValue(false));
    EXPECT_EQ(button->title(), "取消订阅");

    // A topic this page does not show changes nothing here: the header stays this
    // page's own topic.
    auto other = std::make_shared<SearchTopicModel>(*page_->searchTopicM());
    other->tid = "999";
    other->isFocus = false;
    pf::NotificationCenter::defaultCenter().postNotificationName("UIRefreshWenDaControllerTopView", {},
                                                                 {{"key", QVariant::fromValue(other)}});
    EXPECT_TRUE(page_->searchTopicM()->isFocus);
    EXPECT_EQ(page_->topView()->searchTopicM(), page_->searchTopicM());
    EXPECT_EQ(button->title(), "取消订阅");
}

}  // namespace
}  // namespace questiontest
