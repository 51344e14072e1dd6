/*
 * Builds the chooser screen, hands its table to the shared CityChooserList and starts the
 * subclass's city-list request. Subclasses supply the URL and how the opener is told; chooseCity
 * then stores the name under kChangeCity and pops the screen.
 */
#include "common/CityLocationChooser.h"

#include "common/LocationView.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Guard.h"
#include "platform/ui/NavigationController.h"

CityLocationChooser::CityLocationChooser(bool recentRow) : list_(std::make_shared<CityChooserList>(recentRow)) { }

void CityLocationChooser::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    ui::View* root = view();
    root->setBackgroundColor(ui::Color::whiteColor());

    auto* table = new ui::TableView({0, 80, root->width(), root->height() - 80}, ui::TableViewStyle::Plain);
    root->addSubview(table);
    tableView_ = table;
    list_->attach(table);
    // Plain rows and recent-city buttons both end up in chooseCity.
    list_->onChooseCity = ui::guard(this, &CityLocationChooser::chooseCity);

    setTitle(QStringLiteral("切换城市"));
    auto* panel = new LocationView({0, 64, root->width(), 80});
    panel->setBackgroundColor(ui::Color::whiteColor());
    panel->setCity(locationCity_);
    root->addSubview(panel);
    locationView_ = panel;

    // Loaded after attach, so the reply reloads this table.
    list_->load(cityListURL());
}

void CityLocationChooser::chooseCity(const PelmarCityPtr& city)
{
    if (!city)
        return;
    // Keeps the screen alive while the opener and the pop run.
    auto keep = shared_from_this();
    reportCity(city->cityName());
    auto& defaults = pf::UserDefaults::standardUserDefaults();
    // Stored after reportCity, and written to disk at once.
    defaults.setObject(city->cityName(), QLatin1String(CitySettings::kChangeCity));
    defaults.synchronize();
    if (auto* nav = navigationController())
        nav->popViewControllerAnimated(true);
}
