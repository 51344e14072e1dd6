#include "features/tools/ChooseMarketTableController.h"

void ChooseMarketTableController::viewDidLoad()
{
    ui::TableViewController::viewDidLoad();
    setTitle(QStringLiteral("选择市场"));
    view()->setBackgroundColor(ui::Color::whiteColor());
}

std::shared_ptr<PelmarChooseCityController> ChooseMarketTableController::makeCityChooser()
{
    auto chooser = std::make_shared<PelmarChooseCityController>();
    chooser->setMarketChooserFactory([](const PelmarCityPtr& city) {
        auto market = std::make_shared<ChooseMarketTableController>();
        market->setCityM(city);
        return market;
    });
    return chooser;
}
