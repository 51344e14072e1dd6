/*
 * Forwards paging state and load requests to the pager a subclass sets; until it exists, reads
 * give an empty cursor, no more pages and no label, and loads do nothing.
 */
#include "features/questions/PagedTableController.h"

#include "common/Paging.h"
#include "platform/ui/Label.h"

PagedTableController::PagedTableController() = default;

PagedTableController::~PagedTableController() = default;

QString PagedTableController::leastTimestamp() const { return pager_ ? pager_->cursor() : QString(); }

bool PagedTableController::hasMore() const { return pager_ && pager_->hasMore(); }

ui::Label* PagedTableController::promptLabel() const { return pager_ ? pager_->promptLabel() : nullptr; }

void PagedTableController::loadNewData()
{
    if (pager_)
        pager_->loadFirstPage();
}

void PagedTableController::loadMoreData()
{
    if (pager_)
        pager_->loadNextPage();
}
