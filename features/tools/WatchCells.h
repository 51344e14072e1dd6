#pragma once
// The rows of the two watch pages: a line of four tiles per four watches (tiles are
// kept when a reused row has fewer entries, only hidden), and the "添加自选" row that
// closes the by-crop page. Only the lines near sight have tiles, built as the list
// scrolls, so a row of thousands of watches costs what a screenful does.

#include "common/VLButton.h"
#include "features/tools/PriceModels.h"
#include "platform/ui/NearSight.h"
#include "platform/ui/TableView.h"

#include <QPointer>

#include <map>
#include <vector>

class marketButton;

class WatchTilesCell : public ui::TableViewCell {
public:
    WatchTilesCell(ui::TableViewCellStyle style, const QString& reuseIdentifier);

    // The tile of entry i, built when it has none yet; null past the entries.
    marketButton* tileAt(int i);
    // A tile tap: the price history of its pair, on the shown tab's stack.
    void clickButton(marketButton* sender);
    void layoutSubviews() override;

protected:
    void showGroups(const std::vector<MarketGroupModelPtr>& entries);

private:
    // Gives the places of the lines near sight their tiles; tiles far from it go spare.
    void fillNearSight();
    marketButton* place(int i);

    std::vector<MarketGroupModelPtr> entries_;
    std::map<int, QPointer<marketButton>> places_;  // by place (entry) index
    std::vector<QPointer<marketButton>> spare_;
    ui::ScrollFollower follower_;
};

class CropperCell : public WatchTilesCell {
public:
    using WatchTilesCell::WatchTilesCell;
    const CropperModelPtr& cropperM() const { return cropperM_; }
    void setCropperM(CropperModelPtr m);

private:
    CropperModelPtr cropperM_;
};

class MarketCell : public WatchTilesCell {
public:
    using WatchTilesCell::WatchTilesCell;
    const MarketModelPtr& marketM() const { return marketM_; }
    void setMarketM(MarketModelPtr m);

private:
    MarketModelPtr marketM_;
};

class OptionalCell : public ui::TableViewCell {
public:
    OptionalCell(ui::TableViewCellStyle style, const QString& reuseIdentifier);
    VLButton* button() const { return button_; }
    // Starts adding a watch: the price city chooser, on the shown tab's stack.
    void clickButton();
    void layoutSubviews() override;

private:
    QPointer<VLButton> button_;
};
