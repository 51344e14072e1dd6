#pragma once
// A table screen whose rows come in pages through the paging component: the pull-down
// header loads the first page, the footer the next. Subclasses make the pager when
// their view loads and map its replies.

#include "platform/ui/TableViewController.h"

#include <QString>

#include <memory>

class ListPager;

namespace ui {
class Label;
}

class PagedTableController : public ui::TableViewController {
public:
    PagedTableController();
    ~PagedTableController() override;

    ListPager* pager() const { return pager_.get(); }
    // The cursor of the last reply and its has-more flag.
    QString leastTimestamp() const;
    bool hasMore() const;
    ui::Label* promptLabel() const;

    void loadNewData();
    void loadMoreData();

protected:
    std::unique_ptr<ListPager> pager_;
};
