/*
 * Builds the controller's table on first load, wiring the controller in as its data source and
 * delegate through weak links, and deselects the selected row each time the screen appears, unless
 * clearing is turned off.
 */
#include "platform/ui/TableViewController.h"

namespace ui {

TableViewController::TableViewController(TableViewStyle style) : style_(style) { }

TableView* TableViewController::tableView() { return static_cast<TableView*>(view()); }

void TableViewController::loadView()
{
    auto* table = new TableView(Rect(0, 0, 375, 667), style_);
    // Weak links; the controller must be owned by a shared_ptr for them to hold.
    std::weak_ptr<ViewController> self = weak_from_this();
    // Without an owning shared_ptr the lock fails and the table gets neither data source nor
    // delegate.
    if (auto me = self.lock()) {
        auto typed = std::static_pointer_cast<TableViewController>(me);
        table->setDataSource(WeakDelegate<TableViewDataSource>(std::weak_ptr<TableViewDataSource>(typed)));
        table->setDelegate(WeakDelegate<TableViewDelegate>(std::weak_ptr<TableViewDelegate>(typed)));
    }
    setView(table);
}

void TableViewController::viewWillAppear(bool animated)
{
    ViewController::viewWillAppear(animated);
    // Checking isViewLoaded keeps deselection from forcing the view to load.
    if (!clearsSelection_ || !isViewLoaded())
        return;
    auto* table = static_cast<TableView*>(viewIfLoaded());
    if (auto ip = table->indexPathForSelectedRow())
        table->deselectRowAtIndexPath(*ip, animated);
}

}  // namespace ui
