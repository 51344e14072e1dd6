#include "tests/support/ui/ListTestHelpers.h"

#include "platform/ui/Label.h"
#include "tests/support/ui/ScreenTest.h"

#include <algorithm>

namespace uitest {

ui::Point scrollTo(ui::ScrollView* sv, ui::Point offset)
{
    if (!sv)
        return {};
    const ui::Point p = sv->dragToOffset(offset);
    settle();
    return p;
}

ui::Point scrollBy(ui::ScrollView* sv, double dy)
{
    if (!sv)
        return {};
    const ui::Point cur = sv->contentOffset();
    return scrollTo(sv, {cur.x, cur.y + dy});
}

bool pullToRefresh(ui::ScrollView* sv)
{
    if (!sv || !sv->refreshHeader())
        return false;
    ui::RefreshHeader* h = sv->refreshHeader();
    if (h->isRefreshing())
        return false;
    const int before = h->refreshCount();
    const double top = sv->minimumContentOffset().y;
    scrollTo(sv, {sv->contentOffset().x, top - ui::RefreshHeader::kHeight - 20});
    return h->refreshCount() > before;
}

bool scrollToEnd(ui::ScrollView* sv)
{
    if (!sv)
        return false;
    ui::LoadMoreFooter* f = sv->loadMoreFooter();
    const int before = f ? f->refreshCount() : 0;
    sv->layoutIfNeeded();
    ui::Point end = sv->maximumContentOffset();
    end.x = sv->contentOffset().x;
    // A short list loads on an upward pull; a long one when its end shows.
    if (end.y <= sv->minimumContentOffset().y)
        end.y = sv->minimumContentOffset().y + 40;
    scrollTo(sv, end);
    return f && f->refreshCount() > before;
}

void expectRowShownAtItsHeight(ui::TableView* table, const ui::IndexPath& row, double height)
{
    table->scrollToRowAtIndexPath(row, ui::TableViewScrollPosition::Bottom, false);
    settle();
    const ui::Rect shown = table->rectForRowAtIndexPath(row);
    EXPECT_EQ(shown.height, height);
    EXPECT_GT(height, 0);
    EXPECT_LE(shown.maxY(), table->contentOffset().y + table->height());
    EXPECT_GE(shown.y, table->contentOffset().y);
    EXPECT_TRUE(table->cellForRowAtIndexPath(row));
}

bool tapRow(ui::TableView* table, const ui::IndexPath& ip)
{
    if (!table)
        return false;
    table->layoutIfNeeded();
    if (ip.section >= table->numberOfSections() || ip.row >= table->numberOfRowsInSection(ip.section))
        return false;
    table->scrollToRowAtIndexPath(ip, ui::TableViewScrollPosition::None, false);
    ui::TableViewCell* cell = table->cellForRowAtIndexPath(ip);
    return cell && tap(cell);
}

bool tapItem(ui::CollectionView* cv, const ui::IndexPath& ip)
{
    if (!cv)
        return false;
    cv->layoutIfNeeded();
    auto frame = cv->frameForItemAtIndexPath(ip);
    if (!frame)
        return false;
    cv->scrollRectToVisible(*frame, false);
    ui::CollectionViewCell* cell = cv->cellForItemAtIndexPath(ip);
    return cell && tap(cell);
}

QStringList visibleRowTexts(ui::TableView* table)
{
    QStringList out;
    if (!table)
        return out;
    table->layoutIfNeeded();
    QList<ui::TableViewCell*> cells = table->visibleCells();
    std::sort(cells.begin(), cells.end(), [](auto* a, auto* b) { return a->y() < b->y(); });
    for (ui::TableViewCell* c : cells) {
        QStringList parts;
        for (ui::Label* l : findSubviews<ui::Label>(c))
            if (!l->text().isEmpty())
                parts << l->text();
        out << parts.join('|');
    }
    return out;
}

}  // namespace uitest
