#pragma once
// The design the two lists of collected diseases and pests share: the user's collected
// items, paged by the replies' "time" cursor, with a grey prompt when there are none;
// a row opens the item's page.

#include "common/AccountModel.h"
#include "common/Paging.h"
#include "platform/foundation/Json.h"
#include "platform/ui/TableViewController.h"

#include <QJsonArray>

#include <memory>
#include <utility>
#include <vector>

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

// The rows of one kind of collected item, each with "id" and "name".
template <class Model> class FavoriteListOf : public FavoriteListController {
public:
    using FavoriteListController::FavoriteListController;

    const std::vector<std::shared_ptr<Model>>& listArray() const { return listArray_; }
    int numberOfRowsInSection(ui::TableView*, int) override { return int(listArray_.size()); }

protected:
    std::shared_ptr<Model> rowAt(int row) const
    {
        return row >= 0 && row < int(listArray_.size()) ? listArray_[row] : nullptr;
    }
    int applyRows(const QJsonArray& list, bool firstPage) override
    {
        takePage(listArray_, pf::json::modelsFromArray<Model>(list), firstPage,
                 [](const std::shared_ptr<Model>& m) { return m->ID; });
        return int(listArray_.size());
    }
    std::pair<QString, QString> rowItem(int row) const override
    {
        const std::shared_ptr<Model> m = rowAt(row);
        return m ? std::pair{m->name, m->ID} : std::pair<QString, QString>{};
    }

private:
    std::vector<std::shared_ptr<Model>> listArray_;
};
