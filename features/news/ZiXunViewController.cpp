#include "features/news/ZiXunViewController.h"

#include "common/VLTitleButton.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/NavigationController.h"

ZiXunViewController::ZiXunViewController() : PlaceholderViewController(QStringLiteral("ZiXunViewController")) {}

void ZiXunViewController::viewDidLoad()
{
    PlaceholderViewController::viewDidLoad();
    locationButton_ = new VLTitleButton;
    const QString stored = pf::UserDefaults::standardUserDefaults().stringForKey(QLatin1String(CitySettings::kChangeCity));
    if (!stored.isEmpty())
        locationButton_->setTitle(stored);
    locationButton_->addTarget([this] { cityLocation(); });
    // With location on, the located city replaces the stored one (the locator stores it).
    if (!CityLocator::locationSwitchedOff()) {
        locator_ = CityLocator::make(CityLocator::Permission::WhenInUse);
        locator_->start([this](const QString& city) { cityLocated(city); });
    }
    navigationItem()->setLeftBarButtonItem(ui::BarButtonItem::withCustomView(locationButton_));
}

void ZiXunViewController::cityLocation()
{
    auto chooser = std::make_shared<ZiXunCityLocationViewController>();
    chooser->setLocationCity(locationCity_);
    chooser->setDelegate(weakSelf(this));
    if (auto* nav = navigationController())
        nav->pushViewController(chooser, true);
}

void ZiXunViewController::ziXunCityLocationViewController(const QString& cityName)
{
    if (!locationButton_)
        return;
    // The bar item set on load shows the button still.
    locationButton_->setTitle(cityName);
}

void ZiXunViewController::cityLocated(const QString& city)
{
    locationCity_ = city;
    if (locationButton_)
        locationButton_->setTitle(city);
}
