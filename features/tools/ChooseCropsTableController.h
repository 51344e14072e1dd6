#pragma once
// The crop chooser of one market ("选择作物"), the last step of adding a watch: the
// market's crops as a grid of buttons in one row; a tap adds the crop and market to the
// user's watches and returns to the price screen, whose pages reload.

#include "features/tools/PriceModels.h"
#include "platform/net/RequestOwner.h"
#include "platform/ui/Button.h"
#include "platform/ui/NearSight.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewController.h"
#include "platform/ui/WeakDelegate.h"

#include <QPointer>

#include <map>

class ChooseCropCell;

class ChooseCropCellDelegate {
public:
    virtual ~ChooseCropCellDelegate() = default;
    virtual void chooseCropCell(ChooseCropCell* cell, const ChooseCropsModelPtr& crop) = 0;
};

// Four buttons to a line, 20 points at both edges and between them, lines 10 apart.
// Only the lines near sight have buttons (in crop order, tagged with the crop's index),
// built as the list scrolls, so a market of thousands of crops costs what a screenful does.
class ChooseCropCell : public ui::TableViewCell {
public:
    ChooseCropCell(ui::TableViewCellStyle style, const QString& reuseIdentifier, QWidget* parent = nullptr);

    void setDelegate(ui::WeakDelegate<ChooseCropCellDelegate> d) { delegate_ = std::move(d); }
    const std::vector<ChooseCropsModelPtr>& cropArray() const { return cropArray_; }
    void setCropArray(std::vector<ChooseCropsModelPtr> crops);
    void clickButton(int tag);
    void layoutSubviews() override;

private:
    // Builds the buttons of the lines near sight; those far from it go.
    void fillNearSight();
    ui::Rect buttonFrame(int i) const;

    ui::WeakDelegate<ChooseCropCellDelegate> delegate_;
    std::vector<ChooseCropsModelPtr> cropArray_;
    std::map<int, QPointer<ui::Button>> shown_;  // by crop index
    ui::ScrollFollower follower_;
};

class ChooseCropsTableController : public ui::TableViewController, public ChooseCropCellDelegate {
public:
    const ChooseMarketModelPtr& marketM() const { return marketM_; }
    void setMarketM(ChooseMarketModelPtr m) { marketM_ = std::move(m); }
    const std::vector<ChooseCropsModelPtr>& cropArray() const { return cropArray_; }
    double cellHeight() const { return cellHeight_; }
    bool isAdding() const { return adding_; }

    // 54 per line of four crops + 10; at least one line.
    static double calculateCellHeight(int crops);

    int numberOfRowsInSection(ui::TableView*, int) override { return 1; }
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip) override;
    double heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath&) override { return cellHeight_; }
    void chooseCropCell(ChooseCropCell* cell, const ChooseCropsModelPtr& crop) override;

protected:
    void viewDidLoad() override;

private:
    void loadNewData();
    void added(const QJsonValue& reply);
    void returnToPriceScreen();

    ChooseMarketModelPtr marketM_;
    std::vector<ChooseCropsModelPtr> cropArray_;
    double cellHeight_ = 0;
    bool adding_ = false;
    pf::RequestOwner requests_;
};
