#include "features/tools/ShaiXuanViewController.h"

#include "common/VLTitleButton.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/NavigationController.h"

ShaiXuanViewController::ShaiXuanViewController() : PlaceholderViewController(QStringLiteral("ShaiXuanViewController")) {}

void ShaiXuanViewController::viewDidLoad()
{
    PlaceholderViewController::viewDidLoad();
    locationButton_ = new VLTitleButton;
    const QString stored = pf::UserDefaults::standardUserDefaults().stringForKey(QLatin1String(CitySettings::kChangeCity));
    if (!stored.isEmpty())
        locationButton_->setTitle(stored);
    locationButton_->addTarget([this] { cityLocation(); });
    // With location on, the located city replaces the stored one (the locator stores it).
    if (!CityLocator::locationSwitchedOff()) {
        locator_ = CityLocator::make(CityLocator::Permission::Always);
        locator_->start([this](const QString& city) { cityLocated(city); });
    }
    navigationItem()->setRightBarButtonItem(ui::BarButtonItem::withCustomView(locationButton_));
}

void ShaiXuanViewController::cityLocation()
{
    auto chooser = std::make_shared<ChengShiLocationViewController>();
    chooser->setDelegate(weakSelf(this));
    chooser->setLocationCity(locationCity_);
    if (auto* nav = navigationController())
        nav->pushViewController(chooser, true);
}

void ShaiXuanViewController::chengShiLocationViewController(const QString& cityName)
{
    if (!locationButton_)
        return;
    // The bar item set on load shows the button still.
    locationButton_->setTitle(cityName);
    locationCity_ = cityName;
}

void ShaiXuanViewController::cityLocated(const QString& city)
{
    locationCity_ = city;
    if (locationButton_)
        locationButton_->setTitle(city);
}
