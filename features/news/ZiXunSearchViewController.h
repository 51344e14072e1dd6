#pragma once
// The news and topic search screen: the search bar in the navigation bar, its button
// reading "确定", and two result pages under a title strip, "资讯" and "问答". The
// screen sends nothing itself: "确定" (or the keyboard's return) posts
// "UIRefreshControllerData" with the bar, and each page searches on its own.

#include "common/PagedTabsHome.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/ViewController.h"

#include <QPointer>

#include <memory>

class WenDaSearchResultViewController;
class ZiXunSearchResultViewController;

class ZiXunSearchViewController : public ui::ViewController, public ui::SearchBarDelegate {
public:
    ZiXunSearchViewController();
    ~ZiXunSearchViewController() override;

    ui::SearchBar* searchBar() const { return searchBar_; }
    PagedTabsHome* home() const { return tabs_.get(); }
    std::shared_ptr<ZiXunSearchResultViewController> newsPage() const { return news_.lock(); }
    std::shared_ptr<WenDaSearchResultViewController> questionPage() const { return questions_.lock(); }

    void clickConfirmButton();
    void searchBarSearchButtonClicked(ui::SearchBar*) override { clickConfirmButton(); }

protected:
    void viewDidLoad() override;

private:
    void setupSearchBar();

    QPointer<ui::SearchBar> searchBar_;
    std::shared_ptr<PagedTabsHome> tabs_;
    std::weak_ptr<ZiXunSearchResultViewController> news_;
    std::weak_ptr<WenDaSearchResultViewController> questions_;
};
