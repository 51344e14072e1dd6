#pragma once
// The market chooser of one city (the price tab's second step of adding a watch).

#include "app/CityModels.h"
#include "platform/ui/TableViewController.h"

class ChooseMarketTableController : public ui::TableViewController {
public:
    // The city whose markets are listed; set before the push.
    const PelmarCityPtr& cityM() const { return cityM_; }
    void setCityM(const PelmarCityPtr& city) { cityM_ = city; }

protected:
    void viewDidLoad() override;

private:
    PelmarCityPtr cityM_;
};
