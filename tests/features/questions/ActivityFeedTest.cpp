// The activity feed against a FakeApiServer: its GET pages by "leastTimestamp" and
// "hasmore", the footer's states, the empty text, the rows and their taps.

#include "common/Paging.h"
#include "common/ShellScreens.h"
#include "features/questions/DongTaiCell.h"
#include "features/questions/DongTaiTableController.h"
#include "features/questions/WenDaXiangQingViewController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/RefreshControls.h"
#include "tests/features/questions/QuestionFixture.h"

namespace questiontest {
namespace {

// Fixture for the feed tests; it holds the navigation stack the feed is shown in, so a test can
// read the pushed screen from it and TearDown can release it.
class ActivityFeedTest : public QuestionScreenTest {
protected:
    void TearDown() override
    {
        // The stack, and the feed inside it, is released before the base fixture's teardown runs,
        // while the base fixture's state is still in place.
        nav_.reset();
        QuestionScreenTest::TearDown();
    }
    std::shared_ptr<DongTaiTableController> showFeed()
    {
        // The feed is shown inside a real stack so that tapping a row has a controller to push
        // onto. The result of settle is ignored here, and each test asserts its row count right
        // after.
        auto feed = std::make_shared<DongTaiTableController>();
        nav_ = shell::makeStack(feed);
        show(nav_);
        settle(feed);
        return feed;
    }
    // True once the feed has a pager and neither its first page nor a next page is loading, or
    // false if waitFor gives up. Counts read after a scroll or pull are final only after this
    // returns.
    static bool settle(const std::shared_ptr<DongTaiTableController>& feed)
    {
        return uitest::waitFor([&] {
            return feed->pager() && !feed->pager()->isLoadingFirstPage() && !feed->pager()->isLoadingNextPage();
        });
    }
    static int rows(const std::shared_ptr<DongTaiTableController>& feed)
    {
        return feed->tableView()->numberOfRowsInSection(0);
    }
    // Only the feed's own requests, picked out by their "mod" and "act" values, so other traffic
    // does not change the counts.
    std::vector<LoggedRequest> requests() const { return server.requestsFor("Question", "questionTrendsjk"); }

    // `count` items numbered from `first`; even ones are questions.
    static QJsonObject page(int first, int count, const QJsonValue& hasmore, const QString& least)
    {
        // Each item gets the qid "q<n>", and the same values for every other field. For example,
        // page(8, 2, ...) gives "q8" (isquestion 1) and "q9" (isquestion 0). The question_image
        // field holds two comma-separated URLs.
        QJsonArray items;
        for (int n = first; n < first + count; ++n)
            items.append(QJsonObject{{"qid", QStringLiteral("q%1").arg(n)},
                                     {"focususer", "阿明"},
                                     {"isquestion", n % 2 == 0 ? 1 : 0},
                                     {"question_title", "麦苗发黄"},
                                     {"question_image", "http://127.0.0.1:1/a.png,http://127.0.0.1:1/b.png"},
                                     {"isvote", 1},
                                     {"votecount", "5"},
                                     {"isadopt", 0},
                                     {"replaycount", 3},
                                     {"created", "1797033600"}});
        QJsonObject o{{"myDynamic", items}, {"leastTimestamp", least}};
        // An Undefined value leaves "hasmore" out, so a test can send a page without the key or
        // with another key. hasmore is taken as a QJsonValue so it can be a bool or a string such
        // as "1".
        if (!hasmore.isUndefined())
            o.insert("hasmore", hasmore);
        return o;
    }
    std::shared_ptr<ui::NavigationController> nav_;
};

TEST_F(ActivityFeedTest, PagesByItsCursorAndLowerCaseHasmore)
{
    // The first reply answers the request made when the feed opens, and the second answers the
    // request made by the scroll below.
    server.queueReply("Question", "questionTrendsjk", StubReply::json(page(0, 8, true, "1797000000")));
    server.queueReply("Question", "questionTrendsjk", StubReply::json(page(8, 2, false, "1796000000")));
    auto feed = showFeed();
    // A full first page of 8 rows, the same as the "limit" the request sends.
    ASSERT_EQ(rows(feed), 8);
    EXPECT_TRUE(feed->promptLabel()->isHidden());

    ASSERT_TRUE(uitest::scrollToEnd(feed->tableView()));
    ASSERT_TRUE(settle(feed));
    // The 2 rows of the second page are appended to the 8, giving 10.
    EXPECT_EQ(rows(feed), 10);
    // The last page says no more: the footer stays, in its no-more state.
    EXPECT_FALSE(feed->tableView()->loadMoreFooter()->isHidden());
    EXPECT_EQ(feed->tableView()->loadMoreFooter()->state(), ui::RefreshState::NoMoreData);

    const auto sent = requests();
    ASSERT_EQ(sent.size(), 2u);
    // The first request sends created=0. The second sends the first page's leastTimestamp,
    // "1797000000", as its cursor. "limit" stays 8 on both.
    const char* cursors[] = {"0", "1797000000"};
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(sent[i].method, "GET");
        const QList<QPair<QString, QString>> query = {
            {"app", "wap"}, {"mod", "Question"},     {"act", "questionTrendsjk"},
            {"uid", "42"},  {"created", cursors[i]}, {"limit", "8"}};
        EXPECT_EQ(sent[i].queryItems, query);
    }

    // "hasMore" is the other lists' spelling: here it is no flag, so this is the last page.
    QJsonObject wrongKey = page(0, 3, QJsonValue::Undefined, "5");
    wrongKey.insert("hasMore", true);
    server.queueReply("Question", "questionTrendsjk", StubReply::json(wrongKey));
    ASSERT_TRUE(uitest::pullToRefresh(feed->tableView()));
    ASSERT_TRUE(settle(feed));
    // A pull to refresh replaces the rows rather than adding to them: 3, not 13.
    EXPECT_EQ(rows(feed), 3);
    EXPECT_FALSE(feed->hasMore());
    EXPECT_TRUE(feed->tableView()->loadMoreFooter()->isHidden());

    // Rows and "hasmore" true bring the footer back, ready.
    server.queueReply("Question", "questionTrendsjk", StubReply::json(page(0, 8, "1", "7")));
    ASSERT_TRUE(uitest::pullToRefresh(feed->tableView()));
    ASSERT_TRUE(settle(feed));
    EXPECT_FALSE(feed->tableView()->loadMoreFooter()->isHidden());
    EXPECT_EQ(feed->tableView()->loadMoreFooter()->state(), ui::RefreshState::Idle);
}

// A later page repeating a deed (same question, person, kind and time) adds nothing; a
// second deed of the same kind seconds later, within the same minute, is a row of its own.
TEST_F(ActivityFeedTest, ALaterPageKeepsDeedsApartByTheirTime)
{
    // Both pages carry q0 with created "1797033600". The later page also carries a copy of q0
    // created "1797033620", 20 seconds after it.
    QJsonObject first = page(0, 1, true, "1797000000");
    QJsonObject later = page(0, 1, false, "1796000000");
    QJsonArray deeds = later.value("myDynamic").toArray();
    QJsonObject secondsLater = deeds[0].toObject();
    secondsLater.insert("created", "1797033620");
    deeds.append(secondsLater);
    later.insert("myDynamic", deeds);
    server.queueReply("Question", "questionTrendsjk", StubReply::json(first));
    server.queueReply("Question", "questionTrendsjk", StubReply::json(later));
    auto feed = showFeed();
    ASSERT_EQ(rows(feed), 1);
    // loadMoreData is called directly, not by scrolling. The test then waits for the second
    // request before settling, because settle could return before the load has begun.
    feed->loadMoreData();
    ASSERT_TRUE(uitest::waitFor([&] { return requests().size() == 2; }));
    ASSERT_TRUE(settle(feed));
    // The repeated q0 is dropped and the copy from 20 seconds later is kept, giving 2 rows, not 3.
    ASSERT_EQ(rows(feed), 2);
    // The kept second row is the later deed, identified by its own created value.
    EXPECT_EQ(feed->dataArray()[1]->createdSeconds(), "1797033620");
}

TEST_F(ActivityFeedTest, EmptyFeedSaysSoAndFailuresTellTheUser)
{
    // A reply with no "myDynamic" key at all gives an empty feed, which shows the prompt label.
    server.queueReply("Question", "questionTrendsjk", StubReply::json(QJsonObject{{"hasmore", false}}));
    auto feed = showFeed();
    EXPECT_EQ(rows(feed), 0);
    ASSERT_FALSE(feed->promptLabel()->isHidden());
    // The system's own text for this list, as it is.
    EXPECT_EQ(feed->promptLabel()->text(), "还没有关注任何问题！");

    server.queueReply("Question", "questionTrendsjk", StubReply::json(page(0, 2, false, "1")));
    ASSERT_TRUE(uitest::pullToRefresh(feed->tableView()));
    ASSERT_TRUE(settle(feed));
    // Two rows arriving hide the prompt again.
    EXPECT_TRUE(feed->promptLabel()->isHidden());

    // The HUD is reset first, so lastKind below comes from this refresh only.
    ui::ProgressHUD::reset();
    server.queueReply("Question", "questionTrendsjk", StubReply::raw("not json", "text/html"));
    ASSERT_TRUE(uitest::pullToRefresh(feed->tableView()));
    ASSERT_TRUE(settle(feed));
    // A reply that is not JSON keeps the two rows already shown and reports an error through the
    // HUD.
    EXPECT_EQ(rows(feed), 2);
    EXPECT_EQ(ui::ProgressHUD::lastKind(), ui::HUDKind::Error);
}

TEST_F(ActivityFeedTest, RowsShowTheItemAndOpenItsQuestion)
{
    // Row 0 is q0 (isquestion 1) and row 1 is q1 (isquestion 0). The name label's expected text
    // differs between the two rows only in its ending.
    server.queueReply("Question", "questionTrendsjk", StubReply::json(page(0, 2, false, "1")));
    auto feed = showFeed();
    ASSERT_EQ(rows(feed), 2);
    const struct {
        int row;
        const char* who;
    } cases[] = {{0, "来自阿明问题"}, {1, "来自阿明回答"}};
    for (const auto& c : cases) {
        auto* cell = dynamic_cast<DongTaiCell*>(feed->tableView()->cellForRowAtIndexPath({0, c.row}));
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->userNameLab->text(), QString::fromUtf8(c.who));
        EXPECT_EQ(cell->replycountLab->text(), "3条回复");
        // The icon shows the first URL of the comma-separated question_image.
        EXPECT_EQ(cell->iconImage->imageURL(), QUrl("http://127.0.0.1:1/a.png"));
        // The adopt image is hidden because every item has isadopt 0.
        EXPECT_TRUE(cell->adoptImage->isHidden());
        EXPECT_EQ(cell->votecountLab->text(), "5");
    }
    // No answer: the row is 140 high, 10 of them the band above it.
    EXPECT_EQ(feed->heightForRowAtIndexPath(feed->tableView(), {0, 0}), 140);

    // Tapping row 1 pushes the detail screen for that row's qid, "q1".
    ASSERT_TRUE(uitest::tapRow(feed->tableView(), {0, 1}));
    auto* detail = dynamic_cast<WenDaXiangQingViewController*>(nav_->topViewController().get());
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->question_id(), "q1");
}

}  // namespace
}  // namespace questiontest
