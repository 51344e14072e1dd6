#pragma once
// The design the two lists of collected diseases and pests share: the user's collected
// items, paged by the replies' "time" cursor, with a grey prompt when there are none;
// a row opens the item's page.

#include "common/AccountModel.h"
#include "common/Paging.h"
#include "platform/ui/TableViewController.h"

#include <memory>

class FavoriteListController : public ui::TableViewController {
public:
    struct Design {
        QString title;
        QString prompt;      // shown over an empty list
        QString action;      // of the "Photo" module
        int firstLimit = 8;  // rows asked for on the first page
        int laterLimit = 8;  // and on every later one
        double rowHeight = 80;
        QString detailType;  // "bh" or "ch"
    };

    explicit FavoriteListController(Design design);
    ~FavoriteListController() override;

    const Design& design() const { return design_; }
    ListPager* pager() const { return pager_.get(); }

    double heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath&) override { return design_.rowHeight; }
    void didSelectRowAtIndexPath(ui::TableView*, const ui::IndexPath& ip) override;

protected:
    void viewDidLoad() override;
    // Takes a reply's "list" (replacing the rows on a first page); returns the rows now held.
    virtual int applyRows(const QJsonArray& list, bool firstPage) = 0;
    // The name and id of a row, for its page.
    virtual std::pair<QString, QString> rowItem(int row) const = 0;

private:
    Design design_;
    std::shared_ptr<AccountModel> account_;
    std::unique_ptr<ListPager> pager_;
};
