// The company and product pages as a person reaches them in the app, against the
// sandbox's fixtures: an article's company tag, the company's pages, following, a
// product with its details and pictures, a picture saved, and a group's products.

#include "app/AppDelegate.h"
#include "features/companies/ChanPinCells.h"
#include "features/companies/ChanPinHomeViewController.h"
#include "features/companies/ChanPinViewController.h"
#include "features/companies/MoreViewController.h"
#include "features/companies/QiYeZhuYeViewController.h"
#include "features/companies/QuestionFeeds.h"
#include "features/companies/TuJiDetailViewController.h"
#include "features/companies/TuJiViewController.h"
#include "features/companies/XiangQingTableController.h"
#include "features/news/ArticleCells.h"
#include "features/news/WenZhangXiangqingController.h"
#include "platform/media/Photos.h"
#include "platform/ui/Animation.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/WebView.h"
#include "tests/app/AppRoadFixture.h"
#include "tests/support/ui/ListTestHelpers.h"
#include "tests/support/ui/ScreenTest.h"

#include <gtest/gtest.h>

namespace {

class CompanyRoadTest : public approad::AppRoadTest { };

// Events handled and animations finished (they run for real on a real display).
void still()
{
    uitest::settle();
    uitest::waitFor([] { return ui::Animation::runningCount() == 0; });
    uitest::settle();
}

// A page of a paged home, once its pager has come to rest there.
void showPage(PagedTabsHome* home, int index)
{
    home->selectPage(index);
    ui::ScrollView* pager = home->scrollView();
    uitest::waitFor(
        [&] { return pager->contentOffset().x == index * pager->width() && home->selectedIndex() == index; });
    still();
}

TEST_F(CompanyRoadTest, FromAnArticlesCompanyTagToAProductAndItsPicture)
{
    ui::NavigationController* nav = shownStack();
    ASSERT_TRUE(nav);
    auto article = std::make_shared<WenZhangXiangqingController>();
    article->setID("2060");
    nav->pushViewController(article, false);
    still();
    ASSERT_TRUE(uitest::waitFor([&] { return article->tagArray().size() == 3; }));
    // The tags show under the body once its page has loaded.
    auto* body = dynamic_cast<MetaCell*>(article->tableView()->cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(body);
    ASSERT_TRUE(uitest::waitFor([&] { return body->webView() != nullptr; }));
    if (auto* fake = dynamic_cast<ui::FakeWebView*>(body->webView()))
        fake->finishLoad();
    ASSERT_TRUE(uitest::waitFor([&] { return article->bodyShown(); }));
    still();
    // The second tag is the company's.
    ASSERT_TRUE(uitest::tapRow(article->tableView(), {1, 1}));
    still();
    auto* company = top<QiYeZhuYeViewController>();
    ASSERT_TRUE(company);
    EXPECT_EQ(company->cid(), "8001");
    ASSERT_TRUE(uitest::waitFor([&] { return company->bottomView() != nullptr; }));
    EXPECT_EQ(company->navigationView()->titleLabel()->text(), "丰收种业");
    auto* groups = dynamic_cast<ChanPinViewController*>(company->home()->page(0));
    ASSERT_TRUE(groups);
    ASSERT_TRUE(uitest::waitFor([&] { return groups->groupArr().size() == 5; }));
    snapshot("company-road-company");

    for (int page : {1, 2, 3})
        showPage(company->home(), page);
    ASSERT_TRUE(uitest::waitFor([&] { return company->lunVc()->dataArray().size() == 6; }));
    showPage(company->home(), 2);
    EXPECT_FALSE(company->askButton()->button()->isHidden());

    // The seed account follows this company already: a tap lets it go, another follows it
    // again, each shown once the service confirmed it.
    ui::Button* follow = company->bottomView()->attentionBtn();
    EXPECT_EQ(follow->title(), "已关注该企业");
    ASSERT_TRUE(uitest::tap(follow));
    ASSERT_TRUE(uitest::waitFor([&] { return follow->title() == "关注该企业"; }));
    EXPECT_EQ(ui::ProgressHUD::lastText(), "取消关注！");
    ASSERT_TRUE(uitest::tap(follow));
    ASSERT_TRUE(uitest::waitFor([&] { return follow->title() == "已关注该企业"; }));
    EXPECT_EQ(ui::ProgressHUD::lastText(), "关注成功！");

    // A product with a home page.
    showPage(company->home(), 0);
    auto* row = dynamic_cast<ChanPinCell*>(groups->tableView()->cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(row);
    ASSERT_TRUE(uitest::tapItem(row->collection(), {0, 0}));
    still();
    auto* product = top<ChanPinHomeViewController>();
    ASSERT_TRUE(product);
    EXPECT_EQ(product->ID(), "9001");
    ASSERT_TRUE(uitest::waitFor([&] { return product->ChanPinInfoM() != nullptr; }));
    auto* details = dynamic_cast<XiangQingTableController*>(product->home()->page(0));
    ASSERT_TRUE(uitest::waitFor([&] { return details->dataArray().size() == 6; }));
    snapshot("company-road-product");

    showPage(product->home(), 1);
    auto* pictures = dynamic_cast<TuJiViewController*>(product->home()->page(1));
    ASSERT_TRUE(uitest::waitFor([&] { return pictures->dataArray().size() == 4; }));
    ASSERT_TRUE(uitest::tapItem(pictures->collectionView(), {0, 0}));
    still();
    auto* picture = dynamic_cast<TuJiDetailViewController*>(pictures->presentedViewController().get());
    ASSERT_TRUE(picture);
    ASSERT_TRUE(uitest::waitFor([&] { return picture->hasPicture(); }));
    const size_t album = pf::PhotoLibrary::shared().cameraRollAssets().size();
    ASSERT_TRUE(uitest::tap(picture->saveBtn()));
    EXPECT_EQ(ui::ProgressHUD::lastText(), "保存成功");
    EXPECT_EQ(pf::PhotoLibrary::shared().cameraRollAssets().size(), album + 1);
    ASSERT_TRUE(uitest::tap(picture->backBtn()));
    still();

    // Back on the company page, the whole group.
    ASSERT_TRUE(uitest::tap(product->backToCompanyBtn()));
    still();
    EXPECT_EQ(top<QiYeZhuYeViewController>(), company);
    row = dynamic_cast<ChanPinCell*>(groups->tableView()->cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(uitest::tap(row->topView()->moreBtn()));
    still();
    auto* more = top<MoreViewController>();
    ASSERT_TRUE(more);
    EXPECT_FALSE(nav->isNavigationBarHidden());
    ASSERT_TRUE(uitest::waitFor([&] { return more->dataArray().size() == 21; }));
}

}  // namespace
