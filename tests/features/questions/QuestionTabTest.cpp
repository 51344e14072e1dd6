// The question tab: its pages and title strip, the bar buttons, the ask button's
// movement, and one picture of the tab with a feed.

#include "app/VLTabBarController.h"
#include "chatkit/ChatViewsKit.h"
#include "common/PlaceholderViewController.h"
#include "common/ShellScreens.h"
#include "features/questions/DongTaiTableController.h"
#include "features/questions/QuestionViewController.h"
#include "features/questions/TongZhiTableController.h"
#include "features/questions/WenDaViewController.h"
#include "platform/ui/Snapshot.h"
#include "tests/chatkit/FakeChatEngine.h"
#include "tests/features/questions/QuestionFixture.h"
#include "tests/support/OwnFiles.h"

#include <QDir>

namespace questiontest {
namespace {

class QuestionTabTest : public QuestionScreenTest {
protected:
    void SetUp() override
    {
        QuestionScreenTest::SetUp();
        // One standing reply served to every feed request of the test: 15 rows, q0..q14, that say
        // more.
        server.setReply("Question", "questionListjk", StubReply::json(page(0, 15, true)));
    }
    void TearDown() override
    {
        // Drops the tab shell before the base TearDown stops the server.
        tabs_.reset();
        QuestionScreenTest::TearDown();
    }
    // The app's tab shell on the question tab.
    std::shared_ptr<WenDaViewController> showTab()
    {
        // The tab shell is built with a chat kit over a FakeChatEngine.
        tabs_ = std::make_shared<VLTabBarController>(ChatViewsKit::create(std::make_shared<FakeChatEngine>()));
        show(tabs_);
        // Tab 2 is the question tab: its navigation controller is child 2 and has
        // WenDaViewController as its root.
        uitest::tapTab(tabs_.get(), 2);
        uitest::settle();
        auto nav = std::dynamic_pointer_cast<ui::NavigationController>(tabs_->childViewControllers()[2]);
        auto tab = std::dynamic_pointer_cast<WenDaViewController>(nav->viewControllers().front());
        // Waits until the latest feed holds its 15 rows; the result of the wait is not asserted.
        uitest::waitFor([&] { return tab->ZuiXinVc() && tab->ZuiXinVc()->dataArray().size() == 15; });
        return tab;
    }
    std::shared_ptr<VLTabBarController> tabs_;
};

TEST_F(QuestionTabTest, PagesLoadWhenReachedAndTitlesFollow)
{
    auto tab = showTab();
    ASSERT_TRUE(tab->titleView());
    const QList<ui::View*> strip = tab->titleView()->subviews();
    ASSERT_EQ(strip.size(), 5);  // four titles, then the indicator
    EXPECT_EQ(strip[4], tab->indicatorView());
    const QStringList titles = {"最新", "最热", "已解决", "动态"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(uitest::textOf(strip[i]), titles[i]);
    // The selected title is the only disabled button, and the indicator, a quarter of the 375
    // width (93.75), is centred under it.
    auto selected = [&](int index) {
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(static_cast<ui::Button*>(strip[i])->isEnabled(), i != index) << i;
        EXPECT_EQ(tab->selectedBtn(), strip[index]);
        EXPECT_EQ(tab->indicatorView()->centerX(), strip[index]->centerX());
        EXPECT_EQ(tab->indicatorView()->width(), 375 / 4.0);
    };
    selected(0);
    EXPECT_EQ(static_cast<ui::Button*>(strip[0])->currentTitleColor(), ui::Color::redColor());
    // Pages load only when reached, so at first there is only the latest page's request.
    ASSERT_EQ(feedRequests().size(), 1u);  // only the page shown loads
    EXPECT_EQ(feedRequests()[0].queryValue("type"), "new");
    // Each page's table is inset 99 at the top and 49 at the bottom.
    EXPECT_EQ(tab->ZuiXinVc()->tableView()->contentInset(), ui::EdgeInsets(99, 0, 49, 0));

    ASSERT_TRUE(uitest::tap(strip[2]));
    ASSERT_TRUE(waitForFeedRequests(2));
    EXPECT_EQ(feedRequests()[1].queryValue("type"), "solved");
    selected(2);
    // Pages sit side by side, one screen width apart: page 2 is at 2 × 375 = 750.
    EXPECT_EQ(tab->YiJieJueVc()->view()->x(), 750);
    EXPECT_EQ(tab->YiJieJueVc()->tableView()->contentInset(), ui::EdgeInsets(99, 0, 49, 0));

    // A swipe back past half a page to the hottest page selects its title as a tap would.
    uitest::scrollTo(tab->scrollView(), {500, 0});
    // At x 500 the strip is 125 from page 1 and 250 from page 2, so page 1 (hot) is chosen and
    // loads as the third request.
    ASSERT_TRUE(waitForFeedRequests(3));
    EXPECT_EQ(feedRequests()[2].queryValue("type"), "hot");
    selected(1);
}

TEST_F(QuestionTabTest, AskButtonHidesAndComesBackToItsPlace)
{
    auto tab = showTab();
    ui::Button* ask = tab->questionBtn();
    ASSERT_TRUE(ask);
    EXPECT_TRUE(uitest::isShown(ask));
    // Bottom right, 20 from the edge and 20 above the 49-high tab bar: x = 375 - 70 = 305 and y =
    // 667 - 119 = 548.
    EXPECT_EQ(ask->frame(), ui::Rect(375 - 50 - 20, 667 - 50 - 49 - 20, 50, 50));
    const double rest = ask->y();
    ui::TableView* table = tab->ZuiXinVc()->tableView();
    const struct {
        double offset;
        double y;
        double remembered;
    } steps[] = {
        {-99, rest, 0},                                       // resting at the top
        {3, rest, 3},                                         // a slow step moves nothing
        {20, 667, 20},                                        // a quick step down: out of sight
        {24, 667, 24},    {200, 667, 200}, {190, rest, 190},  // a quick step up: back where it was
        {186, rest, 186}, {-10, rest, 0},
    };
    // Each offset is compared with the last remembered one. A step of 3 or 4 moves nothing, 17
    // down (3 to 20) hides the button at y 667 below the screen, and 10 up (200 to 190) brings it
    // back. The offset is remembered whatever the step, and offsets above the top count as 0.
    for (const auto& s : steps) {
        table->setContentOffset({0, s.offset});
        EXPECT_EQ(ask->y(), s.y) << s.offset;
        EXPECT_EQ(tab->currentContentOffsetY(), s.remembered) << s.offset;
    }
    // Hiding moves only y; x and size stay the same.
    EXPECT_EQ(ask->x(), 305);
    EXPECT_EQ(ask->size(), ui::Size(50, 50));

    // The activity page shows the button too, and its list does not move it.
    ASSERT_TRUE(uitest::tap(tab->titleView()->subviews()[3]));
    // Title 3 shows the activity page, which the tab reaches through home().
    ASSERT_TRUE(dynamic_cast<DongTaiTableController*>(tab->home()->page(3)));
    ui::ScrollView* activity = tab->home()->tableOf(3);
    ASSERT_NE(activity, nullptr);
    EXPECT_EQ(activity->contentInset(), ui::EdgeInsets(99, 0, 49, 0));
    activity->setContentOffset({0, 300});
    // Scrolling the activity list leaves the button at rest and on screen.
    EXPECT_EQ(ask->y(), rest);
    EXPECT_TRUE(uitest::isShown(ask));
}

TEST_F(QuestionTabTest, BarButtonsAndAskOpenTheirScreens)
{
    auto tab = showTab();
    auto nav = tab->navigationController();
    const struct {
        std::function<ui::View*()> button;
        std::function<bool(ui::ViewController*)> opened;
    } cases[] = {
        {[&] { return tab->searchButton(); },
         [](ui::ViewController* vc) {
             auto* p = dynamic_cast<PlaceholderViewController*>(vc);
             return p && p->placeholderName() == "ZiXunSearchViewController";
         }},
        {[&] { return tab->notificationButton(); },
         [](ui::ViewController* vc) { return dynamic_cast<TongZhiTableController*>(vc) != nullptr; }},
        {[&] { return tab->questionBtn(); },
         [](ui::ViewController* vc) { return dynamic_cast<QuestionViewController*>(vc) != nullptr; }},
    };
    EXPECT_EQ(uitest::textOf(tab->searchButton()), "搜索");
    EXPECT_EQ(uitest::textOf(tab->notificationButton()), "通知");
    // Each button pushes its screen onto the tab's navigation stack; the tab bar hides while that
    // screen is up and comes back after the pop.
    for (const auto& c : cases) {
        ASSERT_TRUE(uitest::tap(c.button()));
        uitest::settle();
        EXPECT_TRUE(c.opened(uitest::topController(nav)));
        EXPECT_TRUE(tabs_->tabBar()->isHidden());
        nav->popViewControllerAnimated(false);
        uitest::settle();
        EXPECT_FALSE(tabs_->tabBar()->isHidden());
    }
}

TEST_F(QuestionTabTest, Snapshot)
{
    // A reply for this test alone, with three rows: a plain one, one with four pictures, and a
    // solved one.
    server.setReply(
        "Question", "questionListjk",
        StubReply::json(QJsonObject{
            {"timeQA", QJsonArray{QJsonObject{{"question_title", "小麦叶片上出现黄色条纹状的小疱，是条锈病吗？"},
                                              {"topic_name", "小麦"},
                                              {"answer_number", "3"},
                                              {"created", "1797033600"}},
                                  QJsonObject{{"question_title", "玉米螟现在打药还来得及吗？"},
                                              {"topic_name", "玉米"},
                                              {"answer_number", "0"},
                                              {"image", "a.png,b.png,c.png,d.png"},
                                              {"created", "1797033600"}},
                                  QJsonObject{{"question_title", "番茄果实底部发黑凹陷"},
                                              {"topic_name", "番茄"},
                                              {"answer_number", "5"},
                                              {"issolved", true},
                                              {"created", "1797033600"}}}},
            {"hasMore", true}}));
    tabs_ = std::make_shared<VLTabBarController>(ChatViewsKit::create(std::make_shared<FakeChatEngine>()));
    show(tabs_);
    uitest::tapTab(tabs_.get(), 2);
    // Waits for the first request and for its reply to be handled, rather than for rows, before
    // the picture is taken.
    ASSERT_TRUE(uitest::waitFor([&] { return server.requestCount() >= 1; }));
    ASSERT_TRUE(uitest::waitForRepliesHandled());
    // Written to a file of the test's own, and the path is printed so the picture can be found.
    const QString path = farmlink::test::ownFilePath("question-tab.png");
    ASSERT_TRUE(ui::snapshot(window(), path));
    std::printf("question tab picture: %s\n", qPrintable(path));
}

}  // namespace
}  // namespace questiontest
