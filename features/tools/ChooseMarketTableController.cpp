#include "features/tools/ChooseMarketTableController.h"

void ChooseMarketTableController::viewDidLoad()
{
    ui::TableViewController::viewDidLoad();
    setTitle(QStringLiteral("选择市场"));
    view()->setBackgroundColor(ui::Color::whiteColor());
}
