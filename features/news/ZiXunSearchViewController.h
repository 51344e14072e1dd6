#pragma once
// The news and topic search screen: the search bar in the navigation bar, "确定"
// confirming a search to its result pages. Until its news results page is built it
// names itself as the placeholder of the screen and shows the question results on its
// second page ("问答").

#include "common/PagedTabsHome.h"
#include "common/PlaceholderViewController.h"
#include "platform/ui/SearchBar.h"

#include <QPointer>

#include <memory>

class WenDaSearchResultViewController;

class ZiXunSearchViewController : public PlaceholderViewController {
public:
    ZiXunSearchViewController();
    ~ZiXunSearchViewController() override;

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
