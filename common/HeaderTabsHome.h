#pragma once
// A page whose own header stands in place of the navigation bar (the company and
// product home pages): the bar hidden while the page shows, its pages on the shared
// paged-tabs home right under the header, and the round "提问" over its question pages.
//
//   // in viewDidLoad, after the header:
//   HeaderTabsHome::Pages o;
//   o.headerHeight = header->height();
//   o.askPages = {3};
//   o.ask = ui::guard(this, &MyHome::clickAskQuestionButton);
//   buildPages({details, pictures, articles, questions}, o);
//   askButton()->watch(questions->tableView());

#include "common/PagedTabsHome.h"
#include "platform/ui/ViewController.h"

#include <functional>
#include <memory>
#include <set>
#include <vector>

class HeaderTabsHome : public ui::ViewController {
public:
    static constexpr double kBottomInset = 64;  // the page's bar under the tables

    ~HeaderTabsHome() override;

    PagedTabsHome* home() const { return tabs_.get(); }
    FloatingAskButton* askButton() const { return ask_.get(); }

protected:
    struct Pages {
        double headerHeight = 0;  // the strip's top
        // Pages that take the full width with their own insets; the others keep their
        // width, their tables inset by the strip above and kBottomInset below.
        std::set<int> fullWidthPages;
        std::set<int> askPages;  // where the ask button shows
        std::function<void()> ask;
    };

    // The pages in order, the strip and page 0, then the ask button over them.
    void buildPages(std::vector<ui::ViewControllerPtr> pages, Pages options);
    // The header grew (or shrank back) for its texts: the strip and the pages' content
    // start under it.
    void setHeaderHeight(double height);

    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

private:
    std::shared_ptr<PagedTabsHome> tabs_;
    std::unique_ptr<FloatingAskButton> ask_;
};
