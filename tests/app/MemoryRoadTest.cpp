// Every tab opened and every list in it scrolled to its end, against the sandbox: each
// list comes to rest (no footer left loading), the picture memory stays within its
// budget. The resident size at the end is printed for the record (not a gate).

#include "features/news/ZiXunViewController.h"
#include "features/questions/WenDaViewController.h"
#include "platform/media/ImageLoader.h"
#include "platform/ui/TableView.h"
#include "tests/app/AppRoadFixture.h"
#include "tests/support/ui/ListTestHelpers.h"

#include <QPointer>
#include <QSet>
#include <QWidget>

#include <fstream>
#include <iostream>
#include <unistd.h>

namespace approad {
namespace {

long residentMegabytes()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE) / (1 << 20);
}

using MemoryRoadTest = AppRoadTest;

TEST_F(MemoryRoadTest, EveryTabOpenedAndEveryListScrolledToItsEnd)
{
    VLTabBarController* t = tabs();
    ASSERT_TRUE(t);
    int lists = 0;
    QSet<ui::TableView*> seen;
    const int tabCount = int(t->viewControllers().size());
    for (int i = 0; i < tabCount; ++i) {
        t->setSelectedIndex(i);
        uitest::settle();
        ui::NavigationController* nav = shownStack();
        ASSERT_TRUE(nav);
        ui::ViewControllerPtr root = nav->viewControllers().front();
        // A paged home's pages open as a tap on their title opens them.
        PagedTabsHome* home = nullptr;
        if (auto* news = dynamic_cast<ZiXunViewController*>(root.get()))
            home = news->tabs();
        else if (auto* questions = dynamic_cast<WenDaViewController*>(root.get()))
            home = questions->home();
        const int pageCount = home ? home->count() : 1;
        for (int p = 0; p < pageCount; ++p) {
            if (home) {
                home->selectPage(p);
                uitest::settle();
            }
            QWidget* view = root->view();
            ASSERT_TRUE(uitest::waitForRepliesHandled());  // first pages in
            // A screen may rebuild its lists while it loads: each is held weakly.
            QList<QPointer<ui::TableView>> tables;
            // Views carry no meta-object of their own: the type is checked by hand.
            for (QWidget* w : view->findChildren<QWidget*>())
                if (auto* table = dynamic_cast<ui::TableView*>(w))
                    tables << table;
            for (const QPointer<ui::TableView>& table : tables) {
                if (!table || !table->loadMoreFooter() || seen.contains(table.data()))
                    continue;
                seen.insert(table.data());
                ++lists;
                int pagesLoaded = 0;
                auto more = [&] {
                    // To the end, and the footer's load as reaching the end starts it.
                    table->setContentOffset(table->maximumContentOffset());
                    ui::LoadMoreFooter* f = table->loadMoreFooter();
                    if (!f || f->isHidden() || f->state() == ui::RefreshState::NoMoreData)
                        return false;
                    f->beginRefreshing();
                    return true;
                };
                while (table && pagesLoaded < 200 && more()) {
                    ++pagesLoaded;
                    EXPECT_TRUE(uitest::waitFor(
                        [&] { return !table || !table->loadMoreFooter() || !table->loadMoreFooter()->isRefreshing(); },
                        10000));
                }
                EXPECT_LT(pagesLoaded, 200) << "tab " << i << ": a list that never ends";
            }
        }
    }
    EXPECT_GT(lists, 3);
    EXPECT_LE(pf::ImageLoader::shared().memoryCost(), pf::ImageLoader::kMemoryCostBytes);
    const long rss = residentMegabytes();
    RecordProperty("rss_mb", int(rss));
    std::cout << "[ memory   ] " << tabCount << " tabs, " << lists << " lists scrolled to their end: RSS " << rss
              << " MB\n";
}

}  // namespace
}  // namespace approad
