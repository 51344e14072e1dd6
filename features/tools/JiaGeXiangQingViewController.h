/*
 * Declares a price-history cell and the screen that fills its table. The controller is its own
 * table data source and delegate: the row count is the size of priceArray_, and each row shows one
 * PriceDetailModel in a PriceDetailCell. The period buttons are kept in periods_, and the current
 * one is in selectedBtn_; taps on them go through clickButton. loadNewData takes a day count.
 * Removing the watch passes through clickDeleteButton, deleteWatch and deleted, which gets the
 * host's reply as JSON. The requests are held by requests_.
 */
#pragma once
// The price history of one watched pair ("价格详情"): the last 3, 7 or 30 days, one row
// per day; "删除" removes the watch after asking.

#include "common/FarmerMerchanBtn.h"
#include "features/tools/PriceModels.h"
#include "platform/net/RequestOwner.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

#include <QPointer>

// Holds its day model as a shared pointer. The labels are held through QPointer, so the accessors
// return null once a label has been destroyed.
class PriceDetailCell : public ui::TableViewCell {
public:
    PriceDetailCell(ui::TableViewCellStyle style, const QString& reuseIdentifier);
    const PriceDetailModelPtr& PriceDetailM() const { return model_; }
    void setPriceDetailM(PriceDetailModelPtr m);
    ui::Label* timeLabel() const { return timeLabel_; }
    ui::Label* priceLabel() const { return priceLabel_; }
    void layoutSubviews() override;

private:
    PriceDetailModelPtr model_;
    QPointer<ui::Label> timeLabel_;
    QPointer<ui::Label> priceLabel_;
};

class JiaGeXiangQingViewController : public ui::ViewController,
                                     public ui::TableViewDataSource,
                                     public ui::TableViewDelegate {
public:
    const MarketGroupModelPtr& marketGroupM() const { return marketGroupM_; }
    void setMarketGroupM(MarketGroupModelPtr m) { marketGroupM_ = std::move(m); }

    FarmerMerchanBtn* selectedBtn() const { return selectedBtn_; }
    // QList::value gives a default QPointer for an index outside periods_, so an out-of-range
    // index returns nullptr and does not fail.
    FarmerMerchanBtn* periodButton(int i) const { return periods_.value(i); }
    ui::Label* titleLab() const { return titleLab_; }
    ui::View* topView() const { return topView_; }
    ui::View* bottomView() const { return bottomView_; }
    ui::Button* deleteButton() const { return deleteButton_; }
    ui::TableView* tableView() const { return tableView_; }
    const std::vector<PriceDetailModelPtr>& priceArray() const { return priceArray_; }

    void clickButton(FarmerMerchanBtn* sender);
    // Asks, then deletes the watch.
    void clickDeleteButton();

    // The row count follows priceArray_ directly, so the table must be reloaded after that vector
    // is replaced.
    int numberOfRowsInSection(ui::TableView*, int) override { return int(priceArray_.size()); }
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip) override;

protected:
    void viewDidLoad() override;

private:
    void setupTopView();
    void setupTableView();
    void fitTitle();
    void loadNewData(int day);
    void deleteWatch();
    void deleted(const QJsonValue& reply);

    MarketGroupModelPtr marketGroupM_;
    QPointer<FarmerMerchanBtn> selectedBtn_;
    // The period buttons, in the order they were set up. Indexes into this list are those taken by
    // periodButton.
    QList<QPointer<FarmerMerchanBtn>> periods_;
    QPointer<ui::View> topView_;
    QPointer<ui::Label> titleLab_;
    QPointer<ui::ScrollView> titleScroll_;
    QPointer<ui::View> bottomView_;
    QPointer<ui::Button> deleteButton_;
    QPointer<ui::TableView> tableView_;
    std::vector<PriceDetailModelPtr> priceArray_;
    // Set while a delete is in progress.
    bool deleting_ = false;
    // Owns the network requests this screen starts.
    pf::RequestOwner requests_;
};
