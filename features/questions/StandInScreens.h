#pragma once
// Stand-ins for the news tab's topic page and search screen until that tab builds
// them: each names itself as the placeholder of its screen and hosts this tab's page
// on it ("问答"), beside a placeholder of the news page ("资讯").

#include "common/PagedTabsHome.h"
#include "common/PlaceholderViewController.h"
#include "platform/ui/SearchBar.h"

#include <QPointer>

#include <memory>

class WenDaFlagTableViewController;
class WenDaSearchResultViewController;

// The topic (tag) page: the tag's questions on its second page.
class TopicPageStandIn : public PlaceholderViewController {
public:
    TopicPageStandIn(QString id, QString name);
    ~TopicPageStandIn() override;

    const QString& ID() const { return id_; }
    PagedTabsHome* home() const { return tabs_.get(); }
    std::shared_ptr<WenDaFlagTableViewController> questionPage() const { return questions_.lock(); }

protected:
    void viewDidLoad() override;

private:
    QString id_;
    std::shared_ptr<PagedTabsHome> tabs_;
    std::weak_ptr<WenDaFlagTableViewController> questions_;
};

// The search screen: the search bar in the navigation bar, "确定" confirming a search
// to both result pages.
class SearchScreenStandIn : public PlaceholderViewController {
public:
    SearchScreenStandIn();
    ~SearchScreenStandIn() override;

    ui::SearchBar* searchBar() const { return searchBar_; }
    PagedTabsHome* home() const { return tabs_.get(); }
    std::shared_ptr<WenDaSearchResultViewController> questionPage() const { return questions_.lock(); }

    void clickConfirmButton();

protected:
    void viewDidLoad() override;

private:
    QPointer<ui::SearchBar> searchBar_;
    std::shared_ptr<PagedTabsHome> tabs_;
    std::weak_ptr<WenDaSearchResultViewController> questions_;
};
