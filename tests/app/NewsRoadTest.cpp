// The news tab as a person walks it in the app, against the sandbox's fixtures: the hot
// feed, its next page, an article, a like and a comment.

#include "app/AppDelegate.h"
#include "app/VLTabBarController.h"
#include "common/AccountModel.h"
#include "common/CityModels.h"
#include "features/news/BaseViewController.h"
#include "features/news/CommentViewController.h"
#include "features/news/WenZhangXiangqingController.h"
#include "features/news/ZiXunViewController.h"
#include "platform/foundation/Config.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Snapshot.h"
#include "tests/app/AppRoadFixture.h"
#include "tests/support/QtTestMain.h"
#include "tests/support/ui/ListTestHelpers.h"
#include "tests/support/ui/ScreenTest.h"

#include <QDir>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

using NewsRoadTest = approad::HefeiRoadTest;

// Walks the hot feed through both of its pages, opens the first article, likes it and posts a
// comment, waiting at each step for the data the screen loads from the sandbox fixtures.
TEST_F(NewsRoadTest, HotFeedArticleLikeAndComment)
{
    ui::NavigationController* nav = shownStack();
    ASSERT_TRUE(nav);
    auto* tab = dynamic_cast<ZiXunViewController*>(nav->topViewController().get());
    ASSERT_TRUE(tab);
    ASSERT_TRUE(tab->tabs());
    auto* hot = dynamic_cast<BaseViewController*>(tab->tabs()->page(0));
    ASSERT_TRUE(hot);
    // The first page brings 15 items and the next brings the total to 30, after which the footer
    // reports NoMoreData, so the hot feed has exactly two pages.
    ASSERT_TRUE(uitest::waitFor([&] { return hot->dataArray().size() == 15; }));
    EXPECT_EQ(hot->dataArray().front()->news_title(), "小麦春季田间管理要点");
    // The picture address must begin with the sandbox's upload host, so the feed's images are
    // served by the sandbox.
    EXPECT_TRUE(hot->dataArray().front()->image().startsWith(box_->baseUrl(sandbox::Host::Upload)));
    ASSERT_TRUE(uitest::scrollToEnd(hot->tableView()));
    ASSERT_TRUE(uitest::waitFor([&] { return hot->dataArray().size() == 30; }));
    EXPECT_EQ(hot->tableView()->loadMoreFooter()->state(), ui::RefreshState::NoMoreData);

    // Scrolling above the top (y -99) brings row 0 back into view before it is tapped.
    uitest::scrollTo(hot->tableView(), {0, -99});
    ASSERT_TRUE(uitest::tapRow(hot->tableView(), {0, 0}));
    uitest::settle();
    auto* article = dynamic_cast<WenZhangXiangqingController*>(nav->topViewController().get());
    ASSERT_TRUE(article);
    EXPECT_EQ(article->ID(), "2060");
    // The article's details arrive after the screen opens; its tags and comments are read only
    // once metaM is set.
    ASSERT_TRUE(uitest::waitFor([&] { return article->metaM() != nullptr; }));
    EXPECT_EQ(article->tagArray().size(), 3u);
    // The comment count is kept so that the posted comment can later be checked as exactly one
    // more.
    const size_t comments = article->commentArray().size();
    EXPECT_GT(comments, 0u);
    snapshot("news-road-article");

    ASSERT_TRUE(uitest::tap(article->toolbar()->likeBtn()));
    // The like button's title reads "13" once the sandbox has taken the like.
    ASSERT_TRUE(uitest::waitFor([&] { return article->toolbar()->likeBtn()->title() == "13"; }));
    EXPECT_TRUE(article->toolbar()->likeBtn()->isSelected());

    ASSERT_TRUE(uitest::tap(article->toolbar()->commentBtn()));
    uitest::settle();
    // The comment composer is presented over the article inside its own navigation stack.
    auto* stack = dynamic_cast<ui::NavigationController*>(article->presentedViewController().get());
    ASSERT_TRUE(stack);
    auto* composer = dynamic_cast<CommentViewController*>(stack->topViewController().get());
    ASSERT_TRUE(composer);
    uitest::type(composer->textView(), QStringLiteral("写得好 <真的>"));
    composer->send();
    // Sending dismisses the composer and puts the new comment first, its angle brackets kept as
    // typed.
    ASSERT_TRUE(uitest::waitFor([&] { return article->commentArray().size() == comments + 1; }));
    EXPECT_FALSE(article->presentedViewController());
    EXPECT_EQ(article->commentArray().front()->commentM()->content(), "写得好 <真的>");
}

}  // namespace
