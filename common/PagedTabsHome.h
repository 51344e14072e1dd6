#pragma once
// A screen with pages: a 35-point title strip (one button per page, the selected one
// disabled and red, a 2-point red indicator that slides in 0.25 s) over a paged,
// non-bouncing scroll view at the bottom of the screen's view. A page's view is made
// and placed when its page settles; a title tap and a finished swipe both select.
//
//   // members: std::shared_ptr<PagedTabsHome> tabs_; std::unique_ptr<FloatingAskButton> ask_;
//   PagedTabsHome::Options o;
//   o.stripY = 64;                                   // the strip's top
//   o.indicator = PagedTabsHome::Indicator::ButtonWidth;
//   o.placement = [this](int index) {                // per page: width, table insets
//       PagePlacement p;
//       p.tableInsets = ui::EdgeInsets(tabs_->stripBottom(), 0, 49, 0);
//       return p;
//   };
//   tabs_ = PagedTabsHome::make(this, {hot, personal, subscriptions}, o);
//   tabs_->build();                                  // strip, scroll view, page 0
//
//   ask_ = std::make_unique<FloatingAskButton>(view(), askOptions);
//   ask_->showOnPages(tabs_.get(), {2, 3});
//   ask_->watch(forumTable); ask_->watch(answersTable);
//   ask_->setAction([this] { clickAskQuestionButton(); });

#include "platform/foundation/KeyValueObserving.h"
#include "platform/ui/Button.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/ViewController.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

// How a page's view is placed when its page settles.
struct PagePlacement {
    bool fullWidth = true;                      // width set to the scroll view's; else kept
    std::optional<ui::EdgeInsets> tableInsets;  // content and indicator insets of its table
};

class PagedTabsHome : public ui::ScrollViewDelegate, public std::enable_shared_from_this<PagedTabsHome> {
public:
    // The indicator as wide as a title button, or as the selected title's text.
    enum class Indicator { ButtonWidth, TitleWidth };
    struct Options {
        double stripY = 64;
        Indicator indicator = Indicator::ButtonWidth;
        std::function<PagePlacement(int index)> placement;  // none: full width, no insets
        // The page's table for the insets; none: its view when that is a scroll view,
        // else the view's first scroll-view subview.
        std::function<ui::ScrollView*(ui::ViewController* page)> tableOf;
    };
    static constexpr double kStripHeight = 35;
    static constexpr double kIndicatorHeight = 2;

    // `owner` holds the home (and outlives it); the pages become its children in order.
    static std::shared_ptr<PagedTabsHome> make(ui::ViewController* owner, std::vector<ui::ViewControllerPtr> pages,
                                               Options options);
    ~PagedTabsHome() override;

    // Adds the children, the strip and the scroll view (at index 0), then settles page 0.
    void build();

    int count() const { return int(pages_.size()); }
    ui::ViewController* page(int index) const;
    int selectedIndex() const;
    ui::View* titleView() const { return strip_; }
    ui::View* indicatorView() const { return indicator_; }
    ui::ScrollView* scrollView() const { return scroll_; }
    ui::Button* selectedButton() const { return selected_; }
    ui::Button* titleButton(int index) const;
    double stripBottom() const { return options_.stripY + kStripHeight; }

    // Moves the strip to `y` (a header above it grew for its texts). Every page's table
    // keeps its content as far below the strip as its placement put it under the first
    // place, also a page placed later.
    void setStripY(double y);

    // As a tap on the title of `index`.
    void selectPage(int index);
    // Called after every page settles, with its index (handlers run in the order added).
    void onPageSettled(std::function<void(int index)> f) { settled_.push_back(std::move(f)); }
    // The table of a page as the placement sees it.
    ui::ScrollView* tableOf(int index) const;

    void scrollViewDidEndScrollingAnimation(ui::ScrollView* sv) override;
    void scrollViewDidEndDecelerating(ui::ScrollView* sv) override;

private:
    PagedTabsHome(ui::ViewController* owner, std::vector<ui::ViewControllerPtr> pages, Options options);
    void clickTitleButton(ui::Button* button);
    void moveIndicator(ui::Button* button);
    void installPage();
    int indexAtOffset() const;
    // Moves the insets of page `index`'s table (when its view is loaded) by how far the
    // strip moved since they were last set.
    void followStrip(int index);

    ui::ViewController* owner_;
    std::vector<ui::ViewControllerPtr> pages_;
    Options options_;
    double firstStripY_;
    std::vector<double> followed_;  // per page: how far its table's insets moved with the strip
    QPointer<ui::View> strip_;
    QPointer<ui::View> indicator_;
    QPointer<ui::ScrollView> scroll_;
    QPointer<ui::Button> selected_;
    std::vector<std::function<void(int)>> settled_;
};

// The round "提问" button that floats over a paged home: shown on chosen pages, slid
// out of sight while a watched list scrolls down and back, a little higher than its
// first place, when it scrolls up. A QObject so that the hook it leaves with the home
// (ui::guard) knows when it is gone.
class FloatingAskButton : public QObject {
public:
    struct Options {
        double firstY = 0;   // where it starts (e.g. view height − 50 − 20)
        double raisedY = 0;  // where it comes back to (e.g. view height − 56 − 20)
        double outY = 0;     // where it slides out to (the view's height)
        // When set, offsets beyond the watched table's height only remember that
        // height and move nothing.
        bool pinPastTableHeight = false;
    };
    static constexpr double kSize = 50;
    static constexpr double kRightMargin = 20;
    static constexpr double kThreshold = 5;
    static constexpr double kSlideSeconds = 0.5;

    // A hidden button added to `parent` and brought to the front.
    FloatingAskButton(ui::View* parent, const Options& options);
    ~FloatingAskButton();
    FloatingAskButton(const FloatingAskButton&) = delete;
    FloatingAskButton& operator=(const FloatingAskButton&) = delete;

    ui::Button* button() const { return button_; }
    void setAction(std::function<void()> action);
    // Watches the table's "contentOffset"; every watched table shares one remembered
    // offset. Stops when this object goes.
    void watch(ui::ScrollView* table);
    // Shown exactly while one of `pages` is the settled page.
    void showOnPages(PagedTabsHome* home, std::set<int> pages);
    void setShown(bool shown);
    double rememberedOffset() const { return current_; }
    // One observed offset of a watched table (`tableHeight` its frame's height).
    void offsetChanged(double y, double tableHeight);

private:
    QPointer<ui::Button> button_;
    Options options_;
    double current_ = 0;
    std::vector<pf::KVOToken> tokens_;
};
