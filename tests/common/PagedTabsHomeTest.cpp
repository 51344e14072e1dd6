/*
 * Tests drive PagedTabsHome and FloatingAskButton through a three-page Home controller shown on a
 * 375×667 screen. Home creates and builds its tabs in viewDidLoad, so a test must load or show its
 * view before touching home->tabs. The PagedTabsHome tests check the title strip's layout,
 * selection by tap, swipe or selectPage, the indicator width rules and per-page placement. The
 * FloatingAskButton tests feed content offsets, then check where the button slides, which offset
 * it remembers and that it shows only on the chosen pages.
 */
#include "common/PagedTabsHome.h"

#include "platform/ui/Button.h"
#include "platform/ui/TableViewController.h"
#include "tests/support/ui/ScreenTest.h"

#include <gtest/gtest.h>

namespace {

// Sets the title and hands back the same pointer so it can be used inline in an initializer list;
// the strip's button texts come from these titles.
std::shared_ptr<ui::ViewController> titled(std::shared_ptr<ui::ViewController> vc, const char* title)
{
    vc->setTitle(QString::fromUtf8(title));
    return vc;
}

// A home of three pages: two lists and a plain page, as the news tab has.
class Home : public ui::ViewController {
public:
    // The options are only kept here; they are used in viewDidLoad, so tabs stays null until the
    // view loads.
    explicit Home(PagedTabsHome::Options o) : options_(std::move(o)) { }
    void viewDidLoad() override
    {
        // Pages 0 and 1 are table controllers, so tableOf finds a table for them; page 2 is a
        // plain controller, so tableOf(2) gives null in the placement test.
        pages = {titled(std::make_shared<ui::TableViewController>(), "热点"),
                 titled(std::make_shared<ui::TableViewController>(), "个性"),
                 titled(std::make_shared<ui::ViewController>(), "+订阅")};
        // make only creates the tabs; build is what lays out the strip and scroll view and
        // installs the first page.
        tabs = PagedTabsHome::make(this, pages, options_);
        tabs->build();
    }
    PagedTabsHome::Options options_;
    std::vector<ui::ViewControllerPtr> pages;
    std::shared_ptr<PagedTabsHome> tabs;
};

class PagedTabsHomeTest : public uitest::ScreenTest {
protected:
    // show loads the view and so runs viewDidLoad, which means home->tabs is set by the time this
    // returns.
    std::shared_ptr<Home> open(PagedTabsHome::Options o = {})
    {
        auto home = std::make_shared<Home>(std::move(o));
        show(home);
        return home;
    }
};

TEST_F(PagedTabsHomeTest, BuildsStripOverPagedScrollViewAndInstallsOnlyTheFirstPage)
{
    PagedTabsHome::Options o;
    o.stripY = 64;
    auto home = open(o);
    auto& tabs = *home->tabs;

    ui::View* strip = tabs.titleView();
    // stripY moves the strip down to y 64; it spans the full 375 width and is 35 high.
    EXPECT_EQ(strip->frame(), ui::Rect(0, 64, 375, 35));
    // Four subviews: the three title buttons first, in tag order, then the indicator last.
    ASSERT_EQ(strip->subviews().size(), 4);
    for (int i = 0; i < 3; ++i) {
        auto* b = dynamic_cast<ui::Button*>(strip->subviews()[i]);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->tag(), i);
        // Three buttons share 375 points, so each is 125 wide and button i starts at x = 125 × i.
        EXPECT_EQ(b->frame(), ui::Rect(125 * i, 0, 125, 35));
        // Only the selected title is disabled, and the disabled title color is red, so the
        // selected title shows in red.
        EXPECT_EQ(b->isEnabled(), i != 0);
        EXPECT_EQ(b->titleColor(ui::ControlStateDisabled), ui::Color::redColor());
    }
    EXPECT_EQ(uitest::textOf(tabs.titleButton(2)), "+订阅");
    EXPECT_EQ(strip->subviews().last(), tabs.indicatorView());
    // The indicator sits at y 33 and is 2 high, so its bottom meets the strip's 35; under the
    // default rule it is one button wide, 125, at x 0.
    EXPECT_EQ(tabs.indicatorView()->frame(), ui::Rect(0, 33, 125, 2));

    ui::ScrollView* sv = tabs.scrollView();
    // The scroll view is the first subview of the home view, the bottom of its stack.
    EXPECT_EQ(home->view()->subviews().first(), sv);
    EXPECT_TRUE(sv->isPagingEnabled());
    EXPECT_FALSE(sv->bounces());
    // The content holds three full-width pages side by side: 3 × 375 = 1125.
    EXPECT_EQ(sv->contentSize().width, 375 * 3);
    // Only page 0 has its view loaded and placed in the scroll view by build; pages 1 and 2 stay
    // unloaded until selected.
    EXPECT_TRUE(home->pages[0]->isViewLoaded());
    EXPECT_EQ(home->pages[0]->view()->superview(), sv);
    EXPECT_FALSE(home->pages[1]->isViewLoaded());
    EXPECT_FALSE(home->pages[2]->isViewLoaded());
    // Even so, all three pages are child controllers from the start.
    EXPECT_EQ(home->childViewControllers().size(), 3u);
}

TEST_F(PagedTabsHomeTest, TapSelectsAndInstallsThePage)
{
    auto home = open();
    auto& tabs = *home->tabs;
    ASSERT_TRUE(uitest::tap(tabs.titleButton(2)));
    EXPECT_EQ(tabs.selectedIndex(), 2);
    EXPECT_FALSE(tabs.titleButton(2)->isEnabled());
    EXPECT_TRUE(tabs.titleButton(0)->isEnabled());
    EXPECT_EQ(tabs.indicatorView()->centerX(), tabs.titleButton(2)->centerX());
    // Selecting page 2 scrolls to 2 × 375 = 750.
    EXPECT_EQ(tabs.scrollView()->contentOffset().x, 750);
    // Page 2 is installed at its own offset, 750, full width and the full 667 height.
    EXPECT_EQ(home->pages[2]->view()->frame(), ui::Rect(750, 0, 375, 667));
    // Jumping from page 0 to page 2 never loads page 1.
    EXPECT_FALSE(home->pages[1]->isViewLoaded());

    // The selected title is disabled: tapping it changes nothing.
    uitest::tap(tabs.titleButton(2));
    EXPECT_EQ(tabs.selectedIndex(), 2);
    EXPECT_EQ(tabs.scrollView()->contentOffset().x, 750);
}

TEST_F(PagedTabsHomeTest, FinishedSwipeSelectsTheTitleOfItsPage)
{
    auto home = open();
    auto& tabs = *home->tabs;
    // Past half a page: the paging snap finishes the swipe.
    tabs.scrollView()->dragToOffset({250, 0});
    // settle lets the deceleration finish; the selection is only read after the swipe ends.
    uitest::settle();
    EXPECT_EQ(tabs.scrollView()->contentOffset().x, 375);
    EXPECT_EQ(tabs.selectedIndex(), 1);
    EXPECT_FALSE(tabs.titleButton(1)->isEnabled());
    EXPECT_TRUE(tabs.titleButton(0)->isEnabled());
    EXPECT_EQ(home->pages[1]->view()->superview(), tabs.scrollView());
    EXPECT_EQ(home->pages[1]->view()->x(), 375);
    EXPECT_EQ(tabs.indicatorView()->centerX(), tabs.titleButton(1)->centerX());
}

TEST_F(PagedTabsHomeTest, IndicatorRules)
{
    struct Case {
        PagedTabsHome::Indicator rule;
        bool titleWide;
    };
    // ButtonWidth should give the button's 125; TitleWidth should give the label's natural width,
    // measured with an unbounded size.
    for (const Case c :
         {Case{PagedTabsHome::Indicator::ButtonWidth, false}, Case{PagedTabsHome::Indicator::TitleWidth, true}}) {
        SCOPED_TRACE(c.titleWide ? "title wide" : "button wide");
        PagedTabsHome::Options o;
        o.indicator = c.rule;
        auto home = open(o);
        auto& tabs = *home->tabs;
        // Pages 0 and 2 check both ends of the strip.
        for (int i : {0, 2}) {
            tabs.selectPage(i);
            ui::Button* b = tabs.titleButton(i);
            const double expected = c.titleWide ? b->titleLabel()->sizeThatFits({1e6, 1e6}).width : 125;
            EXPECT_GT(expected, 0);
            EXPECT_DOUBLE_EQ(tabs.indicatorView()->width(), expected);
            // Under either rule the indicator is centered on the selected button.
            EXPECT_DOUBLE_EQ(tabs.indicatorView()->centerX(), b->centerX());
        }
    }
}

TEST_F(PagedTabsHomeTest, PlacementSetsWidthAndTableInsetsPerPage)
{
    struct Case {
        int page;
        bool fullWidth;
        std::optional<ui::EdgeInsets> insets;
    };
    const Case cases[] = {
        {0, true, ui::EdgeInsets(99, 0, 49, 0)},
        {1, false, ui::EdgeInsets(79, 0, 64, 0)},
        {2, true, std::nullopt},
    };
    PagedTabsHome::Options o;
    // placement is called with a page index; cases is ordered by page, so cases[index] is that
    // page's case.
    o.placement = [&](int index) {
        PagePlacement p;
        p.fullWidth = cases[index].fullWidth;
        p.tableInsets = cases[index].insets;
        return p;
    };
    // The view is loaded without showing it, so page 1's view can get width 200 before placement
    // runs on it.
    auto home = std::make_shared<Home>(o);
    home->view();
    // A page whose width is kept keeps what its view had.
    home->pages[1]->view()->setWidth(200);
    show(home);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        home->tabs->selectPage(c.page);
        ui::View* v = home->pages[size_t(c.page)]->view();
        // Full-width pages get 375; page 1 keeps the 200 its view already had; each page sits at x
        // = 375 × page.
        EXPECT_EQ(v->frame(), ui::Rect(375 * c.page, 0, c.fullWidth ? 375 : 200, 667));
        // tableOf gives the page's table, or null for page 2's plain controller.
        ui::ScrollView* table = home->tabs->tableOf(c.page);
        if (c.insets) {
            ASSERT_NE(table, nullptr);
            // Both the content inset and the scroll indicator inset take placement's tableInsets.
            EXPECT_EQ(table->contentInset(), *c.insets);
            EXPECT_EQ(table->scrollIndicatorInsets(), *c.insets);
        } else {
            EXPECT_EQ(table, nullptr);
        }
    }
}

class FloatingAskButtonTest : public uitest::ScreenTest { };

// Each offset is compared with the remembered one: a move of more than 5 points down slides the
// button out to outY, a move of more than 5 up brings it back at raisedY. Trace of the first case:
// 3 is within 5 of 0, so it stays at 597; 9 is 6 down from 3, so it goes out to 667; 24 is 6 up
// from 30, so it returns at 591. Moves of exactly 5 change nothing.
TEST_F(FloatingAskButtonTest, SlidesByOffsetSteps)
{
    // H = 667: first at H − 70, back at H − 76, out at H.
    struct Step {
        double y;
        double buttonY;
        double remembered;
    };
    struct Case {
        const char* name;
        bool pin;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"down by more than 5 slides out, up by more than 5 brings it back raised",
         false,
         {{3, 597, 3}, {9, 667, 9}, {30, 667, 30}, {24, 591, 24}}},
        {"5 points or less move nothing but are remembered",
         false,
         {{5, 597, 5}, {10, 597, 10}, {15, 597, 15}, {10, 597, 10}}},
        {"negative offsets reset to 0", false, {{50, 667, 50}, {-99, 667, 0}, {4, 667, 4}}},
        {"past the table height pins without moving", true, {{700, 597, 500}, {490, 591, 490}}},
        {"without the pin a far offset slides", false, {{700, 667, 700}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own full-screen parent view, deleted at the end of the case.
        auto* parent = new ui::View(ui::Rect(0, 0, 375, 667), window());
        FloatingAskButton::Options o;
        o.firstY = 667 - 70;
        o.raisedY = 667 - 76;
        o.outY = 667;
        o.pinPastTableHeight = c.pin;
        FloatingAskButton ask(parent, o);
        // The button is 50×50 at x 375 − 70 = 305, starts at firstY (597) and is hidden until a
        // page shows it.
        EXPECT_EQ(ask.button()->frame(), ui::Rect(375 - 70, 597, 50, 50));
        EXPECT_TRUE(ask.button()->isHidden());
        EXPECT_EQ(uitest::textOf(ask.button()), "提问");
        for (const auto& s : c.steps) {
            SCOPED_TRACE(s.y);
            // The second argument, 500, is the table height that pinPastTableHeight compares
            // against. In the pin case 700 is kept as 500 with the button unmoved, then 490 is 10
            // up from 500 and raises it to 591.
            ask.offsetChanged(s.y, 500);
            EXPECT_EQ(ask.button()->y(), s.buttonY);
            EXPECT_EQ(ask.rememberedOffset(), s.remembered);
            EXPECT_EQ(ask.button()->x(), 305);
        }
        delete parent;
    }
}

// showOnPages ties visibility to the tabs' selection: hidden while page 0 is selected, shown on
// page 1, hidden again on page 2.
TEST_F(FloatingAskButtonTest, ShownOnChosenPagesAndSharedByWatchedTables)
{
    auto home = std::make_shared<Home>(PagedTabsHome::Options{});
    show(home);
    auto& tabs = *home->tabs;
    FloatingAskButton::Options o;
    o.firstY = 548;
    o.raisedY = 542;
    o.outY = 667;
    FloatingAskButton ask(home->view(), o);
    ask.showOnPages(&tabs, {1});
    EXPECT_TRUE(ask.button()->isHidden());
    // The button is added as the top subview of the home view, above the pages.
    EXPECT_EQ(home->view()->subviews().last(), ask.button());

    int taps = 0;
    ask.setAction([&] { ++taps; });
    tabs.selectPage(1);
    EXPECT_FALSE(ask.button()->isHidden());
    ASSERT_TRUE(uitest::tap(ask.button()));
    EXPECT_EQ(taps, 1);

    // Page 0's view was loaded at build and page 1's when it was selected, so both tables exist.
    auto* a = dynamic_cast<ui::TableViewController*>(home->pages[0].get())->tableView();
    auto* b = dynamic_cast<ui::TableViewController*>(home->pages[1].get())->tableView();
    ask.watch(a);
    ask.watch(b);
    // Both watched tables feed one remembered offset: 40 from a is 40 down from 0, so the button
    // slides out to 667; 20 from b is 20 up from a's 40, so it returns raised at 542.
    a->setContentOffset({0, 40});
    EXPECT_EQ(ask.button()->y(), 667);
    b->setContentOffset({0, 20});  // compared with a's 40
    EXPECT_EQ(ask.button()->y(), 542);
    EXPECT_EQ(ask.rememberedOffset(), 20);

    tabs.selectPage(2);
    EXPECT_TRUE(ask.button()->isHidden());
}

// If the tabs are already on a chosen page, showOnPages shows the button at once without waiting
// for another selection change.
TEST_F(FloatingAskButtonTest, ShownAtOnceWhenTheCurrentPageIsChosen)
{
    auto home = std::make_shared<Home>(PagedTabsHome::Options{});
    show(home);
    home->tabs->selectPage(1);
    FloatingAskButton::Options o;
    o.firstY = 548;
    o.raisedY = 542;
    o.outY = 667;
    FloatingAskButton ask(home->view(), o);
    ask.showOnPages(home->tabs.get(), {1});
    EXPECT_FALSE(ask.button()->isHidden());
}

}  // namespace
