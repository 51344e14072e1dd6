// Going back from the screens a person opens from the tabs, with animations taking
// their time as on a display: the screen left behind, its pages and their requests go
// while the app keeps running.

#include "features/news/DingYueXiangQingViewController.h"
#include "platform/ui/Animation.h"
#include "platform/ui/NavigationController.h"
#include "tests/app/AppRoadFixture.h"
#include "tests/support/ui/ScreenTest.h"

#include <gtest/gtest.h>

namespace {

class BackRoadTest : public approad::AppRoadTest {
protected:
    void TearDown() override
    {
        ui::Animation::setInstant(true);
        approad::AppRoadTest::TearDown();
    }
    static bool animationsEnded()
    {
        return uitest::waitFor([] { return ui::Animation::runningCount() == 0; });
    }
    // Taps the shown screen's back button and waits until the stack is back at `depth`
    // and every animation ended, the released screens gone.
    void goBack(ui::NavigationController* nav, size_t depth)
    {
        auto item = nav->topViewController()->navigationItem()->leftBarButtonItem();
        ASSERT_TRUE(item && item->customView());
        ASSERT_TRUE(uitest::tap(item->customView()));
        ASSERT_TRUE(uitest::waitFor([&] { return nav->viewControllers().size() == depth; }));
        ASSERT_TRUE(animationsEnded());
        uitest::settle();
        ASSERT_TRUE(animationsEnded());
    }
};

TEST_F(BackRoadTest, EveryOpenedScreenGoesBackWithAnimationsRunning)
{
    struct Row {
        int tab;
        const char* button;  // tapped on the tab's first screen
    };
    // The search screens and the price screen hold a paged strip; the others do not.
    const Row rows[] = {
        {0, "搜索"}, {2, "搜索"}, {1, "价格行情"}, {2, "通知"}, {1, "病害自查"}, {1, "虫害自查"},
    };
    ASSERT_TRUE(tabs());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.button);
        ASSERT_TRUE(uitest::tapTab(tabs(), row.tab));
        uitest::settle();
        ui::NavigationController* nav = shownStack();
        ASSERT_TRUE(nav);
        ASSERT_EQ(nav->viewControllers().size(), 1u);
        ui::Animation::setInstant(false);
        std::weak_ptr<ui::ViewController> opened;
        for (int round = 0; round < 2; ++round) {  // a second visit, as a person comes back
            ASSERT_TRUE(uitest::tapButton(QString::fromUtf8(row.button)));
            ASSERT_TRUE(uitest::waitFor([&] { return nav->viewControllers().size() == 2; }));
            opened = nav->topViewController();
            ASSERT_TRUE(animationsEnded());
            uitest::settle();
            goBack(nav, 1);
            EXPECT_TRUE(opened.expired());
            EXPECT_TRUE(window_ && window_->isVisible());
        }
        ui::Animation::setInstant(true);
    }
}

// Going back before the opening animation ended, from a screen with a paged strip. A
// tap then goes nowhere, so the stack is popped as the app would.
TEST_F(BackRoadTest, BackWhileTheOpeningAnimationRuns)
{
    ui::NavigationController* nav = shownStack();
    ASSERT_TRUE(nav);
    ui::Animation::setInstant(false);
    auto topic = std::make_shared<DingYueXiangQingViewController>();
    topic->setID("1");
    topic->setName("玉米");
    std::weak_ptr<ui::ViewController> opened = topic;
    nav->pushViewController(std::move(topic), true);
    nav->popViewControllerAnimated(true);
    ASSERT_TRUE(animationsEnded());
    uitest::settle();
    ASSERT_TRUE(animationsEnded());
    EXPECT_TRUE(opened.expired());
    ASSERT_TRUE(uitest::tapButton("搜索"));
    ASSERT_TRUE(animationsEnded());
    goBack(nav, 1);
    EXPECT_TRUE(window_ && window_->isVisible());
}

}  // namespace
