/*
 * Hooks a CityChooserList to this table, loads the city list for the stored account's uid, and
 * pushes a ChooseMarketTableController for the chosen city.
 */
#include "app/PelmarChooseCityController.h"

#include "app/AccountModel.h"
#include "features/tools/ChooseMarketTableController.h"
#include "platform/net/APIURL.h"
#include "platform/ui/NavigationController.h"

// The list exists from construction, so the header's accessors can be used before the view loads.
PelmarChooseCityController::PelmarChooseCityController() : list_(std::make_shared<CityChooserList>(true)) {}

void PelmarChooseCityController::viewDidLoad()
{
    ui::TableViewController::viewDidLoad();
    setTitle(QStringLiteral("选择地区择"));
    list_->attach(tableView());
    std::weak_ptr<PelmarChooseCityController> weak = weakSelf(this);
    // The weak pointer keeps a choice made after the screen is gone from pushing anything.
    list_->onChooseCity = [weak](const PelmarCityPtr& city) {
        if (auto self = weak.lock())
            self->chooseCity(city);
    };
    auto account = AccountModel::storedAccount();
    // With no stored account, the uid sent is empty.
    list_->load(pf::priceURL(QStringLiteral("cityListjk"), {{QStringLiteral("uid"), account ? account->uid() : QString()}}));
}

void PelmarChooseCityController::chooseCity(const PelmarCityPtr& city)
{
    auto market = std::make_shared<ChooseMarketTableController>();
    market->setCityM(city);
    if (auto* nav = navigationController())
        nav->pushViewController(market, true);
}
