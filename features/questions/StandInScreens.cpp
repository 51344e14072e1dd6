#include "features/questions/StandInScreens.h"

#include "features/questions/WenDaFlagTableViewController.h"
#include "features/questions/WenDaSearchResultViewController.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/BarItems.h"
#include "platform/ui/Guard.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/TabBarController.h"

namespace {

// The news half of both screens: a placeholder named after the screen meant to fill it, titled
// like the news page.
ui::ViewControllerPtr newsPage(const QString& name)
{
    auto page = std::make_shared<PlaceholderViewController>(name);
    page->setTitle(QStringLiteral("资讯"));
    return page;
}

}  // namespace

TopicPageStandIn::TopicPageStandIn(QString id, QString name)
    : PlaceholderViewController(QStringLiteral("DingYueXiangQingViewController")), id_(std::move(id))
{
    setTitle(name);
}

TopicPageStandIn::~TopicPageStandIn() = default;

void TopicPageStandIn::viewDidLoad()
{
    // This calls the base view controller directly, so any setup PlaceholderViewController adds in
    // its own viewDidLoad is not run.
    ui::ViewController::viewDidLoad();
    view()->setBackgroundColor(ui::Color::whiteColor());
    auto questions = std::make_shared<WenDaFlagTableViewController>();
    questions->setTitle(QStringLiteral("问答"));
    questions->setNcrid(id_);
    questions_ = questions;

    PagedTabsHome::Options o;
    o.stripY = ui::NavigationBar::kHeight;
    // Only page 1, the question list, gets insets: below the tab strip and above the tab bar.
    // tabs_ is still null for any call made before make returns, and such a call gets the default
    // placement.
    o.placement = [this](int index) {
        PagePlacement p;
        if (index == 1 && tabs_)
            p.tableInsets = ui::EdgeInsets(tabs_->stripBottom(), 0, ui::TabBar::kHeight, 0);
        return p;
    };
    // The order must match the placement lambda: index 1 has to be the question page.
    tabs_ = PagedTabsHome::make(this, {newsPage(QStringLiteral("DingYueXiangQingViewController")), questions}, o);
    tabs_->build();
}

SearchScreenStandIn::SearchScreenStandIn() : PlaceholderViewController(QStringLiteral("ZiXunSearchViewController")) { }

SearchScreenStandIn::~SearchScreenStandIn() = default;

void SearchScreenStandIn::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    view()->setBackgroundColor(ui::Color::whiteColor());

    // The bar is 80 points narrower than the view and 44 high, since it sits in the navigation bar
    // as its title view.
    searchBar_ = new ui::SearchBar(ui::Rect(0, 0, view()->width() - 80, 44));
    searchBar_->setPlaceholder(QStringLiteral("资讯/问答/知识库"));
    searchBar_->setShowsCancelButton(true);
    // The bar's cancel button is retitled and becomes the confirm button.
    searchBar_->cancelButton()->setTitle(QStringLiteral("确定"), ui::ControlStateNormal);
    searchBar_->cancelButton()->addTarget(ui::guard(this, &SearchScreenStandIn::clickConfirmButton));
    navigationItem()->setTitleView(searchBar_);

    auto questions = std::make_shared<WenDaSearchResultViewController>();
    questions->setTitle(QStringLiteral("问答"));
    // Loading the page's view now lets it hear the first search.
    questions->view()->setBackgroundColor(ui::Color::whiteColor());
    questions_ = questions;

    PagedTabsHome::Options o;
    o.stripY = ui::NavigationBar::kHeight;
    tabs_ = PagedTabsHome::make(this, {newsPage(QStringLiteral("ZiXunSearchResultViewController")), questions}, o);
    tabs_->build();
    // This runs after the pages are built, so the keyboard is up when the screen appears.
    searchBar_->becomeFirstResponder();
}

void SearchScreenStandIn::clickConfirmButton()
{
    // Only a truly empty text is refused; a text of spaces goes through.
    if (searchBar_->text().isEmpty()) {
        ui::ProgressHUD::showInfo(QStringLiteral("请输入搜索内容!"));
        return;
    }
    searchBar_->resignFirstResponder();
    // The object is this screen's address and only tells senders apart. The query itself travels
    // as the search bar under "key", so listeners read its text from there.
    pf::NotificationCenter::defaultCenter().postNotificationName(
        QStringLiteral("UIRefreshControllerData"), QVariant::fromValue(static_cast<const void*>(this)),
        {{QStringLiteral("key"), QVariant::fromValue(static_cast<QObject*>(searchBar_.data()))}});
}
