// The news tab's subscriptions, the topic catalogue, a tag page and the search as a
// person walks them in the app, against the sandbox's fixtures: a topic subscribed in
// the catalogue shows in the list, and a crop name finds its topic, articles and
// questions.

#include "common/CityModels.h"
#include "common/Paging.h"
#include "features/news/DingYueViewController.h"
#include "features/news/DingYueXiangQingViewController.h"
#include "features/news/TianJiaViewController.h"
#include "features/news/ZiXunFlagTableViewController.h"
#include "features/news/ZiXunSearchResultViewController.h"
#include "features/news/ZiXunSearchViewController.h"
#include "features/news/ZiXunViewController.h"
#include "features/questions/WenDaFlagTableViewController.h"
#include "features/questions/WenDaSearchResultViewController.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "tests/app/AppRoadFixture.h"
#include "tests/support/ui/ListTestHelpers.h"
#include "tests/support/ui/ScreenTest.h"

namespace {

// Builds on HefeiRoadTest and adds a back step and a reader of the subscription list's names.
class SubscriptionsRoadTest : public approad::HefeiRoadTest {
protected:
    // Pops without animation and settles, so the next top<> call sees the screen below at once.
    void back()
    {
        shownStack()->popViewControllerAnimated(false);
        uitest::settle();
    }
    // Collects the name of each topic in the list's data, in order, for the membership checks.
    static QStringList names(const DingYueViewController* list)
    {
        QStringList out;
        for (const auto& m : list->dataArray())
            out << m->name;
        return out;
    }
};

TEST_F(SubscriptionsRoadTest, TopicsCatalogueTagPageAndSearch)
{
    auto* tab = top<ZiXunViewController>();
    ASSERT_TRUE(tab);
    ASSERT_TRUE(tab->tabs());
    // Page 2 of the news tab's pager is the subscription list; its title button is checked below.
    tab->tabs()->selectPage(2);
    uitest::settle();
    auto* list = dynamic_cast<DingYueViewController*>(tab->tabs()->page(2));
    ASSERT_TRUE(list);
    EXPECT_EQ(tab->tabs()->titleButton(2)->title(), "+订阅");
    ASSERT_TRUE(uitest::waitFor([&] { return !list->dataArray().empty(); }));
    EXPECT_TRUE(names(list).contains("小麦"));
    EXPECT_FALSE(names(list).contains("水稻"));
    snapshot("subscriptions-road-list");

    // The catalogue: the grain topics first; subscribing 水稻 puts it in the list.
    ASSERT_TRUE(uitest::tap(list->addButton()));
    uitest::settle();
    auto* add = top<TianJiaViewController>();
    ASSERT_TRUE(add);
    ASSERT_TRUE(uitest::waitFor([&] { return !add->isLoading(); }));
    // At least four groups. The first group's second item is checked to be 水稻 and not yet
    // followed, so the tap can only subscribe.
    ASSERT_GE(add->dataArray().size(), 4u);
    EXPECT_EQ(add->dataArray()[0]->name, "粮食");
    ASSERT_EQ(add->dataArray()[0]->items[1]->name, "水稻");
    EXPECT_FALSE(add->dataArray()[0]->items[1]->followed);
    snapshot("subscriptions-road-catalogue");
    // Index path {0, 1} is section 0, row 1, matching dataArray()[0]->items[1] above.
    auto* rice = dynamic_cast<DingYueCell*>(add->RightTableVIew()->cellForRowAtIndexPath({0, 1}));
    ASSERT_TRUE(rice);
    ASSERT_TRUE(uitest::tap(rice->dingYueBtn()));
    ASSERT_TRUE(uitest::waitFor([&] { return add->dataArray()[0]->items[1]->followed; }));
    // The list screen beneath the catalogue picks up the new topic without being reopened.
    ASSERT_TRUE(uitest::waitFor([&] { return names(list).contains("水稻"); }));

    // A topic opens its tag page: its news and its questions.
    ASSERT_TRUE(uitest::tapRow(add->RightTableVIew(), {0, 0}));
    uitest::settle();
    auto* page = top<DingYueXiangQingViewController>();
    ASSERT_TRUE(page);
    ASSERT_TRUE(uitest::waitFor([&] { return page->home() != nullptr; }));
    // Row {0, 0} opens the first group's first topic, and its page reports that topic as followed.
    EXPECT_TRUE(page->dingYueTopicM()->isFocus);
    auto news = page->newsPage();
    ASSERT_TRUE(news);
    ASSERT_TRUE(uitest::waitFor([&] { return !news->dataArray().empty(); }));
    EXPECT_TRUE(news->dataArray().front()->news_title().startsWith("小麦"));
    page->home()->selectPage(1);
    uitest::settle();
    ASSERT_TRUE(uitest::waitFor([&] { return !page->questionPage()->dataArray().empty(); }));
    EXPECT_FALSE(page->questionBtn()->isHidden());
    snapshot("subscriptions-road-tag");
    // Two pops, first the tag page and then the catalogue, so the news tab is on top again.
    back();
    back();

    // A crop name searched: the topic and articles beside the question results.
    ASSERT_TRUE(uitest::tap(tab->searchButton()));
    uitest::settle();
    auto* search = top<ZiXunSearchViewController>();
    ASSERT_TRUE(search);
    uitest::type(search->searchBar()->textField(), QStringLiteral("小麦"));
    // Tapping the bar's cancel button after typing is what this road uses to start the search on
    // both pages.
    ASSERT_TRUE(uitest::tap(search->searchBar()->cancelButton()));
    auto results = search->newsPage();
    auto questions = search->questionPage();
    ASSERT_TRUE(uitest::waitFor(
        [&] { return !results->pager()->isLoadingFirstPage() && !questions->pager()->isLoadingFirstPage(); }));
    // Once both first pages have loaded, no progress HUD is left on screen.
    EXPECT_FALSE(ui::ProgressHUD::isVisible());
    EXPECT_FALSE(results->topView()->isHidden());
    EXPECT_EQ(results->topView()->nameLabel()->text(), "小麦");
    EXPECT_FALSE(results->listArray().empty());
    EXPECT_FALSE(questions->listArray().empty());
    // The found topic is already subscribed, so its focus button shows the subscribed-state title.
    EXPECT_EQ(results->topView()->focusButton()->title(), "取消订阅");
    snapshot("subscriptions-road-search");
}

}  // namespace
