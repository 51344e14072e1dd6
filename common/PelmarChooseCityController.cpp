/*
 * Runs the city chooser screen: the shared CityChooserList draws the table, loads the city list
 * for the stored account and reports a tapped city, which chooseCity turns into the caller's
 * market screen pushed on the navigation stack.
 */
#include "common/PelmarChooseCityController.h"

#include "common/AccountModel.h"
#include "platform/net/APIURL.h"
#include "platform/ui/Guard.h"
#include "platform/ui/NavigationController.h"

PelmarChooseCityController::PelmarChooseCityController() : list_(std::make_shared<CityChooserList>(true)) { }

void PelmarChooseCityController::viewDidLoad()
{
    ui::TableViewController::viewDidLoad();
    setTitle(QStringLiteral("选择地区择"));
    list_->attach(tableView());
    list_->onChooseCity = ui::guard(this, &PelmarChooseCityController::chooseCity);
    auto account = AccountModel::storedAccount();
    // With no stored account the uid goes out as an empty string rather than being left off.
    list_->load(
        pf::priceURL(QStringLiteral("cityListjk"), {{QStringLiteral("uid"), account ? account->uid() : QString()}}));
}

void PelmarChooseCityController::chooseCity(const PelmarCityPtr& city)
{
    if (!marketChooser_)
        return;
    ui::NavigationController* nav = navigationController();
    // Without a factory, a null screen from it, or no navigation controller, the tap does nothing.
    if (ui::ViewControllerPtr market = marketChooser_(city); market && nav)
        nav->pushViewController(market, true);
}
