/*
 * Drives the photo picker screen in a test window. Each test fills the shared photo library's
 * album with three solid 300×200 images. It then presents a picker, wrapped in a navigation
 * controller, over a plain view controller. It taps the picker's items and bar buttons and checks
 * what reaches the finish callback. The callback installed in present appends to the fixture's
 * results vector, so a test reads that vector after tapping done. Further tests check the cancel
 * button's colour on two bar appearances, and the demo cell's video mark and delete button layout.
 */
#include "platform/ui/PhotoPicker.h"

#include "platform/ui/NavigationController.h"
#include "tests/support/ui/ListTestHelpers.h"
#include "tests/support/ui/ScreenTest.h"

#include <QDir>

#include <gtest/gtest.h>

#include <cmath>

namespace {

class PhotoPickerTest : public uitest::ScreenTest {
protected:
    void SetUp() override
    {
        uitest::ScreenTest::SetUp();
        // Empties the album first, so the three images saved below are the only assets the picker
        // lists; the count of three in the first test relies on this.
        QDir(pf::PhotoLibrary::shared().albumPath()).removeRecursively();
        for (QColor c : {Qt::red, Qt::green, Qt::blue}) {
            QImage img(300, 200, QImage::Format_RGB32);
            img.fill(c);
            // Keeps the saved assets in red, green, blue order, so tests can name them as
            // preselected ones by index.
            saved.push_back(*pf::PhotoLibrary::shared().saveImage(img));
        }
        presenter = std::make_shared<ui::ViewController>();
        show(presenter);
    }
    std::shared_ptr<ui::PhotoPickerController> present(std::shared_ptr<ui::PhotoPickerController> picker)
    {
        // Each finish appends one result, so results.size() counts how often the picker finished.
        picker->setDidFinishPicking([this](const pf::PhotoPickerModel::Result& r) { results.push_back(r); });
        // Presented without animation; settle is called so the presentation is complete before a
        // test taps anything.
        presenter->presentViewController(std::make_shared<ui::NavigationController>(picker), false);
        uitest::settle();
        return picker;
    }
    std::vector<pf::PhotoAsset> saved;
    std::shared_ptr<ui::ViewController> presenter;
    std::vector<pf::PhotoPickerModel::Result> results;
};

TEST_F(PhotoPickerTest, ChoosesAtMostNAndHandsThemOver)
{
    pf::PhotoPickerModel::Options o;
    o.maxImagesCount = 1;
    auto picker = present(std::make_shared<ui::PhotoPickerController>(o));
    EXPECT_EQ(picker->shownAssets().size(), 3u);
    EXPECT_FALSE(picker->doneButton()->isEnabled());
    // With maxImagesCount 1, choosing item 2 fills the limit, so the later tap on item 0 must
    // leave the choice unchanged and the done title still counts one.
    ASSERT_TRUE(uitest::tapItem(picker->collectionView(), {0, 2}));
    ASSERT_TRUE(uitest::tapItem(picker->collectionView(), {0, 0}));  // full: refused
    EXPECT_EQ(uitest::textOf(picker->doneButton()), "完成(1)");
    ASSERT_TRUE(uitest::tap(picker->originalButton()));
    ASSERT_TRUE(uitest::tap(picker->doneButton()));
    ASSERT_EQ(results.size(), 1u);
    ASSERT_EQ(results[0].assets.size(), 1u);
    EXPECT_EQ(results[0].assets[0], picker->shownAssets()[2]);
    // The original button was tapped, so the flag is set and the photo keeps the saved 300×200
    // size.
    EXPECT_TRUE(results[0].isSelectOriginalPhoto);
    EXPECT_EQ(results[0].photos[0].size(), QSize(300, 200));
    uitest::settle();
    // Finishing also dismisses the navigation controller from the presenter.
    EXPECT_EQ(presenter->presentedViewController(), nullptr);
}

TEST_F(PhotoPickerTest, PreviewOpensAtTheIndexAndMayUnchoose)
{
    pf::PhotoPickerModel::Options o;
    o.preselected = {saved[0], saved[1]};
    auto picker = present(ui::PhotoPickerController::preview(o, 1));
    EXPECT_TRUE(picker->isPreview());
    EXPECT_EQ(picker->currentIndex(), 1);
    // Opened at index 1, the collection sits one page across: 1 × 375 points.
    EXPECT_EQ(picker->collectionView()->contentOffset().x, 375);
    // Unchooses the asset on show, saved[1], which leaves saved[0] as the only result.
    ASSERT_TRUE(uitest::tapButton("已选择"));
    EXPECT_EQ(uitest::textOf(picker->doneButton()), "完成(1)");
    ASSERT_TRUE(uitest::tap(picker->doneButton()));
    ASSERT_EQ(results.size(), 1u);
    ASSERT_EQ(results[0].assets.size(), 1u);
    EXPECT_EQ(results[0].assets[0], saved[0]);
}

TEST_F(PhotoPickerTest, CancelHandsNothingOver)
{
    present(std::make_shared<ui::PhotoPickerController>(pf::PhotoPickerModel::Options{}));
    ASSERT_TRUE(uitest::tapButton("取消"));
    uitest::settle();
    EXPECT_TRUE(results.empty());
    EXPECT_EQ(presenter->presentedViewController(), nullptr);
}

// "取消" reads on the picker's bar, with the app's bar items drawn white for its coloured
// bars: dark over the platform's light bar, white over the app's coloured one.
TEST_F(PhotoPickerTest, CancelReadsOnTheBar)
{
    const struct {
        const char* name;
        std::optional<ui::Color> appBar;
        ui::Color cancel;
    } rows[] = {
        {"the platform's light bar", std::nullopt, ui::Color::darkGrayColor()},
        {"the app's coloured bar", ui::Color::rgb(196, 78, 0), ui::Color::whiteColor()},
    };
    // The app's bar items are white everywhere, so on a light bar the picker has to use its own
    // darker title for the button to read.
    ui::BarButtonItem::setAppearanceTitleTextAttributes({ui::Color::whiteColor(), std::nullopt});
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        ui::NavigationBar::setAppearance({r.appBar, std::nullopt, std::nullopt});
        present(std::make_shared<ui::PhotoPickerController>(pf::PhotoPickerModel::Options{}));
        auto* nav = dynamic_cast<ui::NavigationController*>(presenter->presentedViewController().get());
        ASSERT_TRUE(nav);
        ui::Button* cancel = uitest::findButton(nav->navigationBar(), "取消");
        ASSERT_TRUE(cancel);
        EXPECT_EQ(cancel->titleColor(), r.cancel);
        // 4.5 is the WCAG minimum contrast ratio for normal text.
        EXPECT_GE(uitest::contrastRatio(cancel->titleColor(), nav->navigationBar()->barTintColor()), 4.5);
        presenter->dismissViewControllerAnimated(false);
        uitest::settle();
    }
    // Resets both global appearances, so later tests start again from the platform defaults.
    ui::NavigationBar::setAppearance({});
    ui::BarButtonItem::setAppearanceTitleTextAttributes({});
}

TEST_F(PhotoPickerTest, DemoCellShowsVideoMarkOnlyForVideos)
{
    ui::PhotoPickerDemoCell cell;
    cell.setFrame({0, 0, 80, 80});
    cell.setPhoto(ui::Image(), saved[0]);
    EXPECT_TRUE(cell.videoMark()->isHidden());
    cell.setPhoto(ui::Image(), pf::PhotoAsset{"IMG_1.mp4", {}, true});
    EXPECT_FALSE(cell.videoMark()->isHidden());
    cell.layoutIfNeeded();
    // In the 80-wide cell, 80 minus the 24-point button gives x 56: the delete button sits in the
    // top right corner.
    EXPECT_EQ(cell.deleteButton()->frame(), ui::Rect(56, 0, 24, 24));
}

}  // namespace
