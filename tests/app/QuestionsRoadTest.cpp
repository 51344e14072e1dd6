// The question tab's notices, activity, a tag's questions and the question search as a
// person walks them in the app, against the sandbox's fixtures.

#include "common/Paging.h"
#include "features/news/DingYueXiangQingViewController.h"
#include "features/news/ZiXunSearchViewController.h"
#include "features/questions/DongTaiTableController.h"
#include "features/questions/NoticeTableController.h"
#include "features/questions/TongZhiTableController.h"
#include "features/questions/WenDaBaseTableController.h"
#include "features/questions/WenDaFlagTableViewController.h"
#include "features/questions/WenDaSearchResultViewController.h"
#include "features/questions/WenDaViewController.h"
#include "platform/ui/NavigationController.h"
#include "tests/app/AppRoadFixture.h"
#include "tests/support/ui/ListTestHelpers.h"
#include "tests/support/ui/ScreenTest.h"

namespace {

// Opens the tab at index 2 before each test and keeps its navigation stack and tab screen for the
// test body.
class QuestionsRoadTest : public approad::AppRoadTest {
protected:
    void SetUp() override
    {
        approad::AppRoadTest::SetUp();
        ASSERT_TRUE(uitest::tapTab(tabs(), 2));
        uitest::settle();
        nav_ = shownStack();
        ASSERT_TRUE(nav_);
        tab_ = top<WenDaViewController>();
        ASSERT_TRUE(tab_);
    }
    // Pops without animation and settles, so the next top lookup finds the screen below.
    void back()
    {
        nav_->popViewControllerAnimated(false);
        uitest::settle();
    }

    ui::NavigationController* nav_ = nullptr;
    WenDaViewController* tab_ = nullptr;
};

// Walks the notice centre, the activity page, a tag's topic page and the question search in turn,
// returning to the tab between them.
TEST_F(QuestionsRoadTest, NoticeListsActivityTagQuestionsAndSearch)
{
    // The notice centre's five lists, each filled.
    ASSERT_TRUE(uitest::tap(tab_->notificationButton()));
    uitest::settle();
    auto* centre = top<TongZhiTableController>();
    ASSERT_TRUE(centre);
    // The centre has 5 rows; each opens a list that must load at least one item, and the third
    // (row 2) is captured.
    for (int row = 0; row < 5; ++row) {
        SCOPED_TRACE(row);
        ASSERT_TRUE(uitest::tapRow(centre->tableView(), {0, row}));
        auto* list = top<NoticeTableController>();
        ASSERT_TRUE(list);
        EXPECT_TRUE(uitest::waitFor([&] { return !list->dataArray().empty(); }));
        if (row == 2)
            snapshot("questions-road-replies");
        back();
    }
    // The second pop leaves the notice centre for the tab itself.
    back();

    // The activity page.
    tab_->home()->selectPage(3);
    uitest::settle();
    // Page 3 of the tab's home is the activity list, which shows 8 items from the fixtures.
    auto* activity = dynamic_cast<DongTaiTableController*>(tab_->home()->page(3));
    ASSERT_TRUE(activity);
    ASSERT_TRUE(uitest::waitFor([&] { return activity->dataArray().size() == 8; }));
    snapshot("questions-road-activity");

    // A row's tag opens its topic page, whose second page lists the tag's questions.
    tab_->home()->selectPage(0);
    uitest::settle();
    // The lambda checks newest before its data, so a missing page fails the wait instead of being
    // read through null.
    auto newest = tab_->ZuiXinVc();
    ASSERT_TRUE(uitest::waitFor([&] { return newest && !newest->dataArray().empty(); }));
    // stateCell is called directly with no cell and the first row's item, the path a tap on that
    // row's tag takes, and opens the topic page.
    newest->stateCell(nullptr, newest->dataArray().front());
    uitest::settle();
    auto* topic = top<DingYueXiangQingViewController>();
    ASSERT_TRUE(topic);
    // The topic page's home appears after it opens, so page 1 is selected only once it exists.
    ASSERT_TRUE(uitest::waitFor([&] { return topic->home() != nullptr; }));
    topic->home()->selectPage(1);
    uitest::settle();
    auto tagList = topic->questionPage();
    ASSERT_TRUE(tagList);
    // The tag's questions in the fixtures number 10.
    ASSERT_TRUE(uitest::waitFor([&] { return tagList->dataArray().size() == 10; }));
    snapshot("questions-road-tag");
    back();

    // The search screen's question results.
    ASSERT_TRUE(uitest::tap(tab_->searchButton()));
    uitest::settle();
    auto* search = top<ZiXunSearchViewController>();
    ASSERT_TRUE(search);
    // Page 1 of the search home is chosen before the query is typed, so the question results page
    // is the one read after "确定" is tapped.
    search->home()->selectPage(1);
    uitest::type(search->searchBar()->textField(), QStringLiteral("小麦"));
    ASSERT_TRUE(uitest::tapButton(QStringLiteral("确定")));
    auto results = search->questionPage();
    ASSERT_TRUE(results);
    // The query matches 8 questions, and the results' top view is shown.
    ASSERT_TRUE(uitest::waitFor([&] { return results->listArray().size() == 8; }));
    EXPECT_FALSE(results->topView()->isHidden());
    snapshot("questions-road-search");
}

}  // namespace
