#include "features/tools/ShaiXuanViewController.h"

#include "app/VLTitleButton.h"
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
    showCityButton();
}

void ShaiXuanViewController::showCityButton()
{
    // A new item around the same button would let the old item release the button
    // while this screen is covered; the item already shows it.
    auto item = navigationItem()->rightBarButtonItem();
    if (!item || item->customView() != locationButton_)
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
    locationButton_->setTitle(cityName);
    showCityButton();
    locationCity_ = cityName;
}
