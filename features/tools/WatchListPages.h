#pragma once
// The two pages of the price screen: the user's watches grouped by crop (closed by the
// "添加自选" row) and grouped by market. A page loads its whole list from the price host
// when its view is first made, on every pull and on every added or deleted watch.

#include "features/tools/PriceModels.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/RequestOwner.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

#include <QJsonArray>
#include <QPointer>

class WatchListPage : public ui::ViewController, public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    ~WatchListPage() override;

    ui::TableView* tableView() const { return tableView_; }
    void refreshTableView() { refreshData(); }

    double heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath& ip) override;

protected:
    // `action`: the price host's list of this grouping.
    explicit WatchListPage(QString action);
    void viewDidLoad() override;

    // Registers the page's cells before its first request.
    virtual void registerCells(ui::TableView* table) = 0;
    virtual void setRows(const QJsonArray& list) = 0;
    virtual WatchRowModel* rowAt(int row) const = 0;

private:
    void setupTableView();
    void refreshData();
    void loadNewData();

    QString action_;
    QPointer<ui::TableView> tableView_;
    pf::RequestOwner requests_;
    pf::ObserverId observer_ = 0;
};

class ZuoWuViewController : public WatchListPage {
public:
    static constexpr double kAddRowHeight = 90;
    ZuoWuViewController();

    const std::vector<CropperModelPtr>& cropperArray() const { return cropperArray_; }

    int numberOfSectionsInTableView(ui::TableView*) override { return 2; }
    int numberOfRowsInSection(ui::TableView*, int section) override;
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip) override;
    double heightForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip) override;

protected:
    void registerCells(ui::TableView* table) override;
    void setRows(const QJsonArray& list) override;
    WatchRowModel* rowAt(int row) const override;

private:
    std::vector<CropperModelPtr> cropperArray_;
};

class ShiChangViewController : public WatchListPage {
public:
    ShiChangViewController();

    const std::vector<MarketModelPtr>& marketArray() const { return marketArray_; }

    int numberOfRowsInSection(ui::TableView*, int) override { return int(marketArray_.size()); }
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip) override;

protected:
    void registerCells(ui::TableView* table) override;
    void setRows(const QJsonArray& list) override;
    WatchRowModel* rowAt(int row) const override;

private:
    std::vector<MarketModelPtr> marketArray_;
};
