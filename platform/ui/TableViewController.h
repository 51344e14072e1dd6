#pragma once
// A screen whose view is a table, serving as its data source and delegate. The
// selected row is cleared each time the screen appears again.
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace ui {

class TableViewController : public ViewController, public TableViewDataSource, public TableViewDelegate {
public:
    explicit TableViewController(TableViewStyle style = TableViewStyle::Plain);

    TableView* tableView();
    bool clearsSelectionOnViewWillAppear() const { return clearsSelection_; }
    void setClearsSelectionOnViewWillAppear(bool on) { clearsSelection_ = on; }

    int numberOfRowsInSection(TableView*, int) override { return 0; }
    TableViewCell* cellForRowAtIndexPath(TableView*, const IndexPath&) override { return nullptr; }

    void loadView() override;
    void viewWillAppear(bool animated) override;

private:
    TableViewStyle style_;
    bool clearsSelection_ = true;
};

}  // namespace ui
