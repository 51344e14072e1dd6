/*
 * Tests for CycleView, a paged picture viewer fed with a comma-separated list of image URLs. Each
 * test shows one pager, 375 by 280, inside a holder screen, then checks which URLs sit on its page
 * views, which page is in view and the "n/total" counter text. The pager always shows the current
 * picture in the middle of its scroll view, so a swipe is simulated by scrolling to the left or
 * right page. The tests also check that the counter and pages follow the picture in view, and what
 * a new list does to the current position.
 */
#include "features/tools/CycleView.h"

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "tests/features/tools/ToolsFixture.h"

namespace toolstest {
namespace {

class CycleViewTest : public uitest::ScreenTest {
protected:
    // Builds the pager lazily inside a shown holder screen. Because pager_ is a QPointer, deleting
    // the pager nulls it, and the next call builds a fresh one.
    CycleView* pager()
    {
        if (!pager_) {
            auto holder = std::make_shared<ui::ViewController>();
            show(holder);
            pager_ = new CycleView(ui::Rect(0, 0, 375, 280));
            holder->view()->addSubview(pager_);
        }
        return pager_;
    }
    // Swipes one page: +1 to the next picture, -1 to the previous one.
    void swipe(int direction)
    {
        ui::ScrollView* sv = pager_->scrollView();
        // The middle page sits at one width, so an offset of twice the width shows the next page
        // and an offset of 0 shows the previous one.
        uitest::scrollTo(sv, {direction > 0 ? 2 * sv->width() : 0, 0});
        uitest::settle();
    }
    // The counter and the address in view.
    QString shown() const
    {
        // The page in view is the one whose x equals the scroll offset. A hidden counter reads as
        // "-", so an empty list gives "- " followed by an empty URL.
        const ui::Point offset = pager_->scrollView()->contentOffset();
        QString inView;
        for (ui::ImageView* page : pager_->pageViews())
            if (page->frame().x == offset.x)
                inView = page->imageURL().toString();
        return (pager_->label()->isHidden() ? QStringLiteral("-") : pager_->label()->text()) + " " + inView;
    }

    // A QPointer, so "delete pager_" in a loop leaves it null instead of dangling.
    QPointer<CycleView> pager_;
};

TEST_F(CycleViewTest, PicturesPagesAndCounter)
{
    struct Row {
        const char* label;
        QString images;
        QStringList pages;  // left to right
        QString shown;      // counter and the picture in view
        bool scrolls;
    };
    // Pages are listed left to right as previous, current, next. With two pictures the other
    // picture sits on both sides, giving b, a, b. With one picture there is a single page and no
    // scrolling.
    const Row rows[] = {
        {"three",
         "http://127.0.0.1:9/a,http://127.0.0.1:9/b,http://127.0.0.1:9/c,",
         {"http://127.0.0.1:9/c", "http://127.0.0.1:9/a", "http://127.0.0.1:9/b"},
         "1/3 http://127.0.0.1:9/a",
         true},
        {"no comma after the last",
         "http://127.0.0.1:9/a,http://127.0.0.1:9/b,http://127.0.0.1:9/c",
         {"http://127.0.0.1:9/c", "http://127.0.0.1:9/a", "http://127.0.0.1:9/b"},
         "1/3 http://127.0.0.1:9/a",
         true},
        {"one", "http://127.0.0.1:9/a,", {"http://127.0.0.1:9/a"}, "1/1 http://127.0.0.1:9/a", false},
        {"two",
         "http://127.0.0.1:9/a,http://127.0.0.1:9/b,",
         {"http://127.0.0.1:9/b", "http://127.0.0.1:9/a", "http://127.0.0.1:9/b"},
         "1/2 http://127.0.0.1:9/a",
         true},
        {"empty", "", {}, "- ", false},
        {"a comma alone", ",", {}, "- ", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // A new pager for each row, so no row starts from the position left by the one before.
        delete pager_;
        pager()->setImageString(row.images);
        EXPECT_EQ(pager_->displayViewArr(), row.pages);
        EXPECT_EQ(shown(), row.shown);
        EXPECT_EQ(pager_->scrollView()->maximumContentOffset().x > 0, row.scrolls);
        if (row.pages.isEmpty()) {
            // With no pictures, one page view remains and shows the placeholder image.
            ASSERT_EQ(pager_->pageViews().size(), 1);
            EXPECT_EQ(pager_->pageViews()[0]->image().name(), "placehoderImage");
        }
    }
}

TEST_F(CycleViewTest, SwipesWrapAroundBothWays)
{
    pager()->setImageString(
        "http://127.0.0.1:9/1,http://127.0.0.1:9/2,http://127.0.0.1:9/3,http://127.0.0.1:9/4,http://127.0.0.1:9/5,");
    // Swiping back from the first of five pictures wraps to the fifth. Its neighbours are then 4
    // on the left and 1 on the right.
    swipe(-1);
    EXPECT_EQ(shown(), "5/5 http://127.0.0.1:9/5");
    EXPECT_EQ(pager_->displayViewArr(),
              QStringList({"http://127.0.0.1:9/4", "http://127.0.0.1:9/5", "http://127.0.0.1:9/1"}));
    swipe(+1);
    EXPECT_EQ(shown(), "1/5 http://127.0.0.1:9/1");
    swipe(+1);
    swipe(+1);
    EXPECT_EQ(shown(), "3/5 http://127.0.0.1:9/3");
    // After several swipes there are still three page views, so swiping moves pictures between the
    // same pages rather than adding pages.
    EXPECT_EQ(pager_->pageViews().size(), 3);

    // Two pictures: the counter follows the picture in view.
    pager_->setImageString("http://127.0.0.1:9/a,http://127.0.0.1:9/b,");
    EXPECT_EQ(shown(), "1/2 http://127.0.0.1:9/a");
    swipe(+1);
    EXPECT_EQ(shown(), "2/2 http://127.0.0.1:9/b");
    swipe(+1);
    EXPECT_EQ(shown(), "1/2 http://127.0.0.1:9/a");
    swipe(-1);
    EXPECT_EQ(shown(), "2/2 http://127.0.0.1:9/b");
}

TEST_F(CycleViewTest, ShorterListStartsFromItsFirstPicture)
{
    pager()->setImageString("http://127.0.0.1:9/1,http://127.0.0.1:9/2,http://127.0.0.1:9/3,http://127.0.0.1:9/4,");
    // Position 4 of 4 is not in the two-picture list, so the new list shows its first picture.
    swipe(-1);
    EXPECT_EQ(shown(), "4/4 http://127.0.0.1:9/4");
    pager_->setImageString("http://127.0.0.1:9/x,http://127.0.0.1:9/y,");
    EXPECT_EQ(shown(), "1/2 http://127.0.0.1:9/x");
    // A list that still holds the page keeps it.
    swipe(+1);
    // The pager is at position 2 of 2, which the three-picture list also has, so it shows q at
    // 2/3.
    pager_->setImageString("http://127.0.0.1:9/p,http://127.0.0.1:9/q,http://127.0.0.1:9/r,");
    EXPECT_EQ(shown(), "2/3 http://127.0.0.1:9/q");
    // Pictures again after none: the counter is back.
    pager_->setImageString("");
    // An empty list hides the counter, and the next non-empty list shows it again at 1/1.
    pager_->setImageString("http://127.0.0.1:9/z,");
    EXPECT_EQ(shown(), "1/1 http://127.0.0.1:9/z");
}

}  // namespace
}  // namespace toolstest
