/*
 * Builds the question tab. viewDidLoad sets the bar buttons, makes the three feeds and the
 * activity page, hands them to a PagedTabsHome, then adds the floating ask button. The button
 * watches a feed's table only once that page has been shown, tracked per feed in watched_. The
 * three feeds are also kept as weak pointers for the accessors, and every button pushes its screen
 * through push.
 */
#include "features/questions/WenDaViewController.h"

#include "common/NavTextButton.h"
#include "features/questions/DongTaiTableController.h"
#include "features/questions/OutsideScreens.h"
#include "features/questions/QuestionViewController.h"
#include "features/questions/TongZhiTableController.h"
#include "platform/ui/Guard.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"

namespace {
// Pages 0 to 2 are the feeds. Index 3, the activity page, falls outside every check against this
// count.
constexpr int kFeeds = 3;
}

WenDaViewController::WenDaViewController() = default;

WenDaViewController::~WenDaViewController() = default;

void WenDaViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    view()->setBackgroundColor(ui::Color::whiteColor());
    setupNav();
    std::vector<ui::ViewControllerPtr> pages = setupChildController();

    PagedTabsHome::Options o;
    o.stripY = ui::NavigationBar::kHeight;
    o.indicator = PagedTabsHome::Indicator::ButtonWidth;
    // The placement reads tabs_ when it is called. If tabs_ is still null then, the default insets
    // are kept; otherwise the top inset is the strip's bottom and the bottom inset is the tab
    // bar's height.
    o.placement = [this](int) {
        PagePlacement p;
        if (tabs_)
            p.tableInsets = ui::EdgeInsets(tabs_->stripBottom(), 0, ui::TabBar::kHeight, 0);
        return p;
    };
    tabs_ = PagedTabsHome::make(this, std::move(pages), o);
    tabs_->build();
    setupAskQuestion();
}

void WenDaViewController::setupNav()
{
    auto navButton = [this](const QString& image, const QString& title, void (WenDaViewController::*action)()) {
        auto* b = new NavTextButton(ui::Rect(0, 0, 44, 44));
        b->setImage(ui::Image::named(image), ui::ControlStateNormal);
        b->setTitle(title, ui::ControlStateNormal);
        b->titleLabel()->setFont(ui::Font::systemFont(10));
        b->setTitleEdgeInsets(ui::EdgeInsets(27, -30, 0, 0));
        b->addTarget(ui::guard(this, action));
        return b;
    };
    searchButton_ =
        navButton(QStringLiteral("searchImage"), QStringLiteral("搜索"), &WenDaViewController::clickSearchButton);
    notificationButton_ =
        navButton(QStringLiteral("tongzhi"), QStringLiteral("通知"), &WenDaViewController::clickNotificationButton);

    // The tab has no bar title of its own: its name stands on the left.
    auto* name = new ui::Button(ui::Rect(0, 0, 44, 44), ui::ButtonType::Custom);
    name->setTitle(QStringLiteral("问答"), ui::ControlStateNormal);
    navigationItem()->setLeftBarButtonItem(ui::BarButtonItem::withCustomView(name));
    navigationItem()->setRightBarButtonItems(
        {ui::BarButtonItem::withCustomView(notificationButton_), ui::BarButtonItem::withCustomView(searchButton_)});
}

std::vector<ui::ViewControllerPtr> WenDaViewController::setupChildController()
{
    struct Feed {
        const char* title;
        const char* type;
        std::weak_ptr<WenDaBaseTableController>* slot;
    } feeds[] = {{"最新", "new", &zuiXin_}, {"最热", "hot", &zuiRe_}, {"已解决", "solved", &yiJieJue_}};
    std::vector<ui::ViewControllerPtr> pages;
    for (const Feed& f : feeds) {
        auto feed = std::make_shared<WenDaBaseTableController>(QString::fromLatin1(f.type));
        feed->setTitle(QString::fromUtf8(f.title));
        *f.slot = feed;
        pages.push_back(feed);
    }
    auto activity = std::make_shared<DongTaiTableController>();
    activity->setTitle(QStringLiteral("动态"));
    pages.push_back(activity);
    return pages;
}

double WenDaViewController::askButtonRestY() const
{
    // The rest position puts the button's bottom 20 points above the tab bar. It is called only
    // after the view has loaded, since viewIfLoaded() is used directly.
    return viewIfLoaded()->height() - FloatingAskButton::kSize - ui::TabBar::kHeight - 20;
}

// Out of view: the top of the button sits at the view's bottom edge.
double WenDaViewController::askButtonOutY() const { return viewIfLoaded()->height(); }

void WenDaViewController::setupAskQuestion()
{
    FloatingAskButton::Options o;
    o.firstY = askButtonRestY();
    // It comes back to where it left, not a few points higher.
    o.raisedY = askButtonRestY();
    o.outY = askButtonOutY();
    ask_ = std::make_unique<FloatingAskButton>(view(), o);
    ask_->setAction(ui::guard(this, &WenDaViewController::clickAskQuestionButton));
    ask_->setShown(true);
    // A feed's table is watched once its page is shown (which loads it); the
    // activity page never moves the button.
    watched_.assign(kFeeds, false);
    // The page selected at start is watched at once; any other feed is watched when its page
    // settles.
    watchFeed(tabs_->selectedIndex());
    tabs_->onPageSettled([this](int index) { watchFeed(index); });
}

void WenDaViewController::watchFeed(int index)
{
    // Skips the activity page, out-of-range indices and feeds already watched, so each feed's
    // table is watched at most once.
    if (!ask_ || index < 0 || index >= kFeeds || watched_[index])
        return;
    // If the page's table is not there yet, the flag stays false and the next settle tries again.
    if (ui::ScrollView* table = tabs_->tableOf(index)) {
        ask_->watch(table);
        watched_[index] = true;
    }
}

void WenDaViewController::push(const ui::ViewControllerPtr& screen)
{
    if (screen && navigationController())
        navigationController()->pushViewController(screen, true);
}

void WenDaViewController::clickSearchButton() { push(questions::outsideScreens().searchScreen()); }

void WenDaViewController::clickNotificationButton() { push(std::make_shared<TongZhiTableController>()); }

void WenDaViewController::clickAskQuestionButton() { push(std::make_shared<QuestionViewController>()); }
