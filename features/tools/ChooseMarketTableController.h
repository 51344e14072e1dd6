#pragma once
// The market chooser of one city (the price tab's second step of adding a watch).

#include "common/CityModels.h"
#include "common/PelmarChooseCityController.h"
#include "platform/ui/TableViewController.h"

class ChooseMarketTableController : public ui::TableViewController {
public:
    // The city whose markets are listed; set before the push.
    const PelmarCityPtr& cityM() const { return cityM_; }
    void setCityM(const PelmarCityPtr& city) { cityM_ = city; }

    // The price tab's city chooser, whose chosen city opens this screen.
    static std::shared_ptr<PelmarChooseCityController> makeCityChooser();

protected:
    void viewDidLoad() override;

private:
    PelmarCityPtr cityM_;
};
