/*
 * Runs a paged screen. build adds the pages as children, a title strip with one tagged button per
 * page and a sliding indicator, and a paged scroll view underneath, then settles page 0. A title
 * tap animates the offset, and the end of that animation or of a swipe's deceleration calls
 * installPage. installPage places the settled page's view at the current offset, applies its
 * placement insets, brings its table up to date with the strip's position and runs the settled
 * hooks. FloatingAskButton hangs off those hooks and off observed table offsets to show, hide and
 * slide its round button.
 */
#include "common/PagedTabsHome.h"

#include "platform/ui/Animation.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Guard.h"

#include <cmath>

namespace {

constexpr double kIndicatorSeconds = 0.25;

// Looks only at the page's view and its direct subviews, in subview order. A scroll view nested
// deeper is not found.
ui::ScrollView* firstScrollView(ui::ViewController* page)
{
    ui::View* v = page->view();
    if (auto* sv = dynamic_cast<ui::ScrollView*>(v))
        return sv;
    for (ui::View* sub : v->subviews())
        if (auto* sv = dynamic_cast<ui::ScrollView*>(sub))
            return sv;
    return nullptr;
}

}  // namespace

std::shared_ptr<PagedTabsHome> PagedTabsHome::make(ui::ViewController* owner, std::vector<ui::ViewControllerPtr> pages,
                                                   Options options)
{
    // Plain new because the constructor is private. build calls shared_from_this, so the object
    // must be owned by a shared_ptr before build runs.
    return std::shared_ptr<PagedTabsHome>(new PagedTabsHome(owner, std::move(pages), std::move(options)));
}

PagedTabsHome::PagedTabsHome(ui::ViewController* owner, std::vector<ui::ViewControllerPtr> pages, Options options)
    : owner_(owner),
      pages_(std::move(pages)),
      options_(std::move(options)),
      firstStripY_(options_.stripY),
      followed_(pages_.size(), 0)
{ }

PagedTabsHome::~PagedTabsHome()
{
    // The scroll view lives in the owner's view and may outlast this object, so it stops reporting
    // here.
    if (scroll_)
        scroll_->setDelegate(nullptr);
}

ui::ViewController* PagedTabsHome::page(int index) const
{
    return index >= 0 && index < count() ? pages_[size_t(index)].get() : nullptr;
}

ui::Button* PagedTabsHome::titleButton(int index) const
{
    if (!strip_ || index < 0 || index >= count())
        return nullptr;
    // Index i is button i because the indicator is re-added after each button: with 3 pages the
    // subviews are b0, b1, b2, indicator.
    return dynamic_cast<ui::Button*>(strip_->subviews().value(index));
}

int PagedTabsHome::selectedIndex() const { return selected_ ? selected_->tag() : -1; }

void PagedTabsHome::build()
{
    ui::View* root = owner_->view();
    for (const auto& p : pages_)
        owner_->addChildViewController(p);

    auto* strip = new ui::View(ui::Rect(0, options_.stripY, root->width(), kStripHeight));
    strip->setBackgroundColor(ui::Color::white(1, 0.8));
    root->addSubview(strip);
    strip_ = strip;

    auto* indicator = new ui::View(ui::Rect(0, kStripHeight - kIndicatorHeight, 0, kIndicatorHeight));
    indicator->setBackgroundColor(ui::Color::redColor());
    indicator_ = indicator;

    // max(1, …) avoids dividing by zero with no pages. A 375-wide view with 3 pages gives buttons
    // 125 wide.
    const double w = root->width() / std::max(1, count());
    // The buttons live with the owner's view, which may outlast this object.
    for (int i = 0; i < count(); ++i) {
        auto* b = new ui::Button(ui::Rect(w * i, 0, w, kStripHeight));
        b->setTag(i);
        b->setTitle(pages_[size_t(i)]->title());
        b->setTitleColor(ui::Color::grayColor());
        b->setTitleColor(ui::Color::redColor(), ui::ControlStateDisabled);
        b->titleLabel()->setFont(ui::Font::systemFont(16));
        b->addTarget(ui::guard(this, [b](PagedTabsHome* self) { self->clickTitleButton(b); }));
        strip->addSubview(b);
        // The indicator stays on top, so the buttons keep the indexes 0..n-1.
        strip->addSubview(indicator);
        if (i == 0) {
            // Page 0 starts selected: disabled shows the red title, and the indicator is sized
            // here without animation.
            b->setEnabled(false);
            selected_ = b;
            if (options_.indicator == Indicator::TitleWidth)
                b->titleLabel()->sizeToFit();
            indicator->setWidth(options_.indicator == Indicator::TitleWidth ? b->titleLabel()->width() : w);
            indicator->setCenterX(b->centerX());
        }
    }

    owner_->setAutomaticallyAdjustsScrollViewInsets(false);
    auto* sv = new ui::ScrollView(root->bounds());
    sv->setPagingEnabled(true);
    sv->setBounces(false);
    sv->setShowsHorizontalScrollIndicator(false);
    // Index 0 keeps the strip and every other subview of the root above the pages.
    root->insertSubview(sv, 0);
    sv->setDelegate(std::weak_ptr<PagedTabsHome>(shared_from_this()));
    // Height 0 leaves only horizontal paging; the width is one scroll-view width per page.
    sv->setContentSize({sv->width() * count(), 0});
    scroll_ = sv;
    // The offset is still 0, so this settles page 0 the same way a finished scroll would.
    scrollViewDidEndScrollingAnimation(sv);
}

void PagedTabsHome::selectPage(int index)
{
    if (auto* b = titleButton(index))
        clickTitleButton(b);
}

void PagedTabsHome::clickTitleButton(ui::Button* button)
{
    if (!button || !scroll_)
        return;
    if (selected_)
        selected_->setEnabled(true);
    button->setEnabled(false);
    selected_ = button;
    moveIndicator(button);
    // The animated move ends in scrollViewDidEndScrollingAnimation, which installs the page. The
    // vertical offset is kept.
    scroll_->setContentOffset({button->tag() * scroll_->width(), scroll_->contentOffset().y}, true);
}

void PagedTabsHome::moveIndicator(ui::Button* button)
{
    QPointer<ui::View> indicator = indicator_;
    QPointer<ui::Button> b = button;
    const bool titleWide = options_.indicator == Indicator::TitleWidth;
    const double w = strip_ ? strip_->width() / std::max(1, count()) : 0;
    // Fitted before the animation so the block reads the fitted title width.
    if (titleWide)
        button->titleLabel()->sizeToFit();
    ui::animateWithDuration(kIndicatorSeconds, [=] {
        // The views may be gone when the block runs; then nothing moves.
        if (!indicator || !b)
            return;
        indicator->setWidth(titleWide ? b->titleLabel()->width() : w);
        indicator->setCenterX(b->centerX());
    });
}

int PagedTabsHome::indexAtOffset() const
{
    if (!scroll_ || scroll_->width() <= 0)
        return 0;
    // Truncation: offset 250 in a width of 125 gives page 2, while 190 mid-scroll gives page 1.
    return int(std::trunc(scroll_->contentOffset().x / scroll_->width()));
}

ui::ScrollView* PagedTabsHome::tableOf(int index) const
{
    ui::ViewController* p = page(index);
    if (!p)
        return nullptr;
    return options_.tableOf ? options_.tableOf(p) : firstScrollView(p);
}

void PagedTabsHome::installPage()
{
    const int k = indexAtOffset();
    ui::ViewController* p = page(k);
    if (!p || !scroll_)
        return;
    const PagePlacement placement = options_.placement ? options_.placement(k) : PagePlacement{};
    ui::View* v = p->view();
    ui::Rect f = v->frame();
    // The view sits in the visible page slot at the top, as tall as the scroll view.
    f.x = scroll_->contentOffset().x;
    f.y = 0;
    f.height = scroll_->height();
    if (placement.fullWidth)
        f.width = scroll_->width();
    v->setFrame(f);
    if (placement.tableInsets) {
        if (auto* table = tableOf(k)) {
            table->setContentInset(*placement.tableInsets);
            table->setScrollIndicatorInsets(*placement.tableInsets);
            // The placement's insets assume the strip's first place, so followed_ restarts at 0
            // and followStrip adds the whole move. Example: strip from 64 to 80 with top inset 99
            // gives 115.
            followed_[size_t(k)] = 0;
        }
    }
    followStrip(k);
    // Added once; later settles of the same page only place it again.
    if (v->superview() != scroll_)
        scroll_->addSubview(v);
    for (const auto& f : settled_)
        f(k);
}

void PagedTabsHome::setStripY(double y)
{
    options_.stripY = y;
    if (strip_)
        strip_->setY(y);
    // Pages whose views are not loaded are skipped in followStrip and catch up when installPage
    // runs for them.
    for (int i = 0; i < count(); ++i)
        followStrip(i);
}

void PagedTabsHome::followStrip(int index)
{
    ui::ViewController* p = page(index);
    if (!p || !p->isViewLoaded())
        return;
    ui::ScrollView* table = tableOf(index);
    // Example: first 64, now 80, already followed 10 gives a move of 6.
    const double moved = options_.stripY - firstStripY_ - followed_[size_t(index)];
    if (!table || moved == 0)
        return;
    ui::EdgeInsets inset = table->contentInset();
    inset.top += moved;
    table->setContentInset(inset);
    ui::EdgeInsets bar = table->scrollIndicatorInsets();
    bar.top += moved;
    table->setScrollIndicatorInsets(bar);
    followed_[size_t(index)] += moved;
}

void PagedTabsHome::scrollViewDidEndScrollingAnimation(ui::ScrollView*) { installPage(); }

void PagedTabsHome::scrollViewDidEndDecelerating(ui::ScrollView*)
{
    installPage();
    if (!strip_)
        return;
    // Selects the title for the page the swipe stopped on, moving the indicator to it.
    if (auto* b = dynamic_cast<ui::Button*>(strip_->subviews().value(indexAtOffset())))
        clickTitleButton(b);
}

// ---- FloatingAskButton ------------------------------------------------------------------

FloatingAskButton::FloatingAskButton(ui::View* parent, const Options& options) : options_(options)
{
    // Placed 20 points in from the parent's right edge; it stays hidden until setShown(true).
    auto* b = new ui::Button(ui::Rect(parent->width() - kSize - kRightMargin, options.firstY, kSize, kSize));
    b->setHidden(true);
    b->setTitle(QStringLiteral("提问"));
    b->setTitleColor(ui::Color::whiteColor());
    b->titleLabel()->setFont(ui::Font::systemFont(15));
    b->setBackgroundColor(ui::Color::rgb(225, 77, 62));
    b->setCornerRadius(kSize / 2);
    parent->addSubview(b);
    parent->bringSubviewToFront(b);
    button_ = b;
}

FloatingAskButton::~FloatingAskButton() = default;

void FloatingAskButton::setAction(std::function<void()> action)
{
    // Each call adds one more target; earlier actions stay.
    if (button_)
        button_->addTarget(std::move(action));
}

void FloatingAskButton::watch(ui::ScrollView* table)
{
    if (!table)
        return;
    QPointer<ui::ScrollView> t = table;
    // All watched tables feed one current_. The QPointer gives a height of 0 once a table is gone,
    // and the token is kept in tokens_.
    tokens_.push_back(table->observeContentOffset(
        [this, t](const ui::Point&, const ui::Point& now) { offsetChanged(now.y, t ? t->height() : 0); }));
}

void FloatingAskButton::showOnPages(PagedTabsHome* home, std::set<int> pages)
{
    if (!home)
        return;
    // Read before the hook takes the set.
    const bool shownNow = pages.count(home->selectedIndex()) > 0 && home->scrollView();
    home->onPageSettled(ui::guard(this, [pages = std::move(pages)](FloatingAskButton* self, int index) {
        self->setShown(pages.count(index) > 0);
    }));
    setShown(shownNow);
}

void FloatingAskButton::setShown(bool shown)
{
    if (button_)
        button_->setHidden(!shown);
}

void FloatingAskButton::offsetChanged(double y, double tableHeight)
{
    // Offsets above the top reset the memory to 0 and move nothing.
    if (y < 0) {
        current_ = 0;
        return;
    }
    if (options_.pinPastTableHeight && y > tableHeight) {
        current_ = tableHeight;
        return;
    }
    QPointer<ui::Button> b = button_;
    // Example with current_ 100: y 106 slides out, y 94 slides to raisedY, y 103 moves nothing.
    // current_ still becomes 103, so steps of 5 or less never move the button.
    if (y - current_ > kThreshold) {
        const double to = options_.outY;
        ui::animateWithDuration(kSlideSeconds, [b, to] {
            if (b)
                b->setY(to);
        });
    } else if (y - current_ < -kThreshold) {
        const double to = options_.raisedY;
        ui::animateWithDuration(kSlideSeconds, [b, to] {
            if (b)
                b->setY(to);
        });
    }
    current_ = y;
}
