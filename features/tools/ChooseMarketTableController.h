#pragma once
// The market chooser of one city ("选择市场"), the second step of adding a watch: a row
// per market of the city, each opening the crop chooser of that market.

#include "common/CityModels.h"
#include "common/PelmarChooseCityController.h"
#include "features/tools/PriceModels.h"
#include "platform/net/RequestOwner.h"
#include "platform/ui/TableViewController.h"

class ChooseMarketTableController : public ui::TableViewController {
public:
    // The city whose markets are listed; set before the push.
    const PelmarCityPtr& cityM() const { return cityM_; }
    void setCityM(const PelmarCityPtr& city) { cityM_ = city; }
    const std::vector<ChooseMarketModelPtr>& marketArray() const { return marketArray_; }

    // The price tab's city chooser, whose chosen city opens this screen.
    static std::shared_ptr<PelmarChooseCityController> makeCityChooser();

    int numberOfRowsInSection(ui::TableView*, int) override { return int(marketArray_.size()); }
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip) override;
    void didSelectRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip) override;

protected:
    void viewDidLoad() override;

private:
    void loadNewData();

    PelmarCityPtr cityM_;
    std::vector<ChooseMarketModelPtr> marketArray_;
    pf::RequestOwner requests_;
};
