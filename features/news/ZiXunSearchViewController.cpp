/*
 * Builds the search screen: a search bar as the navigation title, and the news and question result
 * pages under a tab strip. viewDidLoad makes the bar, then both pages, then the tabs, so each page
 * has its view and listens before the first search. The confirm button posts
 * "UIRefreshControllerData" with the bar attached, and the pages search from that.
 */
#include "features/news/ZiXunSearchViewController.h"

#include "features/news/ZiXunSearchResultViewController.h"
#include "features/questions/WenDaSearchResultViewController.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/BarItems.h"
#include "platform/ui/Guard.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Typed.h"

ZiXunSearchViewController::ZiXunSearchViewController() = default;

ZiXunSearchViewController::~ZiXunSearchViewController() = default;

void ZiXunSearchViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    setupSearchBar();

    // The tab order is news first, then questions.
    auto news = std::make_shared<ZiXunSearchResultViewController>();
    news->setTitle(QStringLiteral("资讯"));
    news_ = news;
    auto questions = std::make_shared<WenDaSearchResultViewController>();
    questions->setTitle(QStringLiteral("问答"));
    // Loading the page's view now lets it hear the first search.
    questions->view()->setBackgroundColor(ui::Color::whiteColor());
    questions_ = questions;

    // Insets are handled by hand: the tab strip starts at the navigation bar's height.
    setAutomaticallyAdjustsScrollViewInsets(false);
    PagedTabsHome::Options o;
    o.stripY = ui::NavigationBar::kHeight;
    tabs_ = PagedTabsHome::make(this, {news, questions}, o);
    // Settles the news page, which loads its view: both pages listen before a search.
    tabs_->build();
    // Focus goes to the bar last, after the tabs are built.
    searchBar_->becomeFirstResponder();
}

void ZiXunSearchViewController::setupSearchBar()
{
    view()->setBackgroundColor(ui::Color::whiteColor());
    // The bar is the view's width minus 80 and 44 high.
    searchBar_ = new ui::SearchBar(ui::Rect(0, 0, view()->width() - 80, 44));
    searchBar_->setPlaceholder(QStringLiteral("资讯/问答/知识库"));
    // The delegate is held weakly, so the bar never keeps the controller alive.
    searchBar_->setDelegate(std::weak_ptr<ui::SearchBarDelegate>(weakSelf(this)));
    searchBar_->setShowsCancelButton(true);
    // The bar's own button is the confirm button.
    ui::Button* confirm = searchBar_->cancelButton();
    confirm->setTitle(QStringLiteral("确定"));
    confirm->setTitleColor(ui::Color::grayColor());
    // Gray when enabled and white when disabled.
    confirm->setTitleColor(ui::Color::whiteColor(), ui::ControlStateDisabled);
    confirm->addTarget(ui::guard(this, &ZiXunSearchViewController::clickConfirmButton));
    navigationItem()->setTitleView(searchBar_);
}

void ZiXunSearchViewController::clickConfirmButton()
{
    // The bar is held through a QPointer, so it may already be gone.
    if (!searchBar_)
        return;
    // When nothing is typed, no search is posted.
    if (ui::nothingTyped(searchBar_->text(), QStringLiteral("请输入搜索内容!")))
        return;
    // The keyboard closes before the pages start loading.
    searchBar_->resignFirstResponder();
    // The result pages read the words from the bar itself.
    pf::NotificationCenter::defaultCenter().postNotificationName(
        QStringLiteral("UIRefreshControllerData"), QVariant::fromValue(static_cast<const void*>(this)),
        {{QStringLiteral("key"), QVariant::fromValue(static_cast<QObject*>(searchBar_.data()))}});
}
